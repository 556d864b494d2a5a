// The Palette page: the generated control table's neighbours, the bar keys
// and entry box, presets, and the mouse with the buttons' inset border.
#include <gtest/gtest.h>

#include "app/pages/palette_page.hpp"
#include "pages_test_util.hpp"

namespace {

using pagetest::Rig;
namespace pg = vl::pages;

// Bars have ids 53 to 100, three to a colour, so id = 53 + 3 * colour + component; buttons have
// 102 to 108. The value counts from 0 within each kind, and -1 stands for no neighbour.
TEST(PalettePage, TableGeometryAndNeighbours) {
    // Expected rows written from the page's layout: id, x1, y1, x2, y2, value,
    // up, down, tab, back-tab, previous colour, next colour.
    struct Row {
        int id, x1, y1, x2, y2, value, up, down, tab, back_tab, previous, next;
    };
    // The rows are picked at the edges of the layout. Seven colours fill a column, so Tab usually
    // adds 21 (53 to 74) and wraps from the third column to the first (95 to 53). That column
    // holds only colours 14 and 15, so bars 80 and 94 go to button 102 instead.
    for (const Row& e : std::vector<Row>{
             {53, 10, 14, 18, 14, 0, -1, 54, 74, 95, -1, 56},
             {55, 10, 16, 18, 16, 2, 54, 56, 76, 97, -1, 58},
             {58, 10, 21, 18, 21, 5, 57, 59, 79, 100, 55, 61},
             {59, 10, 24, 18, 24, 6, 58, 60, 80, -1, 56, 62},
             {73, 10, 46, 18, 46, 20, 72, 74, 94, -1, 70, 76},
             {74, 37, 14, 45, 14, 21, 73, 75, 95, 53, 71, 77},
             {79, 37, 21, 45, 21, 26, 78, 80, 100, 58, 76, 82},
             {80, 37, 24, 45, 24, 27, 79, 81, 102, 59, 77, 83},
             {94, 37, 46, 45, 46, 41, 93, 95, 102, 73, 91, 97},
             {95, 64, 14, 72, 14, 42, 94, 96, 53, 74, 92, 98},
             {97, 64, 16, 72, 16, 44, 96, 98, 55, 76, 94, 100},
             {100, 64, 21, 72, 21, 47, 99, 102, 58, 79, 97, 102},
             {102, 55, 27, 77, 29, 0, 100, 103, 82, 61, -1, -1},
             {105, 55, 36, 77, 38, 3, 104, 106, 88, 67, -1, -1},
             {108, 55, 45, 77, 47, 6, 107, -1, 94, 73, -1, -1},
         }) {
        const vl::PaletteControl* c = vl::find_palette_control(e.id);
        ASSERT_NE(c, nullptr) << e.id;
        EXPECT_EQ((std::vector<int>{c->x1, c->y1, c->x2, c->y2, c->value, c->up, c->down, c->tab, c->back_tab,
                                    c->previous_colour, c->next_colour}),
                  (std::vector<int>{e.x1, e.y1, e.x2, e.y2, e.value, e.up, e.down, e.tab, e.back_tab, e.previous,
                                    e.next}))
            << e.id;
    }
    // No control has id 101; bar 100 and button 102 name each other as neighbours across the gap.
    EXPECT_EQ(vl::find_palette_control(101), nullptr);
    EXPECT_STREQ(vl::find_palette_control(105)->label, "  Midnight Tracking");
}

// The base is built before the members, so the view exists when the state is made from it. The
// tests rely on the state staying tied to that view: they set the focus in the view after
// construction and read the editor's changes back from it.
struct Page : Rig {
    vl::PaletteState state = vl::palette_state(view);
    Page() { view.page = vl::ui::page_palette; }
    bool key(unsigned k, unsigned ch = 0, bool ctrl = false, bool alt = false, bool shift = false) {
        return vl::PaletteEditor::key(canvas.palette, state, k, ch, ctrl, alt, shift);
    }
    uint8_t blue(unsigned colour) const { return canvas.palette[colour].b; }
};

TEST(PalettePage, KeysMoveAndStep) {
    Page rig;
    rig.view.palette_focus = 100;  // blue of colour 15
    EXPECT_TRUE(rig.key(pg::key_pgdn));
    EXPECT_EQ(rig.view.palette_focus, 102);
    EXPECT_TRUE(rig.key(pg::key_tab));  // a button's Tab key goes to its back-tab bar
    EXPECT_EQ(rig.view.palette_focus, 61);
    rig.view.palette_focus = 53;
    EXPECT_FALSE(rig.key(pg::key_pgup));  // no previous colour, and PgUp is no value key
    EXPECT_EQ(rig.view.palette_focus, 53);

    struct Case {
        unsigned start, key;
        bool ctrl, shift;
        unsigned expected;
    };
    // The first two cases stop at 0 and 63, the ends of a 6-bit colour value, instead of passing
    // them. Ctrl with Shift steps by 4 (10 to 14), and Ctrl+End leaves the value alone.
    for (const Case& c : std::vector<Case>{{2, pg::key_left, false, true, 0},
                                           {62, pg::key_right, true, false, 63},
                                           {10, pg::key_right, true, true, 14},
                                           {10, pg::key_home, false, false, 0},
                                           {10, pg::key_end, false, false, 63},
                                           {10, pg::key_end, true, false, 10}}) {
        // Focus and value are set afresh for each case, so no result depends on the case before.
        rig.view.palette_focus = 100;
        rig.canvas.palette[15].b = uint8_t(c.start);
        rig.key(c.key, 0, c.ctrl, false, c.shift);
        EXPECT_EQ(rig.blue(15), c.expected) << c.start << " " << c.key;
    }
    // A key the page has no use for returns false.
    EXPECT_FALSE(rig.key(pg::key_s, 's'));
}

TEST(PalettePage, EntryBoxAndPresets) {
    struct Case {
        std::string text;
        unsigned expected;
    };
    // An entry above 63 or with a character that is no digit leaves the old 9 in place. The box
    // keeps three characters: "0120" is read as "012" and gives 12, whereas 120 would have been
    // refused.
    for (const Case& c : std::vector<Case>{{"64", 9}, {"063", 63}, {"7x", 9}, {"0120", 12}}) {
        Page rig;
        rig.view.palette_focus = 54;  // green of colour 0
        rig.canvas.palette[0].g = 9;
        // Each character counts as handled, even the "x" and the fourth digit, which have no
        // effect on a valid entry.
        for (char ch : c.text) EXPECT_TRUE(vl::PaletteEditor::key_packet(rig.canvas.palette, rig.state, 0, uint8_t(ch)));
        EXPECT_TRUE(rig.key(pg::key_enter, 13));
        EXPECT_FALSE(rig.view.palette_entry_open);
        EXPECT_EQ(rig.canvas.palette[0].g, c.expected) << c.text;
    }
    // The canvas starts with "Camouflage"; Enter on the last button puts in
    // "Volcanic" (its table's colours, 6-bit r, g, b).
    const std::vector<int> volcanic = {0,  0,  0,  25, 9,  0,  40, 14, 0,  51, 23, 0,  63, 8,  16, 0,
                                       39, 5,  32, 32, 32, 0,  20, 20, 21, 0,  0,  28, 0,  0,  32, 32,
                                       32, 62, 31, 0,  40, 40, 40, 0,  28, 38, 10, 16, 27, 8,  11, 19};
    Page rig;
    // Captures by reference, so each call reads the palette as it is at that moment, once before
    // Enter and once after.
    const auto bytes = [&] {
        std::vector<int> b;
        for (const vl::PaletteColour& c : rig.canvas.palette) b.insert(b.end(), {c.r, c.g, c.b});
        return b;
    };
    // Without this difference at the start, the equality below would hold even if Enter did
    // nothing.
    ASSERT_NE(bytes(), volcanic);
    rig.view.palette_focus = 108;
    EXPECT_TRUE(rig.key(pg::key_enter, 13));
    EXPECT_EQ(bytes(), volcanic);
    EXPECT_STREQ(vl::find_palette_control(108)->label, "  Volcanic");
}

TEST(PalettePage, PageKeysEditTheCanvasPalette) {
    Page rig;
    rig.view.palette_focus = 53;
    rig.canvas.palette[0].r = 5;
    // The 0x100 bit marks a press. The same key code without it is a release, which must not step
    // the value a second time.
    EXPECT_TRUE(vl::palette_page_key(rig.context, 0x100 | pg::key_right, 0));
    EXPECT_EQ(rig.canvas.palette[0].r, 6);
    EXPECT_FALSE(vl::palette_page_key(rig.context, pg::key_right, 0));  // a release
    EXPECT_EQ(rig.canvas.palette[0].r, 6);
    // A typed character arrives with a key part of 0 and needs no press bit to open the entry box.
    EXPECT_TRUE(vl::palette_page_key(rig.context, 0, '7'));
    EXPECT_TRUE(rig.view.palette_entry_open);
}

TEST(PalettePage, MouseBordersAndBars) {
    Page rig;
    // With all colours at zero, a preset put in by a refused click would show.
    rig.canvas.palette = {};
    const vl::PaletteControl& button = *vl::find_palette_control(103);  // "Gold", 55..77 x 30..32
    // Cells are 8 pixels wide, and the button answers only inside its border: 6 pixels from the
    // left edge is refused and 7 is taken. At the bottom, one pixel into the last cell row is
    // already outside.
    EXPECT_FALSE(vl::palette_mouse(rig.context, button.x1 * 8 + 6, button.y1 * 8 + 12, false));
    EXPECT_FALSE(vl::palette_mouse(rig.context, button.x1 * 8 + 40, button.y2 * 8 + 1, false));
    EXPECT_EQ(rig.canvas.palette[1].r, 0);
    EXPECT_TRUE(vl::palette_mouse(rig.context, button.x1 * 8 + 7, button.y1 * 8 + 7, false));
    EXPECT_EQ(rig.view.palette_focus, 103);
    // Button 103 is the second one, 103 - 102 = 1, hence preset 1.
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(rig.canvas.palette[i].g, vl::palette_presets[1].colours[i].g);

    const vl::PaletteControl& bar = *vl::find_palette_control(53 + 3 * 9 + 1);  // green of colour 9
    // One pixel is one step, counted from 4 pixels inside the bar's left edge: x = 37 * 8 + 4 + 40
    // = 340 gives 40.
    EXPECT_TRUE(vl::palette_mouse(rig.context, bar.x1 * 8 + 4 + 40, bar.y1 * 8 + 7, false));
    EXPECT_EQ(rig.canvas.palette[9].g, 40);
    EXPECT_EQ(rig.view.palette_drag, bar.id);
    // Once the press has recorded the bar, a drag keeps changing it wherever the pointer goes,
    // here at the top of the canvas, and the value stops at 0 and 63.
    EXPECT_TRUE(vl::palette_mouse(rig.context, 0, 0, true));
    EXPECT_EQ(rig.canvas.palette[9].g, 0);
    EXPECT_TRUE(vl::palette_mouse(rig.context, 639, 0, true));
    EXPECT_EQ(rig.canvas.palette[9].g, 63);
}

}  // namespace
