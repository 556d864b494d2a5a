// The sequencer on small songs: each case runs ticks and compares a table of
// the music variables after every tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/audio.hpp"
#include "engine_rig.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

using namespace vl::audio;

// One line per tick: mode order pattern row | 264 266 268 | repeat rows left speed counter | looped stops
std::string run_table(EngineRig& rig, int ticks) {
    std::string out;
    // The tick number restarts at 1 on each call, so a test that calls this repeatedly sees " 1:"
    // again although the song has moved on.
    for (int t = 1; t <= ticks; ++t) {
        rig.tick();
        char line[160];
        std::snprintf(line, sizeof line, "%2d: m%u o%u p%u r%u | %04X %04X %u | x%u n%u l%u s%u c%u | %u%s\n", t,
                      rig.w(mv::play_mode), rig.w(mv::order), rig.w(mv::pattern), rig.w(mv::row),
                      rig.w(mv::order_position), rig.w(mv::previous_row), rig.w(mv::break_row),
                      rig.b(mv::row_repeat), rig.w(mv::rows), rig.w(mv::ticks_left), rig.w(mv::speed),
                      rig.w(mv::tick_counter), rig.b(mv::song_looped), rig.ended ? " stop" : "");
        out += line;
        // The line of the stopping tick is still written, then the table ends. A table shorter
        // than the requested ticks therefore shows exactly when the song stopped.
        if (rig.ended) break;
    }
    return out;
}

// Builds empty patterns whose index is their place in the rows list: {2, 3} makes pattern 0 with
// two rows and pattern 1 with three. The speed goes into the header byte the engine starts from
// and is the number of ticks per row.
std::shared_ptr<VlSong> song_of(std::vector<uint32_t> rows, std::vector<uint8_t> orders, uint8_t speed) {
    std::vector<VlPattern> patterns;
    for (uint32_t r : rows) patterns.push_back(make_pattern(r));
    auto song = make_song(std::move(patterns), std::move(orders));
    song->header[50] = speed;
    return song;
}

// At speed 2 each row lasts two ticks, with l and c counting 2, 1. Pattern 0 fills ticks 1 to 4
// and pattern 1 ticks 5 to 10, so tick 11 is back at order 0 with the looped flag set, and the
// flag stays set on tick 12.
TEST(FrameSequencer, SpeedRowAdvanceAndPatternEnd) {
    EngineRig rig(song_of({2, 3}, {0, 1}, 2));
    rig.record_commands();
    EXPECT_EQ(run_table(rig, 12),
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l2 s2 c2 | 0\n"
              " 2: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l1 s2 c1 | 0\n"
              " 3: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l2 s2 c2 | 0\n"
              " 4: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l1 s2 c1 | 0\n"
              " 5: m2 o1 p1 r0 | 0001 0000 0 | x1 n3 l2 s2 c2 | 0\n"
              " 6: m2 o1 p1 r0 | 0001 0000 0 | x1 n3 l1 s2 c1 | 0\n"
              " 7: m2 o1 p1 r1 | 0001 0001 0 | x1 n3 l2 s2 c2 | 0\n"
              " 8: m2 o1 p1 r1 | 0001 0001 0 | x1 n3 l1 s2 c1 | 0\n"
              " 9: m2 o1 p1 r2 | 0001 0002 0 | x1 n3 l2 s2 c2 | 0\n"
              "10: m2 o1 p1 r2 | 0001 0002 0 | x1 n3 l1 s2 c1 | 0\n"
              "11: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l2 s2 c2 | 1\n"
              "12: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l1 s2 c1 | 1\n");
    // The translate routine runs on each tick, not only at row starts.
    EXPECT_EQ(rig.midi_translate_calls, 12);
    // A pattern is fetched when it is entered, not for each row: three entries in twelve ticks.
    EXPECT_EQ(rig.fetched_patterns, (std::vector<uint32_t>{0, 1, 0}));
    // Registers the tick leaves for the player.
    EXPECT_EQ(rig.core.cx, 256);
    EXPECT_EQ(rig.core.si, 0x5000);
    EXPECT_EQ(rig.core.ax, 2);
}

// Entry 254 is passed over, while 255 and the values 200 to 253 end the list. In {254, 0, 254,
// 255, 1} the search finds order 1, then meets the marker at order 3 and returns to order 1, so
// the last entry is never played. A list with nothing playable stops on the first tick even when
// looping is on.
TEST(FrameSequencer, OrderSearchMarkersAndWrap) {
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        bool loop;
        uint32_t start_order;
        int ticks;
        const char* table;
    };
    const Case cases[] = {
        {"skip markers and end marker wrap", {254, 0, 254, 255, 1}, true, 0, 3,
         " 1: m2 o1 p0 r0 | 0001 0000 0 | x1 n1 l1 s1 c1 | 0\n"
         " 2: m2 o1 p0 r0 | 0001 0000 0 | x1 n1 l1 s1 c1 | 1\n"
         " 3: m2 o1 p0 r0 | 0001 0000 0 | x1 n1 l1 s1 c1 | 1\n"},
        {"end marker stops without loop", {254, 0, 254, 255, 1}, false, 0, 3,
         " 1: m2 o1 p0 r0 | 0001 0000 0 | x1 n1 l1 s1 c1 | 0\n"
         " 2: m0 o1 p0 r0 | 0001 0000 0 | x1 n1 l1 s1 c1 | 1 stop\n"},
        {"no playable order stops on the first row", {255}, true, 0, 3,
         " 1: m0 o0 p0 r0 | FFFF FFFE 0 | x1 n0 l1 s1 c1 | 1 stop\n"},
        {"only skips stops", {254, 254}, true, 0, 3,
         " 1: m0 o0 p0 r0 | FFFF FFFE 0 | x1 n0 l1 s1 c1 | 1 stop\n"},
        {"patterns 200..253 end the list", {0, 200, 1}, true, 0, 3,
         " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n1 l1 s1 c1 | 0\n"
         " 2: m2 o0 p0 r0 | 0000 0000 0 | x1 n1 l1 s1 c1 | 1\n"
         " 3: m2 o0 p0 r0 | 0000 0000 0 | x1 n1 l1 s1 c1 | 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigStart start;
        start.loop = c.loop;
        start.order = c.start_order;
        // A new rig for each case, so no position, loop flag or stop is carried from one table to
        // the next.
        EngineRig rig(song_of({1, 1}, c.orders, 1), start);
        rig.record_commands();
        EXPECT_EQ(run_table(rig, c.ticks), c.table);
    }
}

TEST(FrameSequencer, EndOfTheListWrapsWithoutMarkingTheLoop) {
    // Order 255 is the last entry; past it the search wraps without meeting a marker.
    std::vector<uint8_t> orders(256, 254);
    // The two ends of the 256 entries are the only playable ones; the 254s between them have to be
    // skipped.
    orders[0] = 0;
    orders[255] = 1;
    RigStart start;
    start.order = 255;
    EngineRig rig(song_of({1, 1}, orders, 1), start);
    rig.record_commands();
    // The looped column stays 0 although the order goes from 255 back to 0. In the marker cases
    // above the same return sets it to 1.
    EXPECT_EQ(run_table(rig, 2),
              " 1: m2 o255 p1 r0 | 00FF 0000 0 | x1 n1 l1 s1 c1 | 0\n"
              " 2: m2 o0 p0 r0 | 0000 0000 0 | x1 n1 l1 s1 c1 | 0\n");
}

TEST(FrameSequencer, StartPositionAndBreakRowSeek) {
    // Song mode from order 1 row 2; then a break row beyond the next pattern's rows starts it at row 0.
    RigStart start;
    start.order = 1;
    start.row = 2;
    EngineRig rig(song_of({4, 3}, {0, 1}, 1), start);
    rig.record_commands();
    // Row 2 is the last of pattern 1's three rows, so the next tick already has to leave the
    // pattern.
    EXPECT_EQ(run_table(rig, 1), " 1: m2 o1 p1 r2 | 0001 0002 0 | x1 n3 l1 s1 c1 | 0\n");
    // Pattern 0 has rows 0 to 3, so 7 is out of range. The change of pattern also clears the word,
    // which is why its column reads 0 in the following table.
    rig.set_w(mv::break_row, 7);
    EXPECT_EQ(run_table(rig, 2),
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n4 l1 s1 c1 | 1\n"
              " 2: m2 o0 p0 r1 | 0000 0001 0 | x1 n4 l1 s1 c1 | 1\n");
}

TEST(FrameSequencer, PatternMode) {
    RigStart start;
    start.mode = RigMode::pattern;
    start.pattern = 1;
    start.row = 1;
    EngineRig rig(song_of({2, 3}, {0}, 1), start);
    rig.record_commands();
    // The pattern repeats from row 0 after its last row: 1, 2, 0, 1. The order position stays FFFF
    // because this mode never searches the order list.
    EXPECT_EQ(run_table(rig, 4),
              " 1: m1 o0 p1 r1 | FFFF 0001 0 | x1 n3 l1 s1 c1 | 0\n"
              " 2: m1 o0 p1 r2 | FFFF 0002 0 | x1 n3 l1 s1 c1 | 0\n"
              " 3: m1 o0 p1 r0 | FFFF 0000 0 | x1 n3 l1 s1 c1 | 0\n"
              " 4: m1 o0 p1 r1 | FFFF 0001 0 | x1 n3 l1 s1 c1 | 0\n");
    // The break row is where the same pattern starts again.
    rig.set_w(mv::break_row, 2);
    // The break row waits for the end of the pattern. The first tick only steps from row 1 to row
    // 2 and still shows 2 in the break column; the second passes the end, starts again at row 2
    // and clears it.
    EXPECT_EQ(run_table(rig, 2),
              " 1: m1 o0 p1 r2 | FFFF 0002 2 | x1 n3 l1 s1 c1 | 0\n"
              " 2: m1 o0 p1 r2 | FFFF 0002 0 | x1 n3 l1 s1 c1 | 0\n");
    // Stop at the end: Music_Stop on the tick after the last row.
    rig.set_w(mv::stop_at_end, 1);
    // Playback stands on the last row, so the first of the three ticks stops it and the table has
    // one line. The row stays at 2 and the looped flag at 0.
    EXPECT_EQ(run_table(rig, 3), " 1: m0 o0 p1 r2 | FFFF 0002 0 | x1 n3 l1 s1 c1 | 0 stop\n");
    EXPECT_EQ(rig.stop_calls, 1);
}

TEST(FrameSequencer, OrderUpdateLockKeepsThePattern) {
    EngineRig rig(song_of({2, 2}, {0, 1}, 1));
    rig.record_commands();
    EXPECT_EQ(run_table(rig, 1), " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l1 s1 c1 | 0\n");
    // With the lock set, the end of the pattern starts the same pattern again instead of searching
    // for the next order. The break row still applies once: the pattern restarts at row 1, and the
    // next time at row 0.
    rig.set_b(mv::order_lock, 1);
    rig.set_w(mv::break_row, 1);
    EXPECT_EQ(run_table(rig, 3),
              " 1: m2 o0 p0 r1 | 0000 0001 1 | x1 n2 l1 s1 c1 | 0\n"
              " 2: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l1 s1 c1 | 0\n"
              " 3: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l1 s1 c1 | 0\n");
    // Clearing the lock does not move the position. Row 1 is played to its end first, and only
    // then does order 1 begin.
    rig.set_b(mv::order_lock, 0);
    EXPECT_EQ(run_table(rig, 2),
              " 1: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l1 s1 c1 | 0\n"
              " 2: m2 o1 p1 r0 | 0001 0000 0 | x1 n2 l1 s1 c1 | 0\n");
}

// A stand-in for the row delay command (SEx): sets the repeat count once per row.
void row_delay_stand_in(Core& core) {
    const uint32_t param = core.read(8, core.cs, core.di + hc::parameter);
    // Each repeat of the row starts this command again, so without the test the count would return
    // to its first value and the row would never end. The parameter 0xE2 gives (2) + 1 = 3 passes.
    // The 16-bit write puts that 3 in row_repeat and a 1 in the byte after it.
    if (core.read(8, core.cs, mv::row_delay_set) == 0)
        core.write(16, core.cs, mv::row_repeat, 0x0100 | ((param & 15) + 1));
}

// Row 0 takes three passes of two ticks, so row 1 starts on tick 7. The repeats start the commands
// of channels 0 and 1 again, but channel 2, which has only a note, is started in the first pass
// alone.
TEST(FrameSequencer, RowDelayRepeatsCommandStartsOnly) {
    // Row 0: channel 0 delays the row twice, channel 1 has a note and command D,
    // channel 2 a note only, channel 3 a repeated command from the packed data.
    const PatternCell delay{253, 0, 255, 19, 0xE2};
    const PatternCell note_d{60, 1, 255, 4, 0x01};
    const PatternCell note{62, 1, 255, 0, 0};
    auto song = make_song({make_pattern(2, {{0, 0, delay}, {0, 1, note_d}, {0, 2, note}})}, {0});
    song->header[50] = 2;
    EngineRig rig(song);
    rig.record_commands();
    const uint16_t init_s = tick_symbol("InitCommandS");
    rig.core.bind(FarAddress(music_segment, init_s), Routine([&rig](Core& c) {
        // DI holds the offset of the channel's record; subtracting the base and dividing by the
        // record size gives the channel number.
        rig.events.push_back("InitCommandS " + std::to_string((c.di - hc::base) / hc::size));
        row_delay_stand_in(c);
    }), 0);
    // Command D keeps ticking on its channel.
    rig.core.bind(FarAddress(music_segment, tick_symbol("InitCommandD")), Routine([&rig](Core& c) {
        rig.events.push_back("InitCommandD " + std::to_string((c.di - hc::base) / hc::size));
        // The flags are the first word of the record. With this bit set, the pass between row
        // starts calls CommandD, which accounts for the events on ticks 2, 4 and 6.
        c.write(16, c.cs, c.di, c.read(16, c.cs, c.di) | hc::tick_always);
    }), 0);
    std::string table;
    for (int t = 1; t <= 8; ++t) {
        // The marker takes the row before the tick runs, so "-- 7 r0" stands in front of the tick
        // that moves on to row 1.
        rig.events.push_back("-- " + std::to_string(t) + " r" + std::to_string(rig.w(mv::row)));
        table += run_table(rig, 1);
    }
    const std::vector<std::string> expected = {
        "-- 1 r0", "InitCommandS 0", "InitCommandD 1", "InitNoCommand 2",
        "-- 2 r0", "CommandD 1",
        "-- 3 r0", "InitCommandS 0", "InitCommandD 1",
        "-- 4 r0", "CommandD 1",
        "-- 5 r0", "InitCommandS 0", "InitCommandD 1",
        "-- 6 r0", "CommandD 1",
        "-- 7 r0",  // row 1: channel 1 was not named, its command stops
        "-- 8 r1",
    };
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(table,
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x3 n2 l2 s2 c2 | 0\n"
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x3 n2 l1 s2 c1 | 0\n"
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x2 n2 l2 s2 c2 | 0\n"
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x2 n2 l1 s2 c1 | 0\n"
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l2 s2 c2 | 0\n"
              " 1: m2 o0 p0 r0 | 0000 0000 0 | x1 n2 l1 s2 c1 | 0\n"
              " 1: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l2 s2 c2 | 0\n"
              " 1: m2 o0 p0 r1 | 0000 0001 0 | x1 n2 l1 s2 c1 | 0\n");
    // The repeat pass restores each channel's mask.
    EXPECT_EQ(rig.ch_b(0, hc::mask), 0x08u);
    // 0x0B stands for note, instrument and command; the empty volume has no bit.
    EXPECT_EQ(rig.ch_b(1, hc::mask), 0x0Bu);
    // Must be clear again once the delayed row is over, or a delay on a later row would be
    // ignored.
    EXPECT_EQ(rig.b(mv::row_delay_set), 0u);
}

TEST(FrameSequencer, PreviewCountdownsInPlayModeZero) {
    RigStart start;
    start.mode = RigMode::idle;
    EngineRig rig(song_of({4}, {0}, 6), start);
    rig.record_commands();
    // Channel 3: command D every tick for a countdown of 3; channel 5: volume-column
    // slide with a voice for 2; channel 7: flags set but no countdown.
    rig.set_ch_b(3, hc::preview_countdown, 3);
    // 0x0002 makes the command tick even without a voice, and this channel has none.
    rig.set_ch_w(3, hc::flags, 0x0302);
    rig.set_ch_b(3, hc::command, 4);
    rig.set_ch_b(5, hc::preview_countdown, 2);
    rig.set_ch_w(5, hc::flags, 0x0105);
    rig.set_ch_b(5, hc::volume_group, 2);
    rig.set_ch_b(5, hc::command, 7);
    // Without a countdown these flags must have no effect: channel 7 appears in none of the
    // expected events.
    rig.set_ch_w(7, hc::flags, 0x0003);
    struct Row {
        unsigned countdown3, flags3, countdown5, flags5;
        std::vector<std::string> events;
    };
    // The countdown drops before the commands run, and the tick that brings it to 0 clears the
    // tick flags instead of running anything. A countdown of 3 therefore gives two ticks of
    // command D, and a countdown of 2 gives one. Channel 5 keeps 0x0004 because its voice goes on.
    const Row rows[] = {
        {2, 0x0302, 1, 0x0105, {"CommandD 3", "VolumeCommandC 5", "CommandG 5"}},
        {1, 0x0302, 0, 0x0004, {"CommandD 3"}},
        {0, 0x0000, 0, 0x0004, {}},
        {0, 0x0000, 0, 0x0004, {}},
    };
    int t = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(++t);
        rig.events.clear();
        rig.tick();
        EXPECT_EQ(rig.events, r.events);
        EXPECT_EQ(rig.ch_b(3, hc::preview_countdown), r.countdown3);
        EXPECT_EQ(rig.ch_w(3, hc::flags), r.flags3);
        EXPECT_EQ(rig.ch_b(5, hc::preview_countdown), r.countdown5);
        EXPECT_EQ(rig.ch_w(5, hc::flags), r.flags5);
        // Neither the row nor the ticks left may move: the previews run while the song itself
        // stands still.
        EXPECT_EQ(rig.w(mv::row), 0u);
        EXPECT_EQ(rig.w(mv::ticks_left), 1u);
    }
    EXPECT_TRUE(rig.fetched_patterns.empty());
    // AX holds 0 in this mode and 2 after the song-mode ticks of the first test, the play mode in
    // both cases.
    EXPECT_EQ(rig.core.ax, 0);
}

TEST(FrameSequencer, TickResetsVolumeAndRateOfPlayingVoices) {
    EngineRig rig(song_of({4}, {0}, 6));
    rig.record_commands();
    // The first and the last of the 256 voice records, so a pass that stops one short or starts
    // one late would be noticed.
    const uint16_t playing = vr::record(0);
    const uint16_t last = vr::record(255);
    const uint16_t idle = vr::record(9);
    for (uint16_t v : {playing, last, idle}) {
        // Bit 0x0001 marks a voice as playing. The idle voice has the same volumes and rates but
        // not the bit, so its values must come through untouched.
        rig.set_w(v + vr::flags, v == idle ? 0x0200 : 0x0001);
        rig.set_b(v + vr::note_volume, 40);
        rig.set_b(v + vr::tick_volume, 12);
        rig.set_d(v + vr::base_rate, 22050);
        rig.set_d(v + vr::rate, 20000);
    }
    rig.set_b(last + vr::tick_volume, 40);  // volume already equal: only the rate flag
    rig.tick();
    // 0x0001 stays, 0x0010 reports the volume going from 12 to 40, and 0x0020 reports the rate
    // going from 20000 to 22050.
    EXPECT_EQ(rig.w(playing + vr::flags), 0x0031u);
    EXPECT_EQ(rig.b(playing + vr::tick_volume), 40u);
    EXPECT_EQ(rig.d(playing + vr::rate), 22050u);
    EXPECT_EQ(rig.w(last + vr::flags), 0x0021u);
    EXPECT_EQ(rig.w(idle + vr::flags), 0x0200u);
    EXPECT_EQ(rig.b(idle + vr::tick_volume), 12u);
    EXPECT_EQ(rig.d(idle + vr::rate), 20000u);
}

// Between row starts every channel is looked at: its volume-column routine
// runs when it has a voice and a volume tick, its command routine when it
// ticks always or has a voice and ticks with it; the others do nothing,
// wherever they sit among the 64. The pass leaves CX at 1 and DI at the last
// channel's record, as the voice pass before it leaves SI at the last voice's.
TEST(FrameSequencer, PerTickPassRunsTheChannelsThatTick) {
    struct Channel {
        unsigned channel;
        uint32_t flags;
        bool volume, command;
    };
    // The flag bits are 0x0001 tick with a voice, 0x0002 tick always, 0x0004 has a voice and
    // 0x0100 volume tick. Channel 23 (0x0103) runs its command through 0x0002 but no volume
    // routine, since it has no voice; channel 5 has a voice but nothing that ticks.
    const std::vector<Channel> channels{
        {0, 0x0002, false, true},   {5, 0x0004, false, false}, {7, 0x0005, false, true},
        {8, 0x0104, true, false},   {9, 0x0001, false, false}, {15, 0x0100, false, false},
        {16, 0x0105, true, true},   {23, 0x0103, false, true}, {24, 0x0006, false, true},
        {40, 0x0102, false, true},  {55, 0x0101, false, false}, {56, 0x0107, true, true},
    };
    // The final CX and DI must be the same whether or not the last channel has work to do.
    for (const bool last_ticks : {false, true}) {
        SCOPED_TRACE(last_ticks ? "channel 63 ticks" : "channel 63 idle");
        EngineRig rig(song_of({4}, {0}, 6));
        rig.record_commands();
        struct Seen {
            uint16_t cx, di, si;
        };
        std::vector<Seen> seen;
        // This routine is called after the channel pass, so recording its registers on entry shows
        // what the pass left in them.
        rig.core.bind(FarAddress(music_segment, ro::update_samples),
                      Routine([&](Core& c) { seen.push_back({c.cx, c.di, c.si}); }), 0);
        rig.tick();  // the row start
        std::vector<Channel> table = channels;
        // Appended at the end because the channels run in ascending order and the events are
        // compared in sequence.
        if (last_ticks) table.push_back({63, 0x0002, false, true});
        std::vector<std::string> expected;
        for (const Channel& ch : table) {
            rig.set_ch_w(ch.channel, hc::flags, ch.flags);
            rig.set_ch_b(ch.channel, hc::volume_group, 2);
            rig.set_ch_b(ch.channel, hc::command, 4);
            // Within one channel the volume column runs before the command, so the expected events
            // are added in that order. Group 2 selects VolumeCommandC and command 4 selects
            // CommandD.
            if (ch.volume) expected.push_back("VolumeCommandC " + std::to_string(ch.channel));
            if (ch.command) expected.push_back("CommandD " + std::to_string(ch.channel));
        }
        rig.events.clear();
        // Drops the entry made by the row-start tick, so that exactly one remains to be checked.
        seen.clear();
        rig.tick();
        EXPECT_EQ(rig.events, expected);
        // An assertion, not an expectation, because the lines below index the first element.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].cx, 1u);
        EXPECT_EQ(seen[0].di, hc::record(63));
        EXPECT_EQ(seen[0].si, vr::record(255));
    }
}

// Bit 4 of the header byte sends the tick to update_instruments in place of update_samples. Both
// are bound, so a call to the wrong one, or to both, would appear in the list.
TEST(FrameSequencer, InstrumentModeRunsTheInstrumentPass) {
    auto song = song_of({4}, {0}, 6);
    song->header[44] |= 4;
    EngineRig rig(song);
    rig.record_commands();
    std::vector<std::string> passes;
    rig.core.bind(FarAddress(music_segment, ro::update_samples), Routine([&](Core&) { passes.push_back("s"); }), 0);
    rig.core.bind(FarAddress(music_segment, ro::update_instruments),
                  Routine([&](Core& c) {
                      passes.push_back("i");
                      // The instrument pass relies on its caller for the segments: ES must point
                      // at the song and DS at the music variables.
                      EXPECT_EQ(c.es, song_segment_default);
                      EXPECT_EQ(c.ds, music_segment);
                  }),
                  0);
    // The first tick starts a row and the second falls between row starts; the instrument pass has
    // to run once in each.
    rig.tick();
    rig.tick();
    EXPECT_EQ(passes, (std::vector<std::string>{"i", "i"}));
}

TEST(FrameSequencer, MissingPatternFailsTheTick) {
    // The order list names pattern 3, but the song holds only pattern 0.
    EngineRig rig(song_of({4}, {3}, 6));
    rig.record_commands();
    try {
        rig.tick();
        ADD_FAILURE() << "no error";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Playback references missing pattern");
    }
    // The error leaves the tick from inside nested calls. The call depth and the stack pointer
    // must still return to their resting values, or the next call would start on top of abandoned
    // frames.
    EXPECT_EQ(rig.core.depth(), 0u);
    EXPECT_EQ(rig.core.sp, 0xFF00);
}

}  // namespace
}  // namespace vl::test

namespace vl::test {
namespace {

// Real modules: with the command routines replaced by recorders (so nothing
// jumps, breaks, delays or changes the speed), the rows started must be
// exactly the order list's patterns, row by row, and the song must stop on
// the tick after the last row.
TEST(FrameSequencer, CorpusModulesFollowTheirOrderLists) {
    for (const char* name : {"s3m/penguin-command__icefront.s3m", "mod/rockdodger__magic.mod",
                             "xm/clanlib-doc__clanbeat.xm"}) {
        SCOPED_TRACE(name);
        const auto path = corpus_dir() / "modules" / name;
        // The skip returns from the whole test, so one absent module also leaves out those after
        // it in the list.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus missing";
        auto song = load_song(read_file(path));
        RigStart start;
        start.loop = false;
        EngineRig rig(song, start);
        rig.record_commands();
        std::vector<std::string> expected;
        // Builds the expected rows with the order rules tested above: 254 is skipped and anything
        // else from 200 up ends the list. Each entry is order/pattern/row.
        for (std::size_t n = 0; n < song->orders.size(); ++n) {
            const uint8_t p = song->orders[n];
            if (p == 254) continue;
            if (p >= 200) break;
            for (uint32_t r = 0; r < song->patterns.at(p).rows; ++r)
                expected.push_back(std::to_string(n) + "/" + std::to_string(p) + "/" + std::to_string(r));
        }
        ASSERT_FALSE(expected.empty());
        const uint32_t speed = song->header[50];
        std::vector<std::string> started;
        std::size_t ticks = 0;
        // The ten extra ticks bound the loop, so a song that fails to stop ends as a failed check
        // instead of running on.
        while (!rig.ended && ticks < expected.size() * speed + 10) {
            rig.tick();
            ++ticks;
            // The ticks left equal the speed only on the first tick of a row, which picks out row
            // starts. The ended check is needed at speed 1, where the stopping tick would also
            // match and add a row that never started.
            if (!rig.ended && rig.w(mv::ticks_left) == speed)
                started.push_back(std::to_string(rig.w(mv::order)) + "/" + std::to_string(rig.w(mv::pattern)) +
                                  "/" + std::to_string(rig.w(mv::row)));
        }
        EXPECT_EQ(started, expected);
        EXPECT_TRUE(rig.ended);
        // Each row takes its full number of ticks, and one more tick is needed to find the end of
        // the list and stop.
        EXPECT_EQ(ticks, expected.size() * speed + 1);
        // Reaching the end sets the flag even though looping is off, as in the case "end marker
        // stops without loop".
        EXPECT_EQ(rig.b(mv::song_looped), 1u);
    }
}

}  // namespace
}  // namespace vl::test
