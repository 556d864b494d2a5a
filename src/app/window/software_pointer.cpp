#include "app/window/software_pointer.hpp"

#include <algorithm>

namespace vl {

PixelBox join(const PixelBox& a, const PixelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

PixelBox window_box(const ui::Viewport& v, const PixelBox& b) {
    if (b.empty() || v.canvas_width <= 0 || v.canvas_height <= 0) return {};
    const auto down = [](int64_t n, int64_t d) { return int((n >= 0 ? n : n - d + 1) / d); };
    const auto up = [](int64_t n, int64_t d) { return int((n >= 0 ? n + d - 1 : n) / d); };
    return {v.left + down(int64_t(b.left) * v.width, v.canvas_width),
            v.top + down(int64_t(b.top) * v.height, v.canvas_height),
            v.left + up(int64_t(b.right) * v.width, v.canvas_width),
            v.top + up(int64_t(b.bottom) * v.height, v.canvas_height)};
}

bool image_point(const ui::Viewport& v, int x, int y, int& px, int& py) {
    if (v.width <= 0 || v.height <= 0) return false;
    if (x < v.left || x >= v.left + v.width || y < v.top || y >= v.top + v.height) return false;
    px = int(int64_t(x - v.left) * v.canvas_width / v.width);
    py = int(int64_t(y - v.top) * v.canvas_height / v.height);
    return true;
}

SystemPointer system_pointer(bool hi_res_skin, const ui::Viewport& v, int x, int y) {
    int px = 0, py = 0;
    if (hi_res_skin || !image_point(v, x, y, px, py)) return SystemPointer::arrow;
    return SystemPointer::none;
}

PixelBox SoftwarePointer::cover(const ui::Canvas& c, int x, int y, MouseCursor::Type type) {
    const std::size_t index = std::min<std::size_t>(std::size_t(type), mouse_cursor_masks.size() - 1);
    const MouseCursorMask& mask = mouse_cursor_masks[index];
    const int left = x - mask.hotspot_x, top = y - mask.hotspot_y;
    return {std::max(left, 0), std::max(top, 0), std::min(left + 16, c.width), std::min(top + 16, c.height)};
}

void SoftwarePointer::keep_and_draw(ui::Canvas& c, int x, int y, MouseCursor::Type type) {
    box_ = cover(c, x, y, type);
    shown_ = true;
    x_ = x;
    y_ = y;
    type_ = type;
    if (box_.empty()) return;
    for (int r = box_.top; r < box_.bottom; ++r)
        for (int col = box_.left; col < box_.right; ++col)
            kept_[std::size_t((r - box_.top) * 16 + (col - box_.left))] = c.pixels[std::size_t(r) * std::size_t(c.width) + std::size_t(col)];
    c.mouse_cursor(x, y, type);
    pixels_written += std::size_t(box_.right - box_.left) * std::size_t(box_.bottom - box_.top);
}

void SoftwarePointer::put_back(ui::Canvas& c) {
    if (!shown_) return;
    shown_ = false;
    if (box_.empty() || box_.right > c.width || box_.bottom > c.height) return;
    for (int r = box_.top; r < box_.bottom; ++r)
        for (int col = box_.left; col < box_.right; ++col)
            c.pixels[std::size_t(r) * std::size_t(c.width) + std::size_t(col)] = kept_[std::size_t((r - box_.top) * 16 + (col - box_.left))];
    pixels_written += std::size_t(box_.right - box_.left) * std::size_t(box_.bottom - box_.top);
}

void SoftwarePointer::draw(ui::Canvas& c, bool shown, int x, int y, MouseCursor::Type type) {
    shown_ = false;
    box_ = {};
    if (shown) keep_and_draw(c, x, y, type);
}

PixelBox SoftwarePointer::move(ui::Canvas& c, bool shown, int x, int y, MouseCursor::Type type) {
    if (shown == shown_ && (!shown || (x == x_ && y == y_ && type == type_))) return {};
    const PixelBox before = box();
    put_back(c);
    if (shown) keep_and_draw(c, x, y, type);
    return join(before, box());
}

}  // namespace vl
