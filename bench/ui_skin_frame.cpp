// Frames per second of the high-resolution skin's frame on the font-less
// buffer surface: the modern pattern page of a corpus song at 1920 x 1080 with
// the modern header, its output meters and the mix-volume fader, one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/canvas.hpp"
#include "ui/skin_buffer.hpp"
#include "ui/skin_frame.hpp"
#include "ui/state.hpp"

namespace {

std::shared_ptr<vl::VlSong> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return vl::load_song(bytes);
}

void BM_SkinFramePatternPage(benchmark::State& bench, const char* file) {
    auto song = load(std::filesystem::path(VL_CORPUS_DIR) / "modules" / file);
    vl::PatternEditor editor;
    editor.attach(song);
    vl::ui::State state;
    state.page = vl::ui::page_pattern;
    state.modern = true;
    state.playing = true;
    vl::ui::Canvas canvas;
    canvas.render(state, editor, song.get());
    auto& h = canvas.header_presentation;
    h.shown = true;
    h.title = "stage one";
    h.file = "stage1.s3m";
    h.sample = "Sample 01 kick";
    h.order = "000";
    h.pattern = "001";
    h.row = "017";
    h.speed_tempo = "6/125";
    h.octave = "4";
    h.time = "0:00:12";
    h.memory = "Free 2048k";
    canvas.header_extras.width = 1;
    canvas.header_extras.meters.peak = {0.7f, 0.4f};
    canvas.header_extras.meters.hold = {0.8f, 0.5f};
    canvas.header_extras.meters.loudness_valid = true;
    canvas.header_extras.meters.loudness = -14.0f;
    canvas.header_band = {488, 8, 632, 16, 96};
    const vl::ui::Viewport v = vl::ui::Viewport::hi_res(1920, 1080, 0, false);
    const auto m = vl::ui::skin::metrics_for(v, canvas.width, canvas.height);
    vl::ui::skin::BufferSurface surface(1920, 1080, vl::ui::skin::buffer_metrics(m));
    vl::ui::skin::SkinState st;
    int64_t now = 0;
    for (auto _ : bench) {
        vl::ui::skin::draw_frame(surface, 1920, 1080, canvas, v, st, now);
        benchmark::DoNotOptimize(surface.pixels.data());
        now += 16'000'000;
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SkinFramePatternPage, s3m_modern, "s3m/pachi-data__stage1.s3m")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
