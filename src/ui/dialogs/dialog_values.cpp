// The dialogs that edit a value: the sample name editor, New Song, the number
// prompts, the length field and the pattern editor's thumb-bar, channel and
// undo dialogs. The pattern editor's dialogs write its data segment at once,
// so the routine that asked finds the new values when the dialog returns.
#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/pattern_editor.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/dialogs/editor_dialog.hpp"

namespace vl {

namespace {

// Both ends count as inside, so the click areas below name their first and last cell.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool is_digit(uint32_t ch) { return ch >= '0' && ch <= '9'; }
// An empty string fails too, so callers that test this first never take "no input" for the number
// 0.
bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Only called on digit strings of at most ten characters.
uint64_t decimal(const std::string& s) {
    // Ten digits can reach 9999999999, which needs more than 32 bits; callers compare the 64-bit
    // result with the range before narrowing it.
    uint64_t n = 0;
    for (char c : s) n = n * 10 + uint64_t(c - '0');
    return n;
}
// The first `width` characters, padded with spaces to `width`.
std::string field(const std::string& s, std::size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}
// Shift wins when both modifiers are held.
int step_of(bool shift, bool ctrl) { return shift ? 4 : ctrl ? 2 : 1; }

// Offsets into the editor's data segment. The ten undo entries lie four bytes apart from 828, so
// the last one starts at 864 and the selection word at 866 is the upper half of its slot; entries
// are therefore read as 16 bits only. The channel toggles take one byte each.
constexpr uint16_t undo_selection = 866;
constexpr uint16_t undo_entries = 828;
constexpr uint16_t channel_toggles = 286;

}  // namespace

uint32_t EditorDialog::variable(const Thumb& t) const { return editor->get(t.variable, 16); }

// Takes a signed 64-bit value so that a step below zero arrives as a negative number and is
// clamped: 2 - 4 gives -2 and is stored as t.min, where unsigned arithmetic would wrap to a huge
// value and land on t.max.
void EditorDialog::set_variable(const Thumb& t, int64_t v) {
    v = std::clamp<int64_t>(v, t.min, t.max);
    editor->set(t.variable, uint32_t(v), 16);
}

// ---------------------------------------------------------------------------
// Sample name

void EditorDialog::name_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    if (alt || scan == 0) return;
    // With Ctrl held, Backspace empties the whole name and every other key is swallowed, Enter and
    // Esc included.
    if (ctrl) {
        if (scan == backspace) std::fill(std::begin(name), std::end(name), 0);
        return;
    }
    if (scan == esc && !shift) return finish(false);
    if (scan == enter && !shift) return finish(true);
    if (scan == backspace && !shift) {
        // The name's length is wherever its first zero byte stands, so deleting a character is
        // just moving that zero one place down.
        const std::size_t length = std::char_traits<char>::length(name);
        if (length > 0) name[length - 1] = 0;
        return;
    }
    // These keys are dropped before the character test, so one that arrives with a printable
    // character adds nothing to the name.
    if (scan == up || scan == down || scan == tab) return;
    if (ch >= 32 && ch <= 255) append_to_name(ch);
}

// The window's road hands the characters typed into the name here, and the
// keys that carried them to `key` with no character.
void EditorDialog::character(uint32_t ch) {
    // Checks open and name_edit itself because this entry does not pass through the routing in
    // `key`.
    if (!open || !name_edit || ch < 32 || ch > 255) return;
    // Character 127 empties the name, as Ctrl+Backspace does in name_key.
    if (ch == 127) {
        std::fill(std::begin(name), std::end(name), 0);
        return;
    }
    append_to_name(ch);
}

void EditorDialog::append_to_name(uint32_t ch) {
    const std::size_t length = std::char_traits<char>::length(name);
    // Typing stops at 25 characters. A name opened with all 26 bytes in use therefore takes no new
    // character until two have been deleted.
    if (length < 25) {
        name[length] = char(ch);
        name[length + 1] = 0;
    }
}

// ---------------------------------------------------------------------------
// New Song

void EditorDialog::new_song_key(uint32_t scan) {
    // Focus 0 to 7 are the Keep (even) and Clear (odd) choices of four rows, 8 is OK and 9 Cancel.
    // The tables move one row up or down in the same column and stay put at the edges: down from 6
    // gives 8, up from 9 gives 6.
    static constexpr uint32_t up_of[10] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 6};
    static constexpr uint32_t down_of[10] = {2, 3, 4, 5, 6, 7, 8, 9, 8, 9};
    if (focus > 9) focus = 8;
    if (scan == esc) return finish(false);
    if (scan == up) focus = up_of[focus];
    else if (scan == down) focus = down_of[focus];
    else if (scan == left || scan == right || scan == tab) focus ^= 1;
    else if (scan == enter) {
        // Enter on a choice stores it and leaves the dialog open: focus 5 sets clear[2] to 1. Only
        // 8 and 9 close it.
        if (focus < 8) clear[focus / 2] = uint8_t(focus & 1);
        else finish(focus == 8);
    }
}

// ---------------------------------------------------------------------------
// General and sample number prompts

void EditorDialog::number_key(uint32_t scan, uint32_t ch) {
    if (scan == esc) return finish(false);
    if (scan == enter) {
        // Enter on an empty or out-of-range number does nothing, so this prompt closes as accepted
        // only with a value inside the range.
        if (input.empty()) return;
        const uint64_t n = decimal(input);
        if (n >= minimum && n <= maximum) {
            value = uint32_t(n);
            finish(true);
        }
        return;
    }
    if (scan == left || scan == right) {
        uint64_t b = input.empty() ? minimum : decimal(input);
        // std::clamp requires its lower bound not to exceed the upper one; the max keeps that true
        // even if the caller passes a reversed range.
        b = std::clamp<uint64_t>(b, minimum, std::max(minimum, maximum));
        // The text is pulled into the range before the step. With 1..200 and "250" typed, the
        // value becomes 200 first, so Left gives 199 and Right stays at 200.
        if (scan == left && b != minimum) --b;
        else if (scan == right && b != maximum) ++b;
        input = std::to_string(b);
        // After a step the text counts as a finished value, so the next digit replaces it instead
        // of being added to it.
        typing = false;
        return;
    }
    if (scan == backspace) {
        if (!input.empty()) input.pop_back();
        // Backspace starts editing the shown number, so a following digit is appended: "64",
        // Backspace, "5" gives "65".
        typing = true;
        return;
    }
    if (is_digit(ch)) {
        if (!typing) {
            input.clear();
            typing = true;
        }
        // At most nine digits can be typed, which keeps `decimal` within its ten-character limit
        // and the result within 32 bits.
        if (input.size() <= 8) input.push_back(char(ch));
    }
}

// ---------------------------------------------------------------------------
// Percent bar

void EditorDialog::percent_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    // While the small entry box is open it takes every key, and Esc or Enter closes only the box,
    // not the dialog.
    if (typing) {
        if (scan == esc) {
            typing = false;
        } else if (scan == enter) {
            // Text that is not a number or lies above the maximum is dropped without a message,
            // and the bar keeps its old value.
            if (all_digits(input) && input.size() <= 9 && decimal(input) <= maximum) value = uint32_t(decimal(input));
            typing = false;
        } else if (scan == backspace) {
            if (ctrl) input.clear();
            else if (!input.empty()) input.pop_back();
        } else if (ch >= 32 && ch <= 255 && !ctrl && !alt && input.size() <= 2) {
            input.push_back(char(ch));
        }
        return;
    }
    if (scan == esc) return finish(false);
    // Focus 0 is the bar, 1 OK and 2 Cancel. Enter accepts from the bar as well as from OK.
    if (scan == enter || (alt && scan == 36)) return finish(focus != 2);
    if (alt) return;
    if (scan == up || scan == down) {
        // Up and Down switch between the bar and OK, and from Cancel they lead to the bar. Tab
        // only alternates between the two buttons once it has left the bar.
        focus = focus == 0 ? 1 : 0;
        return;
    }
    if (scan == tab) {
        focus = focus == 1 ? 2 : 1;
        return;
    }
    if (focus == 0) {
        if (is_digit(ch)) {
            // A digit on the bar opens the entry box with that digit already in it.
            typing = true;
            input.assign(1, char(ch));
            return;
        }
        // Signed 64-bit arithmetic lets a step pass below zero before the clamp brings it back to
        // the minimum.
        int64_t v = value;
        const int step = step_of(shift, ctrl);
        if (scan == left) v -= step;
        else if (scan == right) v += step;
        else if (scan == home) v = minimum;
        else if (scan == end) v = maximum;
        value = uint32_t(std::clamp<int64_t>(v, minimum, std::max(minimum, maximum)));
        return;
    }
    if (scan == left || scan == right) focus = focus == 1 ? 2 : 1;
    else if (scan == space || ch == ' ') finish(focus == 1);
}

// ---------------------------------------------------------------------------
// Instrument number prompts

void EditorDialog::instrument_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    if (scan == esc) return finish(false);
    if (focus == 0) {
        if (scan == enter) {
            // Set on Enter whether or not the number is valid, so the caller can tell a refused
            // number from Esc or Cancel.
            entered = true;
            if (all_digits(input)) {
                const uint64_t n = decimal(input);
                if (n >= minimum && n <= maximum) {
                    value = uint32_t(n);
                    return finish(true);
                }
            }
            // Unlike number_key, a bad number closes the dialog here, as not accepted.
            return finish(false);
        }
        if ((scan == tab && !shift) || scan == down) {
            focus = 1;
            return;
        }
        if (scan == backspace) {
            if (ctrl) input.clear();
            else if (!input.empty()) input.pop_back();
            return;
        }
        // Two characters at most. Letters are let in and only judged on Enter, where all_digits
        // refuses them.
        if (ch >= 32 && ch <= 255 && !ctrl && !alt && input.size() < 2) input.push_back(char(ch));
        return;
    }
    if (scan == enter) finish(false);
    else if (scan == up) focus = 0;
}

// ---------------------------------------------------------------------------
// Length field

void EditorDialog::length_digits(uint32_t scan, uint32_t ch, bool plain) {
    // The cursor may live outside the dialog, so its position is limited to 0..6 before it is used
    // as an index into the weights. Position 0 is the leftmost digit.
    uint32_t p = std::min<uint32_t>(*digit_cursor, 6);
    *digit_cursor = p;
    static constexpr uint32_t weights[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};
    // Backspace only moves the cursor left; the field always has seven digits, so nothing is
    // removed.
    if (ch == 8 || (scan == left && plain)) {
        if (p > 0) --p;
    } else if (scan == right && plain) {
        if (p < 6) ++p;
    } else if (ch == '+') {
        ++value;
    } else if (ch == '-') {
        if (value != 0) --value;
    } else if (is_digit(ch)) {
        // Typing a digit first cuts the value to the seven digits that value_draw shows.
        const uint32_t n = value % 10000000;
        const uint32_t digit = (n / weights[p]) % 10;
        // Replaces one digit in place. With 0012345 and the cursor at 3 the weight is 1000 and the
        // old digit 2, so typing 7 gives 12345 + 7000 - 2000 = 17345. Adding before subtracting
        // keeps the unsigned sum from passing below zero.
        value = n + weights[p] * (ch - '0') - weights[p] * digit;
        if (p < 6) ++p;
    }
    *digit_cursor = p;
}

void EditorDialog::length_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    // With Ctrl or Alt held the arrows, Enter and Esc do nothing, but characters such as digits,
    // plus and minus still edit the field.
    if (ctrl || alt) {
        if (focus == 0) length_digits(scan, ch, false);
        return;
    }
    if (scan == esc && !shift) return finish(false);
    // Focus 0 is the digit field and 1 the Cancel button, so Enter accepts only from the field.
    if (scan == enter && !shift) return finish(focus == 0);
    if (focus == 1) {
        if (scan == up && !shift) focus = 0;
        return;
    }
    if ((scan == down || scan == tab) && !shift) {
        focus = 1;
        return;
    }
    length_digits(scan, ch, !shift);
}

// The counterpart of the left click in value_click: on the digits the right button adds one and
// the left takes one away. Returns true only when the click was used.
bool EditorDialog::right_click(int col, int row) {
    if (!open || kind != 200 || sub_kind != 114) return false;
    if (row != 27 || !in(col, 42, 48)) return false;
    ++value;
    focus = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Thumb-bar dialogs of the pattern editor

void EditorDialog::thumbs_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    const uint32_t n = uint32_t(thumbs.size());
    // Number of focus stops: the bars, then OK, then Cancel, which kind 100 does not have. Its
    // three bars give n = 3 and m = 4, with OK at focus 3.
    const uint32_t m = kind == 100 ? n + 1 : n + 2;
    if (alt) {
        if (scan == 36 && kind != 100 && !typing) finish(true);
        return;
    }
    if (typing) {
        if (scan == esc) {
            typing = false;
        } else if (scan == enter) {
            if (focus < n && all_digits(input) && input.size() <= 9) {
                const Thumb& t = thumbs[focus];
                const uint64_t v = decimal(input);
                // Written straight to the editor because the range has just been checked; a
                // refused number leaves the variable as it was.
                if (v >= uint64_t(int64_t(t.min)) && int64_t(v) <= t.max) editor->set(t.variable, uint32_t(v), 16);
            }
            typing = false;
        } else if (scan == backspace) {
            if (ctrl) input.clear();
            else if (!input.empty()) input.pop_back();
        } else if (ch >= 32 && ch <= 255 && !ctrl && input.size() <= 2) {
            input.push_back(char(ch));
        }
        return;
    }
    // Closes without restoring anything: each step of a bar has already been written to the
    // editor's data.
    if (scan == esc) return finish(false);
    if (scan == enter) return finish(true);
    if (focus >= m) focus = 0;
    if (scan == tab && !shift) {
        focus = (focus + 1) % m;
        return;
    }
    if ((scan == tab && shift) || scan == up) {
        // Adding m - 1 steps back one stop without an unsigned wrap: from 0 with m = 4 it gives 3.
        focus = (focus + m - 1) % m;
        return;
    }
    if (scan == down) {
        focus = (focus + 1) % m;
        return;
    }
    if (focus < n) {
        const Thumb& t = thumbs[focus];
        const int64_t v = variable(t);
        const int step = step_of(shift, ctrl);
        if (scan == left) set_variable(t, v - step);
        else if (scan == right) set_variable(t, v + step);
        else if (scan == home) set_variable(t, t.min);
        else if (scan == end) set_variable(t, t.max);
        else if (is_digit(ch)) {
            typing = true;
            input.assign(1, char(ch));
        }
        return;
    }
    if (scan == left || scan == right) {
        // Left and Right swap OK and Cancel, so they have no effect in kind 100 with its single
        // button.
        if (kind != 100) focus = focus == n ? n + 1 : n;
    } else if (scan == space || ch == ' ') {
        finish(focus == n);
    }
}

// ---------------------------------------------------------------------------
// Multichannel selection

void EditorDialog::multichannel_key(uint32_t scan, uint32_t ch, bool shift, bool alt) {
    if (scan == esc) return finish(false);
    if (scan == enter) return finish(true);
    if (alt) return;
    if (focus > 64) focus = 64;
    const bool is_space = scan == space || ch == ' ';
    // Focus 64 is the OK button. Up leads from it to the foot of the first column and Down to its
    // head.
    if (focus == 64) {
        if (is_space) finish(true);
        else if (scan == up) focus = 15;
        else if (scan == down) focus = 0;
        return;
    }
    const uint32_t c = focus;
    if (is_space) {
        // Flips the channel's byte in the editor at once, so leaving with Esc keeps the changes
        // made so far.
        editor->set(channel_toggles + c, editor->get(channel_toggles + c, 8) ^ 1, 8);
    } else if (scan == up) {
        // The channels stand in four columns of 16; stepping past either end of a column goes to
        // OK, not to the next column.
        focus = c % 16 == 0 ? 64 : c - 1;
    } else if (scan == down) {
        focus = c % 16 == 15 ? 64 : c + 1;
    } else if (scan == left || (scan == tab && shift)) {
        // Moves one column over in the same row. Adding 64 keeps the unsigned value from wrapping:
        // channel 5 goes to (5 + 48) % 64 = 53.
        focus = (c + 64 - 16) % 64;
    } else if (scan == right || (scan == tab && !shift)) {
        focus = (c + 16) % 64;
    }
}

// ---------------------------------------------------------------------------
// Undo list
//
// The list is normally asked for by an editor routine that is still running
// on the editor's machine. Running another editor routine (or the undo, which
// syncs the song) from inside that call would reset its budget and touch a
// half-run routine's state; so while the machine is inside a call the dialog
// moves the selection word itself with the routine's rule and leaves the undo
// to the editor once the asking routine has returned.

void EditorDialog::undo_accept() {
    // A nonzero depth means the asking routine is still running; then the dialog only reports
    // acceptance and the undo is left for after its return.
    if (editor->call_depth == 0) editor->undo(focus);
    finish(true);
}

void EditorDialog::accept() {
    // The undo list needs its own road, since a plain finish would close it without running the
    // undo.
    if (kind == 104) return undo_accept();
    finish(true);
}

void EditorDialog::undo_key(uint32_t scan, bool alt) {
    if (alt) return;
    if (scan == esc) return finish(false);
    if (scan == enter) return undo_accept();
    if (scan != up && scan != down) return;
    if (editor->call_depth > 0) {
        const uint32_t w = editor->get(undo_selection, 16);
        // Keeps the selection in 0..9 even if the stored word is larger: from 12, Up gives min(12,
        // 10) - 1 = 9 and Down gives 9. From 0, Up stays at 0.
        const uint32_t next = scan == up ? (w == 0 ? 0 : std::min<uint32_t>(w, 10) - 1) : std::min<uint32_t>(w + 1, 9);
        editor->set(undo_selection, next, 16);
    } else {
        // The command reads its key from the register: the low word gets the scan code with bit 8
        // set, and the upper half is kept.
        editor->core.ecx = (editor->core.ecx & 0xFFFF0000u) | ((scan | 0x100) & 0xFFFF);
        editor->command("PEFunction_PostUndo");
    }
    // Read back from the editor on both roads, so the highlighted row is always the one the
    // editor's word names.
    focus = editor->get(undo_selection, 16);
}

// ---------------------------------------------------------------------------
// Clicks

void EditorDialog::value_click(int col, int row) {
    switch (kind) {
    case 143: return;
    case 125:
        if (in(row, 23, 34) && in(col, 34, 54)) {
            // Each choice is three rows high: row 27 gives (4 / 3) * 2 = 2, and a column past 43
            // adds 1 for Clear. The click then goes through the Enter key, which stores the
            // choice.
            focus = uint32_t(((row - 23) / 3) * 2 + (col > 43 ? 1 : 0));
            return key(enter, 13, false, false, false);
        }
        if (in(row, 35, 37)) {
            if (in(col, 27, 38)) {
                focus = 8;
                finish(true);
            } else if (in(col, 40, 51)) {
                focus = 9;
                finish(false);
            }
        }
        return;
    case 100:
    case 101:
    case 102: {
        // Clicks are ignored while the entry box is open, so the typed text has to be settled by
        // key first.
        if (typing) return;
        for (uint32_t i = 0; i < thumbs.size(); ++i) {
            const Thumb& t = thumbs[i];
            if (row == t.row && col >= t.col && col <= t.col + (t.max - t.min) / 8 + 1) {
                focus = i;
                // One cell stands for eight units. On a bar of 32..200, the fifth cell after the
                // first gives 32 + 40 = 72; the last cell would give 208 and is held at 200.
                set_variable(t, std::min<int64_t>(int64_t(t.min) + int64_t(col - t.col) * 8, t.max));
                return;
            }
        }
        if (kind == 100) {
            if (in(row, 30, 32) && in(col, 35, 44)) finish(true);
        } else if (in(row, 32, 34)) {
            if (in(col, 30, 39)) finish(true);
            else if (in(col, 40, 49)) finish(false);
        }
        return;
    }
    case 103:
        for (int k = 0; k < 4; ++k)
            if (in(row, 22, 37) && in(col, 20 + 16 * k, 22 + 16 * k)) {
                // Row 25 in the second column gives 16 + 3 = 19; the Space key then toggles that
                // channel, so mouse and keyboard share one path.
                focus = uint32_t(16 * k + (row - 22));
                return key(space, 32, false, false, false);
            }
        if (in(row, 39, 41) && in(col, 35, 44)) finish(true);
        return;
    case 104:
        if (typing) return;
        if (in(row, 24, 33) && in(col, 20, 59)) {
            focus = uint32_t(row - 24);
            // A click on a row only selects it, and writes the word so that editor and dialog
            // agree; the undo waits for OK or Enter.
            editor->set(undo_selection, focus, 16);
        } else if (row == 34 && in(col, 30, 39)) {
            undo_accept();
        } else if (row == 34 && in(col, 40, 49)) {
            finish(false);
        }
        return;
    default: break;
    }
    if (kind != 200) return;
    if (sub_kind == 114) {
        if (row == 27 && in(col, 42, 48)) {
            focus = 0;
            if (value != 0) --value;
        } else if (in(row, 29, 31) && in(col, 35, 44)) {
            focus = 1;
            finish(false);
        }
        return;
    }
    if (sub_kind >= 126 && sub_kind <= 129) {
        if (row == 27 && in(col, 42, 44)) focus = 0;
        else if (in(row, 29, 31) && in(col, 35, 44)) {
            focus = 1;
            finish(false);
        }
        return;
    }
    if (sub_kind == 119 && percent_bar) {
        if (typing) return;
        if (row == 30 && in(col, 26, 51)) {
            focus = 0;
            // Column 26 is 0 and column 51 is 25 * 8 = 200, cut to the maximum.
            value = std::min<uint32_t>(maximum, uint32_t(col - 26) * 8);
        } else if (in(row, 32, 34) && in(col, 30, 39)) {
            focus = 1;
            finish(true);
        } else if (in(row, 32, 34) && in(col, 40, 49)) {
            focus = 2;
            finish(false);
        }
        return;
    }
    if (sub_kind == 0) {
        // OK is sent as Enter so that the range check of number_key applies; a bad number leaves
        // the dialog open.
        if (row == 29 && in(col, 29, 37)) key(enter, 13, false, false, false);
        else if (row == 29 && in(col, 41, 49)) finish(false);
        return;
    }
    if (sub_kind == 115 || sub_kind == 119) {
        const int b = sub_kind == 115 ? 13 : 26;
        if (row == 30 && col >= b && int64_t(col) <= int64_t(b) + maximum / 8) {
            // The clicked position is put into the text, not into `value`, because Enter reads the
            // number from there. The comparison above is done in 64 bits so that a large maximum
            // cannot overflow a column.
            input = std::to_string(std::min<uint64_t>(maximum, uint64_t(col - b) * 8));
        } else if (in(row, 32, 34) && in(col, 30, 39)) {
            key(enter, 13, false, false, false);
        } else if (in(row, 32, 34) && in(col, 40, 49)) {
            finish(false);
        }
        return;
    }
    // These prompts have only a Cancel button to click; they are accepted with Enter.
    if (sub_kind >= 116 && sub_kind <= 118 && in(row, 29, 31) && in(col, 35, 44)) finish(false);
}

// ---------------------------------------------------------------------------
// Drawing

void EditorDialog::value_box_draw(ui::Canvas& canvas) const {
    canvas.layout(105);
    canvas.text(44, 26, field(input, 4), 2);
    // The cursor cell follows the text but never leaves the four-cell field.
    canvas.glyph(input.size() >= 4 ? 47 : 44 + int(input.size()), 26, ' ', 48);
}

void EditorDialog::value_draw(ui::Canvas& canvas) const {
    switch (kind) {
    case 143: {
        canvas.layout(143);
        const std::size_t length = std::char_traits<char>::length(name);
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned c = uint8_t(name[i]);
            // Codes above 225 are shown as blanks while the name itself keeps them. The uint8_t
            // cast above stops a negative char from turning into a huge glyph number.
            canvas.glyph(27 + int(i), 29, c > 225 ? ' ' : c, 2);
        }
        canvas.recolor_cell(27 + int(length), 29, 48);
        return;
    }
    case 125:
        canvas.layout(125);
        for (int r = 0; r < 4; ++r) {
            const int t = 23 + 3 * r;
            // The box style marks the stored choice and the text colour marks the focus, since the
            // two can be on different buttons.
            canvas.box(34, t, 43, t + 2, clear[r] == 0 ? 9 : 8);
            canvas.text(35, t + 1, "  Keep", focus == uint32_t(2 * r) ? 35 : 32);
            canvas.box(44, t, 54, t + 2, clear[r] == 1 ? 9 : 8);
            canvas.text(45, t + 1, "  Clear", focus == uint32_t(2 * r + 1) ? 35 : 32);
        }
        if (focus == 8) canvas.text(28, 36, "    OK", 35);
        if (focus == 9) canvas.text(41, 36, "  Cancel", 35);
        return;
    case 100:
    case 101:
    case 102: {
        canvas.layout(int(kind));
        for (uint32_t i = 0; i < thumbs.size(); ++i) {
            const Thumb& t = thumbs[i];
            const int64_t v = variable(t);
            // A stored value below the minimum is drawn at the bar's start; without the max it
            // would become a huge unsigned position.
            canvas.thumb(t.col, t.row, unsigned(std::max<int64_t>(v - t.min, 0)), unsigned(t.max - t.min), -1, 2);
            // The number stands just right of the bar: for a range of 200 the offset is 215 / 8 +
            // 1 = 27 cells.
            canvas.text(t.col + (t.max - t.min + 15) / 8 + 1, t.row, std::to_string(v) + "  ", focus == i ? 48 : 33);
        }
        const uint32_t n = uint32_t(thumbs.size());
        if (kind == 100) {
            if (focus == n) canvas.text(36, 31, "   OK   ", 48);
        } else if (focus == n) {
            canvas.text(31, 33, "   OK   ", 48);
        } else if (focus == n + 1) {
            canvas.text(41, 33, " Cancel ", 48);
        }
        // Drawn last so that the entry box lies over the bars.
        if (typing) value_box_draw(canvas);
        return;
    }
    case 103:
        canvas.layout(103);
        for (uint32_t i = 0; i < 64; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "Channel %02u", i + 1);
            const int col = 9 + 16 * int(i / 16), row = 22 + int(i % 16);
            canvas.text(col, row, label, 32);
            const bool on = editor->get(channel_toggles + i, 8) != 0;
            canvas.text(20 + 16 * int(i / 16), row, on ? "On" : "Off", focus == i ? 48 : 2);
        }
        if (focus == 64) canvas.text(36, 40, "   OK   ", 48);
        return;
    case 104:
        canvas.layout(104);
        for (uint32_t i = 0; i < 10; ++i) {
            const unsigned attr = focus == i ? 48 : 32;
            // The whole row is filled first so that the highlight spans all 40 cells, however
            // short the entry's text is.
            canvas.text(20, 24 + int(i), std::string(40, ' '), attr);
            canvas.undo_text(21, 24 + int(i), editor->get(undo_entries + 4 * i, 16), attr);
        }
        return;
    default: break;
    }
    if (kind != 200) return;
    if (sub_kind == 114) {
        canvas.layout(114);
        char digits[16];
        // Always seven digits, so that cursor position p falls on cell 42 + p.
        std::snprintf(digits, sizeof digits, "%07u", value % 10000000);
        canvas.text(42, 27, digits, 2);
        if (focus == 1) canvas.text(36, 30, " Cancel", 35);
        else canvas.recolor_cell(42 + int(std::min<uint32_t>(*digit_cursor, 6)), 27, 48);
        return;
    }
    if (sub_kind >= 126 && sub_kind <= 129) {
        canvas.layout(int(sub_kind));
        canvas.text(42, 27, field(input, 3), 2);
        if (focus == 0) canvas.glyph(42 + int(input.size()), 27, ' ', 48);
        else canvas.text(36, 30, " Cancel", 35);
        return;
    }
    if (sub_kind == 119 && percent_bar) {
        canvas.layout(119);
        canvas.thumb(26, 30, value, 200, -1, focus == 0 ? 3 : 2);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03u", value);
        canvas.text(53, 30, digits, 33);
        if (focus == 1) canvas.text(31, 33, "   OK   ", 35);
        if (focus == 2) canvas.text(41, 33, " Cancel ", 35);
        if (typing) value_box_draw(canvas);
        return;
    }
    if (sub_kind == 115 || sub_kind == 119) {
        canvas.layout(int(sub_kind));
        const int b = sub_kind == 115 ? 13 : 26;
        // Only the bar is limited to the maximum; the text beside it shows what was typed, even if
        // Enter would refuse it.
        const uint64_t v = input.empty() ? 0 : std::min<uint64_t>(decimal(input), maximum);
        canvas.thumb(b, 30, unsigned(v), maximum, -1, 2);
        canvas.text(b + int((uint64_t(maximum) + 15) / 8) + 1, 30, field(input, 3), 48);
        return;
    }
    if (sub_kind >= 116 && sub_kind <= 118) {
        canvas.layout(int(sub_kind));
        canvas.text(42, 27, field(input, 3), 48);
        return;
    }
    // General number prompt, drawn without a frame of the catalogue.
    canvas.box(19, 21, 60, 31, 9);
    // Cut to 37 characters so that a long prompt stays inside the frame.
    canvas.text(21, 23, field(prompt, 37), 32);
    canvas.text(22, 25, "Range: " + std::to_string(minimum) + ".." + std::to_string(maximum), 32);
    canvas.text(34, 27, field(input, 10), 48);
    canvas.text(29, 29, "   OK   ", 48);
    canvas.text(41, 29, " Cancel ", 32);
}

}  // namespace vl
