// Listing an instrument folder of native instruments, as the instrument pages
// do on every visit: a fresh scan reads the first bytes of every file and
// writes CACHE.VLI; a cached one takes the listing from that file. The files
// stay in the system's file cache between iterations. A cache holds at most
// 999 entries, "\" and ".." among them: 997 instruments are the largest folder
// that gets one, and a folder of 999 is listed afresh on every visit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browsers/instrument_directory.hpp"

namespace {

namespace fs = std::filesystem;

fs::path folder(int count) {
    const fs::path d = fs::temp_directory_path() / ("vl_bench_instrument_folder_" + std::to_string(count));
    static std::vector<int> made;
    if (std::find(made.begin(), made.end(), count) == made.end()) {
        made.push_back(count);
        fs::remove_all(d);
        fs::create_directories(d);
        for (int i = 0; i < count; ++i) {
            std::vector<char> b(2048 + 37 * i % 4096, 0);
            std::memcpy(b.data(), "VORI", 4);
            b[30] = char(1 + i % 4);
            const std::string name = "Instrument number " + std::to_string(i);
            std::memcpy(b.data() + 32, name.data(), std::min<std::size_t>(name.size(), 25));
            std::ofstream(d / ("INST" + std::to_string(1000 + i) + ".VLI"), std::ios::binary).write(b.data(), b.size());
        }
    }
    return d;
}

std::string ascii_label(const fs::path& p) {
    std::string out;
    for (char c : p.string()) out.push_back((unsigned char)c < 0x80 ? c : '?');
    return out;
}

void FreshScan(benchmark::State& state) {
    const int count = int(state.range(0));
    const fs::path dir = folder(count);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir / "CACHE.VLI");
        state.ResumeTiming();
        const auto listing = vl::InstrumentDirectory::scan(dir, ascii_label, true);
        if (listing.from_cache || listing.entries.size() != std::size_t(count) + 2)
            state.SkipWithError("not a fresh listing");
    }
    state.counters["cache_written"] = fs::exists(dir / "CACHE.VLI");
}
BENCHMARK(FreshScan)->Arg(997)->Arg(999)->Unit(benchmark::kMillisecond);

void CachedScan(benchmark::State& state) {
    const fs::path dir = folder(997);
    vl::InstrumentDirectory::scan(dir, ascii_label, true);
    for (auto _ : state) {
        const auto listing = vl::InstrumentDirectory::scan(dir, ascii_label, true);
        if (!listing.from_cache || listing.entries.size() != 999) state.SkipWithError("not a cached listing");
    }
}
BENCHMARK(CachedScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
