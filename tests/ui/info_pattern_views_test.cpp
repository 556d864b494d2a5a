// The Info page's pattern views: channel choice, header, the band of rows
// around the playing row, and the cells of each density.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/pages/info_cells.hpp"
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

using ui::Canvas;
using ui::State;

std::string cells(const Canvas& c, int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(char_at(c, col + i, row));
    return s;
}

Canvas blank(int w = 640, int h = 400) {
    Canvas c;
    c.size(w, h);
    std::fill(c.characters.begin(), c.characters.end(), 32u);
    std::fill(c.attributes.begin(), c.attributes.end(), uint16_t(32));
    return c;
}

VlSong pattern_song() {
    VlSong song;
    song.orders = {0, 255};
    song.patterns.push_back(blank_pattern(64));
    song.header[44] = 1;
    for (int c = 0; c < 64; ++c) song.header[64 + c] = 32;
    return song;
}

PatternCell& at(VlSong& s, int row, int ch) { return s.patterns[0].cells[std::size_t(row) * 64 + ch]; }

State view(uint32_t type, uint32_t top, uint32_t height, uint32_t channel = 0) {
    State s;
    s.info_window_count = 1;
    s.info_windows[0] = {type, 0, top, height};
    s.info_channel = channel;
    return s;
}

TEST(InfoPatternViews, ChannelChoiceAndHeaders) {
    const VlSong song = pattern_song();
    {
        // Type 1, highlight 7, first 0: channels 4..8, the highlighted one last.
        Canvas c = blank();
        c.info(view(1, 12, 10, 7), &song);
        EXPECT_EQ(cells(c, 6, 13, 12), " Channel 04 ");
        EXPECT_EQ(cells(c, 62, 13, 12), " Channel 08 ");
        EXPECT_EQ(attr_at(c, 62, 13), 0x13u);
        EXPECT_EQ(attr_at(c, 6, 13), 0x12u);
        EXPECT_EQ(char_at(c, 74, 13), 0x98u);  // box right column 74
    }
    {
        // Type 7: all 64 channels as two-digit glyphs from column 5 to 68, glyph 0 from 69 to 77.
        Canvas c = blank();
        c.info(view(7, 12, 10, 40), &song);
        EXPECT_EQ(char_at(c, 5, 13), 0x01u);
        EXPECT_EQ(attr_at(c, 5, 13), 0x1Au);
        EXPECT_EQ(char_at(c, 68, 13), 0x64u);
        EXPECT_EQ(char_at(c, 45, 13), 0x41u);  // channel 41, highlighted
        EXPECT_EQ(attr_at(c, 45, 13), 0x1Bu);
        for (int x = 69; x <= 77; ++x) {
            EXPECT_EQ(char_at(c, x, 13), 0u) << x;
            EXPECT_EQ(attr_at(c, x, 13), 0x10u) << x;
        }
        EXPECT_EQ(char_at(c, 78, 13), 0x98u);
    }
    {
        // 100 columns, type 2: (100 - 6) / 9 = 10 channels, the box to column 95.
        Canvas c = blank(800, 400);
        c.info(view(2, 12, 10, 0), &song);
        EXPECT_EQ(cells(c, 6, 13, 6), "  01  ");
        EXPECT_EQ(cells(c, 87, 13, 6), "  10  ");
        EXPECT_EQ(char_at(c, 95, 13), 0x98u);
        EXPECT_EQ(char_at(c, 96, 13), 32u);
    }
    {
        // A channel disabled in the song: 0x11, or 0x16 highlighted.
        VlSong muted = song;
        muted.header[64 + 2] |= 0x80;
        muted.header[64 + 3] |= 0x80;
        Canvas c = blank();
        c.info(view(4, 12, 10, 3), &muted);
        EXPECT_EQ(attr_at(c, 5 + 2 * 4 + 1, 13), 0x11u);
        EXPECT_EQ(attr_at(c, 5 + 3 * 4 + 1, 13), 0x16u);
    }
}

TEST(InfoPatternViews, PlayingRowBand) {
    VlSong song = pattern_song();
    at(song, 10, 0) = {60, 1, 255, 0, 0};
    State s = view(1, 12, 15);
    s.playing = true;
    s.current_row = 10;
    Canvas c = blank();
    c.info(s, &song);
    // Twelve rows 14..25 showing pattern rows 5..16; the playing row sixth.
    EXPECT_EQ(cells(c, 1, 14, 3), "005");
    EXPECT_EQ(cells(c, 1, 25, 3), "016");
    EXPECT_EQ(cells(c, 1, 19, 3), "010");
    EXPECT_EQ(cells(c, 5, 19, 3), "C-5");
    EXPECT_EQ(attr_at(c, 5, 19), 0xE6u);
    EXPECT_EQ(attr_at(c, 73, 19), (attr_at(c, 73, 18) | 0xE0u));
    EXPECT_EQ(attr_at(c, 74, 19), 0x23u);  // the frame is left alone
    EXPECT_EQ(attr_at(c, 5, 18), 6u);
    EXPECT_EQ(char_at(c, 18, 18), 168u);  // separator after the first channel
    EXPECT_EQ(char_at(c, 74, 26), 0x96u);  // box bottom row is 26
    EXPECT_EQ(char_at(c, 4, 26), 0x97u);

    // Height 5: the playing row is the first body row; rows past the end show dots.
    State t = view(1, 12, 5);
    t.playing = true;
    t.current_row = 63;
    Canvas d = blank();
    d.info(t, &song);
    EXPECT_EQ(cells(d, 1, 14, 3), "063");
    EXPECT_EQ(attr_at(d, 5, 14), 0xE6u);
    EXPECT_EQ(cells(d, 1, 15, 3), "   ");
    EXPECT_EQ(char_at(d, 5, 15), 173u);
    EXPECT_EQ(attr_at(d, 5, 15), 6u);
    EXPECT_EQ(char_at(d, 73, 15), 173u);
    EXPECT_EQ(char_at(d, 74, 15), 0x91u);  // frame kept

    // Not playing, or no such pattern: only the frame and the header.
    t.playing = false;
    Canvas e = blank();
    e.info(t, &song);
    EXPECT_EQ(char_at(e, 1, 14), 32u);
    t.playing = true;
    t.current_pattern = 3;
    Canvas f = blank();
    f.info(t, &song);
    EXPECT_EQ(char_at(f, 1, 14), 32u);
}

TEST(InfoPatternViews, CellsOfEachDensity) {
    VlSong song = pattern_song();
    at(song, 0, 0) = {253, 12, 64, 0, 0};
    at(song, 0, 1) = {253, 0, 160, 0, 0};     // panning 32
    at(song, 0, 2) = {254, 0, 255, 0, 0};
    at(song, 0, 3) = {255, 0, 255, 0, 0};
    at(song, 0, 4) = {253, 0, 255, 4, 0x1F};  // D1F
    at(song, 0, 5) = {253, 0, 100, 0, 0};     // D5 volume column
    at(song, 0, 6) = {61, 3, 255, 0, 0};      // C#5
    at(song, 0, 7) = {253, 0, 193, 0, 0};     // G0
    at(song, 0, 8) = {253, 0, 220, 0, 0};     // no such volume command
    struct Case {
        uint32_t type;
        int channel;
        int column_offset;
        std::string text;
        unsigned attr;
    };
    const std::string two_dots(2, char(173));
    const Case cases[] = {
        {1, 0, 0, std::string("\xAD\xAD\xAD 12 64 .00"), 6},
        {2, 4, 0, std::string("\xAD\xAD\xAD\xAD\xAD" "D1F"), 6},
        {4, 2, 0, "^^^", 6},
        {4, 3, 0, "\xCD\xCD\xCD", 6},
        {5, 0, 0, " 12", 6},
        {5, 4, 0, "D1F", 2},
        {5, 1, 0, " 32", 1},
        {5, 5, 0, " D5", 2},
        {5, 7, 0, " G0", 2},
        {6, 2, 0, "^^", 6},
        {6, 3, 0, "\xCD\xCD", 6},
        {6, 6, 0, "C5", 6},
        {6, 4, 0, "D\x1F", 2},
        {7, 6, 0, "C", 6},
        {7, 2, 0, "^", 6},
        {7, 0, 0, "\x12", 10},
        {7, 1, 0, "\x32", 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.channel));
        State s = view(k.type, 12, 10);
        s.playing = true;
        s.current_row = 0;
        // The playing row sits at ctr 3, so pattern row 0 is body row 17.
        Canvas c = blank();
        c.info(s, &song);
        const int widths[8] = {0, 14, 9, 7, 4, 3, 2, 1};
        const int x = 5 + k.channel * widths[k.type] + k.column_offset;
        EXPECT_EQ(cells(c, x, 17, int(k.text.size())), k.text);
        EXPECT_EQ(attr_at(c, x, 17) & ~0xE0u, k.attr);
    }
}

TEST(InfoPatternViews, SevenColumnCellsTakeTheirFonts) {
    VlSong song = pattern_song();
    at(song, 0, 0) = {60, 12, 64, 1, 0x2A};
    at(song, 0, 1) = {253, 0, 160, 0, 0};
    at(song, 0, 2) = {253, 0, 193, 0, 0};  // G0
    at(song, 0, 3) = {253, 0, 212, 0, 0};  // H9
    at(song, 0, 4) = {253, 0, 220, 0, 0};  // invalid
    at(song, 0, 5) = {253, 0, 70, 0, 0};   // A5
    State s = view(3, 12, 10);
    s.playing = true;
    s.current_row = 3;  // row 0 on the first body row, three above the playing row
    Canvas c = blank();
    c.info(s, &song);
    const int y = 14;
    ASSERT_EQ(cells(c, 1, y, 3), "000");
    EXPECT_EQ(cells(c, 5, y, 3), "C-5");
    EXPECT_EQ(char_at(c, 8, y), 0x12u);
    EXPECT_EQ(attr_at(c, 8, y), 10u);
    EXPECT_EQ(char_at(c, 9, y), 0x64u);
    EXPECT_EQ(attr_at(c, 9, y), 12u);
    EXPECT_EQ(char_at(c, 10, y), unsigned('A'));
    EXPECT_EQ(char_at(c, 11, y), 0x2Au);
    EXPECT_EQ(char_at(c, 12 + 3, y), 184u);  // no instrument
    EXPECT_EQ(char_at(c, 12 + 4, y), 0x32u);
    EXPECT_EQ(attr_at(c, 12 + 4, y), 9u);
    EXPECT_EQ(char_at(c, 12 + 5, y), 46u);
    EXPECT_EQ(char_at(c, 40 + 4, y), 0xA5u);  // A5 in the small font
    EXPECT_EQ(attr_at(c, 40 + 4, y), 12u);
    // G0 and H9 show the pattern font's figures, not the screen font's letters.
    const uint32_t fg = c.color(6);
    EXPECT_EQ(char_at(c, 19 + 4, y), 0xE2u);
    EXPECT_EQ(cell_bits(c, 19 + 4, y, fg), glyph_of(ui::pattern_font, 0xE2));
    EXPECT_NE(glyph_of(ui::pattern_font, 0xE2), glyph_of(ui::vga_font, 0xE2));
    EXPECT_EQ(char_at(c, 26 + 4, y), 0xF5u);
    EXPECT_EQ(cell_bits(c, 26 + 4, y, fg), glyph_of(ui::pattern_font, 0xF5));
    EXPECT_EQ(char_at(c, 33 + 4, y), unsigned('?'));

    // On the playing row the highlight keeps the pattern font.
    s.current_row = 0;
    Canvas d = blank();
    d.info(s, &song);
    ASSERT_EQ(cells(d, 1, 17, 3), "000");
    EXPECT_EQ(attr_at(d, 19 + 4, 17), 0xE6u);
    EXPECT_EQ(cell_bits(d, 19 + 4, 17, d.color(6)), glyph_of(ui::pattern_font, 0xE2));
}

TEST(InfoPatternViews, ModernRegionsLabelsAndTints) {
    VlSong song = pattern_song();
    at(song, 0, 0) = {60, 12, 64, 1, 0x2A};
    State s = view(1, 12, 10);
    s.playing = true;
    Canvas c = blank();
    c.modern = true;
    c.info(s, &song);
    ASSERT_EQ(c.info_pattern_regions.size(), 1u);
    EXPECT_EQ(c.info_pattern_regions[0].top, 96);
    EXPECT_EQ(c.info_pattern_regions[0].bottom, 8 * 21);
    EXPECT_EQ(cells(c, 53, 12, 24), "Ctrl+wheel: channel zoom");
    // "Channel 01" centred in 14 cells, a separator at the end of the cell.
    EXPECT_EQ(cells(c, 7, 13, 10), "Channel 01");
    EXPECT_EQ(char_at(c, 18, 13), 168u);
    EXPECT_EQ(attr_at(c, 18, 13), 0x10u);
    // Instrument, volume and command take colours 3, 2 and 5 (playing row: ctr 3).
    EXPECT_EQ(attr_at(c, 9, 17), 0xE3u);
    EXPECT_EQ(attr_at(c, 12, 17), 0xE2u);
    EXPECT_EQ(attr_at(c, 15, 17), 0xE5u);
    EXPECT_EQ(attr_at(c, 5, 17), 0xE6u);
}

}  // namespace
}  // namespace vl::test
