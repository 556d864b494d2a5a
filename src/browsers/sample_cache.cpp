/*
 * Converts a sample folder's listing to and from one block of bytes. The layout is entry count and
 * format word, the 96-byte rows, the magic, the stamp count and stamps, the names and labels, and
 * four closing bytes. Encoding and decoding must walk these parts in the same order, and decoding
 * gives up at the first mismatch, so a caller gets the full list or none.
 */
#include "browsers/sample_cache.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vl {

namespace {

constexpr std::size_t max_entries = 620;
constexpr std::size_t max_stamps = 65533;  // as in CACHE.VLI, whose first word holds S + 2
constexpr std::size_t row_size = 96;
constexpr std::size_t type_at = 88;
constexpr uint32_t format_word = 0x0217;
constexpr uint32_t long_names = 0x8000;
constexpr std::string_view magic = "VLWSC003";

bool is_directory(const SampleCache::Entry& e) { return e.row[type_at] == 1; }

}  // namespace

const std::array<const char*, 16> SampleCache::months = {
    "",        "January",  "February", "March",  "April", "May", "June", "July", "August",
    "September", "October", "November", "December", "",     "",    ""};

std::vector<uint8_t> SampleCache::encode(const std::vector<InstrumentCache::Stamp>& stamps,
                                         const std::vector<Entry>& entries) {
    if (entries.size() > max_entries || stamps.size() > max_stamps) return {};
    const bool all_short = std::all_of(entries.begin(), entries.end(), [](const Entry& e) {
        return folder_cache::short_name(e.name, e.label, is_directory(e));
    });
    folder_cache::Writer out;
    out.bytes.reserve(4 + row_size * entries.size() + 12 + stamps.size() * 32 + entries.size() * 40 + 4);
    out.u16(uint32_t(entries.size()));
    // The high bit marks a listing in which at least one entry fails the short-name test; decode
    // accepts the word with or without it.
    out.u16(all_short ? format_word : format_word | long_names);
    for (const Entry& e : entries) out.bytes.insert(out.bytes.end(), e.row.begin(), e.row.end());
    out.text(magic);
    out.u32(uint32_t(stamps.size()));
    if (!out.stamps(stamps)) return {};
    for (const Entry& e : entries)
        if (!out.names(e.name, e.label)) return {};
    if (!out.finish()) return {};
    return std::move(out.bytes);
}

std::optional<std::vector<SampleCache::Entry>> SampleCache::decode(
    const std::vector<uint8_t>& bytes, const std::vector<InstrumentCache::Stamp>& stamps) {
    if (!folder_cache::intact(bytes, 20)) return std::nullopt;
    const std::size_t end = bytes.size() - 4;
    const uint32_t count = bytes[0] | bytes[1] << 8;
    const uint32_t format = bytes[2] | bytes[3] << 8;
    // The count is checked against both the limit and the bytes present before it is used to size
    // the entry list.
    if (count > max_entries || (format & ~long_names) != format_word || row_size * count > bytes.size() - 4)
        return std::nullopt;

    std::vector<Entry> entries(count);
    folder_cache::Reader in(bytes, 4, end);
    for (Entry& e : entries) {
        const std::size_t at = in.pos();
        if (!in.skip(row_size)) return std::nullopt;
        std::copy_n(bytes.begin() + std::ptrdiff_t(at), row_size, e.row.begin());
    }

    uint32_t stored = 0;
    if (in.left() < 8 || std::memcmp(bytes.data() + in.pos(), magic.data(), magic.size()) != 0) return std::nullopt;
    in.skip(magic.size());
    if (!in.u32(stored) || stored != stamps.size()) return std::nullopt;
    if (!in.same_stamps(stamps)) return std::nullopt;

    folder_cache::NameCheck names(stamps, "CACHE.VLS");
    for (Entry& e : entries)
        if (!names.next(in, is_directory(e), e.name, e.label)) return std::nullopt;
    // Bytes left over after the last name mean the count and contents disagree, so the listing is
    // rejected.
    if (in.left() != 0) return std::nullopt;
    return entries;
}

std::string SampleCache::date(const Entry& entry) {
    // Little-endian DOS date: day in bits 0 to 4, month in 5 to 8, years since 1980 above. 0x0021
    // gives day 1, month 1, year 1980.
    const unsigned word = entry.row[84] | entry.row[85] << 8;
    return std::string(months[(word >> 5) & 15]) + " " + std::to_string(word & 31) + ", " +
           std::to_string((word >> 9) + 1980);
}

}  // namespace vl
