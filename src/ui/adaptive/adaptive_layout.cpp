// Panel copies from the 80 x 50 reference drawing onto a larger canvas, and
// the mapping of mouse points between the two, so that every page handler can
// keep working in reference cells.
#include <algorithm>
#include <vector>

#include "ui/adaptive/adaptive_draw.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::ui {
namespace {

// Source and destination rectangles of one panel copy, in pixels rather than cells.
struct Rect {
    int32_t sx, sy, sw, sh, dx, dy, dw, dh;
};

// A record's rectangle travels with a panel only when it lies wholly inside it.
template <typename Record>
bool carry(const Record& from, Record& to, const Rect& r) {
    // A record with no width is not carried, and the destination's own record stays as it was.
    if (from.width <= 0) return false;
    if (from.x < r.sx || from.y < r.sy || from.x + from.width > r.sx + r.sw || from.y + from.height > r.sy + r.sh)
        return false;
    to = from;
    // The offset inside the panel is scaled before the destination origin is added; the product is
    // taken in 64 bits and the division drops fractions.
    to.x = int32_t(int64_t(from.x - r.sx) * r.dw / r.sw + r.dx);
    to.y = int32_t(int64_t(from.y - r.sy) * r.dh / r.sh + r.dy);
    to.width = int32_t(int64_t(from.width) * r.dw / r.sw);
    to.height = int32_t(int64_t(from.height) * r.dh / r.sh);
    return true;
}

// Canvas point to reference point, in place, for one panel. Both divisors must be positive, which
// source_point checks first. A point outside the panel is not clamped, so one mapped with keep can
// land beyond the source rectangle.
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
    // The record goes in before any clipping or early return, so panels can also hold empty
    // entries; the mapping functions skip those by their sizes.
    panels.push_back({r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh});
    if (r.sw <= 0 || r.sh <= 0 || r.dw <= 0 || r.dh <= 0) return;
    carry(source.header_extras, header_extras, r);
    carry(source.envelope_view, envelope_view, r);

    // Nearest neighbour, clipped at both canvases' edges: the source column of
    // every destination column is found once; a copy at the same width moves
    // whole rows.
    const int j0 = std::max(0, -r.dx), j1 = std::min(r.dw, width - r.dx);
    if (j0 < j1) {
        std::vector<int32_t> columns_from;
        columns_from.reserve(std::size_t(j1 - j0));
        bool inside = true;
        for (int j = j0; j < j1; ++j) {
            // Stretching 8 source pixels to 24 repeats each source column three times: j = 0, 1
            // and 2 all give offset 0.
            const int sxx = r.sx + int(int64_t(j) * r.sw / r.dw);
            inside = inside && sxx >= 0 && sxx < source.width;
            columns_from.push_back(sxx);
        }
        // Row copies need equal widths and each needed source column inside the source; otherwise
        // the loop below tests every column by itself.
        const bool straight = r.sw == r.dw && inside;
        for (int i = 0; i < r.dh; ++i) {
            const int y = r.dy + i;
            const int syy = r.sy + int(int64_t(i) * r.sh / r.dh);
            if (y < 0 || y >= height || syy < 0 || syy >= source.height) continue;
            const uint32_t* from = &source.pixels[std::size_t(syy) * source.width];
            uint32_t* to = &pixels[std::size_t(y) * width + r.dx];
            if (straight) {
                std::copy_n(from + columns_from.front(), j1 - j0, to + j0);
                continue;
            }
            for (int j = j0; j < j1; ++j) {
                const int sxx = columns_from[std::size_t(j - j0)];
                if (sxx >= 0 && sxx < source.width) to[j] = from[sxx];
            }
        }
    }
    const int source_cols = source.columns(), source_rows = source.rows(), cols_here = columns(),
              rows_here = this->rows();
    // Cells follow the same nearest-neighbour rule as the pixels, so attributes and characters
    // describe what was copied even in a stretched panel.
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

// Lists are searched in recording order, so the first that covers the cell wins. The returned
// pointer can go stale once lists grows.
const AdaptiveList* Canvas::list_at(int col, int row) const {
    for (const AdaptiveList& l : lists)
        if (l.col <= col && col < l.col + l.columns && l.row <= row && row < l.row + l.rows) return &l;
    return nullptr;
}

// Maps a canvas point to the reference page, in place. With keep the last panel hit is used
// wherever the point now lies; otherwise lists are tried before panels. A false result leaves x
// and y unchanged.
bool Canvas::source_point(int& x, int& y, bool keep) {
    if (!adaptive_active) return true;
    if (keep && last_panel >= 0 && std::size_t(last_panel) < panels.size() &&
        panels[std::size_t(last_panel)].width > 0 && panels[std::size_t(last_panel)].height > 0) {
        through(panels[std::size_t(last_panel)], x, y);
        return true;
    }
    // Plain division would round -3 / 8 to 0 and hit the first cell, so negative points get cell
    // -1.
    const int cx = x >= 0 ? x / 8 : -1, cy = y >= 0 ? y / 8 : -1;
    if (const AdaptiveList* l = list_at(cx, cy)) {
        // Each point of a list lands in its one reference cell: with col and source_col both 5, x
        // = 100 gives 40 + min(60, 7) = 47. Which row was hit is no longer in the result; that
        // needs the record from list_at.
        x = 8 * l->source_col + std::min(x - 8 * l->col, 7);
        y = 8 * l->source_row + y % 8;
        return true;
    }
    // Later copies cover earlier ones, so the search runs from the newest panel back.
    for (std::size_t i = panels.size(); i-- > 0;) {
        const AdaptivePanel& p = panels[i];
        if (p.width <= 0 || p.height <= 0) continue;
        if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
            last_panel = int32_t(i);
            through(p, x, y);
            return true;
        }
    }
    return false;
}

void Canvas::destination_point(int& x, int& y) const {
    if (!adaptive_active) return;
    // The reverse mapping uses panels only, newest first. A point that no panel took from the
    // reference page stays unchanged.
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



namespace vl::ui {
namespace {

// Cells c0..c1 x r0..r1 (clipped) as blanks in attr: a space draws only its background.
void blank_cells(Canvas& c, int64_t c0, int64_t r0, int64_t c1, int64_t r1, unsigned attr, bool pixels_done) {
    // Clipping uses inclusive ends; an empty range must leave before the fills, which index the
    // first and last cell directly.
    c0 = std::max<int64_t>(c0, 0);
    r0 = std::max<int64_t>(r0, 0);
    c1 = std::min<int64_t>(c1, c.columns() - 1);
    r1 = std::min<int64_t>(r1, c.rows() - 1);
    if (c0 > c1 || r0 > r1) return;
    const uint32_t bg = c.color(attr >> 4);
    const int cols = c.columns();
    for (int64_t r = r0; r <= r1; ++r) {
        std::fill(&c.attributes[std::size_t(r * cols + c0)], &c.attributes[std::size_t(r * cols + c1)] + 1,
                  uint16_t(attr));
        std::fill(&c.characters[std::size_t(r * cols + c0)], &c.characters[std::size_t(r * cols + c1)] + 1, 32u);
        if (pixels_done) continue;
        for (int64_t y = r * 8; y < r * 8 + 8; ++y)
            std::fill(&c.pixels[std::size_t(y * c.width + c0 * 8)], &c.pixels[std::size_t(y * c.width + c1 * 8 + 8)],
                      bg);
    }
}

}  // namespace

void wide_box(Canvas& c, int x1, int y1, int x2, int y2, int style, bool cleared) {
    // The full reference frame in style 4 stands for the whole canvas and is widened to its last
    // column and row.
    if (x1 == 0 && y1 == 0 && x2 == 79 && y2 == 49 && style == 4) {
        x2 = c.columns() - 1;
        y2 = c.rows() - 1;
    }
    // Boxes of three rows or fewer (the modern look draws those as fields) and
    // moved origins take the plain road.
    if (c.origin_col != 0 || c.origin_row != 0 || style < 0 || style > 29 || x2 - x1 < 2 || y2 - y1 < 3) {
        c.box(x1, y1, x2, y2, style);
        return;
    }
    const BoxStyle& s = vga_boxes[std::size_t(style)];
    const BoxCell inside = s[1][1];
    // A space in a foreground below 8 comes from the screen font and is blank.
    const bool blank_inside = inside.glyph == 32 && (inside.attribute & 0x108) == 0;
    for (int r = std::max(y1, 0); r <= std::min(y2, c.rows() - 1); ++r) {
        const int rp = r == y1 ? 0 : (r == y2 ? 2 : 1);
        // Only middle rows with a blank interior take the fast way: two border glyphs and one
        // fill. Other rows are drawn glyph by glyph, clipped to the canvas.
        if (rp == 1 && blank_inside) {
            c.glyph(x1, r, s[1][0].glyph, s[1][0].attribute);
            blank_cells(c, x1 + 1, r, x2 - 1, r, inside.attribute, cleared && (inside.attribute >> 4) == 2);
            c.glyph(x2, r, s[1][2].glyph, s[1][2].attribute);
            continue;
        }
        for (int col = std::max(x1, 0); col <= std::min(x2, c.columns() - 1); ++col) {
            const int cp = col == x1 ? 0 : (col == x2 ? 2 : 1);
            c.glyph(col, r, s[rp][cp].glyph, s[rp][cp].attribute);
        }
    }
}

}  // namespace vl::ui
