// Reading every member of a large ZIP archive, as the module browser does with
// a module collection: listed once and read through vl::online_catalog::ZipArchive,
// against a one-off view per member, which lists the whole archive again for
// each member. The archives are written by Python's zipfile (deflated members, every
// fourth one stored) from slices of a real text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "util/online_catalog_zip.hpp"

namespace {

constexpr uint64_t member_limit = 0x4000000;

const char* const make_archive = R"(
import random, sys, zipfile
count, target, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
text = open(source, "rb").read()
rng = random.Random(count)
with zipfile.ZipFile(target, "w") as z:
    for i in range(count):
        size = rng.randrange(256, 2048)
        start = rng.randrange(0, len(text) - size)
        method = zipfile.ZIP_STORED if i % 4 == 3 else zipfile.ZIP_DEFLATED
        z.writestr("collection/group_%03d/module_%05d.mod" % (i // 100, i), text[start:start + size], method)
)";

// The archive of `count` members, made once per run in the temporary folder.
const std::string& archive(int count) {
    static std::map<int, std::string> made;
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    const auto dir = std::filesystem::temp_directory_path();
    const auto script = dir / "vl_bench_make_zip.py";
    const auto target = dir / ("vl_bench_" + std::to_string(count) + ".zip");
    std::ofstream(script) << make_archive;
    const std::string source = std::string(VL_CORPUS_DIR) +
                               "/deflate/text-corpus/golang-github-klauspost-compress-dev__Mark.Twain-Tom.Sawyer.txt";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' " + std::to_string(count) + " '" +
                                target.string() + "' '" + source + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the benchmark archive");
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(target);
    std::filesystem::remove(script);
    return made.emplace(count, std::move(bytes)).first->second;
}

void report(benchmark::State& state, int64_t members, int64_t bytes) {
    state.counters["members/s"] =
        benchmark::Counter(static_cast<double>(members), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// List once, read every member.
void BM_ZipArchiveReadAll(benchmark::State& state) {
    const std::string& bytes = archive(static_cast<int>(state.range(0)));
    int64_t members = 0, out_bytes = 0;
    for (auto _ : state) {
        const vl::online_catalog::ZipArchive zip(bytes);
        if (!zip.error().empty()) state.SkipWithError(zip.error().c_str());
        std::string out, error;
        members = out_bytes = 0;
        for (std::size_t i = 0; i < zip.entries().size(); ++i) {
            if (!zip.read(i, out, error, member_limit)) state.SkipWithError(error.c_str());
            out_bytes += static_cast<int64_t>(out.size());
            ++members;
        }
    }
    report(state, members, out_bytes);
}
BENCHMARK(BM_ZipArchiveReadAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same by name through the view (a sorted-name look-up per member).
void BM_ZipArchiveReadAllByName(benchmark::State& state) {
    const std::string& bytes = archive(static_cast<int>(state.range(0)));
    const vl::online_catalog::ZipArchive listed(bytes);
    int64_t members = 0, out_bytes = 0;
    for (auto _ : state) {
        const vl::online_catalog::ZipArchive zip(bytes);
        std::string out, error;
        members = out_bytes = 0;
        for (const auto& entry : listed.entries()) {
            if (!zip.read(entry.name, out, error, member_limit)) state.SkipWithError(error.c_str());
            out_bytes += static_cast<int64_t>(out.size());
            ++members;
        }
    }
    report(state, members, out_bytes);
}
BENCHMARK(BM_ZipArchiveReadAllByName)->Arg(10000)->Unit(benchmark::kMillisecond);

// A one-off view per member, each listing the archive again: quadratic, so
// only the small archive.
void BM_ZipOneOffReadAll(benchmark::State& state) {
    const std::string& bytes = archive(static_cast<int>(state.range(0)));
    std::string error;
    const auto entries = vl::online_catalog::list_zip_entries(bytes, error);
    int64_t members = 0, out_bytes = 0;
    for (auto _ : state) {
        std::string out;
        members = out_bytes = 0;
        for (const auto& entry : entries) {
            if (!vl::online_catalog::ZipArchive(bytes).read(entry.name, out, error, member_limit))
                state.SkipWithError(error.c_str());
            out_bytes += static_cast<int64_t>(out.size());
            ++members;
        }
    }
    report(state, members, out_bytes);
}
BENCHMARK(BM_ZipOneOffReadAll)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
