#pragma once
// The Info page: entering it (F5), its keys, the hi-res channel controls
// with the multi-channel volume drag, and the header's master volume bar.
#include "app/pages/page_context.hpp"

namespace vl {

// "Glbl_F5": starts the song from order 0 first unless something plays.
void info_page(PageContext& context);

// One key of page 19; false lets it go on to the global keys.
bool info_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift);

// A press on a visual tab 0..5 or a demo strip control 6..8.
void info_visual_press(PageContext& context, int hit);
// A press on part 0..4 of channel `channel`'s row at canvas pixel (x, y).
void info_channel_press(PageContext& context, int channel, int part, bool shift, int x, int y);
// A double click on part 0 of a channel row.
void info_channel_double_click(PageContext& context, int channel);
// The volume drag's move to canvas x; false when no drag runs.
bool info_volume_drag(PageContext& context, int x);
// The hi-res wheel: over a volume bar (part 3 of `channel`), or with Ctrl or
// Shift over Info window `window`. False sends it on to `navigate`.
bool info_wheel(PageContext& context, int channel, int part, int window, int delta, bool ctrl, bool shift);

// The master bar's value at canvas x for the bar [left, right).
unsigned master_value(int left, int right, int x);
// A press (inside the bar) or a drag on the header's master volume bar.
bool master_mouse(PageContext& context, int x, int y, bool dragging);
// The wheel over the master bar: true when it was over it.
bool master_wheel(PageContext& context, int x, int y, int delta, bool ctrl);

}  // namespace vl
