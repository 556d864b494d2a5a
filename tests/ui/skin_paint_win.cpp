// The skin through GDI: frames painted into a memory DC, checked against the
// font-less buffer surface on every pixel that carries no text, and at the
// coordinates the layout gives for edges, meters and the fader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "skin_support.hpp"
#include "skin_window_support.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/state/page_states.hpp"
#include "ui/skin/skin_buffer.hpp"

namespace vl::ui::skin {
namespace {

using test::view;

using Target = skin_window::DibTarget;

// A canvas without text: frame pieces, lines, a level meter and blocks of colour.
Canvas vector_canvas() {
    Canvas c;
    c.fill(0, 0, 640, 400, 2);
    for (int col = 3; col < 30; ++col) c.glyph(col, 4, 129, 0x13);
    c.glyph(2, 4, 128, 0x13);
    c.glyph(30, 4, 130, 0x13);
    for (int row = 5; row < 12; ++row) {
        c.glyph(2, row, 131, 0x13);
        c.glyph(30, row, 132, 0x13);
        c.glyph(10, row, 168, 0x41);
        c.glyph(11, row, 154, 0x41);
        c.glyph(12, row, 205, 0x51);
        c.glyph(13, row, 175, 0x51);
    }
    c.fill(400, 200, 100, 60, 7);
    c.level_meters.push_back({320, 40, 480, 48, 50, 1, 5});
    return c;
}

TEST(SkinPaint, GdiFrameEqualsTheBufferFrameWithoutText) {
    const Canvas c = vector_canvas();
    const Viewport v = view(20, 10, 1280, 800);
    Target t(1320, 820, 0x123456);
    HiResSkin skin;
    skin.paint(t.dc, 1320, 820, c, v);
    BufferSurface b(1320, 820, buffer_metrics(metrics_for(v, 640, 400)));
    SkinState st;
    draw_frame(b, 1320, 820, c, v, st, 0);
    int differences = 0;
    for (int y = 0; y < 820; ++y)
        for (int x = 0; x < 1320; ++x)
            if (t.at(x, y) != b.at(x, y) && ++differences < 5) ADD_FAILURE() << x << "," << y;
    EXPECT_EQ(differences, 0);
    // A few coordinates by hand: the corner's 2-pixel edges, the line colour
    // (fg + 2 x colour 2) / 3, and the window border in colour 2.
    const Colour line = blend(colour(c, 3), 1, colour(c, 2), 2);
    EXPECT_EQ(t.at(20 + 32, 10 + 64), swap_red_blue(line));
    EXPECT_EQ(t.at(20 + 33, 10 + 79), swap_red_blue(line));
    EXPECT_EQ(t.at(20 + 34, 10 + 66), swap_red_blue(colour(c, 1)));
    EXPECT_EQ(t.at(5, 5), swap_red_blue(colour(c, 2)));
    EXPECT_EQ(skin.hold_level[1], 50u);
}

TEST(SkinPaint, MetersFaderAndFontsAtTheLayoutsCoordinates) {
    Canvas c;
    c.header_band = {100, 8, 300, 16, 128};
    c.level_meters.push_back({80, 40, 160, 48, 64, 0, 5});
    const Viewport v = view(0, 0, 1600, 1000);
    Target t(1600, 1000, 0);
    HiResSkin skin;
    skin.paint(t.dc, 1600, 1000, c, v);
    EXPECT_EQ(skin.font_cell_height, 20);
    EXPECT_EQ(skin.font_cell_width, 20);
    ASSERT_TRUE(skin.text_font && skin.hex_font && skin.label_font);
    LOGFONTW lf{};
    GetObjectW(skin.text_font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -18);
    EXPECT_EQ(lf.lfWidth, 19);
    GetObjectW(skin.hex_font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, 20);
    EXPECT_EQ(lf.lfWidth, 10);
    GetObjectW(skin.label_font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -22);
    // Meter at (200, 100)-(400, 120): inset 4, 25 segments of 8, all lit.
    const uint32_t lit = swap_red_blue(colour(c, 5));
    EXPECT_EQ(t.at(200, 100), swap_red_blue(colour(c, 0)));
    EXPECT_EQ(t.at(200, 104), lit);
    EXPECT_EQ(t.at(205, 110), lit);
    EXPECT_EQ(t.at(206, 110), 0u);
    EXPECT_EQ(t.at(398, 110), swap_red_blue(colour(c, 3)));  // hold marker at the end
    // Fader at value 128: track 257..615 on y 32..35, knob at x 614.
    EXPECT_EQ(t.at(300, 33), swap_red_blue(colour(c, 1)));
    EXPECT_EQ(t.at(612, 36), swap_red_blue(colour(c, 2)));
    EXPECT_EQ(t.at(612, 30), swap_red_blue(colour(c, 3)));
    EXPECT_EQ(t.at(618, 33), swap_red_blue(colour(c, 1)));
}

TEST(SkinPaint, BufferLifetimeEmptyFramesAndTheDemoPath) {
    Canvas c;
    c.fill(0, 0, 640, 400, 4);
    HiResSkin skin;
    Target t(800, 500, 0x00ABCDEF);
    skin.paint(t.dc, 0, 300, c, view(0, 0, 640, 400));
    EXPECT_EQ(skin.memory_dc, nullptr);
    EXPECT_EQ(t.at(10, 10), 0xABCDEFu);

    skin.paint(t.dc, 640, 400, c, view(0, 0, 640, 400));
    const HBITMAP first = skin.bitmap;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t.at(10, 10), swap_red_blue(colour(c, 4)));
    skin.paint(t.dc, 640, 400, c, view(0, 0, 640, 400));
    EXPECT_EQ(skin.bitmap, first);  // same size: the bitmap is kept
    skin.paint(t.dc, 0, 300, c, view(0, 0, 640, 400));
    EXPECT_EQ(skin.bitmap, first);
    EXPECT_EQ(skin.buffer_width, 640);

    c.fill(0, 0, 640, 400, 6);
    skin.paint(t.dc, 800, 500, c, view(80, 50, 640, 400));
    BITMAP info{};
    GetObjectW(skin.bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 800);
    EXPECT_EQ(info.bmHeight, 500);
    EXPECT_EQ(skin.buffer_width, 800);
    EXPECT_EQ(t.at(799, 499), swap_red_blue(colour(c, 2)));  // the whole new frame arrived
    EXPECT_EQ(t.at(400, 250), swap_red_blue(colour(c, 6)));

    // The demo path: nothing while demo_area is empty, then only inside it.
    DemoFrame frame;
    frame.width = 4;
    frame.height = 4;
    frame.pixels.assign(16, 0x00FF8000);
    for (int i = 0; i < 800 * 500; ++i) t.bits[i] = 0x00111111;
    skin.paint_demo(t.dc, frame);
    EXPECT_EQ(t.at(400, 250), 0x111111u);
    skin.demo_area = {100, 100, 200, 160};
    skin.paint_demo(t.dc, frame);
    EXPECT_EQ(t.at(100, 100), 0xFF8000u);
    EXPECT_EQ(t.at(199, 159), 0xFF8000u);
    EXPECT_EQ(t.at(200, 159), 0x111111u);
    EXPECT_EQ(t.at(99, 100), 0x111111u);
    EXPECT_EQ(t.at(150, 160), 0x111111u);

    skin.clear_buffer();
    EXPECT_EQ(skin.memory_dc, nullptr);
    EXPECT_EQ(skin.buffer_width, 0);
    EXPECT_NE(skin.text_font, nullptr);  // fonts stay
    skin.paint_demo(t.dc, frame);        // no buffer: nothing
}

TEST(SkinPaint, AnOpenMenuIsNotPaintedOver) {
    Canvas c;
    c.fill(0, 0, 640, 400, 9);
    c.menu = {true, 20, 10, 60, 40};
    for (int row = 2; row < 48; row += 3) c.help_cards.push_back({row, "Key", "A description of the key"});
    c.pattern_labels.push_back({40, 300, 380, "Channel 1", 0, 1, 0});
    c.pattern_labels.push_back({308, 600, 380, "Channel 2", 0, 0, 1});
    c.header_presentation.shown = true;
    c.header_extras.width = 1;
    const Viewport v = view(0, 0, 1280, 800);
    Target t(1280, 800, 0);
    HiResSkin skin;
    skin.paint(t.dc, 1280, 800, c, v);
    const uint32_t menu = c.color(9);
    for (int y = 160; y < 640; ++y)
        for (int x = 320; x < 960; ++x) ASSERT_EQ(t.at(x, y), menu) << x << "," << y;
    int outside = 0;
    for (int x = 0; x < 1280; ++x) outside += t.at(x, 710) != menu;
    EXPECT_GT(outside, 0);  // the cards do paint beside the menu
}

}  // namespace
}  // namespace vl::ui::skin
