// Window layouts of the three skins and the mapping of window pixels to cells.
#include <gtest/gtest.h>

#include "ui/canvas/viewport.hpp"

namespace vl::ui {
namespace {

// Each row gives the input sizes in its label, the computed layout and the expected image
// rectangle and canvas. In fit the image is a whole multiple of 640 x 400: 1300x850 has room for
// two, 1280 x 800, and the 20 and 50 pixels left over are halved into left 10 and top 25.
TEST(Viewport, PublishedLayouts) {
    struct Case {
        const char* name;
        Viewport v;
        // left and top turn negative when the image is larger than the window, which crops it
        // evenly: 640 x 400 in 600 x 300 gives (600 - 640) / 2 = -20 and (300 - 400) / 2 = -50.
        int left, top, width, height, canvas_width, canvas_height;
    } cases[] = {
        {"fit 1300x850", Viewport::fit(1300, 850, false), 10, 25, 1280, 800, 640, 400},
        {"fit 1000x600", Viewport::fit(1000, 600, false), 180, 100, 640, 400, 640, 400},
        {"fit 600x300", Viewport::fit(600, 300, false), -20, -50, 640, 400, 640, 400},
        {"adaptive 1300x850", Viewport::adaptive(1300, 850, 0, true), 2, 1, 1296, 848, 648, 424},
        {"adaptive 1000x700", Viewport::adaptive(1000, 700, 0, true), 0, 0, 1000, 700, 1000, 400},
        {"adaptive 1300x850 fixed canvas", Viewport::adaptive(1300, 850, 0, false), 10, 25, 1280, 800, 640, 400},
        {"adaptive zoom 1 on 700x500", Viewport::adaptive(700, 500, 1, true), 2, 2, 696, 496, 696, 496},
        {"adaptive 2000x1000", Viewport::adaptive(2000, 1000, 0, true), 0, 4, 2000, 992, 1000, 496},
        {"adaptive 1000x900", Viewport::adaptive(1000, 900, 0, true), 0, 2, 1000, 896, 1000, 448},
        {"hi_res 1300x850", Viewport::hi_res(1300, 850, 0, true), 0, 0, 1300, 850, 1040, 400},
        {"hi_res 1300x850 fixed grid", Viewport::hi_res(1300, 850, 0, false), 250, 0, 800, 850, 640, 400},
        {"hi_res zoom 1", Viewport::hi_res(1300, 850, 1, true), 0, 1, 1300, 848, 2080, 848},
        {"hi_res small window", Viewport::hi_res(300, 200, 0, true), -50, -100, 400, 400, 640, 400},
        {"hi_res 2000x1200", Viewport::hi_res(2000, 1200, 0, true), 4, 0, 1992, 1200, 1328, 480},
    };
    // The axes may scale differently: adaptive 1000x700 shows 1000 canvas pixels one to one across
    // but stretches 400 to 700 down. In hi_res 1300x850 the canvas of 1040 x 400 is 130 x 50
    // cells, each drawn 10 x 17 window pixels.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.v.left, k.left);
        EXPECT_EQ(k.v.top, k.top);
        EXPECT_EQ(k.v.width, k.width);
        EXPECT_EQ(k.v.height, k.height);
        EXPECT_EQ(k.v.canvas_width, k.canvas_width);
        EXPECT_EQ(k.v.canvas_height, k.canvas_height);
    }
}

TEST(Viewport, PointOnTheLastPixelAndOneBeyond) {
    const Viewport v = Viewport::hi_res(1300, 850, 0, true);
    // -7 can't be a real cell, so finding it again after the refused points shows that point()
    // leaves its outputs alone when it returns false.
    int col = -7, row = -7;
    ASSERT_TRUE(v.point(1299, 849, col, row));
    EXPECT_EQ(col, 129);
    EXPECT_EQ(row, 49);
    col = row = -7;
    // The right and bottom edges are exclusive: with left 0 and width 1300, x = 1299 is the last
    // column of pixels and 1300 is already outside.
    EXPECT_FALSE(v.point(1300, 10, col, row));
    EXPECT_FALSE(v.point(10, 850, col, row));
    EXPECT_FALSE(v.point(-1, 10, col, row));
    EXPECT_EQ(col, -7);
    EXPECT_EQ(row, -7);
    ASSERT_TRUE(v.point(0, 0, col, row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    // 10 x 17 window pixels per cell: pixel 9 is still cell 0, 10 is cell 1.
    ASSERT_TRUE(v.point(9, 16, col, row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    ASSERT_TRUE(v.point(10, 17, col, row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);

    const Viewport f = Viewport::fit(1300, 850, false);  // image 1280x800 at (10, 25)
    // The border around a centred image belongs to no cell. The image covers x from 10 to 10 +
    // 1280 - 1 = 1289, so 9 and 1290 both miss.
    EXPECT_FALSE(f.point(9, 25, col, row));
    ASSERT_TRUE(f.point(1289, 824, col, row));
    EXPECT_EQ(col, 79);
    EXPECT_EQ(row, 49);
    EXPECT_FALSE(f.point(1290, 824, col, row));
    // A cropped image: window pixel (0, 0) lies 20 and 50 pixels into it.
    const Viewport c = Viewport::fit(600, 300, false);
    // At scale 1 a cell is 8 pixels wide and high, so 20 / 8 gives column 2 and 50 / 8 gives row
    // 6.
    ASSERT_TRUE(c.point(0, 0, col, row));
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 6);
}

// Over a sweep of window sizes, zooms and layouts every pixel of the image
// maps to a cell inside the canvas, whose size is whole cells of at least 640 x 400.
TEST(Viewport, EveryImagePixelMapsIntoTheCanvas) {
    int layouts = 0;
    // 25 widths, 18 heights, 4 zooms and 5 kinds make 9000 layouts. The steps 97 and 89 are odd,
    // so sizes that don't divide evenly into cells come up too.
    for (int W = 200; W <= 2600; W += 97)
        for (int H = 150; H <= 1700; H += 89)
            for (int zoom = 0; zoom <= 3; ++zoom)
                for (int kind = 0; kind < 5; ++kind) {
                    Viewport v;
                    switch (kind) {
                        // fit takes no zoom, so this kind repeats the same layout for each of the
                        // four zoom values.
                        case 0: v = Viewport::fit(W, H, false); break;
                        case 1: v = Viewport::adaptive(W, H, zoom, true); break;
                        case 2: v = Viewport::adaptive(W, H, zoom, false); break;
                        case 3: v = Viewport::hi_res(W, H, zoom, true); break;
                        default: v = Viewport::hi_res(W, H, zoom, false); break;
                    }
                    ++layouts;
                    SCOPED_TRACE(::testing::Message() << "kind " << kind << " " << W << "x" << H << " zoom " << zoom);
                    // A cell is 8 x 8 canvas pixels. A remainder here would leave a partial cell
                    // at the edge, and the divisions for cols and rows below would drop it.
                    ASSERT_EQ(v.canvas_width % 8, 0);
                    ASSERT_EQ(v.canvas_height % 8, 0);
                    ASSERT_GE(v.canvas_width, 640);
                    ASSERT_GE(v.canvas_height, 400);
                    const int cols = v.canvas_width / 8, rows = v.canvas_height / 8;
                    // An ASSERT inside the lambda ends only this call, not the test, so the sweep
                    // goes on after a failure. col and row start at -1, so outputs that were never
                    // written fail the range check as well.
                    auto check = [&](int x, int y) {
                        int col = -1, row = -1;
                        ASSERT_TRUE(v.point(x, y, col, row)) << x << "," << y;
                        ASSERT_TRUE(col >= 0 && col < cols && row >= 0 && row < rows) << x << "," << y;
                    };
                    // The mapping is monotone, so the image's edges bound every pixel;
                    // every column and row of the edges is still visited.
                    for (int x = v.left; x < v.left + v.width; ++x) {
                        check(x, v.top);
                        check(x, v.top + v.height - 1);
                    }
                    for (int y = v.top; y < v.top + v.height; ++y) {
                        check(v.left, y);
                        check(v.left + v.width - 1, y);
                    }
                    // Staying inside the canvas is not enough: the last image pixel must reach the
                    // last cell, or some columns or rows could never be pointed at.
                    int col = -1, row = -1;
                    ASSERT_TRUE(v.point(v.left + v.width - 1, v.top + v.height - 1, col, row));
                    EXPECT_EQ(col, cols - 1);
                    EXPECT_EQ(row, rows - 1);
                }
    EXPECT_GT(layouts, 1000);
}

}  // namespace
}  // namespace vl::ui
