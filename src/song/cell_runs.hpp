#pragma once
// Whole-grid helpers for pattern cells: a grid of empty cells and grid
// comparisons, byte runs instead of one 5-byte cell at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "song/vl_song.hpp"

namespace vl::cell_runs {

static_assert(sizeof(PatternCell) == 5, "cells are packed 5-byte records");

// A prepared block of empty cells, 64 rows of them.
inline const std::vector<PatternCell>& empty_block() {
    static const std::vector<PatternCell> block(64 * pattern_channels, empty_cell);
    return block;
}

// Writes count empty cells as bytes from p on.
inline void fill_empty(uint8_t* p, std::size_t count) {
    const std::vector<PatternCell>& block = empty_block();
    while (count > 0) {
        const std::size_t n = std::min(block.size(), count);
        std::memcpy(p, block.data(), n * 5);
        p += n * 5;
        count -= n;
    }
}

// count empty cells, copied from the prepared block (a vector of arrays would
// otherwise be cleared and filled one cell at a time).
inline std::vector<PatternCell> empty(std::size_t count) {
    const std::vector<PatternCell>& block = empty_block();
    std::vector<PatternCell> cells;
    cells.reserve(count);
    while (cells.size() < count) {
        const std::size_t n = std::min(block.size(), count - cells.size());
        cells.insert(cells.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return cells;
}

inline bool equal(const std::vector<PatternCell>& a, const std::vector<PatternCell>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 5) == 0);
}

inline bool all_empty(const std::vector<PatternCell>& cells) {
    static const std::vector<PatternCell> row = empty(pattern_channels);
    const std::size_t whole = cells.size() / pattern_channels;
    for (std::size_t r = 0; r < whole; ++r)
        if (std::memcmp(cells[r * pattern_channels].data(), row.data(), pattern_channels * 5) != 0) return false;
    for (std::size_t i = whole * pattern_channels; i < cells.size(); ++i)
        if (cells[i] != empty_cell) return false;
    return true;
}

}  // namespace vl::cell_runs
