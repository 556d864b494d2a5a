// The NFO viewer's text-art parser: rows, widths, colour escapes and UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window/ansi_art.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

std::u32string row_text(const AnsiArt& a, std::size_t r) {
    std::u32string s;
    for (const AnsiArt::Cell& c : a.rows.at(r)) s.push_back(static_cast<char32_t>(c.code_point));
    return s;
}

TEST(AnsiArt, RowsAndWidth) {
    struct Case {
        std::string text;
        std::vector<std::u32string> rows;
        uint32_t width;
    };
    const Case cases[] = {
        {"", {U""}, 0},
        {"abc", {U"abc"}, 3},                          // no LF: one row
        {"a\nb\n", {U"a", U"b", U""}, 1},              // the trailing empty row stays
        {"a\r\nbcd\r\n\r\ne", {U"a", U"bcd", U"", U"e"}, 3},  // CR LF reads as LF
        {"x\x01\t\x1f \x7fy", {U"x \x7fy"}, 4},        // controls up to 0x1F vanish; blank and DEL are cells
        {"\x1bq", {U"q"}, 1},                          // a lone ESC is dropped
        {"ab\x1b[2Jc", {U"abc"}, 3},                   // other final bytes vanish
        {"ab\x1b[12;3", {U"ab"}, 2},                   // ends inside a sequence
        {"\xE2\x96\x80\xE2\x96\x88", {U"\u2580\u2588"}, 2},
        {"\xF0\x9F\x98\x80", {U"\U0001F600"}, 1},
        {"\xC3", {U"\u0003"}, 1},                      // cut short at the end
        {"\x80z", {U"\u0080z"}, 2},                    // a stray continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const AnsiArt a = parse_ansi_art(c.text);
        ASSERT_EQ(a.rows.size(), c.rows.size());
        for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_text(a, r), c.rows[r]) << "row " << r;
        EXPECT_EQ(a.width, c.width);
    }
    // CR LF and LF give the same document.
    const AnsiArt lf = parse_ansi_art("\x1b[38;2;1;2;3mab\ncd\n"), crlf = parse_ansi_art("\x1b[38;2;1;2;3mab\r\ncd\r\n");
    ASSERT_EQ(lf.rows.size(), crlf.rows.size());
    for (std::size_t r = 0; r < lf.rows.size(); ++r) {
        ASSERT_EQ(lf.rows[r].size(), crlf.rows[r].size());
        for (std::size_t i = 0; i < lf.rows[r].size(); ++i) {
            EXPECT_EQ(lf.rows[r][i].code_point, crlf.rows[r][i].code_point);
            EXPECT_EQ(lf.rows[r][i].foreground, crlf.rows[r][i].foreground);
        }
    }
}

TEST(AnsiArt, ColourEscapes) {
    struct Case {
        std::string prefix;
        uint32_t fg, bg;
    };
    const Case cases[] = {
        {"", 0xD4C4A0, 0x000000},
        {"\x1b[38;2;255;128;0m", 0xFF8000, 0x000000},
        {"\x1b[48;2;1;2;3m", 0xD4C4A0, 0x010203},
        {"\x1b[38;5;9m", 0xD4C4A0, 0x000000},  // palette form: nothing
        {"\x1b[38;5;1;2;3m", 0xD4C4A0, 0x000000},  // nor with three more numbers after it
        {"\x1b[38;2;255;128;0m\x1b[0m", 0xD4C4A0, 0x000000},
        {"\x1b[38;2;255;128;0;48;2;9;8;7m", 0xFF8000, 0x090807},  // two in one
        {"\x1b[38;2;511;256;1000m", 0xFF00E8, 0x000000},  // each number masked to 8 bits
        {"\x1b[38;2;1;2m", 0xD4C4A0, 0x000000},           // too few numbers
        {"\x1b[48;2;5;6;7;0m", 0xD4C4A0, 0x000000},       // applied left to right
        {"\x1b[38;2;1;2;3m\x1b[m", 0xD4C4A0, 0x000000},   // an empty parameter is 0
        {"\x1b[38;2;1;2;3m\x1b[2J", 0x010203, 0x000000},  // J changes no colour
        {"\x1b[1;38;2;4;5;6m", 0x040506, 0x000000},       // unknown numbers skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.prefix));
        const AnsiArt a = parse_ansi_art(c.prefix + "#");
        ASSERT_EQ(a.rows.size(), 1u);
        ASSERT_EQ(a.rows[0].size(), 1u);
        EXPECT_EQ(a.rows[0][0].code_point, uint32_t('#'));
        EXPECT_EQ(a.rows[0][0].foreground, c.fg);
        EXPECT_EQ(a.rows[0][0].background, c.bg);
    }
    // Colours carry over a line end.
    const AnsiArt a = parse_ansi_art("\x1b[38;2;0;0;255ma\nb");
    EXPECT_EQ(a.rows[1][0].foreground, 0x0000FFu);
}

// The program's own portrait (resource 202): CR LF rows of at most 79 block
// and shade cells, every one coloured by an escape.
TEST(AnsiArt, ThePortraitResource) {
    const std::string text = vl::test::read_text(vl::test::source_dir() / "src/app/program/portrait.ans");
    ASSERT_FALSE(text.empty());
    const AnsiArt a = parse_ansi_art(text);
    const auto crlf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_EQ(a.rows.size(), crlf + 1);
    EXPECT_TRUE(a.rows.back().empty());
    EXPECT_EQ(a.width, 79u);
    std::size_t cells = 0, coloured = 0;
    for (const auto& row : a.rows) {
        EXPECT_LE(row.size(), 79u);
        for (const AnsiArt::Cell& c : row) {
            ++cells;
            EXPECT_TRUE(c.code_point == 0x2580 || c.code_point == 0x2588 || c.code_point == 0x258C ||
                        c.code_point == 0x2584 || (c.code_point >= 0x2591 && c.code_point <= 0x2593))
                << std::hex << c.code_point;
            coloured += c.foreground != ansi_default_foreground;
        }
    }
    EXPECT_GT(cells, 40u * 79u);
    EXPECT_EQ(coloured, cells);
}

}  // namespace
}  // namespace vl
