// Typing into the pattern editor: a note key through the whole key path
// (router, note entry, song copy) on a 200-row pattern, a full 200 x 64
// pattern stored through flush, and an undo restore of that pattern.
#include <benchmark/benchmark.h>

#include "editor/pattern_editor.hpp"

namespace {

// Every cell of 200 x 64 filled; notes change each row, the other fields
// repeat per channel, so the stream stays under 65,535 bytes.
void fill_dense(vl::PatternEditor& e) {
    std::vector<vl::PatternEditor::CellWrite> cells;
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            cells.push_back({r, c,
                             {static_cast<uint8_t>((r + c) % 120), static_cast<uint8_t>(1 + c % 99),
                              static_cast<uint8_t>(c % 3 ? 64 : 32), static_cast<uint8_t>(1 + c % 26),
                              static_cast<uint8_t>(c)}});
    e.write_cells(cells);
}

void BM_TypeNoteKey(benchmark::State& state) {
    vl::PatternEditor e;
    e.resize_pattern(200);
    e.set_option(1, 1);
    for (auto _ : state) {
        // Q: C-5, the cursor one row down; back to the top at the end.
        e.key_packet(0x110, 'q');
        if (e.row >= 199) e.row = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeNoteKey)->Unit(benchmark::kMicrosecond);

void BM_FlushFullPattern(benchmark::State& state) {
    vl::PatternEditor e;
    e.resize_pattern(200);
    fill_dense(e);
    std::size_t bytes = 0;
    for (auto _ : state) {
        e.flush();
        bytes = e.song->patterns[0].packed.size();
    }
    state.counters["stream_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlushFullPattern)->Unit(benchmark::kMicrosecond);

// Each restore adds the current pattern as a new entry and decodes the selected one.
void BM_UndoRestoreFullPattern(benchmark::State& state) {
    vl::PatternEditor e;
    e.resize_pattern(200);
    fill_dense(e);
    e.write_cells({{0, 0, {1, 1, 1, 1, 1}}});
    for (auto _ : state) e.undo(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UndoRestoreFullPattern)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
