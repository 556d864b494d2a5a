// The skin's vector extras: LED meters, labels, help cards, channel tabs,
// the modern header with its output meters, and the mix-volume fader.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

// --- Meters --------------------------------------------------------------

unsigned peak_level(float p) {
    // Written as a negated test so that NaN also ends here, along with zero and negative peaks,
    // before the logarithm.
    if (!(p > 0.0f)) return 0;
    // Maps -48..0 dB linearly onto 0..64: a peak of 0.5 is about -6 dB and gives 55, a peak of 1
    // gives 64. Quieter values turn negative and must be caught before the unsigned conversion.
    const float v = (20.0f * std::log10(p) + 48.0f) * 64.0f / 48.0f;
    if (!(v >= 0.0f)) return 0;
    if (v > 64.0f) return 64;
    return unsigned(v);
}

// Draws a horizontal LED bar; level and peak count 64ths of its width. Each segment is painted dim
// first, then lit up to the level, then the warn and clip zones are painted over it the same way.
// A warn or clip colour of 0 switches that zone off, and a peak of 0 draws no marker.
void segments(Surface& s, Rect r, unsigned level, unsigned peak, Colour on, Colour marker, Colour warn, Colour clip) {
    if (r.top >= r.bottom || r.left >= r.right) return;
    const int64_t w = r.right - r.left;
    s.fill(r, rgb(0, 0, 0));
    // About one segment per 8 pixels, and one for narrower bars. Edges are computed from the whole
    // width, so rounding does not add up: 100 pixels give 12 segments, the first from 0 to 6 after
    // the 2-pixel gap.
    const int64_t n = std::max<int64_t>(1, w / 8);
    const int32_t lit = int32_t(r.left + int64_t(level) * w / 64);
    // Ranges can come out empty or reversed, when the level ends before a segment or a zone starts
    // after it; those are dropped here.
    auto part = [&](int32_t a, int32_t b, Colour c) {
        if (a < b) s.fill({a, r.top, b, r.bottom}, c);
    };
    for (int64_t i = 0; i < n; ++i) {
        const int32_t x0 = int32_t(r.left + i * w / n), x1 = int32_t(r.left + (i + 1) * w / n - 2);
        part(x0, x1, divide(on, 10));
        part(x0, std::min(lit, x1), on);
        const std::pair<unsigned, Colour> zones[] = {{warn_level, warn}, {clip_level, clip}};
        for (const auto& [threshold, zone] : zones) {
            if (zone == 0) continue;
            // A zone may begin inside a segment, which then shows two colours. Clip comes after
            // warn in the list and so covers it.
            const int32_t z = std::max<int32_t>(x0, int32_t(r.left + threshold * w / 64));
            part(z, x1, divide(zone, 10));
            part(z, std::min(lit, x1), zone);
        }
    }
    if (peak > 0) {
        // Holds the 2-pixel marker inside the right edge: at width 128 a peak of 64 lands on 126,
        // not 128.
        const int32_t x = int32_t(r.left + std::min<int64_t>(w - 2, int64_t(peak) * w / 64));
        s.fill({x, r.top, x + 2, r.bottom}, clip != 0 && peak > 61 ? clip : marker);
    }
}

// Peak hold for one slot: a level at or above the held one replaces it at once and restarts the
// wait, a lower one lets the held value fall slowly. The state is kept in SkinState between
// frames, so each slot should be updated once per frame with a rising now.
uint32_t update_hold(SkinState& st, uint32_t slot, uint32_t level, int64_t now) {
    if (slot >= st.hold_level.size()) return 0;
    const uint32_t held = st.hold_level[slot];
    if (level >= held) {
        st.hold_level[slot] = level;
        st.hold_time[slot] = now;
    } else if (now - st.hold_time[slot] > 500'000'000) {
        // The held value is above level here, hence at least 1, and the subtraction cannot wrap.
        st.hold_level[slot] = std::max(level, held - 1);
        // Setting the time back by 480'000'000 of the 500'000'000 wait lets the next step follow
        // after a further 20'000'000, so the first drop waits long and later ones come quickly.
        // One call drops one step at most, however much time has passed.
        st.hold_time[slot] = now - 480'000'000;
    }
    return st.hold_level[slot];
}

void draw_level_meters(Surface& s, const Canvas& canvas, const Mapping& map, SkinState& st, int64_t now) {
    for (const auto& meter : canvas.level_meters) {
        const Rect r = map.rect(meter.left, meter.top, meter.right, meter.bottom);
        s.fill(r, colour(canvas, 0));
        const int32_t h = r.bottom - r.top;
        // Margin above and below the bar: 1 pixel up to a height of 9, then a fifth, so 20 gives
        // 4.
        const int32_t d = h <= 9 ? 1 : h / 5;
        // A slot beyond the holds is drawn as a bare bar.
        const uint32_t peak = update_hold(st, meter.slot, meter.level, now);
        segments(s, {r.left, r.top + d, r.right, r.bottom - d}, meter.level, peak, colour(canvas, meter.colour),
                 colour(canvas, 3), 0, 0);
    }
}

// --- Labels ----------------------------------------------------------------

void draw_order_labels(Surface& s, const Canvas& canvas, const Mapping& map) {
    for (const auto& label : canvas.order_labels) {
        const Rect r = map.cells(label.column, label.row, label.column + label.width, label.row + label.height);
        // The attribute holds the background colour index in its high four bits and the text
        // colour in its low four: 0x31 is colour 1 on colour 3.
        s.fill(r, colour(canvas, label.attribute >> 4));
        s.text(Font::label, colour(canvas, label.attribute & 15), r, utf16(label.text), Align::centre);
    }
}

// The key column ends a third of the way across, since width / 24 cells of 8 pixels are width / 3:
// 640 gives cell 26. From 720 on it stays at 30, the value the division reaches there.
int help_key_column(int canvas_width) { return canvas_width > 719 ? 30 : canvas_width / 24; }

void draw_help_cards(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    for (const auto& card : canvas.help_cards) {
        // The right text decides whether a card is drawn at all; with an empty left text it takes
        // the whole line without a key box.
        if (card.right.empty()) continue;
        const int32_t cx0 = map.x(32), cx1 = map.x(8 * (canvas.width / 8 - 4));
        const int32_t cy0 = map.y(8 * card.row), cy1 = map.y(8 * (card.row + 2));
        if (card.left.empty()) {
            s.text(Font::text, colour(canvas, 3), {cx0, cy0, cx1, cy1}, utf16(card.right), Align::left);
            continue;
        }
        const int32_t key_end = map.x(8 * help_key_column(canvas.width));
        s.round_rect({cx0, cy0 + 2, key_end, cy1 - 3}, colour(canvas, 1), divide(colour(canvas, 2), 3));
        s.text(Font::text, colour(canvas, 3), {cx0 + 4, cy0 + 2, key_end - 4, cy1 - 3}, utf16(card.left), Align::centre);
        s.text(Font::text, colour(canvas, 3), {key_end - 4 + m.cell_width, cy0, cx1, cy1}, utf16(card.right),
               Align::wrapped);
    }
}

void draw_pattern_labels(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    const std::size_t n = canvas.pattern_labels.size();
    const Colour dark = divide(colour(canvas, 2), 9), mid = blend(colour(canvas, 2), 2, 0, 1);
    const int32_t tab_top = map.y(112), tab_bottom = map.y(120);
    // Tall cells get a thicker underline, 2 pixels for a height of 24; others get 1.
    const int32_t underline = m.raw_cell_height >= 24 ? m.cell_height / 12 : 1;
    for (std::size_t k = 0; k < n; ++k) {
        const auto& label = canvas.pattern_labels[k];
        const int32_t x0 = map.x(label.left), x1 = map.x(label.right) + m.cell_width;
        const int32_t bottom = map.y(label.bottom);
        s.fill({x0, tab_bottom, x0 + m.inset, bottom}, dark);
        s.fill({x1 - m.inset, tab_bottom, x1, bottom}, dark);
        s.fill({x0, bottom - 2, x1, bottom}, dark);
        // Neighbours share one divider, drawn on the right of each label but the last; the first
        // also gets one on its left. The tab fill further down paints over their upper part, so it
        // has to come after them.
        if (k + 1 != n) s.fill({x1 - m.thin, tab_top, x1, bottom}, mid);
        if (k == 0) s.fill({x0, tab_top, x0 + m.thin, bottom}, mid);
        s.fill({x0, tab_top, x1, tab_bottom}, colour(canvas, 2));
        s.text(Font::text, colour(canvas, label.disabled), {x0 + m.inset, tab_top, x1 - m.inset, tab_bottom - 2},
               utf16(label.text), Align::centre);
        // The cursor wins over hovering when both are set, and takes colour 3 instead of 1.
        if (label.cursor || label.hovered)
            s.fill({x0 + m.inset, tab_bottom - 2, x1 - m.inset, tab_bottom - 2 + underline},
                   colour(canvas, label.cursor ? 3 : 1));
    }
}

// --- Header ----------------------------------------------------------------

HeaderRows header_rows(int ch) {
    // One and a half cells per row, but never below 14 pixels: a cell height of 16 gives 24 for
    // both values, while 9 gives a first offset of 13 and rows of 14.
    if (3 * ch > 29) return {(3 * ch) >> 1, (3 * ch) >> 1};
    return {(3 * ch) >> 1, 14};
}

// The format must take exactly one double. Longer output is cut to 63 characters.
static std::string format(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

Readout loudness_readout(const MeterCopy& meters) {
    if (!meters.loudness_valid) return {"LUFS-S ...", 1};
    // Silence can measure as minus infinity, which is written out here instead of being left to
    // the number format.
    if (!std::isfinite(meters.loudness)) return {"LUFS-S -inf", 1};
    return {format("LUFS-S %.1f", meters.loudness), 1};
}

Readout peak_readout(const MeterCopy& meters) {
    // A clip flag hides the number, whatever the held peaks are.
    if (meters.clip[0] || meters.clip[1]) return {"CLIP", 4};
    const float h = std::max(meters.hold[0], meters.hold[1]);
    if (!(h > 0.0f)) return {"PK -inf", 1};
    // 0.501187 is -6 dB, so peaks louder than that switch from colour 1 to colour 2.
    return {format("PK %.1f", 20.0 * std::log10(double(h))), h > 0.501187f ? 2u : 1u};
}

// Knob position 0..1 on a dB scale that spans 42 dB below 128: 64 is about -6 dB and gives 0.857.
// The value 1 lies at -42.1 dB, just under the scale, so the clamp brings it to 0. Zero is
// answered first because it has no logarithm.
double fader_position(uint32_t value) {
    if (value == 0) return 0.0;
    if (value > 128) return 1.0;
    return std::clamp(20.0 * std::log10(value / 128.0) / 42.0 + 1.0, 0.0, 1.0);
}

// Unlike the knob, the readout does not stop at 128: 64 reads -6.0dB and 256 reads 6.0dB.
std::string fader_readout(uint32_t value) {
    if (value == 0) return "-inf dB";
    return format("%.1fdB", 20.0 * std::log10(value / 128.0));
}

namespace {

const char* const banner = "Vorlune Dirurez";
const char* const credit = "high-resolution view";

// One labelled box of the header. Starts and ends are positions on the 76-part horizontal scale of
// draw_header, and row counts the rows of header_rows from 0.
struct Field {
    std::string label;
    int row, label_start, label_end, box_start, box_end;
    std::string value;
};

}  // namespace

void draw_header(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m, SkinState& st) {
    // Cleared first, so that the area stays empty on frames that return before any meters are
    // placed.
    st.meter_area = {};
    const auto& h = canvas.header_presentation;
    const auto& extras = canvas.header_extras;
    const int32_t cw = m.cell_width, ch = m.cell_height;
    const Viewport& v = map.view;
    const int32_t left = v.left + 2 * cw, right = v.left + v.width - cw;
    const int32_t top = v.top + ch, bottom = v.top + 11 * ch;
    const int64_t W = right - left;
    // Splits the usable width into 76 parts: with 760 pixels, position 10 lies 100 pixels in.
    // Multiplying before dividing keeps the rounding error below one pixel.
    auto pos = [&](int p) { return int32_t(left + p * W / 76); };
    const HeaderRows rows = header_rows(ch);
    auto row_top = [&](int i) { return top + rows.first + i * rows.height; };
    const int32_t rh = rows.height;
    if (h.shown) {
        s.fill({left, top, right, bottom}, colour(canvas, 2));
        s.text(Font::text, colour(canvas, 0), {left, top, right - 20 * cw, top + ch}, utf16(banner), Align::left);
        s.text(Font::text, colour(canvas, 1), {right - 20 * cw, top, right, top + ch}, utf16(credit), Align::right);
        // The first word of the sample text becomes the field's label and the remainder its value;
        // text without a blank is used for both.
        const std::size_t blank = h.sample.find(' ');
        const std::string word = blank == std::string::npos ? h.sample : h.sample.substr(0, blank);
        const std::string rest = blank == std::string::npos ? h.sample : h.sample.substr(blank + 1);
        const Field fields[] = {
            {"Song Name", 0, 0, 9, 10, 35, h.title},    {"File Name", 1, 0, 9, 10, 28, h.file},
            {"Order", 2, 0, 9, 10, 17, h.order},        {"Pattern", 3, 0, 9, 10, 17, h.pattern},
            {"Row", 4, 0, 9, 10, 17, h.row},            {word, 0, 36, 47, 48, 76, rest},
            {"Speed/Tempo", 1, 36, 47, 48, 59, h.speed_tempo}, {"Octave", 2, 36, 47, 48, 50, h.octave},
        };
        for (const Field& f : fields) {
            const int32_t y = row_top(f.row);
            s.text(Font::label, colour(canvas, 0), {pos(f.label_start), y, pos(f.label_end), y + rh}, utf16(f.label),
                   Align::right);
            // The box stops 2 pixels short of the row, which separates it from the next one, and
            // its lowest pixel line is an underline in colour 3.
            s.fill({pos(f.box_start), y, pos(f.box_end), y + rh - 2}, colour(canvas, 0));
            s.fill({pos(f.box_start), y + rh - 3, pos(f.box_end), y + rh - 2}, colour(canvas, 3));
            s.text(Font::label, colour(canvas, 5), {pos(f.box_start) + 3, y, pos(f.box_end) - 3, y + rh - 2},
                   utf16(f.value), Align::left);
        }
        const std::pair<const char*, std::array<int, 3>> hints[] = {
            {"F1  Help", {19, 35, 3}}, {"Esc Main Menu", {19, 35, 4}}, {"F9  Load", {36, 60, 3}},
            {"F5/F8 Play / Stop", {36, 60, 4}}};
        for (const auto& [text, at] : hints)
            s.text(Font::label, colour(canvas, 0), {pos(at[0]), row_top(at[2]), pos(at[1]), row_top(at[2]) + rh},
                   utf16(text), Align::left);
        s.text(Font::text, colour(canvas, 1), {left, bottom - ch, pos(59), bottom}, utf16(h.memory), Align::left);
        s.text(Font::text, colour(canvas, 0), {pos(58), bottom - ch, right, bottom}, utf16("Time  " + h.time),
               Align::right);
    }
    if (extras.width == 0) return;
    Rect box;
    if (h.shown) {
        // Two rows of at least 14 pixels make this box at least 28 high, so the clamp below keeps
        // its lower limit under its upper one, as std::clamp requires.
        box = {pos(58), row_top(3), right, row_top(4) + rh};
        // The mix-volume fader and its dB readout lie across the lower rows of
        // this box: the meters end where the fader's band begins, so that
        // neither is drawn over the other (12 pixels are left to the meters
        // at the smallest sizes, where the two cannot be kept apart).
        if (canvas.header_band.right != 0)
            box.bottom = std::clamp(map.y(canvas.header_band.top), box.top + 12, box.bottom);
        // Takes in the text line above the box, where the two readouts go, so the recorded area
        // covers everything the meters draw.
        st.meter_area = {box.left, box.top - ch, box.right, box.bottom};
    } else {
        box = map.rect(extras.x, extras.y, extras.x + extras.width, extras.y + extras.height);
        st.meter_area = box;
    }
    const int32_t H = box.bottom - box.top;
    const auto& meters = extras.meters;
    for (int k = 0; k < 2; ++k) {
        // Multiplying before halving gives an odd pixel to the lower bar, leaving no gap: a height
        // of 27 splits into 0..13 and 13..27.
        const int32_t hy0 = box.top + k * H / 2, hy1 = box.top + (k + 1) * H / 2;
        s.fill({box.left, hy0, box.right, hy1}, colour(canvas, 0));
        s.text(Font::text, colour(canvas, 3), {box.left + 2, hy0, box.left + cw, hy1}, k == 0 ? u"L" : u"R",
               Align::left);
        // Peak and hold both pass through peak_level to share the 64-step scale. The clip colour
        // is 0 because clipping has its own lamp below.
        segments(s, {box.left + cw + 4, hy0 + 2, box.right - 2, hy1 - 2}, peak_level(meters.peak[k]),
                 peak_level(meters.hold[k]), meter_colour(canvas), colour(canvas, 3), rgb(224, 197, 102), 0);
        // Drawn after the bar, since the lamp covers its right end.
        if (meters.clip[k]) {
            s.fill({box.right - 5, hy0 + 1, box.right - 1, hy1 - 1}, rgb(232, 83, 66));
            s.text(Font::text, colour(canvas, 3), {box.left, hy0, box.left + cw, hy1}, u"!", Align::left);
        }
    }
    // The loudness and peak texts need the line reserved above the box, which exists only with the
    // header shown.
    if (!h.shown) return;
    // Both readouts share this line, one aligned to each end.
    const Rect line{box.left, box.top - ch, box.right, box.top};
    const Readout loud = loudness_readout(meters), peak = peak_readout(meters);
    s.text(Font::text, colour(canvas, loud.colour), line, utf16(loud.text), Align::left);
    s.text(Font::text, colour(canvas, peak.colour), line, utf16(peak.text), Align::right);
}

void draw_fader(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    const auto& band = canvas.header_band;
    if (band.right == 0) return;
    // The track ends 54 canvas pixels before the band does, which leaves room for the 50-pixel
    // readout.
    const Rect track = map.rect(band.left + 3, band.top + 5, band.right - 54, band.top + 6);
    s.fill(track, colour(canvas, 1));
    const double p = fader_position(band.value);
    // The knob centre runs from the first to the last pixel of the track; the max keeps a
    // collapsed track from giving a negative length.
    const int32_t x = track.left + int32_t(std::max(0, track.right - track.left - 1) * p);
    // Half width of the knob, which is 2 * hw + 1 pixels wide: 5 for small cells, 9 for a cell
    // width of 20.
    const int32_t hw = m.raw_cell_width > 14 ? m.cell_width / 5 : 2;
    const Rect knob{x - hw, track.top - 2, x + hw + 1, track.bottom + 2};
    s.fill(knob, colour(canvas, 2));
    s.fill({knob.left, knob.top, knob.right, knob.top + 1}, colour(canvas, 3));
    s.fill({knob.left, knob.top, knob.left + 1, knob.bottom}, colour(canvas, 3));
    s.fill({x + hw, knob.top, x + hw + 1, knob.bottom}, colour(canvas, 1));
    s.text(Font::text, colour(canvas, 1), map.rect(band.right - 50, band.top, band.right, band.bottom),
           utf16(fader_readout(band.value)), Align::right);
}

}  // namespace vl::ui::skin
