// The catalog page on one core (taskset -c N): page 28 drawn over a listing of
// 500,000 entries with the cursor on its last row, and a frame of the pattern
// page in the adaptive layout at 1920 x 1080 while that listing is held in the
// screen state (the adaptive pass copies the whole state every frame), beside
// the same frame without it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

namespace oc = vl::online_catalog;

void fill_listing(vl::ui::State& state) {
    std::vector<std::string> folders;
    for (int i = 0; i < 200; ++i) folders.push_back("artist_" + std::to_string(i));
    std::vector<oc::Entry> entries(500'000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        oc::Entry& e = entries[i];
        e.id = std::to_string(i);
        e.file_name = "module_number_" + std::to_string(i) + ".xm";
        e.path = "songs/" + e.file_name;
        e.format = i % 7 == 0 ? "IT" : "XM";
        e.size = 1000 + i * 37;
        e.title = "Title " + std::to_string(i);
        e.authors = {"Author " + std::to_string(i % 997)};
    }
    state.catalog.set_listing(std::move(folders), std::move(entries));
    state.catalog.cursor = std::uint32_t(state.catalog.last_row());
    oc::ensure_visible(state.catalog);
    state.catalog.show_details = true;
}

void BM_CatalogPage(benchmark::State& bench) {
    auto song = std::make_shared<vl::VlSong>();
    vl::PatternEditor editor;
    vl::ui::State state;
    state.page = vl::ui::page_online_catalog;
    fill_listing(state);
    vl::ui::Canvas canvas;
    for (auto _ : bench) {
        canvas.render(state, editor, song.get());
        benchmark::DoNotOptimize(canvas.characters.data());
    }
    bench.counters["frames/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

void BM_PatternPageAdaptive(benchmark::State& bench, bool with_listing) {
    auto song = std::make_shared<vl::VlSong>();
    vl::PatternEditor editor;
    vl::ui::State state;
    state.page = vl::ui::page_pattern;
    if (with_listing) fill_listing(state);
    vl::ui::Canvas canvas;
    canvas.size(1920, 1080);
    for (auto _ : bench) {
        canvas.render(state, editor, song.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    bench.counters["frames/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CatalogPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternPageAdaptive, with_catalog_listing, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternPageAdaptive, without_listing, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
