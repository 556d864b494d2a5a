/*
 * Tracks audio blocks on their way through the device buffer. A block goes from free to staged in
 * stage(), to written in mark_pumped() and back to free in complete_block(). Written blocks occupy
 * consecutive ranges on one running frame count, and subtracting the device's padding from that
 * count gives the position played so far. The caller supplies a fresh padding value with each
 * query.
 */
#include "devices/wasapi_stream_model.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vl {

WasapiStreamModel::Geometry WasapiStreamModel::choose(uint32_t song_rate, uint32_t device_rate,
                                                      uint32_t buffer_frames, uint32_t channels,
                                                      bool float_samples) {
    if (song_rate == 0 || device_rate != song_rate || buffer_frames == 0 || channels == 0)
        throw std::runtime_error("Audio stream must use the engine rate; device SRC belongs to Windows");
    Geometry g;
    g.song_rate = song_rate;
    g.device_rate = device_rate;
    g.buffer_frames = buffer_frames;
    g.channels = channels;
    g.float_samples = float_samples;
    // The blocks must fill the buffer without a remainder: 1056 frames give 4 x 264, 441 give 3 x
    // 147, 1022 give 2 x 511 and 1021 a single block. Below 4 frames each block is one frame.
    if (buffer_frames < 4) {
        g.block_count = buffer_frames;
    } else if (buffer_frames % 4 == 0) {
        g.block_count = 4;
    } else {
        g.block_count = buffer_frames % 3 == 0 ? 3 : buffer_frames % 2 == 0 ? 2 : 1;
    }
    g.block_frames = buffer_frames / g.block_count;
    return g;
}

WasapiStreamModel::WasapiStreamModel(const Geometry& g) : geometry(g) {
    if (g.song_rate == 0 || g.device_rate != g.song_rate || g.block_count == 0 || g.channels == 0 ||
        g.block_frames == 0)
        throw std::runtime_error("WASAPI block is smaller than one song frame");
    song_frames = g.block_frames;
    blocks.resize(g.block_count);
    // One contiguous array, block after block: 128 stereo 16-bit frames take 512 bytes, so block 2
    // starts at byte 1024.
    staging.assign(size_t{g.block_count} * staged_bytes(), 0);
}

uint32_t WasapiStreamModel::staged_bytes() const {
    return geometry.block_frames * geometry.channels * (geometry.float_samples ? 4u : 2u);
}

uint8_t* WasapiStreamModel::staged_pcm(uint32_t i) { return staging.data() + size_t{i} * staged_bytes(); }
const uint8_t* WasapiStreamModel::staged_pcm(uint32_t i) const {
    return staging.data() + size_t{i} * staged_bytes();
}

void WasapiStreamModel::convert(uint32_t i, const int16_t* pcm) {
    uint8_t* out = staged_pcm(i);
    const uint32_t channels = geometry.channels;
    for (uint32_t j = 0; j < geometry.block_frames; ++j) {
        const double left = pcm[2 * j];
        const double right = pcm[2 * j + 1];
        for (uint32_t k = 0; k < channels; ++k) {
            // Mono gets the average of both sides; channels beyond the second are silent.
            double value = channels == 1 ? (left + right) * 0.5 : k == 0 ? left : k == 1 ? right : 0.0;
            const size_t index = size_t{j} * channels + k;
            if (geometry.float_samples) {
                const float f = static_cast<float>(value / 32768.0);
                std::memcpy(out + index * 4, &f, 4);
            } else {
                const int16_t s = static_cast<int16_t>(value);  // truncates toward zero
                std::memcpy(out + index * 2, &s, 2);
            }
        }
    }
}

void WasapiStreamModel::stage(uint32_t i, const int16_t* pcm) {
    if (i >= blocks.size() || blocks[i].state != state_free)
        throw std::runtime_error("WASAPI block is not free for staging");
    convert(i, pcm);
    blocks[i].state = state_staged;
    // The sequence number keeps submission order, which the block index does not give once blocks
    // are reused.
    blocks[i].sequence = ++stage_counter;
}

uint32_t WasapiStreamModel::next_pumpable(uint32_t padding) const {
    // The padding is capped so that the unsigned subtraction cannot wrap. With a 512-frame buffer
    // and 128-frame blocks, padding 384 leaves just enough room and 400 leaves 112, which is too
    // little.
    const uint32_t free = geometry.buffer_frames - std::min(padding, geometry.buffer_frames);
    if (free < geometry.block_frames) return none;
    uint32_t best = none;
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].state != state_staged) continue;
        if (best == none || blocks[i].sequence < blocks[best].sequence) best = i;
    }
    return best;
}

void WasapiStreamModel::mark_pumped(uint32_t i) {
    if (i >= blocks.size() || blocks[i].state != state_staged)
        throw std::runtime_error("WASAPI block was not staged for delivery");
    Block& b = blocks[i];
    b.state = state_written;
    b.start = written_frames;
    written_frames += geometry.block_frames;
    b.end = written_frames;
}

bool WasapiStreamModel::block_done(uint32_t i, uint32_t padding) const {
    if (i >= blocks.size() || blocks[i].state != state_written) return false;
    // With 512 frames written and 200 still queued, 312 are played: blocks ending at 128 and 256
    // are done, the one ending at 384 is not. The cap yields 0 rather than a wrapped value when
    // the padding exceeds the written count.
    const uint64_t played = written_frames - std::min<uint64_t>(padding, written_frames);
    return blocks[i].start < blocks[i].end && played >= blocks[i].end;
}

void WasapiStreamModel::complete_block(uint32_t i) {
    if (i >= blocks.size()) return;
    // Clears the block whatever its state, so a staged block that was not yet delivered is
    // dropped. The running frame count is untouched.
    blocks[i] = Block{};
}

uint64_t WasapiStreamModel::played_song_frames(uint32_t padding) const {
    const uint64_t played = written_frames - std::min<uint64_t>(padding, written_frames);
    return played * geometry.song_rate / geometry.device_rate;
}

void WasapiStreamModel::note_padding(uint32_t padding, bool running, bool draining) {
    const bool empty = padding == 0 && running && !draining;
    // Counts the change from not empty to empty, and stops at the maximum instead of wrapping to
    // 0.
    if (empty && !buffer_was_empty && empty_events != 0xFFFFFFFFu) ++empty_events;
    buffer_was_empty = empty;
}

}  // namespace vl
