// The format detail of the Load Module page: named from the signature in a
// file's first bytes, in the order the song reader tries them, so that the
// page names a file as the reader will take it.
#include <cstring>

#include "browsers/module_browser.hpp"

namespace vl {

namespace {

// Whether `signature` lies whole at `offset` in `bytes`.
bool has(const std::vector<uint8_t>& bytes, std::size_t offset, const char* signature) {
    const std::size_t n = std::strlen(signature);
    return bytes.size() >= offset + n && std::memcmp(bytes.data() + offset, signature, n) == 0;
}

}  // namespace

std::string module_format(const std::vector<uint8_t>& bytes) {
    if (has(bytes, 0, "VORM")) return "Vorlune Dirurez";
    if (has(bytes, 0, "Extended Module: ")) return "FastTracker II";
    if (has(bytes, 44, "SCRM")) return "Scream Dirurez 3";
    if (has(bytes, 0, "MTM")) return "MultiTracker";
    if (has(bytes, 0, "if") || has(bytes, 0, "JN")) return "Composer 669";
    for (const char* tag : {"M.K.", "M!K!", "FLT4", "FLT8"})
        if (has(bytes, 1080, tag)) return "MOD";
    if (bytes.size() >= 1084 && (has(bytes, 1081, "CHN") || has(bytes, 1082, "CH"))) return "MOD";
    return "Unknown";
}

}  // namespace vl
