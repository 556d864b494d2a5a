// The editor's largest block edits: a whole 200-row pattern copied to the
// clipboard and pasted back at the cursor (with its undo entry), a block of
// 200 rows and 64 channels rolled, and the renumbering of 200 patterns.
#include <benchmark/benchmark.h>

#include <memory>

#include "editor/pattern_editor.hpp"

namespace {

void fill(vl::PatternEditor& e) {
    e.set(272, 199, 16);
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t at = r * 320 + c * 5;
            e.core.write(8, 0x9000, at, (r + c) % 120);
            e.core.write(8, 0x9000, at + 1, 1 + c % 99);
            e.core.write(8, 0x9000, at + 2, 32);
            e.core.write(8, 0x9000, at + 3, 0);
            e.core.write(8, 0x9000, at + 4, 0);
        }
}

void BM_CopyAndPasteWholePattern(benchmark::State& state) {
    vl::PatternEditor e;
    fill(e);
    e.mark(0, 0, 199, 63);
    for (auto _ : state) {
        e.call("PEFunction_BlockCopy");
        e.set(270, 0, 16);
        e.set(276, 0, 16);
        e.set(374, 0, 16);  // not a repeated paste: an undo entry each time
        e.call("PEFunction_BlockPaste");
    }
    state.SetItemsProcessed(state.iterations() * 200 * 64);
}
BENCHMARK(BM_CopyAndPasteWholePattern)->Unit(benchmark::kMicrosecond);

void BM_RollWholePattern(benchmark::State& state) {
    vl::PatternEditor e;
    fill(e);
    e.mark(0, 0, 199, 63);
    for (auto _ : state) e.call("PEFunction_RollDown");
    state.SetItemsProcessed(state.iterations() * 200 * 64);
}
BENCHMARK(BM_RollWholePattern)->Unit(benchmark::kMicrosecond);

void BM_ReorderTwoHundredPatterns(benchmark::State& state) {
    vl::PatternEditor blank;
    auto song = std::make_shared<vl::VlSong>(*blank.song);
    song->patterns.assign(200, vl::empty_pattern());
    song->orders.assign(256, 255);
    for (uint32_t i = 0; i < 200; ++i) song->orders[i] = static_cast<uint8_t>(199 - i);
    for (auto _ : state) {
        state.PauseTiming();
        vl::PatternEditor e;
        e.attach(song);
        state.ResumeTiming();
        e.reorder_orders();
    }
}
BENCHMARK(BM_ReorderTwoHundredPatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
