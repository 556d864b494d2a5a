// Reading the largest add-on package the format allows in content: four files of 64 MiB,
// 256 MiB in all. The install command reads it on the UI thread, so the figure is one core's:
// each file copied once and hashed once, bytes per second over the whole package.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "addons/package.hpp"

namespace {

std::vector<uint8_t> largest_package() {
    std::mt19937_64 rng(66);
    std::vector<vl::addons::PackageFile> files;
    files.push_back({"main.lua", {'r', 'e', 't', 'u', 'r', 'n', '\n'}});
    for (int i = 0; i < 4; ++i) {
        vl::addons::PackageFile f;
        f.path = "samples/bank" + std::to_string(i) + ".raw";
        f.data.resize(vl::addons::max_file_size - (i == 0 ? 7 : 0));
        for (std::size_t j = 0; j + 8 <= f.data.size(); j += 8) {
            uint64_t v = rng();
            for (int k = 0; k < 8; ++k) f.data[j + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        files.push_back(std::move(f));
    }
    vl::addons::Manifest m;
    m.id = "bench.samples";
    m.display_name = "Sample banks";
    m.version = "1.0";
    m.publisher = "Bench";
    m.platform = "windows";
    m.arch = "x64";
    m.entrypoint = "main.lua";
    m.max_host_api = 1;
    return vl::addons::build_package(m, files);
}

void BM_ParseLargestPackage(benchmark::State& state) {
    const std::vector<uint8_t> bytes = largest_package();
    for (auto _ : state) {
        vl::addons::Package package;
        std::string error;
        if (!vl::addons::parse_package(bytes.data(), bytes.size(), package, error))
            throw std::runtime_error("package refused: " + error);
        benchmark::DoNotOptimize(package.files.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["package_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseLargestPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
