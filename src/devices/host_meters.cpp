/*
 * Measures interleaved 16-bit stereo for display. feed() runs each sample through two filters,
 * sums the squares into 100 ms blocks and keeps the last 30 in a ring, from which the loudness is
 * taken. Separately, advance_meters() moves peak, hold and clip on from per-channel peaks such as
 * block_peaks() returns. Both keep state from call to call, so blocks must come in playing order.
 */
#include "devices/host_meters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vl::audio {

double ShortLoudness::Biquad::step(double x) {
    // Transposed direct form II: z1 and z2 are all that passes from one sample to the next.
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    // Flushed so that the filters stay fast in silence.
    if (std::fabs(z1) < 1e-24) z1 = 0;
    if (std::fabs(z2) < 1e-24) z2 = 0;
    return y;
}

void ShortLoudness::reset() {
    pre_left = pre_right = high_left = high_right = Biquad{};
    history.fill(0);
    sample_rate = 0;
    frames_per_block = 0;
    frames = 0;
    filled = 0;
    ring_index = 0;
    block_sum = 0;
    running_sum = 0;
    loudness = -std::numeric_limits<float>::infinity();
}

void ShortLoudness::feed(const int16_t* pcm, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // reset() leaves the rate at 0, so the first frame after it sets up the filters here.
        if (sample_rate != 44100) {
            reset();
            sample_rate = 44100;
            frames_per_block = 4410;
            // The two K-weighting stages, a high shelf and then a high-pass; the coefficients hold
            // for 44,100 Hz only.
            const Biquad pre{1.5308412300503478, -2.6509799951547297, 1.169079079921587, -1.6636551132560204,
                             0.7125954280732254, 0, 0};
            const Biquad high{1, -2, 1, -1.989169673629796, 0.9891990357870393, 0, 0};
            pre_left = pre_right = pre;
            high_left = high_right = high;
        }
        const double l = high_left.step(pre_left.step(pcm[2 * i] / 32768.0));
        const double r = high_right.step(pre_right.step(pcm[2 * i + 1] / 32768.0));
        block_sum += l * l + r * r;
        if (++frames == static_cast<int32_t>(frames_per_block)) {
            const double m = block_sum / frames_per_block;
            // The oldest block leaves the sum as the new one enters, which saves adding up all 30;
            // unfilled slots hold 0.
            running_sum -= history[ring_index];
            history[ring_index] = m;
            running_sum += m;
            ring_index = (ring_index + 1) % 30;
            filled = std::min<uint32_t>(filled + 1, 30);
            if (filled == 30) {
                const double mean = running_sum / 30;
                // A mean of 0.01 gives 10 * -2 - 0.691 = -20.691. The floor also keeps log10 away
                // from zero and from a slightly negative sum left by rounding.
                loudness = mean > 1e-12 ? static_cast<float>(10 * std::log10(mean) - 0.691)
                                        : -std::numeric_limits<float>::infinity();
            } else {
                loudness = -std::numeric_limits<float>::infinity();
            }
            frames = 0;
            block_sum = 0;
        }
    }
}

OutputMeters::OutputMeters() : loudness(-std::numeric_limits<float>::infinity()) {}

std::array<float, 2> block_peaks(const int16_t* pcm, uint32_t frames) {
    int32_t m[2] = {0, 0};
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) m[c] = std::max(m[c], std::abs(int32_t{pcm[2 * i + c]}));
    return {m[0] / 32768.0f, m[1] / 32768.0f};
}

void advance_meters(OutputMeters& meters, float (&hold_timers)[2], const std::array<float, 2>& p,
                    uint32_t frames) {
    const float dt = static_cast<float>(frames) / 44100.0f;
    // Levels fall tenfold (20 dB) per second whatever the block size: 4,410 frames give dt 0.1 and
    // k about 0.794.
    const float k = std::pow(10.0f, -dt);
    for (int c = 0; c < 2; ++c) {
        meters.peak[c] = std::max(meters.peak[c] * k, p[c]);
        // A peak that reaches the mark restarts its half second of rest; once that has run out,
        // the mark falls like the level, but not below p.
        if (p[c] >= meters.hold[c]) {
            meters.hold[c] = p[c];
            hold_timers[c] = 0.5f;
        } else if (hold_timers[c] > 0) {
            hold_timers[c] = std::max(0.0f, hold_timers[c] - dt);
        } else {
            meters.hold[c] = std::max(meters.hold[c] * k, p[c]);
        }
        // Stays set through later, quieter blocks.
        if (p[c] >= clip_level) meters.clip[c] = 1;
    }
}

}  // namespace vl::audio
