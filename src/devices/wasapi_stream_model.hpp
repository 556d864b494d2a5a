#pragma once
// The device-independent part of the WASAPI backend: divides the shared-mode
// device buffer into the host's blocks, converts host blocks to the device's
// sample format, decides which staged block may go into the device buffer next and
// answers from the device's padding which blocks are heard. No system calls.
#include <cstdint>
#include <vector>

namespace vl {

class WasapiStreamModel {
public:
    struct Geometry {
        uint32_t song_rate = 44100;
        uint32_t device_rate = 44100;
        uint32_t buffer_frames = 512;
        uint32_t block_frames = 128;
        uint32_t block_count = 4;
        uint32_t channels = 2;
        bool float_samples = false;
    };

    struct Block {
        uint32_t state = 0;  // state_free, state_staged or state_written
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t sequence = 0;
    };
    static constexpr uint32_t state_free = 0;
    static constexpr uint32_t state_staged = 1;
    static constexpr uint32_t state_written = 2;
    static constexpr uint32_t none = 0xFFFFFFFFu;

    // Block count and size that tile the device buffer exactly (4, else 3, 2, 1).
    static Geometry choose(uint32_t song_rate, uint32_t device_rate, uint32_t buffer_frames,
                           uint32_t channels, bool float_samples);

    explicit WasapiStreamModel(const Geometry& geometry);

    const Geometry& shape() const { return geometry; }
    uint32_t song_block_frames() const { return song_frames; }
    const Block& block(uint32_t i) const { return blocks.at(i); }
    uint64_t written() const { return written_frames; }

    uint32_t staged_bytes() const;
    uint8_t* staged_pcm(uint32_t i);
    const uint8_t* staged_pcm(uint32_t i) const;

    // Writes block i's staging bytes from block_frames interleaved stereo frames.
    void convert(uint32_t i, const int16_t* pcm);
    void stage(uint32_t i, const int16_t* pcm);
    // The oldest staged block when a whole block fits beside `padding`, else none.
    uint32_t next_pumpable(uint32_t padding) const;
    void mark_pumped(uint32_t i);
    bool block_done(uint32_t i, uint32_t padding) const;
    void complete_block(uint32_t i);
    uint64_t played_song_frames(uint32_t padding) const;

    // Empty-buffer statistics, kept by the backend from its padding readings:
    // a run of empty readings while running and not draining counts once.
    void note_padding(uint32_t padding, bool running, bool draining);
    uint32_t empty_events = 0;
    bool buffer_was_empty = false;

private:
    Geometry geometry;
    uint32_t song_frames = 0;
    std::vector<Block> blocks;
    std::vector<uint8_t> staging;
    uint64_t written_frames = 0;
    uint64_t stage_counter = 0;
};

}  // namespace vl
