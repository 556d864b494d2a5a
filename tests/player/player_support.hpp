#pragma once
// Songs built for the player's tests: sample-mode songs with a looped square
// wave sample and patterns made from placed cells.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "player/song_player.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/pattern_grid.hpp"
#include "support/test_support.hpp"

namespace vl::test {

// A looped square wave of `length` values at full 16-bit scale times `scale`.
inline VlSample square_sample(uint32_t length = 64, double scale = 1.0, bool looped = true) {
    VlSample s;
    s.header = default_sample_header();
    s.header[18] = looped ? 0x11 : 0x01;
    s.sixteen_bit = true;
    for (int k = 0; k < 4; ++k) {
        s.header[48 + k] = static_cast<uint8_t>(length >> (8 * k));
        if (looped) s.header[56 + k] = static_cast<uint8_t>(length >> (8 * k));
    }
    s.pcm.resize(length);
    for (uint32_t i = 0; i < length; ++i)
        s.pcm[i] = static_cast<int16_t>((i < length / 2 ? 32767 : -32768) * scale);
    return s;
}

// Sample mode, speed 6, tempo 125, global volume 128, mix volume 48, stereo,
// centred channels at volume 64, one looped square wave sample.
inline std::shared_ptr<VlSong> built_song(std::vector<VlPattern> patterns, std::vector<uint8_t> orders,
                                          uint32_t speed = 6, uint32_t tempo = 125) {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    h[0] = 'V';
    h[1] = 'O';
    h[2] = 'R';
    h[3] = 'M';
    h[44] = 1;
    h[48] = 128;
    h[49] = 48;
    h[50] = static_cast<uint8_t>(speed);
    h[51] = static_cast<uint8_t>(tempo);
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    song->samples.push_back(square_sample());
    song->patterns = std::move(patterns);
    song->orders = std::move(orders);
    song->midi = default_midi_configuration();
    return song;
}

// A note (C-5) of sample 1 at volume 64 on the given row and channel.
inline PlacedCell note_at(uint32_t row, uint32_t channel, uint8_t note = 60, uint8_t volume = 64) {
    return {row, channel, PatternCell{note, 1, volume, 0, 0}};
}

inline std::shared_ptr<VlSong> corpus_song(const std::filesystem::path& path) {
    return load_song(read_file(path));
}

// Frames of `ticks` engine ticks at a fixed tempo, with the fractional carry.
inline uint64_t tick_frames(uint64_t ticks, uint32_t tempo) {
    double carry = 0;
    uint64_t total = 0;
    for (uint64_t t = 0; t < ticks; ++t) {
        const double x = 110250.0 / tempo + carry;
        const uint32_t n = static_cast<uint32_t>(x);
        carry = x - n;
        total += n;
    }
    return total;
}

// Renders a whole song (until the player stops playing) and returns its frames.
inline std::vector<int16_t> render_all(SongPlayer& player, uint32_t block = 1000, uint64_t cap = 44100 * 600) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(2 * std::size_t{block});
    while (player.playing() && out.size() / 2 < cap) {
        player.render(buffer.data(), block);
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * std::size_t{player.rendered_frames()});
    }
    return out;
}

}  // namespace vl::test
