// The Modland index reader on arbitrary text: never crashes, and what it
// keeps is a whole, valid, sorted index or nothing at all.
#include <cstdint>
#include <string>
#include <string_view>

#include "online_modland_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const vl::online_catalog::ModlandIndex index = vl::online_catalog::ModlandIndex::parse(text, error);
    vl::fuzz::check_modland_index(index, error);
    return 0;
}
