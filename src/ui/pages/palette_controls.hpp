#pragma once
// The Palette page's controls: 48 thumb bars for the 16 colours' red, green
// and blue (0..63) and the seven preset buttons. The screen draws them; the
// shell's page input moves between them and edits the palette through them.
#include <array>
#include <cstdint>

#include "ui/canvas/canvas.hpp"

namespace vl {

struct PaletteControl {
    int32_t id;
    int32_t kind;  // 9 thumb bar, 2 button
    int32_t x1, y1, x2, y2;
    int32_t value;  // palette byte of a bar, preset number of a button
    int32_t up, down, tab, back_tab, previous_colour, next_colour;
    const char* label;
};

// Bars 53..100 (palette byte id - 53), then the buttons 102..108.
extern const std::array<PaletteControl, 55> palette_controls;

const PaletteControl* find_palette_control(int id);

// Byte `index` of the 48-byte palette: colour index / 3, component index % 3 (red, green, blue).
inline uint8_t& palette_byte(Palette& palette, int index) {
    PaletteColour& colour = palette[std::size_t(index / 3)];
    return index % 3 == 0 ? colour.r : index % 3 == 1 ? colour.g : colour.b;
}
inline uint8_t palette_byte(const Palette& palette, int index) {
    const PaletteColour& colour = palette[std::size_t(index / 3)];
    return index % 3 == 0 ? colour.r : index % 3 == 1 ? colour.g : colour.b;
}

}  // namespace vl
