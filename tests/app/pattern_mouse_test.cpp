// The pattern page's mouse over the real editor holding a corpus song: the
// selection drag with Shift and without, its limits at the pattern's edges,
// the middle button's pan, the context menu's entries and cell commands (one
// undo entry each) and the paste menu's field mix against the editor's own
// Alt+M; the popup sizes at 144 dpi.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/input/key_packet.hpp"
#include "app/pages/pattern_mouse.hpp"
#include "shell_road_rig.hpp"
#include "app/window/hq_popup.hpp"
#include "editor/editor_data.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace patternmousetest {

using vl::PatternEditor;
using vl::PatternMouse;
using vl::PopupItem;
using Cell = std::array<uint8_t, 5>;

// An editor over a real 16-channel S3M song with the plain layout: channel c covers text
// columns 5 + 14c .. 18 + 14c, pattern row r is text row 15 + r.
std::unique_ptr<PatternEditor> song_editor() {
    auto e = std::make_unique<PatternEditor>();
    const auto path = vl::test::corpus_dir() / "modules" / "s3m" / "njam-data__ritam.s3m";
    e->attach(vl::load_song(vl::test::read_file(path), {}));
    return e;
}
int col_of(int channel) { return 5 + 14 * channel + 4; }
int text_row(int row) { return 15 + row; }
bool marked(const PatternEditor& e) { return e.get(350, 16) != 0; }
unsigned undo_entries(const PatternEditor& e) {
    unsigned n = 0;
    for (uint32_t i = 0; i < 10; ++i) n += e.get(vl::pe::ds::undo_list + 4 * i + 2, 16) != 0 ? 1 : 0;
    return n;
}

TEST(PatternMouse, ShiftClickExtendsAPlainClickUnmarks) {
    auto e = song_editor();
    PatternMouse m;
    ASSERT_TRUE(m.begin(*e, col_of(0), text_row(2), false, false));
    EXPECT_EQ(m.mode, 1u);
    EXPECT_EQ(e->row, 2);
    EXPECT_FALSE(marked(*e));
    ASSERT_TRUE(m.begin(*e, col_of(2), text_row(6), false, true));
    EXPECT_TRUE(marked(*e));
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(e->selected(uint32_t(r), uint32_t(c)), r >= 2 && r <= 6 && c <= 2) << r << "," << c;
    ASSERT_TRUE(m.begin(*e, col_of(1), text_row(4), false, false));
    EXPECT_FALSE(marked(*e));
    EXPECT_EQ(e->row, 4);
    EXPECT_EQ(e->channel, 1);
    // Outside the pattern rows or every channel: refused, nothing moves.
    m.mode = 0;
    EXPECT_FALSE(m.begin(*e, col_of(1), 14, false, false));
    EXPECT_FALSE(m.begin(*e, col_of(1), 15 + e->visible_rows, false, false));
    EXPECT_FALSE(m.begin(*e, 2, text_row(3), false, false));
    EXPECT_EQ(m.mode, 0u);
    EXPECT_EQ(e->row, 4);
}

TEST(PatternMouse, ASelectionDragStopsAtTheEdgesAndResumesInside) {
    auto e = song_editor();
    PatternMouse m;
    ASSERT_TRUE(m.begin(*e, col_of(1), text_row(5), false, false));
    // Above the first row and left of the first channel: row 15, column 5.
    EXPECT_TRUE(m.follow(*e, 1, 3));
    EXPECT_EQ(e->row, 0);
    EXPECT_EQ(e->channel, 0);
    EXPECT_TRUE(e->selected(0, 0) && e->selected(5, 1) && !e->selected(6, 1) && !e->selected(0, 2));
    // The same unlimited cell again changes nothing.
    EXPECT_FALSE(m.follow(*e, 1, 3));
    // Below the last visible row: the last one.
    EXPECT_TRUE(m.follow(*e, col_of(1), 15 + e->visible_rows + 9));
    EXPECT_EQ(e->row, e->visible_rows - 1);
    // Back inside, the selection follows again.
    EXPECT_TRUE(m.follow(*e, col_of(3), text_row(8)));
    EXPECT_EQ(e->row, 8);
    EXPECT_EQ(e->channel, 3);
    EXPECT_TRUE(e->selected(5, 1) && e->selected(8, 3) && !e->selected(4, 1) && !e->selected(9, 3));
}

TEST(PatternMouse, AMiddleDragPullsThePattern) {
    auto e = song_editor();
    PatternMouse m;
    e->click_pattern(unsigned(col_of(0)), unsigned(text_row(4)));
    ASSERT_TRUE(m.begin(*e, col_of(0), text_row(10), true, false));
    EXPECT_EQ(m.mode, 2u);
    EXPECT_EQ(e->row, 4);  // a pan press does not move the cursor
    m.follow(*e, col_of(0), text_row(8));  // two rows up
    EXPECT_EQ(e->row, 6);
    // Sideways only after a whole channel's width: 14, 11 or 8 columns.
    struct Layout {
        int density;
        int width;
    };
    // (The pan exists in the hi-res skin only.)
    for (const Layout l : {Layout{0, 14}, Layout{1, 11}, Layout{2, 8}}) {
        auto f = song_editor();
        f->viewport(true, 120, 60);
        while (f->density < l.density) f->change_density(1);
        ASSERT_EQ(f->density, l.density);
        const int left = f->left_channel;
        const int start = 40;
        PatternMouse p;
        ASSERT_TRUE(p.begin(*f, start, text_row(3), true, false)) << l.width;
        p.follow(*f, start - (l.width - 1), text_row(3));
        EXPECT_EQ(f->left_channel, left) << l.width;
        p.follow(*f, start - l.width, text_row(3));
        EXPECT_EQ(f->left_channel, left + 1) << l.width;
        p.follow(*f, start - l.width - (2 * l.width - 1), text_row(3));  // not quite two more
        EXPECT_EQ(f->left_channel, left + 2) << l.width;
        // Back to the start: the part of a channel left over from the last step is not carried.
        p.follow(*f, start, text_row(3));
        EXPECT_EQ(f->left_channel, left) << l.width;
    }
}

const PopupItem* find(const std::vector<PopupItem>& items, uint32_t id) {
    for (const PopupItem& i : items) {
        if (!i.submenu.empty()) {
            if (const PopupItem* inner = find(i.submenu, id)) return inner;
        } else if (!i.separator && i.id == id) {
            return &i;
        }
    }
    return nullptr;
}

TEST(PatternContextMenu, EntriesFollowTheCellTheBlockAndTheProfile) {
    auto e = song_editor();
    e->write_cells({{3, 1, Cell{60, 1, 32, 0, 0}}});
    e->row = 3;
    e->channel = 1;
    auto menu = vl::pattern_context_menu(*e, false);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) EXPECT_TRUE(find(menu, id)->greyed) << id;  // no effect here
    EXPECT_TRUE(find(menu, 20)->greyed);  // no block marked
    EXPECT_EQ(find(menu, 20)->text, "Copy block\tAlt+C");
    EXPECT_EQ(find(menu, 6)->text, "Undo\tCtrl+Backspace");
    EXPECT_EQ(find(menu, 104 - 1 + 1)->text, "E  Pitch down");
    EXPECT_EQ(find(menu, 125)->text, "Z  MIDI macro");
    ASSERT_EQ(menu.size(), 14u);
    EXPECT_TRUE(menu[4].separator && menu[11].separator);
    EXPECT_EQ(menu[5].text, "Set effect");
    ASSERT_EQ(menu[13].submenu.size(), 6u);
    EXPECT_EQ(menu[13].submenu[2].text, "8 channels");
    EXPECT_EQ(menu[13].submenu[5].id, 200u);
    e->visible_channels = 12;  // as the layout last counted them
    menu = vl::pattern_context_menu(*e, true);
    for (const PopupItem& count : menu[13].submenu) EXPECT_EQ(count.checked, count.id == 212) << count.text;
    EXPECT_EQ(find(menu, 22)->text, "Paste over\tCtrl+V / Alt+O");
    EXPECT_EQ(find(menu, 23)->text, "Paste special...\tCtrl+Shift+V");
    e->write_cells({{3, 1, Cell{60, 1, 32, 4, 3}}});
    e->mark(0, 0, 2, 1);
    e->command("PEFunction_BlockCopy");
    menu = vl::pattern_context_menu(*e, false);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 20u, 21u}) EXPECT_FALSE(find(menu, id)->greyed) << id;
    EXPECT_TRUE(vl::pattern_context_command(*e, 200));  // Automatic
    EXPECT_FALSE(vl::pattern_context_command(*e, 23));   // the paste menu is the caller's
}

TEST(PatternContextMenu, CellCommandsEachLeaveOneUndoEntry) {
    struct Case {
        Cell before;
        uint32_t command;
        Cell after;
    };
    const Case cases[] = {
        {{61, 2, 40, 6, 0xF5}, 3, {61, 2, 40, 6, 0xFF}},  // +10 stops at FF
        {{61, 2, 40, 6, 0x05}, 4, {61, 2, 40, 6, 0x00}},  // -10 stops at 0
        {{61, 2, 40, 6, 0xFF}, 1, {61, 2, 40, 6, 0xFF}},
        {{61, 2, 40, 6, 0x10}, 2, {61, 2, 40, 6, 0x0F}},
        {{61, 2, 40, 4, 0x03}, 5, {61, 2, 40, 0, 0x00}},  // D03 cleared, the rest kept
        {{61, 2, 40, 4, 0x03}, 100 + ('T' - 'A'), {61, 2, 40, 20, 0x03}},  // T: command 20, parameter kept
        {{61, 2, 40, 0, 0x00}, 100, {61, 2, 40, 1, 0x00}},  // A
    };
    for (const Case& c : cases) {
        auto e = song_editor();
        e->write_cells({{7, 2, c.before}});
        e->row = 7;
        e->channel = 2;
        const unsigned undo_before = undo_entries(*e);
        ASSERT_LT(undo_before, 10u);
        EXPECT_TRUE(vl::pattern_context_command(*e, c.command));
        EXPECT_EQ(e->cell(7, 2), c.after) << c.command;
        EXPECT_EQ(undo_entries(*e), undo_before + 1) << c.command;
        e->undo(0);
        EXPECT_EQ(e->cell(7, 2), c.before) << c.command;
    }
}

TEST(PatternPasteMenu, MixIntoEmptyFieldsIsAltMTwiceFromAClearedKeyHistory) {
    // The same song, block and cursor in two editors; one runs the menu entry,
    // the other the editor's own key twice.
    const auto prepare = [] {
        auto e = song_editor();
        e->write_cells({{20, 0, Cell{0, 0, 255, 0, 0}}, {21, 0, Cell{50, 3, 255, 0, 0}}, {22, 0, Cell{0, 0, 20, 0, 0}}});
        e->mark(0, 0, 3, 1);
        e->command("PEFunction_BlockCopy");
        e->row = 20;
        e->channel = 0;
        e->set(368, 0x1234, 32);  // an earlier key in the history
        return e;
    };
    auto menu = prepare();
    auto keys = prepare();
    const auto before = menu->song->patterns;
    vl::pattern_paste_command(*menu, 4);
    keys->set(368, 0, 32);
    keys->set(372, 0, 32);
    keys->key_packet(0x2132, 0x3200);
    keys->key_packet(0x2132, 0x3200);
    menu->flush();
    keys->flush();
    EXPECT_NE(menu->song->patterns, before);  // the paste did something
    EXPECT_EQ(menu->song->patterns, keys->song->patterns);
    for (uint32_t r = 18; r < 26; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(menu->cell(r, c), keys->cell(r, c)) << r << "," << c;
    // One press mixes by cells, which differs here.
    auto once = prepare();
    vl::pattern_paste_command(*once, 3);
    once->flush();
    EXPECT_NE(once->song->patterns, menu->song->patterns);
    EXPECT_EQ(vl::pattern_paste_menu(true)[0].text, "Overwrite (no row shift)\tCtrl+V / Alt+O");
    EXPECT_EQ(vl::pattern_paste_menu(false)[0].text, "Overwrite (no row shift)\tAlt+O");
}

// Through the mouse road in the hi-res skin, the editor laid out as that skin shows it.
TEST(PatternMouseRoad, ClicksDragsPanAndMenus) {
    shellrig::ShellRoad t;
    t.hi_res = true;
    PatternEditor& e = t.rig.editor;
    e.attach(vl::load_song(vl::test::read_file(vl::test::corpus_dir() / "modules" / "s3m" / "njam-data__ritam.s3m")));
    e.viewport(true, 80, 50);
    t.rig.calls.clear();
    constexpr uint32_t down = 0x201, up = 0x202, move = 0x200, right = 0x204, middle = 0x207, middle_up = 0x208;
    t.mouse(down, col_of(0), text_row(2), 1);
    EXPECT_TRUE(t.capture);
    t.mouse(up, col_of(0), text_row(2));
    EXPECT_FALSE(t.capture);
    EXPECT_EQ(e.row, 2);
    t.held[vl::keys::vk_shift] = int16_t(0x8000);
    t.mouse(down, col_of(2), text_row(5), 5);
    t.held.clear();
    EXPECT_TRUE(marked(e));
    EXPECT_TRUE(e.selected(2, 0) && e.selected(5, 2) && !e.selected(6, 2));
    // The drag follows the pointer and stops at the first row.
    t.mouse(move, col_of(1), 3, 1);
    EXPECT_EQ(e.row, 0);
    EXPECT_EQ(e.channel, 1);
    t.mouse(up, col_of(1), 3);
    t.mouse(down, col_of(0), text_row(9), 1);  // a plain click unmarks
    t.mouse(up, col_of(0), text_row(9));
    EXPECT_FALSE(marked(e));
    // The middle button pulls the pattern: two rows up, the cursor two down.
    t.mouse(middle, col_of(0), text_row(12), 0x10);
    EXPECT_TRUE(t.capture);
    t.mouse(move, col_of(0), text_row(10), 0x10);
    EXPECT_EQ(e.row, 11);
    t.mouse(middle_up, col_of(0), text_row(10));
    EXPECT_FALSE(t.capture);
    t.mouse(move, col_of(0), text_row(2));  // no drag any more
    EXPECT_EQ(e.row, 11);

    // The right button: the cursor moves to the cell, the menu shows there, the choice acts.
    e.write_cells({{4, 1, Cell{60, 1, 32, 4, 0xF5}}});
    t.popup_answer = 3;  // Parameter +10 (hex)
    t.mouse(right, col_of(1), text_row(4), 2);
    ASSERT_EQ(t.popups.size(), 1u);
    EXPECT_EQ(t.popups[0].at, std::make_pair(col_of(1) * 8 + 4, text_row(4) * 8 + 4));
    EXPECT_FALSE(find(t.popups[0].items, 3)->greyed);
    EXPECT_EQ(e.cell(4, 1), (Cell{60, 1, 32, 4, 0xFF}));
    EXPECT_EQ(t.rig.calls, std::vector<std::string>{"sync"});  // the playing copy follows
    // "Paste special..." leads to the paste menu at the pointer.
    t.popup_answer = 23;
    t.mouse(right, col_of(1), text_row(4), 2);
    ASSERT_EQ(t.popups.size(), 3u);
    EXPECT_FALSE(t.popups[2].at.has_value());
    EXPECT_EQ(t.popups[2].items.size(), 4u);
    // A right click below the pattern rows is no cell: no menu.
    t.mouse(right, col_of(1), 15 + e.visible_rows + 1, 2);
    EXPECT_EQ(t.popups.size(), 3u);
}

TEST(HqPopupSizes, ScaledAsTheSystemRounds) {
    EXPECT_EQ(vl::hq::item_height(144), 36);
    EXPECT_EQ(vl::hq::font_height(144), 23);  // 22.5 goes away from zero
    EXPECT_EQ(vl::hq::arrow_half(vl::hq::item_height(144)), 6);
    EXPECT_EQ(vl::hq::item_height(96), 24);
    EXPECT_EQ(vl::hq::arrow_half(vl::hq::item_height(96)), 4);
    EXPECT_EQ(vl::hq::arrow_half(vl::hq::item_height(72)), 3);  // 18: below 24
    EXPECT_EQ(vl::hq::font_height(120), 19);  // 18.75
    EXPECT_EQ(vl::hq::mul_div(-15, 144, 96), -23);
    EXPECT_EQ(vl::hq::mul_div(15, -144, 96), -23);
    EXPECT_EQ(vl::hq::mul_div(1, 1, 0), -1);
    // An item: its text with an item height of room on each side.
    EXPECT_EQ(vl::hq::item_width(133, vl::hq::item_height(96)), 181);
    EXPECT_EQ(vl::hq::item_width(200, vl::hq::item_height(144)), 272);
}

}  // namespace patternmousetest
