// Pattern switching, storing, reverting and undo restore from the keyboard,
// with the refused store of a too-long pattern, the restore of the oldest
// undo entry and template cells at the right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

constexpr PatternCell E{253, 0, 255, 0, 0};

unsigned undo_entries(const PatternEditor& e) {
    unsigned n = 0;
    for (uint32_t i = 0; i < 10; ++i) n += e.get(ds::undo_list + 4 * i + 2, 16) != 0 ? 1 : 0;
    return n;
}

TEST(TypingStore, EmptyPatternsAndRowCounts) {
    PatternEditor e;
    // A pattern emptied again is not stored: the song holds the empty form.
    vl::test::type_keys(e, "q{Up}.{AltEnter}");
    EXPECT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern());
    // An empty 32-row pattern is stored: 32 empty rows of one byte each.
    e.resize_pattern(32);
    vl::test::type_keys(e, "{AltEnter}");
    const auto& packed = e.song->patterns[0].packed;
    ASSERT_EQ(packed.size(), 8u + 32u);
    EXPECT_EQ(packed[0] | packed[1] << 8, 32);
    EXPECT_EQ(packed[2] | packed[3] << 8, 32);
    EXPECT_EQ(e.song->patterns[0].rows, 32u);
}

// Only the empty 64-row pattern is left unstored. Other patterns whose row
// data is also 64 bytes long (one end byte per row, the rest cells) are
// stored: 61 rows with one note (channel byte, mask, note), 60 rows with a
// note and an instrument, 32 rows with fourteen notes in channel 0 (three
// bytes for the first, two for each other) and one in channel 1.
TEST(TypingStore, SixtyFourBytesOfRowDataOnOtherRowCounts) {
    struct Case {
        const char* name;
        uint32_t rows;
        std::vector<PatternEditor::CellWrite> cells;
    };
    std::vector<PatternEditor::CellWrite> fifteen;
    for (uint32_t r = 0; r < 14; ++r) fifteen.push_back({r, 0, {static_cast<uint8_t>(60 + r), 0, 255, 0, 0}});
    fifteen.push_back({0, 1, {60, 0, 255, 0, 0}});
    const Case cases[] = {
        {"61 rows", 61, {{0, 0, {60, 0, 255, 0, 0}}}},
        {"60 rows", 60, {{0, 0, {60, 1, 255, 0, 0}}}},
        {"32 rows", 32, fifteen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.resize_pattern(c.rows);
        e.write_cells(c.cells);
        vl::test::type_keys(e, "{AltEnter}");
        const vl::VlPattern& p = e.song->patterns[0];
        ASSERT_EQ(p.packed.size(), 8u + 64u);
        EXPECT_EQ(p.packed[0] | p.packed[1] << 8, 64);
        EXPECT_EQ(p.packed[2] | p.packed[3] << 8, static_cast<int>(c.rows));
        EXPECT_EQ(p.rows, c.rows);
        // Loaded again from the song, the pattern has its notes.
        vl::test::type_keys(e, "+-");
        EXPECT_EQ(e.get(ds::last_row, 16), c.rows - 1);
        for (const auto& w : c.cells) EXPECT_EQ(e.cell(w.row, w.channel), w.cell);
    }
    // The 61-row stream byte for byte: row 0 holds channel byte 0x81, mask 1
    // and the note; every row ends with a 0.
    PatternEditor e;
    e.resize_pattern(61);
    e.write_cells({{0, 0, {60, 0, 255, 0, 0}}});
    vl::test::type_keys(e, "{AltEnter}");
    std::vector<uint8_t> expected{64, 0, 61, 0, 0, 0, 0, 0, 0x81, 1, 60};
    expected.resize(8 + 64, 0);
    EXPECT_EQ(e.song->patterns[0].packed, expected);
}

TEST(TypingStore, NextAndPreviousAtTheEnds) {
    PatternEditor e;
    vl::test::type_keys(e, "q-");  // at 0: nothing, not even a store
    EXPECT_EQ(e.get(ds::current_pattern, 16), 0u);
    EXPECT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern());
    EXPECT_EQ(e.get(ds::pattern_modified, 8), 1u);
    e.goto_pattern(199, 0);
    ASSERT_EQ(e.song->patterns.size(), 200u);
    EXPECT_NE(e.song->patterns[0].packed, vl::empty_packed_pattern());  // stored on the way
    vl::test::type_keys(e, "q");
    const uint64_t revision = e.song->patterns[199].revision;
    vl::test::type_keys(e, "+");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 199u);
    EXPECT_EQ(e.song->patterns[199].revision, revision);
    // Next 4 at 199 stores and reloads 199; at 197 it goes to 199.
    vl::test::type_keys(e, "{ShiftKpPlus}");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 199u);
    EXPECT_GT(e.song->patterns[199].revision, revision);
    EXPECT_EQ(e.cell(0, 0)[0], 60);
    e.goto_pattern(197, 0);
    vl::test::type_keys(e, "{ShiftKpPlus}");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 199u);
    vl::test::type_keys(e, "{ShiftKpMinus}{ShiftKpMinus}-");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 190u);
    e.goto_pattern(2, 0);
    vl::test::type_keys(e, "{ShiftKpMinus}");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 0u);
}

TEST(TypingStore, OrderPatternKeys) {
    auto song = std::make_shared<vl::VlSong>(*PatternEditor().song);
    song->orders = {3, 254, 5};
    for (int i = 0; i < 5; ++i) song->patterns.push_back(vl::empty_pattern());
    PatternEditor e;
    e.attach(song);
    e.goto_pattern(4, 0);
    vl::test::type_keys(e, "{CtrlKpPlus}");  // the next order is a marker: pattern 3 is loaded
    EXPECT_EQ(e.get(ds::order_cursor, 16), 0u);
    EXPECT_EQ(e.get(ds::current_pattern, 16), 3u);
    e.set(ds::order_cursor, 2, 16);
    vl::test::type_keys(e, "{CtrlKpMinus}");  // the previous order is a marker: stays, loads 5
    EXPECT_EQ(e.get(ds::order_cursor, 16), 2u);
    EXPECT_EQ(e.get(ds::current_pattern, 16), 5u);
    vl::test::type_keys(e, "{CtrlKpPlus}");  // order 3 is the end marker
    EXPECT_EQ(e.get(ds::order_cursor, 16), 2u);
    EXPECT_EQ(e.get(ds::current_pattern, 16), 5u);
}

// The last orders of the list: from order 253 and 254 the next order is
// reached and its pattern loaded; at order 255 nothing moves.
TEST(TypingStore, OrderPatternKeysAtTheEndOfTheList) {
    auto song = std::make_shared<vl::VlSong>(*PatternEditor().song);
    song->orders.assign(256, 255);
    song->orders[253] = 2;
    song->orders[254] = 3;
    song->orders[255] = 5;
    for (int i = 0; i < 5; ++i) song->patterns.push_back(vl::empty_pattern());
    struct Case {
        uint32_t cursor, end_cursor, pattern;
    };
    for (const Case& c : {Case{253, 254, 3}, Case{254, 255, 5}, Case{255, 255, 1}}) {
        SCOPED_TRACE(c.cursor);
        PatternEditor e;
        e.attach(song);
        e.goto_pattern(1, 0);
        e.set(ds::order_cursor, c.cursor, 16);
        vl::test::type_keys(e, "{CtrlKpPlus}");
        EXPECT_EQ(e.get(ds::order_cursor, 16), c.end_cursor);
        EXPECT_EQ(e.get(ds::current_pattern, 16), c.pattern);
    }
}

TEST(TypingStore, RevertTwiceMakesOneUndoEntry) {
    PatternEditor e;
    vl::test::type_keys(e, "q{AltEnter}w");
    ASSERT_EQ(e.cell(1, 0)[0], 62);
    const unsigned before = undo_entries(e);
    vl::test::type_keys(e, "{AltBksp}{AltBksp}");
    EXPECT_EQ(undo_entries(e), before + 1);
    EXPECT_EQ(e.cell(0, 0)[0], 60);
    EXPECT_EQ(e.cell(1, 0), E);
    // The edit that was reverted is the newest undo entry.
    e.undo(0);
    EXPECT_EQ(e.cell(1, 0)[0], 62);
}

TEST(TypingStore, TracingAPlayingSongNeedsTheOrderServices) {
    PatternEditor e;
    e.set(ds::tracing, 1, 8);
    e.play_mode = 2;
    EXPECT_EQ(failure_of([&] { vl::test::type_keys(e, "+"); }), "Editor service not connected: music_nextorder");
    EXPECT_EQ(failure_of([&] { vl::test::type_keys(e, "-"); }), "Editor service not connected: music_lastorder");
    e.play_mode = 1;  // a playing pattern: the keys do nothing
    vl::test::type_keys(e, "+");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 0u);
    e.play_mode = 0;
    vl::test::type_keys(e, "+");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 1u);
}

// Every cell differs from the one above in every field: six bytes a cell,
// 200 x 64 of them pack to more than 65,535 bytes.
std::vector<PatternEditor::CellWrite> dense_cells() {
    std::vector<PatternEditor::CellWrite> out;
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            out.push_back({r, c,
                           {static_cast<uint8_t>((r + c) % 120), static_cast<uint8_t>(1 + (r + c) % 99),
                            static_cast<uint8_t>((r + c) % 64), static_cast<uint8_t>(1 + (r + c) % 26),
                            static_cast<uint8_t>(r)}});
    return out;
}

TEST(TypingStore, RefusedStoreKeepsTheLastStoredForm) {
    PatternEditor e;
    std::vector<unsigned> dialogs;
    e.dialog_handler = [&](unsigned d) {
        dialogs.push_back(d);
        return false;
    };
    e.resize_pattern(200);
    vl::test::type_keys(e, "q{AltEnter}");
    const auto stored = e.song->patterns[0].packed;
    ASSERT_EQ(stored[2] | stored[3] << 8, 200);
    e.write_cells(dense_cells());
    dialogs.clear();
    vl::test::type_keys(e, "{AltEnter}");
    EXPECT_EQ(dialogs, std::vector<unsigned>{vl::pe::dialog::too_long});
    EXPECT_EQ(e.song->patterns[0].packed, stored);
    // A pattern switch refused by the store does not happen.
    vl::test::type_keys(e, "+");
    EXPECT_EQ(e.get(ds::current_pattern, 16), 0u);
    // The revert brings back the stored pattern, not an empty one.
    vl::test::type_keys(e, "{AltBksp}");
    EXPECT_EQ(e.get(ds::last_row, 16), 199u);
    EXPECT_EQ(e.cell(0, 0)[0], 60);
    EXPECT_EQ(e.cell(5, 5), E);
    // The song still saves with the last stored form.
    e.flush();
    const auto reloaded = vl::load_vl(vl::save_vl(*e.song));
    EXPECT_EQ(reloaded->patterns[0].rows, 200u);
    EXPECT_EQ(reloaded->patterns[0].cells[0][0], 60);
}

// Ten pattern loads fill the undo list; Enter on the oldest restores it.
void restore_oldest(PatternEditor& e) {
    auto song = std::make_shared<vl::VlSong>(*e.song);
    PatternEditor maker;
    maker.attach(song);
    for (uint32_t p = 0; p <= 10; ++p) {
        maker.goto_pattern(p, 0);
        maker.write_cells({{0, 0, {static_cast<uint8_t>(p), 1, 64, 0, 0}}});
    }
    maker.flush();
    e.attach(maker.song);
    vl::test::type_keys(e, "++++++++++");
    ASSERT_EQ(e.get(ds::current_pattern, 16), 10u);
    ASSERT_EQ(undo_entries(e), 10u);
    EXPECT_EQ(e.get(ds::undo_list + 4 * 9 + 3, 8), 1u);  // the load of pattern 1
    e.row = 1;
    vl::test::type_keys(e, "q");
    e.undo(9);
    EXPECT_EQ(e.cell(0, 0)[0], 1);
    EXPECT_EQ(e.cell(1, 0), E);
    EXPECT_EQ(e.get(ds::undo_list + 2, 16), 21u);
    // The newest entry holds the pattern as it was before the restore.
    e.undo(0);
    EXPECT_EQ(e.cell(0, 0)[0], 10);
    EXPECT_EQ(e.cell(1, 0)[0], 60);
}

TEST(TypingStore, UndoRestoresTheOldestEntryWithEms) {
    PatternEditor e;
    restore_oldest(e);
    EXPECT_EQ(e.get(ds::undo_list, 16) & 0xF000, 0xA000u);
}

// Without EMS the entries live on the DOS heap. This heap fills every block it frees with
// 0xCC and hands out the lowest free block first, so an entry read after its block went back,
// or after the next entry took that block over, shows as foreign bytes instead of passing
// unnoticed.
TEST(TypingStore, UndoRestoresTheOldestEntryFromTheHeap) {
    PatternEditor e;
    e.bind("E_AllocateEMS", [](vl::Core& c) { c.ax = 0; });
    e.core.bind_interrupt(0x21, [&e](vl::Core& c) {
        if (c.ah == 0x48) {
            unsigned at = vl::pe::seg::heap_first;
            for (const auto& [start, size] : e.heap)
                if (start < at + c.bx) at = std::max(at, start + size);
            const bool fits = c.bx != 0 && at + c.bx <= vl::pe::seg::heap_end;
            if (fits) e.heap[at] = c.bx, c.ax = static_cast<uint16_t>(at);
            c.flag(vl::Cpu::CF, !fits);
            return;
        }
        ASSERT_EQ(c.ah, 0x49);
        const auto it = e.heap.find(c.es);
        ASSERT_NE(it, e.heap.end());
        for (uint32_t k = 0; k < 16 * it->second; ++k) c.write(8, static_cast<uint16_t>(it->first), k, 0xCC);
        e.heap.erase(it);
        c.flag(vl::Cpu::CF, false);
    });
    restore_oldest(e);
    EXPECT_NE(e.get(ds::undo_list, 16) & 0xF000, 0xA000u);
    EXPECT_EQ(e.heap.size(), 10u);
}

TEST(TypingStore, UndoListKeys) {
    PatternEditor e;
    std::vector<unsigned> dialogs;
    e.dialog_handler = [&](unsigned d) {
        dialogs.push_back(d);
        return true;
    };
    vl::test::type_keys(e, "{CtrlBksp}");
    EXPECT_EQ(dialogs, std::vector<unsigned>{vl::pe::dialog::undo_list});
    const auto post = [&](unsigned packet) {
        e.core.cx = static_cast<uint16_t>(packet);
        e.call("PEFunction_PostUndo");
        return e.get(ds::undo_selection, 16);
    };
    EXPECT_EQ(post(0x1C8), 0u);
    for (int i = 0; i < 12; ++i) post(0x1D0);
    EXPECT_EQ(post(0x1D0), 9u);
    EXPECT_EQ(post(0x1C8), 8u);
    e.core.cx = 0x130;
    e.call("PEFunction_PostUndo");
    EXPECT_EQ(e.core.ax, 0u);
    // Enter on an empty entry changes nothing.
    vl::test::type_keys(e, "q");
    e.undo(5);
    EXPECT_EQ(e.cell(0, 0)[0], 60);
}

// '.' in template mode with a one-row clipboard writes one cell per block
// channel, stopping at channel 63.
TEST(TypingStore, TemplateCellsStopAtChannel63) {
    PatternEditor e;
    const uint16_t block = 0x6000;
    e.core.write(16, block, 0, 8);  // 8 channels wide
    e.core.write(16, block, 2, 1);  // one row
    for (uint32_t i = 0; i < 8 * 5; ++i) e.core.write(8, block, 4 + i, i % 5 == 0 ? 60 : 0);
    e.set(ds::clipboard, block, 16);
    e.set(ds::template_mode, 1, 8);
    e.set_option(1, 1);
    e.write_cells({{6, 0, {40, 1, 1, 1, 1}}, {63, 0, {41, 1, 1, 1, 1}}});
    e.row = 5;
    e.channel = 60;
    vl::test::type_keys(e, ".");
    for (uint32_t c = 60; c < 64; ++c) EXPECT_EQ(e.cell(5, c), E);
    EXPECT_EQ(e.row, 6);
    EXPECT_EQ(e.cell(6, 0), (PatternCell{40, 1, 1, 1, 1}));
    e.row = 62;
    e.channel = 58;
    vl::test::type_keys(e, "1");
    for (uint32_t c = 58; c < 64; ++c) EXPECT_EQ(e.cell(62, c)[0], 254);
    EXPECT_EQ(e.cell(63, 0), (PatternCell{41, 1, 1, 1, 1}));
    // At the last row nothing runs past the pattern.
    e.row = 63;
    e.channel = 62;
    vl::test::type_keys(e, "`");
    EXPECT_EQ(e.cell(63, 62)[0], 255);
    EXPECT_EQ(e.cell(63, 63)[0], 255);
    // Around the template routine: the notes of a one-row block are heard on
    // the channels up to 63, and the cursor steps by the skip value or the block.
    std::vector<unsigned> notes;
    e.bind("pe_templateoverwrite", [&](vl::Core& c) { notes.push_back(c.al); });
    e.previews.clear();
    e.row = 10;
    e.channel = 62;
    vl::test::type_keys(e, "q");
    EXPECT_EQ(notes, std::vector<unsigned>{60});
    ASSERT_EQ(e.previews.size(), 2u);
    EXPECT_EQ(e.previews[1].channel, 63u);
    EXPECT_EQ(e.row, 11);
    e.set_option(1, 0);
    e.core.write(16, block, 2, 3);  // three rows high: no previews, three rows down
    e.previews.clear();
    vl::test::type_keys(e, "w");
    EXPECT_EQ(notes, (std::vector<unsigned>{60, 62}));
    EXPECT_TRUE(e.previews.empty());
    EXPECT_EQ(e.row, 14);
    EXPECT_EQ(e.channel, 62);
}

}  // namespace
