// The in-screen menus: every row of the five menu pages as a table of where
// it leads, what it leaves on the history and what it calls; the File Menu's
// rows found by the labels the canvas draws on them; Esc walking the history;
// clicks through the menu geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/input/key_packet.hpp"
#include "app/pages/menus.hpp"
#include "browsers/module_browser.hpp"
#include "support/test_support.hpp"
#include "shell_road_rig.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"

namespace menutest {

namespace fs = std::filesystem;
namespace ui = vl::ui;
using vl::MenuFrame;
using namespace vl::keys;

struct Row {
    ui::Page page;
    uint32_t item;
    ui::Page then;                     // the page shown afterwards
    std::vector<MenuFrame> history;    // the history afterwards (it started with {0, 2})
    std::vector<std::string> calls;    // what the row asked of the shell, in order
    std::string status = "ready";
};

TEST(MenuAction, EveryRowOfTheFiveMenus) {
    const std::vector<MenuFrame> start{{ui::page_pattern, 2}};
    const auto with = [&](MenuFrame f) {
        std::vector<MenuFrame> h = start;
        h.push_back(f);
        return h;
    };
    const ui::Page back = ui::page_orders;  // the page the menus were opened over
    const Row rows[] = {
        {ui::page_main_menu, 0, ui::page_file_menu, with({11, 0}), {}},
        {ui::page_main_menu, 1, ui::page_playback_menu, with({11, 1}), {}},
        {ui::page_main_menu, 2, ui::page_pattern, with({11, 2}), {}},
        {ui::page_main_menu, 3, ui::page_sample_menu, with({11, 3}), {}},
        {ui::page_main_menu, 4, ui::page_instrument_menu, with({11, 4}), {}},
        {ui::page_main_menu, 5, ui::page_orders, with({11, 5}), {}},
        {ui::page_main_menu, 6, ui::page_variables, with({11, 6}), {}},
        {ui::page_main_menu, 7, ui::page_message, with({11, 7}), {}},
        {ui::page_main_menu, 8, ui::page_help, start, {}},  // help of the page below the menus, no frame
        {ui::page_main_menu, 9, ui::page_help, with({11, 9}), {}},
        {ui::page_file_menu, 4, back, start, {"render wav"}},
        {ui::page_file_menu, 7, ui::page_file_menu, start, {}, "Export formats are not implemented."},
        {ui::page_playback_menu, 0, ui::page_info, start, {"play 0 0"}},  // F5: a stopped song plays
        {ui::page_playback_menu, 1, back, start, {"play 0 0"}},
        {ui::page_playback_menu, 2, back, start, {"play 1 0"}},
        {ui::page_playback_menu, 3, back, start, {"play 0 37"}},  // from the order list's cursor
        {ui::page_playback_menu, 4, back, start, {"play requested"}},
        {ui::page_playback_menu, 5, back, start, {"stop fade"}},
        {ui::page_playback_menu, 6, back, start, {"stop now"}, "Audio device will reopen on playback."},
        {ui::page_playback_menu, 7, ui::page_playback_menu, start, {},
         "This playback command is not connected yet."},
        {ui::page_playback_menu, 8, back, start, {"driver screen"}},
        {ui::page_sample_menu, 0, ui::page_samples, start, {}},
        {ui::page_sample_menu, 1, ui::page_sample_menu, start, {"Glbl_Ctrl_F3"}},  // the key's own command
        {ui::page_sample_menu, 2, ui::page_sample_menu, start, {"stop now"}, "Sample device cache reset."},
        {ui::page_instrument_menu, 0, ui::page_instrument_menu, start, {"instrument list"}},
        {ui::page_instrument_menu, 1, ui::page_instrument_menu, start, {"instrument import 0"}},  // not the library
    };
    for (const Row& r : rows) {
        shellrig::ShellRoad t;
        t.rig.status = "ready";
        t.rig.editor.set(262, 37, 16);
        t.menus.history = start;
        t.menus.return_page = back;
        t.view().page = r.page;
        t.view().menu_item = 5;
        t.roads.reset();  // the road is not needed: the action alone
        vl::MenuCommands m;
        m.render_wav = [&] { t.log("render wav"); };
        m.stop_audio = [&](bool fade) { t.log(fade ? "stop fade" : "stop now"); };
        m.play_requested = [&] { t.log("play requested"); };
        m.driver_screen = [&] { t.log("driver screen"); };
        m.global_command = [&](const std::string& name) { t.log(name); };
        m.instrument_list = [&] { t.log("instrument list"); };
        m.instrument_import = [&](bool library) { t.log("instrument import " + std::to_string(library)); };
        vl::menu_action(t.rig.context, t.menus, m, r.item);
        const std::string where = std::to_string(r.page) + "/" + std::to_string(r.item);
        EXPECT_EQ(t.view().page, r.then) << where;
        EXPECT_EQ(t.menus.history, r.history) << where;
        EXPECT_EQ(t.calls, r.calls) << where;
        EXPECT_EQ(t.rig.status, r.status) << where;
        EXPECT_EQ(t.view().menu_item, 0) << where;
    }
}

TEST(MenuAction, PagesOpenedFromTheMainMenuAsTheirKeysPrepareThem) {
    shellrig::ShellRoad t;
    t.menus.return_page = ui::page_samples;
    // The order list was left showing volumes with an entry open.
    t.view().order_list_variant = true;
    t.rig.memory.focus_is_volume = true;
    t.view().orders.focus = 13;
    t.view().orders.entry_open = 1;
    t.view().page = ui::page_main_menu;
    vl::menu_action(t.rig.context, t.menus, {}, 5);
    EXPECT_EQ(t.view().page, ui::page_orders);
    EXPECT_FALSE(t.view().order_list_variant);  // the pans
    EXPECT_EQ(t.rig.memory.volume_focus, 13);
    EXPECT_EQ(t.view().orders.focus, uint32_t(t.rig.memory.pan_focus));
    EXPECT_EQ(t.view().orders.entry_open, 0);

    t.view().variables.focus = 3;
    t.view().variables.entry_open = 1;
    t.view().variables.entry_text = "12";
    t.view().variables_drag = 2;
    t.view().page = ui::page_main_menu;
    vl::menu_action(t.rig.context, t.menus, {}, 6);
    EXPECT_EQ(t.view().variables.focus, 14u);
    EXPECT_EQ(t.view().variables.entry_open, 0);
    EXPECT_TRUE(t.view().variables.entry_text.empty());
    EXPECT_EQ(t.view().variables_drag, -1);

    // Help! shows the help of the page the menus were opened over.
    t.view().nfo_open = true;
    t.view().page = ui::page_main_menu;
    vl::menu_action(t.rig.context, t.menus, {}, 8);
    EXPECT_EQ(t.view().page, ui::page_help);
    EXPECT_EQ(t.view().help.return_page, ui::page_samples);
    EXPECT_FALSE(t.view().nfo_open);

    // Off the menu pages nothing but the lit item changes.
    t.view().page = ui::page_info;
    t.view().menu_item = 4;
    vl::menu_action(t.rig.context, t.menus, {}, 2);
    EXPECT_EQ(t.view().page, ui::page_info);
    EXPECT_EQ(t.view().menu_item, 0);
}

// The File Menu's rows act as their drawn labels say, in whatever order the
// canvas draws them; Enter on the lit row and a click on any of its three
// text rows choose the same.
TEST(MenuRoad, FileMenuRowsDoWhatTheirLabelsSay) {
    shellrig::ShellRoad t;
    t.view().page = ui::page_file_menu;
    t.rig.canvas.render(t.view(), t.rig.editor, t.rig.editor.song.get());
    const std::pair<const char*, const char*> meaning[] = {
        {" Load...", "load"},       {" New...", "new"},             {" Save Current", "save"},
        {" Save As...", "save as"}, {" Render WAV...", "render wav"}, {" Online catalog...", "catalog 6"},
        {" Quit", "quit"},
    };
    const vl::ui::MenuGeometry g(ui::page_file_menu, false);
    ASSERT_EQ(g.item_count, 7);
    std::vector<std::string> seen;
    for (int item = 0; item < 7; ++item) {
        std::string label;
        for (int col = 28; col < 52; ++col)
            label += char(t.rig.canvas.characters[std::size_t(21 + 3 * item) * t.rig.canvas.columns() + col]);
        const char* expected = nullptr;
        for (const auto& [prefix, call] : meaning)
            if (label.rfind(prefix, 0) == 0) expected = call;
        ASSERT_NE(expected, nullptr) << label;
        seen.push_back(expected);
        for (int way = 0; way < 4; ++way) {
            t.calls.clear();
            t.menus.return_page = ui::page_orders;
            t.view().page = ui::page_file_menu;
            t.view().menu_item = item;
            if (way == 0)
                t.key(0x0D, 0x1C);  // Enter
            else
                t.click(g.item_left + 3 * way, g.first_item_row + 3 * item + way - 1);
            EXPECT_TRUE(t.called(expected)) << label << " way " << way;
            EXPECT_EQ(t.view().menu_item, 0);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());  // seven rows, seven different commands
    // Outside the item area a click chooses nothing.
    t.calls.clear();
    t.click(g.item_left - 1, g.first_item_row);
    t.click(g.item_left, g.first_item_row - 1);
    t.click(g.item_left, g.first_item_row + 3 * g.item_count);
    EXPECT_EQ(t.view().page, ui::page_file_menu);
    EXPECT_TRUE(t.calls.empty());
}

// The rows that run another page's command reach the road's commands as they
// are when chosen, also those attached after the menus were (the instrument
// pages' list and the instrument browser come last).
TEST(MenuRoad, SampleAndInstrumentMenusReachTheCommandsAttachedLast) {
    shellrig::ShellRoad t;
    const fs::path folder = vl::test::temp_dir("menu_road_instruments");
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded;
    vl::ModuleBrowser::Hooks hooks;
    hooks.remembered_directory = [&](int) { return folder; };
    vl::ModuleBrowser browser(t.view(), editor, loaded, t.rig.status, std::move(hooks));
    t.instrument_browser = [&](bool library) { browser.instrument_import(library); };
    const auto choose = [&](ui::Page menu, int item, bool click) {
        t.calls.clear();
        t.rig.status = "ready";
        t.menus.return_page = ui::page_pattern;
        t.view().page = menu;
        t.view().menu_item = item;
        const vl::ui::MenuGeometry g(menu, false);
        if (click)
            t.click(g.item_left + 1, g.first_item_row + 3 * item);
        else
            t.key(0x0D, 0x1C);
    };
    for (const bool click : {false, true}) {
        // Instrument List (F4): the instrument page last shown.
        t.rig.memory.instrument_page_index = 2;
        choose(ui::page_instrument_menu, 0, click);
        EXPECT_EQ(t.view().page, ui::page_instrument_panning) << click;
        // Instrument Library (Ctrl-F4) opens the browser as the Load Instrument page.
        choose(ui::page_instrument_menu, 1, click);
        EXPECT_EQ(t.view().page, ui::page_load_instrument) << click;
        EXPECT_EQ(browser.instrument_directory, folder) << click;
        // Sample Library (Ctrl-F3) runs the key's command.
        choose(ui::page_sample_menu, 1, click);
        EXPECT_TRUE(t.called("sample library")) << click;
        EXPECT_EQ(t.rig.status, "ready") << click;
    }
    // Ctrl+F4 itself opens the Instrument Library.
    t.view().page = ui::page_pattern;
    t.key(0x73, 0x3E, {vk_control, vk_lcontrol});
    EXPECT_EQ(t.view().page, ui::page_instrument_library);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(MenuRoad, PlaybackMenuByClicks) {
    shellrig::ShellRoad t;
    const vl::ui::MenuGeometry g(ui::page_playback_menu, false);
    const auto choose = [&](int item) {
        t.calls.clear();
        t.menus.return_page = ui::page_pattern;
        t.view().page = ui::page_playback_menu;
        t.click(g.item_left + 1, g.first_item_row + 3 * item + 1);
    };
    t.rig.editor.set(262, 3, 16);
    choose(3);
    EXPECT_TRUE(t.called("play 0 3"));
    EXPECT_EQ(t.view().page, ui::page_pattern);
    choose(5);
    EXPECT_TRUE(t.called("stop fade"));
    choose(6);
    EXPECT_TRUE(t.called("stop now"));
    choose(7);
    EXPECT_EQ(t.view().page, ui::page_playback_menu);  // the menu stays
    EXPECT_EQ(t.rig.status, "This playback command is not connected yet.");
    EXPECT_TRUE(t.calls.empty());
    // Reload Soundcard stops at once, as Reinit does.
    t.view().page = ui::page_sample_menu;
    const vl::ui::MenuGeometry s(ui::page_sample_menu, false);
    t.click(s.item_left, s.first_item_row + 6);
    EXPECT_TRUE(t.called("stop now"));
    EXPECT_FALSE(t.called("stop fade"));
    EXPECT_EQ(t.view().page, ui::page_sample_menu);
}

TEST(MenuRoad, HiResMenuGeometryTakesTheClick) {
    shellrig::ShellRoad t;
    t.hi_res = true;
    const vl::ui::MenuGeometry g(ui::page_main_menu, true);
    t.view().page = ui::page_main_menu;
    const int col = g.item_left + 2, row = g.first_item_row + 3 * 1 + 2;  // Playback Menu...
    // The window point whose page cell that is, as the road maps it.
    const auto point_of = [&]() -> std::optional<std::pair<int, int>> {
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                int c = 0, r = 0;
                if (vl::page_cells({t.viewport, true, ui::page_main_menu, false, {}}, x, y, c, r) && c == col &&
                    r == row)
                    return std::make_pair(x, y);
            }
        return std::nullopt;
    };
    const auto p = point_of();
    ASSERT_TRUE(p);
    intptr_t result = 0;
    t.roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(p->first, p->second), result);
    EXPECT_EQ(t.view().page, ui::page_playback_menu);
}

TEST(MenuRoad, EscapeWalksTheHistory) {
    shellrig::ShellRoad t;
    t.view().page = ui::page_pattern;
    t.key(vk_escape, 0x01);
    EXPECT_EQ(t.view().page, ui::page_main_menu);
    EXPECT_EQ(t.view().menu_item, 0);
    EXPECT_EQ(t.menus.return_page, ui::page_pattern);
    t.key(vk_escape, 0x01);
    EXPECT_EQ(t.view().page, ui::page_pattern);

    // Into the Playback Menu by the keys; Esc comes back to the Main Menu
    // with its row lit, a second Esc to the page.
    t.view().page = ui::page_orders;
    t.key(vk_escape, 0x01);
    t.key(vk_down, 0x50, {}, true);
    EXPECT_TRUE(t.called("navigate 1 0"));  // the menu cursor moves through the shared list navigation
    t.view().menu_item = 1;
    t.key(0x0D, 0x1C);
    EXPECT_EQ(t.view().page, ui::page_playback_menu);
    EXPECT_EQ(t.view().menu_item, 0);
    t.key(vk_escape, 0x01);
    EXPECT_EQ(t.view().page, ui::page_main_menu);
    EXPECT_EQ(t.view().menu_item, 1);
    t.key(vk_escape, 0x01);
    EXPECT_EQ(t.view().page, ui::page_orders);
    EXPECT_TRUE(t.menus.history.empty());

    // Shift+Esc is the page's own key, not the menus'.
    t.view().page = ui::page_pattern;
    t.calls.clear();
    t.key(vk_escape, 0x01, {vk_shift, vk_lshift});
    EXPECT_EQ(t.view().page, ui::page_pattern);
    EXPECT_TRUE(t.called("editor key"));
}

}  // namespace menutest
