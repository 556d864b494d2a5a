// Colours against numpy and text against Python's codecs (fixture
// screen_expect.py), and the UTF-8 decoding rules for broken input.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

using test::attr_at;
using test::cell_bits;
using test::char_at;

// Checks the canvas's colour lookup, its code page table and how host_text turns UTF-8 into cells,
// against fixture files and hand-written tables. Each host_text check draws on a fresh Canvas,
// whose attributes start at 0, so a zero attribute just past the last expected cell shows that
// nothing was drawn there. The later tests go from cell numbers to pixels: cell_bits picks out
// those in colour 3, the low four bits of attribute 0x23, and the result is compared with the
// font's bytes.
std::vector<std::string> lines_of(const char* name) {
    std::istringstream in(test::read_text(test::ui_data(name)));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

TEST(CanvasColour, EveryPresetMatchesNumpyScaling) {
    const auto lines = lines_of("colours.txt");
    ASSERT_EQ(lines.size(), 7u * 16u);
    Canvas c;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        unsigned preset, index;
        std::string rgb;
        in >> preset >> index >> rgb;
        c.palette = palette_presets[preset].colours;
        const uint32_t want = uint32_t(std::stoul(rgb, nullptr, 16));
        EXPECT_EQ(c.color(index), want) << preset << " " << index;
        // Only the low four bits of the index count: 5 and 21 name the same colour.
        EXPECT_EQ(c.color(index + 16), want) << "index & 15";
        c.modern = true;
        c.modern_palette = palette_presets[preset].colours;
        // The classic palette now holds the next preset (6 wraps to 0), so a lookup that still
        // read it would give that preset's colour instead.
        c.palette = palette_presets[(preset + 1) % 7].colours;
        EXPECT_EQ(c.color(index), want) << "modern palette";
        // One Canvas serves all lines; left on, the flag would make the next line's first check
        // read modern_palette.
        c.modern = false;
    }
    const char* names[7] = {"  Light Blue", "  Gold", "  Camouflage", "  Midnight Tracking", "  Pine Colours",
                            "  Soundtracker", "  Volcanic"};
    for (int p = 0; p < 7; ++p) EXPECT_EQ(std::string(palette_presets[p].name), names[p]);
}

TEST(CanvasCodePage, HighTableIsCodePage437) {
    std::istringstream in(test::read_text(test::ui_data("cp437_high.txt")));
    // Entry i belongs to byte 128 + i, the number a failure prints.
    for (int i = 0; i < 128; ++i) {
        std::string hex;
        in >> hex;
        EXPECT_EQ(dos_glyph::high[i], uint32_t(std::stoul(hex, nullptr, 16))) << 128 + i;
    }
}

TEST(CanvasHostText, ValidTextAgainstPythonCodecs) {
    const auto lines = lines_of("utf8_cases.txt");
    ASSERT_GE(lines.size(), 5u);
    for (const std::string& line : lines) {
        // A line is hex bytes, cell count and expected cells, split by bars: C3A9|2|82 20 would
        // ask for é in two cells, glyph 130 and then a blank.
        const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        const auto bytes = test::hex_bytes(line.substr(0, bar1));
        const int count = std::stoi(line.substr(bar1 + 1, bar2 - bar1 - 1));
        std::istringstream cells(line.substr(bar2 + 1));
        Canvas c;
        // 1280 pixels at 8 per cell give 160 columns, so for counts up to 158 the cell at 1 +
        // count, read at the end, is still inside the row.
        c.size(1280, 400);
        c.host_text(1, 2, std::string(bytes.begin(), bytes.end()), count, 0x23);
        for (int i = 0; i < count; ++i) {
            std::string hex;
            cells >> hex;
            ASSERT_EQ(char_at(c, 1 + i, 2), uint32_t(std::stoul(hex, nullptr, 16))) << line << " cell " << i;
            ASSERT_EQ(attr_at(c, 1 + i, 2), 0x23u);
        }
        EXPECT_EQ(attr_at(c, 1 + count, 2), 0u) << "exactly count cells";
    }
}

TEST(CanvasHostText, BrokenSequencesTable) {
    const unsigned q = '?', sp = ' ';
    // The number of expected cells is also the count passed to host_text, so a trailing blank
    // shows that decoding ended and padding began. A broken sequence gives one '?' per byte it
    // had: E2 82 before 'A' gives two, and the 'A' survives. A complete sequence with a forbidden
    // value, such as the overlong E0 80 80, gives a single '?' for all its bytes.
    struct Case {
        const char* name;
        // Literals are split before a letter such as 'A' because a hex escape takes every hex
        // digit after it. The case with a NUL passes its length, 5, since a plain literal would
        // end at the NUL.
        std::string bytes;
        std::vector<unsigned> cells;
    } cases[] = {
        {"invalid byte, then decoding resumes", "\xFF" "A", {q, 'A', sp}},
        {"continuation byte as lead", "\x80\xBF", {q, q, sp}},
        {"lead C0 and C1 are invalid", "\xC0\x80\xC1\xBF", {q, q, q, q}},
        {"leads F5..FF are invalid", "\xF5\x80\x80\x80", {q, q, q, q}},
        {"truncated two-byte sequence", "\xC3", {q, sp}},
        {"truncated three-byte sequence", "\xE2\x82", {q, q, sp}},
        {"truncated four-byte sequence", "\xF0\x9F\x8E", {q, q, q, sp}},
        {"following byte outside 80..BF", "\xC3" "A", {q, 'A'}},
        {"third byte outside 80..BF", "\xE2\x82" "A", {q, q, 'A'}},
        {"overlong three-byte form", "\xE0\x80\x80" "B", {q, 'B'}},
        {"overlong three-byte slash", "\xE0\x80\xAF", {q, sp}},
        {"overlong four-byte form", "\xF0\x80\x80\x80" "C", {q, 'C'}},
        {"surrogate D800", "\xED\xA0\x80" "D", {q, 'D'}},
        {"surrogate DFFF", "\xED\xBF\xBF", {q, sp}},
        {"above 10FFFF", "\xF4\x90\x80\x80" "E", {q, 'E'}},
        {"highest code point is not in the code page", "\xF4\x8F\xBF\xBF", {q}},
        {"NUL and controls become blanks", std::string("A\0B\x1F\x7F", 5), {'A', sp, 'B', sp, 0x7F}},
        {"cedilla C gives 128", "\xC3\x87", {128}},
        {"Cyrillic keeps its code point", "\xD0\x96\xD1\x91\xD0\x81", {0x416, 0x451, 0x401}},
        {"Ukrainian letters outside the font", "\xD1\x97", {q}},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.host_text(0, 0, k.bytes, int(k.cells.size()), 0x20);
        for (std::size_t i = 0; i < k.cells.size(); ++i)
            EXPECT_EQ(char_at(c, int(i), 0), k.cells[i]) << k.name << " cell " << i;
        EXPECT_EQ(attr_at(c, int(k.cells.size()), 0), 0u) << k.name;
    }
}

TEST(CanvasHostText, CountDecidesTheCellsDrawn) {
    Canvas c;
    // Two bytes make one character: é fills column 3, blanks fill columns 4 to 12, and column 13
    // stays untouched.
    c.host_text(3, 1, "\xC3\xA9", 10, 0x23);
    EXPECT_EQ(char_at(c, 3, 1), 130u);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(char_at(c, 3 + i, 1), 32u) << i;
    EXPECT_EQ(attr_at(c, 13, 1), 0u);
    Canvas cut;
    cut.host_text(0, 0, "ABCDEF", 3, 0x23);
    EXPECT_EQ(char_at(cut, 2, 0), unsigned('C'));
    EXPECT_EQ(attr_at(cut, 3, 0), 0u);
    Canvas huge;  // cells past the edge are not visited one by one
    // 70 plus the largest int does not fit in an int, so the end column cannot come from a plain
    // int sum.
    huge.host_text(70, 0, "AB", std::numeric_limits<int>::max(), 0x23);
    EXPECT_EQ(char_at(huge, 71, 0), unsigned('B'));
    EXPECT_EQ(char_at(huge, 79, 0), 32u);
    // Cell (0, 1) directly follows (79, 0) in the arrays, so it would be the first one hit by a
    // run that did not stop at the edge.
    EXPECT_EQ(attr_at(huge, 0, 1), 0u);
    for (int count : {0, -5}) {
        Canvas none;
        none.host_text(0, 0, "ABC", count, 0x23);
        EXPECT_EQ(attr_at(none, 0, 0), 0u);
    }
}

// The screen font's upper half has frame pieces and knobs where the code page
// has letters; letters of host text (é 130, ü 129, Ö 153, á 160) keep their
// glyph number and show the code page's letter, in the Load Module list too.
TEST(CanvasHostText, CodePageLettersUnderTheFramePiecesShowTheLetters) {
    // A glyph is eight bytes, one per row: glyph 130 starts at byte 1040 of message_font.
    auto letter = [](unsigned g) {
        std::array<uint8_t, 8> bits{};
        for (int r = 0; r < 8; ++r) bits[std::size_t(r)] = message_font[g * 8 + std::size_t(r)];
        return bits;
    };
    Canvas c;
    c.host_text(0, 0, "\xC3\xA9\xC3\xBC\xC3\x96\xC3\xA1", 4, 0x23);  // é ü Ö á
    const unsigned glyphs[] = {130, 129, 153, 160};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(char_at(c, i, 0), glyphs[i]) << i;
        EXPECT_EQ(cell_bits(c, i, 0, c.color(3)), letter(glyphs[i])) << i;
    }
    Canvas frame;  // text() still draws the frame piece and the knob of the same numbers
    frame.text(0, 0, "\x82\xA0", 0x23);
    EXPECT_NE(cell_bits(frame, 0, 0, frame.color(3)), letter(130));
    EXPECT_NE(cell_bits(frame, 1, 0, frame.color(3)), letter(160));

    State state;
    state.page = page_load_module;
    // The two names differ only in the fourth letter, so glyph 130 at column 6 of a name that
    // starts at column 3 shows that the list draws the display name.
    state.file_names = {"caf?.xm"};
    state.file_display_names = {"caf\xC3\xA9.xm"};
    PatternEditor editor;
    Canvas page;
    page.render(state, editor, nullptr);
    EXPECT_EQ(char_at(page, 6, 13), 130u);
    // The foreground is taken from the cell's own attribute, so the check does not depend on which
    // colours the list gives that row.
    EXPECT_EQ(cell_bits(page, 6, 13, page.color(attr_at(page, 6, 13) & 15)), letter(130));
}

TEST(CanvasHostText, CyrillicAndYoUseTheirOwnBitmaps) {
    Canvas c;
    c.host_text(0, 0, "\xD0\x96\xD0\x81\xD1\x91", 3, 0x23);
    std::array<uint8_t, 8> zhe{}, yo{}, small_yo{};
    for (int r = 0; r < 8; ++r) {
        // The table starts at U+0410, so U+0416 is entry 6, bytes 48 to 55. U+0401 and U+0451 lie
        // outside the run from U+0410 to U+044F and have bitmaps of their own.
        zhe[r] = cyrillic_font[(0x416 - 0x410) * 8 + r];
        yo[r] = host_glyph::yo[r];
        small_yo[r] = host_glyph::small_yo[r];
    }
    EXPECT_EQ(cell_bits(c, 0, 0, c.color(3)), zhe);
    EXPECT_EQ(cell_bits(c, 1, 0, c.color(3)), yo);
    EXPECT_EQ(cell_bits(c, 2, 0, c.color(3)), small_yo);
    // A code point stored directly that has no bitmap is drawn through the
    // code page table, or as '?'.
    Canvas g;
    g.glyph(0, 0, 0x2591, 0x23);  // light shade, code page glyph 176
    g.glyph(1, 0, 0x4E2D, 0x23);
    // The cell keeps the code point it was given and the mapping to glyph 176 happens in drawing,
    // whereas host_text stores é as 130 already.
    EXPECT_EQ(char_at(g, 0, 0), 0x2591u);
    EXPECT_EQ(cell_bits(g, 0, 0, g.color(3)), test::glyph_of(vga_font, 176));
    EXPECT_EQ(cell_bits(g, 1, 0, g.color(3)), test::glyph_of(vga_font, '?'));
}

}  // namespace
}  // namespace vl::ui
