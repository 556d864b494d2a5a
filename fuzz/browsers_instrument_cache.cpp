// CACHE.VLI decoding on arbitrary bytes, against the stamps the bytes
// themselves hold (so that inputs reach the name records): an accepted file
// gives entries the scan could have listed, and they encode to a file that
// decodes to the same entries; a file with a changed checksum is refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "browsers/instrument_cache.hpp"
#include "folder_cache_stamps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const auto stamps = stamps_in(bytes, "VLWIC001");
    const auto entries = vl::InstrumentCache::decode(bytes, stamps);
    if (!entries) return 0;

    std::unordered_set<std::string> names;
    for (const auto& e : *entries) {
        if (e.kind != 1 && e.kind != 3 && e.kind != 4 && e.kind != 8 && e.kind != 9) std::abort();
        if (e.title.size() > 25 || e.title.find('\0') != std::string::npos) std::abort();
        if (e.label.find('\0') != std::string::npos || e.sample_count > 0xFFFF || e.size_kib > 0xFFFF) std::abort();
        if (!names.insert(e.name).second) std::abort();
        (void)vl::InstrumentCache::dos_name(e);
    }
    if (entries->size() > 999) std::abort();

    const auto again = vl::InstrumentCache::encode(stamps, *entries);
    if (again.empty()) std::abort();
    const auto back = vl::InstrumentCache::decode(again, stamps);
    if (!back || *back != *entries) std::abort();

    bytes.back() ^= 1;
    if (vl::InstrumentCache::decode(bytes, stamps)) std::abort();
    return 0;
}
