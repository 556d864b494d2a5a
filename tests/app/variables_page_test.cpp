// The Song Variables page: keys, entry box, text fields, bars under the
// mouse, the playback control queue, "Initialise instruments" against the
// reference records, and "Save all Preferences" read back by the reference
// reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/config/config_preferences.hpp"
#include "app/config/config_startup.hpp"
#include "app/pages/info_page.hpp"
#include "app/pages/palette_page.hpp"
#include "app/pages/variables_page.hpp"
#include "config_test_util.hpp"
#include "pages_test_util.hpp"
#include "support/test_support.hpp"

namespace {

using pagetest::Rig;
using Action = vl::VariablesEditor::Action;
namespace fs = std::filesystem;
namespace pg = vl::pages;

// Modifier bits above the key code in a packet's low byte: pressed | shift | pg::key_right is
// Shift+Right going down. A key code without the pressed bit is a release, and a packet of 0
// carries only a typed character.
constexpr unsigned pressed = 0x100, shift = 0x200, ctrl = 0x800;

// A rig with the page already open. Its keys go straight to VariablesEditor::key_packet, which
// returns whether the key was taken and which action it asks for; the action itself does not run
// until a test hands it to variables_action.
struct Page : Rig {
    vl::Preferences preferences;
    Page() { vl::open_variables_page(view); }
    std::pair<bool, Action> key(unsigned packet, unsigned ch = 0) {
        return vl::VariablesEditor::key_packet(editor, preferences, view.variables, packet, ch);
    }
    // The cast to uint8_t keeps a character above 127 from turning into a huge unsigned value
    // where char is signed.
    void type(const std::string& text) {
        for (char c : text) key(0, uint8_t(c));
    }
    void focus(int id) { view.variables.focus = uint32_t(id); }
};

// Enter closes the entry box whether or not the number is accepted, so a refused number shows only
// as the header byte keeping its start value.
TEST(VariablesPage, TypedNumbersOutsideTheRangeChangeNothing) {
    struct Case {
        int id;
        std::string text;
        unsigned start, expected;
    };
    // The limits themselves are accepted (31 for control 15, 128 for control 17), while 300 and 0
    // fall outside and leave 6 and 125. "0255" gives 25 because the box takes three characters:
    // "025" is kept and the last 5 is dropped.
    for (const Case& c : std::vector<Case>{{16, "300", 6, 6},
                                           {15, "0", 125, 125},
                                           {15, "31", 125, 31},
                                           {16, "0255", 6, 25},
                                           {17, "128", 10, 128}}) {
        Page rig;
        const vl::VariableControl& control = *vl::find_variable_control(c.id);
        rig.put(unsigned(control.offset), c.start);
        rig.focus(c.id);
        rig.type(c.text);
        EXPECT_TRUE(rig.view.variables.entry_open);
        EXPECT_TRUE(rig.key(pressed | pg::key_enter, 13).first);
        EXPECT_FALSE(rig.view.variables.entry_open);
        EXPECT_EQ(rig.header(unsigned(control.offset)), c.expected) << c.id << " " << c.text;
    }
}

// Each start value lies so near its limit that a step has to stop there: 126 goes to 128, 3 to 0
// and 33 to 31, never past the range.
TEST(VariablesPage, BarKeysStepAndClamp) {
    struct Case {
        int id;
        unsigned start, packet, expected;
    };
    // Home and End jump to the ends of the control's own range, 1 for control 16 and 128 for
    // control 19. With Shift held, End is not that key any more and the 9 stays.
    for (const Case& c : std::vector<Case>{{17, 126, pressed | shift | pg::key_right, 128},
                                           {17, 126, pressed | ctrl | pg::key_right, 128},
                                           {17, 3, pressed | shift | ctrl | pg::key_left, 0},
                                           {15, 33, pressed | shift | pg::key_left, 31},
                                           {16, 9, pressed | pg::key_home, 1},
                                           {19, 9, pressed | pg::key_end, 128},
                                           {19, 9, pressed | shift | pg::key_end, 9}}) {
        Page rig;
        const vl::VariableControl& control = *vl::find_variable_control(c.id);
        rig.put(unsigned(control.offset), c.start);
        rig.focus(c.id);
        rig.key(c.packet);
        EXPECT_EQ(rig.header(unsigned(control.offset)), c.expected) << c.id << " " << std::hex << c.packet;
    }
}

// Setting the same value again must be no change at all: the second 90 adds neither a queue entry
// nor a change mark.
TEST(VariablesPage, GlobalVolumeQueuesOnePlaybackControlPerChange) {
    Page rig;
    // Offset 48 is the header byte of control 17. Starting from 100 makes the first 90 a real
    // change, and clearing the marks afterwards leaves only what set() does to be counted.
    rig.put(48, 100);
    rig.clear_marks();
    const vl::VariableControl& control = *vl::find_variable_control(17);
    vl::VariablesEditor::set(rig.editor, control, 90);
    vl::VariablesEditor::set(rig.editor, control, 90);
    ASSERT_EQ(rig.editor.playback_controls.size(), 1u);
    EXPECT_EQ(rig.editor.playback_controls[0].kind, 0);
    EXPECT_EQ(rig.editor.playback_controls[0].value, 90u);
    // One set() has to reach three places together: the queued control for playback, the editor's
    // live global volume and the song's header bytes as seen through the segment.
    EXPECT_EQ(rig.editor.global_volume, 90u);
    EXPECT_EQ(rig.segment(48), 90u);
    EXPECT_EQ(rig.changed(), 1u);
    vl::VariablesEditor::set(rig.editor, *vl::find_variable_control(18), 90);  // mixing volume queues nothing
    EXPECT_EQ(rig.editor.playback_controls.size(), 1u);
}

// Arrows and Tab follow neighbour links kept per control, not the numeric order of ids: Right from
// 20 leads to 10, and Left from 22 leads to 23.
TEST(VariablesPage, FocusFollowsTheNeighbourIds) {
    Page rig;
    rig.key(pressed | pg::key_down);
    EXPECT_EQ(rig.view.variables.focus, 15u);
    rig.key(pressed | pg::key_tab);
    EXPECT_EQ(rig.view.variables.focus, 16u);
    rig.key(pressed | shift | pg::key_tab, 0x0F00);
    EXPECT_EQ(rig.view.variables.focus, 15u);
    rig.focus(20);  // a toggle: Right goes to the next control
    rig.key(pressed | pg::key_right);
    EXPECT_EQ(rig.view.variables.focus, 10u);
    rig.focus(22);
    rig.key(pressed | pg::key_left);
    EXPECT_EQ(rig.view.variables.focus, 23u);
    // Control 31 has no next neighbour for Tab, so the key is reported as not taken; Up still
    // leads back to 30.
    rig.focus(31);
    EXPECT_FALSE(rig.key(pressed | pg::key_tab).first);
    rig.key(pressed | pg::key_up);
    EXPECT_EQ(rig.view.variables.focus, 30u);
}

// Unlike the key() helper, variables_page_key also runs the action a key asks for, which is why
// Enter on control 22 gets as far as the host's question here.
TEST(VariablesPage, PageKeysRunTheirActionAndTypeIntoTextFields) {
    Page rig;
    rig.clear_marks();
    EXPECT_TRUE(vl::variables_page_key(rig.context, rig.preferences, 0, 'A'));  // the name field takes it
    EXPECT_EQ(rig.editor.song->title, "A");
    EXPECT_EQ(rig.calls.back(), "preview");
    rig.focus(22);
    bool asked = false;
    // The comma expression records the call and then answers false, so the question counts as
    // refused.
    rig.host.ask = [&](const std::string&) { return asked = true, false; };
    EXPECT_TRUE(vl::variables_page_key(rig.context, rig.preferences, pressed | pg::key_enter, 13));
    EXPECT_TRUE(asked);
    // Keys the page does not use must return false so that the caller can still act on them.
    EXPECT_FALSE(vl::variables_page_key(rig.context, rig.preferences, pressed | 0x2000 | 59, 0));  // Alt+F1
    EXPECT_FALSE(vl::variables_page_key(rig.context, rig.preferences, 59, 0));                    // a release
}

// The title lives both in song->title and in the header from offset 4, and the two have to agree:
// after "Tune", offset 4 holds 'T' and offset 4 + 3 = 7 holds 'e'.
TEST(VariablesPage, SongNameAndDirectoryFields) {
    Page rig;
    rig.clear_marks();
    rig.type("Tune");
    EXPECT_EQ(rig.editor.song->title, "Tune");
    EXPECT_EQ(rig.header(4), 'T');
    EXPECT_EQ(rig.segment(7), unsigned('e'));
    EXPECT_EQ(rig.changed(), 1u);
    // Four characters are there already, so 21 of these 30 fit and the other nine are refused. A
    // refused character returns false, while Backspace on an empty field still counts as taken.
    rig.type(std::string(30, 'x'));
    EXPECT_EQ(rig.editor.song->title.size(), 25u);  // a 25-character name takes no more
    EXPECT_FALSE(rig.key(0, 'y').first);
    rig.key(pressed | ctrl | pg::key_backspace);
    EXPECT_EQ(rig.editor.song->title, "");
    EXPECT_EQ(rig.header(4), 0);
    EXPECT_TRUE(rig.key(pressed | pg::key_backspace).first);  // empty stays empty

    // Control 29 edits directory 1. Ctrl+Backspace empties the field first, since it starts with a
    // "." that would otherwise stay in the typed name.
    rig.focus(29);
    rig.key(pressed | ctrl | pg::key_backspace);
    rig.type("SAMPLES");
    EXPECT_EQ(rig.preferences.directory(1), "SAMPLES");
    // 7 + 70 characters would make 77; the field stops at 64.
    rig.type(std::string(70, 'D'));
    EXPECT_EQ(rig.preferences.directory(1).size(), 64u);
}

// The last argument of variables_mouse tells a fresh press (false) from a move with the button
// held (true). An empty result means that the point hit no control, whereas Action::none means a
// hit with nothing left for the caller to run.
TEST(VariablesPage, MouseOnBarsButtonsAndBorders) {
    Page rig;
    const vl::VariableControl& speed = *vl::find_variable_control(16);  // number bar 17..49: w = 256
    // Controls are placed in cells of 8 pixels, and a bar's scale begins 4 pixels into its first
    // cell. Cells 17 to 49 thus give a width of 32 * 8 = 256.
    const int y = speed.y1 * 8 + 3, start = speed.x1 * 8 + 4;
    struct Case {
        int d;
        unsigned expected;
    };
    // value = 1 + d * 254 / 256, plus 1 when the remainder exceeds 128.
    for (const Case& c : std::vector<Case>{{-3, 1}, {0, 1}, {128, 128}, {129, 129}, {256, 255}, {1, 2}, {2, 3}}) {
        // Forgetting the held bar makes each case a press of its own, not the continuation of the
        // one before. At d = -3 the press is still taken and clamps to 1; at d = 2, 508 = 1 * 256
        // + 252 rounds up, giving 1 + 1 + 1 = 3.
        rig.view.variables_drag = -1;
        ASSERT_TRUE(vl::variables_mouse(rig.context, start + c.d, y, false) || c.d < -4) << c.d;
        EXPECT_EQ(rig.header(50), c.expected) << c.d;
    }
    // A thumb bar moves one unit per pixel.
    rig.view.variables_drag = -1;
    const vl::VariableControl& global = *vl::find_variable_control(17);
    vl::variables_mouse(rig.context, global.x1 * 8 + 4 + 127, global.y1 * 8, false);
    EXPECT_EQ(rig.header(48), 127);
    EXPECT_EQ(rig.view.variables_drag, 17);
    // The press above stored 17 in variables_drag, so the bar keeps following the mouse although y
    // = 0 is far from its row; only x sets the value.
    vl::variables_mouse(rig.context, global.x1 * 8 + 4 + 50, 0, true);
    EXPECT_EQ(rig.header(48), 50);

    rig.view.variables_drag = -1;
    // The button clears bit 0 of header byte 44. The first point lies outside it and must leave
    // the bit set.
    const vl::VariableControl& mono = *vl::find_variable_control(25);
    rig.put(44, 1);
    EXPECT_FALSE(vl::variables_mouse(rig.context, mono.x1 * 8 + 6, mono.y1 * 8 + 10, false).has_value());
    EXPECT_EQ(rig.header(44) & 1, 1);
    EXPECT_EQ(vl::variables_mouse(rig.context, mono.x1 * 8 + 7, mono.y1 * 8 + 7, false), Action::none);
    EXPECT_EQ(rig.header(44) & 1, 0);
    const vl::VariableControl& save = *vl::find_variable_control(31);
    EXPECT_EQ(vl::variables_mouse(rig.context, save.x1 * 8 + 20, save.y1 * 8 + 10, false), Action::save_preferences);
}

// Rounding up needs a remainder above half the width, not equal to it. At d = 4 the remainder is
// exactly 128, so the value is 34 and not 35; of the positions tried, only d = 9 with remainder
// 224 rounds up, to 31 + 7 + 1 = 39.
TEST(VariablesPage, NumberBarMiddleRoundsDown) {
    Page rig;
    // Tempo 31..255 on 17..49: w = 256, span 224; d = 128 gives 112 exactly,
    // d = 64 gives 56; d = 8 gives 7 exactly. A remainder of exactly w / 2
    // needs d * 224 = 256k + 128: d = 4 gives 896 = 3 * 256 + 128.
    const vl::VariableControl& tempo = *vl::find_variable_control(15);
    const int y = tempo.y1 * 8, start = tempo.x1 * 8 + 4;
    vl::variables_mouse(rig.context, start + 4, y, false);
    EXPECT_EQ(rig.header(51), 31 + 3);
    vl::variables_mouse(rig.context, start + 5, y, false);  // 1120 = 4 * 256 + 96
    EXPECT_EQ(rig.header(51), 31 + 4);
    vl::variables_mouse(rig.context, start + 6, y, false);  // 1344 = 5 * 256 + 64
    EXPECT_EQ(rig.header(51), 31 + 5);
    vl::variables_mouse(rig.context, start + 7, y, false);  // 1568 = 6 * 256 + 32
    EXPECT_EQ(rig.header(51), 31 + 6);
    vl::variables_mouse(rig.context, start + 9, y, false);  // 2016 = 7 * 256 + 224
    EXPECT_EQ(rig.header(51), 31 + 8);
}

// The key switches bit 2 of header byte 44 on before the question is asked, so a refusal keeps the
// three instruments but does not take the bit back. Both answers end with the "preview" call.
TEST(VariablesPage, InstrumentsButtonAsksBeforeInitialising) {
    for (bool accept : {false, true}) {
        Page rig;
        rig.editor.song->instruments.assign(3, vl::InstrumentRecord{});
        std::string asked;
        rig.host.ask = [&](const std::string& prompt) {
            asked = prompt;
            return accept;
        };
        rig.focus(22);
        rig.put(44, 0);
        // The key only reports the action; the records are replaced later, inside
        // variables_action, and only after a yes.
        const auto [handled, action] = rig.key(pressed | pg::key_enter, 13);
        EXPECT_TRUE(handled);
        EXPECT_EQ(action, Action::initialise_instruments);
        EXPECT_EQ(rig.header(44) & 4, 4);
        vl::variables_action(rig.context, rig.preferences, action);
        EXPECT_EQ(asked, "Initialise instruments?");
        EXPECT_EQ(rig.editor.song->instruments.size(), accept ? 99u : 3u);
        EXPECT_EQ(rig.calls.back(), "preview");
    }
}

// The samples differ in name length and in header byte 18, so the stored reference covers records
// built from unlike samples as well as the many instruments that have no sample of their own
// number.
TEST(VariablesPage, InitialiseBuildsTheReferenceRecords) {
    Page rig;
    vl::VlSong& song = *rig.editor.song;
    song.samples.assign(3, vl::VlSample{});
    const char* names[3] = {"KICK", "GHOST", "SNARE DRUM"};
    for (int i = 0; i < 3; ++i) {
        // The name goes to offset 20 of the sample header, copied without its terminating zero.
        std::copy(names[i], names[i] + std::strlen(names[i]), song.samples[std::size_t(i)].header.begin() + 20);
        song.samples[std::size_t(i)].header[18] = i == 1 ? 0x10 : 0x01;
    }
    rig.clear_marks();
    vl::VariablesEditor::initialise(rig.editor);
    const std::vector<uint8_t> expected = vl::test::read_file(vl::test::data_dir() / "app" / "pages" / "initialised.bin");
    // Both sizes have to hold before the loop: record i is read from offset i * 554, and the last
    // one, 98 * 554 = 54292, ends exactly at the file's 54846 bytes.
    ASSERT_EQ(expected.size(), 99u * 554);
    ASSERT_EQ(song.instruments.size(), 99u);
    for (std::size_t i = 0; i < 99; ++i)
        EXPECT_TRUE(std::equal(song.instruments[i].begin(), song.instruments[i].end(), expected.begin() + i * 554))
            << "instrument " << i;
    const std::vector<uint8_t> plain =
        vl::test::read_file(vl::test::data_dir() / "app" / "pages" / "instrument_template.bin");
    // The record without any sample data is checked separately. Passing both end iterators makes a
    // difference in length fail too.
    const vl::InstrumentRecord record = vl::initial_instrument();
    EXPECT_TRUE(std::equal(record.begin(), record.end(), plain.begin(), plain.end()));
    EXPECT_TRUE(rig.editor.modified);
    EXPECT_EQ(rig.changed(), 1u);
}

#ifndef _WIN32  // the reference reader runs natively
// Saving gathers its data from several owners at that moment: the canvas palette, the view's Info
// windows and envelope copies, the editor's variables and the directories already in the
// preferences. Each gets recognisable values here, so one left out or misplaced shows up.
TEST(VariablesPage, SaveAllPreferencesWritesTheMomentsSettings) {
    Page rig;
    const fs::path dir = vl::test::temp_dir("pages_save");
    const fs::path file = dir / "VL.CFG";
    rig.host.preferences_path = [&] { return file.string(); };
    // Red rises by 1, green falls and blue rises by 3, so swapped channels or shifted entries
    // cannot pass unnoticed.
    for (unsigned i = 0; i < 16; ++i) rig.canvas.palette[i] = {uint8_t(i), uint8_t(63 - i), uint8_t(i * 3)};
    rig.view.info_windows[0] = {2, 0, 12, 19};
    rig.view.info_windows[1] = {7, 4, 31, 19};
    // Only the counted windows are expected in the file, so the count has to match the two entries
    // set above.
    rig.view.info_window_count = 2;
    rig.editor.set(1996, 150, 8);  // MIDI velocity scale
    rig.view.instrument_state.envelope.copies[3][1] = 2;
    rig.view.instrument_state.envelope.copies[3][6] = 7;
    rig.preferences.directory(0, "SONGS");
    rig.focus(31);
    const auto [handled, action] = rig.key(pressed | pg::key_enter, 13);
    EXPECT_TRUE(handled);
    ASSERT_EQ(action, Action::save_preferences);
    vl::variables_action(rig.context, rig.preferences, action);
    EXPECT_EQ(rig.status, "Preferences saved to VL.CFG");

    const cfgtest::Value r = cfgtest::python_read("vlcfg", file);
    std::vector<uint8_t> palette;
    for (unsigned i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(63 - i), uint8_t(i * 3)});
    EXPECT_EQ(cfgtest::dump(r.object.at("palette")), cfgtest::dump(cfgtest::bytes(palette)));
    EXPECT_EQ(cfgtest::dump(r.object.at("windows")), "[[2,0,12,19],[7,4,31,19]]");
    EXPECT_EQ(r.object.at("window_count").number, 2);
    std::vector<uint8_t> editor;
    // The saved editor block is the 216 bytes from variable 1785 to 2000 in order, which puts 1996
    // at index 211.
    for (unsigned v = 1785; v <= 2000; ++v) editor.push_back(uint8_t(rig.editor.get(v, 8)));
    EXPECT_EQ(editor[1996 - 1785], 150);
    EXPECT_EQ(cfgtest::dump(r.object.at("editor")), cfgtest::dump(cfgtest::bytes(editor)));
    std::vector<uint8_t> envelopes;
    for (const auto& copy : rig.view.instrument_state.envelope.copies) envelopes.insert(envelopes.end(), copy.begin(), copy.end());
    EXPECT_EQ(cfgtest::dump(r.object.at("envelopes")), cfgtest::dump(cfgtest::bytes(envelopes)));
    // The first 22 characters cover two directories as byte values: "SONGS" as typed in and the
    // untouched "." after it.
    EXPECT_EQ(cfgtest::dump(r.object.at("directories")).substr(0, 22), "[[83,79,78,71,83],[46]");
    EXPECT_EQ(r.object.at("reserved").number, 0);
    EXPECT_EQ(r.object.at("byte210").number, 0);
    // The program reads back what it wrote, windows included.
    const std::optional<vl::Preferences> back = vl::read_preferences_file(file);
    ASSERT_TRUE(back);
    // The image in memory must also have taken over the saved settings, not just the file.
    EXPECT_EQ(back->image, rig.preferences.image);
    ASSERT_TRUE(back->info_windows());
    EXPECT_EQ(back->info_windows()->windows[1], (vl::InfoWindow{7, 4, 31, 19}));
    fs::remove_all(dir);
}
#endif

// A failed save must be all or nothing: the target stays as it was, the preferences in memory keep
// their old content, and the user gets the same text in the box and on the status line.
TEST(VariablesPage, SaveFailureLeavesFileAndPreferences) {
    Page rig;
    const fs::path dir = vl::test::temp_dir("pages_save_fail");
    // The target is a folder: the replacing rename cannot succeed.
    const fs::path file = dir / "VL.CFG";
    fs::create_directories(file / "inside");
    rig.host.preferences_path = [&] { return file.string(); };
    std::string box_text, box_caption;
    rig.host.error_box = [&](const std::string& text, const std::string& caption) {
        box_text = text;
        box_caption = caption;
    };
    // This gives the save something new to store, so preferences that still equal the earlier copy
    // show that nothing was taken over before the write succeeded.
    rig.canvas.palette[0] = {1, 2, 3};
    const vl::Preferences before = rig.preferences;
    vl::variables_action(rig.context, rig.preferences, Action::save_preferences);
    EXPECT_EQ(box_caption, "Save preferences failed");
    EXPECT_FALSE(box_text.empty());
    EXPECT_EQ(rig.status, box_text);
    EXPECT_EQ(rig.preferences, before);
    EXPECT_TRUE(fs::is_directory(file));
    // An invalid moment (a broken Info layout is not, but an envelope is) fails before writing.
    rig.host.preferences_path = [&] { return (dir / "OTHER.CFG").string(); };
    // The path now points to a name that could be written, so the missing file shows that the
    // check comes before any writing.
    rig.view.instrument_state.envelope.copies[0][1] = 200;  // node count beyond 25
    vl::variables_action(rig.context, rig.preferences, Action::save_preferences);
    EXPECT_FALSE(fs::exists(dir / "OTHER.CFG"));
    EXPECT_EQ(rig.preferences, before);
    fs::remove_all(dir);
}

}  // namespace

namespace {

// Windows split and a palette preset chosen in one session, saved, and read
// back by the next start-up.
TEST(VariablesPage, SavedWindowsAndPaletteComeBackAtTheNextStart) {
    // The songs folder is created before find_song_folder looks at the program's directory, and
    // the configuration has a folder of its own, apart from the program.
    const fs::path root = vl::test::temp_dir("pages_restart");
    fs::create_directories(root / "prog" / "songs");
    fs::create_directories(root / "cfg");
    vl::ConfigurationFolders folders;
    folders.executable_directory = root / "prog";
    folders.distribution.configuration_directory = root / "cfg";
    folders.distribution.desktop_directory = root / "prog";
    vl::find_song_folder(folders);
    std::vector<vl::InfoWindow> split;
    {
        // The first session lives only in this block. Once it is gone, the saved file is all that
        // links it to the start-up below, so the expected windows are copied out beforehand.
        Page rig;
        rig.host.preferences_path = [&] { return folders.preferences_path().string(); };
        rig.view.page = vl::ui::page_info;
        rig.view.info_window = 0;
        ASSERT_TRUE(vl::info_key(rig.context, pg::key_insert, 0, false, false, false));
        ASSERT_EQ(rig.view.info_window_count, 4u);
        split.assign(rig.view.info_windows.begin(), rig.view.info_windows.begin() + 4);
        vl::PaletteState palette = vl::palette_state(rig.view);
        palette.focus = 108;  // "Volcanic"; the canvas starts with "Camouflage"
        // The chosen preset is written straight into the canvas palette, which is where saving
        // reads its colours; the local palette state can be dropped.
        ASSERT_TRUE(vl::PaletteEditor::key(rig.canvas.palette, palette, pg::key_enter, 13, false, false, false));
        vl::variables_action(rig.context, rig.preferences, Action::save_preferences);
        ASSERT_EQ(rig.status, "Preferences saved to VL.CFG");
    }
    vl::ComponentDefaults defaults;
    const vl::StartupConfiguration next = vl::read_startup_configuration(folders, defaults);
    EXPECT_TRUE(next.preferences_loaded);
    ASSERT_TRUE(next.info_windows);
    EXPECT_EQ(next.info_windows->count, 4u);
    EXPECT_EQ(std::vector<vl::InfoWindow>(next.info_windows->windows.begin(), next.info_windows->windows.begin() + 4),
              split);
    const auto& volcanic = vl::palette_presets[6].colours;
    // If the preset matched a fresh canvas, the loop below would pass even when the choice had
    // been lost.
    ASSERT_NE(volcanic[1].r, vl::ui::Canvas().palette[1].r);
    // The stored palette is flat, three bytes per colour: colour 5 takes bytes 15, 16 and 17 for
    // red, green and blue.
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(next.preferences.palette()[3 * i], volcanic[i].r);
        EXPECT_EQ(next.preferences.palette()[3 * i + 1], volcanic[i].g);
        EXPECT_EQ(next.preferences.palette()[3 * i + 2], volcanic[i].b);
    }
    // The error_code form does not throw for a file system error, so a failed clean-up does not
    // fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
