/*
 * Paints the text screen into a flat pixel image and records the character and attribute drawn in
 * each 8x8 cell. Character drawing ends in glyph_bits(), which adds the cell origin, clips, and
 * writes both records and the pixels. fill(), line() and button_frame() set pixels but leave the
 * cell records alone, so skin_cell() can detect an overpainted cell by comparing the two. The
 * three buffers must match width and height, which is why size() changes them together.
 */
#include "ui/canvas/canvas.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "ui/canvas/fonts.hpp"

namespace vl::ui {
namespace {

constexpr int base_width = 640;
constexpr int base_height = 400;
constexpr unsigned question_mark = 63;

// Repeats the top two of the six bits at the bottom, so 63 becomes 252 | 3 = 255 and 0 stays 0.
// The mask stops a component above 63 from spilling into the next channel.
uint32_t expand(uint8_t c) { return uint32_t((c << 2) | (c >> 4)) & 0xFF; }

// Every 8-bit channel moved two thirds of the way toward the background.
uint32_t blend(uint32_t c, uint32_t background) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = (c >> shift) & 0xFF;
        const uint32_t b = (background >> shift) & 0xFF;
        // The sum is at most 255 + 2 * 255 = 765, so the quotient fits its byte. Division
        // truncates: 100 over 41 gives 182 / 3 = 60.
        out |= ((a + 2 * b) / 3) << shift;
    }
    return out;
}

// Glyph number of a host code point in the screen code page, or '?'.
unsigned code_page_glyph(uint32_t code) {
    // The search below starts at index 1, so glyph 128 is reached by this line alone.
    if (code == 0xC7) return 128;
    for (unsigned i = 1; i < 128; ++i)
        if (dos_glyph::high[i] == code) return 128 + i;
    return question_mark;
}

// Characters host_text() passes on by code point. bitmap() needs a case for the same set, or the
// character falls through to its code page search and then to the question mark.
bool own_bitmap(uint32_t code) { return code == 0x401 || code == 0x451 || (code >= 0x410 && code <= 0x44F); }

}  // namespace

// The buffers hold 640 x 400 pixels and 80 x 50 = 4000 cells, which must agree with the class
// defaults of width and height.
Canvas::Canvas()
    : palette(palette_presets[2].colours),
      pixels(std::size_t(base_width) * base_height, 0),
      attributes(std::size_t(base_width / 8) * (base_height / 8), 0),
      characters(std::size_t(base_width / 8) * (base_height / 8), 0),
      spectrum_history(std::size_t(spectrum_width) * spectrum_height, 0) {}

uint32_t Canvas::color(unsigned index) const {
    // The mask lets callers pass attr >> 4 with the small-font bit still in it: 0x121 >> 4 is
    // 0x12, which selects entry 2.
    const PaletteColour& c = (modern ? modern_palette : palette)[index & 15];
    return expand(c.r) << 16 | expand(c.g) << 8 | expand(c.b);
}

void Canvas::fill(int x, int y, int w, int h, unsigned colour) {
    const uint32_t rgb = color(colour);
    // Clipped in 64 bits because x + w may exceed an int. For x = -3 and w = 10 columns 0..6 are
    // painted; a negative width leaves an empty range.
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t(x) + w, width);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + h, height);
    for (int64_t r = y0; r < y1; ++r)
        for (int64_t c = x0; c < x1; ++c) pixels[std::size_t(r * width + c)] = rgb;
}

// Below 256 ch is a glyph number, above that a Unicode code point, so 0xE9 means glyph 233 and not
// the letter. The result points at eight rows, top first, and an unknown character gets the
// question mark.
const uint8_t* Canvas::bitmap(unsigned ch, unsigned attr) const {
    const auto& font = (attr & 0x108) ? small_font : vga_font;
    if (ch < 256) return &font[ch * 8];
    if (ch >= 0x410 && ch <= 0x44F) return &cyrillic_font[(ch - 0x410) * 8];
    if (ch == 0x401) return host_glyph::yo.data();
    if (ch == 0x451) return host_glyph::small_yo.data();
    for (unsigned i = 1; i < 128; ++i)
        if (dos_glyph::high[i] == ch) return &font[(128 + i) * 8];
    return &font[question_mark * 8];
}

void Canvas::glyph(int col, int row, unsigned ch, unsigned attr) { glyph_bits(col, row, ch, attr, bitmap(ch, attr)); }

void Canvas::glyph_bits(int col, int row, unsigned ch, unsigned attr, const uint8_t* bits) {
    const int64_t c = int64_t(col) + origin_col;
    const int64_t r = int64_t(row) + origin_row;
    if (c < 0 || r < 0 || c >= columns() || r >= rows()) return;
    const std::size_t cell = std::size_t(r * columns() + c);
    // Both records are stored before the pixels because skin_cell(), recolor_cell() and
    // mouse_cursor() read them back later.
    attributes[cell] = uint16_t(attr);
    characters[cell] = ch;
    const uint32_t fg = color(attr & 15);
    const uint32_t bg = color(attr >> 4);
    // Whole-screen lists draw tens of thousands of cells per paint, most of
    // them blank rows of a glyph: those are plain fills.
    for (int y = 0; y < 8; ++y) {
        uint32_t* p = &pixels[std::size_t((r * 8 + y) * width + c * 8)];
        const unsigned row_bits = bits[y];
        if (row_bits == 0) {
            std::fill_n(p, 8, bg);
            continue;
        }
        for (int b = 0; b < 8; ++b) p[b] = (row_bits & (0x80u >> b)) ? fg : bg;
    }
}

void Canvas::text(int col, int row, const std::string& s, unsigned attr) {
    // The unsigned type matters: a signed byte above 127 would turn into a huge character number
    // in glyph().
    for (unsigned char byte : s) {
        if (col >= columns()) break;
        glyph(col, row, byte, attr);
        ++col;
    }
}

void Canvas::host_text(int col, int row, const std::string& utf8, int count, unsigned attr) {
    std::size_t pos = 0;
    const std::size_t n = utf8.size();
    for (int i = 0; i < count; ++i) {
        // Cells past the right edge cannot show; a huge count ends here.
        if (int64_t(col) + i + origin_col >= columns()) break;
        unsigned code = 32;
        if (pos < n) {
            const unsigned lead = static_cast<unsigned char>(utf8[pos]);
            std::size_t need = 0;
            if (lead < 0x80) {
                code = lead < 32 ? 32 : lead;
                ++pos;
            } else {
                if (lead >= 0xC2 && lead <= 0xDF) need = 1;
                else if (lead >= 0xE0 && lead <= 0xEF) need = 2;
                else if (lead >= 0xF0 && lead <= 0xF4) need = 3;
                // pos < n holds here, so the unsigned subtraction cannot wrap. A sequence cut off
                // by the end of the string counts as malformed.
                bool ok = need != 0 && n - pos - 1 >= need;
                for (std::size_t k = 1; ok && k <= need; ++k) {
                    const unsigned b = static_cast<unsigned char>(utf8[pos + k]);
                    ok = b >= 0x80 && b <= 0xBF;
                }
                if (!ok) {
                    code = question_mark;
                    // Skips just the bad lead byte, so decoding picks up again at the next one. A
                    // lone E2 82 therefore shows as two question marks.
                    ++pos;
                } else {
                    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for
                    // one, two or three continuation bytes. D0 90 gives 0x10 << 6 | 0x10 = 0x410.
                    uint32_t cp = lead & (0x7F >> (need + 1));
                    for (std::size_t k = 1; k <= need; ++k)
                        cp = cp << 6 | (static_cast<unsigned char>(utf8[pos + k]) & 0x3F);
                    pos += need + 1;
                    static constexpr uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
                    // Rejects overlong forms, surrogates and values past the Unicode range. E0 80
                    // 80 decodes to 0, below the 0x800 a three-byte form needs, and yields one
                    // question mark for the whole sequence.
                    if (cp < least[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        code = question_mark;
                    else if (own_bitmap(cp))
                        code = cp;
                    else
                        code = code_page_glyph(cp);
                }
            }
        }
        // The screen font's upper half holds frame pieces, knobs and pattern
        // symbols where the code page has letters: a character of the host's
        // text keeps its glyph number but is drawn as the code page has it.
        if (code >= 128 && code <= 255 && !(attr & 0x108))
            glyph_bits(col + i, row, code, attr, &message_font[code * 8]);
        else
            glyph(col + i, row, code, attr);
    }
}

void Canvas::encoded(int col, int row, int attr, std::initializer_list<unsigned char> bytes) {
    encoded(col, row, attr, bytes.begin(), bytes.size());
}

void Canvas::encoded(int col, int row, int attr, const unsigned char* bytes, std::size_t size) {
    int c = col, r = row;
    unsigned a = unsigned(attr);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        // Zero ends the text only in this position; as an operand of 0xFE or 0xFF it is consumed
        // below as an attribute, count or glyph.
        if (b == 0) return;
        if (b == 13) {
            c = col;
            ++r;
        } else if (b == 0xFE && i + 1 < size) {
            a = bytes[++i];
        } else if (b == 0xFF && i + 2 < size) {
            const unsigned count = bytes[i + 1];
            const unsigned g = bytes[i + 2];
            i += 2;
            // The run draws its glyph without decoding it, so 0xFF 1 13 shows glyph 13 where a
            // bare 13 would start a new line.
            for (unsigned k = 0; k < count; ++k) glyph(c++, r, g, a);
        } else {
            glyph(c++, r, b, a);
        }
    }
}

void Canvas::line(int x0, int y0, int x1, int y1, unsigned colour) {
    const uint32_t rgb = color(colour);
    int64_t x = x0, y = y0;
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t error = dx - dy;
    for (;;) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[std::size_t(y * width + x)] = rgb;
        if (x == x1 && y == y1) break;
        // Both tests use the error from before either step, so one pass may move diagonally. From
        // (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1) and (3,1).
        const int64_t e2 = 2 * error;
        if (e2 >= -dy) {
            error -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void Canvas::box(int x1, int y1, int x2, int y2, int style) {
    // The exact rectangle and style of a page background serve as a signal to cover the present
    // canvas instead of 80 x 50 cells.
    if (x1 == 0 && y1 == 0 && x2 == 79 && y2 == 49 && style == 4) {
        x2 = columns() - 1;
        y2 = rows() - 1;
    }
    if (style < 0 || style > 29) return;
    // Only cells that can land on the canvas are visited; a cell's place in the
    // style still comes from the full rectangle.
    const int64_t c_lo = std::max<int64_t>(x1, -int64_t(origin_col));
    const int64_t c_hi = std::min<int64_t>(x2, int64_t(columns()) - 1 - origin_col);
    const int64_t r_lo = std::max<int64_t>(y1, -int64_t(origin_row));
    const int64_t r_hi = std::min<int64_t>(y2, int64_t(rows()) - 1 - origin_row);
    auto blank = [&] {
        for (int64_t r = r_lo; r <= r_hi; ++r)
            for (int64_t c = c_lo; c <= c_hi; ++c) glyph(int(c), int(r), 32, 32);
    };
    // Three rows high and at least three columns wide is the shape of a button or one-line field;
    // in modern mode the styles below then get pixel outlines instead of frame glyphs.
    if (modern && int64_t(y2) - y1 == 2 && int64_t(x2) - x1 >= 2) {
        if (style == 8 || style == 9 || ((style == 28 || style == 29) && !menu_open)) {
            blank();
            // Far-off coordinates are brought near the canvas in 64 bits first;
            // edges that lay outside stay outside.
            int64_t bx = int64_t(x1) + origin_col + 1, bw = int64_t(x2) - x1 - 1;
            // Trimming the left keeps the right edge in place: bx = -10 with bw = 50 becomes -2
            // with 42, and both end at cell 40.
            if (bx < -2) {
                bw -= -2 - bx;
                bx = -2;
            }
            bw = std::min<int64_t>(bw, int64_t(columns()) + 4);
            const int64_t by = std::clamp<int64_t>(int64_t(y1) + origin_row + 1, -4, rows() + 4);
            button_frame(int(bx), int(by), int(bw), style == 9 || style == 29, help_page ? 0 : 3);
            return;
        }
        if (style >= 12 && style <= 27) {
            blank();
            // Clamped one pixel beyond the canvas: what shows is unchanged.
            const int left = int(std::clamp<int64_t>((int64_t(origin_col) + x1 + 1) * 8 - 1, -1, width));
            const int right = int(std::clamp<int64_t>((int64_t(origin_col) + x2) * 8, -1, width));
            const int top = int(std::clamp<int64_t>((int64_t(origin_row) + y1 + 1) * 8 - 4, -1, height));
            const int bottom = int(std::clamp<int64_t>((int64_t(origin_row) + y2) * 8 + 3, -1, height));
            // The panel reaches into the border cells. For cells 5..10 by 10..12 without an origin
            // it spans pixels 47..80 by 84..99.
            fill(left, top, right - left + 1, bottom - top + 1, 0);
            line(left, top, right, top, 1);
            line(left, top, left, bottom, 1);
            line(left, bottom, right, bottom, 3);
            line(right, top, right, bottom, 3);
            return;
        }
    }
    const BoxStyle& s = vga_boxes[std::size_t(style)];
    for (int64_t r = r_lo; r <= r_hi; ++r) {
        const int rp = r == y1 ? 0 : (r == y2 ? 2 : 1);
        for (int64_t c = c_lo; c <= c_hi; ++c) {
            const int cp = c == x1 ? 0 : (c == x2 ? 2 : 1);
            glyph(int(c), int(r), s[rp][cp].glyph, s[rp][cp].attribute);
        }
    }
}

void Canvas::button_frame(int col, int row, int width_cells, bool pressed, int pad) {
    const int64_t x0 = int64_t(col) * 8 - 1;
    const int64_t x1 = (int64_t(col) + width_cells) * 8;
    int64_t y0, y1;
    // A pad of 0 or more sets the distance by hand. A negative one lets the mode choose: the
    // result equals pad 0 on classic and help pages, and pad 3 otherwise.
    if (pad >= 0) {
        y0 = int64_t(row) * 8 - 1 - pad;
        y1 = int64_t(row) * 8 + 8 + pad;
    } else if (!modern || help_page) {
        y0 = int64_t(row) * 8 - 1;
        y1 = int64_t(row) * 8 + 8;
    } else {
        y0 = int64_t(row) * 8 - 4;
        y1 = int64_t(row) * 8 + 11;
    }
    uint32_t light = color(3), dark = color(1);
    if (pressed) std::swap(light, dark);
    if (modern) {
        light = blend(light, color(2));
        dark = blend(dark, color(2));
    }
    auto horizontal = [&](int64_t y, uint32_t rgb) {
        if (y < 0 || y >= height) return;
        for (int64_t x = std::max<int64_t>(x0, 0); x <= std::min<int64_t>(x1, width - 1); ++x)
            pixels[std::size_t(y * width + x)] = rgb;
    };
    auto vertical = [&](int64_t x, uint32_t rgb) {
        if (x < 0 || x >= width) return;
        for (int64_t y = std::max<int64_t>(y0, 0); y <= std::min<int64_t>(y1, height - 1); ++y)
            pixels[std::size_t(y * width + x)] = rgb;
    };
    // The dark edges come last and so own the top right and bottom left corners.
    horizontal(y0, light);
    vertical(x0, light);
    horizontal(y1, dark);
    vertical(x1, dark);
}

// Takes canvas cells without adding the origin. One differing pixel of the 64 fails the cell, and
// bits may then be partly filled, so use it only on true.
bool Canvas::skin_cell(int col, int row, std::array<unsigned char, 8>& bits) const {
    if (col < 0 || row < 0 || col >= columns() || row >= rows()) return false;
    const std::size_t cell = std::size_t(row) * columns() + col;
    const unsigned attr = attributes[cell];
    const uint8_t* bm = bitmap(characters[cell], attr);
    const uint32_t fg = color(attr & 15), bg = color(attr >> 4);
    for (int r = 0; r < 8; ++r) {
        bits[r] = bm[r];
        const uint32_t* p = &pixels[std::size_t(row * 8 + r) * width + std::size_t(col) * 8];
        for (int b = 0; b < 8; ++b)
            if (p[b] != ((bm[r] & (0x80 >> b)) ? fg : bg)) return false;
    }
    return true;
}

void Canvas::recolor_cell(int col, int row, unsigned attr) {
    if (col < 0 || row < 0 || col >= columns() || row >= rows()) return;
    const int64_t c = int64_t(col) + origin_col, r = int64_t(row) + origin_row;
    // With a cell origin the shifted cell may lie outside; nothing to redraw then.
    if (c < 0 || r < 0 || c >= columns() || r >= rows()) return;
    // The character is read from the shifted cell, but glyph() gets the unshifted position because
    // it adds the origin itself.
    glyph(col, row, characters[std::size_t(r * columns() + c)], attr);
}

void Canvas::mouse_cursor(int x, int y, MouseCursor::Type type) {
    const auto index = static_cast<std::size_t>(type);
    if (index >= mouse_cursor_masks.size()) return;
    const MouseCursorMask& mask = mouse_cursor_masks[index];
    std::array<uint32_t, 16> colours;
    for (unsigned i = 0; i < 16; ++i) colours[i] = color(i);
    const int64_t left = int64_t(x) - mask.hotspot_x, top = int64_t(y) - mask.hotspot_y;
    for (int r = 0; r < 16; ++r) {
        const int64_t py = top + r;
        if (py < 0 || py >= height) continue;
        for (int c = 0; c < 16; ++c) {
            const int64_t px = left + c;
            if (px < 0 || px >= width) continue;
            const bool a = mask.rows[r][0] & (0x8000 >> c);
            const bool xr = mask.rows[r][1] & (0x8000 >> c);
            const unsigned attr = attributes[std::size_t((py / 8) * columns() + px / 8)];
            // And-mask set with xor-mask clear is a transparent pixel. The others take the
            // foreground or background colour of the cell beneath, so the pointer follows the text
            // colours.
            if ((a && !xr) || (attr & 0x100)) continue;
            pixels[std::size_t(py * width + px)] = xr ? colours[attr & 15] : colours[(attr >> 4) & 15];
        }
    }
}

void Canvas::size(int w, int h) {
    // Rounds down to whole cells, then applies the minimum: size(1003, 300) gives 1000 x 400.
    const int nw = std::max(base_width, (w / 8) * 8);
    const int nh = std::max(base_height, (h / 8) * 8);
    if (nw == width && nh == height) return;
    // resize() keeps old values in flat order, so after a change of width they no longer line up
    // with their rows and the page has to be redrawn.
    pixels.resize(std::size_t(nw) * std::size_t(nh), 0);
    attributes.resize(std::size_t(nw / 8) * std::size_t(nh / 8), 0);
    characters.resize(std::size_t(nw / 8) * std::size_t(nh / 8), 0);
    width = nw;
    height = nh;
}

// Empties every record the page drawers fill for the skin, so that nothing of
// an earlier frame reaches the next one.
void Canvas::clear_presentation() {
    help_cards.clear();
    order_labels.clear();
    nfo = NfoPresentation{};
    panels.clear();
    lists.clear();
    level_meters.clear();
    adaptive_active = false;
    header_band = HeaderBand{};
    info_panels.clear();
    info_pattern_regions.clear();
    header_extras = HeaderExtras{};
    // Must follow the reset above, which would otherwise overwrite it.
    header_extras.meters.loudness = -std::numeric_limits<float>::infinity();
    envelope_view = EnvelopeView{};
    // Drops the plot's share of the waveform summary, while summary_cache and its key stay for
    // reuse in a later frame.
    sample_plot = SamplePlot{};
    header_presentation = HeaderPresentation{};
    pattern_labels.clear();
}

}  // namespace vl::ui
