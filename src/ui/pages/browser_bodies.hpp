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

// The sample pages' navigation bar: its buttons from column 0 of the last row
// of the 80 x 50 screen; a click on that row acts by its column.
inline constexpr char sample_navigation_bar[] = "[<] [>] [Up] [Home] [Places] [Online]";
inline constexpr int sample_navigation_row = 49;
// Right of the bar, the folder listed: its first 42 characters fill the row
// of the 80 x 50 screen (the adaptive layout gives it the rest of a wider
// row, where the status line may take the cells past these 42).
inline constexpr int sample_folder_column = 38, sample_folder_width = 42;

// The 248 x 32 preview of `source` (rows top first); with `record`, the loop
// and sustain loop markers of its header on top.
std::array<std::array<bool, 248>, 32> wave_bitmap(const VlSample* source, const VlSample* record);

}  // namespace vl::ui
