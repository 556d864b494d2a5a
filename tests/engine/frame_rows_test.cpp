// Row reading from packed patterns and from the editor's cells, the seek,
// and the start of each channel's command.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio.hpp"
#include "engine_rig.hpp"

namespace vl::test {
namespace {

using namespace vl::audio;

std::shared_ptr<VlSong> one_pattern_song(VlPattern pattern) {
    auto song = make_song({std::move(pattern)}, {0});
    song->header[50] = 1;
    return song;
}

using Events = std::vector<std::string>;

TEST(FrameRows, PackedRowsWithRepeatedValueMasks) {
    const std::vector<uint8_t> rows = {
        // row 0: channel 0 everything new; channel 1 a command only
        0x81, 0x0F, 60, 1, 32, 4, 0x12, 0x82, 0x08, 1, 6, 0,
        // row 1: channel 0 repeats all four items; channel 1 new empty mask; channel 2 old mask (0)
        0x81, 0xF0, 0x82, 0x00, 0x03, 0,
        // row 2: channel 0 keeps mask 0xF0; channel 1 repeats only the command
        0x01, 0x82, 0x80, 0,
        // row 3: channel 0 new note only: no command word at all
        0x81, 0x01, 61, 0,
    };
    EngineRig rig(one_pattern_song(raw_pattern(4, rows)));
    rig.record_commands();
    rig.set_ch_w(9, hc::flags, 0xFFFF);
    rig.set_ch_b(9, hc::mask, 0x5A);

    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandD 0", "InitCommandA 1"}));
    struct Field {
        unsigned channel;
        uint16_t field;
        uint32_t value;
    };
    auto check = [&](std::initializer_list<Field> fields) {
        for (const Field& f : fields)
            EXPECT_EQ(f.field == hc::command || f.field == hc::last_command || f.field == hc::translated_note ||
                              f.field == hc::flags
                          ? rig.ch_w(f.channel, f.field)
                          : rig.ch_b(f.channel, f.field),
                      f.value)
                << "channel " << f.channel << " field +" << f.field;
    };
    check({{0, hc::mask, 0x0F}, {0, hc::note, 60}, {0, hc::instrument, 1}, {0, hc::volume, 32},
           {0, hc::command, 0x1204}, {0, hc::last_command, 0x1204}, {0, hc::translated_note, 0x013C},
           {0, hc::flags, 0x0040}, {1, hc::mask, 0x08}, {1, hc::command, 0x0601}, {1, hc::last_command, 0x0601},
           {9, hc::flags, 0xFE9C}, {9, hc::mask, 0x5A}});

    rig.events.clear();
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandD 0", "InitNoCommand 1", "InitNoCommand 2"}));
    check({{0, hc::mask, 0xF0}, {0, hc::note, 60}, {0, hc::command, 0x1204}, {1, hc::mask, 0x00},
           {1, hc::command, 0}, {1, hc::last_command, 0x0601}, {2, hc::command, 0}, {2, hc::flags, 0x0040}});

    rig.events.clear();
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandD 0", "InitCommandA 1"}));
    check({{0, hc::mask, 0xF0}, {1, hc::mask, 0x80}, {1, hc::command, 0x0601}, {2, hc::flags, 0x0000}});

    rig.events.clear();
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitNoCommand 0"}));
    check({{0, hc::note, 61}, {0, hc::command, 0}, {0, hc::last_command, 0x1204}, {0, hc::translated_note, 0x013D}});
    EXPECT_EQ(rig.w(mv::read_offset), 8u + rows.size());
}

TEST(FrameRows, EditorCellsAreReadWhenTheirPatternPlays) {
    // The packed bytes say something else: the editor's cells must win.
    VlPattern p = make_pattern(3, {{0, 0, {60, 1, 255, 0, 0}},
                                   {0, 1, {253, 0, 255, 4, 0x10}},
                                   {0, 3, {253, 0, 40, 0, 0}},
                                   {2, 4, {254, 0, 255, 0, 0}}});
    p.packed = raw_pattern(3, {0x85, 0x08, 1, 1, 0, 0, 0}).packed;
    EngineRig rig(one_pattern_song(p), {}, [] { return 0u; });
    rig.record_commands();
    rig.set_ch_b(2, hc::mask, 0x55);
    rig.set_ch_w(2, hc::command, 0x0909);

    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitNoCommand 0", "InitCommandD 1", "InitNoCommand 3"}));
    EXPECT_EQ(rig.b(mv::row_source), 1u);
    EXPECT_EQ(rig.w(mv::editor_segment), editor_cells_segment);
    EXPECT_EQ(rig.w(mv::read_offset), 320u);
    EXPECT_EQ(rig.w(mv::rows), 3u);
    EXPECT_TRUE(rig.fetched_patterns.empty());
    EXPECT_EQ(rig.ch_b(0, hc::mask), 0x03u);
    EXPECT_EQ(rig.ch_b(1, hc::mask), 0x08u);
    EXPECT_EQ(rig.ch_w(1, hc::last_command), 0x1004u);
    EXPECT_EQ(rig.ch_b(3, hc::mask), 0x04u);
    EXPECT_EQ(rig.ch_b(3, hc::volume), 40u);
    // An empty cell keeps its mask and is not started; its command word is cleared.
    EXPECT_EQ(rig.ch_b(2, hc::mask), 0x55u);
    EXPECT_EQ(rig.ch_w(2, hc::command), 0u);
    EXPECT_EQ(rig.ch_w(2, hc::flags), 0u);

    rig.events.clear();
    rig.tick();
    EXPECT_TRUE(rig.events.empty());
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitNoCommand 4"}));
    EXPECT_EQ(rig.ch_b(4, hc::note), 254u);
    EXPECT_EQ(rig.w(mv::read_offset), 960u);
}

TEST(FrameRows, SeekSkipsRowsButKeepsTheirValues) {
    const std::vector<uint8_t> rows = {
        0x81, 0x0F, 60, 1, 32, 4, 0x12, 0,  // row 0
        0x82, 0x08, 5, 0x30, 0,             // row 1
        0x81, 0xF0, 0,                      // row 2: channel 0 repeats everything from row 0
        0x82, 0x80, 0,                      // row 3: channel 1 repeats its command from row 1
    };
    RigStart start;
    start.mode = RigMode::pattern;
    start.row = 2;
    EngineRig rig(one_pattern_song(raw_pattern(4, rows)), start);
    rig.record_commands();
    rig.set_ch_w(1, hc::command, 0x7777);
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandD 0"}));
    EXPECT_EQ(rig.ch_b(0, hc::note), 60u);
    EXPECT_EQ(rig.ch_b(0, hc::volume), 32u);
    EXPECT_EQ(rig.ch_w(0, hc::command), 0x1204u);
    // The skipped row stored channel 1's values without starting it or touching +6.
    EXPECT_EQ(rig.ch_w(1, hc::command), 0x7777u);
    EXPECT_EQ(rig.ch_w(1, hc::last_command), 0x3005u);
    EXPECT_EQ(rig.ch_b(1, hc::mask), 0x08u);
    EXPECT_EQ(rig.w(mv::read_row), 2u);
    rig.events.clear();
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandE 1"}));
    EXPECT_EQ(rig.ch_w(1, hc::command), 0x3005u);
}

TEST(FrameRows, SeekBeyondTheLastRowStartsAtRowZero) {
    struct Case {
        const char* name;
        bool editor;
    };
    for (const Case c : {Case{"packed", false}, Case{"editor", true}}) {
        SCOPED_TRACE(c.name);
        RigStart start;
        start.row = 9;  // break row of the first order
        std::function<uint32_t()> editor;
        if (c.editor) editor = [] { return 0u; };
        EngineRig rig(one_pattern_song(make_pattern(4, {{0, 0, {60, 1, 255, 0, 0}}})), start, editor);
        rig.record_commands();
        rig.tick();
        EXPECT_EQ(rig.w(mv::row), 0u);
        EXPECT_EQ(rig.w(mv::previous_row), 0u);
        EXPECT_EQ(rig.w(mv::read_row), 0u);
        EXPECT_EQ(rig.events, (Events{"InitNoCommand 0"}));
    }
}

TEST(FrameRows, ForcedSeekAfterSourceChange) {
    // The player writes 0xFFFE to 286 and 288 when the editor's pattern changes;
    // the next row then reads from the source that applies.
    uint32_t editor_index = 1;
    auto song = make_song({make_pattern(4, {{1, 0, {60, 1, 255, 0, 0}}}),
                           make_pattern(4, {{1, 2, {60, 1, 255, 0, 0}}})},
                          {0});
    song->header[50] = 1;
    EngineRig rig(song, {}, [&] { return editor_index; });
    rig.record_commands();
    rig.tick();
    EXPECT_EQ(rig.b(mv::row_source), 0u);
    editor_index = 0;
    rig.set_w(mv::read_pattern, 0xFFFE);
    rig.set_w(mv::read_row, 0xFFFE);
    rig.events.clear();
    rig.tick();
    EXPECT_EQ(rig.b(mv::row_source), 1u);
    EXPECT_EQ(rig.events, (Events{"InitNoCommand 0"}));
    EXPECT_EQ(rig.w(mv::read_offset), 640u);
}

TEST(FrameRows, EntriesNamingNoChannelAreSkipped) {
    const std::vector<uint8_t> rows = {
        0x80, 0x0F, 1, 2, 3, 4, 5,  // channel byte 0 with a full mask
        0xC1, 0x09, 7, 8, 9,        // channel 65: note and command
        0xFF, 0x00,                 // channel 127, empty mask
        0x41,                       // channel 65 without a mask: nothing follows
        0x81, 0x09, 61, 4, 0x22,    // channel 0
        0,
        0xC1, 0x0F, 1, 2, 3, 4, 5,  // the same in row 1, which the seek skips
        0x82, 0x08, 6, 0x11, 0,
        0x82, 0x80, 0,
    };
    for (int start_row : {0, 2}) {
        SCOPED_TRACE(start_row);
        RigStart start;
        start.mode = RigMode::pattern;
        start.row = static_cast<uint32_t>(start_row);
        EngineRig rig(one_pattern_song(raw_pattern(3, rows)), start);
        rig.record_commands();
        std::vector<uint8_t> before;
        for (uint32_t off = 0x1000; off < 0xD000; ++off) before.push_back(static_cast<uint8_t>(rig.b(off)));
        rig.tick();
        std::vector<std::string> changed;
        for (uint32_t off = 0x1000; off < 0xD000; ++off)
            if (rig.b(off) != before[off - 0x1000]) {
                const bool channel_record = off < 0x2400;
                const unsigned ch = (off - 0x1000) / 80;
                changed.push_back(channel_record ? "ch" + std::to_string(ch) : "at " + std::to_string(off));
            }
        if (start_row == 0) {
            EXPECT_EQ(rig.events, (Events{"InitCommandD 0"}));
            EXPECT_EQ(rig.ch_b(0, hc::note), 61u);
            EXPECT_EQ(rig.ch_w(0, hc::command), 0x2204u);
            for (const std::string& c : changed) EXPECT_EQ(c, "ch0");
        } else {
            // The skipped rows stored channel 0's and channel 1's values.
            EXPECT_EQ(rig.events, (Events{"InitCommandF 1"}));
            EXPECT_EQ(rig.ch_w(1, hc::command), 0x1106u);
            EXPECT_EQ(rig.ch_w(0, hc::last_command), 0x2204u);
            for (const std::string& c : changed) EXPECT_TRUE(c == "ch0" || c == "ch1") << c;
        }
        EXPECT_FALSE(changed.empty());
    }
}

TEST(FrameRows, CommandStartInInstrumentMode) {
    auto song = one_pattern_song(make_pattern(1, {{0, 0, {60, 1, 255, 1, 3}},    // sample 3 via keyboard
                                                  {0, 1, {61, 1, 255, 4, 1}},    // keyboard sample 0: ignored
                                                  {0, 2, {60, 2, 255, 0, 0}},    // MIDI channel 5
                                                  {0, 3, {60, 3, 255, 0, 0}},    // MIDI channel 17
                                                  {0, 4, {120, 1, 255, 2, 0}},   // note fade: no translation
                                                  {0, 5, {60, 0, 255, 0, 0}}}));  // no instrument
    song->header[44] |= 4;
    song->header[64 + 6] |= 0x80;  // channel 6 muted
    song->header[64 + 7] |= 0x80;
    for (int i = 0; i < 3; ++i) song->instruments.push_back(default_instrument_record());
    song->instruments[0][64 + 2 * 60] = 62;
    song->instruments[0][65 + 2 * 60] = 3;
    song->instruments[1][60] = 5;
    song->instruments[1][61] = 10;
    song->instruments[2][60] = 17;
    song->instruments[2][61] = 11;
    song->patterns[0].cells[6] = {253, 0, 30, 0, 0};
    song->patterns[0].cells[7] = {253, 0, 30, 0, 0};
    song->patterns[0].packed = pack_cells(1, song->patterns[0].cells);
    EngineRig rig(song);
    rig.record_commands();
    // Channels 6 and 7 are muted and have a voice. A row clears "play even when
    // muted", so both voices are muted.
    rig.set_ch_w(6, hc::flags, hc::has_voice);
    rig.set_ch_w(6, hc::voice, vr::record(20));
    rig.set_ch_w(7, hc::flags, hc::has_voice | hc::play_muted);
    rig.set_ch_w(7, hc::voice, vr::record(21));
    rig.set_ch_w(1, hc::translated_note, 0x4444);
    rig.tick();
    EXPECT_EQ(rig.events, (Events{"InitCommandA 0", "InitNoCommand 2", "InitNoCommand 3", "InitCommandB 4",
                                  "InitNoCommand 5", "InitNoCommand 6", "InitNoCommand 7"}));
    EXPECT_EQ(rig.ch_w(0, hc::translated_note), 0x033Eu);
    EXPECT_EQ(rig.ch_w(1, hc::translated_note), 0x003Du);  // keyboard entry read, then dropped
    EXPECT_EQ(rig.ch_w(1, hc::flags) & hc::row_started, 0u);
    EXPECT_EQ(rig.ch_b(2, hc::midi_channel), 5u);
    EXPECT_EQ(rig.ch_b(2, hc::midi_program), 10u);
    EXPECT_EQ(rig.ch_w(2, hc::translated_note), 0x653Cu);
    EXPECT_EQ(rig.ch_b(3, hc::midi_channel), 4u);  // channel 3: (3 & 15) + 1
    EXPECT_EQ(rig.ch_b(3, hc::midi_program), 11u);
    EXPECT_EQ(rig.ch_w(4, hc::translated_note), 0x0178u);
    EXPECT_EQ(rig.ch_w(5, hc::translated_note), 0x003Cu);
    EXPECT_EQ(rig.w(vr::record(20)), vr::muted);
    EXPECT_EQ(rig.w(vr::record(21)), vr::muted);

    // A preview sets the flag after the row clear: its voice is not muted.
    rig.set_w(vr::record(21), 0);
    rig.set_ch_w(7, hc::flags, hc::has_voice | hc::play_muted);
    rig.set_ch_b(7, hc::mask, 0x04);
    rig.core.di = hc::record(7);
    rig.core.si = 0x1234;
    rig.core.ds = 0x3456;
    rig.core.reset_budget(1000);
    rig.events.clear();
    rig.core.call_near(tick_symbol("PreInitCommand"));
    EXPECT_EQ(rig.events, (Events{"InitNoCommand 7"}));
    EXPECT_EQ(rig.w(vr::record(21)), 0u);
    EXPECT_EQ(rig.ch_w(7, hc::flags), 0x0064u);
    EXPECT_EQ(rig.core.si, 0x1234);
    EXPECT_EQ(rig.core.ds, 0x3456);
}

}  // namespace
}  // namespace vl::test
