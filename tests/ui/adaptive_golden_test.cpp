// Whole large screens of the adaptive layout held to pictures inspected by eye
// (tests/ui/golden/adaptive_*.png, redrawn on purpose by make_adaptive_golden.py
// and decoded for this test by fixtures/adaptive_expect.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/sample_file.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

struct Screen {
    const char* name;
    Page page;
    bool modern;
};
constexpr Screen screens[] = {
    {"adaptive_module_browser_plain", page_load_module, false},
    {"adaptive_module_browser_modern", page_load_module, true},
    {"adaptive_sample_page_plain", page_samples, false},
    {"adaptive_sample_page_modern", page_samples, true},
    {"adaptive_envelope_page_plain", page_instrument_volume, false},
    {"adaptive_envelope_page_modern", page_instrument_volume, true},
};

Canvas draw(const Screen& s) {
    PatternEditor editor;
    State state;
    state.page = s.page;
    state.modern = s.modern;
    for (int i = 0; i < 60; ++i) state.file_names.push_back("tune_" + std::to_string(i) + ".it");
    state.file_cursor = 12;
    state.directory_names = {"..", "chiptunes", "demos", "samples"};
    state.directory_cursor = 1;
    state.place_names = {"C:\\", "D:\\", "Music"};
    state.module_search = "tune";
    state.module_filename = "tune_12.it";
    state.module_directory_edit = "C:\\music";
    auto song = std::make_shared<VlSong>();
    song->title = "Adaptive";
    song->samples.push_back(
        SampleFile::load(test::read_file(test::corpus_dir() / "samples" / "wav" / "alsa-utils__Front_Left.wav")));
    for (int i = 0; i < 3; ++i) {
        song->instruments.push_back(default_instrument_record());
        const std::string name = "Instrument " + std::to_string(i + 1);
        std::copy(name.begin(), name.end(), song->instruments.back().begin() + 32);
    }
    state.instrument = 1;
    Canvas c;
    c.size(1300, 850);
    c.render(state, editor, song.get());
    return c;
}

// The same screens held to their recipes, so that the pictures are not their own judge. The
// canvas is 162 x 106 cells: S = 82 extra columns, E = 56 extra rows, T3 = 27, T23 = 54.
TEST(AdaptiveGolden, LargeScreensFollowTheirRecipes) {
    constexpr int cols = 162, rows = 106, T3 = 27, T23 = 54;
    const auto corner = [](const Canvas& c, int col, int row, unsigned glyph, unsigned attr) {
        EXPECT_EQ(test::char_at(c, col, row), glyph) << col << "," << row;
        EXPECT_EQ(test::attr_at(c, col, row), attr) << col << "," << row;
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        const Canvas c = draw(s);
        ASSERT_EQ(c.columns(), cols);
        ASSERT_EQ(c.rows(), rows);
        EXPECT_EQ(c.adaptive_active, s.page != page_samples);
        if (s.page == page_load_module) {
            // The divider on row 11 reaches both ends of the wide canvas.
            corner(c, 1, 11, 154, 33);
            corner(c, cols - 2, 11, 154, 33);
            // File list box (style 27) from 2,12 to T23 + 41, rows - 11; entry k on row 13 + k,
            // the cursor entry (12) in attribute 48.
            corner(c, 2, 12, 0x99, 0x21);
            corner(c, T23 + 41, rows - 11, 0x96, 0x23);
            EXPECT_EQ(test::screen_text(c, 3, 13, 9), "tune_0.it");
            EXPECT_EQ(test::attr_at(c, 3, 13), 2u);
            EXPECT_EQ(test::screen_text(c, 3, 25, 10), "tune_12.it");
            EXPECT_EQ(test::attr_at(c, 3, 25), 48u);
            EXPECT_EQ(test::screen_text(c, 3, 13 + 59, 10), "tune_59.it");
            // Directory list from T23 + 43, 12 to cols - 24, rows - 21; place list from
            // cols - 22 with its right edge at cols - 3 (modern) or cols - 13 (plain).
            corner(c, T23 + 43, 12, 0x99, 0x21);
            corner(c, cols - 24, rows - 21, 0x96, 0x23);
            corner(c, cols - 22, 12, 0x99, 0x21);
            corner(c, s.modern ? cols - 3 : cols - 13, rows - 21, 0x96, 0x23);
            EXPECT_EQ(test::screen_text(c, cols - 21, 13, 3), "C:\\");
            EXPECT_EQ(test::attr_at(c, cols - 21, 13), 5u);
            // The name field on row rows - 8 from column 13.
            EXPECT_EQ(test::screen_text(c, 13, rows - 8, 10), "tune_12.it");
            if (s.modern) {
                // The search field over the copied area: its text in attribute 6 from
                // T23 + 50 and the caret after the four characters.
                EXPECT_EQ(test::screen_text(c, T23 + 50, rows - 18, 4), "tune");
                EXPECT_EQ(test::attr_at(c, T23 + 50, rows - 18), 6u);
                corner(c, T23 + 54, rows - 18, 32, 96);
            } else {
                corner(c, 12, rows - 9, 0x99, 0x21);  // the name field's box keeps its glyphs
                corner(c, cols - 3, rows - 7, 0x96, 0x23);
            }
        } else if (s.page == page_instrument_volume) {
            // Instrument list: box from 4,12 to T3 + 30, rows - 2; instrument k + 1 on row 13 + k
            // with its two-digit number at column 2 and its name at column 5, the current
            // instrument (index 1) in attribute 48; a number past the song's instruments has an
            // empty name.
            corner(c, 4, 12, 0x99, 0x21);
            corner(c, T3 + 30, rows - 2, 0x96, 0x23);
            EXPECT_EQ(test::screen_text(c, 2, 13, 2), "01");
            EXPECT_EQ(test::screen_text(c, 5, 13, 13), "Instrument 1 ");
            EXPECT_EQ(test::attr_at(c, 5, 13), 6u);
            EXPECT_EQ(test::screen_text(c, 5, 14, 12), "Instrument 2");
            EXPECT_EQ(test::attr_at(c, 5, 14), 48u);
            EXPECT_EQ(test::screen_text(c, 2, 16, 2), "04");
            EXPECT_EQ(test::screen_text(c, 5, 16, 12), "            ");
            EXPECT_EQ(test::screen_text(c, 2, 13 + 90, 2), "91");  // min(rows - 15, 99) rows
            // The envelope box: down to rows - 17 with the modern look (104 columns right of
            // the list, more than 76), else to rows - 24.
            corner(c, T3 + 31, 17, 0x99, 0x21);
            corner(c, cols - 3, s.modern ? rows - 17 : rows - 24, 0x96, 0x23);
            if (s.modern) {
                EXPECT_EQ(test::screen_text(c, T3 + 32, rows - 16, 38), "Drag point / Alt: curve / Ctrl-Z: undo");
                EXPECT_EQ(test::attr_at(c, T3 + 32, rows - 16), 33u);
            }
        } else {
            // The sample list: box from 4,12; sample s + 1 on row 13 + s with its number at
            // column 2 in attribute 32, its name from column 5 in attribute 48 for the current
            // sample (0), else 6.
            corner(c, 4, 12, 0x99, 0x21);
            for (int k = 0; k < 8; ++k) {
                char number[3];
                std::snprintf(number, sizeof number, "%02d", k + 1);
                EXPECT_EQ(test::screen_text(c, 2, 13 + k, 2), number);
                EXPECT_EQ(test::attr_at(c, 2, 13 + k), 32u);
                EXPECT_EQ(test::attr_at(c, 6, 13 + k), k == 0 ? 48u : 6u);
            }
            // The name field has the focus (0) with the text cursor on its first character.
            EXPECT_EQ(test::attr_at(c, 5, 13), 3u);
        }
    }
}

TEST(AdaptiveGolden, LargeScreensMatchTheInspectedPictures) {
    const char* write_to = std::getenv("VL_UI_WRITE_ADAPTIVE");
    for (const Screen& s : screens) {
        const Canvas c = draw(s);
        if (write_to) {
            std::ofstream f(std::string(write_to) + "/" + s.name + ".rgb", std::ios::binary);
            const uint32_t size[2] = {uint32_t(c.width), uint32_t(c.height)};
            f.write(reinterpret_cast<const char*>(size), sizeof size);
            for (uint32_t p : c.pixels) {
                const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
                f.write(rgb, 3);
            }
            continue;
        }
        const auto golden = test::read_file(test::ui_data((std::string(s.name) + ".rgb").c_str()));
        ASSERT_EQ(golden.size(), 8u + std::size_t(c.width) * c.height * 3) << s.name;
        int differences = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::size_t i = 8 + (std::size_t(y) * c.width + x) * 3;
                const uint32_t want = uint32_t(golden[i]) << 16 | uint32_t(golden[i + 1]) << 8 | golden[i + 2];
                if (test::pixel_at(c, x, y) != want && ++differences <= 3)
                    ADD_FAILURE() << s.name << " pixel " << x << "," << y;
            }
        EXPECT_EQ(differences, 0) << s.name;
    }
    if (write_to) GTEST_SKIP() << "pictures written to " << write_to;
}

}  // namespace
}  // namespace vl::ui
