// Frames per second of the adaptive render pass on a 1920 x 1080 canvas, one
// core: the module browser, an instrument page (envelope sub-page) and the
// sample page with a 16-bit sample of 1,000,000 frames and a full undo list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

void BM_AdaptivePage(benchmark::State& bench, vl::ui::Page page, bool modern) {
    auto song = std::make_shared<vl::VlSong>();
    vl::VlSample sample;
    sample.sixteen_bit = true;
    sample.header[18] = 3;
    sample.pcm.resize(1'000'000);
    for (std::size_t i = 0; i < sample.pcm.size(); ++i) sample.pcm[i] = int16_t((i * 7919) % 65536 - 32768);
    song->samples.push_back(std::move(sample));
    vl::PatternEditor editor;
    vl::ui::State state;
    state.page = page;
    state.modern = modern;
    for (int i = 0; i < 400; ++i) state.file_names.push_back("module_" + std::to_string(i) + ".it");
    for (int i = 0; i < 40; ++i) state.directory_names.push_back("dir" + std::to_string(i));
    state.wave_editor.sample = 0;
    state.wave_editor.length = 1'000'000;
    state.wave_editor.view_end = 1'000'000;
    for (int i = 0; i < 100; ++i) {
        vl::SampleWaveEditor::Edit e;
        e.removed.assign(1000, int16_t(i));
        e.inserted.assign(1000, int16_t(-i));
        state.wave_editor.undo.push_back(std::move(e));
    }
    vl::ui::Canvas canvas;
    canvas.size(1920, 1080);
    uint32_t frame = 0;
    for (auto _ : bench) {
        state.file_cursor = frame % 400;
        canvas.render(state, editor, song.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
        ++frame;
    }
    bench.counters["frames/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_AdaptivePage, module_browser, vl::ui::page_load_module, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdaptivePage, module_browser_modern, vl::ui::page_load_module, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdaptivePage, envelope_page, vl::ui::page_instrument_volume, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdaptivePage, sample_page_plain, vl::ui::page_samples, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdaptivePage, sample_page_modern, vl::ui::page_samples, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
