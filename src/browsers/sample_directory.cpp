/*
 * Lists a sample folder into rows and identifies its files a step at a time. begin() either takes
 * the rows from a cache matched against the folder's present stamps or builds them with folders
 * first; advance() then hands one file per call to read_header() and inspect_header() through
 * SampleNameLoader, all sharing the Result's header, wav and next. A finished pass is written by
 * persist(), which gets its rows from filed() rather than from the display. Once a step has set
 * cacheable to false, the later steps no longer write.
 */
#include "browsers/sample_directory.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "browsers/module_browser.hpp"
#include "core/error.hpp"
#include "song/sample_row.hpp"

namespace vl {

namespace fs = std::filesystem;

namespace {

constexpr const char* cache_file = "CACHE.VLS";

// The names are UTF-8; going through u8string makes the path take them as such, where a plain
// std::string would be read in the platform's narrow encoding.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The row of a listed member: label, the framed title of a folder, size,
// local DOS date and time, type 1 for a folder and 0 (unidentified) for a file.
SampleRow listed_row(const std::string& label, uint64_t size, bool directory, const std::optional<FileDetails>& d) {
    SampleRow row{};
    // At most 12 bytes go into the zeroed row, so the 13-byte name field keeps a closing NUL even
    // for a longer label.
    std::copy_n(label.begin(), std::min<std::size_t>(label.size(), 12), row.begin() + sample_row::dos_name);
    if (directory) {
        static const std::string title = std::string(8, '\x9A') + "Directory" + std::string(8, '\x9A');
        std::copy(title.begin(), title.end(), row.begin() + sample_row::name);
    }
    sample_row::put32(row, sample_row::size, uint32_t(size));
    if (d && d->has_time) {
        sample_row::put16(row, sample_row::dos_date, sample_row::make_dos_date(int(d->year), d->month, d->day));
        sample_row::put16(row, sample_row::dos_time, sample_row::make_dos_time(d->hour, d->minute, d->second));
    }
    row[sample_row::type] = directory ? 1 : 0;
    return row;
}

// Selection sort past the leading "\" and "..": by ordering group, then by
// the 13 bytes of the DOS name field; equal keys keep their order.
void sort_entries(std::vector<SampleCache::Entry>& entries) {
    std::size_t start = 0;
    if (!entries.empty() && entries[0].row[4] == '\\' && entries[0].row[5] == 0) start = 1;
    if (start < entries.size() && entries[start].row[4] == '.' && entries[start].row[5] == '.') ++start;
    auto less = [](const SampleRow& a, const SampleRow& b) {
        if (a[sample_row::sort_class] != b[sample_row::sort_class])
            return a[sample_row::sort_class] < b[sample_row::sort_class];
        // All 13 bytes are compared, those behind the first NUL included, so bytes left over there
        // would affect the order.
        return std::memcmp(a.data() + 4, b.data() + 4, 13) < 0;
    };
    for (std::size_t i = start; i < entries.size(); ++i) {
        std::size_t least = i;
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (less(entries[j].row, entries[least].row)) least = j;
        if (least != i) std::swap(entries[i], entries[least]);
    }
}

}  // namespace

// Entries whose kind is not 0 are passed over without a read, but still use up a step. When the
// last one is done the same call falls through to save, so three files take three steps, not four;
// an empty range saves at once. A held key returns before next moves, and the entry is taken up
// again later.
bool SampleNameLoader::step(const Actions& a, uint16_t& next, std::size_t count, bool& complete, unsigned selection) {
    if (complete) return false;
    if (next < count) {
        if (a.interrupted() || a.cancelled()) return false;
        if (a.kind(next) == 0 && a.read(next)) a.identify(next);
        ++next;
        if (next < count) return true;
    }
    a.save();
    complete = true;
    if (selection != 0) return true;
    a.finish();
    return true;
}

std::vector<InstrumentCache::Stamp> SampleDirectory::stamps(const fs::path& folder, bool& ok) {
    return folder_cache::folder_stamps(folder, cache_file, ok);
}

SampleDirectory::Result SampleDirectory::begin(const fs::path& folder,
                                               const std::function<std::string(const fs::path&)>& label,
                                               bool persist_allowed) {
    Result r;
    r.folder = folder;
    r.persist_allowed = persist_allowed;
    r.stamps = stamps(folder, r.cacheable);
    if (r.cacheable) {
        // decode() is given the present stamps to match against; without a match the cache file is
        // removed below. A hit sets next to the end and complete to true, so advance() has nothing
        // left to do.
        if (auto stored = SampleCache::decode(folder_cache::read_cache_file(folder / cache_file), r.stamps)) {
            r.entries = std::move(*stored);
            r.next = uint16_t(r.entries.size());
            r.complete = true;
            return r;
        }
        invalidate(folder);
    }

    const BrowserPlatform platform = BrowserPlatform::native();
    // Each folder added moves next on, so it ends at the first file: with the two fixed rows and
    // three subfolders it is 5. That holds while folders are added before files, which the two
    // passes below ensure. Members beyond max_entries are left out.
    auto add = [&](const std::string& name, const std::string& shown, uint64_t size, bool directory,
                   const fs::path& member) {
        if (r.entries.size() >= max_entries) return;
        r.entries.push_back({name, shown, listed_row(shown, size, directory, platform.details(member))});
        if (directory) ++r.next;
    };
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    add("\\", "\\", 0, true, absolute.root_path());
    add("..", "..", 0, true, folder / "..");
    for (bool directories : {true, false}) {
        for (const auto& s : r.stamps) {
            if (s.directory != directories) continue;
            const fs::path name = path_of(s.name);
            add(s.name, label(name), s.size, s.directory, folder / name);
        }
    }
    return r;
}

bool SampleDirectory::advance(Result& r, unsigned selection, bool key_held, bool stop) {
    r.reordered = false;
    SampleNameLoader::Actions a;
    a.interrupted = [key_held] { return key_held; };
    a.cancelled = [stop] { return stop; };
    a.kind = [&r](unsigned n) { return unsigned(r.entries[n].row[sample_row::type]); };
    a.read = [&r](unsigned n) { return read_header(r, n); };
    a.identify = [&r](unsigned n) { inspect_header(r, n); };
    a.save = [&r] {
        if (r.cacheable) persist(r.folder, filed(r), r.stamps, r.persist_allowed);
    };
    a.finish = [&r] {
        // The cache is ordered by what the files hold, the page by what it shows.
        std::vector<SampleCache::Entry> files = filed(r);
        sort_entries(files);
        sort_entries(r.entries);
        r.reordered = true;
        // The pass has already saved in listing order; this second write replaces it with the
        // sorted rows. A listing of just the two fixed rows is not written again.
        if (r.entries.size() > 2 && r.cacheable) persist(r.folder, files, r.stamps, r.persist_allowed);
    };
    return SampleNameLoader::step(a, r.next, r.entries.size(), r.complete, selection);
}

std::vector<SampleCache::Entry> SampleDirectory::filed(const Result& r) {
    std::vector<SampleCache::Entry> entries = r.entries;
    // No comparison is index 0xFFFF, beyond the 620 entries a listing can hold, so the bounds test
    // covers that case too.
    if (r.comparison.index < entries.size()) entries[r.comparison.index] = r.comparison.entry;
    return entries;
}

bool SampleDirectory::read_header(Result& r, unsigned n) {
    r.wav.reset();
    const SampleCache::Entry& entry = r.entries.at(n);
    std::ifstream in(r.folder / path_of(entry.name), std::ios::binary);
    if (!in.is_open()) {
        r.cacheable = false;
        return false;
    }
    std::fill(r.header.begin(), r.header.end(), 0);
    in.read(reinterpret_cast<char*>(r.header.data()), std::streamsize(r.header.size()));
    // A file shorter than the header sets both eof and fail and is accepted: the zeros filled in
    // above stand for the missing bytes. Other failures count as unreadable.
    if (in.bad() || (in.fail() && !in.eof())) {
        r.cacheable = false;
        return false;
    }
    // The short read may have left fail set, and seekg does nothing on a failed stream.
    in.clear();
    in.seekg(0);
    r.wav = WavScan::read(in, false);
    if (r.wav) {
        std::fill(r.header.begin(), r.header.end(), 0);
        std::copy(r.wav->header.begin(), r.wav->header.end(), r.header.begin());
    }
    return true;
}

void SampleDirectory::inspect_header(Result& r, unsigned n) {
    if (!r.metadata) r.metadata = std::make_shared<SampleMetadata>();
    SampleCache::Entry& entry = r.entries.at(n);
    SampleRow row;
    try {
        // The result goes to a row of its own, so a CoreError leaves the entry as it was listed.
        row = r.metadata->inspect(entry.row, r.header, n);
    } catch (const CoreError&) {
        r.cacheable = false;
        return;
    }
    if (r.wav) {
        // inspect() saw the canonical header; type, length and data position are then taken from
        // the scan of the WAV file itself.
        row[sample_row::type] = uint8_t(r.wav->type);
        sample_row::put32(row, sample_row::length, r.wav->frames);
        sample_row::put32(row, sample_row::data_offset, r.wav->data_offset);
    }
    entry.row = row;
}

bool SampleDirectory::persist(const fs::path& folder, const std::vector<SampleCache::Entry>& entries,
                              const std::vector<InstrumentCache::Stamp>& stamps, bool allowed) {
    if (!allowed) return false;
    const fs::path file = folder / cache_file;
    if (folder_cache::starts_with_magic(file, "VORS")) return false;
    bool ok = true;
    // If the folder changed while it was being scanned, the rows may describe files that are gone
    // or different, so nothing is written.
    const auto now = SampleDirectory::stamps(folder, ok);
    if (!ok || now != stamps) return false;
    const auto bytes = SampleCache::encode(stamps, entries);
    if (bytes.empty()) return false;
    // A folder that cannot be written, such as one on read-only media, only costs the cache.
    try {
        save_binary_file(file, bytes, true);
    } catch (...) {
        return false;
    }
    return true;
}

void SampleDirectory::invalidate(const fs::path& folder) {
    const fs::path file = folder / cache_file;
    if (folder_cache::starts_with_magic(file, "VORS")) return;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) fs::remove(file, ec);
}

}  // namespace vl
