#pragma once
// The Order List page: the order column (edited by the pattern editor's own
// routines) and the panel of the 64 channels' initial pans or volumes.
#include "app/pages/page_context.hpp"

namespace vl {

class OrdersEditor {
public:
    // Every writer of a channel's initial pan (volume false) or volume goes
    // through here: the playing song hears it first, then the header byte,
    // its song segment mirror and the change marks. Channels above 63 and
    // unchanged values are ignored.
    static void set(PatternEditor& editor, unsigned channel, bool volume, unsigned value);
    // Keeps the order cursor (variable 262) among the 32 orders shown.
    static void reveal(const PatternEditor& editor, OrdersState& state);
};

// One key of page 6 (key: the packet's low byte; ch: its character).
void orders_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift);
// A press or drag at canvas pixel (x, y); true when used.
bool orders_mouse(PageContext& context, int x, int y, bool dragging);
// "Glbl_F11": the page, or its other view when it is already shown.
void orders_switch_view(PageContext& context);
// Before each paint of page 6: the painter's copy of the order cursor, kept in view.
void orders_before_paint(const PatternEditor& editor, ui::State& view);
// The mouse wheel on page 6: the order column takes the focus and moves by `rows`.
void orders_wheel(PageContext& context, int rows);

}  // namespace vl
