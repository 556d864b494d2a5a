/*
 * Edits the canvas's live palette through a table of controls, where kind 2 loads a whole preset
 * and the others stand for one colour byte held within 0..63. key_packet looks up the focused
 * control, then feeds the open entry box, follows a link to a neighbouring control or changes the
 * value. PaletteEditor::key builds such a packet from separate modifier flags. The mouse writes
 * the palette directly: a press picks the control, and a drag keeps to the one last pressed.
 */
#include "app/pages/palette_page.hpp"

#include <algorithm>

namespace vl {
namespace {

// Each mask covers two packet bits, and either one counts as the modifier. PaletteEditor::key sets
// just the lower bit of each pair.
constexpr unsigned shift_bits = 0x600, ctrl_bits = 0x1800, alt_bits = 0x6000;

// A negative id means there is no neighbour: the focus stays, and false tells the caller that
// nothing moved.
bool move_to(PaletteState& state, int id) {
    if (id < 0) return false;
    state.focus = id;
    return true;
}

}  // namespace

bool PaletteEditor::key_packet(Palette& palette, PaletteState& state, unsigned packet, unsigned ch) {
    const PaletteControl* found = find_palette_control(state.focus);
    if (!found) return false;
    const PaletteControl& control = *found;
    const unsigned scan = packet & 0xFF;
    const bool shift = packet & shift_bits, ctrl = packet & ctrl_bits, alt = packet & alt_bits;
    const bool digit = ch >= '0' && ch <= '9';
    // An open box takes every packet, even one that changes nothing, so the focus cannot leave the
    // colour being typed.
    if (state.entering) {
        if (scan == pages::key_esc) {
            state.entering = false;
        } else if (scan == pages::key_enter) {
            const std::string& text = state.entry_text;
            if (!text.empty() && text.size() <= 3 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const unsigned value = unsigned(std::stoul(text));
                // Typing 63 stores it; 64 closes the box and leaves the colour as it was.
                if (value <= 63 && control.kind == 9) palette_byte(palette, control.value) = uint8_t(value);
            }
            state.entering = false;
        } else if (scan == pages::key_backspace) {
            if (ctrl)
                state.entry_text.clear();
            else if (!state.entry_text.empty())
                state.entry_text.pop_back();
        } else if (!ctrl && !alt && ch >= 32 && ch <= 255 && state.entry_text.size() <= 2) {
            state.entry_text.push_back(char(ch));
        }
        if (!state.entering) state.entry_text.clear();
        return true;
    }
    if (control.kind == 2 && scan == pages::key_enter) {
        palette = palette_presets[std::size_t(control.value)].colours;
        return true;
    }
    // A character that comes without a key code can do no more than open the entry box with a
    // digit.
    if (scan == 0) {
        if (control.kind == 9 && !alt && !ctrl && digit) {
            state.entering = true;
            state.entry_text = std::string(1, char(ch));
            return true;
        }
        return false;
    }
    // The whole packet is compared, so a cursor key with a modifier does not match.
    if (packet == 0x1C8) return move_to(state, control.up);
    if (packet == 0x1D0) return move_to(state, control.down);
    if (control.kind == 2) {
        if (packet == 0x1CB || ch == 0x0F00) return move_to(state, control.tab);
        if (packet == 0x1CD || packet == 0x10F) return move_to(state, control.back_tab);
        return false;
    }
    // Unlike Up and Down, these four go on to the tests below when the link is missing.
    if (packet == 0x10F && move_to(state, control.tab)) return true;
    if (ch == 0x0F00 && move_to(state, control.back_tab)) return true;
    if (packet == 0x1C9 && move_to(state, control.previous_colour)) return true;
    if (packet == 0x1D1 && move_to(state, control.next_colour)) return true;
    if (alt) return false;
    uint8_t& value = palette_byte(palette, control.value);
    if (scan == pages::key_left || scan == pages::key_right) {
        // Shift wins when Ctrl is held too. A value of 61 with Shift+Right makes 65 and is held at
        // 63.
        const int step = shift ? 4 : ctrl ? 2 : 1;
        value = uint8_t(std::clamp(int(value) + (scan == pages::key_left ? -step : step), 0, 63));
        return true;
    }
    if (!shift && !ctrl && scan == pages::key_home) {
        value = 0;
        return true;
    }
    if (!shift && !ctrl && scan == pages::key_end) {
        value = 63;
        return true;
    }
    if (digit && !ctrl) {
        state.entering = true;
        state.entry_text = std::string(1, char(ch));
        return true;
    }
    return false;
}

bool PaletteEditor::key(Palette& palette, PaletteState& state, unsigned key, unsigned ch, bool ctrl, bool alt,
                        bool shift) {
    unsigned packet = (key & 0xFF) | 0x100;
    if (shift) packet |= 0x200;
    if (ctrl) packet |= 0x800;
    if (alt) packet |= 0x2000;
    // key_packet recognises Shift+Tab by this character and not by the packet, so it is filled in
    // when the caller has none.
    if (shift && key == pages::key_tab && ch == 0) ch = 0x0F00;
    return key_packet(palette, state, packet, ch);
}

bool palette_page_key(PageContext& context, unsigned packet, unsigned ch) {
    if (!(packet & 0x100) && ch == 0) return false;
    // The struct is made of references, so changes to this local land in the screen record.
    PaletteState state = palette_state(context.view);
    return PaletteEditor::key_packet(context.canvas.palette, state, packet, ch);
}

bool palette_mouse(PageContext& context, int x, int y, bool dragging) {
    ui::State& view = context.view;
    if (view.page != ui::page_palette) return false;
    if (x < 0 || y < 0 || x >= context.canvas.width || y >= context.canvas.height) return false;
    PaletteState state = palette_state(view);
    if (!state.entering) {
        const PaletteControl* hit = nullptr;
        if (!dragging) {
            for (const PaletteControl& control : palette_controls) {
                // Kind 2 controls react 7 pixels inside their text cells: one spanning columns
                // 2..5 takes x 23..40, while another kind would take 16..47.
                const int i = control.kind == 2 ? 7 : 0;
                if (x >= control.x1 * 8 + i && x < control.x2 * 8 + 8 - i && y >= control.y1 * 8 + i &&
                    y < control.y2 * 8 + 8 - i) {
                    hit = &control;
                    break;
                }
            }
        } else {
            // The position is not tested again, so a drag may leave the control and still change
            // its colour.
            hit = find_palette_control(state.drag_control);
        }
        if (!hit) return false;
        state.focus = hit->id;
        if (hit->kind == 2) {
            context.canvas.palette = palette_presets[std::size_t(hit->value)].colours;
        } else {
            state.drag_control = hit->id;
            // The scale starts 4 pixels into the first cell: with x1 at 10, x 84 gives 0 and x 147
            // gives 63.
            palette_byte(context.canvas.palette, hit->value) = uint8_t(std::clamp(x - (hit->x1 * 8 + 4), 0, 63));
        }
    }
    // Reached with an open entry box too: the mouse is then used up without changing a colour.
    if (state.drag_control >= 0) pages::call(context.host.capture_mouse);
    return true;
}

}  // namespace vl
