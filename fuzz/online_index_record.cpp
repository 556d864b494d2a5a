// The index cache's record reader on arbitrary text: it accepts only an
// object naming exactly the source and URL asked for, and then hands over
// validators only from string members.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/online_catalog_cache.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SourceConfig source{"modland", "Modland", "modland", "https://ftp.modland.com/pub/modules/", true, {}};
    const std::string url = "https://ftp.modland.com/pub/modules/allmods.zip";
    std::string etag = "\x01", modified = "\x02", error;
    const bool ok = detail::read_index_record(text, source, url, etag, modified, error);
    vl::automation::json::Value v;
    std::string json_error;
    const bool json = vl::automation::json::Value::parse(text, v, json_error);
    if (ok) {
        if (!error.empty() || !json || v.kind != v.object_kind) std::abort();
        if (v.object.at("source_id").string != source.id || v.object.at("url").string != url) std::abort();
        const auto tag = v.object.find("etag");
        const bool tagged = tag != v.object.end() && tag->second.kind == v.string_kind;
        if (etag != (tagged ? tag->second.string : std::string("\x01"))) std::abort();
    } else if (error.empty() || etag != "\x01" || modified != "\x02") {
        std::abort();
    }
    return 0;
}
