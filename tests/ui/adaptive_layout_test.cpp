// The adaptive layout: point mapping as a table of cases, panel copies against
// numpy's indexing of a random source (fixtures/adaptive_expect.py) and the
// stretched spectrum page against ImageMagick's -sample, and the menu and
// sample page geometry at their documented examples.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/adaptive/adaptive_draw.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Reads n raw values in the machine's own byte order. The result has n elements even after a short
// read: the tail stays zero and the stream is left failed, so a caller can check once after
// several reads.
template <typename T>
std::vector<T> read_values(std::istream& in, std::size_t n) {
    std::vector<T> v(n);
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n * sizeof(T)));
    return v;
}

// ---- point mapping -----------------------------------------------------------

TEST(AdaptiveMapping, PointsMapThroughListsAndPanels) {
    Canvas c;
    // Sizes are in pixels and a cell is 8 x 8, so this canvas has 130 x 60 cells.
    c.size(1040, 480);
    int x = 500, y = 300;
    EXPECT_TRUE(c.source_point(x, y, false));  // mapping off: nothing changes
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 300);
    c.destination_point(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 300);

    // Points are mapped only while this is set. A panel record holds its source rectangle (x, y,
    // width, height) and then its destination rectangle, both in pixels.
    c.adaptive_active = true;
    c.lists.push_back({2, 3, 13, 70, 30, 0, 40, 3, 13, 1});  // a stretched file list
    c.panels.push_back({64, 96, 80, 40, 400, 400, 80, 40});   // 0: same size, moved
    c.panels.push_back({64, 96, 80, 40, 420, 410, 80, 40});   // 1: overlaps 0, copied later
    c.panels.push_back({592, 288, 8, 72, 600, 288, 160, 72}); // 2: one column stretched to twenty
    struct Case {
        const char* what;
        int x, y;
        bool keep;
        bool ok;
        int rx, ry;
    };
    // Panel points scale by source size over destination size: in panel 2, x = 759 gives 592 + 159
    // * 8 / 160 = 599. The list works differently: x = 99 is 75 pixels into it but is expected at
    // 31, the last pixel of column 3, while row 20 becomes row 13 with its 5-pixel offset kept.
    const Case cases[] = {
        {"tenth column of the file list", 8 * 12 + 3, 8 * 20 + 5, false, true, 8 * 3 + 7, 8 * 13 + 5},
        {"first pixel of the file list", 24, 104, false, true, 24, 104},
        {"second pixel keeps its offset", 26, 107, false, true, 26, 107},
        {"only in panel 0", 405, 401, false, true, 69, 97},
        {"in both: the later panel wins", 450, 420, false, true, 94, 106},
        {"stretched column, left pixel", 600, 300, false, true, 592, 300},
        {"stretched column, right pixel", 759, 300, false, true, 599, 300},
        {"in nothing", 1000, 470, false, false, 1000, 470},
        // The drag began in panel 2 (the last mapped): it keeps mapping there.
        {"drag outside keeps panel 2", 800, 400, true, true, 602, 400},
    };
    // The order of the cases matters. The drag case needs panel 2 to be the last one hit, and the
    // miss just before it must not make the canvas forget that. Its x runs on past the panel's
    // edge: 592 + 200 * 8 / 160 = 602.
    for (const Case& k : cases) {
        int px = k.x, py = k.y;
        EXPECT_EQ(c.source_point(px, py, k.keep), k.ok) << k.what;
        EXPECT_EQ(px, k.rx) << k.what;
        EXPECT_EQ(py, k.ry) << k.what;
    }
    // Every one of the 160 stretched pixel columns lands on the same 8 reference columns.
    for (int px0 = 600; px0 < 760; ++px0) {
        // source_point overwrites its arguments, so it gets copies and the loop counter stays
        // intact.
        int px = px0, py = 300;
        ASSERT_TRUE(c.source_point(px, py, false));
        // Integer division gives each reference column twenty neighbouring pixels: 619 still maps
        // to 592, and 620 is the first to map to 593.
        EXPECT_EQ(px, 592 + (px0 - 600) / 20);
    }
    // Back to the canvas: the last panel whose source holds the point.
    x = 70;
    y = 100;
    // Panels 0 and 1 share this source. Panel 1 gives 420 + 6 and 410 + 4, where panel 0 would
    // have given 406, 404.
    c.destination_point(x, y);
    EXPECT_EQ(x, 426);
    EXPECT_EQ(y, 414);
    x = 595;
    y = 290;
    // Going back through a stretched panel yields the first of the twenty pixels: 600 + 3 * 160 /
    // 8 = 660.
    c.destination_point(x, y);
    EXPECT_EQ(x, 660);
    EXPECT_EQ(y, 290);

    // list_at takes cells, not pixels. The list is 70 columns from column 3 and 30 rows from row
    // 13, so 72,42 is its last cell, and column 73 and row 43 are each one past it.
    const AdaptiveList* l = c.list_at(72, 42);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, 2);
    EXPECT_EQ(c.list_at(73, 42), nullptr);
    EXPECT_EQ(c.list_at(3, 43), nullptr);
}

// Besides pixels, copy_panel carries the header meters and the envelope view, rescaled to the
// destination. The three copies share one canvas, so each check depends on what the copies before
// it left there.
TEST(AdaptiveMapping, RecordsTravelOnlyWhollyInsideAPanel) {
    Canvas source, c;
    c.size(1280, 800);
    source.header_extras = {16, 16, 64, 16, {}};
    // The view spans x 260 to 359 and y 150 to 199. The first panel covers pixels 8 to 311 by 8 to
    // 167, so the view crosses both its right and its bottom edge.
    source.envelope_view.x = 260;
    source.envelope_view.y = 150;
    source.envelope_view.width = 100;
    source.envelope_view.height = 50;
    source.envelope_view.kind = 2;
    // The envelope view sticks out of this panel; the meters lie inside.
    c.copy_panel(source, 1, 1, 38, 20, 1, 1, 76, 40);
    EXPECT_EQ(c.header_extras.x, 24);  // (16 - 8) * 608 / 304 + 8
    EXPECT_EQ(c.header_extras.y, 24);
    EXPECT_EQ(c.header_extras.width, 128);
    EXPECT_EQ(c.header_extras.height, 32);
    EXPECT_EQ(c.envelope_view.width, 0);
    // Meters partly inside: not carried (the earlier copy stays).
    c.header_extras = {};
    // This panel starts at pixel 32 while the meters start at 16. They were cleared just before,
    // so a width still 0 shows that nothing was carried over.
    c.copy_panel(source, 4, 0, 20, 4, 40, 40, -1, -1);
    EXPECT_EQ(c.header_extras.width, 0);
    // The envelope wholly inside a stretched panel.
    c.copy_panel(source, 32, 18, 16, 8, 40, 50, 48, 24);
    // The panel covers pixels 256 to 383 by 144 to 207 and is drawn three times as large, so the
    // view lands at 332, 418.
    EXPECT_EQ(c.envelope_view.kind, 2);
    EXPECT_EQ(c.envelope_view.x, (260 - 256) * 384 / 128 + 320);
    EXPECT_EQ(c.envelope_view.y, (150 - 144) * 192 / 64 + 400);
    EXPECT_EQ(c.envelope_view.width, 300);
    EXPECT_EQ(c.envelope_view.height, 150);
}

// ---- panel copies against numpy ---------------------------------------------

TEST(AdaptiveCopy, CellsAndPixelsMatchNumpyIndexing) {
    std::ifstream src(test::ui_data("adaptive_source.bin"), std::ios::binary);
    ASSERT_TRUE(src) << "fixture missing";
    Canvas source;
    // The fixture holds an 80 x 50 cell screen: 640 x 400 pixels, then 4000 attributes of 16 bits,
    // then 4000 characters of 32 bits. The reads must keep this order.
    source.pixels = read_values<uint32_t>(src, 640 * 400);
    source.attributes = read_values<uint16_t>(src, 4000);
    source.characters = read_values<uint32_t>(src, 4000);
    std::ifstream list(test::ui_data("adaptive_copies.txt"));
    std::string line;
    int n = 0;
    for (; std::getline(list, line); ++n) {
        // Each line gives the source rectangle and then the destination rectangle, in cells; its
        // index n names the file with the expected result.
        std::istringstream f(line);
        int col, row, w, h, dc, dr, dw, dh;
        f >> col >> row >> w >> h >> dc >> dr >> dw >> dh;
        Canvas c;
        // The canvas is made large enough for the whole destination, so clipping plays no part
        // here.
        c.size(8 * std::max(dc + dw, 80), 8 * std::max(dr + dh, 50));
        // The same-size case goes through -1, the source size.
        c.copy_panel(source, col, row, w, h, dc, dr, dw == w ? -1 : dw, dh == h ? -1 : dh);
        std::ifstream e(test::ui_data(("adaptive_copy_" + std::to_string(n) + ".bin").c_str()), std::ios::binary);
        const auto pix = read_values<uint32_t>(e, std::size_t(64) * dw * dh);
        const auto att = read_values<uint16_t>(e, std::size_t(dw) * dh);
        const auto chr = read_values<uint32_t>(e, std::size_t(dw) * dh);
        // Checked after the three reads, this catches a missing file as well as a short one.
        ASSERT_TRUE(e) << line;
        // Mismatches are counted, so a bad copy gives one message instead of thousands.
        int bad = 0;
        for (int i = 0; i < 8 * dh; ++i)
            for (int j = 0; j < 8 * dw; ++j)
                bad += test::pixel_at(c, 8 * dc + j, 8 * dr + i) != pix[std::size_t(i) * 8 * dw + j];
        for (int i = 0; i < dh; ++i)
            for (int k = 0; k < dw; ++k) {
                bad += test::attr_at(c, dc + k, dr + i) != att[std::size_t(i) * dw + k];
                bad += test::char_at(c, dc + k, dr + i) != chr[std::size_t(i) * dw + k];
            }
        EXPECT_EQ(bad, 0) << line;
        // Each copy leaves one panel record behind, in pixels, which point mapping relies on
        // later.
        ASSERT_EQ(c.panels.size(), 1u);
        EXPECT_EQ(c.panels[0].width, 8 * dw);
        EXPECT_EQ(c.panels[0].source_height, 8 * h);
    }
    // Without this count, a missing or empty list would run the loop zero times and pass.
    EXPECT_EQ(n, 5);
}

TEST(AdaptiveCopy, CopiesClipAtTheCanvasEdge) {
    Canvas source, c;
    // Column 69 lies just left of the destination. Its value is taken before the copy to show that
    // the clipped part doesn't spill into neighbouring cells.
    const uint32_t untouched = test::char_at(c, 69, 49);
    std::fill(source.pixels.begin(), source.pixels.end(), 0x123456u);
    std::fill(source.characters.begin(), source.characters.end(), 65u);
    // The destination would reach column 109 and row 84. The source is uniform, so the checks hold
    // whichever source cell lands on the canvas's last one.
    c.copy_panel(source, 0, 0, 20, 20, 70, 45, 40, 40);  // runs far past 80 x 50
    EXPECT_EQ(test::pixel_at(c, 639, 399), 0x123456u);
    EXPECT_EQ(test::char_at(c, 79, 49), 65u);
    EXPECT_EQ(test::char_at(c, 69, 49), untouched);
}

std::vector<uint8_t> read_ppm(const std::string& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel data that looks like whitespace.
    in.get();
    std::vector<uint8_t> v(std::size_t(w) * h * 3);
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size()));
    // A failed or short read returns an empty vector, never a partly filled one.
    return in ? v : std::vector<uint8_t>{};
}

TEST(AdaptiveCopy, SpectrumPageDoublesLikeImageMagickSample) {
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick not available";
    PatternEditor editor;
    State state;
    state.page = page_spectrum;
    Canvas small, large;
    // Twice the 640 x 400 base in both directions, so each small pixel should become a 2 x 2
    // block.
    large.size(1280, 800);
    small.render(state, editor, nullptr);
    large.render(state, editor, nullptr);
    ASSERT_TRUE(large.adaptive_active);
    const std::string base = ::testing::TempDir() + "adaptive_spectrum";
    {
        std::ofstream out(base + ".ppm", std::ios::binary);
        out << "P6\n640 400\n255\n";
        for (uint32_t p : small.pixels) {
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(rgb, 3);
        }
    }
    ASSERT_EQ(std::system(("convert " + base + ".ppm -sample 200% " + base + "_2x.ppm").c_str()), 0);
    int w = 0, h = 0;
    const auto img = read_ppm(base + "_2x.ppm", w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 800);
    // The header alone can supply the right size, so this makes sure that the pixel data arrived
    // in full before the loop indexes it.
    ASSERT_FALSE(img.empty());
    int bad = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 3;
            bad += test::pixel_at(large, x, y) != (uint32_t(img[i]) << 16 | uint32_t(img[i + 1]) << 8 | img[i + 2]);
        }
    EXPECT_EQ(bad, 0);
    std::remove((base + ".ppm").c_str());
    std::remove((base + "_2x.ppm").c_str());
}

// ---- menu and sample page geometry -----------------------------------------

TEST(AdaptiveGeometry, MenuGeometryExamples) {
    // These two page numbers have no menu, so the geometry must come back marked invalid.
    for (const MenuGeometry& g : {MenuGeometry(0, false), MenuGeometry(16, true)}) {
        EXPECT_FALSE(g.valid);
        EXPECT_EQ(g.left + g.top + g.right_end + g.bottom_end + g.row_shift + g.item_left + g.item_right_end +
                      g.first_item_row + g.item_count,
                  0);
    }
    struct Case {
        Page page;
        bool modern;
        int left, top, right_end, bottom_end, row_shift, item_left, item_right_end, first_item_row, items;
    };
    // The rows of the table share one pattern: items start 4 rows below the top, take 3 rows each
    // and end 2 rows before bottom_end. For the File Menu that is 16 + 4 = 20, 20 + 7 * 3 = 41 and
    // 41 + 2 = 43. The item columns are inset by 2 on both sides.
    const Case cases[] = {
        {page_main_menu, true, 6, 12, 39, 45, -2, 8, 37, 16, 9},
        {page_main_menu, false, 6, 14, 39, 47, 0, 8, 37, 18, 9},
        {page_file_menu, false, 25, 16, 55, 43, 0, 27, 53, 20, 7},
        {page_playback_menu, true, 25, 12, 60, 45, -4, 27, 58, 16, 9},
        {page_instrument_menu, false, 20, 23, 57, 35, 0, 22, 55, 27, 2},
    };
    for (const Case& k : cases) {
        const MenuGeometry g(k.page, k.modern);
        EXPECT_TRUE(g.valid);
        // Comparing vectors makes a failure print all nine values together.
        EXPECT_EQ(std::vector<int>({g.left, g.top, g.right_end, g.bottom_end, g.row_shift, g.item_left,
                                    g.item_right_end, g.first_item_row, g.item_count}),
                  std::vector<int>({k.left, k.top, k.right_end, k.bottom_end, k.row_shift, k.item_left,
                                    k.item_right_end, k.first_item_row, k.items}))
            << k.page << " " << k.modern;
    }
    // The Instrument Menu's items cover rows 27..29 and 30..32; row 33 is none.
    const MenuGeometry g(page_instrument_menu, false);
    EXPECT_LT(32, g.first_item_row + 3 * g.item_count);
    EXPECT_GE(33, g.first_item_row + 3 * g.item_count);
}

TEST(AdaptiveGeometry, SamplePageLayoutExamples) {
    const SamplePageLayout base(80, 50, false);
    EXPECT_EQ(base.list_right, 35);
    EXPECT_EQ(base.list_rows, 35);
    EXPECT_EQ(base.play_column, 31);
    EXPECT_EQ(std::vector<int>({base.plot_left, base.plot_right, base.plot_top, base.plot_bottom}),
              std::vector<int>({54, 77, 25, 30}));
    // At the base size of 80 x 50, panels stay where they came from and none is stretched.
    for (const auto& p : base.panels) {
        EXPECT_EQ(p.col, p.source_col);
        EXPECT_EQ(p.row, p.source_row);
        EXPECT_EQ(p.stretch, 0);
    }
    auto same = [](const SamplePageLayout& a, const SamplePageLayout& b) {
        if (a.columns != b.columns || a.rows != b.rows || a.list_right != b.list_right || a.list_rows != b.list_rows ||
            a.play_column != b.play_column || a.plot_left != b.plot_left || a.plot_right != b.plot_right ||
            a.plot_top != b.plot_top || a.plot_bottom != b.plot_bottom)
            return false;
        for (std::size_t i = 0; i < 8; ++i) {
            const auto &p = a.panels[i], &q = b.panels[i];
            if (p.source_col != q.source_col || p.source_row != q.source_row || p.width != q.width ||
                p.height != q.height || p.col != q.col || p.row != q.row || p.stretch != q.stretch)
                return false;
        }
        return true;
    };
    // A canvas below the base size is laid out as 80 x 50. The comparison includes columns and
    // rows, so the layout must report the raised size too.
    EXPECT_TRUE(same(SamplePageLayout(60, 40, true), SamplePageLayout(80, 50, true)));

    // 32 columns and 10 rows more than the base. The plot keeps its distance from the list: 61 -
    // 42 is 19, as is 54 - 35 at the base size and 66 - 47 in the plain look below.
    const SamplePageLayout wide(112, 60, true);
    EXPECT_EQ(wide.list_right, 42);
    EXPECT_EQ(wide.plot_left, 61);
    EXPECT_EQ(wide.plot_top, 13);
    EXPECT_EQ(wide.panels[5].col, 61);
    EXPECT_EQ(wide.panels[5].row, 41);
    EXPECT_EQ(wide.panels[5].stretch, 23);
    for (int i : {6, 7}) {
        EXPECT_EQ(wide.panels[std::size_t(i)].col, 86);
        EXPECT_EQ(wide.panels[std::size_t(i)].stretch, 24);
    }
    EXPECT_EQ(wide.panels[6].row, 41);
    EXPECT_EQ(wide.panels[7].row, 52);

    const SamplePageLayout plain(112, 60, false);
    EXPECT_EQ(plain.list_right, 47);
    EXPECT_EQ(plain.plot_left, 66);
    EXPECT_EQ(plain.plot_top, 25);
    EXPECT_EQ(plain.panels[1].row, 21);  // D = 10: 10 / 4 + 19
    EXPECT_EQ(plain.panels[4].row, 52);
    // The list shows rows - 15 entries (35 at 50 rows) but stops at 99, which 400 rows would far
    // exceed.
    EXPECT_EQ(SamplePageLayout(200, 400, false).list_rows, 99);
}

}  // namespace
}  // namespace vl::ui

namespace vl::ui {
namespace {

TEST(AdaptiveDraw, WideBoxDrawsWhatBoxDraws) {
    // Random boxes of every style in both looks, some running off the canvas.
    uint32_t seed = 26;
    // A fixed seed and wrapping unsigned arithmetic give the same boxes on every run, so a failure
    // can be repeated. The low 8 bits are dropped because they repeat with short periods in such a
    // generator.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    // Each case starts from a copy of an untouched canvas in the storage of the last case:
    // two fresh canvases of this size per case cost more in new memory than the drawing.
    Canvas fresh[2];
    for (int modern = 0; modern < 2; ++modern) {
        fresh[modern].size(960, 560);
        fresh[modern].modern = modern;
        fresh[modern].modern_palette = palette_presets[3].colours;
        fresh[modern].palette = palette_presets[1].colours;
    }
    Canvas a, b;
    for (int k = 0; k < 300; ++k) {
        const bool modern = k % 2;
        a = fresh[modern];
        b = fresh[modern];
        // The canvas has 120 x 70 cells and corners start from -5 to 124 across and -5 to 69 down,
        // so boxes can cross any edge. The second corner is never before the first, but may equal
        // it.
        const int x1 = next(130) - 5, y1 = next(75) - 5;
        const int x2 = x1 + next(60), y2 = y1 + next(40), style = k % 30;
        a.box(x1, y1, x2, y2, style);
        wide_box(b, x1, y1, x2, y2, style);
        // The assertion stops at the first difference and prints the box that caused it.
        ASSERT_EQ(a.pixels, b.pixels) << x1 << "," << y1 << " " << x2 << "," << y2 << " style " << style;
        ASSERT_EQ(a.attributes, b.attributes);
        ASSERT_EQ(a.characters, b.characters);
    }
    Canvas c, d;
    c.size(1040, 480);
    d.size(1040, 480);
    c.box(0, 0, 79, 49, 4);  // the page background covers any canvas
    wide_box(d, 0, 0, 79, 49, 4);
    EXPECT_EQ(c.pixels, d.pixels);
    EXPECT_EQ(c.characters, d.characters);
}

}  // namespace
}  // namespace vl::ui
