/*
 * Turns key packets and pointer positions into header edits and moves of focus and cursor. Both
 * entry points work on a copy of the slot's header and hand it to commit, which stores it if it
 * differs. Bars and an open number entry go to the thumb object, whose state load and store
 * exchange with the screen's record; the other controls are handled in key according to their
 * kind. The mouse finds the control under the pointer, focuses it and replays the matching key for
 * buttons, toggles and number fields. A focus of -1 or 0 means the list's number or name column.
 */
#include "app/pages/sample_main_input.hpp"

#include <algorithm>
#include <cstring>

#include "app/pages/sample_controls.hpp"
#include "ui/pages/sample_list.hpp"

namespace vl {
namespace {

// The low byte of a packet is the scan code; key tests that byte alone where the higher bits do
// not matter.
constexpr unsigned key_up = 0x1C8, key_down = 0x1D0, key_left = 0x1CB, key_right = 0x1CD, key_home = 0x1C7,
                   key_end = 0x1CF, key_tab = 0x10F, key_backspace = 0x10E, key_delete = 0x1D3;
// This one is compared with the character argument, not with the packet.
constexpr unsigned shift_tab = 0x0F00;
// Sent to the thumb as a packet by mouse, with the pointer's pixel column in place of the
// character.
constexpr unsigned pointer_set = 0x8010;
// The worth of each digit of a number field, leftmost first, indexed by the digit cursor.
constexpr uint32_t places[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};
constexpr unsigned name_at = 20, name_length = 25, file_at = 4, file_length = 12;

uint32_t get32(const SampleHeader& h, unsigned at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}
void put32(SampleHeader& h, unsigned at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
}

const PageControl* by_id(int32_t id) {
    for (const PageControl& c : sample_page_controls())
        if (c.id == id) return &c;
    return nullptr;
}

// The focused control: the one whose number is `focus`; of the four vibrato
// buttons (number 10) the one `waveform_button` names. Null for the list.
const PageControl* focused(int32_t focus, uint32_t waveform_button) {
    // The four buttons have the ids 37 to 40; the mask keeps any stored number within them.
    if (focus == 10) return by_id(37 + int32_t(waveform_button & 3));
    if (focus < 1) return nullptr;
    for (const PageControl& c : sample_page_controls())
        if (c.focus == focus) return &c;
    return nullptr;
}

bool bar(const PageControl& c) { return c.kind == 9 || c.kind == 14; }

// Cells a press finds a control in: its row (three for buttons) from its column.
bool contains(const PageControl& c, int col, int row) {
    int width = 3, height = 1;
    switch (c.kind) {
    case 2: width = 10, height = 3; break;
    case 16: width = 13; break;
    case 18: width = 7; break;
    // A bar ranging from 0 to 64 is (64 + 15) / 8 = 9 cells wide.
    case 9: width = (c.max - c.min + 15) / 8; break;
    case 14: width = c.width + 1; break;
    default: break;
    }
    return col >= c.col && col < c.col + width && row >= c.row && row < c.row + height;
}

unsigned text_length(const SampleHeader& h, unsigned at, unsigned most) {
    unsigned n = 0;
    while (n < most && h[at + n] != 0) ++n;
    return n;
}

// A loop pair kept inside the sample: begin below the length, end at most the
// length, and the loop off when it would end before it begins.
void limit_loop(SampleHeader& h, unsigned begin_at, uint8_t on_bit, uint32_t empty_end) {
    const uint32_t length = get32(h, 48);
    put32(h, begin_at, length ? std::min(get32(h, begin_at), length - 1) : 0);
    // In a sample without data the end may stay as high as empty_end. With 1 passed, a begin of 0
    // and an end of 5 become 0 and 1, so the loop flag survives the test below.
    put32(h, begin_at + 4, length ? std::min(get32(h, begin_at + 4), length) : std::min(get32(h, begin_at + 4), empty_end));
    if (get32(h, begin_at) >= get32(h, begin_at + 4)) h[18] &= uint8_t(~on_bit);
}

}  // namespace

const std::array<PageControl, 19>& sample_page_controls() {
    // Built once and kept for the whole run, because the thumb and the lookups hold pointers into
    // it.
    static const std::array<PageControl, 19> table = [] {
        std::array<PageControl, 19> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const SampleControl& k = sample_main_controls[i];
            // The sixteen numbers are taken by position, so their order must match the members of
            // PageControl.
            t[i] = {k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], k[14], k[15]};
        }
        return t;
    }();
    return table;
}

SampleMainInput::SampleMainInput() {
    thumb.controls = sample_page_controls().data();
    thumb.count = uint32_t(sample_page_controls().size());
    thumb.target = 0;
}

void SampleMainInput::load(const ui::State::ControlSet& set) {
    thumb.entering = set.number_entry_open;
    thumb.dragging = set.dragged;
    // A negative number means that no entry is open, and the thumb then keeps its former target.
    if (set.entry_control >= 0) thumb.target = uint32_t(set.entry_control);
    std::memcpy(thumb.digits, set.number_entry_text.data(), sizeof thumb.digits);
    // The terminator is forced because store measures this text with strlen.
    thumb.digits[3] = 0;
}

void SampleMainInput::store(ui::State::ControlSet& set) const {
    set.controls = thumb.controls;
    set.count = thumb.count;
    set.number_entry_open = thumb.entering;
    set.dragged = thumb.dragging;
    set.entry_control = thumb.entering ? int32_t(thumb.target) : -1;
    std::memcpy(set.number_entry_text.data(), thumb.digits, sizeof thumb.digits);
    set.entry_digits = uint8_t(std::strlen(thumb.digits));
}

bool SampleMainInput::commit(PatternEditor& editor, unsigned slot, const SampleHeader& edited) {
    return SampleControls::write_header(editor, slot, edited);
}

// An id without a record puts the focus on the list's number column. For a vibrato button the
// choice among the four is recorded too, since they share one focus number.
void SampleMainInput::focus_on(int32_t id, int32_t& focus, uint32_t& waveform_button) const {
    focus = -1;  // 28, the list, is in no record
    if (const PageControl* c = by_id(id)) {
        focus = c->focus;
        if (c->kind == 2) waveform_button = uint32_t(id - 37);
    }
}

// The order of the branches matters. An open number entry must get its keys whatever has the
// focus, and the links between controls come before the text and number fields, so that up, down
// and Tab can leave them. Returns true when the key was used, even if the header stayed the same.
bool SampleMainInput::key(PatternEditor& editor, unsigned slot, int32_t& focus, uint32_t& waveform_button,
                          uint32_t& digit, uint32_t& cursor, unsigned packet, unsigned ch) {
    audition = false;
    const PageControl* c = focused(focus, waveform_button);
    SampleHeader h = SampleControls::sample(editor, slot).header;

    if ((c && bar(*c)) || thumb.entering) {
        // An open entry belongs to the control it was started on, not to the one focused now.
        const unsigned id = thumb.entering ? thumb.target : unsigned(c->id);
        // The pan bar edits bits 0..6 of its byte; bit 7 is the pan toggle's.
        const uint8_t pan_on = h[47] & 0x80;
        h[47] &= 0x7F;
        const SampleBrowserThumb::Result r = thumb.key(h.data(), id, packet, ch);
        // The toggle bit must be back before commit, or the comparison would see a change nobody
        // made.
        h[47] |= pan_on;
        if (r.changed) {
            // Moving the pan bar also switches panning on. The first 47 is a control id, the
            // second a header byte.
            if (id == 47) h[47] |= 0x80;
            commit(editor, slot, h);
        }
        // While the entry is open, keys the thumb does not know are swallowed instead of reaching
        // the page.
        if (!r.handled) return thumb.entering;
        focus_on(int32_t(r.next), focus, waveform_button);
        return true;
    }
    if ((packet & 0xFF) == 0) return false;

    if (c && c->kind == 2) {
        if ((packet & 0xFF) == 0x1C) {
            // The button's number, 0 to 3, is itself the value stored for control 10.
            SampleControls::set(editor, slot, 10, waveform_button);
            return true;
        }
        int32_t to = -2;
        if (packet == key_up) to = c->up;
        else if (packet == key_down) to = c->down;
        else if (packet == key_left || ch == shift_tab) to = c->left;
        else if (packet == key_right || packet == key_tab) to = c->right;
        // Both the starting value -2 and a negative link mean there is nowhere to go, and the key
        // is declined.
        if (to < 0) return false;
        focus_on(to, focus, waveform_button);
        return true;
    }

    if (c && c->kind == 17 && ch == ' ') {
        if (c->id == 46) {
            h[47] ^= 0x80;
        } else {
            // Space steps a loop from off to forward, then to ping-pong, then to off. A mask of 16
            // goes with ping-pong bit 64 and the pair at 52, a mask of 32 with bit 128 and the
            // pair at 64.
            const uint8_t on = uint8_t(c->mask), pingpong = uint8_t(4 * c->mask);
            const unsigned begin_at = on == 16 ? 52 : 64;
            if ((h[18] & on) && !(h[18] & pingpong)) {
                h[18] |= pingpong;
            } else if (h[18] & on) {
                h[18] &= uint8_t(~on);  // the ping-pong bit stays for the next time
            } else {
                // The ping-pong bit left from the last round is cleared, so the loop starts
                // forward again.
                h[18] = uint8_t((h[18] | on) & ~pingpong);
                const uint32_t length = get32(h, 48);
                // Switching on also repairs an unusable pair: with a length of 1000, a begin of
                // 1200 and an end of 0 become 0 and 1000.
                if (get32(h, begin_at) >= length) put32(h, begin_at, 0);
                if (get32(h, begin_at) >= get32(h, begin_at + 4)) put32(h, begin_at + 4, length);
            }
        }
        commit(editor, slot, h);
        return true;
    }

    if (c) {
        // Tab and Shift+Tab follow the left and right links. The arrow keys do so for toggles
        // alone, because number fields need them to move between digits.
        int32_t to = -2;
        if (packet == key_up) to = c->up;
        else if (packet == key_down) to = c->down;
        else if (packet == key_tab) to = c->left;
        else if (ch == shift_tab) to = c->right;
        else if (c->kind == 17 && packet == key_right) to = c->left;
        else if (c->kind == 17 && packet == key_left) to = c->right;
        if (to >= 0) {
            focus_on(to, focus, waveform_button);
            return true;
        }
    }

    if (c && c->kind == 16) {
        // The file name is edited at its end only, so its length serves as the cursor.
        const unsigned n = text_length(h, file_at, file_length);
        if (packet == key_backspace) {
            if (n) h[file_at + n - 1] = 0;
        } else if (ch == 127) {
            // This test must precede the one for printable characters, which 127 would pass. The
            // thirteenth byte, behind the twelve characters, is cleared too.
            std::fill(h.begin() + file_at, h.begin() + file_at + 13, uint8_t(0));
        } else if ((ch & 0xFF) >= 32) {
            // A full name drops the character, but the key still counts as used.
            if (n < file_length) h[file_at + n] = uint8_t(ch);
        } else {
            return false;
        }
        cursor = text_length(h, file_at, file_length);
        commit(editor, slot, h);
        return true;
    }

    if (c && c->kind == 18) {
        // The digit cursor comes from the caller and indexes a table of seven, so it is limited
        // first.
        digit = std::min<uint32_t>(digit, 6);
        if (packet == key_left || ch == 8) {
            if (digit > 0) --digit;
            return true;
        }
        if (packet == key_right) {
            digit = std::min<uint32_t>(digit + 1, 6);
            return true;
        }
        const unsigned at = unsigned(c->offset);
        uint32_t value = get32(h, at);
        if (ch == '+') {
            ++value;
        } else if (ch == '-') {
            // Zero cannot go lower; the subtraction would wrap to the largest 32-bit number.
            if (value == 0) return true;
            --value;
        } else if (ch >= '0' && ch <= '9') {
            // The field shows seven digits: the value is cut to them first.
            const uint32_t p = places[digit];
            value %= 10000000;
            // Takes out the old digit and puts in the new one. Typing 5 on the thousands of 8363
            // gives 8363 - 8000 + 5000 = 5363, and the cursor moves to the hundreds.
            value = value - (value / p % 10) * p + (ch - '0') * p;
            digit = std::min<uint32_t>(digit + 1, 6);
        } else {
            return false;
        }
        put32(h, at, value);
        // The flag concerns this call alone, as key and mouse both clear it on entry.
        if (c->focus == 6) audition = true;
        // Changing one end of a loop limits both ends, and may switch the loop off.
        if (c->focus == 12 || c->focus == 13) limit_loop(h, 52, 16, 1);
        if (c->focus == 15 || c->focus == 16) limit_loop(h, 64, 32, 1);
        commit(editor, slot, h);
        return true;
    }

    // From here on no control has the focus, so the remaining keys belong to the list.
    if (c) return false;

    // The list: the number column (-1) and the name column (0).
    if (focus < 0) {
        switch (packet) {
        // Left enters the name at its last cell, 24, and Home at its first.
        case key_left: focus = 0, cursor = 24; return true;
        case key_right:
        case key_end: cursor = 25; return true;
        case key_home: focus = 0, cursor = 0; return true;
        default: return false;
        }
    }
    // A cursor past the last cell counts as standing on it: Left goes to 23, Right leaves for the
    // number column, and other keys act from cell 24.
    if (cursor > 24) {
        if (packet == key_left) {
            cursor = 23;
            return true;
        }
        if (packet == key_right) {
            focus = -1, cursor = 25;
            return true;
        }
        cursor = 24;
    }
    auto take = [&](unsigned from) {  // the name closes up over the character at `from`
        for (unsigned i = from; i + 1 < name_length; ++i) h[name_at + i] = h[name_at + i + 1];
        h[name_at + name_length - 1] = 0;
    };
    switch (packet) {
    case key_left:
        if (cursor > 0) --cursor;
        return true;
    case key_right:
        // Stepping past cell 24 leaves the name for the number column with the cursor at 25.
        if (++cursor >= 25) focus = -1;
        return true;
    case key_home: cursor = 0; return true;
    case key_end: focus = -1, cursor = 25; return true;
    case key_backspace:
        if (cursor > 0) {
            take(cursor - 1);
            --cursor;
            commit(editor, slot, h);
        }
        return true;
    case key_delete:
        // Delete removes the character under the cursor, which stays; Backspace above removes the
        // one before it and steps back.
        take(cursor);
        commit(editor, slot, h);
        return true;
    default: break;
    }
    if ((ch & 0xFF) >= 32) {
        // Copies from the end backwards so that no character is overwritten before it has moved.
        // Typing X at cell 1 of ABC gives AXBC; in a full name the last character is lost.
        for (unsigned i = name_length - 1; i > cursor; --i) h[name_at + i] = h[name_at + i - 1];
        h[name_at + cursor] = uint8_t(ch);
        if (++cursor >= 25) focus = -1;
        commit(editor, slot, h);
        return true;
    }
    return false;
}

bool SampleMainInput::mouse(PatternEditor& editor, unsigned slot, int32_t& focus, uint32_t& waveform_button,
                            uint32_t& digit, uint32_t& cursor, int x, int y, bool dragging, bool right) {
    audition = false;
    // Presses are swallowed while a number is being entered, so the focus cannot move away from
    // under it.
    if (thumb.entering) return true;
    SampleHeader h = SampleControls::sample(editor, slot).header;
    const uint8_t pan_on = h[47] & 0x80;
    h[47] &= 0x7F;
    // Cells are 8 pixels wide and high. Negative positions need their own case, since -5 / 8 is 0
    // and would hit the first cell.
    const int col = x >= 0 ? x / 8 : -1, row = y >= 0 ? y / 8 : -1;

    if (!right) {
        const PageControl* dragged = nullptr;
        if (dragging) {
            // A drag stays with the bar it began on, wherever the pointer is now.
            if (thumb.dragging >= 0) dragged = by_id(thumb.dragging);
        } else {
            for (const PageControl& c : sample_page_controls())
                if (bar(c) && contains(c, col, row)) {
                    dragged = &c;
                    thumb.dragging = c.id;
                    break;
                }
        }
        if (dragged) {
            // The pixel column is limited before the conversion to unsigned, where a negative one
            // would become huge.
            const SampleBrowserThumb::Result r =
                thumb.key(h.data(), unsigned(dragged->id), pointer_set, unsigned(std::clamp(x, 0, 639)));
            h[47] |= pan_on;
            if (dragged->id == 47 && r.changed) h[47] |= 0x80;
            if (r.handled) {
                focus_on(int32_t(r.next), focus, waveform_button);
                if (r.changed) commit(editor, slot, h);
                return true;
            }
        }
    }
    // Pointer movement must not count as a press on the controls it crosses.
    if (dragging) return false;

    const PageControl* hit = nullptr;
    for (const PageControl& c : sample_page_controls())
        if (contains(c, col, row)) {
            hit = &c;
            break;
        }
    // The right button works on number fields only, where it adds.
    if (!hit || (right && hit->kind != 18)) return false;
    // The focus has to move first, because key acts on the focused control.
    focus_on(hit->id, focus, waveform_button);
    switch (hit->kind) {
    case 2: return key(editor, slot, focus, waveform_button, digit, cursor, 0x11C, 13);
    case 17: return key(editor, slot, focus, waveform_button, digit, cursor, 0x139, ' ');
    // The left button subtracts one and the right adds one. Packet 0x101 has a low byte that is
    // not zero, so key does not reject it as empty, and it matches none of the navigation keys.
    case 18: return key(editor, slot, focus, waveform_button, digit, cursor, 0x101, right ? '+' : '-');
    case 16: cursor = text_length(h, file_at, file_length); return true;
    default: return true;
    }
}

}  // namespace vl
