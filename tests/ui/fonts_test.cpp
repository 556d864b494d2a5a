// The fonts: frame pieces pixel-exact, the small hexadecimal font, the pattern
// symbols, the screen's own symbols, and letters compared with the console
// font they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>
#include <sstream>

#include "canvas_support.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

using test::glyph_of;
using Bitmap = std::array<uint8_t, 8>;

// Frame pieces 0x80..0x99 written out from their description (rows top
// first, bit 7 the leftmost pixel).
const Bitmap frame_pieces[26] = {
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // 80 top-left corner
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 81 top edge
    {0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // 82 top-right corner
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // 83 left edge
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // 84 right edge
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF},  // 85 bottom-left corner
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // 86 bottom edge
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // 87 bottom-right corner
    {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 88 top-left pixel
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 89 top-right pixel
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},  // 8A bottom-left pixel
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},  // 8B bottom-right pixel
    {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF},  // 8C lower-left half
    {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01},  // 8D upper-right half
    {0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0},  // 8E thick top-left corner
    {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 8F thick top edge
    {0xFF, 0xFF, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03},  // 90 thick top-right corner
    {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0},  // 91 thick left edge
    {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03},  // 92 thick right edge
    {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF},  // 93 thick bottom-left corner
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},  // 94 thick bottom edge
    {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0xFF, 0xFF},  // 95 thick bottom-right corner
    {0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 96 top-left block
    {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 97 top-right block
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xC0},  // 98 bottom-left block
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03},  // 99 bottom-right block
};

TEST(Fonts, FramePiecesArePixelExact) {
    for (unsigned i = 0; i < 26; ++i) {
        EXPECT_EQ(glyph_of(vga_font, 0x80 + i), frame_pieces[i]) << std::hex << 0x80 + i;
        EXPECT_EQ(glyph_of(pattern_font, 0x80 + i), frame_pieces[i]) << std::hex << 0x80 + i;
    }
    // A drawn frame piece lands on the screen as written.
    Canvas c;
    c.glyph(2, 2, 0x8D, 0x21);
    EXPECT_EQ(test::cell_bits(c, 2, 2, c.color(1)), frame_pieces[0x0D]);
}

// Columns 0..3 and 4..7 of a small-font glyph.
uint8_t left_half(const Bitmap& g, int r) { return g[r] & 0xF0; }
uint8_t right_half(const Bitmap& g, int r) { return uint8_t(g[r] << 4); }

TEST(Fonts, SmallFontGlyphsShowTheirTwoHexadecimalFigures) {
    // The figure for d is the right half of glyph d (high figure 0).
    std::set<std::array<uint8_t, 8>> figures;
    for (unsigned d = 0; d < 16; ++d) {
        const Bitmap g = glyph_of(small_font, d);
        Bitmap f{};
        int lit = 0;
        for (int r = 0; r < 8; ++r) {
            f[r] = right_half(g, r);
            EXPECT_EQ(g[r] & 0x11, 0) << "three pixels wide, a blank column after each figure";
            lit += __builtin_popcount(f[r]);
        }
        EXPECT_GT(lit, 3) << d;
        figures.insert(f);
    }
    EXPECT_EQ(figures.size(), 16u) << "sixteen distinct figures";
    for (unsigned n = 0; n < 256; ++n) {
        const Bitmap g = glyph_of(small_font, n), hi = glyph_of(small_font, n >> 4), lo = glyph_of(small_font, n & 15);
        for (int r = 0; r < 8; ++r) {
            ASSERT_EQ(left_half(g, r), right_half(hi, r)) << n;
            ASSERT_EQ(right_half(g, r), right_half(lo, r)) << n;
        }
    }
    // Two written out: "0" is a closed box, "1F" a one beside an F.
    const Bitmap zero_zero = {0x00, 0xEE, 0xAA, 0xAA, 0xAA, 0xEE, 0x00, 0x00};
    const Bitmap one_f = {0x00, 0x4E, 0xC8, 0x4E, 0x48, 0xE8, 0x00, 0x00};
    EXPECT_EQ(glyph_of(small_font, 0x00), zero_zero);
    EXPECT_EQ(glyph_of(small_font, 0x1F), one_f);
}

TEST(Fonts, PatternSymbolsG0ToH9) {
    const Bitmap g_left = {0x00, 0xE0, 0x80, 0xA0, 0xA0, 0xE0, 0x00, 0x00};
    const Bitmap h_left = {0x00, 0xA0, 0xA0, 0xE0, 0xA0, 0xA0, 0x00, 0x00};
    for (unsigned d = 0; d < 10; ++d) {
        const Bitmap g = glyph_of(pattern_font, 0xE2 + d), h = glyph_of(pattern_font, 0xEC + d);
        const Bitmap figure = glyph_of(small_font, d);
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(left_half(g, r), g_left[r]) << "G" << d;
            EXPECT_EQ(left_half(h, r), h_left[r]) << "H" << d;
            EXPECT_EQ(right_half(g, r), right_half(figure, r)) << "G" << d;
            EXPECT_EQ(right_half(h, r), right_half(figure, r)) << "H" << d;
        }
    }
    for (unsigned n = 0; n < 256; ++n)
        if (n < 0xE2 || n > 0xF5) {
            ASSERT_EQ(glyph_of(pattern_font, n), glyph_of(vga_font, n)) << n;
        }
}

// Upper-half glyphs the screen font draws as symbols of its own in place of
// the code page's characters.
bool screen_symbol(unsigned n) {
    return n == 0x9A || (n >= 155 && n <= 168) || (n >= 0xAD && n <= 0xB6) || (n >= 0xB9 && n <= 0xBE) ||
           (n >= 193 && n <= 197);
}

TEST(Fonts, MessageFontIsTheScreenFontWithTheCodePageLetters) {
    for (unsigned n = 0; n < 256; ++n)
        if (n < 0x80 || n > 0xC9 || (n > 0x99 && !screen_symbol(n))) {
            ASSERT_EQ(glyph_of(message_font, n), glyph_of(vga_font, n)) << n;
        } else {
            EXPECT_NE(glyph_of(message_font, n), glyph_of(vga_font, n)) << n;
        }
}

// Pixel columns lit on row r of a strip of glyphs laid side by side.
std::vector<int> lit_columns(const std::array<uint8_t, 2048>& font, const std::vector<unsigned>& strip, int r) {
    std::vector<int> out;
    for (std::size_t k = 0; k < strip.size(); ++k)
        for (int b = 0; b < 8; ++b)
            if (glyph_of(font, strip[k])[r] & (0x80 >> b)) out.push_back(int(k) * 8 + b);
    return out;
}

TEST(Fonts, ScreenSymbolsHaveTheirDescribedShapes) {
    const struct {
        unsigned n;
        Bitmap want;
        const char* what;
    } cases[] = {
        {154, {0, 0, 0, 0, 0xAA, 0, 0, 0}, "dotted rule through the middle row"},
        {168, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, "separator down pixel column 4, top to bottom"},
        {173, {0, 0, 0, 0x18, 0x18, 0, 0, 0}, "2x2 dot in the middle of the cell"},
        {175, {0, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0}, "two vertical bars"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(glyph_of(vga_font, k.n), k.want) << k.n << " " << k.what;
        EXPECT_EQ(glyph_of(pattern_font, k.n), k.want) << k.n << " " << k.what;
    }
    // A dotted rule of glyphs 154 keeps one dark pixel between dots across cells.
    EXPECT_EQ(lit_columns(vga_font, {154, 154}, 4), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14}));
    // Separators of rows above and below meet.
    EXPECT_EQ(glyph_of(vga_font, 168)[0], glyph_of(vga_font, 168)[7]);
}

// The thumb bar's knob at pixel p: glyph 155 + p % 8 in cell p / 8 and, for
// p % 8 above 2, glyph 160 + p % 8 in the next cell. It is six pixels wide,
// from pixel p, on rows 1..6.
TEST(Fonts, ThumbKnobMovesOnePixelPerStep) {
    for (unsigned p = 0; p < 80; ++p) {
        std::vector<unsigned> strip(p / 8 + 2, 0);
        strip[p / 8] = 155 + p % 8;
        if (p % 8 > 2) strip[p / 8 + 1] = 160 + p % 8;
        std::vector<int> knob;
        for (int x = int(p); x < int(p) + 6; ++x) knob.push_back(x);
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(lit_columns(vga_font, strip, r), r >= 1 && r <= 6 ? knob : std::vector<int>{}) << p << " row " << r;
    }
}

// The Info page's level bar: level / 8 groups of 176, 179, 182, then for the
// remainder r glyph 173 + r (r = 1..3); 176 and 173 + r (r = 4, 5); 176, 179
// and 174 + r (r = 6, 7).
std::vector<unsigned> level_bar(unsigned level) {
    std::vector<unsigned> out;
    for (unsigned g = 0; g < level / 8; ++g) out.insert(out.end(), {176, 179, 182});
    const unsigned r = level % 8;
    if (r >= 1 && r <= 3) out.push_back(173 + r);
    if (r == 4 || r == 5) out.insert(out.end(), {176, 173 + r});
    if (r >= 6) out.insert(out.end(), {176, 179, 174 + r});
    return out;
}

TEST(Fonts, LevelBarGrowsOneStepPerLevel) {
    std::vector<int> before;
    for (unsigned level = 0; level <= 64; ++level) {
        const auto strip = level_bar(level);
        ASSERT_LE(strip.size(), 24u) << "the bar stays in columns 5..28";
        // Each level adds a bar two pixels wide after a dark column: levels
        // k = 0..level-1 light the pixel columns 3k and 3k + 1.
        std::vector<int> want;
        for (int k = 0; k < int(level); ++k) want.insert(want.end(), {3 * k, 3 * k + 1});
        for (int r = 0; r < 8; ++r)
            ASSERT_EQ(lit_columns(vga_font, strip, r), r >= 1 && r <= 6 ? want : std::vector<int>{})
                << "level " << level << " row " << r;
        const auto now = lit_columns(vga_font, strip, 3);
        ASSERT_EQ(now.size(), before.size() + (level ? 2 : 0)) << level;
        ASSERT_TRUE(std::equal(before.begin(), before.end(), now.begin())) << "grows without moving " << level;
        before = now;
    }
}

// The same bar as the Info page draws it for levels 0..64, one channel per
// row of an expanded details window, read back from the canvas pixels.
TEST(Fonts, InfoPageLevelBarsGrowTwoLitColumnsPerLevel) {
    Canvas c;
    c.size(640, 560);
    for (unsigned base : {0u, 1u}) {
        State s;
        s.info_window_count = 1;
        s.info_windows[0] = {0, 0, 0, 70};
        s.info_expanded = true;
        s.playing = true;
        for (unsigned ch = 0; ch < 64; ++ch) s.channel_amplitude[ch] = ch + base;
        std::fill(c.characters.begin(), c.characters.end(), 32u);
        c.info(s, nullptr);
        std::size_t previous = 0;
        for (unsigned ch = 0; ch < 64; ++ch) {
            const unsigned level = ch + base;
            const int row = 2 + int(ch);
            std::vector<int> lit;
            for (int col = 5; col < 29; ++col) {
                const auto bits = test::cell_bits(c, col, row, c.color(5));
                for (int b = 0; b < 8; ++b)
                    if (bits[3] & (0x80 >> b)) lit.push_back((col - 5) * 8 + b);
            }
            std::vector<int> want;
            for (int k = 0; k < int(level); ++k) want.insert(want.end(), {3 * k, 3 * k + 1});
            ASSERT_EQ(lit, want) << "level " << level;
            if (ch > 0) {
                EXPECT_EQ(lit.size(), previous + 2) << "level " << level;
            }
            previous = lit.size();
        }
    }
}

// Note activity loudness 0..4 (glyphs 193..197): bars on the bottom row, each
// step taller than the one before and covering it.
TEST(Fonts, NoteActivityStepsGrowFromTheBottom) {
    const int heights[5] = {1, 2, 4, 6, 8};
    for (unsigned g = 0; g < 5; ++g) {
        Bitmap want{};
        for (int r = 8 - heights[g]; r < 8; ++r) want[r] = 0x3C;
        EXPECT_EQ(glyph_of(vga_font, 193 + g), want) << g;
    }
}

// The waveform buttons, two cells each: one connected curve across all
// sixteen pixel columns, with the shape of its wave.
TEST(Fonts, WaveformPicturesShowTheirWaves) {
    struct Curve {
        int top[16], bottom[16];
    };
    auto curve = [](unsigned left) {
        Curve c{};
        for (int x = 0; x < 16; ++x) {
            c.top[x] = 8, c.bottom[x] = -1;
            for (int r = 0; r < 8; ++r)
                if (glyph_of(vga_font, left + unsigned(x / 8))[r] & (0x80 >> (x % 8))) {
                    c.top[x] = std::min(c.top[x], r);
                    c.bottom[x] = std::max(c.bottom[x], r);
                }
            EXPECT_LE(c.top[x], c.bottom[x]) << left << " column " << x << " is dark";
            if (x > 0) {
                EXPECT_LE(c.top[x], c.bottom[x - 1] + 1) << left << " gap at " << x;
                EXPECT_GE(c.bottom[x], c.top[x - 1] - 1) << left << " gap at " << x;
            }
        }
        return c;
    };
    // Sine: up in the first half, down in the second, back to the middle.
    const Curve sine = curve(185);
    const int* sine_top_first = std::min_element(sine.top, sine.top + 16);
    const int* sine_bottom_last = std::max_element(sine.bottom, sine.bottom + 16);
    EXPECT_LT(sine_top_first - sine.top, 8);
    EXPECT_GE(sine_bottom_last - sine.bottom, 8);
    EXPECT_EQ(sine.top[0], sine.top[15] - 1) << "one whole period";
    // Square: flat columns only on two rows, joined by vertical edges.
    const Curve square = curve(187);
    std::set<int> levels;
    int edges = 0;
    for (int x = 0; x < 16; ++x) {
        if (square.top[x] == square.bottom[x]) levels.insert(square.top[x]);
        if (square.bottom[x] - square.top[x] >= 4) ++edges;
    }
    EXPECT_EQ(levels.size(), 2u);
    EXPECT_EQ(edges, 2);
    // Falling ramp: a rising edge at the left, then the line only goes down.
    const Curve ramp = curve(189);
    EXPECT_GE(ramp.bottom[0] - ramp.top[0], 4);
    for (int x = 2; x < 16; ++x) EXPECT_GE(ramp.top[x], ramp.top[x - 1]) << x;
    EXPECT_GE(ramp.top[15] - ramp.top[1], 4);
}

// Every glyph taken from a Debian console font, compared with that font read
// by code point (fixture script; the generator's record names the font).
TEST(Fonts, LettersMatchTheConsoleFontsByCodePoint) {
    std::istringstream in(test::read_text(test::ui_data("psf_glyphs.txt")));
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto bar = line.find('|'), bar2 = line.find('|', bar + 1);
        const uint32_t cp = uint32_t(std::stoul(line.substr(0, bar), nullptr, 16));
        const int n = std::stoi(line.substr(bar + 1, bar2 - bar - 1));
        const auto bytes = test::hex_bytes(line.substr(bar2 + 1));
        Bitmap want{};
        std::copy(bytes.begin(), bytes.end(), want.begin());
        Bitmap got{};
        if (cp >= 0x410 && cp <= 0x44F) {
            for (int r = 0; r < 8; ++r) got[r] = cyrillic_font[(cp - 0x410) * 8 + r];
        } else if (cp == 0x401 || cp == 0x451) {
            const auto& g = cp == 0x401 ? host_glyph::yo : host_glyph::small_yo;
            std::copy(g.begin(), g.end(), got.begin());
        } else {
            ASSERT_GE(n, 1) << std::hex << cp;
            got = glyph_of(message_font, unsigned(n));
            if ((n < 0x80 || n > 0x99) && !screen_symbol(unsigned(n))) {
                EXPECT_EQ(glyph_of(vga_font, unsigned(n)), want) << "U+" << std::hex << cp;
            }
        }
        EXPECT_EQ(got, want) << "U+" << std::hex << cp;
        ++checked;
    }
    // Everything but the blanks and the few symbols drawn by hand.
    EXPECT_GE(checked, 290);
}

// Box lines keep single and double strokes apart, and Gamma is a letter.
TEST(Fonts, CodePageGlyphsAreDistinct) {
    std::set<Bitmap> seen;
    int repeats = 0;
    for (unsigned n = 1; n < 256; ++n)
        if (n != 32 && n != 255 && !seen.insert(glyph_of(message_font, n)).second) ++repeats;
    EXPECT_EQ(repeats, 0);
}

}  // namespace
}  // namespace vl::ui
