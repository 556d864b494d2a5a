// Every key the program's own (Windows) help lists does what its line says:
// each key line of the help is matched to a case that presses the key through
// the input roads (or, for the CRT key the window procedure takes first,
// through its decision) and checks the effect. A key line without a case, or
// a case whose line has gone, fails, so the help cannot promise a dead key.
// Its pointer lines have their rows in the context help's test, in every look.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input/key_packet.hpp"
#include "app/pages/catalog_page.hpp"
#include "app/pages/info_page.hpp"
#include "app/shell/shell_frame.hpp"
#include "help_lines.hpp"
#include "shell_road_rig.hpp"
#include "save_key.hpp"
#include "support/fake_transport.hpp"
#include "ui/dialogs/audio_settings_view.hpp"
#include "ui/pages/help_page.hpp"

namespace windowshelpkeys {

namespace ui = vl::ui;
using namespace vl::keys;
using shellrig::ShellRoad;

// Scan codes of the keys pressed below.
constexpr uint32_t sc_esc = 0x01, sc_tab = 0x0F, sc_enter = 0x1C, sc_space = 0x39, sc_back = 0x0E;
constexpr uint32_t sc_f1 = 0x3B, sc_f5 = 0x3F, sc_f8 = 0x42, sc_f9 = 0x43, sc_f10 = 0x44, sc_f11 = 0x57,
                   sc_f12 = 0x58;
// The virtual-key codes that go with the scan codes above; a press passes both.
constexpr uint64_t vk_f1 = 0x70, vk_f5 = 0x74, vk_f8 = 0x77, vk_f9 = 0x78, vk_f10 = 0x79, vk_f11 = 0x7A,
                   vk_f12 = 0x7B, vk_tab = 0x09, vk_space = 0x20, vk_back = 0x08;

// Each set names the general key and its left-hand one, since Windows reports both as down when
// the left key is held, and code may ask for either.
const std::initializer_list<int> ctrl = {vk_control, vk_lcontrol};
const std::initializer_list<int> shift = {vk_shift, vk_lshift};
const std::initializer_list<int> alt = {vk_menu, vk_lmenu};
const std::initializer_list<int> ctrl_shift = {vk_control, vk_lcontrol, vk_shift, vk_lshift};

using helplines::Line;

// Keeps the lines that name a key, in the help's order. Lines for the pointer alone drop out here,
// so they need no case below.
std::vector<Line> help_key_lines() {
    std::vector<Line> out;
    for (const Line& line : helplines::windows_help_lines())
        if (helplines::names_a_key(line.key)) out.push_back(line);
    return out;
}

// A key press that the roads see as a system key (Alt held, lParam bit 29).
void sys_key(ShellRoad& t, uint64_t vk, uint32_t scan) {
    // Built as Windows does it: repeat count 1 in the low bits, the scan code from bit 16, and bit
    // 29 for Alt. Alt-Space, scan code 0x39, gives 0x20390001.
    const int64_t lparam = int64_t(1 | (uint64_t(scan) << 16) | (uint64_t(1) << 29));
    // The high bit of a key state means the key is down. It has to be set before the message, as
    // the roads look up the modifiers while handling it.
    t.held[vk_menu] = t.held[vk_lmenu] = int16_t(0x8000);
    t.roads->key_message(vl::keys::wm_syskeydown, vk, lparam);
    // Bits 30 and 31 mark a release: the key was down before and is now going up.
    t.roads->key_message(vl::keys::wm_syskeyup, vk, lparam | (int64_t(3) << 30));
    // Lets go of Alt, so the next press in the same case starts with no modifier.
    t.held.clear();
}

// The rig with the hooks the help's keys reach beyond the rig's own.
struct Rig {
    // Declared before t, as are the next two members, so they exist when t's set-up function runs.
    // The hooks made there keep this object's address, so a Rig must not be moved.
    vl::CatalogSystem catalog_system;
    std::unique_ptr<vl::online_catalog::CatalogController> catalog;  // made by the case that needs it
    // Starts as on, so the first Alt-F11 turns the update off and the second turns it on again.
    bool order_update_off = false;
    // Most hooks only log a word, which the cases look for with called(). A few change the state
    // instead, where a case checks the page, the mouse or the status line.
    ShellRoad t{[this](ShellRoad& r, vl::RoadShell& s) {
        s.toggle_fullscreen = [&r] { r.log("full screen"); };
        s.system_menu = [&r] { r.log("system menu"); };
        // Flips the flag and returns the new value, true meaning off; the status message is chosen
        // from this.
        s.commands.toggle_order_update = [this] { return order_update_off = !order_update_off; };
        s.commands.mouse_toggle = [&r] { r.mouse_on = !r.mouse_on; };
        s.commands.save_module_page = [&r] { r.log("save page"); };
        s.commands.driver_screen = [&r] { r.log("driver screen"); };
        // Goes to the page itself, without the work of loading a module list, so the F9 case can
        // check the page.
        s.commands.load_module_page = [&r] { r.view().page = ui::page_load_module; };
        s.commands.save_song = [&r] { r.log("save song"); };
        s.commands.new_song = [&r] { r.log("new song"); };
        s.browser.open_song = [&r] { r.log("open dialog"); };
        s.info_key = [&r](uint32_t key, uint32_t ch, bool c, bool a, bool sh) {
            // A fresh context for each key; the change still shows in view(), which the Info page
            // case reads.
            vl::PageContext context = r.rig.context;
            return vl::info_key(context, key, ch, c, a, sh);
        };
        s.screens.catalog_key = [this, &r](uint32_t vk, bool sh) {
            // Built anew for each key, so it picks up the controller the Backspace case makes. In
            // the other cases the pointer is null.
            vl::CatalogPage page{r.view(), catalog.get(), catalog_system};
            return vl::online_catalog_key(page, int(vk), sh);
        };
    }};
    ui::State& view() { return t.view(); }
    // The Windows help on the help page, scrolled to `top`, 32 rows shown.
    void windows_help(uint32_t top) {
        view().page = ui::page_help;
        view().help.windows_help = 1;
        view().help.rows = 32;
        view().help.top = top;
        // Where Esc and the Done button lead, so the cases that close the help expect the orders
        // page.
        view().help.return_page = ui::page_orders;
    }
};

// One line of the help with the check that stands for it. Both texts must equal the help's, letter
// for letter: a reworded line fails until its case is reworded too.
struct Case {
    Line line;
    std::function<void(Rig&)> run;  // presses the key and checks its effect
};

// Built once and shared. The same key may appear twice, as Esc and Tab do, because a line is
// matched by its description as well. The checks capture nothing, so whatever they change lives in
// the Rig they are given.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {{"PgUp / PgDn", "Scroll one page"},
         [](Rig& r) {
             r.windows_help(0);
             // A page is the number of rows shown: 0 + 32 = 32, and PgUp brings it back to 0.
             r.t.key(vk_next, 0x51, {}, true);
             EXPECT_EQ(r.view().help.top, 32u);
             r.t.key(vk_prior, 0x49, {}, true);
             EXPECT_EQ(r.view().help.top, 0u);
         }},
        {{"Wheel / Up / Down", "Scroll help"},
         [](Rig& r) {
             // Starts away from the top so that Up has room to move. Only the two keys are pressed
             // here, not the wheel.
             r.windows_help(5);
             r.t.key(vk_down, 0x50, {}, true);
             EXPECT_EQ(r.view().help.top, 6u);
             r.t.key(vk_up, 0x48, {}, true);
             EXPECT_EQ(r.view().help.top, 5u);
         }},
        {{"Home / End", "First or last line"},
         [](Rig& r) {
             r.windows_help(5);
             r.t.key(vk_end, 0x4F, {}, true);
             // The help has 94 lines, so the last top that still fills 32 rows is 62. Adding or
             // removing a help line changes the 94.
             EXPECT_EQ(r.view().help.top, 94u - 32u);
             r.t.key(vk_home, 0x47, {}, true);
             EXPECT_EQ(r.view().help.top, 0u);
         }},
        {{"Tab", "Switch to the VL help"},
         [](Rig& r) {
             r.windows_help(0);
             r.t.key(vk_tab, sc_tab);
             // Tab changes only which help is shown; the page stays the help page.
             EXPECT_EQ(r.view().help.windows_help, 0);
             EXPECT_EQ(r.view().page, ui::page_help);
         }},
        {{"Esc", "Close help"},
         [](Rig& r) {
             r.windows_help(0);
             r.t.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_orders);
         }},
        {{"Ctrl-Shift-G", "Switch Ferrow / Hi-Res; remembered next launch"},
         [](Rig& r) {
             r.t.key('G', 0x22, ctrl_shift);
             EXPECT_TRUE(r.t.called("syscommand 8080"));
         }},
        {{"Alt-Enter", "Toggle full screen"},
         [](Rig& r) {
             r.t.key(vk_return, sc_enter, alt);
             EXPECT_TRUE(r.t.called("full screen"));
         }},
        {{"Alt-Space", "System menu: skin, CRT, zoom, keyboard profile"},
         [](Rig& r) {
             // Windows sends Alt-Space as a system key message, so this goes through sys_key and
             // not through the usual key press.
             sys_key(r.t, vk_space, sc_space);
             EXPECT_TRUE(r.t.called("system menu"));
         }},
        {{"Esc", "Main menu; Esc again goes back to the page"},
         [](Rig& r) {
             // Starts on a named page, so the second Esc is shown to return to where the first one
             // came from.
             r.view().page = ui::page_samples;
             r.t.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_main_menu);
             r.t.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_samples);
         }},
        {{"Ctrl-F12", "Palette configuration"},
         [](Rig& r) {
             r.t.key(vk_f12, sc_f12, ctrl);
             EXPECT_EQ(r.view().page, ui::page_palette);
         }},
        {{"Ctrl-F1", "Keyboard information"},
         [](Rig& r) {
             r.t.key(vk_f1, sc_f1, ctrl);
             EXPECT_EQ(r.view().page, ui::page_keyboard);
         }},
        // While the mouse is off, the help page's Done button does not close it.
        {{"Ctrl-M", "Mouse off or on (no message says so)"},
         [](Rig& r) {
             r.windows_help(0);
             // A marker in the status line: if it is still there at the end, neither press has
             // written a message.
             r.t.rig.status = "before";
             r.t.key('M', 0x32, ctrl);
             // The same cell is clicked both times, so only the state of the mouse can explain why
             // the first click leaves the help open and the second closes it.
             r.t.click(38, 47);
             EXPECT_EQ(r.view().page, ui::page_help);
             r.t.key('M', 0x32, ctrl);
             r.t.click(38, 47);
             EXPECT_EQ(r.view().page, ui::page_orders);
             EXPECT_EQ(r.t.rig.status, "before");
         }},
        // The modern profile's three pattern keys: each runs its own editor routine,
        // which answers in the editor's info line.
        {{"Ctrl-Shift-L", "Default volumes flag on or off (modern keys)"},
         [](Rig& r) {
             // The rig and the editor each have their own flag for the key profile; both are set
             // so that the two agree.
             r.t.modern_keys = r.t.rig.editor.modern_keys = true;
             r.view().page = ui::page_pattern;
             r.t.key('L', 0x26, ctrl_shift);
             EXPECT_TRUE(r.t.called("editor key"));
             // Relies on the flag being off in a new Rig: the first press enables it and the
             // second disables it.
             EXPECT_EQ(r.t.rig.editor.info_line, "Default volumes enabled");
             r.t.key('L', 0x26, ctrl_shift);
             EXPECT_EQ(r.t.rig.editor.info_line, "Default volumes disabled");
         }},
        {{"Ctrl-Shift-M", "Change MIDI playback trigger (modern keys)"},
         [](Rig& r) {
             r.t.modern_keys = r.t.rig.editor.modern_keys = true;
             r.view().page = ui::page_pattern;
             r.t.key('M', 0x32, ctrl_shift);
             EXPECT_TRUE(r.t.called("editor key"));
             // Checks that the routine answered, not the wording, so the trigger's message can
             // change without breaking this.
             EXPECT_NE(r.t.rig.editor.info_line, "");
         }},
        {{"Ctrl-Shift-C", "Toggle centralise cursor (modern keys)"},
         [](Rig& r) {
             r.t.modern_keys = r.t.rig.editor.modern_keys = true;
             r.view().page = ui::page_pattern;
             r.t.key('C', 0x2E, ctrl_shift);
             EXPECT_TRUE(r.t.called("editor key"));
             EXPECT_NE(r.t.rig.editor.info_line, "");
         }},
        {{"Tab", "Next Info page window"},
         [](Rig& r) {
             r.view().page = ui::page_info;
             r.view().info_window = 0;
             r.t.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().info_window, 1u);
         }},
        {{"Alt-F12", "Spectrum page; Esc goes back"},
         [](Rig& r) {
             // Set first so that Esc from the spectrum page has a known page to go back to.
             r.view().page = ui::page_info;
             r.t.key(vk_f12, sc_f12, alt);
             EXPECT_EQ(r.view().page, ui::page_spectrum);
             r.t.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_info);
         }},
        {{"Ctrl-Shift-D", "Start or stop the demo view"},
         [](Rig& r) {
             r.t.key('D', 0x20, ctrl_shift);
             EXPECT_TRUE(r.t.called("syscommand 8128"));
         }},
        {{"F", "Fit the NFO text to the window"},
         [](Rig& r) {
             auto art = std::make_shared<vl::AnsiArt>();
             // A text of 200 rows and 80 columns, put straight into the view as an open document,
             // so no file has to be read.
             art->rows.assign(200, std::vector<vl::AnsiArt::Cell>(80));
             art->width = 80;
             r.view().page = ui::page_help;
             r.view().nfo_document = art;
             r.view().nfo_open = true;
             r.t.key('F', 0x21);
             EXPECT_TRUE(r.view().nfo_fit);
         }},
        {{"Shift-F5", "Open Driver Screen Output backend (waveOut, WASAPI or ASIO), device, buffer size and "
                      "peak protection"},
         [](Rig& r) {
             // The key is checked by the logged call alone; the rest of the case looks at a
             // settings view of its own, because the line also promises what the screen offers.
             r.t.key(vk_f5, sc_f5, shift);
             EXPECT_TRUE(r.t.called("driver screen"));
             // What the screen offers, as it draws it: a button per backend, the
             // device list, the buffer sizes and the peak protection switch.
             using View = ui::AudioSettingsView;
             View screen;
             screen.device_names = {"Speakers"};
             ui::Canvas canvas;
             // Drawn before anything is read, so the buttons and the texts below come from the
             // same picture.
             screen.draw(canvas);
             // Searches the 50 rows one at a time, so a text broken over two rows would not be
             // found.
             const auto drawn = [&canvas](const std::string& text) {
                 for (int row = 0; row < 50; ++row)
                     if (pagetest::cells_text(canvas, 0, row, 80).find(text) != std::string::npos) return true;
                 return false;
             };
             std::map<View::Group, std::set<std::string>> offered;
             // Labels go into a set for each group, so their order on the screen does not matter
             // and a repeated label counts once.
             for (const View::Button& b : screen.buttons()) offered[b.group].insert(b.label);
             // The backends must match exactly, so a new one fails here until the help line names
             // it. The buffer sizes need only offer a choice, and the protection is one switch.
             EXPECT_EQ(offered[View::group_backend], (std::set<std::string>{"WASAPI shared", "waveOut", "ASIO"}));
             EXPECT_GE(offered[View::group_buffer].size(), 2u);
             EXPECT_EQ(offered[View::group_protection].size(), 1u);
             for (const char* label : {"Output backend", "Device", "Speakers", "Requested buffer", "Peak protection"})
                 EXPECT_TRUE(drawn(label)) << label;
         }},
        {{"Ctrl-I", "Release the output; playback reopens it"},
         [](Rig& r) {
             r.t.key('I', 0x17, ctrl);
             // Releasing the device stops at once, while F8 below asks for a fade: the two log
             // different words, so one cannot pass for the other.
             EXPECT_TRUE(r.t.called("stop now"));
             EXPECT_EQ(r.t.rig.status, "Audio device released; playback will reopen it.");
         }},
        {{"F8", "Stop playback"},
         [](Rig& r) {
             r.t.key(vk_f8, sc_f8);
             EXPECT_TRUE(r.t.called("stop fade"));
             EXPECT_EQ(r.t.rig.status, "Stopped.");
         }},
        {{"Alt-F11", "Order update on or off (pattern repeats)"},
         [](Rig& r) {
             // Pressed twice to see both messages, which also shows that the key toggles rather
             // than only switching off.
             r.t.key(vk_f11, sc_f11, alt);
             EXPECT_EQ(r.t.rig.status, "Order update disabled");
             r.t.key(vk_f11, sc_f11, alt);
             EXPECT_EQ(r.t.rig.status, "Order update enabled");
         }},
        {{"F9", "Load module"},
         [](Rig& r) {
             r.t.key(vk_f9, sc_f9);
             EXPECT_EQ(r.view().page, ui::page_load_module);
         }},
        {{"F10", "Save module as"},
         [](Rig& r) {
             r.t.key(vk_f10, sc_f10);
             EXPECT_TRUE(r.t.called("save page"));
         }},
        {{"Ctrl-S", "Save to the song's .vl file at once (a new or imported song: the Save dialog; on the Save "
                    "Module page: as its Filename)"},
         [](Rig&) {
             // The checks are shared ones from save_key.hpp and do not use this Rig. Two are
             // needed because the line makes two promises: one for the song's file and one for the
             // Save Module page.
             savekey::ctrl_s_saves_at_once_or_asks();
             savekey::ctrl_s_on_the_save_page_takes_its_filename();
         }},
        {{"Ctrl-O", "Open a module with the file dialog"},
         [](Rig& r) {
             r.t.key('O', 0x18, ctrl);
             EXPECT_TRUE(r.t.called("open dialog"));
         }},
        {{"Ctrl-N", "New song"},
         [](Rig& r) {
             r.t.key('N', 0x31, ctrl);
             EXPECT_TRUE(r.t.called("new song"));
         }},
        {{"Ctrl-Q", "Quit"},
         [](Rig& r) {
             r.t.key('Q', 0x10, ctrl);
             EXPECT_TRUE(r.t.called("quit"));
         }},
        {{"Backspace", "Parent folder in the online catalog"},
         [](Rig& r) {
             namespace oc = vl::online_catalog;
             // Made before the key is pressed, since the hook hands its pointer to the page. It
             // gets a fake transport, so nothing goes to the network, and the view's own catalog
             // state, whose path is set below.
             r.catalog = std::make_unique<oc::CatalogController>(std::make_unique<vl::test::FakeTransport>(),
                                                                 oc::CatalogPaths{}, r.view().catalog,
                                                                 [](oc::WorkerResult) {}, oc::KeyProvider{});
             r.view().page = ui::page_online_catalog;
             r.view().catalog.path = "music/amiga";
             r.t.key(vk_back, sc_back);
             EXPECT_EQ(r.view().catalog.path, vl::online_catalog_parent("music/amiga"));
             // The line above compares with the program's own parent function, so this one makes
             // sure that function did not just return the path unchanged.
             EXPECT_NE(r.view().catalog.path, "music/amiga");
         }},
        // The window procedure takes this key before the roads: its decision.
        {{"Ctrl-Shift-R", "Toggle selected CRT filter"},
         [](Rig&) {
             using vl::shell::CrtKey;
             // Scan code 0x13 from bit 16 and repeat count 1 make 0x130001. Bit 30 says the key
             // was already down, which turns the press into a repeat: 0x40130001.
             const int64_t press = 1 | (0x13 << 16), repeat = press | (int64_t(1) << 30);
             // Only the first press toggles. Repeats and the release are swallowed, so holding the
             // key does not flip the filter back and forth and nothing further on sees half a key
             // press.
             EXPECT_EQ(vl::shell::crt_key(wm_keydown, press, true, true, false), CrtKey::toggle);
             EXPECT_EQ(vl::shell::crt_key(wm_keydown, repeat, true, true, false), CrtKey::swallow);
             EXPECT_EQ(vl::shell::crt_key(wm_keyup, repeat, true, true, false), CrtKey::swallow);
             // The same press with one of the last two flags changed is a different shortcut, so
             // it is passed on untouched.
             EXPECT_EQ(vl::shell::crt_key(wm_keydown, press, true, true, true), CrtKey::pass);
             EXPECT_EQ(vl::shell::crt_key(wm_keydown, press, true, false, false), CrtKey::pass);
         }},
    };
    return all;
}

// Works in both directions: each key line of the help is looked up among the cases and run, then
// each case is looked up among the help's lines.
TEST(WindowsHelpKeys, EveryKeyTheHelpListsActsAsItsLineSays) {
    const std::vector<Line> listed = help_key_lines();
    // Guards against an empty list, with which the loop below would have nothing to check.
    ASSERT_GT(listed.size(), 10u);
    std::set<Line> promised(listed.begin(), listed.end());
    for (const Line& line : listed) {
        SCOPED_TRACE(line.key + ": " + line.does);
        // Stays null when no case matches. The search does not stop at a match, so if two cases
        // had the same line the later one would run.
        const Case* found = nullptr;
        for (const Case& c : cases())
            if (c.line.key == line.key && c.line.does == line.does) found = &c;
        if (!found) {
            ADD_FAILURE() << "the help promises a key no case here shows acting";
            // Goes on with the next line, so one run reports all the keys that lack a case.
            continue;
        }
        // A new Rig for each line: pages, key profile, log and status left by one case cannot help
        // or spoil the next.
        Rig r;
        // An exception is turned into a failure of this line, which the trace names, and the
        // remaining lines are still tested.
        try {
            found->run(r);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the key failed: " << e.what();
        }
        // A command that is not connected says so in the status line.
        EXPECT_EQ(r.t.rig.status.find("not connected"), std::string::npos) << r.t.rig.status;
    }
    // Every case still stands for a line of the help.
    for (const Case& c : cases())
        EXPECT_TRUE(promised.count(c.line)) << "no longer in the help: " << c.line.key << ": " << c.line.does;
}

}  // namespace windowshelpkeys
