/*
 * Turns a folder's listing into the bytes of its cache and back, and supplies the reading, writing
 * and name checks this needs. The bytes hold a 6-byte header, a 48-byte record per entry, a magic
 * text with the stamps, the full names and a trailing CRC-32. Decoding tests the checksum first,
 * then walks the parts in that order and gives up at the first mismatch. A `Reader` carries the
 * position from one part to the next and a `NameCheck` remembers the names already met, so each
 * serves a single pass.
 */
#include "browsers/instrument_cache.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "util/online_catalog_zip.hpp"

namespace vl {

namespace folder_cache {

uint32_t crc32(const uint8_t* data, std::size_t size) {
    return online_catalog::crc32(std::string_view(reinterpret_cast<const char*>(data), size));
}

bool short_name(std::string_view name, std::string_view label, bool directory) {
    if (label == "\\" || label == "..") return directory;
    // Twelve is eight characters, a dot and three more. "KICK.XI" passes; "LONGNAME1.XI" also has
    // twelve, but its dot at 9 fails the test below.
    if (label != name || label.empty() || label.size() > 12) return false;
    const std::size_t dot = label.find('.');
    if (dot == std::string_view::npos) {
        if (label.size() > 8) return false;
    } else {
        if (dot == 0 || dot > 8 || label.size() - dot - 1 > 3) return false;
        if (label.find('.', dot + 1) != std::string_view::npos) return false;
    }
    // The dot is in this set because the loop also meets the one already checked above.
    static constexpr std::string_view extra = ".$%'-_@~`!(){}^#&";
    for (char c : label) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Low byte first: 0x0217 goes out as 17 02. Higher bits are dropped without notice, so `encode`
// checks its values beforehand.
void Writer::u16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
}

void Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
}

void Writer::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
}

void Writer::field(std::string_view s, std::size_t width) {
    // A text that fills the width leaves no zero byte behind it, so a reader must bound its search
    // for the end.
    const std::size_t n = std::min(s.size(), width);
    text(s.substr(0, n));
    bytes.insert(bytes.end(), width - n, 0);
}

bool Writer::stamps(const std::vector<InstrumentCache::Stamp>& stamps) {
    for (const auto& s : stamps) {
        // These are limits the reading side applies too; writing such a name would produce a cache
        // that `decode` refuses.
        if (!InstrumentCache::filename(s.name) || s.name.size() > max_name_size) return false;
        u32(uint32_t(s.name.size()));
        text(s.name);
        u64(s.size);
        u64(uint64_t(s.time));
        u8(s.directory ? 1 : 0);
        if (bytes.size() > max_file_size) return false;
    }
    return true;
}

bool Writer::names(std::string_view name, std::string_view label) {
    u32(uint32_t(name.size()));
    text(name);
    u32(uint32_t(label.size()));
    text(label);
    return bytes.size() <= max_file_size;
}

bool Writer::finish() {
    // Keeps room for the four checksum bytes, which cover everything written before them.
    if (bytes.size() > max_file_size - 4) return false;
    u32(crc32(bytes.data(), bytes.size()));
    return true;
}

// On failure neither the value nor the position changes; `u32`, `u64` and `skip` behave the same
// way.
bool Reader::u8(uint32_t& v) {
    if (left() < 1) return false;
    v = b_[pos_++];
    return true;
}

bool Reader::u32(uint32_t& v) {
    if (left() < 4) return false;
    v = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8 | uint32_t(b_[pos_ + 2]) << 16 | uint32_t(b_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
}

bool Reader::u64(uint64_t& v) {
    uint32_t lo = 0, hi = 0;
    // Testing all eight bytes at once means both halves below succeed, and a short input is not
    // left half read.
    if (left() < 8) return false;
    u32(lo);
    u32(hi);
    v = uint64_t(hi) << 32 | lo;
    return true;
}

bool Reader::skip(std::size_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
}

bool Reader::text(std::string_view& s) {
    uint32_t n = 0;
    if (!u32(n) || n > max_name_size || n > left()) return false;
    // The view points into the byte vector and copies nothing, so it holds only while that vector
    // lives unchanged.
    s = std::string_view(reinterpret_cast<const char*>(b_.data()) + pos_, n);
    pos_ += n;
    return true;
}

// Compares in order and does not check how many records were stored, so the caller must compare
// the counts first. After a failure the position lies somewhere within the records.
bool Reader::same_stamps(const std::vector<InstrumentCache::Stamp>& stamps) {
    for (const auto& s : stamps) {
        std::string_view name;
        uint64_t size = 0, time = 0;
        uint32_t directory = 0;
        if (!text(name) || !u64(size) || !u64(time) || !u8(directory)) return false;
        if (name != s.name || size != s.size || int64_t(time) != s.time || directory != (s.directory ? 1u : 0u))
            return false;
    }
    return true;
}

bool intact(const std::vector<uint8_t>& bytes, std::size_t minimum) {
    if (bytes.size() < minimum || bytes.size() > max_file_size) return false;
    // `minimum` must be at least 4, or this subtraction would wrap for a shorter input.
    const std::size_t n = bytes.size() - 4;
    const uint32_t stored = uint32_t(bytes[n]) | uint32_t(bytes[n + 1]) << 8 | uint32_t(bytes[n + 2]) << 16 |
                            uint32_t(bytes[n + 3]) << 24;
    return stored == crc32(bytes.data(), n);
}

namespace {

bool by_name_ptr(const InstrumentCache::Stamp* a, const InstrumentCache::Stamp* b) { return a->name < b->name; }

}  // namespace

// Only `name` is folded; a lower-case letter in `upper` could never match.
bool upper_equals(std::string_view name, std::string_view upper) {
    if (name.size() != upper.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// The stamps are kept by reference and perhaps by pointers to them, so the vector must outlive
// this object and stay unchanged.
NameCheck::NameCheck(const std::vector<InstrumentCache::Stamp>& stamps, std::string_view cache_name)
    : stamps_(stamps), cache_name_(cache_name) {
    const bool ordered = std::is_sorted(stamps.begin(), stamps.end(),
                                        [](const auto& a, const auto& b) { return a.name < b.name; });
    if (!ordered) {
        for (const auto& s : stamps) sorted_.push_back(&s);
        std::sort(sorted_.begin(), sorted_.end(), by_name_ptr);
    }
}

const InstrumentCache::Stamp* NameCheck::find(std::string_view name) const {
    // An empty `sorted_` means the stamps were in order already, or there are none, and can be
    // searched themselves.
    if (sorted_.empty()) {
        auto it = std::lower_bound(stamps_.begin(), stamps_.end(), name,
                                   [](const InstrumentCache::Stamp& s, std::string_view n) { return s.name < n; });
        return it != stamps_.end() && it->name == name ? &*it : nullptr;
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                               [](const InstrumentCache::Stamp* s, std::string_view n) { return s->name < n; });
    return it != sorted_.end() && (*it)->name == name ? *it : nullptr;
}

// Reads the name, then the label. `name` and `label` may already be overwritten when a later check
// fails, so they count only after true.
bool NameCheck::next(Reader& in, bool directory, std::string& name, std::string& label) {
    std::string_view n, l;
    if (!in.text(n) || !in.text(l)) return false;
    if (l.find('\0') != std::string_view::npos) return false;
    if (!seen_.emplace(n).second) return false;
    name.assign(n);
    label.assign(l);
    // These two have no stamp of their own and must be settled before the lookup.
    if (n == "\\" || n == "..") return directory && l == n;
    if (!InstrumentCache::filename(name)) return false;
    if (!directory && upper_equals(n, cache_name_)) return false;
    const InstrumentCache::Stamp* s = find(n);
    return s && s->directory == directory;
}

bool starts_with_magic(const std::filesystem::path& file, const char (&magic)[5]) {
    std::ifstream in(file, std::ios::binary);
    char head[4] = {};
    // A file that cannot be opened or has fewer than four bytes counts as not matching.
    if (!in.read(head, 4)) return false;
    return std::memcmp(head, magic, 4) == 0;
}

std::vector<uint8_t> read_cache_file(const std::filesystem::path& file) {
    // Opening at the end makes the position the file size, which is checked before memory is taken
    // for it.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > max_file_size) return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

}  // namespace folder_cache

namespace {

constexpr std::size_t max_entries = 999;
constexpr std::size_t max_stamps = 65533;  // the first word holds S + 2
// 1 kind + 13 label + 1 zero + 25 title + 2 samples + 2 size + 4 zero = 48. This places the title
// at 15, the samples at 40 and the size at 42, where `decode` reads them.
constexpr std::size_t record_size = 48;
constexpr uint32_t format_word = 0x0217;
constexpr uint32_t long_names = 0x8000;
constexpr std::string_view magic = "VLWIC001";

bool known_kind(uint32_t kind) { return kind == 1 || kind == 3 || kind == 4 || kind == 8 || kind == 9; }

}  // namespace

bool InstrumentCache::filename(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    // The explicit length 4 keeps the NUL in the set; without it the view would end before it.
    return text.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

bool InstrumentCache::dos_name(const Entry& entry) {
    return folder_cache::short_name(entry.name, entry.label, entry.kind == 1);
}

std::vector<uint8_t> InstrumentCache::encode(const std::vector<Stamp>& stamps, const std::vector<Entry>& entries) {
    if (entries.size() > max_entries || stamps.size() > max_stamps) return {};
    const bool all_short = std::all_of(entries.begin(), entries.end(), dos_name);
    folder_cache::Writer out;
    out.bytes.reserve(6 + record_size * entries.size() + 12 + stamps.size() * 32 + entries.size() * 40 + 4);
    out.u16(uint32_t(stamps.size() + 2));
    out.u16(uint32_t(entries.size()));
    // The top bit marks a listing with at least one label that is no short name, giving 0x8217.
    // `decode` masks it off before comparing.
    out.u16(all_short ? format_word : format_word | long_names);
    for (const Entry& e : entries) {
        if (e.sample_count > 0xFFFF || e.size_kib > 0xFFFF) return {};
        out.u8(e.kind);
        // Longer labels are cut to 13 bytes here; the name records further on carry them whole,
        // and `decode` takes them from there.
        out.field(e.label, 13);
        out.u8(0);
        out.field(e.title, 25);
        out.u16(e.sample_count);
        out.u16(e.size_kib);
        out.u32(0);
    }
    out.text(magic);
    out.u32(uint32_t(stamps.size()));
    if (!out.stamps(stamps)) return {};
    for (const Entry& e : entries)
        if (!out.names(e.name, e.label)) return {};
    if (!out.finish()) return {};
    // `bytes` is a member of a local object, so without the move it would be copied.
    return std::move(out.bytes);
}

std::optional<std::vector<InstrumentCache::Entry>> InstrumentCache::decode(const std::vector<uint8_t>& bytes,
                                                                         const std::vector<Stamp>& stamps) {
    if (!folder_cache::intact(bytes, 4)) return std::nullopt;
    const std::size_t end = bytes.size() - 4;
    if (end < 6) return std::nullopt;
    const uint32_t first = bytes[0] | bytes[1] << 8;
    const uint32_t count = bytes[2] | bytes[3] << 8;
    const uint32_t format = bytes[4] | bytes[5] << 8;
    // Bounds the count before entries are allocated. 65533 stamps give 65535, the most the first
    // word can hold.
    if ((format & ~long_names) != format_word || count > max_entries || first != stamps.size() + 2 ||
        record_size * count > bytes.size() - 6)
        return std::nullopt;

    std::vector<Entry> entries(count);
    folder_cache::Reader in(bytes, 6, end);
    for (Entry& e : entries) {
        const std::size_t at = in.pos();
        // Checking the whole record here covers the direct indexing below, whose highest offset is
        // 43.
        if (!in.skip(record_size)) return std::nullopt;
        e.kind = bytes[at];
        if (!known_kind(e.kind)) return std::nullopt;
        const char* title = reinterpret_cast<const char*>(bytes.data() + at + 15);
        e.title.assign(title, strnlen(title, 25));
        e.sample_count = bytes[at + 40] | bytes[at + 41] << 8;
        e.size_kib = bytes[at + 42] | bytes[at + 43] << 8;
    }

    uint32_t stored = 0;
    // The comparison reads the raw buffer, so the eight bytes must be known to be there first.
    if (in.left() < 8 || std::memcmp(bytes.data() + in.pos(), magic.data(), magic.size()) != 0) return std::nullopt;
    in.skip(magic.size());
    if (!in.u32(stored) || stored != stamps.size()) return std::nullopt;
    if (!in.same_stamps(stamps)) return std::nullopt;

    // The names are checked against the caller's stamps, which at this point are known to equal
    // the stored ones.
    folder_cache::NameCheck names(stamps, "CACHE.VLI");
    for (Entry& e : entries)
        if (!names.next(in, e.kind == 1, e.name, e.label)) return std::nullopt;
    // Bytes left before the checksum mean the layout was not the expected one.
    if (in.left() != 0) return std::nullopt;
    return entries;
}

}  // namespace vl
