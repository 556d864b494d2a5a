#pragma once
// The MIDI page (page 26): recording and playback options, the device
// choices and the macro sub-page. Decisions only; the shell passes its
// device and file operations in as hooks.
#include <cstdint>
#include <functional>
#include <string>

#include "editor/pattern_editor.hpp"
#include "ui/state/midi_configuration.hpp"
#include "ui/state/page_states.hpp"

namespace vl {

class MidiSettingsUI {
public:
    // Results of key_main and click_main.
    static constexpr int nothing = 0;
    static constexpr int open_macros = 1;
    static constexpr int save_macros = 2;
    static constexpr int refresh_devices = 3;

    static int key_main(PatternEditor& editor, MidiState& state, unsigned key, unsigned ch, bool ctrl, bool alt,
                        bool shift);
    static int click_main(PatternEditor& editor, MidiState& state, int column, int row);
    static void toggle(PatternEditor& editor, unsigned variable, unsigned mask);
    // False closes the macro sub-page.
    static bool key_output(MidiConfiguration& configuration, MidiState& state, unsigned key, unsigned ch);
    static void click_output(MidiState& state, int column, int row);
    // Whether a key on this page goes on to the global keys: F1..F12 with an
    // entry in the global key table (`is_global` answers that lookup).
    static bool global_function_key(unsigned packet, unsigned ch, const std::function<bool(unsigned)>& is_global);
};

// What the page's handler asks of the shell.
struct MidiPageHooks {
    std::function<void()> save_configuration;  // VLMIDI.CFG
    std::function<void()> refresh_input;       // re-list and re-open
    std::function<bool()> input_open;
    std::function<void()> close_input;
    std::function<void(uint32_t index)> open_input;
    std::function<void()> apply_output;
    std::function<void()> save_device_settings;  // VLWIN.CFG
};

// One key on the MIDI page. `page` becomes 0 on plain Esc; device errors
// land in `status` and the remaining steps still run.
void midi_key(PatternEditor& editor, MidiState& state, MidiConfiguration& configuration,
              MidiConfiguration& configuration_view, uint32_t& page, std::string& status, const MidiPageHooks& hooks,
              unsigned key, unsigned ch, bool ctrl, bool alt, bool shift);

// The page-26 branch of a left button press (cell under the pointer).
// Exceptions are left to the window procedure.
void midi_click(PatternEditor& editor, MidiState& state, const MidiConfiguration& configuration,
                MidiConfiguration& configuration_view, const MidiPageHooks& hooks, int column, int row);

}  // namespace vl
