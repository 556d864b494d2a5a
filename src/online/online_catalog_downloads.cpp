/*
 * Keeps downloaded modules on disk in one slot folder per source and entry, holding the module's
 * bytes and a JSON record of where they came from. save_cached_download fills the slot and
 * load_cached_download rebuilds a DownloadResult from both files. export_cached_download and
 * create_open_copy need only the module, and hand out copies so the cached file itself stays
 * untouched. The save, load and open paths all get their locations from download_cache_paths, so
 * they agree on the names. Failures come back as false with a message, including exceptions caught
 * on those three paths.
 */
#include <chrono>

#include "online/online_catalog_cache.hpp"
#include "util/json.hpp"

namespace vl::online_catalog {

namespace {

using vl::automation::json::Value;

Value text_of(const std::string& text) {
    Value v;
    v.kind = Value::string_kind;
    v.string = text;
    return v;
}

Value object_of() {
    Value v;
    v.kind = Value::object_kind;
    return v;
}

// The module's name in its slot: the safe file name, except that one which
// would be the slot's record takes the reserved-name suffix.
std::string cached_file_component(const Entry& entry) {
    // The comparison ignores ASCII case because on a case-insensitive file system "Record.JSON"
    // and "record.json" are one file, and writing the record would replace the module. That name
    // becomes "Record_file.JSON".
    std::string name = detail::safe_component(entry.file_name);
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c + 0x20);
    if (folded == "record.json") name.insert(name.find('.'), "_file");
    return name;
}

// Source and entry ids both pass through safe_component, so each adds one folder level whatever
// separators the id contains.
std::filesystem::path slot_folder(const std::filesystem::path& cache_directory, const SourceConfig& source,
                                  const Entry& entry) {
    return cache_directory / detail::safe_component(source.id) / detail::safe_component(entry.id);
}

// False with the message when the test itself fails; `present` otherwise.
bool module_present(const std::filesystem::path& file, bool& present, std::string& error) {
    // The error_code overload separates a failed test, reported with the system's message, from a
    // file that is simply absent.
    std::error_code ec;
    present = std::filesystem::exists(file, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (!present) error = "download is not cached";
    return present;
}

}  // namespace

namespace detail {

// Restores what the record knows about a download: url and format are required, etag and
// last_modified optional. An absent optional member leaves the field of `download` as it was. The
// bytes and the ok flag are left to load_cached_download.
bool read_download_record(const std::string& text, DownloadResult& download, std::string& error) {
    Value record;
    std::string json_error;
    if (!Value::parse(text, record, json_error)) {
        error = json_error;
        return false;
    }
    // A root that is not an object takes the same path as a missing member, so one test covers
    // both.
    const auto d = record.kind == Value::object_kind ? record.object.find("download") : record.object.end();
    if (d == record.object.end() || d->second.kind != Value::object_kind) {
        error = "cached download record is invalid";
        return false;
    }
    // Gives null for a missing member and for one of another type, so a number under "url" counts
    // as incomplete. The pointers refer into `record` and are valid only while it lives.
    auto member = [&](const char* key) -> const std::string* {
        const auto it = d->second.object.find(key);
        return it != d->second.object.end() && it->second.kind == Value::string_kind ? &it->second.string : nullptr;
    };
    const std::string* url = member("url");
    const std::string* format = member("format");
    if (!url || !format) {
        error = "cached download record is incomplete";
        return false;
    }
    download.url = *url;
    download.format = *format;
    if (const std::string* v = member("etag")) download.etag = *v;
    if (const std::string* v = member("last_modified")) download.last_modified = *v;
    return true;
}

}  // namespace detail

// Module and record share one folder, which is why cached_file_component must keep the module off
// the record's name.
CachePaths download_cache_paths(const std::filesystem::path& cache_directory, const SourceConfig& source,
                                const Entry& entry) {
    const std::filesystem::path folder = slot_folder(cache_directory, source, entry);
    return {folder / cached_file_component(entry), folder / "record.json"};
}

// Writes the module first and the record second, and sets `cached` only once both are written.
// When the record cannot be written the result is false, though the new module is already in the
// slot.
bool save_cached_download(const std::filesystem::path& cache_directory, const SourceConfig& source,
                          const Entry& entry, const DownloadResult& download, std::filesystem::path& cached,
                          std::string& error) {
    // An empty body is refused as well, matching load_cached_download, which never reports an
    // empty module as ok.
    if (!download.ok || download.bytes.empty()) {
        error = "cannot cache a rejected download";
        return false;
    }
    try {
        const CachePaths paths = download_cache_paths(cache_directory, source, entry);
        if (!atomic_write_bytes(paths.data, download.bytes, error)) return false;
        Value record = object_of();
        record.object["format"] = text_of("vl-online-catalog-download-cache-1");
        // The assignment yields the stored object, so the members are written straight into the
        // record. Each such reference is filled before the next member is added to `record`.
        Value& s = record.object["source"] = object_of();
        s.object["adapter"] = text_of(source.adapter);
        s.object["id"] = text_of(source.id);
        s.object["name"] = text_of(source.name);
        s.object["url"] = text_of(source.url);
        Value& e = record.object["entry"] = object_of();
        e.object["file_name"] = text_of(entry.file_name);
        e.object["format"] = text_of(entry.format);
        e.object["id"] = text_of(entry.id);
        e.object["path"] = text_of(entry.path);
        Value size;
        size.kind = Value::number_kind;
        // This is the size the catalog listed, not the count of downloaded bytes; it is 0 for
        // entries that came without one.
        size.number = static_cast<double>(entry.size);
        e.object["size"] = size;
        Value& d = record.object["download"] = object_of();
        d.object["format"] = text_of(download.format);
        d.object["url"] = text_of(download.url);
        // Empty validators are left out rather than stored as empty strings; read_download_record
        // accepts their absence.
        if (!download.etag.empty()) d.object["etag"] = text_of(download.etag);
        if (!download.last_modified.empty()) d.object["last_modified"] = text_of(download.last_modified);
        if (!atomic_write_bytes(paths.record, Value::dump(record), error)) return false;
        cached = paths.data;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Needs both files of the slot. The bytes are read before the record is checked, so `download` may
// be partly filled when the result is false and should be used only on true.
bool load_cached_download(const std::filesystem::path& cache_directory, const SourceConfig& source,
                          const Entry& entry, DownloadResult& download, std::string& error) {
    try {
        const CachePaths paths = download_cache_paths(cache_directory, source, entry);
        bool present = false;
        if (!module_present(paths.data, present, error)) return false;
        if (!detail::read_bytes(paths.data, download.bytes, error)) return false;
        std::string text;
        if (!detail::read_bytes(paths.record, text, error)) return false;
        if (!detail::read_download_record(text, download, error)) return false;
        download.ok = !download.bytes.empty();
        return download.ok;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// The cached module is read completely before the destination is touched, so an unreadable cache
// file leaves an existing destination alone.
bool export_cached_download(const std::filesystem::path& cached, const std::filesystem::path& destination,
                            std::string& error) {
    std::string bytes;
    if (!detail::read_bytes(cached, bytes, error)) return false;
    return atomic_write_bytes(destination, bytes, error);
}

// Copies the module into a new folder for each opening, so earlier working copies keep their
// content. `opened` is set before the copy is made and names a finished file only when the result
// is true.
bool create_open_copy(const std::filesystem::path& cache_directory, const SourceConfig& source, const Entry& entry,
                      const std::filesystem::path& downloads_directory, unsigned job_id,
                      std::filesystem::path& opened, std::string& error) {
    try {
        const CachePaths paths = download_cache_paths(cache_directory, source, entry);
        bool present = false;
        if (!module_present(paths.data, present, error)) return false;
        const long long ticks = static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        // Job id and clock ticks together keep folder names apart: job 7 at tick 1500 gives
        // "open-7-1500". The steady clock serves only to tell names apart, not as a time of day.
        const std::string name = "open-" + std::to_string(job_id) + "-" + std::to_string(ticks);
        const std::filesystem::path folder = downloads_directory / detail::safe_component(source.id) / name;
        // This overload throws on failure; the handler below turns that into the message.
        std::filesystem::create_directories(folder);
        // The working copy keeps the entry's own name, even where the cache
        // had to rename the module.
        opened = folder / detail::safe_component(entry.file_name);
        std::error_code ec;
        // With copy_options::none an existing target is an error and is not overwritten. The fixed
        // text covers a false result that carries no error code.
        if (!std::filesystem::copy_file(paths.data, opened, std::filesystem::copy_options::none, ec)) {
            error = ec ? ec.message() : "cannot copy the cached download";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vl::online_catalog
