// The high-resolution skin's frame and cell text: sizes, runs, small-font
// digits, pattern tints, vector glyphs and the order of the frame's layers.
#include <gtest/gtest.h>

#include "skin_support.hpp"
#include "ui/skin/skin_buffer.hpp"

namespace vl::ui::skin {
namespace {

using test::RecordingSurface;
using test::SkinCall;
using test::view;

// Colour n of the default palette in GDI order, widened 6 -> 8 bits by hand.
Colour gdi(unsigned n) {
    // A palette channel runs 0..63 and the result 0..255: 63 gives 252 + 3 = 255, and 32 gives 128
    // + 2 = 130, the value the modern palette check below expects.
    const PaletteColour p = palette_presets[2].colours[n];
    auto w = [](unsigned v) { return (v * 4) + (v / 16); };
    return w(p.r) | w(p.g) << 8 | w(p.b) << 16;
}
// BufferSurface pixels hold red in the high byte, while a Colour holds it in the low one, so red
// and blue trade places: 0x030201 becomes 0x010203. Expected colours pass through here before they
// are compared with b.at().
uint32_t rgb_of(Colour c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

// The expected sizes hang together: the text height is the cell height less 2 and negative, which
// in GDI asks for a character height instead of a line height; the text width is one less than the
// cell, and a hex digit is half a cell wide so that two fit. In the last row the raw cell is 8 *
// 320 / 640 = 4 by 8 * 200 / 400 = 4, so it is the height that gets raised to 8.
TEST(SkinSizes, CellSizeFontsInsetAndThinFollowTheViewport) {
    struct Case {
        int vw, vh;
        int cw, ch, text_h, text_w, hex_h, hex_w, label, inset, thin;
    } cases[] = {
        {1600, 1000, 20, 20, -18, 19, 20, 10, -22, 6, 2},
        {640, 400, 8, 8, -6, 7, 8, 4, -10, 2, 2},
        {1920, 1200, 24, 24, -22, 23, 24, 12, -27, 8, 3},  // raw width above 23: thin = 24 / 8
        {320, 200, 4, 8, -6, 3, 8, 2, -10, 2, 2},          // cells never below 4 x 8
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.vw);
        const Metrics m = metrics_for(view(0, 0, k.vw, k.vh), 640, 400);
        EXPECT_EQ(m.cell_width, k.cw);
        EXPECT_EQ(m.cell_height, k.ch);
        EXPECT_EQ(m.text_height, k.text_h);
        EXPECT_EQ(m.text_width, k.text_w);
        EXPECT_EQ(m.hex_height, k.hex_h);
        EXPECT_EQ(m.hex_width, k.hex_w);
        EXPECT_EQ(m.label_height, k.label);
        EXPECT_EQ(m.inset, k.inset);
        EXPECT_EQ(m.thin, k.thin);
    }
}

TEST(SkinSizes, MappingTruncatesAfterTheProduct) {
    // The offset is added after the division, so the origin 7,3 does not disturb the rounding. The
    // last two arguments of cells() are exclusive ends: cell 1 runs from x(8) = 19 to x(16) = 7 +
    // 25 = 32, 13 pixels wide although x(8) lost half a pixel. Neighbours share an edge, so no gap
    // opens between them.
    const Mapping map{view(7, 3, 1000, 650), 640, 400};
    EXPECT_EQ(map.x(0), 7);
    EXPECT_EQ(map.x(8), 7 + 8000 / 640);     // 12.5 -> 12
    EXPECT_EQ(map.y(8), 3 + 5200 / 400);     // 13
    EXPECT_EQ(map.x(640), 1007);
    EXPECT_EQ(map.cells(1, 1, 2, 2), (Rect{19, 16, 32, 29}));
}

TEST(SkinColours, PaletteWideningDivisionsBlendsAndMeterAccent) {
    Canvas c;
    EXPECT_EQ(colour(c, 18), gdi(2));  // index & 15
    // Both helpers work on the channels one by one and truncate: 200 / 9 = 22, and the blend is a
    // weighted mean, (200 * 1 + 0 * 2) / 3 = 66.
    EXPECT_EQ(divide(rgb(200, 90, 9), 9), rgb(22, 10, 1));
    EXPECT_EQ(blend(rgb(200, 0, 30), 1, rgb(0, 90, 0), 2), rgb(66, 60, 10));
    // The meter accent depends on the palette in use: colour 6 with the default one, colour 5 with
    // preset 3. The checks change the same canvas step by step, and modern comes last because it
    // makes colour() read modern_palette instead.
    EXPECT_EQ(meter_colour(c), gdi(6));
    c.palette = palette_presets[3].colours;
    EXPECT_EQ(meter_colour(c), colour(c, 5));
    c.modern = true;
    c.modern_palette[4] = {63, 0, 32};
    EXPECT_EQ(colour(c, 4), rgb(255, 0, 130));
}

TEST(SkinText, Utf16KeepsPairsAndReplacesBrokenSequences) {
    EXPECT_EQ(utf16("A\xC3\xA9"), u"A\u00E9");
    EXPECT_EQ(utf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
    // The literal is split before the b, since a hex escape would otherwise swallow it as another
    // digit. A sequence cut off at the end of the text gives one replacement for each of its
    // bytes, hence two after the b.
    EXPECT_EQ(utf16("a\xFF" "b\xE2\x82"), u"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(utf16(""), u"");
}

// The fixture shares one canvas and surface per test. Members are initialised in order of
// declaration, so v has to stand before map and m, which are built from it. A canvas pixel becomes
// 2.5 window pixels, which makes a cell 20 x 20: column n starts at 20n and row n at 20n.
struct CellFrame : ::testing::Test {
    Canvas c;
    Viewport v = view(0, 0, 1600, 1000);
    Mapping map{v, 640, 400};
    Metrics m = metrics_for(v, 640, 400);
    // The surface reports a font 18 wide and 23 high. Run positions are centred with these
    // numbers, so a change here moves the x and y expected below.
    RecordingSurface s{{18, 23}};
    // Calls pile up in s and are not cleared, so a test sets up its whole canvas first and draws
    // once.
    void draw() { draw_cells(s, c, map, m); }
};

TEST_F(CellFrame, FiveLettersMakeOneRunAndAnAttributeChangeSplitsIt) {
    // The low digit of an attribute is the text colour and the next one the background: 0x23 is
    // colour 3 on colour 2.
    c.text(10, 3, "HELLO", 0x23);
    c.text(10, 5, "HEL", 0x23);
    c.text(13, 5, "LO", 0x24);
    draw();
    const auto runs = s.of(SkinCall::run);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].chars, u"HELLO");
    EXPECT_EQ(runs[0].advances, std::vector<int32_t>(5, 20));
    // Column 10 and row 3 give 200,60; five cells of 20 pixels end at 300.
    EXPECT_EQ(runs[0].rect, (Rect{200, 60, 300, 80}));
    EXPECT_EQ(runs[0].x, 201);  // (20 - 18) / 2 to the right
    EXPECT_EQ(runs[0].y, 59);   // (20 - 23) / 2 truncates toward zero
    EXPECT_EQ(runs[0].colour, gdi(3));
    EXPECT_EQ(runs[1].chars, u"HEL");
    EXPECT_EQ(runs[2].chars, u"LO");
    EXPECT_EQ(runs[2].colour, gdi(4));
    // Each run sits on its background, filled over the run's rectangle first.
    const auto fills = s.of(SkinCall::fill);
    // Three fills for three runs also show that the blank cells in the rest of the canvas get no
    // background of their own.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].rect, runs[0].rect);
    EXPECT_EQ(fills[0].colour, gdi(2));
}

TEST_F(CellFrame, SixHundredEqualCellsSplitAt512) {
    // 4800 x 16 pixels are 600 columns by 2 rows. The viewport has the same size, so a cell stays
    // 8 pixels wide and the second run starts at 512 * 8 = 4096. The fixture's own mapping and
    // surface do not fit this canvas, so the test makes others.
    test::size_canvas(c, 4800, 16);
    c.text(0, 1, std::string(600, 'A'), 0x23);
    const Viewport wide = view(0, 0, 4800, 16, 4800, 16);
    RecordingSurface r{{6, 6}};
    draw_cells(r, c, Mapping{wide, 4800, 16}, metrics_for(wide, 4800, 16));
    const auto runs = r.of(SkinCall::run);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].chars.size(), 512u);
    EXPECT_EQ(runs[1].chars.size(), 88u);
    EXPECT_EQ(runs[1].rect.left, 512 * 8);
}

TEST_F(CellFrame, CellsDrawnOverOrOutsideTheClassesKeepTheirPixels) {
    c.text(0, 0, "ABCDE", 0x23);
    // Column 2 covers x 16 to 23, so the line changes pixels of the C alone. A cell whose pixels
    // no longer match its glyph is left to the stretched canvas, which also ends the run: AB and
    // DE come out apart.
    c.line(17, 3, 17, 5, 5);  // a drawer's line through the C
    c.glyph(0, 2, 250, 0x23);
    c.glyph(1, 2, 7, 0x23);
    draw();
    const auto runs = s.of(SkinCall::run);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].chars, u"AB");
    EXPECT_EQ(runs[1].chars, u"DE");
    // Row 2 starts at y = 40. The loop looks at calls of every kind, so a background fill under
    // one of the two glyphs would fail as well as text.
    for (const auto& call : s.calls) EXPECT_LT(call.rect.top, 40) << "row 2 must keep its pixels";
}

TEST_F(CellFrame, SmallFontCellsShowTwoDigitsAndWideCodePointsAPair) {
    // Bit 0x100 of the attribute picks the small font, where a code is shown as two hex digits:
    // 0x3F reads 3F. Code 184 reads as two dots instead.
    c.glyph(3, 3, 0x3F, 0x123);
    c.glyph(4, 3, 184, 0x123);
    c.glyph(6, 3, 0x1F600, 0x23);
    draw();
    const SkinCall* hex = s.text_of(u"3F");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->font, Font::hex);
    EXPECT_EQ(hex->align, Align::cell);
    EXPECT_EQ(hex->rect, (Rect{60, 60, 80, 80}));
    EXPECT_EQ(hex->colour, gdi(3));
    ASSERT_TRUE(s.text_of(u".."));
    // A code point above 0xFFFF takes two UTF-16 units, so it cannot have one advance per cell as
    // in a run. It is drawn as a text of its own, centred on its cell.
    const SkinCall* pair = s.text_of(u"\xD83D\xDE00");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->kind, SkinCall::text);
    EXPECT_EQ(pair->rect, (Rect{120, 60, 140, 80}));
    EXPECT_TRUE(s.of(SkinCall::run).empty());
}

TEST_F(CellFrame, PatternCellsMoveRightByTheInsetAndTakeTheirTints) {
    // The label spans x 40 to 100 and ends at y = 320, so the pattern area starts at column 5 and
    // its last row is 39. With an inset of 6, a cell in column 10 moves from 200 to 206.
    c.pattern_labels.push_back({40, 100, 320, "1", 0, 0, 0});
    const Colour c2 = gdi(2);
    // The attributes are chosen by background digit: 0 takes colour 2 divided by 9 and 15 takes it
    // divided by 5. Text of colour 6 on background 2 is mixed as four parts of 6 to one of 3, and
    // on background 7 the text turns to colour 3 although the attribute says 1. Column 3 lies left
    // of the label and row 45 below it, so both keep plain colours and their place.
    struct Case {
        int col, row;
        uint32_t ch, attr;
        int32_t left;
        Colour fg, bg;
    } cases[] = {
        {10, 20, 'A', 0x01, 206, gdi(1), divide(c2, 9)},               // background 0
        {3, 20, 'A', 0x01, 60, gdi(1), gdi(0)},                        // row numbers stay
        {10, 22, 'B', 0xF3, 206, gdi(3), divide(c2, 5)},               // background 15
        {10, 15, 'B', 0xE3, 206, gdi(3), divide(c2, 9)},               // row 15 under the tabs
        {10, 24, 'C', 0x26, 206, blend(gdi(6), 4, gdi(3), 1), c2},     // foreground 6
        {10, 26, 'D', 0x71, 206, gdi(3), gdi(7)},                      // background 7
        {10, 28, ' ', 0x01, 206, gdi(1), divide(c2, 9)},               // blanks drawn here
        {10, 45, 'E', 0x01, 200, gdi(1), gdi(0)},                      // below the pattern area
    };
    for (const Case& k : cases) c.glyph(k.col, k.row, k.ch, k.attr);
    // These two blanks must add no run: the count below equals the number of cases, and the blank
    // at row 28 is one of those because it lies inside the pattern.
    c.glyph(12, 46, ' ', 0x01);  // blanks outside any pattern area
    c.glyph(1, 20, ' ', 0x01);
    draw();
    EXPECT_EQ(s.of(SkinCall::run).size(), std::size(cases));
    // The pointer found below points into this vector, so it has to outlive the search.
    const auto runs = s.of(SkinCall::run);
    for (const Case& k : cases) {
        // Row and column are packed into one number for the trace: 2010 is row 20, column 10.
        SCOPED_TRACE(k.row * 100 + k.col);
        const SkinCall* run = nullptr;
        for (const auto& call : runs)
            if (call.rect.top == 20 * k.row && call.rect.left == k.left) run = &call;
        ASSERT_TRUE(run);
        EXPECT_EQ(run->colour, k.fg);
        bool filled = false;
        // Other fills may exist; one with exactly the run's rectangle and the expected tint is
        // enough.
        for (const auto& call : s.of(SkinCall::fill)) filled = filled || (call.rect == run->rect && call.colour == k.bg);
        EXPECT_TRUE(filled);
    }
    // The dot glyph reads in colour 1 on pattern backgrounds other than 3 and 4.
    Colour fg, bg;
    // The tens digit of the attribute is the background: 0x35 and 0x45 stand on 3 and 4, so their
    // own text colour 5 stays.
    cell_colours(c, 20, 173, 0x21, true, fg, bg);
    EXPECT_EQ(fg, gdi(1));
    cell_colours(c, 20, 173, 0x35, true, fg, bg);
    EXPECT_EQ(fg, gdi(5));
    cell_colours(c, 20, 184, 0x45, true, fg, bg);
    EXPECT_EQ(fg, gdi(5));
    EXPECT_TRUE(pattern_cell(c, 5, 15));
    EXPECT_FALSE(pattern_cell(c, 5, 40));  // 8 * 40 is the bottom itself
    // The menu spans columns 8 to 20 and rows 18 to 30 and so hides cell 10,20, which counted as a
    // pattern cell in the cases above.
    c.menu = {true, 8, 18, 20, 30};
    EXPECT_FALSE(pattern_cell(c, 10, 20));
    // Labels and menu have to go first, so that the Info region alone decides the answers that
    // follow.
    c.pattern_labels.clear();
    c.menu.shown = false;
    c.info_pattern_regions.push_back({200, 260, 0});
    EXPECT_FALSE(pattern_cell(c, 6, 26));  // the region's header line
    EXPECT_TRUE(pattern_cell(c, 6, 27));
    EXPECT_FALSE(pattern_cell(c, 6, 33));  // 264 is past the region
}

TEST(SkinGlyphs, FramePiecesLinesAndDotsAsRectangles) {
    // Right and bottom edges are exclusive. The frame pieces are 2 pixels thick in the 20-pixel
    // cell and 1 in the small one, while the plain lines of 154 and 168 stay 1 pixel thick through
    // the middle.
    const Rect big{0, 0, 20, 20}, small{0, 0, 8, 7};
    EXPECT_EQ(vector_shape(128, big), (std::vector<Rect>{{0, 0, 20, 2}, {0, 0, 2, 20}}));
    EXPECT_EQ(vector_shape(128, small), (std::vector<Rect>{{0, 0, 8, 1}, {0, 0, 1, 7}}));
    EXPECT_EQ(vector_shape(142, big), vector_shape(128, big));  // thick frames share the shapes
    EXPECT_EQ(vector_shape(135, big), (std::vector<Rect>{{0, 18, 20, 20}, {18, 0, 20, 20}}));
    EXPECT_EQ(vector_shape(153, big), (std::vector<Rect>{{18, 18, 20, 20}}));
    EXPECT_EQ(vector_shape(154, big), (std::vector<Rect>{{0, 10, 20, 11}}));
    EXPECT_EQ(vector_shape(168, big), (std::vector<Rect>{{10, 0, 11, 20}}));
    // The dot is centred with truncation: (20 - 2) / 2 = 9. In the 40-pixel cell the raw size 40 /
    // 7 = 5 is cut to 3, and (40 - 3) / 2 = 18.
    EXPECT_EQ(vector_shape(173, big), (std::vector<Rect>{{9, 9, 11, 11}}));  // 20 / 7 = 2
    EXPECT_EQ(vector_shape(173, small), (std::vector<Rect>{{3, 3, 4, 4}}));  // at least 1
    EXPECT_EQ(vector_shape(173, Rect{0, 0, 40, 40}), (std::vector<Rect>{{18, 18, 21, 21}}));  // at most 3
    EXPECT_EQ(vector_shape(175, big), (std::vector<Rect>{{2, 2, 3, 18}, {5, 2, 6, 18}}));
    EXPECT_EQ(vector_shape(205, big), (std::vector<Rect>{{0, 8, 20, 9}, {0, 11, 20, 12}}));
    // The two triangles share the diagonal from top left to bottom right and together fill the
    // cell.
    EXPECT_EQ(triangle(140, big), (std::array<int32_t, 6>{0, 0, 0, 20, 20, 20}));
    EXPECT_EQ(triangle(141, big), (std::array<int32_t, 6>{0, 0, 20, 20, 20, 0}));
    EXPECT_EQ(classify(250, 0x23), CellClass::none);
    EXPECT_EQ(classify(250, 0x100), CellClass::small_font);
    EXPECT_EQ(classify(0x1F600, 0x23), CellClass::text);
}

TEST(SkinFrame, CornerGlyphPaintsTwoPixelEdgesInTheLineColour) {
    Canvas c;
    // Cell 5,5 covers window pixels 100 to 119 both ways. The attribute puts colour 3 on colour 1,
    // but the line is mixed from colour 3 and two parts of colour 2, so the cell's own background
    // does not enter into it.
    c.glyph(5, 5, 128, 0x13);
    const Viewport v = view(0, 0, 1600, 1000);
    const Metrics m = metrics_for(v, 640, 400);
    BufferSurface b(1600, 1000, buffer_metrics(m));
    SkinState st;
    draw_frame(b, 1600, 1000, c, v, st, 0);
    const Colour line = blend(gdi(3), 1, gdi(2), 2);
    EXPECT_EQ(b.at(100, 100), rgb_of(line));
    EXPECT_EQ(b.at(119, 101), rgb_of(line));
    EXPECT_EQ(b.at(101, 119), rgb_of(line));
    EXPECT_EQ(b.at(102, 102), rgb_of(gdi(1)));
    EXPECT_EQ(b.at(119, 102), rgb_of(gdi(1)));
    EXPECT_EQ(b.at(120, 100), 0u);  // the stretched (black) canvas beside it
}

TEST(SkinFrame, EmptyFramesDrawNothingAndLayersComeInOrder) {
    Canvas c;
    c.menu = {true, 10, 10, 30, 20};
    c.help_cards.push_back({12, "F1", "Help"});
    c.header_band = {100, 0, 300, 8, 128};
    SkinState st;
    // The area is filled in beforehand so that both outcomes show: an empty frame returns before
    // it touches the state, and a real frame resets the area when no demo is drawn.
    st.demo_area = {1, 2, 3, 4};
    RecordingSurface zero;
    draw_frame(zero, 0, 300, c, view(0, 0, 640, 400), st, 0);
    draw_frame(zero, 300, -1, c, view(0, 0, 640, 400), st, 0);
    EXPECT_TRUE(zero.calls.empty());
    EXPECT_EQ(st.demo_area, (Rect{1, 2, 3, 4}));

    RecordingSurface s;
    draw_frame(s, 700, 450, c, view(30, 25, 640, 400), st, 0);
    EXPECT_EQ(st.demo_area, Rect{});
    // This is an ASSERT because the checks below index the first five calls.
    ASSERT_GE(s.calls.size(), 9u);
    // The background colour goes around the viewport, which the stretched canvas covers.
    const Rect margins[4] = {{0, 0, 700, 25}, {0, 425, 700, 450}, {0, 25, 30, 425}, {670, 25, 700, 425}};
    // The margins come top, bottom, left, right. The first two take the full width and the others
    // just the height between them, so no pixel is filled twice.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.calls[i].kind, SkinCall::fill);
        EXPECT_EQ(s.calls[i].rect, margins[i]);
        EXPECT_EQ(s.calls[i].colour, gdi(2));
    }
    EXPECT_EQ(s.calls[4].kind, SkinCall::stretch);
    EXPECT_EQ(s.calls[4].rect, (Rect{30, 25, 670, 425}));
    // A canvas without pixels stretches nothing: the whole frame takes the background.
    Canvas bare;
    bare.pixels.clear();
    RecordingSurface b;
    draw_frame(b, 700, 450, bare, view(30, 25, 640, 400), st, 0);
    ASSERT_FALSE(b.calls.empty());
    EXPECT_EQ(b.calls[0].rect, (Rect{0, 0, 700, 450}));
    // The list is taken from s, the frame with the menu, and keeps just the clip calls and the
    // card's box. The box between exclude and restore shows that the card is drawn with the menu
    // cut out.
    std::vector<SkinCall::Kind> order;
    for (const auto& call : s.calls)
        if (call.kind == SkinCall::save || call.kind == SkinCall::exclude || call.kind == SkinCall::restore ||
            call.kind == SkinCall::round_rect)
            order.push_back(call.kind);
    EXPECT_EQ(order, (std::vector<SkinCall::Kind>{SkinCall::save, SkinCall::exclude, SkinCall::round_rect,
                                                  SkinCall::restore}));
    // The menu's cells 10 to 30 by 10 to 20 are canvas pixels 80 to 240 by 80 to 160; the
    // viewport's offset of 30,25 is added at a scale of 1.
    EXPECT_EQ(s.of(SkinCall::exclude)[0].rect, (Rect{110, 105, 270, 185}));
    // The fader's readout comes after the clipping ends.
    EXPECT_EQ(s.calls.back().chars, u"0.0dB");
}

TEST(SkinFrame, PageLayersDrawInsideTheMenuClipAndBeforeTheFader) {
    Canvas c;
    RecordingSurface quiet;
    SkinState st;
    // A default canvas draws no text at all, so the texts found below must come from the two
    // layers switched on after this.
    draw_frame(quiet, 640, 400, c, view(0, 0, 640, 400), st, 0);
    EXPECT_TRUE(quiet.of(SkinCall::text).empty());
    c.envelope_view.width = 10;
    c.envelope_view.height = 10;
    c.nfo.document = std::make_shared<AnsiArt>();
    RecordingSurface s;
    draw_frame(s, 640, 400, c, view(0, 0, 640, 400), st, 0);
    const SkinCall* done = s.text_of(u"Done");
    const SkinCall* scale = s.text_of(u"-32..32 / ticks");
    // Both pointers point into the same list of calls, so comparing them compares the drawing
    // order. They have to be checked for null first.
    ASSERT_TRUE(done && scale);
    EXPECT_LT(scale, done);  // the envelope graph comes before the NFO viewer
    // There is no header band on this canvas, so no fader follows and the end of the clipping is
    // the last call.
    EXPECT_EQ(s.calls.back().kind, SkinCall::restore);
}

TEST(SkinFrame, AnOpenMenuKeepsItsPixelsUnderCardsTabsAndHeader) {
    Canvas c;
    c.menu = {true, 0, 0, 80, 50};
    c.help_cards.push_back({12, "F1", "Help"});
    c.help_cards.push_back({16, "", "Help text"});
    c.pattern_labels.push_back({40, 100, 320, "1", 0, 1, 0});
    c.header_presentation.shown = true;
    c.header_extras.width = 10;
    // The menu covers the whole canvas of 80 x 50 cells. One flat colour underneath makes a stray
    // pixel of a card, tab or header stand out.
    c.fill(0, 0, 640, 400, 9);
    const Viewport v = view(0, 0, 1280, 800);
    BufferSurface b(1280, 800, buffer_metrics(metrics_for(v, 640, 400)));
    SkinState st;
    draw_frame(b, 1280, 800, c, v, st, 0);
    // ASSERT stops at the first wrong pixel instead of reporting up to 1280 * 800 of them.
    // c.color() gives the buffer's channel order, so it needs no rgb_of.
    for (uint32_t p : b.pixels) ASSERT_EQ(p, c.color(9));
}

// Lines: a pen of width w stamps a w x w square (w / 2 right of and below
// the point, the rest left and above) at every point Bresenham's walk visits,
// the end points included. The rectangles pen_rects gives must cover exactly
// those pixels, for scope-like traces (columns of high/low pairs) and for
// lines in every direction.
TEST(SkinFrame, PenRectanglesCoverExactlyTheStampedPixels) {
    // The stamps are written without bounds checks, so the test points must stay a pixel or more
    // inside this area for a pen of 3.
    const int W = 160, H = 120;
    auto stamped = [&](const std::vector<int32_t>& p, int pen) {
        std::vector<char> px(std::size_t(W) * H, 0);
        auto stamp = [&](int x, int y) {
            for (int dy = -(pen - 1) / 2; dy <= pen / 2; ++dy)
                for (int dx = -(pen - 1) / 2; dx <= pen / 2; ++dx) px[std::size_t(y + dy) * W + x + dx] = 1;
        };
        // A step of one point makes neighbouring segments share an end. At least two points are
        // needed to stamp anything, which is why the single point is listed twice.
        for (std::size_t i = 0; i + 3 < p.size(); i += 2) {
            int x0 = p[i], y0 = p[i + 1];
            const int x1 = p[i + 2], y1 = p[i + 3];
            const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            // dy is negative here, so err holds the balance of both directions. From 0,0 to 2,1 it
            // starts at 2 - 1 = 1 and the walk visits 0,0, then 1,1, then 2,1. Stamping before the
            // end test is what includes both end points, also when they coincide.
            for (int err = dx + dy;;) {
                stamp(x0, y0);
                if (x0 == x1 && y0 == y1) break;
                const int e2 = 2 * err;
                if (e2 >= dy) err += dy, x0 += sx;
                if (e2 <= dx) err += dx, y0 += sy;
            }
        }
        return px;
    };
    auto covered = [&](const std::vector<int32_t>& p, int pen) {
        std::vector<char> px(std::size_t(W) * H, 0);
        std::vector<Rect> rects;
        pen_rects(p, pen, rects);
        // Rectangles may overlap, since a pixel is just set to 1 again. Comparing the whole
        // buffers finds missing pixels as well as extra ones.
        for (const Rect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) px[std::size_t(y) * W + x] = 1;
        return px;
    };
    std::vector<std::vector<int32_t>> lines = {
        {10, 10, 150, 10, 150, 110, 10, 110, 10, 10},  // a box, both ways round
        {80, 60, 150, 20, 80, 60, 10, 100, 80, 60, 140, 105, 80, 60, 20, 15},  // steep and shallow, all quadrants
        {40, 50, 40, 50},  // a single point
        {30, 20, 30, 90, 30, 40, 30, 100, 31, 100, 31, 20},  // a column folding back over itself
    };
    std::vector<int32_t> scope;  // columns of high/low pairs, as a trace is drawn
    // The fixed seed gives the same trace on each run.
    uint32_t seed = 12345;
    for (int x = 5; x < 155; ++x) {
        seed = seed * 1103515245u + 12345u;
        // The shifts leave values that fit an int without a sign, so the remainders are not
        // negative: hi lies in 20..59 and lo at most 49 below it, at 108 or less, within H.
        const int hi = 20 + int(seed >> 16) % 40, lo = hi + int(seed >> 8) % 50;
        // The points form one polyline, so the low end of a column is also joined to the high end
        // of the next.
        scope.insert(scope.end(), {x, hi, x, lo});
    }
    lines.push_back(scope);
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (int pen : {1, 3}) EXPECT_EQ(covered(lines[k], pen), stamped(lines[k], pen)) << "line " << k << " pen " << pen;
}

}  // namespace
}  // namespace vl::ui::skin
