// The demo renderer at a 1,920 x 1,080 target (a 482 x 271 frame) on one
// core: each scene on its own, and the cross-fade from the plasma into the
// horizon, whose terrain is marched while it fades in. Every frame gets new
// audio, so nothing comes from the cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "app/window/demo_renderer.hpp"

namespace {

vl::DemoRenderer::Input sound(uint64_t serial) {
    vl::DemoRenderer::Input in;
    in.serial = serial;
    in.width = 1920;
    in.height = 1080;
    in.row_counter = int32_t(serial / 8);
    in.pitch_centre = 0.5f;
    in.pitch_spread = 0.2f;
    for (int i = 0; i < 2048; ++i) {
        const double t = (double(serial) * 1470 + i) / 44100.0;
        in.scope[0][i] = int16_t(9000 * std::sin(2 * std::numbers::pi * 110 * t) * (1 + std::sin(t * 7)) / 2);
        in.scope[1][i] = int16_t(7000 * std::sin(2 * std::numbers::pi * 2200 * t));
    }
    return in;
}

void BM_DemoScene1080(benchmark::State& bench, int scene) {
    vl::DemoRenderer r;
    uint64_t serial = 0;
    double t = 0;
    for (auto _ : bench) {
        vl::DemoRenderer::Input in = sound(++serial);
        in.scene = scene;
        benchmark::DoNotOptimize(r.render(in, t += 1.0 / 30));
    }
    bench.counters["frames/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

// A fixed switch does not fade, so the fade is made by hand: the plasma is
// the scene being left and the horizon the one coming in, 1.1 s into 2.2 s.
void BM_DemoFadeIntoHorizon1080(benchmark::State& bench) {
    vl::DemoRenderer r;
    uint64_t serial = 0;
    double t = 0;
    for (auto _ : bench) {
        vl::DemoRenderer::State& s = r.state();
        s.previous_scene = 0;
        s.scene = 1;
        s.switch_time = s.now - 1.1;
        vl::DemoRenderer::Input in = sound(++serial);
        in.scene = -1;
        benchmark::DoNotOptimize(r.render(in, t += 1.0 / 30));
    }
    bench.counters["frames/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DemoScene1080, plasma, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoScene1080, horizon, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoScene1080, tunnel, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoScene1080, orbit_cells, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFadeIntoHorizon1080)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
