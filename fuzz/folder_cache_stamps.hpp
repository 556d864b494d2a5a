// The stamp records after a folder cache's magic, as far as the bytes hold
// them: decoding against the stamps the input itself carries lets fuzzed
// inputs reach the name and entry records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browsers/instrument_cache.hpp"

inline std::vector<vl::InstrumentCache::Stamp> stamps_in(const std::vector<uint8_t>& bytes, std::string_view magic) {
    std::vector<vl::InstrumentCache::Stamp> out;
    if (bytes.size() < 4) return out;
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
