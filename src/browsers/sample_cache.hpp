#pragma once
// CACHE.VLS, the listing a sample folder keeps of itself: every entry's name,
// label and sample browser row, trusted only while the folder's stamps equal
// the stored ones. The codec holds no state and touches no file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browsers/instrument_cache.hpp"

namespace vl {

class SampleCache {
public:
    struct Entry {
        std::string name;   // UTF-8 as listed; "\" the drive's root, ".." the parent
        std::string label;  // code page 437 form of the name
        std::array<uint8_t, 96> row{};  // byte 88 the type code, 1 a directory

        bool operator==(const Entry&) const = default;
    };

    // Month names by the DOS date's month field; 0 and 13..15 have none.
    static const std::array<const char*, 16> months;

    // The file's bytes, or nothing when a limit is passed.
    static std::vector<uint8_t> encode(const std::vector<InstrumentCache::Stamp>& stamps,
                                       const std::vector<Entry>& entries);
    // The stored entries when the bytes are intact and were written for exactly these stamps.
    static std::optional<std::vector<Entry>> decode(const std::vector<uint8_t>& bytes,
                                                    const std::vector<InstrumentCache::Stamp>& stamps);
    // The entry's DOS date as shown: "January 1, 1980".
    static std::string date(const Entry& entry);
};

}  // namespace vl
