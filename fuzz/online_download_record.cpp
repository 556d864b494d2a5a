// The download cache's record reader on arbitrary text: a record is taken
// only whole (url and format both strings in a "download" object); a refused
// one leaves the download as it was and says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/online_catalog_cache.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    const std::string text(reinterpret_cast<const char*>(data), size);
    DownloadResult download;
    download.url = "\x01";
    download.format = "\x02";
    download.etag = "\x03";
    std::string error;
    const bool ok = detail::read_download_record(text, download, error);
    if (!ok) {
        if (error.empty() || download.url != "\x01" || download.format != "\x02" || download.etag != "\x03")
            std::abort();
        return 0;
    }
    vl::automation::json::Value v;
    std::string json_error;
    if (!vl::automation::json::Value::parse(text, v, json_error) || !error.empty()) std::abort();
    const auto& d = v.object.at("download").object;
    if (d.at("url").string != download.url || d.at("format").string != download.format) std::abort();
    return 0;
}
