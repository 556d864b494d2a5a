// Hit tests of the modern Info page: a point at the centre of every control
// the skin draws finds that control, and empty space finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

using ui::Canvas;
using ui::State;

constexpr uint64_t none = 0xFFFFFFFFull;
uint64_t hit(int32_t channel, uint32_t part) { return uint64_t(uint32_t(channel)) | uint64_t(part) << 32; }

// A modern canvas whose panel comes from the Info page drawer itself.
Canvas drawn(int w, int h, const State& s) {
    Canvas c;
    c.size(w, h);
    c.modern = true;
    c.info(s, nullptr);
    return c;
}

State details(uint32_t top, uint32_t height, int mode, uint32_t first = 0) {
    State s;
    s.info_window_count = 1;
    s.info_windows[0] = {0, first, top, height};
    s.info_visual_mode = mode;
    return s;
}

TEST(InfoHit, ChannelRowControlsAtTheirCentres) {
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        State s = details(12, 20, mode, 5);
        s.info_channel = 12;  // inside 5..14: the window keeps its first channel
        const Canvas c = drawn(640, 400, s);
        ASSERT_EQ(c.info_panels.size(), 1u);
        const auto& p = c.info_panels[0];
        ASSERT_EQ(p.rows.size(), 10u);
        const int split = p.split;
        for (int k : {0, 4, 9}) {
            const int ch = p.rows[std::size_t(k)].channel;
            const int y = p.top + 16 + 12 * k + 6;
            EXPECT_EQ(c.info_control_hit(20, y), hit(ch, 0));                 // number, 8..32
            EXPECT_EQ(c.info_control_hit((40 + split - 100) / 2, y), hit(ch, 4));  // meter and name
            EXPECT_EQ(c.info_control_hit(split - 64, y), hit(ch, 3));         // volume slider
            EXPECT_EQ(c.info_control_hit(split - 24, y), hit(ch, 1));         // mute
            EXPECT_EQ(c.info_control_hit(split - 8, y), hit(ch, 2));          // solo
        }
        EXPECT_EQ(p.rows[0].channel, 5);
        // The tab strip is no control.
        EXPECT_EQ(c.info_control_hit(split - 24, p.top + 6), none);
    }
}

TEST(InfoHit, ChannelsViewAreaAndEmptySpace) {
    // 110 rows: the expanded details window shows all 64 channels with room below.
    State s = details(12, 20, 0);
    s.info_expanded = true;
    for (int mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        s.info_visual_mode = mode;
        const Canvas c = drawn(640, 880, s);
        ASSERT_EQ(c.info_panels.size(), 1u);
        const auto& p = c.info_panels[0];
        ASSERT_EQ(p.rows.size(), 64u);
        const int below = p.top + 16 + 12 * 64 + 4;
        ASSERT_LT(below, p.bottom);
        for (int x : {20, p.split - 8, (p.visual_left + p.visual_right) / 2}) EXPECT_EQ(c.info_control_hit(x, below), none);
        const int y = p.top + 16 + 12 * 7 + 6;
        const uint64_t view = c.info_control_hit((p.visual_left + p.visual_right) / 2, y);
        EXPECT_EQ(view, mode == 0 ? hit(7, 0) : none);
        // Left of column 8 only counts when it lies in the view area, which it does not here.
        EXPECT_EQ(c.info_control_hit(4, y), none);
    }
}

TEST(InfoHit, ScopeCellsAtWidths250_600_99) {
    for (int w : {250, 600, 99}) {
        SCOPED_TRACE(w);
        Canvas c;
        c.info_visual_mode = 1;
        Canvas::InfoPanel p;
        p.top = 100;
        p.bottom = 400;
        p.split = 200;
        p.visual_left = 210;
        p.visual_right = 210 + w;
        p.side_left = p.visual_right + 16;
        p.side_right = p.side_left + 100;
        for (int k = 0; k < 12; ++k) {
            Canvas::InfoRow r;
            r.channel = 20 + k;
            p.rows.push_back(r);
        }
        c.info_panels.push_back(p);
        const int f = w < 100 ? 1 : w < 500 ? w / 100 : 4;  // 2, 4 and 1 columns
        EXPECT_EQ(f, w == 250 ? 2 : w == 600 ? 4 : 1);
        const int g = std::max(1, (12 + f - 1) / f);
        const int h = p.bottom - (p.top + 16);
        for (int k = 0; k < 12; ++k) {
            const int col = k % f, row = k / f;
            // The cell as the skin draws it, one pixel inside its share.
            const int x0 = p.visual_left + w * col / f + 1, x1 = p.visual_left + w * (col + 1) / f - 1;
            const int y0 = p.top + 16 + row * h / g + 1, y1 = p.top + 16 + (row + 1) * h / g - 1;
            EXPECT_EQ(c.info_control_hit((x0 + x1) / 2, (y0 + y1) / 2), hit(20 + k, 0)) << k;
        }
        EXPECT_EQ(c.info_control_hit(p.visual_right + 5, 200), none);
    }
}

TEST(InfoHit, TabsAndDemoStrip) {
    const Canvas base = drawn(640, 400, details(12, 20, 0));
    const auto& p = base.info_panels[0];
    for (int mode : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        Canvas c = base;
        c.info_visual_mode = mode;
        const int left = mode == 5 ? 0 : p.visual_left, right = mode == 5 ? p.side_right : p.visual_right;
        const int width = right - left;
        for (int i = 0; i < 5; ++i) {
            const int x = left + (2 * i + 1) * width / 10;
            EXPECT_EQ(c.info_visual_hit(x, p.top + 6), i);
        }
        EXPECT_EQ(c.info_visual_hit(left - 1, p.top + 6), -1);
        EXPECT_EQ(c.info_visual_hit(right, p.top + 6), -1);
        EXPECT_EQ(c.info_visual_hit(left + 5, p.top + 12), -1);
        // The Demo strip: four buttons in the bottom 16 pixel rows.
        const int y = p.bottom - 8;
        const int expect[4] = {6, 7, 8, mode == 4 ? 5 : 4};
        for (int q = 0; q < 4; ++q) {
            const int x = left + (2 * q + 1) * width / 8;
            EXPECT_EQ(c.info_visual_hit(x, y), mode > 3 ? expect[q] : -1) << q;
        }
        if (mode == 5) {
            EXPECT_EQ(c.info_control_hit(20, p.top + 22), none);
        }
    }
    Canvas empty;
    EXPECT_EQ(empty.info_visual_hit(300, 110), -1);
    EXPECT_EQ(empty.info_control_hit(300, 130), none);
}

}  // namespace
}  // namespace vl::test
