// Block marking, the clipboard and the block transformations, row and cell
// edits, pick-up, the edit mask and template mode, driven through the key
// table as the pattern page drives them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;
using Cell = std::array<uint8_t, 5>;
namespace ds = vl::pe::ds;

// Empty is not all zeros: 253 stands for no note and 255 for no volume, because note 0 and volume
// 0 are real values.
constexpr Cell kEmpty = {253, 0, 255, 0, 0};

// Alt plus the key with this scan code, as the keyboard sends it.
void alt(PatternEditor& e, unsigned scan) { e.key_packet(0x2100 | scan, scan << 8); }
// Values for alt(), which puts the code in the low byte of the key and the high byte of the
// character: C gives key_packet(0x212E, 0x2E00).
enum Scan : unsigned {
    A = 0x1E, B = 0x30, C = 0x2E, E = 0x12, F = 0x21, G = 0x22, I = 0x17, J = 0x24, K = 0x25, L = 0x26, M = 0x32,
    O = 0x18, P = 0x19, Q = 0x10, S = 0x1F, U = 0x16, V = 0x2F, W = 0x11, X = 0x2D, Y = 0x15, Z = 0x2C
};

// Writes straight into the unpacked pattern, 320 bytes a row and 5 a cell, so (3, 5) starts at
// 985. No key is involved: the undo list and the count of repeated presses stay as they were,
// which the mix and slide tests rely on.
void put(PatternEditor& e, uint32_t r, uint32_t ch, const Cell& v) {
    for (uint32_t i = 0; i < 5; ++i) e.core.write(8, vl::pe::seg::unpacked, r * 320 + ch * 5 + i, v[i]);
}
// A cell that names its own place: note = row, instrument = channel + 1.
Cell own(uint32_t r, uint32_t ch) { return {static_cast<uint8_t>(r % 120), static_cast<uint8_t>(ch + 1), 10, 1, 2}; }
// Fills the rows the pattern has now, so a resize must come first. Below row 120 each cell differs
// from all others, and a moved or lost cell shows; from row 120 the notes start again at 0.
void fill(PatternEditor& e) {
    const uint32_t last = e.get(ds::last_row, 16);
    for (uint32_t r = 0; r <= last; ++r)
        for (uint32_t ch = 0; ch < 64; ++ch) put(e, r, ch, own(r, ch));
}
void at(PatternEditor& e, int r, int ch) {
    e.row = r;
    e.channel = ch;
}
// Counts the slots in use among the ten of the undo list: a slot is four bytes, and its second
// word is nonzero when it holds an entry. The result cannot pass 10, so tests must stay below that
// to see a new entry.
unsigned undo_count(const PatternEditor& e) {
    unsigned n = 0;
    for (uint32_t i = 0; i < 10; ++i) n += e.get(ds::undo_list + 4 * i + 2, 16) != 0 ? 1 : 0;
    return n;
}
// Copies the block rows r0..r1, channels c0..c1 to the clipboard.
void copy(PatternEditor& e, uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
    // The block stays marked after the copy, so a key pressed next may still act on it.
    e.mark(r0, c0, r1, c1);
    alt(e, C);
}

TEST(Blocks, MarkingKeepsTheBoundsOrdered) {
    PatternEditor e;
    // With nothing marked yet, Alt-B sets both corners to the cursor cell.
    at(e, 5, 3);
    alt(e, B);  // a single cell
    EXPECT_TRUE(e.selected(5, 3));
    EXPECT_FALSE(e.selected(5, 4));
    at(e, 9, 6);
    alt(e, E);
    EXPECT_EQ(e.get(ds::block_left, 16), 3u);
    EXPECT_EQ(e.get(ds::block_right, 16), 6u);
    EXPECT_EQ(e.get(ds::block_top, 16), 5u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 9u);
    at(e, 12, 8);  // begin below and right of the end: the bounds swap
    alt(e, B);
    EXPECT_EQ(e.get(ds::block_left, 16), 6u);
    EXPECT_EQ(e.get(ds::block_right, 16), 8u);
    EXPECT_EQ(e.get(ds::block_top, 16), 9u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 12u);
    // The swap above moved (12, 8) into the end corner, so Alt-E replaces that one and not (9, 6).
    // The bounds then run from (2, 1) to (9, 6).
    at(e, 2, 1);  // end above and left of the begin
    alt(e, E);
    EXPECT_EQ(e.get(ds::block_left, 16), 1u);
    EXPECT_EQ(e.get(ds::block_right, 16), 6u);
    EXPECT_EQ(e.get(ds::block_top, 16), 2u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 9u);
    // Alt-L alternates between the cursor channel and the whole pattern.
    at(e, 7, 4);
    // The first press finds another block marked and takes channel 4 over all rows; pressed on
    // that block it widens to channels 0..63, and the third press goes back to channel 4.
    alt(e, L);
    EXPECT_EQ(e.get(ds::block_left, 16), 4u);
    EXPECT_EQ(e.get(ds::block_right, 16), 4u);
    EXPECT_EQ(e.get(ds::block_bottom, 16), 63u);
    alt(e, L);
    EXPECT_EQ(e.get(ds::block_left, 16), 0u);
    EXPECT_EQ(e.get(ds::block_right, 16), 63u);
    alt(e, L);
    EXPECT_EQ(e.get(ds::block_right, 16), 4u);
    // Alt-U unmarks, then empties the clipboard, then has nothing left.
    copy(e, 0, 0, 1, 1);
    EXPECT_NE(e.get(ds::clipboard, 16), 0u);
    alt(e, U);
    EXPECT_EQ(e.get(ds::block_marked, 16), 0u);
    EXPECT_NE(e.get(ds::clipboard, 16), 0u);
    alt(e, U);
    EXPECT_EQ(e.get(ds::clipboard, 16), 0u);
    // The segment itself must be released, not just the clipboard word set to 0.
    EXPECT_TRUE(e.heap.empty());
    EXPECT_EQ(failure_of([&] { alt(e, U); }), "No block data in clipboard");
}

TEST(Blocks, ClipboardLayoutInTheHeap) {
    PatternEditor e;
    fill(e);
    copy(e, 3, 5, 6, 7);  // 3 channels, 4 rows
    const uint32_t seg = e.get(ds::clipboard, 16);
    ASSERT_TRUE(e.heap.count(seg));
    // The size is in paragraphs of 16 bytes, rounded up, with 4 bytes for the width and height
    // words: 60 bytes of cells + 4 + 15 = 79, and 79 / 16 = 4.
    EXPECT_EQ(e.heap.at(seg), (3u * 4 * 5 + 19) / 16);
    EXPECT_EQ(e.core.read(16, seg, 0), 3u);
    EXPECT_EQ(e.core.read(16, seg, 2), 4u);
    // Cells lie row by row without gaps after the two words: block cell (1, 2) is the sixth, at 4
    // + 5 * 5 = 29.
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t k = 0; k < 5; ++k)
                ASSERT_EQ(e.core.read(8, seg, 4 + (i * 3 + j) * 5 + k), own(3 + i, 5 + j)[k]);
    EXPECT_EQ(e.get(ds::block_marked, 16), 1u);
    copy(e, 0, 0, 0, 0);  // a new copy releases the old block
    EXPECT_EQ(e.heap.size(), 1u);
}

TEST(Blocks, OverwriteIsClippedAtTheLastChannelAndRow) {
    PatternEditor e;
    fill(e);
    // The clipboard is larger than the room at (55, 60): 9 of its 20 rows and 4 of its 10 channels
    // fit, so the last cell written, (63, 63), gets the copy of (8, 3).
    copy(e, 0, 0, 19, 9);  // 10 channels, 20 rows
    at(e, 55, 60);
    alt(e, O);
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t ch = 0; ch < 64; ++ch) {
            const bool target = r >= 55 && ch >= 60;
            ASSERT_EQ(e.cell(r, ch), target ? own(r - 55, ch - 60) : own(r, ch)) << r << " " << ch;
        }
    EXPECT_EQ(undo_count(e), 1u);
    alt(e, O);  // a repeated overwrite does nothing at all
    // A second overwrite would leave the same cells, so the undo count is what shows that the
    // press was ignored.
    EXPECT_EQ(undo_count(e), 1u);
}

TEST(Blocks, PasteMakesRoomBelowTheCursor) {
    PatternEditor e;
    fill(e);
    copy(e, 0, 2, 2, 2);  // 3 rows of channel 2
    at(e, 10, 2);
    alt(e, P);
    for (uint32_t r = 0; r < 64; ++r) {
        // In the pasted channel rows 10..12 hold the clipboard and old row 10 moves to 13. Old
        // rows 61..63 fall off the end. The channels on either side must not move.
        const Cell want = r < 10 ? own(r, 2) : r < 13 ? own(r - 10, 2) : own(r - 3, 2);
        ASSERT_EQ(e.cell(r, 2), want) << r;
        ASSERT_EQ(e.cell(r, 1), own(r, 1));
        ASSERT_EQ(e.cell(r, 3), own(r, 3));
    }
    EXPECT_EQ(undo_count(e), 1u);
    alt(e, P);  // pastes again without a new undo entry
    EXPECT_EQ(undo_count(e), 1u);
    // The second paste pushes the first one down as well: rows 13..15 hold the first copy, and old
    // row 10 is now at 16. Both pastes share one undo entry.
    EXPECT_EQ(e.cell(13, 2), own(0, 2));
    EXPECT_EQ(e.cell(16, 2), own(10, 2));
}

TEST(Blocks, PasteOfALongerClipboardLengthensThePattern) {
    struct Case {
        uint32_t width, row, channel;
        uint32_t rows_after;
    };
    // The clipboard has 128 rows and the target 64. The pattern grows only in the first case, with
    // two channels pasted at row 0, channel 0; one channel, a lower row or a channel further right
    // leaves 64 rows, and the paste is clipped.
    const Case cases[] = {{2, 0, 0, 128}, {1, 0, 0, 64}, {2, 1, 0, 64}, {2, 0, 1, 64}};
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.width << " channels at " << t.row << "," << t.channel);
        PatternEditor e;
        // The resize comes before fill, which reads the last row, so that the copy has 128 filled
        // rows.
        e.resize_pattern(128);
        fill(e);
        copy(e, 0, 0, 127, t.width - 1);
        e.goto_pattern(1, 0);
        ASSERT_EQ(e.get(ds::last_row, 16), 63u);
        at(e, static_cast<int>(t.row), static_cast<int>(t.channel));
        alt(e, P);
        EXPECT_EQ(e.get(ds::last_row, 16) + 1, t.rows_after);
        // The length in the song changes with the paste itself, without a flush.
        EXPECT_EQ(e.song->patterns[1].rows, t.rows_after);
        // In the case that starts at row 1, rows 1..63 take clipboard rows 0..62 and the rest is
        // dropped.
        for (uint32_t r = t.row; r < t.rows_after; ++r)
            for (uint32_t j = 0; j < t.width; ++j) ASSERT_EQ(e.cell(r, t.channel + j), own(r - t.row, j));
    }
    // A clipboard exactly as long as the pattern never lengthens it.
    PatternEditor e;
    fill(e);
    copy(e, 0, 0, 63, 1);
    at(e, 0, 0);
    alt(e, P);
    EXPECT_EQ(e.get(ds::last_row, 16), 63u);
}

TEST(Blocks, MixFillsEmptyCellsThenEmptyFields) {
    PatternEditor e;
    const Cell full = {60, 2, 30, 1, 5};
    put(e, 0, 0, full);
    put(e, 1, 0, full);
    copy(e, 0, 0, 1, 0);
    const Cell note_only = {48, 0, 255, 0, 0};
    put(e, 20, 0, note_only);  // row 21 stays wholly empty
    at(e, 20, 0);
    // The first press looks at whole cells: the note alone keeps row 20 as it is, and row 21 takes
    // the full cell.
    alt(e, M);
    EXPECT_EQ(e.cell(20, 0), note_only);
    EXPECT_EQ(e.cell(21, 0), full);
    EXPECT_EQ(undo_count(e), 1u);
    alt(e, M);  // the second press fills the empty fields
    // Fields that hold something win over the clipboard: note 48 stays and the other four come
    // from the copied cell.
    EXPECT_EQ(e.cell(20, 0), (Cell{48, 2, 30, 1, 5}));
    EXPECT_EQ(undo_count(e), 1u);
    // put() is no key press, so the next Alt-M still counts as the third in a row. The emptied
    // fields would show if it filled anything.
    put(e, 20, 0, note_only);
    alt(e, M);  // the third press does nothing
    EXPECT_EQ(e.cell(20, 0), note_only);
    EXPECT_EQ(undo_count(e), 1u);
}

TEST(Blocks, SwapExchangesOrRefuses) {
    {
        PatternEditor e;
        fill(e);
        e.mark(0, 0, 3, 1);
        at(e, 10, 5);
        alt(e, Y);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t j = 0; j < 2; ++j) {
                ASSERT_EQ(e.cell(r, j), own(10 + r, 5 + j));
                ASSERT_EQ(e.cell(10 + r, 5 + j), own(r, j));
            }
        EXPECT_EQ(undo_count(e), 1u);
    }
    {
        // A target area sharing one cell with the block: dialog, nothing else.
        PatternEditor e;
        fill(e);
        std::vector<unsigned> seen;
        // The handler notes each dialog number and answers true, so a refused swap can be told
        // from one that never asked.
        e.dialog_handler = [&](unsigned n) { return seen.push_back(n), true; };
        e.mark(0, 0, 3, 1);
        // The target would be rows 3..6 of channels 1..2, which meets the block in (3, 1) alone.
        // The overlap is found before an undo entry is made.
        at(e, 3, 1);
        alt(e, Y);
        EXPECT_EQ(seen, (std::vector<unsigned>{vl::pe::dialog::overlap}));
        EXPECT_EQ(undo_count(e), 0u);
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t ch = 0; ch < 64; ++ch) ASSERT_EQ(e.cell(r, ch), own(r, ch));
    }
    {
        // Past channel 63: the dialog comes after the undo entry, which stays.
        PatternEditor e;
        fill(e);
        std::vector<unsigned> seen;
        e.dialog_handler = [&](unsigned n) { return seen.push_back(n), true; };
        e.mark(0, 0, 3, 1);
        // Two channels from 63 would need channel 64, and below, four rows from 62 would need rows
        // 64 and 65. Each refusal leaves its own undo entry, so a repeated Alt-Y is not ignored as
        // a repeated Alt-O is.
        at(e, 10, 63);
        alt(e, Y);
        at(e, 62, 10);
        alt(e, Y);
        EXPECT_EQ(seen, (std::vector<unsigned>{vl::pe::dialog::swap_range, vl::pe::dialog::swap_range}));
        EXPECT_EQ(undo_count(e), 2u);
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t ch = 0; ch < 64; ++ch) ASSERT_EQ(e.cell(r, ch), own(r, ch));
    }
}

TEST(Blocks, CutCopiesAndWipesButKeepsATemplate) {
    PatternEditor e;
    fill(e);
    e.mark(4, 2, 5, 3);
    alt(e, Z);
    for (uint32_t r = 4; r <= 5; ++r)
        for (uint32_t ch = 2; ch <= 3; ++ch) EXPECT_EQ(e.cell(r, ch), kEmpty);
    // The cells were copied before the wipe: the clipboard is two channels wide and starts with
    // the note that stood at (4, 2).
    const uint32_t seg = e.get(ds::clipboard, 16);
    EXPECT_EQ(e.core.read(16, seg, 0), 2u);
    EXPECT_EQ(e.core.read(8, seg, 4), own(4, 2)[0]);
    // In template mode the clipboard stays.
    e.set(ds::template_mode, 1, 8);
    e.mark(10, 0, 10, 0);
    alt(e, Z);  // a second Alt-Z in a row does nothing
    EXPECT_EQ(e.cell(10, 0), own(10, 0));
    // Any other key ends the run of Alt-Z presses. The block is still marked, so the cut now goes
    // through.
    e.key_packet(0x1C8, 0);  // Up, then Alt-Z
    e.row = 0;
    alt(e, Z);
    EXPECT_EQ(e.cell(10, 0), kEmpty);
    // The segment and the width of 2 are those of the first cut; a copy of the single cell at (10,
    // 0) would have width 1.
    EXPECT_EQ(e.get(ds::clipboard, 16), seg);
    EXPECT_EQ(e.core.read(16, seg, 0), 2u);
}

TEST(Blocks, NoBlockOrClipboardOnlyAsks) {
    PatternEditor e;
    fill(e);
    std::vector<unsigned> seen;
    e.dialog_handler = [&](unsigned n) { return seen.push_back(n), true; };
    // The order of the two lists matters to the check below: the first 11 keys need a marked
    // block, the last 3 a filled clipboard. None may log an undo entry or touch a cell.
    for (unsigned key : {C, Z, Y, K, X, S, V, J, W, G, F}) alt(e, key);
    for (unsigned key : {O, P, M}) alt(e, key);
    EXPECT_EQ(seen.size(), 14u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i < 11 ? vl::pe::dialog::no_block_marked : vl::pe::dialog::no_block_data);
    EXPECT_EQ(undo_count(e), 0u);
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t ch = 0; ch < 64; ++ch) ASSERT_EQ(e.cell(r, ch), own(r, ch));
}

TEST(Blocks, CopyWithoutHeapRoomEndsInTheUnconnectedScreenService) {
    PatternEditor e;
    // The heap maps a segment to its size in paragraphs, so this one entry over the whole range
    // leaves the copy nothing to allocate.
    e.heap[vl::pe::seg::heap_first] = vl::pe::seg::heap_end - vl::pe::seg::heap_first;  // all taken
    e.mark(0, 0, 1, 1);
    EXPECT_EQ(failure_of([&] { alt(e, C); }), "Editor service not connected: s_savescreen");
    // The failure comes before the clipboard word is set, and the block stays marked.
    EXPECT_EQ(e.get(ds::clipboard, 16), 0u);
    EXPECT_EQ(e.get(ds::block_marked, 16), 1u);
}

// ---------------------------------------------------------------------------
// Row and cell edits

TEST(RowEdits, InsertAndDeleteCellsAndRows) {
    {
        PatternEditor e;
        fill(e);
        at(e, 10, 4);
        e.key_packet(0x1D2, 0);  // Insert
        // Rows 10..62 of the channel move down one and the old last cell is lost, which is why the
        // Delete below cannot bring row 63 back.
        for (uint32_t r = 0; r < 64; ++r)
            ASSERT_EQ(e.cell(r, 4), r < 10 ? own(r, 4) : r == 10 ? kEmpty : own(r - 1, 4)) << r;
        EXPECT_EQ(e.cell(11, 5), own(11, 5));
        e.key_packet(0x1D3, 0);  // Delete takes it back, the last row empty
        for (uint32_t r = 0; r < 63; ++r) ASSERT_EQ(e.cell(r, 4), own(r, 4)) << r;
        EXPECT_EQ(e.cell(63, 4), kEmpty);
        // The cell keys log no undo entry but do mark the song as modified.
        EXPECT_EQ(undo_count(e), 0u);
        EXPECT_TRUE(e.modified);
    }
    {
        // At the last row both only empty the cursor cell.
        PatternEditor e;
        fill(e);
        at(e, 63, 0);
        e.key_packet(0x1D2, 0);
        EXPECT_EQ(e.cell(63, 0), kEmpty);
        EXPECT_EQ(e.cell(62, 0), own(62, 0));
        put(e, 63, 1, own(1, 1));
        at(e, 63, 1);
        e.erase();
        EXPECT_EQ(e.cell(63, 1), kEmpty);
        EXPECT_EQ(e.cell(62, 1), own(62, 1));
    }
    {
        // Rows: all 64 channels; an undo entry unless the key before was the same key.
        PatternEditor e;
        fill(e);
        at(e, 5, 0);
        e.key_packet(0x21D2, 0);  // Alt-Insert
        e.key_packet(0x21D2, 0);
        // Two rows were inserted at row 5, so old row 5 is at 7 and old row 61 at 63. The first, a
        // middle and the last channel stand for all 64.
        for (uint32_t ch : {0u, 31u, 63u}) {
            EXPECT_EQ(e.cell(5, ch), kEmpty);
            EXPECT_EQ(e.cell(6, ch), kEmpty);
            EXPECT_EQ(e.cell(7, ch), own(5, ch));
            EXPECT_EQ(e.cell(63, ch), own(61, ch));
        }
        EXPECT_EQ(undo_count(e), 1u);
        // The modifier does not count in the comparison with the key before: Insert is 0x1D2 and
        // Alt-Insert 0x21D2, and they pass as the same key. The same goes for the two Delete keys
        // below.
        e.key_packet(0x1D2, 0);  // Insert, then Alt-Insert: no entry either
        e.key_packet(0x21D2, 0);
        EXPECT_EQ(undo_count(e), 1u);
        e.key_packet(0x21D3, 0);  // Alt-Delete after Alt-Insert: an entry
        EXPECT_EQ(undo_count(e), 2u);
        e.key_packet(0x1D3, 0);
        e.key_packet(0x21D3, 0);
        EXPECT_EQ(undo_count(e), 2u);
        EXPECT_EQ(e.cell(63, 9), kEmpty);
    }
}

TEST(RowEdits, TemplateWidthOfTheCellKeys) {
    PatternEditor e;
    fill(e);
    copy(e, 0, 0, 0, 3);  // one row, 4 channels
    // In this mode the cell keys act on as many channels as the one-row clipboard is wide, here 4.
    e.set(ds::template_mode, 1, 8);
    // Only channels 62 and 63 are left of the four, so the width is clipped at the last channel.
    at(e, 20, 62);
    e.key_packet(0x1D2, 0);
    EXPECT_EQ(e.cell(20, 61), own(20, 61));
    EXPECT_EQ(e.cell(20, 62), kEmpty);
    EXPECT_EQ(e.cell(20, 63), kEmpty);
    EXPECT_EQ(e.cell(21, 63), own(20, 63));
    at(e, 30, 10);
    e.key_packet(0x1D3, 0);
    for (uint32_t ch = 10; ch < 14; ++ch) EXPECT_EQ(e.cell(30, ch), own(31, ch));
    EXPECT_EQ(e.cell(30, 14), own(30, 14));
    // A two-row clipboard, or another column, acts on one channel.
    e.column = 2;
    e.key_packet(0x1D3, 0);
    // Channel 10 was already moved up once, so a second Delete brings old row 32 to row 30.
    // Channel 11 keeps old row 31, as the width is back to one.
    EXPECT_EQ(e.cell(30, 10), own(32, 10));
    EXPECT_EQ(e.cell(30, 11), own(31, 11));
}

TEST(RowEdits, PickUpMaskAndTemplateMode) {
    PatternEditor e;
    put(e, 3, 0, {50, 7, 33, 4, 9});
    put(e, 4, 0, {60, 0, 20, 0, 0});
    // Enter ends template mode 2 but leaves mode 4 on, as the second pick-up shows.
    e.set(ds::template_mode, 2, 8);
    at(e, 3, 0);
    e.key_packet(0x11C, 13);  // Enter
    EXPECT_EQ(e.get(ds::template_mode, 8), 0u);
    EXPECT_EQ(e.get(ds::last_note, 8), 50u);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 7u);
    EXPECT_EQ(e.get(ds::last_volume, 8), 33u);
    EXPECT_EQ(e.get(ds::last_effect, 8), 4u);
    EXPECT_EQ(e.get(ds::last_parameter, 8), 9u);
    e.set(ds::template_mode, 4, 8);
    at(e, 4, 0);
    e.key_packet(0x11C, 13);
    EXPECT_EQ(e.get(ds::template_mode, 8), 4u);
    EXPECT_EQ(e.get(ds::current_instrument, 8), 7u);  // instrument 0 keeps it
    at(e, 9, 0);
    e.key_packet(0x11C, 13);  // an empty cell
    // An empty cell is picked up too, with its markers 253 and 255 as the note and volume.
    EXPECT_EQ(e.get(ds::last_note, 8), 253u);
    EXPECT_EQ(e.get(ds::last_volume, 8), 255u);
    EXPECT_EQ(e.get(ds::last_effect, 8), 0u);
    EXPECT_EQ(e.get(ds::last_parameter, 8), 0u);

    // The comma flips the mask bit of the field under the cursor: columns 2..3 have bit 1, 4..5
    // bit 2 and 6..8 bit 4. Columns 0 and 1 have none and leave the mask alone. The second press
    // flips it back, so every column starts from the same mask.
    const uint32_t mask = e.get(ds::edit_mask, 8);
    const std::pair<int, uint32_t> columns[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 4}, {7, 4}, {8, 4}};
    for (const auto& [column, bit] : columns) {
        e.column = column;
        e.input(',', 0x33, false);
        EXPECT_EQ(e.get(ds::edit_mask, 8), mask ^ bit) << column;
        e.input(',', 0x33, false);
        EXPECT_EQ(e.get(ds::edit_mask, 8), mask);
    }

    e.set(ds::template_mode, 0, 8);
    // Alt-I steps through the modes 1 to 4 and then off. The last step leaves mode 1 on, so that
    // the colon has something to switch off.
    for (uint32_t want : {1u, 2u, 3u, 4u, 0u, 1u}) {
        alt(e, I);
        EXPECT_EQ(e.get(ds::template_mode, 8), want);
    }
    e.input(':', 0x27, true);
    EXPECT_EQ(e.get(ds::template_mode, 8), 0u);
}

// ---------------------------------------------------------------------------
// Transformations

// A song whose sample 1 has the default volume 40.
std::shared_ptr<vl::VlSong> song_with_sample() {
    PatternEditor blank;
    auto s = std::make_shared<vl::VlSong>(*blank.song);
    vl::VlSample sample;
    sample.header = vl::default_sample_header();
    // Byte 19 of the sample header is the default volume, which an empty volume field falls back
    // to.
    sample.header[19] = 40;
    s->samples.push_back(sample);
    return s;
}

TEST(Transform, VolumeSlides) {
    struct Case {
        const char* name;
        uint32_t bottom;
        Cell top_cell, bottom_cell;
        std::vector<uint8_t> volumes;
    };
    // A slide needs two ends of one kind, volume or panning. Rows in between are set in equal
    // steps: from 64 to 0 over four rows each step is 16, so row 1 gets 48. Where the slide is
    // skipped, the rows between keep their 255.
    const Case cases[] = {
        {"64 to 0 over five rows", 4, {60, 1, 64, 0, 0}, {60, 1, 0, 0, 0}, {64, 48, 32, 16, 0}},
        {"0 to 64", 4, {60, 1, 0, 0, 0}, {60, 1, 64, 0, 0}, {0, 16, 32, 48, 64}},
        {"two rows", 1, {60, 1, 64, 0, 0}, {60, 1, 0, 0, 0}, {64, 0}},
        {"an empty end takes the default volume", 4, {60, 1, 255, 0, 0}, {60, 1, 0, 0, 0}, {40, 30, 20, 10, 0}},
        {"panning to volume is skipped", 4, {60, 1, 160, 0, 0}, {60, 1, 0, 0, 0}, {160, 255, 255, 255, 0}},
        {"a volume-column effect is skipped", 4, {60, 1, 70, 0, 0}, {60, 1, 0, 0, 0}, {70, 255, 255, 255, 0}},
        {"no default volume is skipped", 4, {60, 0, 255, 0, 0}, {60, 1, 0, 0, 0}, {255, 255, 255, 255, 0}},
        {"panning to panning", 2, {60, 1, 128, 0, 0}, {60, 1, 192, 0, 0}, {128, 160, 192}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        PatternEditor e;
        e.attach(song_with_sample());
        put(e, 0, 3, t.top_cell);
        put(e, t.bottom, 3, t.bottom_cell);
        e.mark(0, 3, t.bottom, 3);
        alt(e, K);
        for (uint32_t r = 0; r <= t.bottom; ++r) EXPECT_EQ(e.cell(r, 3)[2], t.volumes[r]) << r;
        // A skipped slide logs an undo entry as well.
        EXPECT_EQ(undo_count(e), 1u);
    }
    // Slide, wipe, then nothing.
    PatternEditor e;
    put(e, 0, 0, {60, 1, 64, 0, 0});
    put(e, 4, 0, {60, 1, 0, 0, 0});
    e.mark(0, 0, 4, 0);
    alt(e, K);
    alt(e, K);
    for (uint32_t r = 0; r <= 4; ++r) EXPECT_EQ(e.cell(r, 0)[2], 255);
    // The second press has emptied all volumes, ends included. This 7 would be lost if the third
    // press still did something.
    put(e, 2, 0, {1, 1, 7, 0, 0});
    alt(e, K);
    EXPECT_EQ(e.cell(2, 0)[2], 7);
    EXPECT_EQ(undo_count(e), 2u);
}

TEST(Transform, ParameterSlideAndCommandWipe) {
    PatternEditor e;
    put(e, 0, 0, {253, 0, 255, 0, 0x20});
    put(e, 4, 0, {253, 0, 255, 3, 0x60});
    e.mark(0, 0, 4, 0);
    alt(e, X);
    // The parameters go from 0x20 to 0x60 in four steps of 0x10.
    const uint8_t want[5] = {0x20, 0x30, 0x40, 0x50, 0x60};
    for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(e.cell(r, 0)[4], want[r]);
    EXPECT_EQ(e.cell(0, 0)[3], 0);  // commands are not looked at
    // The second press in a row clears commands and parameters together, and gets an undo entry of
    // its own.
    alt(e, X);
    for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(e.cell(r, 0)[3], 0);
        EXPECT_EQ(e.cell(r, 0)[4], 0);
    }
    EXPECT_EQ(undo_count(e), 2u);
}

TEST(Transform, InstrumentVolumeAndExcessVolumes) {
    PatternEditor e;
    put(e, 0, 0, {60, 3, 20, 0, 0});
    put(e, 1, 0, {253, 0, 40, 0, 0});
    put(e, 2, 0, {254, 0, 41, 0, 0});
    put(e, 3, 0, {255, 2, 42, 0, 0});
    e.set(ds::current_instrument, 9, 8);
    e.set(ds::last_volume, 33, 8);
    e.mark(0, 0, 3, 0);
    // The current instrument goes into cells that already name one; row 1 has none and keeps 0.
    alt(e, S);
    EXPECT_EQ(e.cell(0, 0)[1], 9);
    EXPECT_EQ(e.cell(1, 0)[1], 0);
    EXPECT_EQ(e.cell(3, 0)[1], 9);
    // Rows 1 and 2 have no instrument and only the markers 253 and 254 for notes, so their volumes
    // go. Row 3 has no note either but keeps 42 for its instrument.
    alt(e, W);
    EXPECT_EQ(e.cell(0, 0)[2], 20);
    EXPECT_EQ(e.cell(1, 0)[2], 255);
    EXPECT_EQ(e.cell(2, 0)[2], 255);
    EXPECT_EQ(e.cell(3, 0)[2], 42);
    alt(e, V);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(e.cell(r, 0)[2], 33);
    EXPECT_EQ(undo_count(e), 3u);
}

TEST(Transform, Amplification) {
    PatternEditor e;
    e.attach(song_with_sample());
    put(e, 0, 0, {60, 1, 50, 0, 0});
    put(e, 1, 0, {60, 1, 160, 0, 0});  // panning stays
    put(e, 2, 0, {60, 1, 255, 0, 0});  // empty: the sample's 40
    put(e, 3, 0, {60, 0, 255, 0, 0});  // no instrument: stays
    put(e, 4, 0, {60, 1, 20, 0, 0});
    e.mark(0, 0, 4, 0);
    e.dialog_handler = [&](unsigned n) {
        EXPECT_EQ(n, vl::pe::dialog::amplification);
        // The percentage is read after the handler returns, so the handler stores it as the dialog
        // would and then accepts.
        e.set(ds::amplification, 150, 16);
        return true;
    };
    alt(e, J);
    // At 150 percent 50 would be 75 and is held at 64, the sample's 40 becomes 60, and 20 becomes
    // 30.
    const uint8_t want[5] = {64, 160, 60, 255, 30};
    for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(e.cell(r, 0)[2], want[r]) << r;
    EXPECT_EQ(undo_count(e), 1u);
    // A declined dialog changes nothing.
    e.dialog_handler = [](unsigned) { return false; };
    alt(e, J);
    EXPECT_EQ(e.cell(4, 0)[2], 30);
    EXPECT_EQ(undo_count(e), 1u);
    // Fast volume mode: Alt-J by the fast percent, Alt-I by its inverse.
    e.set(ds::editor_flags, e.get(ds::editor_flags, 8) | 4, 8);
    e.set(ds::fast_volume, 67, 16);
    put(e, 4, 0, {60, 1, 60, 0, 0});
    e.mark(4, 0, 4, 0);
    alt(e, J);
    // 60 * 67 / 100 is 40.2, cut to 40.
    EXPECT_EQ(e.cell(4, 0)[2], 40);
    alt(e, I);
    // The inverse of 67 percent is 149.25, taken up to 150. With 149, 40 would only come back to
    // 59.
    EXPECT_EQ(e.get(ds::amplification, 16), 150u);
    EXPECT_EQ(e.cell(4, 0)[2], 60);
    // In this mode Alt-I does not step the template mode.
    EXPECT_EQ(e.get(ds::template_mode, 8), 0u);
}

TEST(Transform, DefaultVolumesInInstrumentMode) {
    // Instrument 1 maps note 60 to sample 2 (default volume 40) and note 61 to no sample.
    auto song = song_with_sample();
    // The copy goes in front, so the sample with volume 40 becomes number 2 and number 1 gets 12.
    // A lookup that took the instrument number for a sample number would show as 12.
    song->samples.insert(song->samples.begin(), song->samples[0]);
    song->samples[0].header[19] = 12;
    // This header bit makes the instrument field name an instrument rather than a sample.
    song->header[44] |= 4;
    vl::InstrumentRecord instrument{};
    // The note table has two bytes a note, and the sample number for note 60 is at 65 + 120 = 185.
    // Numbers count from 1; the entry for note 61 stays 0, no sample.
    instrument[65 + 2 * 60] = 2;
    song->instruments.push_back(instrument);
    PatternEditor e;
    e.attach(song);
    put(e, 0, 0, {60, 1, 255, 0, 0});
    put(e, 1, 0, {61, 1, 255, 0, 0});
    put(e, 2, 0, {0, 1, 255, 0, 0});
    e.mark(0, 0, 2, 0);
    e.dialog_handler = [&](unsigned) {
        e.set(ds::amplification, 150, 16);
        return true;
    };
    alt(e, J);
    EXPECT_EQ(e.cell(0, 0)[2], 60);   // 40 from sample 2, not 12 from sample 1
    EXPECT_EQ(e.cell(1, 0)[2], 255);  // no sample for the note
    EXPECT_EQ(e.cell(2, 0)[2], 255);  // note 0 is passed over
    // The slide looks the default volume up the same way.
    put(e, 0, 1, {60, 1, 255, 0, 0});
    put(e, 2, 1, {60, 1, 0, 0, 0});
    e.mark(0, 1, 2, 1);
    alt(e, K);
    // The slide starts from sample 2's 40 and ends at 0, so the row between gets 20.
    EXPECT_EQ(e.cell(0, 1)[2], 40);
    EXPECT_EQ(e.cell(1, 1)[2], 20);
}

TEST(Transform, Semitones) {
    PatternEditor e;
    // Notes run from 0 to 119 and stop at both ends; 253, 254 and 255 are markers and must not be
    // shifted.
    const uint8_t notes[] = {0, 1, 60, 118, 119, 253, 254, 255};
    for (uint32_t r = 0; r < 8; ++r) put(e, r, 0, {notes[r], 0, 255, 0, 0});
    e.mark(0, 0, 7, 0);
    alt(e, Q);
    const uint8_t up[] = {1, 2, 61, 119, 119, 253, 254, 255};
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(e.cell(r, 0)[0], up[r]);
    for (uint32_t r = 0; r < 8; ++r) put(e, r, 0, {notes[r], 0, 255, 0, 0});
    alt(e, A);
    const uint8_t down[] = {0, 0, 59, 117, 118, 253, 254, 255};
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(e.cell(r, 0)[0], down[r]);
    EXPECT_EQ(undo_count(e), 2u);
    // Without a block: the cursor cell alone, no dialog.
    alt(e, U);
    at(e, 2, 0);
    alt(e, Q);
    EXPECT_EQ(e.cell(2, 0)[0], 60);
    EXPECT_EQ(e.cell(3, 0)[0], 117);
}

TEST(Transform, DoubleHalveAndRoll) {
    {
        PatternEditor e;
        fill(e);
        e.mark(0, 1, 3, 2);
        // Doubling four rows writes eight: rows 0..3 go to 0, 2, 4 and 6 with empty rows between.
        // Rows 4..7 below the block are overwritten, row 8 is not.
        alt(e, F);  // double
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t ch = 1; ch <= 2; ++ch) {
                EXPECT_EQ(e.cell(2 * k, ch), own(k, ch));
                EXPECT_EQ(e.cell(2 * k + 1, ch), kEmpty);
            }
        EXPECT_EQ(e.cell(1, 0), own(1, 0));
        EXPECT_EQ(e.cell(8, 1), own(8, 1));
        // Halving reads every second row from twice the block's length, 0, 2, 4 and 6, but writes
        // only the block. Rows 4..7 therefore keep what the doubling left there.
        alt(e, G);  // halve restores the block's rows
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t ch = 1; ch <= 2; ++ch) EXPECT_EQ(e.cell(r, ch), own(r, ch));
        EXPECT_EQ(e.cell(4, 1), own(2, 1));
        EXPECT_EQ(e.cell(5, 1), kEmpty);
        EXPECT_EQ(undo_count(e), 2u);
    }
    {
        PatternEditor e;
        fill(e);
        e.mark(0, 0, 3, 0);
        alt(e, G);
        for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(e.cell(r, 0), own(2 * r, 0));
        // Rows 60 and 62 are there to read, but 64 and 66 lie past the pattern and count as empty.
        e.mark(60, 0, 63, 0);
        alt(e, G);
        EXPECT_EQ(e.cell(60, 0), own(60, 0));
        EXPECT_EQ(e.cell(61, 0), own(62, 0));
        EXPECT_EQ(e.cell(62, 0), kEmpty);
        EXPECT_EQ(e.cell(63, 0), kEmpty);
        // Row 62 stays and row 63 becomes its gap; old row 63 would belong in row 64 and is lost.
        e.mark(62, 5, 63, 5);  // doubling past the last row drops rows
        alt(e, F);
        EXPECT_EQ(e.cell(62, 5), own(62, 5));
        EXPECT_EQ(e.cell(63, 5), kEmpty);
    }
    {
        PatternEditor e;
        fill(e);
        e.mark(10, 4, 12, 6);
        e.key_packet(0x9D2, 0);  // Ctrl-Insert: roll down
        EXPECT_EQ(e.cell(10, 5), own(12, 5));
        EXPECT_EQ(e.cell(11, 5), own(10, 5));
        EXPECT_EQ(e.cell(12, 5), own(11, 5));
        EXPECT_EQ(e.cell(13, 5), own(13, 5));
        // A block of three rows is back in place after three rolls, and the whole pattern is
        // compared to show that nothing outside it moved.
        e.key_packet(0x9D2, 0);
        e.key_packet(0x9D2, 0);
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t ch = 0; ch < 64; ++ch) ASSERT_EQ(e.cell(r, ch), own(r, ch));
        e.key_packet(0x9D3, 0);  // Ctrl-Delete: roll up
        EXPECT_EQ(e.cell(10, 4), own(11, 4));
        EXPECT_EQ(e.cell(12, 4), own(10, 4));
        EXPECT_EQ(e.cell(12, 7), own(12, 7));
        // Rolling logs no undo entry, since the opposite key takes it back, but it marks the song
        // as modified.
        EXPECT_EQ(undo_count(e), 0u);
        EXPECT_TRUE(e.modified);
    }
}

}  // namespace

namespace {

TEST(Routines, EveryRoutineOfTheModuleIsBuilt) {
    for (const auto& entry : vl::pe::entries) {
        // Entries from kServiceBase on are services, not routines of the module.
        if (entry.offset >= vl::pe::kServiceBase) continue;
        const std::string name(entry.name);
        // Each routine gets a fresh editor, so what one leaves behind cannot change the result of
        // the next. The handler declines dialogs to let the call go on.
        PatternEditor e;
        e.dialog_handler = [](unsigned) { return false; };
        const std::string failure = failure_of([&] {
            e.sync_in();
            e.core.es = vl::pe::seg::data;
            e.call(name);
        });
        // Called without its usual set-up a routine may fail in other ways; only the message that
        // it does not exist counts here.
        EXPECT_EQ(failure.find("has no routine"), std::string::npos) << name << ": " << failure;
    }
}

}  // namespace
