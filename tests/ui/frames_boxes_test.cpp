// The WAV export box, the undo list's entry texts and the module browser's
// text fields, read back from the cells.
#include <gtest/gtest.h>

#include "canvas_support.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::string read_back(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

Canvas marked_canvas(int w = 640, int h = 400) {
    Canvas c;
    c.size(w, h);
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, 0xB1, 0x4E);
    return c;
}

TEST(WavExport, TextsOfTheBox) {
    Canvas c = marked_canvas();
    draw_wav_export(c, 3725, 12, 34, false, false, false);
    EXPECT_EQ(read_back(c, 18, 19, 10), "Render WAV");
    EXPECT_EQ(test::attr_at(c, 18, 19), 0x23u);
    EXPECT_EQ(read_back(c, 57, 19, 5), "[New]");
    EXPECT_EQ(test::attr_at(c, 57, 19), 0x21u);
    EXPECT_EQ(read_back(c, 18, 21, 30), "Stereo / 16-bit PCM / 44100 Hz");
    EXPECT_EQ(read_back(c, 18, 23, 14), "Written: 62:05");  // minutes not limited to two digits
    EXPECT_EQ(read_back(c, 40, 23, 18), "Order 012  Row 034");
    EXPECT_EQ(read_back(c, 18, 25, 17), "Rendering song...");
    EXPECT_EQ(read_back(c, 18, 27, 5), "     ");  // no MIDI note
    EXPECT_EQ(read_back(c, 36, 30, 6), "Cancel");
    EXPECT_EQ(test::attr_at(c, 36, 30), 0x23u);
    EXPECT_EQ(test::char_at(c, 14, 17), vga_boxes[1][0][0].glyph);
    EXPECT_EQ(test::char_at(c, 65, 33), vga_boxes[1][2][2].glyph);
    EXPECT_EQ(test::char_at(c, 15, 18), vga_boxes[0][0][0].glyph);
    EXPECT_EQ(test::char_at(c, 33, 29), vga_boxes[8][0][0].glyph);
    EXPECT_EQ(test::char_at(c, 13, 17), 0xB1u);

    const struct {
        bool finishing, cancelling;
        const char* status;
    } states[] = {{true, false, "Finishing notes (up to 10 seconds)..."},
                  {false, true, "Cancelling..."},
                  {true, true, "Cancelling..."}};
    for (const auto& s : states) {
        Canvas d = marked_canvas();
        draw_wav_export(d, 5, 0, 0, s.finishing, true, s.cancelling);
        const std::string status = s.status;
        EXPECT_EQ(read_back(d, 18, 25, int(status.size())), status);
        EXPECT_EQ(read_back(d, 18, 23, 14), "Written: 00:05");
        EXPECT_EQ(read_back(d, 18, 27, 36), "External MIDI audio is not recorded.");
        EXPECT_EQ(test::attr_at(d, 18, 27), 0x21u);
    }
}

TEST(WavExport, CentredOnALargeCanvasAndOriginReset) {
    Canvas c = marked_canvas(1024, 768);
    c.origin_col = 3;
    c.origin_row = 4;
    draw_wav_export(c, 0, 0, 0, false, false, false);
    EXPECT_EQ(test::char_at(c, 38, 40), vga_boxes[1][0][0].glyph);
    EXPECT_EQ(test::char_at(c, 89, 56), vga_boxes[1][2][2].glyph);
    EXPECT_EQ(test::char_at(c, 37, 40), 0xB1u);
    EXPECT_EQ(test::char_at(c, 90, 56), 0xB1u);
    EXPECT_EQ(read_back(c, 42, 42, 10), "Render WAV");
    EXPECT_EQ(c.origin_col, 0);
    EXPECT_EQ(c.origin_row, 0);
}

// The undo texts as documented: description on the left, key in parentheses
// ending in the 38th cell.
const std::pair<const char*, const char*> undo_texts[22] = {
    {"Empty", ""},
    {"Undo revert pattern data", "(Alt-BkSpace)"},
    {"Undo transposition up", "(Alt-Q)"},
    {"Undo transposition down", "(Alt-A)"},
    {"Undo block length double", "(Alt-F)"},
    {"Undo block length halve", "(Alt-G)"},
    {"Undo volume amplification", "(Alt-J)"},
    {"Undo volume or panning slide", "(Alt-K)"},
    {"Recover volumes/pannings", "(2*Alt-K)"},
    {"Replace mixed data", "(Alt-M)"},
    {"Replace overwritten data", "(Alt-O)"},
    {"Undo paste data", "(Alt-P)"},
    {"Undo set sample/instrument", "(Alt-S)"},
    {"Undo set volume/panning", "(Alt-V)"},
    {"Replace extra volumes/pannings", "(Alt-W)"},
    {"Undo effect data slide", "(Alt-X)"},
    {"Recover effects/effect data", "(2*Alt-X)"},
    {"Undo swap block", "(Alt-Y)"},
    {"Undo block cut", "(Alt-Z)"},
    {"Remove inserted row(s)", "(Alt-Insert)"},
    {"Replace deleted row(s)", "(Alt-Delete)"},
    {"Redo", "(Undo)"},
};

TEST(UndoText, EntriesFillThirtyEightCells) {
    for (unsigned kind = 1; kind <= 21; ++kind) {
        Canvas c = marked_canvas();
        c.undo_text(20, 24, kind | (kind == 3 ? 0x0700 : 0), 0x30);  // the high byte names no pattern here
        const std::string key = undo_texts[kind].second;
        std::string expected = undo_texts[kind].first;
        expected += std::string(38 - expected.size() - key.size(), ' ') + key;
        EXPECT_EQ(read_back(c, 20, 24, 38), expected) << kind;
        EXPECT_EQ(test::char_at(c, 20 + 37, 24), uint32_t(')')) << kind;
        EXPECT_EQ(test::char_at(c, 20 + 38, 24), 0xB1u) << kind;
        for (int i = 0; i < 38; ++i) EXPECT_EQ(test::attr_at(c, 20 + i, 24), 0x30u) << kind;
    }
    Canvas c = marked_canvas();
    c.undo_text(20, 24, 0, 0x20);
    EXPECT_EQ(read_back(c, 20, 24, 6), std::string("Empty") + char(0xB1));
}

TEST(UndoText, PatternEntriesAndUnknownKinds) {
    const struct {
        unsigned code;
        const char* text;
    } patterns[] = {{0x0516, "Pattern 5"}, {0x0016, "Pattern 0"}, {0xC716, "Pattern 199"}};
    for (const auto& p : patterns) {
        Canvas c = marked_canvas();
        c.undo_text(21, 25, p.code, 0x23);
        const std::string t = p.text;
        EXPECT_EQ(read_back(c, 21, 25, int(t.size()) + 1), t + char(0xB1));
        EXPECT_EQ(test::attr_at(c, 21, 25), 0x23u);
    }
    for (unsigned code : {23u, 0x0117u, 0xFFu, 0xFFFFu}) {
        Canvas c = marked_canvas();
        const Canvas before = c;
        c.undo_text(21, 25, code, 0x23);
        EXPECT_EQ(c.characters, before.characters) << code;
        EXPECT_EQ(c.pixels, before.pixels) << code;
    }
}

struct FieldCell {
    uint32_t ch, attr;
};

std::vector<FieldCell> field_cells(const State& state, bool directory, int width = 64) {
    Canvas c = marked_canvas();
    c.module_field(state, directory, 13, 46, width);
    std::vector<FieldCell> cells;
    for (int i = 0; i < width; ++i) cells.push_back({test::char_at(c, 13 + i, 46), test::attr_at(c, 13 + i, 46)});
    EXPECT_EQ(test::char_at(c, 13 + width, 46), 0xB1u);
    return cells;
}

TEST(ModuleField, TextAndCaret) {
    State state;
    state.module_filename = "abc";
    state.module_focus = 4;
    state.module_cursor = 3;
    auto cells = field_cells(state, false);
    EXPECT_EQ(cells[0].ch, uint32_t('a'));
    EXPECT_EQ(cells[0].attr, 2u);
    EXPECT_EQ(cells[2].ch, uint32_t('c'));
    EXPECT_EQ(cells[3].ch, uint32_t(' '));
    EXPECT_EQ(cells[3].attr, 3u);
    for (int i = 4; i < 64; ++i) EXPECT_EQ(cells[std::size_t(i)].attr, 2u) << i;
    // The caret over a character keeps it.
    state.module_cursor = 1;
    cells = field_cells(state, false);
    EXPECT_EQ(cells[1].ch, uint32_t('b'));
    EXPECT_EQ(cells[1].attr, 3u);
    EXPECT_EQ(cells[3].attr, 2u);
    // A cursor far past a short text sits right after it.
    state.module_cursor = 40;
    cells = field_cells(state, false);
    EXPECT_EQ(cells[3].attr, 3u);
    // A cursor at 70 of a longer text sits in the last cell, showing character 70.
    state.module_filename.clear();
    for (int i = 0; i < 80; ++i) state.module_filename += char('0' + i % 10);
    state.module_cursor = 70;
    cells = field_cells(state, false);
    EXPECT_EQ(cells[63].ch, uint32_t('0'));
    EXPECT_EQ(cells[63].attr, 3u);
    EXPECT_EQ(cells[62].attr, 2u);
    // The other field's focus draws no caret.
    state.module_focus = 5;
    cells = field_cells(state, false);
    for (const FieldCell& f : cells) EXPECT_EQ(f.attr, 2u);
}

TEST(ModuleField, DirectoryTextChoice) {
    State state;
    state.module_directory = "C:\\MUSIC";
    state.module_focus = 5;
    state.module_cursor = 8;
    auto cells = field_cells(state, true);
    EXPECT_EQ(cells[0].ch, uint32_t('C'));
    EXPECT_EQ(cells[7].ch, uint32_t('C'));
    EXPECT_EQ(cells[8].attr, 3u);
    state.module_directory_edit = "D:";
    cells = field_cells(state, true);
    EXPECT_EQ(cells[0].ch, uint32_t('D'));
    EXPECT_EQ(cells[2].ch, uint32_t(' '));
    EXPECT_EQ(cells[2].attr, 3u);  // the caret after the typed text
}

TEST(ModuleField, SelectionInEitherDirection) {
    State state;
    state.module_filename = "selection text";
    state.module_focus = 4;
    state.module_selecting = true;
    for (auto [cursor, anchor] : {std::pair{5u, 2u}, std::pair{2u, 5u}}) {
        state.module_cursor = cursor;
        state.module_anchor = anchor;
        const auto cells = field_cells(state, false);
        for (unsigned i = 0; i < 14; ++i) {
            const uint32_t expected = i == cursor ? 3u : (i >= 2 && i < 5) ? 0x30u : 2u;
            EXPECT_EQ(cells[i].attr, expected) << cursor << " " << i;
            EXPECT_EQ(cells[i].ch, uint32_t(uint8_t(state.module_filename[i])));
        }
    }
    // A selection longer than the field stops at its last cell.
    state.module_anchor = 0;
    state.module_cursor = 100;
    const auto cells = field_cells(state, false, 10);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cells[std::size_t(i)].attr, 0x30u) << i;
    EXPECT_EQ(cells[9].attr, 3u);
}

TEST(ModuleField, CaretCharacterMappedLikeTheField) {
    const struct {
        const char* text;
        uint32_t cursor;
        int cell;
        uint32_t glyph;
    } cases[] = {
        {"ab\xC3(", 2, 2, '?'},                      // lead byte without its continuation
        {"ab\xE2\x82", 2, 2, '?'},                   // truncated at the end
        {"\xC3\xA9\xC3\xA9x", 2, 2, 'x'},           // two-byte characters count once
        {"a\xC3\xA9", 1, 1, 0x82},                   // e acute in the code page
        {"\xD0\x96z", 0, 0, 0x416},                  // Cyrillic keeps its code point
        {"\xE0\x80\x80q", 1, 1, 'q'},                // an overlong sequence is one character
        {"\xE0\x80\x80q", 0, 0, '?'},
        {"a\x01", 1, 1, ' '},                        // control bytes show as blanks
        {"\xF0\x9F\x8E\xB5!", 0, 0, '?'},            // no glyph for it
        {"\xF0\x9F\x8E\xB5!", 1, 1, '!'},
    };
    for (const auto& k : cases) {
        State state;
        state.module_filename = k.text;
        state.module_focus = 4;
        state.module_cursor = k.cursor;
        const auto cells = field_cells(state, false);
        EXPECT_EQ(cells[std::size_t(k.cell)].ch, k.glyph) << k.text;
        EXPECT_EQ(cells[std::size_t(k.cell)].attr, 3u) << k.text;
    }
}

}  // namespace
}  // namespace vl::ui
