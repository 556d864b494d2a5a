// Cell and pixel tables of the drawing primitives, written from the screen's
// documented rules: clipping, text, screen text encoding, boxes, buttons,
// sunken fields, read-back, recolouring, the pointer, lines and resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "canvas_support.hpp"
#include "ui/canvas/fonts.hpp"

namespace vl::ui {
namespace {

using test::attr_at;
using test::cell_bits;
using test::char_at;
using test::glyph_of;
using test::pixel_at;

// Draws on new canvases with one or a few primitives at a time and compares the result with tables
// of expected cells and pixels. A canvas is read in two ways: the character and attribute stored
// for a cell, and the raw pixels, 8 by 8 to a cell. Glyphs, text and boxes change both and are
// shifted by origin_col and origin_row, while lines work in plain pixels without that shift. A new
// canvas is zero in all three arrays, which untouched() relies on to show that a clipped or
// rejected call stored nothing.
bool untouched(const Canvas& c) {
    for (uint32_t p : c.pixels)
        if (p) return false;
    for (uint16_t a : c.attributes)
        if (a) return false;
    for (uint32_t ch : c.characters)
        if (ch) return false;
    return true;
}

TEST(CanvasSurface, NewCanvasIsABlank640x400ScreenInCamouflage) {
    Canvas c;
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 400);
    // 640 by 400 pixels make 80 by 50 = 4000 cells.
    EXPECT_EQ(c.pixels.size(), 256000u);
    EXPECT_EQ(c.attributes.size(), 4000u);
    EXPECT_EQ(c.characters.size(), 4000u);
    EXPECT_TRUE(untouched(c));
    EXPECT_EQ(std::string(palette_presets[2].name), "  Camouflage");
    // Colour 1 of "  Camouflage" is 31,22,17.
    EXPECT_EQ(c.palette[1].r, 31);
    EXPECT_EQ(c.palette[1].g, 22);
    EXPECT_EQ(c.palette[1].b, 17);
    EXPECT_EQ(c.origin_col, 0);
    EXPECT_EQ(c.origin_row, 0);
    EXPECT_FALSE(c.modern || c.menu_open || c.help_page || c.reference_pass || c.startup_shown);
    EXPECT_EQ(c.last_panel, -1);
    EXPECT_FALSE(c.adaptive_active);
    EXPECT_EQ(c.spectrum_frame, -1);
    EXPECT_EQ(c.spectrum_history.size(), 640u * 336u);
    EXPECT_EQ(c.info_visual_mode, 1);
    EXPECT_EQ(c.info_hover_tab, -1);
    EXPECT_EQ(c.info_hover_channel, -1);
    EXPECT_EQ(c.info_solo_channel, -1);
    // isinf() accepts either sign, so the comparison with 0 is needed to pin the value to minus
    // infinity.
    EXPECT_TRUE(std::isinf(c.header_extras.meters.loudness) && c.header_extras.meters.loudness < 0);
    EXPECT_EQ(c.sample_plot.c5_speed, 8363);
    EXPECT_EQ(c.sample_plot.editor.sample, -1);
    EXPECT_EQ(c.reference, nullptr);
}

// The shifted cell has to lie on the canvas too. Column 75 with origin 5 is 80, row 47 with origin
// 3 is 50, and column 3 with origin -4 is -1, each just outside the 80 by 50 cells.
TEST(CanvasGlyph, CellsOutsideTheCanvasStoreNothing) {
    struct Case {
        int origin_col, origin_row, col, row;
    } cases[] = {{0, 0, -1, 0}, {0, 0, 80, 0}, {0, 0, 0, -1}, {0, 0, 0, 50},
                 {5, 0, 75, 3}, {0, 3, 2, 47}, {-4, 0, 3, 0}, {0, -1, 0, 0}};
    for (const Case& k : cases) {
        Canvas c;
        c.origin_col = k.origin_col;
        c.origin_row = k.origin_row;
        c.glyph(k.col, k.row, 'A', 0x23);
        c.recolor_cell(k.col, k.row, 0x30);
        EXPECT_TRUE(untouched(c)) << k.col << "," << k.row << " origin " << k.origin_col << "," << k.origin_row;
    }
}

TEST(CanvasGlyph, DrawsTheBitmapInForegroundAndBackground) {
    Canvas c;
    c.origin_col = 2;
    c.origin_row = 1;
    c.glyph(77, 48, 'A', 0x23);  // lands on the last cell (79, 49)
    EXPECT_EQ(char_at(c, 79, 49), unsigned('A'));
    EXPECT_EQ(attr_at(c, 79, 49), 0x23u);
    // Attribute 0x23 is text colour 3 on background 2. This line compares the text pixels with the
    // font; the next one makes sure that the rest of the cell is background.
    EXPECT_EQ(cell_bits(c, 79, 49, c.color(3)), glyph_of(vga_font, 'A'));
    EXPECT_TRUE(test::cell_two_coloured(c, 79, 49, c.color(3), c.color(2)));
    EXPECT_EQ(char_at(c, 77, 48), 0u);
}

// The small font is chosen when bit 8 of the attribute is set or the text colour is 8 or more:
// 0x123 has colour 3 but bit 8, 0x18 has colour 8, while 0x07 and 0x23 meet neither condition.
TEST(CanvasGlyph, SmallFontForAttributeBit8OrBrightForegrounds) {
    struct Case {
        unsigned attr;
        bool small;
    } cases[] = {{0x18, true}, {0x07, false}, {0x0F, true}, {0x108, true}, {0x123, true}, {0x23, false}};
    for (const Case& k : cases) {
        Canvas c;
        c.glyph(0, 0, 0x41, k.attr);
        EXPECT_EQ(cell_bits(c, 0, 0, c.color(k.attr & 15)), glyph_of(k.small ? small_font : vga_font, 0x41))
            << std::hex << k.attr;
    }
}

TEST(CanvasText, StopsAtTheLastColumnWithoutWrapping) {
    Canvas c;
    c.text(77, 3, "ABCDEFG", 0x20);
    EXPECT_EQ(char_at(c, 77, 3), unsigned('A'));
    EXPECT_EQ(char_at(c, 79, 3), unsigned('C'));
    EXPECT_EQ(char_at(c, 0, 4), 0u);
    // The column limit is tested before the cell origin is added.
    Canvas o;
    o.origin_col = 2;
    // A and B land on columns 78 and 79. C would be 76 + 2 + 2 = 80, so it and the letters after
    // it are dropped.
    o.text(76, 0, "ABCDE", 0x20);
    EXPECT_EQ(char_at(o, 78, 0), unsigned('A'));
    EXPECT_EQ(char_at(o, 79, 0), unsigned('B'));
    // Text that ran on past the edge would show up here, at the start of the next row.
    EXPECT_EQ(char_at(o, 0, 1), 0u);
    // Bytes are glyph numbers: no control characters.
    Canvas b;
    // The length is given because the string holds a zero byte, which would otherwise end it.
    b.text(0, 0, std::string("\x0d\x00\xff", 3), 0x20);
    EXPECT_EQ(char_at(b, 0, 0), 13u);
    EXPECT_EQ(char_at(b, 1, 0), 0u);
    // Character 0 looks the same as an empty cell, so the attribute is what shows that it was
    // drawn.
    EXPECT_EQ(attr_at(b, 1, 0), 0x20u);
    EXPECT_EQ(char_at(b, 2, 0), 255u);
}

struct Cell {
    int col, row;
    uint32_t ch, attr;
};

// In the table 0xFF takes a count and a character to repeat, 0xFE takes a new attribute, 13 goes
// to the start column of the next row and 0 ends the text. A 0 used as a count does not end it: FF
// 00 'Z' draws nothing and 'Q' follows at column 10. A code whose operands are cut short is drawn
// as an ordinary character, as the last FE and the pair FF 05 show. A new attribute lasts across
// line breaks.
TEST(CanvasEncoded, ScreenTextEncodingTable) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<Cell> cells;  // every other cell stays empty
    } cases[] = {
        {{0x41, 0xFF, 3, 0x2D, 13, 0x42},
         {{10, 5, 'A', 0x23}, {11, 5, '-', 0x23}, {12, 5, '-', 0x23}, {13, 5, '-', 0x23}, {10, 6, 'B', 0x23}}},
        {{0xFE, 0x12, 'X', 13, 13, 'Y'}, {{10, 5, 'X', 0x12}, {10, 7, 'Y', 0x12}}},
        {{'A', 0, 'B'}, {{10, 5, 'A', 0x23}}},
        {{0xFF, 0, 'Z', 'Q'}, {{10, 5, 'Q', 0x23}}},
        {{'A', 0xFE}, {{10, 5, 'A', 0x23}, {11, 5, 0xFE, 0x23}}},
        {{0xFF, 5}, {{10, 5, 0xFF, 0x23}, {11, 5, 5, 0x23}}},
        {{0xFE, 0x30, 0xFF, 2, 0x9A}, {{10, 5, 0x9A, 0x30}, {11, 5, 0x9A, 0x30}}},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.encoded(10, 5, 0x23, k.bytes.data(), k.bytes.size());
        std::set<std::pair<int, int>> expected;
        for (const Cell& e : k.cells) {
            expected.insert({e.col, e.row});
            EXPECT_EQ(char_at(c, e.col, e.row), e.ch) << e.col << "," << e.row;
            EXPECT_EQ(attr_at(c, e.col, e.row), e.attr) << e.col << "," << e.row;
        }
        for (int r = 0; r < c.rows(); ++r)
            for (int col = 0; col < c.columns(); ++col)
                if (!expected.count({col, r})) {
                    // The expected cells all have an attribute other than 0, so a 0 here means
                    // that nothing was drawn.
                    ASSERT_EQ(attr_at(c, col, r), 0u) << col << "," << r;
                }
    }
    Canvas l;
    // The same bytes as the first case, through the overload that takes a list and no length.
    l.encoded(10, 5, 0x23, {0x41, 0xFF, 3, 0x2D, 13, 0x42});
    EXPECT_EQ(char_at(l, 13, 5), unsigned('-'));
    EXPECT_EQ(char_at(l, 10, 6), unsigned('B'));
}

// The box style table as published: glyph/attribute, top-left first, row by row.
const char* const published_boxes[30] = {
    "80/21 81/21 82/21 83/21 20/23 84/21 85/21 86/21 87/21",
    "80/23 81/23 82/23 83/23 20/23 84/23 85/23 86/23 87/23",
    "8E/21 8F/21 90/21 91/21 20/23 92/21 93/21 94/21 95/21",
    "8E/23 8F/23 90/23 91/23 20/23 92/23 93/23 94/23 95/23",
    "80/23 81/23 81/23 83/23 20/23 20/23 83/23 20/23 20/23",
    "80/21 81/21 81/21 83/21 20/23 20/21 83/21 20/21 20/21",
    "8E/23 8F/23 8F/23 91/23 20/23 20/23 91/23 20/23 20/23",
    "8E/21 8F/21 8F/21 91/21 20/23 20/21 91/21 20/21 20/21",
    "8B/23 86/23 8A/21 84/23 20/23 83/21 89/21 81/21 88/21",
    "8B/21 86/21 8A/23 84/21 20/23 83/23 89/23 81/23 88/23",
    "99/23 94/23 98/21 92/23 20/23 91/21 97/21 8F/21 96/21",
    "99/21 94/21 98/23 92/21 20/23 91/23 97/23 8F/23 96/23",
    "8B/21 86/21 8A/21 84/21 20/03 83/21 89/21 81/21 88/21",
    "8B/23 86/23 8A/23 84/23 20/03 83/23 89/23 81/23 88/23",
    "99/21 94/21 98/21 92/21 20/03 91/21 97/21 8F/21 96/21",
    "99/23 94/23 98/23 92/23 20/03 91/23 97/23 8F/23 96/23",
    "80/21 81/21 82/21 83/21 20/03 84/21 85/21 86/21 87/21",
    "80/23 81/23 82/23 83/23 20/03 84/23 85/23 86/23 87/23",
    "8E/21 8F/21 90/21 91/21 20/03 92/21 93/21 94/21 95/21",
    "8E/23 8F/23 90/23 91/23 20/03 92/23 93/23 94/23 95/23",
    "80/23 81/23 81/23 83/23 20/03 20/23 83/23 20/23 20/23",
    "80/21 81/21 81/21 83/21 20/03 20/21 83/21 20/21 20/21",
    "8E/23 8F/23 8F/23 91/23 20/03 20/23 91/23 20/23 20/23",
    "8E/21 8F/21 8F/21 91/21 20/03 20/21 91/21 20/21 20/21",
    "8B/23 86/23 8A/21 84/23 20/03 83/21 89/21 81/21 88/21",
    "8B/21 86/21 8A/23 84/21 20/03 83/23 89/23 81/23 88/23",
    "99/23 94/23 98/21 92/23 20/03 91/21 97/21 8F/21 96/21",
    "99/21 94/21 98/21 92/21 20/03 91/23 97/21 8F/23 96/23",
    "80/23 81/23 8D/21 83/23 20/23 84/21 8C/21 86/21 87/21",
    "80/21 81/21 8D/21 83/21 20/23 84/23 8C/21 86/23 87/23",
};

// Splits nine tokens such as 80/21 into glyph 0x80 and attribute 0x21. The fixed positions 0 and 3
// depend on two hexadecimal digits on either side of the slash, and a missing token makes stoul()
// throw instead of passing as a zero.
std::array<std::pair<unsigned, unsigned>, 9> parse_style(const char* text) {
    std::array<std::pair<unsigned, unsigned>, 9> out{};
    std::istringstream in(text);
    for (auto& e : out) {
        std::string pair;
        in >> pair;
        e = {unsigned(std::stoul(pair.substr(0, 2), nullptr, 16)),
             unsigned(std::stoul(pair.substr(3, 2), nullptr, 16))};
    }
    return out;
}

TEST(CanvasBox, EveryStyleDrawsThePublishedCellsIncludingStyle27AsWritten) {
    for (int style = 0; style < 30; ++style) {
        const auto table = parse_style(published_boxes[style]);
        Canvas c;
        c.box(3, 2, 7, 6, style);  // five by five: every position occurs
        for (int r = 2; r <= 6; ++r)
            for (int col = 3; col <= 7; ++col) {
                // Rows and columns fold to 0 for the first, 1 for the middle and 2 for the last,
                // and a style holds three entries a row: the right edge in a middle row is 1 * 3 +
                // 2 = 5.
                const int rp = r == 2 ? 0 : (r == 6 ? 2 : 1);
                const int cp = col == 3 ? 0 : (col == 7 ? 2 : 1);
                const auto [g, a] = table[std::size_t(rp * 3 + cp)];
                EXPECT_EQ(char_at(c, col, r), g) << "style " << style << " cell " << col << "," << r;
                EXPECT_EQ(attr_at(c, col, r), a) << "style " << style << " cell " << col << "," << r;
            }
        // Cells just left of, right of and below the box have to stay empty.
        EXPECT_EQ(attr_at(c, 2, 2), 0u);
        EXPECT_EQ(attr_at(c, 8, 6), 0u);
        EXPECT_EQ(attr_at(c, 3, 7), 0u);
    }
    // Style 27 follows style 11 except in its top-right and bottom-left corners.
    const auto s11 = parse_style(published_boxes[11]);
    const auto s27 = parse_style(published_boxes[27]);
    for (std::size_t i = 0; i < 9; ++i) {
        if (i == 4) continue;  // interiors differ by group
        EXPECT_EQ(s27[i].first, s11[i].first);
        // The attributes part at 2 and 6, where style 11 has 98/23 and 97/23 and style 27 has
        // 98/21 and 97/21.
        EXPECT_EQ(s27[i].second != s11[i].second, i == 2 || i == 6) << i;
    }
}

TEST(CanvasBox, StylesOutsideTheTableDrawNothing) {
    // 30 is the first number past the table, and -1 tests the lower end.
    for (int style : {30, 31, 255, -1}) {
        Canvas c;
        c.box(1, 1, 10, 10, style);
        EXPECT_TRUE(untouched(c)) << style;
    }
}

TEST(CanvasBox, FullScreenBackgroundWidensToTheCanvas) {
    Canvas c;
    c.size(1040, 400);
    ASSERT_EQ(c.columns(), 130);
    c.modern = true;  // stays a plain frame
    // 1040 pixels are 130 columns. The rectangle ends at column 79, yet style 4 over these exact
    // cells is stretched to column 129; without that, columns 80 to 129 would stay undrawn.
    c.box(0, 0, 79, 49, 4);
    EXPECT_EQ(char_at(c, 0, 0), 0x80u);
    // Style 4 uses the same glyph for the top edge and the top right corner, so one value holds up
    // to the last column. The left edge and the bottom left corner share theirs as well.
    for (int col = 1; col < 130; ++col) ASSERT_EQ(char_at(c, col, 0), 0x81u) << col;
    for (int r = 1; r < 50; ++r) ASSERT_EQ(char_at(c, 0, r), 0x83u) << r;
    EXPECT_EQ(char_at(c, 129, 49), 0x20u);
    EXPECT_EQ(attr_at(c, 129, 49), 0x23u);
    // Another style with the same corners keeps them.
    Canvas d;
    d.size(1040, 400);
    d.box(0, 0, 79, 49, 5);
    EXPECT_EQ(char_at(d, 79, 0), 0x81u);
    EXPECT_EQ(attr_at(d, 80, 0), 0u);
}

TEST(CanvasBox, HugeRectanglesOnlyVisitVisibleCells) {
    Canvas c;
    // The width of 4,000,000,000 does not fit a 32-bit int, and visiting every cell of the
    // rectangle would take far too long, so it has to be cut to the canvas first. Its edges lie
    // off screen, which leaves the blank interior in both corners.
    c.box(-2000000000, -2000000000, 2000000000, 2000000000, 0);
    EXPECT_EQ(char_at(c, 0, 0), 0x20u);
    EXPECT_EQ(char_at(c, 79, 49), 0x20u);
    for (int style : {8, 14}) {  // the drawn forms of the modern look as well
        Canvas m;
        m.modern = true;
        m.modern_palette = palette_presets[2].colours;
        // Three rows select the drawn form, a button for style 8 and a sunken field for 14. Both
        // have their top edge at y 84: 11 * 8 - 1 - 3 for the button and 10 * 8 + 4 for the field.
        m.box(-2000000000, 10, 2000000000, 12, style);
        EXPECT_EQ(attr_at(m, 40, 11), 32u) << style;
        EXPECT_NE(pixel_at(m, 100, 11 * 8 - 4), m.color(2)) << style << ": the top edge crosses the screen";
    }
    Canvas d;
    d.box(-1, 5, 80, 9, 0);
    EXPECT_EQ(char_at(d, 0, 5), 0x81u);  // top edge; the corner lies off screen
    EXPECT_EQ(char_at(d, 0, 6), 0x20u);
}

// Mixes one part of c with two parts of the background, separately for each 8-bit channel and
// rounded down: 100 over 50 gives (100 + 2 * 50) / 3 = 66. The sum is at most 765, so a third of
// it still fits the channel.
uint32_t blend_expected(uint32_t c, uint32_t bg) {
    uint32_t out = 0;
    for (int s : {16, 8, 0}) out |= ((((c >> s) & 255) + 2 * ((bg >> s) & 255)) / 3) << s;
    return out;
}

// Checks a one-pixel outline: top and left edges in `tl`, bottom and right in `br`.
void expect_outline(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t tl, uint32_t br) {
    // The top and left runs stop one pixel short of the far end, and the bottom and right runs
    // start one late. The top right and bottom left corners, where the two colours meet, are
    // therefore not compared.
    for (int x = x0; x < x1; ++x) {
        EXPECT_EQ(pixel_at(c, x, y0), tl) << "top " << x;
        EXPECT_EQ(pixel_at(c, x + 1, y1), br) << "bottom " << x;
    }
    for (int y = y0; y < y1; ++y) {
        EXPECT_EQ(pixel_at(c, x0, y), tl) << "left " << y;
        EXPECT_EQ(pixel_at(c, x1, y + 1), br) << "right " << y;
    }
}

TEST(CanvasBox, ModernThreeRowButtonsBecomeDrawnFrames) {
    struct Case {
        int style;
        bool help_page, pressed;
        int pad;
    } cases[] = {{8, false, false, 3}, {9, false, true, 3}, {28, false, false, 3}, {29, true, true, 0}};
    for (const Case& k : cases) {
        Canvas c;
        c.modern = true;
        c.modern_palette = palette_presets[0].colours;
        c.help_page = k.help_page;
        c.origin_col = 1;
        c.origin_row = 2;
        // With the origin added, the box covers columns 30 to 40 and rows 10 to 12. The frame
        // surrounds the inner part, columns 31 to 39 of row 11: x from 31 * 8 - 1 = 247 to 40 * 8
        // = 320, and y from 11 * 8 - 1 = 87 to 12 * 8 = 96 before the padding is added.
        c.box(29, 8, 39, 10, k.style);
        for (int r = 10; r <= 12; ++r)
            for (int col = 30; col <= 40; ++col) {
                ASSERT_EQ(char_at(c, col, r), 32u);
                ASSERT_EQ(attr_at(c, col, r), 32u);
            }
        // button_frame(31, 11, 9, pressed, pad): x 247..320, y 87 - pad..96 + pad.
        uint32_t tl = blend_expected(c.color(3), c.color(2)), br = blend_expected(c.color(1), c.color(2));
        // A pressed button is the raised one with its two edge colours exchanged.
        if (k.pressed) std::swap(tl, br);
        expect_outline(c, 247, 87 - k.pad, 320, 96 + k.pad, tl, br);
        EXPECT_EQ(pixel_at(c, 250, 90), c.color(2)) << "inside stays blank";
    }
    // Inside an open menu styles 28 and 29 keep their glyphs; other heights too.
    Canvas m;
    m.modern = true;
    m.menu_open = true;
    m.box(30, 10, 40, 12, 28);
    EXPECT_EQ(char_at(m, 40, 10), 0x8Du);
    Canvas h;
    h.modern = true;
    h.box(30, 10, 40, 13, 8);
    EXPECT_EQ(char_at(h, 30, 10), 0x8Bu);
    Canvas n;
    n.modern = true;
    n.box(30, 10, 31, 12, 8);  // two columns: too narrow
    EXPECT_EQ(char_at(n, 30, 10), 0x8Bu);
}

TEST(CanvasBox, ModernThreeRowFieldsAreSunken) {
    for (int style = 12; style <= 27; ++style) {
        Canvas c;
        c.modern = true;
        c.origin_col = 1;
        c.origin_row = 2;
        // After the shift the box covers columns 10 to 20 and rows 20 to 22. The edges lie one
        // pixel outside the inner columns 11 to 19, at x 87 and 160. The top edge runs through the
        // top row at 20 * 8 + 4 = 164 and the bottom edge through the bottom row at 22 * 8 + 3 =
        // 179.
        c.box(9, 18, 19, 20, style);
        for (int r = 20; r <= 22; ++r)
            for (int col = 10; col <= 20; ++col) ASSERT_EQ(attr_at(c, col, r), 32u);
        // left 87, right 160, top 164, bottom 179
        for (int x = 88; x < 160; ++x) {
            // Colour 1 at the top and left with colour 3 at the bottom and right is the order of a
            // pressed button, here without blending; colour 0 fills the inside.
            ASSERT_EQ(pixel_at(c, x, 164), c.color(1)) << x;
            ASSERT_EQ(pixel_at(c, x, 179), c.color(3)) << x;
            ASSERT_EQ(pixel_at(c, x, 170), c.color(0)) << x;
        }
        for (int y = 165; y < 179; ++y) {
            ASSERT_EQ(pixel_at(c, 87, y), c.color(1)) << y;
            ASSERT_EQ(pixel_at(c, 160, y), c.color(3)) << y;
        }
        // One pixel beyond each edge, the background of the blank cells has to remain.
        EXPECT_EQ(pixel_at(c, 86, 170), c.color(2));
        EXPECT_EQ(pixel_at(c, 100, 163), c.color(2));
        EXPECT_EQ(pixel_at(c, 100, 180), c.color(2));
        EXPECT_EQ(pixel_at(c, 161, 170), c.color(2));
    }
}

// The frame of row 10 runs from y 79 - pad to 88 + pad, so a pad of 2 gives 77 to 90. A pad of -1
// lets the look decide: 3 in the modern look, but 0 on a help page or in the plain look.
TEST(CanvasButtonFrame, RowsFollowPadAndLook) {
    struct Case {
        bool modern, help;
        int pad, y0, y1;
    } cases[] = {{false, false, 2, 77, 90}, {false, false, -1, 79, 88}, {true, false, -1, 76, 91},
                 {true, true, -1, 79, 88}, {true, false, 0, 79, 88}};
    for (const Case& k : cases) {
        Canvas c;
        c.modern = k.modern;
        c.help_page = k.help;
        c.button_frame(5, 10, 4, false, k.pad);
        uint32_t tl = c.color(3), br = c.color(1);
        if (k.modern) {
            tl = blend_expected(tl, c.color(2));
            br = blend_expected(br, c.color(2));
        }
        expect_outline(c, 39, k.y0, 72, k.y1, tl, br);
        // The frame is an outline and fills nothing: the pixels diagonally inside the corner and
        // just left of it stay 0.
        EXPECT_EQ(pixel_at(c, 40, k.y0 + 1), 0u);
        EXPECT_EQ(pixel_at(c, 38, k.y0), 0u);
    }
    Canvas edge;  // pixels outside the canvas are skipped
    // Here x runs from -1 to 640 and y from -4 to 11, which leaves the bottom edge visible. It has
    // colour 3 because the button is pressed.
    edge.button_frame(0, 0, 80, true, 3);
    EXPECT_EQ(pixel_at(edge, 0, 11), edge.color(3));
    EXPECT_EQ(pixel_at(edge, 5, 11), edge.color(3));
}

TEST(CanvasFill, ClipsAndLeavesCellsAlone) {
    Canvas c;
    // The square reaches from -5 to 4 in both directions, so pixel 4,4 is its last one.
    c.fill(-5, -5, 10, 10, 4);
    c.fill(636, 396, 100, 100, 0x15);  // colour 5
    EXPECT_EQ(pixel_at(c, 4, 4), c.color(4));
    EXPECT_EQ(pixel_at(c, 5, 0), 0u);
    EXPECT_EQ(pixel_at(c, 0, 5), 0u);
    EXPECT_EQ(pixel_at(c, 639, 399), c.color(5));
    EXPECT_EQ(pixel_at(c, 635, 399), 0u);
    for (uint16_t a : c.attributes) ASSERT_EQ(a, 0u);
}

// Lines in all eight octants from a centre: both end points, one pixel per step
// of the longer axis, and every pixel within half a pixel of the ideal line.
TEST(CanvasLine, EightOctantsWithBothEndPoints) {
    const int cx = 100, cy = 100;
    // 9 by 4 makes x the longer axis and 4 by 9 makes it y; with both signs on each axis that
    // gives the eight octants.
    for (auto [a, b] : {std::pair{9, 4}, std::pair{4, 9}})
        for (int sx : {1, -1})
            for (int sy : {1, -1}) {
                Canvas c;
                const int x1 = cx + sx * a, y1 = cy + sy * b;
                c.line(cx, cy, x1, y1, 5);
                const uint32_t ink = c.color(5);
                std::vector<std::pair<int, int>> lit;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x)
                        if (pixel_at(c, x, y) == ink) lit.push_back({x, y});
                const int dx = x1 - cx, dy = y1 - cy;
                SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
                EXPECT_EQ(lit.size(), std::size_t(std::max(a, b) + 1));
                EXPECT_EQ(pixel_at(c, cx, cy), ink);
                EXPECT_EQ(pixel_at(c, x1, y1), ink);
                std::set<int> steps;
                for (auto [x, y] : lit) {
                    // The half-pixel test without a division: the pixel is off the ideal line,
                    // along the shorter axis, by the cross product over the longer length, so
                    // twice the product must not exceed that length.
                    EXPECT_LE(2 * std::abs((y - cy) * dx - (x - cx) * dy), std::max(std::abs(dx), std::abs(dy)))
                        << x << "," << y;
                    steps.insert(a > b ? x : y);
                }
                // Two pixels on the same step would make the set smaller than the list.
                EXPECT_EQ(steps.size(), lit.size()) << "one pixel per step of the longer axis";
            }
}

TEST(CanvasLine, HandTracedShortLineAndClipping) {
    Canvas c;
    c.line(0, 0, 4, 2, 4);
    // The ideal y is x / 2, and its halves round up: 0.5 at x 1 becomes 1, and 1.5 at x 3 becomes
    // 2.
    const std::set<std::pair<int, int>> expected = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel_at(c, x, y) == c.color(4), expected.count({x, y}) == 1) << x << "," << y;
    Canvas d;
    d.origin_col = 3;  // no cell origin for lines
    d.line(-10, 5, 10, 5, 4);
    // Runs from right to left and starts off the canvas; the part from 639 down to 600 still has
    // to appear.
    d.line(700, 10, 600, 10, 4);
    EXPECT_EQ(pixel_at(d, 0, 5), d.color(4));
    EXPECT_EQ(pixel_at(d, 10, 5), d.color(4));
    EXPECT_EQ(pixel_at(d, 11, 5), 0u);
    EXPECT_EQ(pixel_at(d, 639, 10), d.color(4));
    EXPECT_EQ(pixel_at(d, 600, 10), d.color(4));
    Canvas p;
    // Equal end points leave no axis to step along and still give one pixel.
    p.line(7, 7, 7, 7, 4);
    EXPECT_EQ(pixel_at(p, 7, 7), p.color(4));
}

TEST(CanvasSkinCell, TrueUntilOnePixelOfTheCellChanges) {
    Canvas c;
    c.glyph(3, 4, 'A', 0x23);
    c.glyph(6, 4, 0x416, 0x23);
    std::array<unsigned char, 8> bits{};
    // skin_cell() answers whether a cell's pixels still match its stored character and attribute,
    // and fills in the glyph's eight rows on the way.
    ASSERT_TRUE(c.skin_cell(3, 4, bits));
    EXPECT_EQ(std::vector<unsigned char>(bits.begin(), bits.end()),
              std::vector<unsigned char>(vga_font.begin() + 'A' * 8, vga_font.begin() + 'A' * 8 + 8));
    ASSERT_TRUE(c.skin_cell(6, 4, bits));
    // Character 0x416 is glyph 6 of cyrillic_font, eight bytes to a glyph, so that table counts
    // from 0x410.
    EXPECT_EQ(bits[3], cyrillic_font[6 * 8 + 3]);

    // Each change is made on a copy, which keeps c intact for the next one. Cell 3,4 covers x 24
    // to 31 and y 32 to 39.
    Canvas l = c;
    l.line(31, 39, 31, 39, 5);  // the last pixel of the cell
    EXPECT_FALSE(l.skin_cell(3, 4, bits));
    Canvas f = c;
    f.fill(24, 32, 1, 1, 0);
    EXPECT_FALSE(f.skin_cell(3, 4, bits));
    // A pixel rewritten in the colour it had leaves the cell intact.
    Canvas same = c;
    // The top left pixel of this 'A' is background, so it has colour 2 already.
    same.fill(24, 32, 1, 1, 2);
    EXPECT_TRUE(same.skin_cell(3, 4, bits));
    // Rows after the first difference are not filled in.
    Canvas early = c;
    early.fill(24, 33, 8, 1, 5);
    std::array<unsigned char, 8> marks;
    // 0xAA marks rows that were not written. The fill spoils row 33 - 32 = 1; that row is still
    // stored, with the bits of the font, and row 2 keeps its mark.
    marks.fill(0xAA);
    EXPECT_FALSE(early.skin_cell(3, 4, marks));
    EXPECT_EQ(marks[1], vga_font['A' * 8 + 1]);
    EXPECT_EQ(marks[2], 0xAA);
    for (auto [col, row] : {std::pair{-1, 0}, std::pair{80, 0}, std::pair{0, -1}, std::pair{0, 50}})
        EXPECT_FALSE(c.skin_cell(col, row, bits));
}

TEST(CanvasRecolor, RedrawsTheStoredCharacter) {
    Canvas c;
    c.glyph(5, 5, 'Q', 0x23);
    c.recolor_cell(5, 5, 0x30);
    EXPECT_EQ(char_at(c, 5, 5), unsigned('Q'));
    EXPECT_EQ(attr_at(c, 5, 5), 0x30u);
    EXPECT_EQ(cell_bits(c, 5, 5, c.color(0)), glyph_of(vga_font, 'Q'));
    // With a cell origin the stored character of the shifted cell is used.
    c.origin_col = 2;
    // Column 3 with origin 2 is cell 5, which still holds the 'Q'.
    c.recolor_cell(3, 5, 0x21);
    EXPECT_EQ(attr_at(c, 5, 5), 0x21u);
    // The range test uses the coordinates before the origin; a shifted cell
    // past the edge is left alone.
    const auto attrs = c.attributes;
    // Column 78 passes the range test but shifts to 80, while 80 fails the test at once.
    c.recolor_cell(78, 5, 0x30);
    c.recolor_cell(80, 5, 0x30);
    EXPECT_EQ(c.attributes, attrs);
}

// The published arrow: per row the and-mask and the xor-mask.
const uint16_t arrow_and[16] = {0x3fff, 0x1fff, 0x0fff, 0x07ff, 0x03ff, 0x01ff, 0x00ff, 0x007f,
                                0x003f, 0x007f, 0x01ff, 0x00ff, 0xb0ff, 0xf87f, 0xf87f, 0xfcff};
// Bit 15 is the leftmost column. A set xor bit gives the text colour of the cell beneath, both
// bits clear give its background, and the and bit alone leaves the pixel as it was. In row 11 the
// value 0x4600 sets columns 1, 5 and 6.
const uint16_t arrow_xor[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7c00, 0x7e00, 0x7f00,
                                0x7f80, 0x7f00, 0x7c00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

// The pointer takes its colours from the attributes beneath it, so its tests need a screen on
// which every cell has one. Spaces keep the pixels plain background.
Canvas text_screen(unsigned attr) {
    Canvas c;
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, ' ', attr);
    return c;
}

TEST(CanvasPointer, ArrowAtTheOriginTakesTheColoursOfTheTextBeneath) {
    Canvas c = text_screen(0x21);
    const Canvas before = c;
    c.mouse_cursor(0, 0, MouseCursor::Type::arrow);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool a = arrow_and[y] & (0x8000 >> x), xr = arrow_xor[y] & (0x8000 >> x);
            const uint32_t want = (a && !xr) ? pixel_at(before, x, y) : (xr ? c.color(1) : c.color(2));
            ASSERT_EQ(pixel_at(c, x, y), want) << x << "," << y;
        }
    // The pointer is 16 columns wide, so the column after it must not change.
    for (int y = 0; y < 20; ++y) EXPECT_EQ(pixel_at(c, 16, y), pixel_at(before, 16, y));

    // Over small-font cells (attribute bit 8) it is invisible.
    Canvas s = text_screen(0x121);
    const Canvas s_before = s;
    s.mouse_cursor(0, 0, MouseCursor::Type::arrow);
    EXPECT_EQ(s.pixels, s_before.pixels);

    // Only the part inside the canvas is drawn.
    Canvas e = text_screen(0x21);
    // The arrow's hotspot is its top left pixel. Row 0 is clear in both masks there, so the one
    // visible pixel takes the background colour.
    e.mouse_cursor(639, 399, MouseCursor::Type::arrow);
    EXPECT_EQ(pixel_at(e, 639, 399), e.color(2));
    Canvas n = text_screen(0x21);
    const Canvas n_before = n;
    // Pixel x,y now shows column x + 2 of arrow row y + 1.
    n.mouse_cursor(-2, -1, MouseCursor::Type::arrow);  // row 1 of the arrow at y 0
    EXPECT_EQ(pixel_at(n, 0, 0), n.color(2));            // arrow column 2 of row 1: clear, clear
    EXPECT_EQ(pixel_at(n, 0, 10), n.color(2));           // row 11, column 2: clear, clear
    EXPECT_EQ(pixel_at(n, 3, 10), n.color(1));           // row 11, column 5: xor 0x4600
    EXPECT_EQ(pixel_at(n, 0, 14), pixel_at(n_before, 0, 14));  // row 15, column 2: and 0xfcff
}

TEST(CanvasPointer, NodeCrossSitsOnItsHotspot) {
    Canvas c = text_screen(0x21);
    const Canvas before = c;
    c.mouse_cursor(10, 10, MouseCursor::Type::node);  // top-left (6, 7)
    // Row 3 of the cross (y 10): and 80ff, xor 3e00.
    EXPECT_EQ(pixel_at(c, 6, 10), pixel_at(before, 6, 10));
    // The and-mask 80ff is clear in columns 1 to 7 and the xor-mask 3e00 is set in 2 to 6. That
    // puts the text colour at x 8 to 12 and the background at 7 and 13, while columns 0 and 8, x 6
    // and 14, let the screen through.
    EXPECT_EQ(pixel_at(c, 7, 10), c.color(2));
    for (int x = 8; x <= 12; ++x) EXPECT_EQ(pixel_at(c, x, 10), c.color(1)) << x;
    EXPECT_EQ(pixel_at(c, 13, 10), c.color(2));
    EXPECT_EQ(pixel_at(c, 14, 10), pixel_at(before, 14, 10));
    EXPECT_EQ(pixel_at(c, 10, 9), c.color(1));  // row 2: xor 0800
    EXPECT_EQ(pixel_at(c, 10, 7), pixel_at(before, 10, 7));
}

TEST(CanvasSize, WholeCellsAtLeast640x400KeepingFlatContents) {
    Canvas c;
    c.glyph(79, 49, 'Z', 0x23);
    const auto old_pixels = c.pixels;
    // 700 is cut to 87 whole cells, 696 pixels, and 300 is raised to the minimum of 400.
    c.size(700, 300);
    EXPECT_EQ(c.width, 696);
    EXPECT_EQ(c.height, 400);
    EXPECT_EQ(c.pixels.size(), 696u * 400u);
    EXPECT_EQ(c.attributes.size(), 87u * 50u);
    EXPECT_EQ(c.characters.size(), 87u * 50u);
    // The arrays grow at the end and do not move their contents to new columns. 'Z' was stored at
    // 49 * 80 + 79 = 3999 and stays there, which is column 84 of row 45 once a row has 87 cells,
    // so the old picture no longer lines up until it is drawn again.
    EXPECT_TRUE(std::equal(old_pixels.begin(), old_pixels.end(), c.pixels.begin()));
    EXPECT_EQ(c.characters[3999], unsigned('Z'));
    EXPECT_EQ(c.characters[4000], 0u);
    // A marker: 703 by 407 also cuts to 696 by 400, and the kept value shows that the pixels were
    // left alone.
    c.pixels[5] = 0x123456;
    c.size(703, 407);  // the same size: nothing changes
    EXPECT_EQ(c.width, 696);
    EXPECT_EQ(c.pixels[5], 0x123456u);
    // A width or height below the minimum, even a negative one, is raised to 640 or 400; 1047 by
    // 655 is cut to 130 by 81 cells.
    for (auto [w, h, ew, eh] : {std::array{0, 0, 640, 400}, std::array{-50, 9000, 640, 9000},
                                std::array{1047, 655, 1040, 648}}) {
        Canvas d;
        d.size(w, h);
        EXPECT_EQ(d.width, ew);
        EXPECT_EQ(d.height, eh);
        EXPECT_EQ(d.attributes.size(), std::size_t(ew / 8) * (eh / 8));
    }
}

}  // namespace
}  // namespace vl::ui
