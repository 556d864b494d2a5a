#pragma once
// Helpers of the view tests: cells put straight into the unpacked pattern
// buffer, view lists written into the data segment, and reading a rendered
// frame back as text and attributes.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editor/pattern_editor.hpp"

namespace vl::test {

inline void put_cell(PatternEditor& e, uint32_t row, uint32_t channel, std::array<uint8_t, 5> cell) {
    for (uint32_t i = 0; i < 5; ++i) e.core.write(8, 0x9000, (row * 64 + channel) * 5 + i, cell[i]);
}

// The list as {channel, view} pairs, ended by 0xFFFF words.
inline void set_views(PatternEditor& e, const std::vector<std::pair<uint32_t, uint32_t>>& list) {
    for (uint32_t i = 0; i < 100; ++i) e.set(1793 + 2 * i, 0xFFFF, 16);
    for (uint32_t i = 0; i < list.size(); ++i) e.set(1793 + 2 * i, list[i].first | (list[i].second << 8), 16);
}

struct Shot {
    PatternEditor::ViewFrame frame;

    uint16_t word(uint32_t x, uint32_t y) const { return frame.cells.at(y * 80 + x); }
    std::string text(uint32_t x, uint32_t y, uint32_t n) const {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char>(word(x + i, y) & 0xFF));
        return s;
    }
    std::vector<int> attrs(uint32_t x, uint32_t y, uint32_t n) const {
        std::vector<int> a;
        for (uint32_t i = 0; i < n; ++i) a.push_back(word(x + i, y) >> 8);
        return a;
    }
};

}  // namespace vl::test
