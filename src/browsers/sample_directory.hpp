#pragma once
// The listing of a sample folder for the Load Sample and Sample Library
// pages. The folder is listed at once; its files are then identified one per
// idle step of the window's message loop, so that a large folder never
// blocks the window, and a held key or mouse button pauses the work. A
// finished listing is kept in the folder's CACHE.VLS, and the next visit of
// an unchanged folder takes it from there without opening a single sample.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browsers/sample_cache.hpp"
#include "song/sample_file.hpp"
#include "song/sample_metadata.hpp"

namespace vl {

// The steps of one identification pass, as callbacks.
class SampleNameLoader {
public:
    struct Actions {
        std::function<bool()> interrupted;         // a key or button is held
        std::function<bool()> cancelled;
        std::function<unsigned(unsigned n)> kind;  // type code of entry n
        std::function<bool(unsigned n)> read;      // reads entry n's first bytes
        std::function<void(unsigned n)> identify;  // identifies entry n from them
        std::function<void()> save;                // writes the cache
        std::function<void()> finish;              // sorts and writes again
    };

    // One step over entries `next`..`count`: true when an entry was processed
    // or the pass finished. The pass is sorted only with the selection at the top.
    static bool step(const Actions& actions, uint16_t& next, std::size_t count, bool& complete, unsigned selection);
};

class SampleDirectory {
public:
    static constexpr std::size_t header_size = 5536;
    static constexpr std::size_t max_entries = 620;

    struct Result {
        std::vector<SampleCache::Entry> entries;  // display order
        bool complete = false;
        std::vector<InstrumentCache::Stamp> stamps;  // taken when the listing began
        uint16_t next = 0;                           // the next entry a step processes
        std::filesystem::path folder;
        bool cacheable = true;  // no member or file failed to be read or identified
        bool persist_allowed = true;
        bool reordered = false;  // the last step sorted the entries
        std::vector<uint8_t> header = std::vector<uint8_t>(header_size, 0);
        std::shared_ptr<SampleMetadata> metadata;
        std::optional<WavScan::Info> wav;  // of the last header read
        // The entry whose header the sample pages edit in memory, as it was
        // listed when they selected it (index 0xFFFF: none): the change
        // check's comparison copy. A cache written from this listing holds it
        // in that entry's place, so an edit reaches CACHE.VLS only through
        // the file it is saved to.
        struct Comparison {
            uint32_t index = 0xFFFF;
            SampleCache::Entry entry;
        } comparison;
    };

    // Lists `folder` ("\" and "..", its folders, then its files, at most 620
    // entries), or takes the whole listing from its cache.
    static Result begin(const std::filesystem::path& folder,
                        const std::function<std::string(const std::filesystem::path&)>& label,
                        bool persist_allowed);
    // One idle step; true when the page should rebuild its lists.
    static bool advance(Result& result, unsigned selection, bool key_held, bool stop);
    // The entries as their files hold them: the compared entry as it was listed.
    static std::vector<SampleCache::Entry> filed(const Result& result);
    // The first bytes of entry n into `header` (a WAV file's canonical
    // header instead of its own); false when the file cannot be read.
    static bool read_header(Result& result, unsigned n);
    // Identifies entry n from `header`, after a successful read_header.
    static void inspect_header(Result& result, unsigned n);
    static std::vector<InstrumentCache::Stamp> stamps(const std::filesystem::path& folder, bool& ok);
    // Writes the cache unless not allowed, the folder changed since `stamps`
    // were taken, or CACHE.VLS is really a native sample file.
    static bool persist(const std::filesystem::path& folder, const std::vector<SampleCache::Entry>& entries,
                        const std::vector<InstrumentCache::Stamp>& stamps, bool allowed);
    // Removes the folder's cache unless it is a native sample file.
    static void invalidate(const std::filesystem::path& folder);
};

}  // namespace vl
