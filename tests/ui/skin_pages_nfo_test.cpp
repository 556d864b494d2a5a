// The skin's NFO viewer: character sizes, first line, block cells and the
// surrogate pairs of characters beyond the 16-bit range.
#include <gtest/gtest.h>

#include "skin_support.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_nfo.hpp"

namespace vl::ui::skin {
namespace {

using test::RecordingSurface;
using test::SkinCall;
using test::view;

TEST(SkinNfo, CharacterWidths) {
    struct {
        int32_t w, h;
        uint32_t cols;
        std::size_t rows;
        int32_t zoom;
        bool fit;
        int32_t c;
    } cases[] = {
        {900, 600, 100, 10, 0, false, 9},     // automatic: 900 / 100
        {1600, 600, 100, 10, 0, false, 12},   // automatic: capped at 12
        {1399, 600, 100, 10, 0, false, 12},   // 13 would fit: capped
        {1299, 600, 100, 10, 0, false, 12},   // 12 fits exactly
        {1199, 600, 100, 10, 0, false, 11},
        {1600, 600, 100, 10, 20, false, 16},  // zoom 20 acts as 16
        {900, 600, 100, 10, 20, false, 9},    // never wider than fits
        {1600, 600, 100, 10, 5, false, 5},
        {1600, 600, 100, 10, -3, false, 1},   // zoom below 1 acts as 1
        {1600, 600, 100, 60, 0, true, 5},     // fit: 600 / 120
        {400, 600, 100, 60, 0, true, 4},      // fit, the width allows less
        {1600, 10, 100, 60, 0, true, 1},      // at least 1
        {900, 600, 0, 10, 0, false, 12},      // width 0 taken as 1
        {50, 600, 100, 10, 0, false, 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(nfo_char_width(k.w, k.h, k.cols, k.rows, k.zoom, k.fit), k.c)
            << k.w << "x" << k.h << " " << k.cols << "x" << k.rows << " zoom " << k.zoom << " fit " << k.fit;
}

TEST(SkinNfo, FirstLineStaysOnTheDocument) {
    EXPECT_EQ(nfo_first_line(50, 100, 30), 50);  // as stored
    EXPECT_EQ(nfo_first_line(90, 100, 30), 70);  // last full page
    EXPECT_EQ(nfo_first_line(5, 10, 30), 0);     // shorter than a page
    EXPECT_EQ(nfo_first_line(-4, 100, 30), 0);   // never before the first line
    EXPECT_EQ(nfo_first_line(INT32_MIN, 0, 1), 0);
}

std::shared_ptr<AnsiArt> art(std::vector<std::vector<uint32_t>> code_points) {
    auto a = std::make_shared<AnsiArt>();
    for (const auto& row : code_points) {
        std::vector<AnsiArt::Cell> cells;
        for (uint32_t cp : row) cells.push_back({cp, 0x00FF8000, 0x00000040});
        a->width = std::max<uint32_t>(a->width, uint32_t(cells.size()));
        a->rows.push_back(cells);
    }
    return a;
}

Canvas nfo_canvas(std::shared_ptr<AnsiArt> doc) {
    Canvas c;
    c.palette = palette_presets[2].colours;
    c.nfo.document = std::move(doc);
    return c;
}

TEST(SkinNfo, HalfBlocksAreDrawnCellForCellOnTheBuffer) {
    // 4 x 2 cells of upper, lower and full blocks and a space.
    Canvas c = nfo_canvas(art({{0x2580, 0x2584, 0x2588, 32}, {0x2584, 0x2580, 32, 0x2588}}));
    c.nfo.zoom = 10;
    const Viewport v = view(0, 0, 1280, 800);
    BufferSurface b(1280, 800, {14, 14});
    draw_nfo(b, c, Mapping{v, 640, 400});
    // Frame (32, 192) .. (1248, 720); inner one pixel in: width 1214, c = 10, left = (33 + 1247 - 40) / 2.
    const int32_t left = (33 + 1247 - 40) / 2, top = 193;
    EXPECT_EQ(b.at(32, 300), c.color(1));
    EXPECT_EQ(b.at(33, 300), 0u);
    const uint32_t fg = 0x00FF8000, bg = 0x00000040;
    struct {
        int col, row;
        bool upper, lower;
    } cells[] = {{0, 0, true, false}, {1, 0, false, true}, {2, 0, true, true}, {3, 0, false, false},
                 {0, 1, false, true}, {1, 1, true, false}, {2, 1, false, false}, {3, 1, true, true}};
    for (const auto& k : cells) {
        SCOPED_TRACE(std::to_string(k.col) + "," + std::to_string(k.row));
        const int32_t x = left + 10 * k.col, y = top + 20 * k.row;
        for (int dx : {0, 9})
            for (int dy = 0; dy < 20; ++dy) ASSERT_EQ(b.at(x + dx, y + dy), (dy < 10 ? k.upper : k.lower) ? fg : bg) << dy;
    }
    EXPECT_EQ(b.at(left - 1, top), 0u);
    EXPECT_EQ(b.at(left + 40, top), 0u);
}

TEST(SkinNfo, TextCellsSurrogatePairsAndPaging) {
    std::vector<std::vector<uint32_t>> rows(100, std::vector<uint32_t>{'A', 0x1F600, 0x00E9});
    Canvas c = nfo_canvas(art(rows));
    c.nfo.first_line = -7;
    c.nfo.fit = 0;
    RecordingSurface s;
    const Viewport v = view(0, 0, 1280, 800);
    draw_nfo(s, c, Mapping{v, 640, 400});
    const auto texts = s.of(SkinCall::nfo);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].chars, u"A");
    EXPECT_EQ(texts[0].x, 12);
    EXPECT_EQ(texts[0].rect.top, 193);  // line 0 first, not a row before it
    EXPECT_EQ(texts[1].chars, (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(texts[2].chars, u"\u00e9");
    EXPECT_EQ(texts[0].colour, swap_red_blue(0x00FF8000));
    // 526 inner pixels high at c = 12: 21 lines; the last page starts at 79.
    const int32_t lines = int32_t(texts.size() / 3);
    EXPECT_EQ(lines, (526 + 23) / 24);  // the partly shown line is drawn, clipped
    c.nfo.first_line = 1000;
    RecordingSurface last;
    draw_nfo(last, c, Mapping{v, 640, 400});
    EXPECT_EQ(last.of(SkinCall::nfo).size(), std::size_t(3 * (100 - 79)));
    EXPECT_TRUE(last.text_of(u"Done"));
    EXPECT_TRUE(last.text_of(u"Wheel: scroll   Ctrl+wheel: zoom   F: fit/read   Esc: back"));
}

}  // namespace
}  // namespace vl::ui::skin
