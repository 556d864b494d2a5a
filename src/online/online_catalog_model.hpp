#pragma once
// What every catalog speaks: one catalog item, the searchable fields, a
// search request, the results of a listing, a search and a download, and the
// small text rules the catalogs, the client and the catalog page share.
// Plain values: built on the catalog worker, handed to the UI thread by value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::automation::json {
struct Value;
}

namespace vl::online_catalog {

// One download link of a release (the Demozoo service's link class and URL).
struct DownloadLink {
    std::string link_class;
    std::string url;
    bool operator==(const DownloadLink&) const = default;
};

struct Entry {
    std::string id;         // key within its catalog
    std::string path;       // relative path inside the catalog, '/' between components
    std::string file_name;  // the last component of `path` unless the catalog states one
    std::string format;     // module family code, or empty when unknown
    std::uint64_t size = 0;  // 0 = unknown
    std::optional<std::string> title;
    std::vector<std::string> authors;
    std::vector<std::string> groups;
    std::optional<std::string> description;
    std::optional<std::string> song_message;
    std::vector<std::string> instrument_names;
    std::optional<std::string> released;
    std::optional<std::string> sha256;
    std::optional<std::string> url;  // absolute, or relative to the catalog's base URL
    std::optional<std::string> metadata_note;
    std::vector<DownloadLink> links;
    bool details_loaded = false;
    std::vector<std::string> types;
    bool operator==(const Entry&) const = default;
};

enum class SearchField : std::uint32_t {
    file_name = 0,
    title = 1,
    author = 2,
    group = 3,
    instruments = 4,
    message = 5,
    description = 6,
    all_text = 7,
};

struct Query {
    SearchField field = SearchField::file_name;
    std::string text;  // as the user typed it; the catalogs fold it
};

struct BrowseResult {
    std::vector<std::string> folders;
    std::vector<Entry> files;
    bool complete = false;
    std::optional<std::string> path;
};

struct SearchResult {
    std::vector<Entry> entries;
    bool complete = false;
    std::string next;  // address of a further page, or empty
};

struct DownloadResult {
    bool ok = false;
    std::string bytes;
    std::string format;
    std::string error;
    std::string url;
    std::string etag;
    std::string last_modified;
};

struct DownloadCheck {
    bool ok = false;
    std::string format;
    std::string error;
};

// The components between '/' characters; empty ones are dropped.
std::vector<std::string> split_path(std::string_view path);
// The components joined with one '/'.
std::string join_path(const std::vector<std::string>& components);
// Every component non-empty, neither "." nor "..", without '/' or backslash.
// No components (the catalog root) is valid.
bool valid_path(const std::vector<std::string>& components);

// Case folding for search: ASCII, and the Cyrillic capitals U+0400..U+042F
// and U+0460..U+0481; everything else is kept. Malformed UTF-8 becomes
// U+FFFD, overlong forms come out in their shortest form.
std::string lower_utf8(std::string_view text);
std::string normalize_text(std::string_view text);
// Appends the folding of `text` to `out` (lets a search reuse one buffer).
void append_lower_utf8(std::string_view text, std::string& out);
// Whether the folded haystack holds the needle, which the caller has folded
// already: the answer of lower_utf8(haystack).find(needle), without folding a
// haystack that is all ASCII. An empty needle is never contained. `scratch`
// is a buffer the call may use, so that a search reuses one.
bool contains_case_folded(std::string_view haystack, std::string_view needle, std::string& scratch);

// Letters, digits and "-./_~" kept; every other byte as %XX (upper-case hex).
std::string percent_encode_path(std::string_view path);
// The module family of a file name's extension ("XM" for song.xm), or empty.
std::string format_from_path(std::string_view path);
// Whether the text is exactly one of the six families the loader opens.
bool loader_supported_format(const std::string& format);

// The verdict on downloaded bytes: size limit, the catalog's size, HTML error
// pages and archives refused, then the family from the name overridden by
// the content's signature, which the loader must be able to open.
DownloadCheck check_download_bytes(std::string_view bytes, std::string_view file_name, std::uint64_t expected_size,
                                   std::uint64_t limit);

// An optional text member of a JSON object: empty when `object` is not an
// object, lacks the member or holds null there; throws std::runtime_error
// "field <name> must be a string" for a member of any other kind.
std::optional<std::string> json_string(const vl::automation::json::Value& object, const char* name);

// Stable sort by path, then id (unsigned bytes, a prefix first).
void sort_result(std::vector<Entry>& entries);

}  // namespace vl::online_catalog
