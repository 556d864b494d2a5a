// The sample folder scan as the sample pages meet it: `begin` of a folder
// whose cache holds 620 entries, `begin` of a folder of 10,000 files (620
// listed, 10,000 stamps) fresh and from its cache, and one idle step on a WAV
// file, a module and an unknown file, each of which must fit in a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browsers/sample_directory.hpp"

namespace {

namespace fs = std::filesystem;

std::string ascii_label(const fs::path& p) {
    std::string out;
    for (char c : p.string()) out.push_back((unsigned char)c < 0x80 ? c : '?');
    return out;
}

// `count` small files named F00000.WAV.., made once per run.
fs::path folder_of(int count) {
    const fs::path d = fs::temp_directory_path() / ("vl_bench_sample_folder_" + std::to_string(count));
    static std::vector<int> made;
    if (std::find(made.begin(), made.end(), count) == made.end()) {
        made.push_back(count);
        fs::remove_all(d);
        fs::create_directories(d);
        const std::vector<char> bytes(64, 'x');
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d.WAV", i);
            std::ofstream(d / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    return d;
}

// Scans a folder to its end, so that its cache is written.
void complete(const fs::path& dir) {
    auto r = vl::SampleDirectory::begin(dir, ascii_label, true);
    while (!r.complete) vl::SampleDirectory::advance(r, 0, false, false);
}

void CachedBegin(benchmark::State& state) {
    const int count = int(state.range(0));
    const fs::path dir = folder_of(count);
    complete(dir);
    for (auto _ : state) {
        const auto r = vl::SampleDirectory::begin(dir, ascii_label, true);
        if (!r.complete || r.entries.size() != 620) state.SkipWithError("not a cached listing");
    }
}
BENCHMARK(CachedBegin)->Arg(618)->Arg(10000)->Unit(benchmark::kMillisecond);

void FreshBegin(benchmark::State& state) {
    const fs::path dir = folder_of(10000);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir / "CACHE.VLS");
        state.ResumeTiming();
        const auto r = vl::SampleDirectory::begin(dir, ascii_label, true);
        if (r.complete || r.entries.size() != 620 || r.stamps.size() != 10000) state.SkipWithError("not fresh");
    }
}
BENCHMARK(FreshBegin)->Unit(benchmark::kMillisecond);

// One step on the first file of a folder holding one real file.
void Step(benchmark::State& state, const std::string& source) {
    const fs::path dir = fs::temp_directory_path() / "vl_bench_sample_step";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(VL_CORPUS_DIR) + "/" + source, dir / fs::path(source).filename());
    auto first = vl::SampleDirectory::begin(dir, ascii_label, false);
    // The identifier is built on first use and kept for the folder's life.
    vl::SampleDirectory::read_header(first, 2);
    vl::SampleDirectory::inspect_header(first, 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto r = vl::SampleDirectory::begin(dir, ascii_label, false);
        r.metadata = first.metadata;
        state.ResumeTiming();
        if (!vl::SampleDirectory::advance(r, 1, false, false) || r.entries[2].row[88] == 0)
            state.SkipWithError("nothing identified");
    }
    fs::permissions(dir / fs::path(source).filename(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(dir);
}
BENCHMARK_CAPTURE(Step, wav, std::string("samples/wav/hydrogen-data__HandClap.wav"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Step, module, std::string("modules/xm/bomberclone-data__zb-tnt.xm"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Step, unknown, std::string("deflate/text-corpus/golang-github-klauspost-compress-dev__Mark.Twain-Tom.Sawyer.txt"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
