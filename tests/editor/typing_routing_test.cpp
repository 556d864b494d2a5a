// Key routing: the modern shortcuts, the normalisation of Ctrl+Shift+digit,
// the shift bookkeeping, the emulated key router with the pattern page's
// table, and the fallbacks (skip value keys, note entry by column); MIDI
// messages and the cell text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"
#include "typing_keys.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;
namespace ds = vl::pe::ds;

// Every routine a key can reach is replaced by a recorder that takes the key.
struct Recorder {
    PatternEditor e;
    std::vector<std::string> ran;
    Recorder() {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < vl::pe::kKeyCount; ++i) names.push_back(vl::pe::keys[i].name);
        for (int c = 0; c <= 8; ++c) names.push_back("PE_PatternCursorPos" + std::to_string(c));
        names.push_back("MIDI_SetInstrument");
        for (const std::string& n : names)
            e.bind(n, [this, n](vl::Core& c) {
                ran.push_back(n);
                c.ax = 1;
            });
    }
};

TEST(TypingRouting, PacketsReachTheirRoutines) {
    struct Row {
        unsigned packet, ch;
        bool modern;
        std::vector<std::string> ran;
        bool result;
        unsigned skip;  // skip value afterwards (1 = unchanged)
    };
    const std::vector<Row> rows = {
        {0x92C, 0x1A, true, {"PEFunction_Undo"}, true, 1},            // Ctrl+Z, modern: Ctrl+Backspace
        {0x92C, 26, false, {"PE_CycleMIDIPlayTrigger"}, true, 1},     // Ctrl+Z: the character row 26
        {0xB2F, 0x16, true, {}, true, 1},                             // Ctrl+Shift+V, modern: taken, no routine
        {0xB2E, 0x03, true, {"PEFunction_ToggleCentralise"}, true, 1},  // Ctrl+Shift+C, modern
        {0xB26, 0x0C, true, {"PE_ToggleDefaultVolume"}, true, 1},     // Ctrl+Shift+L, modern
        {0xB32, 0x0D, true, {"PE_CycleMIDIPlayTrigger"}, true, 1},    // Ctrl+Shift+M, modern
        {0xB2C, 0x1A, true, {}, true, 1},                             // Ctrl+Shift+Z, modern: taken, no routine
        {0xA26, 0x0C, true, {}, true, 1},                             // Ctrl+Shift+L released: taken, nothing runs
        {0xA32, 0x0D, true, {}, true, 1},                             // Ctrl+Shift+M released
        {0x92E, 0x03, true, {"PEFunction_BlockCopy"}, true, 1},       // Ctrl+C, modern: Alt+C
        {0x92E, 0x03, false, {"PEFunction_ToggleCentralise"}, true, 1},  // Ctrl+C: character 3
        {0x1503, 0, false, {"PEFunction_Press_Shift", "PEFunction_Ctrl_Shift2"}, true, 1},  // right Ctrl+Shift+2
        {0x2106, 0x0600, false, {}, true, 5},                         // Alt+5: skip value 5
        {0x210B, 0x0B00, false, {"PEFunction_Alt0"}, true, 1},        // Alt+0 has its row
        {0x212C, 0x2C00, false, {"PEFunction_WipeBlock"}, true, 1},   // Alt+Z
        {0x2110, 0x1000, false, {"PEFunction_SemiUp"}, true, 1},      // Alt+Q
        {0x211E, 0x1E00, false, {"PEFunction_SemiDown"}, true, 1},    // Alt+A
        {0x211F, 0x1F00, false, {"PEFunction_AltS"}, true, 1},
        {0x213B, 0x3B00, false, {}, false, 1},  // Alt+F1: no row, not a digit
        {0x91E, 0x01, false, {}, false, 1},                           // Ctrl+A: no row, no entry
        {0x02C, 0, false, {}, false, 1},                              // a release with character 0
        {0x02C, 'z', false, {"PE_PatternCursorPos0"}, true, 1},       // a release with a character goes on
        {0x110, 'q', false, {"PE_PatternCursorPos0"}, true, 1},       // note key: column 0
        {0x11C, 13, false, {"PEFunction_PickUp"}, true, 1},           // Enter
        {0x1C8, 0, false, {"PEFunction_Up"}, true, 1},
        {0x3C8, 0, false, {"PEFunction_Press_Shift", "PEFunction_Up"}, true, 1},  // Shift+Up
        {0x32A, 0, false, {"PEFunction_Press_Shift", "PEFunction_Press_Shift"}, true, 1},
        {0x146, 0, false, {"PEFunction_ToggleTrace"}, true, 1},       // Scroll Lock
        {0x2146, 0, false, {"MIDIInputToggle"}, true, 1},             // Alt+Scroll Lock
        {0x12B, '+', false, {"PEFunction_NextPattern"}, true, 1},
        {0x94E, 0, false, {"PEFunction_NextOrderPattern"}, true, 1},  // Ctrl+keypad +
        {0x34E, '+', false, {"PEFunction_Press_Shift", "PEFunction_Next4Patterns"}, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.packet) + "/" + std::to_string(r.ch) + (r.modern ? " modern" : ""));
        Recorder t;
        t.e.modern_keys = r.modern;
        t.e.set(ds::skip_value, 1, 16);
        EXPECT_EQ(t.e.key_packet(r.packet, r.ch), r.result);
        EXPECT_EQ(t.ran, r.ran);
        EXPECT_EQ(t.e.get(ds::skip_value, 16), r.skip);
    }
}

TEST(TypingRouting, HistoryAndShiftState) {
    Recorder t;
    t.e.key_packet(0x110, 'q');
    t.e.key_packet(0x111, 'w');
    t.e.key_packet(0x02C, 0);  // a release that goes nowhere is no history
    t.e.key_packet(0x3C8, 0);  // Shift+Up
    EXPECT_EQ(t.e.get(ds::key_history0, 32), 0x3C8u);
    EXPECT_EQ(t.e.get(ds::key_history1, 32), 0x111u | 'w' << 16);
    EXPECT_EQ(t.e.get(ds::key_history2, 32), 0x110u | 'q' << 16);
    EXPECT_EQ(t.e.get(ds::shift_state, 8), 2u);
    t.ran.clear();
    // A second shifted key presses Shift no more; a key without Shift releases it.
    t.e.key_packet(0x3D0, 0);
    EXPECT_EQ(t.ran, std::vector<std::string>{"PEFunction_Down"});
    t.ran.clear();
    EXPECT_FALSE(t.e.key_packet(0x02A, 0));  // left Shift released
    EXPECT_EQ(t.ran, std::vector<std::string>{"PEFunction_Release_Shift"});
    EXPECT_EQ(t.e.get(ds::shift_state, 8), 0u);
}

// Shift+Down from row 3 of a pattern without a block marks the rows it crossed.
TEST(TypingRouting, ShiftSelectionMarksTheBlock) {
    PatternEditor e;
    e.set(ds::skip_value, 1, 16);
    e.row = 3;
    e.channel = 2;
    ASSERT_EQ(e.get(ds::block_marked, 16), 0u);
    vl::test::type_keys(e, "{ShiftDown}{ShiftDown}");
    EXPECT_EQ(e.row, 5);
    EXPECT_EQ(e.get(ds::block_marked, 16), 1u);
    EXPECT_EQ(e.get(ds::block_top, 16), 3u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 5u);
    EXPECT_EQ(e.get(ds::block_left, 16), 2u);
    EXPECT_EQ(e.get(ds::block_right, 16), 2u);
    EXPECT_TRUE(e.selected(4, 2));
    EXPECT_FALSE(e.selected(6, 2));
    // Without Shift the cursor moves and the block stays.
    vl::test::type_keys(e, "{Down}");
    EXPECT_EQ(e.row, 6);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 5u);
}

// Shift held across a switch to a shorter pattern: the anchor taken on row 150 of a 200-row
// pattern lies past the end of a 64-row one, and Shift+Down there marks from the cursor to the
// last row instead of failing on a block outside the pattern.
TEST(TypingRouting, StaleShiftAnchorIsBroughtInsideThePattern) {
    PatternEditor e;
    e.set(ds::skip_value, 1, 16);
    e.resize_pattern(200);
    e.row = 150;
    e.channel = 70 % 64;
    vl::test::type_keys(e, "{ShiftDown}");  // Shift goes down on row 150: the anchor
    ASSERT_EQ(e.get(ds::anchor_row, 16), 150u);
    e.resize_pattern(64);  // the cursor is brought inside, the anchor is not
    ASSERT_EQ(e.get(ds::last_row, 16), 63u);
    ASSERT_EQ(e.get(ds::anchor_row, 16), 150u);
    e.row = 60;
    vl::test::type_keys(e, "{ShiftDown}");
    EXPECT_EQ(e.row, 61);
    EXPECT_EQ(e.get(ds::block_marked, 16), 1u);
    EXPECT_EQ(e.get(ds::block_top, 16), 61u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 63u);
    EXPECT_EQ(e.get(ds::block_left, 16), 6u);
    EXPECT_EQ(e.get(ds::block_right, 16), 6u);
}

// A note from a MIDI channel routed to pattern channel 5 is written and held there, whatever
// channel the editor would have picked itself.
TEST(TypingRouting, MidiNoteGoesToTheChannelGiven) {
    PatternEditor e;
    e.channel = 1;
    EXPECT_TRUE(e.midi(0x90, 60, 127, 5));
    EXPECT_EQ(e.cell(0, 5)[0], 60);
    EXPECT_EQ(e.cell(0, 1)[0], 253);
    EXPECT_EQ(e.midi_notes[60], 6);
    ASSERT_EQ(e.previews.size(), 1u);
    EXPECT_EQ(e.previews[0].channel, 5u);
    // The next note without a channel is placed by the editor again, from the cursor channel.
    EXPECT_TRUE(e.midi(0x90, 64, 127, -1));
    EXPECT_EQ(e.midi_notes[64], 2);
    EXPECT_EQ(e.midi_channel, -1);
}

TEST(TypingRouting, KeyAndInputBuildPackets) {
    Recorder t;
    std::vector<std::pair<unsigned, unsigned>> seen;
    t.e.bind("PE_PatternCursorPos0", [&](vl::Core& c) {
        seen.emplace_back(c.cx, c.dx);
        c.ax = 1;
    });
    t.e.input('Q', 0, false);       // note key, case ignored
    t.e.input('#', 0, false);       // no note key: scan 0x7F
    t.e.input('z', 0x40, true);     // the scan given wins
    t.e.key(0x1E, 'a', true, false, false);  // Ctrl+A: control code 1, no row: not taken
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(0x110u, unsigned{'Q'}));
    EXPECT_EQ(seen[1], std::make_pair(0x17Fu, unsigned{'#'}));
    EXPECT_EQ(seen[2], std::make_pair(0x340u, unsigned{'z'}));
    EXPECT_EQ(t.e.get(ds::key_history0, 32), 0x91Eu | 1u << 16);
    t.ran.clear();
    EXPECT_TRUE(t.e.key(0x30, 'b', false, true, false));  // Alt+B: character word 0x3000
    EXPECT_EQ(t.ran, std::vector<std::string>{"PEFunction_MarkBeginBlock"});
}

TEST(TypingRouting, MidiMessages) {
    Recorder t;
    EXPECT_FALSE(t.e.midi(0xF8, 0, 0, -1));
    EXPECT_FALSE(t.e.midi(0x90, 128, 0, -1));
    EXPECT_TRUE(t.ran.empty());
    EXPECT_FALSE(t.e.midi(0xB0, 7, 100, -1));
    EXPECT_TRUE(t.ran.empty());
    EXPECT_TRUE(t.e.midi(0xC3, 4, 0, -1));
    EXPECT_TRUE(t.e.midi(0x95, 60, 100, 3));
    EXPECT_TRUE(t.e.midi(0x81, 60, 0, -1));
    EXPECT_EQ(t.ran, (std::vector<std::string>{"MIDI_SetInstrument", "PE_MIDINote", "PE_MIDINoteOff"}));
    EXPECT_EQ(t.e.midi_channel, -1);
}

TEST(TypingRouting, AFailingKeyStillBringsTheCursorBack) {
    PatternEditor e;
    e.row = 5;
    EXPECT_EQ(failure_of([&] { e.key_packet(0x212E, 0x2E00); }), "No block marked");
    EXPECT_EQ(e.row, 5);
}

TEST(TypingRouting, CellText) {
    PatternEditor e;
    EXPECT_EQ(e.text(0, 0), "... .. .. ...");
    e.write_cells({{1, 2, {60, 1, 64, 1, 0x0F}}, {2, 2, {254, 0, 255, 0, 0x20}}, {3, 2, {255, 100, 200, 26, 0xFF}}});
    EXPECT_EQ(e.text(1, 2), "C-5 01 64 A0F");
    EXPECT_EQ(e.text(2, 2), "^^^ .. .. .20");
    EXPECT_EQ(e.text(3, 2), "=== 100 200 ZFF");
    EXPECT_EQ(failure_of([&] { (void)e.text(64, 0); }), "Pattern cell out of bounds");
}

}  // namespace
