// The page layers through GDI against the buffer surface, on pixels that
// carry no text: the smoothed logo, the overload mark, scope traces under an
// open menu, envelope handles, the waveform plot and a block-only NFO document.
#include <gtest/gtest.h>

#include <cmath>

#include "skin_support.hpp"
#include "skin_window_support.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/state/page_states.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_envelope.hpp"
#include "ui/skin/skin_info.hpp"
#include "ui/skin/skin_logo.hpp"

namespace vl::ui::skin {
namespace {

using test::view;

using Target = skin_window::DibTarget;

// Paints the canvas both ways and counts differing pixels inside r.
int differences(const Canvas& c, const Viewport& v, int w, int h, Rect r, Target* keep = nullptr) {
    // Built on every call but used only when no keep is passed. A caller's own target still holds
    // the GDI pixels afterwards, ready for further checks.
    Target own(w, h);
    Target& t = keep ? *keep : own;
    // The skin and the SkinState below both start fresh, so nothing left from an earlier call,
    // such as a meter's hold level, can make the two frames differ.
    HiResSkin skin;
    skin.paint(t.dc, w, h, c, v);
    BufferSurface b(w, h, buffer_metrics(metrics_for(v, c.width, c.height)));
    SkinState st;
    draw_frame(b, w, h, c, v, st, 0);
    // Counts every differing pixel but reports only the first three: ++n runs on a mismatch alone,
    // and from the fourth on n < 4 is false.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (t.at(x, y) != b.at(x, y) && ++n < 4) ADD_FAILURE() << "pixel " << x << "," << y;
    return n;
}

// A flat background of colour 2 without text. The buffer surface has no fonts, so a text pixel
// would count as a difference.
Canvas base() {
    Canvas c;
    c.palette = palette_presets[2].colours;
    c.fill(0, 0, 640, 400, 2);
    return c;
}

TEST(SkinPagesPaint, SmoothedLogoEqualsTheBuffer) {
    Canvas c = base();
    c.startup_shown = true;
    const LogoBlock b = logo_block(640, 400);
    // Twelve bars, 12 wide and 20 apart, whose tops drop by 3 while their feet stay level: bar 0
    // covers 0..40 from the block's top, bar 11 covers 33..40.
    for (int k = 0; k < 12; ++k) c.fill(8 * b.column + 20 * k, 8 * b.row + 3 * k, 12, 40 - 3 * k, 11);
    const Viewport v = view(0, 0, 1600, 1000);
    Target t(1600, 1000);
    // 1600 / 640 is 2.5, so a cell of 8 canvas pixels is 20 pixels here; the compared area is 34 x
    // 5 cells.
    const Rect logo{b.column * 20, b.row * 20, (b.column + 34) * 20, (b.row + 5) * 20};
    EXPECT_EQ(differences(c, v, 1600, 1000, logo, &t), 0);
    EXPECT_EQ(t.at(logo.left + 26, logo.top + 50), c.color(11));  // inside the first bar
}

TEST(SkinPagesPaint, OverloadMarkAndMeterEqualTheBuffer) {
    Canvas c = base();
    Canvas::InfoPanel p{40, 240, 300, 304, 560, 564, 632, {}, 0};
    Canvas::InfoRow r;
    r.channel = 0;
    p.rows.push_back(r);
    c.info_panels.push_back(p);
    c.info_visual_mode = 0;
    auto f = std::make_shared<audio::ChannelScopeFrame>();
    f->sequence = 1;
    f->peak[0] = 0.5f;
    f->overload[0] = 1;
    c.channel_scopes = f;
    c.playing = true;
    Target t(1280, 800);
    // Painting into t lets the next line read the same frame. Row 124 is the middle of the strip
    // 116..132, and 396..399 are its last four columns.
    EXPECT_EQ(differences(c, view(0, 0, 1280, 800), 1280, 800, {80, 116, 400, 132}, &t), 0);
    for (int x = 396; x < 400; ++x) EXPECT_EQ(t.at(x, 124), swap_red_blue(rgb(232, 83, 66)));
}

// The traces are written into the bitmap's pixels, not drawn by GDI: they
// must still agree with the buffer and stay off an open menu.
TEST(SkinPagesPaint, ScopeTracesEqualTheBufferAndSpareAnOpenMenu) {
    Canvas c = base();
    Canvas::InfoPanel p{40, 360, 196, 200, 620, 624, 636, {}, 0};
    auto f = std::make_shared<audio::ChannelScopeFrame>();
    for (int k = 0; k < 8; ++k) {
        Canvas::InfoRow r;
        r.channel = k;
        r.name = "Voice";
        p.rows.push_back(r);
        f->peak[k] = 0.3f;
        for (int i = 0; i < 2048; ++i) {
            const double x = std::sin(0.013 * (k + 2) * i + k);
            f->ring[k][i][0] = int16_t(9000 * x);
            f->ring[k][i][1] = int16_t(-6000 * x);
        }
    }
    f->write_position = 700;
    f->sequence = 1;
    c.info_panels.push_back(p);
    c.info_visual_mode = 1;
    c.channel_scopes = f;
    c.playing = true;
    c.menu = {true, 40, 10, 60, 30};  // canvas 320..480 x 80..240, across the grid
    const Viewport v = view(0, 0, 1280, 800);
    const Metrics m = metrics_for(v, 640, 400);
    Target t(1280, 800);
    for (int k = 0; k < 8; ++k) {
        const Rect cell = scope_cell(p, k, 8);
        // Canvas units double to pixels at 1280 x 800. The caption row at the top of the cell is
        // left out because it carries text.
        const Rect below_caption{2 * cell.left, 2 * cell.top + m.cell_height, 2 * cell.right, 2 * cell.bottom};
        EXPECT_EQ(differences(c, v, 1280, 800, below_caption, &t), 0) << "cell " << k;
    }
    const uint32_t canvas_colour = c.color(2);
    for (int y = 160; y < 480; ++y)
        for (int x = 640; x < 960; ++x) ASSERT_EQ(t.at(x, y), canvas_colour) << x << "," << y;
    int lit = 0;  // the traces are there beside the menu
    // The bitmap's pixels hold red and blue in the opposite order to meter_colour. Counting them
    // catches a frame where neither painter draws a trace, which the comparisons above would
    // accept.
    const uint32_t accent = swap_red_blue(meter_colour(c));
    for (int y = 0; y < 800; ++y)
        for (int x = 960; x < 1240; ++x) lit += t.at(x, y) == accent;
    EXPECT_GT(lit, 200);
}

TEST(SkinPagesPaint, EnvelopeHandlesEqualTheBuffer) {
    Canvas c = base();
    auto& e = c.envelope_view;
    e = {};
    e.x = 64;
    e.y = 80;
    e.width = 256;
    e.height = 128;
    e.kind = 1;
    e.tick_span = 100;
    e.selected_node = 1;
    // The envelope starts at offset 304 of the record: the node count at +1, then from +6 three
    // bytes a node, value first and tick second.
    const std::size_t at = 304;
    e.record[at + 1] = 3;
    const uint8_t nodes[3][2] = {{60, 10}, {0, 50}, {32, 90}};
    for (int j = 0; j < 3; ++j) {
        e.record[at + 6 + 3 * j] = nodes[j][0];
        e.record[at + 7 + 3 * j] = nodes[j][1];
    }
    const Viewport v = view(0, 0, 1280, 800);
    const Rect g{128, 160, 640, 416};
    for (int j = 0; j < 3; ++j) {
        const int32_t x = envelope_x(g, nodes[j][1], 100), y = envelope_y(g, nodes[j][0], 0);
        // The compared box reaches r + 1 pixels to each side of the node, its right and bottom
        // ends being exclusive: 13 x 13 for the selected node 1, 11 x 11 for the others.
        const int32_t r = j == 1 ? 5 : 4;  // the handle's dark outline box; lines run outside it
        EXPECT_EQ(differences(c, v, 1280, 800, {x - r - 1, y - r - 1, x + r + 2, y + r + 2}), 0) << "node " << j;
    }
}

TEST(SkinPagesPaint, WaveformPlotEqualsTheBuffer) {
    Canvas c = base();
    auto& p = c.sample_plot;
    p.left = 40;
    p.top = 100;
    p.right = 600;
    p.bottom = 300;
    p.editor.view_end = 1000;
    p.sample_flags = 0x10;
    p.loop_begin = 300;
    p.loop_end = 400;  // 112 pixels: narrower than 12 cells, so no labels
    // The range is given backwards, 500 down to 450, so the comparison also covers ends in that
    // order.
    p.editor.range_a = 500;
    p.editor.range_b = 450;
    p.play_heads = {700};
    p.editor.cursor_shown = 1;
    p.editor.cursor = 800;
    auto sum = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>();
    // Pairs of lowest and highest value that widen from (0, 0) to (-31920, 23940), staying within
    // 16 bits.
    for (int i = 0; i < 400; ++i) sum->push_back({-(i * 80), i * 60});
    p.summary = sum;
    EXPECT_EQ(differences(c, view(0, 0, 1280, 800), 1280, 800, {80, 200, 1200, 600}), 0);
}

TEST(SkinPagesPaint, BlockOnlyNfoDocumentEqualsTheBufferCellForCell) {
    Canvas c = base();
    auto doc = std::make_shared<AnsiArt>();
    // Only block characters, so no cell needs a font. The foreground changes with the column and
    // the background with the row, which makes a shifted cell show up as a difference.
    const uint32_t blocks[3] = {0x2580, 0x2584, 0x2588};
    for (int r = 0; r < 30; ++r) {
        std::vector<AnsiArt::Cell> row;
        for (int i = 0; i < 60; ++i) row.push_back({blocks[(r + i) % 3], uint32_t(0x010203 * (i + 1)), uint32_t(0x030201 * r)});
        doc->rows.push_back(row);
        doc->width = 60;
    }
    c.nfo.document = doc;
    EXPECT_EQ(differences(c, view(0, 0, 1280, 800), 1280, 800, {32, 192, 1248, 720}), 0);
}

}  // namespace
}  // namespace vl::ui::skin
