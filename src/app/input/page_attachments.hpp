#pragma once
// The song pages the input roads hand keys and clicks to: the message page
// through the window's message editor, the MIDI page with its device hooks,
// the hi-res Info page's channel controls and the header's master bar, and
// Ctrl+PgUp/PgDn's pattern change on pages without keys of their own.
// Portable, so the routing from a key to its effect runs natively.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/input/input_roads.hpp"
#include "app/pages/menus.hpp"
#include "app/pages/midi_settings.hpp"
#include "app/pages/page_context.hpp"
#include "app/pages/sample_commands.hpp"

namespace vl {

class Preferences;

struct SongPageParts {
    std::function<PageContext()> context;  // a fresh context for each call
    MidiConfiguration& midi_configuration;  // the VLMIDI.CFG image the macro sub-page edits
    MidiPageHooks midi_hooks = {};          // device and file operations of the MIDI page
    SampleCommandHooks sample_commands = {};  // the sample list's prompt, audio stop and export
};

// The page controls that take a press and follow a drag, in the road's order:
// the option and MIDI bars, the palette, the order list's channel bars and
// the song variables. (x, y) is a pixel of the 80-column page; true when used.
bool page_control_mouse(PageContext& context, Preferences& preferences, int x, int y, bool dragging);

// Fills `shell.pages` and the pattern change of the generic keys (`shell.editor.step_pattern`).
void attach_song_pages(RoadShell& shell, SongPageParts parts);

struct ShellPageParts {
    std::function<PageContext()> context;  // a fresh context for each call
    MenuMemory& menus;
    // The menu rows of other pages (Sample Library, the instrument list and
    // browser) run the road's own global commands as they are when chosen;
    // the entries for them here are not used.
    MenuCommands commands = {};
    std::function<NfoPlace()> nfo_place = {};
    std::function<void()> release_audition_notes = {};
};

// Fills `shell.screens`: the in-screen menus, the Options and Keyboard pages
// and the NFO viewer's keys, wheel and close.
void attach_shell_pages(RoadShell& shell, ShellPageParts parts);

struct PatternMouseParts {
    std::function<PageContext()> context;
    // Shows a popup menu and gives the chosen identifier (0: none); at the
    // window point given, else at the pointer.
    std::function<uint32_t(const std::vector<PopupItem>& items, std::optional<std::pair<int, int>> at)> popup;
    const bool& modern_keys;  // the keyboard profile names the shortcuts
};

// Fills `shell.pattern`: the hi-res pattern page's drags, its context menu and
// the paste menu, over the editor of each call's context.
void attach_pattern_mouse(RoadShell& shell, PatternMouseParts parts);

}  // namespace vl
