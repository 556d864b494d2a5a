// The NFO viewer's parser on arbitrary bytes: never fails, always one row at
// least, one more row than LF bytes, and a width equal to the longest row.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/window/ansi_art.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vl::AnsiArt art = vl::parse_ansi_art(text);
    if (art.rows.empty()) std::abort();
    std::size_t longest = 0;
    for (const auto& row : art.rows) longest = std::max(longest, row.size());
    if (art.width != longest) std::abort();
    // An escape or a multi-byte lead may swallow an LF, so only a bound holds in
    // general; plain text has exactly one row per LF and one more.
    const auto lfs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (art.rows.size() > lfs + 1) std::abort();
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\x1b' || static_cast<uint8_t>(c) >= 0xC0;
    });
    if (plain && art.rows.size() != lfs + 1) std::abort();
    return 0;
}
