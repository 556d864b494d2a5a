/*
 * Edits the bytes of a sample record in place in answer to keys and pointer positions. Each key()
 * looks up the focused control in a table, rejects kinds that are not its own, then changes the
 * field at hand, moves the focus through next, or returns unhandled so that the caller can try the
 * key elsewhere. The number and toggle handlers keep nothing between calls; the thumb also holds a
 * typed value until Enter or Escape, and meanwhile its keys go to that entry. Changing a loop
 * point or a loop switch also adjusts the fields that depend on it.
 */
#include "browsers/sample_fields.hpp"

#include <algorithm>
#include <cstring>

namespace vl {

namespace {

constexpr unsigned key_up = 0x1C8, key_down = 0x1D0, key_left = 0x1CB, key_right = 0x1CD, key_home = 0x1C7,
                   key_end = 0x1CF, key_page_up = 0x1C9, key_page_down = 0x1D1, key_tab = 0x10F, key_enter = 0x11C,
                   key_escape = 0x101, key_backspace = 0x10E;
constexpr unsigned pointer_set = 0x8010, pointer_report = 0x8001;
constexpr unsigned shift_tab_char = 0x0F00;
constexpr unsigned shift_bits = 0x600, ctrl_bits = 0x1800;
constexpr std::size_t flags_at = 18, length_at = 48;

const PageControl* find(const PageControl* table, uint32_t count, unsigned id) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].id == int32_t(id)) return &table[i];
    return nullptr;
}

uint32_t get32(const uint8_t* r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}
void put32(uint8_t* r, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

// A focus move to `to`; false (not handled) when there is no target.
bool move(int32_t to, uint32_t& next) {
    if (to < 0) return false;
    next = uint32_t(to);
    return true;
}

// The neighbour a navigation key names: Up, Down, Tab, PgUp, PgDn, and Shift+Tab
// by its character word; -2 when the key is none of them.
int32_t neighbour(const PageControl& c, unsigned packet, unsigned ch) {
    // From the table, -1 means a navigation key without a target, while -2 means that the key is
    // no navigation key at all; the thumb handler goes on to its other keys only for -2.
    switch (packet) {
        case key_up: return c.up;
        case key_down: return c.down;
        case key_tab: return c.left;
        case key_page_up: return c.spare_a;
        case key_page_down: return c.spare_b;
        default: break;
    }
    if (ch == shift_tab_char) return c.right;
    return -2;
}

}  // namespace

SampleBrowserThumb::Result SampleBrowserThumb::key(uint8_t* record, unsigned control, unsigned packet, unsigned ch) {
    Result r;
    r.next = control;
    if (entering) {
        // The entry belongs to target, not to the control passed in, so next leads the focus back
        // there even if it has moved meanwhile.
        r.next = target;
        const std::size_t typed = std::strlen(digits);
        if (packet == pointer_set) {
            r.handled = 1;
        } else if (packet == key_backspace) {
            if (typed) digits[typed - 1] = 0;
            r.handled = 1;
        } else if (ch == 0x7F) {
            digits[0] = 0;
            r.handled = 1;
        } else if (packet == key_escape) {
            entering = false;
            r.handled = 1;
        } else if (packet == key_enter) {
            entering = false;
            r.handled = 1;
            const PageControl* c = find(controls, count, target);
            bool number = typed > 0;
            int value = 0;
            for (std::size_t i = 0; i < typed; ++i) {
                if (digits[i] < '0' || digits[i] > '9') number = false;
                // At most three characters were typed, so value cannot overflow, and what a
                // non-digit adds is ignored because number is then false.
                value = value * 10 + (digits[i] - '0');
            }
            // A value out of range closes the entry without a change: with a range of 0 to 64, a
            // typed 65 is dropped, not cut to 64.
            if (number && c && (c->kind == 9 || c->kind == 14) && value >= c->min && value <= c->max) {
                record[c->offset] = uint8_t(value);
                r.changed = true;
            }
        } else if (ch & 0xE0) {
            // digits has room for three characters and the NUL; a fourth is swallowed.
            if (typed < 3) {
                digits[typed] = char(ch);
                digits[typed + 1] = 0;
            }
            r.handled = 1;
        }
        return r;
    }

    const PageControl* c = find(controls, count, control);
    if (!c || (c->kind != 9 && c->kind != 14) || (packet & 0xFF) == 0) return r;
    uint8_t& byte = record[c->offset];
    const int value = byte;
    auto store = [&](int v) {
        byte = uint8_t(std::clamp(v, int(c->min), int(c->max)));
        r.handled = 1;
        r.changed = true;
    };

    if (packet == pointer_set) {
        // The bar begins half a cell into its first column. Kind 9 has one pixel per value: at
        // column 10 the left edge is 84, so x 100 gives min + 16.
        const int left = c->col * 8 + 4;
        const int x = int(ch);
        int v;
        if (c->kind == 9) {
            v = c->min + x - left;
        } else if (x < left) {
            v = c->min;
        } else {
            // Kind 14 stretches its range over width cells and rounds to the nearest value, a half
            // going down. Width 16 and range 0 to 64 give a span of 128: at 35 pixels scaled is
            // 2240, that is 17 remainder 64, and the value is 17.
            const int span = c->width * 8;
            const int d = std::min(x - left, span);
            const int scaled = d * (c->max - c->min);
            v = c->min + scaled / span + (scaled % span > span / 2 ? 1 : 0);
        }
        store(v);
        // Replaces the 1 that store() has set, so the caller can tell a pointer set from a key.
        r.handled = 2;
        return r;
    }
    if (packet == pointer_report) {
        r.handled = 1;
        return r;
    }
    if (packet == key_left || packet == key_right) {
        const int v = value + (packet == key_right ? 1 : -1);
        r.handled = 1;
        // At the end of the range the arrow still counts as handled, but changed stays false.
        if (v >= c->min && v <= c->max) {
            byte = uint8_t(v);
            r.changed = true;
        }
        return r;
    }
    if (packet == key_home || packet == key_end) {
        store(packet == key_home ? c->min : c->max);
        return r;
    }
    if (const int32_t to = neighbour(*c, packet, ch); to != -2) {
        r.handled = move(to, r.next) ? 1 : 0;
        return r;
    }
    if (ch >= '0' && ch <= '9') {
        entering = true;
        target = control;
        digits[0] = char(ch);
        digits[1] = 0;
        r.handled = 1;
        return r;
    }
    const unsigned scan = packet & 0xFF;
    // The exact tests above have taken the plain arrows, so modifier bits decide here: 0x3CB is
    // Left with 0x200 of the Shift bits and moves by 4, while the Ctrl bits below move by 2.
    if ((scan == 0xCB || scan == 0xCD) && (packet & shift_bits)) {
        store(value + (scan == 0xCD ? 4 : -4));
        return r;
    }
    if ((scan == 0xCB || scan == 0xCD) && (packet & ctrl_bits)) {
        store(value + (scan == 0xCD ? 2 : -2));
        return r;
    }
    return r;
}

SampleBrowserNumber::Result SampleBrowserNumber::key(int& caret, uint8_t* record, unsigned control, unsigned packet,
                                                     unsigned ch) {
    Result r;
    r.next = control;
    const PageControl* c = find(sample_browser_controls.data(), uint32_t(sample_browser_controls.size()), control);
    if (!c || c->kind != 18 || (packet & 0xFF) == 0) return r;
    if (ch == 8 || packet == key_left) {
        caret = std::max(caret - 1, 0);
        r.handled = true;
        return r;
    }
    if (packet == key_right) {
        caret = std::min(caret + 1, 6);
        r.handled = true;
        return r;
    }
    if (packet == key_up || packet == key_down || packet == key_tab || ch == shift_tab_char) {
        const int32_t to = packet == key_up ? c->up : packet == key_down ? c->down : packet == key_tab ? c->left : c->right;
        r.handled = move(to, r.next);
        return r;
    }
    const std::size_t at = std::size_t(c->offset);
    uint32_t value = get32(record, at);
    if (ch == '+') {
        ++value;
    } else if (ch == '-') {
        // Zero is the floor: the key is used up, but nothing is written.
        if (value == 0) {
            r.handled = true;
            return r;
        }
        --value;
    } else if (ch >= '0' && ch <= '9') {
        caret = std::clamp(caret, 0, 6);
        // p is the weight of the digit under the caret. Caret 2 in 1234567 gives 10000; typing 9
        // adds 90000 and takes off the old 30000, for 1294567. Digits above the seventh are
        // dropped by the modulo.
        uint32_t p = 1;
        for (int i = 0; i < 6 - caret; ++i) p *= 10;
        const uint32_t v = value % 10000000;
        value = v + p * (ch - '0') - p * ((v / p) % 10);
        caret = std::min(caret + 1, 6);
    } else {
        return r;
    }
    put32(record, at, value);

    // A loop point stays inside the sample; a loop that ends before it begins is off.
    if (c->id >= 20 && c->id <= 24 && c->id != 22) {
        // Ids 20 and 21 lead to the pair at 52 and 56, ids 23 and 24 to the sustain pair at 64 and
        // 68. Both points are cut to the length before they are compared, as cutting can make them
        // equal: 900 to 1200 in a sample of 800 becomes 800 to 800, and the loop goes off.
        const bool sustain = c->id >= 23;
        const std::size_t begin_at = sustain ? 64 : 52, end_at = sustain ? 68 : 56;
        const uint32_t length = get32(record, length_at);
        put32(record, begin_at, std::min(get32(record, begin_at), length));
        put32(record, end_at, std::min(get32(record, end_at), length));
        if (get32(record, begin_at) >= get32(record, end_at)) record[flags_at] &= uint8_t(~(sustain ? 0x20 : 0x10));
    }
    r.handled = true;
    r.changed = true;
    return r;
}

SampleBrowserToggle::Result SampleBrowserToggle::key(uint8_t* record, unsigned control, unsigned packet, unsigned ch) {
    Result r;
    r.next = control;
    const PageControl* c = find(sample_browser_controls.data(), uint32_t(sample_browser_controls.size()), control);
    if (!c || c->kind != 17 || (packet & 0xFF) == 0) return r;
    if (ch == ' ') {
        // Space goes round three states: off, on, on with ping-pong, and off again. The ping-pong
        // bit is the loop bit times four, so 0x10 goes with 0x40 and 0x20 with 0x80. Switching off
        // leaves it set, which is why switching on has to clear it.
        const uint8_t m = uint8_t(c->mask), pingpong = uint8_t(c->mask * 4);
        uint8_t& flags = record[flags_at];
        if ((flags & m) && !(flags & pingpong)) {
            flags |= pingpong;
        } else if (flags & m) {
            flags &= uint8_t(~m);
        } else {
            flags = uint8_t((flags | m) & ~pingpong);
            const std::size_t begin_at = m == 0x10 ? 52 : 64, end_at = m == 0x10 ? 56 : 68;
            // A start at or behind the end of the sample returns to 0, and an end not behind the
            // start moves to the length. With length 500, start 600 and end 0 become 0 and 500.
            const uint32_t length = get32(record, length_at);
            if (get32(record, begin_at) >= length) put32(record, begin_at, 0);
            if (get32(record, begin_at) >= get32(record, end_at)) put32(record, end_at, length);
        }
        r.handled = true;
        return r;
    }
    int32_t to = -2;
    if (packet == key_up) to = c->up;
    if (packet == key_down) to = c->down;
    if (packet == key_tab || packet == key_right) to = c->left;
    if (ch == shift_tab_char || packet == key_left) to = c->right;
    if (to != -2) r.handled = move(to, r.next);
    return r;
}

}  // namespace vl
