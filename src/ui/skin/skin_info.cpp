// The Info page's channel monitor in the high-resolution look.
#include "ui/skin/skin_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vl::ui::skin {

// The other functions here read the channel scopes' levels only when this is true, which includes
// the null check on the pointer.
bool scope_data(const Canvas& canvas) {
    return canvas.channel_scopes && canvas.playing && canvas.channel_scopes->sequence != 0;
}

// Finds the first step from zero or below to above zero on side 0, so that a steady tone stands
// still from frame to frame. Without such a step in samples 0 to 1023 the trace starts at 0. As
// 1024 samples are shown from the trigger on, the highest index read is 1023 + 1023 = 2046.
uint32_t scope_trigger(const ScopeSource& src) {
    int16_t prev = src.sample(0, 0);
    for (uint32_t i = 1; i <= 1023; ++i) {
        const int16_t cur = src.sample(i, 0);
        if (prev <= 0 && cur > 0) return i;
        prev = cur;
    }
    return 0;
}

// Scales the peak to 0.8 of the half height: a peak of 0.4 gives 2, one of 0.8 or more gives 1,
// and 0.05 or less gives the limit of 16. The early return also keeps a zero peak out of the
// division.
double scope_gain(float peak) {
    if (peak <= 0.001f) return 16.0;
    return std::clamp(0.8 / double(peak), 1.0, 16.0);
}

// Each column covers a slice of the 1024 samples and adds two points, its highest and its lowest
// value, so short spikes survive the reduction. A rectangle under 4 pixels either way gives no
// points, which also keeps n - 1 above 0 in the division below.
std::vector<int32_t> scope_points(const ScopeSource& src, uint32_t trigger, unsigned side, Rect r, double gain) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w < 4 || h < 4) return {};
    const int32_t mid = (r.top + r.bottom) / 2;
    const int32_t a = std::max(1, h / 2 - 2);
    const int32_t n = std::min(w, 512);
    std::vector<int32_t> pts;
    pts.reserve(std::size_t(n) * 4);
    // Clamping after the gain keeps an overdriven trace within a pixels of the centre line. The
    // subtraction puts positive samples at the top.
    auto y = [&](int32_t v) { return mid - int32_t(std::clamp(v * gain / 32768.0, -1.0, 1.0) * a); };
    for (int32_t j = 0; j < n; ++j) {
        // With 512 columns each slice holds exactly two samples; with 300 it holds three or four.
        // Slices meet without gaps, as the end of one is the start of the next.
        const uint32_t f0 = trigger + uint32_t(j * 1024 / n), f1 = trigger + uint32_t((j + 1) * 1024 / n);
        // Starting from the opposite extremes makes the first sample set both values.
        int32_t hi = -32768, lo = 32767;
        for (uint32_t f = f0; f < f1; ++f) {
            const int32_t v = src.sample(f, side);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        if (f1 <= f0) hi = lo = 0;
        // Dividing by n - 1 puts the first column on the left edge and the last on right - 1, also
        // when a wide rectangle spreads 512 columns over more pixels.
        const int32_t x = r.left + int32_t(int64_t(j) * (w - 1) / (n - 1));
        pts.insert(pts.end(), {x, y(hi), x, y(lo)});
    }
    return pts;
}

// The centre line is drawn even without a trace, so a silent or muted channel still shows its
// place.
void draw_scope(Surface& s, const Canvas& canvas, Rect r, const ScopeSource& src, uint32_t trigger, unsigned side,
                Colour c, double gain, bool draw) {
    if (r.right - r.left < 4 || r.bottom - r.top < 4) return;
    const int32_t mid = (r.top + r.bottom) / 2;
    s.fill({r.left, mid, r.right, mid + 1}, divide(colour(canvas, 2), 5));
    if (!draw) return;
    const std::vector<int32_t> pts = scope_points(src, trigger, side, r, gain);
    // A wide pen at a fifth of the brightness goes under the thin bright one and gives the trace a
    // soft edge; the other way round it would cover the line.
    s.polyline(pts, 3, divide(c, 5));
    s.polyline(pts, 1, c);
}

// One column per full 100 canvas pixels, from 1 up to 4: 250 gives 2, and 500 or more still gives
// 4.
int32_t scope_grid_columns(int32_t w) {
    if (w < 100) return 1;
    if (w < 500) return w / 100;
    return 4;
}

// Rounds up, so 10 cells in 4 columns need 3 rows. The minimum of 1 protects scope_cell from
// dividing by zero when there are no rows.
int32_t scope_grid_rows(int32_t n, int32_t f) { return std::max(1, (n + f - 1) / f); }

// Cells fill the grid row by row below a strip of 16 canvas pixels: in a panel 400 wide, cell 5 is
// in column 1 of row 1. One pixel is taken off each side, which leaves 2 between neighbours.
Rect scope_cell(const Canvas::InfoPanel& p, int32_t k, int32_t n) {
    const int64_t w = p.visual_right - p.visual_left;
    const int32_t f = scope_grid_columns(int32_t(w));
    const int32_t g = scope_grid_rows(n, f);
    const int64_t h = p.bottom - (p.top + 16);
    const int32_t col = k % f, row = k / f;
    return {int32_t(p.visual_left + w * col / f + 1), int32_t(p.top + 16 + row * h / g + 1),
            int32_t(p.visual_left + w * (col + 1) / f - 1), int32_t(p.top + 16 + (row + 1) * h / g - 1)};
}

// Mode 5 spreads the tabs from 0 to the panel's far right. Edges come from i * w / 5 and not from
// a fixed tab width, so the rounding is shared out: a width of 203 gives 0, 40, 81, 121, 162 and
// 203.
Rect info_tab(const Canvas::InfoPanel& p, int32_t mode, int32_t i) {
    const int32_t left = mode == 5 ? 0 : p.visual_left, right = mode == 5 ? p.side_right : p.visual_right;
    const int64_t w = right - left;
    return {int32_t(left + i * w / 5), p.top, int32_t(left + (i + 1) * w / 5), p.top + 12};
}

// Averages both sides together, so opposite offsets on left and right cancel out. The divisor 2^27
// equals 2048 * 2 * 32768, which makes the result a percentage of full scale for a ring of 2048
// frames.
double scope_dc_percent(const audio::ChannelScopeFrame& f, int32_t channel) {
    int64_t sum = 0;
    for (const auto& frame : f.ring[channel & 63]) sum += int64_t(frame[0]) + frame[1];
    return 100.0 * double(sum) / double(int64_t(1) << 27);
}

// A held peak of 0.5 reads -6.0 dBFS, and one above 1 gets a plus sign. At or below 0.00001 the
// text is -inf, which keeps zero away from the logarithm; that form carries no CLIP mark.
std::string focus_readout(float hold, double dc, uint32_t volume, bool overload) {
    char buf[160];
    if (hold > 0.00001f)
        std::snprintf(buf, sizeof buf, "Peak %+.1f dBFS   DC %+.1f%%   Vol %u / 64%s", 20.0 * std::log10(double(hold)),
                      dc, volume, overload ? "   CLIP" : "");
    else
        std::snprintf(buf, sizeof buf, "Peak -inf dBFS   DC %+.1f%%   Vol %u / 64", dc, volume);
    return buf;
}

// If several rows are selected the last one wins. The result is null when none is, and otherwise
// points into the panel's own rows, so it must not outlive them.
const Canvas::InfoRow* focus_row(const Canvas::InfoPanel& p) {
    const Canvas::InfoRow* row = nullptr;
    for (const auto& r : p.rows)
        if (r.selected) row = &r;
    return row;
}

// The ids are 6, 7 and 8 for the first three buttons; the fourth is 4 in mode 5 and 5 otherwise.
// draw_demo compares them with info_hover_tab, the field that also holds the hovered tab's index
// from 0 to 4, so a new tab or button needs a number that fits both.
std::array<DemoButton, 4> demo_buttons(Rect strip, int32_t mode) {
    std::array<DemoButton, 4> b;
    const int64_t w = strip.right - strip.left;
    static const char16_t* labels[3] = {u"< Scene", u"Auto", u"Scene >"};
    for (int i = 0; i < 4; ++i) {
        b[i].rect = {int32_t(strip.left + i * w / 4), strip.top, int32_t(strip.left + (i + 1) * w / 4), strip.bottom};
        b[i].label = i < 3 ? labels[i] : (mode == 5 ? u"Collapse" : u"Expand");
        b[i].id = i < 3 ? 6 + i : (mode == 5 ? 4 : 5);
    }
    return b;
}

namespace {

// Channels count from 0 and are shown from 1 with at least two digits: 0 becomes "01" and 9
// becomes "10".
std::u16string number(int32_t channel) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%d", channel < 9 ? "0" : "", channel + 1);
    return utf16(buf);
}

const char16_t* const tab_names[5] = {u"Channels", u"Scopes", u"Focus", u"Master L/R", u"Demo"};

// What the drawing helpers share for one panel. It holds references only, so it must not outlive
// the loop pass in draw_info_panels that builds it. Test data before reading levels through the
// canvas's channel_scopes.
struct PanelContext {
    Surface& s;
    const Canvas& canvas;
    const Mapping& map;
    const Metrics& m;
    const Canvas::InfoPanel& p;
    int32_t mode;
    bool data;
    Colour accent;
    Colour c(unsigned i) const { return colour(canvas, i); }
};

void draw_tabs(const PanelContext& x) {
    for (int32_t i = 0; i < 5; ++i) {
        const Rect t = info_tab(x.p, x.mode, i);
        const Rect w = x.map.rect(t.left, t.top, t.right, t.bottom);
        const bool hovered = x.canvas.info_hover_tab == i;
        // Mode 5 is the expanded demo and has no tab of its own, so it lights the Demo tab.
        const bool active = x.mode == i || (i == 4 && x.mode == 5);
        x.s.fill(w, divide(x.c(2), hovered ? 4 : 7));
        x.s.fill({w.left, w.bottom - 2, w.right, w.bottom}, active ? x.accent : divide(x.c(2), 4));
        x.s.text(Font::text, x.c(active || hovered ? 3 : 2), w, tab_names[i], Align::centre);
    }
}

void draw_scope_cell(const PanelContext& x, const Canvas::InfoRow& row, int32_t k, bool hovered) {
    const Rect cc = scope_cell(x.p, k, int32_t(x.p.rows.size()));
    const Rect cell = x.map.rect(cc.left, cc.top, cc.right, cc.bottom);
    x.s.fill(cell, row.selected ? divide(x.c(6), 12) : divide(x.c(2), 18));
    x.s.fill({cell.left, cell.top, cell.right, cell.top + 2}, x.c(row.selected ? 6 : hovered ? 2 : 1));
    const Rect caption{cell.left + 4, cell.top, cell.right - 4, cell.top + x.m.cell_height};
    x.s.text(Font::text, x.c(row.muted ? 1 : row.selected || hovered ? 3 : 2), caption,
             number(row.channel) + u"  " + utf16(row.name), Align::left);
    const int32_t top = caption.bottom + 2, bottom = cell.bottom - 3;
    // A cell too low for two traces keeps just its background and caption.
    if (bottom - top <= 6) return;
    double gain = 1;
    bool draw = false;
    ScopeSource src;
    if (x.data) {
        const float peak = x.canvas.channel_scopes->peak[row.channel & 63];
        gain = scope_gain(peak);
        // Below the floor the gain would only blow up noise, so the centre lines stay alone.
        // Without data draw remains false, and the empty src is never sampled.
        draw = peak > scope_trace_floor;
        src.frame = x.canvas.channel_scopes.get();
        src.channel = row.channel;
    }
    Colour left = x.accent, right = x.c(3);
    if (row.muted) {
        left = right = x.c(1);
        draw = false;
    }
    // Both sides start at the left side's trigger, which keeps them aligned in time.
    const uint32_t trigger = draw ? scope_trigger(src) : 0;
    const int32_t mid = (top + bottom) / 2;
    draw_scope(x.s, x.canvas, {caption.left, top, caption.right, mid}, src, trigger, 0, left, gain, draw);
    draw_scope(x.s, x.canvas, {caption.left, mid, caption.right, bottom}, src, trigger, 1, right, gain, draw);
}

// Rows are 12 canvas pixels high and start 16 below the panel's top, so row 3 begins at top + 52.
// Each row draws its number, meter, volume, buttons and panning; in modes 0 and 1 it also adds its
// name band or scope cell.
void draw_rows(const PanelContext& x) {
    const Canvas& cv = x.canvas;
    const int32_t top = x.p.top, split = x.p.split;
    x.s.text(Font::text, x.c(1), x.map.rect(40, top, split, top + 12), u"PEAK dBFS / PRE-MASTER", Align::left);
    x.s.text(Font::text, x.c(2), x.map.rect(split - 96, top, split - 32, top + 12), u"VOL", Align::centre);
    const audio::ChannelScopeFrame* sf = cv.channel_scopes.get();
    for (std::size_t k = 0; k < x.p.rows.size(); ++k) {
        const Canvas::InfoRow& r = x.p.rows[k];
        const int32_t ch = r.channel & 63;
        const int32_t y = top + 16 + 12 * int32_t(k);
        const bool hovered = r.channel == cv.info_hover_channel;
        const bool grouped = cv.volume_selection[std::size_t(ch)] != 0;
        const bool lit = hovered || r.selected || grouped;
        x.s.text(Font::label, x.c(r.selected || grouped ? 3 : hovered ? 2 : 1), x.map.rect(8, y, 32, y + 12),
                 number(r.channel), Align::left);
        // Meter.
        const Rect meter = x.map.rect(40, y + 2, split - 100, y + 10);
        const unsigned level = x.data ? peak_level(sf->peak[ch]) : 0, held = x.data ? peak_level(sf->hold[ch]) : 0;
        segments(x.s, meter, level, held, r.muted ? x.c(1) : x.accent, x.c(3), rgb(224, 197, 102), rgb(232, 83, 66));
        // This tests the pointer itself and not data, so the overload mark stays visible after
        // playback stops.
        if (sf && sf->overload[ch]) x.s.fill({meter.right - 4, meter.top, meter.right, meter.bottom}, rgb(232, 83, 66));
        // Volume slider.
        const int32_t ky0 = x.map.y(y + 2), ky1 = x.map.y(y + 10), kmid = (ky0 + ky1) / 2;
        const int32_t tl = x.map.x(split - 96), tr = x.map.x(split - 32);
        x.s.fill({tl, kmid, tr, kmid + 2}, divide(x.c(2), 3));
        // The knob is 4 pixels wide, so that much is taken off its travel: on a track of 132
        // pixels, volume 16 moves it by 128 * 16 / 64 = 32. Larger volumes are capped at 64 and
        // cannot push it off the track.
        const int32_t kx = tl + int32_t(int64_t(tr - tl - 4) * std::min<uint32_t>(r.channel_volume, 64) / 64);
        x.s.fill({kx, ky0, kx + 4, ky1}, x.c(lit ? 3 : 2));
        if (lit) {
            const Rect v = x.map.rect(split - 120, y, split - 98, y + 12);
            // The number's box reaches over the right end of the meter, so that part is cleared
            // first; it has to follow the meter.
            x.s.fill(v, x.c(0));
            x.s.text(Font::text, x.c(3), v, utf16(std::to_string(r.channel_volume)), Align::right);
        }
        // Mute and solo.
        const Rect mb = x.map.rect(split - 32, y, split - 16, y + 12), sb = x.map.rect(split - 16, y, split, y + 12);
        // M and S appear while the row is hovered or selected. An active mute or solo keeps its
        // button visible without that.
        if (r.muted || hovered || r.selected) {
            const bool on = r.muted != 0;
            x.s.fill(mb, on ? divide(x.c(4), 4) : divide(x.c(2), 8));
            x.s.text(Font::text, x.c(on || (hovered && cv.info_hover_part == 1) ? 3 : 2), mb, u"M", Align::centre);
        }
        if (r.channel == cv.info_solo_channel || hovered || r.selected) {
            const bool on = r.channel == cv.info_solo_channel;
            x.s.fill(sb, on ? divide(x.c(6), 4) : divide(x.c(2), 8));
            x.s.text(Font::text, x.c(on || (hovered && cv.info_hover_part == 2) ? 3 : 2), sb, u"S", Align::centre);
        }
        // View content.
        if (x.mode == 0) {
            const Rect band = x.map.rect(x.p.visual_left, y, x.p.visual_right, y + 12);
            if (r.selected)
                x.s.fill(band, divide(x.accent, 6));
            else if (hovered)
                x.s.fill(band, divide(x.accent, 12));
            x.s.text(Font::label, x.c(r.muted ? 1 : 6), x.map.rect(x.p.visual_left + 2, y, x.p.visual_right - 2, y + 12),
                     utf16(r.name), Align::left);
        } else if (x.mode == 1) {
            // The cell's place depends on k alone and not on this row's y, so the grid fills up as
            // the loop goes through the rows.
            draw_scope_cell(x, r, int32_t(k), hovered);
        }
        // Panning.
        if (r.active) {
            const Rect a = x.map.rect(x.p.side_left, y + 2, x.p.side_right - 4, y + 10);
            // Pan 100 is shown as the word SUR and 0 to 64 as a slider with 32 near the middle;
            // for other values the area stays blank.
            if (r.pan == 100) {
                x.s.text(Font::text, x.c(2), a, u"SUR", Align::centre);
            } else if (r.pan >= 0 && r.pan < 65) {
                const int32_t my = (a.top + a.bottom) / 2, mx = (a.left + a.right) / 2;
                x.s.fill({a.left, my - 1, a.right, my + 1}, divide(x.c(2), 4));
                x.s.fill({mx, a.top, mx + 1, a.bottom}, x.c(1));
                // The knob is 5 pixels wide, so pan 64 ends flush with the right edge.
                const int32_t px = a.left + int32_t(int64_t(a.right - a.left - 5) * r.pan / 64);
                x.s.fill({px, a.top, px + 5, a.bottom}, x.c(3));
            }
        }
    }
}

// Mode 3 shows the master output and mode 2 the selected channel. The panel must offer more than
// four cell heights, since title and caption already take two.
void draw_large_scope(const PanelContext& x) {
    const bool master = x.mode == 3;
    const int32_t ch = x.m.cell_height, cw = x.m.cell_width;
    const int32_t xl = x.map.x(x.p.visual_left + 4), xr = x.map.x(x.p.visual_right - 4);
    const int32_t yt = x.map.y(x.p.top + 16), yb = x.map.y(x.p.bottom - 2);
    if (!(xl < xr) || yb - yt <= 4 * ch) return;
    const Canvas::InfoRow* row = focus_row(x.p);
    // With no row selected, channel 0 is shown, and the readout below then uses a volume of 64.
    const int32_t c = row ? (row->channel & 63) : 0;
    std::u16string title = u"MASTER OUTPUT L / R";
    if (!master) title = u"CHANNEL " + utf16(std::to_string(c + 1)) + u"  " + (row ? utf16(row->name) : u"");
    x.s.text(Font::text, x.c(3), {xl, yt, xr, yt + ch}, title, Align::left);
    x.s.text(Font::text, x.c(1), {xl, yt + ch, xr, yt + 2 * ch},
             master ? u"FIXED SCALE / POST-PROTECTION   23 ms" : u"AUTO SHAPE / PRE-MASTER   23 ms", Align::left);
    int32_t y = yt + 2 * ch;
    const audio::ChannelScopeFrame* sf = x.canvas.channel_scopes.get();
    // The readout takes a line from the scopes, so it is left out when fewer than five cell
    // heights would remain for both.
    if (!master && x.data && yb - y > 5 * ch) {
        const bool over = sf->overload[c] != 0;
        const std::string line =
            focus_readout(sf->hold[c], scope_dc_percent(*sf, c), row ? row->channel_volume : 64, over);
        x.s.text(Font::text, x.c(over ? 5 : 2), {xl, y, xr, y + ch}, utf16(line), Align::left);
        y += ch;
    }
    const int32_t H = yb - y, x0 = xl + 2 * cw, w = xr - x0;
    ScopeSource src;
    double gain = 1;
    bool on = false;
    // The master keeps a gain of 1, so its height shows the real level, while a channel is scaled
    // by its peak. The master needs only running playback, a channel needs valid scope data.
    if (master) {
        src.block = &x.canvas.scope_block;
        on = x.canvas.playing;
    } else if (x.data) {
        src.frame = sf;
        src.channel = c;
        gain = scope_gain(sf->peak[c]);
        on = true;
    }
    const uint32_t trigger = on ? scope_trigger(src) : 0;
    for (unsigned side = 0; side < 2; ++side) {
        const int32_t half_top = side == 0 ? y : y + H / 2, half_bottom = side == 0 ? y + H / 2 : y + H;
        x.s.text(Font::text, x.c(2), {xl, half_top, x0, half_bottom}, side == 0 ? u"L" : u"R", Align::centre);
        // Four pixels stay free above and below each trace. When H is odd the lower half is one
        // pixel taller.
        const int32_t tt = side == 0 ? y + 4 : y + H / 2 + 4, tb = side == 0 ? y + H / 2 - 4 : y + H - 4;
        for (int k = 0; k <= 4; ++k) {
            const int32_t gx = x0 + k * (w - 1) / 4;
            x.s.fill({gx, tt, gx + 1, tb}, divide(x.c(2), 6));
        }
        if (w > 3 && tb - tt > 3) {
            const int32_t mid = (tt + tb) / 2;
            x.s.fill({x0, mid, xr, mid + 1}, divide(x.c(2), 5));
            if (on) {
                const Colour tc = x.c(side == 0 ? 6 : 3);
                const std::vector<int32_t> pts = scope_points(src, trigger, side, {x0, tt, xr, tb}, gain);
                x.s.polyline(pts, 3, divide(tc, 5));
                x.s.polyline(pts, 1, tc);
            }
        }
    }
}

// Mode 5 widens the picture from the view's column to the whole panel.
void draw_demo(const PanelContext& x, SkinState& st) {
    const int32_t L = x.mode == 5 ? 0 : x.p.visual_left, R = x.mode == 5 ? x.p.side_right : x.p.visual_right;
    x.s.fill(x.map.rect(L, x.p.top + 14, R, x.p.bottom), x.c(0));
    // The area ends 16 canvas pixels above the panel's bottom to leave room for the buttons. It is
    // stored even when there is no picture to show, and with several panels the last one's area
    // remains.
    st.demo_area = {x.map.x(L), x.map.y(x.p.top + 14), x.map.x(R), x.map.y(x.p.bottom - 16)};
    const DemoFrame* f = x.canvas.demo_frame.get();
    // The surface gets a bare pointer and no length, so the pixel count has to be checked against
    // the size here.
    if (f && st.demo_area.left < st.demo_area.right && f->width > 0 && f->height > 0 &&
        f->pixels.size() >= std::size_t(f->width) * std::size_t(f->height))
        x.s.bitmap(st.demo_area, f->pixels.data(), f->width, f->height);
    const Rect strip{x.map.x(L), x.map.y(x.p.bottom - 16), x.map.x(R), x.map.y(x.p.bottom)};
    x.s.fill(strip, x.c(0));
    for (const DemoButton& b : demo_buttons(strip, x.mode)) {
        const bool hovered = b.id == x.canvas.info_hover_tab;
        x.s.fill(b.rect, divide(x.c(2), hovered ? 4 : 9));
        x.s.text(Font::text, x.c(hovered ? 3 : 2), b.rect, b.label, Align::centre);
    }
}

}  // namespace

// The backgrounds are cleared first because everything after them draws on top. Modes 0 to 4 draw
// the channel rows, 2 and 3 add the large scope, and 4 and 5 the demo.
void draw_info_panels(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m, SkinState& st) {
    const int32_t mode = canvas.info_visual_mode;
    for (const Canvas::InfoPanel& p : canvas.info_panels) {
        const PanelContext x{s, canvas, map, m, p, mode, scope_data(canvas), meter_colour(canvas)};
        // The expanded demo replaces the rows, so the whole panel is blanked, with 2 canvas pixels
        // to spare above, below and at the right.
        if (mode == 5) s.fill({map.x(0), map.y(p.top - 2), map.x(p.side_right + 2), map.y(p.bottom + 2)}, x.c(0));
        if (mode >= 1 && mode <= 3) s.fill(map.rect(p.visual_left, p.top + 12, p.visual_right, p.bottom), x.c(0));
        if (mode >= 0 && mode <= 3) s.fill(map.rect(p.side_left, p.top, p.side_right, p.bottom), x.c(0));
        draw_tabs(x);
        if (mode >= 0 && mode <= 4) draw_rows(x);
        if (mode == 2 || mode == 3) draw_large_scope(x);
        if (mode == 4 || mode == 5) draw_demo(x, st);
    }
}

}  // namespace vl::ui::skin
