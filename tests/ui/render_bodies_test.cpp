// The render pass's own page bodies: the palette page's 55 controls (bars,
// preset labels, the value popup) on the 80 x 50 screen and as copied onto a
// larger canvas, and the message page drawn by a real message editor with its
// two fonts and the attribute colours.
#include <gtest/gtest.h>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

using test::screen_text;

// A 6-bit component as the screen shows it: the top two bits repeated below.
uint32_t rgb(PaletteColour c) {
    auto e = [](unsigned v) { return uint32_t((v << 2) | (v >> 4)); };
    return e(c.r) << 16 | e(c.g) << 8 | e(c.b);
}

// Expects the plain look's slider with width -1 and maximum 63: nine cells of
// glyph 0 in attribute 3, the knob at pixel value + 1 in attribute `style`,
// and the value as three digits two cells after the bar in attribute 0x21.
void expect_bar(const Canvas& c, int col, int row, unsigned value, unsigned style, const char* what) {
    const unsigned p = value + 1;
    const int knob = col + int(p / 8);
    for (int i = 0; i < 9; ++i) {
        if (col + i == knob || (p % 8 > 2 && col + i == knob + 1)) continue;
        EXPECT_EQ(test::char_at(c, col + i, row), 0u) << what << " cell " << i;
        EXPECT_EQ(test::attr_at(c, col + i, row), 3u) << what << " cell " << i;
    }
    EXPECT_EQ(test::char_at(c, knob, row), 155 + p % 8) << what;
    EXPECT_EQ(test::attr_at(c, knob, row), style) << what;
    if (p % 8 > 2) {
        EXPECT_EQ(test::char_at(c, knob + 1, row), 160 + p % 8) << what;
        EXPECT_EQ(test::attr_at(c, knob + 1, row), style) << what;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", value);
    EXPECT_EQ(screen_text(c, col + 10, row, 3), digits) << what;
    EXPECT_EQ(test::attr_at(c, col + 10, row), 0x21u) << what;
}

class PaletteBody : public ::testing::Test {
protected:
    PaletteBody() {
        state.page = page_palette;
        canvas.palette[0].r = 40;   // bar 53 at (10, 14)
        canvas.palette[6].b = 13;   // bar 73 at (10, 46): knob across two cells
        canvas.palette[9].g = 63;   // bar 81 at (37, 25): knob in the last cell
        canvas.palette[15].b = 0;   // bar 100 at (64, 21)
        canvas.palette[14].r = 22;  // bar 95 at (64, 14)
    }
    PatternEditor editor;
    State state;
    Canvas canvas;
};

TEST_F(PaletteBody, BarsButtonsAndFocusOnThe80ColumnScreen) {
    state.palette_focus = 81;
    canvas.render(state, editor, nullptr);
    expect_bar(canvas, 10, 14, 40, 2, "red of colour 0");
    expect_bar(canvas, 10, 46, 13, 2, "blue of colour 6");
    expect_bar(canvas, 37, 25, 63, 3, "green of colour 9, focused");
    expect_bar(canvas, 64, 21, 0, 2, "blue of colour 15");
    expect_bar(canvas, 64, 14, 22, 2, "red of colour 14");
    // Preset labels one cell inside their buttons; none focused.
    EXPECT_EQ(screen_text(canvas, 56, 28, 12), "  Light Blue");
    EXPECT_EQ(test::attr_at(canvas, 58, 28), 32u);
    EXPECT_EQ(screen_text(canvas, 56, 46, 10), "  Volcanic");

    state.palette_focus = 105;
    canvas.render(state, editor, nullptr);
    expect_bar(canvas, 37, 25, 63, 2, "green of colour 9, no longer focused");
    EXPECT_EQ(screen_text(canvas, 56, 37, 19), "  Midnight Tracking");
    for (int i = 0; i < 19; ++i) EXPECT_EQ(test::attr_at(canvas, 56 + i, 37), 35u) << i;
    EXPECT_EQ(test::attr_at(canvas, 58, 31), 32u);  // "Gold" stays plain
}

TEST_F(PaletteBody, ValuePopupOverTheBars) {
    state.palette_focus = 53;
    state.palette_entry_open = true;
    state.palette_entry_text = "12";
    canvas.render(state, editor, nullptr);
    bool titled = false;
    for (int r = 20; r < 30; ++r) titled |= screen_text(canvas, 0, r, 80).find("Enter Value") != std::string::npos;
    EXPECT_TRUE(titled);
    EXPECT_EQ(screen_text(canvas, 44, 26, 4), "12  ");
    EXPECT_EQ(test::attr_at(canvas, 44, 26), 2u);
    EXPECT_EQ(test::char_at(canvas, 46, 26), 32u);
    EXPECT_EQ(test::attr_at(canvas, 46, 26), 48u);
    expect_bar(canvas, 10, 14, 40, 3, "the bar being entered, outside the popup");

    state.palette_entry_text = "0631";  // four characters: the cursor stays on the fourth
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 44, 26, 3), "063");
    EXPECT_EQ(test::attr_at(canvas, 47, 26), 48u);
}

TEST_F(PaletteBody, ModernNoteAndFocusedValue) {
    state.modern = true;
    state.palette_focus = 53;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 2, 12, 44), "Modern preview / RGB controls: Ferrow source");
    EXPECT_EQ(test::attr_at(canvas, 2, 12), 33u);
    EXPECT_EQ(screen_text(canvas, 20, 14, 3), "040");
    EXPECT_EQ(test::attr_at(canvas, 20, 14), 0x23u);  // the focused bar's value
    EXPECT_EQ(screen_text(canvas, 74, 14, 3), "022");
    EXPECT_EQ(test::attr_at(canvas, 74, 14), 0x21u);
}

TEST_F(PaletteBody, LargerCanvasCopiesTheControls) {
    // 130 x 70: S = 50, E = 20. Swatch row k moves down by k * 20 / 6 and the
    // left and middle columns right by 12 and 25; the third column and the
    // buttons land at column 105, row 23 for reference column 55, row 13.
    canvas.size(1040, 560);
    state.palette_focus = 105;
    canvas.render(state, editor, nullptr);
    ASSERT_TRUE(canvas.adaptive_active);
    expect_bar(canvas, 22, 14, 40, 2, "red of colour 0, row 0");
    expect_bar(canvas, 22, 46 + 6 * 20 / 6, 13, 2, "blue of colour 6, row 6");
    expect_bar(canvas, 62, 25 + 2 * 20 / 6, 63, 2, "green of colour 9, row 2");
    expect_bar(canvas, 64 - 55 + 105, 21 - 13 + 23, 0, 2, "blue of colour 15");
    EXPECT_EQ(screen_text(canvas, 56 - 55 + 105, 37 - 13 + 23, 19), "  Midnight Tracking");
    EXPECT_EQ(test::attr_at(canvas, 58 - 55 + 105, 37 - 13 + 23), 35u);
}

// ---- message page ------------------------------------------------------------

class MessageBody : public ::testing::Test {
protected:
    MessageBody() {
        state.page = page_message;
        state.message = std::make_shared<MessageEditor>();
        // A message with a code page letter (0x80), a blank and two lines.
        song.message = std::string("A\x80 b\rZ");
        canvas.palette[0] = {1, 2, 3};
        canvas.palette[1] = {10, 0, 0};
        canvas.palette[3] = {0, 20, 40};
        canvas.palette[4] = {33, 33, 0};
        canvas.palette[6] = {50, 25, 5};
        canvas.palette[8] = {7, 7, 7};
        canvas.palette[12] = {63, 31, 0};
    }
    // The cell shows `ch` from `font` in palette colours fg on bg, with
    // attribute `attr` and the character array left at `stored`.
    void expect_cell(int col, int row, const std::array<uint8_t, 2048>& font, unsigned ch, unsigned fg, unsigned bg,
                     unsigned attr, unsigned stored, const char* what) {
        const uint32_t f = rgb(canvas.palette[fg]), b = rgb(canvas.palette[bg]);
        EXPECT_TRUE(test::cell_two_coloured(canvas, col, row, f, b)) << what;
        EXPECT_EQ(test::cell_bits(canvas, col, row, f), test::glyph_of(font, ch)) << what;
        EXPECT_EQ(test::attr_at(canvas, col, row), attr) << what;
        EXPECT_EQ(test::char_at(canvas, col, row), stored) << what;
    }
    PatternEditor editor;
    State state;
    Canvas canvas;
    VlSong song;
};

TEST_F(MessageBody, ViewingDrawsTheSongMessageWithItsFonts) {
    ASSERT_NE(test::glyph_of(message_font, 0x80), test::glyph_of(vga_font, 0x80));
    canvas.render(state, editor, &song);
    EXPECT_EQ(state.message->text(), song.message);
    // Characters in attribute 12: message font, colour 12 on colour 0; the
    // character array keeps the cleared blanks.
    expect_cell(2, 13, message_font, 'A', 12, 0, 12, 32, "A");
    expect_cell(3, 13, message_font, 0x80, 12, 0, 12, 32, "code page letter");
    expect_cell(4, 13, vga_font, ' ', 3, 0, 3, 32, "blank");
    expect_cell(5, 13, message_font, 'b', 12, 0, 12, 32, "b");
    expect_cell(6, 13, vga_font, 0, 3, 0, 3, 32, "line end");
    expect_cell(2, 14, message_font, 'Z', 12, 0, 12, 32, "second line");
    expect_cell(3, 14, vga_font, 0, 4, 0, 4, 32, "text end");
}

TEST_F(MessageBody, EditingCursorAndTheOtherAttribute) {
    canvas.render(state, editor, &song);
    ASSERT_TRUE(state.message->key(0x1C, 13, false, false, false));  // Enter: start editing
    ASSERT_TRUE(state.message->editing());
    canvas.render(state, editor, &song);
    // The cursor at offset 0: attribute (12 & 8) | 0x30, still the message font.
    expect_cell(2, 13, message_font, 'A', 8, 3, 0x38, 32, "cursor");
    expect_cell(6, 13, vga_font, 0x14, 1, 0, 1, 32, "line end while editing");
    expect_cell(3, 14, vga_font, 0x14, 2, 0, 2, 32, "text end while editing");

    state.message->key(0x14, 't', true, false, false);  // Ctrl-T: attribute 6
    ASSERT_EQ(state.message->character_color(), 6u);
    canvas.render(state, editor, &song);
    expect_cell(3, 13, vga_font, 0x80, 6, 0, 6, 32, "attribute 6 uses the screen font");
    expect_cell(2, 13, vga_font, 'A', 0, 3, 0x30, 32, "cursor without the font bit");
}

TEST_F(MessageBody, LargerCanvasUsesTheMessageFontToo) {
    canvas.size(1040, 480);
    canvas.render(state, editor, &song);
    ASSERT_TRUE(canvas.adaptive_active);
    expect_cell(3, 13, message_font, 0x80, 12, 0, 12, 0x80, "code page letter");
    expect_cell(6, 13, vga_font, 0, 3, 0, 3, 0, "line end");
    expect_cell(3, 14, vga_font, 0, 4, 0, 4, 0, "text end");
}

}  // namespace
}  // namespace vl::ui
