// The module pages' text on arbitrary bytes: a mask and a file name (split at
// the first zero byte) as typed or found on disk. The matcher agrees with a
// plain table-driven matcher, the UTF-8/UTF-16 conversion is stable after
// one round, and typing leaves the caret behind the typed character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "browsers/module_browser.hpp"

namespace {

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool reference(std::u16string_view p, std::u16string_view n) {
    // match[i][j]: the first i pattern units match the first j name units.
    std::vector<std::vector<bool>> match(p.size() + 1, std::vector<bool>(n.size() + 1, false));
    match[0][0] = true;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        for (std::size_t j = 0; j <= n.size(); ++j) {
            if (p[i - 1] == u'*')
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else if (j > 0)
                match[i][j] = match[i - 1][j - 1] && (p[i - 1] == u'?' || fold(p[i - 1]) == fold(n[j - 1]));
        }
    }
    return match[p.size()][n.size()];
}

std::u16string units(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string mask = input.substr(0, zero);
    const std::string name = zero == std::string::npos ? std::string() : input.substr(zero + 1, 512);

    const std::wstring wide_mask = vl::utf16_from_utf8(mask);
    const std::wstring wide_name = vl::utf16_from_utf8(name);
    if (wide_mask.size() <= 256 && wide_name.size() <= 256 &&
        vl::mask_part_matches(units(wide_mask), units(wide_name)) != reference(units(wide_mask), units(wide_name)))
        std::abort();

    // One round normalises; a second changes nothing.
    const std::string once = vl::utf8_from_utf16(wide_mask);
    if (vl::utf16_from_utf8(once) != wide_mask) std::abort();
    for (wchar_t c : wide_mask)
        if (uint32_t(c) > 0xFFFF) std::abort();

    // Field edits driven by the name's bytes.
    std::wstring text = wide_mask;
    vl::FileTextSelection s;
    for (std::size_t i = 0; i + 2 < name.size(); i += 3) {
        s.caret = uint8_t(name[i + 1]);
        s.anchor = uint8_t(name[i + 2]);
        s.active = (name[i] & 4) != 0;
        switch (name[i] & 3) {
            case 0:
                s.insert(text, std::wstring(1, wchar_t(uint8_t(name[i + 1]) | 0x20)));
                // Typing leaves the caret right behind the typed character.
                if (s.caret == 0 || s.caret > text.size() || text[s.caret - 1] != wchar_t(uint8_t(name[i + 1]) | 0x20))
                    std::abort();
                break;
            case 1: s.remove(text); break;
            default: s.backspace(text); break;
        }
        if (s.active) std::abort();
    }
    return 0;
}
