// The instrument editor on a real pattern editor and song: commits, clamped
// stores, key sequences with the bytes they leave, mouse on bars and cells,
// and edits saved with the native writer and checked by an independent
// reader (fixtures/instrument_file_check.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/dialogs/envelope_editor.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl {
namespace {

using Record = InstrumentEditor::Record;

// Runs the instrument editor without a window, by calling its static functions directly and
// reading the raw bytes they leave in the song's instrument records. The fixture owns what those
// calls share: the pattern editor with its song, the selected instrument, the sub-page and the
// InstrumentState with focus, cursors and any open number entry. All of it lasts from one call to
// the next, so the order of keys and clicks within a test matters. Later tests save an edited
// module for an outside reader to compare, and feed random input to damaged records while checking
// index bounds.
struct Fixture {
    PatternEditor editor;
    unsigned index = 0;
    unsigned sub_page = 0;
    InstrumentState state;

    // Clears modified after filling the list, so a test can tell whether its own edits were
    // stored. With 0 the list starts empty, for tests that put in a song of their own.
    explicit Fixture(unsigned instruments = 10) {
        editor.song->instruments.assign(instruments, InstrumentEditor::default_record());
        editor.modified = false;
    }
    // Hands out a reference, so tests that prepare a change copy the record first, alter the copy
    // and pass it to commit.
    const Record& record() const { return *InstrumentEditor::header(editor, index); }
    bool key(unsigned scan_code, unsigned ch = 0, bool ctrl = false, bool alt = false, bool shift = false) {
        return InstrumentEditor::key(editor, index, sub_page, state, scan_code, ch, ctrl, alt, shift);
    }
    // Typed characters (scan 0).
    void type(const std::string& s) {
        // Going through uint8_t keeps a character above 127 from sign-extending into a huge
        // unsigned value.
        for (char c : s) key(0, uint8_t(c));
    }
    const InstrumentControl& control(unsigned id) const { return *InstrumentEditor::control(sub_page, id); }
};

TEST(InstrumentEditor, ControlTableShape) {
    std::array<int, 4> per_page{};
    for (const InstrumentControl& c : instrument_controls) {
        ++per_page[std::size_t(c.page)];
        EXPECT_EQ(c.reserved, 0);
        // Each arrow link has to name a control on the same page or a focus target the table does
        // not list. Those are 4 (the instrument list), 10 (the keyboard table or envelope graph)
        // and, on page 2, 28 (pitch-pan centre); -1 means no link.
        for (int32_t link : {c.up, c.down, c.left, c.right}) {
            const bool target = link == -1 || link == 4 || link == 10 || (c.page == 2 && link == 28) ||
                                InstrumentEditor::control(unsigned(c.page), unsigned(link));
            EXPECT_TRUE(target) << "page " << c.page << " id " << c.id << " link " << link;
        }
    }
    EXPECT_EQ(per_page, (std::array<int, 4>{16, 15, 16, 18}));
    EXPECT_EQ(InstrumentEditor::control(3, 29)->offset, 468);  // the pitch page's carry toggle
    EXPECT_EQ(InstrumentEditor::control(3, 29)->mask, 8);
    EXPECT_EQ(InstrumentEditor::control(2, 28), nullptr);
    // Page 2 starts at index 16 + 15 = 31, so index 46 is its sixteenth and last entry. Comparing
    // addresses also shows that control() returns the table's own element.
    EXPECT_EQ(&instrument_controls[16 + 15 + 4 + 7 + 4], InstrumentEditor::control(2, 32));  // carry last on panning
}

TEST(InstrumentEditor, ValueReadsSignedAndDisabledFields) {
    Record r = InstrumentEditor::default_record();
    struct Case {
        unsigned page, id;
        std::size_t at;
        uint8_t byte;
        int want;
    } cases[] = {
        {3, 30, 58, 0xC0, 64}, {3, 30, 58, 0x7F, -1}, {3, 30, 58, 0x00, -128}, {3, 26, 61, 0xFF, -1},
        {2, 29, 22, 0xE0, -32}, {2, 27, 25, 0xA0, 32},  {2, 26, 25, 0xA0, 0},    {2, 26, 25, 0x20, 1},
        {1, 26, 24, 200, 200},  {1, 17, 304, 0x03, 1},  {1, 18, 304, 0x01, 0},
    };
    // Byte 58 reads as the byte minus 128, so 0xC0 is 64 and 0x7F is -1; a negative result means
    // bit 7 is off. Bytes 22 and 61 are plain signed bytes. Byte 25 keeps a value in its low seven
    // bits (0xA0 gives 32), and its toggle is inverted: bit 7 set reads as 0.
    for (const Case& k : cases) {
        Record x = r;
        x[k.at] = k.byte;
        EXPECT_EQ(InstrumentEditor::value(x, *InstrumentEditor::control(k.page, k.id)), k.want) << k.at << " " << int(k.byte);
    }
    // Fade-out is two bytes with the low one first, so 0 and 1 make 256.
    r[20] = 0x00, r[21] = 0x01;
    EXPECT_EQ(InstrumentEditor::value(r, *InstrumentEditor::control(1, 27)), 256);
    EXPECT_EQ(InstrumentEditor::value(r, *InstrumentEditor::control(0, 5)), 0);  // tab button: no field
}

TEST(InstrumentEditor, CommitWritesOnlyChangesAndGrowsTheList) {
    Fixture f;
    // Slot 3 already holds the default record, so the commit finds no difference, returns false
    // and leaves modified alone.
    EXPECT_FALSE(InstrumentEditor::commit(f.editor, 3, f.record()));
    EXPECT_FALSE(f.editor.modified);
    Record r = InstrumentEditor::default_record();
    r[24] = 7;
    // Writing slot 98 into a list of ten first fills slots 10 to 97 with default records. Slot 98
    // is the last one allowed; 99 is refused below.
    EXPECT_TRUE(InstrumentEditor::commit(f.editor, 98, r));
    EXPECT_TRUE(f.editor.modified);
    ASSERT_EQ(f.editor.song->instruments.size(), 99u);
    for (unsigned i = 10; i < 98; ++i) EXPECT_EQ(f.editor.song->instruments[i], InstrumentEditor::default_record()) << i;
    EXPECT_EQ(f.editor.song->instruments[98][24], 7);
    EXPECT_FALSE(InstrumentEditor::commit(f.editor, 99, r));
    // A slot past the list holding the default record changes nothing.
    Fixture g(2);
    EXPECT_FALSE(InstrumentEditor::commit(g.editor, 50, InstrumentEditor::default_record()));
    EXPECT_EQ(g.editor.song->instruments.size(), 2u);
}

TEST(InstrumentEditor, SetClampsAndEncodes) {
    struct Case {
        unsigned page, id;
        int value;
        std::size_t at;
        uint8_t from, want;
    } cases[] = {
        {1, 26, 200, 24, 5, 128},     {3, 26, -5, 61, 5, 255},      {3, 30, 64, 58, 0, 0xC0},
        {3, 31, 300, 59, 0, 0xFF},    {2, 29, -40, 22, 0, 0xE0},    {2, 26, 1, 25, 0xA0, 0x20},
        {2, 26, 0, 25, 0x20, 0xA0},   {1, 27, 300, 21, 0, 1},       {0, 18, 0, 17, 0, 2},
        {1, 19, 7, 306, 0, 1},  // node number above the count minus 1 (2 nodes)
    };
    for (const Case& k : cases) {
        Fixture f;
        Record r = f.record();
        // Each starting byte differs from the wanted one, so the first set() has a change to
        // report.
        r[k.at] = k.from;
        InstrumentEditor::commit(f.editor, 0, r);
        // Values outside a field's range go to the nearest limit before encoding: 200 becomes 128,
        // -40 becomes -32 (0xE0), and 300 on byte 58's field becomes 127 (0xFF). Setting the
        // toggle on byte 25 changes bit 7 alone and keeps the 0x20 below it.
        EXPECT_TRUE(InstrumentEditor::set(f.editor, 0, *InstrumentEditor::control(k.page, k.id), k.value));
        EXPECT_EQ(f.record()[k.at], k.want) << k.page << " " << k.id;
        // The same store again changes nothing and says so.
        EXPECT_FALSE(InstrumentEditor::set(f.editor, 0, *InstrumentEditor::control(k.page, k.id), k.value));
    }
    Fixture f;
    EXPECT_FALSE(InstrumentEditor::set(f.editor, 0, *InstrumentEditor::control(1, 6), 1));  // tab button
    // Pitch envelope toggle from off: filter, pitch, off; loop bits stay.
    Record r = f.record();
    r[468] = 0x02;
    InstrumentEditor::commit(f.editor, 0, r);
    const InstrumentControl& pitch_on = *InstrumentEditor::control(3, 17);
    // The value passed is 0 each time; every call moves on from the current state. Bit 0 turns the
    // envelope on, bit 7 makes it a filter envelope, and bit 1, the loop flag, has to survive all
    // three steps.
    for (uint8_t want : {0x83, 0x03, 0x02}) {
        InstrumentEditor::set(f.editor, 0, pitch_on, 0);
        EXPECT_EQ(f.record()[468], want);
    }
    // Loop end follows a loop begin moved past it.
    r = f.record();
    // Five nodes allow numbers up to 4, so the begin of 3 is stored as given and the end is pulled
    // up to it.
    r[305] = 5;
    InstrumentEditor::commit(f.editor, 0, r);
    InstrumentEditor::set(f.editor, 0, *InstrumentEditor::control(1, 19), 3);
    EXPECT_EQ(f.record()[306], 3);
    EXPECT_EQ(f.record()[307], 3);
}

TEST(InstrumentEditor, NumberEntryOnBars) {
    struct Case {
        std::string digits;
        bool stored;
        int value;
    } cases[] = {{"300", false, 0}, {"25", true, 25}, {"2561", true, 256}, {"7", true, 7}};
    // Typed numbers are refused when out of range, not clamped as set() does: 300 leaves the
    // fade-out at 0 and the song unmodified. The entry holds three characters, so the last digit
    // of 2561 is dropped and 256 is stored.
    for (const Case& k : cases) {
        Fixture f;
        f.sub_page = 1;
        f.state.focus = 27;  // fade-out, 0..256
        f.type(k.digits);
        EXPECT_TRUE(f.state.entry_open);
        EXPECT_LE(f.state.entry_text.size(), 3u);
        EXPECT_TRUE(f.key(scan::enter, 13));
        EXPECT_FALSE(f.state.entry_open);
        EXPECT_EQ(f.editor.modified, k.stored) << k.digits;
        EXPECT_EQ(f.record()[20] | f.record()[21] << 8, k.value) << k.digits;
    }
    Fixture f;
    f.sub_page = 1;
    f.state.focus = 27;
    f.type("12");
    f.key(scan::backspace, 8);
    EXPECT_EQ(f.state.entry_text, "1");
    f.key(scan::esc, 27);
    EXPECT_FALSE(f.state.entry_open);
    EXPECT_FALSE(f.editor.modified);
}

TEST(InstrumentEditor, BarMouseAndCellClicks) {
    Fixture f;
    f.sub_page = 1;
    // Random volume variation, 0..100 over 128 pixels: the midpoint stores 50.
    EXPECT_TRUE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 54 * 8 + 4 + 64, 46 * 8 + 3, false));
    EXPECT_EQ(f.record()[26], 50);
    EXPECT_EQ(f.state.focus, 29u);
    EXPECT_EQ(f.state.dragged, 29);
    // The last argument marks a drag. It keeps working on the control pressed before, so y = 0
    // does no harm and an x far past the bar gives the maximum.
    EXPECT_TRUE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 5000, 0, true));
    EXPECT_EQ(f.record()[26], 100);
    EXPECT_TRUE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 54 * 8 + 4 + 1, 0, true));
    EXPECT_EQ(f.record()[26], 1);  // 100 * 1 / 128 = 0 remainder 100 > 64: rounds up
    // Thumb bar, one unit per pixel: global volume.
    EXPECT_TRUE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 54 * 8 + 4 + 30, 42 * 8, false));
    EXPECT_EQ(f.record()[24], 30);
    EXPECT_FALSE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 10, 10, false));
    f.state.entry_open = true;
    // With a number entry open the press is reported as handled but stores nothing; otherwise the
    // bar's left edge would have set the volume to 0.
    EXPECT_TRUE(InstrumentEditor::thumb_mouse(f.editor, 0, 1, f.state, 54 * 8 + 4, 42 * 8, false));
    EXPECT_EQ(f.record()[24], 30);
    f.state.entry_open = false;

    // Right click raises a node number up to the count minus 1.
    EXPECT_TRUE(InstrumentEditor::number_right_click(f.editor, 0, 1, f.state, 55, 34));
    EXPECT_TRUE(InstrumentEditor::number_right_click(f.editor, 0, 1, f.state, 55, 34));
    EXPECT_EQ(f.record()[307], 1);
    EXPECT_EQ(f.state.focus, 20u);

    // Clicks: keyboard table column 40 picks the sample tens; the list selects.
    Fixture g;
    g.editor.song->instruments.resize(99, InstrumentEditor::default_record());
    InstrumentEditor::click(g.editor, g.index, g.sub_page, g.state, 40, 20);
    EXPECT_EQ(g.state.focus, 10u);
    EXPECT_EQ(g.state.key_row, 4u);
    EXPECT_EQ(g.state.key_column, 2u);
    // This scroll position does not last: the click brings the list back to instrument 0 before
    // working out the row, so screen row 15 means instrument 2 and not 22.
    g.state.list_top = 20;
    InstrumentEditor::click(g.editor, g.index, g.sub_page, g.state, 9, 15);
    EXPECT_EQ(g.index, 2u);  // the list was first revealed for instrument 0
    EXPECT_EQ(g.state.text_cursor, 4u);
    EXPECT_EQ(g.editor.get(2509, 8), 3u);
    InstrumentEditor::click(g.editor, g.index, g.sub_page, g.state, 50, 22);  // "  Continue" button
    EXPECT_EQ(g.record()[17], 1);
    InstrumentEditor::click(g.editor, g.index, g.sub_page, g.state, 60, 12);  // Panning tab
    EXPECT_EQ(g.sub_page, 2u);
    // Focus 28 can be reached by mouse although control() finds no table entry for it on page 2.
    InstrumentEditor::click(g.editor, g.index, g.sub_page, g.state, 55, 45);
    EXPECT_EQ(g.state.focus, 28u);
}

TEST(InstrumentEditor, ListKeysSelectAndEditNames) {
    Fixture f(99);
    f.index = 90;
    f.state.focus = 4;
    // Paging from 90 stops at the last slot, 98. The list shows 35 rows, so its top becomes 98 -
    // 34 = 64. The pattern editor is given the number counted from 1, hence 99.
    EXPECT_TRUE(f.key(scan::page_down));
    EXPECT_EQ(f.index, 98u);
    EXPECT_EQ(f.editor.get(2509, 8), 99u);
    EXPECT_EQ(f.state.list_top, 64u);
    EXPECT_TRUE(f.key(scan::page_up, 0, true));
    EXPECT_EQ(f.index, 0u);
    EXPECT_FALSE(f.key(scan::up, 0, true));
    EXPECT_TRUE(f.key(scan::tab, 0, false, false, true));
    EXPECT_EQ(f.state.focus, 8u);

    // Name editing: insert mode, position 24 overwritten, Delete at 24 clears it.
    f.state.focus = 4;
    // This Space only opens the name for editing; no blank is added, as the "XAB" below shows.
    EXPECT_TRUE(f.key(scan::space, ' '));
    EXPECT_TRUE(f.state.name_editing);
    f.type("AB");
    f.state.text_cursor = 0;
    f.type("X");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.record().data() + 32), 3), "XAB");
    // Position 24 is the last one, byte 32 + 24 = 56. Typing there replaces the character and the
    // cursor stays, so Q overwrites Z and byte 57 remains 0.
    f.state.text_cursor = 24;
    f.type("Z");
    EXPECT_EQ(f.record()[56], 'Z');
    f.type("Q");
    EXPECT_EQ(f.record()[56], 'Q');
    EXPECT_EQ(f.record()[57], 0);
    f.key(scan::del);
    EXPECT_EQ(f.record()[56], 0);
    f.state.text_cursor = 1;
    f.key(scan::backspace, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.record().data() + 32), 2), "AB");
    EXPECT_TRUE(f.key(scan::enter, 13));
    EXPECT_FALSE(f.state.name_editing);
    // Alt+C clears both names; Alt+W restores the default record.
    f.key(scan::key_c, 0, false, true);
    EXPECT_EQ(f.record()[32], 0);
    Record r = f.record();
    r[24] = 3;
    InstrumentEditor::commit(f.editor, 0, r);
    f.key(scan::key_w, 0, false, true);
    EXPECT_EQ(f.record(), InstrumentEditor::default_record());
}

TEST(InstrumentEditor, FileNameText) {
    Fixture f;
    unsigned cursor = 0;
    // The true selects the file name, bytes 4 to 15, over the instrument name. Thirteen letters
    // are typed, and the last must not spill into byte 16.
    for (char c : std::string("ABCDEFGHIJKLM")) InstrumentEditor::text(f.editor, 0, true, cursor, 0, uint8_t(c));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.record().data() + 4), 12), "ABCDEFGHIJKL");
    EXPECT_EQ(f.record()[16], 0);
    EXPECT_EQ(cursor, 12u);
    InstrumentEditor::text(f.editor, 0, true, cursor, scan::backspace, 8);
    EXPECT_EQ(f.record()[15], 0);
    EXPECT_EQ(cursor, 11u);
    // Character 127 empties the whole field, while Backspace removes one character.
    InstrumentEditor::text(f.editor, 0, true, cursor, 0, 127);
    EXPECT_EQ(f.record()[4], 0);
    EXPECT_EQ(cursor, 0u);
}

TEST(InstrumentEditor, KeyboardTableKeys) {
    Fixture f;
    f.state.focus = 10;
    f.editor.octave = 5;
    f.state.key_sample = 7;
    // A note key (E at index 4, scan 46... C is the 5th entry: 46 is C key = semitone 4).
    f.state.key_row = 3;
    // Table row e keeps its note at byte 64 + 2e and its sample at 65 + 2e. With octave 5 and
    // semitone 4 the key stores 5 * 12 + 4 = 64 on row 3, together with the current key_sample,
    // then moves to row 4.
    EXPECT_TRUE(f.key(46, 'c'));
    EXPECT_EQ(f.record()[64 + 6], 64);
    EXPECT_EQ(f.record()[65 + 6], 7);
    EXPECT_EQ(f.state.key_row, 4u);
    ASSERT_EQ(f.editor.previews.size(), 1u);
    const auto& p = f.editor.previews[0];
    EXPECT_EQ(p.channel, 0u);
    // The preview plays the note just entered with the instrument number counted from 1.
    EXPECT_EQ(p.cell, (std::array<uint8_t, 5>{64, 1, 255, 0, 0}));
    EXPECT_TRUE(p.flag_a && p.flag_b);
    // Octave 9 plus a high note key passes 119: refused.
    f.editor.octave = 9;
    EXPECT_FALSE(f.key(25, 'p'));
    // Sample columns: tens then ones, moving on.
    f.state.key_row = 10;
    f.state.key_column = 2;
    f.type("4");
    EXPECT_EQ(f.state.key_column, 3u);
    f.type("2");
    EXPECT_EQ(f.record()[65 + 20], 42);
    // The sample typed into the table becomes the one the next note key writes.
    EXPECT_EQ(f.state.key_sample, 42u);
    EXPECT_EQ(f.state.key_row, 11u);
    // Octave column.
    f.state.key_column = 1;
    f.type("3");
    // Only the octave changes; the semitone stays, so row 11 goes from note 11 to 11 + 36 = 47.
    EXPECT_EQ(f.record()[64 + 22], 11 % 12 + 36);
    // Alt+Insert shifts the whole table down from any row.
    f.state.key_row = 50;
    // A copy, because the loop compares each shifted entry with the one above it before the key.
    // The last entry drops off the end.
    const Record before = f.record();
    EXPECT_TRUE(f.key(scan::insert, 0, false, true));
    EXPECT_EQ(f.record()[64], 0);
    EXPECT_EQ(f.record()[65], 0);
    for (unsigned e = 1; e < 120; ++e) {
        EXPECT_EQ(f.record()[64 + 2 * e], before[64 + 2 * (e - 1)]) << e;
        EXPECT_EQ(f.record()[65 + 2 * e], before[65 + 2 * (e - 1)]) << e;
    }
    // Up from row 0 leaves for the General tab; PgDn stops at 119 and scrolls.
    f.state.key_row = 0;
    f.key(scan::up);
    EXPECT_EQ(f.state.focus, 5u);
    f.state.focus = 10;
    f.state.key_row = 115;
    f.key(scan::page_down);
    EXPECT_EQ(f.state.key_row, 119u);
    // The table shows 32 rows, so with row 119 at the bottom the top row is 119 - 31 = 88.
    EXPECT_EQ(f.state.key_top, 88u);
}

TEST(InstrumentEditor, ControlKeysMoveFocusAndEditValues) {
    Fixture f;
    f.sub_page = 1;
    f.state.focus = 26;  // global volume 128
    // Shift+Left steps by 4 and Ctrl+Left by 2, so 128 goes to 124 and then 122.
    f.key(scan::left, 0, false, false, true);
    EXPECT_EQ(f.record()[24], 124);
    f.key(scan::left, 0, true);
    EXPECT_EQ(f.record()[24], 122);
    f.key(scan::home);
    EXPECT_EQ(f.record()[24], 0);
    EXPECT_TRUE(f.key(scan::down));
    EXPECT_EQ(f.state.focus, 27u);
    EXPECT_FALSE(f.key(scan::left, 0, false, true));
    // Envelope on toggle: Space flips; Right on a toggle follows the left link.
    f.state.focus = 17;
    f.key(0, ' ');
    EXPECT_EQ(f.record()[304] & 1, 1);
    f.key(0, ' ');
    EXPECT_EQ(f.record()[304] & 1, 0);
    f.key(scan::right);
    EXPECT_EQ(f.state.focus, 4u);
    // Node-number digits: loop end set digit by digit, clamped to the count.
    f.state.focus = 20;
    // Digit position 2 is the last place of the three-digit number, so "1" gives node 1, the
    // highest allowed with two nodes.
    f.state.envelope.digit = 2;
    f.type("1");
    EXPECT_EQ(f.record()[307], 1);
    // Tab on a tab button goes right; Enter switches the sub-page.
    f.state.focus = 7;
    f.key(scan::enter, 13);
    EXPECT_EQ(f.sub_page, 2u);
    // Pitch-pan centre keys.
    f.state.focus = 28;
    f.key(0, '+');
    EXPECT_EQ(f.record()[23], 61);
    f.key(scan::left);
    f.key(scan::left);
    EXPECT_EQ(f.record()[23], 59);
    f.key(scan::up);
    EXPECT_EQ(f.state.focus, 27u);
    // Filter Space toggles bit 7.
    f.sub_page = 3;
    f.state.focus = 30;
    f.key(0, ' ');
    EXPECT_EQ(f.record()[58], 0x80);
    // The graph hands its keys to the envelope editor and commits.
    f.sub_page = 1;
    // Focus 10 is the envelope graph on this page and the keyboard table on page 0. Enter starts
    // editing and also turns the envelope on through bit 0 of byte 304.
    f.state.focus = 10;
    f.key(scan::enter, 13);
    EXPECT_TRUE(f.state.envelope.editing);
    EXPECT_EQ(f.record()[304] & 1, 1);
    f.key(scan::right);  // node 0 keeps tick 0
    f.key(scan::down);
    EXPECT_EQ(EnvelopeEditor::tick(f.record(), 1, 0), 0u);
    EXPECT_EQ(int8_t(f.record()[304 + 6]), 63);
}

TEST(InstrumentEditor, EditsSurviveTheNativeWriterAtTheirOffsets) {
    auto loaded = load_song(test::read_file(test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm"));
    ASSERT_GE(loaded->instruments.size(), 2u);
    Fixture f(0);
    // The editor works on its own copy of the loaded song, and the bytes before any edit are saved
    // from that same copy.
    f.editor.song = std::make_shared<VlSong>(*loaded);
    const auto before = save_vl(*f.editor.song);
    const Record original = f.editor.song->instruments[1];

    f.index = 1;
    f.sub_page = 1;
    f.state.focus = 26;
    f.key(scan::end);  // global volume 128
    f.state.focus = 29;
    f.type("33");
    f.key(scan::enter, 13);  // random volume 33
    f.sub_page = 3;
    f.state.focus = 25;
    f.key(scan::end);  // MIDI channel 17
    f.state.focus = 4;
    // The name comes last because name editing stays on until Enter, and typed digits would then
    // go into the name instead of a number entry.
    f.key(scan::space, ' ');
    f.state.text_cursor = 0;
    f.type("Hi");  // name insert at 0
    const auto after = save_vl(*f.editor.song);

    // What the keys should have left, from the record before.
    Record want = original;
    want[24] = 128;
    want[26] = 33;
    want[60] = 17;
    // Runs from the end down because source and target overlap; going upwards would copy bytes
    // already replaced. The two characters pushed past position 24 are lost.
    for (int p = 24; p >= 2; --p) want[32 + std::size_t(p)] = want[32 + std::size_t(p) - 2];
    want[32] = 'H';
    want[33] = 'i';
    want[57] = 0;
    ASSERT_EQ(f.editor.song->instruments[1], want);
    std::ostringstream changed;
    // Lists each changed byte as offset=value, for example 24=128 if the volume was different
    // before, so the outside reader gets the exact differences to look for.
    for (std::size_t at = 0; at < want.size(); ++at)
        if (want[at] != original[at]) changed << ' ' << at << '=' << unsigned(want[at]);
    const std::string args = changed.str();
    ASSERT_FALSE(args.empty());
#ifndef _WIN32  // the reference reader runs natively
    const auto dir = test::temp_dir("instrument_writer");
    test::write_file(dir / "before.vl", before);
    test::write_file(dir / "after.vl", after);
    const std::string command = "/usr/bin/python3 '" +
                                (test::source_dir() / "tests" / "ui" / "fixtures" / "instrument_file_check.py").string() +
                                "' --check '" + (dir / "before.vl").string() + "' '" + (dir / "after.vl").string() + "' 1" +
                                args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
#else
    (void)before;
    (void)after;
#endif
}

TEST(InstrumentEditor, RandomKeysAndClicksOnGarbledRecordsStayInBounds) {
    auto loaded = load_song(test::read_file(test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm"));
    // A fixed seed lets one build repeat the same run. The order in which C++ evaluates function
    // arguments is unspecified, so another compiler may draw the numbers in a different order.
    std::mt19937 rng(117);
    const unsigned scans[] = {scan::esc,  scan::backspace, scan::tab,   scan::enter, scan::space,  scan::home,
                              scan::up,   scan::page_up,   scan::left,  scan::right, scan::end,    scan::down,
                              scan::page_down, scan::insert, scan::del, scan::key_a, scan::key_n,  scan::key_p,
                              scan::key_c, 44,             16,          2,           11,           0};
    const unsigned focuses[] = {4, 5, 8, 10, 16, 17, 19, 20, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 99};
    for (int run = 0; run < 40; ++run) {
        Fixture f(0);
        f.editor.song = std::make_shared<VlSong>(*loaded);
        // Overwrites up to twenty bytes in each record, so node counts, loop points and flags can
        // hold values the editor itself would never store.
        for (auto& r : f.editor.song->instruments)
            for (int g = 0; g < 20; ++g) r[std::size_t(rng() % 554)] = uint8_t(rng());
        // The index may lie past the end of the song's list, so edits that have to grow the list
        // are tried as well.
        f.index = rng() % 99;
        for (int step = 0; step < 300; ++step) {
            // The page changes at every step while the focus usually stays, so the focus often
            // names a control the new page does not have.
            f.sub_page = rng() % 4;
            if (rng() % 8 == 0) f.state.focus = focuses[rng() % std::size(focuses)];
            switch (rng() % 5) {
                case 0:
                    InstrumentEditor::click(f.editor, f.index, f.sub_page, f.state, int(rng() % 80), int(rng() % 50));
                    break;
                case 1:
                    InstrumentEditor::thumb_mouse(f.editor, f.index, f.sub_page, f.state, int(rng() % 640),
                                                  int(rng() % 400), rng() % 2);
                    break;
                case 2:
                    InstrumentEditor::number_right_click(f.editor, f.index, f.sub_page, f.state, int(rng() % 80),
                                                         int(rng() % 50));
                    break;
                default:
                    // Two of five steps press a key. A third of those also carry a character from
                    // 32 to 131, a range that includes 127.
                    f.key(scans[rng() % std::size(scans)], rng() % 3 ? 0 : 32 + rng() % 100, rng() % 6 == 0,
                          rng() % 6 == 0, rng() % 5 == 0);
                    break;
            }
            // No mouse release is ever sent, so the envelope drag is ended by hand before the next
            // step.
            f.state.envelope.dragging = false;
            // The limits are those of the tables: 99 instruments, 120 keyboard rows, a list top of
            // at most 64 and three entry characters.
            ASSERT_LT(f.index, 99u);
            ASSERT_LE(f.editor.song->instruments.size(), 99u);
            ASSERT_LE(f.state.key_row, 119u);
            ASSERT_LE(f.state.list_top, 64u);
            ASSERT_LE(f.state.entry_text.size(), 3u);
        }
    }
}

}  // namespace
}  // namespace vl
