#pragma once
#include <cstdint>

namespace vl::audio {

// What the screen's channel scopes draw from: per host channel the last 2,048
// stereo frames and a peak meter with hold and overload mark.
struct ChannelScopeFrame {
    int16_t ring[64][2048][2];
    float peak[64];
    float hold[64];
    uint8_t overload[64];
    uint32_t write_position;
    uint64_t sequence;
};

// The whole scope buffer: the public frame followed by the mixer's private
// accumulators. Allocate it value-initialised (all zero).
struct ScopeBuffer {
    ChannelScopeFrame frame;
    int64_t accumulator[64][2048][2];
    int64_t pending[64][32][2];
    float hold_time[64];
    float overload_time[64];
    uint32_t block_frames;
    uint32_t first_frame;
    // Channels that received anything this block; the others stay all zero.
    uint8_t touched[64];

    // Adds d to frame g (0-based in the block) and side s of channel c.
    void contribute(uint32_t c, uint64_t g, uint32_t s, int64_t d) {
        touched[c] = 1;
        if (g >= first_frame && g < block_frames) {
            accumulator[c][(frame.write_position + g) & 2047][s] += d;
        } else if (g >= block_frames && g < uint64_t{block_frames} + 32) {
            pending[c][g - block_frames][s] += d;
        }
    }
};

}  // namespace vl::audio
