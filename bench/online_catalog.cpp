// The catalog readers at the size of the real sources: a Modland listing of
// 500,000 lines (the six format folders and a folder of other files,
// thousands of authors) zipped by Python's zipfile, and a manifest of 100,000
// entries with titles, messages and instrument names written by Python's json
// module. Run on one core (taskset -c N). The parses and the empty search
// (a result of as many entries as one holds) warm up first: the first run in
// a process pays for the system handing over hundreds of megabytes, which on
// a virtual machine can cost more than the work itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "online/online_catalog_manifest.hpp"
#include "online/online_catalog_modland.hpp"

namespace {

namespace oc = vl::online_catalog;

// Python script that writes both inputs. The fixed seed gives the same draws in each run, so
// results can be compared. Each listing line is a size, a tab and folder/author/name. Names are
// strung together from the 16 syllables, which the search texts below depend on. The raw string
// ends at the first closing parenthesis followed directly by a double quote, so the script must
// not contain that pair.
const char* const make_inputs = R"(
import json, random, sys, zipfile
target_zip, target_manifest = sys.argv[1], sys.argv[2]
rng = random.Random(58)
syl = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "dra", "fen", "gor", "hal", "jin", "quo", "wex"]
def word(n):
    return "".join(rng.choice(syl) for _ in range(n))
folders = ["Vorlune Dirurez", "Screamtracker 3", "Fasttracker 2", "Protracker", "Multitracker", "Composer 669",
           "Impulsetracker"]
exts = [".vl", ".s3m", ".xm", ".mod", ".mtm", ".669", ".it"]
authors = sorted({word(2).title() + " " + word(3).title() for _ in range(6000)})
lines = []
for i in range(500000):
    f = rng.randrange(len(folders))
    author = "_unknown" if rng.random() < 0.05 else rng.choice(authors)
    name = word(rng.randrange(2, 5)) + ("_%d" % i if rng.random() < 0.3 else "") + exts[f]
    lines.append("%d\t%s/%s/%s" % (rng.randrange(1000, 4000000), folders[f], author, name))
with zipfile.ZipFile(target_zip, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("allmods.txt", "\n".join(lines) + "\n")
entries = []
for i in range(100000):
    entries.append({
        "id": "m%06d" % i,
        "path": "%s/%s/%s%s" % (rng.choice(folders), rng.choice(authors), word(3), exts[i % 6]),
        "title": word(2).title() + " " + word(3),
        "authors": [rng.choice(authors)],
        "groups": [word(2).title()],
        "description": " ".join(word(2) for _ in range(8)),
        "song_message": "\n".join(" ".join(word(2) for _ in range(6)) for _ in range(4)),
        "instrument_names": [word(3) for _ in range(12)],
        "sample_names": [word(2) for _ in range(4)],
        "size": rng.randrange(1000, 4000000),
    })
with open(target_manifest, "w") as f:
    json.dump({"format": "vorlune-tracker-catalog", "version": 1, "base_url": "https://catalog.invalid/",
               "entries": entries}, f)
)";

// Both files held whole in memory, so that the parse benchmarks time no disk reads.
struct Inputs {
    std::string zip;
    std::string manifest;
};

// Reads in binary, so the zip's bytes arrive unchanged. A file that cannot be opened throws; an
// empty one gives an empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Made once per run in the temporary folder.
const Inputs& inputs() {
    // A static local is initialised on the first call only, and later calls return the same
    // object. If the lambda throws, nothing is kept and the next call tries again.
    static const Inputs made = [] {
        const auto dir = std::filesystem::temp_directory_path();
        const auto script = dir / "vl_bench_online_catalog.py";
        const auto zip = dir / "vl_bench_allmods.zip";
        const auto manifest = dir / "vl_bench_manifest.json";
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the script before Python opens it.
        std::ofstream(script) << make_inputs;
        // The single quotes keep a temporary path with spaces in it together as one argument.
        const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + zip.string() + "' '" +
                                    manifest.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the benchmark inputs");
        return Inputs{slurp(zip), slurp(manifest)};
    }();
    return made;
}

// The parsed index shared by the browse and search benchmarks. They fetch it ahead of their timed
// loops, so the parse on first use is not measured there.
const oc::ModlandIndex& modland() {
    static const oc::ModlandIndex index = [] {
        std::string error;
        oc::ModlandIndex i = oc::ModlandIndex::parse_zip(inputs().zip, error);
        // The count must equal the number of lines the script writes. A parser that dropped lines
        // without reporting an error would otherwise make the searches look faster than they are;
        // in that case the message ends with an empty error text.
        if (!error.empty() || i.records.size() != 500000) throw std::runtime_error("index: " + error);
        return i;
    }();
    return index;
}

// Works as modland() does, for the manifest; 100000 must likewise follow the script's number of
// entries.
const oc::ManifestCatalog& manifest() {
    static const oc::ManifestCatalog catalog = [] {
        std::string error;
        oc::ManifestCatalog c = oc::ManifestCatalog::parse(inputs().manifest, error);
        if (!error.empty() || c.entries.size() != 100000) throw std::runtime_error("manifest: " + error);
        return c;
    }();
    return catalog;
}

// A string of up to 15 characters fits inside the string object in libstdc++, which is already
// counted by sizeof. Beyond that it has its own buffer with one more byte for the terminator: a
// capacity of 40 counts 41, a capacity of 15 counts 0.
std::size_t heap_of(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// What a list of entries holds in memory: the vector and every string's own buffer.
std::size_t entries_bytes(const std::vector<oc::Entry>& entries) {
    // Uses the capacity and not the size, as reserved but unused slots take memory too. The sizeof
    // covers what lies inside an entry, so the loop adds only what the entry holds outside itself.
    std::size_t bytes = entries.capacity() * sizeof(oc::Entry);
    for (const oc::Entry& e : entries) {
        bytes += heap_of(e.id) + heap_of(e.path) + heap_of(e.file_name) + heap_of(e.format);
        // The author strings lie in a block of their own, outside the entry, so their objects are
        // counted here and their long texts on the next line.
        bytes += e.authors.capacity() * sizeof(std::string);
        for (const std::string& a : e.authors) bytes += heap_of(a);
        // The note is optional and must be tested before it is dereferenced.
        if (e.metadata_note) bytes += heap_of(*e.metadata_note);
    }
    return bytes;
}

void BM_ModlandParseZip(benchmark::State& state) {
    // Fetched before the loop, so that making the inputs on the first call is not timed.
    const std::string& zip = inputs().zip;
    std::size_t records = 0, bytes = 0;
    for (auto _ : state) {
        std::string error;
        // The index lives for one iteration only, so the time includes releasing it as well as
        // unzipping and parsing.
        const oc::ModlandIndex index = oc::ModlandIndex::parse_zip(zip, error);
        records = index.records.size();
        // The paths are counted as bytes without a sizeof, while each record has a fixed size.
        bytes = index.paths.capacity() + index.records.capacity() * sizeof(oc::ModlandIndex::Record);
    }
    state.counters["records"] = double(records);
    state.counters["index_MiB"] = double(bytes) / 1048576.0;
    state.counters["zip_MiB"] = double(zip.size()) / 1048576.0;
}
BENCHMARK(BM_ModlandParseZip)->Unit(benchmark::kMillisecond)->MinWarmUpTime(2)->MinTime(3);

void BM_ModlandBrowseFormatFolder(benchmark::State& state) {
    const oc::ModlandIndex& index = modland();
    std::size_t folders = 0;
    // The folders below a format are its authors, so the count can reach at most 6,001: the 6,000
    // drawn names and _unknown.
    for (auto _ : state) folders = index.browse("Protracker").folders.size();
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_ModlandBrowseFormatFolder)->Unit(benchmark::kMillisecond);

// Shared body for the searches in the Modland index; field and text come from the captures below.
// The counters keep the values of the last iteration, which is enough because the same query runs
// each time.
void modland_search(benchmark::State& state, oc::SearchField field, const char* text) {
    const oc::ModlandIndex& index = modland();
    std::size_t hits = 0, bytes = 0;
    for (auto _ : state) {
        const oc::SearchResult r = index.search({field, text});
        hits = r.entries.size();
        bytes = entries_bytes(r.entries);
    }
    state.counters["hits"] = double(hits);
    state.counters["result_MiB"] = double(bytes) / 1048576.0;
}
// "Gorfen" is the syllables gor and fen, a first name that about one author in 256 gets, so the
// search finds a small part of the listing.
BENCHMARK_CAPTURE(modland_search, author, oc::SearchField::author, "Gorfen")->Unit(benchmark::kMillisecond);
// "draze" is dra followed by ze, which can stand anywhere in a file name of two to four syllables,
// so the match cannot rely on the start of the name.
BENCHMARK_CAPTURE(modland_search, name_fragment, oc::SearchField::file_name, "draze")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modland_search, empty_text, oc::SearchField::all_text, "")
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(3);

void BM_ManifestParse(benchmark::State& state) {
    const std::string& text = inputs().manifest;
    std::size_t entries = 0;
    for (auto _ : state) {
        std::string error;
        // The catalog is a temporary that is destroyed within this statement, so its release is
        // timed along with the parse.
        entries = oc::ManifestCatalog::parse(text, error).entries.size();
    }
    state.counters["entries"] = double(entries);
    state.counters["json_MiB"] = double(text.size()) / 1048576.0;
}
BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond)->MinWarmUpTime(4)->MinTime(6);

void manifest_search(benchmark::State& state, const char* text) {
    // The catalog is parsed here on first use, ahead of the loop, so only the search is timed.
    const oc::ManifestCatalog& catalog = manifest();
    std::size_t hits = 0;
    for (auto _ : state) hits = catalog.search({oc::SearchField::all_text, text}).entries.size();
    state.counters["hits"] = double(hits);
}
// An author's name (in the paths), and a text no entry holds: the scan alone, without copies.
BENCHMARK_CAPTURE(manifest_search, all_text, "Gorfen")->Unit(benchmark::kMillisecond);
// The only syllable with a q is quo, so a q is never followed by a z in the generated words and
// this text cannot occur.
BENCHMARK_CAPTURE(manifest_search, all_text_no_hit, "qzqz")->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
