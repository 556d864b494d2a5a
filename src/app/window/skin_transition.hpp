#pragma once
// The numbers of the skin change animation: both pictures dissolve into coarse
// blocks, cross-fade and resolve again over 1,200 ms. The GDI side
// (vl::SkinTransition) only applies them.
#include <cstdint>

namespace vl::skin_fade {

inline constexpr uint64_t duration_ms = 1200;
inline constexpr unsigned timer_id = 0x5447;
inline constexpr unsigned timer_period_ms = 16;

// Largest block growth for a client size: 16 below a 384-pixel smaller side,
// 40 above 983, the smaller side / 24 between.
int block_factor(int width, int height);
// Block edge in pixels at t ms: 1 at both ends, factor + 1 at the middle.
int block_size(uint64_t t, int width, int height);
// Share of the new picture at t ms, smoothed: 0 up to 18 % of the run, 1 from 82 %.
double eased(uint64_t t);
// The blend's constant source alpha at t ms.
uint8_t alpha(uint64_t t);
// Whether the transition is over at t ms or because the client size changed.
inline bool finished(uint64_t t, int width, int height, int start_width, int start_height) {
    return t >= duration_ms || width != start_width || height != start_height;
}

}  // namespace vl::skin_fade
