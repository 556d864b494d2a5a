// The thumb bar slider and the contents of the Order List and Song Variables
// pages; their frames come from Canvas::layout.
#include <algorithm>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl {

// Each row gives id, kind, the corners x1, y1, x2, y2, the range min and max, a header offset and
// a bit mask; the four numbers before the label are ids of other rows, or -1. Paired buttons share
// one offset and mask and differ in max: 1 marks the button that stands for the set bit, 0 the one
// for the clear bit. Rows 28 to 30 use the offset to pick a directory instead.
const std::array<VariableControl, 18> variable_controls = {{
    {14, 16, 17, 16, 42, 16, 0, 26, 4, 0, -1, 15, 15, -1, ""},
    {15, 14, 17, 19, 49, 19, 31, 255, 51, 0, 14, 16, 16, 14, ""},
    {16, 14, 17, 20, 49, 20, 1, 255, 50, 0, 15, 17, 17, 15, ""},
    {17, 9, 17, 23, 33, 23, 0, 128, 48, 0, 16, 18, 18, 16, ""},
    {18, 9, 17, 24, 33, 24, 0, 128, 49, 0, 17, 19, 19, 17, ""},
    {19, 9, 17, 25, 33, 25, 0, 128, 52, 0, 18, 20, 20, 18, ""},
    {20, 17, 17, 26, 19, 26, 0, 1, 44, 16, 19, 10, 10, 19, ""},
    {10, 17, 17, 27, 19, 27, 0, 1, 44, 32, 20, 22, 22, 20, ""},
    {22, 2, 16, 29, 30, 31, 0, 1, 44, 4, 10, 24, 23, 23, " Instruments"},
    {23, 2, 31, 29, 45, 31, 0, 0, 44, 4, 10, 25, 22, 22, " Samples"},
    {24, 2, 16, 32, 30, 34, 0, 1, 44, 1, 22, 26, 25, 25, " Stereo"},
    {25, 2, 31, 32, 45, 34, 0, 0, 44, 1, 23, 27, 24, 24, " Mono"},
    {26, 2, 16, 35, 30, 37, 0, 1, 44, 8, 24, 28, 27, 27, " Linear"},
    {27, 2, 31, 35, 45, 37, 0, 0, 44, 8, 25, 28, 26, 26, " Amiga"},
    {28, 16, 13, 42, 77, 42, 0, 65, 0, 0, 26, 29, 29, 26, ""},
    {29, 16, 13, 43, 77, 43, 0, 65, 1, 0, 28, 30, 30, 28, ""},
    {30, 16, 13, 44, 77, 44, 0, 65, 2, 0, 29, 31, 31, 29, ""},
    {31, 2, 27, 46, 52, 48, 0, 0, 0, 0, 30, -1, -1, -1, "  Save all Preferences"},
}};

}  // namespace vl

namespace vl::ui {
namespace {

// length * v / max without overflow, for v <= max.
uint64_t scaled(uint64_t length, uint64_t v, uint64_t max) {
    // Splitting length into quotient and remainder gives the same rounded-down result as the plain
    // product. For length 256, v 100 and max 224 it is 1 * 100 + 32 * 100 / 224 = 114. max must
    // not be 0, so callers test that first.
    return length / max * v + length % max * v / max;
}

// Pads to at least three digits, so 7 gives "007"; larger numbers keep all their digits.
std::string three_digits(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03u", value);
    return buffer;
}

// The "Enter Value" popup with up to four typed characters and its cursor.
void value_entry(Canvas& c, const std::string& typed) {
    c.layout(105);
    // Padding and then cutting leaves exactly four cells, so the text always covers the whole
    // field. The cursor follows the typed text but stops at the fourth cell, column 47.
    std::string shown = typed + "    ";
    shown.resize(4);
    c.text(44, 26, shown, 2);
    c.glyph(44 + int(std::min<std::size_t>(typed.size(), 3)), 26, ' ', 0x30);
}

}  // namespace

// A width of 0 or more fits the whole range into that many cells; a negative width gives each unit
// one pixel. The knob stops at max, but the number printed after the bar is the value as passed
// in.
void Canvas::thumb(int col, int row, unsigned value, unsigned max, int width, unsigned style) {
    const unsigned v = std::min(value, max);
    // Positions are worked out in 64 bits and kept near the canvas: a bar can
    // be no wider than the screen, however large its range.
    auto near = [](int64_t n) { return int(std::clamp<int64_t>(n, -(int64_t(1) << 24), int64_t(1) << 24)); };
    // The spare cell leaves room for the knob at full value: with max 64 and no fixed width, 79 /
    // 8 gives 9 cells, and the knob ends in the ninth.
    const int64_t cells = width >= 0 ? int64_t(width) + 1 : (int64_t(max) + 15) / 8;
    const int shown_cells = int(std::min<int64_t>(cells, columns()));
    if (!modern) {
        for (int i = 0; i < shown_cells; ++i) glyph(col + i, row, 0, 3);
        // p is the knob's pixel position counted from 1; p / 8 picks the cell and p % 8 the glyph
        // for the shift inside it. Value 34 at one pixel per unit gives p = 35, so cell 4 with
        // shift 3. Beyond shift 2 the knob reaches into the next cell and needs a second glyph.
        uint64_t p = 1;
        if (width >= 0) {
            if (max != 0) p = scaled(8 * uint64_t(width), v, max) + 1;
        } else {
            p = uint64_t(v) + 1;
        }
        const int knob = near(int64_t(col) + int64_t(p / 8));
        glyph(knob, row, unsigned(155 + p % 8), style);
        if (p % 8 > 2) glyph(knob + 1, row, unsigned(160 + p % 8), style);
        text(near(col + cells + 1), row, three_digits(value), 0x21);
        return;
    }
    const int64_t length = width >= 0 ? 8 * int64_t(width) : int64_t(max);
    const int64_t k = max == 0 ? 0 : int64_t(scaled(uint64_t(length), v, max));
    for (int i = 0; i < shown_cells; ++i) glyph(col + i, row, ' ', 0x20);
    // fill and line take pixels, so the origin is added here; the glyph and text calls pass plain
    // cell positions.
    const int x = near(8 * (int64_t(col) + origin_col)), y = near(8 * (int64_t(row) + origin_row));
    // The member width is the canvas width; the parameter of the same name hides it, hence this->.
    const int track = near(std::min<int64_t>(length, int64_t(this->width) + 8));
    // The extra 5 pixels are the knob's own width, so at full value it still lies on the track.
    fill(x, y + 2, track + 5, 5, 0);
    line(x, y + 2, x + track + 4, y + 2, 1);
    line(x, y + 6, x + track + 4, y + 6, 3);
    const int kx = near(x + k);
    fill(kx, y, 5, 8, 2);
    line(kx, y, kx + 4, y, 3);
    line(kx, y, kx, y + 7, 3);
    line(kx + 4, y, kx + 4, y + 7, 1);
    line(kx, y + 7, kx + 4, y + 7, 1);
    text(near(col + cells + 1), row, three_digits(value), style == 3 ? 0x23 : 0x21);
}

void Canvas::orders(const State& state, const VlSong* song) {
    const bool volumes = state.order_list_variant;
    if (volumes) {
        caption({'O', 'r', 'd', 'e', 'r', ' ', 'L', 'i', 's', 't', ' ', 'a', 'n', 'd', ' ', 'C', 'h', 'a',
                 'n', 'n', 'e', 'l', ' ', 'V', 'o', 'l', 'u', 'm', 'e', ' ', '(', 'F', '1', '1', ')'});
        for (int col : {30, 64}) {
            glyph(col, 14, 146, 0x23);
            text(col + 1, 14, " Volumes ", 0x30);
            glyph(col + 10, 14, 145, 0x23);
        }
    }
    // The order column is a list the mouse road picks rows of, as in the wider layouts.
    lists.push_back({4, 6, 15, 3, 32, int32_t(state.orders.top), song ? int32_t(song->orders.size()) : 0, 6, 15, 1});
    // One pass over 32 rows draws three things side by side: an order entry and the sliders of two
    // channels. Row 20 shows order top + 5, channel 6 on the left and channel 38 on the right.
    for (int r = 15; r <= 46; ++r) {
        const unsigned index = state.orders.top + unsigned(r - 15);
        text(2, r, three_digits(index), state.play_mode == 2 && state.audible_order == index ? 0x23 : 0x20);
        // Without a song, or past the end of its list, a row reads as order_end and shows "---",
        // so the index never leaves the list.
        const unsigned entry = song && index < song->orders.size() ? song->orders[index] : order_end;
        const std::string shown = entry == order_end ? "---" : entry == order_skip ? "+++" : three_digits(entry);
        text(6, r, shown, 2);
        if (state.orders.focus == 10 && state.order_cursor == index) {
            const unsigned digit = std::min<unsigned>(state.order_digit, 2);
            glyph(6 + int(digit), r, uint8_t(shown[digit]), 0x30);
        }
        for (int half = 0; half < 2; ++half) {
            const unsigned channel = unsigned(r - 15 + 32 * half);
            const int label_col = half == 0 ? 20 : 54, slider_col = half == 0 ? 31 : 65;
            // Focus 10 is the order list itself, and 11 to 74 are the 64 channel sliders.
            const bool focused = state.orders.focus == 11 + channel;
            char label[16];
            std::snprintf(label, sizeof label, "Channel %02u", channel + 1);
            text(label_col, r, label, focused && !volumes ? 0x23 : 0x20);
            const unsigned style = focused ? 3 : 2;
            if (volumes) {
                const unsigned volume = song ? song->header[128 + channel] : 64;
                if (volume <= 64) thumb(slider_col, r, volume, 64, -1, style);
            } else {
                const unsigned pan = song ? song->header[64 + channel] : 32;
                // The order of these tests matters: a value with bit 0x80 set counts as muted
                // whatever its lower bits say, so 228 (0x80 + 100) shows "Muted" and not
                // "Surround".
                if (pan < 65)
                    thumb(slider_col, r, pan, 64, -1, style);
                else if (pan & 0x80)
                    text(slider_col, r, "  Muted", focused ? 3 : 5);
                else if (pan == 100)
                    text(slider_col, r, "Surround", focused ? 3 : 5);
            }
        }
    }
    // Drawn last so that the popup lies over the rows.
    if (state.orders.entry_open) value_entry(*this, state.orders.entry_text);
}

void Canvas::variables(const State& state, const VlSong* song) {
    for (const VariableControl& control : variable_controls) {
        const bool focused = state.variables.focus == uint32_t(control.id);
        // This read happens for text fields too, so the offset in each table row must be a valid
        // header index even where h goes unused.
        const unsigned h = song ? song->header[std::size_t(control.offset)] : 0;
        switch (control.kind) {
        case variable_text_field: {
            const std::string& full = control.id == 14 ? (song ? song->title : std::string())
                                                       : state.directories[std::size_t(control.offset) % 3];
            text(control.x1, control.y1, full.substr(0, std::size_t(control.max)), 2);
            if (focused)
                glyph(control.x1 + int(std::min<std::size_t>(full.size(), std::size_t(control.max - 1))),
                      control.y1, ' ', 0x30);
            break;
        }
        case variable_toggle:
            text(control.x1, control.y1, (h & unsigned(control.mask)) ? "On" : "Off", focused ? 0x30 : 2);
            break;
        case variable_button: {
            const bool set = h & unsigned(control.mask);
            // With bit 4 set, " Instruments" (max 1) is drawn pressed and " Samples" (max 0) is
            // not; with it clear they swap. Id 31 has mask 0 and max 0, which would read as
            // pressed all the time, so it is left out.
            const bool pressed = control.id != 31 && (set ? control.max == 1 : control.max == 0);
            box(control.x1, control.y1, control.x2, control.y2, pressed ? 9 : 8);
            text(control.x1 + 1, control.y1 + 1, control.label, focused ? 0x23 : 0x20);
            break;
        }
        case variable_number_bar:
        case variable_thumb_bar: {
            const bool bar = control.kind == variable_number_bar;
            const unsigned span = unsigned(control.max - control.min);
            // thumb counts from 0, so the minimum is taken off first; a header value below it puts
            // the knob at the start.
            const unsigned value = h >= unsigned(control.min) ? h - unsigned(control.min) : 0;
            thumb(control.x1, control.y1, value, span, bar ? control.x2 - control.x1 : -1, focused ? 3 : 2);
            const int cells = bar ? control.x2 - control.x1 + 1 : int((span + 15) / 8);
            // Writes the real header value over the number thumb has just printed, so it must come
            // after that call and use the same column. With min 31 and h = 125, thumb prints 094
            // and this puts 125 in its place.
            text(control.x1 + cells + 1, control.y1, three_digits(h), 0x21);
            break;
        }
        default: break;
        }
    }
    if (state.variables.entry_open) value_entry(*this, state.variables.entry_text);
}

}  // namespace vl::ui
