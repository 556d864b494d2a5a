// The manifest reader on arbitrary text: a refusal leaves an empty catalog
// with a message; a catalog read holds only entries with an id, a valid path,
// a file name and somewhere to download from, in catalog order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/online_catalog_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const ManifestCatalog catalog = ManifestCatalog::parse(text, error);
    if (!error.empty()) {
        if (!catalog.entries.empty() || !catalog.base_url.empty() || !(catalog.capabilities == CatalogCapabilities{}))
            std::abort();
        return 0;
    }
    if (catalog.capabilities.identifier != "manifest-v1") std::abort();
    for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
        const Entry& e = catalog.entries[i];
        const auto parts = split_path(e.path);
        if (e.id.empty() || parts.empty() || !valid_path(parts) || e.file_name.empty()) std::abort();
        if (!e.url && catalog.base_url.empty()) std::abort();
        if (i > 0) {
            const Entry& p = catalog.entries[i - 1];
            if (e.path < p.path || (e.path == p.path && e.id < p.id)) std::abort();
        }
    }
    for (std::uint32_t f = 0; f <= 8; ++f) {
        if (catalog.search({SearchField(f), ""}).entries.size() != catalog.entries.size()) std::abort();
        for (const Entry& hit : catalog.search({SearchField(f), "a"}).entries)
            if (f > 7 || hit.details_loaded) std::abort();
    }
    const BrowseResult root = catalog.browse("");
    std::size_t below = 0;
    for (const Entry& e : catalog.entries) below += split_path(e.path).size() == 1;
    if (root.files.size() != below) std::abort();
    return 0;
}
