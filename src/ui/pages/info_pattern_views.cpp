// The Info page's seven pattern views: the band of rows around the playing
// row, for 5 to 64 channels side by side, trading detail for breadth.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/pages/info_cells.hpp"
#include "ui/pages/pattern_text.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// The five tables after the dot character are keyed by view: the four arrays by type 1 to 7 (slot
// 0 is a placeholder), the note letters by note modulo 12, upper case meaning sharp.
constexpr char centred_dot = char(173);
// Channels start at column 5. Type 3 fills columns 5 to 74 (10 * 7) and has its border at 75,
// while type 1's border at 74 takes the last channel's separator column. A highlight width is the
// border column less 5, so these tables have to change together.
constexpr std::array<int, 8> counts{0, 5, 8, 10, 18, 24, 36, 64};
constexpr std::array<int, 8> widths{0, 14, 9, 7, 4, 3, 2, 1};
constexpr std::array<int, 8> rights{0, 74, 76, 75, 76, 77, 77, 78};
constexpr std::array<int, 8> highlight_width{0, 69, 71, 70, 71, 72, 72, 73};
constexpr const char* notes = "cCdDefFgGaAb";

std::string num(unsigned v, int width, bool hex = false) {
    char b[24];
    std::snprintf(b, sizeof b, hex ? "%0*X" : "%0*u", width, v);
    return b;
}

// A number below 100 as one small-font glyph showing its two decimal digits.
unsigned two_digit(unsigned v) { return (v / 10) * 16 + v % 10; }

// Volume column as a letter and a digit (A0..F9 volumes, G0..H9 and up with bit 7).
std::string letter_digit(uint8_t volume) {
    // Bit 7 moves the figure on by six letters: 65 gives A0, 124 gives 59 and so F9, and 193 (0x80
    // + 65) gives 60 and so G0. The caller handles 0 to 64 before coming here.
    const int i = (volume & 0x7F) - 65 + ((volume & 0x80) ? 60 : 0);
    return std::string{char('A' + i / 10), char('0' + i % 10)};
}

// The G/H volume figures live only in the pattern font.
void pattern_font_glyph(Canvas& c, int col, int row, unsigned ch, unsigned attr) {
    // This comes first to set the cell's character and attribute, which the tint and highlight
    // steps read back; the loop then paints the pattern font's shape over the pixels.
    c.glyph(col, row, ch, attr);
    const int64_t x = int64_t(col) + c.origin_col, y = int64_t(row) + c.origin_row;
    if (x < 0 || y < 0 || x >= c.columns() || y >= c.rows()) return;
    const uint32_t fg = c.color(attr & 15), bg = c.color(attr >> 4);
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            c.pixels[std::size_t((y * 8 + r) * c.width + x * 8 + b)] =
                (pattern_font[ch * 8 + std::size_t(r)] & (0x80 >> b)) ? fg : bg;
}

// Tells from a drawn cell whether recolouring must go through pattern_font_glyph. Codes 0xE2 to
// 0xF5 are volumes 65 to 84 plus 161; attribute bit 3 rules out the two-digit glyphs, which share
// those codes but are drawn in colours such as 10 or 12.
bool is_pattern_font_cell(unsigned ch, unsigned attr) { return ch >= 0xE2 && ch <= 0xF5 && (attr & 0x108) == 0; }

}  // namespace

// Draws the frame, the channel headers and the pattern rows. The playing row is recoloured after
// its cells, because that step reads back what they left on the canvas. The channel scroll worked
// out here is not stored in state.
void info_pattern_view(Canvas& c, const State& state, const VlSong* song, int window, int type, int top, int last,
                       int height) {
    const int cols = c.columns();
    const bool wide = cols != 80;
    const int w = widths[std::size_t(type)];
    int n = counts[std::size_t(type)];
    // Five columns on the left and one for the right border come off first, so type 1 on 132
    // columns gets (132 - 6) / 14 = 9 channels.
    if (wide) n = std::min((cols - 6) / w, 64);
    const int info_channel = int(std::min<uint32_t>(state.info_channel, 63));
    int f = 0;
    if (type != 7 && n < 64) {
        // Starts at the window's stored first channel but scrolls just far enough to show the
        // selected one. With n = 5, a stored first of 0 and channel index 7, base is 0, 7 lies
        // outside 0 to 4, and f becomes 7 - 5 + 1 = 3. The 64 - n cap keeps f + n within a row's
        // 64 cells.
        const int base = std::min({int(std::min<uint32_t>(state.info_windows[std::size_t(window)].first, 64)),
                                   info_channel, 64 - n});
        f = info_channel < base + n ? base : std::min(64 - n, info_channel - n + 1);
    }
    const bool current = uint32_t(window) == state.info_window;
    if (c.modern) {
        c.info_pattern_regions.push_back({8 * top, 8 * last, window});
        c.text(std::max(cols - 27, 5), top, "Ctrl+wheel: channel zoom", 0x21);
    }
    const int R = wide ? n * w + 5 : rights[std::size_t(type)];
    // The frame in style 27 exactly as its table has it.
    const BoxStyle& s = vga_boxes[27];
    for (int r = top + 1; r <= last; ++r) {
        const int rp = r == top + 1 ? 0 : (r == last ? 2 : 1);
        for (int x = 4; x <= R && x < cols; ++x) {
            const int cp = x == 4 ? 0 : (x == R ? 2 : 1);
            c.glyph(x, r, s[rp][cp].glyph, s[rp][cp].attribute);
        }
    }
    auto muted = [&](int ch) { return song && (song->header[64 + std::size_t(ch)] & 0x80); };

    // Header row.
    const int limit = wide ? cols - 1 : 79;
    const int hr = top + 1;
    for (int k = 0; k < n && 5 + k * w < limit; ++k) {
        const int ch = f + k, x = 5 + k * w;
        const bool hl = ch == info_channel;
        // Muting decides the colour first, then selection, then whether this is the current
        // window.
        const unsigned attr = muted(ch) ? (hl ? 0x16 : 0x11) : (hl ? 0x13 : current ? 0x12 : 0x10);
        const std::string nn = num(unsigned(ch + 1), 2);
        if (c.modern) {
            for (int j = 0; j < w; ++j) c.glyph(x + j, hr, 32, attr);
            if (w < 3) {
                // With attribute bit 3 the glyph code carries one digit in each nibble, so channel
                // 64 is glyph 0x64.
                c.glyph(x, hr, two_digit(unsigned(ch + 1)), attr | 8);
            } else {
                const std::string label = w >= 14 ? "Channel " + nn : nn;
                c.text(x + (w - int(label.size())) / 2, hr, label, attr);
                if (k + 1 < n) c.glyph(x + w - 1, hr, 168, 0x10);
            }
            continue;
        }
        switch (type) {
            case 1: c.text(x + 1, hr, " Channel " + nn + " ", attr); break;
            case 2:
            case 3: c.text(x + 1, hr, "  " + nn + "  ", attr); break;
            case 4:
            case 5: c.text(x + 1, hr, nn, attr); break;
            case 6: c.text(x, hr, nn, attr); break;
            default: c.glyph(x, hr, two_digit(unsigned(ch + 1)), attr | 8); break;
        }
    }
    // The 64 one-column channels end at column 68 but the border stands at 78, so the header strip
    // is continued over 69 to 77. At other widths the border follows the last channel and the loop
    // does nothing.
    if (type == 7)
        for (int x = n + 5; x <= R - 1; ++x) c.glyph(x, hr, 0, 0x10);

    // Body rows.
    if (!state.playing || !song || state.current_pattern >= song->patterns.size() || last - top <= 2) return;
    const VlPattern& pat = song->patterns[state.current_pattern];
    // Body line of the playing row: a height of 10 gives 3, and below 6 it is the top line.
    const int ctr = height >= 6 ? height / 2 - 2 : 0;
    const int dots_end = std::min({n * w + 4, cols - 2, R - 1});
    const int E = wide ? n * w + 4 : highlight_width[std::size_t(type)] + 5;
    for (int y = top + 2; y <= last - 1; ++y) {
        // Signed arithmetic lets rows before the pattern's start come out negative: with row 1
        // playing and ctr 3, the top line is -2. Such lines, those past the end and those whose 64
        // cells are not fully stored get dots.
        const int64_t p = int64_t(state.current_row) + (y - top - 2) - ctr;
        if (p < 0 || p >= int64_t(pat.rows) || std::size_t(p + 1) * 64 > pat.cells.size()) {
            for (int x = 5; x <= dots_end; ++x) c.glyph(x, y, 173, 6);
        } else {
            c.text(1, y, num(unsigned(p), 3), 0x20);
            for (int k = 0; k < n && 5 + k * w < cols - 1; ++k) {
                const int x = 5 + k * w;
                const PatternCell& cell = pat.cells[std::size_t(p) * 64 + std::size_t(f + k)];
                const uint8_t note = cell[0], ins = cell[1], vol = cell[2], cmd = cell[3], par = cell[4];
                switch (type) {
                    case 1: c.text(x, y, cell_text(cell).substr(0, std::size_t(w)), 6); break;
                    case 2: {
                        // The text has the note at 0, the instrument at 4, the volume at 7 and the
                        // effect at 10. Dropping the instrument leaves 3 + 2 + 3 characters, and
                        // the ninth column holds the separator.
                        const std::string t = cell_text(cell);
                        c.text(x, y, t.substr(0, 3) + t.substr(7, 2) + t.substr(10, 3), 6);
                        break;
                    }
                    case 3: {
                        c.text(x, y, note_text(note), 6);
                        if (ins == 0) c.glyph(x + 3, y, 184, 2);
                        else c.glyph(x + 3, y, two_digit(ins % 100), 10);
                        // Bit 7 splits the figures into two sets. Up to 64 is a plain number; 65
                        // to 124 without bit 7 become glyphs 0xA0 to 0xF9, 65 to 84 with it use
                        // the pattern font, and the rest show a question mark. The empty value 255
                        // is tested first because it has bit 7 set too.
                        const unsigned v = vol & 0x7F;
                        if (vol == 255) c.glyph(x + 4, y, 184, 6);
                        else if (v <= 64) c.glyph(x + 4, y, two_digit(v), (vol & 0x80) ? 9 : 12);
                        else if ((vol & 0x80) && v + 161 <= 0xF5) pattern_font_glyph(c, x + 4, y, v + 161, 6);
                        else if (!(vol & 0x80) && v <= 124)
                            c.glyph(x + 4, y, ((v - 65) / 10 + 10) * 16 + (v - 65) % 10, 12);
                        else c.glyph(x + 4, y, '?', 6);
                        c.glyph(x + 5, y, cmd == 0 ? 46 : cmd + 64u, 2);
                        c.glyph(x + 6, y, par, 10);
                        break;
                    }
                    case 4:
                    case 5:
                    case 6: {
                        // These types show one item per channel: the note, else the instrument,
                        // else the volume, else the effect. In type 6's two columns, note 61 reads
                        // C5 (61 % 12 = 1, 61 / 12 = 5).
                        const bool two = type == 6;
                        std::string t;
                        if (note <= 119) {
                            t = two ? std::string{notes[note % 12], char('0' + note / 12)} : note_text(note);
                        } else if (note == 254) {
                            t = two ? "^^" : "^^^";
                        } else if (note == 255) {
                            t = std::string(two ? 2 : 3, char(205));
                        } else if (ins != 0) {
                            t = (two ? "" : " ") + num(ins, 2);
                        } else if (vol == 255) {
                            // Type 6 has room for the parameter as one raw character; types 4 and
                            // 5 write two hex digits, so command 1 with 0x0F reads A0F.
                            if (cmd != 0)
                                t = std::string(1, char(cmd + 64)) + (two ? std::string(1, char(par)) : num(par, 2, true));
                            else
                                t = std::string(two ? 2 : 3, centred_dot);
                        } else if ((vol & 0x7F) <= 64) {
                            t = (two ? "" : " ") + num(vol & 0x7Fu, 2);
                        } else {
                            t = (two ? "" : " ") + letter_digit(vol);
                        }
                        unsigned attr = 6;
                        if (note == 253 && ins == 0) {
                            if (vol == 255) attr = cmd != 0 ? 2 : 6;
                            else if (vol >= 128 && vol <= 192) attr = 1;
                            else attr = 2;
                        }
                        // Instruments from 100 up can make the text longer than the cell, so it is
                        // cut to stay out of the next channel.
                        c.text(x, y, t.substr(0, std::size_t(w)), attr);
                        break;
                    }
                    // One column leaves no room for an effect: a cell holding just an effect, or a
                    // volume figure above 64, is a dot, which in modern mode still gets its tint.
                    default: {
                        if (note <= 119) c.glyph(x, y, uint8_t(notes[note % 12]), 6);
                        else if (note == 254) c.glyph(x, y, 94, 6);
                        else if (note == 255) c.glyph(x, y, 205, 6);
                        else if (ins != 0) c.glyph(x, y, two_digit(ins % 100), note == 253 ? 10 : 6);
                        else if (vol == 255 || (vol & 0x7F) > 64) c.glyph(x, y, 173, 6);
                        else c.glyph(x, y, two_digit(vol & 0x7Fu), note == 253 ? ((vol & 0x80) ? 9 : 12) : 6);
                        break;
                    }
                }
                if (c.modern) {
                    // Replaces the low three colour bits and keeps bit 3 and the background, so
                    // attribute 12 tinted 2 becomes 10 and its glyph code still reads as two
                    // digits. Pattern-font cells are repainted by their own routine to keep their
                    // shape.
                    auto tint = [&](int from, int to, unsigned colour) {
                        for (int col = from; col <= to; ++col) {
                            if (col < 0 || col >= cols) continue;
                            const std::size_t cell_index = std::size_t(y + c.origin_row) * cols + std::size_t(col + c.origin_col);
                            if (cell_index >= c.attributes.size()) continue;
                            const unsigned old = c.attributes[cell_index];
                            const unsigned ch = c.characters[cell_index];
                            const unsigned attr = (old & 0x1F8) | colour;
                            if (type == 3 && is_pattern_font_cell(ch, old)) pattern_font_glyph(c, col, y, ch, attr);
                            else c.recolor_cell(col, y, attr);
                        }
                    };
                    if (type == 1) {
                        if (ins != 0) tint(x + 4, x + 5, 3);
                        if (vol != 255) tint(x + 7, x + 8, 2);
                        if (cmd != 0) tint(x + 10, x + 12, 5);
                    } else if (type == 2) {
                        if (vol != 255) tint(x + 3, x + 4, 2);
                        if (cmd != 0) tint(x + 5, x + 7, 5);
                    } else if (type == 3) {
                        if (ins != 0) tint(x + 3, x + 3, 3);
                        if (vol != 255) tint(x + 4, x + 4, 2);
                        if (cmd != 0) tint(x + 5, x + 6, 5);
                    } else if (note == 253) {
                        // Types 4 to 7 are tinted as one unit, in the same order of choice as
                        // their text. The limit of three leaves type 4's separator column alone.
                        const int span = std::min(w, 3);
                        if (ins != 0) tint(x, x + span - 1, 3);
                        else if (vol != 255) tint(x, x + span - 1, 2);
                        else if (cmd != 0) tint(x, x + span - 1, 5);
                    }
                }
                if (k + 1 < n && (type == 1 || type == 2 || type == 4)) c.glyph(x + w - 1, y, 168, 2);
            }
        }
        // Setting bits 5 to 7 changes the background and keeps the tinted foreground: 6 becomes
        // 0xE6. Drawing the cells after this would wipe it out.
        if (y - top - 2 == ctr) {
            for (int x = 5; x < E && x < cols; ++x) {
                const std::size_t cell_index = std::size_t(y + c.origin_row) * cols + std::size_t(x + c.origin_col);
                if (y + c.origin_row < 0 || cell_index >= c.attributes.size()) continue;
                const unsigned old = c.attributes[cell_index];
                const unsigned ch = c.characters[cell_index];
                if (type == 3 && is_pattern_font_cell(ch, old)) pattern_font_glyph(c, x, y, ch, old | 0xE0);
                else c.recolor_cell(x, y, old | 0xE0);
            }
        }
    }
}

}  // namespace vl::ui
