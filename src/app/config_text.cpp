/*
 * Carries text between DOS bytes, UTF-8 and native paths, holding the code page 437 table as
 * constant data. Both directions of the DOS conversion use that one table, by index one way and by
 * search the other. Paths on Windows are treated as UTF-16 and elsewhere as UTF-8 bytes, so the
 * path functions branch by platform and meet again in code points. What cannot be represented is
 * substituted, and conversion goes on.
 */
#include "app/config_text.hpp"

#include <array>
#include <cstdint>

namespace vl {
namespace {

// The upper half of code page 437; the lower half is ASCII, controls included.
constexpr std::array<char32_t, 128> cp437_upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Marks input that does not decode. The table above does not hold it, so it shows as "?" once it
// reaches a DOS label.
constexpr char32_t replacement = 0xFFFD;

}  // namespace

std::u32string unicode_from_cp437(std::string_view dos) {
    std::u32string out;
    out.reserve(dos.size());
    for (char c : dos) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes below 0x80 are their own code points; the rest index the table from 0, so 0x80
        // gives U+00C7 and 0xFF gives U+00A0.
        out.push_back(b < 0x80 ? char32_t(b) : cp437_upper[b - 0x80]);
    }
    return out;
}

// Gives exactly one byte per code point. As the table entries are distinct and lie above ASCII,
// text from unicode_from_cp437 comes back byte for byte.
std::string cp437_from_unicode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        for (size_t i = 0; i < cp437_upper.size(); ++i) {
            // Only an exact match counts: U+00E9 at index 2 gives 0x82 and the micro sign U+00B5
            // gives 0xE6, but the Greek mu U+03BC becomes "?".
            if (cp437_upper[i] == c) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

std::u32string unicode_from_utf8(std::string_view utf8) {
    std::u32string out;
    size_t i = 0;
    // Each round either takes a whole sequence or emits one U+FFFD and moves on by one byte, so
    // the loop ends on any input.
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
        // Must come before the continuation loop, which reads up to utf8[i + extra] without a
        // bounds check of its own.
        if (i + extra >= utf8.size()) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        bool ok = true;
        for (unsigned k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            // Continuation bytes have the form 10xxxxxx. C3 followed by 28 fails here and yields
            // U+FFFD, after which 28 is read afresh as "(".
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF))) {
            // The bit patterns alone let these through: E0 80 80 decodes to 0 and ED A0 80 to
            // U+D800, and both are turned down here.
            ok = false;
        }
        if (!ok) {
            out.push_back(replacement);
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
        // Changes the loop's own copy before the length is chosen, so the branches below see only
        // values that UTF-8 can hold.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // The lead byte marks the length and holds the top bits, and the others carry six bits
            // each: U+00E9 becomes C3 A9.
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
        // Going through char16_t makes the unit an unsigned 16-bit value before it is widened,
        // which the range tests rely on.
        const char32_t u = char16_t(native[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < native.size()) {
            const char32_t low = char16_t(native[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by ordinary units and by surrogates without a partner; a high one followed by an
        // ordinary unit is replaced alone, and that unit is handled next round.
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? replacement : u);
    }
    return out;
#else
    // Bytes that are not UTF-8 come out as U+FFFD, so path_from_text cannot always restore the
    // path; path_utf8 keeps such bytes.
    return unicode_from_utf8(std::string_view(native.data(), native.size()));
#endif
}

std::filesystem::path path_from_text(std::u32string_view text) {
#ifdef _WIN32
    std::filesystem::path::string_type native;
    for (char32_t c : text) {
        // Keeps the split below in range: the largest value left, U+10FFFF, gives the pair DBFF
        // DFFF.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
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
    return std::string(path.native().begin(), path.native().end());
#endif
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
    return path_from_text(unicode_from_utf8(utf8));
#else
    // Takes the bytes unchecked, the counterpart of path_utf8, so a stored path names the same
    // file again even when its name is not valid UTF-8.
    return std::filesystem::path(std::filesystem::path::string_type(utf8.begin(), utf8.end()));
#endif
}

std::string dos_label(const std::filesystem::path& path) {
    if (path.empty()) return {};
    return cp437_from_unicode(path_text(path));
}

}  // namespace vl
