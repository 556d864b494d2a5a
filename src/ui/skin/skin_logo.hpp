#pragma once
// The start-up logo, smoothed when the window stretches it.
#include <cstdint>
#include <vector>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui {

// A width x height 0x00RRGGBB image (rows top-down) of a two-colour source
// whose pixel (x, y) is source[y * stride + x]; a source pixel counts as logo
// exactly when it equals foreground. Empty when width x height is 0 or a size
// is negative.
std::vector<uint32_t> smooth_logo(const uint32_t* source, int stride, int source_width, int source_height, int width,
                                  int height, uint32_t foreground, uint32_t background);

}  // namespace vl::ui

namespace vl::ui::skin {

constexpr int logo_width_pixels = 272, logo_height_pixels = 40;

// Top-left cell of the 34 x 5-cell logo block on a canvas of this size.
struct LogoBlock {
    int32_t column = 0, row = 0;
};
LogoBlock logo_block(int canvas_width, int canvas_height);

// Replaces the stretched logo by its smoothed form, through the skin's cache.
void draw_logo(Surface& s, const Canvas& canvas, const Mapping& map, SkinState& st);

}  // namespace vl::ui::skin
