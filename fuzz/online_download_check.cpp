// The check of downloaded bytes on arbitrary input: the first byte picks the
// file name, the next two the catalog size and limit. A verdict is either a
// family the loader opens or a reason, and never passes an HTML page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/online_catalog_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vl::online_catalog;
    if (size < 3) return 0;
    static const char* const names[] = {"tune.mod", "tune.xm", "tune.s3m", "tune.bin", "a/b.MTM", "x.669", "t.vl", ""};
    const std::string_view name = names[data[0] & 7];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::uint64_t expected = (data[1] & 1) ? bytes.size() : (data[1] & 2) ? data[1] : 0;
    const std::uint64_t limit = data[2] == 0 ? bytes.size() - (bytes.empty() ? 0 : 1) : 67108864;
    const DownloadCheck check = check_download_bytes(bytes, name, expected, limit);
    if (check.ok) {
        if (!check.error.empty() || !loader_supported_format(check.format) || bytes.size() < 16 || bytes.size() > limit)
            std::abort();
        if (expected != 0 && expected != bytes.size()) std::abort();
        std::size_t lead = bytes.find_first_not_of(" \t\n\v\f\r");
        if (lead != std::string_view::npos) {
            std::string head(bytes.substr(lead, 14));
            for (char& ch : head)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
            if (head.rfind("<html", 0) == 0 || head.rfind("<!doctype html", 0) == 0) std::abort();
        }
        if (bytes.substr(0, 2) == "PK") std::abort();
    } else if (check.error.empty() || !check.format.empty()) {
        std::abort();
    }
    return 0;
}
