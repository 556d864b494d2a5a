#pragma once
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

// Strict extraction: strict listing, local/directory header agreement, then the
// extraction above. On failure `out` is empty.
bool read_zip_binary_entry(std::string_view archive, std::string_view name, std::string& out,
                           std::string& error, uint64_t limit);

// The lenient look-up's result: name and both sizes only.
ZipEntryInfo zip_entry_info(std::string_view archive, std::string_view name, std::string& error);

// Inflates one raw DEFLATE stream (no zlib or gzip wrapper), appending to
// `out`, whose total size may not pass `limit`. On failure `out` keeps what was
// produced before it.
bool inflate_raw(std::string_view data, std::string& out, uint64_t limit, std::string& error);

// The ZIP checksum (reflected 0xEDB88320, initial and final complement).
uint32_t crc32(std::string_view data);

}  // namespace vl::online_catalog
