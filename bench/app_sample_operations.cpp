// Whole-sample edits of the sample list page on the largest samples a slot
// can hold (4,177,920 8-bit or 2,088,960 16-bit frames): frames per second of
// each edit, the copy of the slot included, on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/pages/sample_operations.hpp"
#include "editor/pattern_editor.hpp"

namespace {

using Ops = vl::SampleOperations;

// Builds a full slot of noise from a fixed seed, so each run edits the same frames, with the
// length and loop fields in the header matching the data.
vl::VlSample largest(bool sixteen) {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    s.sixteen_bit = sixteen;
    const uint32_t frames = sixteen ? Ops::max_frames_16 : Ops::max_frames_8;
    s.pcm.resize(frames);
    uint32_t x = 52;
    for (int16_t& v : s.pcm) {
        x = x * 1664525u + 1013904223u;
        // An 8-bit frame takes the top byte of x, sign-extended into the 16-bit element, so it
        // stays within -128 to 127.
        v = sixteen ? int16_t(x >> 16) : int16_t(int8_t(x >> 24));
    }
    // The length is stored low byte first: 4,177,920 frames (0x3FC000) become 00 C0 3F 00.
    for (unsigned i = 0; i < 4; ++i) s.header[48 + i] = uint8_t(frames >> (8 * i));
    s.header[18] = sixteen ? 0x13 : 0x11;
    // The loop leaves frames on both sides, so both cuts have something to remove: at 8 bits it
    // runs from 1,044,480 to 4,176,920.
    const uint32_t begin = frames / 4, end = frames - 1000;
    for (unsigned i = 0; i < 4; ++i) {
        s.header[52 + i] = uint8_t(begin >> (8 * i));
        s.header[56 + i] = uint8_t(end >> (8 * i));
    }
    return s;
}

void BM_Apply(benchmark::State& bench, Ops::Op op, bool sixteen) {
    vl::PatternEditor editor;
    const vl::VlSample original = largest(sixteen);
    const unsigned frames = unsigned(original.pcm.size());
    unsigned value = 100;
    if (op == Ops::amplify) value = 150;
    // The new length is slightly shorter, which keeps it within the slot's limit: 2,088,960 frames
    // become 2,076,615.
    if (op == Ops::resize_interpolated || op == Ops::resize_plain) value = frames - 12345;
    editor.song->samples.assign(1, original);
    for (auto _ : bench) {
        bench.PauseTiming();
        // Edits change the slot in place, so without this untimed restore a second resize or cut
        // would start from an already edited sample.
        editor.song->samples[0] = original;
        bench.ResumeTiming();
        Ops::apply(editor, 0, op, value);
        benchmark::DoNotOptimize(editor.song->samples[0].pcm.data());
    }
    // Counts the frames before the edit, even for operations that shorten the sample.
    bench.SetItemsProcessed(int64_t(bench.iterations()) * frames);
}

void register_all() {
    const std::pair<const char*, Ops::Op> ops[] = {
        {"reverse", Ops::reverse},
        {"centre", Ops::centre},
        {"invert", Ops::invert},
        {"toggle_sign", Ops::toggle_sign},
        {"convert_width", Ops::convert_width},
        {"amplify", Ops::amplify},
        {"resize_interpolated", Ops::resize_interpolated},
        {"resize_plain", Ops::resize_plain},
        {"reinterpret_width", Ops::reinterpret_width},
        {"cut_before_loop", Ops::cut_before_loop},
        {"cut_after_loop", Ops::cut_after_loop},
        {"clear", Ops::clear},
    };
    // Twelve operations at two widths give 24 benchmarks, named like BM_Apply/reverse/8bit.
    for (const auto& [name, op] : ops)
        for (bool sixteen : {false, true})
            benchmark::RegisterBenchmark((std::string("BM_Apply/") + name + (sixteen ? "/16bit" : "/8bit")).c_str(),
                                         BM_Apply, op, sixteen)
                ->Unit(benchmark::kMillisecond);
}

// Initialising this constant registers the benchmarks before main runs them.
const int registered = (register_all(), 0);

}  // namespace

BENCHMARK_MAIN();
