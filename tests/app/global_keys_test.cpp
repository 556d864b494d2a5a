// The global key table against the table typed from its description (with
// the names a grid of keys gets by the reference matcher in the fixture
// script), real keys through the translation, and the commands.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/input/global_keys.hpp"
#include "app/input/key_packet.hpp"
#include "config_test_util.hpp"

namespace {

using namespace vl::keys;

using cfgtest::Value;

// Each call reads and parses the JSON afresh. Callers keep the returned Value in a local, because
// the `entries` and `cases` references they take point into it.
Value reference() { return cfgtest::parse(vl::test::read_text(vl::test::data_dir() / "app" / "input" / "global_keys.json")); }

TEST(GlobalKeys, TableEqualsTheTypedTable) {
    const Value r = reference();
    const auto& entries = r.object.at("entries").array;
    // The loop below is bounded by the reference's length, so a count other than 57 ends the test
    // before the index can run past what the compiled table is expected to hold.
    ASSERT_EQ(entries.size(), 57u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = vl::global_key_entries[i];
        EXPECT_EQ(e.kind, uint32_t(entries[i].array.at(0).number)) << i;
        EXPECT_EQ(e.key, uint32_t(entries[i].array.at(1).number)) << i;
        EXPECT_EQ(std::string(e.name), entries[i].array.at(2).string) << i;
    }
}

TEST(GlobalKeys, LookupAgreesWithTheReferenceMatcher) {
    const Value r = reference();
    const auto& cases = r.object.at("cases").array;
    // Guards against a truncated reference file, with which the loop would pass having compared
    // little or nothing.
    ASSERT_GT(cases.size(), 8000u);
    int named = 0;
    for (const Value& c : cases) {
        const uint32_t p = uint32_t(c.array.at(0).number), ch = uint32_t(c.array.at(1).number);
        const std::string& expected = c.array.at(2).string;
        // Counts the cases that expect a name. The check after the loop needs more than 100 of
        // them, so a matcher that returns an empty name for everything cannot agree with a grid of
        // empty expectations.
        named += !expected.empty();
        ASSERT_EQ(std::string(vl::global_key_packet(p, ch)), expected) << std::hex << p << " " << ch;
    }
    EXPECT_GT(named, 100);
}

// A key typed on a fake keyboard, through the translation, to its name.
struct Typed {
    // Virtual key code to key state, holding just the keys that are down for the current call to
    // name().
    std::map<int, int16_t> held;
    vl::KeyboardConfig config;
    // The caller lists both the sided and the plain code of a modifier, such as vk_lcontrol with
    // vk_control, because the fake keyboard does not derive one from the other.
    std::string name(uint32_t scan, std::initializer_list<int> keys, bool extended = false) {
        held.clear();
        // The high bit marks a key as down, as in the Windows key state functions; as an int16_t
        // the value is negative.
        for (int k : keys) held[k] = int16_t(0x8000);
        // Looks up with find, so asking about a key that is not held reads 0 and adds nothing to
        // the map.
        const vl::KeyStateFn state = [this](int vk) {
            auto it = held.find(vk);
            return it == held.end() ? int16_t(0) : it->second;
        };
        // A new translation for each key, so no state from an earlier call can affect this one.
        vl::KeyboardTranslation t;
        // Built like the lParam of WM_KEYDOWN: repeat count 1 in the low bits, the scan code from
        // bit 16, the extended flag in bit 24. Scan 0x35 with extended set gives 0x1350001.
        const int64_t lparam = int64_t(1 | (uint64_t(scan) << 16) | (uint64_t(extended) << 24));
        const vl::KeyPacket k = vl::translate_key(t, config, wm_keydown, lparam, nullptr, state);
        return std::string(vl::global_key_packet(k.packet, k.character));
    }
};

TEST(GlobalKeys, RealKeysTakeTheFirstMatchingGroup) {
    Typed t;
    // With two modifiers held the order of the groups decides: Ctrl wins over Alt here, and Alt
    // over Shift on the next line.
    EXPECT_EQ(t.name(0x3B, {vk_lcontrol, vk_control, vk_lmenu, vk_menu}), "Glbl_Ctrl_F1");
    EXPECT_EQ(t.name(0x3B, {vk_lmenu, vk_menu, vk_lshift, vk_shift}), "Glbl_Alt_F1");
    EXPECT_EQ(t.name(0x3B, {}), "H_Help");
    EXPECT_EQ(t.name(0x3B, {vk_lshift, vk_shift}), "Glbl_Shift_F1");
    EXPECT_EQ(t.name(0x3C, {vk_lshift, vk_shift}), "");
    EXPECT_EQ(t.name(0x3C, {vk_rcontrol, vk_control}), "");
    EXPECT_EQ(t.name(0x13, {vk_lcontrol, vk_control}), "Glbl_F9");  // Ctrl+R
    EXPECT_EQ(t.name(0x26, {vk_rcontrol, vk_control}), "Glbl_F9");  // Ctrl+L
    EXPECT_EQ(t.name(0x43, {}), "Glbl_F9");
    EXPECT_EQ(t.name(0x11, {vk_lcontrol, vk_control}), "Glbl_F10");  // Ctrl+W
    EXPECT_EQ(t.name(0x3E, {vk_lmenu, vk_menu}), "Glbl_Alt_F4");
    // The extended flag makes scan 0x35 the keypad slash. Held Ctrl takes its name away, while the
    // keypad star below keeps its name even with Ctrl and Shift.
    EXPECT_EQ(t.name(0x35, {}, true), "PEFunction_DecreaseOctave");
    EXPECT_EQ(t.name(0x35, {vk_lcontrol, vk_control}, true), "");
    EXPECT_EQ(t.name(0x37, {vk_lcontrol, vk_control, vk_lshift, vk_shift}), "PEFunction_IncreaseOctave");
    EXPECT_EQ(t.name(0x01, {}), "F_MainMenu");
    // A key without a scan code gets no command, whatever its character.
    EXPECT_EQ(vl::global_key_packet(0x100, 0x12), "");
    // Clearing the low byte of 0x13B leaves 0x100, the packet of the line above, this time with
    // character 0.
    EXPECT_EQ(vl::global_key_packet(0x13B & ~0xFFu, 0), "");
}

TEST(GlobalKeys, KeyboardFileChangesTheCharacterEntries) {
    Typed t;
    t.config.loaded = true;
    // Ctrl+R types Ctrl+E's character, Ctrl+E nothing.
    t.config.rules = {{0x13, 4, 0x05}, {0x12, 0, 'e'}};
    // The rule gives scan 0x13 with Ctrl the character 0x05, and that character selects the name,
    // not the key's position.
    EXPECT_EQ(t.name(0x13, {vk_lcontrol, vk_control}), "Refresh");
    // The rule for scan 0x12 is for no modifier, so it does not apply while Ctrl is held.
    EXPECT_EQ(t.name(0x12, {vk_lcontrol, vk_control}), "");
    EXPECT_EQ(t.name(0x26, {vk_lcontrol, vk_control}), "");  // no rule for Ctrl+L any more
    EXPECT_EQ(t.name(0x43, {}), "Glbl_F9");                  // the packet entries stay
}

TEST(GlobalKeys, MuteChannelNames) {
    EXPECT_EQ(vl::global_mute_channel("Glbl_Alt_F1"), 0);
    EXPECT_EQ(vl::global_mute_channel("Glbl_Alt_F8"), 7);
    // Near misses: digits outside 1 to 8, no digit, one digit too many, another prefix and a
    // different letter case. Each must give -1 and not a channel number.
    for (const char* n : {"Glbl_Alt_F9", "Glbl_Alt_F0", "Glbl_Alt_F", "Glbl_Alt_F11", "Glbl_Ctrl_F1", "glbl_Alt_F1"})
        EXPECT_EQ(vl::global_mute_channel(n), -1) << n;
}

// Runs commands against recording hooks. Most hooks append a line to `calls`, so a test can check
// which ran, with what argument and in what order; `view` and `status` show what the command
// changed itself.
struct Commands : ::testing::Test {
    vl::ui::State view;
    std::string status;
    std::vector<std::string> calls;
    std::map<uint32_t, uint32_t> variables;
    vl::GlobalCommandHooks hooks;
    Commands() {
        // The hooks hold copies of this lambda, and it holds the fixture's address, so they are
        // valid as long as the fixture lives.
        const auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        hooks.toggle_channel = [=](unsigned c) { log("mute " + std::to_string(c)); };
        hooks.editor_command = [=](const std::string& n) { log("editor " + n); };
        hooks.editor_info = [] { return std::string("Octave 5"); };
        hooks.preview = [=] { log("preview"); };
        // Returns a fixed true and logs nothing; the command turns that answer into the text
        // "Order update disabled".
        hooks.toggle_order_update = [] { return true; };
        hooks.stop_audio = [=](bool fade) { log(fade ? "stop fade" : "stop"); };
        hooks.play = [=](bool song, uint32_t order) { log((song ? "play song " : "play pattern ") + std::to_string(order)); };
        // An offset no test has set reads as 0, since operator[] inserts a zero. The second
        // argument is ignored.
        hooks.editor_get = [this](uint32_t offset, unsigned) { return variables[offset]; };
        hooks.mouse_toggle = [=] { log("mouse"); };
        hooks.quit = [=] { log("quit"); };
        hooks.open_help = [=] { log("help"); };
        hooks.info_page = [=] { log("info"); };
        hooks.driver_screen = [=] { log("driver"); };
        hooks.load_module_page = [=] { log("load page"); };
        hooks.save_module_page = [=] { log("save page"); };
        hooks.refresh_midi_input = [=] { log("midi input"); };
        hooks.sample_library = [=] { log("sample library"); };
        hooks.refresh_folders = [=] { log("refresh"); };
        hooks.new_song = [=] { log("new song"); };
        hooks.save_song = [=] { log("save song"); };
        hooks.instrument_list = [=] { log("instrument list"); };
        hooks.instrument_import = [=](bool library) { log(library ? "instrument library" : "load instrument"); };
    }
    vl::GlobalResult run(std::string_view name, bool repeat = false) {
        vl::GlobalCommandContext c{view, status, repeat};
        return vl::run_global_command(name, c, hooks);
    }
};

TEST_F(Commands, AltF4MutesChannelFourAndClosesNothing) {
    EXPECT_EQ(run(vl::global_key_packet(0x213E, 0)), vl::GlobalResult::done);
    // Channels are counted from 0, so F4 gives 3.
    EXPECT_EQ(calls, std::vector<std::string>{"mute 3"});
}

TEST_F(Commands, F3SelectsTheCurrentSampleWithinTheList) {
    // The stored sample number counts from 1 and the view's from 0, so 42 selects 41. Both ends
    // are clamped: 0 stays at 0 instead of wrapping round, and 200 stops at 98.
    for (auto [value, sample] : {std::pair{0u, 0u}, {1u, 0u}, {42u, 41u}, {99u, 98u}, {200u, 98u}}) {
        variables[2509] = value;
        view.page = vl::ui::page_info;
        // Set to a drag in progress, so that the reset to -1 can be seen.
        view.sample_controls.dragged = 3;
        EXPECT_EQ(run("Glbl_F3"), vl::GlobalResult::done_play);
        EXPECT_EQ(view.page, vl::ui::page_samples);
        EXPECT_EQ(view.sample, sample) << value;
        EXPECT_EQ(view.sample_controls.dragged, -1);
    }
}

TEST_F(Commands, F10IgnoresRepeatsAndOnlyFocusesOnItsOwnPage) {
    view.page = vl::ui::page_pattern;
    EXPECT_EQ(run("Glbl_F10", true), vl::GlobalResult::repeat);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(run("Glbl_F10"), vl::GlobalResult::done_play);
    EXPECT_EQ(calls, std::vector<std::string>{"save page"});
    view.page = vl::ui::page_save_module;
    view.module_focus = 0;
    // Already on the save page, the command moves the focus to 4 and returns done instead of
    // done_play. The call count stays at 1, so the page hook did not run again.
    EXPECT_EQ(run("Glbl_F10"), vl::GlobalResult::done);
    EXPECT_EQ(view.module_focus, 4u);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(run("D_SaveSong", true), vl::GlobalResult::repeat);
}

// The commands that belong to other pages and the document run the shell's
// hook for them; Ctrl+F4 opens the instrument browser as the library; Ctrl+P
// has no command and is left to the page.
TEST_F(Commands, DocumentAndBrowserKeysRunTheirHooks) {
    const std::pair<const char*, const char*> cases[] = {
        {"Glbl_F4", "instrument list"}, {"Glbl_Ctrl_F4", "instrument library"}, {"Glbl_Ctrl_F3", "sample library"},
        {"F_NewSong", "new song"},      {"D_SaveSong", "save song"},             {"Refresh", "refresh"},
    };
    for (const auto& [name, call] : cases) {
        calls.clear();
        // A known text beforehand shows that the command leaves the status line alone.
        status = "ready";
        EXPECT_NE(run(name), vl::GlobalResult::none) << name;
        EXPECT_EQ(calls, std::vector<std::string>{call}) << name;
        EXPECT_EQ(status, "ready") << name;
    }
    calls.clear();
    EXPECT_EQ(run("Music_TimeSong"), vl::GlobalResult::none);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(status, "ready");
}

TEST_F(Commands, StatusTextsAndPages) {
    // Nonzero levels in every channel make the clearing visible, checked on the last one.
    view.channel_level.fill(7);
    EXPECT_EQ(run("Glbl_F8"), vl::GlobalResult::done_play);
    EXPECT_EQ(status, "Stopped.");
    EXPECT_EQ(view.channel_level[63], 0u);
    EXPECT_EQ(calls.back(), "stop fade");
    run("Music_ReinitSoundCard");
    EXPECT_EQ(status, "Audio device released; playback will reopen it.");
    EXPECT_EQ(calls.back(), "stop");
    run("Music_ToggleOrderUpdate");
    EXPECT_EQ(status, "Order update disabled");
    run("Glbl_RightBrace");
    EXPECT_EQ(status, "Octave 5");
    EXPECT_EQ(calls.back(), "preview");

    view.page = vl::ui::page_pattern;
    run("Glbl_F2");
    EXPECT_EQ(view.page, vl::ui::page_pattern_options);
    run("Glbl_F2");
    EXPECT_EQ(view.page, vl::ui::page_pattern);
    // From a page other than the pattern page, F2 goes to the pattern page first; the options open
    // from there.
    view.page = vl::ui::page_info;
    run("Glbl_F2");
    EXPECT_EQ(view.page, vl::ui::page_pattern);
    variables[262] = 40;
    run("Glbl_Shift_F6");
    EXPECT_EQ(calls.back(), "play song 40");
    run("Glbl_F11");
    EXPECT_EQ(view.page, vl::ui::page_orders);
    // The order is brought in as the last visible row: 40 - 31 = 9, so rows 9 to 40 are shown.
    EXPECT_EQ(view.orders.top, 9u);  // order 40 within the 32 rows shown
    run("Glbl_F12");
    EXPECT_EQ(view.page, vl::ui::page_variables);
    EXPECT_EQ(view.variables.focus, 14u);
    // Set first, so the check below proves that Shift+F1 leaves the output page.
    view.midi.output_page = true;
    run("Glbl_Shift_F1");
    EXPECT_EQ(view.page, vl::ui::page_midi);
    EXPECT_FALSE(view.midi.output_page);
    // Names without a command leave the key to the page.
    for (const char* n : {"F_MainMenu", "DOSShell", "Music_TimeSong", "Glbl_TimerScreen", "DisplayMinus", "MIDI_PlayNote", ""})
        EXPECT_EQ(run(n), vl::GlobalResult::none) << n;
}

}  // namespace
