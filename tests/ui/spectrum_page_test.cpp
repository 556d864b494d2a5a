// The spectrum page against numpy's FFT of the same samples, and its
// scrolling, colour variants and edge inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <iterator>
#include <vector>

#include "canvas_support.hpp"
#include "song/song_import.hpp"
#ifndef _WIN32
#include "devices/host_support.hpp"
#endif
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

using ui::Canvas;
using ui::State;

// The history takes pixel rows 0 to 335 and the bars the 64 rows below, 336 to 399.
constexpr int W = 640, H = 336;

uint8_t history(const Canvas& c, int row, int col) { return c.spectrum_history[std::size_t(row) * W + col]; }

// Analyses the record's samples on a fresh canvas and compares the newest
// column, the bars and their pixels with numpy's figures in the record.
void expect_numpy_figures(const std::vector<uint8_t>& b, uint64_t frame) {
    // The record is 2048 samples of two bytes, 336 column levels, 336 slack flags, 640 bar heights
    // and 640 slack flags, 6048 bytes in all. The pointers below rely on this size.
    ASSERT_EQ(b.size(), 4096u + 2 * 336 + 2 * 640);
    State s;
    // Low byte first. The cast to int16_t brings the sign back: bytes 00 80 become -32768.
    for (int n = 0; n < 2048; ++n) s.scope_samples[n] = int16_t(b[2 * n] | b[2 * n + 1] << 8);
    s.scope_frame = frame;
    Canvas c;
    c.spectrum(s);
    EXPECT_EQ(c.spectrum_frame, int64_t(frame));
    const uint8_t* column = &b[4096];
    const uint8_t* column_slack = column + 336;
    const uint8_t* bars = column_slack + 336;
    const uint8_t* bars_slack = bars + 640;
    int lit = 0;
    for (int r = 0; r < H; ++r) {
        const int got = history(c, r, 639), want = column[r];
        // A nonzero slack flag allows this level to be off by one; without it the match must be
        // exact.
        if (column_slack[r]) EXPECT_LE(std::abs(got - want), 1) << r;
        else EXPECT_EQ(got, want) << r;
        lit += got != 0;
        // Level 0 stays dark, others take half the level plus 2: level 1 gives colour 2, level 15
        // gives 9.
        const unsigned colour = got == 0 ? 0 : std::min(got / 2 + 2, 15);
        ASSERT_EQ(pixel_at(c, 639, r), c.color(colour)) << r;
        // A single analysis on a fresh canvas fills one column, so the one to its left must still
        // be empty.
        ASSERT_EQ(history(c, r, 638), 0) << r;
    }
    // Keeps a silent record from passing with nothing but zeros compared.
    EXPECT_GT(lit, 3);
    for (int j = 0; j < W; ++j) {
        const int got = c.spectrum_bars[j], want = bars[j];
        if (bars_slack[j]) EXPECT_LE(std::abs(got - want), 1) << j;
        else EXPECT_EQ(got, want) << j;
        // A bar of height h fills the bottom h pixel rows.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(pixel_at(c, j, 399 - i), c.color(got > i ? 11 : 0)) << j << "," << i;
    }
}

TEST(SpectrumPage, MatchesNumpyForTwoTonesAndSpeech) {
    for (const char* name : {"spectrum_twotone.bin", "spectrum_speech.bin"}) {
        SCOPED_TRACE(name);
        expect_numpy_figures(read_file(ui_data(name)), 7);
    }
}

#ifndef _WIN32
// The playback host's mix ring after `rounds` rounds of blocks of `song`.
State host_ring(std::shared_ptr<VlSong> song, int rounds) {
    HostRig rig;
    rig.editor.edited = std::move(song);
    rig.start();
    for (int k = 0; k < rounds; ++k) rig.play_all_and_wait();
    State s;
    {
        // Ring and sequence number are copied under one lock so that they belong to the same
        // moment. The inner block releases the lock before stop() is called.
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        std::copy(std::begin(rig.host->scope_rings[0]), std::end(rig.host->scope_rings[0]), s.scope_samples.begin());
        s.scope_frame = rig.host->meter_sequence;
    }
    rig.host->stop();
    return s;
}

// numpy's figures for the ring's samples, from the fixture script run on them.
std::vector<uint8_t> numpy_figures(const State& s, const std::string& name) {
    const auto dir = temp_dir(name);
    std::vector<uint8_t> raw(4096);
    // Writes the byte order that expect_numpy_figures reads back: -2 is stored as FE FF.
    for (int n = 0; n < 2048; ++n) {
        raw[2 * n] = uint8_t(s.scope_samples[n] & 0xFF);
        raw[2 * n + 1] = uint8_t(uint16_t(s.scope_samples[n]) >> 8);
    }
    write_file(dir / "ring.raw", raw);
    const std::string command = "/usr/bin/python3 '" +
                                (source_dir() / "tests" / "ui" / "fixtures" / "spectrum_expect.py").string() +
                                "' --samples '" + (dir / "ring.raw").string() + "' '" + (dir / "ring.bin").string() + "'";
    // ASSERT macros need a function returning void, so a failed script is recorded here and the
    // function still goes on to read ring.bin.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    return read_file(dir / "ring.bin");
}

// The mix ring as the playback host's meter code fills it, from a corpus
// module and from two sine samples sounding together.
TEST(SpectrumPage, HostMixRingMatchesNumpy) {
    {
        SCOPED_TRACE("corpus module");
        const State s = host_ring(load_song(read_file(corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm")), 12);
        // Makes sure that the host has really played: the sequence has moved on and, in the next
        // check, the ring holds more than silence.
        ASSERT_GT(s.scope_frame, 3u);
        ASSERT_TRUE(std::any_of(s.scope_samples.begin(), s.scope_samples.end(), [](int16_t v) { return v != 0; }));
        expect_numpy_figures(numpy_figures(s, "spectrum_host_module"), s.scope_frame);
    }
    {
        SCOPED_TRACE("two tones");
        auto song = square_song({make_pattern(64, {note_at(0, 0), {0, 1, PatternCell{79, 2, 40, 0, 0}}})}, {0, order_end});
        // The second sample starts as a copy of the first, then the loop overwrites both with
        // sines of 64 and 16 frames a cycle, so at equal pitch they sound two octaves apart. Two
        // peaks of 16000 add up to 32000, still within 16 bits.
        song->samples.push_back(song->samples[0]);
        for (int k = 0; k < 2; ++k) {
            auto& pcm = song->samples[std::size_t(k)].pcm;
            const int period = k == 0 ? 64 : 16;
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = int16_t(std::lround(16000 * std::sin(2 * 3.141592653589793 * double(i % period) / period)));
        }
        const State s = host_ring(song, 6);
        ASSERT_GT(s.scope_frame, 3u);
        expect_numpy_figures(numpy_figures(s, "spectrum_host_tones"), s.scope_frame);
    }
}
#endif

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
        // Without a new frame number the canvas would skip the analysis and keep the figures of
        // the previous pass.
        s.scope_frame += 1;
        c.spectrum(s);
        // All the energy of a constant signal lies at frequency zero, so only row 0 of the history
        // and bar 0 may light up, for either sign.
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
    // Three calls with one frame number have scrolled once: the level is in the newest column and
    // not in the one before it.
    EXPECT_EQ(history(c, 0, 639), 15);
    EXPECT_EQ(history(c, 0, 638), 0);
    EXPECT_EQ(c.spectrum_bars[0], 63);
    s.scope_frame = 101;
    c.spectrum(s);
    // The new frame pushes the old level one column left and puts silence in column 639. The bars
    // don't scroll; they are replaced.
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
        // This call uses up frame 0. The second call sees the same number, skips the analysis and
        // only redraws, so the levels and the bar written by hand in between survive to be
        // checked.
        c.spectrum(s);
        for (int v = 0; v < 16; ++v) c.spectrum_history[std::size_t(5) * W + v] = uint8_t(v);
        c.spectrum_bars[3] = 10;
        c.spectrum(s);
        // Indexed by variant, then level. The first row is level / 2 + 2, the second level + 1
        // capped at 15, with level 0 dark in both: level 5 gives 4 or 6.
        const unsigned expect[2][16] = {{0, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9},
                                        {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}};
        for (int v = 0; v < 16; ++v) EXPECT_EQ(pixel_at(c, v, 5), c.color(expect[variant][v])) << v;
        EXPECT_EQ(pixel_at(c, 3, 399), c.color(variant ? 14 : 11));
        // A bar of height 10 covers rows 399 up to 390, so row 389 is the first dark one.
        EXPECT_EQ(pixel_at(c, 3, 390), c.color(variant ? 14 : 11));
        EXPECT_EQ(pixel_at(c, 3, 389), c.color(0));
    }
}

}  // namespace
}  // namespace vl::test
