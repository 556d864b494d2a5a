// Voice-frames mixed per second: 32 voices of looped 16-bit samples, rendered
// the way the player renders (128-frame pieces, 16-bit and float output), for
// each interpolation mode, filtered and unfiltered; and 8-bit samples played
// below the output rate, as modules mostly play them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/core.hpp"
#include "core/ems.hpp"
#include "player/mixer.hpp"

namespace {

constexpr uint16_t kMusic = 0x2000;
constexpr uint32_t kVoices = 32;
constexpr uint32_t kPiece = 128;

// Sets up everything a render needs: the samples go into the mixer itself, while the voice and
// channel records are written into the emulated music segment, where the mixer reads them through
// core. One rig serves one benchmark run.
struct Rig {
    vl::EmsMemory memory{256, 256, 0xD000};
    vl::Core core{memory};
    std::unique_ptr<vl::audio::Mixer> mixer = std::make_unique<vl::audio::Mixer>(44100);
    // Two values for each frame, left and right, so a piece of 128 frames needs 256 entries in
    // either buffer.
    std::vector<int16_t> out16 = std::vector<int16_t>(2 * kPiece);
    std::vector<float> outf = std::vector<float>(2 * kPiece);

    Rig(vl::audio::Interpolation mode, bool filtered, bool scope, bool eight = false) {
        mixer->interpolation = mode;
        mixer->volume_ramp = true;
        mixer->mix_volume = 48;
        // The scope buffer exists only when asked for, so the other benchmarks do not pay for the
        // capture.
        if (scope) {
            mixer->scope = std::make_unique<vl::audio::ScopeBuffer>();
            mixer->scope_capture = true;
        }
        for (uint32_t s = 0; s < 8; ++s) {
            std::vector<int16_t> pcm(20000 + 3000 * s);
            // The two sines add up to at most 15000, which fits 16 bits; divided by 256 that is
            // about 58, inside the signed 8-bit range.
            const double scale = eight ? 1.0 / 256 : 1.0;
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<int16_t>(
                    scale * (12000 * std::sin(0.01 * (s + 1) * i) + 3000 * std::sin(0.37 * i)));
            mixer->set_sample(s, vl::audio::SamplePCM{!eight, std::move(pcm)});
        }
        core.write(16, kMusic, 302, 256);
        // The 64 channel records are 80 bytes each from 0x1000 and end at 0x2400, well below the
        // voice records at 0x5000. Byte 32 of each holds the channel's own number.
        for (uint32_t c = 0; c < 64; ++c) core.write(8, kMusic, 0x1000 + 80 * c + 32, c);
        for (uint32_t v = 0; v < kVoices; ++v) {
            const uint32_t base = 0x5000 + 128 * v;
            // Four voices share each sample: voices 1, 9, 17 and 25 all play sample 1.
            const uint32_t sample = v % 8;
            // Must stay the same formula as the size of pcm above. Sample 1 has 23000 frames in
            // both places; a greater length here would reach past the sample's data.
            const uint32_t length = 20000 + 3000 * sample;
            core.write(16, kMusic, base + 0, 0x0001 | 0x0100 | 0x0020 | 0x8000);
            core.write(8, kMusic, base + 10, 8);
            // between about half and twice the rate (8-bit: a fifth and the
            // rate), never a whole ratio
            core.write(32, kMusic, base + 16, eight ? 8000 + 1100 * v + 17 : 22050 + 1733 * v + 17);
            core.write(8, kMusic, base + 54, sample);
            // Scatters the values over 0 to 64: voice 9 gets 63 and voice 10 gets 70 % 65 = 5.
            core.write(8, kMusic, base + 55, (v * 7) % 65);
            // The offset of a channel record written above; voice v belongs to channel v, so no
            // two voices share one.
            core.write(16, kMusic, base + 56, 0x1000 + 80 * v);
            core.write(8, kMusic, base + 58, v);
            core.write(8, kMusic, base + 62, 255);
            core.write(32, kMusic, base + 64, 1000);
            core.write(32, kMusic, base + 68, length);
            core.write(16, kMusic, base + 74, 200 + v);
            core.write(8, kMusic, base + 91, 127);
            // Each voice gets its own pair of filter values, so no two voices run the same filter.
            if (filtered) mixer->set_filter(v, 40 + v, 10 + v);
        }
        // Renders one piece before any timing, so that work done only on the first render stays
        // out of the figures.
        frame();
    }
    // Nothing is reset between calls, so each piece starts from the state the last one left in the
    // mixer and in core.
    void frame() { mixer->render_float(core, kMusic, outf.data(), kPiece, out16.data()); }
};

void run(benchmark::State& state, vl::audio::Interpolation mode, bool filtered, bool scope = false,
         bool eight = false) {
    Rig rig(mode, filtered, scope, eight);
    for (auto _ : state) {
        rig.frame();
        benchmark::DoNotOptimize(rig.outf.data());
    }
    // One iteration mixes 32 x 128 = 4,096 voice-frames, which makes the figure independent of the
    // piece size.
    state.counters["voice_frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kPiece, benchmark::Counter::kIsRate);
    // A piece lasts 128 / 44100 s, about 2.9 ms, so roughly 345 pieces a second would be a value
    // of 1.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPiece / 44100.0,
                                                      benchmark::Counter::kIsRate);
}

using I = vl::audio::Interpolation;
// BENCHMARK registers a function that takes only the state and reports it under its own name,
// hence one small wrapper for each set of arguments.
void Nearest(benchmark::State& s) { run(s, I::Nearest, false); }
void Linear(benchmark::State& s) { run(s, I::Linear, false); }
void Cubic(benchmark::State& s) { run(s, I::Cubic, false); }
void Sinc8(benchmark::State& s) { run(s, I::Sinc8, false); }
void NearestFiltered(benchmark::State& s) { run(s, I::Nearest, true); }
void LinearFiltered(benchmark::State& s) { run(s, I::Linear, true); }
void CubicFiltered(benchmark::State& s) { run(s, I::Cubic, true); }
void Sinc8Filtered(benchmark::State& s) { run(s, I::Sinc8, true); }
void LinearWithScopes(benchmark::State& s) { run(s, I::Linear, false, true); }
void Linear8Bit(benchmark::State& s) { run(s, I::Linear, false, false, true); }

// The same voices one step at a time, for comparison.
void LinearStepByStep(benchmark::State& state) {
    Rig rig(I::Linear, false, false);
    // Set after the constructor, so the rig's untimed first piece still used the usual kernels;
    // only the timed pieces go step by step.
    rig.mixer->step_by_step_kernels = true;
    for (auto _ : state) {
        rig.frame();
        benchmark::DoNotOptimize(rig.outf.data());
    }
    // The same measure as in run(), so this result can be set directly against that of Linear.
    state.counters["voice_frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kPiece, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Nearest);
BENCHMARK(Linear);
BENCHMARK(Cubic);
BENCHMARK(Sinc8);
BENCHMARK(NearestFiltered);
BENCHMARK(LinearFiltered);
BENCHMARK(CubicFiltered);
BENCHMARK(Sinc8Filtered);
BENCHMARK(LinearWithScopes);
BENCHMARK(Linear8Bit);
BENCHMARK(LinearStepByStep);

BENCHMARK_MAIN();
