// The shell's own screens through the input roads over a real editor: the
// Help page's keys and clicks, the NFO viewer on a document the test gives,
// the Pattern Editor Options page's keys and clicks, the Keyboard page's
// clearing, the spectrum page's keys and the right button on an open dialog.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/input/key_packet.hpp"
#include "shell_road_rig.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/pages/help_page.hpp"

namespace shellpagetest {

namespace ui = vl::ui;
using namespace vl::keys;

constexpr uint64_t vk_tab = 0x09, vk_return = 0x0D, vk_space = 0x20;
constexpr uint32_t scan_tab = 0x0F, scan_enter = 0x1C, scan_space = 0x39, scan_esc = 0x01;

// A document of `rows` lines of `width` cells.
std::shared_ptr<const vl::AnsiArt> document(int rows, int width) {
    auto art = std::make_shared<vl::AnsiArt>();
    art->rows.assign(std::size_t(rows), std::vector<vl::AnsiArt::Cell>(std::size_t(width)));
    art->width = uint32_t(width);
    return art;
}

TEST(HelpPage, TabTwiceReturnsToTheContextsLineKeptInsideItsRange) {
    shellrig::ShellRoad t;
    ui::HelpDisplay& help = t.view().help;
    t.view().page = ui::page_help;
    help.context = 1;
    help.return_page = ui::page_orders;
    help.rows = 32;
    help.top = 200;
    t.key(vk_tab, scan_tab);
    EXPECT_EQ(help.windows_help, 1);
    EXPECT_EQ(help.top, 0u);
    // Meanwhile the window grew: the line kept is now past the last full page.
    help.rows = 60;
    t.key(vk_tab, scan_tab);
    EXPECT_EQ(help.windows_help, 0);
    EXPECT_EQ(help.top, ui::original_help_lengths[1] - 60);
    // Ctrl+Down is no help key: the shared list navigation gets it.
    t.key(vk_down, 0x50, {vk_control, vk_lcontrol}, true);
    EXPECT_TRUE(t.called("navigate 1 0"));
}

TEST(HelpPage, ClicksOnTheTabHintAndTheDoneButton) {
    shellrig::ShellRoad t;
    ui::HelpDisplay& help = t.view().help;
    t.view().page = ui::page_help;
    help.context = 1;
    help.return_page = ui::page_variables;
    help.top = 7;
    t.click(2, 48);  // the footer's Tab hint: columns 2 .. min((80 - 12) / 2 - 2, 24) - 1
    EXPECT_EQ(help.windows_help, 1);
    t.click(23, 48);
    EXPECT_EQ(help.windows_help, 0);
    EXPECT_EQ(help.top, 7u);
    t.click(24, 48);  // past the hint: nothing
    EXPECT_EQ(help.windows_help, 0);
    t.click(2, 48);   // the own help again, then Done remembers the context's line
    t.click(40, 47);  // Done
    EXPECT_EQ(t.view().page, ui::page_variables);
    EXPECT_EQ(help.remembered_top[1], 7u);
    // The hi-res skin's "[ NFO ]" button opens the portrait at its first line,
    // and nothing without one.
    t.hi_res = true;
    t.view().page = ui::page_help;
    int x = -1, y = -1;
    for (int py = 0; py < 400 && x < 0; ++py)
        for (int px = 0; px < 640; ++px) {
            int c = 0, r = 0;
            if (t.viewport.point(px, py, c, r) && r == 12 && c == 80 - 9) {
                x = px;
                y = py;
                break;
            }
        }
    ASSERT_GE(x, 0);
    intptr_t result = 0;
    t.view().nfo_top = 12;
    t.roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(x, y), result);
    EXPECT_FALSE(t.view().nfo_open);
    EXPECT_EQ(t.view().nfo_document, nullptr);
    t.portrait = document(40, 20);
    t.view().nfo_top = 12;
    t.roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(x, y), result);
    EXPECT_TRUE(t.view().nfo_open);
    EXPECT_EQ(t.view().nfo_document, t.portrait);
    EXPECT_EQ(t.view().nfo_top, 0);
}

TEST(NfoViewer, KeysWheelAndClose) {
    shellrig::ShellRoad t;
    ui::State& v = t.view();
    v.page = ui::page_help;
    v.nfo_document = document(300, 80);
    v.nfo_open = true;
    const vl::shell::NfoLayout layout = vl::shell::nfo_layout(t.viewport, 300, 80, false, 0);
    ASSERT_GT(layout.largest_top, 0);
    t.key(vk_end, 0x4F, {}, true);
    EXPECT_EQ(v.nfo_top, layout.largest_top);
    t.key(vk_home, 0x47, {}, true);
    EXPECT_EQ(v.nfo_top, 0);
    t.key(vk_next, 0x51, {}, true);
    EXPECT_EQ(v.nfo_top, std::max(layout.visible_lines - 1, 1));
    t.key(vk_up, 0x48, {vk_control, vk_lcontrol}, true);  // modifiers are not read
    EXPECT_EQ(v.nfo_top, std::max(layout.visible_lines - 1, 1) - 1);
    t.key('F', 0x21);
    EXPECT_TRUE(v.nfo_fit);
    EXPECT_EQ(v.nfo_top, 0);
    t.key('F', 0x21);
    EXPECT_FALSE(v.nfo_fit);

    // The wheel: three lines a notch, a part of a notch nothing.
    t.wheel(-240, false);
    EXPECT_EQ(v.nfo_top, 6);
    t.wheel(60, false);
    EXPECT_EQ(v.nfo_top, 6);
    t.wheel(60, true);
    EXPECT_EQ(v.nfo_zoom, 0);
    t.wheel(360, false);
    EXPECT_EQ(v.nfo_top, 0);
    // Ctrl+wheel in automatic zoom starts from the cell width shown.
    t.wheel(120, true);
    EXPECT_EQ(v.nfo_zoom, layout.cell_width + 1);
    // At 16 it stays 16, and the fit flag goes.
    v.nfo_document = document(5, 20);
    v.nfo_zoom = 16;
    v.nfo_fit = true;
    ASSERT_GE(vl::shell::nfo_layout(t.viewport, 5, 20, true, 16).cell_width, 16);
    t.wheel(120, true);
    EXPECT_EQ(v.nfo_zoom, 16);
    EXPECT_FALSE(v.nfo_fit);
    t.wheel(-120, true);
    EXPECT_EQ(v.nfo_zoom, 15);

    // Clicks: anything but the close button at the bottom centre is swallowed.
    t.click(40, 47);  // Done's cells lie under the close button: the viewer takes it
    EXPECT_FALSE(v.nfo_open);
    EXPECT_EQ(v.page, ui::page_help);
    v.nfo_open = true;
    t.click(34, 46);
    t.click(2, 48);
    EXPECT_TRUE(v.nfo_open);
    EXPECT_EQ(v.page, ui::page_help);
    EXPECT_EQ(v.help.windows_help, 0);
    t.key(vk_escape, scan_esc);
    EXPECT_FALSE(v.nfo_open);
    EXPECT_EQ(v.page, ui::page_help);  // Esc closed the viewer, not the page
    v.nfo_open = true;
    t.key(vk_tab, scan_tab);
    EXPECT_FALSE(v.nfo_open);
    EXPECT_EQ(v.help.windows_help, 0);
}

TEST(OptionsPage, KeysClampAndWrap) {
    shellrig::ShellRoad t;
    ui::State& v = t.view();
    vl::PatternEditor& e = t.rig.editor;
    v.page = ui::page_pattern_options;
    struct Case {
        int32_t cursor;
        uint32_t value;  // of the option under the cursor before the key
        uint64_t vk;
        uint32_t scan;
        uint32_t expected;
    };
    const Case cases[] = {
        {4, 32, vk_left, 0x4B, 32},    {4, 32, vk_right, 0x4D, 33}, {3, 128, vk_right, 0x4D, 128},
        {3, 128, vk_space, scan_space, 128}, {0, 8, vk_right, 0x4D, 8}, {0, 0, vk_left, 0x4B, 0},
        {1, 16, vk_left, 0x4B, 15},    {4, 200, vk_space, scan_space, 200}, {5, 0, vk_space, scan_space, 1},
        {5, 1, vk_left, 0x4B, 0},      {5, 0, vk_right, 0x4D, 1},
    };
    for (const Case& c : cases) {
        v.options_focus = c.cursor;
        e.set_option(uint32_t(c.cursor), c.value);
        t.key(c.vk, c.scan, {}, c.vk != vk_space);
        EXPECT_EQ(e.option_value(uint32_t(c.cursor)), c.expected) << c.cursor << " " << c.value;
        EXPECT_EQ(v.options_focus, c.cursor);
    }
    v.options_focus = 0;
    t.key(vk_up, 0x48, {}, true);
    EXPECT_EQ(v.options_focus, 5);
    t.key(vk_down, 0x50, {}, true);
    EXPECT_EQ(v.options_focus, 0);
    t.key(vk_tab, scan_tab);
    EXPECT_EQ(v.options_focus, 1);
    t.key(vk_tab, scan_tab, {vk_shift, vk_lshift});
    EXPECT_EQ(v.options_focus, 0);
    t.key(vk_return, scan_enter);
    EXPECT_EQ(v.page, ui::page_pattern);
}

TEST(OptionsPage, ClicksOnTheChoiceAndDone) {
    shellrig::ShellRoad t;
    ui::State& v = t.view();
    vl::PatternEditor& e = t.rig.editor;
    v.page = ui::page_pattern_options;
    e.set_option(5, 0);
    t.click(40, 38);
    EXPECT_EQ(e.option_value(5), 1u);
    EXPECT_EQ(v.options_focus, 5);
    t.click(52, 37);
    EXPECT_EQ(e.option_value(5), 0u);
    t.click(50, 39);
    EXPECT_EQ(e.option_value(5), 1u);
    v.options_focus = 2;
    t.click(64, 38);  // past the choice
    EXPECT_EQ(e.option_value(5), 1u);
    EXPECT_EQ(v.options_focus, 2);
    t.click(34, 40);
    EXPECT_EQ(v.page, ui::page_pattern);
}

TEST(KeyboardPage, EnterSpaceAndItsButtonClearTheTableModifiedKeysDoNot) {
    shellrig::ShellRoad t;
    ui::State& v = t.view();
    t.key(0x70, 0x3B, {vk_control, vk_lcontrol});  // Ctrl+F1 shows the page
    EXPECT_EQ(v.page, ui::page_keyboard);
    const auto held = [&] {
        int n = 0;
        for (uint8_t b : v.key_down) n += b != 0;
        return n;
    };
    v.key_down[0x1E] = v.key_down[0x2A] = 1;
    t.key(vk_space, scan_space, {vk_control, vk_lcontrol});
    EXPECT_EQ(held(), 2);
    EXPECT_FALSE(t.called("release notes"));
    t.key(vk_space, scan_space);
    EXPECT_EQ(held(), 0);
    EXPECT_TRUE(t.called("release notes"));
    const uint32_t log_next = v.key_log_next;
    v.key_down[0x1E] = 1;
    t.key(vk_return, scan_enter);
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(v.key_log_next, log_next + 2);  // the scan ring keeps counting
    v.key_down[0x1E] = 1;
    t.calls.clear();
    t.click(60, 15);
    EXPECT_EQ(held(), 0);
    EXPECT_TRUE(t.called("release notes"));
    v.key_down[0x1E] = 1;
    t.click(52, 15);
    EXPECT_EQ(held(), 1);
    // Esc opens the menus from here.
    t.key(vk_escape, scan_esc);
    EXPECT_EQ(v.page, ui::page_main_menu);
}

TEST(SpectrumPage, EscReturnsToTheInfoPageShiftPGoesOn) {
    shellrig::ShellRoad t;
    ui::State& v = t.view();
    v.page = ui::page_spectrum;
    t.key('P', 0x19, {vk_shift, vk_lshift});
    EXPECT_FALSE(v.spectrum_colours);
    t.key('P', 0x19);
    EXPECT_TRUE(v.spectrum_colours);
    t.key(vk_escape, scan_esc);
    EXPECT_EQ(v.page, ui::page_info);
    EXPECT_TRUE(t.menus.history.empty());
}

// An open dialog takes the right button instead of the page: on the "New
// sample length" prompt's field it adds one, elsewhere it does nothing; in
// every window size and skin, where the dialog is drawn on the 80 x 50
// screen centred in the canvas and the field clicked where it shows.
TEST(OpenDialog, ARightClickOnTheLengthFieldAddsOne) {
    for (const shellrig::Window& w : shellrig::windows) {
        SCOPED_TRACE(w.name);
        vl::EditorDialog* active = nullptr;
        shellrig::ShellRoad t([&](shellrig::ShellRoad&, vl::RoadShell& s) {
            s.dialog_open = [&] { return active != nullptr; };
            s.dialog_click = [&](int col, int row) {
                if (active) active->click(col, row);
            };
            s.dialog_right_click = [&](int col, int row) {
                if (active) active->right_click(col, row);
            };
        });
        t.window(w);
        t.view().page = ui::page_samples;
        vl::EditorDialog length(t.rig.editor, "New sample length", 1000, 1, 2000000);
        length.focus = 1;  // on OK
        active = &length;
        t.paint([&](ui::Canvas& c) { length.draw(c); });
        // The field's seven digits, "0001000".
        const std::optional<std::pair<int, int>> field = t.cell_of("0001000");
        ASSERT_TRUE(field) << "the field is not drawn";
        const auto [col, row] = *field;
        const struct {
            int col, row;
            uint32_t value;
        } clicks[] = {{col, row, 1001},         {col + 6, row, 1002},     {col - 1, row, 1002},
                      {col + 7, row, 1002},     {col + 3, row - 1, 1002}, {col + 3, row + 1, 1002}};
        for (const auto& c : clicks) {
            t.mouse_at(vl::mouse::wm_rbuttondown, c.col, c.row);
            EXPECT_EQ(length.value, c.value) << "at " << c.col - col << ", " << c.row - row << " from the field";
        }
        EXPECT_EQ(length.focus, 0u) << "the field takes the focus";
        EXPECT_TRUE(length.open);
    }
}

}  // namespace shellpagetest
