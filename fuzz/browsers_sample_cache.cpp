// CACHE.VLS decoding on arbitrary bytes, against the stamps the bytes
// themselves hold (so that inputs reach the name records): an accepted file
// gives entries the scan could have listed, and they encode to a file that
// decodes to the same entries; a file with a changed checksum is refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "browsers/sample_cache.hpp"
#include "folder_cache_stamps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const auto stamps = stamps_in(bytes, "VLWSC003");
    const auto entries = vl::SampleCache::decode(bytes, stamps);
    if (!entries) return 0;
    if (entries->size() > 620) std::abort();

    std::unordered_set<std::string> names;
    for (const auto& e : *entries) {
        if (e.label.find('\0') != std::string::npos) std::abort();
        if (!names.insert(e.name).second) std::abort();
        if (vl::SampleCache::date(e).empty()) std::abort();
    }

    const auto again = vl::SampleCache::encode(stamps, *entries);
    if (again.empty()) std::abort();
    const auto back = vl::SampleCache::decode(again, stamps);
    if (!back || *back != *entries) std::abort();

    bytes.back() ^= 1;
    if (vl::SampleCache::decode(bytes, stamps)) std::abort();
    return 0;
}
