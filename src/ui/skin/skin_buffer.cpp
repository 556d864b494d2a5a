// The font-less drawing surface.
#include "ui/skin/skin_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vl::ui::skin {

// Carries out the skin's drawing calls on a plain pixel array, with no fonts: each character other
// than a space becomes a solid box, which still shows position, alignment and clipping. Drawing is
// limited by one clip rectangle and a list of excluded ones. While nothing is excluded, fills,
// stretches and lines write whole rows; otherwise their pixels go through put, which checks each
// one. pen_rects turns a line into rectangles and serves the GDI surface as well.
BufferSurface::BufferSurface(int w, int h, FontMetrics metrics)
    : width(std::max(0, w)), height(std::max(0, h)), pixels(std::size_t(width) * height), metrics_(metrics) {}

// Two pixels less than the cell leave a gap between neighbouring boxes, and never less than 1: a
// cell of 8 x 16 gives 6 x 14, one of 2 x 2 gives 1 x 1.
FontMetrics buffer_metrics(const Metrics& m) { return {std::max(1, m.cell_width - 2), std::max(1, m.cell_height - 2)}; }

void BufferSurface::put(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
    for (const Rect& e : excluded_)
        if (x >= e.left && x < e.right && y >= e.top && y < e.bottom) return;
    pixels[std::size_t(y) * width + x] = swap_red_blue(c);
}

void BufferSurface::fill(Rect r, Colour c) {
    const int x0 = std::max({0, r.left, clip_.left}), x1 = std::min({width, r.right, clip_.right});
    const int y0 = std::max({0, r.top, clip_.top}), y1 = std::min({height, r.bottom, clip_.bottom});
    // Also protects the row pointer below, which must start inside the pixel array.
    if (x0 >= x1 || y0 >= y1) return;  // a text box clipped away entirely
    if (excluded_.empty()) {
        const uint32_t v = swap_red_blue(c);
        const int n = x1 - x0;
        uint32_t* row = &pixels[std::size_t(y0) * width + x0];
        for (int i = 0; i < n; ++i) row[i] = v;
        // Wide areas: the first row is copied down, a block copy being far
        // faster than a pixel loop.
        const uint32_t* first = row;
        for (int y = y0 + 1; y < y1; ++y) {
            row += width;
            if (n >= 16)
                std::memcpy(row, first, std::size_t(n) * sizeof(uint32_t));
            else
                for (int i = 0; i < n; ++i) row[i] = v;
        }
        return;
    }
    // Excluded rectangles can cut holes into a row, so each pixel is tested on its own.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put(x, y, c);
}

void BufferSurface::polygon(const std::array<int32_t, 6>& p, Colour c) {
    const int x0 = std::min({p[0], p[2], p[4]}), x1 = std::max({p[0], p[2], p[4]});
    const int y0 = std::min({p[1], p[3], p[5]}), y1 = std::max({p[1], p[3], p[5]});
    auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double a = edge(p[0], p[1], p[2], p[3], px, py), b = edge(p[2], p[3], p[4], p[5], px, py),
                         d = edge(p[4], p[5], p[0], p[1], px, py);
            // A pixel is inside when its centre lies on the same side of all three edges;
            // accepting both signs makes the winding order irrelevant. For (0,0), (4,0), (0,4) the
            // centre (0.5, 0.5) gives 2, 12, 2 and is painted, while (3.5, 3.5) gives 14, -12, 14
            // and is not.
            if ((a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0)) put(x, y, c);
        }
}

void BufferSurface::round_rect(Rect r, Colour pen, Colour brush) {
    if (r.empty()) return;
    fill(r, pen);
    // The pen colour stays visible as a border one pixel wide; the corners are square here. A
    // rectangle two pixels wide has no interior, and fill skips it.
    fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush);
}

void BufferSurface::box(Rect r, Rect clip, Colour c) {
    // The result may be turned inside out when the two do not meet; fill treats that as empty.
    fill({std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
          std::min(r.bottom, clip.bottom)},
         c);
}

void BufferSurface::text(Font, Colour c, Rect r, const std::u16string& s, Align align) {
    if (r.empty()) return;
    const int32_t w = metrics_.ave_char_width, h = metrics_.height;
    const int32_t total = int32_t(s.size()) * w;
    int32_t x = r.left, y = r.top;
    // Five characters of 6 pixels in a box 100 wide start 35 pixels in. Text wider than the box
    // starts left of it and is cut on both sides.
    if (align == Align::centre || align == Align::cell) x = r.left + (r.right - r.left - total) / 2;
    if (align == Align::right) x = r.right - total;
    if (align != Align::wrapped) y = r.top + (r.bottom - r.top - h) / 2;
    for (char16_t ch : s) {
        if (ch != u' ') box({x, y, x + w, y + h}, r, c);
        x += w;
    }
}

void BufferSurface::text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                             const std::vector<int32_t>& advances) {
    for (std::size_t i = 0; i < s.size() && i < advances.size(); ++i) {
        // The box is at most an average character wide, so a larger advance shows as a gap.
        if (s[i] != u' ') box({x, y, x + std::min(advances[i], metrics_.ave_char_width), y + metrics_.height}, clip, c);
        x += advances[i];
    }
}

void BufferSurface::stretch(const Canvas& canvas, Rect to) {
    const int64_t dw = to.right - to.left, dh = to.bottom - to.top;
    if (dw <= 0 || dh <= 0 || canvas.width <= 0 || canvas.height <= 0 ||
        canvas.pixels.size() < std::size_t(canvas.width) * canvas.height)
        return;
    const int x0 = std::max({0, to.left, clip_.left}), x1 = std::min({width, to.right, clip_.right});
    const int y0 = std::max({0, to.top, clip_.top}), y1 = std::min({height, to.bottom, clip_.bottom});
    if (x0 >= x1 || y0 >= y1) return;
    // Source column of every destination column, computed once per frame.
    columns_.resize(std::size_t(x1 - x0));
    // Counted from to.left and not from the clip edge, so clipping does not shift the picture.
    // From 640 to 1280 pixels, column 5 reads source column 2. The 64-bit product avoids overflow.
    for (int x = x0; x < x1; ++x) columns_[std::size_t(x - x0)] = uint32_t((x - to.left) * int64_t(canvas.width) / dw);
    const uint32_t* last = nullptr;
    for (int y = y0; y < y1; ++y) {
        const uint32_t* src = &canvas.pixels[std::size_t((y - to.top) * int64_t(canvas.height) / dh) * canvas.width];
        if (excluded_.empty()) {
            uint32_t* dst = &pixels[std::size_t(y) * width + x0];
            if (src == last) {  // the same canvas row as the row above
                // The row above was written by this same loop, since last is still null on the
                // first row.
                std::copy_n(dst - width, x1 - x0, dst);
                continue;
            }
            last = src;
            for (int x = x0; x < x1; ++x) dst[x - x0] = src[columns_[std::size_t(x - x0)]];
            continue;
        }
        // Canvas pixels already have the bitmap's byte order; swapping here cancels the swap in
        // put.
        for (int x = x0; x < x1; ++x) put(x, y, swap_red_blue(src[columns_[std::size_t(x - x0)]]));
    }
}

void BufferSurface::nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t) {
    // One box for the character, inset by a pixel so block cells stay distinguishable.
    if (!s.empty()) box({cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1}, cell, c);
}

void BufferSurface::bitmap(Rect to, const uint32_t* src, int32_t w, int32_t h) {
    const int64_t dw = to.right - to.left, dh = to.bottom - to.top;
    if (!src || dw <= 0 || dh <= 0 || w <= 0 || h <= 0) return;
    for (int y = std::max(0, to.top); y < std::min(height, to.bottom); ++y) {
        // The same nearest-pixel mapping as in stretch, with the clip left to put.
        const std::size_t sy = std::size_t((y - to.top) * int64_t(h) / dh);
        for (int x = std::max(0, to.left); x < std::min(width, to.right); ++x)
            put(x, y, swap_red_blue(src[sy * std::size_t(w) + std::size_t((x - to.left) * int64_t(w) / dw)]));
    }
}

// Walks each segment with Bresenham's algorithm and gathers its dots into strips one dot thick,
// upright or level. Each strip becomes one rectangle, widened by the pen.
void pen_rects(const std::vector<int32_t>& p, int32_t pen, std::vector<Rect>& out) {
    out.clear();
    // The pen's reach before and after a dot: pen 3 gives -1 and 1, pen 4 gives -1 and 2, so a dot
    // covers exactly pen pixels each way.
    const int32_t lo = -(pen - 1) / 2, hi = pen / 2;
    bool open = false;
    int rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
    auto flush = [&] {
        if (open) out.push_back({rx0 + lo, ry0 + lo, rx1 + hi + 1, ry1 + hi + 1});
        open = false;
    };
    auto dot = [&](int x, int y) {
        if (open && x >= rx0 && x <= rx1 && y >= ry0 && y <= ry1) return;  // covered already
        // A strip grows only lengthwise, by a dot touching one of its ends; a single dot can still
        // grow either way.
        if (open && ((x == rx0 && x == rx1 && (y == ry0 - 1 || y == ry1 + 1)) ||
                     (y == ry0 && y == ry1 && (x == rx0 - 1 || x == rx1 + 1)))) {
            rx0 = std::min(rx0, x), rx1 = std::max(rx1, x), ry0 = std::min(ry0, y), ry1 = std::max(ry1, y);
            return;
        }
        flush();
        rx0 = rx1 = x;
        ry0 = ry1 = y;
        open = true;
    };
    // The dots (x, a) to (x, b) of one column. When the first touches an
    // open strip of that column (inside it or next to an end), the whole
    // column joins the strip; otherwise it starts one of its own.
    auto column = [&](int x, int a, int b) {
        const int top = std::min(a, b), bottom = std::max(a, b);
        if (open && rx0 == x && rx1 == x && a >= ry0 - 1 && a <= ry1 + 1) {
            ry0 = std::min(ry0, top);
            ry1 = std::max(ry1, bottom);
            return;
        }
        dot(x, a);
        if (a == b) return;
        // If the first dot began a strip or extended an upright one, the rest of the column joins
        // at once. If it joined a level strip, the remaining dots have to go one by one.
        if (rx0 == x && rx1 == x) {
            ry0 = std::min(ry0, top);
            ry1 = std::max(ry1, bottom);
            return;
        }
        for (int y = a, s = a < b ? 1 : -1; y != b;) dot(x, y += s);
    };
    // Points are x, y pairs, and each inner point ends one segment and starts the next.
    for (std::size_t i = 0; i + 3 < p.size(); i += 2) {
        int x = p[i], y = p[i + 1];
        const int x1 = p[i + 2], y1 = p[i + 3];
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y), sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int err = dx + dy;
        if (dx < -dy) {
            // A steep line (most of a scope trace): its dots come in columns,
            // each put at once when the walk leaves it.
            int start = y;
            for (;;) {
                if (x == x1 && y == y1) {
                    column(x, start, y);
                    break;
                }
                const int e2 = 2 * err;
                if (e2 >= dy) {
                    // The column is complete once x is about to change. From (0,0) to (1,3) this
                    // yields rows 0 to 1 at x 0, then rows 2 to 3 at x 1.
                    column(x, start, y);
                    err += dy;
                    x += sx;
                    if (e2 <= dx) { err += dx; y += sy; }
                    start = y;
                    continue;
                }
                if (e2 <= dx) { err += dx; y += sy; }
            }
            continue;
        }
        for (;;) {
            dot(x, y);
            if (x == x1 && y == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    }
    // A single point forms no segment and would otherwise leave no mark.
    if (p.size() == 2) dot(p[0], p[1]);
    // The last strip is still open and would be lost without this.
    flush();
}

void BufferSurface::polyline(const std::vector<int32_t>& p, int32_t pen, Colour c) {
    pen_rects(p, pen, pen_rects_);
    // With exclusions the rectangles go through fill, which tests pixel by pixel.
    if (!excluded_.empty()) {
        for (const Rect& r : pen_rects_) fill(r, c);
        return;
    }
    // The clip worked out once for the many small rectangles of a trace.
    const int cx0 = std::max(0, clip_.left), cx1 = std::min(width, clip_.right);
    const int cy0 = std::max(0, clip_.top), cy1 = std::min(height, clip_.bottom);
    const uint32_t v = swap_red_blue(c);
    for (const Rect& r : pen_rects_) {
        const int x0 = std::max(r.left, cx0), x1 = std::min(r.right, cx1);
        const int y0 = std::max(r.top, cy0), y1 = std::min(r.bottom, cy1);
        if (x0 >= x1) continue;
        for (int y = y0; y < y1; ++y) std::fill_n(&pixels[std::size_t(y) * width + x0], x1 - x0, v);
    }
}

// excluded_ only grows between a save and its restore, so its length is enough to undo the
// additions.
void BufferSurface::save_clip() { saved_.push_back({excluded_.size(), clip_}); }
void BufferSurface::intersect_clip(Rect r) {
    // Rectangles that do not meet leave an inverted clip, which every drawing call treats as empty
    // until the restore.
    clip_ = {std::max(clip_.left, r.left), std::max(clip_.top, r.top), std::min(clip_.right, r.right),
             std::min(clip_.bottom, r.bottom)};
}
void BufferSurface::exclude_clip(Rect r) {
    if (!r.empty()) excluded_.push_back(r);
}
void BufferSurface::restore_clip() {
    if (saved_.empty()) return;
    excluded_.resize(saved_.back().first);
    clip_ = saved_.back().second;
    saved_.pop_back();
}

}  // namespace vl::ui::skin
