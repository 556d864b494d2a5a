// The track views drawn into a frame: the five formats of a cell, note and
// instrument text, row colours, headers and the cursor marks. Every expected
// text and attribute is typed from the views' documented layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "views_frame.hpp"

namespace {

using vl::PatternEditor;
using vl::test::put_cell;
using vl::test::set_views;
using vl::test::Shot;

const std::string kNone3 = "\xAD\xAD\xAD";

// The list ch0 Full, ch1 Compress, ch2 AllSmall, ch3 Note, ch4 Tiny, with the
// division on and a grid beside them: the columns start at 2, 16, 27, 35, 39.
struct FiveViews : ::testing::Test {
    PatternEditor e;
    void SetUp() override {
        set_views(e, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
        e.row = 40;  // the cursor away from the rows looked at
        e.reveal();
        e.top_row = 0;
    }
    Shot render() { return Shot{e.render_views()}; }
};

TEST_F(FiveViews, ColumnsOfTheList) {
    const auto columns = e.view_columns();
    ASSERT_EQ(columns.size(), 5u);
    const uint32_t want[5][3] = {{2, 13, 0}, {16, 10, 1}, {27, 7, 2}, {35, 3, 3}, {39, 2, 4}};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(columns[i].channel, i);
        EXPECT_EQ(columns[i].x, want[i][0]);
        EXPECT_EQ(columns[i].width, want[i][1]);
        EXPECT_EQ(columns[i].view, want[i][2]);
    }
}

TEST_F(FiveViews, OneCellInEachFormat) {
    // Row 1 has the plain row attribute 6 (highlights every 4 and 16 rows).
    const std::array<uint8_t, 5> full = {60, 1, 64, 1, 0x0F};
    put_cell(e, 1, 0, full);
    put_cell(e, 1, 1, full);
    put_cell(e, 1, 2, {60, 12, 90, 1, 0x0F});
    put_cell(e, 2, 2, {253, 0, 196, 0, 0});
    put_cell(e, 1, 3, {253, 0, 32, 0, 0});
    put_cell(e, 1, 4, {253, 0, 255, 3, 0x20});
    put_cell(e, 2, 4, {253, 7, 255, 0, 0});
    const Shot s = render();

    EXPECT_EQ(s.text(2, 16, 13), "C-5 01 64 A0F");
    EXPECT_EQ(s.attrs(2, 16, 13), std::vector<int>(13, 6));

    EXPECT_EQ(s.text(16, 16, 10), "C-50164A0F");
    EXPECT_EQ(s.attrs(16, 16, 10), (std::vector<int>{6, 6, 6, 2, 2, 6, 6, 2, 2, 2}));

    EXPECT_EQ(s.text(27, 16, 7), std::string("C-5\x12\xC5" "A\x0F"));
    EXPECT_EQ(s.attrs(27, 16, 7), (std::vector<int>{6, 6, 6, 10, 12, 2, 10}));
    EXPECT_EQ(s.text(27, 17, 7), kNone3 + std::string("\xB8\xE5.") + std::string(1, '\0'));
    EXPECT_EQ(s.attrs(27, 17, 7), (std::vector<int>{6, 6, 6, 2, 6, 2, 10}));

    EXPECT_EQ(s.text(35, 16, 3), " 32");
    EXPECT_EQ(s.attrs(35, 16, 3), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(s.text(35, 17, 3), kNone3);
    EXPECT_EQ(s.attrs(35, 17, 3), (std::vector<int>{6, 6, 6}));

    EXPECT_EQ(s.text(39, 16, 2), "C ");
    EXPECT_EQ(s.attrs(39, 16, 2), (std::vector<int>{2, 10}));
    EXPECT_EQ(s.text(39, 17, 2), "07");
    EXPECT_EQ(s.text(39, 18, 2), "\xAD\xAD");

    // Only the five columns, 32 rows and their headers are drawn.
    EXPECT_EQ(s.word(0, 16), 0xFFFF);
    EXPECT_EQ(s.word(15, 16), 0xFFFF);  // the division
    EXPECT_EQ(s.word(2, 47), 0xFFFF);   // below the 32 rows
    EXPECT_EQ(s.word(2, 13), 0xFFFF);
    EXPECT_NE(s.word(2, 46), 0xFFFF);
    EXPECT_EQ(s.word(41, 16), 0xFFFF);
}

TEST_F(FiveViews, VolumeColumnForms) {
    // {volume byte, ViewFull text, its attribute, ViewAllSmall character, its attribute}
    struct Case {
        uint8_t v;
        const char* full;
        int full_attr;
        uint8_t small;
        int small_attr;
    };
    const Case cases[] = {
        {0, "00", 6, 0x00, 12},  {64, "64", 6, 0x64, 12},  {128, "00", 2, 0x00, 10}, {160, "32", 2, 0x32, 10},
        {192, "64", 2, 0x64, 10}, {65, "A0", 6, 0xA0, 12}, {124, "F9", 6, 0xF9, 12}, {193, "G0", 6, 226, 6},
        {212, "H9", 6, 245, 6},   {255, "\xAD\xAD", 6, 184, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.v});
        put_cell(e, 1, 0, {253, 0, c.v, 0, 0});
        put_cell(e, 1, 2, {253, 0, c.v, 0, 0});
        const Shot s = render();
        EXPECT_EQ(s.text(9, 16, 2), c.full);
        EXPECT_EQ(s.attrs(9, 16, 2), (std::vector<int>{c.full_attr, c.full_attr}));
        EXPECT_EQ(s.word(31, 16), c.small | (c.small_attr << 8));
    }
}

TEST_F(FiveViews, NotesAndInstruments) {
    struct Case {
        uint8_t note;
        const char* three;
        const char* two;
    };
    const Case notes[] = {{0, "C-0", "c0"},     {60, "C-5", "c5"},     {61, "C#5", "C5"},
                          {119, "B-9", "b9"},   {254, "^^^", "^^"},    {255, "\xCD\xCD\xCD", "\xCD\xCD"},
                          {253, "\xAD\xAD\xAD", "\xAD\xAD"}};
    for (const Case& c : notes) {
        SCOPED_TRACE(int{c.note});
        put_cell(e, 1, 0, {c.note, 0, 255, 0, 0});
        put_cell(e, 1, 4, {c.note, 0, 255, 0, 0});
        const Shot s = render();
        EXPECT_EQ(s.text(2, 16, 3), c.three);
        if (c.note != 253) {
            EXPECT_EQ(s.text(39, 16, 2), c.two);
        }
    }
    const std::pair<uint8_t, const char*> instruments[] = {{0, "\xAD\xAD"}, {5, "05"}, {99, "99"}};
    for (const auto& [i, text] : instruments) {
        put_cell(e, 1, 0, {253, i, 255, 0, 0});
        put_cell(e, 1, 4, {253, i, 255, 0, 0});
        const Shot s = render();
        EXPECT_EQ(s.text(6, 16, 2), text) << int{i};
        if (i != 0) {
            EXPECT_EQ(s.text(39, 16, 2), text) << int{i};
        }
    }
}

// ViewNote and ViewTiny show the first field of the cell that is not empty.
TEST_F(FiveViews, NoteAndTinyShowTheFirstField) {
    struct Case {
        std::array<uint8_t, 5> cell;
        std::string note;
        std::vector<int> note_attrs;
        std::string tiny;
        std::vector<int> tiny_attrs;
    };
    const Case cases[] = {
        {{61, 1, 64, 1, 0x0F}, "C#5", {6, 6, 6}, "C5", {6, 6}},
        {{254, 1, 64, 1, 0x0F}, "^^^", {6, 6, 6}, "^^", {6, 6}},
        {{253, 5, 64, 1, 2}, " 05", {6, 6, 6}, "05", {6, 6}},
        {{253, 0, 32, 1, 2}, " 32", {2, 2, 2}, "32", {2, 2}},
        {{253, 0, 160, 1, 2}, " 32", {2, 1, 1}, "32", {1, 1}},
        {{253, 0, 90, 1, 2}, " C5", {2, 6, 6}, "C5", {6, 6}},
        {{253, 0, 255, 1, 0x2F}, "A2F", {2, 2, 2}, "A/", {2, 10}},
        {{253, 0, 255, 0, 0x2F}, ".2F", {2, 2, 2}, "./", {2, 10}},
        {{253, 0, 255, 0, 0}, kNone3, {6, 6, 6}, "\xAD\xAD", {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        put_cell(e, 1, 3, c.cell);
        put_cell(e, 1, 4, c.cell);
        const Shot s = render();
        EXPECT_EQ(s.text(35, 16, 3), c.note);
        EXPECT_EQ(s.attrs(35, 16, 3), c.note_attrs);
        EXPECT_EQ(s.text(39, 16, 2), c.tiny);
        EXPECT_EQ(s.attrs(39, 16, 2), c.tiny_attrs);
    }
}

TEST_F(FiveViews, RowColoursHighlightsBlockAndCursorRow) {
    // The second cell of ViewFull's note keeps the row attribute.
    auto row_attr = [&](const Shot& s, uint32_t row) { return s.word(3, 15 + row) >> 8; };
    Shot s = render();
    EXPECT_EQ(row_attr(s, 0), 230);
    EXPECT_EQ(row_attr(s, 4), 246);
    EXPECT_EQ(row_attr(s, 5), 6);
    EXPECT_EQ(row_attr(s, 16), 230);
    e.set(1787, 0, 8);
    e.set(1788, 0, 8);
    s = render();
    EXPECT_EQ(row_attr(s, 0), 6);
    e.set(1787, 4, 8);
    e.set(1788, 16, 8);
    // A block over rows 0..5 of channels 0..1.
    e.set(350, 1, 16);
    e.set(352, 0, 16);
    e.set(354, 0, 16);
    e.set(356, 1, 16);
    e.set(358, 5, 16);
    s = render();
    EXPECT_EQ(row_attr(s, 0), 150);
    EXPECT_EQ(row_attr(s, 4), 150);
    EXPECT_EQ(row_attr(s, 5), 134);
    EXPECT_EQ(row_attr(s, 6), 6);
    EXPECT_EQ(s.word(28, 15) >> 8, 230) << "channel 2 is outside the block";
    // The cursor row, highlighted with bit 1 of the editor flags.
    e.set(350, 0, 16);
    e.row = 7;
    e.set(1995, e.get(1995, 8) | 2, 8);
    s = render();
    EXPECT_EQ(row_attr(s, 7), 22);
    EXPECT_EQ(row_attr(s, 8), 246);
    e.set(1995, e.get(1995, 8) & ~2u, 8);
    s = render();
    EXPECT_EQ(row_attr(s, 7), 6);
}

TEST(ViewsDraw, HeaderNumbersTheChannelAndShowsMute) {
    PatternEditor e;
    set_views(e, {{9, 0}, {0, 1}, {63, 2}, {10, 3}, {11, 4}});
    Shot s{e.render_views()};
    EXPECT_EQ(s.text(2, 14, 12), " Channel 10 ");
    EXPECT_EQ(s.attrs(2, 14, 12), std::vector<int>(12, 19));
    EXPECT_EQ(s.text(16, 14, 10), "Channel 01");
    EXPECT_EQ(s.text(27, 14, 7), "Chnl 64");
    EXPECT_EQ(s.text(35, 14, 3), " 11");
    EXPECT_EQ(s.text(39, 14, 2), "12");
    e.toggle_channel(9);
    s = Shot{e.render_views()};
    EXPECT_EQ(s.attrs(2, 14, 12), std::vector<int>(12, 16));
    EXPECT_EQ(s.attrs(16, 14, 10), std::vector<int>(10, 19));
}

TEST(ViewsDraw, CursorCoversItsFieldInEachView) {
    // {view, cursor column, first cell of the mark inside the column, cells,
    // whether the marked cell is a small-font one whose half is recorded}
    struct Case {
        uint32_t view, column, at, cells;
        bool recorded;
    };
    const Case cases[] = {{0, 0, 0, 1, false}, {0, 4, 7, 1, false}, {0, 8, 12, 1, false}, {1, 3, 4, 1, false},
                          {3, 0, 0, 3, false}, {3, 6, 0, 1, false}, {4, 0, 0, 2, false}, {4, 8, 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " column " << c.column);
        PatternEditor e;
        set_views(e, {{3, c.view}});
        put_cell(e, 5, 3, {60, 1, 64, 1, 0x0F});
        e.channel = 3;
        e.row = 5;
        e.column = static_cast<int>(c.column);
        Shot s{e.render_views()};
        const uint32_t width = e.view_columns()[0].width;
        for (uint32_t k = 0; k < width; ++k) {
            const bool marked = k >= c.at && k < c.at + c.cells;
            EXPECT_EQ(s.word(2 + k, 20) >> 8 == 0x30, marked) << "cell " << k;
        }
        EXPECT_EQ(s.frame.cursors.size(), c.recorded ? 1u : 0u);
    }
}

TEST(ViewsDraw, NoteAndTinyShowTheCursorField) {
    PatternEditor e;
    set_views(e, {{0, 3}, {1, 4}});
    e.row = 5;
    // Row 5 is empty; the cursor on the instrument column of channel 0.
    e.column = 2;
    Shot s{e.render_views()};
    EXPECT_EQ(s.text(2, 20, 3), " \xAD\xAD");
    EXPECT_EQ(s.attrs(2, 20, 3), (std::vector<int>{6, 0x30, 6}));
    // The same cell away from the cursor row shows the empty-cell marks.
    EXPECT_EQ(s.text(2, 21, 3), kNone3);
    // Channel 1 holds a note; the cursor on its volume column shows the volume.
    put_cell(e, 5, 1, {48, 3, 40, 0, 0});
    e.channel = 1;
    e.column = 4;
    s = Shot{e.render_views()};
    EXPECT_EQ(s.text(6, 20, 2), "40");
    EXPECT_EQ(s.attrs(6, 20, 2), (std::vector<int>{0x30, 2}));
    // On the command column it shows the command and the parameter byte.
    // The parameter byte is a small-font cell: its cursor half is recorded.
    e.column = 7;
    s = Shot{e.render_views()};
    EXPECT_EQ(s.text(6, 20, 2), ".\xF6");
    EXPECT_EQ(s.attrs(6, 20, 2), (std::vector<int>{2, 0x30}));
    ASSERT_EQ(s.frame.cursors.size(), 1u);
    EXPECT_EQ(s.frame.cursors[0].cell, 20u * 80 + 7);
    EXPECT_EQ(s.frame.cursors[0].word, 10u << 8);
    EXPECT_EQ(s.frame.cursors[0].mask, 0x0Fu);
    // On the note column a note stays as drawn.
    e.column = 0;
    s = Shot{e.render_views()};
    EXPECT_EQ(s.text(6, 20, 2), "c4");
    // ViewNote with no note and the cursor on the note column: three marks.
    put_cell(e, 5, 0, {253, 0, 40, 0, 0});
    put_cell(e, 6, 0, {253, 0, 40, 0, 0});
    e.channel = 0;
    s = Shot{e.render_views()};
    EXPECT_EQ(s.text(2, 20, 3), kNone3);
    EXPECT_EQ(s.text(2, 21, 3), " 40");
}

TEST(ViewsDraw, SmallFontCellsRecordTheCursorHalf) {
    PatternEditor e;
    set_views(e, {{0, 2}});
    put_cell(e, 3, 0, {60, 12, 40, 1, 0x0F});
    e.row = 3;
    // {column, mask}: the instrument's two digits share one cell.
    const std::pair<int, uint32_t> cases[] = {{2, 0x0F}, {3, 0xF0}, {4, 0x0F}, {5, 0xF0}, {7, 0x0F}, {8, 0xF0}};
    const uint32_t cell_of[9] = {0, 0, 3, 3, 4, 4, 5, 6, 6};
    for (const auto& [column, mask] : cases) {
        e.column = column;
        Shot s{e.render_views()};
        const uint32_t x = 2 + cell_of[column];
        ASSERT_EQ(s.frame.cursors.size(), 1u) << column;
        const auto& cur = s.frame.cursors[0];
        EXPECT_EQ(cur.cell, 18u * 80 + x) << column;
        EXPECT_EQ(cur.mask, mask) << column;
        const std::array<uint8_t, 9> chars = {0, 0, 0x12, 0x12, 0x40, 0x40, 'A', 0x0F, 0x0F};
        const std::array<uint8_t, 9> attrs = {0, 0, 10, 10, 12, 12, 2, 10, 10};
        EXPECT_EQ(cur.word, chars[column] | (attrs[column] << 8)) << column;
        EXPECT_EQ(s.word(x, 18), 246 | (0x30 << 8)) << column;
    }
    // The command cell is in the normal font: it is marked, not recorded.
    e.column = 6;
    Shot s{e.render_views()};
    EXPECT_TRUE(s.frame.cursors.empty());
    EXPECT_EQ(s.word(7, 18), 'A' | (0x30 << 8));
}

TEST(ViewsDraw, TemplateCursorSpansTheClipboard) {
    PatternEditor e;
    set_views(e, {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}});
    // A 4-channel clipboard block in the heap; template mode on.
    e.core.write(16, 0x5000, 0, 4);
    e.core.write(16, 0x5000, 2, 1);
    e.set(360, 0x5000, 16);
    e.set(878, 1, 8);
    e.channel = 2;
    e.row = 3;
    auto marked = [&](bool shift) {
        e.set(868, shift ? 1 : 0, 8);
        Shot s{e.render_views()};
        std::vector<uint32_t> out;
        for (const auto& v : e.view_columns())
            if ((s.word(v.x, 18) >> 8) == 0x30 || (s.word(v.x + 1, 18) >> 8) == 0x30) out.push_back(v.channel);
        return out;
    };
    EXPECT_EQ(marked(false), (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ(marked(true), (std::vector<uint32_t>{2}));
    e.column = 1;
    EXPECT_EQ(marked(false), (std::vector<uint32_t>{2}));
    e.column = 0;
    e.set(878, 0, 8);
    EXPECT_EQ(marked(false), (std::vector<uint32_t>{2}));
}

}  // namespace

namespace {

// The drawers and colour pickers called on their own, through their registers.
TEST(ViewsDraw, DrawersThroughTheirRegisters) {
    PatternEditor e;
    const auto draw = [&](const char* routine, uint8_t al, uint8_t attr, uint16_t di) {
        e.core.al = al;
        e.core.ch = attr;
        e.core.ah = attr;
        e.core.bx = 1759;
        e.core.si = 0x4321;
        e.core.es = 0xB000;
        e.core.di = di;
        e.core.ds = 0x2000;
        e.call(routine);
    };
    const auto cells = [&](uint16_t di, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(e.core.read(8, 0xB000, di + 2u * i)));
        return s;
    };
    draw("draw_2note", 61, 0x17, 100);
    EXPECT_EQ(cells(100, 2), "C5");
    EXPECT_EQ(e.core.read(8, 0xB000, 101), 0x17u);
    EXPECT_EQ(e.core.di, 104);
    EXPECT_EQ(e.core.si, 0x4321);
    draw("draw_3note", 119, 0x17, 200);
    EXPECT_EQ(cells(200, 3), "B-9");
    EXPECT_EQ(e.core.di, 206);
    EXPECT_EQ(e.core.si, 0x4321);
    draw("draw_2instrument", 99, 0x17, 300);
    EXPECT_EQ(cells(300, 2), "99");
    EXPECT_EQ(e.core.di, 304);
    for (uint8_t d = 0; d < 16; ++d) {
        draw("pe_convhexal", d, 0x21, 400);
        EXPECT_EQ(e.core.read(16, 0xB000, 400), static_cast<uint32_t>("0123456789ABCDEF"[d]) | 0x2100u);
        EXPECT_EQ(e.core.di, 402);
    }
    e.toggle_channel(12);
    for (const auto& [channel, colour] : {std::pair{12, 16}, std::pair{11, 19}}) {
        e.core.bp = static_cast<uint16_t>(channel);
        e.core.ds = 0x1234;
        e.call("pe_getchannelcolour");
        EXPECT_EQ(e.core.ah, colour);
        EXPECT_EQ(e.core.ds, 0x1234);
    }
    e.core.cl = 8;
    e.core.bp = 0;
    e.call("pe_selectcolour");
    EXPECT_EQ(e.core.ch, 246);
    EXPECT_EQ(e.core.ax, 8);
}

}  // namespace
