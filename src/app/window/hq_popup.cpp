/*
 * Scales a size by a ratio in 64-bit arithmetic, rounding the magnitude and putting the sign back
 * last.
 */
#include "app/window/hq_popup.hpp"

#include <cstdlib>

namespace vl::hq {

int mul_div(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const int64_t product = int64_t(number) * numerator;
    // For 15 * 144 / 96 this gives (2160 + 48) / 96 = 23, where plain division would give 22.
    const int64_t half = std::llabs(int64_t(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const int64_t magnitude = (std::llabs(product) + half) / std::llabs(int64_t(denominator));
    return int(negative ? -magnitude : magnitude);
}

}  // namespace vl::hq
