#pragma once
// The mouse road without the window system: window pixels to the page's
// text cells, the filters every mouse message passes first, the wheel's
// whole steps, and the end of drags when the capture goes elsewhere.
#include <cstdint>
#include <functional>
#include <optional>

#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

namespace mouse {
inline constexpr uint32_t wm_mousemove = 0x0200;
inline constexpr uint32_t wm_lbuttondown = 0x0201;
inline constexpr uint32_t wm_lbuttonup = 0x0202;
inline constexpr uint32_t wm_lbuttondblclk = 0x0203;
inline constexpr uint32_t wm_rbuttondown = 0x0204;
inline constexpr uint32_t wm_rbuttonup = 0x0205;
inline constexpr uint32_t wm_rbuttondblclk = 0x0206;
inline constexpr uint32_t wm_mbuttondown = 0x0207;
inline constexpr uint32_t wm_mbuttonup = 0x0208;
inline constexpr uint32_t wm_mbuttondblclk = 0x0209;
inline constexpr uint32_t wm_mousewheel = 0x020A;
inline constexpr uint32_t wm_mouselast = 0x020E;

inline int x_of(int64_t lparam) { return int16_t(uint64_t(lparam) & 0xFFFF); }
inline int y_of(int64_t lparam) { return int16_t((uint64_t(lparam) >> 16) & 0xFFFF); }
inline int64_t point(int x, int y) { return int64_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// A press of a button as the pages take it. The window asks for double
// clicks, so the second of two quick presses of the right or middle button
// comes as its double click; no page gives those a meaning of their own, and
// they are one more press (a quick pair of right clicks on a number raises
// it twice). The left button's double click has its own road.
inline bool button_press(uint32_t message) {
    return message == wm_lbuttondown || message == wm_rbuttondown || message == wm_rbuttondblclk ||
           message == wm_mbuttondown || message == wm_mbuttondblclk;
}
}  // namespace mouse

// Maps a pixel of the adaptive canvas back to the 80-column page (identity
// without the adaptive layout); false when the pixel has no page pixel.
using SourcePointFn = std::function<bool(int& x, int& y, bool sticky)>;

struct PageCellContext {
    const ui::Viewport& viewport;
    bool hi_res = false;  // the high-resolution skin
    ui::Page page = ui::page_pattern;
    bool dialog_open = false;
    SourcePointFn source_point = {};  // empty: identity
};

// The canvas pixel of a window pixel; false without a usable viewport.
bool canvas_pixel(const ui::Viewport& viewport, int x, int y, int& cx, int& cy);
// The client pixel at the centre of canvas pixel (px, py): its way back.
void canvas_pixel_centre(const ui::Viewport& viewport, int px, int py, int& x, int& y);

// The text cell of the page under window pixel (x, y). In the hi-res skin a
// click below the pattern header is taken a third of a cell to the left so
// that the left third of a character selects it.
bool page_cells(const PageCellContext& context, int x, int y, int& col, int& row);

// The page's pixel under window pixel (x, y): the canvas pixel mapped back
// to the 80-column page; `sticky` (drags) keeps mapping through the region
// the press hit. False without a usable viewport or when the pixel has no
// page pixel.
bool page_pixels(const ui::Viewport& viewport, const SourcePointFn& source_point, int x, int y, bool sticky,
                 int& px, int& py);

// A click on one of the lists the adaptive layout draws at full length.
struct ListClick {
    int kind = 0;    // as `ui::AdaptiveList::kind`
    int item = -1;   // -1: the list is empty (the click is used, nothing chosen)
    int offset = 0;  // cell columns from the list's left edge
    int width = 1;   // the list's width in cells
};
// The item under canvas cell (col, row) of `list`; nothing for no list or the
// text area (kind 5), which are no list clicks.
std::optional<ListClick> list_click(const ui::AdaptiveList* list, int col, int row);
// The keyboard table's column under a click `offset` cells into a row (key,
// mark, mapped note, blank, sample): 0 the mapped note, 1 its octave, 2 and 3
// the sample's digits.
int key_table_column(int offset);
// The order list's digit (0..2) under a click `offset` cells into a `width` wide entry.
int order_digit(int offset, int width);

// A cell of the canvas relative to the 80 x 50 screen centred in it (dialogs,
// the start-up screen, the export box).
void centred_cell(const ui::Viewport& viewport, int& col, int& row);

// The full-screen top row's buttons, one of the entry filters (input_roads'
// `entry_filters` runs them in their turn).
enum class MouseFilter {
    go_on,
    minimise,  // leave full screen, then minimise
    restore,   // ... then restore
};

struct MouseFilterContext {
    const ui::Viewport& viewport;
    bool fullscreen = false;
    bool dialog_open = false;
};

MouseFilter mouse_filter(uint32_t message, int64_t lparam, const MouseFilterContext& context);

// Wheel deltas add up to whole steps of 120; a change of page, target or
// action drops what was left over.
struct WheelSteps {
    ui::Page previous_page = -1;
    int previous_target = -1;
    int previous_action = -1;
    int remainder = 0;

    // Steps toward the user are positive (a negative delta).
    int steps(ui::Page page, int target, int action, int delta);
};

// What the wheel does: on the pattern page 2 with Ctrl (column density), 1
// with Shift or Alt (channels), else 0 (rows); 0 on other pages.
int wheel_action(ui::Page page, bool ctrl, bool shift, bool alt);

// The drag indices of the page controls; any not negative (or the envelope
// node drag) means keys are held back.
bool page_control_drag(const ui::State& view);

}  // namespace vl

#include "app/input/key_packet.hpp"

namespace vl {

// The drags the mouse road keeps outside the page state.
struct MouseDrags {
    bool module_text_drag = false;
    bool sample_bar_drag = false;  // a bar of the sample pages' panel follows the pointer
    bool master_drag = false;
    int32_t info_volume_drag = -1;
    int32_t pattern_mode = 0;  // 0 none, 1 selection, 2 pan
    // The program moved the pointer onto a grabbed envelope node at this
    // client point; the move the system reports for it is not the user's.
    bool warp_pending = false;
    int32_t warp_x = 0, warp_y = 0;
};

// Ends every page-control drag; the keys held during it are replayed (the
// button came up) or dropped (the drag was taken away).
// With `keys_too` false the held keys stay where they are.
void end_page_control_drags(ui::State& view, KeyReplay& keys, bool replay, bool keys_too = true);

enum class CaptureEnd {
    nothing,            // our own code released it, or the capture stays here
    drag_finished,      // a page-control drag ended without replay; waiting keys dropped
    release_audition,   // no drag: a held audition key is let go
};

// WM_CAPTURECHANGED: `self_gains` when the window taking the capture is this one.
CaptureEnd capture_changed(MouseDrags& drags, ui::State& view, KeyReplay& keys, bool releasing_capture,
                           bool self_gains);

}  // namespace vl
