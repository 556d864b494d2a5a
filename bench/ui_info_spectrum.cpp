// Frame rates of the Info page with five windows over 64 busy channels and of
// the spectrum page analysing new audio at every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

std::shared_ptr<vl::VlSong> busy_song() {
    auto song = std::make_shared<vl::VlSong>();
    song->orders = {0, 255};
    song->patterns.push_back(vl::blank_pattern(64));
    song->header[44] = 1 | 4;
    for (int c = 0; c < 64; ++c) song->header[64 + c] = uint8_t(c), song->header[128 + c] = 64;
    for (int i = 0; i < 16; ++i) {
        song->instruments.push_back(vl::default_instrument_record());
        song->samples.push_back(vl::VlSample{vl::default_sample_header(), false, {}, 0});
    }
    for (uint32_t r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            song->patterns[0].cells[r * 64 + c] = {uint8_t((r + c) % 120), uint8_t(1 + c % 16), uint8_t((r * 3) % 65),
                                                   uint8_t(1 + c % 20), uint8_t(r)};
    return song;
}

void InfoPageFiveWindows(benchmark::State& st) {
    const auto song = busy_song();
    vl::ui::State s;
    s.playing = true;
    s.current_row = 30;
    s.active_voices = 64;
    s.info_window_count = 5;
    s.info_windows = {{{0, 0, 12, 10}, {1, 0, 22, 8}, {7, 0, 30, 6}, {9, 0, 36, 6}, {10, 0, 42, 8}}};
    for (int c = 0; c < 64; ++c) {
        s.channel_amplitude[c] = uint32_t(c);
        s.voice_summary[c] = {1, 8363u * uint32_t(c + 1), 1000u * uint32_t(c), 1, 100, 64, 64, 32, 64, 512, uint32_t(c), 32, 1, 2};
        for (int k = 0; k < 73; ++k) s.note_grid[c][k] = int16_t((k + c) % 3 == 0 ? 0x0541 : 0);
    }
    vl::ui::Canvas canvas;
    for (auto _ : st) {
        canvas.level_meters.clear();
        canvas.info(s, song.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    st.counters["frames/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(InfoPageFiveWindows);

void SpectrumNewAudioEveryFrame(benchmark::State& st) {
    vl::ui::State s;
    for (int n = 0; n < 2048; ++n)
        s.scope_samples[n] = int16_t(12000 * std::sin(n * 0.07) + 6000 * std::sin(n * 0.9));
    vl::ui::Canvas canvas;
    for (auto _ : st) {
        ++s.scope_frame;
        canvas.spectrum(s);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    st.counters["frames/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SpectrumNewAudioEveryFrame);

}  // namespace

BENCHMARK_MAIN();
