// The folder-answer reader on arbitrary text, JSON and HTML alike: a refusal
// leaves an empty catalog with a message; a listing holds only safe names,
// folders sorted once each, files placed in the given folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/online_catalog_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error;
    const DirectoryCatalog c = DirectoryCatalog::parse(body, "music/old", error);
    if (!error.empty()) {
        if (!c.folders.empty() || !c.entries.empty() || !(c.capabilities == CatalogCapabilities{})) std::abort();
        return 0;
    }
    if (c.capabilities.identifier != "directory") std::abort();
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
        if (!DirectoryCatalog::safe_name(c.folders[i])) std::abort();
        if (i > 0 && !(c.folders[i - 1] < c.folders[i])) std::abort();
    }
    for (const Entry& e : c.entries) {
        if (!DirectoryCatalog::safe_name(e.file_name) || e.path != "music/old/" + e.file_name || e.id != e.path)
            std::abort();
        if (e.format != format_from_path(e.file_name) || e.size > 4294967295u) std::abort();
    }
    // An HTML page without a single link is refused.
    std::size_t start = body.find_first_not_of(" \t\n\v\f\r");
    if (body[start] == '<' && c.folders.empty() && c.entries.empty()) std::abort();
    for (const Entry& hit : c.search({SearchField::file_name, "mod"}).entries)
        if (normalize_text(hit.file_name).find("mod") == std::string::npos) std::abort();
    return 0;
}
