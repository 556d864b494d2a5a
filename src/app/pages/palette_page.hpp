#pragma once
// The Palette page's input: keys and the mouse on its controls, editing the
// canvas's live palette.
#include <array>

#include "app/pages/page_context.hpp"
#include "ui/pages/palette_controls.hpp"

namespace vl {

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
