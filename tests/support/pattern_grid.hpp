#pragma once
// Patterns built from a grid of cells for the engine's and the player's tests.
// The packer writes each entry with a fresh mask naming only the items a cell
// has, so the engine's "item absent" paths are exercised too (the library's
// writer always stores the full cell).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/vl_song.hpp"

namespace vl::test {

// A cell placed in a pattern: channel and row.
struct PlacedCell {
    uint32_t row;
    uint32_t channel;
    PatternCell cell;
};

// The packed rows (with the 8-byte header) of a grid of rows x 64 cells: each
// non-empty cell becomes an entry with a new mask naming its present items.
inline std::vector<uint8_t> pack_cells(uint32_t rows, const std::vector<PatternCell>& cells) {
    std::vector<uint8_t> out(8, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < 64; ++c) {
            const PatternCell& cell = cells[r * 64 + c];
            uint8_t mask = 0;
            if (cell[0] != 253) mask |= 1;
            if (cell[1] != 0) mask |= 2;
            if (cell[2] != 255) mask |= 4;
            if (cell[3] != 0 || cell[4] != 0) mask |= 8;
            if (mask == 0) continue;
            out.push_back(static_cast<uint8_t>((c + 1) | 0x80));
            out.push_back(mask);
            if (mask & 1) out.push_back(cell[0]);
            if (mask & 2) out.push_back(cell[1]);
            if (mask & 4) out.push_back(cell[2]);
            if (mask & 8) {
                out.push_back(cell[3]);
                out.push_back(cell[4]);
            }
        }
        out.push_back(0);
    }
    const std::size_t length = out.size() - 8;
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(rows);
    out[3] = static_cast<uint8_t>(rows >> 8);
    return out;
}

// A pattern of `rows` rows holding the given cells (everything else empty),
// with its packed form made by pack_cells.
inline VlPattern make_pattern(uint32_t rows, const std::vector<PlacedCell>& cells = {}) {
    VlPattern p;
    p.rows = rows;
    p.cells.assign(std::size_t{rows} * 64, empty_cell);
    for (const PlacedCell& pc : cells) p.cells.at(std::size_t{pc.row} * 64 + pc.channel) = pc.cell;
    p.packed = pack_cells(rows, p.cells);
    return p;
}

}  // namespace vl::test
