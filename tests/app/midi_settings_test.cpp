// The MIDI page's keys, clicks and macro sub-page over the real editor, and
// the device choices it stores in VLWIN.CFG.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/config/config_midi.hpp"
#include "app/pages/midi_settings.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;
using vl::MidiSettingsUI;
// Scan codes as the page's key functions take them. The navigation keys carry the extended-key bit
// on top of the base code, so up is 72 + 128 = 200, while Enter, Backspace and Esc are plain
// codes.
constexpr unsigned up = 200, down = 208, left = 203, right = 205, home = 199, end_key = 207, enter = 28,
                   pgup = 201, pgdn = 209, esc = 1, backspace = 14;

// Focus numbers are identifiers, not positions, so Up and Down follow an explicit order: 11 leads
// down to 17, 17 to 13 and 22 to 15. At the ends the focus stays put, as 7 does on Up and 16 on
// Down. A pure focus move returns 0, while a button returns the code of the action its caller has
// to carry out.
TEST(MidiPage, FocusOrderAndButtons) {
    vl::PatternEditor editor;
    vl::MidiState state;
    struct Case {
        int from;
        unsigned key;
        int to;
    } cases[] = {{17, down, 13}, {16, up, 15}, {16, down, 16}, {7, up, 7}, {11, down, 17}, {22, down, 15}};
    for (const Case& c : cases) {
        state.focus = c.from;
        EXPECT_EQ(MidiSettingsUI::key_main(editor, state, c.key, 0, false, false, false), 0);
        EXPECT_EQ(state.focus, c.to) << c.from;
    }
    state.focus = 15;
    EXPECT_EQ(MidiSettingsUI::key_main(editor, state, enter, 13, false, false, false), MidiSettingsUI::open_macros);
    state.focus = 16;
    EXPECT_EQ(MidiSettingsUI::key_main(editor, state, enter, 13, false, false, false), MidiSettingsUI::save_macros);
    state.focus = 26;
    EXPECT_EQ(MidiSettingsUI::key_main(editor, state, 57, ' ', false, false, false), MidiSettingsUI::refresh_devices);
    // Alt keys and Ctrl keys other than character 127 are not the page's.
    EXPECT_EQ(MidiSettingsUI::key_main(editor, state, enter, 13, false, true, false), 0);
    EXPECT_EQ(MidiSettingsUI::key_main(editor, state, enter, 13, true, false, false), 0);
}

// A toggle flips one bit of an 8-bit editor variable, and a click on its row does the same as
// Space while also moving the focus there. Value fields are clamped instead of wrapping: field 13
// runs from 0 to 200, field 14 stops at 127, and field 20 does not go below 0.
TEST(MidiPage, TogglesAndValues) {
    vl::PatternEditor editor;
    vl::MidiState state;
    editor.set(1995, 0, 8);
    editor.set(2000, 0, 8);
    state.focus = 9;
    MidiSettingsUI::key_main(editor, state, 57, ' ', false, false, false);
    EXPECT_EQ(editor.get(1995, 8), 0x20u);
    EXPECT_EQ(MidiSettingsUI::click_main(editor, state, 27, 31), 0);  // " Embed MIDI data"
    EXPECT_EQ(editor.get(2000, 8), 0x80u);
    EXPECT_EQ(state.focus, 22);

    struct Case {
        int id;
        // Field 20 has no editor variable behind it, so 0 sends the loop below to the song header
        // for both the start value and the check.
        unsigned variable;  // 0: song header byte 53
        uint32_t start;
        unsigned key;
        bool shift;
        uint32_t expected;
    } cases[] = {{13, 1996, 198, right, true, 200}, {13, 1996, 0, left, false, 0},   {13, 1996, 10, end_key, false, 200},
                 {14, 1997, 126, right, true, 127}, {14, 1997, 60, home, false, 0}, {20, 0, 31, right, false, 32},
                 {20, 0, 2, left, true, 0}};
    for (const Case& c : cases) {
        state.focus = c.id;
        // Cleared for each case so that the mark checked below can only come from this key press.
        editor.modified = false;
        if (c.variable)
            editor.set(c.variable, c.start, 8);
        else
            editor.song->header[53] = uint8_t(c.start);
        MidiSettingsUI::key_main(editor, state, c.key, 0, false, false, c.shift);
        const uint32_t value = c.variable ? editor.get(c.variable, 8) : editor.song->header[53];
        EXPECT_EQ(value, c.expected) << c.id << " from " << c.start;
        if (!c.variable) {
            EXPECT_TRUE(editor.modified);
            // The header byte lives in two places, the song's header and the core's memory. The
            // start value was written to the header alone, so finding the result here shows that
            // the key updated both. If they parted, the core would work with a stale value.
            EXPECT_EQ(editor.core.read(8, 0x4000, 53), c.expected);
        }
    }
}

// On a device field the arrows change the choice, and Up steps back through the devices where it
// would elsewhere move the focus. The choice wraps over the list of names: with three outputs,
// Right from 2 gives 0 and Up from 0 gives 2.
TEST(MidiPage, DeviceChoicesWrap) {
    vl::PatternEditor editor;
    vl::MidiState state;
    state.output_names = {"A", "B", "C"};
    state.output_selected = 2;
    state.focus = 25;
    MidiSettingsUI::key_main(editor, state, right, 0, false, false, false);
    EXPECT_EQ(state.output_selected, 0u);
    MidiSettingsUI::key_main(editor, state, up, 0, false, false, false);
    EXPECT_EQ(state.output_selected, 2u);
    // The input list is empty here, so index 4 is out of range and there is no count to wrap by;
    // the step must still end on a valid value, 0.
    state.input_selected = 4;
    state.focus = 24;
    MidiSettingsUI::key_main(editor, state, right, 0, false, false, false);
    EXPECT_EQ(state.input_selected, 0u) << "no devices: index 0";
    // A click left of column 66 steps back, from 66 on forward.
    MidiSettingsUI::click_main(editor, state, 60, 16);
    EXPECT_EQ(state.focus, 25);
    EXPECT_EQ(state.output_selected, 1u);
    MidiSettingsUI::click_main(editor, state, 70, 16);
    EXPECT_EQ(state.output_selected, 2u);
}

TEST(MidiPage, MacroSubPage) {
    vl::MidiConfiguration c;
    vl::MidiState state;
    state.output_focus = 9;
    state.zxx_top = 128;
    const std::string full(31, 'x');
    c.record(0, full);
    EXPECT_TRUE(MidiSettingsUI::key_output(c, state, 0, 'y'));
    EXPECT_EQ(c.record(0), full);
    EXPECT_TRUE(MidiSettingsUI::key_output(c, state, 0, 127));
    EXPECT_EQ(c.record(0), "");
    MidiSettingsUI::key_output(c, state, 0, 'F');
    // Characters above 127 are stored as single bytes, not refused or converted.
    MidiSettingsUI::key_output(c, state, 0, 0xE9);
    EXPECT_EQ(c.record(0), "F\xE9");
    MidiSettingsUI::key_output(c, state, backspace, 8);
    EXPECT_EQ(c.record(0), "F");

    // A Zxx row: macro 25 + (zxx_top - 128) + (line - 34).
    state.output_focus = 36;
    state.zxx_top = 130;
    MidiSettingsUI::key_output(c, state, 0, 'Z');
    EXPECT_EQ(c.record(25 + 2 + 2), "Z");

    // The Zxx block shows seven lines, 34 to 40, and a page key moves the view by those seven: 140
    // becomes 133. The top is held within 128 to 249, so 130 - 7 = 123 ends at 128 and 245 + 7 =
    // 252 at 249. With 249 on top the last line shows 255.
    struct Case {
        int top;
        unsigned key;
        int expected;
    } cases[] = {{130, pgup, 128}, {245, pgdn, 249}, {140, pgup, 133}, {128, up, 128}, {249, down, 249}, {200, down, 201}};
    for (const Case& k : cases) {
        state.zxx_top = k.top;
        EXPECT_TRUE(MidiSettingsUI::key_output(c, state, k.key, 0));
        EXPECT_EQ(state.zxx_top, k.expected) << k.top;
    }
    // False tells the caller that the sub-page did not use the key; the handler closes the
    // sub-page on Esc.
    EXPECT_FALSE(MidiSettingsUI::key_output(c, state, esc, 27));

    state.output_focus = 50;
    EXPECT_EQ(vl::test::failure_of([&] { MidiSettingsUI::key_output(c, state, 0, 'a'); }), "Invalid MIDI output field");
    state.output_focus = 34;
    state.zxx_top = 250;
    EXPECT_EQ(vl::test::failure_of([&] { MidiSettingsUI::key_output(c, state, 0, 'a'); }),
              "Invalid MIDI Zxx view position");

    // Clicks pick the macro lines of the three blocks.
    for (auto [row, line] : {std::pair{13, 9}, {21, 17}, {24, 18}, {39, 33}, {42, 34}, {48, 40}}) {
        // Each block has its own offset between screen row and line: 4 in the first (13 to 9), 6
        // in the second (24 to 18) and 8 in the third (42 to 34).
        MidiSettingsUI::click_output(state, 20, row);
        EXPECT_EQ(state.output_focus, line) << row;
    }
    // Column 49 lies outside the macro lines, so the focus keeps the 40 left by the last click of
    // the loop.
    MidiSettingsUI::click_output(state, 49, 13);
    EXPECT_EQ(state.output_focus, 40);
}

// The cases share one editor and run in order, so toggled bits add up: variable 1995 holds 0x08
// after the first click and 0x88 after the second. Clicks on value fields only move the focus, and
// clicks on the three buttons return 1, 2 and 3.
TEST(MidiPage, ClicksFocusToggleAndAct) {
    vl::PatternEditor editor;
    vl::MidiState state;
    editor.set(1995, 0, 8);
    editor.set(2000, 0, 8);
    struct Case {
        int column, row, focus, result;
        unsigned variable, value;  // variable 0: nothing toggled
    } cases[] = {{25, 15, 7, 0, 1995, 0x08},  {29, 19, 11, 0, 1995, 0x88}, {27, 20, 17, 0, 2000, 0x02},
                 {26, 27, 19, 0, 2000, 0x42},  {40, 23, 13, 0, 0, 0},       {50, 28, 20, 0, 0, 0},
                 {2, 34, 15, 1, 0, 0},        {32, 39, 16, 2, 0, 0},       {77, 22, 26, 3, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MidiSettingsUI::click_main(editor, state, c.column, c.row), c.result) << c.column << "," << c.row;
        EXPECT_EQ(state.focus, c.focus) << c.column << "," << c.row;
        if (c.variable) {
            EXPECT_EQ(editor.get(c.variable, 8), c.value) << c.column << "," << c.row;
        }
    }

    // The mouse branch: a click on the output choice re-opens nothing but the output,
    // and its failure goes on to the window procedure.
    vl::MidiConfiguration configuration, view;
    state.output_names = {"A", "B"};
    vl::MidiPageHooks hooks;
    int applied = 0;
    // Counts the attempt before it throws, so the test can tell a failed reopening from one that
    // was never tried.
    hooks.apply_output = [&] {
        ++applied;
        throw std::runtime_error("MIDI output device is unavailable");
    };
    EXPECT_THROW(vl::midi_click(editor, state, configuration, view, hooks, 70, 16), std::runtime_error);
    EXPECT_EQ(applied, 1);
    // The click has already moved the choice from 0 to 1 when the device fails, and the failure
    // does not take it back.
    EXPECT_EQ(state.output_selected, 1u);
    // On the macro sub-page a click picks a line and nothing else.
    state.output_page = true;
    vl::midi_click(editor, state, configuration, view, hooks, 20, 30);
    EXPECT_EQ(state.output_focus, 24);
    EXPECT_EQ(applied, 1);
}

// A key counts as global only if it is a function key and the table has an entry for it. The table
// is asked with a packet whose low byte is the scan code, hence the mask. Code 28 is Enter and is
// refused even by a table that accepts everything.
TEST(MidiPage, GlobalFunctionKeys) {
    const auto table = [](unsigned packet) { return (packet & 0xFF) == 60 || (packet & 0xFF) == 88; };
    EXPECT_TRUE(MidiSettingsUI::global_function_key(60, 0, table));
    EXPECT_TRUE(MidiSettingsUI::global_function_key(88, 0, table));
    EXPECT_FALSE(MidiSettingsUI::global_function_key(61, 0, table)) << "no table entry";
    EXPECT_FALSE(MidiSettingsUI::global_function_key(28, 0, [](unsigned) { return true; })) << "not a function key";
}

// The handler: Esc leaves, changed choices re-open and are stored, failures reach the status line.
TEST(MidiPage, KeyHandlerReopensDevicesAndStoresTheChoice) {
    const fs::path dir = vl::test::temp_dir("midi_page_devices");
    vl::PatternEditor editor;
    vl::MidiState state;
    vl::MidiConfiguration configuration, view;
    uint32_t page = 26;
    std::string status;
    state.input_names = {"In A", "In B"};
    state.output_names = {"Out A", "Out B", "Out C"};
    // Stands for the state of the input device, shared by the three input hooks. It starts open,
    // so a changed input choice has to close the old device before opening the new one.
    bool open = true;
    std::vector<std::string> calls;
    vl::MidiPageHooks hooks;
    hooks.input_open = [&] { return open; };
    hooks.close_input = [&] {
        calls.push_back("close");
        open = false;
    };
    hooks.open_input = [&](uint32_t index) {
        calls.push_back("open " + std::to_string(index));
        open = true;
    };
    hooks.apply_output = [&] { throw std::runtime_error("MIDI output device is unavailable"); };
    // Reads the choices from the state at the time of the call, so the handler must have stored
    // the new selection before it calls this hook.
    hooks.save_device_settings = [&] {
        calls.push_back("save");
        vl::save_windows_midi_settings_file(dir / "VLWIN.CFG", {state.input_selected, state.output_selected});
    };

    state.focus = 24;
    vl::midi_key(editor, state, configuration, view, page, status, hooks, right, 0, false, false, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "open 1", "save"}));
    // Left from output 0 wraps to 2, the last of the three. Unlike midi_click, midi_key catches
    // the device's exception and puts its text into the status.
    state.focus = 25;
    vl::midi_key(editor, state, configuration, view, page, status, hooks, left, 0, false, false, false);
    EXPECT_EQ(status, "MIDI output device is unavailable");
    EXPECT_EQ(calls.back(), "save") << "the choice is stored although the device failed";
#ifndef _WIN32  // the reference reader runs natively
    EXPECT_EQ(dump(python_read("vlwin", dir / "VLWIN.CFG")),
              R"({"input":1,"magic":"VLWM","output":2,"spare":[0,0,0],"version":1})");
#endif
    // Input 1 comes from the first key and output 2 from the second, so the file was written again
    // after the output failed to open.
    EXPECT_EQ(vl::read_windows_midi_settings_file(dir / "VLWIN.CFG"), (vl::WindowsMidiSettings{1, 2}));

    // Enter on the macro button opens the sub-page at its first line; Esc there closes only the sub-page.
    state.focus = 15;
    vl::midi_key(editor, state, configuration, view, page, status, hooks, enter, 13, false, false, false);
    EXPECT_TRUE(state.output_page);
    EXPECT_EQ(state.output_focus, 9);
    // The key edits the configuration, and the handler must bring the separate copy in view up to
    // date as well.
    vl::midi_key(editor, state, configuration, view, page, status, hooks, 0, 'Q', false, false, false);
    EXPECT_EQ(view.record(0), "Q") << "the painter's copy follows";
    vl::midi_key(editor, state, configuration, view, page, status, hooks, esc, 27, false, false, false);
    EXPECT_FALSE(state.output_page);
    EXPECT_EQ(page, 26u);
    // With the sub-page closed, the same key now leaves the MIDI page itself, and the page number
    // goes from 26 to 0.
    vl::midi_key(editor, state, configuration, view, page, status, hooks, esc, 27, false, false, false);
    EXPECT_EQ(page, 0u);
    fs::remove_all(dir);
}

}  // namespace
