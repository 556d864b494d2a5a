#pragma once
// Output level meters and the K-weighted short-term loudness of what is heard.
#include <array>
#include <cstdint>

namespace vl::audio {

// Short-term loudness (3 s window of 100 ms blocks) at 44,100 Hz.
struct ShortLoudness {
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double step(double x);
    };
    Biquad pre_left, pre_right, high_left, high_right;
    std::array<double, 30> history{};
    uint32_t sample_rate = 0;
    uint32_t frames_per_block = 0;
    int32_t frames = 0;
    uint32_t filled = 0;
    uint32_t ring_index = 0;
    double block_sum = 0;
    double running_sum = 0;
    float loudness;

    ShortLoudness() { reset(); }
    void reset();
    // Feeds `frames` interleaved stereo 16-bit frames.
    void feed(const int16_t* pcm, uint32_t frames);
    bool valid() const { return filled == 30; }
};

struct OutputMeters {
    float peak[2] = {0, 0};
    float hold[2] = {0, 0};
    uint8_t clip[2] = {0, 0};
    float loudness;
    bool loudness_valid = false;
    OutputMeters();
};

// The clip threshold: 32,767 / 32,768 of full scale.
inline constexpr float clip_level = 0.999969482421875f;

// Peak of each channel of a block, 0..1 of full scale (-32,768 counts as 1.0).
std::array<float, 2> block_peaks(const int16_t* pcm, uint32_t frames);

// Moves the level meters on by one block of `frames` frames with peaks `p`.
void advance_meters(OutputMeters& meters, float (&hold_timers)[2], const std::array<float, 2>& p,
                    uint32_t frames);

}  // namespace vl::audio
