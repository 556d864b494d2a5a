// The plain skin's own pointer over a rendered pattern page: a move puts the
// covered pixels back and draws the pointer again, touching no more than one
// cell row of pixels, and leaves the page as the render pass drew it; the
// system pointer's rule and the window rectangle a repaint asks for.
#include <gtest/gtest.h>

#include "app/window/software_pointer.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/state/state.hpp"

namespace {

namespace ui = vl::ui;
using vl::MouseCursor;
using vl::PixelBox;

struct RenderedPage {
    vl::PatternEditor editor;
    ui::State view;
    ui::Canvas canvas;
    RenderedPage() {
        view.page = ui::page_pattern;
        canvas.render(view, editor, editor.song.get());
    }
};

bool inside(const PixelBox& b, int x, int y) { return x >= b.left && x < b.right && y >= b.top && y < b.bottom; }

TEST(SoftwarePointer, MovesTouchOnlyTheirBoxesAndLeaveTheRenderedPage) {
    RenderedPage page;
    ui::Canvas& c = page.canvas;
    const std::vector<uint32_t> clean = c.pixels;
    vl::SoftwarePointer pointer;
    pointer.draw(c, true, 100, 100, MouseCursor::Type::arrow);
    // The pointer as the canvas draws it itself, on a clean copy.
    ui::Canvas reference = c;
    reference.pixels = clean;
    reference.mouse_cursor(100, 100, MouseCursor::Type::arrow);
    EXPECT_EQ(c.pixels, reference.pixels);

    const std::size_t cell_row = std::size_t(c.width) * 8;
    int x = 100, y = 100;
    // Reused by every move: a fresh copy of the page each time costs more than the checks.
    std::vector<uint32_t> before;
    for (int i = 0; i < 1000; ++i) {
        // A walk over the page and past its edges, with a type change now and then.
        x = (x + 37) % (c.width + 40) - 20;
        y = (y + 23) % (c.height + 40) - 20;
        const MouseCursor::Type type = i % 97 == 0 ? MouseCursor::Type::node : MouseCursor::Type::arrow;
        before = c.pixels;
        const std::size_t written = pointer.pixels_written;
        const PixelBox changed = pointer.move(c, true, x, y, type);
        EXPECT_LE(pointer.pixels_written - written, cell_row) << i;
        for (int py = 0; py < c.height; py += 3)
            for (int px = 0; px < c.width; px += 3) {
                const std::size_t at = std::size_t(py) * std::size_t(c.width) + std::size_t(px);
                if (!inside(changed, px, py) && c.pixels[at] != before[at])
                    FAIL() << "move " << i << " changed " << px << "," << py << " outside its box";
                if (!inside(pointer.box(), px, py) && c.pixels[at] != clean[at])
                    FAIL() << "move " << i << " left " << px << "," << py << " unlike the page";
            }
    }
    // Hidden: the page is exactly the render pass's again.
    const PixelBox last = pointer.move(c, false, 0, 0, MouseCursor::Type::arrow);
    EXPECT_FALSE(last.empty());
    EXPECT_TRUE(pointer.box().empty());
    EXPECT_EQ(c.pixels, clean);
    // Nothing moved: nothing to repaint.
    EXPECT_TRUE(pointer.move(c, false, 5, 5, MouseCursor::Type::arrow).empty());
    pointer.draw(c, true, 50, 60, MouseCursor::Type::arrow);
    EXPECT_TRUE(pointer.move(c, true, 50, 60, MouseCursor::Type::arrow).empty());
}

TEST(SoftwarePointer, SystemPointerAndWindowBoxes) {
    // A 640 x 400 canvas shown at twice its size with margins of 40 and 30 pixels.
    ui::Viewport v;
    v.left = 40;
    v.top = 30;
    v.width = 1280;
    v.height = 800;
    v.canvas_width = 640;
    v.canvas_height = 400;
    EXPECT_EQ(vl::system_pointer(false, v, 40, 30), vl::SystemPointer::none);
    EXPECT_EQ(vl::system_pointer(false, v, 1319, 829), vl::SystemPointer::none);
    EXPECT_EQ(vl::system_pointer(false, v, 39, 100), vl::SystemPointer::arrow);  // the margin
    EXPECT_EQ(vl::system_pointer(false, v, 1320, 100), vl::SystemPointer::arrow);
    EXPECT_EQ(vl::system_pointer(true, v, 400, 300), vl::SystemPointer::arrow);  // the hi-res skin
    int px = 0, py = 0;
    ASSERT_TRUE(vl::image_point(v, 41, 33, px, py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 1);
    const PixelBox w = vl::window_box(v, {10, 10, 26, 26});
    EXPECT_EQ(w.left, 60);
    EXPECT_EQ(w.top, 50);
    EXPECT_EQ(w.right, 92);
    EXPECT_EQ(w.bottom, 82);
    // Shrunk (a 1,000 pixel wide window for the 640 canvas): rounded outward.
    v.left = v.top = 0;
    v.width = 1000;
    v.height = 625;
    const PixelBox s = vl::window_box(v, {3, 3, 5, 5});
    EXPECT_EQ(s.left, 4);   // 3 * 1000 / 640 = 4.69, down
    EXPECT_EQ(s.right, 8);  // 5 * 1000 / 640 = 7.81, up
    EXPECT_TRUE(vl::window_box(v, {}).empty());
}

}  // namespace
