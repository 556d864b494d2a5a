/*
 * Handles keys, clicks and the wheel for the options, NFO and help pages. Most functions only
 * change the view state, closing a page by setting view.page or nfo_open; option values go through
 * the editor. NFO movement from keys and wheel meets in scroll_nfo(), which holds the limits taken
 * from the current layout.
 */
#include "app/pages/shell_pages.hpp"

#include <algorithm>
#include <array>

namespace vl {

namespace {

constexpr uint32_t vk_tab = 0x09, vk_return = 0x0D, vk_escape = 0x1B, vk_space = 0x20, vk_prior = 0x21,
                   vk_next = 0x22, vk_end = 0x23, vk_home = 0x24, vk_left = 0x25, vk_up = 0x26, vk_right = 0x27,
                   vk_down = 0x28;

// Ranges of options 0..4; option 5 is a two-way choice.
constexpr std::array<uint32_t, 5> option_minimum{0, 0, 0, 0, 32};
constexpr std::array<uint32_t, 5> option_maximum{8, 16, 32, 128, 200};

// Works in 64 bits and clamps, so callers may overshoot: Home and End simply ask for 100000 lines.
void scroll_nfo(ui::State& view, int64_t step, const NfoPlace& place) {
    const int64_t top = int64_t(view.nfo_top) + step;
    view.nfo_top = top < 0 ? 0 : int32_t(std::min<int64_t>(top, place.largest_top));
}

}  // namespace

void options_key(PageContext& context, uint32_t vk, bool shift) {
    ui::State& view = context.view;
    const int32_t cursor = std::clamp(view.options_focus, 0, 5);
    switch (vk) {
    case vk_return: view.page = ui::page_pattern; return;
    // Adding 5 modulo 6 steps back one without going negative, so 0 wraps to 5.
    case vk_up: view.options_focus = (cursor + 5) % 6; return;
    case vk_down:
    // Shift reverses Down as well as Tab.
    case vk_tab: view.options_focus = shift ? (cursor + 5) % 6 : (cursor + 1) % 6; return;
    case vk_left:
    case vk_right:
    case vk_space: break;
    default: return;
    }
    const uint32_t i = uint32_t(cursor);
    const uint32_t v = context.editor.option_value(i);
    // Left, Right and Space all flip the two-way choice.
    if (i == 5) {
        context.editor.set_option(5, v == 0 ? 1 : 0);
        return;
    }
    // Signed arithmetic lets 0 - 1 reach the clamp as -1 instead of wrapping to a huge value.
    // Space steps up, like Right.
    const int64_t wanted = vk == vk_left ? int64_t(v) - 1 : int64_t(v) + 1;
    context.editor.set_option(i, uint32_t(std::clamp<int64_t>(wanted, option_minimum[i], option_maximum[i])));
}

void options_click(PageContext& context, int col, int row) {
    ui::State& view = context.view;
    if (row >= 37 && row <= 39 && col >= 39 && col <= 63) {
        view.options_focus = 5;
        // Columns 39..50 choose 1 and 51..63 choose 0.
        context.editor.set_option(5, col <= 50 ? 1 : 0);
    } else if (row >= 40 && row <= 42 && col >= 34 && col <= 45) {
        view.page = ui::page_pattern;
    }
}

void clear_key_table(ui::State& view) { view.key_down.fill(0); }

bool keyboard_clear_hit(int col, int row) { return row >= 14 && row <= 16 && col >= 53 && col <= 77; }

bool nfo_key(ui::State& view, uint32_t vk, const NfoPlace& place) {
    // A page keeps one line of overlap, 19 of 20 visible lines, and moves at least one.
    const int64_t page = std::max(place.visible_lines - 1, 1);
    switch (vk) {
    case vk_tab:
    case vk_escape: view.nfo_open = false; return true;
    case 'F':
        view.nfo_fit = !view.nfo_fit;
        view.nfo_top = 0;
        return true;
    case vk_up: scroll_nfo(view, -1, place); return true;
    case vk_down: scroll_nfo(view, 1, place); return true;
    case vk_prior: scroll_nfo(view, -page, place); return true;
    case vk_next: scroll_nfo(view, page, place); return true;
    case vk_home: scroll_nfo(view, -100000, place); return true;
    case vk_end: scroll_nfo(view, 100000, place); return true;
    default: return false;
    }
}

void nfo_wheel(ui::State& view, int delta, bool ctrl, const NfoPlace& place) {
    const int notches = delta / 120;  // a part of a notch is dropped, not carried
    if (notches == 0) return;
    if (ctrl) {
        // Zooming starts from the cell width in use, so leaving the fitted size continues from
        // what is on screen.
        view.nfo_zoom = std::clamp(place.cell_width + notches, 1, 16);
        view.nfo_fit = false;
        return;
    }
    scroll_nfo(view, -3 * int64_t(notches), place);
}

void nfo_click(ui::State& view, int col, int row, int cols, int rows) {
    const int h = cols / 2;  // the canvas' width in pixels / 16
    // At 80 columns the button spans columns 35..44, on the two rows above the bottom one.
    if ((row == rows - 3 || row == rows - 2) && col >= h - 5 && col <= h + 4) view.nfo_open = false;
}

HelpClick help_click(int col, int row, int cols, int rows, bool hi_res_skin) {
    if (hi_res_skin && row == 12 && col >= cols - 12 && col <= cols - 6) return HelpClick::nfo_button;
    // The hint narrows with the canvas: it ends at column 23 for 80 columns and at column 11 for
    // 40.
    const int hint_end = std::min((cols - 12) / 2 - 2, 24);
    if (row == rows - 2 && col >= 2 && col <= hint_end - 1) return HelpClick::tab_hint;
    return HelpClick::none;
}

void help_tab(ui::State& view) {
    // The NFO is closed first, so the help view is what shows after the switch.
    view.nfo_open = false;
    view.help.toggle_port();
}

void help_close(ui::State& view) {
    ui::HelpDisplay& help = view.help;
    // The context remembers its own line, not the one of the program's own help.
    if (help.context < help.remembered_top.size())
        help.remembered_top[help.context] = help.windows_help ? help.saved_top : help.top;
    // The page to go back to comes from the help state; a context beyond the table still closes,
    // without its line being remembered.
    view.page = ui::Page(help.return_page);
}

}  // namespace vl
