#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reading members of ZIP archives held in memory (stored or DEFLATE), with
// the raw DEFLATE decoder and the ZIP CRC-32. Nothing here throws on bad input:
// every failure is a false or empty result and one fixed message.
namespace vl::online_catalog {

struct ZipEntryInfo {
    std::string name;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t crc32 = 0;
    uint32_t local_header_offset = 0;
    uint32_t method = 0;
    uint32_t flags = 0;
};

// Strict listing in central-directory order; empty with `error` set on any fault.
std::vector<ZipEntryInfo> list_zip_entries(std::string_view archive, std::string& error);

// Extraction by the lenient name look-up (first member of that exact name).
// Encrypted members are refused and the CRC-32 is checked.
bool read_zip_text_entry(std::string_view archive, std::string_view name, std::string& out,
                         std::string& error, uint64_t limit);

// The lenient look-up's result: name and both sizes only.
ZipEntryInfo zip_entry_info(std::string_view archive, std::string_view name, std::string& error);

// Strict extraction: an archive listed once and read many times (the module
// browser lists an archive and may then read any number of its members). The
// strict listing is kept with a name index, so a read costs a look-up and the
// member's own extraction, never another walk of the central directory. The
// view holds no copy of the archive: the bytes must outlive it.
//
// A read checks the member the listing verified (encryption, local/directory
// header agreement, method, limit, data extent, decoding, size, CRC-32) and
// never looks the name up again: the member read is always the one listed,
// also where a lenient search for the end record would find a different
// directory. A one-off read is ZipArchive(archive).read(name, ...).
class ZipArchive {
public:
    explicit ZipArchive(std::string_view archive);

    // The listing's message; empty when the archive was listed.
    const std::string& error() const { return error_; }
    const std::vector<ZipEntryInfo>& entries() const { return entries_; }
    // The listed member of that exact name, or nullptr.
    const ZipEntryInfo* find(std::string_view name) const;

    // Strict extraction by name; on failure `out` is empty and `error` holds
    // the message (the listing's own when the archive could not be listed).
    bool read(std::string_view name, std::string& out, std::string& error, uint64_t limit) const;
    // The same for the member at `index` in entries() (past the end: "ZIP entry not found").
    bool read(std::size_t index, std::string& out, std::string& error, uint64_t limit) const;

private:
    std::string_view archive_;
    std::string error_;
    std::vector<ZipEntryInfo> entries_;
    std::vector<uint32_t> by_name_;  // indices into entries_, sorted by name
};

// Inflates one raw DEFLATE stream (no zlib or gzip wrapper), appending to
// `out`, whose total size may not pass `limit`. On failure `out` keeps what was
// produced before it.
bool inflate_raw(std::string_view data, std::string& out, uint64_t limit, std::string& error);

// The ZIP checksum (reflected 0xEDB88320, initial and final complement).
uint32_t crc32(std::string_view data);

}  // namespace vl::online_catalog
