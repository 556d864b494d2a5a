#pragma once
// Where the canvas image lies in the window and how large the canvas must be,
// and the way back from a window pixel to a text cell.
#include <cstdint>

namespace vl::ui {

struct Viewport {
    int32_t left = 0;  // top-left corner of the image in window pixels
    int32_t top = 0;
    int32_t width = 640;  // image size in window pixels
    int32_t height = 400;
    int32_t canvas_width = 640;  // size the canvas must have
    int32_t canvas_height = 400;

    // The plain skin: a 640 x 400 canvas scaled by a whole number.
    static Viewport fit(int W, int H, bool keep_aspect);
    // The plain skin with the adaptive layout: the canvas grows with the window.
    static Viewport adaptive(int W, int H, int zoom, bool grow);
    // The high-resolution skin: cells whose size follows the window.
    static Viewport hi_res(int W, int H, int zoom, bool grow);

    // The text cell under window pixel (x, y); false (col, row untouched) outside the image.
    bool point(int x, int y, int& col, int& row) const;
};

}  // namespace vl::ui
