// Panel copies from the 80 x 50 reference drawing onto a larger canvas, and
// the mapping of mouse points between the two, so that every page handler can
// keep working in reference cells.
#include <algorithm>

#include "ui/canvas.hpp"

namespace vl::ui {
namespace {

// Copies rectangles of a source canvas onto this one with nearest-neighbour scaling and remembers
// each pair of rectangles. copy_panel scales pixels and text cells separately and appends the pair
// to panels. source_point uses those pairs to turn a point on this canvas into a reference point,
// and destination_point goes the other way. Both search from the newest panel back, so where
// panels overlap the one copied last wins, as it does on screen.
struct Rect {
    int32_t sx, sy, sw, sh, dx, dy, dw, dh;
};

// A record's rectangle travels with a panel only when it lies wholly inside it.
template <typename Record>
bool carry(const Record& from, Record& to, const Rect& r) {
    // A width of zero or less marks an absent record. On either early return the target keeps what
    // it had.
    if (from.width <= 0) return false;
    if (from.x < r.sx || from.y < r.sy || from.x + from.width > r.sx + r.sw || from.y + from.height > r.sy + r.sh)
        return false;
    to = from;
    // The offset inside the panel is scaled, then moved. A panel 160 wide at 80, drawn 240 wide at
    // 400, takes x = 120 to 460. The product is 64-bit so that it cannot overflow.
    to.x = int32_t(int64_t(from.x - r.sx) * r.dw / r.sw + r.dx);
    to.y = int32_t(int64_t(from.y - r.sy) * r.dh / r.sh + r.dy);
    to.width = int32_t(int64_t(from.width) * r.dw / r.sw);
    to.height = int32_t(int64_t(from.height) * r.dh / r.sh);
    return true;
}

// Inverse of the scaling in carry: in that same panel 460 goes back to 120. Callers must have
// checked that width and height are not zero. A point outside the panel is extrapolated, not
// clamped.
void through(const AdaptivePanel& p, int& x, int& y) {
    x = int(int64_t(x - p.x) * p.source_width / p.width + p.source_x);
    y = int(int64_t(y - p.y) * p.source_height / p.height + p.source_y);
}

}  // namespace

void Canvas::copy_panel(const Canvas& source, int col, int row, int cols, int rws, int dest_col, int dest_row,
                        int dest_columns, int dest_rows) {
    if (dest_columns < 0) dest_columns = cols;
    if (dest_rows < 0) dest_rows = rws;
    const Rect r{8 * col, 8 * row, 8 * cols, 8 * rws, 8 * dest_col, 8 * dest_row, 8 * dest_columns, 8 * dest_rows};
    // The pair is stored even when it is empty, so the lookups have to skip empty panels
    // themselves. The return below must stay ahead of carry, which divides by the source size.
    panels.push_back({r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh});
    if (r.sw <= 0 || r.sh <= 0 || r.dw <= 0 || r.dh <= 0) return;
    carry(source.header_extras, header_extras, r);
    carry(source.envelope_view, envelope_view, r);

    // Nearest neighbour, clipped at both canvases' edges.
    for (int i = 0; i < r.dh; ++i) {
        const int y = r.dy + i;
        const int syy = r.sy + int(int64_t(i) * r.sh / r.dh);
        if (y < 0 || y >= height || syy < 0 || syy >= source.height) continue;
        const uint32_t* from = &source.pixels[std::size_t(syy) * source.width];
        uint32_t* to = &pixels[std::size_t(y) * width];
        for (int j = 0; j < r.dw; ++j) {
            const int x = r.dx + j;
            const int sxx = r.sx + int(int64_t(j) * r.sw / r.dw);
            if (x < 0 || x >= width || sxx < 0 || sxx >= source.width) continue;
            to[x] = from[sxx];
        }
    }
    const int source_cols = source.columns(), source_rows = source.rows(), cols_here = columns(),
              rows_here = this->rows();
    for (int i = 0; i < dest_rows; ++i) {
        const int y = dest_row + i, sr = row + int(int64_t(i) * rws / dest_rows);
        if (y < 0 || y >= rows_here || sr < 0 || sr >= source_rows) continue;
        for (int k = 0; k < dest_columns; ++k) {
            const int x = dest_col + k, sc = col + int(int64_t(k) * cols / dest_columns);
            if (x < 0 || x >= cols_here || sc < 0 || sc >= source_cols) continue;
            const std::size_t s = std::size_t(sr) * source_cols + sc, d = std::size_t(y) * cols_here + x;
            attributes[d] = source.attributes[s];
            characters[d] = source.characters[s];
        }
    }
}

const AdaptiveList* Canvas::list_at(int col, int row) const {
    for (const AdaptiveList& l : lists)
        if (l.col <= col && col < l.col + l.columns && l.row <= row && row < l.row + l.rows) return &l;
    return nullptr;
}

bool Canvas::source_point(int& x, int& y, bool keep) {
    if (!adaptive_active) return true;
    // With keep set, the point stays tied to the last panel hit even after leaving it. The index
    // is checked because panels may have become shorter since then.
    if (keep && last_panel >= 0 && std::size_t(last_panel) < panels.size() &&
        panels[std::size_t(last_panel)].width > 0 && panels[std::size_t(last_panel)].height > 0) {
        through(panels[std::size_t(last_panel)], x, y);
        return true;
    }
    // Negative points get cell -1 explicitly, since integer division would turn -5 / 8 into cell
    // 0.
    const int cx = x >= 0 ? x / 8 : -1, cy = y >= 0 ? y / 8 : -1;
    if (const AdaptiveList* l = list_at(cx, cy)) {
        // Every row of a list maps to the same source cell row, and any x past the first cell is
        // held at its last pixel. Which row was hit is therefore lost here; list_at gives the list
        // to work it out from.
        x = 8 * l->source_col + std::min(x - 8 * l->col, 7);
        y = 8 * l->source_row + y % 8;
        return true;
    }
    for (std::size_t i = panels.size(); i-- > 0;) {
        const AdaptivePanel& p = panels[i];
        if (p.width <= 0 || p.height <= 0) continue;
        if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
            last_panel = int32_t(i);
            through(p, x, y);
            return true;
        }
    }
    // Outside all lists and panels, x and y are left unchanged.
    return false;
}

// Rounding down makes the round trip inexact: in the 160 to 240 panel above, source x 121 goes to
// 461, which maps back to 120. A point in no source rectangle stays unchanged, and the caller is
// not told.
void Canvas::destination_point(int& x, int& y) const {
    if (!adaptive_active) return;
    for (std::size_t i = panels.size(); i-- > 0;) {
        const AdaptivePanel& p = panels[i];
        if (p.source_width <= 0 || p.source_height <= 0) continue;
        if (x >= p.source_x && x < p.source_x + p.source_width && y >= p.source_y &&
            y < p.source_y + p.source_height) {
            x = int(int64_t(x - p.source_x) * p.width / p.source_width + p.x);
            y = int(int64_t(y - p.source_y) * p.height / p.source_height + p.y);
            return;
        }
    }
}

}  // namespace vl::ui
