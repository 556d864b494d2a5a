// The skin frame, its sizes and the cell text layer.
#include "ui/skin/skin_frame.hpp"

#include "ui/skin/skin_envelope.hpp"
#include "ui/skin/skin_info.hpp"
#include "ui/skin/skin_nfo.hpp"
#include "ui/skin/skin_waveform.hpp"
#include "ui/skin/skin_logo.hpp"

#include <algorithm>
#include <cstring>

namespace vl::ui::skin {

// Each quotient is truncated, and k must not be 0.
Colour divide(Colour c, unsigned k) {
    return rgb((c & 255) / k, (c >> 8 & 255) / k, (c >> 16 & 255) / k);
}

// The weights must not both be 0. Channel values 100 and 200 with weights 4 and 1 give 600 / 5 =
// 120.
Colour blend(Colour a, unsigned p, Colour b, unsigned q) {
    auto ch = [&](int shift) { return ((a >> shift & 255) * p + (b >> shift & 255) * q) / (p + q); };
    return rgb(ch(0), ch(8), ch(16));
}

// The index wraps at 16. Widening repeats the top two of six bits at the bottom, so 63 becomes 252
// | 3 = 255 and 0 stays 0; a plain shift would stop at 252.
Colour colour(const Canvas& canvas, unsigned index) {
    const PaletteColour& c = (canvas.modern ? canvas.modern_palette : canvas.palette)[index & 15];
    auto widen = [](unsigned v) { return (v << 2 | v >> 4) & 255; };
    return rgb(widen(c.r), widen(c.g), widen(c.b));
}

// The comparison reads the canvas's ordinary palette even while the modern one is active, whereas
// the returned colour comes from whichever palette colour() selects.
Colour meter_colour(const Canvas& canvas) {
    const Palette& d = palette_presets[2].colours;
    bool same = true;
    for (std::size_t i = 0; i < d.size(); ++i)
        same = same && canvas.palette[i].r == d[i].r && canvas.palette[i].g == d[i].g && canvas.palette[i].b == d[i].b;
    return colour(canvas, same ? 6 : 5);
}

// A 640 x 400 canvas has 80 x 50 cells, so a 1280 x 800 viewport gives cells of 16 x 16, a text
// height of -14, a label height of -(144 >> 3) = -18 and an inset of 5. The raw sizes stay
// unclamped, while the cell sizes never fall below 4 x 8. A canvas under 8 pixels gives a raw size
// of 0 instead of a division by zero.
Metrics metrics_for(const Viewport& v, int canvas_width, int canvas_height) {
    Metrics m;
    m.raw_cell_height = canvas_height / 8 > 0 ? v.height / (canvas_height / 8) : 0;
    m.raw_cell_width = canvas_width / 8 > 0 ? v.width / (canvas_width / 8) : 0;
    m.cell_height = std::max(8, m.raw_cell_height);
    m.cell_width = std::max(4, m.raw_cell_width);
    m.text_height = -(m.cell_height - 2);
    m.text_width = m.cell_width - 1;
    m.hex_height = m.cell_height;
    m.hex_width = m.cell_width >> 1;
    m.label_height = 9 * m.cell_height <= 87 ? -10 : -((9 * m.cell_height) >> 3);
    m.inset = m.raw_cell_width > 8 ? m.cell_width / 3 : 2;
    m.thin = m.raw_cell_width > 23 ? m.cell_width / 8 : 2;
    return m;
}

// Multiplying before dividing makes neighbouring cells share an edge, with no gap or overlap. For
// 640 canvas pixels on 1000, x(8) is 12 and x(16) is 25, so cells are 12 or 13 wide. Code that
// needs a width should subtract two mapped edges and not scale the width itself.
int32_t Mapping::x(int64_t cx) const {
    return canvas_width > 0 ? int32_t(view.left + int64_t(view.width) * cx / canvas_width) : view.left;
}
int32_t Mapping::y(int64_t cy) const {
    return canvas_height > 0 ? int32_t(view.top + int64_t(view.height) * cy / canvas_height) : view.top;
}

std::u16string utf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    // The bounds test comes first, so a sequence cut off at the end of the string is not read past
    // it.
    auto cont = [&](std::size_t k) { return k < n && (uint8_t(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const uint8_t b = uint8_t(s[i]);
        // These defaults handle every byte that starts no valid sequence: it yields one U+FFFD and
        // the scan moves on by a single byte, so the following text is still decoded.
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            cp = (b & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = (b & 0x0Fu) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3Fu);
            len = 3;
            // Overlong forms and encoded surrogates are replaced as a whole: len stays 3, so they
            // give one U+FFFD and not three.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = (b & 0x07u) << 18 | (uint8_t(s[i + 1]) & 0x3Fu) << 12 | (uint8_t(s[i + 2]) & 0x3Fu) << 6 |
                 (uint8_t(s[i + 3]) & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        // U+1F600 leaves 0xF600 after the subtraction, which splits into 0x3D and 0x200 and gives
        // the pair D83D DE00.
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return out;
}

// --- Cell text ---------------------------------------------------------

CellClass classify(uint32_t ch, uint32_t attr) {
    // The attribute decides before the character does, so with bit 3 or bit 8 set even a letter is
    // shown as two hex digits.
    if (attr & 0x108) return CellClass::small_font;
    if ((ch >= 128 && ch <= 154) || ch == 168 || ch == 173 || ch == 175 || ch == 205) return CellClass::vector;
    // Whatever is left over, such as control codes and most of 127 to 255, is none: draw_cells
    // skips it and the stretched canvas shows through.
    if ((ch >= 32 && ch <= 126) || ch > 255) return CellClass::text;
    return CellClass::none;
}

// The right and bottom ends are exclusive.
static bool in_menu(const Canvas& canvas, int col, int row) {
    const auto& m = canvas.menu;
    return m.shown && col >= m.left && col < m.right_end && row >= m.top && row < m.bottom_end;
}

// The first five columns and cells under the open menu never count as pattern. Rows are compared
// in canvas pixels, hence the factor 8.
bool pattern_cell(const Canvas& canvas, int col, int row) {
    if (col <= 4 || in_menu(canvas, col, row)) return false;
    if (row > 14 && !canvas.pattern_labels.empty() && 8 * row < canvas.pattern_labels.front().bottom) return true;
    // Both comparisons are strict. With a region top of 160, rows 20 and 21 (160 and 168) stay
    // outside and row 22 (176) is the first inside.
    for (const auto& region : canvas.info_pattern_regions)
        if (region.top + 8 < 8 * row && 8 * row < region.bottom) return true;
    return false;
}

// Outside the pattern the two attribute colours are used as they are. Inside it the tests run in
// order and a later one overrides an earlier one, so moving them changes the result.
void cell_colours(const Canvas& canvas, int row, uint32_t ch, uint32_t attr, bool pattern, Colour& fg, Colour& bg) {
    fg = colour(canvas, attr & 15);
    bg = colour(canvas, attr >> 4);
    if (!pattern) return;
    const unsigned bgi = attr >> 4, fgi = attr & 15;
    const Colour c2 = colour(canvas, 2);
    if (bgi == 0) bg = divide(c2, 9);
    if (bgi == 15 || bgi == 14) {
        bg = bgi == 15 ? divide(c2, 5) : divide(c2, 3);
        // On row 15, when pattern labels exist, this replaces the stronger tint just chosen with
        // the one background 0 gets.
        if (!canvas.pattern_labels.empty() && row == 15) bg = divide(c2, 9);
    }
    if (fgi == 6) fg = blend(fg, 4, colour(canvas, 3), 1);
    if (bgi == 7) fg = colour(canvas, 3);
    // This comes last and so wins over the tints for foreground 6 and background 7.
    if ((ch == 173 || ch == 184) && bgi != 3 && bgi != 4) fg = colour(canvas, 1);
}

// Only the low byte is shown: 0x3A gives "3A". Character 184 is taken out first and never appears
// as "B8".
std::u16string small_font_text(uint32_t ch) {
    if (ch == 184) return u"..";
    static const char16_t digits[] = u"0123456789ABCDEF";
    return {digits[ch >> 4 & 15], digits[ch & 15]};
}

std::u16string cell_text(uint32_t ch) {
    if (ch > 0xFFFF) {
        const uint32_t v = ch - 0x10000;
        return {char16_t(0xD800 + (v >> 10 & 0x3FF)), char16_t(0xDC00 + (v & 0x3FF))};
    }
    return {char16_t(ch)};
}

// Codes 128 to 139 and 142 to 153 share twelve shapes: 0 to 7 are the edges and corners of a box,
// 8 to 11 a single dot in one corner. Strokes are 2 pixels thick once the cell is at least 8 high.
// A code without a shape returns an empty list, so nothing is drawn for it.
std::vector<Rect> vector_shape(uint32_t ch, Rect c) {
    const int32_t t = c.bottom - c.top > 7 ? 2 : 1;
    const Rect top{c.left, c.top, c.right, c.top + t}, left{c.left, c.top, c.left + t, c.bottom},
        right{c.right - t, c.top, c.right, c.bottom}, bottom{c.left, c.bottom - t, c.right, c.bottom};
    int k = -1;
    if (ch >= 128 && ch <= 139) k = int(ch) - 128;
    if (ch >= 142 && ch <= 153) k = int(ch) - 142;
    switch (k) {
    case 0: return {top, left};
    case 1: return {top};
    case 2: return {top, right};
    case 3: return {left};
    case 4: return {right};
    case 5: return {bottom, left};
    case 6: return {bottom};
    case 7: return {bottom, right};
    case 8: return {{c.left, c.top, c.left + t, c.top + t}};
    case 9: return {{c.right - t, c.top, c.right, c.top + t}};
    case 10: return {{c.left, c.bottom - t, c.left + t, c.bottom}};
    case 11: return {{c.right - t, c.bottom - t, c.right, c.bottom}};
    default: break;
    }
    const int32_t m = (c.top + c.bottom) / 2, n = (c.left + c.right) / 2;
    switch (ch) {
    case 154: return {{c.left, m, c.right, m + 1}};
    case 168: return {{n, c.top, n + 1, c.bottom}};
    case 173: {
        // The dot grows with the cell but stays between 1 and 3 pixels: a cell 8 wide and 16 high
        // gives min(2, 4) = 2, placed at x 3 and y 7.
        int32_t s = std::min((c.bottom - c.top) / 7, (c.right - c.left) / 2);
        s = std::clamp(s, 1, 3);
        const int32_t x = (c.left + c.right - s) / 2, y = (c.top + c.bottom - s) / 2;
        return {{x, y, x + s, y + s}};
    }
    case 175: return {{c.left + 2, c.top + 2, c.left + 3, c.bottom - 2}, {c.left + 5, c.top + 2, c.left + 6, c.bottom - 2}};
    case 205: return {{c.left, m - 2, c.right, m - 1}, {c.left, m + 1, c.right, m + 2}};
    default: return {};
    }
}

// The two triangles split the cell along the same diagonal: 140 fills the lower left half, any
// other code the upper right.
std::array<int32_t, 6> triangle(uint32_t ch, Rect c) {
    if (ch == 140) return {c.left, c.top, c.left, c.bottom, c.right, c.bottom};
    return {c.left, c.top, c.right, c.bottom, c.right, c.top};
}

// Characters above 0xFFFF are kept out because they take two UTF-16 units, while a run needs
// exactly one unit per advance.
static bool run_char(uint32_t ch) { return (ch >= 32 && ch <= 126) || (ch >= 256 && ch <= 0xFFFF); }

void draw_cells(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    const int W = canvas.width, H = canvas.height;
    if (W < 8 || H < 8) return;
    const int cols = W / 8, rows = H / 8;
    // Every index below stays under cols * rows, so this check covers all later reads of both
    // arrays.
    if (canvas.characters.size() < std::size_t(cols) * rows || canvas.attributes.size() < std::size_t(cols) * rows)
        return;
    const FontMetrics fm = s.text_metrics();
    const Colour c2 = colour(canvas, 2);
    std::array<unsigned char, 8> bits{};
    std::u16string chars;
    std::vector<int32_t> advances;
    chars.reserve(512);
    advances.reserve(512);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols;) {
            const std::size_t at = std::size_t(r) * cols + c;
            const uint32_t ch = canvas.characters[at], a = canvas.attributes[at];
            const bool pattern = pattern_cell(canvas, c, r);
            // A blank cell can be left to the stretched canvas, except in the pattern, where its
            // tinted and shifted background still has to be painted.
            if (ch == 32 && (in_menu(canvas, c, r) || !pattern)) {
                ++c;
                continue;
            }
            const CellClass kind = classify(ch, a);
            if (kind == CellClass::none || !canvas.skin_cell(c, r, bits)) {
                ++c;
                continue;
            }
            // Pattern cells move right as a whole. The run's right edge below needs the same
            // shift, or the run would end short of its last cell.
            const int32_t shift = pattern ? m.inset : 0;
            Rect cell = map.cells(c, r, c + 1, r + 1);
            cell.left += shift;
            cell.right += shift;
            Colour fg, bg;
            cell_colours(canvas, r, ch, a, pattern, fg, bg);
            if (kind == CellClass::small_font) {
                s.fill(cell, bg);
                s.text(Font::hex, fg, cell, small_font_text(ch), Align::cell);
                ++c;
                continue;
            }
            if (kind == CellClass::vector) {
                s.fill(cell, bg);
                const Colour line = blend(fg, 1, c2, 2);
                if (ch == 140 || ch == 141) {
                    s.polygon(triangle(ch, cell), line);
                } else {
                    // The second colour is 0, so the dot gets two thirds of the line's brightness.
                    const Colour shade = ch == 173 ? blend(line, 2, 0, 1) : line;
                    for (const Rect& piece : vector_shape(ch, cell)) s.fill(piece, shade);
                }
                ++c;
                continue;
            }
            if (ch > 0xFFFF) {
                s.fill(cell, bg);
                s.text(Font::text, fg, cell, cell_text(ch), Align::cell);
                ++c;
                continue;
            }
            chars.clear();
            advances.clear();
            // The first cell always passes the loop's tests, because only text characters up to
            // 0xFFFF get this far; so e ends above c and the outer loop advances. All cells of a
            // run take the first one's colours and shift, and spaces after the first cell are
            // included.
            int e = c;
            while (e < cols && e - c < 512) {
                const std::size_t k = std::size_t(r) * cols + e;
                if (canvas.attributes[k] != a || !run_char(canvas.characters[k])) break;
                if (e != c && !canvas.skin_cell(e, r, bits)) break;
                chars += char16_t(canvas.characters[k]);
                // Differences of mapped edges keep each character on its own cell even where cell
                // widths differ by a pixel.
                advances.push_back(map.x(8 * (e + 1)) - map.x(8 * e));
                ++e;
            }
            const Rect run{cell.left, cell.top, map.x(8 * e) + shift, cell.bottom};
            s.fill(run, bg);
            // Characters are centred only if the cell is at least 2 pixels wider than the font's
            // average: a difference of 5 moves the text by 2.
            const int32_t d = m.cell_width - fm.ave_char_width;
            const int32_t x = run.left + (d > 1 ? d / 2 : 0);
            const int32_t y = run.top + (run.bottom - run.top - fm.height) / 2;
            s.text_run(fg, run, x, y, chars, advances);
            c = e;
        }
    }
}

// Later calls paint over earlier ones, so the order of the calls below is the stacking order of
// the frame.
void draw_frame(Surface& s, int width, int height, const Canvas& canvas, const Viewport& viewport, SkinState& st,
                int64_t now) {
    if (width < 1 || height < 1) return;
    const Metrics m = metrics_for(viewport, canvas.width, canvas.height);
    Mapping map{viewport, canvas.width, canvas.height};
    // Only draw_demo sets this again, so a frame without the demo leaves an empty rectangle and
    // not the last frame's.
    st.demo_area = {};
    const Rect view{viewport.left, viewport.top, viewport.left + viewport.width, viewport.top + viewport.height};
    const bool covered = !view.empty() && canvas.width > 0 && canvas.height > 0 &&
                         canvas.pixels.size() >= std::size_t(canvas.width) * std::size_t(canvas.height);
    if (covered) {
        // The stretched canvas covers the viewport: only the margins around it
        // take the background.
        const Colour back = colour(canvas, 2);
        // The left and right strips span only the view's height, so the four do not overlap. Where
        // the view passes the window's edge, a strip comes out empty or reversed: a view top of
        // -10 gives a rectangle from 0 to -10.
        s.fill({0, 0, width, std::min(view.top, height)}, back);
        s.fill({0, std::max(view.bottom, 0), width, height}, back);
        s.fill({0, std::max(view.top, 0), std::min(view.left, width), std::min(view.bottom, height)}, back);
        s.fill({std::max(view.right, 0), std::max(view.top, 0), width, std::min(view.bottom, height)}, back);
    } else {
        s.fill({0, 0, width, height}, colour(canvas, 2));
    }
    // The stretched canvas has to come first, since draw_cells paints only some of the cells and
    // relies on it for the rest.
    s.stretch(canvas, view);
    draw_cells(s, canvas, map, m);
    draw_level_meters(s, canvas, map, st, now);
    draw_order_labels(s, canvas, map);
    // From here to restore_clip the menu's area is cut out, so the panels cannot cover an open
    // menu. The fader comes after the restore and is not cut.
    s.save_clip();
    if (canvas.menu.shown)
        s.exclude_clip(map.cells(canvas.menu.left, canvas.menu.top, canvas.menu.right_end, canvas.menu.bottom_end));
    draw_help_cards(s, canvas, map, m);
    draw_pattern_labels(s, canvas, map, m);
    draw_header(s, canvas, map, m, st);
    draw_logo(s, canvas, map, st);
    draw_info_panels(s, canvas, map, m, st);
    draw_envelope(s, canvas, map, m);
    draw_waveform(s, canvas, map, m);
    draw_nfo(s, canvas, map);
    s.restore_clip();
    draw_fader(s, canvas, map, m);
}

}  // namespace vl::ui::skin
