#include "app/window/window_geometry.hpp"

#include <algorithm>

namespace vl::shell {

ZoomMenu zoom_menu(int W, int H, int zoom_setting) {
    ZoomMenu m;
    int n = W >= 2560 ? 4 : W / 640;
    n = std::max(std::min(n, H / 400), 1);
    m.largest = n;
    m.shown = (zoom_setting <= 0 || zoom_setting > n) ? 0 : zoom_setting;
    for (int z = 1; z <= 4; ++z) m.enabled[std::size_t(z - 1)] = z <= n;
    m.checked_command = m.shown == 0 ? 8032u : unsigned(7952 + 16 * m.shown);
    return m;
}

ui::Viewport choose_viewport(int W, int H, const ViewportChoice& c) {
    if (c.startup_shown) return ui::Viewport::fit(W, H, false);
    if (c.hi_res_skin) return ui::Viewport::hi_res(W, H, c.zoom, c.adaptive_layout);
    if (!c.adaptive_layout) return ui::Viewport::fit(W, H, false);
    return ui::Viewport::adaptive(W, H, c.zoom, true);
}

std::vector<Band> margin_bands(int W, int H, const ui::Viewport& v) {
    const int left = std::clamp(v.left, 0, W), right = std::clamp(v.left + v.width, 0, W);
    const int top = std::clamp(v.top, 0, H), bottom = std::clamp(v.top + v.height, 0, H);
    const Band all[4] = {{0, 0, W, top}, {0, bottom, W, H}, {0, top, left, bottom}, {right, top, W, bottom}};
    std::vector<Band> out;
    for (const Band& b : all)
        if (b.right > b.left && b.bottom > b.top) out.push_back(b);
    return out;
}

HelpPaging help_paging(int canvas_height, bool hi_res_skin, bool own_help, uint32_t context_lines, uint32_t top) {
    HelpPaging p;
    int rows = std::max(canvas_height / 8 - 18, 0);
    if (hi_res_skin && own_help) rows /= 2;
    p.rows = uint32_t(rows);
    p.lines = own_help ? own_help_lines : context_lines;
    const uint32_t largest = p.lines > p.rows ? p.lines - p.rows : 0;
    p.top = std::min(top, largest);
    return p;
}

namespace {
// extent * part / whole, divided only when whole is greater than 1.
int64_t scaled(int64_t extent, int64_t part, int64_t whole) {
    return whole > 1 ? extent * part / whole : extent * part;
}
}  // namespace

NfoLayout nfo_layout(const ui::Viewport& v, int rows, int width, bool fit, int zoom) {
    if (rows <= 0 && width <= 0) rows = width = 1;
    rows = std::max(rows, 1);
    width = std::max(width, 1);
    const int64_t area_h = scaled(v.height, v.canvas_height - 40, v.canvas_height) -
                           scaled(v.height, 96, v.canvas_height) - 2;
    const int64_t area_w = scaled(v.width, v.canvas_width - 16, v.canvas_width) -
                           scaled(v.width, 16, v.canvas_width) - 2;
    const int64_t raw = area_w / width;
    const int64_t w = std::max<int64_t>(raw, 1);
    int64_t cell;
    if (fit) {
        cell = std::min<int64_t>(w, area_h / (2 * int64_t(rows)));
        if (cell <= 1) cell = 1;
    } else if (zoom > 0) {
        cell = std::min<int64_t>(w, std::min(zoom, 16));
    } else {
        cell = raw > 12 ? 12 : w;
    }
    NfoLayout l;
    l.cell_width = int32_t(cell);
    l.cell_height = int32_t(2 * cell);
    l.visible_lines = int32_t(std::max<int64_t>(area_h / l.cell_height, 1));
    l.largest_top = std::max(rows - l.visible_lines, 0);
    return l;
}

DemoPaint demo_paint(const DemoPaintCase& c) {
    constexpr uint32_t info_page = 19;
    if (c.crt || !c.hi_res_skin || c.page != info_page || c.visual_mode < 4 || c.dialog) return DemoPaint::whole;
    // Moving or sizing, the road presents the last canvas without rebuilding it.
    if (c.moving || !c.frame) return DemoPaint::whole;
    const Band& a = c.demo_area;
    const Band& u = c.update;
    if (a.left >= a.right || u.left >= u.right || u.top >= u.bottom) return DemoPaint::whole;
    const bool inside = u.left >= a.left && u.top >= a.top && u.right <= a.right && u.bottom <= a.bottom;
    return inside ? DemoPaint::picture : DemoPaint::whole;
}

}  // namespace vl::shell
