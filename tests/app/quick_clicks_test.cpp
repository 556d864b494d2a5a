// Two quick presses of a mouse button as the system sends them to a window
// that asks for double clicks: press, release, the double click, release.
// Where a page acts on a press of that button, the second press is one more
// press: two quick right clicks on a number of the Sample List raise it by
// two and two left ones lower it by two, in every window size and skin; the
// middle button's second press takes hold of the hi-res pattern page again.
// Every message goes through the roads the window procedure calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "program_road_rig.hpp"
#include "song/vl_song.hpp"

namespace quickclicks {

namespace ui = vl::ui;
using programrig::Program;
using shellrig::Window;

struct Button {
    const char* name;
    uint32_t down, twice, up;
};
const Button left{"left", vl::mouse::wm_lbuttondown, vl::mouse::wm_lbuttondblclk, vl::mouse::wm_lbuttonup};
const Button right{"right", vl::mouse::wm_rbuttondown, vl::mouse::wm_rbuttondblclk, vl::mouse::wm_rbuttonup};
const Button middle{"middle", vl::mouse::wm_mbuttondown, vl::mouse::wm_mbuttondblclk, vl::mouse::wm_mbuttonup};

// Two quick presses of `b` on canvas cell `cell`.
void quick_pair(Program& p, const Button& b, std::pair<int, int> cell) {
    for (const uint32_t message : {b.down, b.up, b.twice, b.up}) p.t.mouse_at(message, cell.first, cell.second);
}

std::string seven_digits(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%07u", value);
    return text;
}

// The Sample List's C5 speed field: a left press lowers it by one, a right
// press raises it by one (the help's "Click a number" line).
TEST(QuickClicks, BothPressesOfAPairOnASampleListNumberCount) {
    struct Case {
        const Button& button;
        int step;
    };
    for (const Window& w : shellrig::windows)
        for (const Case& c : {Case{left, -1}, Case{right, 1}}) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.button.name + " button");
            Program p;
            p.window(w);
            vl::VlSample sample;
            sample.header = vl::default_sample_header();  // C5 speed 8363
            p.t.rig.editor.song->samples = {sample};
            p.t.key(0x72, 0x3D);  // F3
            p.paint();
            const std::optional<std::pair<int, int>> speed = p.cell_of("0008363");
            ASSERT_TRUE(speed) << "no C5 speed drawn";
            quick_pair(p, c.button, {speed->first + 3, speed->second});
            const vl::SampleHeader& h = p.t.rig.editor.song->samples[0].header;
            const unsigned expected = unsigned(8363 + 2 * c.step);
            EXPECT_EQ(unsigned(h[60] | h[61] << 8 | h[62] << 16 | h[63] << 24), expected);
            p.paint();
            EXPECT_EQ(p.cell_of(seven_digits(expected)), speed) << "the field shows the new speed";
        }
}

// The hi-res pattern page's middle button takes hold of the pattern and pulls
// it along: a drag on the second press of a quick pair pulls it too.
TEST(QuickClicks, TheSecondMiddlePressTakesHoldOfThePatternAgain) {
    for (const Window& w : shellrig::windows) {
        if (!w.hi_res) continue;  // the pan is the hi-res look's
        SCOPED_TRACE(w.name);
        Program p;
        p.window(w);
        vl::PatternEditor& e = p.t.rig.editor;
        e.row = 10;
        p.paint();
        std::optional<std::pair<int, int>> header = p.cell_of(" Channel 01 ");
        if (!header) header = p.cell_of(" Ch 01");
        ASSERT_TRUE(header) << "channel 1 is not shown";
        const int col = header->first + 2, first_row = header->second + 1;
        // Pressed, let go, pressed again and pulled up three rows before the release.
        for (const uint32_t message : {middle.down, middle.up, middle.twice})
            p.t.mouse_at(message, col, first_row + 20);
        EXPECT_EQ(e.row, 10);
        p.t.mouse_at(vl::mouse::wm_mousemove, col, first_row + 17);
        p.t.mouse_at(middle.up, col, first_row + 17);
        EXPECT_EQ(e.row, 13);
    }
}

}  // namespace quickclicks
