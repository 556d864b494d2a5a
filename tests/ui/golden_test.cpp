// The golden picture of glyphs and box styles (tests/ui/golden/), compared
// pixel by pixel. make_golden.py redraws it on purpose after a deliberate
// change; it is inspected by eye before it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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
