// The pattern page and its cell texts: the formatter against a Python
// formatter of the documented rules (fixtures/render_expect.py), and the page
// drawn from the real editor and a corpus song: scrolling, the playback row,
// the cursor, highlights and the editor's row count when the song has no
// such pattern.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/pages/pattern_text.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::shared_ptr<VlSong> corpus_song() {
    return load_song(test::read_file(test::corpus_dir() / "modules/mod/circuslinux-data__hiscore.mod"));
}

std::string screen_text(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

TEST(PatternText, MatchesTheIndependentFormatterForEveryCase) {
    std::ifstream in(test::ui_data("render_cells.txt"));
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line.substr(0, line.find('|')));
        unsigned n, i, v, c, p;
        s >> n >> i >> v >> c >> p;
        const auto expected = test::hex_bytes(line.substr(line.find('|') + 1));
        const std::string got = cell_text({uint8_t(n), uint8_t(i), uint8_t(v), uint8_t(c), uint8_t(p)});
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected) << line;
        ++cases;
    }
    EXPECT_GT(cases, 200);
}

TEST(PatternText, DocumentedExamples) {
    EXPECT_EQ(cell_text({60, 1, 64, 1, 0x0F}), "C-5 01 64 A0F");
    const std::string dot(1, char(173));
    EXPECT_EQ(cell_text({0xFD, 0, 0xFF, 0, 0}), dot + dot + dot + " " + dot + dot + " " + dot + dot + " .00");
    EXPECT_EQ(cell_text({0, 0, 130, 0, 0}).substr(7, 2), "02");
    EXPECT_EQ(cell_text({0, 0, 75, 0, 0}).substr(7, 2), "B0");
    EXPECT_EQ(cell_text({0, 0, 125, 0, 0}).substr(7, 2), dot + dot);
}

class PatternPage : public ::testing::Test {
protected:
    void SetUp() override {
        song = corpus_song();
        editor.attach(song);
        state.page = page_pattern;
    }
    void draw() {
        canvas.render(state, editor, song.get());
    }
    std::shared_ptr<VlSong> song;
    PatternEditor editor;
    State state;
    Canvas canvas;
};

TEST_F(PatternPage, PlainLayoutShowsTheSongCellsFromTheFirstRow) {
    ASSERT_GT(editor.get(pe::ds::grid_channels, 16), 0u);
    ASSERT_EQ(editor.get(pe::ds::view_list_width, 16), 0u);
    state.current_pattern = 0;
    editor.top_row = 40;
    draw();
    const VlPattern& p = song->patterns[0];
    ASSERT_EQ(p.rows, 64u);
    // 64 rows, 32 shown: top row 40 gives row 32 first.
    EXPECT_EQ(screen_text(canvas, 1, 15, 3), "032");
    EXPECT_EQ(screen_text(canvas, 1, 46, 3), "063");
    const int channels = int(editor.get(pe::ds::grid_channels, 16));
    for (int k = 0; k < 32; k += 7)
        for (int j = 0; j < std::min(channels, 4); ++j)
            EXPECT_EQ(screen_text(canvas, 5 + 14 * j, 15 + k, 13), cell_text(p.cells[std::size_t(32 + k) * 64 + j]))
                << "row " << 32 + k << " channel " << j;
    EXPECT_EQ(screen_text(canvas, 5, 14, 13), " Channel 01  ");
}

TEST_F(PatternPage, PlayRowNumberOnlyInThePlayingPattern) {
    state.current_pattern = 1;
    state.playing = true;
    state.play_row = 35;
    editor.top_row = 32;
    for (const auto& [play_pattern, playing, attr] :
         {std::tuple{1u, true, 35u}, std::tuple{2u, true, 32u}, std::tuple{1u, false, 32u}}) {
        state.play_pattern = play_pattern;
        state.playing = playing;
        draw();
        EXPECT_EQ(screen_text(canvas, 1, 15 + 3, 3), "035");
        EXPECT_EQ(test::attr_at(canvas, 1, 18), attr) << play_pattern << " " << playing;
        EXPECT_EQ(test::attr_at(canvas, 1, 17), 32u);
    }
}

TEST_F(PatternPage, CursorCellsAndSmallFontCursor) {
    state.current_row = 3;
    editor.channel = 1;
    editor.column = 0;
    draw();
    // The note field covers two cells of channel 1 on row 3.
    EXPECT_EQ(test::attr_at(canvas, 19, 18), 48u);
    EXPECT_EQ(test::attr_at(canvas, 20, 18), 48u);
    EXPECT_NE(test::attr_at(canvas, 21, 18), 48u);
    editor.column = 3;  // volume field: offset 5, one cell
    draw();
    EXPECT_EQ(test::attr_at(canvas, 24, 18), 48u);
    EXPECT_NE(test::attr_at(canvas, 25, 18), 48u);

    // Tiny format: the instrument lives in a small-font cell.
    editor.hi_res = true;
    editor.density = 2;
    editor.visible_channels = 4;
    editor.visible_rows = 32;
    editor.column = 1;  // offset 2
    state.current_row = 0;
    editor.channel = 0;
    editor.top_row = 0;
    draw();
    EXPECT_EQ(test::attr_at(canvas, 5 + 2, 15), 48u);
    editor.column = 2;  // offset 3: the instrument's small-font cell
    draw();
    EXPECT_EQ(test::attr_at(canvas, 5 + 3, 15), 0x130u);
}

TEST_F(PatternPage, RowHighlightsAndTheMarkedBlock) {
    editor.set(pe::ds::highlight_minor, 4, 8);
    editor.set(pe::ds::highlight_major, 16, 8);
    editor.set(pe::ds::block_marked, 1, 16);
    editor.set(pe::ds::block_left, 1, 16);
    editor.set(pe::ds::block_right, 1, 16);
    editor.set(pe::ds::block_top, 2, 16);
    editor.set(pe::ds::block_bottom, 2, 16);
    state.current_row = 60;
    draw();
    EXPECT_EQ(test::attr_at(canvas, 5, 15 + 16), 230u);
    EXPECT_EQ(test::attr_at(canvas, 5, 15 + 4), 246u);
    EXPECT_EQ(test::attr_at(canvas, 5, 15 + 5), 6u);
    EXPECT_EQ(test::attr_at(canvas, 19, 17), 112u);
    EXPECT_EQ(test::attr_at(canvas, 5, 17), 6u);
    // Separator between channels takes the cell's background.
    EXPECT_EQ(test::char_at(canvas, 18, 15), 168u);
    EXPECT_EQ(test::attr_at(canvas, 32, 17), (112u & 0xF0) | 2);
}

TEST_F(PatternPage, PatternMissingFromTheSongUsesTheEditorRowCount) {
    // The song holds six patterns; pattern 150 exists only in the editor's buffer.
    state.current_pattern = 150;
    editor.top_row = 60;
    const uint32_t rows = editor.get(pe::ds::last_row, 16) + 1;
    EXPECT_NO_THROW(draw());
    const uint32_t first = rows > 32 ? std::min<uint32_t>(60, rows - 32) : 0;
    char expect[8];
    std::snprintf(expect, sizeof expect, "%03u", first);
    EXPECT_EQ(screen_text(canvas, 1, 15, 3), expect);
    std::snprintf(expect, sizeof expect, "%03u", std::min<uint32_t>(first + 31, rows - 1));
    EXPECT_EQ(screen_text(canvas, 1, 15 + int(std::min<uint32_t>(31, rows - 1 - first)), 3), expect);
}

TEST_F(PatternPage, ModernLookLeavesChannelLabels) {
    state.modern = true;
    editor.channel = 2;
    state.hover_channel = 0;
    draw();
    const int channels = int(editor.get(pe::ds::grid_channels, 16));
    ASSERT_EQ(int(canvas.pattern_labels.size()), channels);
    EXPECT_EQ(canvas.pattern_labels[0].text, "Channel 01");
    EXPECT_EQ(canvas.pattern_labels[0].left, 5 * 8);
    EXPECT_EQ(canvas.pattern_labels[0].right, (4 + 14) * 8);
    EXPECT_TRUE(canvas.pattern_labels[0].hovered);
    EXPECT_TRUE(canvas.pattern_labels[2].cursor);
    EXPECT_FALSE(canvas.pattern_labels[1].cursor);
}

TEST_F(PatternPage, ModernLookTintsFieldsAndHighlightsTheHoveredOne) {
    song->patterns[0].cells[0] = {60, 1, 32, 4, 0x10};
    song->patterns[0].cells[1] = empty_cell;
    state.modern = true;
    state.current_row = 63;
    state.hover_row = 15;
    state.hover_col = 5 + 8;  // the volume field of channel 1
    draw();
    EXPECT_EQ(test::attr_at(canvas, 5 + 4, 15) & 7, 3u);  // instrument
    EXPECT_EQ(test::attr_at(canvas, 5 + 5, 15) & 7, 3u);
    for (int d = 10; d <= 12; ++d) EXPECT_EQ(test::attr_at(canvas, 5 + d, 15) & 7, 5u) << d;  // command
    for (int d : {7, 8}) {
        const unsigned a = test::attr_at(canvas, 5 + d, 15);
        EXPECT_EQ(a & 7, 2u);          // volume tint kept
        EXPECT_EQ((a >> 4) & 15, 15u);  // under the pointer
    }
    EXPECT_NE((test::attr_at(canvas, 5 + 4, 15) >> 4) & 15, 15u);
    // An empty command shows three centred dots; no separators in this look.
    for (int d = 10; d <= 12; ++d) EXPECT_EQ(test::char_at(canvas, 19 + d, 15), 173u) << d;
    EXPECT_NE(test::char_at(canvas, 18, 16), 168u);
}

TEST_F(PatternPage, FixedChannelsShareTheViewWidth) {
    editor.hi_res = true;
    editor.fixed_channels = true;
    editor.visible_channels = 3;
    editor.visible_rows = 20;
    editor.view_width = 80;
    state.current_row = 99;
    draw();
    // Starts j x 74 / 3: 0, 24, 49; channel widths 24, 25, 25.
    EXPECT_EQ(screen_text(canvas, 5, 14, 12), " Channel 01 ");
    EXPECT_EQ(screen_text(canvas, 29, 14, 12), " Channel 02 ");
    EXPECT_EQ(screen_text(canvas, 54, 14, 12), " Channel 03 ");
    EXPECT_EQ(screen_text(canvas, 29 + 13, 15, 11), std::string(11, ' '));
    EXPECT_EQ(test::attr_at(canvas, 29 + 23, 15), test::attr_at(canvas, 29, 15));
    EXPECT_EQ(test::char_at(canvas, 78, 14), unsigned(vga_boxes[27][0][2].glyph));
    EXPECT_EQ(test::char_at(canvas, 4, 35), unsigned(vga_boxes[27][2][0].glyph));
    EXPECT_EQ(screen_text(canvas, 1, 34, 3), "019");
}

TEST_F(PatternPage, OutlandishViewSizesStayOnTheCanvas) {
    const int big = std::numeric_limits<int>::max();
    editor.hi_res = true;
    editor.fixed_channels = true;
    for (const auto& [channels, rows, width] : {std::tuple{big, big, big}, std::tuple{1, big, 7}, std::tuple{-3, -3, -3}}) {
        editor.visible_channels = channels;
        editor.visible_rows = rows;
        editor.view_width = width;
        editor.left_channel = -5;
        editor.top_row = big;
        EXPECT_NO_THROW(draw());
        EXPECT_EQ(screen_text(canvas, 1, 15, 3), rows > 0 ? "000" : "   ");
    }
    editor.hi_res = false;
    editor.set(pe::ds::grid_channels, 0xFFFF, 16);
    editor.set(pe::ds::view_list_width, 0xFFFF, 16);
    editor.set(pe::ds::division, 0, 8);
    editor.call_depth = 1;
    EXPECT_NO_THROW(draw());
}

TEST_F(PatternPage, TrackViewsAreNotRedrawnWhileARoutineRuns) {
    // With track views in the plain layout the page asks the editor to draw
    // them; from a dialog opened by a running routine it must not.
    editor.set(pe::ds::view_list_width, 20, 16);
    editor.set(pe::ds::division, 0, 8);  // no separators: only the views themselves
    editor.call_depth = 1;
    EXPECT_NO_THROW(draw());
    EXPECT_EQ(test::char_at(canvas, 1, 14), unsigned(vga_boxes[27][0][0].glyph));
    EXPECT_EQ(screen_text(canvas, 21, 15, 3), "000");
    // Without channels the row numbers move to column 1.
    editor.set(pe::ds::grid_channels, 0, 16);
    draw();
    EXPECT_EQ(screen_text(canvas, 1, 15, 3), "000");
}

// True when the cell at (col, row) shows glyph `ch` of the pattern font in
// two colours: every set bit in one colour, every clear bit in another.
bool shows_glyph(const Canvas& c, int col, int row, uint8_t ch) {
    const auto bit = [&](int y, int b) { return (pattern_font[std::size_t(ch) * 8 + std::size_t(y)] >> (7 - b)) & 1; };
    std::optional<uint32_t> fg, bg;
    for (int y = 0; y < 8; ++y)
        for (int b = 0; b < 8; ++b) {
            auto& want = bit(y, b) ? fg : bg;
            const uint32_t px = test::pixel_at(c, col * 8 + b, row * 8 + y);
            if (!want) want = px;
            if (*want != px) return false;
        }
    return !fg || !bg || *fg != *bg;
}

TEST_F(PatternPage, TrackViewsShowTheSongCells) {
    // Full views of channels 2 and 1 in the view list, laid out as the
    // editor's width check does: 13 + 13 + 2 edges + 1 divider, and the grid
    // channels that still fit beside them.
    for (uint32_t i = 0; i < 100; ++i) editor.set(pe::ds::view_list + 2 * i, 0xFFFF, 16);
    editor.set(pe::ds::view_list, 1, 16);
    editor.set(pe::ds::view_list + 2, 0, 16);
    editor.set(pe::ds::division, 1, 8);
    editor.set(pe::ds::view_list_width, 29, 16);
    editor.set(pe::ds::grid_channels, (74 - 29) / 14, 16);
    state.current_pattern = 0;
    draw();
    const auto columns = editor.view_columns();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].channel, 1u);
    EXPECT_EQ(columns[1].channel, 0u);
    const VlPattern& p = song->patterns[0];
    ASSERT_GE(p.rows, 32u);
    int notes = 0;
    for (const auto& v : columns)
        for (uint32_t r = 0; r < 32; ++r) {
            if (int(r) == editor.row) continue;  // the cursor inverts its cell
            const auto& cell = p.cells[r * 64 + v.channel];
            const std::string want = cell_text(cell);
            ASSERT_EQ(want.size(), 13u);
            for (int i = 0; i < 13; ++i)
                EXPECT_TRUE(shows_glyph(canvas, int(v.x) + i, 15 + int(r), uint8_t(want[std::size_t(i)])))
                    << "channel " << v.channel << " row " << r << " column " << i << " of \"" << want << "\"";
            notes += cell[0] < 120;
        }
    EXPECT_GT(notes, 0);  // the compared cells hold notes, not only blanks
    // From inside a running routine the page keeps the last completed views.
    editor.call_depth = 1;
    Canvas again;
    again.render(state, editor, song.get());
    EXPECT_EQ(again.pixels, canvas.pixels);
    editor.call_depth = 0;
}

}  // namespace
}  // namespace vl::ui
