// ZIP reader on arbitrary bytes: the strict listing, the archive view's
// extraction (by index and by name) and the lenient look-up never crash or
// read outside the archive; the view lists what the strict listing lists, and
// a member it reads matches its directory entry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "util/online_catalog_zip.hpp"

using namespace vl::online_catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t limit = 1 << 22;
    std::string_view archive(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<ZipEntryInfo> entries = list_zip_entries(archive, error);
    if (!error.empty() && !entries.empty()) std::abort();

    const ZipArchive zip(archive);
    if (zip.error() != error || zip.entries().size() != entries.size()) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (zip.entries()[i].name != entries[i].name || zip.find(entries[i].name) != &zip.entries()[i]) std::abort();
        std::string out, message;
        if (zip.read(i, out, message, limit)) {
            if (out.size() != entries[i].uncompressed_size || crc32(out) != entries[i].crc32) std::abort();
        } else if (!out.empty() || message.empty()) {
            std::abort();
        }
    }

    // Every member was read by index above; the first few again by name, as
    // a one-off view that lists the archive anew.
    std::vector<std::string> names;
    for (const auto& e : entries) {
        if (names.size() >= 4) break;
        std::string out;
        if (ZipArchive(archive).read(e.name, out, error, limit)) {
            if (out.size() != e.uncompressed_size || crc32(out) != e.crc32) std::abort();
        } else if (!out.empty()) {
            std::abort();
        }
        names.push_back(e.name);
    }
    // Names of directory headers anywhere in the input, for the lenient path
    // on archives the strict listing refuses.
    for (size_t i = 0; i + 46 <= size && names.size() < 8; ++i) {
        if (data[i] != 'P' || data[i + 1] != 'K' || data[i + 2] != 1 || data[i + 3] != 2) continue;
        size_t len = data[i + 28] | (size_t(data[i + 29]) << 8);
        if (i + 46 + len <= size) names.emplace_back(archive.substr(i + 46, len));
    }
    names.push_back("allmods.txt");
    for (const auto& name : names) {
        std::string out;
        read_zip_text_entry(archive, name, out, error, limit);
        if (out.size() > limit) std::abort();
        zip_entry_info(archive, name, error);
    }
    return 0;
}
