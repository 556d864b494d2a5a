// The sources-file reader on arbitrary text: a refusal gives the empty
// settings with a message (or the one exception its two top-level members may
// throw); accepted settings hold only complete sources with unique ids and a
// network address, and read back unchanged from what they write.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "online/online_catalog_sources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    SourceSettings settings;
    try {
        settings = SourceSettings::parse(text, error);
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        if (what != "source field format must be a string" && what != "source field downloads_directory must be a string")
            std::abort();
        return 0;
    }
    if (!error.empty()) {
        if (!(settings == SourceSettings{})) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < settings.sources.size(); ++i) {
        const SourceConfig& s = settings.sources[i];
        if (s.id.empty() || s.name.empty() || s.adapter.empty() || s.url.find("://") == std::string::npos ||
            s.url.rfind("file://", 0) == 0)
            std::abort();
        for (std::size_t j = i + 1; j < settings.sources.size(); ++j)
            if (settings.sources[j].id == s.id) std::abort();
    }
    std::string again_error;
    if (!(SourceSettings::parse(settings.serialize(), again_error) == settings) || !again_error.empty()) std::abort();
    return 0;
}
