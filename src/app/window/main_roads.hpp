#pragma once
// The input roads wired to the shell's document, playback host and screen:
// the shell hands over its state and a few of its own operations, and gets
// back the router its window procedure passes key, replay and mouse
// messages to.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/input/input_roads.hpp"
#include "browsers/sample_places.hpp"
#include "app/pages/audition.hpp"
#include "app/pages/menus.hpp"
#include "app/pages/midi_settings.hpp"
#include "app/shell/shell_frame.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl {
class Preferences;
class EditorDialog;
struct PageMemory;
}

namespace vl {

struct MainRoadParts {
    void* window = nullptr;
    std::unique_ptr<PatternEditor>& editor;
    Preferences& preferences;
    WindowsAudio& output;
    ui::State& view;
    ui::Canvas& canvas;
    std::string& status;
    const KeyboardConfig& keyboard_config;
    ui::Viewport& viewport;
    bool& startup_visible;
    bool& startup_driver_focus;
    bool& mouse_enabled;
    const bool& modern_hotkeys;
    const bool& hi_res_skin;
    bool mouse_allowed = true;  // the start-up option leaves the mouse usable at all
    std::function<intptr_t(uint32_t, uint64_t, int64_t)> procedure = {};
    std::function<void()> title = {};
    std::function<void()> play_requested = {};
    std::function<void(bool fade)> stop_audio = {};
    std::function<void(bool song, uint32_t order)> play = {};
    std::function<bool()> dialog_open = {};
    std::function<void(uint32_t virtual_key, uint32_t scan, uint32_t character, uint32_t packet)> dialog_key = {};
    std::function<void()> driver_screen = {};
    std::function<void(int col, int row)> dialog_click = {};  // centred 80 x 50 cells
    std::function<void(int col, int row)> dialog_right_click = {};
    std::function<bool()> dialog_name_field = {};                   // the open dialog is editing a name
    std::function<void(uint32_t character)> dialog_character = {};  // a character typed into it
    // The module browser's entries.
    RoadBrowser browser = {};
    RoadSamplePages samples = {};
    std::function<void()> sample_library = {};  // Ctrl+F3: the Sample Library page listed
    std::function<void(int rows)> sample_navigate = {};  // the list navigation of pages 20 and 21
    std::function<void()> open_sample_browser = {};  // the sample list's Enter: the Load Sample page
    std::function<void(unsigned format)> export_sample = {};  // the sample list's Alt+O, W, T
    // The MIDI page: the macro image it edits and its device and file
    // operations; Shift+F1's device refresh.
    MidiConfiguration* midi_configuration = nullptr;
    MidiPageHooks midi_hooks = {};
    std::function<void()> refresh_midi_input = {};
    std::function<void()> load_module_page = {};  // F9: the songs folder listed
    std::function<void()> save_module_page = {};  // F10 away from the saving page
    std::function<void()> new_song = {};          // Ctrl+N
    std::function<void()> save_song = {};         // Ctrl+S
    // The in-screen menus: their memory, and the File Menu's rows that have
    // no key of their own here.
    MenuMemory* menus = nullptr;
    std::function<void()> save_song_as = {};
    std::function<void()> render_wav = {};
    std::function<void(ui::Page return_page)> online_catalog = {};
    // Page 28's keys, characters, wheel and clicks (RoadShellPages says what each does).
    std::function<bool(uint32_t virtual_key, bool shift)> catalog_key = {};
    std::function<bool(uint32_t character)> catalog_char = {};
    std::function<bool(int delta)> catalog_wheel = {};
    std::function<bool(int col, int row, bool twice)> catalog_click = {};
    // The NFO viewer as the painter lays it out; the Keyboard page's release
    // of every held audition note.
    std::function<NfoPlace()> nfo_place = {};
    std::function<void()> release_audition_notes = {};
    // The song pages' reach into the window: where "Save all Preferences"
    // writes VL.CFG, an error box, and a yes/no question on the screen.
    std::function<std::string()> preferences_path = {};
    std::function<void(const std::string& text, const std::string& caption)> error_box = {};
    std::function<bool(const std::string& prompt)> ask = {};
    // The number prompt: true when accepted, `value` then the answer.
    std::function<bool(const std::string& prompt, unsigned& value, unsigned minimum, unsigned maximum)> number = {};
    // A prompt built by a page, run modally; true when accepted.
    std::function<bool(EditorDialog& dialog)> dialog = {};
    // The instrument folder the shell keeps (Alt+O on the instrument pages saves there).
    std::function<std::filesystem::path()> instrument_folder = {};
    // The entry filters the window keeps (RoadShell gives their order).
    std::function<bool(uint32_t message, int64_t lparam)> fence = {};
    std::function<bool(uint64_t id)> import_timer = {};
    std::function<bool(uint64_t id)> demo_timer = {};
    std::function<bool(uint64_t id)> skin_timer = {};
    // The demo view (PageHost and RoadShell say what each does) and the portrait.
    std::function<void()> demo_start = {};
    std::function<void(int32_t scene)> demo_scene = {};
    std::function<int32_t()> demo_shown_scene = {};
    std::function<std::shared_ptr<const AnsiArt>()> portrait = {};
    std::function<bool(uint32_t message, uint64_t wparam, int64_t lparam)> export_filter = {};
    std::function<bool()> export_running = {};
    std::function<void()> update_pointer = {};  // the system pointer's shape
    std::function<void()> pointer_moved = {};   // the plain skin's own pointer moved
    // The sample pages' audition as the shell keeps it: the held key and last
    // note of its audition state, the channel of the last audition.
    uint32_t* sample_held_key = nullptr;
    uint32_t* sample_last_note = nullptr;
    uint32_t* sample_play_channel = nullptr;
    std::function<bool()> fullscreen = {};        // the window covers its monitor
    std::function<void()> toggle_fullscreen = {}; // Alt+Enter and the top row's buttons
    // The instrument pages' audition: the held keys and note map shared with
    // the live MIDI road, its channel, and whether the host has voices. The
    // roads are not made while any part they need is missing (InputRoads says
    // which).
    AuditionState* audition = nullptr;
    uint32_t* audition_channel = nullptr;
    std::function<bool()> has_voices = {};
    // The pages' memory between messages, which the paint road reads too (the
    // Info page's channel volume group).
    PageMemory* page_memory = nullptr;
};

std::unique_ptr<InputRoads> make_main_roads(MainRoadParts parts);

// The places menu of the sample pages as a hi-res popup at the pointer; the chosen id, 0 for none.
uint32_t places_popup(void* window, const PlacesMenu& menu);

// The first entry filter over the window's own message time and the
// system's double-click time and rectangle: the echo of the key or click
// that closed the last dialog (`fence`, which the dialog runner writes).
std::function<bool(uint32_t message, int64_t lparam)> dialog_fence_filter(shell::DialogInputFence& fence);

}  // namespace vl
