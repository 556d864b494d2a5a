#pragma once
// One folder of a plain web-server folder tree: the server's answer for it,
// a JSON array describing the folder or an HTML page of links, read into its
// sub-folders and module files. Knows nothing beyond that one folder.
#include <string>
#include <string_view>
#include <vector>

#include "online/online_catalog_manifest.hpp"
#include "online/online_catalog_model.hpp"

namespace vl::online_catalog {

class DirectoryCatalog {
public:
    std::vector<std::string> folders;  // sorted by bytes, each once
    std::vector<Entry> entries;        // in the order of the answer
    CatalogCapabilities capabilities;

    // `path` is the folder's place inside the catalog. On failure the catalog
    // is empty and `error` holds the message; on success `error` is left as it was.
    static DirectoryCatalog parse(std::string_view body, std::string_view path, std::string& error);

    BrowseResult browse(std::string_view path) const;  // the folder as parsed, whatever the path
    SearchResult search(const Query& query) const;     // file names of this folder only

    static DirectoryCatalog parse_json_listing(std::string_view body, std::string_view path, std::string& error);
    // '%' and two hex digits become that byte; any other '%' and '+' stay.
    static std::string percent_decode(std::string_view text);
    // Non-empty, not "." or "..", no control byte, '/', backslash or 0x7F.
    static bool safe_name(const std::string& name);
};

}  // namespace vl::online_catalog
