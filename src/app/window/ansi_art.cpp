/*
 * Reads text in one forward pass into rows of cells. The parser carries a current foreground and
 * background; colour sequences change the pair and each later cell copies it, so a colour runs on
 * across line feeds until something replaces it.
 */
#include "app/window/ansi_art.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl {

namespace {

// Applies the numbers of one "m" sequence from left to right.
void apply_graphic_rendition(const std::vector<uint32_t>& p, uint32_t& fg, uint32_t& bg) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        // In "38;2;255;128;0" the last three numbers give a foreground of 0xFF8000. They are
        // skipped with their prefix, or the final 0 would be taken as a reset.
        if (p[i] == 0) {
            fg = ansi_default_foreground;
            bg = ansi_default_background;
        } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            const uint32_t rgb = ((p[i + 2] & 255u) << 16) | ((p[i + 3] & 255u) << 8) | (p[i + 4] & 255u);
            (p[i] == 38 ? fg : bg) = rgb;
            i += 4;
        }
    }
}

}  // namespace

AnsiArt parse_ansi_art(const std::string& utf8) {
    AnsiArt art;
    art.rows.emplace_back();
    uint32_t fg = ansi_default_foreground, bg = ansi_default_background;
    const std::size_t n = utf8.size();
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(utf8[i]); };
    const auto close_row = [&] {
        art.width = std::max(art.width, static_cast<uint32_t>(art.rows.back().size()));
    };
    std::size_t i = 0;
    while (i < n) {
        const uint8_t c = byte(i);
        if (c == 10) {
            close_row();
            art.rows.emplace_back();
            ++i;
            continue;
        }
        if (c == 0x1B) {
            if (i + 1 >= n || byte(i + 1) != 0x5B) {
                ++i;  // a lone ESC
                continue;
            }
            std::vector<uint32_t> params;
            uint32_t value = 0;
            std::size_t j = i + 2;
            while (j < n) {
                const uint8_t d = byte(j);
                if (d >= '0' && d <= '9') {
                    value = value * 10 + (d - '0');
                } else if (d == ';') {
                    params.push_back(value);
                    value = 0;
                } else {
                    break;
                }
                ++j;
            }
            if (j >= n) break;  // the text ends inside the sequence
            // The last number has no semicolon after it, so it is stored here. "ESC [ m" thus
            // yields a single 0 and resets both colours.
            params.push_back(value);
            if (byte(j) == 'm') apply_graphic_rendition(params, fg, bg);
            i = j + 1;
            continue;
        }
        if (c < 32) {
            ++i;
            continue;
        }
        // The lead byte gives the top bits and the count of bytes to follow: E2 96 88 goes from 2
        // to 0x96 to 0x2588. Text that ends early yields a cell with the bits read so far.
        uint32_t cp = c;
        int more = 0;
        if (c >= 240) {
            cp = c & 7u;
            more = 3;
        } else if (c >= 224) {
            cp = c & 15u;
            more = 2;
        } else if (c >= 192) {
            cp = c & 31u;
            more = 1;
        }
        ++i;
        for (; more > 0 && i < n; --more, ++i) cp = (cp << 6) | (byte(i) & 63u);
        art.rows.back().push_back({cp, fg, bg});
    }
    // The last row has no line feed to close it, so its length is counted here.
    close_row();
    return art;
}

}  // namespace vl
