/*
 * Decodes one UTF-8 sequence per call and writes code points as UTF-16.
 */
#include "util/utf8.hpp"

namespace vl {

// text[i] is read before any bounds check, so i must be below text.size(). code_point is written
// only on success.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code_point) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // smallest[n] is the least value that needs n bytes: C0 80 decodes to 0, below 0x80, and is
    // refused.
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return n;
}

void append_utf16(std::u16string& out, std::uint32_t code_point) {
    if (code_point >= 0x10000) {
        // U+1F600 leaves 0xF600, giving D83D and DE00.
        code_point -= 0x10000;
        out.push_back(char16_t(0xD800 + (code_point >> 10)));
        out.push_back(char16_t(0xDC00 + (code_point & 0x3FF)));
    } else {
        out.push_back(char16_t(code_point));
    }
}

}  // namespace vl
