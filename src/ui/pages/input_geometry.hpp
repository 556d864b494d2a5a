#pragma once
// Mouse and keyboard geometry of the text screen: the thumb bars of the
// pattern-editor options and MIDI pages, opening the help page, its Done
// button, and which list a mouse wheel scrolls by how many rows.
#include "ui/state/state.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::ui {

// Thumb-bar input at canvas pixel (x, y) on pages 17 and 26; true when consumed.
bool scalar_mouse(State& state, PatternEditor& editor, int x, int y, bool dragging);
// The value a bar of the pattern-editor options page (0..4) or of the MIDI
// page (0..2) takes at canvas pixel column x.
int option_bar_value(int bar, int x);
int midi_bar_value(int bar, int x);
// Shows the help of the current page's context (nothing on the help page).
void open_help(State& state);
bool help_done_hit(Page page, int col, int row);
// 0 nothing, 1 the page's main list, 2 the file list, 3 the directory list,
// 4 the instrument keyboard table.
int wheel_target(Page page, int col, int row);
int wheel_row_delta(Page page, int notches, unsigned step);

}  // namespace vl::ui
