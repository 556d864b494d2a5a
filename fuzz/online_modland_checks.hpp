#pragma once
// What every Modland index must hold, however it was made: all or nothing,
// every record's path inside the text and valid, the author its second
// component, records in path order, entries that match their records; a
// search or listing within its limit. Cheap per record, without allocations:
// an index at its cap of two million records is checked within the limits.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/online_catalog_modland.hpp"

namespace vl::fuzz {

inline void check_modland_index(const vl::online_catalog::ModlandIndex& index, const std::string& error) {
    using namespace vl::online_catalog;
    if (!error.empty()) {
        if (!index.paths.empty() || !index.records.empty()) std::abort();
        return;
    }
    std::uint64_t total = 0;
    std::size_t root_files = 0;
    std::string_view previous;
    for (std::size_t i = 0; i < index.records.size(); ++i) {
        const ModlandIndex::Record& r = index.records[i];
        if (std::uint64_t(r.path_offset) + r.path_length > index.paths.size()) std::abort();
        total += r.path_length;
        const std::string_view path = index.path_of(r);
        if (path.empty() || path.front() == '/' || path.back() == '/') std::abort();
        // The components between slashes (a doubled slash gives none): each
        // neither "." nor ".." and without a backslash.
        std::size_t parts = 0;
        std::string_view second;
        for (std::size_t at = 0; at < path.size();) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            const std::string_view part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty()) continue;
            if (part == "." || part == ".." || part.find('\\') != std::string_view::npos) std::abort();
            if (++parts == 2) second = part;
        }
        if (parts == 0) std::abort();
        if (parts == 1) ++root_files;
        if (r.format > 6 || (r.format == 0 && r.author_length != 0)) std::abort();
        if (r.author_length != 0) {
            if (r.author_offset < r.path_offset ||
                std::uint64_t(r.author_offset) + r.author_length > std::uint64_t(r.path_offset) + r.path_length)
                std::abort();
            if (parts < 3 || std::string_view(index.paths).substr(r.author_offset, r.author_length) != second)
                std::abort();
        }
        if (i > 0 && path < previous) std::abort();
        previous = path;
    }
    if (total != index.paths.size()) std::abort();
    // An empty text finds every record, and the root lists every file of one
    // component, up to the limit of one result; the hits are the first
    // records' entries, in their order.
    const std::size_t limit = ModlandIndex::result_limit;
    const SearchResult every = index.search({SearchField::author, ""});
    if (every.entries.size() != std::min(index.records.size(), limit) || every.complete != (index.records.size() <= limit))
        std::abort();
    for (std::size_t i = 0; i < every.entries.size(); ++i) {
        const Entry& e = every.entries[i];
        const std::string_view path = index.path_of(index.records[i]);
        if (e.path != path || e.file_name != path.substr(path.rfind('/') + 1) || e.size != index.records[i].size)
            std::abort();
    }
    const BrowseResult root = index.browse("");
    if (root.files.size() != std::min(root_files, limit) || root.complete != (root_files <= limit)) std::abort();
    for (const std::string& folder : root.folders)
        if (folder.empty() || folder.find('/') != std::string::npos) std::abort();
}

}  // namespace vl::fuzz
