#pragma once
// Text conversions of the configuration files: DOS fields are code page 437,
// remembered folders UTF-8, paths whatever the platform keeps.
#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

// Code page 437 bytes to Unicode code points (every byte has a form).
std::u32string unicode_from_cp437(std::string_view dos);
// Unicode code points to code page 437; a character without a code page 437
// form becomes "?".
std::string cp437_from_unicode(std::u32string_view text);

// UTF-8 and code points. Malformed UTF-8 decodes to U+FFFD per bad byte.
std::u32string unicode_from_utf8(std::string_view utf8);
std::string utf8_from_unicode(std::u32string_view text);

// A path's text as code points and back, independent of the platform's
// narrow encoding.
std::u32string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::u32string_view text);
std::string path_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as a DOS label: its text in code page 437 with "?" for every
// character that has no form there; an empty path gives an empty text.
std::string dos_label(const std::filesystem::path& path);

}  // namespace vl
