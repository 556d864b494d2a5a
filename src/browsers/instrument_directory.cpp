/*
 * Lists what an instrument folder holds, recognising files by their opening bytes rather than
 * their extension. `scan` stamps the folder and returns the stored listing if it still fits;
 * otherwise it probes the files, sorts the entries and may write a new cache. That write needs an
 * error-free scan and a second set of stamps equal to the first. Since a native instrument may
 * bear the cache's own name, both dropping and writing the cache look at the first bytes of that
 * file beforehand.
 */
#include "browsers/instrument_directory.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "song/vl_song.hpp"

namespace vl {

namespace fs = std::filesystem;

namespace {

constexpr const char* cache_file = "CACHE.VLI";
// No test in `identify` needs more than this; the one for native instruments needs all of it.
constexpr std::size_t probe_size = 554;

// Both titles are 25 bytes long, 8 + 9 + 8 and 9 + 7 + 9, and exactly fill the title field of a
// cache record.
const std::string directory_title = std::string(8, '\x9A') + "Directory" + std::string(8, '\x9A');
const std::string library_title = std::string(9, '\x9A') + "Library" + std::string(9, '\x9A');

fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Text up to the first zero byte of a fixed field.
std::string field(const std::array<uint8_t, probe_size>& b, std::size_t at, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, width));
}

bool starts(const std::array<uint8_t, probe_size>& b, const char* text) {
    return std::memcmp(b.data(), text, std::strlen(text)) == 0;
}

InstrumentCache::Entry folder_entry(const std::string& name, const std::string& label) {
    InstrumentCache::Entry e;
    e.name = name;
    e.label = label;
    e.title = directory_title;
    e.kind = 1;
    return e;
}

// Identifies one file by its first bytes; false when it is not listed. `ok`
// is cleared when the file could not be read.
bool identify(const fs::path& file, uint64_t size, InstrumentCache::Entry& e, bool& ok) {
    std::array<uint8_t, probe_size> b{};
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        ok = false;
        return false;
    }
    // A short file also makes the read fail, so the byte count decides which tests apply and only
    // `bad` counts as an error.
    in.read(reinterpret_cast<char*>(b.data()), probe_size);
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (in.bad()) ok = false;

    // Each test first demands enough bytes for the fields it uses, for example 298 for the count
    // at 296 and 297.
    if (n >= 554 && starts(b, "VORI")) {
        e.kind = 3;
        e.title = field(b, 32, 25);
        e.sample_count = b[30];
    } else if (n >= 192 && starts(b, "VORM") && (b[44] & 4) && (b[34] || b[35])) {
        e.kind = 8;
        e.title = library_title;
    } else if (n >= 298 && starts(b, "Extended Instrument: ")) {
        e.kind = 4;
        e.title = field(b, 21, 22);
        e.sample_count = b[296] | b[297] << 8;
    } else if (n >= 80 && starts(b, "Extended Module: ")) {
        e.kind = 9;
        e.title = library_title;
    } else {
        return false;
    }
    // Whole KiB, rounded down: 1536 bytes give 1. The cap matters because `encode` refuses a
    // listing with a larger value.
    e.size_kib = uint32_t(std::min<uint64_t>(size / 1024, 0xFFFF));
    return true;
}

}  // namespace

std::vector<InstrumentCache::Stamp> InstrumentDirectory::stamps(const fs::path& folder, bool& ok) {
    return folder_cache::folder_stamps(folder, cache_file, ok);
}

bool InstrumentDirectory::instrument_named_cache(const fs::path& folder) {
    return folder_cache::starts_with_magic(folder / cache_file, "VORI");
}

void InstrumentDirectory::invalidate(const fs::path& folder) {
    const fs::path file = folder / cache_file;
    // A native instrument that merely has the cache's name is kept.
    if (folder_cache::starts_with_magic(file, "VORI")) return;
    // The status is taken without following links, so a link to a folder is removed as a link.
    // Failures are ignored.
    std::error_code ec;
    // A folder of that name is a member of its own, not a cache to drop.
    if (fs::is_directory(fs::symlink_status(file, ec))) return;
    fs::remove(file, ec);
}

InstrumentDirectory::Listing InstrumentDirectory::scan(const fs::path& folder,
                                                       const std::function<std::string(const fs::path&)>& label,
                                                       bool allow_write) {
    bool ok = true;
    const std::vector<InstrumentCache::Stamp> found = stamps(folder, ok);
    const fs::path cache = folder / cache_file;
    // With incomplete stamps the cache can be neither trusted nor called stale, so it is left
    // alone.
    if (ok) {
        if (auto stored = InstrumentCache::decode(folder_cache::read_cache_file(cache), found)) return {std::move(*stored), true};
        std::error_code ec;
        // Whatever `decode` refused is dropped here, even when `allow_write` is false.
        if (fs::is_regular_file(cache, ec)) invalidate(folder);
    }

    Listing listing;
    auto& entries = listing.entries;
    entries.reserve(found.size() + 2);
    entries.push_back(folder_entry("\\", "\\"));
    entries.push_back(folder_entry("..", ".."));
    for (const auto& s : found) {
        const fs::path name = path_of(s.name);
        InstrumentCache::Entry e;
        e.name = s.name;
        e.label = label(name);
        if (s.directory) {
            entries.push_back(folder_entry(e.name, e.label));
        } else if (identify(folder / name, s.size, e, ok)) {
            entries.push_back(std::move(e));
        }
    }

    // The root and parent entries stay on top and out of the sort; otherwise a folder "DRUMS"
    // would come before "\", as D is 0x44 and the backslash 0x5C.
    std::size_t fixed = 0;
    if (!entries.empty() && entries[0].label == "\\") {
        fixed = 1;
        if (entries.size() > 1 && entries[1].label == "..") fixed = 2;
    }
    // Being stable, the sort leaves entries that compare equal in the name order of the stamps.
    std::stable_sort(entries.begin() + std::ptrdiff_t(fixed), entries.end(), [](const auto& a, const auto& b) {
        return InstrumentBrowser::before(a.label, a.kind, b.label, b.kind);
    });

    if (ok && allow_write) {
        try {
            bool again_ok = true;
            // A member changed during the probing would otherwise leave a cache describing
            // contents that were never read together.
            const auto again = stamps(folder, again_ok);
            if (again_ok && again == found) {
                const std::vector<uint8_t> bytes = InstrumentCache::encode(found, entries);
                // No bytes means a limit was passed. The file is looked at again right before the
                // write, which would overwrite an instrument of that name.
                if (!bytes.empty() && !instrument_named_cache(folder)) save_binary_file(cache, bytes, true);
            }
        } catch (...) {
            // The listing stands without its cache.
        }
    }
    return listing;
}

bool InstrumentBrowser::before(const std::string& label_a, uint32_t kind_a, const std::string& label_b,
                               uint32_t kind_b) {
    // Folders come first, then kinds 8 and 9, which share bit 8, then the single instruments 3 and
    // 4.
    auto rank = [](uint32_t kind) { return kind == 1 ? 0 : (kind & 8) ? 1 : 2; };
    const int ra = rank(kind_a), rb = rank(kind_b);
    if (ra != rb) return ra < rb;
    // Compares 13 bytes as unsigned values, a missing one counting as 0, so "AB" precedes "ABC".
    // Labels alike that far are equal, and false both ways is what the sort requires.
    for (std::size_t i = 0; i < 13; ++i) {
        const unsigned a = i < label_a.size() ? uint8_t(label_a[i]) : 0;
        const unsigned b = i < label_b.size() ? uint8_t(label_b[i]) : 0;
        if (a != b) return a < b;
    }
    return false;
}

void InstrumentBrowser::order(const std::vector<std::string>& labels, const std::vector<uint32_t>& kinds,
                              std::vector<std::size_t>& indices) {
    // Only the indices move; each must be valid in both `labels` and `kinds`.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        return before(labels[a], kinds[a], labels[b], kinds[b]);
    });
}

}  // namespace vl
