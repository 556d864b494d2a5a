// Opening a large module collection as a chooser and listing its root, as the
// Load Module page does when an archive is entered: the archive is listed once,
// filtered and browsed without touching member data. The archive is written by
// Python's zipfile (deflated slices of a real text; a tenth of the members at
// the root, the rest in a hundred folders, a few non-module files between).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/module_zip_browser.hpp"

namespace {

const char* const make_collection = R"(
import random, sys, zipfile
count, target, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
text = open(source, "rb").read()
rng = random.Random(count)
ext = [".mod", ".xm", ".s3m", ".it.txt", ".MOD", ".669"]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        size = rng.randrange(256, 2048)
        start = rng.randrange(0, len(text) - size)
        folder = "" if i % 10 == 0 else "group_%03d/" % (i % 100)
        z.writestr("%stune_%05d%s" % (folder, i, ext[i % len(ext)]), text[start:start + size])
)";

std::vector<uint8_t> collection(int count) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto script = dir / "vl_bench_make_collection.py";
    const auto target = dir / ("vl_bench_collection_" + std::to_string(count) + ".zip");
    std::ofstream(script) << make_collection;
    const std::string source = std::string(VL_CORPUS_DIR) +
                               "/deflate/text-corpus/golang-github-klauspost-compress-dev__Mark.Twain-Tom.Sawyer.txt";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' " + std::to_string(count) + " '" +
                                target.string() + "' '" + source + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the benchmark archive");
    std::ifstream in(target, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(target);
    std::filesystem::remove(script);
    return bytes;
}

// open (the copy of the bytes it takes is outside the timing) and the root's listing.
void BM_ModuleZipOpenAndBrowseRoot(benchmark::State& state) {
    const std::vector<uint8_t> bytes = collection(static_cast<int>(state.range(0)));
    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> copy = bytes;
        state.ResumeTiming();
        vl::ModuleZipBrowser zip;
        std::string error;
        if (!zip.open(std::move(copy), error)) state.SkipWithError(error.c_str());
        const auto root = zip.browse("");
        shown = root.folders.size() + root.files.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["root entries"] = static_cast<double>(shown);
}
BENCHMARK(BM_ModuleZipOpenAndBrowseRoot)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
