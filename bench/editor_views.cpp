// The track views as the pattern page draws them, once a frame: render_views
// over a full view list of five ViewFull columns and over 36 ViewTiny
// columns, on a pattern whose every cell is filled. The page draws up to
// 1,000 frames a second: "page_share" is the part of one frame's
// millisecond that a render takes.
#include <benchmark/benchmark.h>

#include "editor/pattern_editor.hpp"

namespace {

void fill(vl::PatternEditor& e) {
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t at = r * 320 + c * 5;
            e.core.write(8, 0x9000, at, (r + c) % 120);
            e.core.write(8, 0x9000, at + 1, 1 + c % 99);
            e.core.write(8, 0x9000, at + 2, (r * 7 + c) % 213);
            e.core.write(8, 0x9000, at + 3, 1 + c % 26);
            e.core.write(8, 0x9000, at + 4, r);
        }
}

void run(benchmark::State& state, vl::PatternEditor& e) {
    fill(e);
    std::size_t cursors = 0;
    for (auto _ : state) {
        const auto frame = e.render_views();
        cursors += frame.cursors.size();
        benchmark::DoNotOptimize(frame.cells.data());
    }
    state.counters["page_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(cursors);
}

void BM_RenderFiveViewFull(benchmark::State& state) {
    vl::PatternEditor e;
    e.set(1790, 1, 8);
    for (int c = 0; c < 5; ++c) {
        e.channel = c;
        e.command("PEFunction_Ctrl1");
    }
    e.row = 9;
    run(state, e);
}
BENCHMARK(BM_RenderFiveViewFull)->Unit(benchmark::kMicrosecond);

void BM_Render36ViewTiny(benchmark::State& state) {
    vl::PatternEditor e;
    e.set(1790, 0, 8);
    e.command("PEFunction_Ctrl_Shift4");
    e.row = 9;
    run(state, e);
}
BENCHMARK(BM_Render36ViewTiny)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
