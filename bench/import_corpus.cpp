// Importing the whole module corpus with vl::load_song (detection, importer,
// emulated pattern conversion, sample decoding and the normalising write and
// read): files per second and megabytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/error.hpp"
#include "song/song_import.hpp"

namespace {

struct Corpus {
    std::vector<std::vector<uint8_t>> files;
    double bytes = 0;
    Corpus() {
        const std::filesystem::path root = std::filesystem::path(VL_CORPUS_DIR) / "modules";
        for (const char* folder : {"mod", "s3m", "xm"}) {
            for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
                std::ifstream in(entry.path(), std::ios::binary);
                files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                bytes += static_cast<double>(files.back().size());
            }
        }
    }
};

const Corpus& corpus() {
    static const Corpus c;
    return c;
}

void BM_ImportCorpus(benchmark::State& state) {
    const Corpus& c = corpus();
    int64_t refused = 0;
    for (auto _ : state) {
        for (const auto& file : c.files) {
            try {
                benchmark::DoNotOptimize(vl::load_song(file, {}));
            } catch (const vl::CoreError&) {
                ++refused;  // a module the loader refuses still costs its reading
            }
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(c.files.size()) * iterations, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(c.bytes * iterations / 1e6, benchmark::Counter::kIsRate);
    state.counters["files"] = static_cast<double>(c.files.size());
    state.counters["refused"] = static_cast<double>(refused) / iterations;
}
BENCHMARK(BM_ImportCorpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
