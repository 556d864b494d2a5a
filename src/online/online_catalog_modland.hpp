#pragma once
// The Modland archive's listing of all its modules (allmods.txt inside
// allmods.zip: one "size<TAB>path" line per file) as a compact index: one
// text of every path and a 32-byte record per file, sorted by path. The first
// path component names the format folder, the second usually the author.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_catalog_model.hpp"

namespace vl::online_catalog {

class ModlandIndex {
public:
    struct Record {
        std::uint64_t size = 0;
        std::uint32_t path_offset = 0;
        std::uint32_t path_length = 0;
        std::uint32_t author_offset = 0;
        std::uint32_t author_length = 0;  // 0 = no author
        std::uint32_t format = 0;         // 0 other (family from the extension), 1 VL .. 6 669
    };

    // Largest allmods.txt parse_zip inflates.
    static constexpr std::uint64_t zip_text_limit = 134217728;
    // Most files an index holds: the largest text at 64 bytes a line, several
    // times the archive's real listing. Short lines could otherwise make 33
    // million records of that text, over 2 GB with the sort's keys, and a
    // listing of them could not be made; past this count the listing is
    // refused instead. The records then take at most 64 MiB, their sort keys
    // as much again.
    static constexpr std::size_t max_records = 2097152;
    // Most entries one search or folder listing makes. An entry takes several
    // hundred bytes, so one for every record of a full index would take over
    // a gigabyte and seconds; a result holds the first hits or files in
    // catalog order up to this count and is marked incomplete past it. Real
    // folders hold far fewer files, and a search narrowed by its text fewer
    // hits; folder names are not counted.
    static constexpr std::size_t result_limit = 65536;

    std::string paths;             // every accepted path, in line order, no separators
    std::vector<Record> records;   // sorted by path bytes, equal paths in line order

    // The whole index or none of it: on failure both members are empty and
    // `error` holds the first fault; on success `error` is left as it was.
    static ModlandIndex parse(std::string_view text, std::string& error);
    static ModlandIndex parse_zip(std::string_view archive, std::string& error);

    BrowseResult browse(std::string_view path) const;
    SearchResult search(const Query& query) const;
    Entry entry(std::uint64_t index) const;
    // `needle` is folded by the caller; an empty one matches every record.
    bool record_matches(std::uint64_t index, SearchField field, const std::string& needle) const;

    std::string_view path_of(const Record& r) const { return std::string_view(paths).substr(r.path_offset, r.path_length); }

private:
    // The folded text a field searches, built into a reused buffer.
    bool matches(const Record& r, SearchField field, const std::string& needle, std::string& scratch) const;
};

static_assert(sizeof(ModlandIndex::Record) == 32);

}  // namespace vl::online_catalog
