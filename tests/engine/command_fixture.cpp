/*
 * Builds one-pattern songs from placed cells and plays them through the engine rig a tick at a
 * time.
 */
#include "command_fixture.hpp"

#include <gtest/gtest.h>

namespace vl::test::command {

std::shared_ptr<VlSong> song_with(const std::vector<PlacedCell>& cells, uint32_t rows, uint8_t flags,
                                  std::vector<SampleSpec> samples) {
    if (samples.empty()) samples.push_back(SampleSpec{});
    auto song = voice::make_voice_song({}, samples, rows, cells);
    song->header[44] |= flags;
    return song;
}

Player::Player(std::shared_ptr<const VlSong> song) : rig(voice::make_rig(std::move(song))) {}

void Player::tick(unsigned n) {
    for (unsigned k = 0; k < n; ++k) rig->tick();
}

uint32_t note_rate(unsigned note, uint32_t c5) {
    // The table is fixed point with 16 fraction bits, so an entry of 0x10000 gives c5 itself; the
    // product needs 64 bits.
    return static_cast<uint32_t>((uint64_t{c5} * note_pitch_table.at(note)) >> 16);
}

}  // namespace vl::test::command
