// The whole routing of keys and clicks through a fake window: the start-up
// screen, the dialog, global commands, the pattern editor, keys held during a
// drag and replayed through the window procedure, the system's own keys, and
// what becomes of the keys and clicks a page declines.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "app/config/config_preferences.hpp"
#include "app/input/input_roads.hpp"
#include "app/pages/navigate.hpp"
#include "app/input/page_attachments.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "pages_test_util.hpp"
#include "road_inert.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace {

using namespace vl::keys;
namespace ui = vl::ui;

struct FakeWindow {
    ui::State view;
    std::string status = "ready";
    vl::KeyboardConfig config;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    bool startup = false;
    bool driver_focus = false;
    bool mouse_on = true;
    bool modern = false;
    bool hi_res = false;
    std::shared_ptr<const vl::AnsiArt> portrait;  // what the NFO viewer opens
    bool dialog = false;
    bool capture = false;
    std::map<int, int16_t> held;
    std::vector<std::string> calls;
    std::vector<std::pair<uint32_t, uint32_t>> editor_keys;
    std::vector<uint32_t> dialog_keys;
    int posted = 0;
    std::unique_ptr<vl::InputRoads> roads;

    void log(std::string s) { calls.push_back(std::move(s)); }
    bool called(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }

    explicit FakeWindow(const std::function<void(vl::RoadShell&)>& extra = {}) {
        vl::RoadShell s{view, status, config, viewport, startup, driver_focus, mouse_on, modern, hi_res};
        s.key_state = [this](int vk) {
            auto it = held.find(vk);
            return it == held.end() ? int16_t(0) : it->second;
        };
        s.post_replay = [this] {
            ++posted;
            return true;
        };
        s.has_focus = [] { return true; };
        s.resend = [this](uint32_t m, uint64_t w, int64_t l) { return roads->key_message(m, w, l); };
        s.default_proc = [this](uint32_t m, uint64_t w, int64_t) {
            log("default " + std::to_string(m) + " " + std::to_string(w));
            return intptr_t(7);
        };
        s.system_menu = [this] { log("system menu"); };
        s.sys_command = [this](uint32_t c) { log("syscommand " + std::to_string(c)); };
        s.portrait = [this] { return portrait; };
        s.invalidate = [] {};
        s.title = [] {};
        s.play_requested = [this] { log("play requested"); };
        s.sync_controls = [] {};
        s.set_focus = [] {};
        s.holds_capture = [this] { return capture; };
        s.set_capture = [this] { capture = true; };
        s.release_capture = [this] { capture = false; };
        s.update_pointer = [] {};
        s.export_running = [] { return false; };
            s.fullscreen = [] { return false; };
        s.leave_fullscreen = [](bool) {};
        s.screen_to_client = [](int&, int&) {};
        s.driver_screen = [this] { log("driver screen"); };
        s.load_module_page = [this] { view.page = ui::page_load_module; };
        s.dialog_open = [this] { return dialog; };
        s.dialog_key = [this](uint32_t vk, uint32_t, uint32_t, uint32_t) { dialog_keys.push_back(vk); };
        s.dialog_click = [](int, int) {};
        s.editor.key_packet = [this](uint32_t p, uint32_t c) {
            editor_keys.push_back({p, c});
            return true;
        };
        s.editor.set_key_held = [](bool) {};
        s.editor.info_line = [] { return std::string(); };
        s.editor.release_shift = [this] { log("release shift"); };
        s.editor.change_density = [this](int n) { log("density " + std::to_string(n)); };
        s.editor.scroll_channels = [this](int n) { log("channels " + std::to_string(n)); };
        s.editor.option_value = [](uint32_t) { return 2u; };
        s.editor.hi_res_layout = [] { return false; };
        s.editor.header_channel = [](int col, int row) { return row == 14 ? col / 10 : -1; };
        s.editor.toggle_channel = [](unsigned) { return true; };
        s.editor.command = [this](const std::string& n) { log("editor " + n); };
        s.editor.follow_playback = [] {};
        s.commands.toggle_channel = [this](unsigned c) { log("mute " + std::to_string(c)); };
        s.commands.editor_command = [this](const std::string& n) { log("editor " + n); };
        s.commands.editor_info = [] { return std::string(); };
        s.commands.preview = [] {};
        s.commands.stop_audio = [this](bool) { log("stop"); };
        s.commands.quit = [this] { log("quit"); };
        s.commands.editor_get = [](uint32_t, unsigned) { return 0u; };
        s.navigate = [this](int r, int c) { log("navigate " + std::to_string(r) + " " + std::to_string(c)); };
        s.screens.menu_escape = [this] { log("menus"); };
        s.commands.instrument_list = [this] { log("instrument list"); };
        s.orders_key = [this](uint32_t scan, uint32_t, bool, bool, bool) { log("orders key " + std::to_string(scan)); };
        if (extra) extra(s);
        roadtest::fill_inert(s);
        roads = std::make_unique<vl::InputRoads>(std::move(s));
    }

    intptr_t key(uint32_t message, uint64_t vk, uint32_t scan, bool repeat = false, bool extended = false) {
        const bool up = is_key_up(message);
        const int64_t lparam = int64_t(1 | (uint64_t(scan) << 16) | (uint64_t(extended) << 24) |
                                       (uint64_t(repeat || up) << 30) | (uint64_t(up) << 31) |
                                       (uint64_t(held.count(vk_menu) != 0) << 29));
        return roads->key_message(message, vk, lparam);
    }
    void press(std::initializer_list<int> keys) {
        for (int k : keys) held[k] = int16_t(0x8000);
    }
    void release_all() { held.clear(); }
    void replay_all() {
        while (posted > 0) {
            --posted;
            roads->replay_message();
        }
    }
};

TEST(KeyboardRoad, StartUpScreenKeys) {
    FakeWindow w;
    w.startup = true;
    w.view.page = ui::page_info;
    EXPECT_EQ(w.key(wm_keydown, 'A', 0x1E), 0);
    EXPECT_TRUE(w.startup);
    EXPECT_TRUE(w.editor_keys.empty());
    w.press({vk_menu, vk_lmenu});
    EXPECT_EQ(w.key(wm_syskeydown, 0x73, 0x3E), 7);  // Alt+F4 closes from here
    EXPECT_TRUE(w.called("default 260 115"));
    EXPECT_FALSE(w.called("mute 3"));
    w.release_all();
    EXPECT_EQ(w.key(wm_keydown, vk_escape, 0x01), 0);
    EXPECT_FALSE(w.startup);
    EXPECT_EQ(w.view.page, ui::page_pattern);

    FakeWindow e;
    e.startup = true;
    e.key(wm_keydown, vk_return, 0x1C);
    EXPECT_FALSE(e.startup);
    EXPECT_EQ(e.view.page, ui::page_load_module);

    FakeWindow d;
    d.startup = true;
    d.key(wm_keydown, vk_up, 0x48, false, true);
    d.key(wm_keydown, vk_return, 0x1C);
    EXPECT_TRUE(d.startup);
    EXPECT_TRUE(d.called("driver screen"));
}

TEST(KeyboardRoad, PatternPageKeysReachTheEditorAndGlobalKeysTheirCommands) {
    FakeWindow w;
    // A note key: pressed with its character. Its release translates to no
    // character, so it ends on the key-up handler, not in the editor.
    w.key(wm_keydown, 'Q', 0x10);
    w.key(wm_keyup, 'Q', 0x10);
    ASSERT_EQ(w.editor_keys.size(), 1u);
    EXPECT_EQ(w.editor_keys[0], (std::pair<uint32_t, uint32_t>{0x110, 'q'}));
    // The character Alt's release types goes in as a key-down with it.
    w.press({vk_menu, vk_lmenu});
    w.held[0x90] = 1;
    w.key(wm_syskeydown, 0x66, 0x4D);
    w.key(wm_syskeydown, 0x65, 0x4C);
    w.release_all();
    w.key(wm_keyup, vk_menu, 0x38);
    ASSERT_EQ(w.editor_keys.size(), 4u);
    EXPECT_EQ(w.editor_keys[3], (std::pair<uint32_t, uint32_t>{0x038, 'A'}));
    w.editor_keys.resize(2);
    EXPECT_TRUE(w.called("play requested"));
    // Alt+F4 mutes channel 4 and closes nothing; Alt reaches no system handling.
    w.press({vk_menu, vk_lmenu});
    EXPECT_EQ(w.key(wm_syskeydown, vk_menu, 0x38), 0);
    EXPECT_EQ(w.key(wm_syskeydown, 0x73, 0x3E), 0);
    EXPECT_TRUE(w.called("mute 3"));
    EXPECT_FALSE(w.called("quit"));
    // Alt+Space opens the system menu.
    w.key(wm_syskeydown, 0x20, 0x39);
    EXPECT_TRUE(w.called("system menu"));
    w.release_all();
    for (const auto& c : w.calls) EXPECT_EQ(c.rfind("default", 0), std::string::npos) << c;
    EXPECT_EQ(w.editor_keys.size(), 2u);
    // Shift alone reaches no editor; its release tells the editor.
    w.press({vk_shift, vk_lshift});
    w.key(wm_keydown, vk_shift, 0x2A);
    EXPECT_EQ(w.editor_keys.size(), 2u);
    w.release_all();
    w.key(wm_keyup, vk_shift, 0x2A);
    EXPECT_TRUE(w.called("release shift"));
    // With both Shift keys down, letting go of one keeps the editor's shift selection: only the
    // release of the last one tells it.
    w.calls.clear();
    w.press({vk_shift, vk_lshift, vk_rshift});
    w.key(wm_keydown, vk_shift, 0x2A);
    w.key(wm_keydown, vk_shift, 0x36);
    w.held.erase(vk_lshift);
    w.key(wm_keyup, vk_shift, 0x2A);
    EXPECT_FALSE(w.called("release shift"));
    w.release_all();
    w.key(wm_keyup, vk_shift, 0x36);
    EXPECT_TRUE(w.called("release shift"));
    // F8 stops; F4 shows the instrument list.
    w.key(wm_keydown, 0x77, 0x42);
    EXPECT_EQ(w.status, "Stopped.");
    w.key(wm_keydown, 0x73, 0x3E);
    EXPECT_TRUE(w.called("instrument list"));
    // Esc opens the in-screen menus on every page.
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_TRUE(w.called("menus"));
    EXPECT_EQ(w.status, "Stopped.");
    EXPECT_EQ(w.editor_keys.size(), 2u);
}

// Ctrl+P's name in the global table has no command of the shell, so the key
// is the page's: the pattern editor's and the order list's own handlers get
// it, and the pages without a use for it leave everything as it was.
TEST(KeyboardRoad, CtrlPGoesToThePage) {
    for (const ui::Page page : {ui::page_pattern, ui::page_info, ui::page_help, ui::page_orders, ui::page_keyboard}) {
        FakeWindow w;
        w.view.page = page;
        w.press({vk_control, vk_lcontrol});
        w.key(wm_keydown, 'P', 0x19);
        EXPECT_EQ(w.status, "ready") << page;
        EXPECT_EQ(w.view.page, page);
        EXPECT_FALSE(w.called("navigate 0 0")) << page;
        if (page == ui::page_pattern) {
            ASSERT_EQ(w.editor_keys.size(), 1u);
            EXPECT_EQ(w.editor_keys[0], (std::pair<uint32_t, uint32_t>{0x919, 0x10}));  // Ctrl+P and its character
        } else {
            EXPECT_TRUE(w.editor_keys.empty()) << page;
        }
        EXPECT_EQ(w.called("orders key 25"), page == ui::page_orders) << page;
    }
}

TEST(KeyboardRoad, SkinSwitchActsOncePerPress) {
    FakeWindow w;
    w.press({vk_control, vk_lcontrol, vk_shift, vk_lshift});
    w.key(wm_keydown, 'G', 0x22);
    w.key(wm_keydown, 'G', 0x22, true);
    w.key(wm_keydown, 'G', 0x22, true);
    w.key(wm_keyup, 'G', 0x22);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "syscommand 8080"), 1);
    EXPECT_TRUE(w.editor_keys.empty());
    // While the window holds the mouse capture the keys are no skin switch
    // and go on along the road, here to the pattern editor.
    w.capture = true;
    w.key(wm_keydown, 'G', 0x22);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "syscommand 8080"), 1);
    EXPECT_EQ(w.editor_keys.size(), 1u);
}

// The entry filters meet every message once, in their order: the dialog
// fence first, the timers of the import poll, the demo frames and the skin
// transition, Ctrl+Shift+D and G ahead of the start-up screen and a running
// export, the export ahead of the keyboard road and the mouse switch-off.
TEST(KeyboardRoad, EntryFiltersInTheirOrder) {
    bool fence = false, exporting = false;
    std::vector<std::string> asked;
    std::vector<int32_t> scenes;
    FakeWindow w([&](vl::RoadShell& s) {
        s.demo_scene = [&](int32_t scene) { scenes.push_back(scene); };
        s.fence = [&](uint32_t m, int64_t) {
            asked.push_back("fence " + std::to_string(m));
            return fence;
        };
        s.import_timer = [&](uint64_t id) {
            asked.push_back("import");
            return id == 0xD302;
        };
        s.demo_timer = [&](uint64_t id) {
            asked.push_back("demo");
            return id == 0x8040;
        };
        s.skin_timer = [&](uint64_t id) {
            asked.push_back("skin");
            return id == 0x5447;
        };
        s.export_filter = [&](uint32_t m, uint64_t, int64_t) {
            asked.push_back("export " + std::to_string(m));
            return exporting;
        };
    });
    int switched = 0;
    const auto message = [&](uint32_t m, uint64_t wp, int64_t lp) {
        asked.clear();
        return w.roads->window_message(m, wp, lp, [&] {
            ++switched;
            return intptr_t(5);
        });
    };
    // Timers: each filter asked in turn until one takes its own.
    for (auto [id, chain] : {std::pair{0xD302ull, std::vector<std::string>{"fence 275", "import"}},
                             {0x8040ull, {"fence 275", "import", "demo"}},
                             {0x5447ull, {"fence 275", "import", "demo", "skin"}},
                             {4ull, {"fence 275", "import", "demo", "skin", "export 275"}}}) {
        message(0x113, id, 0);
        EXPECT_EQ(asked, chain) << id;
    }
    EXPECT_EQ(switched, 1);  // only timer 4 reached the window's switch
    // The fence ends a message before anything else sees it.
    fence = true;
    EXPECT_EQ(message(wm_keydown, vk_return, 0x1C0001), 0);
    EXPECT_EQ(asked, std::vector<std::string>{"fence 256"});
    fence = false;

    // Ctrl+Shift+D is the demo command only once the start-up screen is gone;
    // Ctrl+Shift+G is the skin switch on it too; both come before an export.
    w.startup = true;
    exporting = true;
    w.press({vk_control, vk_lcontrol, vk_shift, vk_lshift});
    w.key(wm_keydown, 'D', 0x20);
    EXPECT_FALSE(w.called("syscommand 8128"));
    w.key(wm_keydown, 'G', 0x22);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "syscommand 8080"), 1);
    w.startup = false;
    w.key(wm_keydown, 'D', 0x20);
    w.key(wm_keydown, 'D', 0x20, true);
    w.key(wm_keyup, 'D', 0x20);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "syscommand 8128"), 1);
    // An open dialog gets Ctrl+Shift+D as a key (the export being over).
    exporting = false;
    w.dialog = true;
    w.key(wm_keydown, 'D', 0x20);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "syscommand 8128"), 1);
    EXPECT_EQ(w.dialog_keys, std::vector<uint32_t>{'D'});
    w.dialog = false;
    w.release_all();

    // The hi-res Info page's demo views: 1 to 4 and A choose the scene, Esc
    // leaves for visual mode 1; elsewhere they are ordinary keys.
    w.hi_res = true;
    w.view.page = vl::ui::page_info;
    w.view.info_visual_mode = 5;
    for (uint32_t k : {uint32_t('3'), uint32_t('A'), uint32_t('1'), uint32_t('4')}) w.key(wm_keydown, k, 0);
    EXPECT_EQ(scenes, (std::vector<int32_t>{2, -1, 0, 3}));
    w.view.info_visual_mode = 3;
    w.key(wm_keydown, '2', 0);
    EXPECT_EQ(scenes.size(), 4u);
    w.view.info_visual_mode = 4;
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_EQ(w.view.info_visual_mode, 1);
    w.hi_res = false;
    w.view.page = vl::ui::page_pattern;

    // A running export takes keys before the keyboard road and clicks before the switch.
    exporting = true;
    message(wm_keydown, vk_return, 0x1C0001);
    EXPECT_EQ(asked.back(), "export 256");
    message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(100, 100));
    EXPECT_EQ(asked.back(), "export 513");
    EXPECT_TRUE(w.editor_keys.empty());
    EXPECT_EQ(switched, 1);
    exporting = false;

    // The mouse switched off: clicks and the wheel stop before the switch; moves go on.
    w.mouse_on = false;
    for (uint32_t m : {0x201u, 0x202u, 0x203u, 0x204u, 0x205u, 0x206u, 0x20Au}) message(m, 0, 0);
    EXPECT_EQ(switched, 1);
    for (uint32_t m : {0x200u, 0x207u, 0x208u}) message(m, 0, 0);
    EXPECT_EQ(switched, 4);
}

TEST(KeyboardRoad, DialogTakesEveryKeyDownWithItsVirtualKey) {
    std::vector<uint32_t> messages_keys;
    FakeWindow w([&](vl::RoadShell& s) {
        s.browser.load_messages_key = [&](uint32_t vk) {
            messages_keys.push_back(vk);
            return true;
        };
    });
    w.dialog = true;
    w.key(wm_keydown, 0x77, 0x42);             // F8
    w.key(wm_keydown, 0x68, 0x48);             // keypad 8 without Num Lock
    w.key(wm_keydown, vk_return, 0x1C, false, true);  // keypad Enter
    EXPECT_EQ(w.dialog_keys, (std::vector<uint32_t>{0x77, uint32_t(vk_up), uint32_t(vk_return)}));
    EXPECT_NE(w.status, "Stopped.");
    EXPECT_FALSE(w.called("stop"));
    EXPECT_TRUE(w.editor_keys.empty());
    // Alt+F4 is the dialog's key too: no channel is muted, the system does not close.
    w.press({vk_menu, vk_lmenu});
    EXPECT_EQ(w.key(wm_syskeydown, 0x73, 0x3E), 0);
    EXPECT_EQ(w.dialog_keys.back(), 0x73u);
    EXPECT_FALSE(w.called("mute 3"));
    EXPECT_FALSE(w.called("default 260 115"));
    w.release_all();
    // Over the loading messages Enter and Esc answer the dialog, not the
    // page; once it is closed, Enter is the page's.
    w.view.page = ui::page_load_messages;
    w.key(wm_keydown, vk_return, 0x1C);
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_EQ(w.dialog_keys.size(), 6u);
    EXPECT_EQ(w.dialog_keys.back(), uint32_t(vk_escape));
    EXPECT_EQ(w.view.page, ui::page_load_messages);
    EXPECT_TRUE(messages_keys.empty());
    w.dialog = false;
    w.key(wm_keydown, vk_return, 0x1C);
    EXPECT_EQ(messages_keys, std::vector<uint32_t>{uint32_t(vk_return)});
    EXPECT_EQ(w.dialog_keys.size(), 6u);
}

// The sample name editor as the road reaches it: the characters typed into
// the name go to the dialog's character entry and the keys that carried them
// reach its key handling with no character, so a character that a KEYBOARD.CFG
// rule gives to AltGr is typed, and the DEL character entered as Alt+keypad
// 127 clears the name as Ctrl+Backspace does.
TEST(KeyboardRoad, NameDialogTakesTypedCharactersThroughItsCharacterEntry) {
    vl::PatternEditor editor;
    vl::EditorDialog dialog(std::array<uint8_t, 26>{'x'}, editor);
    std::vector<uint32_t> key_characters;
    FakeWindow w([&](vl::RoadShell& s) {
        s.dialog_name_field = [&] { return dialog.open && dialog.name_edit; };
        s.dialog_character = [&](uint32_t ch) { dialog.character(ch); };
        s.dialog_key = [&](uint32_t, uint32_t scan, uint32_t ch, uint32_t packet) {
            key_characters.push_back(ch);
            dialog.key(scan, ch, packet & any_shift, packet & any_ctrl, packet & any_alt);
        };
    });
    w.dialog = true;
    w.config.loaded = true;
    w.config.rules.push_back({0x10, 7, '@'});  // right Alt + Q
    w.config.rules.insert(w.config.rules.end(), vl::default_keyboard_rules.begin(), vl::default_keyboard_rules.end());
    const auto type = [&](std::initializer_list<int> held, uint64_t vk, uint32_t scan) {
        w.press(held);
        w.key(held.size() != 0 && w.held.count(vk_menu) ? wm_syskeydown : wm_keydown, vk, scan);
        w.key(held.size() != 0 && w.held.count(vk_menu) ? wm_syskeyup : wm_keyup, vk, scan);
        w.release_all();
    };
    type({vk_shift, vk_lshift}, 'A', 0x1E);
    type({}, 'B', 0x30);
    EXPECT_STREQ(dialog.name, "xAb");
    type({}, 0x08, 0x0E);  // Backspace
    EXPECT_STREQ(dialog.name, "xA");
    type({vk_menu, vk_rmenu}, 'Q', 0x10);
    EXPECT_STREQ(dialog.name, "xA@");
    // Alt held over keypad 1, 2, 7; the character comes with Alt's release.
    w.press({vk_menu, vk_lmenu});
    for (const auto& [vk, scan] : {std::pair{0x61, 0x4F}, std::pair{0x62, 0x50}, std::pair{0x67, 0x47}}) {
        w.key(wm_syskeydown, uint64_t(vk), uint32_t(scan));
        w.key(wm_syskeyup, uint64_t(vk), uint32_t(scan));
    }
    w.release_all();
    w.key(wm_keyup, vk_menu, 0x38);
    EXPECT_STREQ(dialog.name, "");
    type({}, 'Z', 0x2C);
    type({vk_control, vk_lcontrol}, 0x08, 0x0E);  // Ctrl+Backspace
    EXPECT_STREQ(dialog.name, "");
    EXPECT_TRUE(dialog.open);
    type({}, vk_return, 0x1C);
    EXPECT_TRUE(dialog.accepted);
    // Every key the dialog saw came without its character.
    EXPECT_EQ(std::count(key_characters.begin(), key_characters.end(), 0u), std::ptrdiff_t(key_characters.size()));
    EXPECT_FALSE(key_characters.empty());
}

TEST(KeyboardRoad, KeysDuringADragReplayThroughTheWindowProcedure) {
    FakeWindow w;
    w.view.orders_drag = 1;  // a page-control drag runs on the pattern page's behalf
    w.press({vk_shift, vk_lshift});
    w.key(wm_keydown, 'A', 0x1E);
    w.release_all();
    w.key(wm_keyup, vk_shift, 0x2A);
    w.key(wm_keydown, 'B', 0x30);
    EXPECT_TRUE(w.editor_keys.empty());
    EXPECT_EQ(w.posted, 0);
    intptr_t result = 1;
    ASSERT_TRUE(w.roads->mouse_message(0x202, 0, 0, result));  // the button comes up
    EXPECT_EQ(w.posted, 3);
    // A key typed before the replay messages arrive waits behind them.
    w.key(wm_keydown, 'C', 0x2E);
    EXPECT_EQ(w.posted, 4);
    EXPECT_TRUE(w.editor_keys.empty());
    w.replay_all();
    ASSERT_EQ(w.editor_keys.size(), 3u);
    EXPECT_EQ(w.editor_keys[0], (std::pair<uint32_t, uint32_t>{0x31E, 'A'}));
    EXPECT_EQ(w.editor_keys[1], (std::pair<uint32_t, uint32_t>{0x130, 'b'}));
    EXPECT_EQ(w.editor_keys[2], (std::pair<uint32_t, uint32_t>{0x12E, 'c'}));
    EXPECT_TRUE(w.called("release shift"));
    // The replayed keys were not logged twice in the scan ring.
    EXPECT_EQ(w.view.key_log_next, 4u);
}

TEST(KeyboardRoad, FocusLossDropsWaitingKeysAndTheAltEntry) {
    FakeWindow w;
    w.view.palette_drag = 0;
    w.key(wm_keydown, 'A', 0x1E);
    w.press({vk_menu, vk_lmenu});
    w.held[0x90] = 1;  // Num Lock on
    w.roads->focus_lost();
    EXPECT_EQ(w.view.palette_drag, -1);
    EXPECT_TRUE(w.roads->keys().envelope_keys.empty());
    EXPECT_EQ(w.posted, 0);
    w.key(wm_syskeydown, 0x66, 0x4D);  // Alt+keypad 6
    w.roads->focus_lost();
    w.held.erase(vk_menu);
    w.held.erase(vk_lmenu);
    const size_t before = w.editor_keys.size();
    w.key(wm_keyup, vk_menu, 0x38);
    EXPECT_EQ(w.editor_keys.size(), before);  // the half-typed Alt entry is gone
}

TEST(KeyboardRoad, MouseWheelAndDoubleClickOnThePatternPage) {
    FakeWindow w;
    intptr_t result = 0;
    const auto wheel = [&](int delta, uint64_t keys = 0) {
        const uint64_t wparam = (uint64_t(uint16_t(int16_t(delta))) << 16) | keys;
        return w.roads->mouse_message(0x20A, wparam, vl::mouse::point(320, 300), result);
    };
    wheel(-40);
    wheel(-40);
    EXPECT_FALSE(w.called("navigate 2 0"));
    wheel(-40);
    EXPECT_TRUE(w.called("navigate 2 0"));  // one step of the skip value
    wheel(-120, 0x08);
    EXPECT_EQ(w.status, "Enable Adaptive layout in the window menu to change column width.");
    wheel(120, 0x04);
    EXPECT_TRUE(w.called("channels -1"));
    // A dialog or a drag keeps the wheel still.
    w.calls.clear();
    w.dialog = true;
    wheel(-360);
    w.dialog = false;
    w.view.variables_drag = 0;
    wheel(-360);
    EXPECT_TRUE(w.calls.empty());
    // The mouse switched off: clicks and the wheel do nothing.
    w.view.variables_drag = -1;
    w.mouse_on = false;
    wheel(-360);
    EXPECT_TRUE(w.calls.empty());
    w.mouse_on = true;
    // A double click on a channel header mutes the channel.
    ASSERT_TRUE(w.roads->mouse_message(0x203, 1, vl::mouse::point(25 * 8, 14 * 8 + 2), result));
    EXPECT_EQ(w.status, "Channel 3 muted");
    ASSERT_TRUE(w.roads->mouse_message(0x201, 1, vl::mouse::point(25 * 8, 20 * 8), result));
    EXPECT_EQ(w.status, "Channel 3 muted");  // the plain skin's pattern click says nothing
    // In the hi-res skin a double click on the header's top right (row 1,
    // the last 24 columns) opens the portrait on the Help page at line 0;
    // without a portrait nothing happens.
    w.hi_res = true;
    w.status = "ready";
    ASSERT_TRUE(w.roads->mouse_message(0x203, 1, vl::mouse::point(56 * 8 + 2, 1 * 8 + 2), result));
    EXPECT_FALSE(w.view.nfo_open);
    EXPECT_EQ(w.view.page, vl::ui::page_pattern);
    auto art = std::make_shared<vl::AnsiArt>();
    art->rows.resize(3);
    w.portrait = art;
    w.view.nfo_top = 9;
    ASSERT_TRUE(w.roads->mouse_message(0x203, 1, vl::mouse::point(55 * 8 + 2, 1 * 8 + 2), result));
    EXPECT_FALSE(w.view.nfo_open);  // column 55: not the corner
    ASSERT_TRUE(w.roads->mouse_message(0x203, 1, vl::mouse::point(56 * 8 + 2, 1 * 8 + 2), result));
    EXPECT_TRUE(w.view.nfo_open);
    EXPECT_EQ(w.view.nfo_document, art);
    EXPECT_EQ(w.view.nfo_top, 0);
    EXPECT_EQ(w.view.page, vl::ui::page_help);
    EXPECT_EQ(w.status, "ready");
}

TEST(KeyboardRoad, PagesWithTheirOwnKeysGetThemInTheirTurn) {
    std::vector<std::string> got;
    bool take = true;
    FakeWindow w([&](vl::RoadShell& s) {
        s.page_packet_key = [&](const vl::KeyPacket& k) {
            got.push_back("packet " + std::to_string(k.packet));
            return take;
        };
        s.info_key = [&](uint32_t scan, uint32_t, bool, bool, bool) {
            got.push_back("info " + std::to_string(scan));
            return scan == 0x1E;
        };
        s.orders_key = [&](uint32_t scan, uint32_t, bool, bool, bool) { got.push_back("orders " + std::to_string(scan)); };
    });
    // The palette page takes F8 before the global keys when it wants it.
    w.view.page = ui::page_palette;
    w.key(wm_keydown, 0x77, 0x42);
    EXPECT_EQ(got, std::vector<std::string>{"packet 322"});
    EXPECT_NE(w.status, "Stopped.");
    take = false;
    w.view.page = ui::page_variables;
    w.key(wm_keydown, 0x77, 0x42);
    EXPECT_EQ(w.status, "Stopped.");
    // The Info page: its own key ends there, others reach the global keys.
    got.clear();
    w.view.page = ui::page_info;
    w.key(wm_keydown, 'A', 0x1E);
    w.key(wm_keydown, 0x72, 0x3D);  // F3: not the Info page's, so the sample list opens
    EXPECT_EQ(got, (std::vector<std::string>{"info 30", "info 61"}));
    EXPECT_EQ(w.view.page, ui::page_samples);
    // The order list gets what the global keys leave.
    got.clear();
    w.view.page = ui::page_orders;
    w.key(wm_keydown, 'A', 0x1E);
    w.key(wm_keydown, 0x77, 0x42);
    EXPECT_EQ(got, std::vector<std::string>{"orders 30"});
}

TEST(KeyboardRoad, APageControlDragFollowsTheMouseAndHoldsKeys) {
    std::vector<std::string> got;
    FakeWindow* self = nullptr;
    FakeWindow w([&](vl::RoadShell& s) {
        s.control_mouse = [&](int x, int y, bool dragging) {
            got.push_back((dragging ? "drag " : "press ") + std::to_string(x) + "," + std::to_string(y));
            if (!dragging && y >= 100) self->view.orders_drag = 0;  // the control under the press starts a drag
            return y >= 100;
        };
    });
    self = &w;
    w.view.page = ui::page_orders;
    intptr_t result = 0;
    const auto mouse = [&](uint32_t m, int x, int y) { return w.roads->mouse_message(m, 1, vl::mouse::point(x, y), result); };
    mouse(0x200, 10, 10);  // no drag: moves are not offered
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(mouse(0x201, 50, 120));
    w.key(wm_keydown, 'Q', 0x10);
    EXPECT_TRUE(mouse(0x200, 60, 130));
    EXPECT_EQ(got, (std::vector<std::string>{"press 50,120", "drag 60,130"}));
    EXPECT_TRUE(w.editor_keys.empty());
    mouse(0x202, 60, 130);
    EXPECT_EQ(w.view.orders_drag, -1);
    EXPECT_EQ(w.posted, 1);
    // A press no control takes goes on to the page's cells: nothing more on the order list.
    got.clear();
    w.status = "ready";
    mouse(0x201, 50, 20);
    EXPECT_EQ(got, std::vector<std::string>{"press 50,20"});
    EXPECT_EQ(w.status, "ready");
    // On the Keyboard page a press off its Clear button does nothing either.
    w.view.page = ui::page_keyboard;
    w.view.key_down[0x1E] = 1;
    mouse(0x201, 50, 20);
    EXPECT_EQ(w.status, "ready");
    EXPECT_EQ(w.view.key_down[0x1E], 1);
}

// A key a page's own handler declines ends there on the pages whose handler
// has every key (sample list, instrument pages and browser, online catalog),
// and goes to the generic keys on the others (Keyboard page, Load Module);
// a letter is no generic key, so nothing changes.
TEST(KeyboardRoad, DeclinedKeysDoWhatThePageSays) {
    std::vector<std::string> asked;
    FakeWindow d([&](vl::RoadShell& s) {
        s.pages.sample_key_down = [&](uint32_t vk, const vl::KeyPacket&, bool) {
            asked.push_back("sample list " + std::to_string(vk));
        };
        s.pages.instrument_key = [&](const vl::KeyPacket& k) {
            asked.push_back("instrument page " + std::to_string(k.packet & 0xFF));
            return false;
        };
        s.browser.instrument_key = [&](uint32_t vk, bool, bool, bool) {
            asked.push_back("instrument browser " + std::to_string(vk));
            return false;
        };
        s.browser.list_key = [&](uint32_t vk) {
            asked.push_back("module list " + std::to_string(vk));
            return false;
        };
        s.screens.catalog_key = [&](uint32_t vk, bool) {
            asked.push_back("catalog " + std::to_string(vk));
            return false;
        };
    });
    struct Case {
        ui::Page page;
        const char* asked;  // the page's own handler, for A
        bool generic;       // Down then moves the list
    };
    const Case cases[] = {
        {ui::page_samples, "sample list 65", false},
        {ui::page_instrument_volume, "instrument page 30", false},
        {ui::page_load_instrument, "instrument browser 65", false},
        {ui::page_load_module, "module list 65", true},
        {ui::page_online_catalog, "catalog 65", true},
        {ui::page_keyboard, nullptr, true},
    };
    for (const Case& c : cases) {
        asked.clear();
        d.calls.clear();
        d.view.page = c.page;
        d.key(wm_keydown, 'A', 0x1E);
        if (c.asked) {
            EXPECT_EQ(asked, std::vector<std::string>{c.asked}) << c.page;
        }
        d.key(wm_keydown, vk_down, 0x50, false, true);
        EXPECT_EQ(d.called("navigate 1 0"), c.generic) << c.page;
        EXPECT_EQ(d.status, "ready") << c.page;
        EXPECT_EQ(d.view.page, c.page);
        EXPECT_FALSE(d.called("menus")) << c.page;
    }
    // Generic keys on a page without its own: navigation.
    FakeWindow w;
    w.view.page = ui::page_spectrum;
    w.key(wm_keydown, vk_down, 0x50, false, true);
    w.key(wm_keydown, vk_prior, 0x49, false, true);
    EXPECT_TRUE(w.called("navigate 1 0"));
    EXPECT_TRUE(w.called("navigate -16 0"));
    // Home and End are steps of 256 rows, which the list clamps, not jumps to its ends.
    w.key(wm_keydown, vk_home, 0x47, false, true);
    w.key(wm_keydown, vk_end, 0x4F, false, true);
    EXPECT_TRUE(w.called("navigate -256 0"));
    EXPECT_TRUE(w.called("navigate 256 0"));
}

TEST(KeyboardRoad, OnlineCatalogPageTakesItsInput) {
    std::vector<std::string> got;
    FakeWindow w([&](vl::RoadShell& s) {
        s.screens.catalog_key = [&](uint32_t vk, bool shift) {
            got.push_back("key " + std::to_string(vk) + (shift ? " shift" : ""));
            return vk != 0x72;  // declines F3
        };
        s.screens.catalog_char = [&](uint32_t ch) {
            got.push_back("char " + std::to_string(ch));
            return false;
        };
        s.screens.catalog_wheel = [&](int delta) {
            got.push_back("wheel " + std::to_string(delta));
            return true;
        };
        s.screens.catalog_click = [&](int col, int row, bool twice) {
            got.push_back("click " + std::to_string(col) + "," + std::to_string(row) + (twice ? " twice" : ""));
            return true;
        };
    });
    w.view.page = ui::page_online_catalog;
    w.key(wm_keydown, vk_down, 0x50, false, true);
    w.held[vk_shift] = int16_t(0x8000);
    w.key(wm_keydown, 0x09, 0x0F);  // Tab
    w.held.clear();
    w.key(wm_char, 'q', 0x10);
    intptr_t result = 0;
    w.roads->mouse_message(0x201, 1, vl::mouse::point(10 * 8 + 3, 16 * 8 + 1), result);
    w.roads->mouse_message(0x203, 1, vl::mouse::point(10 * 8 + 3, 16 * 8 + 1), result);
    w.roads->mouse_message(0x20A, uint64_t(uint16_t(-120)) << 16, vl::mouse::point(320, 300), result);
    EXPECT_EQ(got, (std::vector<std::string>{"key " + std::to_string(vk_down), "key 9 shift", "char 113",
                                             "click 10,16", "click 10,16 twice", "wheel -120"}));
    EXPECT_EQ(w.status, "ready");
    // Ctrl keys stay the shell's.
    got.clear();
    w.held[vk_control] = int16_t(0x8000);
    w.key(wm_keydown, 'S', 0x1F);
    EXPECT_TRUE(got.empty());
    // A key the catalog declines reaches the global commands: F3 opens the sample list.
    w.held.clear();
    w.key(wm_keydown, 0x72, 0x3D);
    EXPECT_EQ(got, std::vector<std::string>{"key 114"});
    EXPECT_EQ(w.view.page, ui::page_samples);
}

// The road over the real song pages: a document editor, the window's message
// editor and the MIDI page's state, as the shell wires them.
struct SongPagesWindow {
    pagetest::Rig rig;
    vl::MidiConfiguration macros;
    std::vector<std::string> refreshed;
    FakeWindow w{[this](vl::RoadShell& s) {
        ui::State* view = &s.view;
        std::string* status = &s.status;
        s.commands.refresh_midi_input = [this] { refreshed.push_back("refresh"); };
        vl::attach_song_pages(s, {[this, view, status] {
                                      return vl::PageContext{rig.editor, *view, rig.canvas, rig.host, rig.memory, *status};
                                  },
                                  macros});
    }};
    intptr_t result = 0;

    SongPagesWindow() { w.view.message = std::make_shared<vl::MessageEditor>(); }
    bool mouse(uint32_t message, int x, int y, uint64_t keys = 1) {
        return w.roads->mouse_message(message, keys, vl::mouse::point(x, y), result);
    }
    bool wheel(int x, int y, int delta, uint64_t keys = 0) {
        return mouse(0x20A, x, y, (uint64_t(uint16_t(int16_t(delta))) << 16) | keys);
    }
    void typed(uint64_t vk, uint32_t scan) { w.key(wm_keydown, vk, scan); }
    bool menus_opened() const { return w.called("menus"); }
};

TEST(KeyboardRoadSongPages, MessagePageKeysEditTheSongMessage) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    t.rig.clear_marks();
    w.view.page = ui::page_message;
    t.typed(vk_return, 0x1C);  // Enter starts editing
    ASSERT_TRUE(w.view.message->editing());
    w.press({vk_shift, vk_lshift});
    t.typed('H', 0x23);
    w.release_all();
    t.typed('I', 0x17);
    t.typed(0xDB, 0x1A);  // '[' is a global key's character, but typing goes to the text first
    EXPECT_EQ(t.rig.editor.song->message, "Hi[");
    EXPECT_TRUE(t.rig.editor.modified);
    EXPECT_EQ(t.rig.changed(), 1u);
    EXPECT_FALSE(w.called("editor Glbl_LeftSquareBracket"));
    EXPECT_TRUE(w.editor_keys.empty());
    // Esc while editing is the editor's; outside editing it opens the menus.
    t.typed(vk_escape, 0x01);
    EXPECT_FALSE(w.view.message->editing());
    EXPECT_FALSE(t.menus_opened());
    t.typed(vk_escape, 0x01);
    EXPECT_TRUE(t.menus_opened());
    // Alt+F1: the editor declines it, so channel 1 is muted.
    w.press({vk_menu, vk_lmenu});
    w.key(wm_syskeydown, 0x70, 0x3B);
    w.release_all();
    EXPECT_TRUE(w.called("mute 0"));
    // The wheel scrolls three lines a notch and copies nothing back.
    t.rig.clear_marks();
    ASSERT_TRUE(t.wheel(320, 20 * 8, -120));
    EXPECT_EQ(w.view.message->top(), 3u);
    EXPECT_EQ(t.rig.editor.song->message, "Hi[");
    EXPECT_FALSE(t.rig.editor.modified);
    EXPECT_FALSE(w.called("navigate 3 0"));
}

TEST(KeyboardRoadSongPages, ShiftF1OpensTheMidiPageWhoseKeysAndClicksActThere) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    w.view.midi.output_page = true;
    w.press({vk_shift, vk_lshift});
    w.key(wm_keydown, 0x70, 0x3B);
    w.release_all();
    EXPECT_EQ(w.view.page, ui::page_midi);
    EXPECT_FALSE(w.view.midi.output_page);
    EXPECT_EQ(t.refreshed.size(), 1u);
    // Down from " Cut note off" reaches " Amplification"; Shift+Right at 198 gives 200.
    w.view.midi.focus = 17;
    w.key(wm_keydown, vk_down, 0x50, false, true);
    EXPECT_EQ(w.view.midi.focus, 13);
    t.rig.editor.set(1996, 198, 8);
    w.press({vk_shift, vk_lshift});
    w.key(wm_keydown, vk_right, 0x4D, false, true);
    w.release_all();
    EXPECT_EQ(t.rig.editor.get(1996, 8), 200u);
    // A click on " Tick quantize" toggles its bit and focuses it.
    t.rig.editor.set(1995, 0, 8);
    ASSERT_TRUE(t.mouse(0x201, 27 * 8 + 2, 15 * 8 + 2));
    EXPECT_EQ(t.rig.editor.get(1995, 8), 0x08u);
    EXPECT_EQ(w.view.midi.focus, 7);
    // F8 is a global function key and stops; Esc leaves for the pattern page.
    w.key(wm_keydown, 0x77, 0x42);
    EXPECT_EQ(w.status, "Stopped.");
    EXPECT_EQ(w.view.page, ui::page_midi);
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_EQ(w.view.page, ui::page_pattern);
    EXPECT_TRUE(w.editor_keys.empty());
}

TEST(KeyboardRoadSongPages, SampleListAltKeysEditTheCurrentSample) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    vl::VlSample s;
    s.header = vl::default_sample_header();
    s.header[18] = 1;
    s.header[48] = 3;
    s.pcm = {1, 2, 3};
    t.rig.editor.song->samples.assign(1, s);
    t.rig.editor.set(2509, 1, 8);
    w.view.page = ui::page_samples;
    t.rig.editor.modified = false;
    w.press({vk_menu, vk_lmenu});
    w.key(wm_syskeydown, 'G', 0x22);  // Alt+G reverses
    EXPECT_EQ(t.rig.editor.song->samples[0].pcm, (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(w.status, "Sample operation complete.");
    EXPECT_TRUE(t.rig.editor.modified);
    w.key(wm_syskeydown, 'N', 0x31);
    EXPECT_EQ(w.status, "Multichannel audition enabled");
    EXPECT_TRUE(t.rig.memory.sample_multichannel);
    // Alt+F1 is not the page's: channel 1 is muted as on every page.
    w.key(wm_syskeydown, 0x70, 0x3B);
    EXPECT_TRUE(w.called("mute 0"));
    w.release_all();
}

TEST(KeyboardRoadSongPages, SampleListKeysMouseAndWheelReachThePage) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    std::vector<std::string> heard;
    t.rig.host.preview_sample = [&](unsigned s, unsigned n, unsigned c) {
        heard.push_back("play " + std::to_string(s) + " " + std::to_string(n) + " " + std::to_string(c));
    };
    t.rig.host.release_sample = [&] { heard.push_back("cut"); };
    vl::VlSample s;
    s.header = vl::default_sample_header();
    t.rig.editor.song->samples.assign(2, s);
    w.view.page = ui::page_samples;
    w.view.sample = 1;
    // The name column takes typed letters, before the global keys.
    w.view.sample_focus = 0;
    w.view.text_cursor = 0;
    t.typed('H', 0x23);
    t.typed('I', 0x17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t.rig.editor.song->samples[1].header[20]), 2), "hi");
    // In the number column Q plays and its release cuts the note.
    w.view.sample_focus = -1;
    t.rig.editor.octave = 4;
    w.key(wm_keydown, 'Q', 0x10);
    w.key(wm_keyup, 'Q', 0x10);
    EXPECT_EQ(heard, (std::vector<std::string>{"play 1 60 0", "cut"}));
    // Up and Down on the list move the selection.
    w.key(wm_keydown, vk_up, 0x48, false, true);
    EXPECT_EQ(w.view.sample, 0u);
    EXPECT_EQ(t.rig.editor.get(2509, 8), 1u);
    w.key(wm_keydown, vk_down, 0x50, false, true);
    EXPECT_EQ(w.view.sample, 1u);
    // A right click on the C5 speed raises it; the wheel over the list moves it.
    ASSERT_TRUE(t.mouse(0x204, 64 * 8 + 2, 14 * 8 + 2, 2));
    EXPECT_EQ(t.rig.editor.song->samples[1].header[60], uint8_t((8363 + 1) & 0xFF));
    ASSERT_TRUE(t.wheel(10 * 8, 20 * 8, -120));
    EXPECT_TRUE(std::any_of(w.calls.begin(), w.calls.end(),
                            [](const std::string& c) { return c.rfind("navigate ", 0) == 0 && c[9] != '-'; }));
    // A press past the names plays the sample and holds the pointer; losing
    // the pointer to another window cuts the note.
    heard.clear();
    ASSERT_TRUE(t.mouse(0x201, 32 * 8, 14 * 8 + 2));
    EXPECT_EQ(w.view.sample, 1u);
    EXPECT_EQ(heard, std::vector<std::string>{"play 1 60 0"});
    EXPECT_TRUE(w.capture);
    w.roads->capture_changed(false);
    EXPECT_EQ(heard.back(), "cut");
    // A bar press takes the pointer; moves drag it, the release ends the drag.
    ASSERT_TRUE(t.mouse(0x201, 38 * 8 + 4 + 10, 16 * 8 + 2));
    EXPECT_EQ(t.rig.editor.song->samples[1].header[19], 10);
    EXPECT_TRUE(w.roads->drag_active());
    t.mouse(0x200, 38 * 8 + 4 + 30, 16 * 8 + 2);
    EXPECT_EQ(t.rig.editor.song->samples[1].header[19], 30);
    t.mouse(0x202, 38 * 8 + 4 + 30, 16 * 8 + 2);
    EXPECT_FALSE(w.roads->drag_active());
    // Ctrl with keypad + retunes a semitone up, Ctrl+PgDn goes to the last slot:
    // neither is taken by a global command or the pattern change first.
    vl::SampleHeader& h = t.rig.editor.song->samples[1].header;
    h[60] = 8363 & 0xFF, h[61] = 8363 >> 8;
    w.press({vk_control, vk_lcontrol});
    w.key(wm_keydown, 0x6B, 0x4E);
    EXPECT_EQ(h[60] | h[61] << 8, 8860);
    w.key(wm_keydown, vk_next, 0x51, false, true);
    w.release_all();
    EXPECT_EQ(w.view.sample, 98u);
}

// The hi-res Info page as the render pass records it: one panel with the rows
// of channels 1..8 (volume 20 each), its bar ending at x 300.
void hi_res_info_page(SongPagesWindow& t) {
    t.w.hi_res = true;
    t.w.view.page = ui::page_info;
    ui::Canvas::InfoPanel panel;
    panel.top = 100;
    panel.bottom = 220;
    panel.split = 300;
    panel.visual_left = 310;
    panel.visual_right = 610;
    for (int c = 0; c < 8; ++c) {
        ui::Canvas::InfoRow row;
        row.channel = c;
        panel.rows.push_back(row);
    }
    t.rig.canvas.info_panels = {panel};
    for (unsigned c = 0; c < 8; ++c) t.rig.put(128 + c, 20);
}

int info_row_y(int channel) { return 100 + 16 + 12 * channel + 4; }

TEST(KeyboardRoadSongPages, HiResInfoPageMouseChangesChannelVolumes) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    hi_res_info_page(t);
    // A press on channel 2's volume bar starts a drag; a quarter bar right adds 16.
    ASSERT_TRUE(t.mouse(0x201, 300 - 64, info_row_y(2)));
    EXPECT_EQ(w.view.info_channel, 2u);
    ASSERT_TRUE(t.mouse(0x200, 300 - 48, info_row_y(2)));
    EXPECT_EQ(t.rig.header(130), 36);
    EXPECT_EQ(t.rig.segment(130), 36u);
    EXPECT_NE(std::find(t.rig.calls.begin(), t.rig.calls.end(), "sync"), t.rig.calls.end());
    t.mouse(0x202, 300 - 48, info_row_y(2), 0);
    t.mouse(0x200, 300, info_row_y(2));  // released: moves change nothing
    EXPECT_EQ(t.rig.header(130), 36);
    // The wheel over channel 3's bar: one notch up.
    ASSERT_TRUE(t.wheel(300 - 64, info_row_y(3), 120));
    EXPECT_EQ(t.rig.header(131), 21);
    EXPECT_EQ(w.status, "Channel volume: 21 / 64");
    // A double click on a channel number shows that channel in visual mode 2.
    ASSERT_TRUE(t.mouse(0x203, 20, info_row_y(5)));
    EXPECT_EQ(w.view.info_visual_mode, 2);
    EXPECT_EQ(w.view.info_channel, 5u);
    // A click on a tab chooses the visual mode.
    ASSERT_TRUE(t.mouse(0x201, 310 + 60 + 5, 104));
    EXPECT_EQ(w.view.info_visual_mode, 1);
    // A move without a drag marks the control and the tab under the pointer for the skin.
    t.mouse(0x200, 300 - 24, info_row_y(6), 0);
    EXPECT_EQ(w.view.info_hover_channel, 6);
    EXPECT_EQ(w.view.info_hover_part, 1);  // the mute button
    EXPECT_EQ(w.view.info_hover_tab, -1);
    t.mouse(0x200, 310 + 300 - 5, 104, 0);
    EXPECT_EQ(w.view.info_hover_tab, 4);
    EXPECT_EQ(w.view.info_hover_channel, -1);
    t.mouse(0x200, 5, 20, 0);
    EXPECT_EQ(w.view.info_hover_tab, -1);
    // The plain skin has no Info page mouse: nothing changes, nothing is announced.
    w.hi_res = false;
    w.status = "ready";
    t.mouse(0x201, 300 - 64, info_row_y(4));
    EXPECT_EQ(w.view.info_channel, 5u);
    EXPECT_EQ(w.status, "ready");
}

// A Shift+click on a channel number groups the channels from the one pressed
// before; what the paint road adds after the render pass hands the group to
// the canvas (the skin lights those rows), and a drag on one bar moves them all.
TEST(KeyboardRoadSongPages, HiResInfoPageShiftClickGroupIsShownAndMovesTogether) {
    SongPagesWindow t;
    hi_res_info_page(t);
    const auto shown = [&t] {
        vl::shell::after_render(t.rig.canvas, t.w.view, t.w.status, &t.rig.memory.volume_group, true);
        std::vector<int> channels;
        for (int c = 0; c < 64; ++c)
            if (t.rig.canvas.volume_selection[std::size_t(c)]) channels.push_back(c);
        return channels;
    };
    ASSERT_TRUE(t.mouse(0x201, 20, info_row_y(2)));
    t.mouse(0x202, 20, info_row_y(2), 0);
    ASSERT_TRUE(t.mouse(0x201, 20, info_row_y(5), 1 | 0x04));  // with Shift
    t.mouse(0x202, 20, info_row_y(5), 0);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3, 4, 5}));
    // A quarter bar right on channel 4's bar: the whole group gets 16 more.
    ASSERT_TRUE(t.mouse(0x201, 300 - 64, info_row_y(4)));
    ASSERT_TRUE(t.mouse(0x200, 300 - 48, info_row_y(4)));
    t.mouse(0x202, 300 - 48, info_row_y(4), 0);
    for (unsigned c = 0; c < 8; ++c) EXPECT_EQ(t.rig.header(128 + c), c >= 2 && c <= 5 ? 36 : 20) << c;
    // A plain click on another channel starts a new group of one.
    ASSERT_TRUE(t.mouse(0x201, 20, info_row_y(7)));
    EXPECT_EQ(shown(), std::vector<int>{7});
}

TEST(KeyboardRoadSongPages, MasterBarTakesPressesAndDragsOnEveryPage) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    w.hi_res = true;
    w.view.modern = true;
    t.rig.canvas.header_band = {400, 70, 600, 80, 64};
    t.rig.put(49, 64);
    ASSERT_TRUE(t.mouse(0x201, 403, 75));  // 3 pixels inside the left end: silence
    EXPECT_EQ(t.rig.header(49), 0);
    ASSERT_TRUE(t.mouse(0x200, 639, 300));  // the drag needs only the bar's span
    EXPECT_EQ(t.rig.header(49), 128);
    t.mouse(0x202, 639, 300, 0);
    t.mouse(0x200, 403, 75);
    EXPECT_EQ(t.rig.header(49), 128);
    EXPECT_TRUE(w.status.find("Pattern page mouse") == std::string::npos) << w.status;
    // The wheel over it: 4 a notch, 1 with Ctrl, from the value last drawn.
    ASSERT_TRUE(t.wheel(500, 75, -120));
    EXPECT_EQ(t.rig.header(49), 60);
    ASSERT_TRUE(t.wheel(500, 75, 240, 0x08));
    EXPECT_EQ(t.rig.header(49), 66);
}

// With the order list's entry box open its keys come before the global
// commands and the menus: digits type, an F-key is the box's, Esc closes it
// and Enter stores the channel's pan.
TEST(KeyboardRoadSongPages, OrderListEntryBoxTakesItsKeysFirst) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    t.rig.clear_marks();
    t.rig.put(64, 32);
    w.view.page = ui::page_orders;
    w.view.orders.focus = 11;  // channel 1 of the pan panel
    t.typed('4', 0x05);
    ASSERT_TRUE(w.view.orders.entry_open);
    w.calls.clear();
    t.typed(0x74, 0x3F);  // F5 would play the song
    t.typed('0', 0x0B);
    EXPECT_EQ(w.view.orders.entry_text, "40");
    EXPECT_FALSE(w.called("play requested"));
    t.typed(vk_escape, 0x01);
    EXPECT_FALSE(w.view.orders.entry_open);
    EXPECT_FALSE(t.menus_opened());
    EXPECT_EQ(t.rig.header(64), 32);
    t.typed('4', 0x05);
    t.typed('0', 0x0B);
    t.typed(vk_return, 0x1C);
    EXPECT_FALSE(w.view.orders.entry_open);
    EXPECT_EQ(t.rig.header(64), 40);
    EXPECT_EQ(t.rig.segment(64), 40u);
    EXPECT_EQ(t.rig.changed(), 1u);
    // With the box closed Esc is the menus' again.
    t.typed(vk_escape, 0x01);
    EXPECT_TRUE(t.menus_opened());
}

// The help and spectrum pages' own keys without modifiers; with one they
// go on along the road.
TEST(KeyboardRoad, HelpAndSpectrumPagesAnswerTheirKeys) {
    FakeWindow w;
    w.view.page = ui::page_spectrum;
    w.key(wm_keydown, 'P', 0x19);
    EXPECT_TRUE(w.view.spectrum_colours);
    w.press({vk_shift, vk_lshift});
    w.key(wm_keydown, 'P', 0x19);  // Shift+P is not the page's
    w.release_all();
    EXPECT_TRUE(w.view.spectrum_colours);
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_EQ(w.view.page, ui::page_info);  // back where the spectrum page was opened, not the menus
    EXPECT_EQ(w.status, "ready");

    // Help: Tab shows the program's own help and Tab again returns to the
    // context's line; Esc remembers that line and returns.
    w.view.page = ui::page_help;
    ui::HelpDisplay& help = w.view.help;
    help.context = 0;
    help.return_page = ui::page_orders;
    help.rows = 32;
    w.key(wm_keydown, vk_down, 0x50, false, true);
    w.key(wm_keydown, vk_down, 0x50, false, true);
    EXPECT_EQ(help.top, 2u);
    w.key(wm_keydown, 0x09, 0x0F);
    EXPECT_EQ(help.windows_help, 1);
    EXPECT_EQ(help.top, 0u);
    w.key(wm_keydown, vk_next, 0x51, false, true);
    EXPECT_EQ(help.top, 32u);  // the own help has 94 lines
    w.key(wm_keydown, vk_escape, 0x01);
    EXPECT_EQ(w.view.page, ui::page_orders);
    EXPECT_EQ(help.remembered_top[0], 2u);
    w.view.page = ui::page_help;
    w.key(wm_keydown, 0x09, 0x0F);
    EXPECT_EQ(help.windows_help, 0);
    EXPECT_EQ(help.top, 2u);
    EXPECT_FALSE(w.called("navigate 1 0"));
    EXPECT_EQ(w.status, "ready");
}

// The wheel over the order list moves its cursor three orders a notch and
// gives the order column the focus, from whatever column had it.
TEST(KeyboardRoadSongPages, OrderListWheelMovesTheCursorInTheOrderColumn) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    w.view.page = ui::page_orders;
    w.view.orders.focus = 15;  // channel 5 of the pan panel
    ASSERT_TRUE(t.wheel(5 * 8, 20 * 8, -120));
    EXPECT_EQ(w.view.orders.focus, 10u);
    EXPECT_EQ(t.rig.editor.get(262, 16), 3u);
}

TEST(KeyboardRoadSongPages, CtrlPageKeysChangeThePatternFromPagesWithoutTheirOwnKeys) {
    SongPagesWindow t;
    FakeWindow& w = t.w;
    w.view.page = ui::page_spectrum;
    w.press({vk_control, vk_lcontrol});
    w.key(wm_keydown, vk_next, 0x51, false, true);
    w.key(wm_keydown, vk_next, 0x51, false, true);
    EXPECT_EQ(t.rig.editor.get(266, 16), 2u);
    EXPECT_EQ(w.view.current_pattern, 2u);
    for (int i = 0; i < 3; ++i) w.key(wm_keydown, vk_prior, 0x49, false, true);
    EXPECT_EQ(t.rig.editor.get(266, 16), 0u);  // not below pattern 0
    w.release_all();
    EXPECT_FALSE(w.called("navigate 16 0"));
    w.key(wm_keydown, vk_next, 0x51, false, true);  // without Ctrl the list moves
    EXPECT_TRUE(w.called("navigate 16 0"));
    EXPECT_EQ(t.rig.editor.get(266, 16), 0u);
}

TEST(KeyboardRoad, AltEnterAndCtrlEReachTheirCommandsWhenTheShellHasThem) {
    int toggled = 0, rescanned = 0;
    FakeWindow w([&](vl::RoadShell& s) {
        s.toggle_fullscreen = [&] { ++toggled; };
        s.commands.refresh_folders = [&] { ++rescanned; };
    });
    w.press({vk_menu, vk_lmenu});
    w.key(wm_syskeydown, vk_return, 0x1C);
    w.key(wm_syskeydown, vk_return, 0x1C, true);  // held: once per press
    w.release_all();
    EXPECT_EQ(toggled, 1);
    w.press({vk_control, vk_lcontrol});
    w.key(wm_keydown, 'E', 0x12);
    w.release_all();
    EXPECT_EQ(rescanned, 1);
    EXPECT_TRUE(w.editor_keys.empty());
    EXPECT_EQ(w.status, "ready");
}

// Every hook is wanted when the roads are made: one left empty stops them
// there, by name, instead of at the first key that needs it.
TEST(KeyboardRoad, AMissingHookStopsTheRoadsBeingMade) {
    vl::ui::State view;
    std::string status;
    vl::KeyboardConfig config;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    bool startup = false, focus = false, mouse = true;
    const bool modern = false, hi_res = false;
    const auto shell = [&] {
        vl::RoadShell s{view, status, config, viewport, startup, focus, mouse, modern, hi_res};
        roadtest::fill_inert(s);
        return s;
    };
    EXPECT_TRUE(vl::missing_road_hooks(shell()).empty());
    EXPECT_NO_THROW(vl::InputRoads{shell()});
    const std::pair<const char*, std::function<void(vl::RoadShell&)>> cases[] = {
        {"commands.instrument_list", [](vl::RoadShell& s) { s.commands.instrument_list = nullptr; }},
        {"commands.instrument_import", [](vl::RoadShell& s) { s.commands.instrument_import = nullptr; }},
        {"screens.menu_escape", [](vl::RoadShell& s) { s.screens.menu_escape = nullptr; }},
        {"toggle_fullscreen", [](vl::RoadShell& s) { s.toggle_fullscreen = nullptr; }},
        {"pattern.paste_menu", [](vl::RoadShell& s) { s.pattern.paste_menu = nullptr; }},
    };
    for (const auto& [hook, empty] : cases) {
        vl::RoadShell s = shell();
        empty(s);
        EXPECT_EQ(vl::missing_road_hooks(s), std::vector<std::string>{hook});
        std::string what;
        try {
            vl::InputRoads roads(std::move(s));
        } catch (const std::logic_error& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(hook), std::string::npos) << hook << ": " << what;
    }
}

}  // namespace

// Esc cancels a running background import before any page sees it; without
// one it takes the page's ordinary road.
TEST(KeyboardRoad, EscCancelsARunningImportFirst) {
    bool running = true;
    int asked = 0;
    FakeWindow w([&](vl::RoadShell& s) {
        s.browser.import_escape = [&] {
            ++asked;
            const bool was = running;
            running = false;
            return was;
        };
    });
    FakeWindow bare;
    for (const ui::Page page : {ui::page_pattern, ui::page_load_module, ui::page_load_messages}) {
        SCOPED_TRACE(int(page));
        running = true;
        w.view.page = bare.view.page = page;
        const std::size_t keys_before = w.editor_keys.size();
        w.key(wm_keydown, vk_escape, 0x01);
        EXPECT_EQ(w.view.page, page);
        EXPECT_EQ(w.editor_keys.size(), keys_before);
        EXPECT_FALSE(running);
        // Nothing runs now: Esc does what it does without the hook.
        w.key(wm_keydown, vk_escape, 0x01);
        bare.key(wm_keydown, vk_escape, 0x01);
        EXPECT_EQ(w.view.page, bare.view.page);
        EXPECT_EQ(w.status, bare.status);
    }
    EXPECT_EQ(asked, 6);
}

TEST(KeyboardRoad, SamplePagesTakeTheirKeysPressedAndReleased) {
    std::vector<std::string> got;
    FakeWindow w([&](vl::RoadShell& s) {
        s.samples.key = [&](uint32_t packet, uint32_t) {
            got.push_back("key " + std::to_string(packet));
            return (packet & 0xFF) != 0x01;  // Esc is left to the road
        };
        s.samples.sort = [&] { got.push_back("sort"); };
    });
    for (ui::Page page : {ui::page_load_sample, ui::page_sample_library}) {
        SCOPED_TRACE(page);
        got.clear();
        w.view.page = page;
        w.key(wm_keydown, 'Q', 0x10);
        w.key(wm_keyup, 'Q', 0x10);
        w.key(wm_keydown, 0x28, 0x50, false, true);  // Down
        EXPECT_EQ(got, (std::vector<std::string>{"key 272", "key 16", "key 464"}));
        EXPECT_FALSE(w.called("navigate 1 0"));
        EXPECT_EQ(w.status, "ready");
        // Alt+S sorts; Esc the page leaves goes back to the Sample List.
        got.clear();
        w.press({vk_menu, vk_lmenu});
        w.key(wm_syskeydown, 'S', 0x1F);
        w.release_all();
        EXPECT_EQ(got, std::vector<std::string>{"sort"});
        got.clear();
        w.key(wm_keydown, 0x1B, 0x01);
        EXPECT_EQ(got, std::vector<std::string>{"key 257"});
        EXPECT_EQ(w.view.page, ui::page_samples);
    }
}

TEST(KeyboardRoad, ModuleBrowserPagesReachTheBrowserFirst) {
    std::vector<std::string> got;
    FakeWindow w([&](vl::RoadShell& s) {
        s.browser.key_down = [&](uint32_t vk, bool, bool ctrl, bool, bool) {
            got.push_back("key " + std::to_string(vk) + (ctrl ? " ctrl" : ""));
            return vk == 'A';
        };
        s.browser.character = [&](uint32_t ch, bool, bool) {
            got.push_back("char " + std::to_string(ch));
            return true;
        };
        s.browser.list_key = [&](uint32_t vk) {
            got.push_back("list " + std::to_string(vk));
            return vk == 0x28 || vk == 0x0D;
        };
        s.browser.load_messages_key = [&](uint32_t vk) {
            got.push_back("messages " + std::to_string(vk));
            return vk == 0x0D;
        };
        s.browser.mouse_down = [&](int col, int row, bool) {
            got.push_back("down " + std::to_string(col) + " " + std::to_string(row));
            return true;
        };
        s.browser.mouse_drag = [&](int col, int row) {
            got.push_back("drag " + std::to_string(col) + " " + std::to_string(row));
            return true;
        };
        s.browser.mouse_up = [&] { got.push_back("up"); };
        s.browser.double_click = [&](int col, int row) {
            got.push_back("double " + std::to_string(col) + " " + std::to_string(row));
            return true;
        };
        s.browser.wheel = [&](int rows) { got.push_back("wheel " + std::to_string(rows)); };
        s.browser.open_song = [&] { got.push_back("open song"); };
        s.commands.save_module_page = [&] { got.push_back("save page"); };
        s.commands.new_song = [&] { got.push_back("new song"); };
        s.commands.save_song = [&] { got.push_back("save song"); };
    });
    // Page 9: the browser takes what it wants; the rest goes the ordinary
    // road, where the list keys reach it again and F10 its global command.
    w.view.page = ui::page_load_module;
    w.key(wm_keydown, 'A', 0x1E);
    w.key(wm_char, 'a', 0x1E);
    w.key(wm_keydown, 0x28, 0x50, false, true);  // Down
    w.key(wm_keydown, 0x79, 0x44);               // F10
    EXPECT_EQ(got, (std::vector<std::string>{"key 65", "char 97", "key 40", "list 40", "key 121", "save page"}));
    EXPECT_TRUE(w.editor_keys.empty());
    EXPECT_FALSE(w.called("navigate 1 0"));
    // Page 27: Enter to the browser, which decides the page.
    got.clear();
    w.view.page = ui::page_load_messages;
    w.key(wm_keydown, 0x0D, 0x1C);
    EXPECT_EQ(got, std::vector<std::string>{"messages 13"});
    EXPECT_EQ(w.view.page, ui::page_load_messages);
    // "Save changes?" asked while a song loads: the one Enter answers the
    // question and the loading messages stay for the next one.
    got.clear();
    w.dialog = true;
    w.key(wm_keydown, 0x0D, 0x1C);
    w.dialog = false;
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(w.dialog_keys, std::vector<uint32_t>{0x0D});
    EXPECT_EQ(w.view.page, ui::page_load_messages);
    // Ctrl+O, Ctrl+N and Ctrl+S from the pattern page.
    got.clear();
    w.view.page = ui::page_pattern;
    w.press({vk_control, vk_lcontrol});
    w.key(wm_keydown, 'O', 0x18);
    w.key(wm_keydown, 'N', 0x31);
    w.key(wm_keydown, 'S', 0x1F);
    w.release_all();
    EXPECT_EQ(got, (std::vector<std::string>{"open song", "new song", "save song"}));
    // The mouse on page 9: press, drag, release, double click and the file list's wheel.
    got.clear();
    w.view.page = ui::page_load_module;
    intptr_t result = 0;
    ASSERT_TRUE(w.roads->mouse_message(0x201, 1, vl::mouse::point(10 * 8 + 2, 20 * 8 + 2), result));
    EXPECT_TRUE(w.capture);  // the text selection follows the pointer outside the window
    ASSERT_TRUE(w.roads->mouse_message(0x200, 1, vl::mouse::point(12 * 8 + 2, 21 * 8 + 2), result));
    ASSERT_TRUE(w.roads->mouse_message(0x202, 0, vl::mouse::point(12 * 8 + 2, 21 * 8 + 2), result));
    EXPECT_FALSE(w.capture);
    ASSERT_TRUE(w.roads->mouse_message(0x203, 1, vl::mouse::point(10 * 8 + 2, 20 * 8 + 2), result));
    ASSERT_TRUE(w.roads->mouse_message(0x20A, uint64_t(uint16_t(int16_t(-120))) << 16,
                                       vl::mouse::point(10 * 8 + 2, 20 * 8 + 2), result));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "down 10 20");
    EXPECT_EQ(got[1], "drag 12 21");
    EXPECT_EQ(got[2], "up");
    EXPECT_EQ(got[3], "double 10 20");
    EXPECT_EQ(got[4].rfind("wheel ", 0), 0u);
    EXPECT_GT(std::stoi(got[4].substr(6)), 0);  // down the list
}

TEST(KeyboardRoad, APressOnTheSkinsClipMarksClearsThemOnlyWhenNothingElseHasTheMouse) {
    int cleared = 0;
    bool exporting = false;
    FakeWindow w([&](vl::RoadShell& s) {
        s.clip_area = [] { return ui::skin::Rect{500, 300, 560, 320}; };
        s.clear_clip_marks = [&cleared] { ++cleared; };
        s.export_running = [&exporting] { return exporting; };
    });
    struct Case {
        const char* what;
        bool hi_res, dialog, exporting, empty_viewport;
        int x, y;
        bool clears;
    };
    const Case cases[] = {
        {"inside", true, false, false, false, 530, 310, true},
        {"top-left corner", true, false, false, false, 500, 300, true},
        {"right edge is outside", true, false, false, false, 560, 310, false},
        {"bottom edge is outside", true, false, false, false, 530, 320, false},
        {"plain skin", false, false, false, false, 530, 310, false},
        {"a dialog is open", true, true, false, false, 530, 310, false},
        {"an export runs", true, false, true, false, 530, 310, false},
        {"empty viewport", true, false, false, true, 530, 310, false},
    };
    for (const Case& c : cases) {
        cleared = 0;
        w.hi_res = c.hi_res;
        w.dialog = c.dialog;
        exporting = c.exporting;
        w.viewport = c.empty_viewport ? ui::Viewport{0, 0, 0, 0, 640, 400} : ui::Viewport::fit(640, 400, false);
        intptr_t result = 0;
        const bool used = w.roads->mouse_message(0x201, 1, vl::mouse::point(c.x, c.y), result);
        EXPECT_EQ(cleared, c.clears ? 1 : 0) << c.what;
        if (c.clears) {
            EXPECT_TRUE(used) << c.what;
        }
    }
}

TEST(KeyboardRoad, FullScreenLeftByAltEnterAndTheTopRowButtonsBeforeTheyMinimiseOrRestore) {
    bool full = true;
    FakeWindow w([&](vl::RoadShell& s) {
        s.fullscreen = [&full] { return full; };
        s.toggle_fullscreen = [&] {
            full = !full;
            w.log(full ? "enter" : "leave");
        };
        s.leave_fullscreen = [&](bool minimise) { w.log(minimise ? "minimise" : "restore"); };
    });
    // Top row of the 80-column canvas: 68..72 minimise, 73..77 restore.
    intptr_t result = 0;
    ASSERT_TRUE(w.roads->mouse_message(0x201, 1, vl::mouse::point(70 * 8 + 2, 2), result));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"leave", "minimise"}));
    w.calls.clear();
    full = true;
    ASSERT_TRUE(w.roads->mouse_message(0x201, 1, vl::mouse::point(75 * 8 + 2, 2), result));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"leave", "restore"}));
    // Alt+Enter toggles on its press only: not on a repeat, not on the release.
    w.calls.clear();
    w.press({vk_menu, vk_lmenu});
    EXPECT_EQ(w.key(wm_syskeydown, vk_return, 0x1C), 0);
    EXPECT_EQ(w.key(wm_syskeydown, vk_return, 0x1C, true), 0);
    EXPECT_EQ(w.key(wm_syskeyup, vk_return, 0x1C), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"enter"}));
}

namespace {

// A large window with the adaptive layout: the road over a real canvas drawn
// at the size the shell's viewport choice gives, so that the point mapping and
// the lists are the ones the screen records while it draws.
struct AdaptiveWindow {
    pagetest::Rig rig;
    vl::Preferences preferences;
    std::vector<uint32_t> browser_focus;
    std::vector<std::string> browser_clicks;
    std::vector<int> browser_wheel;
    std::vector<std::string> sample_list_clicks;
    vl::MidiConfiguration macros;
    FakeWindow w{[this](vl::RoadShell& s) {
        s.samples.list_click = [this](bool drives, uint32_t item) {
            sample_list_clicks.push_back((drives ? "drives " : "files ") + std::to_string(item));
        };
        ui::State* view = &s.view;
        std::string* status = &s.status;
        vl::attach_song_pages(s, {[this, view, status] {
                                      return vl::PageContext{rig.editor, *view, rig.canvas, rig.host, rig.memory, *status};
                                  },
                                  macros});
        s.canvas = &rig.canvas;
        s.editor.set = [this](uint32_t offset, uint32_t value, unsigned bits) { rig.editor.set(offset, value, bits); };
        s.browser.focus = [this](uint32_t f) { browser_focus.push_back(f); };
        s.browser.wheel = [this](int rows) { browser_wheel.push_back(rows); };
        s.browser.mouse_down = [this](int col, int row, bool) {
            browser_clicks.push_back(std::to_string(col) + "," + std::to_string(row));
            return false;
        };
        s.control_mouse = [this, view, status](int x, int y, bool dragging) {
            vl::PageContext c{rig.editor, *view, rig.canvas, rig.host, rig.memory, *status};
            return vl::page_control_mouse(c, preferences, x, y, dragging);
        };
        s.navigate = [this, view, status](int rows, int columns) {
            vl::PageContext c{rig.editor, *view, rig.canvas, rig.host, rig.memory, *status};
            vl::navigate(c, rows, columns);
        };
    }};
    intptr_t result = 0;
    int cols = 0, rows = 0, S = 0, E = 0;

    // 1,270 x 1,000: one window pixel per canvas pixel across, two down.
    AdaptiveWindow() {
        w.viewport = vl::shell::choose_viewport(1270, 1000, {false, false, true, 0});
        rig.canvas.size(w.viewport.canvas_width, w.viewport.canvas_height);
        cols = rig.canvas.columns();
        rows = rig.canvas.rows();
        S = cols - 80;
        E = rows - 50;
    }
    void draw(ui::Page page) {
        w.view.page = page;
        rig.canvas.render(w.view, rig.editor, rig.editor.song.get());
    }
    // Window point of canvas pixel (x, y).
    int64_t at(int x, int y) const {
        const ui::Viewport& v = w.viewport;
        return vl::mouse::point(v.left + x * (v.width / v.canvas_width), v.top + y * (v.height / v.canvas_height));
    }
    bool mouse(uint32_t message, int x, int y, uint64_t keys = 1) {
        return w.roads->mouse_message(message, keys, at(x, y), result);
    }
    // A press in the middle of canvas cell (col, row).
    bool click(int col, int row) { return mouse(0x201, 8 * col + 4, 8 * row + 4); }
    // Wheel notches (positive: toward the user) over canvas cell (col, row).
    bool wheel(int col, int row, int notches) {
        const uint64_t delta = uint64_t(uint16_t(int16_t(-120 * notches))) << 16;
        return w.roads->mouse_message(0x20A, delta, at(8 * col + 4, 8 * row + 4), result);
    }
};

TEST(AdaptiveMouse, TheShellsViewportGivesALargeAdaptiveCanvas) {
    AdaptiveWindow t;
    const ui::Viewport& v = t.w.viewport;
    ASSERT_EQ(v.canvas_width, 1264);  // 1,270 / 8 cells, one pixel each
    ASSERT_EQ(v.canvas_height, 496);  // 16-pixel cells: 62 rows
    ASSERT_EQ(v.width, v.canvas_width);
    ASSERT_EQ(v.height, 2 * v.canvas_height);
    EXPECT_EQ(t.S, 78);
    EXPECT_EQ(t.E, 12);
}

TEST(AdaptiveMouse, PaletteBarsAreReachedThroughTheirMovedPanels) {
    AdaptiveWindow t;
    t.draw(ui::page_palette);
    // Colour 8's green bar: cells 37..45 of row 20 on the 80-column page, in
    // the middle swatch column's second row (moved right by 2·S/4, down by E/6).
    const int col = 37 + 2 * t.S / 4, row = 20 + t.E / 6;
    ASSERT_TRUE(t.mouse(0x201, 8 * col + 4 + 20, 8 * row + 3));
    EXPECT_EQ(t.rig.canvas.palette[8].g, 20);
    EXPECT_EQ(t.w.view.palette_focus, 53 + 3 * 8 + 1);
    EXPECT_EQ(t.w.view.palette_drag, 53 + 3 * 8 + 1);
    // The drag goes on through the same panel far to the right of it.
    ASSERT_TRUE(t.mouse(0x200, 8 * col + 4 + 33, 8 * row + 40));
    EXPECT_EQ(t.rig.canvas.palette[8].g, 33);
    t.mouse(0x200, t.cols * 8 - 100, 8 * row);
    EXPECT_EQ(t.rig.canvas.palette[8].g, 63);
    t.mouse(0x202, t.cols * 8 - 100, 8 * row, 0);
    EXPECT_EQ(t.w.view.palette_drag, -1);
    // The bar's own cell of the 80-column page shows the first swatch
    // column's panel here, which has no bar at that point.
    ASSERT_TRUE(t.mouse(0x201, 8 * 37 + 4 + 5, 8 * 20 + 3));
    EXPECT_EQ(t.rig.canvas.palette[8].g, 63);
    EXPECT_EQ(t.w.view.palette_focus, 53 + 3 * 8 + 1);
}

TEST(AdaptiveMouse, AnOrderListBarDragStaysWithItsPanel) {
    AdaptiveWindow t;
    t.draw(ui::page_orders);
    // Channel 3's pan bar: row 17, pixels 252..316 on the 80-column page; its
    // panel moves right by T3 and down by E/2.
    const int dx = 8 * (t.S / 3), dy = 8 * (t.E / 2);
    ASSERT_TRUE(t.mouse(0x201, 252 + 10 + dx, 8 * 17 + 3 + dy));
    EXPECT_EQ(t.rig.header(64 + 2), 10);
    EXPECT_EQ(t.w.view.orders_drag, 13);
    // Left of the panel lies no panel at all: the drag still maps through its own.
    const int outside = 8 * (t.S / 3 + 10);
    {
        ui::Canvas probe = t.rig.canvas;
        int x = outside, y = 8 * 20;
        ASSERT_FALSE(probe.source_point(x, y, false));
    }
    ASSERT_TRUE(t.mouse(0x200, 252 + 40 + dx, 8 * 30 + dy));
    EXPECT_EQ(t.rig.header(64 + 2), 40);
    ASSERT_TRUE(t.mouse(0x200, outside, 8 * 20));
    EXPECT_EQ(t.rig.header(64 + 2), 0);
    ASSERT_TRUE(t.mouse(0x200, 8 * (t.S / 3 + 44), 8 * 20));  // right of it
    EXPECT_EQ(t.rig.header(64 + 2), 64);
    t.mouse(0x202, 8 * (t.S / 3 + 44), 8 * 20, 0);
    EXPECT_EQ(t.w.view.orders_drag, -1);
    // Without a drag the same point is nobody's.
    EXPECT_FALSE(t.mouse(0x200, 252 + 40 + dx, 8 * 30 + dy));
    EXPECT_EQ(t.rig.header(64 + 2), 64);
}

TEST(AdaptiveMouse, ListClicksPickTheItemUnderThePointer) {
    struct Case {
        const char* what;
        ui::Page page;
        bool modern;
        int col, row;  // from the list's top-left cell
        int item, detail;
    };
    // Columns and rows of each list from the adaptive recipe at 158 x 62 cells.
    const Case cases[] = {
        {"instrument list", ui::page_instrument_general, false, 30, 9, 9, 24},
        {"instrument list, near its left", ui::page_instrument_general, false, 3, 0, 0, 3},
        {"keyboard table, note", ui::page_instrument_general, false, 5, 40, 40, 0},
        {"keyboard table, octave", ui::page_instrument_general, false, 6, 40, 40, 1},
        {"keyboard table, octave end", ui::page_instrument_general, false, 7, 41, 41, 1},
        {"keyboard table, sample tens", ui::page_instrument_general, false, 8, 2, 2, 2},
        {"keyboard table, sample ones", ui::page_instrument_general, false, 9, 2, 2, 3},
        {"file list", ui::page_load_module, false, 50, 7, 7, 0},
        {"folder list", ui::page_load_module, false, 1, 5, 5, 1},
        {"drive list", ui::page_save_module, false, 3, 2, 2, 2},
        {"order list, first digit", ui::page_orders, false, 0, 4, 4, 0},
        {"order list, last digit", ui::page_orders, false, 2, 4, 4, 2},
        {"order list, modern second row", ui::page_orders, true, 7, 7, 3, 2},
        {"order list, modern middle", ui::page_orders, true, 3, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AdaptiveWindow t;
        ui::State& v = t.w.view;
        v.modern = k.modern;
        for (int i = 0; i < 40; ++i) {
            v.file_names.push_back("SONG" + std::to_string(i) + ".VL");
            v.directory_names.push_back("DIR" + std::to_string(i));
            v.place_names.push_back("C:" + std::to_string(i));
        }
        t.draw(k.page);
        const int T3 = t.S / 3, T23 = 2 * t.S / 3;
        int left = 0, top = 0, kind = 0;
        switch (k.page) {
        case ui::page_instrument_general:
            kind = std::string(k.what).find("keyboard") == 0 ? 1 : 0;
            left = kind == 0 ? 5 : T3 + 32;
            top = kind == 0 ? 13 : 16;
            break;
        case ui::page_orders: kind = 4, left = 6, top = 15; break;
        default:
            kind = std::string(k.what) == "file list" ? 2 : std::string(k.what) == "folder list" ? 3 : 6;
            left = kind == 2 ? 3 : kind == 3 ? T23 + 44 : t.cols - 21;
            top = 13;
            break;
        }
        t.rig.calls.clear();
        ASSERT_TRUE(t.click(left + k.col, top + k.row));
        switch (kind) {
        case 0:
            EXPECT_EQ(v.instrument, uint32_t(k.item));
            EXPECT_EQ(v.instrument_state.focus, 4u);
            EXPECT_EQ(v.instrument_state.text_cursor, uint32_t(k.detail));
            EXPECT_EQ(t.rig.editor.get(2509, 8), uint32_t(k.item + 1));
            break;
        case 1:
            EXPECT_EQ(v.instrument_state.key_row, uint32_t(k.item));
            EXPECT_EQ(v.instrument_state.key_column, uint32_t(k.detail));
            EXPECT_EQ(v.instrument_state.focus, 10u);
            // Kept among the 32 rows the 80-column table shows.
            EXPECT_LE(v.instrument_state.key_top, v.instrument_state.key_row);
            EXPECT_GT(v.instrument_state.key_top + 32, v.instrument_state.key_row);
            break;
        case 2:
            EXPECT_EQ(v.file_cursor, uint32_t(k.item));
            EXPECT_FALSE(v.directory_focus);
            break;
        case 3:
            EXPECT_EQ(v.directory_cursor, uint32_t(k.item));
            EXPECT_TRUE(v.directory_focus);
            break;
        case 4:
            EXPECT_EQ(t.rig.editor.get(262, 16), uint32_t(k.item));
            EXPECT_EQ(t.rig.editor.get(264, 16), uint32_t(k.detail));
            EXPECT_EQ(v.order_cursor, uint32_t(k.item));
            EXPECT_EQ(v.orders.focus, 10u);
            break;
        case 6: EXPECT_EQ(v.place_cursor, uint32_t(k.item)); break;
        }
        if (kind == 2 || kind == 3 || kind == 6) {
            EXPECT_EQ(t.browser_focus, std::vector<uint32_t>{uint32_t(kind == 6 ? 2 : kind - 2)});
        }
        EXPECT_TRUE(t.browser_clicks.empty());  // the list took the click
    }
}

TEST(AdaptiveMouse, ListClicksThatChooseNothing) {
    // A scrolled list: the first shown item counts from the cursor.
    AdaptiveWindow t;
    ui::State& v = t.w.view;
    for (int i = 0; i < 100; ++i) v.file_names.push_back("SONG" + std::to_string(i) + ".VL");
    v.file_cursor = 60;
    t.draw(ui::page_load_module);
    const int shown = t.rows - 24;
    ASSERT_TRUE(t.click(3, 13));
    EXPECT_EQ(v.file_cursor, uint32_t(60 - shown + 1));
    // Below the last name of a short list: the last item.
    v.file_names.resize(5);
    v.file_cursor = 0;
    t.draw(ui::page_load_module);
    ASSERT_TRUE(t.click(3, 30));
    EXPECT_EQ(v.file_cursor, 4u);
    // An empty list takes the click and chooses nothing.
    v.file_names.clear();
    t.browser_focus.clear();
    t.draw(ui::page_load_module);
    ASSERT_TRUE(t.click(3, 20));
    EXPECT_TRUE(t.browser_focus.empty());
    EXPECT_TRUE(t.browser_clicks.empty());
    // The order list with its entry box open: no pick, the box keeps the click.
    AdaptiveWindow o;
    o.draw(ui::page_orders);
    o.w.view.orders.entry_open = 1;
    ASSERT_TRUE(o.click(6, 15 + 5));
    EXPECT_EQ(o.rig.editor.get(262, 16), 0u);
    // The help text (kind 5) is no list: the click goes on to the page.
    AdaptiveWindow h;
    h.draw(ui::page_help);
    h.w.view.help.top = 3;
    ASSERT_TRUE(h.click(20, 20));
    EXPECT_EQ(h.w.view.page, ui::page_help);  // which uses no press in its text
    EXPECT_EQ(h.w.view.help.top, 3u);
    EXPECT_EQ(h.w.status, "ready");
    // The sample browser's file list: the browser picks the item under the press.
    AdaptiveWindow s;
    for (int i = 0; i < 5; ++i) s.w.view.file_names.push_back("S" + std::to_string(i) + ".WAV");
    s.draw(ui::page_load_sample);
    const vl::ui::AdaptiveList* list = s.rig.canvas.list_at(6, 14);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, 2);
    ASSERT_TRUE(s.click(6, 14));
    const int item = list->first + (14 - list->row) / list->rows_per_item;
    EXPECT_EQ(s.sample_list_clicks, std::vector<std::string>{"files " + std::to_string(item)});
    EXPECT_EQ(s.w.view.file_cursor, 0u);  // the browser's own to move
}

TEST(AdaptiveMouse, MidiPageClicksReachTheirMovedPanels) {
    AdaptiveWindow t;
    t.draw(ui::page_midi);
    // " Tick quantize" at cell 27 of row 15, in the panel moved by Q and E/3.
    t.rig.editor.set(1995, 0, 8);
    ASSERT_TRUE(t.click(27 + t.S / 4, 15 + t.E / 3));
    EXPECT_EQ(t.rig.editor.get(1995, 8), 0x08u);
    EXPECT_EQ(t.w.view.midi.focus, 7);
}

TEST(AdaptiveMouse, ModuleBrowserFieldsGetTheirCellsOnThe80ColumnPage) {
    AdaptiveWindow t;
    t.draw(ui::page_load_module);
    // The file name field on row rows - 8 maps column for column onto row 46.
    ASSERT_TRUE(t.click(13 + 100, t.rows - 8));
    ASSERT_TRUE(t.click(13 + 2, t.rows - 5));
    EXPECT_EQ(t.browser_clicks, (std::vector<std::string>{"113,46", "15,47"}));
}

TEST(AdaptiveMouse, TheWheelActsOnTheListUnderThePointer) {
    AdaptiveWindow t;
    ui::State& v = t.w.view;
    const int T3 = t.S / 3, T23 = 2 * t.S / 3;
    // The keyboard table, far below the 32 rows of the 80-column page: three rows a notch.
    v.instrument_state.key_row = 50;
    v.instrument_state.key_top = 19;
    t.draw(ui::page_instrument_general);
    ASSERT_TRUE(t.wheel(T3 + 32 + 3, 16 + 40, 2));
    EXPECT_EQ(v.instrument_state.key_row, 56u);
    EXPECT_EQ(v.instrument_state.key_top, 25u);
    EXPECT_EQ(v.instrument, 0u);
    ASSERT_TRUE(t.wheel(T3 + 32, 16, -30));
    EXPECT_EQ(v.instrument_state.key_row, 0u);
    // The instrument list: focused, the name edit left, the instrument moved.
    v.instrument_state.focus = 10;
    v.instrument_state.name_editing = true;
    ASSERT_TRUE(t.wheel(5 + 40, 13 + 30, 1));
    EXPECT_EQ(v.instrument, 3u);
    EXPECT_EQ(t.rig.editor.get(2509, 8), 4u);
    EXPECT_EQ(v.instrument_state.focus, 4u);
    EXPECT_FALSE(v.instrument_state.name_editing);
    // The module browser: the folder list under the pointer takes the focus and scrolls.
    t.draw(ui::page_load_module);
    ASSERT_TRUE(t.wheel(T23 + 44 + 20, 13 + 20, 1));
    ASSERT_TRUE(t.wheel(3 + 60, 13 + 30, -1));  // then the file list, far right
    EXPECT_EQ(t.browser_focus, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(t.browser_wheel, (std::vector<int>{3, -3}));
}

}  // namespace

namespace {

// The hi-res header's top right (row 1, the last 24 columns) is the same
// cells on the Info page as on the pattern page, whatever the Info page's
// visual mode, through the real canvas each page draws at the window's size.
TEST(AdaptiveMouse, HeaderDoubleClickOpensTheNfoOnThePatternAndInfoPages) {
    struct Case {
        int width, height;
        ui::Page page;
        int visual_mode;
    };
    const Case cases[] = {{640, 400, ui::page_pattern, 0},  {1270, 1000, ui::page_pattern, 0},
                          {640, 400, ui::page_info, 1},     {1270, 1000, ui::page_info, 0},
                          {1270, 1000, ui::page_info, 1},   {1920, 1080, ui::page_info, 4},
                          {1920, 1080, ui::page_info, 5}};
    for (const Case& c : cases) {
        // Columns counted from the right edge: 24 is the corner's first, 25 lies outside it.
        for (const int from_right : {1, 24, 25}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " page " + std::to_string(c.page) +
                         " mode " + std::to_string(c.visual_mode) + " column " + std::to_string(from_right));
            AdaptiveWindow t;
            t.w.hi_res = true;
            t.w.view.modern = true;
            t.w.view.info_visual_mode = c.visual_mode;
            t.w.viewport = vl::shell::choose_viewport(c.width, c.height, {true, false, true, 0});
            t.rig.canvas.size(t.w.viewport.canvas_width, t.w.viewport.canvas_height);
            t.rig.canvas.modern = true;
            t.draw(c.page);
            auto art = std::make_shared<vl::AnsiArt>();
            art->rows.resize(3);
            t.w.portrait = art;
            const ui::Viewport& v = t.w.viewport;
            const int col = v.canvas_width / 8 - from_right;
            const int64_t at = vl::mouse::point(v.left + (8 * col + 4) * v.width / v.canvas_width,
                                                v.top + 12 * v.height / v.canvas_height);
            // The first click of the pair goes through the page's own press first.
            ASSERT_TRUE(t.w.roads->mouse_message(0x201, 1, at, t.result));
            ASSERT_TRUE(t.w.roads->mouse_message(0x202, 0, at, t.result));
            t.draw(t.w.view.page);
            ASSERT_TRUE(t.w.roads->mouse_message(0x203, 1, at, t.result));
            EXPECT_EQ(t.w.view.nfo_open, from_right <= 24);
            EXPECT_EQ(t.w.view.page, from_right <= 24 ? ui::page_help : c.page);
        }
    }
}

}  // namespace
