// The pattern editor's packing on a full 200-row pattern: the store that
// counts, encodes and hands the stream to the song, the decode that loads it
// back, and one addition to the undo list.
#include <benchmark/benchmark.h>

#include "editor/pattern_editor.hpp"

namespace {

// Every cell of 200 x 64 filled; notes change each row, the other fields
// repeat per channel, so the stream stays under 65,535 bytes.
void fill_dense(vl::PatternEditor& e) {
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t at = r * 320 + c * 5;
            e.core.write(8, 0x9000, at, (r + c) % 120);
            e.core.write(8, 0x9000, at + 1, 1 + c % 99);
            e.core.write(8, 0x9000, at + 2, c % 3 ? 64 : 32);
            e.core.write(8, 0x9000, at + 3, 1 + c % 26);
            e.core.write(8, 0x9000, at + 4, c);
        }
    e.set(272, 199, 16);
}

void BM_StoreDensePattern(benchmark::State& state) {
    vl::PatternEditor e;
    fill_dense(e);
    std::size_t bytes = 0;
    for (auto _ : state) {
        e.call("PEFunction_StoreCurrentPattern");
        e.finish_store();
        bytes = e.song->patterns[0].packed.size();
    }
    state.counters["stream_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreDensePattern)->Unit(benchmark::kMicrosecond);

void BM_DecodeDensePattern(benchmark::State& state) {
    vl::PatternEditor e;
    fill_dense(e);
    e.call("PEFunction_StoreCurrentPattern");
    e.finish_store();
    for (auto _ : state) {
        e.core.ax = 0;
        e.call("Music_GetPattern");
        e.call("ClearEncodingInfo");
        e.core.ds = 0x8000;
        e.core.si = 0;
        e.call("DecodePattern");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeDensePattern)->Unit(benchmark::kMicrosecond);

// Past the tenth entry every addition also releases the oldest copy.
void BM_UndoAddition(benchmark::State& state) {
    vl::PatternEditor e;
    fill_dense(e);
    for (auto _ : state) {
        e.core.di = 9;
        e.call("PE_AddToUndoBuffer");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UndoAddition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
