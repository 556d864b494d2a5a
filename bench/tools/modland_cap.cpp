// One search or folder listing of a Modland index read from an archive, for
// measuring what a single result costs on an index at the catalog's cap
// (bench/tools/modland_cap_index.py makes one):
//
//   modland_cap ARCHIVE search [TEXT]  records whose text holds TEXT (empty: all)
//   modland_cap ARCHIVE browse [PATH]  the folder PATH; without it, the folder
//                                      holding the most files
//
// Prints the record count, the result's rows and whether it is complete, the
// wall and processor time of the search or listing alone, and the resident
// memory before it and while its result is held. Run it under /usr/bin/time
// -v for the peak of the whole process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "online/online_catalog_modland.hpp"

namespace {

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string largest_folder(const vl::online_catalog::ModlandIndex& index) {
    std::unordered_map<std::string_view, std::size_t> files;
    for (const auto& r : index.records) {
        const std::string_view path = index.path_of(r);
        const std::size_t slash = path.rfind('/');
        ++files[slash == std::string_view::npos ? std::string_view() : path.substr(0, slash)];
    }
    const auto most = std::max_element(files.begin(), files.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == files.end() ? std::string() : std::string(most->first);
}

}  // namespace

int main(int argc, char** argv) {
    namespace oc = vl::online_catalog;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (argc < 3 || (mode != "search" && mode != "browse")) {
        std::fprintf(stderr, "usage: %s ARCHIVE search [TEXT] | browse [PATH]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const oc::ModlandIndex index = oc::ModlandIndex::parse_zip(archive, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string argument = argc > 3 ? argv[3] : mode == "browse" ? largest_folder(index) : "";
    const double before = resident_mib();
    const auto wall = std::chrono::steady_clock::now();
    const double processor = processor_seconds();
    // Reported while the result is still held: its making, not its release.
    auto report = [&](std::size_t rows, bool complete) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        const double cpu = processor_seconds() - processor;
        std::printf("%zu records; %s \"%s\": %zu rows, %s; %.3f s wall, %.3f s processor; resident %.0f MiB "
                    "before, %.0f MiB with the result\n",
                    index.records.size(), mode.c_str(), argument.c_str(), rows, complete ? "complete" : "incomplete",
                    seconds, cpu, before, resident_mib());
    };
    if (mode == "search") {
        const oc::SearchResult r = index.search({oc::SearchField::all_text, argument});
        report(r.entries.size(), r.complete);
    } else {
        const oc::BrowseResult r = index.browse(argument);
        report(r.folders.size() + r.files.size(), r.complete);
    }
    return 0;
}
