#pragma once
// The envelope graph of the Volume, Panning and Pitch sub-pages under the
// mouse, in either layout, and the keys of the remembered gesture (Esc, undo
// and restore). Portable: the road maps the pointer to canvas pixels and
// takes the capture while the state's dragging flag is set.
#include "app/pages/envelope_gesture.hpp"
#include "app/pages/page_context.hpp"

namespace vl {

struct EnvelopeMouse {
    int x = 0, y = 0;  // canvas pixels of the 640 x 400 page
    bool remove = false;  // the right button
    bool dragging = false;
    bool hi_res = false;
    bool alt = false;
    unsigned radius_x = 6, radius_y = 6;  // the hi-res grab radius in canvas pixels
};

// True when the event was the graph's.
bool instrument_envelope_mouse(PageContext& c, const EnvelopeMouse& event);
// The grab radius of the hi-res view: 1792 / 448 window pixels across the
// view's W x H canvas pixels, at least 2; 6 when no view was drawn.
void envelope_radius(const ui::Canvas& canvas, int viewport_width, int viewport_height, unsigned& rx,
                     unsigned& ry);
// Esc while a hi-res drag runs: the envelope as it was at the press. True
// when it cancelled one (the road then ends the drag without replay).
bool envelope_gesture_escape(PageContext& c);
// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z on the envelope sub-pages with the graph
// focused; true when consumed.
bool envelope_gesture_key(PageContext& c, unsigned scan, bool ctrl, bool shift);
// The first step of every drag's end: a hi-res drag remembers what it left.
void envelope_gesture_finish(PageContext& c);

}  // namespace vl
