// Template stamping in its four modes, and MIDI recording through midi().
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"
#include "typing_keys.hpp"

namespace {

using vl::PatternEditor;
using Cell = std::array<uint8_t, 5>;
namespace ds = vl::pe::ds;

void put(PatternEditor& e, uint32_t r, uint32_t ch, const Cell& v) {
    // A row is 64 channels of 5 bytes, hence 320: row 20, channel 10 starts at byte 6450. The
    // bytes go straight into the unpacked pattern buffer, so none of the rules for typed entry
    // apply.
    for (uint32_t i = 0; i < 5; ++i) e.core.write(8, vl::pe::seg::unpacked, r * 320 + ch * 5 + i, v[i]);
}

// Copies rows r0..r1 of channels c0..c1 to the clipboard with Alt-C.
void copy(PatternEditor& e, uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
    // The bounds are inclusive and given as row then channel for each corner, so 0, 0, 0, 2 marks
    // three cells of one row.
    e.mark(r0, c0, r1, c1);
    e.key_packet(0x212E, 0x2E00);
    e.key_packet(0x2116, 0x1600);  // Alt-U: unmark, the clipboard stays
}

void stamp(PatternEditor& e, unsigned mode, uint8_t note) {
    // The empty name at index 0 lets the modes 1 to 4 serve directly as indexes.
    static const char* const names[] = {"", "pe_templateoverwrite", "pe_templatemixpattern",
                                        "pe_templatemixclipboard", "pe_templatenotesonly"};
    // The tests set row and channel on the editor object, so these must reach the core before a
    // routine is called directly. The routine then takes the played note from al, which is set
    // last.
    e.sync_in();
    e.core.al = note;
    e.call(names[mode]);
}

TEST(Templates, FieldRulesPerMode) {
    // Cells hold note, instrument, volume, command and parameter. Note 253 and volume 255 mean
    // empty. The three cells cover a full cell, a note that leaves the range when moved, and a
    // cell without a note.
    const Cell block[3] = {{60, 2, 30, 1, 5}, {5, 3, 255, 0, 0}, {253, 4, 20, 0, 0}};
    // These cells have gaps where the block has values and values where it has gaps. The first has
    // command 0 with parameter 5, which mode 2 keeps as a pair and does not replace with the
    // block's command 1.
    const Cell pattern[3] = {{70, 0, 255, 0, 5}, {253, 7, 40, 2, 0}, {40, 0, 255, 0, 0}};
    struct Case {
        unsigned mode;
        Cell want[3];
    };
    // The block's first note 60 played as 48: every note 12 down, and 5 falls out of range.
    const Case cases[] = {
        {1, {{48, 2, 30, 1, 5}, {253, 3, 255, 0, 0}, {253, 4, 20, 0, 0}}},
        {2, {{70, 2, 30, 0, 5}, {253, 7, 40, 2, 0}, {40, 4, 20, 0, 0}}},
        {3, {{48, 2, 30, 1, 5}, {253, 3, 40, 2, 0}, {40, 4, 20, 0, 0}}},
        {4, {{48, 9, 33, 6, 7}, {253, 7, 40, 2, 0}, {253, 0, 255, 0, 0}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.mode);
        PatternEditor e;
        for (uint32_t j = 0; j < 3; ++j) put(e, 0, j, block[j]);
        copy(e, 0, 0, 0, 2);
        for (uint32_t j = 0; j < 3; ++j) put(e, 20, 10 + j, pattern[j]);
        // Mask 7 selects instrument, volume and command. The values set below differ from those in
        // the block and the pattern, so mode 4's 9, 33, 6 and 7 can only come from here.
        e.set(ds::edit_mask, 7, 8);
        e.set(ds::current_instrument, 9, 8);
        e.set(ds::last_volume, 33, 8);
        e.set(ds::last_effect, 6, 8);
        e.set(ds::last_parameter, 7, 8);
        e.row = 20;
        e.channel = 10;
        stamp(e, t.mode, 48);
        for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(e.cell(20, 10 + j), t.want[j]) << j;
        // The cells just right of and just below the stamped area must stay empty, which shows
        // that the block's size is respected.
        EXPECT_EQ(e.cell(20, 13), (Cell{253, 0, 255, 0, 0}));
        EXPECT_EQ(e.cell(21, 10), (Cell{253, 0, 255, 0, 0}));
        // The routine must leave the core's ds register on the data segment when it returns.
        EXPECT_EQ(e.core.ds, vl::pe::seg::data);
    }
}

TEST(Templates, ClippedAtChannel63AndTheLastRow) {
    PatternEditor e;
    // Notes rise by one for each row, 24 to 31, and the instrument gives the channel plus one. A
    // stamped cell thus shows which block cell it came from.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t j = 0; j < 3; ++j) put(e, r, j, {static_cast<uint8_t>(24 + r), static_cast<uint8_t>(j + 1), 255, 0, 0});
    copy(e, 0, 0, 7, 2);  // 3 channels, 8 rows, first note 24
    // From row 63 and channel 62 only one row and two channels of the block fit. Note 36 against
    // the block's first note 24 moves the whole block up by twelve.
    e.row = 63;
    e.channel = 62;
    stamp(e, 1, 36);
    EXPECT_EQ(e.cell(63, 62), (Cell{36, 1, 255, 0, 0}));
    EXPECT_EQ(e.cell(63, 63), (Cell{36, 2, 255, 0, 0}));
    EXPECT_EQ(e.cell(62, 62), (Cell{253, 0, 255, 0, 0}));
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(e.cell(r, 0)[0], 24 + r);  // nothing wrapped to channel 0
    // Upwards out of range: 24 + 7 played 100 higher is past 119.
    e.row = 10;
    e.channel = 0;
    // 112 is 88 above 24, so the last row gives 31 + 88 = 119, the highest note there is.
    stamp(e, 1, 112);
    EXPECT_EQ(e.cell(10, 0)[0], 112);
    EXPECT_EQ(e.cell(17, 0)[0], 119);
    EXPECT_EQ(e.cell(17, 1)[0], 119);
    e.row = 30;
    // One higher, the shift is 89: the seventh row still gives 30 + 89 = 119, but the eighth would
    // give 120 and is stored as an empty note.
    stamp(e, 1, 113);
    EXPECT_EQ(e.cell(36, 0)[0], 119);
    EXPECT_EQ(e.cell(37, 0)[0], 253);
}

TEST(Templates, ANoteKeyInTemplateModeStampsTheBlock) {
    PatternEditor e;
    put(e, 0, 0, {60, 2, 30, 0, 0});
    put(e, 0, 1, {64, 2, 30, 0, 0});
    copy(e, 0, 0, 0, 1);
    e.set(ds::template_mode, 1, 8);
    e.row = 8;
    e.channel = 4;
    // At octave 4 this key is note 48, twelve below the block's first note, so 60 and 64 are
    // stamped as 48 and 52.
    vl::test::type_keys(e, "z");  // C of the base octave 4
    EXPECT_EQ(e.cell(8, 4), (Cell{48, 2, 30, 0, 0}));
    EXPECT_EQ(e.cell(8, 5), (Cell{52, 2, 30, 0, 0}));
    EXPECT_TRUE(e.modified);
    // Typing also stores the stamped cells in the song itself, where a cell's index is row times
    // 64 plus channel.
    EXPECT_EQ(e.song->patterns[0].cells[8 * 64 + 5][0], 52);
}

// ---------------------------------------------------------------------------
// MIDI recording

struct Midi {
    const char* name;
    std::vector<std::array<unsigned, 3>> messages;  // status, data 1, data 2
    // May be empty, in which case the editor keeps its defaults.
    std::function<void(PatternEditor&)> setup;
    uint32_t row, channel;
    Cell want;
    uint32_t record_channel;  // word 278 afterwards
};

TEST(MidiInput, RecordingTable) {
    // Builds a setup for a pattern playing at row 0. In this table tick 6 is the start of the row
    // and the count runs down, so at tick 2 four ticks have passed and the note gets the delay
    // 0xD4.
    const auto playing = [](uint32_t tick) {
        return [tick](PatternEditor& e) {
            e.play_mode = 1;
            e.play_row = 0;
            e.play_tick = tick;
        };
    };
    // Velocity becomes a volume of 0 to 64: 127 gives 64, 64 gives 32 and 1 gives 0. A recorded
    // note normally leaves its channel plus one in word 278, and an ignored message leaves 0.
    const Midi cases[] = {
        {"velocity 127", {{0x90, 60, 127}}, {}, 0, 0, {60, 1, 64, 0, 0}, 1},
        {"velocity 64", {{0x90, 60, 64}}, {}, 0, 0, {60, 1, 32, 0, 0}, 1},
        {"velocity 1", {{0x90, 60, 1}}, {}, 0, 0, {60, 1, 0, 0, 0}, 1},
        {"note 127 is ignored", {{0x90, 127, 100}}, {}, 0, 0, {253, 0, 255, 0, 0}, 0},
        {"note 0 is C-0", {{0x90, 0, 127}}, {}, 0, 0, {0, 1, 64, 0, 0}, 1},
        {"C-5 setting 72", {{0x90, 48, 127}}, [](PatternEditor& e) { e.set(ds::c5_note, 72, 8); }, 0, 0,
         {60, 1, 64, 0, 0}, 1},
        {"no velocity volume, no default volume",
         {{0x90, 60, 127}},
         [](PatternEditor& e) {
             // With bit 64 cleared, velocity no longer sets the volume. The edit mask then
             // decides: 0 leaves instrument and volume empty, while the default volume case below
             // keeps the mask and gets the last volume.
             e.set(ds::editor_flags, e.get(ds::editor_flags, 8) & ~64u, 8);
             e.set(ds::edit_mask, 0, 8);
         },
         0, 0, {60, 0, 255, 0, 0}, 1},
        {"default volume", {{0x90, 60, 127}},
         [](PatternEditor& e) {
             e.set(ds::editor_flags, e.get(ds::editor_flags, 8) & ~64u, 8);
             e.set(ds::last_volume, 22, 8);
         },
         0, 0, {60, 1, 22, 0, 0}, 1},
        {"channel 63 leaves word 278", {{0x90, 60, 127}},
         [](PatternEditor& e) {
             // Channel 63 has no channel after it, so the word must keep the 7 put there
             // beforehand.
             e.channel = 63;
             e.set(ds::midi_record_channel, 7, 16);
         },
         0, 63, {60, 1, 64, 0, 0}, 7},
        {"note delay while a pattern plays", {{0x90, 60, 127}}, playing(2), 0, 0, {60, 1, 64, 19, 0xD4}, 1},
        {"on the tick of the row no delay", {{0x90, 60, 127}}, playing(6), 0, 0, {60, 1, 64, 0, 0}, 1},
        {"note-off while stopped is not recorded", {{0x90, 60, 127}, {0x80, 60, 0}},
         [](PatternEditor& e) { e.set(ds::tracing, 1, 8); }, 1, 0, {253, 0, 255, 0, 0}, 1},
        {"velocity 0 is a release", {{0x90, 60, 127}, {0x90, 60, 0}},
         [](PatternEditor& e) {
             // Together with a playing pattern, tracing lets the release be recorded. It is
             // expected on row 1, below the note; in the stopped case above that cell stays empty.
             e.set(ds::tracing, 1, 8);
             e.play_mode = 1;
             e.play_row = 0;
             e.play_tick = 6;
         },
         1, 0, {255, 0, 255, 0, 0}, 1},
        {"note-off as note cut", {{0x90, 60, 127}, {0x80, 60, 0}},
         [](PatternEditor& e) {
             e.set(ds::tracing, 1, 8);
             // Bit 2 changes what a release stores: note cut, 254, in place of note off, 255.
             e.set(ds::midi_flags, 2, 8);
             e.play_mode = 1;
             e.play_row = 0;
             e.play_tick = 6;
         },
         1, 0, {254, 0, 255, 0, 0}, 1},
        {"aftertouch", {{0x90, 60, 127}, {0xA0, 60, 64}}, {}, 0, 0, {60, 1, 32, 0, 0}, 1},
        {"input off", {{0x90, 60, 127}}, [](PatternEditor& e) { e.set(ds::midi_input, 0, 8); }, 0, 0,
         {253, 0, 255, 0, 0}, 0},
    };
    for (const Midi& t : cases) {
        SCOPED_TRACE(t.name);
        PatternEditor e;
        // Calling an empty std::function throws, so cases without a setup are tested for first.
        if (t.setup) t.setup(e);
        for (const auto& m : t.messages) e.midi(m[0], m[1], m[2], -1);
        EXPECT_EQ(e.cell(t.row, t.channel), t.want);
        EXPECT_EQ(e.get(ds::midi_record_channel, 16), t.record_channel);
    }
}

TEST(MidiInput, NotesPreviewAndTakeChannels) {
    PatternEditor e;
    // Channel 0 stays taken while this note is held, which is why the next note goes to channel 1
    // although nobody moved the cursor.
    e.midi(0x90, 60, 127, -1);
    e.midi(0x90, 64, 127, -1);  // a second held note takes the next channel
    EXPECT_EQ(e.cell(0, 0)[0], 60);
    EXPECT_EQ(e.cell(0, 1)[0], 64);
    ASSERT_EQ(e.previews.size(), 2u);
    EXPECT_EQ(e.previews[1].channel, 1u);
    EXPECT_TRUE(e.previews[1].flag_a);
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.song->patterns[0].cells[1][0], 64);
    // The host remembers each held note's channel + 1 until its note-off.
    EXPECT_EQ(e.midi_notes[60], 1);
    EXPECT_EQ(e.midi_notes[64], 2);
    // A release frees only its own note's entry: 64 goes back to 0 while 60 keeps its channel.
    EXPECT_TRUE(e.midi(0x80, 64, 0, -1));
    EXPECT_EQ(e.midi_notes[64], 0);
    EXPECT_EQ(e.midi_notes[60], 1);
    EXPECT_EQ(e.cell(1, 1)[0], 253);  // stopped: the note-off is not recorded
    // A note-off for a note that never sounded changes nothing.
    EXPECT_TRUE(e.midi(0x80, 70, 0, -1));
    unsigned note = 0, volume = 0;
    // The return value tells whether the note is usable. Only after a true result does the test
    // read note and volume.
    EXPECT_TRUE(e.translate_midi(127, 127, note, volume) == false);
    EXPECT_TRUE(e.translate_midi(72, 127, note, volume));
    EXPECT_EQ(note, 72u);
    EXPECT_EQ(volume, 64u);
    EXPECT_TRUE(e.translate_midi(0, 100, note, volume));  // translate_midi itself is unchanged
    EXPECT_EQ(note, 0u);
}

TEST(MidiInput, ProgramChangeAndSwitches) {
    PatternEditor e;
    // With bit 16 set, programs count from one: program 9 selects instrument 10. Program 99 would
    // be 100, above the last instrument 99, so the selection stays at 5.
    e.set(ds::editor_flags, e.get(ds::editor_flags, 8) | 16, 8);
    e.set(ds::current_instrument, 5, 8);
    e.midi(0xC0, 99, 0, -1);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 5u);
    e.midi(0xC0, 9, 0, -1);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 10u);
    // With the bit cleared the program number is used unchanged, so program 0 gives instrument 0.
    e.set(ds::editor_flags, e.get(ds::editor_flags, 8) & ~16u, 8);
    e.midi(0xC0, 0, 0, -1);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 0u);

    e.key_packet(0x91A, 26);  // Ctrl-Z
    EXPECT_EQ(e.get(ds::midi_play_trigger, 8), 1u);
    EXPECT_EQ(e.info_line, "Pattern MIDI Trigger");
    e.key_packet(0x91A, 26);
    EXPECT_EQ(e.info_line, "Song MIDI Trigger");
    e.key_packet(0x91A, 26);
    EXPECT_EQ(e.info_line, "No MIDI Trigger");
    EXPECT_EQ(e.get(ds::midi_play_trigger, 8), 0u);

    // A pattern trigger: the first note plays the pattern from row 0 and fires once.
    e.key_packet(0x91A, 26);
    // The cursor is placed away from row 0 on purpose. The trigger starts the pattern at row 0 and
    // turns tracing on, so the note lands in row 0 of channel 3 and not in row 9.
    e.row = 9;
    e.channel = 3;
    e.midi(0x90, 60, 127, -1);
    ASSERT_EQ(e.play_requests.size(), 1u);
    EXPECT_TRUE(e.play_requests[0].pattern);
    EXPECT_EQ(e.play_requests[0].row, 0u);
    EXPECT_EQ(e.get(ds::midi_play_trigger, 8), 0u);
    EXPECT_EQ(e.get(ds::tracing, 8), 1u);
    EXPECT_EQ(e.cell(0, 3)[0], 60);

    e.call("MIDIInputToggle");
    EXPECT_EQ(e.get(ds::midi_input, 8), 0u);
    EXPECT_EQ(e.info_line, "MIDI Input Disabled");
    // The false result shows that the message was not taken while input is off.
    EXPECT_FALSE(e.midi(0x90, 62, 127, -1));
    e.call("MIDIInputToggle");
    EXPECT_EQ(e.info_line, "MIDI Input Enabled");
}

}  // namespace
