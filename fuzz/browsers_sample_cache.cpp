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

namespace {

using vl::InstrumentCache;

// The stamp records after the magic, as far as they can be read.
std::vector<InstrumentCache::Stamp> stamps_in(const std::vector<uint8_t>& bytes) {
    std::vector<InstrumentCache::Stamp> out;
    if (bytes.size() < 4) return out;
    static const std::string magic = "VLWSC003";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t at = text.find(magic);
    if (at == std::string_view::npos) return out;
    vl::folder_cache::Reader in(bytes, at + magic.size(), bytes.size() - 4);
    uint32_t count = 0;
    if (!in.u32(count)) return out;
    for (uint32_t i = 0; i < count && i < 65533; ++i) {
        std::string_view name;
        uint64_t size = 0, time = 0;
        uint32_t directory = 0;
        if (!in.text(name) || !in.u64(size) || !in.u64(time) || !in.u8(directory)) break;
        out.push_back({std::string(name), size, int64_t(time), directory == 1});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const auto stamps = stamps_in(bytes);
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
