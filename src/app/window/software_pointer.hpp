#pragma once
// The plain skin's own mouse pointer, drawn into the canvas. It keeps the
// canvas pixels it covers, so that a pointer that only moved is put back and
// drawn again in a few hundred pixels, without rendering the page anew; and
// the system pointer's rule over the window (none over the canvas image in
// the plain skin, where the canvas draws its own).
#include <array>
#include <cstddef>
#include <cstdint>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

// A rectangle of canvas pixels, right and bottom excluded; empty when right <= left.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// The union of two boxes (an empty one adds nothing).
PixelBox join(const PixelBox& a, const PixelBox& b);

// The window rectangle that shows canvas box `b` through the viewport
// (rounded outward, so the whole box is covered).
PixelBox window_box(const ui::Viewport& viewport, const PixelBox& b);

class SoftwarePointer {
public:
    // After the canvas was rendered anew: nothing of an earlier pointer is in
    // it; the pointer is drawn at canvas pixel (x, y) when `shown`.
    void draw(ui::Canvas& canvas, bool shown, int x, int y, MouseCursor::Type type);
    // Only the pointer changed since the last draw or move: the kept pixels go
    // back, the pointer is drawn at its new place. Returns the canvas box that
    // changed (empty when nothing did).
    PixelBox move(ui::Canvas& canvas, bool shown, int x, int y, MouseCursor::Type type);
    // The canvas box a pointer of `type` at (x, y) covers in `canvas`.
    static PixelBox cover(const ui::Canvas& canvas, int x, int y, MouseCursor::Type type);
    // The canvas box the pointer covers now (empty while hidden).
    PixelBox box() const { return shown_ ? box_ : PixelBox{}; }
    // Canvas pixels written by draw and move since construction: the paint work the pointer costs.
    std::size_t pixels_written = 0;

private:
    void keep_and_draw(ui::Canvas& canvas, int x, int y, MouseCursor::Type type);
    void put_back(ui::Canvas& canvas);

    bool shown_ = false;
    int x_ = 0, y_ = 0;
    MouseCursor::Type type_ = MouseCursor::Type::arrow;
    PixelBox box_;
    std::array<uint32_t, 16 * 16> kept_{};
};

// The system pointer over the window: the arrow, or none over the canvas
// image in the plain skin (the canvas draws its own there).
enum class SystemPointer { arrow, none };
SystemPointer system_pointer(bool hi_res_skin, const ui::Viewport& viewport, int client_x, int client_y);

// The canvas pixel under client point (x, y); false outside the image.
bool image_point(const ui::Viewport& viewport, int x, int y, int& px, int& py);

}  // namespace vl
