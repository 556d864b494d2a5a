// The system menu's commands as a table: what each changes in the desktop
// settings, which marks it sets, what it shows, and VLDESKTOP.CFG as the
// independent reader (config_formats.py) finds it after each; the keyboard
// profile file and its failure; the skin, CRT and demo commands' order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/system_commands.hpp"
#include "config_test_util.hpp"
#include "support/test_support.hpp"
#include "ui/pages/help_page.hpp"

namespace syscmdtest {

namespace fs = std::filesystem;
namespace ui = vl::ui;
using vl::SystemCommandResult;

// The window as the commands see it: marks, boxes and calls recorded; the
// settings written to a real VLDESKTOP.CFG.
struct Window {
    fs::path dir;
    vl::DesktopSettings desktop;
    bool modern_hotkeys = false;
    ui::State view;
    std::string status = "ready";
    std::map<uint32_t, bool> checks;
    std::map<uint32_t, uint32_t> radios;  // first id of the group -> the chosen one
    std::vector<std::string> calls;
    bool transition = false;  // a skin transition runs
    bool editor_modern = false;
    vl::SystemMenuHooks hooks;

    explicit Window(const std::string& name) : dir(vl::test::temp_dir(name)) {
        hooks.save_desktop_settings = [this] {
            calls.push_back("save");
            if (auto failure = vl::save_desktop_settings(dir / "VLDESKTOP.CFG", desktop)) status = *failure;
        };
        hooks.check = [this](uint32_t id, bool on) { checks[id] = on; };
        hooks.radio = [this](uint32_t first, uint32_t, uint32_t chosen) { radios[first] = chosen; };
        hooks.resize = [this] { calls.push_back("resize"); };
        hooks.invalidate = [] {};
        hooks.title = [] {};
        hooks.stop_audio = [this](bool fade) { calls.push_back(fade ? "stop fade" : "stop now"); };
        hooks.set_output_protection = [this](bool on) { calls.push_back(std::string("protection ") + (on ? "on" : "off")); };
        hooks.set_hold_overload_marks = [this](bool on) { calls.push_back(std::string("hold ") + (on ? "on" : "off")); };
        hooks.set_editor_profile = [this](bool modern) { editor_modern = modern; };
        hooks.hotkeys_path = dir / "HOTKEYS.CFG";
        const auto box = [this](const char* kind) {
            return [this, kind](const std::string& text, const std::string& caption) {
                calls.push_back(std::string(kind) + " " + caption);
                last_box = text;
            };
        };
        hooks.error_box = box("error");
        hooks.message_box = box("message");
        hooks.info_box = box("info");
        hooks.demo_start = [this] { calls.push_back("demo start"); };
        hooks.skin_begin = [this] {
            calls.push_back("skin begin");
            transition = true;
        };
        hooks.skin_clear = [this] {
            calls.push_back("skin clear");
            transition = false;
        };
        hooks.crt_clear = [this] { calls.push_back("crt clear"); };
        hooks.demo_blocked = [this] { return blocked; };
        hooks.demo_window_active = [this] { return demo_window; };
        hooks.demo_close = [this] {
            calls.push_back("demo close");
            demo_window = false;
        };
        hooks.fullscreen = [this] { return fullscreen; };
        hooks.leave_fullscreen = [this] {
            calls.push_back("leave full screen");
            fullscreen = false;
        };
    }
    std::string last_box;
    bool blocked = false;
    bool fullscreen = false;
    bool demo_window = false;  // the full-window demo mode is active

    SystemCommandResult command(uint32_t id) {
        vl::SystemMenuState state{desktop, modern_hotkeys, view, status};
        // The system's own low bits do not matter.
        return vl::system_command(uint64_t(id) | 0x3, state, hooks);
    }
    bool called(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
    // The file as the independent reader finds it, against what the settings should hold.
    void stored_as(const vl::DesktopSettings& expected) const {
#ifndef _WIN32
        EXPECT_EQ(cfgtest::dump(cfgtest::python_read("desktop", dir / "VLDESKTOP.CFG")),
                  cfgtest::dump(cfgtest::desktop_value(expected)));
#else
        EXPECT_EQ(vl::load_desktop_settings(dir / "VLDESKTOP.CFG"), expected);  // no reader script here
#endif
    }
};

TEST(SystemCommands, DesktopOptionsAsATable) {
    struct Case {
        uint32_t id;
        std::function<void(vl::DesktopSettings&)> before;  // the settings the command meets
        std::function<void(vl::DesktopSettings&)> after;   // what it makes of them (per the menu's table)
        std::map<uint32_t, bool> checks;
        std::map<uint32_t, uint32_t> radios;
        std::vector<std::string> calls;  // in order
        std::string status = "ready";
    };
    const auto none = [](vl::DesktopSettings&) {};
    const Case cases[] = {
        {7952, [](auto& d) { d.adaptive_layout = false; }, [](auto& d) { d.adaptive_layout = true; },
         {{7952, true}}, {}, {"save", "resize"}},
        {7952, none, [](auto& d) { d.adaptive_layout = false; }, {{7952, false}}, {}, {"save", "resize"}},
        // A zoom turns the adaptive layout on and checks it.
        {7984, [](auto& d) { d.adaptive_layout = false; },
         [](auto& d) {
             d.adaptive_layout = true;
             d.interface_zoom = 2;
         },
         {{7952, true}}, {}, {"save", "resize"}},
        {8016, none, [](auto& d) { d.interface_zoom = 4; }, {{7952, true}}, {}, {"save", "resize"}},
        {8032, [](auto& d) { d.interface_zoom = 3; d.adaptive_layout = false; },
         [](auto& d) {
             d.interface_zoom = 0;
             d.adaptive_layout = true;
         },
         {{7952, true}}, {}, {"save", "resize"}},
        {8048, none, [](auto& d) { d.output_protection = false; }, {{8048, false}}, {},
         {"stop now", "protection off", "save"}, "Original output selected (may clip). F5 plays again."},
        {8048, [](auto& d) { d.output_protection = false; }, [](auto& d) { d.output_protection = true; },
         {{8048, true}}, {}, {"stop now", "protection on", "save"}, "Output peak protection ON. F5 plays again."},
        {8496, none, [](auto& d) { d.hold_channel_overload = false; }, {{8496, false}}, {}, {"hold off", "save"}},
        // A CRT preset while the CRT is off is only stored.
        {8544, none, [](auto& d) { d.crt_preset = 1; }, {{8512, false}}, {{8528, 8544}},
         {"crt clear", "skin clear", "save"}},
        {8528, [](auto& d) { d.crt_preset = 1; d.crt_enabled = true; }, [](auto& d) { d.crt_preset = 0; },
         {{8512, true}}, {{8528, 8528}}, {"skin clear", "save"}},
        {8512, none, [](auto& d) { d.crt_enabled = true; }, {{8512, true}}, {{8528, 8528}}, {"skin clear", "save"}},
        {8080, none, [](auto& d) { d.modern_ui = true; }, {{8080, true}}, {}, {"skin begin", "save"},
         "Hi-Res skin. Ctrl+Shift+G: Ferrow skin."},
        {8080, [](auto& d) { d.modern_ui = true; }, [](auto& d) { d.modern_ui = false; }, {{8080, false}}, {},
         {"skin begin", "save"}, "Ferrow skin. Ctrl+Shift+G: Hi-Res skin."},
    };
    for (const Case& c : cases) {
        Window w("syscmd_" + std::to_string(c.id));
        c.before(w.desktop);
        vl::DesktopSettings expected = w.desktop;
        c.after(expected);
        EXPECT_EQ(w.command(c.id), SystemCommandResult::handled) << c.id;
        EXPECT_EQ(w.desktop, expected) << c.id;
        EXPECT_EQ(w.checks, c.checks) << c.id;
        EXPECT_EQ(w.radios, c.radios) << c.id;
        EXPECT_EQ(w.calls, c.calls) << c.id;
        EXPECT_EQ(w.status, c.status) << c.id;
        w.stored_as(expected);
    }
}

TEST(SystemCommands, CrtToggledDuringASkinTransitionEndsIt) {
    Window w("syscmd_transition");
    w.command(8080);
    ASSERT_TRUE(w.transition);
    w.command(8512);
    EXPECT_FALSE(w.transition);
    EXPECT_TRUE(w.desktop.crt_enabled);
    // Off again: the presenter is cleared as well.
    w.calls.clear();
    w.command(8512);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"crt clear", "skin clear", "save"}));
}

TEST(SystemCommands, DemoModeFromEitherSkinAndTwiceFromTheDemoView) {
    Window w("syscmd_demo");
    w.view.page = ui::page_pattern;
    w.command(8128);
    // From the plain skin straight to the hi-res skin, without the cross-fade.
    EXPECT_TRUE(w.desktop.modern_ui);
    EXPECT_EQ(w.checks[8080], true);
    EXPECT_FALSE(w.called("skin begin"));
    EXPECT_EQ(w.view.page, ui::page_info);
    EXPECT_EQ(w.view.info_visual_mode, 4);
    EXPECT_TRUE(w.called("demo start"));  // the worker and the frame timer
    w.stored_as([&] {
        vl::DesktopSettings d;
        d.modern_ui = true;
        return d;
    }());
    // The second time from the demo view leaves it.
    w.command(8128);
    EXPECT_EQ(w.view.page, ui::page_info);
    EXPECT_EQ(w.view.info_visual_mode, 1);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "demo start"), 1);  // not started again
    // Nothing while a dialog, the start-up screen, an export or a capture is there.
    w.blocked = true;
    w.view.page = ui::page_orders;
    EXPECT_EQ(w.command(8128), SystemCommandResult::handled);
    EXPECT_EQ(w.view.page, ui::page_orders);
}

TEST(SystemCommands, SkinSwitchClosesTheFullWindowDemoFirst) {
    // In either direction: the demo closes before the old picture is kept for the fade.
    for (const bool modern : {false, true}) {
        Window w(modern ? "syscmd_demo_skin_hi" : "syscmd_demo_skin_plain");
        w.desktop.modern_ui = modern;
        w.demo_window = true;
        w.command(8080);
        EXPECT_EQ(w.calls, (std::vector<std::string>{"demo close", "skin begin", "save"}));
        EXPECT_FALSE(w.demo_window);
        EXPECT_EQ(w.desktop.modern_ui, !modern);
    }
}

TEST(SystemCommands, KeyboardProfileFileAndItsFailure) {
    Window w("syscmd_profile");
    w.command(8464);
    EXPECT_EQ(vl::test::read_text(w.dir / "HOTKEYS.CFG"), "profile=modern\n");
    EXPECT_TRUE(w.modern_hotkeys);
    EXPECT_TRUE(w.editor_modern);
    EXPECT_EQ(w.view.help.modern_keys, 1);
    EXPECT_EQ(w.radios[8448], 8464u);
    EXPECT_EQ(w.status, "Modern: Ctrl+C copy, Ctrl+V overwrite, Ctrl+Z Undo list");
    w.command(8448);
    EXPECT_EQ(vl::test::read_text(w.dir / "HOTKEYS.CFG"), "profile=original\n");
    EXPECT_FALSE(w.modern_hotkeys);
    EXPECT_EQ(w.status, "Original VL keyboard profile");

    // A folder where the file should be: the box, and the profile as it was.
    Window f("syscmd_profile_folder");
    fs::create_directories(f.dir / "HOTKEYS.CFG");
    EXPECT_EQ(f.command(8464), SystemCommandResult::handled);
    EXPECT_TRUE(f.called("error Cannot save keyboard profile"));
    EXPECT_FALSE(f.last_box.empty());
    EXPECT_FALSE(f.modern_hotkeys);
    EXPECT_FALSE(f.editor_modern);
    EXPECT_TRUE(f.radios.empty());
    EXPECT_EQ(f.status, "ready");
    EXPECT_TRUE(fs::is_directory(f.dir / "HOTKEYS.CFG"));
}

TEST(SystemCommands, BoxesAndTheSystemsOwnCommands) {
    Window w("syscmd_boxes");
    w.command(8480);
    EXPECT_TRUE(w.called("message Keyboard profiles"));
    const char* const lines[] = {
        "Original VL: Ctrl+C centre cursor; Ctrl+V show default volume; Ctrl+Z MIDI playback trigger.", "",
        "Modern (pattern editor):", "Ctrl+C: Copy block", "Ctrl+V: Overwrite paste", "Ctrl+Shift+V: Paste special",
        "Ctrl+Z: Original Undo list", "Ctrl+Shift+C: Centre cursor", "Ctrl+Shift+L: Show default volume",
        "Ctrl+Shift+M: MIDI playback trigger", "", "Alt+C/O/P/M and Ctrl+Backspace remain available.",
        "Pattern Redo is not implemented. F1 help follows the selected profile.",
        "Text fields and plugin editors keep their own shortcuts."};
    std::string assignments;
    for (const char* line : lines) assignments += (assignments.empty() && line == lines[0] ? "" : "\n") + std::string(line);
    EXPECT_EQ(w.last_box, assignments);
    w.command(7936);
    EXPECT_TRUE(w.called("info About Vorlune Dirurez"));
    EXPECT_EQ(w.last_box.rfind("Vorlune Dirurez\n", 0), 0u);
    EXPECT_NE(w.last_box.find(vl::ui::port_help_version), std::string::npos);  // the version the help page shows

    w.calls.clear();
    for (uint32_t id : {8064u, 8096u, 8112u}) EXPECT_EQ(w.command(id), SystemCommandResult::handled);
    EXPECT_TRUE(w.calls.empty());
    // Minimising or restoring in full screen leaves it first, then the system acts.
    w.fullscreen = true;
    EXPECT_EQ(w.command(0xF020), SystemCommandResult::default_proc);
    EXPECT_TRUE(w.called("leave full screen"));
    w.calls.clear();
    EXPECT_EQ(w.command(0xF120), SystemCommandResult::default_proc);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(w.command(0xF060), SystemCommandResult::default_proc);  // close
}

}  // namespace syscmdtest
