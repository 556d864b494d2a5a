// The golden picture of glyphs and box styles (tests/ui/golden/), compared
// pixel by pixel. make_golden.py redraws it on purpose after a deliberate
// change; it is inspected by eye before it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "canvas_support.hpp"

namespace vl::ui {
namespace {

// Every glyph of the screen font and of the small font, Cyrillic through
// host_text, the 30 box styles, sunken fields and drawn buttons of the modern
// look, lines and the pointer.
Canvas golden_picture() {
    Canvas c;
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, ' ', 0x20);
    c.text(1, 0, "Screen font", 0x23);
    for (unsigned n = 0; n < 256; ++n) c.glyph(1 + int(n % 32), 1 + int(n / 32), n, 0x03);
    c.text(35, 0, "Small font", 0x23);
    for (unsigned n = 0; n < 256; ++n) c.glyph(35 + int(n % 32), 1 + int(n / 32), n, 0x108 | 0x0B);
    c.host_text(1, 10, "\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x81\xD0\x96\xD0\x97 "
                       "\xD1\x8F\xD1\x8E\xD1\x91 Gr\xC3\xBC\xC3\x9F\x65 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93 "
                       "\xE4\xB8\xAD\xFF",
                34, 0x21);
    for (int style = 0; style < 30; ++style) {
        const int col = 1 + (style % 10) * 8, row = 12 + (style / 10) * 6;
        c.box(col, row, col + 6, row + 4, style);
        c.text(col + 2, row + 2, std::to_string(style), style >= 12 && style <= 27 ? 0x03 : 0x23);
    }
    c.modern = true;
    c.modern_palette = c.palette;
    const int field_cols[4] = {1, 13, 25, 37};
    const int field_styles[4] = {8, 9, 14, 27};
    for (int k = 0; k < 4; ++k) {
        const int col = field_cols[k], style = field_styles[k];
        c.box(col, 31, col + 9, 33, style);
        c.text(col + 3, 32, "OK", 0x23);
    }
    c.modern = false;
    for (int k = 0; k < 8; ++k) {
        const int dx[8] = {60, 25, -25, -60, -60, -25, 25, 60};
        const int dy[8] = {25, 60, 60, 25, -25, -60, -60, -25};
        c.line(540, 320, 540 + dx[k], 320 + dy[k], unsigned(4 + k % 3));
    }
    c.encoded(2, 37, 0x23,
              {'E', 'n', 'c', 'o', 'd', 'e', 'd', 13, 0xFE, 0x21, 0xFF, 7, 0x2D, 13, 0xFE, 0x03, 'd', 'o', 'n', 'e'});
    c.button_frame(3, 44, 8, false, 0);
    c.text(5, 44, "plain", 0x23);
    c.mouse_cursor(200, 320, MouseCursor::Type::arrow);
    c.mouse_cursor(240, 320, MouseCursor::Type::node);
    return c;
}

// What the picture must show by the screen's rules, checked on the picture itself so that the
// golden file is not the only judge: colours of the default palette widened from 6 to 8 bits by
// hand, the box style table, the screen text encoding, sunken fields and line ends.
TEST(Golden, ThePictureFollowsTheDrawingRules) {
    const Canvas c = golden_picture();
    const uint32_t black = 0x000000, c1 = 0x7D5945, c3 = 0xEBEBCB, c4 = 0xB20055, c5 = 0xFFFF55, c6 = 0x459A49;

    // The screen font: glyph n at 1 + n % 32, 1 + n / 32 in attribute 3 (colour 3 on colour 0).
    for (unsigned n = 0; n < 256; ++n) {
        const int col = 1 + int(n % 32), row = 1 + int(n / 32);
        ASSERT_EQ(test::char_at(c, col, row), n);
        ASSERT_EQ(test::attr_at(c, col, row), 0x03u);
        ASSERT_TRUE(test::cell_two_coloured(c, col, row, c3, black)) << n;
    }
    EXPECT_EQ(test::cell_bits(c, 1 + 0xDB % 32, 1 + 0xDB / 32, c3), (std::array<uint8_t, 8>{255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(test::cell_bits(c, 1 + 0x20, 1 + 1, c3), (std::array<uint8_t, 8>{}));

    // The 30 box styles: glyph/attribute of the corners, edges and interior, top-left first.
    const char* const styles[30] = {
        "80/21 81/21 82/21 83/21 20/23 84/21 85/21 86/21 87/21", "80/23 81/23 82/23 83/23 20/23 84/23 85/23 86/23 87/23",
        "8E/21 8F/21 90/21 91/21 20/23 92/21 93/21 94/21 95/21", "8E/23 8F/23 90/23 91/23 20/23 92/23 93/23 94/23 95/23",
        "80/23 81/23 81/23 83/23 20/23 20/23 83/23 20/23 20/23", "80/21 81/21 81/21 83/21 20/23 20/21 83/21 20/21 20/21",
        "8E/23 8F/23 8F/23 91/23 20/23 20/23 91/23 20/23 20/23", "8E/21 8F/21 8F/21 91/21 20/23 20/21 91/21 20/21 20/21",
        "8B/23 86/23 8A/21 84/23 20/23 83/21 89/21 81/21 88/21", "8B/21 86/21 8A/23 84/21 20/23 83/23 89/23 81/23 88/23",
        "99/23 94/23 98/21 92/23 20/23 91/21 97/21 8F/21 96/21", "99/21 94/21 98/23 92/21 20/23 91/23 97/23 8F/23 96/23",
        "8B/21 86/21 8A/21 84/21 20/03 83/21 89/21 81/21 88/21", "8B/23 86/23 8A/23 84/23 20/03 83/23 89/23 81/23 88/23",
        "99/21 94/21 98/21 92/21 20/03 91/21 97/21 8F/21 96/21", "99/23 94/23 98/23 92/23 20/03 91/23 97/23 8F/23 96/23",
        "80/21 81/21 82/21 83/21 20/03 84/21 85/21 86/21 87/21", "80/23 81/23 82/23 83/23 20/03 84/23 85/23 86/23 87/23",
        "8E/21 8F/21 90/21 91/21 20/03 92/21 93/21 94/21 95/21", "8E/23 8F/23 90/23 91/23 20/03 92/23 93/23 94/23 95/23",
        "80/23 81/23 81/23 83/23 20/03 20/23 83/23 20/23 20/23", "80/21 81/21 81/21 83/21 20/03 20/21 83/21 20/21 20/21",
        "8E/23 8F/23 8F/23 91/23 20/03 20/23 91/23 20/23 20/23", "8E/21 8F/21 8F/21 91/21 20/03 20/21 91/21 20/21 20/21",
        "8B/23 86/23 8A/21 84/23 20/03 83/21 89/21 81/21 88/21", "8B/21 86/21 8A/23 84/21 20/03 83/23 89/23 81/23 88/23",
        "99/23 94/23 98/21 92/23 20/03 91/21 97/21 8F/21 96/21", "99/21 94/21 98/21 92/21 20/03 91/23 97/21 8F/23 96/23",
        "80/23 81/23 8D/21 83/23 20/23 84/21 8C/21 86/21 87/21", "80/21 81/21 8D/21 83/21 20/23 84/23 8C/21 86/23 87/23",
    };
    for (int style = 0; style < 30; ++style) {
        const int col = 1 + (style % 10) * 8, row = 12 + (style / 10) * 6;
        std::istringstream cells(styles[style]);
        for (int k = 0; k < 9; ++k) {
            std::string pair;
            cells >> pair;
            const unsigned glyph = unsigned(std::stoul(pair.substr(0, 2), nullptr, 16));
            const unsigned attr = unsigned(std::stoul(pair.substr(3, 2), nullptr, 16));
            // Corners and edge middles of the 7 x 5 box; the interior cell right below the corner.
            const int x = col + (k % 3 == 0 ? 0 : k % 3 == 1 ? (k == 4 ? 1 : 3) : 6);
            const int y = row + (k / 3 == 0 ? 0 : k / 3 == 1 ? (k == 4 ? 1 : 2) : 4);
            EXPECT_EQ(test::char_at(c, x, y), glyph) << "style " << style << " cell " << k;
            EXPECT_EQ(test::attr_at(c, x, y), attr) << "style " << style << " cell " << k;
        }
    }

    // Sunken fields of the modern look (styles 14 and 27, three rows high): blank cells in
    // attribute 32 over a colour-0 rectangle with colour-1 top and left and colour-3 bottom and
    // right edges.
    for (const int col : {25, 37}) {
        const int left = (col + 1) * 8 - 1, right = (col + 9) * 8, top = 32 * 8 - 4, bottom = 33 * 8 + 3;
        EXPECT_EQ(test::char_at(c, col + 8, 32), 0x20u);
        EXPECT_EQ(test::attr_at(c, col + 8, 32), 32u);
        EXPECT_EQ(test::pixel_at(c, left + 5, top), c1) << col;
        EXPECT_EQ(test::pixel_at(c, left, top + 5), c1) << col;
        EXPECT_EQ(test::pixel_at(c, left + 5, bottom), c3) << col;
        EXPECT_EQ(test::pixel_at(c, right, top + 5), c3) << col;
        EXPECT_EQ(test::pixel_at(c, right - 4, top + 8), black) << col;
    }

    // Encoded text: a line break back to column 2, an attribute change, a run of seven dashes.
    EXPECT_EQ(test::screen_text(c, 2, 37, 7), "Encoded");
    EXPECT_EQ(test::attr_at(c, 2, 37), 0x23u);
    EXPECT_EQ(test::screen_text(c, 2, 38, 8), "------- ");
    EXPECT_EQ(test::attr_at(c, 8, 38), 0x21u);
    EXPECT_EQ(test::screen_text(c, 2, 39, 4), "done");
    EXPECT_EQ(test::attr_at(c, 2, 39), 0x03u);

    // Lines run from the centre to their end points inclusive, in colours 4, 5, 6, 4, ...; the
    // eighth (colour 5) is drawn last over the centre.
    EXPECT_EQ(test::pixel_at(c, 540, 320), c5);
    EXPECT_EQ(test::pixel_at(c, 600, 345), c4);
    EXPECT_EQ(test::pixel_at(c, 565, 380), c5);
    EXPECT_EQ(test::pixel_at(c, 515, 380), c6);
    EXPECT_EQ(test::pixel_at(c, 480, 345), c4);
}

TEST(Golden, GlyphsAndBoxStylesMatchTheInspectedPicture) {
    const Canvas c = golden_picture();
    if (const char* out = std::getenv("VL_UI_WRITE_GOLDEN")) {
        std::ofstream f(out, std::ios::binary);
        const uint32_t size[2] = {uint32_t(c.width), uint32_t(c.height)};
        f.write(reinterpret_cast<const char*>(size), sizeof size);
        for (uint32_t p : c.pixels) {
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            f.write(rgb, 3);
        }
        GTEST_SKIP() << "picture written to " << out;
    }
    const auto golden = test::read_file(test::ui_data("golden.rgb"));
    ASSERT_EQ(golden.size(), 8u + std::size_t(c.width) * c.height * 3);
    ASSERT_EQ(golden[0] | golden[1] << 8, c.width);
    ASSERT_EQ(golden[4] | golden[5] << 8, c.height);
    int differences = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::size_t i = 8 + (std::size_t(y) * c.width + x) * 3;
            const uint32_t want = uint32_t(golden[i]) << 16 | uint32_t(golden[i + 1]) << 8 | golden[i + 2];
            if (test::pixel_at(c, x, y) != want && ++differences <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << test::pixel_at(c, x, y)
                              << ", the golden picture has " << want;
        }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace vl::ui
