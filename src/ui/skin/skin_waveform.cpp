// The sample page's waveform plot.
#include "ui/skin/skin_waveform.hpp"

#include <algorithm>
#include <limits>

namespace vl::ui::skin {

namespace {
// Positions far outside the plot are pulled in so that rectangles stay in 32 bits; the clip does the rest.
int32_t px(int64_t x) { return int32_t(std::clamp<int64_t>(x, -(int64_t(1) << 30), int64_t(1) << 30)); }
// Centres a vertical line on x: pen 2 at x 100 covers 99 to 101, pen 4 covers 98 to 102, and pen 1
// covers just 100 to 101.
Rect line(int64_t x, int32_t pen, int32_t y0, int32_t y1) {
    const int32_t l = px(x) - pen / 2;
    return {l, y0, l + pen, y1};
}
}  // namespace

// Neighbouring pairs share an edge, so the plot has no gaps: width 100 with n = 3 gives 0..33,
// 33..66 and 66..100. With more pairs than pixels each pair still gets one column and several
// overlap: width 2 with n = 4 puts pairs 0 and 1 both on column 0. n must not be 0.
WaveColumns wave_columns(int32_t x0, int32_t width, std::size_t i, std::size_t n) {
    const int32_t xs = int32_t(x0 + int64_t(i) * width / int64_t(n));
    const int32_t xe = std::max(int32_t(x0 + int64_t(i + 1) * width / int64_t(n)), xs + 1);
    return {xs, xe};
}

bool wave_loop_shown(const Canvas::SamplePlot& p) {
    // The mode only picks the flag bit; both modes read the same loop_begin and loop_end.
    const uint32_t bit = p.editor.sustain_mode ? 0x20 : 0x10;
    return (p.sample_flags & bit) && p.loop_begin < p.loop_end;
}

void draw_waveform(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    const Canvas::SamplePlot& p = canvas.sample_plot;
    if (!(p.left < p.right)) return;
    const int32_t x0 = map.x(p.left), x1 = map.x(p.right), y0 = map.y(p.top + 2), y1 = map.y(p.bottom - 2);
    const int32_t W = x1 - x0;
    const WaveMap X{x0, W, p.editor.view_start, p.editor.view_end};
    // The background is filled before the clip narrows, so it also covers the margins above and
    // below the plot. Everything after it is painted back to front, later fills covering earlier
    // ones.
    s.fill(map.rect(p.left, p.top, p.right, p.bottom), rgb(22, 20, 18));
    s.save_clip();
    s.intersect_clip({x0, y0, x1, y1});
    const bool loop = wave_loop_shown(p);
    if (loop) s.fill({px(X.x(p.loop_begin)), y0, px(X.x(p.loop_end)), y1}, rgb(28, 43, 32));
    const uint32_t lo = std::min(p.editor.range_a, p.editor.range_b), hi = std::max(p.editor.range_a, p.editor.range_b);
    if (lo < hi) s.fill({px(X.x(lo)), y0, px(X.x(hi)), y1}, rgb(61, 52, 37));
    // Half the wave's height, leaving about 4 pixels free at top and bottom: a plot 100 high gives
    // (100 - 8) / 2 = 46.
    const int64_t a = y1 - y0 > 11 ? (y1 - y0 - 8) / 2 : 1;
    const int32_t mid = (y0 + y1) / 2;
    for (int k = 0; k <= 4; ++k) {
        const int32_t x = x0 + k * W / 4;
        s.fill({x, y0, x + 1, y1}, rgb(52, 46, 38));
    }
    s.fill({x0, mid, x1, mid + 1}, rgb(84, 74, 59));
    if (p.summary && !p.summary->empty() && W > 0) {
        const auto& pairs = *p.summary;
        const Colour wave = rgb(178, 180, 134);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const WaveColumns cols = wave_columns(x0, W, i, pairs.size());
            // y grows downwards, so the pair's maximum gives the top edge: with a = 46, a maximum
            // of 16384 lies 23 pixels above mid. The lower edge is at least one pixel further
            // down, which keeps silence visible.
            const int32_t yh = int32_t(mid - a * pairs[i].second / 32768);
            const int32_t yl = std::max(int32_t(mid - a * pairs[i].first / 32768), yh + 1);
            s.fill({cols.first, yh, cols.end, yl}, wave);
        }
    }
    if (loop) {
        const Colour flag = rgb(114, 168, 121);
        const int32_t f = m.raw_cell_width < 8 ? 3 : m.cell_width / 2;
        const int32_t fb = m.raw_cell_height < 12 ? y0 + 3 : y0 + m.cell_height / 3;
        const int64_t xb = X.x(p.loop_begin), xe = X.x(p.loop_end);
        // "Start" takes 6 cells and "End" 4, so a loop of 12 cells keeps them apart.
        const bool labels = xe - xb >= 12 * int64_t(m.cell_width);
        for (int end = 0; end < 2; ++end) {
            const int64_t x = end ? xe : xb;
            s.fill(line(x, 2, y0, y1), flag);
            const int32_t xi = px(x);
            // Both flags point into the loop: rightwards from its start, leftwards from its end.
            s.fill(end ? Rect{xi - f, y0, xi, fb} : Rect{xi, y0, xi + f, fb}, flag);
            if (labels && x >= x0 && x <= x1)
                s.text(Font::text, colour(canvas, 2),
                       end ? Rect{xi - 4 * m.cell_width, y0, xi, y0 + m.cell_height}
                           : Rect{xi, y0, xi + 6 * m.cell_width, y0 + m.cell_height},
                       end ? u"End" : u"Start", Align::centre);
        }
    }
    for (std::size_t k = 0; k < p.editor.markers.size(); ++k) {
        const int32_t x = px(X.x(p.editor.markers[k]));
        s.fill({x, y0, x + 1, y1}, colour(canvas, 2));
        // Labels count from 2, so markers[0] is shown as 2.
        s.text(Font::text, colour(canvas, 2), {x + 2, y1 - m.cell_height, x + 3 * m.cell_width, y1},
               utf16(std::to_string(k + 2)), Align::left);
    }
    if (p.editor.cursor_shown) s.fill(line(X.x(p.editor.cursor), 1, y0, y1), rgb(205, 168, 111));
    for (uint32_t head : p.play_heads) {
        const int64_t x = X.x(head);
        // The wider dark line goes first and leaves a one-pixel edge on both sides of the bright
        // one.
        s.fill(line(x, 4, y0, y1), rgb(30, 28, 24));
        s.fill(line(x, 2, y0, y1), rgb(242, 237, 210));
        s.fill({px(x) - 4, y0, px(x) + 5, y0 + 5}, rgb(242, 237, 210));
    }
    s.restore_clip();
}

}  // namespace vl::ui::skin
