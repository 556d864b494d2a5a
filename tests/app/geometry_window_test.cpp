// Window arithmetic: zoom marks, viewport choice, margin bands, widening,
// help paging, the NFO viewer's cells and the full-screen style.
#include <gtest/gtest.h>

#include <string>

#include "app/window/window_geometry.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::shell {
namespace {

TEST(ZoomMenu, EntriesFollowTheClientArea) {
    struct Case {
        int w, h, setting, largest, shown;
        std::array<bool, 4> enabled;
        unsigned checked;
    };
    const Case cases[] = {
        {2560, 1600, 4, 4, 4, {true, true, true, true}, 8016},
        {2560, 1600, 0, 4, 0, {true, true, true, true}, 8032},
        {1000, 700, 1, 1, 1, {true, false, false, false}, 7968},
        {1000, 700, 3, 1, 0, {true, false, false, false}, 8032},  // too large: Auto checked
        {1300, 850, 2, 2, 2, {true, true, false, false}, 7984},
        {2559, 1600, 4, 3, 0, {true, true, true, false}, 8032},   // below 2,560 only W / 640
        {2560, 1199, 4, 2, 0, {true, true, false, false}, 8032},  // the height limits too
        {300, 200, 1, 1, 1, {true, false, false, false}, 7968},   // at least 1
    };
    for (const Case& c : cases) {
        const ZoomMenu m = zoom_menu(c.w, c.h, c.setting);
        EXPECT_EQ(m.largest, c.largest) << c.w << "x" << c.h;
        EXPECT_EQ(m.shown, c.shown) << c.w << "x" << c.h;
        EXPECT_EQ(m.enabled, c.enabled) << c.w << "x" << c.h;
        EXPECT_EQ(m.checked_command, c.checked) << c.w << "x" << c.h;
    }
}

TEST(ViewportChoice, SkinStartupAndLayoutPickTheMapping) {
    auto same = [](const ui::Viewport& a, const ui::Viewport& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
               a.canvas_width == b.canvas_width && a.canvas_height == b.canvas_height;
    };
    // The start-up screen always fits a 640 x 400 canvas, whatever the skin.
    ui::Viewport v = choose_viewport(1300, 850, {true, true, true, 0});
    EXPECT_EQ(v.width, 1280);
    EXPECT_EQ(v.left, 10);
    EXPECT_EQ(v.canvas_width, 640);
    // Hi-res: cells of 10 x 17 on 1,300 x 850.
    v = choose_viewport(1300, 850, {true, false, true, 0});
    EXPECT_EQ(v.canvas_width, 1040);
    EXPECT_EQ(v.width, 1300);
    EXPECT_EQ(v.height, 850);
    // Plain adaptive: canvas 648 x 424 shown at (2, 1).
    v = choose_viewport(1300, 850, {false, false, true, 0});
    EXPECT_EQ(v.canvas_width, 648);
    EXPECT_EQ(v.canvas_height, 424);
    EXPECT_EQ(v.left, 2);
    EXPECT_EQ(v.top, 1);
    // Plain without the adaptive layout: fitted.
    EXPECT_TRUE(same(choose_viewport(1000, 600, {false, false, false, 3}), ui::Viewport::fit(1000, 600, false)));
    EXPECT_EQ(choose_viewport(1000, 600, {false, false, false, 3}).left, 180);
}

// The hi-res skin's mapping: cells min(8 x zoom or 20, H / 50, W / 50) high
// (at least 8), 5/8 of that wide (5 below 48 / 5), 80 x 50 of them or as many
// as fit with the adaptive layout, centred; the start-up screen fits instead.
TEST(ViewportChoice, HiResSkinTableOfWindowsZoomsAndLayouts) {
    struct Case {
        int w, h, zoom;
        bool adaptive, startup;
        int left, top, width, height, canvas_width, canvas_height;
    };
    const Case cases[] = {
        // 1,300 x 850: cells 10 x 17.
        {1300, 850, 0, true, false, 0, 0, 1300, 850, 1040, 400},
        {1300, 850, 0, false, false, 250, 0, 800, 850, 640, 400},
        {1300, 850, 0, true, true, 10, 25, 1280, 800, 640, 400},
        {1300, 850, 0, false, true, 10, 25, 1280, 800, 640, 400},
        // Zoom 1: cells 5 x 8, 260 x 106 of them.
        {1300, 850, 1, true, false, 0, 1, 1300, 848, 2080, 848},
        // 1,920 x 1,080, zoom 4 limited to 21-pixel cells, 13 wide.
        {1920, 1080, 4, false, false, 440, 15, 1040, 1050, 640, 400},
        // 1,920 x 1,080 auto: cells 12 x 20.
        {1920, 1080, 0, false, false, 480, 40, 960, 1000, 640, 400},
        {1920, 1080, 0, true, false, 0, 0, 1920, 1080, 1280, 432},
        // The smallest client: 8-pixel cells, 5 wide; 128 columns fit.
        {640, 400, 2, true, false, 0, 0, 640, 400, 1024, 400},
        {640, 400, 0, false, false, 120, 0, 400, 400, 640, 400},
        // 800 x 500: cells 6 x 10 (50 / 8), 133 columns.
        {800, 500, 0, true, false, 1, 0, 798, 500, 1064, 400},
    };
    for (const Case& c : cases) {
        const ui::Viewport v = choose_viewport(c.w, c.h, {true, c.startup, c.adaptive, c.zoom});
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " zoom " + std::to_string(c.zoom) +
                                 (c.adaptive ? " adaptive" : "") + (c.startup ? " start-up" : "");
        EXPECT_EQ(v.left, c.left) << what;
        EXPECT_EQ(v.top, c.top) << what;
        EXPECT_EQ(v.width, c.width) << what;
        EXPECT_EQ(v.height, c.height) << what;
        EXPECT_EQ(v.canvas_width, c.canvas_width) << what;
        EXPECT_EQ(v.canvas_height, c.canvas_height) << what;
    }
}

TEST(MarginBands, EachBandOnlyWhenNotEmptyInOrder) {
    // 1,280 x 800 image at (10, 25) in 1,300 x 850: all four.
    std::vector<Band> b = margin_bands(1300, 850, ui::Viewport::fit(1300, 850, false));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], (Band{0, 0, 1300, 25}));
    EXPECT_EQ(b[1], (Band{0, 825, 1300, 850}));
    EXPECT_EQ(b[2], (Band{0, 25, 10, 825}));
    EXPECT_EQ(b[3], (Band{1290, 25, 1300, 825}));
    // 640 x 400 at (180, 0) in 1,000 x 400: left and right only.
    b = margin_bands(1000, 400, ui::Viewport::fit(1000, 400, false));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], (Band{0, 0, 180, 400}));
    EXPECT_EQ(b[1], (Band{820, 0, 1000, 400}));
    // 640 x 400 at (0, 100) in 640 x 600: top and bottom only.
    b = margin_bands(640, 600, ui::Viewport::fit(640, 600, false));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], (Band{0, 0, 640, 100}));
    EXPECT_EQ(b[1], (Band{0, 500, 640, 600}));
    // Exact fit and an image larger than the window (cropped): none.
    EXPECT_TRUE(margin_bands(640, 400, ui::Viewport::fit(640, 400, false)).empty());
    EXPECT_TRUE(margin_bands(600, 300, ui::Viewport::fit(600, 300, false)).empty());
    EXPECT_TRUE(margin_bands(1000, 700, ui::Viewport::adaptive(1000, 700, 0, true)).empty());
}

TEST(MarginColour, WideningMatchesTheCanvasPixels) {
    EXPECT_EQ(widen_vga(0), 0u);
    EXPECT_EQ(widen_vga(1), 4u);
    EXPECT_EQ(widen_vga(32), 130u);
    EXPECT_EQ(widen_vga(63), 255u);
    // The margins must be the very colour the canvas paints with entry 2.
    ui::Canvas canvas;
    for (uint8_t c = 0; c < 64; ++c) {
        canvas.palette[2] = {c, uint8_t(63 - c), uint8_t(c / 2)};
        const uint32_t expected = widen_vga(c) << 16 | widen_vga(uint8_t(63 - c)) << 8 | widen_vga(uint8_t(c / 2));
        EXPECT_EQ(canvas.color(2), expected) << int(c);
    }
}

TEST(HelpPaging, RowsLinesAndTopStayInside) {
    HelpPaging p = help_paging(400, false, true, 20, 200);
    EXPECT_EQ(p.rows, 32u);
    EXPECT_EQ(p.lines, 94u);
    EXPECT_EQ(p.top, 62u);
    p = help_paging(400, true, true, 20, 200);  // hi-res cards: half the rows
    EXPECT_EQ(p.rows, 16u);
    EXPECT_EQ(p.top, 78u);
    p = help_paging(400, true, false, 20, 5);  // page help shorter than the rows
    EXPECT_EQ(p.rows, 32u);
    EXPECT_EQ(p.lines, 20u);
    EXPECT_EQ(p.top, 0u);
    p = help_paging(804, false, false, 300, 7);  // 100 rows - 18, truncated
    EXPECT_EQ(p.rows, 82u);
    EXPECT_EQ(p.top, 7u);
}

TEST(NfoLayout, AutoFitAndFixedZoom) {
    // 1,920 x 1,080 fitted: a 1,280 x 800 image of the 640 x 400 canvas.
    // Area: 1,280 * 624 / 640 - 1,280 * 16 / 640 - 2 = 1,214 wide,
    //       800 * 360 / 400 - 800 * 96 / 400 - 2 = 526 high.
    const ui::Viewport big = ui::Viewport::fit(1920, 1080, false);
    EXPECT_EQ(nfo_layout(big, 1, 1, false, 0), (NfoLayout{12, 24, 21, 0}));  // auto: never above 12
    EXPECT_EQ(nfo_layout(big, 0, 0, false, 0), (NfoLayout{12, 24, 21, 0}));  // no document: 1 x 1
    EXPECT_EQ(nfo_layout(big, 1, 1, true, 0), (NfoLayout{263, 526, 1, 0}));  // fit: 526 / 2
    EXPECT_EQ(nfo_layout(big, 100, 80, true, 0), (NfoLayout{2, 4, 131, 0}));  // rows limit: 526 / 200
    EXPECT_EQ(nfo_layout(big, 400, 80, true, 0), (NfoLayout{1, 2, 263, 137}));  // below 1 -> 1 x 2
    EXPECT_EQ(nfo_layout(big, 100, 80, false, 5), (NfoLayout{5, 10, 52, 48}));
    EXPECT_EQ(nfo_layout(big, 100, 80, false, 40), (NfoLayout{15, 30, 17, 83}));  // 1,214 / 80 below 16
    EXPECT_EQ(nfo_layout(big, 100, 20, false, 40), (NfoLayout{16, 32, 16, 84}));  // zoom above 16 counts 16
    EXPECT_EQ(nfo_layout(big, 10, 600, false, 0), (NfoLayout{2, 4, 131, 0}));   // raw 2: unchanged
    EXPECT_EQ(nfo_layout(big, 10, 160, false, 0), (NfoLayout{7, 14, 37, 0}));
    // Either side of the cap: raw 13 (1,214 / 93) is capped, raw 12 (1,214 / 101) kept, raw 11 too.
    EXPECT_EQ(nfo_layout(big, 10, 93, false, 0), (NfoLayout{12, 24, 21, 0}));
    EXPECT_EQ(nfo_layout(big, 10, 101, false, 0), (NfoLayout{12, 24, 21, 0}));
    EXPECT_EQ(nfo_layout(big, 10, 102, false, 0), (NfoLayout{11, 22, 23, 0}));  // 526 / 22 lines
    EXPECT_EQ(nfo_layout(big, 10, 5000, false, 0).cell_width, 1);  // at least 1
}

TEST(FullscreenStyle, FramePartsGoPopupAndVisibleCome) {
    constexpr uint32_t overlapped_window = 0x00CF0000u, clip_children = 0x02000000u;
    EXPECT_EQ(fullscreen_style(overlapped_window | style_visible), 0x90000000u);
    EXPECT_EQ(fullscreen_style(overlapped_window | style_visible | style_maximize), 0x90000000u);
    EXPECT_EQ(fullscreen_style(overlapped_window | clip_children), 0x92000000u);
}

TEST(PaintFailures, SameErrorIsReportedOnce) {
    PaintFailures f;
    EXPECT_TRUE(f.report("Pattern view table is corrupt"));
    EXPECT_FALSE(f.report("Pattern view table is corrupt"));
    EXPECT_TRUE(f.failing());
    EXPECT_TRUE(f.report("Out of memory"));
    EXPECT_FALSE(f.report("Out of memory"));
    f.succeeded();
    EXPECT_FALSE(f.failing());
    EXPECT_TRUE(f.report("Out of memory"));  // a new failure after a good frame
}

// Only a repaint confined to the demo rectangle of the hi-res Info page's
// demo view, with a picture to show, takes the short way; anything else on
// the screen, or a condition that changes the frame, goes the whole road.
TEST(DemoPaint, OnlyAnUpdateInsideTheDemoRectangleTakesThePicturePath) {
    DemoPaintCase base;
    base.hi_res_skin = true;
    base.page = 19;
    base.visual_mode = 4;
    base.demo_area = {100, 80, 740, 440};
    base.update = {100, 80, 740, 440};
    base.frame = true;
    EXPECT_EQ(demo_paint(base), DemoPaint::picture);
    struct Case {
        const char* what;
        void (*change)(DemoPaintCase&);
        DemoPaint expected;
    };
    const Case cases[] = {
        {"scene mode 5", [](DemoPaintCase& c) { c.visual_mode = 5; }, DemoPaint::picture},
        {"part of the rectangle", [](DemoPaintCase& c) { c.update = {200, 100, 300, 200}; }, DemoPaint::picture},
        {"CRT on", [](DemoPaintCase& c) { c.crt = true; }, DemoPaint::whole},
        {"plain skin", [](DemoPaintCase& c) { c.hi_res_skin = false; }, DemoPaint::whole},
        {"another page", [](DemoPaintCase& c) { c.page = 0; }, DemoPaint::whole},
        {"no demo view", [](DemoPaintCase& c) { c.visual_mode = 3; }, DemoPaint::whole},
        {"a dialog", [](DemoPaintCase& c) { c.dialog = true; }, DemoPaint::whole},
        {"moving", [](DemoPaintCase& c) { c.moving = true; }, DemoPaint::whole},
        {"no picture yet", [](DemoPaintCase& c) { c.frame = false; }, DemoPaint::whole},
        {"no rectangle", [](DemoPaintCase& c) { c.demo_area = {0, 0, 0, 0}; }, DemoPaint::whole},
        {"nothing to paint", [](DemoPaintCase& c) { c.update = {0, 0, 0, 0}; }, DemoPaint::whole},
        {"one pixel outside", [](DemoPaintCase& c) { c.update = {99, 80, 740, 440}; }, DemoPaint::whole},
        {"below it", [](DemoPaintCase& c) { c.update = {100, 80, 740, 441}; }, DemoPaint::whole},
        {"the whole window", [](DemoPaintCase& c) { c.update = {0, 0, 1300, 850}; }, DemoPaint::whole},
    };
    for (const Case& c : cases) {
        DemoPaintCase k = base;
        c.change(k);
        EXPECT_EQ(demo_paint(k), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vl::shell
