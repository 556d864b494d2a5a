// The pattern area's layout, the cursor movement and scrolling, and the hit
// tests for channel headers and pattern cells, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"
#include "views_frame.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;
using vl::test::set_views;

// The answer of header_channel for a cell outside the channel headers.
constexpr unsigned kNone = 0xFFFFFFFF;

TEST(ViewLayout, Viewport) {
    struct Case {
        bool fixed;
        // Zero asks for no particular count: with fixed channels on, the last case still gets the
        // 7 channels of density 1.
        uint32_t requested;
        int density;
        int width, height;
        int rows, channels, density_after;
        // The request comes back limited: 2 becomes 4, 100 becomes the 10 that fit 86 columns, and
        // 3 becomes 1 in a window 20 wide.
        uint32_t requested_after;
    };
    // Height 60 gives 42 rows, 30 is raised to 32 and 400 is limited to 200. Without a fixed count
    // the density sets the channel width: 14, 11 or 8 columns. With one, the density is chosen to
    // fit: 6 channels in the 80 usable columns would need 84 at density 0 but only 66 at density
    // 1.
    const Case cases[] = {
        {false, 0, 0, 86, 60, 42, 5, 0, 0},   {false, 0, 0, 20, 30, 32, 1, 0, 0},
        {false, 0, 1, 86, 60, 42, 7, 1, 0},   {false, 0, 2, 86, 60, 42, 10, 2, 0},
        {false, 0, 0, 1000, 400, 200, 64, 0, 0}, {false, 0, 0, 5, 10, 32, 1, 0, 0},
        {true, 8, 0, 86, 60, 42, 8, 2, 8},    {true, 2, 0, 86, 60, 42, 4, 0, 4},
        {true, 100, 0, 86, 60, 42, 10, 2, 10}, {true, 3, 0, 20, 30, 32, 1, 0, 1},
        {true, 5, 0, 36, 60, 42, 3, 2, 3},    {true, 6, 0, 86, 60, 42, 6, 1, 6},
        {true, 0, 1, 86, 60, 42, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixed << ' ' << c.requested << ' ' << c.width << 'x' << c.height);
        PatternEditor e;
        // viewport reads these three fields and may rewrite the request and the density, so they
        // are set before the call.
        e.fixed_channels = c.fixed;
        e.requested_channels = c.requested;
        e.density = c.density;
        e.viewport(true, c.width, c.height);
        EXPECT_TRUE(e.hi_res);
        EXPECT_EQ(e.visible_rows, c.rows);
        EXPECT_EQ(e.visible_channels, c.channels);
        EXPECT_EQ(e.density, c.density_after);
        EXPECT_EQ(e.requested_channels, c.requested_after);
        EXPECT_EQ(e.view_width, c.width);
        EXPECT_EQ(e.view_height, c.height);
    }
    // The 80 x 50 layout: 32 rows and the grid channel count.
    PatternEditor e;
    e.viewport(true, 86, 60);
    // A count other than the 5 of a fresh grid, which shows that the 80 x 50 layout takes its
    // channels from this word.
    e.set(1785, 3, 16);
    e.viewport(false, 80, 50);
    EXPECT_FALSE(e.hi_res);
    EXPECT_EQ(e.visible_rows, 32);
    EXPECT_EQ(e.visible_channels, 3);
}

TEST(ViewLayout, ShowChannelsAndDensity) {
    PatternEditor e;
    e.viewport(true, 86, 60);
    e.change_density(1);
    EXPECT_EQ(e.density, 1);
    EXPECT_EQ(e.visible_channels, 7);
    e.change_density(5);
    EXPECT_EQ(e.density, 2);
    EXPECT_EQ(e.visible_channels, 10);
    e.show_channels(0);
    EXPECT_EQ(e.density, 0);
    EXPECT_EQ(e.visible_channels, 5);
    e.fixed_channels = true;
    e.show_channels(8);
    EXPECT_EQ(e.visible_channels, 8);
    EXPECT_EQ(e.density, 2);
    // With fixed channels on, the step is added to the channel count instead of the density: 8 +
    // 1.
    e.change_density(1);
    EXPECT_EQ(e.visible_channels, 9);
    // The count stops at 4, which leaves enough room for density 0 again.
    e.change_density(-10);
    EXPECT_EQ(e.visible_channels, 4);
    EXPECT_EQ(e.density, 0);
    e.change_density(100);
    EXPECT_EQ(e.visible_channels, 10);  // all the window holds
}

TEST(ViewLayout, MoveAndScroll) {
    struct Case {
        int row, channel, column;
        int rows, columns;
        int row_after, channel_after, column_after;
    };
    // Columns are counted across channels, nine fields to each, and stop at the first and last
    // field of the pattern. Two left of channel 1, column 1 is 1 * 9 + 1 - 2 = 8, so channel 0,
    // column 8.
    const Case moves[] = {
        {0, 0, 0, 0, -1, 0, 0, 0},    {0, 0, 8, 0, 1, 0, 1, 0},      {5, 3, 4, 0, 9, 5, 4, 4},
        {5, 63, 0, 0, 100, 5, 63, 8}, {5, 2, 2, -10, -20, 0, 0, 0},  {10, 0, 0, 100, 0, 63, 0, 0},
        {10, 1, 1, 3, -2, 13, 0, 8},
    };
    for (const Case& c : moves) {
        PatternEditor e;
        e.row = c.row, e.channel = c.channel, e.column = c.column;
        e.move(c.rows, c.columns);
        EXPECT_EQ(e.row, c.row_after) << c.rows << ' ' << c.columns;
        EXPECT_EQ(e.channel, c.channel_after) << c.rows << ' ' << c.columns;
        EXPECT_EQ(e.column, c.column_after) << c.rows << ' ' << c.columns;
        // The machine has the new cursor.
        EXPECT_EQ(e.get(270, 16), static_cast<uint32_t>(c.row_after));
        EXPECT_EQ(e.get(276, 16), static_cast<uint32_t>(c.channel_after));
        EXPECT_EQ(e.get(280, 16), static_cast<uint32_t>(c.column_after));
    }
    // Scrolling in the 80 x 50 layout moves the cursor a channel a step.
    PatternEditor e;
    e.channel = 2, e.column = 3;
    e.scroll_channels(1);
    EXPECT_EQ(e.channel, 3);
    EXPECT_EQ(e.column, 3);
    // In hi-res the first channel shown moves, and the cursor with it.
    e.viewport(true, 86, 60);
    e.channel = 2;
    e.left_channel = 0;
    struct Scroll {
        int step, left, channel;
    };
    // The steps run one after another on the same editor, and the cursor stays 2 channels right of
    // the first one shown. The step of 100 is limited to left channel 64 - 5 = 59, which takes the
    // cursor from 5 to 61.
    const Scroll scrolls[] = {{3, 3, 5}, {100, 59, 61}, {-200, 0, 2}, {-1, 0, 2}};
    for (const Scroll& s : scrolls) {
        e.scroll_channels(s.step);
        EXPECT_EQ(e.left_channel, s.left) << s.step;
        EXPECT_EQ(e.channel, s.channel) << s.step;
        EXPECT_EQ(e.get(274, 16), static_cast<uint32_t>(s.left)) << s.step;
    }
}

TEST(ViewLayout, HitTestsOfTheGrid) {
    PatternEditor e;  // 80 x 50, no track views: five grid channels from column 5
    struct Header {
        unsigned x, y, channel;
    };
    const Header headers[] = {{5, 14, 0},      {18, 14, 0},     {19, 14, 1},     {74, 14, 4},
                              {75, 14, kNone}, {4, 14, kNone},  {10, 15, kNone}, {10, 13, kNone}};
    for (const Header& h : headers) EXPECT_EQ(e.header_channel(h.x, h.y), h.channel) << h.x << ',' << h.y;
    e.left_channel = 3;
    EXPECT_EQ(e.header_channel(19, 14), 4u);
    e.left_channel = 62;
    EXPECT_EQ(e.header_channel(19, 14), 60u);  // at most 64 - 5 channels before the first slot
    e.left_channel = 0;

    struct Click {
        unsigned x, y;
        bool hit;
        int row, channel, column;
    };
    const Click clicks[] = {
        {9, 20, true, 5, 0, 2},      {31, 15, true, 0, 1, 8},  {18, 16, true, 1, 0, 8},
        {5, 46, true, 31, 0, 0},     {66, 17, true, 2, 4, 3},  {75, 16, false, 0, 0, 0},
        {10, 14, false, 0, 0, 0},    {10, 47, false, 0, 0, 0}, {4, 20, false, 0, 0, 0},
    };
    for (const Click& c : clicks) {
        PatternEditor f;
        EXPECT_EQ(f.click_pattern(c.x, c.y), c.hit) << c.x << ',' << c.y;
        // A miss expects zeros because it leaves the cursor of a fresh editor where it was.
        EXPECT_EQ(f.row, c.row) << c.x << ',' << c.y;
        EXPECT_EQ(f.channel, c.channel) << c.x << ',' << c.y;
        EXPECT_EQ(f.column, c.column) << c.x << ',' << c.y;
        EXPECT_EQ(f.get(270, 16), static_cast<uint32_t>(c.row));
    }
    // The row is limited to the pattern's last row.
    PatternEditor f;
    f.set(272, 9, 16);
    f.top_row = 0;
    EXPECT_TRUE(f.click_pattern(9, 40));
    EXPECT_EQ(f.row, 9);
}

TEST(ViewLayout, HitTestsBesideViewColumns) {
    PatternEditor e;
    // Each routine gives the channel under the cursor a view, so the cursor is placed before the
    // command.
    for (const auto& [channel, routine] : {std::pair{9, "PEFunction_Ctrl1"}, std::pair{20, "PEFunction_Ctrl4"}}) {
        e.channel = channel;
        e.command(routine);
    }
    // 13 + 3 + 2 + 1 = 19 columns of views at 2 and 16; three grid channels from 24.
    ASSERT_EQ(e.get(1791, 16), 19u);
    ASSERT_EQ(e.get(1785, 16), 3u);
    EXPECT_EQ(e.left_channel, 18);  // the grid followed the cursor to channel 20
    EXPECT_EQ(e.header_channel(24, 14), 18u);
    // The grid columns checked below count from channel 0, so the cursor goes home and reveal
    // scrolls the grid back from 18.
    e.channel = 0;
    e.reveal();
    // The first view covers 2 to 14, the division is at 15 and the second view covers 16 to 18.
    // Three grid slots of 14 columns run from 24 to 65.
    const std::pair<unsigned, unsigned> headers[] = {{1, kNone},  {2, 9},      {14, 9},    {15, kNone},
                                                     {16, 20},    {18, 20},    {19, kNone}, {23, kNone},
                                                     {24, 0},     {38, 1},     {65, 2},    {66, kNone}};
    for (const auto& [x, channel] : headers) EXPECT_EQ(e.header_channel(x, 14), channel) << x;
    struct Click {
        unsigned x;
        bool hit;
        int channel, column;
    };
    // ViewNote's fields start at 0, 2, 1, 2, 1, 2, 0, 1, 2: the last field at
    // or before the clicked cell wins.
    const Click clicks[] = {{9, true, 9, 4},   {14, true, 9, 8},  {16, true, 20, 6}, {17, true, 20, 7},
                            {18, true, 20, 8}, {15, false, 0, 0}, {24, true, 0, 0},  {40, true, 1, 1}};
    for (const Click& c : clicks) {
        // The editor is shared by the clicks, so cursor and grid go back to channel 0 each time;
        // the expected grid channels 0 and 1 rest on that.
        e.channel = 0, e.column = 0, e.row = 0;
        e.reveal();
        EXPECT_EQ(e.click_pattern(c.x, 17), c.hit) << c.x;
        if (c.hit) {
            EXPECT_EQ(e.channel, c.channel) << c.x;
            EXPECT_EQ(e.column, c.column) << c.x;
            EXPECT_EQ(e.row, 2) << c.x;
        }
    }
}

TEST(ViewLayout, HitTestsInHiRes) {
    PatternEditor e;
    e.viewport(true, 86, 60);  // five channels of 14 from column 5
    EXPECT_EQ(e.header_channel(4, 14), kNone);
    EXPECT_EQ(e.header_channel(5, 14), 0u);
    EXPECT_EQ(e.header_channel(74, 14), 4u);
    EXPECT_EQ(e.header_channel(75, 14), kNone);
    e.scroll_channels(10);
    EXPECT_EQ(e.header_channel(19, 14), 11u);
    EXPECT_TRUE(e.click_pattern(19 + 7, 15 + 41));
    EXPECT_EQ(e.channel, 11);
    EXPECT_EQ(e.column, 4);
    EXPECT_EQ(e.row, 41);
    EXPECT_FALSE(e.click_pattern(20, 15 + 42));  // below the 42 rows
    // Eight fixed channels share 80 columns: slots every 10 columns.
    PatternEditor f;
    f.fixed_channels = true;
    f.requested_channels = 8;
    f.viewport(true, 86, 60);
    EXPECT_EQ(f.header_channel(14, 14), 0u);
    EXPECT_EQ(f.header_channel(15, 14), 1u);
    EXPECT_EQ(f.header_channel(84, 14), 7u);
    EXPECT_EQ(f.header_channel(85, 14), kNone);
    // Slot 1 starts at 15, so this is offset 3, shared by fields 2 and 3; the later one wins.
    EXPECT_TRUE(f.click_pattern(18, 15));  // density 2: fields at 0, 2, 3, 3, 4, 4, 5, 6, 6
    EXPECT_EQ(f.channel, 1);
    EXPECT_EQ(f.column, 3);
    EXPECT_TRUE(f.click_pattern(24, 15));
    EXPECT_EQ(f.column, 8);
    // Density 1: eleven columns a channel.
    PatternEditor g;
    g.density = 1;
    g.viewport(true, 86, 60);
    EXPECT_EQ(g.header_channel(16, 14), 1u);
    EXPECT_TRUE(g.click_pattern(16 + 9, 15));
    EXPECT_EQ(g.channel, 1);
    EXPECT_EQ(g.column, 8);
}

TEST(ViewLayout, InvalidViewColumnWord) {
    // The low byte is a channel below 64 and the high byte a view from 0 to 4. These words give
    // view 5, channel 64, channel 128 and view 16.
    for (uint32_t word : {0x0500u, 0x0040u, 0x0080u, 0x1000u}) {
        PatternEditor e;
        e.set(1793, 0x0001, 16);
        e.set(1795, word, 16);
        EXPECT_EQ(failure_of([&] { (void)e.view_columns(); }), "Invalid view column") << word;
        EXPECT_EQ(failure_of([&] { (void)e.render_views(); }), "Invalid view column") << word;
    }
    PatternEditor e;
    e.set(1793, 0x04FF, 16);  // a low byte 255 ends the list whatever its view
    EXPECT_TRUE(e.view_columns().empty());
    // Channel 63 with view 4, the highest valid value of both bytes.
    e.set(1793, 0x043F, 16);
    EXPECT_EQ(e.view_columns().size(), 1u);
}

TEST(ViewLayout, ViewColumnsStartAfterTheGridGap) {
    PatternEditor e;
    set_views(e, {{1, 0}, {2, 4}});
    // With no grid channels the views start at column 5, and without the division the second
    // follows the 13 columns of view 0 directly: 5 + 13 = 18.
    e.set(1785, 0, 16);
    e.set(1790, 0, 8);
    auto c = e.view_columns();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].x, 5u);
    EXPECT_EQ(c[1].x, 18u);
    // With grid channels the views start at column 2, and the division adds one column: 2 + 13 + 1
    // = 16.
    e.set(1785, 2, 16);
    e.set(1790, 1, 8);
    c = e.view_columns();
    EXPECT_EQ(c[0].x, 2u);
    EXPECT_EQ(c[1].x, 16u);
}

TEST(ViewLayout, FieldColumnTable) {
    // One row per density. At density 2 fields 2 and 3, 4 and 5, and 7 and 8 share a column, so a
    // column alone does not name one field.
    const uint32_t want[3][9] = {{0, 2, 4, 5, 7, 8, 10, 11, 12}, {0, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 2, 3, 3, 4, 4, 5, 6, 6}};
    for (uint32_t d = 0; d < 3; ++d)
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(PatternEditor::field_column(d, i), want[d][i]);
    EXPECT_EQ(failure_of([] { (void)PatternEditor::field_column(3, 0); }), "Invalid cursor field");
}

}  // namespace
