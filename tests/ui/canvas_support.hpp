#pragma once
// Small readers shared by the screen tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::test {

inline std::filesystem::path ui_data(const char* name) { return data_dir() / "ui" / name; }

inline uint32_t char_at(const ui::Canvas& c, int col, int row) {
    return c.characters[std::size_t(row) * c.columns() + col];
}
inline uint32_t attr_at(const ui::Canvas& c, int col, int row) {
    return c.attributes[std::size_t(row) * c.columns() + col];
}
// `count` cells of row `row` from column `col` as text, one byte per character.
inline std::string screen_text(const ui::Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(char_at(c, col + i, row));
    return s;
}
inline uint32_t pixel_at(const ui::Canvas& c, int x, int y) { return c.pixels[std::size_t(y) * c.width + x]; }

// The cell's 64 pixels as eight row bytes, bit 7 leftmost: 1 where the pixel is `fg`.
inline std::array<uint8_t, 8> cell_bits(const ui::Canvas& c, int col, int row, uint32_t fg) {
    std::array<uint8_t, 8> out{};
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            if (pixel_at(c, col * 8 + b, row * 8 + r) == fg) out[r] |= uint8_t(0x80 >> b);
    return out;
}

// True when every pixel of the cell is either fg or bg.
inline bool cell_two_coloured(const ui::Canvas& c, int col, int row, uint32_t fg, uint32_t bg) {
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
            const uint32_t p = pixel_at(c, col * 8 + b, row * 8 + r);
            if (p != fg && p != bg) return false;
        }
    return true;
}

inline std::array<uint8_t, 8> glyph_of(const std::array<uint8_t, 2048>& font, unsigned n) {
    std::array<uint8_t, 8> g{};
    for (int r = 0; r < 8; ++r) g[r] = font[n * 8 + r];
    return g;
}

inline std::vector<uint8_t> hex_bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace vl::test
