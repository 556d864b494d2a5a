#pragma once
// The high-resolution Info page: the channel monitor drawn over each Info
// window (tabs, channel rows, scope grid, focus and master scopes, demo view).
#include <cstdint>
#include <string>
#include <vector>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

// Where a trace reads its samples: one channel of the scope ring (frames
// counted from the oldest), or the output block. Without data every sample is 0.
struct ScopeSource {
    const audio::ChannelScopeFrame* frame = nullptr;  // ring of `channel`
    int32_t channel = 0;
    const std::array<std::array<int16_t, 2048>, 2>* block = nullptr;  // output, when frame is null
    int16_t sample(uint32_t f, unsigned side) const {
        if (frame) return frame->ring[channel & 63][(frame->write_position + f) & 2047][side & 1];
        if (block) return (*block)[side & 1][f & 2047];
        return 0;
    }
};

// Scope data is current: a frame with data while a song plays.
bool scope_data(const Canvas& canvas);
// First frame 1..1023 whose left sample rises above 0 from at most 0; 0 when none.
uint32_t scope_trigger(const ScopeSource& src);
// Gain for a channel peak: 16 at or below 0.001, else 0.8 / peak within 1..16.
double scope_gain(float peak);
// A channel trace is drawn above this peak.
constexpr float scope_trace_floor = 0.0005f;
// The trace's 2n points (x, y, x, y, ...) in r; empty when r is below 4 pixels either way.
std::vector<int32_t> scope_points(const ScopeSource& src, uint32_t trigger, unsigned side, Rect r, double gain);
// Centre line, then (when draw) glow and trace.
void draw_scope(Surface& s, const Canvas& canvas, Rect r, const ScopeSource& src, uint32_t trigger, unsigned side,
                Colour c, double gain, bool draw);

// The Scopes view's grid: columns for a view w canvas pixels wide, rows for n channels.
int32_t scope_grid_columns(int32_t w);
int32_t scope_grid_rows(int32_t n, int32_t columns);
// Canvas rectangle of the scope cell of row k of n.
Rect scope_cell(const Canvas::InfoPanel& p, int32_t k, int32_t n);

// Tab rectangles (canvas) of a panel in a view mode.
Rect info_tab(const Canvas::InfoPanel& p, int32_t mode, int32_t i);

// Mean of left + right over the whole ring, in per cent of full scale.
double scope_dc_percent(const audio::ChannelScopeFrame& f, int32_t channel);
// The Focus view's readout line.
std::string focus_readout(float hold, double dc, uint32_t volume, bool overload);
// The last row with `selected`, or null.
const Canvas::InfoRow* focus_row(const Canvas::InfoPanel& p);

// The demo view's control strip: window rectangles, labels and ids.
struct DemoButton {
    Rect rect;
    const char16_t* label = u"";
    int32_t id = 0;
};
std::array<DemoButton, 4> demo_buttons(Rect strip, int32_t mode);

void draw_info_panels(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m, SkinState& st);

}  // namespace vl::ui::skin
