// Player render speed on corpus modules: seconds of 44,100 Hz stereo output
// per second of one core, as the counter "x_realtime", with the most voices
// that sounded at once ("voices") and the module's channel count.
// Linear interpolation, output peak protection on, songs looping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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

void render_song(benchmark::State& state, std::shared_ptr<const VlSong> song) {
    std::vector<int16_t> out(2 * kBlock);
    uint32_t voices = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        SongPlayer player;
        player.output_protection = true;
        player.interpolation = audio::Interpolation::Linear;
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

const char* const kFiles[] = {
    "mod/tecnoballz-data__area1-game.mod",
    "mod/circuslinux-data__finally.mod",
    "mod/freedroid-data__starpaws.mod",
    "mod/tuxmath-data__game2.mod",
    "s3m/pachi-data__stage1.s3m",
    "s3m/penguin-command__icefront.s3m",
    "xm/pekka-kana-2-data__song01.xm",
    "xm/flobopuyo__strange_fear.xm",
    "xm/powermanga-data__music_game.zik",
    "xm/solarwolf__arg.xm",
};

int register_all() {
    const fs::path root = fs::path(VL_CORPUS_DIR) / "modules";
    for (const char* name : kFiles) {
        const fs::path p = root / name;
        if (!fs::exists(p)) continue;
        auto song = load(p);
        benchmark::RegisterBenchmark(("render/" + p.filename().string()).c_str(), render_song, song)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
