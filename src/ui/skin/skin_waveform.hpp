#pragma once
// The sample page's waveform plot: loop region, selection, grid, min/max
// waveform, loop flags, markers, cursor and play heads.
#include <cstdint>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

// Sample frames to window x: x0 + W x (p - view_start) / span in signed 64
// bits, without division when the span is 0 or 1.
struct WaveMap {
    int64_t x0 = 0, width = 0;
    uint32_t view_start = 0, view_end = 0;
    int64_t x(uint32_t p) const {
        const int64_t d = int64_t(p) - int64_t(view_start);
        const int64_t span = int64_t(view_end) - int64_t(view_start);
        if (span == 0 || span == 1) return x0 + width * d;
        return x0 + width * d / span;
    }
};

// The columns [first, end) that summary pair i of n covers on a plot W wide from x0.
struct WaveColumns {
    int32_t first = 0, end = 0;
};
WaveColumns wave_columns(int32_t x0, int32_t width, std::size_t i, std::size_t n);

// The loop is shown: its flag bit is set and begin < end.
bool wave_loop_shown(const Canvas::SamplePlot& p);

void draw_waveform(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);

}  // namespace vl::ui::skin
