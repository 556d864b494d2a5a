// Tremor, arpeggio, sample offset, retrigger and tremolo through the rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

TEST(CommandMisc, TremorRhythm) {
    struct Case {
        const char* name;
        uint8_t parameter, flags;
        std::array<uint32_t, 8> volumes;  // volume of each tick of two rows
    };
    const Case cases[] = {
        {"I21 sounds 2 ticks and is silent 1", 0x21, 0, {40, 40, 0, 40, 40, 0, 40, 40}},
        {"I00 with memory 0 toggles every tick", 0x00, 0, {40, 0, 40, 0, 40, 0, 40, 0}},
        {"I21 with old effects sounds 3 and is silent 2", 0x21, kOldEffects, {40, 40, 40, 0, 0, 40, 40, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Player p(song_with({{0, 0, cell(60, 1, 40, I, k.parameter)}, {1, 0, cell(253, 0, 255, I, 0)}}, 8, k.flags));
        for (unsigned t = 0; t < 8; ++t) {
            p.tick();
            EXPECT_EQ(p.voice().b(vr::tick_volume), k.volumes[t]) << "tick " << t;
            // Silence is written to the tick volume alone; the note volume stays 40 through the
            // silent ticks.
            EXPECT_EQ(p.voice().b(vr::note_volume), 40u);
        }
    }
}

TEST(CommandMisc, ArpeggioCyclesThreePitches) {
    struct Case {
        uint8_t parameter;
        std::array<unsigned, 3> notes;  // base, +x, +y
    };
    // A zero digit repeats the base note: 0x47 cycles through 60, 60 + 4 and 60 + 7, while 0x0C
    // gives 60, 60, 72.
    for (const Case k : {Case{0x47, {60, 64, 67}}, Case{0x0C, {60, 60, 72}}, Case{0x00, {60, 60, 60}}}) {
        SCOPED_TRACE(testing::Message() << "J" << std::hex << int(k.parameter));
        Player p(song_with({{0, 0, cell(60, 1, 255, J, k.parameter)}}));
        for (unsigned t = 0; t < 6; ++t) {
            p.tick();
            EXPECT_EQ(p.voice().d(vr::rate), note_rate(k.notes[t % 3])) << "tick " << t;
            // The base rate must stay put, or the offsets would pile up from tick to tick.
            EXPECT_EQ(p.voice().d(vr::base_rate), 8363u);
            // The step is stored doubled, so the word runs 0, 2, 4 and back to 0.
            EXPECT_EQ(p.ch_w(cf::work), 2u * (t % 3));
        }
    }
}

TEST(CommandMisc, SampleOffset) {
    struct Case {
        const char* name;
        uint8_t high, parameter, flags;
        uint32_t length, expected;
    };
    // The parameter counts blocks of 256 samples and SAx adds x blocks of 65536: 0x80 * 256 =
    // 32768, and 98304 with SA1. 0x10 gives 4096, which lies past the end of a sample of 1000.
    const Case cases[] = {
        {"O80 starts at 32768", 0, 0x80, 0, 200000, 32768},
        {"SA1 adds 65536 samples", 1, 0x80, 0, 200000, 98304},
        {"beyond the end is ignored", 0, 0x10, 0, 1000, 0},
        {"beyond the end with old effects starts at the last sample", 0, 0x10, kOldEffects, 1000, 999},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SampleSpec sample;
        sample.length = k.length;
        Player p(song_with({{0, 0, cell(253, 0, 255, S, uint8_t(0xA0 | k.high))}, {1, 0, cell(60, 1, 255, O, k.parameter)}},
                           8, k.flags, {sample}));
        // Six ticks play out the SAx row; the seventh is the first tick of the row with the note
        // and O.
        p.tick(7);
        ASSERT_TRUE(p.has_voice());
        EXPECT_EQ(p.voice().d(76), k.expected);
        EXPECT_EQ(p.voice().d(44), k.expected);
        EXPECT_EQ(p.ch(cf::o_memory), k.parameter);
    }
    {
        SCOPED_TRACE("O00 reuses the memory; a row without a note is not moved");
        SampleSpec sample;
        sample.length = 200000;
        // O05 stands on a row without a note, so it changes the memory but leaves the voice at 2 *
        // 256 = 512. O00 on the third row then starts its note at 5 * 256 = 1280.
        Player p(song_with({{0, 0, cell(60, 1, 255, O, 0x02)}, {1, 0, cell(253, 0, 255, O, 0x05)}, {2, 0, cell(60, 1, 255, O, 0)}},
                           8, 0, {sample}));
        p.tick(7);
        EXPECT_EQ(p.voice().d(76), 512u);
        p.tick(6);
        EXPECT_EQ(p.voice().d(76), 1280u);
    }
}

TEST(CommandMisc, RetriggerVolumeChanges) {
    struct Case {
        unsigned y, volume, expected;
    };
    // y from 1 to 5 subtracts 1, 2, 4, 8, 16 and y from 9 to 13 adds the same steps; 6 takes two
    // thirds, 7 a half, 14 three halves and 15 doubles, while 0 and 8 change nothing. Fractions
    // are cut off (21 * 3 / 2 = 31) and results stay within 0 to 64 (50 * 3 / 2 = 75 becomes 64).
    const Case cases[] = {{0, 30, 30},  {1, 30, 29},  {2, 30, 28},  {3, 30, 26},  {4, 30, 22},  {5, 10, 0},
                          {6, 64, 42},  {7, 21, 10},  {8, 30, 30},  {9, 64, 64},  {10, 30, 32}, {11, 30, 34},
                          {12, 30, 38}, {13, 30, 46}, {14, 50, 64}, {15, 20, 40}, {14, 21, 31}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "Q" << std::hex << k.y << "1 on " << std::dec << k.volume);
        Player p(song_with({{0, 0, cell(60, 1, uint8_t(k.volume), Q, uint8_t(k.y << 4 | 1))}}));
        p.tick();
        EXPECT_EQ(p.ch(cf::retrigger_count), 1u) << "a note row only loads the countdown";
        // Dirty the position words and clear the flag bits first, so that the checks below can
        // only pass if the retrigger itself resets them.
        p.voice().set_d(76, 777);
        p.voice().set_w(72, 5);
        p.voice().set_w(0, p.voice().flags() & ~0x0540u);
        p.tick();
        EXPECT_EQ(p.voice().d(76), 0u);
        EXPECT_EQ(p.voice().w(72), 0u);
        EXPECT_EQ(p.voice().flags() & 0x0540u, 0x0540u);
        EXPECT_EQ(p.voice().b(vr::note_volume), k.expected);
        EXPECT_EQ(p.ch(cf::note_volume), k.expected);
    }
}

TEST(CommandMisc, RetriggerIntervalsAndCountdownAcrossRows) {
    {
        SCOPED_TRACE("x = 0 retriggers on every tick after the first");
        Player p(song_with({{0, 0, cell(60, 1, 50, Q, 0x10)}}));
        p.tick(6);
        EXPECT_EQ(p.voice().b(vr::note_volume), 45u);
    }
    {
        SCOPED_TRACE("a row without a note continues the countdown");
        // Q93 loads 3 on tick 0 and fires on tick 3, which reloads 3; ticks 4 and 5 bring it down
        // to 1. The next row's first tick therefore fires at once instead of loading a new count.
        Player p(song_with({{0, 0, cell(60, 1, 50, Q, 0x93)}, {1, 0, cell(253, 0, 255, Q, 0)}}));
        p.tick(6);
        EXPECT_EQ(p.voice().b(vr::note_volume), 51u) << "one retrigger on tick 3";
        EXPECT_EQ(p.ch(cf::retrigger_count), 1u);
        p.tick();
        EXPECT_EQ(p.voice().b(vr::note_volume), 52u) << "retriggered on the next row's first tick";
        EXPECT_EQ(p.ch(cf::retrigger_count), 3u);
    }
}

TEST(CommandMisc, RetriggeredMidiNotesSendTheNoteOffMacro) {
    voice::InstrumentSpec midi;
    midi.midi_channel = 2;
    for (const unsigned y : {0u, 8u, 1u, 0xFu}) {
        SCOPED_TRACE(testing::Message() << "y = " << y);
        auto song = voice::make_voice_song({midi}, {SampleSpec{}}, 8, {{0, 0, cell(60, 1, 40, Q, uint8_t(y << 4 | 1))}});
        Player p(song);
        std::vector<uint16_t> macros;
        // The hook replaces the routine at this address and records BX, leaving out calls with 64.
        p.rig->core.bind(FarAddress(music_segment, 0xA140), Routine([&](Core& c) {
            if (c.bx != 64) macros.push_back(c.bx);
        }), 0);
        p.tick();
        ASSERT_TRUE(p.has_voice());
        EXPECT_EQ(p.ch(hc::sample), 101u);
        macros.clear();  // whatever the note's start sent
        p.tick(2);
        // With interval 1 both ticks retrigger. The macro goes out once per retrigger, but only
        // for a y that changes the volume; 0 and 8 send nothing.
        const std::vector<uint16_t> expected = (y == 0 || y == 8) ? std::vector<uint16_t>{}
                                                                   : std::vector<uint16_t>{128, 128};
        EXPECT_EQ(macros, expected);
    }
}

int sine(unsigned n) { return int(std::lround(64.0 * std::sin(2.0 * std::acos(-1.0) * n / 256.0))); }

TEST(CommandMisc, TremoloModulatesTheTickVolume) {
    Player p(song_with({{0, 0, cell(60, 1, 32, R, 0x48)}, {1, 0, cell(253, 0, 255, R, 0)}}));
    for (unsigned t = 0; t < 12; ++t) {
        p.tick();
        // R48 advances 4 * 4 = 16 positions per tick, before the value is used and on the first
        // tick too. The position wraps at 256.
        const unsigned position = 16 * (t + 1) & 255;
        // The offset is the signed high byte of a rounded 16-bit product. On tick 0 the sine is
        // 24, so 24 * 64 + 128 = 1664 gives 6 and volume 38; on tick 11 the sine is -64, giving
        // -16 and volume 16.
        const int offset = int8_t(uint16_t(sine(position) * 16 * 4 + 128) >> 8);
        SCOPED_TRACE(testing::Message() << "tick " << t);
        EXPECT_EQ(p.ch(cf::tremolo_position), position);
        EXPECT_EQ(p.voice().b(vr::tick_volume), uint32_t(std::clamp(32 + offset, 0, 64)));
        EXPECT_EQ(p.voice().b(vr::note_volume), 32u);
    }
    Player flat(song_with({{0, 0, cell(60, 1, 32, R, 0x40)}}));
    flat.tick(3);
    EXPECT_EQ(flat.ch(cf::tremolo_position), 48u) << "depth 0 still advances";
    EXPECT_EQ(flat.voice().b(vr::tick_volume), 32u);
}

}  // namespace
}  // namespace vl::test::command
