// Volume and panning commands played through the rig: the note volume, the
// channel volume, the global volume and the pan after every tick of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

// Six expected values cover one row, which lasts six ticks in these songs.
struct SlideCase {
    const char* name;
    uint8_t volume;                 // volume byte of the note
    uint8_t parameter;              // of D
    std::array<int, 6> expected;    // note volume after ticks 0..5 of the row
    bool still_sliding;             // channel flag bit 0 after the row
};

// The parameter's two nibbles pick the form. With one nibble at 0, the other is a step up (high)
// or down (low) taken per tick. With a low nibble of F the high nibble is a fine step up, and with
// a high nibble of F the low nibble is a fine step down, each taken once on tick 0. So D3F on 63
// would reach 66 and is capped at 64. A step of 15 per tick starts on tick 0 already: D0F turns 40
// into 25, 10, 0.
TEST(CommandVolume, VolumeSlideTicksFineFormsAndLimits) {
    const SlideCase cases[] = {
        {"D01 slides down from the second tick", 10, 0x01, {10, 9, 8, 7, 6, 5}, true},
        {"D0F slides at once and stops at 0", 40, 0x0F, {25, 10, 0, 0, 0, 0}, false},
        {"DF0 slides at once and stops at 64", 40, 0xF0, {55, 64, 64, 64, 64, 64}, false},
        {"D20 stops only when it clamps", 60, 0x20, {60, 62, 64, 64, 64, 64}, false},
        {"DFF is a fine slide up by 15", 20, 0xFF, {35, 35, 35, 35, 35, 35}, false},
        {"D3F fine up is capped at 64", 63, 0x3F, {64, 64, 64, 64, 64, 64}, false},
        {"DF4 fine down stops at 0", 2, 0xF4, {0, 0, 0, 0, 0, 0}, false},
        {"D23 does nothing", 20, 0x23, {20, 20, 20, 20, 20, 20}, false},
    };
    for (const SlideCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets its own song and player, so neither slide memory nor flags carry over
        // from the case before.
        Player p(song_with({{0, 0, cell(60, 1, k.volume, D, k.parameter)}}));
        for (unsigned t = 0; t < 6; ++t) {
            p.tick();
            SCOPED_TRACE(testing::Message() << "tick " << t);
            // A fatal check, because the reads below need a voice; a failure here also skips the
            // remaining cases.
            ASSERT_TRUE(p.has_voice());
            // The volume is held in three places, two in the voice and one in the channel. All
            // three must follow the slide on the same tick, or a later read of one would see a
            // stale level.
            EXPECT_EQ(p.voice().b(vr::note_volume), uint32_t(k.expected[t]));
            EXPECT_EQ(p.voice().b(vr::tick_volume), uint32_t(k.expected[t]));
            EXPECT_EQ(p.ch(cf::note_volume), uint32_t(k.expected[t]));
        }
        // Reaching a limit ends the slide for the row: D20 goes 60, 62, 64 and clears the flag,
        // while D01 is still above 0 after tick 5 and keeps it. Fine slides leave it clear, as
        // nothing remains to do per tick.
        EXPECT_EQ((p.flags() & hc::tick_with_voice) != 0, k.still_sliding);
        // The parameter is remembered even when it has no effect, as with D23.
        EXPECT_EQ(p.ch(cf::d_memory), k.parameter);
    }
}

TEST(CommandVolume, ZeroParameterReusesTheSlideMemory) {
    // Row 1 neither restarts the note nor sets a volume, so its slide continues from where row 0
    // ended.
    Player p(song_with({{0, 0, cell(60, 1, 60, D, 0x04)}, {1, 0, cell(253, 0, 255, D, 0x00)}}));
    p.tick(6);
    // Tick 0 holds and the other five ticks take 4 each: 60 - 5 * 4 = 40.
    EXPECT_EQ(p.voice().b(vr::note_volume), 40u);
    // The value 40 comes twice in a row, at the end of row 0 and on tick 0 of row 1, because a
    // remembered slide also skips the first tick.
    const int expected[] = {40, 36, 32, 28, 24, 20};
    for (int t = 0; t < 6; ++t) {
        p.tick();
        EXPECT_EQ(p.voice().b(vr::note_volume), uint32_t(expected[t])) << "tick " << t;
    }
    // A parameter of 0 reads the memory and must not overwrite it, or a third D00 would find
    // nothing to repeat.
    EXPECT_EQ(p.ch(cf::d_memory), 0x04u);
}

// The memory has to be stored before the check for a voice, so that a later note can reuse it. The
// per-tick flag stays clear because there is nothing to slide.
TEST(CommandVolume, SlideWithoutVoiceOnlyStoresItsMemory) {
    Player p(song_with({{0, 0, cell(253, 0, 255, D, 0x05)}}));
    p.tick(3);
    EXPECT_FALSE(p.has_voice());
    EXPECT_EQ(p.ch(cf::d_memory), 0x05u);
    EXPECT_EQ(p.flags() & hc::tick_with_voice, 0u);
}

// Selects both the header byte that receives the start value and the place read() takes the result
// from.
enum class Field { channel_volume, global_volume, pan };

struct SetCase {
    const char* name;
    uint8_t command, parameter;
    Field field;
    int start;                    // channel volume, global volume or channel pan of the song
    // Tick 0 shows what happens at row start, tick 1 the first per-tick step, and tick 5 the total
    // of the row with its limits.
    std::array<int, 3> expected;  // after ticks 0, 1 and 5
    uint16_t memory = 0;          // channel field that keeps the parameter (0: none)
};

// Besides returning the channel's value, this checks that the voice's copies agree with it, so it
// can only be used while the channel has a voice.
int read(Player& p, Field f) {
    switch (f) {
    case Field::channel_volume:
        EXPECT_EQ(p.voice().b(vr::channel_volume), p.ch(hc::channel_volume));
        return int(p.ch(hc::channel_volume));
    case Field::global_volume: return int(p.rig->b(mv::global_volume));
    case Field::pan:
        EXPECT_EQ(p.voice().b(vr::pan), p.ch(hc::pan));
        // Byte 43 is the base pan that panbrello swings around. It equals the current pan here
        // because no case in this table uses panbrello.
        EXPECT_EQ(p.voice().b(43), p.ch(hc::pan));
        return int(p.ch(hc::pan));
    }
    return -1;
}

// The commands share nibble forms but not directions. NFF goes up by 15 while WFF goes down, and
// P's high nibble moves left. W0F also waits for tick 1, unlike D0F: 120, 105, then 120 - 5 * 15 =
// 45. Set commands ignore values above their limit (M41, V81), whereas slides clamp, as in W9F:
// 120 + 9 = 129 becomes 128. A pan of 100 marks surround, lies outside 0..64 and is left alone by
// P.
TEST(CommandVolume, ChannelGlobalAndPanCommands) {
    const SetCase cases[] = {
        {"M20 sets the channel volume", M, 0x20, Field::channel_volume, 64, {32, 32, 32}},
        {"M41 is ignored", M, 0x41, Field::channel_volume, 50, {50, 50, 50}},
        {"N01 slides the channel volume down", N, 0x01, Field::channel_volume, 64, {64, 63, 59}, cf::n_memory},
        {"N10 holds at 64", N, 0x10, Field::channel_volume, 62, {62, 63, 64}, cf::n_memory},
        {"NFF is a fine slide up by 15", N, 0xFF, Field::channel_volume, 40, {55, 55, 55}, cf::n_memory},
        {"NF2 is a fine slide down", N, 0xF2, Field::channel_volume, 1, {0, 0, 0}, cf::n_memory},
        {"V40 sets the global volume", V, 0x40, Field::global_volume, 128, {64, 64, 64}},
        {"V80 sets 128", V, 0x80, Field::global_volume, 20, {128, 128, 128}},
        {"V81 is ignored", V, 0x81, Field::global_volume, 20, {20, 20, 20}},
        {"W9F on 120 gives 128", W, 0x9F, Field::global_volume, 120, {128, 128, 128}, cf::w_memory},
        {"W5F is a fine slide up by 5", W, 0x5F, Field::global_volume, 100, {105, 105, 105}, cf::w_memory},
        {"WFF slides down by 15 at once", W, 0xFF, Field::global_volume, 120, {105, 105, 105}, cf::w_memory},
        {"W10 slides up per tick", W, 0x10, Field::global_volume, 120, {120, 121, 125}, cf::w_memory},
        {"W0F slides down per tick", W, 0x0F, Field::global_volume, 120, {120, 105, 45}, cf::w_memory},
        {"W05 holds at 0", W, 0x05, Field::global_volume, 8, {8, 3, 0}, cf::w_memory},
        {"W20 holds at 128", W, 0x20, Field::global_volume, 125, {125, 127, 128}, cf::w_memory},
        {"XFF gives 64", X, 0xFF, Field::pan, 32, {64, 64, 64}},
        {"X80 gives 32", X, 0x80, Field::pan, 0, {32, 32, 32}},
        {"S8F gives 64", S, 0x8F, Field::pan, 32, {64, 64, 64}},
        {"S80 gives 0", S, 0x80, Field::pan, 32, {0, 0, 0}},
        {"S88 gives 34", S, 0x88, Field::pan, 0, {34, 34, 34}},
        {"S91 sets surround", S, 0x91, Field::pan, 32, {100, 100, 100}},
        {"S92 does nothing", S, 0x92, Field::pan, 32, {32, 32, 32}},
        {"PFF is a fine slide left by 15", P, 0xFF, Field::pan, 32, {17, 17, 17}, cf::p_memory},
        {"PF3 is a fine slide right", P, 0xF3, Field::pan, 63, {64, 64, 64}, cf::p_memory},
        {"P10 slides left per tick", P, 0x10, Field::pan, 32, {32, 31, 27}, cf::p_memory},
        {"P04 slides right and holds at 64", P, 0x04, Field::pan, 60, {60, 64, 64}, cf::p_memory},
        {"PFF on a surround voice does nothing", P, 0xFF, Field::pan, 100, {100, 100, 100}, cf::p_memory},
        {"P10 on a surround voice does nothing", P, 0x10, Field::pan, 100, {100, 100, 100}, cf::p_memory},
    };
    for (const SetCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto song = song_with({{0, 0, cell(60, 1, 64, k.command, k.parameter)}});
        // The start value goes into the header before the player is built, since the engine works
        // from the song data written at construction. The offsets are those of channel 0's volume,
        // the global volume and channel 0's pan.
        if (k.field == Field::channel_volume) song->header[128] = uint8_t(k.start);
        if (k.field == Field::global_volume) song->header[48] = uint8_t(k.start);
        if (k.field == Field::pan) song->header[64] = uint8_t(k.start);
        Player p(song);
        p.tick();
        EXPECT_EQ(read(p, k.field), k.expected[0]) << "tick 0";
        p.tick();
        EXPECT_EQ(read(p, k.field), k.expected[1]) << "tick 1";
        p.tick(4);
        EXPECT_EQ(read(p, k.field), k.expected[2]) << "tick 5";
        if (k.memory) {
            EXPECT_EQ(p.ch(k.memory), k.parameter);
        }
    }
}

// A global volume change affects voices of other channels too: the command sits on channel 1 while
// the note plays on channel 0.
TEST(CommandVolume, GlobalVolumeMarksEveryVoiceForRecalculation) {
    Player p(song_with({{0, 0, cell(60, 1)}, {1, 1, cell(253, 0, 255, V, 0x30)}}));
    p.tick(6);
    // The volume pass would clear the marks again within the tick.
    p.rig->core.bind(FarAddress(music_segment, ro::update_samples), Routine([](Core&) {}), 0);
    const uint16_t v = uint16_t(p.rig->ch_w(0, hc::voice));
    // Both mark bits are cleared first, so finding them set after the tick proves that the command
    // set them.
    p.rig->set_w(v, p.rig->w(v) & ~0x12u);
    // Record 200 plays nothing; with its word zeroed, the expected result is exactly the two bits.
    p.rig->set_w(vr::record(200), 0);
    p.tick();
    EXPECT_EQ(p.rig->b(mv::global_volume), 0x30u);
    EXPECT_EQ(p.rig->w(v) & 0x12u, 0x12u);
    EXPECT_EQ(p.rig->w(vr::record(200)), 0x12u) << "every record up to the voice count";
}

TEST(CommandVolume, PanSlideMemoryAndRepeatOfTheLastSCommand) {
    // P with 0 reuses P's memory; S00 repeats S91 in full.
    Player p(song_with({{0, 0, cell(60, 1, 160, P, 0x02)}, {1, 0, cell(253, 0, 255, P, 0)},
                        {2, 0, cell(253, 0, 160, S, 0x91)}, {3, 0, cell(253, 0, 160, S, 0)}}));
    // A volume byte of 128 + n sets pan n, so 160 gives 32. Five ticks of 2 then make 42.
    p.tick(6);
    EXPECT_EQ(p.ch(hc::pan), 32u + 10);
    p.tick(6);
    EXPECT_EQ(p.ch(hc::pan), 42u + 10);
    p.tick(1);
    EXPECT_EQ(p.ch(hc::pan), 100u);
    // This ends on the first tick of row 3. Its volume byte 160 asks for pan 32 again, so 100
    // shows that S00 really ran S91 and did not just leave the old pan.
    p.tick(6);
    EXPECT_EQ(p.ch(hc::pan), 100u) << "S00 after S91";
    EXPECT_EQ(p.ch(cf::s_memory), 0x91u);
}

// One period in 256 steps with peak 64, computed here so that the expectation does not depend on
// the engine's own table.
int sine(unsigned n) { return int(std::lround(64.0 * std::sin(2.0 * std::acos(-1.0) * n / 256.0))); }

TEST(CommandVolume, PanbrelloModulatesThePanAroundItsBase) {
    // Y48: speed 4, depth 16; the first tick is modulated too.
    Player p(song_with({{0, 0, cell(60, 1, 128 + 20, Y, 0x48)}, {1, 0, cell(253, 0, 255, Y, 0x00)}}));
    for (unsigned t = 0; t < 12; ++t) {
        p.tick();
        // The position advances before it is used, so tick 0 already reads step 4, and it runs on
        // into row 1, where Y00 keeps speed and depth.
        const unsigned position = 4 * (t + 1);
        // Adding 128 rounds before the high byte is taken. At position 4 the sine is 6, so 6 * 64
        // + 128 = 512 gives offset 2 and pan 22.
        const int offset = int8_t(uint16_t(sine(position) * 16 * 4 + 128) >> 8);
        SCOPED_TRACE(testing::Message() << "tick " << t);
        EXPECT_EQ(p.ch(cf::panbrello_position), position);
        EXPECT_EQ(p.voice().b(vr::pan), uint32_t(std::clamp(20 + offset, 0, 64)));
        EXPECT_EQ(p.voice().b(43), 20u) << "the base pan stays";
    }
}

TEST(CommandVolume, PanbrelloEdges) {
    {
        SCOPED_TRACE("depth 0 advances but leaves the pan");
        Player p(song_with({{0, 0, cell(60, 1, 128 + 20, Y, 0x30)}}));
        p.tick(4);
        EXPECT_EQ(p.ch(cf::panbrello_position), 12u);
        EXPECT_EQ(p.voice().b(vr::pan), 20u);
    }
    {
        SCOPED_TRACE("a surround voice stays surround");
        // Volume byte 255 leaves the pan alone, so the 100 from the header reaches the voice.
        auto song = song_with({{0, 0, cell(60, 1, 255, Y, 0x4F)}});
        song->header[64] = 100;
        Player p(song);
        p.tick(4);
        EXPECT_EQ(p.voice().b(vr::pan), 100u);
    }
    {
        SCOPED_TRACE("random waveform holds its value for speed ticks");
        // S53 selects waveform 3 without moving the position. For this waveform the position field
        // is a countdown instead of a table index.
        Player p(song_with({{0, 0, cell(60, 1, 128 + 32, S, 0x53)}, {1, 0, cell(253, 0, 255, Y, 0x3F)}}));
        p.tick(6);
        EXPECT_EQ(p.ch(cf::panbrello_wave), 3u);
        EXPECT_EQ(p.ch(cf::panbrello_position), 0u);
        p.tick();  // countdown 0 -> draws and reloads with the speed
        EXPECT_EQ(p.ch(cf::panbrello_position), 3u);
        const uint32_t held = p.ch(cf::panbrello_held);
        const uint32_t pan = p.voice().b(vr::pan);
        p.tick();
        EXPECT_EQ(p.ch(cf::panbrello_position), 2u);
        // While the countdown runs (3, then 2) no new value is drawn, so the pan stays put as
        // well.
        EXPECT_EQ(p.ch(cf::panbrello_held), held);
        EXPECT_EQ(p.voice().b(vr::pan), pan);
        // The held byte is signed: 0xC0 means -64, the lowest value allowed here.
        const int value = int8_t(held);
        EXPECT_GE(value, -64);
        EXPECT_LT(value, 64);
    }
}

}  // namespace
}  // namespace vl::test::command
