// Timing, position and S commands through the rig: which rows play, for how
// many ticks, and what the cut, delay and voice sub-commands leave behind.
#include <gtest/gtest.h>

#include <string>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

// Every row start as "order:row", with the tick on which it started; ends
// with "end@tick" when the song stopped.
std::vector<std::string> flow(std::shared_ptr<VlSong> song, unsigned max_ticks = 400) {
    // The result is a log of row starts that can be compared as a whole with a literal list, so a
    // wrong row, a wrong length and a missing end all show in one failure.
    Player p(std::move(song));
    std::vector<std::string> rows;
    unsigned tick = 0;
    // Rebinding replaces the engine's routine, so the hook must call update_note_data itself after
    // logging, or no row would be read. Rows repeated by SEx do not pass through here: an SE2 row
    // is logged once and the next one starts 18 ticks later.
    p.rig->core.bind(FarAddress(music_segment, tick_offset("UpdateNoteData")), Routine([&](Core& c) {
        rows.push_back(std::to_string(p.rig->w(mv::order)) + ":" + std::to_string(p.rig->w(mv::row)) + "@" +
                       std::to_string(tick));
        update_note_data(c);
    }), 0);
    // The limit stops songs that never end; their list then has no "end" entry.
    for (; tick < max_ticks && !p.rig->ended; ++tick) p.tick();
    // The loop has already counted past the tick that ended the song, hence the subtraction.
    if (p.rig->ended) rows.push_back("end@" + std::to_string(tick - 1));
    return rows;
}

// The second pattern is appended to the song, and the order list decides where it plays: with {0,
// 0, 1} it is reached at order 2.
std::shared_ptr<VlSong> two_patterns(uint32_t rows, const std::vector<PlacedCell>& first,
                                     const std::vector<PlacedCell>& second, std::vector<uint8_t> orders = {0, 1}) {
    auto song = song_with(first, rows);
    song->patterns.push_back(make_pattern(rows, second));
    song->orders = std::move(orders);
    return song;
}

using Flow = std::vector<std::string>;

TEST(CommandTiming, SpeedJumpBreakAndLoopFlow) {
    struct Case {
        const char* name;
        std::shared_ptr<VlSong> song;
        Flow expected;
    };
    const uint8_t none = 253;
    // At the default 6 ticks per row, S62 makes row 1 last 8, so row 2 starts at 6 + 8 = 14; SE2
    // plays its row 1 + 2 times, 18 ticks in all. An SB1 without an SB0 before it loops back to
    // row 0.
    const Case cases[] = {
        {"A03 shortens the running row", song_with({{0, 0, cell(none, 0, 255, A, 3)}}, 3),
         {"0:0@0", "0:1@3", "0:2@6", "end@9"}},
        {"A00 keeps the speed", song_with({{0, 0, cell(none, 0, 255, A, 0)}}, 2), {"0:0@0", "0:1@6", "end@12"}},
        {"S62 adds two ticks to one row", song_with({{1, 0, cell(none, 0, 255, S, 0x62)}}, 3),
         {"0:0@0", "0:1@6", "0:2@14", "end@20"}},
        {"SE2 plays a row three times", song_with({{0, 0, cell(none, 0, 255, S, 0xE2)}}, 2),
         {"0:0@0", "0:1@18", "end@24"}},
        {"the first of two SE counts", song_with({{0, 0, cell(none, 0, 255, S, 0xE1)}, {0, 1, cell(none, 0, 255, S, 0xE3)}}, 1),
         {"0:0@0", "end@12"}},
        {"C02 breaks to row 2 of the next pattern",
         two_patterns(4, {{1, 0, cell(none, 0, 255, C, 2)}}, {}), {"0:0@0", "0:1@6", "1:2@12", "1:3@18", "end@24"}},
        {"B02 jumps to order 2", two_patterns(2, {{0, 0, cell(none, 0, 255, B, 2)}}, {}, {0, 0, 1}),
         {"0:0@0", "2:0@6", "2:1@12", "end@18"}},
        {"B with C plays B's order from C's row",
         two_patterns(3, {{0, 0, cell(none, 0, 255, B, 2)}, {0, 1, cell(none, 0, 255, C, 1)}}, {}, {0, 0, 1}),
         {"0:0@0", "2:1@6", "2:2@12", "end@18"}},
        {"SB0/SB1 plays the loop twice",
         song_with({{1, 0, cell(none, 0, 255, S, 0xB0)}, {2, 0, cell(none, 0, 255, S, 0xB1)}}, 4),
         {"0:0@0", "0:1@6", "0:2@12", "0:1@18", "0:2@24", "0:3@30", "end@36"}},
        // The loop's second pass no longer jumps, so C then breaks.
        {"C after a loop jump on a lower channel is ignored",
         two_patterns(3, {{0, 0, cell(none, 0, 255, S, 0xB1)}, {0, 1, cell(none, 0, 255, C, 2)}}, {}),
         {"0:0@0", "0:0@6", "1:2@12", "end@18"}},
        {"C before a loop jump keeps its break row for the next pattern",
         two_patterns(3, {{0, 0, cell(none, 0, 255, C, 2)}, {0, 1, cell(none, 0, 255, S, 0xB1)}}, {}),
         {"0:0@0", "0:0@6", "1:2@12", "end@18"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(flow(k.song), k.expected);
    }
}

TEST(CommandTiming, PatternLoopFieldsAfterThreePasses) {
    // SB2 repeats rows 8 to 15 twice more, so the song plays 20 + 2 * 8 = 36 rows, or 216 ticks.
    auto song = song_with({{8, 0, cell(253, 0, 255, S, 0xB0)}, {15, 0, cell(253, 0, 255, S, 0xB2)}}, 20);
    const Flow rows = flow(song, 1000);
    unsigned row8 = 0;
    // Adds 1 for each entry that begins with "0:8@"; rfind from position 0 tests only the prefix.
    for (const std::string& r : rows) row8 += r.rfind("0:8@", 0) == 0;
    EXPECT_EQ(row8, 3u);
    EXPECT_EQ(rows.back(), "end@" + std::to_string(6 * (20 + 2 * 8)));
    Player p(song);
    // Rows 0 to 15 followed by two more passes of 8 rows make 32 rows, so this stops right after
    // the last pass. The spent loop leaves its start on the row after SB2 and its count at 0.
    p.tick(6 * (16 + 16));
    EXPECT_EQ(p.ch(cf::loop_row), 16u);
    EXPECT_EQ(p.ch(cf::loop_count), 0u);
}

TEST(CommandTiming, JumpToTheCurrentOrderMarksTheSongLooped) {
    for (const uint8_t target : {0, 1}) {
        Player p(two_patterns(2, {{0, 0, cell(253, 0, 255, B, target)}}, {}));
        p.tick();
        // Only a jump to the order now playing sets the mark; a jump to order 1 leaves it at 0.
        EXPECT_EQ(p.rig->b(mv::song_looped), target == 0 ? 1u : 0u);
        // The position holds the order before the target. For target 0 that is -1, which reads
        // back as 65535 in the 16-bit word.
        EXPECT_EQ(p.rig->w(mv::order_position), uint32_t(uint16_t(target - 1)));
    }
}

TEST(CommandTiming, TempoAndTempoSlides) {
    struct Case {
        const char* name;
        uint8_t start, parameter, memory;
        std::vector<uint16_t> tempos;  // what the tempo hook received in the row
    };
    // From 0x20 the parameter is a tempo and reaches the hook once, on the first tick. Below that
    // it is a slide on the five later ticks: 0x0x lowers by x and 0x1x raises by x. The hook is
    // called even when the tempo is already held at 32 or 255.
    const Case cases[] = {
        {"T80 sets 128 at once", 125, 0x80, 0, {128}},
        {"T00 uses the memory", 125, 0x00, 0x80, {128}},
        {"T1F raises by 15 up to 255", 250, 0x1F, 0, {255, 255, 255, 255, 255}},
        {"T05 lowers by 5 down to 32", 45, 0x05, 0, {40, 35, 32, 32, 32}},
        {"T12 raises by 2 per tick", 100, 0x12, 0, {102, 104, 106, 108, 110}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto song = song_with({{0, 0, cell(253, 0, 255, T, k.parameter)}});
        // Byte 51 of the header is the starting tempo.
        song->header[51] = k.start;
        Player p(song);
        // T00 reads the memory on the row's first tick, so it has to be filled before any tick
        // runs.
        p.rig->set_ch_b(0, cf::t_memory, k.memory);
        p.tick(6);
        EXPECT_EQ(p.rig->tempos, k.tempos);
        EXPECT_EQ(p.rig->b(mv::tempo), k.tempos.back());
    }
}

TEST(CommandTiming, NoteCutAndNoteDelay) {
    {
        SCOPED_TRACE("SC2 cuts on the second tick after the first");
        Player p(song_with({{0, 0, cell(60, 1, 255, S, 0xC2)}}));
        p.tick(2);
        EXPECT_TRUE(p.has_voice());
        p.tick();
        EXPECT_FALSE(p.has_voice());
        // The voice's flags are replaced, not added to: nothing but stop is left.
        EXPECT_EQ(p.voice().flags(), vr::stop);
    }
    // A count of 0 is treated as 1, so both cut on tick 1 and neither can cut the note on the tick
    // that starts it.
    for (const uint8_t x : {0, 1}) {
        SCOPED_TRACE("SC0 and SC1 cut on the first following tick");
        Player p(song_with({{0, 0, cell(60, 1, 255, S, uint8_t(0xC0 | x))}}));
        p.tick();
        EXPECT_TRUE(p.has_voice());
        p.tick();
        EXPECT_FALSE(p.has_voice());
    }
    {
        SCOPED_TRACE("SC on a channel without a voice changes nothing");
        Player p(song_with({{0, 0, cell(253, 0, 255, S, 0xC1)}}));
        p.tick(3);
        EXPECT_FALSE(p.has_voice());
        // The row set-up stores the count, but without a voice the later ticks leave it at 1.
        EXPECT_EQ(p.ch(cf::work), 1u) << "no countdown without a voice";
    }
    {
        SCOPED_TRACE("SD3 starts the note on the third tick after the first");
        Player p(song_with({{0, 0, cell(60, 1, 30, S, 0xD3)}}));
        p.tick(3);
        EXPECT_FALSE(p.has_voice());
        p.tick();
        ASSERT_TRUE(p.has_voice());
        EXPECT_EQ(p.voice().b(vr::note_volume), 30u);
        EXPECT_TRUE(p.flags() & hc::row_started);
        // Once the delayed note has started, the countdown is switched off, so it cannot start
        // again within the row.
        EXPECT_EQ(p.flags() & (hc::tick_with_voice | hc::tick_always), 0u);
    }
    {
        SCOPED_TRACE("SD6 at speed 6 never plays");
        // A row of 6 ticks has only five after the first, so a count of 6 never runs out before
        // the row ends, and it is not carried into the next row.
        Player p(song_with({{0, 0, cell(60, 1, 255, S, 0xD6)}}, 2));
        p.tick(12);
        EXPECT_FALSE(p.has_voice());
    }
    {
        SCOPED_TRACE("a delayed note on a muted channel is muted");
        auto song = song_with({{0, 0, cell(60, 1, 255, S, 0xD1)}});
        // Bit 0x80 of the channel's header byte mutes it. The note starts on a later tick than the
        // row's set-up, and the mute has to be applied there as well.
        song->header[64] = 0x80 | 32;
        Player p(song);
        p.tick(2);
        ASSERT_TRUE(p.has_voice());
        EXPECT_TRUE(p.voice().flags() & vr::muted);
    }
}

TEST(CommandS, WaveformsOffsetsMacrosAndEnvelopes) {
    struct Case {
        const char* name;
        uint8_t parameter;
        uint16_t field;
        uint32_t before, after;
    };
    // Waveforms run from 0 to 3; S34 and S3F lie outside and must leave the field alone. Those
    // rows start from 1 rather than 0, so that a wrongly cleared field would show.
    const Case cases[] = {
        {"S32 sets the vibrato waveform", 0x32, cf::vibrato_wave, 0, 2},
        {"S34 leaves it", 0x34, cf::vibrato_wave, 1, 1},
        {"S3F leaves it", 0x3F, cf::vibrato_wave, 1, 1},
        {"S43 sets the tremolo waveform", 0x43, cf::tremolo_wave, 0, 3},
        {"S51 sets the panbrello waveform", 0x51, cf::panbrello_wave, 0, 1},
        {"S53 restarts the panbrello", 0x53, cf::panbrello_position, 77, 0},
        {"SA5 sets the high offset", 0xA5, cf::high_offset, 0, 5},
        {"SF9 selects a macro", 0xF9, cf::macro, 0, 9},
        {"S10 does nothing", 0x10, cf::vibrato_wave, 2, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Player p(song_with({{0, 0, cell(60, 1, 255, S, k.parameter)}}));
        // Set before the first tick, because the S command acts during that tick's row set-up.
        p.rig->set_ch_b(0, k.field, k.before);
        p.tick();
        EXPECT_EQ(p.ch(k.field), k.after);
        EXPECT_TRUE(p.has_voice()) << "the row's note is set up";
        EXPECT_EQ(p.ch(cf::s_memory), k.parameter);
        // The work word is split for the sub-command: its number in the high byte and its value in
        // the low one, so S32 leaves 0x3002.
        EXPECT_EQ(p.ch_w(cf::work), uint32_t((k.parameter & 0xF0) << 8 | (k.parameter & 15)));
    }
}

TEST(CommandS, VoiceSubCommands) {
    struct Case {
        const char* name;
        uint8_t parameter;
        uint16_t set_flags;        // voice flags added before the row
        uint16_t flags_on, flags_off;
        int new_note_action;       // -1: not checked
    };
    // S73 to S76 store the parameter's low digit minus 3 as the new-note action, so S76 gives 3.
    // S77 to S7C come in pairs, off then on, for flag bits 0x1000, 0x2000 and 0x4000.
    const Case cases[] = {
        {"S73 sets note cut", 0x73, 0, 0, 0, 0},
        {"S76 sets note fade", 0x76, 0, 0, 0, 3},
        {"S77 switches the volume envelope off", 0x77, 0x1000, 0, 0x1000, -1},
        {"S78 switches it on", 0x78, 0, 0x1000, 0, -1},
        {"S78 keeps it on", 0x78, 0x1000, 0x1000, 0, -1},
        {"S79 and S7A the pan envelope", 0x79, 0x2000, 0, 0x2000, -1},
        {"S7A", 0x7A, 0, 0x2000, 0, -1},
        {"S7B and S7C the pitch envelope", 0x7B, 0x4000, 0, 0x4000, -1},
        {"S7C", 0x7C, 0, 0x4000, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(253, 0, 255, S, k.parameter)}}));
        p.tick(6);
        // 1 is neither of the expected values 0 and 3, so the check shows that the command wrote
        // the field.
        p.voice().set_b(vr::new_note_action, 1);
        // The bit is added by hand so that the "off" commands have something to clear.
        p.voice().set_w(0, p.voice().flags() | k.set_flags);
        p.tick();
        EXPECT_EQ(p.voice().flags() & k.flags_on, k.flags_on);
        EXPECT_EQ(p.voice().flags() & k.flags_off, 0u);
        if (k.new_note_action >= 0) {
            EXPECT_EQ(p.voice().b(vr::new_note_action), uint32_t(k.new_note_action));
        }
    }
    {
        SCOPED_TRACE("S73 without a voice changes nothing");
        Player p(song_with({{0, 0, cell(253, 0, 255, S, 0x73)}}));
        p.tick();
        EXPECT_FALSE(p.has_voice());
    }
}

TEST(CommandS, BackgroundVoicesOfTheChannel) {
    struct Case {
        uint8_t parameter;
        uint16_t expected_background;
    };
    // S70 stops the voice outright, so the playing bit 0x0001 disappears. S71 and S72 only add
    // released or fading, and the voice goes on.
    for (const Case k : {Case{0x70, vr::stop}, Case{0x71, 0x0001 | vr::released}, Case{0x72, 0x0001 | vr::fading}}) {
        SCOPED_TRACE(testing::Message() << "S" << std::hex << int(k.parameter));
        Player p(song_with({{0, 3, cell(60, 1)}, {1, 3, cell(253, 0, 255, S, k.parameter)}}));
        p.tick(6);
        const uint16_t own = uint16_t(p.rig->ch_w(3, hc::voice));
        // Two voice records are filled in by hand as background voices. Bit 0x80 in the channel
        // number marks them as such, and the low bits name the owner: channel 3 for one, channel 4
        // for the other, which must stay untouched.
        const uint16_t background = vr::record(150), other = vr::record(151);
        p.rig->set_w(background, 0x0001);
        p.rig->set_b(background + vr::channel_number, 0x80 | 3);
        p.rig->set_w(other, 0x0001);
        p.rig->set_b(other + vr::channel_number, 0x80 | 4);
        p.tick();
        EXPECT_EQ(p.rig->w(background) & 0x020D, k.expected_background);
        EXPECT_EQ(p.rig->w(other) & 0x020D, 0x0001u) << "another channel's background voice";
        EXPECT_TRUE(p.rig->w(own) & vr::playing) << "the channel's own voice";
        // The command reaches only background voices; the note still held by channel 3 keeps
        // playing.
        EXPECT_EQ(p.rig->w(own) & (vr::stop | vr::released | vr::fading), 0u);
    }
}

}  // namespace
}  // namespace vl::test::command

namespace vl::test::command {
namespace {

TEST(CommandS, AForeignWordInTheSTableIsRefused) {
    Player p(song_with({{0, 0, cell(253, 0, 255, S, 0x31)}}));
    // Table entries are 2-byte words indexed by the sub-command, so S3x uses the word at 2 * 3.
    p.rig->set_w(mt::s_commands + 2 * 3, 0x1234);
    // The exception is caught by hand because the message matters too; EXPECT_THROW checks only
    // the type.
    try {
        p.tick();
        FAIL() << "the S table word was followed";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Invalid effect jump table entry");
    }
    Player q(song_with({{0, 0, cell(253, 0, 255, S, 0x71)}}));
    // InitCommandA is a real routine of the engine, so this shows that a word is accepted only if
    // it belongs to this table, not merely because it names some routine.
    q.rig->set_w(mt::s7_commands + 2 * 1, tick_offset("InitCommandA"));
    EXPECT_THROW(q.tick(), CoreError) << "a label, but not one the S7x table holds";
}

}  // namespace
}  // namespace vl::test::command
