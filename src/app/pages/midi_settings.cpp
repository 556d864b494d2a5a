/*
 * Turns keys and clicks on the MIDI page into changes of editor variables, a song header byte, the
 * device choices and the macro texts. midi_key and midi_click note the selected devices, then hand
 * the input to the main page's functions or, while output_page is set, to those of the macro
 * sub-page. The main functions return a code that act() carries out, and follow_devices finally
 * compares the selections with the noted ones to reopen or apply devices. The ids in state.focus
 * link the tables, the keys and the click areas, so a changed id must be changed in all of them.
 */
#include "app/pages/midi_settings.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "core/error.hpp"

namespace vl {

namespace {

// Codes from 199 up are extended keys, the plain scan code plus 128: Up is 72 + 128 = 200.
constexpr unsigned scan_esc = 1, scan_backspace = 14, scan_enter = 28, scan_home = 199, scan_up = 200,
                   scan_pgup = 201, scan_left = 203, scan_right = 205, scan_end = 207, scan_down = 208,
                   scan_pgdn = 209;

// Ties a focus id to one bit of an 8-bit editor variable: id 9 flips bit 0x20 of variable 1995.
struct Toggle {
    int id;
    unsigned variable;
    unsigned mask;
};
constexpr std::array<Toggle, 8> toggles{{{7, 1995, 0x08},
                                         {8, 1995, 0x10},
                                         {9, 1995, 0x20},
                                         {10, 1995, 0x40},
                                         {11, 1995, 0x80},
                                         {17, 2000, 0x02},
                                         {19, 2000, 0x40},
                                         {22, 2000, 0x80}}};

// The path of Up and Down, which is not numeric: Down from 11 goes to 17, then to 13. The ids 24,
// 25 and 26 are left out because key_main handles their keys before it searches this list.
constexpr std::array<int, 13> focus_order{7, 8, 9, 10, 11, 17, 13, 14, 19, 20, 22, 15, 16};

// False means the id is no toggle, and key_main then offers the key to value_key.
bool toggle_id(PatternEditor& editor, int id) {
    for (const Toggle& t : toggles)
        if (t.id == id) {
            MidiSettingsUI::toggle(editor, t.variable, t.mask);
            return true;
        }
    return false;
}

// Wraps at both ends. The remainder of a negative number is negative in C++, hence the added n:
// index 0 of 3 with delta -1 gives (-1 + 3) % 3 = 2. An empty list is handled first, as it would
// divide by zero.
void step_choice(uint32_t& index, size_t count, int delta) {
    if (count == 0) {
        index = 0;
        return;
    }
    const int64_t n = int64_t(count);
    index = uint32_t(((int64_t(index) + delta) % n + n) % n);
}

// The value controls: 13 amplification, 14 middle C, 20 pitch wheel depth (song header byte 53).
bool value_key(PatternEditor& editor, int id, unsigned key, bool shift) {
    int maximum = 0;
    int value = 0;
    if (id == 13) {
        maximum = 200;
        value = int(editor.get(1996, 8));
    } else if (id == 14) {
        maximum = 127;
        value = int(editor.get(1997, 8));
    } else if (id == 20) {
        maximum = 32;
        // Without a song the depth reads as 0 and nothing is written below, though the arrow keys,
        // Home and End still count as used.
        value = editor.song ? editor.song->header[53] : 0;
    } else {
        return false;
    }
    const int step = shift ? 4 : 1;
    if (key == scan_left)
        value -= step;
    else if (key == scan_right)
        value += step;
    else if (key == scan_home)
        value = 0;
    else if (key == scan_end)
        value = maximum;
    else
        return false;
    // Must come before the unsigned casts, where -1 would become a huge value. Shift+Right on a
    // middle C of 126 gives 130, which is cut to 127.
    value = std::clamp(value, 0, maximum);
    if (id == 13) {
        editor.set(1996, uint32_t(value), 8);
    } else if (id == 14) {
        editor.set(1997, uint32_t(value), 8);
    } else if (editor.song) {
        // The byte is kept in the song header, which the next key reads, and also written through
        // the core; change the two together or they disagree.
        editor.song->header[53] = uint8_t(value);
        editor.core.write(8, 0x4000, 53, uint32_t(value));
        editor.modified = true;
    }
    return true;
}

unsigned macro_index(const MidiState& state) {
    const int line = state.output_focus;
    if (line >= 9 && line <= 33) return unsigned(line - 9);
    if (line < 34 || line > 40) throw CoreError("Invalid MIDI output field");
    if (state.zxx_top < 128 || state.zxx_top > 249) throw CoreError("Invalid MIDI Zxx view position");
    return unsigned(25 + (state.zxx_top - 128) + (line - 34));
}

}  // namespace

void MidiSettingsUI::toggle(PatternEditor& editor, unsigned variable, unsigned mask) {
    editor.set(variable, editor.get(variable, 8) ^ mask, 8);
}

int MidiSettingsUI::key_main(PatternEditor& editor, MidiState& state, unsigned key, unsigned ch, bool ctrl,
                             bool alt, bool shift) {
    if (alt || (ctrl && ch != 127)) return nothing;
    const int id = state.focus;
    if (id == 26) return (key == scan_enter || ch == ' ') ? refresh_devices : nothing;
    // Only the index moves here; follow_devices sees the difference afterwards and does the
    // opening or applying.
    if (id == 24 || id == 25) {
        uint32_t& index = id == 24 ? state.input_selected : state.output_selected;
        const size_t count = id == 24 ? state.input_names.size() : state.output_names.size();
        if (key == scan_up || key == scan_left) step_choice(index, count, -1);
        if (key == scan_down || key == scan_right) step_choice(index, count, +1);
        return nothing;
    }
    if (key == scan_up || key == scan_down) {
        // No wrapping: Up on the first id and Down on the last leave the focus where it is, as
        // does an id outside the list.
        const auto at = std::find(focus_order.begin(), focus_order.end(), id);
        if (at == focus_order.end()) return nothing;
        if (key == scan_up && at != focus_order.begin()) state.focus = *(at - 1);
        if (key == scan_down && at + 1 != focus_order.end()) state.focus = *(at + 1);
        return nothing;
    }
    if (ch == ' ' && toggle_id(editor, id)) return nothing;
    if (value_key(editor, id, key, shift)) return nothing;
    if (key == scan_enter && id == 15) return open_macros;
    if (key == scan_enter && id == 16) return save_macros;
    return nothing;
}

// The column ranges overlap (25..29 lies in 25..50 and partly covers 2..32), so the rows decide
// and a block that finds no match falls through to the next.
int MidiSettingsUI::click_main(PatternEditor& editor, MidiState& state, int column, int row) {
    if (column >= 25 && column <= 29) {
        int id = 0;
        // Rows 15..19 are ids 7..11 in order, so row 17 is id 9.
        if (row >= 15 && row <= 19) id = 7 + (row - 15);
        if (row == 20) id = 17;
        if (row == 27) id = 19;
        if (row == 31) id = 22;
        if (id != 0) {
            state.focus = id;
            toggle_id(editor, id);
            return nothing;
        }
    }
    if (column >= 25 && column <= 50) {
        if (row == 23) state.focus = 13;
        if (row == 24) state.focus = 14;
        if (row == 28) state.focus = 20;
        if (row == 23 || row == 24 || row == 28) return nothing;
    }
    if (column >= 2 && column <= 32) {
        if (row >= 34 && row <= 36) {
            state.focus = 15;
            return open_macros;
        }
        if (row >= 37 && row <= 39) {
            state.focus = 16;
            return save_macros;
        }
    }
    if (column >= 55 && column <= 77 && row >= 21 && row <= 23) {
        state.focus = 26;
        return refresh_devices;
    }
    if (column >= 55 && column <= 78 && (row == 14 || row == 16)) {
        const bool input = row == 14;
        state.focus = input ? 24 : 25;
        // Column 66 divides the field: a click left of it steps back, one from it on steps
        // forward. Column 60 on the first of three devices selects the third.
        step_choice(input ? state.input_selected : state.output_selected,
                    input ? state.input_names.size() : state.output_names.size(), column < 66 ? -1 : +1);
    }
    return nothing;
}

void MidiSettingsUI::click_output(MidiState& state, int column, int row) {
    if (column < 17 || column > 48) return;
    if (row >= 13 && row <= 21) state.output_focus = row - 4;
    if (row >= 24 && row <= 39) state.output_focus = row - 6;
    if (row >= 42 && row <= 48) state.output_focus = row - 8;
}

bool MidiSettingsUI::key_output(MidiConfiguration& configuration, MidiState& state, unsigned key,
                                unsigned ch) {
    if (key == scan_esc) return false;
    if (key == scan_up) {
        state.zxx_top = std::max(state.zxx_top - 1, 128);
        return true;
    }
    if (key == scan_down) {
        state.zxx_top = std::min(state.zxx_top + 1, 249);
        return true;
    }
    if (key == scan_pgup) {
        // Seven is the height of the Zxx window. A top below 135 goes straight to 128, so 134 does
        // not become 127.
        state.zxx_top = state.zxx_top < 135 ? 128 : state.zxx_top - 7;
        return true;
    }
    if (key == scan_pgdn) {
        state.zxx_top = std::min(state.zxx_top + 7, 249);
        return true;
    }
    if (key == scan_backspace) {
        const unsigned m = macro_index(state);
        std::string text = configuration.record(m);
        if (!text.empty()) text.pop_back();
        configuration.record(m, text);
        return true;
    }
    if (ch == 127) {
        configuration.record(macro_index(state), "");
        return true;
    }
    if (ch >= 32 && ch <= 255) {
        const unsigned m = macro_index(state);
        std::string text = configuration.record(m);
        // A full text swallows further characters without an error.
        if (text.size() >= 31) return true;
        text.push_back(char(ch));
        if (text.size() > 31 || text.find('\0') != std::string::npos)
            throw CoreError("MIDI macro must fit 31 DOS characters");
        configuration.record(m, text);
    }
    return true;
}

// F1..F10 are scan codes 59..68, while F11 and F12 lie apart at 87 and 88. The lookup gets the
// whole packet, not just the scan byte, and an empty lookup means false.
bool MidiSettingsUI::global_function_key(unsigned packet, unsigned, const std::function<bool(unsigned)>& is_global) {
    const unsigned scan = packet & 0xFF;
    const bool function = (scan >= 59 && scan <= 68) || scan == 87 || scan == 88;
    return function && is_global && is_global(packet);
}

namespace {

// After a key or click: re-open a changed input (or one that should be open), apply a changed output.
template <class Guard>
void follow_devices(MidiState& state, const MidiPageHooks& hooks, uint32_t old_input, uint32_t old_output,
                    Guard guard) {
    // Without an input_open hook the input is not taken as closed. With one, a closed input is
    // tried again after each key or click while the list has names.
    const bool input_closed = hooks.input_open && !hooks.input_open();
    if (state.input_selected != old_input || (input_closed && !state.input_names.empty())) {
        guard([&] {
            if (hooks.close_input) hooks.close_input();
            if (!state.input_names.empty() && hooks.open_input) hooks.open_input(state.input_selected);
        });
        // Saving is a step of its own, so that with midi_key's guard the choice is stored even
        // when the device failed to open.
        guard([&] {
            if (hooks.save_device_settings) hooks.save_device_settings();
        });
    }
    if (state.output_selected != old_output) {
        guard([&] {
            if (hooks.apply_output) hooks.apply_output();
        });
        guard([&] {
            if (hooks.save_device_settings) hooks.save_device_settings();
        });
    }
}

void act(int result, MidiState& state, const MidiPageHooks& hooks) {
    if (result == MidiSettingsUI::open_macros) {
        state.output_page = true;
        state.output_focus = 9;
        state.zxx_top = 128;
    } else if (result == MidiSettingsUI::save_macros) {
        if (hooks.save_configuration) hooks.save_configuration();
    } else if (result == MidiSettingsUI::refresh_devices) {
        if (hooks.refresh_input) hooks.refresh_input();
    }
}

}  // namespace

void midi_key(PatternEditor& editor, MidiState& state, MidiConfiguration& configuration,
              MidiConfiguration& configuration_view, uint32_t& page, std::string& status, const MidiPageHooks& hooks,
              unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    // Noted before the key is handled, because key_main changes the selections in place.
    const uint32_t old_input = state.input_selected;
    const uint32_t old_output = state.output_selected;
    if (state.output_page) {
        if (!MidiSettingsUI::key_output(configuration, state, key, ch)) state.output_page = false;
        configuration_view = configuration;
    } else if (key == scan_esc && !ctrl && !alt && !shift) {
        page = 0;
    } else {
        act(MidiSettingsUI::key_main(editor, state, key, ch, ctrl, alt, shift), state, hooks);
        configuration_view = configuration;
    }
    follow_devices(state, hooks, old_input, old_output, [&](const auto& step) {
        try {
            step();
        } catch (const std::exception& error) {
            // A later failing step overwrites the message of an earlier one.
            status = error.what();
        }
    });
}

void midi_click(PatternEditor& editor, MidiState& state, const MidiConfiguration& configuration,
                MidiConfiguration& configuration_view, const MidiPageHooks& hooks, int column, int row) {
    const uint32_t old_input = state.input_selected;
    const uint32_t old_output = state.output_selected;
    if (state.output_page) {
        // No copy to the view is needed here: a click on the sub-page moves only the focus, not
        // the texts.
        MidiSettingsUI::click_output(state, column, row);
    } else {
        const int result = MidiSettingsUI::click_main(editor, state, column, row);
        configuration_view = configuration;
        act(result, state, hooks);
    }
    // This guard just calls the step, so the first exception also skips the steps after it.
    follow_devices(state, hooks, old_input, old_output, [](const auto& step) { step(); });
}

}  // namespace vl
