// Page and dialog frames against the step lists written from the documented
// layout (fixtures/frames_expect.py): every cell's character and attribute of
// every kind, replayed here on a plain grid with the box styles and the
// screen text encoding.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "canvas_support.hpp"

namespace vl::ui {
namespace {

// What a to e mean depends on op. A box has its left, top, right and bottom cells and its style, a
// label has column, row and attribute with its text in bytes, and a caption uses only the bytes.
struct Expected {
    std::string op;
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    std::vector<uint8_t> bytes;
};

// Each line starts with the kind and the operation. Steps are kept in file order within a kind,
// which matters because later steps draw over earlier ones.
std::map<int, std::vector<Expected>> load_steps() {
    std::map<int, std::vector<Expected>> steps;
    std::ifstream in(test::ui_data("frames.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int kind;
        Expected e;
        std::string hex;
        s >> kind >> e.op;
        if (e.op == "box") s >> e.a >> e.b >> e.c >> e.d >> e.e;
        else if (e.op == "label") s >> e.a >> e.b >> e.c >> hex;
        else s >> hex;
        e.bytes = test::hex_bytes(hex);
        steps[kind].push_back(e);
    }
    return steps;
}

// The file is read on the first call and kept for the rest of the run, so all tests share one
// table that nobody may change.
const std::map<int, std::vector<Expected>>& steps() {
    static const auto table = load_steps();
    return table;
}

// Character and attribute per cell, replayed from the expected steps.
struct Grid {
    int cols, rows, origin_col, origin_row;
    std::vector<uint32_t> ch;
    std::vector<uint32_t> attr;
    // The grid starts as a copy of the canvas, cells and origin alike. It must therefore be made
    // after the marker and the origin are set and before layout draws, or the expected cells would
    // start from the wrong state.
    Grid(const Canvas& c) : cols(c.columns()), rows(c.rows()), origin_col(c.origin_col), origin_row(c.origin_row),
                            ch(c.characters.begin(), c.characters.end()), attr(c.attributes.begin(), c.attributes.end()) {}
    // Coordinates are shifted by the origin unless absolute is set. Cells outside the canvas are
    // dropped silently, so a step may reach over the edge.
    void put(int col, int row, uint32_t g, uint32_t a, bool absolute = false) {
        if (!absolute) {
            col += origin_col;
            row += origin_row;
        }
        if (col < 0 || row < 0 || col >= cols || row >= rows) return;
        ch[std::size_t(row) * cols + col] = g;
        attr[std::size_t(row) * cols + col] = a;
    }
    void box(int x1, int y1, int x2, int y2, int style) {
        bool absolute = false;
        // Only this exact rectangle in style 4 is the page background. It is stretched to the real
        // canvas size and ignores the origin; any other box keeps its size and moves with the
        // origin.
        if (x1 == 0 && y1 == 0 && x2 == 79 && y2 == 49 && style == 4) {
            x2 = cols - 1;
            y2 = rows - 1;
            absolute = true;
        }
        for (int r = y1; r <= y2; ++r)
            for (int c = x1; c <= x2; ++c) {
                // The style table is indexed by row part and then column part, with 0 for the
                // first, 1 for the middle and 2 for the last. The first is tested before the last,
                // so a box one row high is drawn with its top row.
                const auto& cell = vga_boxes[std::size_t(style)][r == y1 ? 0 : r == y2 ? 2 : 1][c == x1 ? 0 : c == x2 ? 2 : 1];
                put(c, r, cell.glyph, cell.attribute, absolute);
            }
    }
    // Byte 13 goes back to the starting column one row down, 0xFE takes the next byte as the
    // attribute, and 0xFF takes a count and a character. Thus 0xFF 3 x draws xxx. The codes must
    // come with all their operands, as the loop reads them without looking for the end.
    void label(int col, int row, unsigned a, const std::vector<uint8_t>& b) {
        int c = col;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (b[i] == 13) {
                c = col;
                ++row;
            } else if (b[i] == 0xFE) {
                a = b[++i];
            } else if (b[i] == 0xFF) {
                for (unsigned k = 0; k < b[i + 1]; ++k) put(c++, row, b[i + 2], a);
                i += 2;
            } else {
                put(c++, row, b[i], a);
            }
        }
    }
    // The caption is centred on the full canvas width but follows the origin downwards. On 128
    // columns a four-letter name starts at (128 - 2 - 4) / 2 + 1 = 62 whatever the column origin.
    // The divider goes first, as the name and its two blanks replace part of it.
    void caption(const std::vector<uint8_t>& name) {
        for (int c = 1; c <= cols - 2; ++c) put(c, 11 + origin_row, 154, 0x21, true);
        const int start = (cols - 2 - int(name.size())) / 2 + 1;
        put(start, 11 + origin_row, ' ', 0x20, true);
        for (std::size_t i = 0; i < name.size(); ++i) put(start + 1 + int(i), 11 + origin_row, name[i], 0x20, true);
        put(start + 1 + int(name.size()), 11 + origin_row, ' ', 0x20, true);
    }
    // A kind without steps throws here, so the caller should check that it is present first.
    void replay(int kind) {
        for (const Expected& e : steps().at(kind)) {
            if (e.op == "box") box(e.a, e.b, e.c, e.d, e.e);
            else if (e.op == "label") label(e.a, e.b, unsigned(e.c), e.bytes);
            else caption(e.bytes);
        }
    }
};

// A canvas whose every cell holds a marker, so that untouched cells show.
Canvas marked_canvas(int w = 640, int h = 400) {
    Canvas c;
    c.size(w, h);
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, 0xB1, 0x4E);
    return c;
}

// Returns the first differing cell in reading order, or an empty string when all agree. The tests
// compare with the empty string so that a failure prints the cell itself.
std::string first_difference(const Canvas& c, const Grid& g) {
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) {
            const std::size_t i = std::size_t(r) * c.columns() + col;
            if (c.characters[i] != g.ch[i] || c.attributes[i] != g.attr[i]) {
                std::ostringstream s;
                // The hexadecimal setting stays on in the stream, so it is switched back to
                // decimal before the expected character.
                s << "cell " << col << "," << r << ": drawn " << c.characters[i] << "/0x" << std::hex
                  << c.attributes[i] << ", expected " << std::dec << g.ch[i] << "/0x" << std::hex << g.attr[i];
                return s.str();
            }
        }
    return "";
}

// The kinds that have a frame: 0 to 24 without 19, and 100 to 146 without 145. Both gaps are
// checked to draw nothing in the next test but one.
std::vector<int> frame_kinds() {
    std::vector<int> kinds;
    for (int k = 0; k <= 24; ++k)
        if (k != 19) kinds.push_back(k);
    for (int k = 100; k <= 146; ++k)
        if (k != 145) kinds.push_back(k);
    return kinds;
}

TEST(Frames, EveryKindDrawsItsStepsCellByCell) {
    for (int kind : frame_kinds()) {
        ASSERT_TRUE(steps().count(kind)) << "no expected steps for kind " << kind;
        Canvas c = marked_canvas();
        // Both sides start from the same marked cells, so a cell that layout draws without a
        // matching step also shows up as a difference.
        Grid g(c);
        g.replay(kind);
        c.layout(kind);
        EXPECT_EQ(first_difference(c, g), "") << "kind " << kind;
    }
}

TEST(Frames, KindsWithoutFrameLeaveTheCanvasUnchanged) {
    for (int kind : {19, 25, 26, 27, 28, 50, 99, 145, 147, 200, -1, -100}) {
        Canvas c = marked_canvas();
        const Canvas before = c;
        c.layout(kind);
        EXPECT_EQ(c.pixels, before.pixels) << kind;
        EXPECT_EQ(c.characters, before.characters) << kind;
        EXPECT_EQ(c.attributes, before.attributes) << kind;
    }
}

// Pixels are compared as well as cells, so the two kinds must look the same and not merely hold
// the same characters.
TEST(Frames, RepeatedDialogKindsMatchTheirOriginals) {
    for (auto [copy, original] : {std::pair{119, 101}, std::pair{144, 134}}) {
        Canvas a = marked_canvas(), b = marked_canvas();
        a.layout(copy);
        b.layout(original);
        EXPECT_EQ(a.pixels, b.pixels) << copy;
        EXPECT_EQ(a.characters, b.characters) << copy;
        EXPECT_EQ(a.attributes, b.attributes) << copy;
    }
}

// The cells in which two kinds' frames differ, as a bounding rectangle.
std::array<int, 4> difference_bounds(int k1, int k2) {
    Canvas a = marked_canvas(), b = marked_canvas();
    a.layout(k1);
    b.layout(k2);
    // The start values lie beyond the 80 by 50 grid on either side, so the first difference sets
    // all four bounds. Two equal frames return them unchanged as 99, 99, -1, -1.
    std::array<int, 4> box{99, 99, -1, -1};
    for (int r = 0; r < a.rows(); ++r)
        for (int col = 0; col < a.columns(); ++col)
            if (test::char_at(a, col, r) != test::char_at(b, col, r) || test::attr_at(a, col, r) != test::attr_at(b, col, r)) {
                box = {std::min(box[0], col), std::min(box[1], r), std::max(box[2], col), std::max(box[3], r)};
            }
    return box;
}

TEST(Frames, RelatedFramesDifferOnlyWhereTheyShould) {
    // 102 differs from 101 in the field box only: rows 29..31 between its two widths.
    EXPECT_EQ(difference_bounds(101, 102), (std::array<int, 4>{25, 29, 52, 31}));
    // Save Module adds the format buttons; the browsers differ in their captions.
    const auto save = difference_bounds(9, 10);
    EXPECT_EQ(save[1], 11);  // the caption
    EXPECT_EQ(save[3], 23);
    EXPECT_EQ(difference_bounds(20, 21)[1], 11);
    EXPECT_EQ(difference_bounds(20, 21)[3], 11);
    EXPECT_EQ(difference_bounds(22, 23)[3], 11);
}

// The cell left of the corner must still hold the marker, which pins the window's left edge
// exactly and not just the presence of a corner glyph.
TEST(Frames, TemplateWindowsStartWhereDocumented) {
    // M windows start at column 25, Q and Y windows at 26; all end at 54.
    for (auto [kind, left] : {std::pair{106, 25}, std::pair{133, 25}, std::pair{121, 26}, std::pair{120, 26}}) {
        Canvas c = marked_canvas();
        c.layout(kind);
        EXPECT_EQ(test::char_at(c, left, 25), vga_boxes[3][0][0].glyph) << kind;
        EXPECT_EQ(test::char_at(c, left - 1, 25), 0xB1u) << kind;
        EXPECT_EQ(test::char_at(c, 54, 25), vga_boxes[3][0][2].glyph) << kind;
    }
    // 120 and 123 ask the same question with different buttons.
    Canvas yes = marked_canvas(), ok = marked_canvas();
    yes.layout(120);
    ok.layout(123);
    // In 120 a button's corner stands at this cell, while in 123 the same cell shows the plain
    // inside of the window, since its button sits elsewhere.
    EXPECT_EQ(test::char_at(yes, 29, 29), vga_boxes[8][0][0].glyph);
    EXPECT_EQ(test::char_at(ok, 29, 29), vga_boxes[3][1][1].glyph);
    EXPECT_EQ(test::char_at(yes, 33, 30), 'Y');
    EXPECT_EQ(test::char_at(ok, 34, 30), 'O');
}

TEST(Frames, SampleListValueBoxesKeepTheirLabels) {
    Canvas c = marked_canvas();
    c.layout(1);
    const struct {
        int col, row;
        const char* text;
    } labels[] = {{38, 14, "Default Volume"}, {38, 21, "Global Volume"}, {38, 37, "Vibrato Speed"},
                  {38, 44, "Vibrato Depth"},  {60, 44, "Vibrato Rate"}};
    for (const auto& l : labels)
        for (int i = 0; l.text[i]; ++i) {
            EXPECT_EQ(test::char_at(c, l.col + i, l.row), uint32_t(uint8_t(l.text[i]))) << l.text;
            EXPECT_EQ(test::attr_at(c, l.col + i, l.row), 32u) << l.text;
        }
}

// The canvas has 128 by 96 cells, so centring 80 by 50 gives the origin (128 - 80) / 2 = 24 and
// (96 - 50) / 2 = 23. The area then covers columns 24 to 103 and rows 23 to 72, and the caption
// falls on row 11 + 23 = 34.
TEST(Frames, WiderCanvasBackgroundCoversAllAndTheRestShifts) {
    for (int kind : frame_kinds()) {
        Canvas c = marked_canvas(1024, 768);
        c.origin_col = 24;
        c.origin_row = 23;
        Grid g(c);
        g.replay(kind);
        c.layout(kind);
        EXPECT_EQ(first_difference(c, g), "") << "kind " << kind;
        // A kind counts as a full page when its first step is a box in style 4. Other kinds must
        // leave every cell outside the shifted area at the marker.
        const bool full_page = steps().at(kind).front().op == "box" && steps().at(kind).front().e == 4;
        // Outside the shifted 80x50 area only the background and the caption's row draw.
        for (int r = 0; r < c.rows(); ++r)
            for (int col = 0; col < c.columns(); ++col) {
                const bool inside = col >= 24 && col < 104 && r >= 23 && r < 73;
                if (inside || r == 34) continue;
                const uint32_t expected = full_page ? vga_boxes[4][r == 0 ? 0 : r == c.rows() - 1 ? 2 : 1]
                                                                [col == 0 ? 0 : col == c.columns() - 1 ? 2 : 1].glyph
                                                    : 0xB1u;
                ASSERT_EQ(test::char_at(c, col, r), expected) << "kind " << kind << " cell " << col << "," << r;
            }
    }
}

}  // namespace
}  // namespace vl::ui
