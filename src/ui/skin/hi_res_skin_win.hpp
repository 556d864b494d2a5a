#pragma once
// The high-resolution presentation of the text screen: every frame is drawn
// at the window's own resolution into a memory bitmap and copied to the
// window. The layout lives in skin_frame.hpp; this object owns the GDI side.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

struct DemoFrame;

// The description of a top-down 32-bit image of width x height.
BITMAPINFO top_down_32(int32_t width, int32_t height);
// The pixels a DC shows in its width x height area as 0x00RRGGBB; empty when
// they cannot be read.
std::vector<uint32_t> read_back(HDC from, int width, int height);
// Copies the canvas, stretched without smoothing, into the width x height area
// of target at (left, top): the plain presentation of a text screen.
void stretch_canvas(HDC target, int left, int top, int width, int height, const ui::Canvas& canvas);

class HiResSkin {
public:
    HiResSkin() = default;
    HiResSkin(const HiResSkin&) = delete;
    HiResSkin& operator=(const HiResSkin&) = delete;
    ~HiResSkin();

    // Draws one frame of width x height and copies it to target at (0, 0);
    // a frame that cannot be drawn leaves target untouched.
    void paint(HDC target, int width, int height, const ui::Canvas& canvas, const ui::Viewport& viewport);
    // Drops the memory bitmap and its DC; fonts, holds and the logo stay.
    void clear_buffer();
    // The demo view's fast path: stretches a new picture into demo_area of the
    // buffer and copies only that rectangle to target.
    void paint_demo(HDC target, const DemoFrame& frame);

    RECT demo_area{};
    RECT meter_area{};
    // The performance counter when the last paint had drawn its frame and
    // began to copy it to the target (for the paint timing log).
    int64_t copy_began = 0;
    HDC memory_dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* pixels = nullptr;  // the bitmap's top-down 0x00RRGGBB pixels
    HGDIOBJ previous_bitmap = nullptr;
    HFONT text_font = nullptr;
    HFONT hex_font = nullptr;
    HFONT label_font = nullptr;
    int32_t buffer_width = 0, buffer_height = 0;
    int32_t font_cell_height = 0, font_cell_width = 0;
    TEXTMETRICW metrics{};
    uint32_t hold_level[64]{};
    int64_t hold_time[64]{};
    std::vector<uint32_t> logo_pixels;
    int32_t logo_width = 0, logo_height = 0;
    uint32_t logo_foreground = 0, logo_background = 0;

private:
    void make_fonts(int cell_height, int cell_width);
};

}  // namespace vl
