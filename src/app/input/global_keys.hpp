#pragma once
// The keys that act the same on nearly every page: the constant table from
// key packets to command names, its lookup, and the shell's commands for the
// names. The commands reach the rest of the program through function objects
// so that the choice of command runs and is tested natively.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/state/state.hpp"

namespace vl {

struct GlobalKeyEntry {
    uint32_t kind = 0;  // 0 exact packet, 1 character, 2 Alt, 3 Ctrl, 6 Shift, 8 letter, 9 never
    uint32_t key = 0;
    std::string_view name;
};

extern const std::array<GlobalKeyEntry, 57> global_key_entries;

// The name of the first entry the translated key matches; empty when none
// does or the scan byte is 0.
std::string_view global_key_packet(uint32_t packet, uint32_t character);

// 0..7 for "Glbl_Alt_F1".."Glbl_Alt_F8", else -1.
int global_mute_channel(std::string_view name);

// What the commands need of the program around them.
struct GlobalCommandHooks {
    std::function<void(unsigned channel)> toggle_channel = {};
    std::function<void(const std::string& name)> editor_command = {};  // an emulated editor routine
    std::function<std::string()> editor_info = {};                     // the editor's info line
    std::function<void()> preview = {};                                // play the notes a key queued
    std::function<bool()> toggle_order_update = {};                    // true: now disabled
    std::function<void(bool fade)> stop_audio = {};
    std::function<void(bool song, uint32_t order)> play = {};  // song or pattern from an order
    std::function<uint32_t(uint32_t offset, unsigned bits)> editor_get = {};
    std::function<void()> mouse_toggle = {};
    std::function<void()> quit = {};  // posts WM_CLOSE
    std::function<void()> open_help = {};
    std::function<void()> info_page = {};          // F5
    std::function<void()> driver_screen = {};      // Shift+F5
    std::function<void()> load_module_page = {};   // F9, Ctrl+R, Ctrl+L
    std::function<void()> save_module_page = {};   // F10, Ctrl+W away from that page
    std::function<void()> sample_library = {};     // Ctrl+F3
    std::function<void()> refresh_midi_input = {};  // Shift+F1
    std::function<void()> refresh_folders = {};     // Ctrl+E
    std::function<void()> new_song = {};            // Ctrl+N
    std::function<void()> save_song = {};           // Ctrl+S
    std::function<void()> instrument_list = {};     // F4
    // The instrument browser as the Instrument Library (Ctrl+F4: true) or
    // the Load Instrument page (false).
    std::function<void(bool library)> instrument_import = {};
};

struct GlobalCommandContext {
    ui::State& view;
    std::string& status;
    bool repeat = false;
};

enum class GlobalResult {
    none,       // no command for the name: the page gets the key
    done,       // ran: caption and repaint
    done_play,  // ran: play request first, then caption and repaint
    repeat,     // a repeat the command ignores: the message ends
};

// Runs the shell's command for a name from the table, in the order the
// key-down handler tries them.
GlobalResult run_global_command(std::string_view name, GlobalCommandContext& context,
                                const GlobalCommandHooks& hooks);

}  // namespace vl
