// The skin's envelope graph and sample waveform plot: their maps, markers,
// flags and labels, checked on recorded calls and on the buffer.
#include <gtest/gtest.h>

#include "skin_support.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_envelope.hpp"
#include "ui/skin/skin_waveform.hpp"

namespace vl::ui::skin {
namespace {

using test::RecordingSurface;
using test::SkinCall;
using test::view;

// --- Envelope graph --------------------------------------------------------

void put_envelope(std::array<uint8_t, 554>& rec, int kind, uint8_t flags, std::vector<std::pair<int, int>> nodes,
                  uint8_t lb = 0, uint8_t le = 0, uint8_t sb = 0, uint8_t se = 0) {
    const std::size_t at = kind == 1 ? 304 : kind == 2 ? 386 : 468;
    rec[at] = flags;
    rec[at + 1] = uint8_t(nodes.size());
    rec[at + 2] = lb;
    rec[at + 3] = le;
    rec[at + 4] = sb;
    rec[at + 5] = se;
    for (std::size_t j = 0; j < nodes.size() && at + 8 + 3 * j < rec.size(); ++j) {
        rec[at + 6 + 3 * j] = uint8_t(nodes[j].first);
        rec[at + 7 + 3 * j] = uint8_t(nodes[j].second & 255);
        rec[at + 8 + 3 * j] = uint8_t(nodes[j].second >> 8);
    }
}

TEST(SkinEnvelope, ValuesLandOnTheGridLinesAndTicksOnTheirQuarters) {
    const Rect g{100, 50, 100 + 256, 50 + 640};  // h = 640: grid line k at 10k
    struct {
        int value, base, line;
    } cases[] = {{64, 0, 1}, {0, 0, 62}, {0, 32, 31}, {32, 32, 1}, {-32, 32, 62}, {32, 0, 31}};
    for (auto k : cases) EXPECT_EQ(envelope_y(g, k.value, k.base), 50 + 10 * k.line) << k.value << "/" << k.base;
    // S = 100: 25, 50 and 75 at 65, 128 and 190 of 256.
    EXPECT_EQ(envelope_x(g, 25, 100), 100 + 65);
    EXPECT_EQ(envelope_x(g, 50, 100), 100 + 128);
    EXPECT_EQ(envelope_x(g, 75, 100), 100 + 190);
    EXPECT_EQ(envelope_x(g, 0, 100), 103);
    EXPECT_GE(envelope_x(g, 100, 100), 100 + 253);
    EXPECT_EQ(envelope_x(g, 65535, 1), 100 + (65535 * 250 + 3));  // no overflow of the product
}

TEST(SkinEnvelope, NodesBaseAndMarkers) {
    std::array<uint8_t, 554> rec{};
    std::vector<std::pair<int, int>> many;
    for (int j = 0; j < 30; ++j) many.push_back({j, 4 * j});
    put_envelope(rec, 1, 0x80, many);
    EnvelopeNodes e = envelope_nodes(rec, 1);
    EXPECT_EQ(e.nodes.size(), 25u);
    EXPECT_EQ(e.base, 32);
    EXPECT_EQ(e.nodes[24].tick, 96u);
    put_envelope(rec, 2, 0x06, {{0xE0, 0}, {0, 300}, {32, 600}}, 0, 1, 1, 2);
    e = envelope_nodes(rec, 2);
    EXPECT_EQ(e.base, 32);
    EXPECT_EQ(e.nodes[0].value, -32);
    EXPECT_EQ(e.nodes[1].tick, 300u);
    EXPECT_EQ(envelope_marker(e, 0), 1u);  // loop begin
    EXPECT_EQ(envelope_marker(e, 1), 5u);  // loop end and sustain begin: sustain wins
    EXPECT_EQ(envelope_marker(e, 2), 5u);
    put_envelope(rec, 1, 0x00, {{64, 0}});
    EXPECT_EQ(envelope_nodes(rec, 1).base, 0);
}

Canvas envelope_canvas() {
    Canvas c;
    test::size_canvas(c, 640, 400);
    c.palette = palette_presets[2].colours;
    auto& v = c.envelope_view;
    v.x = 64;
    v.y = 80;
    v.width = 256;
    v.height = 128;
    v.kind = 1;
    v.tick_span = 100;
    v.selected_node = 1;
    v.instrument_index = 2;
    put_envelope(v.record, 1, 0x02, {{64, 0}, {0, 50}, {32, 100}}, 0, 1);
    return c;
}

TEST(SkinEnvelope, GraphCallsHandlesVoicesAndLabels) {
    Canvas c = envelope_canvas();
    auto& voices = c.envelope_view.voices;
    voices[0] = {1, 3, {40, 0, 0}};            // drawn
    voices[1] = {1, 4, {30, 0, 0}};            // other instrument
    voices[2] = {1, 3, {100, 0, 0}};           // at the span: not drawn
    voices[3] = {1 | 1 << 12, 3, {0, 0, 0}};   // at tick 0 with its envelope on
    voices[4] = {1, 3, {0, 0, 0}};             // tick 0 and envelope off
    RecordingSurface s;
    const Viewport v = view(0, 0, 1280, 800);
    draw_envelope(s, c, Mapping{v, 640, 400}, metrics_for(v, 640, 400));
    const Rect g{128, 160, 640, 416};
    EXPECT_EQ(s.calls.front().rect, g);
    EXPECT_TRUE(s.text_of(u"25") && s.text_of(u"50") && s.text_of(u"75"));
    EXPECT_TRUE(s.text_of(u"0..64 / ticks"));
    int lines = 0, voice_lines = 0, handles = 0;
    const Colour c3 = colour(c, 3), c12 = colour(c, 12);
    for (const auto& k : s.calls) {
        if (k.kind == SkinCall::polyline) {
            ++lines;
            EXPECT_EQ(k.x, 2);
            EXPECT_EQ(k.colour, c12);
        }
        if (k.kind == SkinCall::fill && k.colour == divide(c3, 2)) ++voice_lines;
        if (k.kind == SkinCall::fill && (k.colour == c3 || k.colour == c12)) ++handles;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(voice_lines, 2);
    EXPECT_EQ(handles, 3);
    // The selected node (1) is a 11 x 11 handle at (X(50), Y(0)).
    const int32_t x = envelope_x(g, 50, 100), y = envelope_y(g, 0, 0);
    bool found = false;
    for (const auto& k : s.calls)
        if (k.kind == SkinCall::fill && k.colour == c3 && k.rect == Rect{x - 5, y - 5, x + 6, y + 6}) found = true;
    EXPECT_TRUE(found);
    // Everything after the labels is clipped to the graph.
    bool clipped = false;
    for (const auto& k : s.calls) clipped = clipped || (k.kind == SkinCall::intersect && k.rect == g);
    EXPECT_TRUE(clipped);
}

TEST(SkinEnvelope, HandlesOnTheBuffer) {
    Canvas c = envelope_canvas();
    const Viewport v = view(0, 0, 1280, 800);
    BufferSurface b(1280, 800, buffer_metrics(metrics_for(v, 640, 400)));
    draw_envelope(b, c, Mapping{v, 640, 400}, metrics_for(v, 640, 400));
    const Rect g{128, 160, 640, 416};
    // Node 0 (not selected): ring of colour 12 with a hollow centre; clipped at the graph's left edge is not hit.
    const int32_t x = envelope_x(g, 0, 100), y = envelope_y(g, 64, 0);
    EXPECT_EQ(b.at(x, y), c.color(0));
    EXPECT_EQ(b.at(x + 4, y), c.color(12));
    EXPECT_EQ(b.at(x + 3, y), c.color(12));
    EXPECT_EQ(b.at(x + 5, y), c.color(0));  // the dark outline
    // Nothing outside the graph.
    EXPECT_EQ(b.at(g.left - 1, y), 0u);
    EXPECT_EQ(b.at(x, g.top - 1), 0u);
}

// --- Waveform plot ----------------------------------------------------------

TEST(SkinWaveform, MapColumnsAndLoopTest) {
    WaveMap m{100, 400, 1000, 1000};  // no span: no division
    EXPECT_EQ(m.x(1000), 100);
    EXPECT_EQ(m.x(1001), 500);
    EXPECT_EQ(m.x(999), -300);
    m = {100, 400, 0, 4000};
    EXPECT_EQ(m.x(2000), 300);
    m = {0, 800, 0xFFFFFF00u, 0xFFFFFFFFu};  // near 2^32: 64-bit signed products
    EXPECT_EQ(m.x(0xFFFFFFFFu), 800);
    EXPECT_EQ(m.x(0), int64_t(800) * -int64_t(0xFFFFFF00u) / 255);
    // 400 pairs on 200 pixels: two pairs per column; on 800 each pair two columns.
    EXPECT_EQ(wave_columns(10, 200, 0, 400).first, 10);
    EXPECT_EQ(wave_columns(10, 200, 1, 400).first, 10);
    EXPECT_EQ(wave_columns(10, 200, 1, 400).end, 11);
    EXPECT_EQ(wave_columns(10, 200, 399, 400).first, 209);
    EXPECT_EQ(wave_columns(10, 800, 7, 400).first, 24);
    EXPECT_EQ(wave_columns(10, 800, 7, 400).end, 26);
    Canvas::SamplePlot p;
    p.loop_begin = 10;
    p.loop_end = 20;
    p.sample_flags = 0x10;
    EXPECT_TRUE(wave_loop_shown(p));
    p.editor.sustain_mode = 1;
    EXPECT_FALSE(wave_loop_shown(p));
    p.sample_flags = 0x20;
    EXPECT_TRUE(wave_loop_shown(p));
    p.loop_end = 10;
    EXPECT_FALSE(wave_loop_shown(p));
}

Canvas plot_canvas() {
    Canvas c;
    test::size_canvas(c, 640, 400);
    c.palette = palette_presets[2].colours;
    auto& p = c.sample_plot;
    p.left = 40;
    p.top = 100;
    p.right = 600;
    p.bottom = 300;
    p.editor.view_start = 0;
    p.editor.view_end = 1000;
    p.sample_flags = 0x10;
    p.loop_begin = 100;
    p.loop_end = 600;
    p.editor.markers = {250, 800};
    p.editor.cursor_shown = 1;
    p.editor.cursor = 500;
    p.play_heads = {700};
    auto sum = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>();
    for (int i = 0; i < 1120; ++i) sum->push_back({-16384, i == 560 ? -16384 : 16384});
    p.summary = sum;
    return c;
}

TEST(SkinWaveform, PlotOnTheBuffer) {
    Canvas c = plot_canvas();
    const Viewport v = view(0, 0, 1280, 800);
    const Metrics m = metrics_for(v, 640, 400);
    BufferSurface b(1280, 800, buffer_metrics(m));
    draw_waveform(b, c, Mapping{v, 640, 400}, m);
    const int32_t x0 = 80, x1 = 1200, y0 = 204, y1 = 596, mid = 400, a = (y1 - y0 - 8) / 2;
    const uint32_t loop = swap_red_blue(rgb(28, 43, 32)), flag = swap_red_blue(rgb(114, 168, 121));
    const uint32_t wave = swap_red_blue(rgb(178, 180, 134)), head = swap_red_blue(rgb(242, 237, 210));
    auto X = [&](int p) { return x0 + (x1 - x0) * p / 1000; };
    EXPECT_EQ(b.at(X(300), y1 - 2), loop);                 // loop region under the waveform's reach
    EXPECT_EQ(b.at(X(300), mid - a / 2), wave);            // waveform column
    EXPECT_EQ(b.at(X(300), mid - a / 2 - 2 - a / 2), loop);  // above the high value
    EXPECT_EQ(b.at(X(100), y1 - 1), flag);                  // begin line
    EXPECT_EQ(b.at(X(100) + m.cell_width / 2 - 1, y0), flag);  // begin flag
    EXPECT_EQ(b.at(X(600) - m.cell_width / 2, y0), flag);      // end flag
    EXPECT_EQ(b.at(X(700), y0 + 4), head);                  // play head square
    EXPECT_EQ(b.at(X(700) + 4, y0 + 4), head);
    EXPECT_EQ(b.at(x0 - 1, mid), 0u);                       // nothing left of the plot
    EXPECT_EQ(b.at(X(300), y0 - 1), swap_red_blue(rgb(22, 20, 18)));
}

TEST(SkinWaveform, LabelsMarkersAndNarrowLoops) {
    Canvas c = plot_canvas();
    const Viewport v = view(0, 0, 1280, 800);
    const Metrics m = metrics_for(v, 640, 400);
    RecordingSurface s;
    draw_waveform(s, c, Mapping{v, 640, 400}, m);
    EXPECT_TRUE(s.text_of(u"Start") && s.text_of(u"End"));
    EXPECT_TRUE(s.text_of(u"2") && s.text_of(u"3"));
    EXPECT_FALSE(s.text_of(u"1"));
    // Narrower than 12 cells on screen (cell 16 px: 191 px): flags, no labels.
    c.sample_plot.loop_end = 100 + 170;
    RecordingSurface narrow;
    draw_waveform(narrow, c, Mapping{v, 640, 400}, m);
    EXPECT_FALSE(narrow.text_of(u"Start"));
    // A loop begin scrolled out of the plot loses its label; the end keeps its own.
    c.sample_plot.loop_end = 900;
    c.sample_plot.editor.view_start = 200;
    RecordingSurface scrolled;
    draw_waveform(scrolled, c, Mapping{v, 640, 400}, m);
    EXPECT_FALSE(scrolled.text_of(u"Start"));
    EXPECT_TRUE(scrolled.text_of(u"End"));
    // view_start = view_end: only that frame lands inside.
    c.sample_plot.editor.view_end = 200;
    c.sample_plot.editor.markers = {200, 201};
    RecordingSurface flat;
    draw_waveform(flat, c, Mapping{v, 640, 400}, m);
    EXPECT_EQ(flat.text_of(u"2")->rect.left, 80 + 2);
    EXPECT_GT(flat.text_of(u"3")->rect.left, 1200);
}

}  // namespace
}  // namespace vl::ui::skin
