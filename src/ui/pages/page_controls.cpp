#include "ui/pages/page_controls.hpp"

#include <algorithm>

#include "online/online_catalog_view.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/pages/browser_bodies.hpp"
#include "ui/pages/help_page.hpp"

namespace vl::ui {

namespace {

// A cell of the 80 x 50 drawing as the canvas shows it: where the adaptive
// layout copied it, or the cell itself when no copy is in force. False when
// the layout is in force and copied that cell nowhere.
bool shown_cell(const Canvas& canvas, int col, int row, int& out_col, int& out_row) {
    out_col = col;
    out_row = row;
    if (!canvas.adaptive_active) return true;
    for (auto p = canvas.panels.rbegin(); p != canvas.panels.rend(); ++p) {
        const int x = 8 * col, y = 8 * row;
        if (x < p->source_x || y < p->source_y || x >= p->source_x + p->source_width ||
            y >= p->source_y + p->source_height)
            continue;
        out_col = ((x - p->source_x) * p->width / p->source_width + p->x) / 8;
        out_row = ((y - p->source_y) * p->height / p->source_height + p->y) / 8;
        return true;
    }
    return false;
}

// A control of the 80 x 50 drawing moved where the canvas shows it; nothing
// when the layout shows no part of it.
void add_reference(std::vector<ControlArea>& out, const Canvas& canvas, ControlArea c) {
    ControlArea shown = c;
    if (!shown_cell(canvas, c.area.col1, c.area.row1, shown.area.col1, shown.area.row1)) return;
    if (!shown_cell(canvas, c.area.col2, c.area.row2, shown.area.col2, shown.area.row2)) return;
    if (!c.label.empty() && !shown_cell(canvas, c.label_col, c.label_row, shown.label_col, shown.label_row)) return;
    out.push_back(std::move(shown));
}

void catalog_controls(std::vector<ControlArea>& out, const Canvas& canvas, const State& state) {
    const online_catalog::ViewState& v = state.catalog;
    if (v.source_list) return;
    online_catalog::ViewGeometry g;
    g.fit(canvas.columns(), canvas.rows());
    for (const online_catalog::ControlPlace& c : g.controls()) {
        if (c.control == online_catalog::Control::cancel && !v.busy) continue;
        out.push_back({"catalog control " + std::to_string(unsigned(c.control)), {c.x1, c.y1, c.x2, c.y2},
                       c.label ? c.label : "", c.label_x, c.y1 + 1});
    }
    out.push_back({"catalog list", {g.left - 1, g.top - 2, g.right + 1, g.bottom + 1}, "", 0, 0});
}

}  // namespace

std::vector<ControlArea> page_controls(const Canvas& canvas, const State& state) {
    std::vector<ControlArea> out;
    const Page page = state.page;
    if (page == page_online_catalog) catalog_controls(out, canvas, state);
    if (page == page_load_sample || page == page_sample_library) {
        const int width = int(sizeof sample_navigation_bar) - 1;
        add_reference(out, canvas,
                      {"navigation bar", {0, sample_navigation_row, width - 1, sample_navigation_row},
                       sample_navigation_bar, 0, sample_navigation_row});
    }
    if (page == page_help && !state.nfo_open) {
        const int cols = canvas.adaptive_active ? canvas.columns() : 80;
        const int rows = canvas.adaptive_active ? canvas.rows() : 50;
        add_reference(out, canvas, {"Done button", {34, 46, 45, 48}, "Done", 38, 47});
        // The hint is not copied: the footer is drawn for the canvas's own size.
        const int end = std::min((cols - 12) / 2 - 2, 24);
        out.push_back({"Tab hint", {2, rows - 2, end - 1, rows - 2}, port_help_hint.substr(0, std::size_t(end - 2)), 2,
                       rows - 2});
    }
    const MenuGeometry menu(page, state.modern);
    if (menu.valid)
        for (int i = 0; i < menu.item_count; ++i)
            out.push_back({"menu item " + std::to_string(i),
                           {menu.item_left, menu.first_item_row + 3 * i, menu.item_right_end - 1,
                            menu.first_item_row + 3 * i + 2},
                           "", 0, 0});
    for (const AdaptiveList& l : canvas.lists)
        out.push_back({"list of kind " + std::to_string(l.kind),
                       {l.col, l.row, l.col + l.columns - 1, l.row + l.rows - 1}, "", 0, 0});
    return out;
}

std::vector<CellRect> skin_panels(const Canvas& canvas) {
    std::vector<CellRect> out;
    const int cols = canvas.columns();
    if (canvas.header_presentation.shown) {
        // From two cells in to one cell short of the right edge, rows 1 to 10.
        out.push_back({2, 1, cols - 2, 10});
    } else if (canvas.header_extras.width > 0) {
        const Canvas::HeaderExtras& m = canvas.header_extras;
        out.push_back({m.x / 8, m.y / 8, (m.x + m.width - 1) / 8, (m.y + m.height - 1) / 8});
    }
    if (canvas.header_band.right != 0) {
        const Canvas::HeaderBand& b = canvas.header_band;
        out.push_back({b.left / 8, b.top / 8, (b.right - 1) / 8, (b.bottom - 1) / 8});
    }
    return out;
}

}  // namespace vl::ui
