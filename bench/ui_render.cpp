// Frames per second of the whole render pass on the plain 80x50 pattern page
// of a corpus song, one core, with the playback row moving each frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

std::shared_ptr<vl::VlSong> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return vl::load_song(bytes);
}

void BM_RenderPatternPage(benchmark::State& bench, const char* file, bool modern) {
    auto song = load(std::filesystem::path(VL_CORPUS_DIR) / "modules" / file);
    vl::PatternEditor editor;
    editor.attach(song);
    vl::ui::State state;
    state.page = vl::ui::page_pattern;
    state.modern = modern;
    state.playing = true;
    vl::ui::Canvas canvas;
    uint32_t frame = 0;
    for (auto _ : bench) {
        state.play_row = frame % 64;
        state.current_row = frame % 64;
        editor.top_row = int(frame % 64);
        canvas.render(state, editor, song.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
        ++frame;
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_RenderPatternPage, mod_plain, "mod/circuslinux-data__kaupunki.mod", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderPatternPage, s3m_plain, "s3m/pachi-data__stage1.s3m", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderPatternPage, s3m_modern, "s3m/pachi-data__stage1.s3m", true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
