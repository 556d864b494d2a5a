// The spectrum page against numpy's FFT of the same samples, and its
// scrolling, colour variants and edge inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "canvas_support.hpp"
#include "ui/state.hpp"

namespace vl::test {
namespace {

using ui::Canvas;
using ui::State;

constexpr int W = 640, H = 336;

uint8_t history(const Canvas& c, int row, int col) { return c.spectrum_history[std::size_t(row) * W + col]; }

TEST(SpectrumPage, MatchesNumpyForTwoTonesAndSpeech) {
    for (const char* name : {"spectrum_twotone.bin", "spectrum_speech.bin"}) {
        SCOPED_TRACE(name);
        std::ifstream in(ui_data(name), std::ios::binary);
        ASSERT_TRUE(in) << ui_data(name);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(b.size(), 4096u + 2 * 336 + 2 * 640);
        State s;
        for (int n = 0; n < 2048; ++n) s.scope_samples[n] = int16_t(b[2 * n] | b[2 * n + 1] << 8);
        s.scope_frame = 7;
        Canvas c;
        c.spectrum(s);
        EXPECT_EQ(c.spectrum_frame, 7);
        const uint8_t* column = &b[4096];
        const uint8_t* column_slack = column + 336;
        const uint8_t* bars = column_slack + 336;
        const uint8_t* bars_slack = bars + 640;
        int lit = 0;
        for (int r = 0; r < H; ++r) {
            const int got = history(c, r, 639), want = column[r];
            if (column_slack[r]) EXPECT_LE(std::abs(got - want), 1) << r;
            else EXPECT_EQ(got, want) << r;
            lit += got != 0;
            const unsigned colour = got == 0 ? 0 : std::min(got / 2 + 2, 15);
            ASSERT_EQ(pixel_at(c, 639, r), c.color(colour)) << r;
            ASSERT_EQ(history(c, r, 638), 0) << r;
        }
        EXPECT_GT(lit, 3);
        for (int j = 0; j < W; ++j) {
            const int got = c.spectrum_bars[j], want = bars[j];
            if (bars_slack[j]) EXPECT_LE(std::abs(got - want), 1) << j;
            else EXPECT_EQ(got, want) << j;
            // A bar of height h fills the bottom h pixel rows.
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(pixel_at(c, j, 399 - i), c.color(got > i ? 11 : 0)) << j << "," << i;
        }
    }
}

TEST(SpectrumPage, SilenceAndFullScaleDc) {
    State s;
    Canvas c;
    c.spectrum(s);  // a fresh canvas analyses even frame 0
    EXPECT_EQ(c.spectrum_frame, 0);
    for (int r = 0; r < H; ++r) EXPECT_EQ(history(c, r, 639), 0);
    for (int j = 0; j < W; ++j) EXPECT_EQ(c.spectrum_bars[j], 0);
    EXPECT_EQ(pixel_at(c, 639, 0), c.color(0));
    EXPECT_EQ(pixel_at(c, 0, 399), c.color(0));

    for (int16_t dc : {int16_t(-32768), int16_t(32767)}) {
        s.scope_samples.fill(dc);
        s.scope_frame += 1;
        c.spectrum(s);
        EXPECT_EQ(history(c, 0, 639), 15);
        for (int r = 1; r < H; ++r) ASSERT_EQ(history(c, r, 639), 0) << r;
        EXPECT_EQ(c.spectrum_bars[0], 63);
        for (int j = 1; j < W; ++j) ASSERT_EQ(c.spectrum_bars[j], 0) << j;
        // Height 63 of 64 rows: the top row of the graph stays dark.
        EXPECT_EQ(pixel_at(c, 0, 337), c.color(11));
        EXPECT_EQ(pixel_at(c, 0, 336), c.color(0));
        EXPECT_EQ(pixel_at(c, 1, 399), c.color(0));
    }
}

TEST(SpectrumPage, ScrollsOncePerNewFrame) {
    State s;
    s.scope_samples.fill(-32768);
    s.scope_frame = 100;
    Canvas c;
    c.spectrum(s);
    s.scope_samples.fill(0);  // the same frame number: no new analysis
    c.spectrum(s);
    c.spectrum(s);
    EXPECT_EQ(history(c, 0, 639), 15);
    EXPECT_EQ(history(c, 0, 638), 0);
    EXPECT_EQ(c.spectrum_bars[0], 63);
    s.scope_frame = 101;
    c.spectrum(s);
    EXPECT_EQ(history(c, 0, 638), 15);
    EXPECT_EQ(history(c, 0, 639), 0);
    EXPECT_EQ(c.spectrum_bars[0], 0);
}

TEST(SpectrumPage, ColourVariants) {
    for (bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        State s;
        s.spectrum_colours = variant;
        Canvas c;
        c.spectrum(s);
        for (int v = 0; v < 16; ++v) c.spectrum_history[std::size_t(5) * W + v] = uint8_t(v);
        c.spectrum_bars[3] = 10;
        c.spectrum(s);
        const unsigned expect[2][16] = {{0, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9},
                                        {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}};
        for (int v = 0; v < 16; ++v) EXPECT_EQ(pixel_at(c, v, 5), c.color(expect[variant][v])) << v;
        EXPECT_EQ(pixel_at(c, 3, 399), c.color(variant ? 14 : 11));
        EXPECT_EQ(pixel_at(c, 3, 390), c.color(variant ? 14 : 11));
        EXPECT_EQ(pixel_at(c, 3, 389), c.color(0));
    }
}

}  // namespace
}  // namespace vl::test
