// The playback host's audio-thread path per 128-frame piece with the real
// player, on a 32-voice module built from corpus samples and on corpus songs:
// a block reported done is completed (meters, loudness, scope rings, audible
// position) and rendered again. The device is
// a stand-in that owns the blocks and reports them played on request; the host
// runs unthreaded so that the measured thread is the one doing the work.
// Counters: "budget_share" is the time per piece over the 2.9 ms a piece lasts
// at 44,100 Hz (the aim is below 0.05); "voices" the most voices heard at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "devices/windows_audio.hpp"
#include "song/song_import.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vl;

constexpr uint32_t kPiece = 128;
constexpr uint32_t kBlocks = 3;

class BenchOutput final : public AudioOutput {
public:
    const char* backend_name() const override { return "bench"; }
    std::vector<Device> enumerate() override { return {}; }
    Format open(const std::string&, Format f, uint64_t, uint32_t) override { return f; }
    void pause() override {}
    void restart() override {}
    void reset() override {}
    void close() override {}
    uint32_t block_count() const override { return kBlocks; }
    uint32_t block_frames() const override { return kPiece; }
    int16_t* block_pcm(uint32_t i) override { return pcm_[i].data(); }
    void prepare_block(uint32_t) override {}
    void submit_block(uint32_t i) override { done_[i] = false; }
    void complete_block(uint32_t) override {}
    bool block_done(uint32_t i) override { return done_[i]; }
    int32_t block_index(uintptr_t token) const override {
        return token >= 1 && token <= kBlocks ? static_cast<int32_t>(token - 1) : -1;
    }
    uintptr_t token(uint32_t i) const override { return i + 1; }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(this); }
    uint64_t played_frames() override { return played_; }
    std::string describe() const override { return "bench output"; }

    void play(uint32_t i) {
        done_[i] = true;
        played_ += kPiece;
    }

private:
    std::vector<int16_t> pcm_[kBlocks] = {std::vector<int16_t>(2 * kPiece), std::vector<int16_t>(2 * kPiece),
                                          std::vector<int16_t>(2 * kPiece)};
    bool done_[kBlocks] = {};
    uint64_t played_ = 0;
};

// The host reads nothing from this editor: its song is not the playing one, so
// the document sync of the UI side returns at once.
class NoEditor final : public HostEditor {
public:
    std::shared_ptr<VlSong> song() const override { return nullptr; }
    uint32_t current_pattern() const override { return pattern; }
    uint32_t global_volume() const override { return 128; }
    void set_heard(uint32_t, uint32_t) override {}
    bool has_previews() const override { return false; }
    std::vector<HostPreview> take_previews() override { return {}; }
    std::vector<HostPlaybackControl> take_playback_controls() override { return {}; }
    uint32_t pattern = 0;  // the pattern the song starts in
};

// The 32-voice module that tests/devices/fixtures/host_32_voices.py writes into
// the build tree's test data (ctest -L devices runs it): $VL_TEST_DATA, or the
// testdata folder beside this program's folder.
fs::path full_load_module() {
    const char* data = std::getenv("VL_TEST_DATA");
    const fs::path dir = data ? fs::path(data) : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "testdata";
    return dir / "devices" / "host_32_voices.mod";
}

std::shared_ptr<const VlSong> load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return load_song(bytes);
}

// With `live` a live MIDI route is installed, as while a keyboard is open: the
// player then mixes only up to each piece the host asks for.
void host_piece(benchmark::State& state, const fs::path& path, bool live) {
    if (!fs::exists(path)) {
        state.SkipWithError(("missing " + path.string() + " (run ctest -L devices once)").c_str());
        return;
    }
    const std::shared_ptr<const VlSong> song = load(path);
    WindowsAudio host(false);
    BenchOutput* output = nullptr;
    host.use_output_factory([&] {
        auto device = std::make_unique<BenchOutput>();
        output = device.get();
        return device;
    });
    host.set_interpolation(audio::Interpolation::Linear);
    host.set_output_protection(true);
    NoEditor editor;
    editor.pattern = song->orders.empty() ? 0 : song->orders[0];
    host.start(nullptr, editor, 0, song, SongPlayer::Mode::song, 0);
    if (live) {
        LiveMidiRoute route;
        route.mode = 1;
        route.enabled = true;
        host.configure_live_midi(nullptr, editor, route);
    }
    uint32_t next = 0;
    uint32_t voices = 0;
    uint64_t pieces = 0;
    for (auto _ : state) {
        output->play(next);
        host.poll_completed(editor);
        next = (next + 1) % kBlocks;
        ++pieces;
        if ((pieces & 63) == 0) {
            state.PauseTiming();
            std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
            voices = std::max(voices, host.audible_display.audible);
            state.ResumeTiming();
        }
    }
    state.counters["budget_share"] = benchmark::Counter(
        static_cast<double>(pieces) * (kPiece / 44100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = voices;
}

const fs::path corpus = fs::path(VL_CORPUS_DIR) / "modules";
BENCHMARK_CAPTURE(host_piece, voices32_mod, full_load_module(), false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(host_piece, voices32_mod_live_input, full_load_module(), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(host_piece, bigboss_xm, corpus / "xm/pekka-kana-2-data__bigboss.xm", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(host_piece, congratulations_xm, corpus / "xm/powermanga-data__music_congratulations.zik", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(host_piece, ritam_s3m, corpus / "s3m/njam-data__ritam.s3m", false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
