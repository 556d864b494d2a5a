/*
 * Converts text between code page 437, UTF-8 and file system paths, with char32_t code points as
 * the form in between. The path functions chain the simpler converters: dos_label, for one, goes
 * from path to code points to code page 437. Malformed input is replaced rather than refused, by
 * U+FFFD in Unicode and by "?" in code page 437. Outside Windows, path_utf8 and path_from_utf8
 * skip the decoding and copy bytes unchanged.
 */
#include "app/config/config_text.hpp"

#include <array>
#include <cstdint>

#include "ui/canvas/fonts.hpp"

namespace vl {
namespace {

// The upper half of code page 437 is the screen's own table; the lower half
// is ASCII, controls included.
const std::array<uint32_t, 128>& cp437_upper = ui::dos_glyph::high;

constexpr char32_t replacement = 0xFFFD;

}  // namespace

std::u32string unicode_from_cp437(std::string_view dos) {
    std::u32string out;
    out.reserve(dos.size());
    for (char c : dos) {
        // Plain char may be signed, so without the cast a byte from 0x80 up could turn negative
        // and miss the table.
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b < 0x80 ? char32_t(b) : cp437_upper[b - 0x80]);
    }
    return out;
}

std::string cp437_from_unicode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Stands unless the search finds the character. The table index plus 0x80 is the DOS byte,
        // the reverse of the lookup in unicode_from_cp437.
        char mapped = '?';
        for (size_t i = 0; i < cp437_upper.size(); ++i) {
            if (cp437_upper[i] == c) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

// The lead byte tells how many continuation bytes follow and gives the top bits; each continuation
// byte then adds six. For E2 82 AC, c runs 0x02, 0x82, 0x20AC. A failure at any stage emits one
// U+FFFD and advances a single byte, so decoding picks up again at the very next byte.
std::u32string unicode_from_utf8(std::string_view utf8) {
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        unsigned extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            out.push_back(replacement);
            ++i;
            continue;
        }
        // The last continuation byte sits at i + extra and must lie inside the text. E2 82 at the
        // end gives two U+FFFD: one for the cut-off lead, one for the stray 82.
        if (i + extra >= utf8.size()) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        bool ok = true;
        for (unsigned k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(replacement);
            // Steps over the lead only, so valid text behind it survives: E2 41 42 becomes U+FFFD,
            // "A", "B".
            ++i;
            continue;
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

std::string utf8_from_unicode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form, so they go out as the three
        // bytes of U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Paths are converted by hand rather than through the library's UTF-8
// conversions, which throw on text that is not well formed (a hand-edited
// settings file, an unpaired surrogate in a Windows file name): bad units
// become U+FFFD instead.
std::u32string path_text(const std::filesystem::path& path) {
    const auto& native = path.native();
#ifdef _WIN32
    std::u32string out;
    for (size_t i = 0; i < native.size(); ++i) {
        const char32_t u = char16_t(native[i]);
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600; the extra ++i keeps the low half from being read twice.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < native.size()) {
            const char32_t low = char16_t(native[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? replacement : u);
    }
    return out;
#else
    return unicode_from_utf8(std::string_view(native.data(), native.size()));
#endif
}

std::filesystem::path path_from_text(std::u32string_view text) {
#ifdef _WIN32
    std::filesystem::path::string_type native;
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
        // Undoes the pairing in path_text: U+1F600 less 0x10000 is 0xF600, whose upper part 0x3D
        // gives D83D and whose low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            native.push_back(static_cast<std::filesystem::path::value_type>(0xD800 + ((c - 0x10000) >> 10)));
            native.push_back(static_cast<std::filesystem::path::value_type>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            native.push_back(static_cast<std::filesystem::path::value_type>(c));
        }
    }
    return std::filesystem::path(native);
#else
    const std::string utf8 = utf8_from_unicode(text);
    return std::filesystem::path(std::filesystem::path::string_type(utf8.begin(), utf8.end()));
#endif
}

std::string path_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return utf8_from_unicode(path_text(path));
#else
    // Bytes that are not valid UTF-8 pass through here, so path_from_utf8 can rebuild the same
    // path; going through path_text would turn them into U+FFFD.
    return std::string(path.native().begin(), path.native().end());
#endif
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
    return path_from_text(unicode_from_utf8(utf8));
#else
    return std::filesystem::path(std::filesystem::path::string_type(utf8.begin(), utf8.end()));
#endif
}

std::string dos_label(const std::filesystem::path& path) {
    if (path.empty()) return {};
    return cp437_from_unicode(path_text(path));
}

}  // namespace vl
