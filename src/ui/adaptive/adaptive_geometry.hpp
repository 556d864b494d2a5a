#pragma once
// Geometry shared by the drawers and the shell's mouse handling: the open
// in-screen menu and the Sample List page at any canvas size. Plain records,
// computed from their arguments alone.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ui/state/state.hpp"

namespace vl::ui {

struct MenuGeometry {
    bool valid = false;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right_end = 0;
    int32_t bottom_end = 0;
    int32_t row_shift = 0;
    int32_t item_left = 0;
    int32_t item_right_end = 0;
    int32_t first_item_row = 0;  // item i covers rows first_item_row + 3i .. + 2
    int32_t item_count = 0;

    MenuGeometry(Page page, bool modern);
};

struct SamplePageLayout {
    // A panel of the 80 x 50 reference drawing and its place on the canvas;
    // stretch is its width on the canvas, 0 for the same width.
    struct Panel {
        int32_t source_col, source_row, width, height, col, row, stretch;
    };

    int32_t columns = 80, rows = 50;
    int32_t list_right = 35;
    int32_t list_rows = 35;
    int32_t play_column = 31;
    int32_t plot_left = 54, plot_right = 77, plot_top = 25, plot_bottom = 30;
    std::array<Panel, 8> panels{};

    SamplePageLayout(int columns, int rows, bool modern);
};

// Low and high frame value per waveform column over frames view_start..view_end
// (8-bit values scaled by 256); every column covers at least one frame while
// frames remain.
using SampleSummary = std::shared_ptr<const std::vector<std::pair<int32_t, int32_t>>>;
SampleSummary summarise_frames(const VlSample& sample, uint32_t view_start, uint32_t view_end, int columns);

}  // namespace vl::ui
