#pragma once
// The Palette page: 48 thumb bars for the 16 colours' red, green and blue
// (0..63) and the seven preset buttons, editing the canvas's live palette.
#include <array>

#include "app/page_context.hpp"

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

// The page's state: the screen record's palette fields.
struct PaletteState {
    int32_t& focus;
    bool& entering;
    std::string& entry_text;
    int32_t& drag_control;
};
inline PaletteState palette_state(ui::State& view) {
    return {view.palette_focus, view.palette_entry_open, view.palette_entry_text, view.palette_drag};
}

class PaletteEditor {
public:
    static bool key_packet(Palette& palette, PaletteState& state, unsigned packet, unsigned ch);
    static bool key(Palette& palette, PaletteState& state, unsigned key, unsigned ch, bool ctrl, bool alt,
                    bool shift);
};

// A key packet on page 18 (a key press or a character) on the canvas palette.
bool palette_page_key(PageContext& context, unsigned packet, unsigned ch);
// A press or drag at canvas pixel (x, y); true when used.
bool palette_mouse(PageContext& context, int x, int y, bool dragging);

}  // namespace vl
