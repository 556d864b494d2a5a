#pragma once
// CACHE.VLI, the listing an instrument folder keeps of itself, and the pieces
// both folder caches share: the stamp of a folder member, the stamp and name
// records, the short-name test and the checksum.
//
// The codec holds no state and touches no file. `decode` gives the entries
// back only when the file is intact and its stored stamps equal the folder's
// current ones, so a listing is never taken from a folder that changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vl {

class InstrumentCache {
public:
    // One member of a folder as the listing saw it. A folder's stamps are
    // sorted by name (byte order) and never include the listing's own cache.
    struct Stamp {
        std::string name;  // UTF-8, the last path component
        uint64_t size = 0;  // 0 for a directory
        int64_t time = 0;   // the platform file clock's ticks; only equality matters
        bool directory = false;

        bool operator==(const Stamp&) const = default;
    };

    // One listed entry. Kinds: 1 folder (also "\" and ".."), 3 native
    // instrument, 4 XI instrument, 8 native module with instruments, 9 XM module.
    struct Entry {
        std::string name;   // UTF-8; "\" the drive's root, ".." the parent
        std::string label;  // code page 437 form of the name
        std::string title;  // instrument name or the framed "Directory" / "Library"
        uint32_t kind = 0;
        uint32_t sample_count = 0;
        uint32_t size_kib = 0;

        bool operator==(const Entry&) const = default;
    };

    // The file's bytes, or nothing when a limit is passed.
    static std::vector<uint8_t> encode(const std::vector<Stamp>& stamps, const std::vector<Entry>& entries);
    // The stored entries when the bytes are intact and were written for exactly these stamps.
    static std::optional<std::vector<Entry>> decode(const std::vector<uint8_t>& bytes,
                                                    const std::vector<Stamp>& stamps);
    // Whether the label is a DOS 8.3 name identical to the file name.
    static bool dos_name(const Entry& entry);
    // Whether a string may stand as a stored member name.
    static bool filename(const std::string& text);
};

// What the instrument and sample folder caches have in common.
namespace folder_cache {

inline constexpr std::size_t max_file_size = 16777216;
inline constexpr std::size_t max_name_size = 32768;

// The members of `folder` as stamps sorted by name: folders (size 0) and
// regular files, links counted as what they point to, a file named
// `cache_name` in any letter case left out, and nothing else. A folder that
// cannot be read or a member whose details cannot be read clears `ok`; a
// link whose target is gone is no member. A name that has no UTF-8 form
// throws the file system's "Cannot convert character sequence".
std::vector<InstrumentCache::Stamp> folder_stamps(const std::filesystem::path& folder, std::string_view cache_name,
                                                  bool& ok);
// Whether `name` in ASCII upper case is `upper`.
bool upper_equals(std::string_view name, std::string_view upper);

// Whether `file` begins with the four bytes of `magic`: a native file that
// only carries the cache's name, which must never be taken for the cache.
bool starts_with_magic(const std::filesystem::path& file, const char (&magic)[5]);
// The bytes of a cache file, or none when it cannot be read or is larger than
// `max_file_size`.
std::vector<uint8_t> read_cache_file(const std::filesystem::path& file);

// CRC-32 as zlib computes it.
uint32_t crc32(const uint8_t* data, std::size_t size);

// The short-name test for a listed name and label; `directory` stands for a
// folder entry, which alone may be labelled "\" or "..".
bool short_name(std::string_view name, std::string_view label, bool directory);

// Little-endian output with the file's limits.
class Writer {
public:
    std::vector<uint8_t> bytes;

    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // Zero-filled field of `width` bytes holding at most that much of `s`.
    void field(std::string_view s, std::size_t width);
    // The stamp records; false when a name is not a plain file name or too
    // long, or the output passed the file limit.
    bool stamps(const std::vector<InstrumentCache::Stamp>& stamps);
    // One name record; false when the output passed the file limit.
    bool names(std::string_view name, std::string_view label);
    // Appends the checksum; false when there is no room for it.
    bool finish();
};

// Bounds-checked little-endian input up to `end` (where the checksum starts).
class Reader {
public:
    // A start past the end reads nothing.
    Reader(const std::vector<uint8_t>& bytes, std::size_t pos, std::size_t end)
        : b_(bytes), pos_(std::min(pos, end)), end_(end) {}

    std::size_t pos() const { return pos_; }
    std::size_t left() const { return end_ - pos_; }
    bool u8(uint32_t& v);
    bool u32(uint32_t& v);
    bool u64(uint64_t& v);
    bool skip(std::size_t n);
    // A uint32 length (at most the name limit) and that many bytes.
    bool text(std::string_view& s);
    // The stored stamp records against the current ones, field by field.
    bool same_stamps(const std::vector<InstrumentCache::Stamp>& stamps);

private:
    const std::vector<uint8_t>& b_;
    std::size_t pos_, end_;
};

// Size bounds and the trailing checksum of a cache file.
bool intact(const std::vector<uint8_t>& bytes, std::size_t minimum);

// One name record and the checks every entry's name meets: no NUL in the
// label, no name twice, "\" and ".." only as folders labelled by their name,
// any other a plain file name that is not the cache's own (`cache_name`, upper
// case) unless a folder, and a current stamp of that name and directory flag.
class NameCheck {
public:
    NameCheck(const std::vector<InstrumentCache::Stamp>& stamps, std::string_view cache_name);
    bool next(Reader& in, bool directory, std::string& name, std::string& label);

private:
    const InstrumentCache::Stamp* find(std::string_view name) const;

    const std::vector<InstrumentCache::Stamp>& stamps_;
    std::vector<const InstrumentCache::Stamp*> sorted_;  // only when the stamps are not in name order
    std::string_view cache_name_;
    std::unordered_set<std::string> seen_;
};

}  // namespace folder_cache

}  // namespace vl
