// Frames per second of the high-resolution skin's frame on the font-less
// buffer surface: the modern pattern page of a corpus song at 1920 x 1080 with
// the modern header, its output meters and the mix-volume fader, one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_frame.hpp"
#include "ui/state/page_states.hpp"
#include "ui/state/state.hpp"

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

// The Info page's Scopes view with 64 playing channels: a grid of 64 traces.
void BM_SkinFrameScopes64(benchmark::State& bench) {
    const vl::ui::Viewport v = vl::ui::Viewport::hi_res(1920, 1080, 0, true);
    vl::ui::Canvas canvas;
    canvas.width = v.canvas_width;
    canvas.height = v.canvas_height;
    canvas.pixels.assign(std::size_t(canvas.width) * canvas.height, 0);
    canvas.attributes.assign(std::size_t(canvas.width / 8) * (canvas.height / 8), 0);
    canvas.characters.assign(std::size_t(canvas.width / 8) * (canvas.height / 8), 32);
    canvas.modern = true;
    auto scopes = std::make_shared<vl::audio::ChannelScopeFrame>();
    for (int c = 0; c < 64; ++c) {
        scopes->peak[c] = scopes->hold[c] = 0.05f + 0.01f * float(c);
        for (int f = 0; f < 2048; ++f) {
            const double x = std::sin(0.01 * (c + 3) * f + c);
            scopes->ring[c][f][0] = int16_t(9000 * x);
            scopes->ring[c][f][1] = int16_t(-7000 * x);
        }
    }
    scopes->write_position = 333;
    scopes->sequence = 1;
    canvas.channel_scopes = scopes;
    canvas.playing = true;
    canvas.info_visual_mode = 1;
    vl::ui::Canvas::InfoPanel panel;
    panel.top = 16;
    panel.bottom = canvas.height - 8;
    panel.split = 392;
    panel.visual_left = 400;
    panel.visual_right = canvas.width - 140;
    panel.side_left = canvas.width - 128;
    panel.side_right = canvas.width - 16;
    for (int c = 0; c < 64; ++c) {
        vl::ui::Canvas::InfoRow row;
        row.channel = c;
        row.pan = 32;
        row.active = 1;
        row.name = "Channel voice";
        row.channel_volume = 64;
        row.selected = c == 5;
        panel.rows.push_back(row);
    }
    canvas.info_panels.push_back(panel);
    const auto m = vl::ui::skin::metrics_for(v, canvas.width, canvas.height);
    vl::ui::skin::BufferSurface surface(1920, 1080, vl::ui::skin::buffer_metrics(m));
    vl::ui::skin::SkinState st;
    for (auto _ : bench) {
        vl::ui::skin::draw_frame(surface, 1920, 1080, canvas, v, st, 0);
        benchmark::DoNotOptimize(surface.pixels.data());
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

// The instrument page's volume envelope graph at 1920 x 1080: 25 nodes with
// sustain and loop, and 32 voices playing through it. (bench/view_timing.py
// times the same graph in the running program.)
void BM_SkinFrameEnvelope(benchmark::State& bench) {
    vl::ui::Canvas canvas;
    canvas.palette = vl::palette_presets[2].colours;
    canvas.fill(0, 0, 640, 400, 2);
    canvas.modern = true;
    auto& e = canvas.envelope_view;
    e.x = 64;
    e.y = 80;
    e.width = 512;
    e.height = 256;
    e.kind = 1;
    e.tick_span = 600;
    e.selected_node = 3;
    const std::size_t at = 304;
    e.record[at] = 0x07;  // on, loop, sustain loop
    e.record[at + 1] = 25;
    e.record[at + 2] = 4;
    e.record[at + 3] = 12;
    e.record[at + 4] = 6;
    e.record[at + 5] = 8;
    for (int j = 0; j < 25; ++j) {
        const int tick = 24 * j;
        e.record[at + 6 + 3 * j] = uint8_t(32 + 31 * std::sin(0.5 * j));
        e.record[at + 7 + 3 * j] = uint8_t(tick & 0xFF);
        e.record[at + 8 + 3 * j] = uint8_t(tick >> 8);
    }
    e.instrument_index = 0;
    for (int k = 0; k < 32; ++k) {
        auto& voice = e.voices[std::size_t(k)];
        voice.flags = 1u | 1u << 12;  // playing, its volume envelope on
        voice.instrument = 1;
        voice.position[0] = voice.position[1] = voice.position[2] = 1 + 17 * k;
    }
    const vl::ui::Viewport v = vl::ui::Viewport::hi_res(1920, 1080, 0, false);
    const auto m = vl::ui::skin::metrics_for(v, canvas.width, canvas.height);
    vl::ui::skin::BufferSurface surface(1920, 1080, vl::ui::skin::buffer_metrics(m));
    vl::ui::skin::SkinState st;
    for (auto _ : bench) {
        vl::ui::skin::draw_frame(surface, 1920, 1080, canvas, v, st, 0);
        benchmark::DoNotOptimize(surface.pixels.data());
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SkinFramePatternPage, s3m_modern, "s3m/pachi-data__stage1.s3m")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinFrameScopes64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinFrameEnvelope)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
