// Cell dumps of every page frame and of the panel and page contents drawn
// over them, held to the inspected files in tests/ui/golden/. The dumps are
// rewritten on purpose with make_frames_golden.py after a deliberate change
// and looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A readable stand-in for a glyph: ASCII as it is, the font's frame pieces as
// box drawing, the rest as code page 437.
uint32_t shown_as(uint32_t ch) {
    static const uint32_t low[32] = {0xB7,   0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                     0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                     0x25BA, 0x25C4, 0x2195, 0x203C, 0xB6,   0xA7,   0x25AC, 0x21A8,
                                     0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static const uint32_t frame[26] = {0x250C, 0x2500, 0x2510, 0x2502, 0x2502, 0x2514, 0x2500, 0x2518, 0x2598,
                                       0x259D, 0x2596, 0x2597, 0x25E3, 0x25E5, 0x250F, 0x2501, 0x2513, 0x2503,
                                       0x2503, 0x2517, 0x2501, 0x251B, 0x2598, 0x259D, 0x2596, 0x2597};
    if (ch < 32) return low[ch];
    if (ch < 127) return ch;
    if (ch == 127) return 0x2302;
    if (ch >= 0x80 && ch <= 0x99) return frame[ch - 0x80];
    if (ch < 256) return dos_glyph::high[ch - 128];
    return ch;
}

std::string dump(const Canvas& c, const std::string& title) {
    std::string out = "# " + title + "\n# cells as seen (code page 437, frame pieces as box drawing)\n";
    for (int r = 0; r < c.rows(); ++r) {
        for (int col = 0; col < c.columns(); ++col) put_utf8(out, shown_as(test::char_at(c, col, r)));
        out += '\n';
    }
    out += "# character and attribute per cell, hexadecimal\n";
    char cell[16];
    for (int r = 0; r < c.rows(); ++r) {
        for (int col = 0; col < c.columns(); ++col) {
            std::snprintf(cell, sizeof cell, "%02X%02X%s", unsigned(test::char_at(c, col, r)) & 0xFFFF,
                          unsigned(test::attr_at(c, col, r)), col + 1 < c.columns() ? " " : "");
            out += cell;
        }
        out += '\n';
    }
    return out;
}

struct Picture {
    std::string name, title;
    std::function<void(Canvas&)> draw;
};

std::vector<Picture> pictures() {
    std::vector<Picture> list;
    for (int kind = 0; kind <= 24; ++kind) {
        if (kind == 19) continue;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%02d", kind);
        list.push_back({name, "layout(" + std::to_string(kind) + ")", [kind](Canvas& c) { c.layout(kind); }});
    }
    list.push_back({"panel", "pattern page frame and top panel without a song, meters shown",
                    [](Canvas& c) {
                        State state;
                        state.meters_shown = true;
                        state.free_ram = "512 MiB";
                        state.process_ram = "40 MiB";
                        state.play_seconds = 3725;
                        state.file_label = "UNTITLED.VL";
                        c.layout(0);
                        c.header(state, 4, nullptr);
                    }});
    list.push_back({"page_06_orders", "order list page without a song, order column focused",
                    [](Canvas& c) {
                        State state;
                        c.layout(6);
                        c.orders(state, nullptr);
                    }});
    list.push_back({"page_07_variables", "song variables page without a song, song name focused",
                    [](Canvas& c) {
                        State state;
                        state.directories = {"C:\\MODULES", "C:\\SAMPLES", "C:\\INSTRUMENTS"};
                        c.layout(7);
                        c.variables(state, nullptr);
                    }});
    return list;
}

// The frames held to the rules they are drawn by, so that the dumps are not their own judge:
// the page background, the caption centred on the dotted divider of row 11, and a few boxes
// and labels of the Sample List frame.
TEST(FramesGolden, PageFramesFollowTheirTables) {
    const std::pair<int, std::string> captions[] = {
        {0, "Pattern Editor (F2)"},
        {1, "Sample List (F3)"},
        {2, "Instrument List (F4)"},
        {5, "Instrument List (F4)"},
        {6, "Order List and Panning (F11)"},
        {7, "Song Variables & Directory Configuration (F12)"},
        {8, "Help"},
        {9, "Load Module (F9)"},
        {10, "Save Module (F10)"},
        {16, "Message Editor (Shift-F9)"},
        {18, "Palette Configuration (Ctrl-F12)"},
        {20, "Load Sample"},
        {21, "Sample Library (Ctrl-F3)"},
        {22, "Load Instrument"},
        {23, "Instrument Library (Ctrl-F4)"},
        {24, "Keyboard Information (Ctrl-F1)"},
    };
    for (const auto& [kind, caption] : captions) {
        SCOPED_TRACE(kind);
        Canvas c;
        c.layout(kind);
        // Background: box style 4 over the whole screen, which draws the top and left edges.
        EXPECT_EQ(test::char_at(c, 0, 0), 0x80u);
        EXPECT_EQ(test::attr_at(c, 0, 0), 0x23u);
        EXPECT_EQ(test::char_at(c, 0, 30), 0x83u);
        EXPECT_EQ(test::char_at(c, 79, 49), 0x20u);
        // The divider from column 1 to 78, the caption with a blank each side at
        // (78 - length) / 2 + 1 in attribute 0x20.
        EXPECT_EQ(test::char_at(c, 1, 11), 154u);
        EXPECT_EQ(test::attr_at(c, 1, 11), 0x21u);
        EXPECT_EQ(test::char_at(c, 78, 11), 154u);
        const int at = (78 - int(caption.size())) / 2 + 1;
        EXPECT_EQ(test::screen_text(c, at, 11, int(caption.size()) + 2), " " + caption + " ");
        EXPECT_EQ(test::attr_at(c, at + 1, 11), 0x20u);
        EXPECT_EQ(test::char_at(c, at - 1, 11), 154u);
    }
    Canvas c;
    c.layout(1);
    EXPECT_EQ(test::char_at(c, 4, 12), 0x99u);  // list box, style 27
    EXPECT_EQ(test::attr_at(c, 4, 12), 0x21u);
    EXPECT_EQ(test::char_at(c, 35, 48), 0x96u);
    EXPECT_EQ(test::attr_at(c, 35, 48), 0x23u);
    EXPECT_EQ(test::char_at(c, 36, 12), 0x8Bu);  // settings box, style 9
    EXPECT_EQ(test::attr_at(c, 36, 12), 0x21u);
    EXPECT_EQ(test::screen_text(c, 38, 14, 14), "Default Volume");
    EXPECT_EQ(test::attr_at(c, 38, 14), 32u);
    EXPECT_EQ(test::screen_text(c, 58, 33, 16), "Vibrato Waveform");
    EXPECT_EQ(test::screen_text(c, 55, 14, 8), "   Speed");
    EXPECT_EQ(test::screen_text(c, 57, 39, 5), "   \xBB\xBC");  // the square wave, glyphs 187 and 188
    EXPECT_EQ(test::screen_text(c, 67, 39, 7), " Random");
}

TEST(FramesGolden, CellDumpsMatchTheInspectedFiles) {
    const char* write_to = std::getenv("VL_UI_WRITE_FRAMES");
    for (const Picture& p : pictures()) {
        Canvas c;
        p.draw(c);
        const std::string text = dump(c, p.title);
        if (write_to) {
            std::ofstream(std::string(write_to) + "/" + p.name + ".txt", std::ios::binary) << text;
            continue;
        }
        const auto path = test::ui_data("golden") / (p.name + ".txt");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const std::string expected = test::read_text(path);
        if (expected == text) continue;
        std::istringstream a(expected), b(text);
        std::string la, lb;
        for (int line = 1; std::getline(a, la) && std::getline(b, lb); ++line)
            if (la != lb) {
                ADD_FAILURE() << p.name << " line " << line << ":\n  golden: " << la << "\n  drawn:  " << lb;
                break;
            }
        if (la == lb) ADD_FAILURE() << p.name << ": lengths differ";
    }
}

}  // namespace
}  // namespace vl::ui
