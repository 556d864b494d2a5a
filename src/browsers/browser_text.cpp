// Text of the module pages: the field caret model, UTF-8/UTF-16 conversion
// and the file mask; and the folder test of the browser pages.
#include <algorithm>
#include <system_error>

#include "browsers/module_browser.hpp"

namespace vl {

// Caret and anchor may lie past the end of a text that has since become shorter, and erase or
// insert at such a position would throw, so both are cut to its length first. An active selection
// is replaced: in "abcdef" with caret 4 and anchor 1, inserting "X" gives "aXef" with the caret at
// 2.
void FileTextSelection::insert(std::wstring& text, const std::wstring& value) {
    const uint32_t n = uint32_t(text.size());
    caret = std::min(caret, n);
    anchor = std::min(anchor, n);
    if (active) {
        const uint32_t from = std::min(caret, anchor), to = std::max(caret, anchor);
        text.erase(from, to - from);
        caret = from;
        active = false;
    }
    text.insert(caret, value);
    caret += uint32_t(value.size());
}

// Without a selection this deletes the unit after the caret and the caret stays; at or past the
// end nothing happens. `backspace` hands its selection case over to this method.
void FileTextSelection::remove(std::wstring& text) {
    if (active) {
        const uint32_t n = uint32_t(text.size());
        const uint32_t a = std::min(caret, n), b = std::min(anchor, n);
        const uint32_t from = std::min(a, b), to = std::max(a, b);
        text.erase(from, to - from);
        caret = from;
        active = false;
        return;
    }
    if (caret < text.size()) text.erase(caret, 1);
}

void FileTextSelection::backspace(std::wstring& text) {
    if (active) {
        remove(text);
        return;
    }
    if (caret == 0 || text.empty()) return;
    // A caret past the end is pulled back before the step, so the last unit is the one deleted.
    caret = std::min(caret, uint32_t(text.size()));
    --caret;
    text.erase(caret, 1);
}

// Malformed input never stops the conversion: a byte that starts no valid sequence becomes U+FFFD
// and decoding goes on at the very next byte.
std::wstring utf16_from_utf8(const std::string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = uint8_t(text[i]);
        // This default stands for bytes that match no lead pattern below, 0x80 to 0xBF and 0xF8
        // upwards.
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= text.size();
            // The shift keeps just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for
            // lengths 2, 3 and 4. E2 82 AC thus builds up 0x2, 0x82, 0x20AC.
            uint32_t v = b & (0x7F >> len);
            for (std::size_t k = 1; ok && k < len; ++k) {
                const unsigned char c = uint8_t(text[i + k]);
                if ((c & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (c & 0x3F);
            }
            // Smallest code point for each length, indexed by `len`. It rejects overlong forms: C0
            // 80 decodes to 0, below 0x80, and so is malformed.
            static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= least[len] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
            } else {
                // Only the lead byte is used up, so a good character behind it survives: C3 41
                // gives U+FFFD and then "A".
                len = 1;
            }
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper ten bits make D83D and its lower ten DE00.
            cp -= 0x10000;
            out.push_back(wchar_t(0xD800 + (cp >> 10)));
            out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(wchar_t(cp));
        }
        i += len;
    }
    return out;
}

std::string utf8_from_utf16(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // wchar_t has 32 bits on some platforms; the mask makes each element one UTF-16 unit
        // either way.
        uint32_t cp = uint32_t(text[i]) & 0xFFFF;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && (uint32_t(text[i + 1]) & 0xFC00) == 0xDC00) {
            // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The low half is then skipped.
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((uint32_t(text[i + 1]) & 0xFFFF) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Half a surrogate pair has no UTF-8 form.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::filesystem::path path_from_utf8_text(const std::string& text) {
    // The char8_t string tells the path that its source is UTF-8; a plain char string would be
    // read in the platform's narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

namespace {

// Folds ASCII letters only, so accented letters must match exactly.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

bool mask_part_matches(std::u16string_view pattern, std::u16string_view name) {
    // Greedy matching with one back-tracking point per '*'.
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            // The star first stands for nothing; its place and the name position are kept for a
            // later retry.
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            // On a mismatch the latest star takes one more unit and the rest of the pattern starts
            // over. With "*.xm" and "a.b.xm" the first dot fails at "b", and the retries reach the
            // second dot.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // The name is used up, so whatever pattern remains after trailing stars had nothing to match.
    return p == pattern.size();
}

bool mask_matches(const std::string& mask_utf8, const std::filesystem::path& name) {
    const std::wstring wide_mask = utf16_from_utf8(mask_utf8);
    const std::wstring wide_name = utf16_from_utf8(utf8_of(name));
    const std::u16string mask(wide_mask.begin(), wide_mask.end());
    const std::u16string file(wide_name.begin(), wide_name.end());
    std::size_t start = 0;
    for (;;) {
        // The last part has no semicolon; the minimum turns npos into the mask's length.
        const std::size_t end = std::min(mask.find(u';', start), mask.size());
        std::size_t a = start, b = end;
        while (a < b && (mask[a] == u' ' || mask[a] == u'\t')) ++a;
        while (b > a && (mask[b - 1] == u' ' || mask[b - 1] == u'\t')) --b;
        // One matching part is enough. Blank parts are passed over, so an empty mask matches no
        // file.
        if (b > a && mask_part_matches(std::u16string_view(mask).substr(a, b - a), file)) return true;
        if (end >= mask.size()) return false;
        start = end + 1;
    }
}

std::filesystem::path existing_directory(const std::filesystem::path& path) {
    if (path.empty()) return {};
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return path;
    const auto& text = path.native();
    using char_type = std::filesystem::path::value_type;
    // A path with a single leading backslash gets a second try as a server path: \host\share is
    // tested as \\host\share. The size test keeps index 1 in range.
    if (text.size() > 2 && text[0] == char_type('\\') && text[1] != char_type('\\')) {
        const std::filesystem::path server(std::filesystem::path::string_type(1, char_type('\\')) + text);
        if (std::filesystem::is_directory(server, ec)) return server;
    }
    return {};
}

}  // namespace vl
