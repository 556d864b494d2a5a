// The zipped Modland index on arbitrary archives: the ZIP reader's refusal
// leaves an empty index with its message; an index read is whole and valid.
#include <cstdint>
#include <string>
#include <string_view>

#include "online_modland_checks.hpp"
#include "util/online_catalog_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vl::online_catalog::ModlandIndex;
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    std::string error;
    const ModlandIndex index = ModlandIndex::parse_zip(archive, error);
    vl::fuzz::check_modland_index(index, error);
    // A refusal where the ZIP reader refuses the member is its message. (An
    // index read whole needs no second inflation of the archive.)
    if (error.empty()) return 0;
    std::string text, zip_error;
    const bool read = vl::online_catalog::read_zip_text_entry(archive, "allmods.txt", text, zip_error,
                                                              ModlandIndex::zip_text_limit);
    if (!read && error != zip_error) std::abort();
    return 0;
}
