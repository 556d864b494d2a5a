// The document session's observe over a largest song: 200 patterns of 200
// rows, 99 instruments and 99 samples holding 0, 16 or 200 MiB of frames in
// all, and a whole "song.summary" request through the dispatcher over the
// same songs. Every automation request pays one to three observes; they must
// stay above 10 a second on one core, whatever the samples hold.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "editor/pattern_editor.hpp"

namespace {

std::shared_ptr<vl::VlSong> largest_song(std::size_t frame_mib) {
    auto song = std::make_shared<vl::VlSong>();
    song->title = "largest";
    song->message.assign(8000, 'm');
    song->header = {};
    song->orders.assign(256, 0);
    song->midi = vl::default_midi_configuration();
    for (uint32_t p = 0; p < 200; ++p) {
        vl::VlPattern pattern = vl::blank_pattern(200);
        for (std::size_t i = 0; i < pattern.cells.size(); ++i)
            pattern.cells[i] = {static_cast<uint8_t>(i % 120), static_cast<uint8_t>(1 + p % 99), 64, 0, 0};
        song->patterns.push_back(std::move(pattern));
    }
    song->instruments.assign(99, vl::default_instrument_record());
    const std::size_t total_frames = frame_mib * 1024 * 1024 / 2;
    for (std::size_t s = 0; s < 99; ++s) {
        vl::VlSample sample;
        sample.header = vl::default_sample_header();
        sample.sixteen_bit = true;
        {
            const std::size_t frames = total_frames / 99 + (s < total_frames % 99 ? 1 : 0);
            sample.pcm.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) sample.pcm[i] = static_cast<int16_t>(i * 31 + s);
        }
        song->samples.push_back(std::move(sample));
    }
    return song;
}

void BM_ObserveLargestSong(benchmark::State& state) {
    const auto frame_mib = static_cast<std::size_t>(state.range(0));
    vl::PatternEditor editor;
    editor.song = largest_song(frame_mib);
    vl::automation::DocumentSession session;
    for (auto _ : state) {
        session.observe(editor);
        benchmark::DoNotOptimize(session.observed_hash);
    }
    state.counters["observes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ObserveLargestSong)->ArgName("frame_mib")->Arg(0)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

// One read request from text to text, as the pipe hands it over.
void BM_SummaryRequest(benchmark::State& state) {
    const auto frame_mib = static_cast<std::size_t>(state.range(0));
    vl::PatternEditor editor;
    editor.song = largest_song(frame_mib);
    vl::automation::DocumentSession session;
    vl::automation::IpcDispatcher dispatcher(editor, session, "bench", nullptr);
    const std::string request = "{\"api_version\":1,\"method\":\"song.summary\",\"instance_id\":\"bench\","
                                "\"document_id\":\"" + std::to_string(session.document_id) + "\",\"params\":{}}";
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.handle_text(request));
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SummaryRequest)->ArgName("frame_mib")->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
