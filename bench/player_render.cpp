// Player render speed on every corpus module: seconds of 44,100 Hz stereo
// output per second of one core, as the counter "x_realtime", with the most
// voices that sounded at once ("voices") and the module's channel count.
// Output peak protection on, songs looping; named render/<interpolation>/<song>
// for Linear, Cubic and Sinc8.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/song_player.hpp"
#include "song/song_import.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vl;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kSeconds = 20;

std::shared_ptr<const VlSong> load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return load_song(bytes);
}

uint32_t channels_of(const VlSong& song) {
    uint32_t used = 0;
    for (const VlPattern& p : song.patterns)
        for (std::size_t k = 0; k < p.cells.size(); ++k)
            if (p.cells[k] != empty_cell) used = std::max<uint32_t>(used, static_cast<uint32_t>(k % 64) + 1);
    return used;
}

void render_song(benchmark::State& state, const std::function<std::shared_ptr<const VlSong>()>& make,
                 audio::Interpolation mode) {
    // Loaded here, untimed, so that a filtered run (or a profile of one)
    // spends no time importing the songs it does not render.
    std::shared_ptr<const VlSong> song;
    try {
        song = make();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<int16_t> out(2 * kBlock);
    uint32_t voices = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        SongPlayer player;
        player.output_protection = true;
        player.interpolation = mode;
        player.start(song, {}, SongPlayer::Mode::song, {}, true);
        for (uint32_t done = 0; done < kSeconds * 44100; done += kBlock) {
            player.render(out.data(), kBlock);
            frames += kBlock;
            state.PauseTiming();
            voices = std::max(voices, player.display().audible);
            state.ResumeTiming();
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
    state.counters["voices"] = voices;
    state.counters["channels"] = channels_of(*song);
}

// 32 channels of looped samples, new notes every 4 rows across 5 octaves,
// so that 32 voices or more sound at once.
std::shared_ptr<const VlSong> many_voices_song() {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    h[44] = 1;
    h[48] = 128;
    h[49] = 48;
    h[50] = 6;
    h[51] = 125;
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        h[64 + c] = static_cast<uint8_t>(c * 2 % 65);
        h[128 + c] = 64;
    }
    for (int s = 0; s < 4; ++s) {
        VlSample sample;
        sample.header = default_sample_header();
        const uint32_t length = 4000 + 1000 * s;
        sample.header[18] = 0x11;
        sample.sixteen_bit = s % 2 == 0;
        for (int k = 0; k < 4; ++k) {
            sample.header[48 + k] = static_cast<uint8_t>(length >> (8 * k));
            sample.header[56 + k] = static_cast<uint8_t>(length >> (8 * k));
        }
        sample.pcm.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            sample.pcm[i] = static_cast<int16_t>((sample.sixteen_bit ? 8000 : 60) * std::sin(i * (s + 1) * 0.031));
        song->samples.push_back(sample);
    }
    VlPattern p;
    p.rows = 64;
    p.cells.assign(64 * 64, empty_cell);
    for (uint32_t r = 0; r < 64; r += 4)
        for (uint32_t c = 0; c < 32; ++c)
            p.cells[r * 64 + c] = {static_cast<uint8_t>(36 + (c * 7 + r) % 60), static_cast<uint8_t>(1 + c % 4), 48, 0, 0};
    std::vector<uint8_t> packed(8, 0);
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < 64; ++c) {
            const PatternCell& cell = p.cells[r * 64 + c];
            if (cell == empty_cell) continue;
            packed.insert(packed.end(), {static_cast<uint8_t>(0x81 + c), 7, cell[0], cell[1], cell[2]});
        }
        packed.push_back(0);
    }
    const std::size_t n = packed.size() - 8;
    packed[0] = static_cast<uint8_t>(n);
    packed[1] = static_cast<uint8_t>(n >> 8);
    packed[2] = 64;
    p.packed = packed;
    song->patterns.push_back(p);
    song->orders = {0};
    song->midi = default_midi_configuration();
    return song;
}

// The limiter alone, in pieces of 128 frames: a short peak every
// `gap` frames, quiet sound between, so that the envelope spends its time
// recovering (limiter/recovery/<gap>); with `gap` 0 the input stays under the
// threshold throughout (limiter/quiet).
void limiter(benchmark::State& state, uint32_t gap) {
    constexpr uint32_t kFrames = 1 << 20;
    std::vector<float> in(2 * std::size_t{kFrames});
    for (uint32_t k = 0; k < kFrames; ++k) {
        const bool peak = gap != 0 && k % gap < 16;
        const float v = peak ? 1.6f : 0.3f * std::sin(static_cast<float>(k) * 0.05f);
        in[2 * k] = v;
        in[2 * k + 1] = -v;
    }
    const auto song = many_voices_song();
    std::vector<float> work(2 * 128);
    std::vector<int16_t> pcm(2 * 128);
    uint64_t frames = 0;
    for (auto _ : state) {
        SongPlayer::State s(song, {}, SongPlayer::Mode::idle, {}, false);
        for (uint32_t at = 0; at < kFrames; at += 128) {
            std::copy_n(in.data() + 2 * std::size_t{at}, 256, work.data());
            s.limit(work.data(), 128, pcm.data());
            benchmark::DoNotOptimize(pcm.data());
        }
        frames += kFrames;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

int register_all() {
    benchmark::RegisterBenchmark("limiter/quiet", limiter, 0u)->Unit(benchmark::kMillisecond);
    for (const uint32_t gap : {44100u, 8192u})
        benchmark::RegisterBenchmark(("limiter/recovery/" + std::to_string(gap)).c_str(), limiter, gap)
            ->Unit(benchmark::kMillisecond);
    const audio::Interpolation modes[] = {audio::Interpolation::Linear, audio::Interpolation::Cubic,
                                          audio::Interpolation::Sinc8};
    std::vector<std::pair<std::string, std::function<std::shared_ptr<const VlSong>()>>> songs;
    songs.emplace_back("built_32_channels", many_voices_song);
    const fs::path root = fs::path(VL_CORPUS_DIR) / "modules";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const char* kind : {"mod", "s3m", "xm"})
        for (const auto& e : fs::directory_iterator(root / kind, ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) songs.emplace_back(p.filename().string(), [p] { return load(p); });
    for (audio::Interpolation mode : modes)
        for (const auto& [name, song] : songs) {
            std::string label = "render/";
            for (const char* c = audio::interpolation_name(mode); *c; ++c)
                label += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            benchmark::RegisterBenchmark((label + "/" + name).c_str(), render_song, song, mode)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
