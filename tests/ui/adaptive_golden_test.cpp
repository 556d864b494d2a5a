// Whole large screens of the adaptive layout held to pictures inspected by eye
// (tests/ui/golden/adaptive_*.png, redrawn on purpose by make_adaptive_golden.py
// and decoded for this test by fixtures/adaptive_expect.py).
#include <gtest/gtest.h>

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
