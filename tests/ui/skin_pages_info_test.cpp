// The skin's start-up logo and Info page channel monitor: the smoothing and
// scope math against numpy references, and the panel's geometry and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "canvas_support.hpp"
#include "skin_support.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_info.hpp"
#include "ui/skin/skin_logo.hpp"

namespace vl::ui::skin {
namespace {

using test::RecordingSurface;
using test::SkinCall;
using test::view;

std::vector<uint32_t> hex_list(std::istringstream& in, std::size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) in >> std::hex >> x;
    return v;
}

TEST(SkinLogo, SmoothingMatchesTheNumpyReference) {
    std::ifstream in(test::ui_data("skin_logo.txt"));
    if (!in) GTEST_SKIP() << "the fixture script has not run";
    std::string line, word;
    std::getline(in, line);
    std::istringstream head(line);
    int sw = 0, sh = 0;
    uint32_t fg = 0, bg = 0;
    head >> word >> sw >> sh >> std::hex >> fg >> bg;
    const std::vector<uint32_t> src = hex_list(head, std::size_t(sw) * sh);
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int w = 0, h = 0;
        l >> word >> std::dec >> w >> h;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint32_t> want = hex_list(l, std::size_t(w) * h);
        const std::vector<uint32_t> got = smooth_logo(src.data(), sw, sw, sh, w, h, fg, bg);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "pixel " << i;
        ++cases;
    }
    EXPECT_EQ(cases, 3);
}

TEST(SkinLogo, EmptySizesAndASingleColourSource) {
    const uint32_t src[4] = {7, 7, 7, 7};
    EXPECT_TRUE(smooth_logo(src, 2, 2, 2, 0, 5, 7, 1).empty());
    EXPECT_TRUE(smooth_logo(src, 2, 2, 2, 5, -1, 7, 1).empty());
    // All logo at a whole scale: the inside is pure foreground.
    const std::vector<uint32_t> img = smooth_logo(src, 2, 2, 2, 8, 8, 7, 1);
    EXPECT_EQ(img[3 * 8 + 3], 7u);
    EXPECT_EQ(smooth_logo(src, 2, 2, 2, 4, 4, 0x00FF0000, 1), std::vector<uint32_t>(16, 1));  // no pixel equals fg
}

Canvas logo_canvas(int w, int h) {
    Canvas c;
    test::size_canvas(c, w, h);
    c.palette = palette_presets[2].colours;
    c.startup_shown = true;
    const LogoBlock b = logo_block(w, h);
    c.fill(0, 0, w, h, 2);
    c.fill(8 * b.column + 16, 8 * b.row + 8, 100, 16, 11);
    return c;
}

TEST(SkinLogo, BlockPlaceAndTheCacheFollowsSizeAndColours) {
    EXPECT_EQ(logo_block(1040, 400).column, 49);
    EXPECT_EQ(logo_block(1040, 400).row, 19);
    EXPECT_EQ(logo_block(640, 400).column, 24);
    Canvas c = logo_canvas(640, 400);
    SkinState st;
    const Viewport v = view(0, 0, 1920, 1200);
    const Mapping map{v, 640, 400};
    RecordingSurface s;
    draw_logo(s, c, map, st);
    const auto bits = s.of(SkinCall::bitmap);
    ASSERT_EQ(bits.size(), 1u);
    EXPECT_EQ(bits[0].rect, (Rect{24 * 8 * 3, 19 * 8 * 3, 58 * 8 * 3, 24 * 8 * 3}));
    EXPECT_EQ(bits[0].line, (std::vector<int32_t>{816, 120}));
    EXPECT_EQ(st.logo_renders, 1u);
    draw_logo(s, c, map, st);
    EXPECT_EQ(st.logo_renders, 1u);  // same size and palette: cached
    c.palette[11].r ^= 1;             // colour 11 is the logo: recomputed
    draw_logo(s, c, map, st);
    EXPECT_EQ(st.logo_renders, 2u);
    c.palette[2].g ^= 1;  // colour 2 alone changes
    draw_logo(s, c, map, st);
    EXPECT_EQ(st.logo_renders, 3u);
    draw_logo(s, c, Mapping{view(0, 0, 1280, 800), 640, 400}, st);
    EXPECT_EQ(st.logo_renders, 4u);
    // Drawn on the buffer at scale 3: the logo's inside is colour 11, outside colour 2.
    c = logo_canvas(640, 400);
    BufferSurface b(1920, 1200, {6, 10});
    SkinState fresh;
    draw_logo(b, c, map, fresh);
    const LogoBlock k = logo_block(640, 400);
    EXPECT_EQ(b.at((8 * k.column + 60) * 3, (8 * k.row + 16) * 3), c.color(11));
    EXPECT_EQ(b.at((8 * k.column + 4) * 3, (8 * k.row + 4) * 3), c.color(2));
}

// --- Scopes against numpy --------------------------------------------------

struct Ring {
    std::unique_ptr<audio::ChannelScopeFrame> frame = std::make_unique<audio::ChannelScopeFrame>();
};

bool load_ring(const std::string& name, uint32_t wp, audio::ChannelScopeFrame& f, int channel) {
    std::ifstream in(test::ui_data(("skin_scope_" + name + ".bin").c_str()), std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(f.ring[channel]), sizeof f.ring[channel]);
    f.write_position = wp;
    f.sequence = 1;
    return bool(in);
}

TEST(SkinScopes, TriggerColumnsAndDcMatchNumpy) {
    std::ifstream in(test::ui_data("skin_scopes.txt"));
    if (!in) GTEST_SKIP() << "the fixture script has not run";
    auto f = std::make_unique<audio::ChannelScopeFrame>();
    std::string line, word, name;
    uint32_t trigger = 0;
    int rings = 0, traces = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        l >> word;
        if (word == "ring") {
            uint32_t wp = 0;
            double dc = 0;
            l >> name >> wp >> trigger >> dc;
            ASSERT_TRUE(load_ring(name, wp, *f, 5)) << name;
            const ScopeSource src{f.get(), 5, nullptr};
            EXPECT_EQ(scope_trigger(src), trigger) << name;
            EXPECT_NEAR(scope_dc_percent(*f, 5), dc, 1e-9) << name;
            ++rings;
            continue;
        }
        int w = 0, h = 0;
        double gain = 0;
        unsigned side = 0;
        l >> w >> h >> gain >> side;
        std::vector<int32_t> ys;
        for (int32_t y; l >> y;) ys.push_back(y);
        SCOPED_TRACE(name + " w " + std::to_string(w) + " gain " + std::to_string(gain) + " side " + std::to_string(side));
        const Rect r{10, 0, 10 + w, h};
        const std::vector<int32_t> pts = scope_points({f.get(), 5, nullptr}, trigger, side, r, gain);
        const int n = std::min(w, 512);
        ASSERT_EQ(pts.size(), std::size_t(4 * n));
        ASSERT_EQ(ys.size(), std::size_t(2 * n));
        for (int j = 0; j < n; ++j) {
            const int32_t x = 10 + j * (w - 1) / (n - 1);
            ASSERT_EQ(pts[4 * j], x);
            ASSERT_EQ(pts[4 * j + 1], ys[2 * j]) << "column " << j << " high";
            ASSERT_EQ(pts[4 * j + 2], x);
            ASSERT_EQ(pts[4 * j + 3], ys[2 * j + 1]) << "column " << j << " low";
        }
        EXPECT_EQ(pts[4 * (n - 1)], 10 + w - 1);  // the last column reaches the right edge
        ++traces;
    }
    EXPECT_EQ(rings, 6);
    EXPECT_EQ(traces, 6 * 16);
}

TEST(SkinScopes, GainGridAndCells) {
    EXPECT_EQ(scope_gain(0.0003f), 16.0);
    EXPECT_EQ(scope_gain(0.8f), 1.0);
    EXPECT_EQ(scope_gain(0.01f), 16.0);  // 80 capped
    EXPECT_DOUBLE_EQ(scope_gain(0.1f), 0.8 / double(0.1f));
    EXPECT_EQ(scope_gain(2.0f), 1.0);
    EXPECT_FALSE(0.0003f > scope_trace_floor);
    struct {
        int w, cols;
    } widths[] = {{450, 4}, {96, 1}, {99, 1}, {100, 1}, {250, 2}, {499, 4}, {500, 4}, {1200, 4}};
    for (auto k : widths) EXPECT_EQ(scope_grid_columns(k.w), k.cols) << k.w;
    EXPECT_EQ(scope_grid_rows(12, 4), 3);
    EXPECT_EQ(scope_grid_rows(0, 4), 1);
    EXPECT_EQ(scope_grid_rows(13, 4), 4);
    Canvas::InfoPanel p;
    p.top = 100;
    p.bottom = 400;
    p.visual_left = 150;
    p.visual_right = 600;  // 450 wide: 4 columns
    // Row 5 of 12: column 1, grid row 1 of 3; h = 284.
    EXPECT_EQ(scope_cell(p, 5, 12), (Rect{150 + 450 / 4 + 1, 116 + 284 / 3 + 1, 150 + 900 / 4 - 1, 116 + 568 / 3 - 1}));
    EXPECT_EQ(scope_cell(p, 0, 12), (Rect{151, 117, 150 + 112 - 1, 116 + 94 - 1}));
}

TEST(SkinScopes, ShortRectsDrawNothingAndNoDataMeansSilence) {
    const ScopeSource none;
    EXPECT_TRUE(scope_points(none, 0, 0, {0, 0, 3, 50}, 1).empty());
    EXPECT_TRUE(scope_points(none, 0, 0, {0, 0, 50, 3}, 1).empty());
    EXPECT_EQ(scope_trigger(none), 0u);
    const std::vector<int32_t> pts = scope_points(none, 0, 1, {0, 10, 20, 30}, 16);
    ASSERT_EQ(pts.size(), 80u);
    for (std::size_t i = 1; i < pts.size(); i += 2) EXPECT_EQ(pts[i], 20);  // flat on the centre line
}

// --- Readouts ----------------------------------------------------------------

TEST(SkinFocus, ReadoutTexts) {
    EXPECT_EQ(focus_readout(0.5f, 0.0, 64, false), "Peak -6.0 dBFS   DC +0.0%   Vol 64 / 64");
    EXPECT_EQ(focus_readout(0.5f, -1.25, 12, true), "Peak -6.0 dBFS   DC -1.2%   Vol 12 / 64   CLIP");
    EXPECT_EQ(focus_readout(0.0f, 3.0, 7, true), "Peak -inf dBFS   DC +3.0%   Vol 7 / 64");
    EXPECT_EQ(focus_readout(1.0f, 0.0, 0, false), "Peak +0.0 dBFS   DC +0.0%   Vol 0 / 64");
    audio::ChannelScopeFrame* f = new audio::ChannelScopeFrame{};
    EXPECT_EQ(scope_dc_percent(*f, 3), 0.0);
    delete f;
}

TEST(SkinDemo, ButtonsFollowTheMode) {
    const auto b5 = demo_buttons({0, 0, 400, 16}, 5), b4 = demo_buttons({0, 0, 400, 16}, 4);
    EXPECT_EQ(std::u16string(b5[3].label), u"Collapse");
    EXPECT_EQ(b5[3].id, 4);
    EXPECT_EQ(std::u16string(b4[3].label), u"Expand");
    EXPECT_EQ(b4[3].id, 5);
    EXPECT_EQ(std::u16string(b4[0].label), u"< Scene");
    EXPECT_EQ(b4[1].id, 7);
    EXPECT_EQ(b4[2].rect, (Rect{200, 0, 300, 16}));
}

// --- Panels --------------------------------------------------------------------

Colour gdi(const Canvas& c, unsigned n) { return colour(c, n); }

struct InfoFixture {
    Canvas c;
    std::shared_ptr<audio::ChannelScopeFrame> scopes = std::make_shared<audio::ChannelScopeFrame>();
    InfoFixture() {
        test::size_canvas(c, 640, 400);
        c.palette = palette_presets[2].colours;
        Canvas::InfoPanel p;
        p.top = 40;
        p.bottom = 240;
        p.split = 300;
        p.visual_left = 304;
        p.visual_right = 560;
        p.side_left = 564;
        p.side_right = 632;
        for (int k = 0; k < 12; ++k) {
            Canvas::InfoRow r;
            r.channel = k;
            r.pan = 32;
            r.active = 1;
            r.name = "chan";
            r.channel_volume = 48;
            p.rows.push_back(r);
        }
        c.info_panels.push_back(p);
        scopes->sequence = 1;
        c.playing = true;
        c.channel_scopes = scopes;
    }
    RecordingSurface draw(int32_t mode) {
        c.info_visual_mode = mode;
        RecordingSurface s;
        SkinState st;
        const Viewport v = view(0, 0, 1280, 800);
        draw_info_panels(s, c, Mapping{v, 640, 400}, metrics_for(v, 640, 400), st);
        last = st;
        return s;
    }
    SkinState last;
};

const SkinCall* fill_at(const RecordingSurface& s, Rect r) {
    for (const auto& c : s.calls)
        if (c.kind == SkinCall::fill && c.rect == r) return &c;
    return nullptr;
}

TEST(SkinInfo, TabsShowModeAndHover) {
    InfoFixture f;
    f.c.info_hover_tab = 1;
    const RecordingSurface s = f.draw(5);
    // Mode 5 spans the strip from canvas 0 to side_right: 632 / 5 per tab.
    const Rect demo = {2 * (4 * 632 / 5), 80, 2 * 632, 2 * 52};
    const SkinCall* tab = fill_at(s, demo);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->colour, divide(gdi(f.c, 2), 7));
    const SkinCall* bar = fill_at(s, {demo.left, demo.bottom - 2, demo.right, demo.bottom});
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->colour, meter_colour(f.c));
    const Rect scopes = {2 * (632 / 5), 80, 2 * (2 * 632 / 5), 104};
    ASSERT_TRUE(fill_at(s, scopes));
    EXPECT_EQ(fill_at(s, scopes)->colour, divide(gdi(f.c, 2), 4));
    EXPECT_EQ(s.text_of(u"Scopes")->colour, gdi(f.c, 3));
    EXPECT_EQ(s.text_of(u"Demo")->colour, gdi(f.c, 3));
    EXPECT_EQ(s.text_of(u"Channels")->colour, gdi(f.c, 2));
    EXPECT_FALSE(s.text_of(u"01"));  // no channel rows in the expanded demo
    const RecordingSurface focus = f.draw(2);
    EXPECT_EQ(focus.text_of(u"Focus")->colour, gdi(f.c, 3));
    EXPECT_EQ(focus.text_of(u"Demo")->colour, gdi(f.c, 2));
}

TEST(SkinInfo, RowsNumbersMetersButtonsAndPanning) {
    InfoFixture f;
    auto& rows = f.c.info_panels[0].rows;
    f.scopes->peak[0] = 0.5f;
    f.scopes->overload[0] = 1;
    rows[1].muted = 1;
    rows[2].pan = 100;
    rows[3].pan = 80;
    f.c.info_solo_channel = 4;
    const RecordingSurface s = f.draw(0);
    // The numbers down the rows (canvas x 8 to 32), two digits from 01 to 12.
    std::vector<std::u16string> numbers;
    for (const auto& c : s.calls)
        if (c.kind == SkinCall::text && c.rect.left == 2 * 8 && c.rect.right == 2 * 32) numbers.push_back(c.chars);
    EXPECT_EQ(numbers, (std::vector<std::u16string>{u"01", u"02", u"03", u"04", u"05", u"06", u"07", u"08", u"09",
                                                     u"10", u"11", u"12"}));
    // Row 0: meter (40, 58) .. (200, 66) canvas; 55 of 64 steps lit at peak 0.5 and a red end mark.
    const Rect meter{80, 116, 400, 132};
    const SkinCall* mark = fill_at(s, {396, 116, 400, 132});
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->colour, rgb(232, 83, 66));
    EXPECT_EQ(peak_level(0.5f), 55u);
    // Muted channel 2: M on colour 4 / 4, lit segments in colour 1.
    const SkinCall* m = fill_at(s, {2 * 268, 2 * 68, 2 * 284, 2 * 80});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->colour, divide(gdi(f.c, 4), 4));
    // Solo channel 5: S on colour 6 / 4.
    const SkinCall* solo = fill_at(s, {2 * 284, 2 * 104, 2 * 300, 2 * 116});
    ASSERT_TRUE(solo);
    EXPECT_EQ(solo->colour, divide(gdi(f.c, 6), 4));
    // Surround shows SUR; a pan of 80 draws nothing in its panning area.
    EXPECT_TRUE(s.text_of(u"SUR"));
    int knobs = 0;
    for (const auto& c : s.calls)
        if (c.kind == SkinCall::fill && c.colour == gdi(f.c, 3) && c.rect.right - c.rect.left == 5) ++knobs;
    EXPECT_EQ(knobs, 10);  // 12 rows less surround and 80
    (void)meter;
}

TEST(SkinInfo, MeterOnTheBufferEndsInTheRedMark) {
    InfoFixture f;
    f.scopes->peak[0] = 0.5f;
    f.scopes->overload[0] = 1;
    f.c.info_panels[0].rows[1].muted = 1;
    f.scopes->peak[1] = 0.5f;
    f.c.info_visual_mode = 0;
    const Viewport v = view(0, 0, 1280, 800);
    BufferSurface b(1280, 800, buffer_metrics(metrics_for(v, 640, 400)));
    SkinState st;
    draw_info_panels(b, f.c, Mapping{v, 640, 400}, metrics_for(v, 640, 400), st);
    const uint32_t red = swap_red_blue(rgb(232, 83, 66));
    for (int x = 396; x < 400; ++x) EXPECT_EQ(b.at(x, 124), red) << x;
    EXPECT_NE(b.at(395, 124), red);
    EXPECT_EQ(b.at(82, 124), swap_red_blue(meter_colour(f.c)));  // first lit segment
    EXPECT_EQ(b.at(82, 148), swap_red_blue(gdi(f.c, 1)));          // muted row lit in colour 1
}

TEST(SkinInfo, ScopesViewQuietLoudAndMutedCells) {
    InfoFixture f;
    auto& rows = f.c.info_panels[0].rows;
    for (int k = 0; k < 2048; ++k) {
        const int16_t v = int16_t(20000 * std::sin(k * 0.1));
        for (int ch = 0; ch < 3; ++ch) f.scopes->ring[ch][k][0] = f.scopes->ring[ch][k][1] = v;
    }
    f.scopes->peak[0] = 0.0003f;  // quiet: centre lines only
    f.scopes->peak[1] = 0.8f;     // loud: traces
    f.scopes->peak[2] = 0.8f;
    rows[2].muted = 1;  // muted: centre lines only, colour 1
    const RecordingSurface s = f.draw(1);
    // Captions number the channels as the rows do.
    EXPECT_TRUE(s.text_of(u"09  chan"));
    EXPECT_TRUE(s.text_of(u"10  chan"));
    // 256 canvas pixels wide: 2 columns, 6 grid rows.
    const Rect cell1 = scope_cell(f.c.info_panels[0], 1, 12);
    EXPECT_EQ(cell1.left, 304 + 128 + 1);
    int traces = 0;
    for (const auto& c : s.calls)
        if (c.kind == SkinCall::polyline) ++traces;
    EXPECT_EQ(traces, 4);  // channel 2 only: two sides, glow and line
    // Without a playing song there is no trace at all.
    f.c.playing = false;
    EXPECT_TRUE(f.draw(1).of(SkinCall::polyline).empty());
}

TEST(SkinInfo, FocusMasterAndDemoViews) {
    InfoFixture f;
    f.scopes->hold[0] = 0.5f;
    f.scopes->overload[0] = 1;
    RecordingSurface s = f.draw(2);
    EXPECT_TRUE(s.text_of(u"CHANNEL 1  "));
    const SkinCall* r = s.text_of(u"Peak -6.0 dBFS   DC +0.0%   Vol 64 / 64   CLIP");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->colour, gdi(f.c, 5));
    f.c.info_panels[0].rows[6].selected = 1;
    f.c.info_panels[0].rows[6].name = "Bass";
    f.scopes->hold[6] = 0.25f;
    s = f.draw(2);
    EXPECT_TRUE(s.text_of(u"CHANNEL 7  Bass"));
    EXPECT_EQ(s.text_of(u"Peak -12.0 dBFS   DC +0.0%   Vol 48 / 64")->colour, gdi(f.c, 2));
    s = f.draw(3);
    EXPECT_TRUE(s.text_of(u"MASTER OUTPUT L / R"));
    EXPECT_EQ(s.of(SkinCall::polyline).size(), 4u);
    // The large scope needs more than four cell heights (16 window pixels each)
    // between top + 16 and bottom - 2: a panel of 16 + 2 + 32 canvas pixels has
    // exactly four, one pixel more is enough.
    for (const int32_t height : {16 + 2 + 16, 16 + 2 + 32, 16 + 2 + 33}) {
        SCOPED_TRACE(height);
        f.c.info_panels[0].bottom = f.c.info_panels[0].top + height;
        const bool room = height > 16 + 2 + 32;
        EXPECT_EQ(bool(f.draw(2).text_of(u"AUTO SHAPE / PRE-MASTER   23 ms")), room);
        EXPECT_EQ(bool(f.draw(3).text_of(u"MASTER OUTPUT L / R")), room);
    }
    // Demo without a frame: black area, four buttons, demo_area set.
    f.c.info_panels[0].bottom = 240;
    s = f.draw(4);
    EXPECT_EQ(f.last.demo_area, (Rect{608, 108, 1120, 448}));
    EXPECT_TRUE(s.of(SkinCall::bitmap).empty());
    EXPECT_TRUE(s.text_of(u"Expand"));
    auto frame = std::make_shared<DemoFrame>();
    frame->width = 4;
    frame->height = 2;
    frame->pixels.assign(8, 0x00FF0000);
    f.c.demo_frame = frame;
    s = f.draw(5);
    EXPECT_EQ(f.last.demo_area, (Rect{0, 108, 1264, 448}));
    ASSERT_EQ(s.of(SkinCall::bitmap).size(), 1u);
    EXPECT_EQ(s.of(SkinCall::bitmap)[0].rect, f.last.demo_area);
    EXPECT_TRUE(s.text_of(u"Collapse"));
}

}  // namespace
}  // namespace vl::ui::skin
