#pragma once
// The NFO viewer: a text-art document in a frame with its own character size.
#include <cstdint>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

// Character width (window pixels; the height is twice that) for a document of
// `columns` x `rows` cells in an inner area of width x height pixels.
int32_t nfo_char_width(int32_t width, int32_t height, uint32_t columns, std::size_t rows, int32_t zoom, bool fit);
// First shown line: never past the start of the last full page, never below 0.
int32_t nfo_first_line(int32_t requested, std::size_t rows, int32_t visible);

void draw_nfo(Surface& s, const Canvas& canvas, const Mapping& map);

}  // namespace vl::ui::skin
