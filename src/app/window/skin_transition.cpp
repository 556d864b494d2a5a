/*
 * Pure arithmetic that turns elapsed milliseconds and a client size into block size and blend
 * alpha, keeping no state between calls.
 */
#include "app/window/skin_transition.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl::skin_fade {

int block_factor(int width, int height) {
    const int side = std::min(width, height);
    if (side < 384) return 16;
    if (side > 983) return 40;
    return side / 24;
}

int block_size(uint64_t t, int width, int height) {
    // The added 1 keeps the result usable as a divisor: an 800 x 600 client at 600 ms gives 25 + 1
    // = 26.
    const double s = std::sin(std::numbers::pi * double(t) / double(duration_ms));
    return int(s * s * block_factor(width, height)) + 1;
}

double eased(uint64_t t) {
    const double p = std::clamp((double(t) / double(duration_ms) - 0.18) / 0.64, 0.0, 1.0);
    return p * p * p * (p * (p * 6 - 15) + 10);
}

uint8_t alpha(uint64_t t) { return uint8_t(std::lround(eased(t) * 255.0)); }

}  // namespace vl::skin_fade
