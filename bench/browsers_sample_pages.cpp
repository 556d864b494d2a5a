// Down held through a full listing of the sample pages: 620 entries (the
// scan's limit), every step a change check, a move and a panel refresh, on
// real WAV files. The page must keep up with the keyboard's repeat and more:
// at least 200 steps a second on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "browsers/module_browser.hpp"
#include "browsers/sample_pages.hpp"

namespace {

namespace fs = std::filesystem;

void DownThroughListing(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / "vl_bench_sample_pages";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = fs::path(VL_CORPUS_DIR) / "samples" / "wav" / "hydrogen-data__HandClap.wav";
    for (int i = 0; i < 618; ++i) {
        const fs::path to = dir / ("S" + std::to_string(1000 + i) + ".WAV");
        fs::copy_file(source, to);
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    }
    vl::ui::State view;
    auto editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded;
    std::string status;
    vl::ModuleBrowser browser(view, editor, loaded, status, {});
    vl::SamplePages pages(browser, {}, false);
    view.page = vl::ui::page_load_sample;
    browser.browser_path = dir;
    browser.scan_directory(false);
    while (!pages.directory.complete) pages.idle_step(false);
    if (view.file_names.size() != 620) state.SkipWithError("not a full listing");
    int64_t steps = 0;
    for (auto _ : state) {
        if (view.file_cursor + 1 >= view.file_names.size()) {
            state.PauseTiming();
            view.file_cursor = 0;
            pages.refresh();
            state.ResumeTiming();
        }
        pages.key(0x1D0, 0);
        ++steps;
    }
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}
BENCHMARK(DownThroughListing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
