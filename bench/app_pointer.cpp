// The plain skin's pointer moves over the pattern page at 640 x 400: each
// move puts back the pixels it covered and draws the pointer again, against
// the full render pass a move would cost if it repainted the page. The
// counters give the canvas pixels one move writes and one cell row's.
#include <benchmark/benchmark.h>

#include "app/window/software_pointer.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/state/state.hpp"

namespace {

void BM_PointerMoves1000(benchmark::State& bench) {
    vl::PatternEditor editor;
    vl::ui::State view;
    view.page = vl::ui::page_pattern;
    vl::ui::Canvas canvas;
    canvas.render(view, editor, editor.song.get());
    vl::SoftwarePointer pointer;
    pointer.draw(canvas, true, 0, 0, vl::MouseCursor::Type::arrow);
    std::size_t moves = 0;
    for (auto _ : bench) {
        for (int i = 0; i < 1000; ++i) {
            const int x = (i * 7) % canvas.width, y = 120 + (i * 3) % 200;
            benchmark::DoNotOptimize(pointer.move(canvas, true, x, y, vl::MouseCursor::Type::arrow));
        }
        moves += 1000;
    }
    bench.counters["pixels_per_move"] = double(pointer.pixels_written) / double(moves + 1);
    bench.counters["cell_row_pixels"] = double(canvas.width) * 8;
}
BENCHMARK(BM_PointerMoves1000);

void BM_PatternPageRender(benchmark::State& bench) {
    vl::PatternEditor editor;
    vl::ui::State view;
    view.page = vl::ui::page_pattern;
    vl::ui::Canvas canvas;
    for (auto _ : bench) {
        canvas.render(view, editor, editor.song.get());
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    bench.counters["pixels_per_render"] = double(canvas.width) * double(canvas.height);
}
BENCHMARK(BM_PatternPageRender);

}  // namespace

BENCHMARK_MAIN();
