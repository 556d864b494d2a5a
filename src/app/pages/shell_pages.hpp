#pragma once
// The input of the screens that have no editor object of their own: the
// Pattern Editor Options page (17), the Keyboard page (24), the Help page's
// clicks and the NFO viewer shown on it. Keys arrive as virtual keys (the
// message's own, or the one the road re-derived from the packet).
#include <cstdint>

#include "app/pages/page_context.hpp"

namespace vl {

// Pattern Editor Options: the option cursor and the editor's six options.
// Every key ends as handled (a key without meaning changes nothing).
void options_key(PageContext& context, uint32_t virtual_key, bool shift);
// A press on a page cell: the two-way choice of option 5 and the Done button.
void options_click(PageContext& context, int col, int row);

// Keyboard page: Enter or Space without modifiers, and the button on the
// page, forget every key shown as down (the scan ring stays).
void clear_key_table(ui::State& view);
bool keyboard_clear_hit(int col, int row);

// The NFO viewer's place in the window, as the painter lays it out.
struct NfoPlace {
    int32_t cell_width = 1;
    int32_t visible_lines = 1;
    int32_t largest_top = 0;
};
// A key-down while the viewer is open; false leaves the key to the road.
bool nfo_key(ui::State& view, uint32_t virtual_key, const NfoPlace& place);
// A wheel turn (the message's signed delta); Ctrl zooms.
void nfo_wheel(ui::State& view, int delta, bool ctrl, const NfoPlace& place);
// A click on canvas cell (col, row) of a cols x rows canvas while the viewer
// is open: the close button at the bottom centre closes it; every other cell
// is swallowed.
void nfo_click(ui::State& view, int col, int row, int cols, int rows);

// What a click on the Help page's own controls is (canvas cells).
enum class HelpClick { none, nfo_button, tab_hint };
HelpClick help_click(int col, int row, int cols, int rows, bool hi_res_skin);
// Tab on the Help page: the program's own help and back.
void help_tab(ui::State& view);
// Esc or Enter on the Help page, and its Done button: the context keeps its
// line and the page it was opened from comes back.
void help_close(ui::State& view);

}  // namespace vl
