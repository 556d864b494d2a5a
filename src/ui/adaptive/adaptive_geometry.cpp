/*
 * Turns a page or a canvas size into the cell coordinates of the in-screen menus and the Sample
 * List page. Both constructors are pure arithmetic on their arguments, so a drawer and a mouse
 * handler that pass the same values get the same rectangles. Menus start from a fixed table of 80
 * x 50 boxes; the sample page starts from sizes clamped to that minimum and spreads the spare
 * columns and rows over its panels.
 */
#include "ui/adaptive/adaptive_geometry.hpp"

#include <algorithm>

namespace vl::ui {
namespace {

struct MenuRow {
    int left, top, right, bottom, item_left, item_right, items;
};
// The File Menu row is the box as the render pass completes it (seven items).
constexpr std::array<MenuRow, 5> menu_table{{
    {6, 14, 38, 46, 8, 36, 9},
    {25, 16, 54, 42, 27, 52, 7},
    {25, 16, 59, 48, 27, 57, 9},
    {25, 23, 57, 37, 27, 55, 3},
    {20, 23, 56, 34, 22, 54, 2},
}};

}  // namespace

MenuGeometry::MenuGeometry(Page page, bool modern) {
    // Outside the menu range valid stays false and the other fields stay zero. The index below
    // relies on the table following the order of the Page values.
    if (page < page_main_menu || page > page_instrument_menu) return;
    const MenuRow& m = menu_table[page - page_main_menu];
    valid = true;
    left = m.left;
    right_end = m.right + 1;
    item_left = m.item_left;
    item_right_end = m.item_right + 1;
    item_count = m.items;
    if (modern) {
        top = 12;
        row_shift = 12 - m.top;
        bottom_end = m.bottom - m.top + 13;
        first_item_row = 16;
    } else {
        top = m.top;
        bottom_end = m.bottom + 1;
        row_shift = 0;
        first_item_row = m.top + 4;
    }
}

SamplePageLayout::SamplePageLayout(int cols, int rws, bool modern) {
    columns = std::max(cols, 80);
    rows = std::max(rws, 50);
    const bool wide = modern && columns > 111;
    // 160 columns give 160 / 5 + 35 = 67; at 112 the modern limit of columns - 70 cuts 47 to 42.
    list_right = (2 * columns - 160) / 5 + 35;
    if (wide) list_right = std::min(list_right, columns - 70);
    list_rows = std::min(rows - 15, 99);
    play_column = list_right - 4;
    plot_left = list_right + 19;
    plot_right = columns - 3;
    plot_top = 25;
    plot_bottom = rows - 20;
    const int d = rows - 50, p = list_right + 1;
    panels = {{
        {36, 12, 18, 7, p, 12, 0},
        {36, 19, 18, 7, p, d / 4 + 19, 0},
        {36, 26, 18, 8, p, d / 2 + 26, 0},
        {36, 35, 18, 7, p, 3 * d / 4 + 35, 0},
        {36, 42, 18, 7, p, rows - 8, 0},
        {54, 12, 24, 13, plot_left, 12, 0},
        {54, 31, 24, 11, plot_left, rows - 19, 0},
        {54, 42, 24, 7, plot_left, rows - 8, 0},
    }};
    if (wide) {
        plot_top = 13;
        const int h = (columns - list_right - 24) / 2;
        const int e = list_right + h + 21;
        panels[5].row = rows - 19;
        panels[5].stretch = h;
        for (int i : {6, 7}) {
            panels[std::size_t(i)].col = e;
            panels[std::size_t(i)].stretch = columns - e - 2;
        }
    }
}

}  // namespace vl::ui
