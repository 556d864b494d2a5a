#pragma once
// What every Modland index must hold, however it was made: all or nothing,
// every record's path inside the text and valid, the author its second
// component, records in path order.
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
    std::string_view previous;
    for (std::size_t i = 0; i < index.records.size(); ++i) {
        const ModlandIndex::Record& r = index.records[i];
        if (std::uint64_t(r.path_offset) + r.path_length > index.paths.size()) std::abort();
        total += r.path_length;
        const std::string_view path = index.path_of(r);
        if (path.empty() || path.front() == '/' || path.back() == '/') std::abort();
        const std::vector<std::string> parts = split_path(path);
        if (parts.empty() || !valid_path(parts)) std::abort();
        if (r.format > 6 || (r.format == 0 && r.author_length != 0)) std::abort();
        if (r.author_length != 0) {
            if (r.author_offset < r.path_offset ||
                std::uint64_t(r.author_offset) + r.author_length > std::uint64_t(r.path_offset) + r.path_length)
                std::abort();
            if (parts.size() < 3 || std::string_view(index.paths).substr(r.author_offset, r.author_length) != parts[1])
                std::abort();
        }
        if (i > 0 && path < previous) std::abort();
        previous = path;
        const Entry e = index.entry(i);
        if (e.path != path || e.file_name != parts.back() || e.size != r.size) std::abort();
    }
    if (total != index.paths.size()) std::abort();
    if (index.search({SearchField::author, ""}).entries.size() != index.records.size()) std::abort();
    const BrowseResult root = index.browse("");
    for (const std::string& folder : root.folders)
        if (folder.empty() || folder.find('/') != std::string::npos) std::abort();
}

}  // namespace vl::fuzz
