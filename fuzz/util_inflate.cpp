// Raw DEFLATE decoder on arbitrary bytes: no crash, no read past the input,
// and the output limit always holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/online_catalog_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t limit = 1 << 20;
    std::string out, error;
    bool ok = vl::online_catalog::inflate_raw(std::string_view(reinterpret_cast<const char*>(data), size), out, limit,
                                              error);
    if (out.size() > limit) std::abort();
    if (ok != error.empty()) std::abort();
    vl::online_catalog::crc32(out);
    return 0;
}
