/*
 * Turns a translated key into a command name and that name into an action. global_key_packet scans
 * the constant table from the top and returns the first name that fits; run_global_command offers
 * the name to four groups of commands, which change the view and status line directly and reach
 * the editor, playback and other pages through the hooks. The GlobalResult tells key_down in
 * input_roads.cpp whether to ask for playback, repaint, stop or hand the key to the page. Nothing
 * is remembered here between calls, but a hook that a name needs must be set, as it is called
 * without a test.
 */
#include "app/input/global_keys.hpp"

#include <algorithm>
#include <optional>

#include "app/pages/variables_page.hpp"

namespace vl {

using namespace std::string_view_literals;

// Order counts where two entries fit one packet: F1 with both Ctrl and Shift held fits kind 3 and
// kind 6 of 0x13B, and Glbl_Ctrl_F1 wins because it stands higher. The low byte of a packet key is
// the scan code, so 0x13B is F1's 0x3B plus the bit 0x100.
const std::array<GlobalKeyEntry, 57> global_key_entries{{
    {0, 0x13B, "H_Help"sv},
    {3, 0x13B, "Glbl_Ctrl_F1"sv},
    {0, 0x13C, "Glbl_F2"sv},
    {0, 0x13D, "Glbl_F3"sv},
    {3, 0x13D, "Glbl_Ctrl_F3"sv},
    {0, 0x13E, "Glbl_F4"sv},
    {3, 0x13E, "Glbl_Ctrl_F4"sv},
    {0, 0x13F, "Glbl_F5"sv},
    {1, 0x12, "Glbl_F9"sv},
    {1, 0x0C, "Glbl_F9"sv},
    {0, 0x142, "Glbl_F8"sv},
    {0, 0x143, "Glbl_F9"sv},
    {6, 0x143, "Glbl_Shift_F9"sv},
    {1, 0x17, "Glbl_F10"sv},
    {0, 0x144, "Glbl_F10"sv},
    {0, 0x157, "Glbl_F11"sv},
    {0, 0x158, "Glbl_F12"sv},
    {3, 0x158, "Glbl_Ctrl_F12"sv},
    {0, 0x101, "F_MainMenu"sv},
    {1, 0x04, "DOSShell"sv},
    {1, 0x05, "Refresh"sv},
    {1, 0x13, "D_SaveSong"sv},
    {1, 0x11, "Quit"sv},
    {1, 0x0D, "MouseToggle"sv},
    {1, 0x0E, "F_NewSong"sv},
    {1, 0x07, "Music_SoundCardLoadAllSamples"sv},
    {1, 0x09, "Music_ReinitSoundCard"sv},
    {1, 0x10, "Music_TimeSong"sv},
    {2, 0x13B, "Glbl_Alt_F1"sv},
    {2, 0x13C, "Glbl_Alt_F2"sv},
    {2, 0x13D, "Glbl_Alt_F3"sv},
    {2, 0x13E, "Glbl_Alt_F4"sv},
    {2, 0x13F, "Glbl_Alt_F5"sv},
    {2, 0x140, "Glbl_Alt_F6"sv},
    {2, 0x141, "Glbl_Alt_F7"sv},
    {2, 0x142, "Glbl_Alt_F8"sv},
    {2, 0x157, "Music_ToggleOrderUpdate"sv},
    {6, 0x13B, "Glbl_Shift_F1"sv},
    {6, 0x13F, "Glbl_DriverScreen"sv},
    {0, 0x73C6, "Glbl_TimerScreen"sv},
    {3, 0x13F, "Glbl_Ctrl_F5"sv},
    {0, 0x140, "Glbl_F6"sv},
    {6, 0x140, "Glbl_Shift_F6"sv},
    {0, 0x141, "PE_F7"sv},
    {3, 0x1CB, "DisplayMinus"sv},
    {3, 0x1CD, "DisplayPlus"sv},
    {0, 0x1B5, "PEFunction_DecreaseOctave"sv},
    {0, 0x137, "PEFunction_IncreaseOctave"sv},
    {6, 0x1B5, "PEFunction_DecreaseOctave"sv},
    {6, 0x137, "PEFunction_IncreaseOctave"sv},
    {1, 0x7B, "Glbl_LeftBrace"sv},
    {1, 0x7D, "Glbl_RightBrace"sv},
    {1, 0x5B, "Glbl_LeftSquareBracket"sv},
    {1, 0x5D, "Glbl_RightSquareBracket"sv},
    {9, 0x8000, "MIDI_NoteOff"sv},
    {9, 0x9000, "MIDI_PlayNote"sv},
    {9, 0xC000, "MIDI_SetInstrument"sv},
}};

namespace {

// The Alt, Ctrl and Shift kinds want at least one of their two mask bits and then compare the low
// nine bits, so further modifiers do not spoil the match. The exact kind compares 16 bits:
// Shift+F1 as 0x33B is not 0x13B.
bool matches(const GlobalKeyEntry& e, uint32_t p, uint32_t c) {
    switch (e.kind) {
    case 1: return c == e.key;
    case 2: return (p & 0x6000) && (p & 0x1FF) == e.key;
    case 3: return (p & 0x1800) && (p & 0x1FF) == e.key;
    case 6: return (p & 0x600) && (p & 0x1FF) == e.key;
    // Lower case is folded to upper before the compare, so character 0x61 fits a key of 0x41.
    case 8: return c >= 0x41 && c <= 0x7A && (c > 0x60 ? c - 0x20 : c) == e.key;
    // These names stand in the table without a key that could reach them.
    case 9: return false;
    default: return (p & 0xFFFF) == e.key;
    }
}

}  // namespace

std::string_view global_key_packet(uint32_t packet, uint32_t character) {
    // Without a scan code even a fitting character finds no entry.
    if ((packet & 0xFF) == 0) return {};
    for (const GlobalKeyEntry& e : global_key_entries)
        if (matches(e, packet, character)) return e.name;
    return {};
}

int global_mute_channel(std::string_view name) {
    // The length test keeps out longer names such as Glbl_Alt_F10, whose first digit would
    // otherwise pass for channel 0.
    if (name.size() != 11 || name.substr(0, 10) != "Glbl_Alt_F") return -1;
    const char d = name[10];
    if (d < '1' || d > '8') return -1;
    // Channels count from 0: Glbl_Alt_F3 gives '3' - '1' = 2.
    return d - '1';
}

namespace {

// One group of commands: a result when the name is one of the group's, else none.
using Command = std::optional<GlobalResult>;

// The mute keys, the editor's own commands and the sound device: caption and repaint, no play request.
Command editor_command(std::string_view name, GlobalCommandContext& context, const GlobalCommandHooks& hooks) {
    std::string& status = context.status;
    if (const int channel = global_mute_channel(name); channel >= 0) {
        hooks.toggle_channel(unsigned(channel));
        return GlobalResult::done;
    }
    if (name == "Glbl_LeftBrace" || name == "Glbl_RightBrace" || name == "Glbl_LeftSquareBracket" ||
        name == "Glbl_RightSquareBracket" || name == "PEFunction_IncreaseOctave" ||
        name == "PEFunction_DecreaseOctave") {
        // The notes the command queued are played next, and the info line is read last so that it
        // shows the values after the change.
        hooks.editor_command(std::string(name));
        hooks.preview();
        status = hooks.editor_info();
        return GlobalResult::done;
    }
    if (name == "Music_ToggleOrderUpdate") {
        status = hooks.toggle_order_update() ? "Order update disabled" : "Order update enabled";
        return GlobalResult::done;
    }
    if (name == "Refresh") {
        hooks.refresh_folders();
        return GlobalResult::done;
    }
    if (name == "Music_ReinitSoundCard" || name == "Music_SoundCardLoadAllSamples") {
        // Stops without the fade that F8 asks for.
        hooks.stop_audio(false);
        status = "Audio device released; playback will reopen it.";
        return GlobalResult::done;
    }
    return std::nullopt;
}

// The document and the program: the mouse switch, new and saved songs, quitting.
Command document_command(std::string_view name, GlobalCommandContext& context, const GlobalCommandHooks& hooks) {
    if (name == "MouseToggle") {
        hooks.mouse_toggle();
        return GlobalResult::done_play;
    }
    if (name == "F_NewSong") {
        hooks.new_song();
        return GlobalResult::done_play;
    }
    if (name == "D_SaveSong") {
        // Holding Ctrl+S saves once; the repeats end here without a repaint.
        if (context.repeat) return GlobalResult::repeat;
        hooks.save_song();
        return GlobalResult::done_play;
    }
    if (name == "Quit") {
        hooks.quit();
        return GlobalResult::done_play;
    }
    return std::nullopt;
}

// Playing and stopping.
Command playback_command(std::string_view name, GlobalCommandContext& context, const GlobalCommandHooks& hooks) {
    ui::State& view = context.view;
    if (name == "Glbl_Ctrl_F5") {
        hooks.play(true, 0);
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F6") {
        hooks.play(false, 0);
        return GlobalResult::done_play;
    }
    if (name == "Glbl_Shift_F6") {
        // The 16 bits at offset 262 are the order cursor, the same value a click in the order list
        // writes, so the song starts at the chosen order.
        hooks.play(true, hooks.editor_get(262, 16));
        return GlobalResult::done_play;
    }
    if (name == "PE_F7") {
        hooks.editor_command("PE_F7");
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F8") {
        hooks.stop_audio(true);
        // The meters and the clock are cleared here so that the page does not go on showing the
        // last values of the stopped song.
        view.channel_level.fill(0);
        view.play_seconds = 0;
        context.status = "Stopped.";
        return GlobalResult::done_play;
    }
    return std::nullopt;
}

// The keys that bring a page to the front, each leaving it as it should open.
Command page_command(std::string_view name, GlobalCommandContext& context, const GlobalCommandHooks& hooks) {
    ui::State& view = context.view;
    const auto to_page = [&](ui::Page page) {
        view.page = page;
        return GlobalResult::done_play;
    };
    if (name == "Glbl_Ctrl_F12") return to_page(ui::page_palette);
    if (name == "Glbl_Ctrl_F1") return to_page(ui::page_keyboard);
    if (name == "H_Help") {
        // Closed first, so that F1 shows the help text even if the NFO viewer was left open.
        view.nfo_open = false;
        hooks.open_help();
        return GlobalResult::done_play;
    }
    // F2 pressed again on the pattern page goes on to its options.
    if (name == "Glbl_F2") return to_page(view.page == ui::page_pattern ? ui::page_pattern_options : ui::page_pattern);
    if (name == "Glbl_Ctrl_F3") {
        hooks.sample_library();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F3") {
        view.sample_controls.dragged = -1;
        view.sample_focus = -1;  // the number column, where Enter opens the browser
        const int current = int(hooks.editor_get(2509, 8)) - 1;
        // The editor counts samples from 1 and the view from 0. An editor value of 0 becomes -1
        // and is clamped to 0; 150 becomes 149 and is clamped to 98.
        view.sample = uint32_t(std::clamp(current, 0, 98));
        return to_page(ui::page_samples);
    }
    if (name == "Glbl_F4") {
        hooks.instrument_list();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_Ctrl_F4") {
        hooks.instrument_import(true);
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F5") {
        hooks.info_page();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_DriverScreen") {
        hooks.driver_screen();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F9") {
        hooks.load_module_page();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_Shift_F9") return to_page(ui::page_message);
    if (name == "Glbl_F10") {
        if (context.repeat) return GlobalResult::repeat;
        // Already on the save page, F10 just moves the focus and returns done, so no play request
        // follows.
        if (view.page == ui::page_save_module) {
            view.module_focus = 4;
            return GlobalResult::done;
        }
        hooks.save_module_page();
        return GlobalResult::done_play;
    }
    if (name == "Glbl_F11") {
        // The first F11 opens the list as it was left; pressing it again there switches the
        // variant.
        if (view.page == ui::page_orders) view.order_list_variant = !view.order_list_variant;
        view.orders.entry_open = 0;
        view.orders.entry_text.clear();
        view.orders_drag = -1;
        const uint32_t cursor = hooks.editor_get(262, 16);
        if (cursor < view.orders.top) view.orders.top = cursor;
        // Scrolls just far enough to keep the cursor within 32 rows: with top 0 and cursor 40, top
        // becomes 9 and the cursor is on the last row.
        if (cursor >= view.orders.top + 32) view.orders.top = cursor - 31;
        return to_page(ui::page_orders);
    }
    if (name == "Glbl_F12") {
        open_variables_page(view);
        return GlobalResult::done_play;
    }
    if (name == "Glbl_Shift_F1") {
        view.midi.output_page = false;
        view.page = ui::page_midi;
        hooks.refresh_midi_input();
        return GlobalResult::done_play;
    }
    return std::nullopt;
}

}  // namespace

GlobalResult run_global_command(std::string_view name, GlobalCommandContext& context,
                                const GlobalCommandHooks& hooks) {
    // Every name belongs to one group at most, so the groups' order does not matter.
    for (const auto group : {editor_command, document_command, playback_command, page_command})
        if (const Command result = group(name, context, hooks)) return *result;
    // An empty name, or one that no group handles, ends here, and key_down gives the key to the
    // page.
    return GlobalResult::none;
}

}  // namespace vl
