// The document session's observe over a largest song: 200 patterns of 200
// rows, 99 instruments and 99 samples holding 16 MiB of frames in all (8 Mi
// 16-bit frames), and the same song without frames. Every automation request
// pays at least one observe; it must stay above 10 a second on one core.
#include <benchmark/benchmark.h>

#include <memory>

#include "automation/session.hpp"
#include "editor/pattern_editor.hpp"

namespace {

std::shared_ptr<vl::VlSong> largest_song(bool with_frames) {
    auto song = std::make_shared<vl::VlSong>();
    song->title = "largest";
    song->message.assign(8000, 'm');
    song->header = {};
    song->orders.assign(256, 0);
    song->midi = vl::default_midi_configuration();
    for (uint32_t p = 0; p < 200; ++p) {
        vl::VlPattern pattern = vl::blank_pattern(200);
        for (std::size_t i = 0; i < pattern.cells.size(); ++i)
            pattern.cells[i] = {static_cast<uint8_t>(i % 120), static_cast<uint8_t>(1 + p % 99), 64, 0, 0};
        song->patterns.push_back(std::move(pattern));
    }
    song->instruments.assign(99, vl::default_instrument_record());
    constexpr std::size_t total_frames = 16u * 1024 * 1024 / 2;
    for (std::size_t s = 0; s < 99; ++s) {
        vl::VlSample sample;
        sample.header = vl::default_sample_header();
        sample.sixteen_bit = true;
        if (with_frames) {
            const std::size_t frames = total_frames / 99 + (s < total_frames % 99 ? 1 : 0);
            sample.pcm.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) sample.pcm[i] = static_cast<int16_t>(i * 31 + s);
        }
        song->samples.push_back(std::move(sample));
    }
    return song;
}

void BM_ObserveLargestSong(benchmark::State& state) {
    const bool with_frames = state.range(0) != 0;
    vl::PatternEditor editor;
    editor.song = largest_song(with_frames);
    vl::automation::DocumentSession session;
    for (auto _ : state) {
        session.observe(editor);
        benchmark::DoNotOptimize(session.observed_hash);
    }
    std::size_t bytes = 200u * 200 * 64 * 5;
    if (with_frames) bytes += 16u * 1024 * 1024;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["observes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ObserveLargestSong)->ArgName("frames")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
