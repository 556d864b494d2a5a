// The mouse road's portable core: page cells on the plain, adaptive and
// hi-res layouts, dialog cells, the first filters (full-screen buttons, the
// export's Cancel, the mouse switched off), wheel steps, the end of drags
// when the capture is lost, and the start-up screen's keys and clicks.
#include <gtest/gtest.h>

#include <map>

#include "app/input/mouse_road.hpp"
#include "app/input/startup_input.hpp"

namespace {

using vl::MouseFilter;
using vl::mouse::point;
namespace ui = vl::ui;

TEST(PageCells, PlainAdaptiveAndHiResLayouts) {
    // Plain: 640 x 400 doubled into a 1280 x 800 window.
    const ui::Viewport plain = ui::Viewport::fit(1280, 800, false);
    ASSERT_EQ(plain.width, 1280);
    int col = -1, row = -1;
    EXPECT_TRUE(vl::page_cells({plain}, 100, 50, col, row));
    EXPECT_EQ(col, 6);   // 100 / 16
    EXPECT_EQ(row, 3);   // 50 / 16
    EXPECT_TRUE(vl::page_cells({plain}, 1279, 799, col, row));
    EXPECT_EQ(col, 79);
    EXPECT_EQ(row, 49);
    EXPECT_FALSE(vl::page_cells({plain}, 1280, 10, col, row));

    // Adaptive: the canvas pixel is mapped back to the 80-column page; a
    // pixel with no page pixel is no cell.
    const ui::Viewport wide = ui::Viewport::adaptive(1280, 800, 1, true);
    ASSERT_EQ(wide.canvas_width, 1280);
    vl::PageCellContext adaptive{wide};
    adaptive.source_point = [](int& x, int& y, bool sticky) {
        EXPECT_FALSE(sticky);
        if (x >= 1200) return false;
        x /= 2;
        (void)y;
        return true;
    };
    EXPECT_TRUE(vl::page_cells(adaptive, 8 * 101 + 3, 8 * 20 + 7, col, row));
    EXPECT_EQ(col, 50);
    EXPECT_EQ(row, 20);
    EXPECT_FALSE(vl::page_cells(adaptive, 1210, 10, col, row));
    // A dialog is laid out on the plain canvas: its cell is not mapped.
    adaptive.dialog_open = true;
    EXPECT_TRUE(vl::page_cells(adaptive, 8 * 101 + 3, 8 * 20 + 7, col, row));
    EXPECT_EQ(col, 101);

    // Hi-res: 12 x 20 pixel cells, image 960 x 1000 centred in 1000 x 1000.
    const ui::Viewport hi = ui::Viewport::hi_res(1000, 1000, 0, false);
    ASSERT_EQ(hi.left, 20);
    ASSERT_EQ(hi.width, 960);
    vl::PageCellContext pattern{hi, true, ui::page_pattern};
    const int cell5 = hi.left + 5 * 12;
    // Below the header (canvas row 120 and down: window y 300) the left third
    // of a character belongs to it.
    EXPECT_TRUE(vl::page_cells(pattern, cell5 + 4, 300, col, row));
    EXPECT_EQ(col, 5);
    EXPECT_EQ(row, 15);
    EXPECT_TRUE(vl::page_cells(pattern, cell5 + 3, 300, col, row));
    EXPECT_EQ(col, 4);
    // In the header, on another page, or with a dialog: no shift.
    EXPECT_TRUE(vl::page_cells(pattern, cell5 + 3, 299, col, row));
    EXPECT_EQ(col, 5);
    for (auto [page, dialog] : {std::pair{ui::page_info, false}, {ui::page_pattern, true}}) {
        vl::PageCellContext other{hi, true, page, dialog};
        EXPECT_TRUE(vl::page_cells(other, cell5 + 3, 300, col, row));
        EXPECT_EQ(col, 5);
    }
    // Cells of 8 window pixels or fewer move by 2 pixels.
    const ui::Viewport small = ui::Viewport::hi_res(1040, 650, 0, false);
    ASSERT_EQ(small.width / (small.canvas_width / 8), 8);
    vl::PageCellContext small_pattern{small, true, ui::page_pattern};
    const int y = small.top + 15 * (small.height / 50);
    EXPECT_TRUE(vl::page_cells(small_pattern, small.left + 5 * 8 + 2, y, col, row));
    EXPECT_EQ(col, 5);
    EXPECT_TRUE(vl::page_cells(small_pattern, small.left + 5 * 8 + 1, y, col, row));
    EXPECT_EQ(col, 4);
}

TEST(PageCells, DialogCellsAreCentred) {
    ui::Viewport v = ui::Viewport::adaptive(1040, 600, 1, true);
    ASSERT_EQ(v.canvas_width / 8, 130);
    ASSERT_EQ(v.canvas_height / 8, 75);
    int col = 60, row = 30;
    vl::centred_cell(v, col, row);
    EXPECT_EQ(col, 35);
    EXPECT_EQ(row, 18);
}

TEST(MouseFilters, FullScreenButtons) {
    const ui::Viewport v = ui::Viewport::fit(640, 400, false);
    vl::MouseFilterContext full{v, true};
    const auto at = [&](const vl::MouseFilterContext& c, uint32_t message, int col, int row) {
        return vl::mouse_filter(message, point(col * 8 + 4, row * 8 + 4), c);
    };
    for (int c = 0; c < 80; ++c) {
        const MouseFilter expected = c >= 68 && c <= 72   ? MouseFilter::minimise
                                     : c >= 73 && c <= 77 ? MouseFilter::restore
                                                          : MouseFilter::go_on;
        EXPECT_EQ(at(full, vl::mouse::wm_lbuttondown, c, 0), expected) << c;
        EXPECT_EQ(at(full, vl::mouse::wm_lbuttondown, c, 1), MouseFilter::go_on) << c;
    }
    vl::MouseFilterContext windowed{v};
    EXPECT_EQ(at(windowed, vl::mouse::wm_lbuttondown, 70, 0), MouseFilter::go_on);
    vl::MouseFilterContext dialog{v, true, true};
    EXPECT_EQ(at(dialog, vl::mouse::wm_lbuttondown, 70, 0), MouseFilter::go_on);

}

TEST(Wheel, FineDeltasAddUpAndAChangeDropsTheRest) {
    vl::WheelSteps w;
    EXPECT_EQ(w.steps(0, 1, 0, -40), 0);
    EXPECT_EQ(w.steps(0, 1, 0, -40), 0);
    EXPECT_EQ(w.steps(0, 1, 0, -40), 1);
    EXPECT_EQ(w.remainder, 0);
    EXPECT_EQ(w.steps(0, 1, 0, 360), -3);
    // Two parts, then the target changes: the partial sum is dropped.
    EXPECT_EQ(w.steps(0, 1, 0, -80), 0);
    EXPECT_EQ(w.steps(0, 2, 0, -40), 0);
    EXPECT_EQ(w.steps(0, 2, 0, -40), 0);
    EXPECT_EQ(w.steps(0, 2, 0, -40), 1);
    // The page, and the action, count the same.
    EXPECT_EQ(w.steps(0, 2, 0, -80), 0);
    EXPECT_EQ(w.steps(1, 2, 0, -80), 0);
    EXPECT_EQ(w.steps(1, 2, 1, -80), 0);
    EXPECT_EQ(w.steps(1, 2, 1, -40), 1);
    // Against the partial sum of the other direction.
    EXPECT_EQ(w.steps(1, 2, 1, -100), 0);
    EXPECT_EQ(w.steps(1, 2, 1, 120), 0);
    EXPECT_EQ(w.remainder, 20);
    EXPECT_EQ(w.steps(1, 2, 1, -260), 2);
    EXPECT_EQ(w.remainder, 0);

    EXPECT_EQ(vl::wheel_action(ui::page_pattern, true, true, false), 2);
    EXPECT_EQ(vl::wheel_action(ui::page_pattern, false, true, false), 1);
    EXPECT_EQ(vl::wheel_action(ui::page_pattern, false, false, true), 1);
    EXPECT_EQ(vl::wheel_action(ui::page_pattern, false, false, false), 0);
    EXPECT_EQ(vl::wheel_action(ui::page_orders, true, true, true), 0);
}

struct CaptureFixture : ::testing::Test {
    vl::ui::State view;
    int posts = 0;
    vl::KeyReplay keys{{[](int) { return int16_t(0); },
                        [this] {
                            ++posts;
                            return true;
                        },
                        [] { return true; }}};
    vl::MouseDrags drags;
};

TEST_F(CaptureFixture, LosingTheCaptureEndsTheDragWithoutReplay) {
    view.orders_drag = 2;
    ASSERT_TRUE(vl::page_control_drag(view));
    keys.hold(0x100, 'A', 0x1E0001, nullptr, vl::page_control_drag(view));
    keys.hold(0x100, 'B', 0x300001, nullptr, vl::page_control_drag(view));
    keys.replay_keys.push_back({});  // one key from an earlier drag still waits
    drags.info_volume_drag = 3;
    drags.pattern_mode = 1;
    drags.master_drag = true;
    // Our own window taking it (or our own code releasing it) changes nothing but the text drags.
    EXPECT_EQ(vl::capture_changed(drags, view, keys, false, true), vl::CaptureEnd::nothing);
    EXPECT_EQ(view.orders_drag, 2);
    EXPECT_FALSE(drags.master_drag);
    EXPECT_EQ(vl::capture_changed(drags, view, keys, true, false), vl::CaptureEnd::nothing);
    EXPECT_EQ(drags.pattern_mode, 1);
    // Another window takes it.
    EXPECT_EQ(vl::capture_changed(drags, view, keys, false, false), vl::CaptureEnd::drag_finished);
    EXPECT_FALSE(vl::page_control_drag(view));
    EXPECT_TRUE(keys.envelope_keys.empty());
    EXPECT_TRUE(keys.replay_keys.empty());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(drags.info_volume_drag, -1);
    EXPECT_EQ(drags.pattern_mode, 0);
    // Without a drag a held audition key is let go.
    EXPECT_EQ(vl::capture_changed(drags, view, keys, false, false), vl::CaptureEnd::release_audition);
}

TEST_F(CaptureFixture, TheButtonComingUpReplaysTheHeldKeys) {
    for (int32_t* drag : {&view.palette_drag, &view.variables_drag, &view.dragged_bar, &view.instrument_state.dragged,
                          &view.sample_controls.dragged, &view.browser_controls.dragged}) {
        *drag = 0;
        EXPECT_TRUE(vl::page_control_drag(view));
        keys.hold(0x100, 'A', 0x1E0001, nullptr, true);
        vl::end_page_control_drags(view, keys, true);
        EXPECT_FALSE(vl::page_control_drag(view));
    }
    view.instrument_state.envelope.dragging = true;
    EXPECT_TRUE(vl::page_control_drag(view));
    vl::end_page_control_drags(view, keys, true);
    EXPECT_EQ(posts, 6);
    EXPECT_EQ(keys.replay_keys.size(), 6u);
}

struct Startup : ::testing::Test {
    std::map<int, int16_t> held;
    bool driver_focus = false;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    vl::StartupAction key(uint32_t message, uint64_t vk, bool repeat = false, bool dialog = false) {
        const int64_t lparam = int64_t(1 | (uint64_t(repeat) << 30));
        return vl::startup_input(message, vk, lparam, dialog, driver_focus,
                                 [this](int k) {
                                     auto it = held.find(k);
                                     return it == held.end() ? int16_t(0) : it->second;
                                 },
                                 viewport);
    }
    vl::StartupAction click(int col, int row) {
        return vl::startup_input(0x201, 1, point(col * 8 + 4, row * 8 + 4), false, driver_focus,
                                 [](int) { return int16_t(0); }, viewport);
    }
};

TEST_F(Startup, Keys) {
    using A = vl::StartupAction;
    EXPECT_EQ(key(0x100, 0x1B), A::pattern_page);
    EXPECT_EQ(key(0x100, 0x0D), A::load_module);
    EXPECT_EQ(key(0x100, 0x26), A::focus_changed);  // Up
    EXPECT_TRUE(driver_focus);
    EXPECT_EQ(key(0x100, 0x0D), A::driver_screen);  // the screen stays
    EXPECT_EQ(key(0x100, 0x09), A::focus_changed);  // Tab
    EXPECT_FALSE(driver_focus);
    EXPECT_EQ(key(0x100, 0x28), A::focus_changed);  // Down
    EXPECT_EQ(key(0x100, 0x28), A::focus_changed);
    EXPECT_EQ(key(0x100, 0x74), A::swallow);  // F5 without Shift
    EXPECT_FALSE(driver_focus);
    held[0x10] = int16_t(0x8000);
    EXPECT_EQ(key(0x100, 0x74), A::driver_screen);
    EXPECT_TRUE(driver_focus);
    EXPECT_EQ(key(0x104, 0x73), A::default_proc);  // Alt+F4 closes
    EXPECT_EQ(key(0x104, 0x73, false, true), A::default_proc);
    EXPECT_EQ(key(0x100, 'G'), A::swallow);  // Shift only
    held[0x11] = int16_t(0x8000);
    EXPECT_EQ(key(0x100, 'G'), A::skin_toggle);
    EXPECT_EQ(key(0x100, 'G', true), A::swallow);
    held[0x12] = int16_t(0x8000);
    EXPECT_EQ(key(0x100, 'G'), A::swallow);
    for (uint32_t m : {0x100u, 0x101u, 0x102u, 0x104u, 0x105u, 0x106u})
        EXPECT_EQ(key(m, 'Q'), A::swallow) << m;
    EXPECT_EQ(key(0x100, 0x1B, false, true), A::go_on);  // a dialog takes it
    EXPECT_EQ(key(0x0F, 0), A::go_on);                   // painting goes on
}

TEST_F(Startup, Clicks) {
    using A = vl::StartupAction;
    EXPECT_EQ(click(32, 31), A::load_module);
    EXPECT_EQ(click(47, 33), A::load_module);
    EXPECT_EQ(click(31, 32), A::swallow);
    EXPECT_FALSE(driver_focus);
    EXPECT_EQ(click(27, 27), A::driver_screen);
    EXPECT_TRUE(driver_focus);
    EXPECT_EQ(click(53, 29), A::driver_screen);
    EXPECT_EQ(click(54, 29), A::swallow);
    EXPECT_EQ(click(40, 30), A::swallow);
    // The screen is centred in a larger canvas.
    viewport = ui::Viewport::adaptive(1040, 600, 1, true);
    EXPECT_EQ(click(32 + 25, 31 + 12), A::load_module);
    EXPECT_EQ(click(32, 31), A::swallow);
    // Other mouse messages: moves update the pointer, the rest is swallowed.
    for (uint32_t m : {0x204u, 0x20Au, 0x202u, 0x203u})
        EXPECT_EQ(vl::startup_input(m, 0, 0, false, driver_focus, [](int) { return int16_t(0); }, viewport), A::swallow) << m;
    EXPECT_EQ(vl::startup_input(0x200, 0, 0, false, driver_focus, [](int) { return int16_t(0); }, viewport), A::pointer);
    // A point outside the image is swallowed.
    viewport = ui::Viewport::fit(1000, 400, false);
    EXPECT_EQ(vl::startup_input(0x201, 1, point(5, 5), false, driver_focus, [](int) { return int16_t(0); }, viewport), A::swallow);
}

}  // namespace
