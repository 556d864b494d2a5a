/*
 * Translates pointer positions from window pixels through the viewport to canvas pixels or 8-pixel
 * text cells, and from there to the page's own coordinates when a source mapping is set. Other
 * helpers turn cells into list items, digits and title buttons, and wheel deltas into steps. The
 * last part tests and ends the page-control drags, which share their indices in the view state and
 * hold keys back in KeyReplay until they finish.
 */
#include "app/input/mouse_road.hpp"

#include <algorithm>

namespace vl {

using namespace mouse;

// The result is not clamped, so a point outside the viewport can give a pixel outside the canvas.
// The 64-bit product keeps large coordinates from overflowing.
bool canvas_pixel(const ui::Viewport& v, int x, int y, int& cx, int& cy) {
    if (v.width <= 0 || v.height <= 0) return false;
    cx = int((int64_t(x) - v.left) * v.canvas_width / v.width);
    cy = int((int64_t(y) - v.top) * v.canvas_height / v.height);
    return true;
}

void canvas_pixel_centre(const ui::Viewport& v, int px, int py, int& x, int& y) {
    x = v.left;
    y = v.top;
    if (v.canvas_width <= 0 || v.canvas_height <= 0) return;
    // Half a pixel is added by doubling: pixel 10 of a 640 canvas shown 1280 wide gives 21 * 1280
    // / 1280 = 21, which canvas_pixel turns back into 10. An empty canvas yields the viewport's
    // corner.
    x = int(v.left + (2 * int64_t(px) + 1) * v.width / (2 * int64_t(v.canvas_width)));
    y = int(v.top + (2 * int64_t(py) + 1) * v.height / (2 * int64_t(v.canvas_height)));
}

bool page_cells(const PageCellContext& c, int x, int y, int& col, int& row) {
    const ui::Viewport& v = c.viewport;
    if (c.hi_res && c.page == ui::page_pattern && !c.dialog_open && v.height > 0 && v.canvas_width >= 8) {
        const int64_t canvas_y = (int64_t(y) - v.top) * v.canvas_height / v.height;
        if (canvas_y >= 120) {
            // The cell is measured in window pixels: a 640 canvas shown 1280 wide has 16-pixel
            // cells, so the point moves 5 to the left. Cells of 8 or less move it by 2.
            const int cell = v.width / (v.canvas_width / 8);
            x -= cell > 8 ? cell / 3 : 2;
        }
    }
    int cx = 0, cy = 0;
    if (!v.point(x, y, cx, cy)) return false;
    // With a dialog open the cell stays a canvas cell, without the mapping to the page.
    if (c.dialog_open) {
        col = cx;
        row = cy;
        return true;
    }
    // The mapping works on pixels, so the cell's top left pixel stands for it.
    int px = cx * 8, py = cy * 8;
    if (c.source_point && !c.source_point(px, py, false)) return false;
    col = px / 8;
    row = py / 8;
    return true;
}

// On failure px and py may already hold the canvas pixel, so use them only after true.
bool page_pixels(const ui::Viewport& v, const SourcePointFn& source_point, int x, int y, bool sticky, int& px,
                 int& py) {
    if (!canvas_pixel(v, x, y, px, py)) return false;
    return !source_point || source_point(px, py, sticky);
}

std::optional<ListClick> list_click(const ui::AdaptiveList* list, int col, int row) {
    if (!list || list->kind == 5) return std::nullopt;
    ListClick click;
    click.kind = list->kind;
    click.offset = col - list->col;
    click.width = std::max(list->columns, 1);
    // With first 10, two rows per item and a click 7 rows down, the item is 10 + 3 = 13. A click
    // below the last item picks the last one.
    if (list->count > 0)
        click.item = int(std::min<int64_t>(int64_t(list->first) + (row - list->row) / std::max(list->rows_per_item, 1),
                                           int64_t(list->count) - 1));
    return click;
}

int key_table_column(int offset) {
    if (offset <= 5) return 0;
    if (offset <= 7) return 1;
    return offset == 8 ? 2 : 3;
}

// In an entry 6 cells wide, offset 3 gives 9 / 6 = 1, the middle digit; offsets outside the entry
// are clamped to the nearest digit.
int order_digit(int offset, int width) { return std::clamp(offset * 3 / std::max(width, 1), 0, 2); }

// A canvas 120 cells wide has a margin of 20, so column 25 becomes 5. Cells left of or above the
// centred screen come out negative.
void centred_cell(const ui::Viewport& v, int& col, int& row) {
    col -= (v.canvas_width / 8 - 80) / 2;
    row -= (v.canvas_height / 8 - 50) / 2;
}

MouseFilter mouse_filter(uint32_t message, int64_t lparam, const MouseFilterContext& c) {
    if (message != wm_lbuttondown || !c.fullscreen || c.dialog_open) return MouseFilter::go_on;
    int col = 0, row = 0;
    if (!c.viewport.point(x_of(lparam), y_of(lparam), col, row) || row != 0) return MouseFilter::go_on;
    const int cols = c.viewport.canvas_width / 8;
    // On 80 columns, 68 to 72 minimise and 73 to 77 restore; the last two columns are left alone.
    if (col < cols - 12 || col > cols - 3) return MouseFilter::go_on;
    return col <= cols - 8 ? MouseFilter::minimise : MouseFilter::restore;
}

int WheelSteps::steps(ui::Page page, int target, int action, int delta) {
    if (page != previous_page || target != previous_target || action != previous_action) remainder = 0;
    previous_page = page;
    previous_target = target;
    previous_action = action;
    const int total = delta + remainder;
    // The remainder keeps its sign. Three deltas of 50 give 0, 0 and then -1 with 30 left over,
    // and turning the wheel back first uses up that rest.
    remainder = total % 120;
    return total / -120;
}

int wheel_action(ui::Page page, bool ctrl, bool shift, bool alt) {
    if (page != ui::page_pattern) return 0;
    if (ctrl) return 2;
    if (shift || alt) return 1;
    return 0;
}

// Index 0 is a real control, so idle is -1. A new drag index belongs both here and in
// end_page_control_drags.
bool page_control_drag(const ui::State& v) {
    return v.instrument_state.envelope.dragging || v.instrument_state.dragged >= 0 || v.dragged_bar >= 0 ||
           v.variables_drag >= 0 || v.orders_drag >= 0 || v.palette_drag >= 0 || v.sample_controls.dragged >= 0 ||
           v.browser_controls.dragged >= 0;
}

}  // namespace vl

namespace vl {

void end_page_control_drags(ui::State& v, KeyReplay& keys, bool replay, bool keys_too) {
    v.instrument_state.envelope.dragging = false;
    v.instrument_state.dragged = -1;
    v.dragged_bar = -1;
    v.variables_drag = -1;
    v.orders_drag = -1;
    v.palette_drag = -1;
    v.sample_controls.dragged = -1;
    v.browser_controls.dragged = -1;
    // The drags are already reset here, so they stay ended even if replaying the keys throws.
    if (keys_too) keys.end_drag(replay);
}

CaptureEnd capture_changed(MouseDrags& drags, ui::State& view, KeyReplay& keys, bool releasing_capture,
                           bool self_gains) {
    // These two end on every capture change, even one the program caused itself; the rest only
    // when the capture was taken away.
    drags.module_text_drag = false;
    drags.master_drag = false;
    if (releasing_capture || self_gains) return CaptureEnd::nothing;
    drags.info_volume_drag = -1;
    drags.pattern_mode = 0;
    // Tested before the reset, which clears the very indices it reads.
    if (page_control_drag(view)) {
        end_page_control_drags(view, keys, false);
        // Ending the drag without replay drops only the keys held during it; those already queued
        // for replay are cleared separately.
        keys.replay_keys.clear();
        return CaptureEnd::drag_finished;
    }
    return CaptureEnd::release_audition;
}

}  // namespace vl
