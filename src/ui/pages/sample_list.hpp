#pragma once
// The Sample List page (F3): the control table its input shares with the drawer.
#include <array>
#include <cstdint>

#include "song/vl_song.hpp"

namespace vl {

// One control of the sample page: id, kind (2 button, 9 thumb bar, 14 number
// bar, 16 text field, 17 toggle, 18 seven-digit field), focus number, up,
// down, left, right (ids, -1 none, 28 the sample list), col, row, header
// offset, mask, min, max, width, and two unused values (-1).
using SampleControl = std::array<int32_t, 16>;

extern const std::array<SampleControl, 19> sample_main_controls;

namespace ui {

// The sample shown when there is no song or no such sample: "VORS", both
// volumes 64, conversion flag 1, C-5 speed 8363, no data.
const VlSample& default_sample();

}  // namespace ui
}  // namespace vl
