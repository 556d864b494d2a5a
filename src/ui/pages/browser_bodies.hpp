#pragma once
// The sample browser's control table and its waveform preview.
#include <array>

#include "ui/state/page_states.hpp"

namespace vl {

struct VlSample;

// The 13 controls of the sample browser's record panel, numbered 17..29.
extern const std::array<PageControl, 13> sample_browser_controls;

}  // namespace vl

namespace vl::ui {

// The 248 x 32 preview of `source` (rows top first); with `record`, the loop
// and sustain loop markers of its header on top.
std::array<std::array<bool, 248>, 32> wave_bitmap(const VlSample* source, const VlSample* record);

}  // namespace vl::ui
