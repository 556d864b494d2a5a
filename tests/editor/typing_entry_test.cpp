// Cell entry by cursor column, cursor movement, the view and playback keys
// and the toggles, each as the cell and cursor before and after its keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"
#include "typing_keys.hpp"

namespace {

using vl::PatternCell;
using vl::PatternEditor;
using vl::test::failure_of;
namespace ds = vl::pe::ds;

// The empty cell: 253 is no note and 255 no volume, while instrument, command and parameter are
// empty at 0.
constexpr PatternCell E{253, 0, 255, 0, 0};

// One typing case: a cell and cursor before the keys, then the same cell and the cursor after
// them. Named keys stand in braces, and a caret shifts the key that follows.
struct Vector {
    const char* name;
    std::function<void(PatternEditor&)> setup;
    int row, channel, column;
    PatternCell before;
    const char* keys;
    PatternCell after;
    // The cursor after the keys. The cell that gets compared is still the one at the starting row
    // and channel, even when the cursor has moved on.
    int row2, channel2, column2;
    // When left null, the information line is not checked.
    const char* info = nullptr;
};

void run(const std::vector<Vector>& vectors) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        PatternEditor e;
        // Option 0 is the octave and option 1 the cursor skip. Fixing both here gives the tables
        // known note numbers and a step of one row.
        e.set_option(0, 4);
        e.set_option(1, 1);
        e.set_option(5, 0);
        // Mask 3 writes the instrument and volume with a note but leaves the command alone. That
        // is why plain note cases end with instrument 5 and volume 40.
        e.set(ds::edit_mask, 3, 8);
        e.set(ds::current_instrument, 5, 8);
        e.set(ds::last_volume, 40, 8);
        e.write_cells({{static_cast<uint32_t>(v.row), static_cast<uint32_t>(v.channel), v.before}});
        e.row = v.row;
        e.channel = v.channel;
        e.column = v.column;
        // The setup runs after the defaults and the cursor are in place and before the keys, so a
        // case can override any of them.
        if (v.setup) v.setup(e);
        vl::test::type_keys(e, v.keys);
        EXPECT_EQ(e.cell(static_cast<uint32_t>(v.row), static_cast<uint32_t>(v.channel)), v.after);
        EXPECT_EQ(e.row, v.row2);
        EXPECT_EQ(e.channel, v.channel2);
        EXPECT_EQ(e.column, v.column2);
        if (v.info) {
            EXPECT_EQ(e.info_line, v.info);
        }
    }
}

// Builds a setup that replaces the default skip of 1.
const auto skip = [](unsigned s) { return [s](PatternEditor& e) { e.set_option(1, s); }; };

TEST(TypingEntry, NoteColumn) {
    run({
        {"Q at octave 4 is C-5", nullptr, 0, 0, 0, E, "q", {60, 5, 40, 0, 0}, 1, 0, 0},
        {"mask 3 keeps the command", nullptr, 6, 2, 0, {1, 9, 9, 3, 0x45}, "z", {48, 5, 40, 3, 0x45}, 7, 2, 0},
        {"mask 7 writes the command too",
         [](PatternEditor& e) {
             // Mask 7 adds the command to the fields written, so the last effect and parameter
             // replace 3 and 0x45.
             e.set(ds::edit_mask, 7, 8);
             e.set(ds::last_effect, 4, 8);
             e.set(ds::last_parameter, 0x21, 8);
         },
         6, 2, 0, {1, 9, 9, 3, 0x45}, "z", {48, 5, 40, 4, 0x21}, 7, 2, 0},
        {"P at octave 8 is above 119", [](PatternEditor& e) { e.set_option(0, 8); }, 0, 0, 0, E, "p", E, 0, 0, 0},
        {"I at octave 8 is 120: ignored", [](PatternEditor& e) { e.set_option(0, 8); }, 0, 0, 0, E, "i", E, 0, 0, 0},
        {"U at octave 8 is B-9", [](PatternEditor& e) { e.set_option(0, 8); }, 0, 0, 0, E, "u", {119, 5, 40, 0, 0}, 1, 0, 0},
        {"shifted note moves right", nullptr, 0, 0, 0, E, "^q", {60, 5, 40, 0, 0}, 0, 1, 0},
        {"skip 0 on channel 63 of the last row stays", skip(0), 63, 63, 0, E, "q", {60, 5, 40, 0, 0}, 63, 63, 0},
        {"skip 0 on channel 63 goes to the next row", skip(0), 7, 63, 0, E, "q", {60, 5, 40, 0, 0}, 8, 0, 0},
        {"skip 4 moves down four", skip(4), 7, 3, 0, E, "q", {60, 5, 40, 0, 0}, 11, 3, 0},
        {"skip 4 past the last row stays", skip(4), 61, 3, 0, E, "q", {60, 5, 40, 0, 0}, 61, 3, 0},
        {"multichannel 2 and 5, skip 0",
         [](PatternEditor& e) {
             // Channel 5 is the last of the set, so the cursor returns to the first, channel 2,
             // and goes down a row even though the skip is 0.
             e.set_option(1, 0);
             e.set(ds::multichannel + 2, 1, 8);
             e.set(ds::multichannel + 5, 1, 8);
         },
         3, 5, 0, E, "q", {60, 5, 40, 0, 0}, 4, 2, 0},
        {"multichannel 2 and 5, skip 1",
         [](PatternEditor& e) {
             // The skip stays at its default of 1 here, and the result is the same as with 0:
             // finishing the set moves down one row and not two.
             e.set(ds::multichannel + 2, 1, 8);
             e.set(ds::multichannel + 5, 1, 8);
         },
         3, 5, 0, E, "q", {60, 5, 40, 0, 0}, 4, 2, 0},
        {"multichannel 2 and 5 from 2", [](PatternEditor& e) {
             // Channel 2 has a later member in the set, so the cursor goes to channel 5 and stays
             // on the row.
             e.set(ds::multichannel + 2, 1, 8);
             e.set(ds::multichannel + 5, 1, 8);
             e.set_option(1, 0);
         },
         3, 2, 0, E, "q", {60, 5, 40, 0, 0}, 3, 5, 0},
        {"dot empties with the mask", nullptr, 2, 1, 0, {60, 3, 20, 1, 2}, ".", {253, 0, 255, 1, 2}, 3, 1, 0},
        {"1 cuts", nullptr, 2, 1, 0, {60, 3, 20, 1, 2}, "1", {254, 0, 255, 1, 2}, 3, 1, 0},
        {"! cuts", nullptr, 2, 1, 0, E, "!", {254, 0, 255, 0, 0}, 3, 1, 0},
        {"grave accent is note off", nullptr, 2, 1, 0, E, "`", {255, 0, 255, 0, 0}, 3, 1, 0},
        {"tilde is note off", nullptr, 2, 1, 0, E, "~", {255, 0, 255, 0, 0}, 3, 1, 0},
        {"space repeats the last note", [](PatternEditor& e) { e.set(ds::last_note, 30, 8); }, 2, 1, 0, E, " ",
         {30, 5, 40, 0, 0}, 3, 1, 0},
        {"4 plays and moves", nullptr, 2, 1, 0, {61, 1, 1, 1, 1}, "4", {61, 1, 1, 1, 1}, 3, 1, 0},
        {"an unknown character is not taken", nullptr, 2, 1, 0, E, "#", E, 2, 1, 0},
    });
}

// Column 0 is the note and 1 its octave, 2 and 3 are the instrument digits, 4 and 5 the volume
// digits, 6 the command letter, and 7 and 8 the parameter digits. Most finished entries step down
// a row and return to the first column of their field, while a first digit only moves right.
TEST(TypingEntry, OtherColumns) {
    // The octave digit keeps the place in the octave: 61 is one above C, so 6 gives 6 * 12 + 1 =
    // 73. Volume letters have a base to which the second digit is added: c is 85, so c3 is 88.
    // Plain volumes stop at 64, so 7 over the tens of 45 is cut from 75. In panning mode a 3 means
    // 30 on top of 128, which is 158.
    run({
        {"octave digit", nullptr, 4, 0, 1, {61, 0, 255, 0, 0}, "6", {73, 0, 255, 0, 0}, 5, 0, 1},
        {"octave digit leaves note off", nullptr, 4, 0, 1, {255, 0, 255, 0, 0}, "6", {255, 0, 255, 0, 0}, 5, 0, 1},
        {"instrument units", nullptr, 4, 0, 3, {253, 45, 255, 0, 0}, "7", {253, 47, 255, 0, 0}, 5, 0, 2},
        {"instrument tens", nullptr, 4, 0, 2, {253, 7, 255, 0, 0}, "0", {253, 7, 255, 0, 0}, 4, 0, 3},
        {"instrument both digits", nullptr, 4, 0, 2, E, "42", {253, 42, 255, 0, 0}, 5, 0, 2},
        {"instrument dot", nullptr, 4, 0, 2, {253, 12, 255, 0, 0}, ".", E, 5, 0, 2},
        {"volume c then 3", nullptr, 4, 0, 4, E, "c3", {253, 0, 88, 0, 0}, 5, 0, 4},
        {"volume c alone", nullptr, 4, 0, 4, E, "c", {253, 0, 85, 0, 0}, 4, 0, 5},
        {"volume g on 200", nullptr, 4, 0, 4, {253, 0, 200, 0, 0}, "g", {253, 0, 200, 0, 0}, 4, 0, 5},
        {"volume 7 on 45 limited", nullptr, 4, 0, 4, {253, 0, 45, 0, 0}, "7", {253, 0, 64, 0, 0}, 4, 0, 5},
        {"volume 3 in panning mode", [](PatternEditor& e) { e.set(ds::volume_pan_mode, 128, 8); }, 4, 0, 4, E, "3",
         {253, 0, 158, 0, 0}, 4, 0, 5},
        {"volume second digit limited", nullptr, 4, 0, 5, {253, 0, 60, 0, 0}, "9", {253, 0, 64, 0, 0}, 5, 0, 4},
        {"volume second digit of h", nullptr, 4, 0, 5, {253, 0, 203, 0, 0}, "4", {253, 0, 207, 0, 0}, 5, 0, 4},
        {"volume grave accent switches to panning", nullptr, 4, 0, 4, E, "`", E, 4, 0, 4, "Panning control set"},
        {"volume dot", nullptr, 4, 0, 5, {253, 0, 30, 0, 0}, ".", E, 5, 0, 5},
        {"command letter", nullptr, 4, 0, 6, E, "a", {253, 0, 255, 1, 0}, 5, 0, 6},
        {"command letter with the effect cursor", [](PatternEditor& e) { e.set(ds::effect_cursor, 1, 8); }, 4, 0, 6,
         E, "T", {253, 0, 255, 20, 0}, 4, 0, 7},
        {"command dot keeps the parameter", nullptr, 4, 0, 6, {253, 0, 255, 3, 0x45}, ".", {253, 0, 255, 0, 0x45}, 5, 0, 6},
        {"parameter dot clears it", nullptr, 4, 0, 7, {253, 0, 255, 3, 0x45}, ".", {253, 0, 255, 3, 0}, 5, 0, 7},
        {"parameter high digit", nullptr, 4, 0, 7, {253, 0, 255, 3, 0x45}, "b", {253, 0, 255, 3, 0xB5}, 4, 0, 8},
        {"parameter low digit", nullptr, 4, 0, 8, {253, 0, 255, 3, 0x45}, "F", {253, 0, 255, 3, 0x4F}, 5, 0, 7},
        {"parameter low digit with the effect cursor", [](PatternEditor& e) { e.set(ds::effect_cursor, 1, 8); }, 4, 0, 8,
         {253, 0, 255, 3, 0x45}, "1", {253, 0, 255, 3, 0x41}, 5, 0, 6},
        {"parameter g is not hexadecimal", nullptr, 4, 0, 8, {253, 0, 255, 3, 0x45}, "g", {253, 0, 255, 3, 0x45}, 4, 0, 8},
    });
}

TEST(TypingEntry, PlayKeysAndChords) {
    PatternEditor e;
    e.set_option(1, 1);
    // The cells sit on the first and last channels, so the check on the last preview shows that
    // the row is played to its end.
    e.write_cells({{2, 0, {60, 1, 64, 0, 0}}, {2, 63, {70, 2, 32, 0, 0}}});
    e.row = 2;
    vl::test::type_keys(e, "8");
    // Playing a row makes a preview for each of the 64 channels, empty ones included, so the index
    // in previews equals the channel.
    ASSERT_EQ(e.previews.size(), 64u);
    EXPECT_EQ(e.previews[63].channel, 63u);
    EXPECT_EQ(e.previews[63].cell, (PatternCell{70, 2, 32, 0, 0}));
    // Played cells have flag_a clear, while the entered notes further down have it set.
    EXPECT_FALSE(e.previews[0].flag_a);
    EXPECT_EQ(e.row, 3);
    // A chord: three notes on one row, then back to the anchor and one step down.
    e.previews.clear();
    e.row = 10;
    e.channel = 4;
    // Each shifted note stays on row 10 and moves one channel right, from 4 to 7. The skip value
    // must still read 1 during the chord, since the release uses it for the final step.
    vl::test::type_keys(e, "^z^c^b");
    EXPECT_EQ(e.channel, 7);
    EXPECT_EQ(e.get(ds::skip_value, 16), 1u);
    ASSERT_EQ(e.previews.size(), 3u);
    EXPECT_TRUE(e.previews[0].flag_a);
    // Letting go of Shift returns to channel 4, where the chord began, and goes down by the skip
    // from row 10 to 11.
    vl::test::type_keys(e, "{ShiftRelease}");
    EXPECT_EQ(e.row, 11);
    EXPECT_EQ(e.channel, 4);
    EXPECT_EQ(e.cell(10, 6)[0], 55);
    // Caps Lock held: the note is only heard.
    e.key_held = true;
    e.previews.clear();
    vl::test::type_keys(e, "q");
    EXPECT_EQ(e.cell(11, 4), E);
    ASSERT_EQ(e.previews.size(), 1u);
    EXPECT_EQ(e.previews[0].cell[0], 60);
}

TEST(TypingEntry, CursorKeys) {
    // With the effect cursor on, moving sideways passes over the parameter digits of a cell
    // without a command.
    const auto effect = [](PatternEditor& e) { e.set(ds::effect_cursor, 1, 8); };
    const auto bar = [](unsigned minor, unsigned major) {
        // Captured by value, because the returned function runs long after the arguments of bar
        // are gone.
        return [=](PatternEditor& e) {
            e.set_option(2, minor);
            e.set_option(3, major);
        };
    };
    // The same channel set as in the note tests, with skip 0, so Backspace can be seen to undo its
    // steps.
    const auto multi = [](PatternEditor& e) {
        e.set_option(1, 0);
        e.set(ds::multichannel + 2, 1, 8);
        e.set(ds::multichannel + 5, 1, 8);
    };
    // Up refuses a skip that would pass row 0, so 4 from row 2 stays, while Page Up stops at row
    // 0. From the last row both upward jumps count from 64: with steps of 16 and 4, 63 goes to 48
    // and 60, yet 62 goes to 46. Downward jumps stop at the last row: 50 + 16 ends at 63. Repeated
    // Home goes to the first column, then the first channel, then row 0.
    run({
        {"up by skip 4 from row 2 stays", skip(4), 2, 0, 0, E, "{Up}", E, 2, 0, 0},
        {"up by skip 4 from row 4", skip(4), 4, 0, 0, E, "{Up}", E, 0, 0, 0},
        {"up with skip 0 moves one", skip(0), 4, 0, 0, E, "{Up}", E, 3, 0, 0},
        {"up with skip 0 from row 1", skip(0), 1, 0, 0, E, "{Up}", E, 0, 0, 0},
        {"up by skip 1 from row 1", skip(1), 1, 0, 0, E, "{Up}", E, 0, 0, 0},
        {"up at row 0 stays", skip(0), 0, 0, 0, E, "{Up}", E, 0, 0, 0},
        {"left at the first column", nullptr, 4, 0, 0, E, "{Left}", E, 4, 0, 0},
        {"left into the previous channel", nullptr, 4, 3, 0, E, "{Left}", E, 4, 2, 8},
        {"left into an empty effect", effect, 4, 3, 0, E, "{Left}", E, 4, 2, 6},
        {"right at the last column of 63", nullptr, 4, 63, 8, E, "{Right}", E, 4, 63, 8},
        {"right past an empty effect", effect, 4, 3, 6, E, "{Right}", E, 4, 4, 0},
        {"right into a set effect", effect, 4, 3, 6, {253, 0, 255, 1, 0}, "{Right}", {253, 0, 255, 1, 0}, 4, 3, 7},
        {"tab", nullptr, 4, 3, 5, E, "{Tab}", E, 4, 4, 0},
        {"tab in 63", nullptr, 4, 63, 5, E, "{Tab}", E, 4, 63, 5},
        {"home once", nullptr, 10, 5, 4, E, "{Home}", E, 10, 5, 0},
        {"home twice", nullptr, 10, 5, 4, E, "{Home}{Home}", E, 10, 0, 0},
        {"home three times", nullptr, 10, 5, 4, E, "{Home}{Home}{Home}", E, 0, 0, 0},
        {"end once", nullptr, 10, 5, 4, E, "{End}", E, 10, 5, 8},
        {"end twice", nullptr, 10, 5, 4, E, "{End}{End}", E, 10, 63, 8},
        {"end three times", nullptr, 10, 5, 4, E, "{End}{End}{End}", E, 63, 63, 8},
        {"page up from 63", bar(4, 16), 63, 0, 0, E, "{PgUp}", E, 48, 0, 0},
        {"page up from 62", bar(4, 16), 62, 0, 0, E, "{PgUp}", E, 46, 0, 0},
        {"page up from 10", bar(4, 16), 10, 0, 0, E, "{PgUp}", E, 0, 0, 0},
        {"page down to the last row", bar(4, 16), 50, 0, 0, E, "{PgDn}", E, 63, 0, 0},
        {"alt home from 63", bar(4, 16), 63, 0, 0, E, "{AltHome}", E, 60, 0, 0},
        {"alt home from 10", bar(4, 16), 10, 0, 0, E, "{AltHome}", E, 6, 0, 0},
        {"alt home from 2", bar(4, 16), 2, 0, 0, E, "{AltHome}", E, 0, 0, 0},
        {"alt end", bar(4, 16), 61, 0, 0, E, "{AltEnd}", E, 63, 0, 0},
        {"backspace with skip 0 wraps to 63", skip(0), 5, 0, 0, E, "{Backspace}", E, 4, 63, 0},
        {"backspace at the start", skip(0), 0, 0, 0, E, "{Backspace}", E, 0, 0, 0},
        {"backspace by the skip", skip(2), 5, 7, 0, E, "{Backspace}", E, 3, 7, 0},
        {"backspace through the multichannel set", multi, 3, 2, 0, E, "{Backspace}", E, 2, 5, 0},
        {"backspace in the set without a wrap", multi, 3, 5, 0, E, "{Backspace}", E, 3, 2, 0},
        {"backspace in the set at row 0", multi, 0, 2, 0, E, "{Backspace}", E, 0, 2, 0},
        {"ctrl home and end", nullptr, 5, 7, 0, E, "{CtrlHome}{CtrlHome}{CtrlEnd}", E, 4, 7, 0},
        {"ctrl home from row 1", nullptr, 1, 7, 0, E, "{CtrlHome}", E, 0, 7, 0},
        {"ctrl home from row 1 with skip 4", skip(4), 1, 7, 0, E, "{CtrlHome}", E, 0, 7, 0},
        {"ctrl home at row 0 stays", nullptr, 0, 7, 0, E, "{CtrlHome}{CtrlHome}", E, 0, 7, 0},
        {"ctrl page up and down", nullptr, 5, 7, 0, E, "{CtrlPgDn}", E, 63, 7, 0},
        {"alt left and right keep the column", nullptr, 5, 7, 3, E, "{AltLeft}{AltLeft}{AltRight}", E, 5, 6, 3},
        {"alt 0 sets skip 0", nullptr, 5, 7, 3, E, "{Alt0}", E, 5, 7, 3, "Cursor step set to 0"},
    });
}

TEST(TypingEntry, ViewKeys) {
    PatternEditor e;
    // The view shows 32 rows, so with row 10 on top, row 41 is the last one visible. Scrolling up
    // by one pushes it out, and the cursor is drawn back to 40.
    e.top_row = 10;
    e.row = 41;
    vl::test::type_keys(e, "{AltUp}");
    EXPECT_EQ(e.top_row, 9);
    EXPECT_EQ(e.row, 40);
    // Alt+Down on a 40-row pattern scrolls while 32 rows remain.
    e.resize_pattern(40);
    e.top_row = 7;
    e.row = 0;
    vl::test::type_keys(e, "{AltDown}");
    EXPECT_EQ(e.top_row, 8);
    EXPECT_EQ(e.row, 8);
    vl::test::type_keys(e, "{AltDown}");
    EXPECT_EQ(e.top_row, 8);
    // Alt+D three times marks 16, 32 and then the rest of the rows.
    e.set_option(3, 16);
    e.row = 2;
    e.channel = 3;
    for (unsigned bottom : {17u, 33u, 39u}) {
        vl::test::type_keys(e, "{AltD}");
        EXPECT_EQ(e.get(ds::block_top, 16), 2u);
        EXPECT_EQ(e.get(ds::block_bottom, 16), bottom);
        EXPECT_TRUE(e.selected(bottom, 3));
    }
}

TEST(TypingEntry, OctaveAndInstrumentLimits) {
    PatternEditor e;
    e.set_option(0, 8);
    e.command("PEFunction_IncreaseOctave");
    EXPECT_EQ(e.octave, 9u);  // the key reaches 9 ...
    e.command("PEFunction_IncreaseOctave");
    EXPECT_EQ(e.octave, 9u);
    EXPECT_EQ(e.option_value(0), 9u);
    // ... while the option stops at 8.
    EXPECT_EQ(failure_of([&] { e.set_option(0, 9); }), "Pattern option out of range");
    // Octave 9 still enters notes up to 119.
    vl::test::type_keys(e, "z");
    // Z at octave 9 is 9 * 12 = 108, so the notes 108 to 119 can still be typed there.
    EXPECT_EQ(e.cell(0, 0)[0], 108);
    // Twelve presses are more than the nine steps available, so the count must stop at 0 and not
    // wrap below it.
    for (int i = 0; i < 12; ++i) e.command("PEFunction_DecreaseOctave");
    EXPECT_EQ(e.octave, 0u);
    // The limits are approached from one step away with more keys than needed: 98 must stop at 99,
    // and further down 1 must stop at 0.
    e.set(ds::current_instrument, 98, 8);
    vl::test::type_keys(e, ">>'");
    EXPECT_EQ(e.get(ds::current_instrument, 8), 99u);
    e.set(ds::current_instrument, 1, 8);
    vl::test::type_keys(e, "<;<");
    EXPECT_EQ(e.get(ds::current_instrument, 8), 0u);
}

TEST(TypingEntry, MutingAndToggles) {
    PatternEditor e;
    // The mute state of a channel is bit 0x80 of header byte 64 + channel. At channel 0 the
    // leftward key has nowhere to go and mutes channel 0 itself.
    e.channel = 0;
    vl::test::type_keys(e, "?");
    EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(e.song->header[64] & 0x80, 0x80);
    e.channel = 63;
    vl::test::type_keys(e, "{Slash}");
    EXPECT_EQ(e.channel, 63);
    EXPECT_EQ(e.song->header[64 + 63] & 0x80, 0x80);
    e.channel = 10;
    vl::test::type_keys(e, "{Slash}");
    EXPECT_EQ(e.channel, 11);
    EXPECT_EQ(e.song->header[64 + 10] & 0x80, 0x80);
    // This key steps left first and then toggles the channel it lands on. From 11 it comes back to
    // 10 and unmutes it, undoing the slash before it.
    vl::test::type_keys(e, "?");
    EXPECT_EQ(e.channel, 10);
    EXPECT_EQ(e.song->header[64 + 10] & 0x80, 0);
    // Alt+\ unmutes what the mute keys muted.
    vl::test::type_keys(e, "{AltBackslash}");
    EXPECT_EQ(e.song->header[64] & 0x80, 0);
    EXPECT_EQ(e.song->header[64 + 63] & 0x80, 0);

    // Alt+N once flips the flag; twice opens the selection and leaves it.
    std::vector<unsigned> dialogs;
    // Records each dialog number and declines it. The false result matters for the fast volume
    // check further down.
    e.dialog_handler = [&](unsigned d) {
        dialogs.push_back(d);
        return false;
    };
    e.channel = 6;
    vl::test::type_keys(e, "{AltN}");
    EXPECT_EQ(e.get(ds::multichannel + 6, 8), 1u);
    EXPECT_TRUE(dialogs.empty());
    // Down breaks the run of presses, so the first Alt+N counts as a single one and turns the flag
    // off. The second opens the dialog and puts the flag back to 1.
    vl::test::type_keys(e, "{Down}{AltN}{AltN}");
    EXPECT_EQ(e.get(ds::multichannel + 6, 8), 1u);
    EXPECT_EQ(dialogs, std::vector<unsigned>{0x6008});

    struct Toggle {
        const char* key;
        // Each switch is one bit of a byte in the data segment, found by its offset and tested
        // with the bit mask.
        uint16_t offset;
        uint8_t bit;
        const char* on;
        const char* off;
    };
    const Toggle toggles[] = {
        {"{CtrlC}", ds::editor_flags, 1, "Centralise cursor enabled", "Centralise cursor disabled"},
        {"{CtrlH}", ds::editor_flags, 2, "Row hilight enabled", "Row hilight disabled"},
        {"{ScrollLock}", ds::tracing, 1, "Playback tracing enabled", "Playback tracing disabled"},
        {"{CtrlV}", ds::midi_flags, 1, "Default volumes enabled", "Default volumes disabled"},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key);
        // The starting state is read and not assumed, so the table holds whatever the defaults
        // are. The second press must bring back both the state and the matching message.
        const bool was = (e.get(t.offset, 8) & t.bit) != 0;
        vl::test::type_keys(e, t.key);
        EXPECT_EQ((e.get(t.offset, 8) & t.bit) != 0, !was);
        EXPECT_EQ(e.info_line, was ? t.off : t.on);
        vl::test::type_keys(e, t.key);
        EXPECT_EQ((e.get(t.offset, 8) & t.bit) != 0, was);
        EXPECT_EQ(e.info_line, was ? t.on : t.off);
    }
    // Fast volume: the dialog declined leaves it off.
    dialogs.clear();
    // Clears the whole byte, so fast volume, bit 4, is known to be off before the first press.
    e.set(ds::editor_flags, 0, 8);
    vl::test::type_keys(e, "{CtrlJ}");
    EXPECT_EQ(dialogs, std::vector<unsigned>{0x6001});
    EXPECT_EQ(e.get(ds::editor_flags, 8) & 4, 0u);
    EXPECT_EQ(e.info_line, "Alt-I / Alt-J fast volume changes not enabled");
    // Once the dialog is accepted, the same key enables the mode, and the next press turns it off
    // again.
    e.dialog_handler = [](unsigned) { return true; };
    vl::test::type_keys(e, "{CtrlJ}");
    EXPECT_EQ(e.info_line, "Alt-I / Alt-J fast volume changes enabled");
    vl::test::type_keys(e, "{CtrlJ}");
    EXPECT_EQ(e.info_line, "Alt-I / Alt-J fast volume changes disabled");
}

TEST(TypingEntry, PlayRequests) {
    auto song = std::make_shared<vl::VlSong>(*PatternEditor().song);
    // The orders use patterns 1, 2 and 3, leaving 0 and 4 in none. Pattern 1 appears twice, at 0
    // and 2, so the choice between its two places can be seen.
    song->orders = {1, 2, 1, 3, 255};
    for (int i = 0; i < 4; ++i) song->patterns.push_back(vl::empty_pattern());
    PatternEditor e;
    e.attach(song);
    e.goto_pattern(1, 5);
    // The order at the cursor holds the current pattern, so the song plays from order 2 and not
    // from the pattern's first use.
    e.set(ds::order_cursor, 2, 16);
    e.command("PE_F7");  // at the order cursor
    // Order 1 names pattern 2, which is not the current one, so the search takes the first order
    // holding pattern 1, which is order 0.
    e.set(ds::order_cursor, 1, 16);
    e.command("PE_F7");  // first use
    e.goto_pattern(4, 7);
    e.command("PE_F7");  // in no order
    e.key_packet(0x940, 0);  // Ctrl+F6
    ASSERT_EQ(e.play_requests.size(), 4u);
    // The index has two meanings: an order position when the song plays, and a pattern number when
    // a single pattern plays.
    const auto is = [](const PatternEditor::PlayRequest& r, bool pattern, uint32_t index, uint32_t row) {
        return r.pattern == pattern && r.index == index && r.row == row;
    };
    EXPECT_TRUE(is(e.play_requests[0], false, 2, 5));
    EXPECT_TRUE(is(e.play_requests[1], false, 0, 5));
    EXPECT_TRUE(is(e.play_requests[2], true, 4, 7));
    EXPECT_TRUE(is(e.play_requests[3], true, 4, 7));
    // A play mark on a pattern no order holds plays the current pattern from the mark's row.
    e.row = 16;
    e.key_packet(0x941, 0);  // Ctrl+F7
    EXPECT_EQ(e.get(ds::play_mark_set, 8), 1u);
    // The mark is at pattern 4, row 16. Pattern 0 is made current at row 3, so the expected
    // pattern 0 and row 16 show which part comes from where.
    e.goto_pattern(0, 3);
    e.command("PE_F7");
    EXPECT_TRUE(is(e.play_requests.back(), true, 0, 16));
    // Set again at the same place the mark is cleared.
    e.goto_pattern(4, 16);
    e.key_packet(0x941, 0);
    EXPECT_EQ(e.get(ds::play_mark_set, 8), 0u);
}

// Ctrl+F7 a second time: at the mark's own place it clears the mark; on any
// other row or pattern the mark moves there.
TEST(TypingEntry, PlayMarkSetAgain) {
    struct Case {
        const char* name;
        uint32_t pattern, row;
        // The expected mark afterwards. Clearing it only resets the flag: in the first case the
        // pattern and row words still read 2 and 16.
        uint32_t set, mark_pattern, mark_row;
    };
    const Case cases[] = {
        {"the same place", 2, 16, 0, 2, 16},
        {"another row of the same pattern", 2, 20, 1, 2, 20},
        {"row 0 of the same pattern", 2, 0, 1, 2, 0},
        {"the same row of another pattern", 3, 16, 1, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.goto_pattern(2, 16);
        e.key_packet(0x941, 0);  // Ctrl+F7
        ASSERT_EQ(e.get(ds::play_mark_set, 8), 1u);
        e.goto_pattern(c.pattern, c.row);
        e.key_packet(0x941, 0);
        EXPECT_EQ(e.get(ds::play_mark_set, 8), c.set);
        EXPECT_EQ(e.get(ds::play_mark_pattern, 16), c.mark_pattern);
        EXPECT_EQ(e.get(ds::play_mark_row, 16), c.mark_row);
    }
}

TEST(TypingEntry, RefusedOperationsChangeNothing) {
    PatternEditor e;
    e.write_cells({{1, 1, {60, 1, 2, 3, 4}}});
    // The setup edit sets the flag, so it is cleared to let the refused calls be judged on their
    // own.
    e.modified = false;
    const auto cells = e.song->patterns[0].cells;
    // Takes the data segment from offset 256 up to 2600 as 586 words of 32 bits, so a stray write
    // to an editor variable in that range shows up.
    const auto image = [&] {
        std::vector<uint32_t> v;
        for (uint32_t o = 256; o < 2600; o += 4) v.push_back(e.get(o, 32));
        return v;
    };
    const auto before = image();
    // Option 4 is the pattern length, and the two values lie just outside its range of 32 to 200.
    EXPECT_EQ(failure_of([&] { e.set_option(4, 31); }), "Pattern option out of range");
    EXPECT_EQ(failure_of([&] { e.set_option(4, 201); }), "Pattern option out of range");
    EXPECT_EQ(failure_of([&] { e.set_option(6, 0); }), "Pattern option out of range");
    EXPECT_EQ(failure_of([&] { (void)e.option_value(6); }), "Invalid pattern option");
    // There are ten undo entries, 0 to 9, so 10 is the first bad index.
    EXPECT_EQ(failure_of([&] { e.undo(10); }), "Undo index out of range");
    // The three calls cover a bottom row above the top, a channel past 63 and a row past the last
    // one, 63.
    EXPECT_EQ(failure_of([&] { e.mark(5, 0, 4, 0); }), "Invalid block bounds");
    EXPECT_EQ(failure_of([&] { e.mark(0, 3, 0, 64); }), "Invalid block bounds");
    EXPECT_EQ(failure_of([&] { e.mark(0, 0, 64, 0); }), "Invalid block bounds");
    // The first cell of the batch is valid and the second is not. The cell comparison below shows
    // that neither was written, so the bounds are checked for the whole batch before any cell
    // changes.
    EXPECT_EQ(failure_of([&] { e.write_cells({{2, 2, {1, 1, 1, 1, 1}}, {64, 0, {1, 1, 1, 1, 1}}}); }),
              "Pattern cell out of bounds");
    EXPECT_EQ(failure_of([&] { e.goto_pattern(200, 0); }), "Pattern number exceeds 199");
    EXPECT_EQ(failure_of([&] { e.resize_pattern(31); }), "Pattern length must be 32..200");
    // Setting the length the pattern already has must do nothing, or the modified flag and the
    // image would differ below.
    e.set_option(4, 64);  // already 64 rows
    EXPECT_EQ(image(), before);
    EXPECT_EQ(e.song->patterns[0].cells, cells);
    EXPECT_FALSE(e.modified);
    // Accepted options write where they belong.
    e.set_option(1, 16);
    EXPECT_EQ(e.get(ds::skip_value, 16), 16u);
    EXPECT_FALSE(e.modified);
    // This option is part of the song: it goes into header byte 30, sets bit 4 of byte 46 and
    // marks the song as modified.
    e.set_option(2, 8);
    EXPECT_EQ(e.song->header[30], 8);
    EXPECT_EQ(e.song->header[46] & 4, 4);
    EXPECT_TRUE(e.modified);
    e.mark(0, 0, 63, 63);
    EXPECT_TRUE(e.selected(63, 63));
    EXPECT_TRUE(e.selected(0, 0));
}

TEST(TypingEntry, TransformNotesKeepsTheOtherFields) {
    PatternEditor e;
    e.write_cells({{0, 0, {60, 1, 40, 1, 2}}});
    // Leaves pattern 0 for pattern 2, so the transform has to handle both a stored pattern and the
    // one in the edit buffer.
    e.goto_pattern(2, 0);
    e.write_cells({{3, 3, {50, 2, 30, 0, 0}}});
    e.transform_notes([](std::array<uint8_t, 5>& c) {
        // Only real notes, 0 to 119, are raised. Markers such as 253 must stay as they are.
        if (c[0] <= 119) c[0] = static_cast<uint8_t>(c[0] + 1);
        // Changes a field other than the note on purpose. The expected cells keep volumes 40 and
        // 30, so only the note is taken back from the callback.
        c[2] = 7;
    });
    EXPECT_EQ(e.get(ds::current_pattern, 16), 2u);
    EXPECT_EQ(e.cell(3, 3), (PatternCell{51, 2, 30, 0, 0}));
    // Saving and loading again shows that the changed notes reach the stored form of the song and
    // not just the cells in memory.
    const auto reloaded = vl::load_vl(vl::save_vl(*e.song));
    EXPECT_EQ(reloaded->patterns[0].cells[0], (PatternCell{61, 1, 40, 1, 2}));
    EXPECT_EQ(reloaded->patterns[2].cells[3 * 64 + 3], (PatternCell{51, 2, 30, 0, 0}));
    EXPECT_EQ(reloaded->patterns[1].cells[0], vl::empty_cell);
}

}  // namespace

namespace {

TEST(TypingEntry, NewSong) {
    auto song = std::make_shared<vl::VlSong>(*PatternEditor().song);
    song->orders = {2, 1, 255};
    song->patterns.resize(3, vl::empty_pattern());
    song->samples.resize(2);
    song->samples[1].pcm = {1, 2, 3};
    song->instruments.resize(1);
    song->instruments[0].fill(9);
    song->title = "title";
    PatternEditor e;
    e.attach(song);
    e.write_cells({{1, 1, {60, 1, 2, 3, 4}}});
    e.flush();
    // Each queue gets an entry and one MIDI note a channel, so that clearing them can be seen.
    e.previews.push_back({});
    e.play_requests.push_back({});
    e.playback_controls.push_back({});
    e.midi_notes[5] = 3;
    e.modified = false;
    // With no part chosen, the queues and held notes are still cleared, but the song counts as
    // unmodified.
    e.new_song({false, false, false, false});
    EXPECT_TRUE(e.previews.empty() && e.play_requests.empty() && e.playback_controls.empty());
    EXPECT_EQ(e.midi_notes[5], 0);
    EXPECT_FALSE(e.modified);

    // The last flag resets the orders, the title and the header but leaves the patterns alone: the
    // cell written earlier is still there.
    e.new_song({false, false, false, true});
    EXPECT_EQ(e.song->orders, std::vector<uint8_t>(256, 255));
    EXPECT_TRUE(e.song->title.empty());
    EXPECT_EQ(e.song->header[64], 32);
    EXPECT_EQ(e.song->header[191], 64);
    EXPECT_EQ(e.song->patterns[0].cells[64 + 1], (PatternCell{60, 1, 2, 3, 4}));
    EXPECT_TRUE(e.modified);

    // The two middle flags reset samples and instruments. The slots remain and get default
    // headers, and the sample's data is emptied.
    e.new_song({false, true, true, false});
    const auto& h = e.song->samples[1].header;
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "VORS");
    EXPECT_EQ(h[17], 64);
    EXPECT_EQ(h[19], 64);
    // The four bytes are read with the lowest first, and the shifts bind more tightly than the
    // ors, so no parentheses are needed.
    EXPECT_EQ(h[60] | h[61] << 8 | h[62] << 16 | h[63] << 24, 8363);
    EXPECT_TRUE(e.song->samples[1].pcm.empty());
    const auto& r = e.song->instruments[0];
    EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "VORI");
    EXPECT_EQ(r[25], 160);
    // From byte 64 there are two bytes for each note. The pair for note 119 starts at 64 + 238 =
    // 302 and holds the note itself and then 0.
    EXPECT_EQ(r[64 + 2 * 119], 119);
    EXPECT_EQ(r[65 + 2 * 119], 0);
    EXPECT_EQ(r[305], 2);
    EXPECT_EQ(r[314], 100);
    EXPECT_EQ(r[313], 64);
    EXPECT_EQ(r[469], 2);
    EXPECT_EQ(r[396], 100);
    EXPECT_EQ(r[392], 0);
    EXPECT_EQ(r[395], 0);

    // Patterns cleared: the first order's pattern (none now: pattern 0) with an empty undo list.
    e.song->orders[0] = 2;
    e.channel = 5;
    e.new_song({true, false, false, false});
    // The number of patterns stays the same; each one is replaced by an empty pattern.
    EXPECT_EQ(e.song->patterns.size(), 3u);
    for (const auto& p : e.song->patterns) EXPECT_EQ(p.packed, vl::empty_packed_pattern());
    EXPECT_EQ(e.get(ds::current_pattern, 16), 2u);
    EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 1u);
    // The undo list is ten entries of 4 bytes, and each must be zero.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(e.get(ds::undo_list + 4 * i, 32), 0u);
}

}  // namespace
