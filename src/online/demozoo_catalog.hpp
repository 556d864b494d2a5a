#pragma once
// The Demozoo API's answers in the catalog's own types, the two URL checks
// that guard everything the service sends, and the release downloads that
// follow a production's links into the archives that keep the files.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_catalog_model.hpp"
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog::demozoo {

struct Link {
    std::string link_class;
    std::string url;
    bool operator==(const Link&) const = default;
};

struct Production {
    Entry entry;
    std::string supertype;
    std::vector<std::string> types;
    std::vector<std::string> platforms;
    std::vector<Link> links;
};

struct Page {
    std::vector<Production> productions;
    std::string next;  // API URL of the following page; empty on the last one
};

struct ReleaserPage {
    std::vector<Entry> entries;
    std::string next;
};

inline constexpr std::uint64_t body_limit = 4194304;
inline constexpr std::size_t results_limit = 1000;
inline constexpr std::size_t name_limit = 4096;
inline constexpr std::size_t link_class_limit = 256;
inline constexpr std::size_t link_url_limit = 8192;
inline constexpr std::uint64_t release_limit = 67108864;

// Each parser empties `error` first; on success it replaces the whole output,
// on failure it leaves the output untouched and reports one fixed message.
bool parse_releasers(std::string_view body, ReleaserPage& page, std::string& error);
bool parse_page(std::string_view body, Page& page, std::string& error);
bool parse_detail(std::string_view body, Production& production, std::string& error);

// Whether this URL may receive the API key: under the API root, a plain
// absolute URL, no fragment, no '%' or ".." in its path and no "api_key".
bool api_url(std::string_view url);

// The URL to fetch for a release link, or none when the link does not lead
// to a file of an archive the tracker knows. No I/O.
std::optional<std::string> file_url(const DownloadLink& link);

// Fetches the link chosen in `entry.url` (one of `entry.links`): a single
// module the download check accepts, or a ZIP holding at least one module.
// Failures come back with `ok` false and a message; nothing is written.
DownloadResult download_link(Transport& transport, const Entry& entry, const std::atomic<bool>* cancel);

}  // namespace vl::online_catalog::demozoo
