/*
 * Keeps fetched indexes on disk, each as a data file with a JSON record beside it in a folder
 * derived from the source id and the URL. Saving writes the data first and the record second, each
 * through a temporary file that is renamed over its target. Loading goes the other way: the record
 * must name the same source and URL before the data is read. The helpers in detail clean names,
 * read whole files and check records, and the public functions turn exceptions into a false return
 * with the message.
 */
#include "online/online_catalog_cache.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <vector>

#include "util/json.hpp"
#include "util/sha256.hpp"

namespace vl::online_catalog {

namespace {

using vl::automation::json::Value;
using vl::automation::json::text_value;

std::string sha256_of(const std::string& text) {
    return vl::addons::sha256_hex(std::vector<unsigned char>(text.begin(), text.end()));
}


}  // namespace

namespace detail {

std::string safe_component(const std::string& text) {
    static const char* const reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                           "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                           "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        out.push_back(keep ? ch : '_');
    }
    // Leading and trailing dots go, so "." and ".." cannot step through folders. Text that is
    // empty or all dots finds no other character and becomes "item".
    const std::size_t first = out.find_first_not_of('.');
    if (first == std::string::npos) return "item";
    out.erase(0, first);
    out.erase(out.find_last_not_of('.') + 1);
    const std::size_t dot = out.find('.');
    std::string stem = out.substr(0, dot);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = char(c - 0x20);
    // Windows treats a device name as reserved even with an extension, so only the part before the
    // first dot is compared, in upper case. "con.mod" has the stem "CON" and becomes
    // "con_file.mod".
    for (const char* name : reserved) {
        if (stem == name) {
            out.insert(dot == std::string::npos ? out.size() : dot, "_file");
            break;
        }
    }
    // 64 characters, a dash and 8 hash digits make 73. The hash is taken over the original text,
    // so long names that share their first 64 characters still differ.
    if (out.size() > 72) out = out.substr(0, 64) + "-" + sha256_of(text).substr(0, 8);
    return out;
}

bool read_bytes(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    // Opening at the end lets tellg give the size; the seek below goes back to the start for
    // reading.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open the cached download";
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cached download is unreadable";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    // A file that shrank after it was measured fails here instead of leaving zero bytes at the
    // end. An empty file succeeds with empty `bytes`.
    if (!in.read(bytes.data(), size) || in.gcount() != size) {
        error = "cannot read the cached download";
        return false;
    }
    return true;
}

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    // The counter keeps two writes within one tick of the clock apart.
    static std::atomic<std::uint32_t> sequence{0};
    const long long ns = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const long long number = ns + static_cast<long long>(sequence.fetch_add(1));
    std::filesystem::path name = target.filename();
    name += "-tmp-" + std::to_string(number);
    // Staying in the target's folder keeps the later rename on one volume.
    return target.parent_path() / name;
}

bool read_index_record(const std::string& text, const SourceConfig& source, const std::string& index_url,
                       std::string& etag, std::string& last_modified, std::string& error) {
    Value record;
    std::string json_error;
    if (!Value::parse(text, record, json_error)) {
        error = json_error;
        return false;
    }
    // Gives null for a missing key, for a value that is not a string and for a record that is not
    // an object, so odd JSON ends in the mismatch message below.
    auto text_of = [&](const char* key) -> const std::string* {
        if (record.kind != Value::object_kind) return nullptr;
        const auto it = record.object.find(key);
        return it != record.object.end() && it->second.kind == Value::string_kind ? &it->second.string : nullptr;
    };
    const std::string* url = text_of("url");
    const std::string* id = text_of("source_id");
    // The folder name alone does not prove the source: the ids "a/b" and "a_b" both clean to
    // "a_b". The record holds the ids unaltered.
    if (!url || !id || *id != source.id || *url != index_url) {
        error = "cached index does not match this source";
        return false;
    }
    if (const std::string* v = text_of("etag")) etag = *v;
    if (const std::string* v = text_of("last_modified")) last_modified = *v;
    return true;
}

}  // namespace detail

bool atomic_write_bytes(const std::filesystem::path& target, const std::string& bytes, std::string& error) {
    try {
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        const std::filesystem::path temporary = detail::temporary_path(target);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot open a temporary download file";
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the last bytes, so a full disk shows up in the check below, before the
        // old target is replaced. Windows also needs the file closed before it can be renamed.
        out.close();
        if (!out) {
            error = "cannot write a temporary download file";
            std::filesystem::remove(temporary);
            return false;
        }
        if (!detail::replace_file(temporary, target)) {
            error = "cannot publish the downloaded file";
            std::filesystem::remove(temporary);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

CachePaths index_cache_paths(const std::filesystem::path& cache_directory, const SourceConfig& source,
                             const std::string& index_url) {
    // The URL is hashed because it cannot serve as a folder name; a source whose URL is edited
    // thereby gets a fresh folder and never meets the old index.
    const std::filesystem::path folder =
        cache_directory / "index" / detail::safe_component(source.id) / sha256_of(index_url);
    return {folder / "index.bin", folder / "record.json"};
}

bool load_cached_index(const std::filesystem::path& cache_directory, const SourceConfig& source,
                       const std::string& index_url, std::string& bytes, std::string& etag,
                       std::string& last_modified, std::string& error) {
    try {
        const CachePaths paths = index_cache_paths(cache_directory, source, index_url);
        std::error_code ec;
        const bool present = std::filesystem::exists(paths.data, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        if (!present) {
            error = "index is not cached";
            return false;
        }
        std::string record;
        if (!detail::read_bytes(paths.record, record, error)) return false;
        // The validators are read into copies, so if the data file then cannot be read, the
        // caller's own values are still untouched.
        std::string tag = etag, modified = last_modified;
        if (!detail::read_index_record(record, source, index_url, tag, modified, error)) return false;
        if (!detail::read_bytes(paths.data, bytes, error)) return false;
        etag = tag;
        last_modified = modified;
        return !bytes.empty();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool save_cached_index(const std::filesystem::path& cache_directory, const SourceConfig& source,
                       const std::string& index_url, const std::string& bytes, const std::string& etag,
                       const std::string& last_modified, std::filesystem::path& saved, std::string& error) {
    try {
        const CachePaths paths = index_cache_paths(cache_directory, source, index_url);
        // Data before record: in the other order, a failure between the two would leave new
        // validators beside old bytes, and a later "Not Modified" would confirm the wrong index.
        // If the first save stops here, loading finds no record and refuses the data.
        if (!atomic_write_bytes(paths.data, bytes, error)) return false;
        Value record;
        record.kind = Value::object_kind;
        record.object["format"] = text_value("vl-online-catalog-index-cache-1");
        record.object["source_id"] = text_value(source.id);
        record.object["adapter"] = text_value(source.adapter);
        record.object["url"] = text_value(index_url);
        // An empty validator is left out, so that loading keeps the caller's value instead of
        // taking an empty one.
        if (!etag.empty()) record.object["etag"] = text_value(etag);
        if (!last_modified.empty()) record.object["last_modified"] = text_value(last_modified);
        if (!atomic_write_bytes(paths.record, Value::dump(record), error)) return false;
        saved = paths.data;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vl::online_catalog
