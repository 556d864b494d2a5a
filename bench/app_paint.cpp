// The paint road's portable share per frame at a 1,920 x 1,080 client: the
// view's refresh from the playback host and the render pass into the canvas
// that the window's viewport asks for (plain adaptive, and the hi-res skin's
// canvas), with the frame kept as the last good one. The present (margin
// bands and StretchDIBits) is Win32 and is timed by bench/paint_timing.py.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "player/channel_scope.hpp"
#include "song/song_import.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

std::shared_ptr<vl::VlSong> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return vl::load_song(bytes);
}

void BM_PaintFrame1080(benchmark::State& bench, bool hi_res, vl::ui::Page page) {
    auto song = load(std::filesystem::path(VL_CORPUS_DIR) / "modules" / "s3m/pachi-data__stage1.s3m");
    vl::PatternEditor editor;
    editor.attach(song);
    vl::WindowsAudio output(false);
    vl::ui::State view;
    view.page = page;
    vl::ui::Canvas canvas;
    const vl::ui::Viewport viewport = vl::shell::choose_viewport(1920, 1080, {hi_res, false, true, 0});
    canvas.size(viewport.canvas_width, viewport.canvas_height);
    vl::shell::layout_editor(editor, view, hi_res, true, canvas.columns(), canvas.rows());
    std::shared_ptr<vl::audio::ChannelScopeFrame> scopes;
    std::vector<uint32_t> last_good;
    uint64_t now = 0;
    for (auto _ : bench) {
        now += 16;
        editor.top_row = int((now / 16) % 64);
        vl::shell::refresh_view(view, output, editor, {hi_res, song.get(), true, now, 0}, scopes);
        canvas.render(view, editor, song.get());
        last_good.assign(canvas.pixels.begin(), canvas.pixels.end());
        benchmark::DoNotOptimize(last_good.data());
    }
    bench.counters["canvas_width"] = viewport.canvas_width;
    bench.counters["canvas_height"] = viewport.canvas_height;
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PaintFrame1080, plain_pattern, false, vl::ui::page_pattern)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaintFrame1080, hi_res_canvas_pattern, true, vl::ui::page_pattern)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaintFrame1080, plain_info, false, vl::ui::page_info)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaintFrame1080, hi_res_canvas_info, true, vl::ui::page_info)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
