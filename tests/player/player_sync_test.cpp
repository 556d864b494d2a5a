// Live synchronisation of the song's instrument records and sample headers
// into a running engine before every tick.
#include <gtest/gtest.h>

#include "engine/music_layout.hpp"
#include "player/song_player.hpp"
#include "player_support.hpp"

namespace vl::test {
namespace {

using audio::music_segment;

TEST(PlayerSync, DeletedInstrumentSlotGetsTheDefaultRecord) {
    auto song = built_song({make_pattern(64)}, {0});
    InstrumentRecord a = default_instrument_record(), b = default_instrument_record();
    a[24] = 100;
    b[24] = 50;
    song->instruments = {a, b};
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, true);
    Core& c = player.engine->core;
    EXPECT_EQ(c.read(8, 0x4000, 512 + 554 + 24), 50u);
    song->instruments.pop_back();
    song->instruments[0][24] = 101;
    std::vector<int16_t> out(2 * 882);
    player.render(out.data(), 882);
    EXPECT_EQ(c.read(8, 0x4000, 512 + 24), 101u);
    EXPECT_EQ(c.read(8, 0x4000, 512 + 554 + 24), 128u);  // the default record
    EXPECT_EQ(player.engine->instruments.size(), 1u);
    // An edit that keeps the count: the slot and the engine's copy follow.
    song->instruments[0][24] = 90;
    player.render(out.data(), 882);
    EXPECT_EQ(c.read(8, 0x4000, 512 + 24), 90u);
    EXPECT_EQ(player.engine->instruments, song->instruments);
}

// The first voice record, where the song's first tick starts the note on row 0.
constexpr uint16_t kFirstVoice = 0x5000;

// Starts `player` on `song` and renders its first tick.
void first_tick(SongPlayer& player, const std::shared_ptr<VlSong>& song) {
    player.start(song, {}, SongPlayer::Mode::song, {}, true);
    std::vector<int16_t> out(2 * 882);
    player.render(out.data(), 882);
    Core& c = player.engine->core;
    ASSERT_EQ(c.read(16, music_segment, kFirstVoice) & 1, 1u);
    ASSERT_EQ(c.read(8, music_segment, kFirstVoice + 54), 0u);
}

TEST(PlayerSync, SampleHeaderEditsReachTheSoundingVoice) {
    auto song = built_song({make_pattern(64, {note_at(0, 0)})}, {0});
    SongPlayer player;
    ASSERT_NO_FATAL_FAILURE(first_tick(player, song));
    Core& c = player.engine->core;
    const uint16_t v = kFirstVoice;
    const uint32_t host = c.read(16, music_segment, v + 56);
    ASSERT_TRUE(player.engine->captures[0].active);
    // A name change is copied into the slot.
    song->samples[0].header[5] = 'x';
    player.tick();
    EXPECT_EQ(c.read(8, 0x4000, 55912 + 5), uint32_t{'x'});
    // Default volume 20 and global volume 32: note volume and sample global volume follow.
    song->samples[0].header[19] = 20;
    song->samples[0].header[17] = 32;
    player.tick();
    EXPECT_EQ(c.read(8, 0x4000, 55912 + 19), 20u);
    EXPECT_EQ(c.read(8, music_segment, v + 34), 20u);
    EXPECT_EQ(c.read(8, music_segment, host + 34), 20u);
    EXPECT_EQ(c.read(8, music_segment, v + 36), 128u * 32 / 64);
    // A loop end change reaches the voice's loop through the loop refresh.
    const uint32_t end = 32;
    song->samples[0].header[56] = static_cast<uint8_t>(end);
    player.tick();
    EXPECT_EQ(c.read(32, music_segment, v + 68), end);
}

// An export promises a song that never changes; the machine's copies of its
// header bytes, sample headers and channel mutes still follow the song at
// every tick, whatever wrote over them in between.
TEST(PlayerSync, UnchangingSongStillRestoresTheSongSegment) {
    auto song = built_song({make_pattern(64, {note_at(0, 0)})}, {0});
    song->samples.push_back(song->samples[0]);
    song->samples[1].header[19] = 33;
    SongPlayer player;
    player.song_unchanging = true;
    ASSERT_NO_FATAL_FAILURE(first_tick(player, song));
    Core& c = player.engine->core;
    const uint16_t v = kFirstVoice;
    const uint32_t sample1 = 55912 + 80;
    struct Poke {
        uint32_t offset, value;
    };
    const Poke pokes[] = {
        {49, 7},                   // mixing volume
        {64 + 0, 32 | 0x80},       // channel 0 muted
        {55912 + 19, 20},          // sample 1's default volume
        {sample1 + 5, 'q'},        // sample 2's name
        {sample1 + 79, 0x5A},      // sample 2's last byte
    };
    for (const Poke& p : pokes) {
        SCOPED_TRACE(p.offset);
        c.write(8, 0x4000, p.offset, p.value);
        if (p.offset == 64) c.write(16, music_segment, v, c.read(16, music_segment, v) | 0x0800);  // muted by it
        player.tick();
        EXPECT_EQ(c.read(8, 0x4000, 49), 48u);
        EXPECT_EQ(c.read(8, 0x4000, 64), 32u);
        for (unsigned k = 0; k < 80; ++k) {
            ASSERT_EQ(c.read(8, 0x4000, 55912 + k), song->samples[0].header[k]) << k;
            ASSERT_EQ(c.read(8, 0x4000, sample1 + k), song->samples[1].header[k]) << k;
        }
        if (p.offset == 64) {
            EXPECT_EQ(c.read(16, music_segment, v) & 0x0800, 0u) << "unmuted again";
        }
        if (p.offset == 55912 + 19) {
            EXPECT_EQ(c.read(8, music_segment, v + 34), song->samples[0].header[19]);
        }
    }
}

}  // namespace
}  // namespace vl::test
