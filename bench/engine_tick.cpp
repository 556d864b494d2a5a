// Engine ticks per second: the per-tick entry of the music engine on a
// machine set up the way the player sets it up, playing a built song of
// eight sample channels (notes every few rows, volume column in use) and two
// corpus modules, all looping forever.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/core.hpp"
#include "engine/audio.hpp"
#include "engine/engine_start.hpp"
#include "engine/effects.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"

namespace {

using namespace vl;
using namespace vl::audio;

// Builds a song that needs no corpus file: four looped samples, two 64-row patterns and an order
// list that plays pattern 0, then pattern 1. The Engine hands the tick only each pattern's packed
// stream, so cells and packed must describe the same pattern.
std::shared_ptr<VlSong> built_song() {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    h[48] = 128;
    h[50] = 6;
    h[51] = 125;
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    for (int s = 0; s < 4; ++s) {
        VlSample sample;
        sample.header = default_sample_header();
        const uint32_t length = 2000;
        sample.header[18] = 1 | 0x10;  // present, looped
        // Writes the length lowest byte first into two four-byte fields, at 48 and at 56: 2000 is
        // 0x7D0, so each field reads D0 07 00 00. Both must match the size of the pcm below.
        for (int k = 0; k < 4; ++k) {
            sample.header[48 + k] = static_cast<uint8_t>(length >> (8 * k));
            sample.header[56 + k] = static_cast<uint8_t>(length >> (8 * k));
        }
        sample.pcm.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            sample.pcm[i] = static_cast<int16_t>(100 * std::sin(i * (s + 1) * 0.05));
        song->samples.push_back(sample);
    }
    for (int p = 0; p < 2; ++p) {
        VlPattern pattern;
        pattern.rows = 64;
        pattern.cells.assign(64 * 64, empty_cell);
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t c = 0; c < 8; ++c) {
                // Row plus channel puts the notes on diagonals: of the eight channels two start a
                // note on each row and two others change volume, so the work is spread evenly over
                // the rows. Row 1, channel 3 of pattern 1 gets note 48 + (1 + 9 + 5) % 24 = 63,
                // instrument 4 and volume 35. Instruments count from 1 and must stay within the
                // four samples above.
                if ((r + c) % 4 == 0)
                    pattern.cells[r * 64 + c] = {static_cast<uint8_t>(48 + (r + 3 * c + 5 * p) % 24),
                                                 static_cast<uint8_t>(1 + c % 4), static_cast<uint8_t>(32 + c),
                                                 0, 0};
                else if ((r + c) % 4 == 2)
                    pattern.cells[r * 64 + c] = {253, 0, static_cast<uint8_t>(40 + r % 20), 0, 0};
            }
        // Packs only after the last cell is written, as later changes to the cells would not reach
        // the stream. The move on the next line then empties the local pattern.
        pattern.packed = song_import::pack_pattern(pattern.cells, 64);
        song->patterns.push_back(std::move(pattern));
    }
    song->orders = {0, 1};
    return song;
}

// The player's machine in short: installation, song segment, variables, hooks.
struct Engine {
    // Declared before core, which is constructed from it; members are initialised in the order of
    // their declaration.
    EmsMemory memory{256, 256, 0xD000};
    Core core{memory};
    std::shared_ptr<const VlSong> song;
    // The pattern whose stream now lies in the pattern segment. The first value is wider than the
    // 16-bit AX can hold, so the first request cannot match it and copies its pattern.
    uint32_t loaded = 0xFFFFFFFF;

    // Sets the registers first, since call_near in tick() relies on CS being the music segment.
    // The pattern hook captures this, so an Engine must stay where it was built and not be copied
    // or moved.
    explicit Engine(std::shared_ptr<const VlSong> s) : song(std::move(s)) {
        core.cs = core.ds = music_segment;
        core.es = song_segment_default;
        core.ss = 0x7000;
        core.sp = 0xFF00;
        install_tick_tables(core, music_segment);
        install_voices(core, music_segment);
        write_song_segment(core, *song);
        write_start_variables(core, *song, EngineStart{});
        const auto at = [](uint16_t off) { return FarAddress(music_segment, off); };
        // Calls to these four hooks end in empty routines, so the figure covers the engine's own
        // work and no output behind it.
        core.bind(at(ro::tempo_hook), Routine([](Core&) {}), 0);
        core.bind(at(ro::midi_byte_hook), Routine([](Core&) {}), 0);
        core.bind(at(effect_symbol("MIDITranslate")), Routine([](Core&) {}), 0);
        core.bind(at(ro::midi_update_hook), Routine([](Core&) {}), 0);
        // Takes the pattern number in AX and answers with DS:SI at the start of its packed stream.
        // The copy is made only when the number differs from the last one, so asking for the same
        // pattern again costs almost nothing. A number past the pattern list makes at() throw.
        core.bind(at(tick_symbol("Music_GetPattern")), Routine([this](Core& c) {
            if (loaded != c.ax) {
                const auto& packed = song->patterns.at(c.ax).packed;
                for (std::size_t k = 0; k < packed.size(); ++k)
                    c.write(8, pattern_data_segment, static_cast<uint32_t>(k), packed[k]);
                loaded = c.ax;
            }
            c.ds = pattern_data_segment;
            c.si = 0;
        }), 0);
        core.bind(at(tick_symbol("PE_GetCurrentPattern")), Routine([](Core& c) { c.ax = 0xFFFF; }), 0);
        core.bind(at(tick_symbol("Network_UpdatePatternIfIdle")), Routine([](Core&) {}), 0);
        // Clears the play mode, which run_ticks compares with 2 to tell whether the song still
        // plays after the ticks before timing.
        core.bind(at(tick_symbol("Music_Stop")), Routine([](Core& c) { c.write(16, music_segment, mv::play_mode, 0); }),
                  0);
    }

    void tick() {
        // Renewed for each tick, so that the allowance applies to a single tick and does not run
        // out over a long benchmark.
        core.reset_budget(1'000'000);
        core.call_near(ro::update_music);
    }
};

void run_ticks(benchmark::State& state, std::shared_ptr<const VlSong> song) {
    Engine engine(std::move(song));
    for (int i = 0; i < 200; ++i) engine.tick();  // voices sounding before timing
    unsigned playing = 0;
    // Bit 0 of the first word of a voice's record marks it as sounding, so the sum is the number
    // of voices in use.
    for (unsigned v = 0; v < vr::count; ++v) playing += engine.core.read(16, music_segment, vr::record(v)) & 1;
    if (playing == 0 || engine.core.read(16, music_segment, mv::play_mode) != 2) {
        state.SkipWithError("the built song does not play");
        return;
    }
    // Counted once after the 200 untimed ticks; the number of voices may change while the loop
    // runs.
    state.counters["voices"] = playing;
    for (auto _ : state) {
        engine.tick();
        benchmark::DoNotOptimize(engine.core.ax);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
void BM_EngineTickBuiltSong(benchmark::State& state) { run_ticks(state, built_song()); }
BENCHMARK(BM_EngineTickBuiltSong);

// The name is a path below the corpus's modules folder. Reading and importing happen here, before
// run_ticks starts its timed loop, so neither is part of the tick figure.
void BM_EngineTickCorpus(benchmark::State& state, const char* name) {
    std::ifstream in(std::string(VL_CORPUS_DIR) + "/modules/" + name, std::ios::binary);
    if (!in) {
        state.SkipWithError("corpus module missing");
        return;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    run_ticks(state, load_song(bytes));
}
BENCHMARK_CAPTURE(BM_EngineTickCorpus, s3m_icefront, "s3m/penguin-command__icefront.s3m");
BENCHMARK_CAPTURE(BM_EngineTickCorpus, xm_flobopuyo_game1, "xm/flobopuyo__flobopuyo_game1.xm");

}  // namespace

BENCHMARK_MAIN();
