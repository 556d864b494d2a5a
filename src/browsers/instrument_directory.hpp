#pragma once
// The listing of an instrument folder for the Load Instrument and Instrument
// Library pages: its sub-folders, native and XI instruments, and the modules
// whose instruments can be browsed as a library. Every file is identified by
// its first 554 bytes; the finished listing is kept in the folder's CACHE.VLI
// and taken from there while the folder's stamps stay the same.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browsers/instrument_cache.hpp"

namespace vl {

class InstrumentDirectory {
public:
    struct Listing {
        std::vector<InstrumentCache::Entry> entries;  // display order
        bool from_cache = false;
    };

    // Lists `folder`; `label` makes the code page 437 label of a one-component
    // path. Writes CACHE.VLI after a complete listing when `allow_write`.
    static Listing scan(const std::filesystem::path& folder,
                        const std::function<std::string(const std::filesystem::path&)>& label, bool allow_write);
    // The folder's members sorted by name, without a file named CACHE.VLI in
    // any letter case; `ok` is cleared when the listing is incomplete.
    static std::vector<InstrumentCache::Stamp> stamps(const std::filesystem::path& folder, bool& ok);
    // Deletes the folder's CACHE.VLI unless it is a native instrument file.
    static void invalidate(const std::filesystem::path& folder);
    // Whether the folder's CACHE.VLI is really a native instrument file.
    static bool instrument_named_cache(const std::filesystem::path& folder);
};

class InstrumentBrowser {
public:
    // Folders first, then libraries, then instruments; within a group by the
    // first 13 label bytes. Stable-sorts `indices` into the entries.
    static void order(const std::vector<std::string>& labels, const std::vector<uint32_t>& kinds,
                      std::vector<std::size_t>& indices);
    // The comparison itself: whether entry a goes before entry b.
    static bool before(const std::string& label_a, uint32_t kind_a, const std::string& label_b, uint32_t kind_b);
};

}  // namespace vl
