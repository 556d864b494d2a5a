#pragma once
// Reading UTF-8 that came from outside (server answers, file names) one
// sequence at a time, so each caller decides what a bad sequence means.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

// The length of the well-formed UTF-8 sequence at text[i], with its code point
// in code_point; 0 when the bytes there are not one (a stray or cut-short
// sequence, an overlong form, a surrogate, or beyond U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code_point);

// Appends code_point as UTF-16: a surrogate pair above U+FFFF.
void append_utf16(std::u16string& out, std::uint32_t code_point);

}  // namespace vl
