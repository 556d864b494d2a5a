// Thumb bars in both looks, the Order List page and the Song Variables page,
// read back from the cells (and pixels for the modern bar).
#include <gtest/gtest.h>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::string read_back(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

Canvas marked_canvas() {
    Canvas c;
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, 0xB1, 0x4E);
    return c;
}

struct Knob {
    int col;
    unsigned glyph, second;  // second 0: no second cell
};

// Where the plain knob lands: pixel p = width * value * 8 / max + 1, or value + 1.
TEST(ThumbBar, PlainKnobAndValue) {
    struct Case {
        unsigned value, max;
        int width;
        int cells;
        Knob knob;
        const char* shown;
    } cases[] = {
        {200, 128, 16, 17, {16, 156, 0}, "200"},   // past the end: knob in the last cell
        {94, 224, 32, 33, {13, 159, 164}, "094"},  // p = 108: 13 cells and 4 pixels in
        {0, 128, 16, 17, {0, 156, 0}, "000"},
        {32, 64, -1, 9, {4, 156, 0}, "032"},       // one pixel per unit: p = 33
        {64, 64, -1, 9, {8, 156, 0}, "064"},
        {5, 0, 4, 5, {0, 156, 0}, "005"},          // no range: knob at the start
        {1, 64, -1, 9, {0, 157, 0}, "001"},        // p = 2: one cell
        {2, 64, -1, 9, {0, 158, 163}, "002"},      // p = 3: the knob reaches the next cell
    };
    for (const Case& k : cases) {
        Canvas c = marked_canvas();
        c.thumb(10, 20, k.value, k.max, k.width, 3);
        for (int i = 0; i < k.cells; ++i) {
            const bool knob = i == k.knob.col || (k.knob.second && i == k.knob.col + 1);
            if (knob) continue;
            EXPECT_EQ(test::char_at(c, 10 + i, 20), 0u) << k.value << " cell " << i;
            EXPECT_EQ(test::attr_at(c, 10 + i, 20), 3u) << k.value << " cell " << i;
        }
        EXPECT_EQ(test::char_at(c, 10 + k.knob.col, 20), k.knob.glyph) << k.value;
        EXPECT_EQ(test::attr_at(c, 10 + k.knob.col, 20), 3u) << k.value;
        if (k.knob.second) {
            EXPECT_EQ(test::char_at(c, 11 + k.knob.col, 20), k.knob.second) << k.value;
        }
        EXPECT_EQ(test::char_at(c, 10 + k.cells, 20), 0xB1u) << k.value;  // a gap before the value
        EXPECT_EQ(read_back(c, 11 + k.cells, 20, 3), k.shown) << k.value;
        EXPECT_EQ(test::attr_at(c, 11 + k.cells, 20), 0x21u) << k.value;
    }
}

TEST(ThumbBar, ModernTrackAndKnobOnPixels) {
    struct Case {
        unsigned value, max;
        int width, length, knob, style;
        uint32_t text_attr;
    } cases[] = {
        {200, 128, 16, 128, 128, 2, 0x21},  // value clamped: knob at the end of the track
        {94, 224, 32, 256, 107, 3, 0x23},   // 94 x 256 / 224
        {32, 64, -1, 64, 32, 2, 0x21},
        {7, 0, 4, 32, 0, 2, 0x21},
    };
    for (const Case& k : cases) {
        Canvas c = marked_canvas();
        c.modern = true;
        c.modern_palette = palette_presets[0].colours;
        c.thumb(5, 10, k.value, k.max, k.width, unsigned(k.style));
        const int x = 40, y = 80;
        EXPECT_EQ(test::char_at(c, 5, 10), uint32_t(' '));
        EXPECT_EQ(test::attr_at(c, 5, 10), 0x20u);
        // The track: top line colour 1, bottom line colour 3, black between; ends at x + L + 4.
        const int probe = k.knob > 10 ? x + 2 : x + k.length;
        EXPECT_EQ(test::pixel_at(c, probe, y + 2), c.color(1)) << k.value;
        EXPECT_EQ(test::pixel_at(c, probe, y + 4), c.color(0)) << k.value;
        EXPECT_EQ(test::pixel_at(c, probe, y + 6), c.color(3)) << k.value;
        // The knob: five pixels wide, light top-left, dark bottom-right, colour 2 inside.
        const int kx = x + k.knob;
        EXPECT_EQ(test::pixel_at(c, kx + 2, y + 3), c.color(2)) << k.value;
        EXPECT_EQ(test::pixel_at(c, kx, y + 3), c.color(3)) << k.value;
        EXPECT_EQ(test::pixel_at(c, kx + 4, y + 3), c.color(1)) << k.value;
        EXPECT_EQ(test::pixel_at(c, kx + 2, y + 7), c.color(1)) << k.value;
        if (k.knob + 5 <= k.length + 4) {
            EXPECT_EQ(test::pixel_at(c, kx + 5, y + 3), c.color(0)) << k.value;
        }
        const int cells = k.width >= 0 ? k.width + 1 : int(k.max + 15) / 8;
        EXPECT_EQ(test::attr_at(c, 6 + cells, 10), k.text_attr) << k.value;
    }
}

TEST(ThumbBar, HugeRangesStayOnTheCanvas) {
    for (bool modern : {false, true}) {
        Canvas c = marked_canvas();
        c.modern = modern;
        c.thumb(0, 5, 4000000000u, 4000000000u, -1, 2);
        c.thumb(0, 6, 7, 9, 2000000000, 2);
        for (int col = 0; col < 80; ++col) {
            EXPECT_EQ(test::char_at(c, col, 5), modern ? uint32_t(' ') : 0u) << col;
            EXPECT_EQ(test::char_at(c, col, 6), modern ? uint32_t(' ') : 0u) << col;
        }
    }
}

VlSong order_song() {
    VlSong song;
    song.orders = {1, 254, 7};
    song.header[64 + 0] = 164;  // muted, pan 36
    song.header[64 + 1] = 100;  // surround
    song.header[64 + 2] = 32;
    song.header[64 + 3] = 80;   // neither a pan nor a mark: nothing
    song.header[64 + 33] = 0;
    song.header[128 + 0] = 48;
    song.header[128 + 1] = 65;
    song.header[128 + 33] = 64;
    return song;
}

TEST(OrderList, EntriesMarkersAndCursor) {
    const VlSong song = order_song();
    State state;
    state.orders.focus = 10;
    state.order_cursor = 2;
    state.order_digit = 1;
    Canvas c = marked_canvas();
    c.orders(state, &song);
    EXPECT_EQ(read_back(c, 6, 15, 3), "001");
    EXPECT_EQ(read_back(c, 6, 16, 3), "+++");
    EXPECT_EQ(read_back(c, 6, 17, 3), "007");
    for (int r = 18; r <= 46; ++r) EXPECT_EQ(read_back(c, 6, r, 3), "---") << r;
    EXPECT_EQ(test::attr_at(c, 6, 15), 2u);
    EXPECT_EQ(read_back(c, 2, 15, 3), "000");
    EXPECT_EQ(read_back(c, 2, 46, 3), "031");
    // The cursor digit.
    EXPECT_EQ(test::char_at(c, 7, 17), uint32_t('0'));
    EXPECT_EQ(test::attr_at(c, 7, 17), 0x30u);
    EXPECT_EQ(test::attr_at(c, 6, 17), 2u);
    // The audible order is marked only while the song plays.
    state.audible_order = 1;
    state.play_mode = 1;
    c.orders(state, &song);
    EXPECT_EQ(test::attr_at(c, 2, 16), 0x20u);
    state.play_mode = 2;
    c.orders(state, &song);
    EXPECT_EQ(test::attr_at(c, 2, 16), 0x23u);
    EXPECT_EQ(test::attr_at(c, 2, 15), 0x20u);
    // Scrolled: the first row shows the top entry.
    state.orders.top = 2;
    c.orders(state, &song);
    EXPECT_EQ(read_back(c, 2, 15, 3), "002");
    EXPECT_EQ(read_back(c, 6, 15, 3), "007");
    EXPECT_EQ(read_back(c, 6, 16, 3), "---");
}

TEST(OrderList, PanningColumns) {
    const VlSong song = order_song();
    State state;
    state.orders.focus = 11 + 33;
    Canvas c = marked_canvas();
    c.orders(state, &song);
    EXPECT_EQ(read_back(c, 20, 15, 10), "Channel 01");
    EXPECT_EQ(read_back(c, 54, 15, 10), "Channel 33");
    EXPECT_EQ(read_back(c, 54, 16, 10), "Channel 34");
    EXPECT_EQ(test::attr_at(c, 54, 16), 0x23u);  // focused in the pan view
    EXPECT_EQ(test::attr_at(c, 54, 15), 0x20u);
    EXPECT_EQ(read_back(c, 31, 15, 7), "  Muted");
    EXPECT_EQ(test::attr_at(c, 31, 15), 5u);
    EXPECT_EQ(read_back(c, 31, 16, 8), "Surround");
    EXPECT_EQ(read_back(c, 41, 17, 3), "032");
    EXPECT_EQ(test::char_at(c, 35, 17), 156u);
    EXPECT_EQ(read_back(c, 31, 18, 12), read_back(marked_canvas(), 31, 18, 12));  // pan 80: nothing
    EXPECT_EQ(test::char_at(c, 65, 16), 156u);                                   // channel 34 at pan 0
    EXPECT_EQ(test::attr_at(c, 65, 16), 3u);                                     // focused knob
    EXPECT_EQ(read_back(c, 75, 17, 3), "000");

    // Without a song every slider shows the middle.
    Canvas d = marked_canvas();
    d.orders(state, nullptr);
    EXPECT_EQ(read_back(d, 41, 15, 3), "032");
    EXPECT_EQ(read_back(d, 6, 15, 3), "---");
}

TEST(OrderList, VolumeView) {
    const VlSong song = order_song();
    State state;
    state.order_list_variant = true;
    state.orders.focus = 11;
    Canvas c = marked_canvas();
    c.layout(6);
    c.orders(state, &song);
    EXPECT_EQ(read_back(c, 22, 11, 37), " Order List and Channel Volume (F11) ");
    for (int col : {30, 64}) {
        EXPECT_EQ(test::char_at(c, col, 14), 146u);
        EXPECT_EQ(test::attr_at(c, col, 14), 0x23u);
        EXPECT_EQ(read_back(c, col + 1, 14, 9), " Volumes ");
        EXPECT_EQ(test::attr_at(c, col + 1, 14), 0x30u);
        EXPECT_EQ(test::char_at(c, col + 10, 14), 145u);
    }
    EXPECT_EQ(test::attr_at(c, 20, 15), 0x20u);  // not highlighted in this view
    EXPECT_EQ(read_back(c, 41, 15, 3), "048");
    EXPECT_EQ(test::attr_at(c, 37, 15), 3u);     // focused knob at 49 pixels: cell 6
    EXPECT_EQ(test::char_at(c, 37, 15), 156u);
    EXPECT_NE(read_back(c, 41, 16, 3), "065");   // above 64: no slider
    EXPECT_EQ(read_back(c, 75, 16, 3), "064");

    Canvas d = marked_canvas();
    d.orders(state, nullptr);
    EXPECT_EQ(read_back(d, 41, 15, 3), "064");
}

TEST(OrderList, ValueEntryShowsFourCharacters) {
    State state;
    state.orders.entry_open = 1;
    for (auto [typed, shown, cursor] : {std::tuple{"12", "12  ", 46}, std::tuple{"1234", "1234", 47},
                                        std::tuple{"123456", "1234", 47}, std::tuple{"", "    ", 44}}) {
        state.orders.entry_text = typed;
        Canvas c = marked_canvas();
        c.orders(state, nullptr);
        EXPECT_EQ(read_back(c, 32, 26, 11), "Enter Value");
        std::string expected = shown;
        expected[std::size_t(cursor - 44)] = ' ';
        EXPECT_EQ(read_back(c, 44, 26, 4), expected) << typed;
        EXPECT_EQ(test::attr_at(c, cursor, 26), 0x30u) << typed;
        for (int col = 44; col < 48; ++col) {
            if (col != cursor) {
                EXPECT_EQ(test::attr_at(c, col, 26), 2u) << typed;
            }
        }
    }
}

TEST(SongVariables, DefaultsWithoutASong) {
    State state;
    state.variables.focus = 99;
    Canvas c = marked_canvas();
    c.layout(7);
    c.variables(state, nullptr);
    EXPECT_EQ(read_back(c, 17, 26, 3), "Off");
    EXPECT_EQ(read_back(c, 17, 27, 3), "Off");
    EXPECT_EQ(test::attr_at(c, 17, 26), 2u);
    EXPECT_EQ(read_back(c, 51, 19, 3), "000");  // tempo 0 shown as it is
    EXPECT_EQ(test::char_at(c, 17, 19), 156u);  // the slider at its start
    EXPECT_EQ(test::char_at(c, 17, 23), 156u);
    EXPECT_EQ(read_back(c, 35, 23, 3), "000");
    // Exactly the buttons that stand for a clear bit are pressed.
    for (const VariableControl& v : variable_controls) {
        if (v.kind != variable_button) continue;
        const int style = v.id != 31 && v.max == 0 ? 9 : 8;
        EXPECT_EQ(test::char_at(c, v.x1, v.y1), vga_boxes[std::size_t(style)][0][0].glyph) << v.label;
        EXPECT_EQ(test::attr_at(c, v.x1, v.y1), vga_boxes[std::size_t(style)][0][0].attribute) << v.label;
        EXPECT_EQ(read_back(c, v.x1 + 1, v.y1 + 1, int(std::string(v.label).size())), v.label);
    }
    EXPECT_EQ(read_back(c, 32, 30, 8), " Samples");
    EXPECT_EQ(read_back(c, 32, 33, 5), " Mono");
    EXPECT_EQ(read_back(c, 32, 36, 6), " Amiga");
}

TEST(SongVariables, SongValuesFocusAndEntry) {
    VlSong song;
    song.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    song.header[51] = 125;
    song.header[50] = 6;
    song.header[48] = 128;
    song.header[44] = 16 | 4 | 1;  // old effects, instruments, stereo
    State state;
    state.variables.focus = 14;
    Canvas c = marked_canvas();
    c.layout(7);
    c.variables(state, &song);
    EXPECT_EQ(read_back(c, 17, 16, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(test::char_at(c, 42, 16), uint32_t(' '));
    EXPECT_EQ(test::attr_at(c, 42, 16), 0x30u);
    // Tempo 125 over 31..255: 94 of 224, knob pixel 108.
    EXPECT_EQ(read_back(c, 51, 19, 3), "125");
    EXPECT_EQ(test::char_at(c, 30, 19), 159u);
    EXPECT_EQ(test::char_at(c, 31, 19), 164u);
    EXPECT_EQ(read_back(c, 51, 20, 3), "006");
    EXPECT_EQ(read_back(c, 35, 23, 3), "128");
    EXPECT_EQ(test::char_at(c, 33, 23), 156u);  // 129 pixels: the last of 17 cells
    EXPECT_EQ(read_back(c, 17, 26, 2), "On");
    EXPECT_EQ(read_back(c, 17, 27, 3), "Off");
    EXPECT_EQ(test::char_at(c, 16, 29), vga_boxes[9][0][0].glyph);  // Instruments pressed
    EXPECT_EQ(test::char_at(c, 31, 29), vga_boxes[8][0][0].glyph);
    EXPECT_EQ(test::char_at(c, 16, 32), vga_boxes[9][0][0].glyph);  // Stereo pressed
    EXPECT_EQ(test::char_at(c, 31, 35), vga_boxes[9][0][0].glyph);  // Amiga pressed
    EXPECT_EQ(test::char_at(c, 27, 46), vga_boxes[8][0][0].glyph);  // save is never pressed

    state.variables.focus = 20;
    c.variables(state, &song);
    EXPECT_EQ(test::attr_at(c, 17, 26), 0x30u);
    EXPECT_EQ(test::attr_at(c, 42, 16), 2u);
    state.variables.focus = 25;
    c.variables(state, &song);
    EXPECT_EQ(test::attr_at(c, 32, 33), 0x23u);
    EXPECT_EQ(test::attr_at(c, 32, 30), 0x20u);
    state.variables.focus = 15;
    c.variables(state, &song);
    EXPECT_EQ(test::attr_at(c, 30, 19), 3u);

    state.directories = {"C:\\MODS", "C:\\SAMPLES", "C:\\INSTR"};
    state.variables.focus = 29;
    c.variables(state, &song);
    EXPECT_EQ(read_back(c, 13, 42, 7), "C:\\MODS");
    EXPECT_EQ(read_back(c, 13, 43, 10), "C:\\SAMPLES");
    EXPECT_EQ(test::attr_at(c, 23, 43), 0x30u);

    state.variables.entry_open = 1;
    state.variables.entry_text = "1234";
    c.variables(state, &song);
    EXPECT_EQ(read_back(c, 44, 26, 3), "123");
    EXPECT_EQ(test::attr_at(c, 47, 26), 0x30u);
}

}  // namespace
}  // namespace vl::ui
