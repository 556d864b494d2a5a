// The six configuration files read in start-up order on temporary trees:
// missing files are silent, bad ones give their box and leave defaults.
#include <gtest/gtest.h>

#include "app/config/config_startup.hpp"
#include "app/config/config_text.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

// Builds a temporary program folder with songs below it and a separate configuration folder, and
// fills the component defaults with values a test can recognise. The tree goes with the object, so
// files must be read while it lives.
struct Start {
    fs::path root;
    vl::ConfigurationFolders folders;
    vl::ComponentDefaults defaults;
    explicit Start(const std::string& name) {
#ifdef _WIN32
        root = fs::path("C:\\vlt") / name;
        // The Windows path is the same on each run, so a tree left by an earlier one is removed
        // first; the error code overload keeps a missing folder from throwing.
        std::error_code ec;
        fs::remove_all(root, ec);
#else
        root = vl::test::temp_dir("startup_" + name);
#endif
        fs::create_directories(root / "prog" / "songs");
        fs::create_directories(root / "cfg");
        folders.executable_directory = root / "prog";
        folders.distribution.configuration_directory = root / "cfg";
        folders.distribution.desktop_directory = root / "prog";
        // The song folder is looked for after prog/songs exists and the folders are set, since the
        // expected browser path and the directory "songs" follow from it.
        vl::find_song_folder(folders);
        // Counting values differ from an all-zero block, so the tests can tell that these defaults
        // reached the preferences.
        for (size_t i = 0; i < defaults.editor.size(); ++i) defaults.editor[i] = uint8_t(i);
        for (size_t i = 0; i < defaults.palette.size(); ++i) defaults.palette[i] = uint8_t(i);
        defaults.envelopes[1] = 2;
    }
    // A failed removal is ignored, so the destructor does not throw while a test is being left.
    ~Start() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The desktop flag picks the program folder, where VLDESKTOP.CFG is placed; the other files go
    // to the configuration folder.
    void copy(const char* fixture, const char* name, bool desktop = false) const {
        fs::copy_file(data() / fixture, (desktop ? root / "prog" : root / "cfg") / name);
    }
    void text(const char* name, const std::string& content, bool desktop = false) const {
        vl::test::write_file((desktop ? root / "prog" : root / "cfg") / name,
                             std::vector<uint8_t>(content.begin(), content.end()));
    }
};

TEST(StartupConfiguration, MissingFilesLeaveTheDefaultsSilently) {
    Start s("missing");
    const auto c = vl::read_startup_configuration(s.folders, s.defaults);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_FALSE(c.status.has_value());
    EXPECT_FALSE(c.modern_hotkeys);
    EXPECT_FALSE(c.keyboard.loaded);
    EXPECT_FALSE(c.preferences_loaded);
    EXPECT_TRUE(std::equal(s.defaults.editor.begin(), s.defaults.editor.end(), c.preferences.editor_settings().begin()));
    EXPECT_TRUE(std::equal(s.defaults.palette.begin(), s.defaults.palette.end(), c.preferences.palette().begin()));
    EXPECT_EQ(c.preferences.directory(0), "songs");
    // Without a samples folder the sample browser opens the program's folder; its field names that.
    EXPECT_EQ(c.preferences.directory(1), vl::dos_label(s.root / "prog"));
    // A missing MIDI file gives a present value equal to the defaults; a bad one gives an empty
    // optional, as the test of bad files shows.
    ASSERT_TRUE(c.view_midi_configuration.has_value());
    EXPECT_EQ(*c.view_midi_configuration, vl::MidiConfiguration{});
    ASSERT_TRUE(c.view_midi_devices.has_value());
    EXPECT_EQ(*c.view_midi_devices, vl::WindowsMidiSettings{});
    EXPECT_EQ(c.desktop_settings, vl::DesktopSettings{});
    EXPECT_EQ(c.browser_path, s.root / "prog" / "songs");
}

TEST(StartupConfiguration, ValidFilesAreTaken) {
    Start s("valid");
    s.text("HOTKEYS.CFG", "profile=modern\n");
    s.copy("keyboard_a_only.cfg", "KEYBOARD.CFG");
    s.copy("vlcfg_valid.cfg", "VL.CFG");
    s.copy("vlmidi_valid.cfg", "VLMIDI.CFG");
    s.copy("vlwin_valid.cfg", "VLWIN.CFG");
    fs::create_directories(s.root / "prog" / "songs" / "mine");
    vl::DesktopSettings d;
    // The remembered folder is given relative to the program folder and is created first, so the
    // browser can open it as prog/songs/mine.
    d.remembered_folders[0] = vl::path_utf8(fs::path("songs") / "mine");
    d.interface_zoom = 2;
    s.text("VLDESKTOP.CFG", d.encode(), true);

    const auto c = vl::read_startup_configuration(s.folders, s.defaults);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_TRUE(c.modern_hotkeys);
    EXPECT_TRUE(c.keyboard.loaded);
    EXPECT_EQ(c.keyboard.rules, (std::vector<vl::KeyboardRule>{{30, 2, 97}}));
    EXPECT_TRUE(c.preferences_loaded);
    EXPECT_EQ(c.preferences.directory(1), "SAMPLES");
    // "C:\SONGS" does not exist here: the songs directory goes back to "songs".
    EXPECT_EQ(c.preferences.directory(0), "songs");
    ASSERT_TRUE(c.info_windows.has_value());
    EXPECT_EQ(c.info_windows->count, 3u);
    ASSERT_TRUE(c.view_midi_configuration.has_value());
    EXPECT_EQ(c.view_midi_configuration->record(3), "9c n v");
    ASSERT_TRUE(c.view_midi_devices.has_value());
    EXPECT_EQ(c.view_midi_devices->input_device, 5u);
    EXPECT_EQ(c.desktop_settings, d);
    EXPECT_EQ(c.browser_path, s.root / "prog" / "songs" / "mine");
    EXPECT_EQ(c.instrument_directory, s.root / "prog");
}

TEST(StartupConfiguration, BadFilesGiveTheirBoxesInOrder) {
    Start s("bad");
    // The profile name is matched with its case: "Modern" is refused where "modern" is taken.
    s.text("HOTKEYS.CFG", "profile=Modern\n");
    s.copy("keyboard_one_byte.cfg", "KEYBOARD.CFG");
    s.copy("vlcfg_short.cfg", "VL.CFG");
    s.copy("vlmidi_unterminated.cfg", "VLMIDI.CFG");
    s.copy("vlwin_version_2.cfg", "VLWIN.CFG");
    // The refused desktop file adds no message: the list below has five entries, and the desktop
    // settings stay at their defaults.
    s.text("VLDESKTOP.CFG", "VLDESKTOP 9\n0 2\n\"a\"\n\"b\"\n\"c\"\n", true);

    const auto c = vl::read_startup_configuration(s.folders, s.defaults);
    std::vector<std::string> shown;
    // Title, reason and status flag are joined into one string, so a single comparison checks the
    // texts, the flags and the order of the messages.
    for (const auto& m : c.messages) shown.push_back(m.title + ": " + m.reason + (m.sets_status ? " [status]" : ""));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Keyboard profile: using Original VL: HOTKEYS.CFG: expected profile=original or profile=modern",
                         "Keyboard configuration not loaded: Truncated KEYBOARD.CFG [status]",
                         "Preferences not loaded: Invalid VL.CFG length (expected 1337 bytes) [status]",
                         "MIDI configuration not loaded: Unterminated VLMIDI.CFG macro [status]",
                         "Windows MIDI settings not loaded: Invalid VLWIN.CFG header [status]",
                     }));
    // Four messages set the status, and the last of them stays: the Windows MIDI one.
    EXPECT_EQ(c.status, std::optional<std::string>("Invalid VLWIN.CFG header"));
    EXPECT_FALSE(c.modern_hotkeys);
    EXPECT_FALSE(c.keyboard.loaded);
    EXPECT_FALSE(c.preferences_loaded);
    EXPECT_TRUE(std::equal(s.defaults.editor.begin(), s.defaults.editor.end(), c.preferences.editor_settings().begin()));
    EXPECT_FALSE(c.view_midi_configuration.has_value());
    EXPECT_FALSE(c.view_midi_devices.has_value());
    EXPECT_EQ(c.desktop_settings, vl::DesktopSettings{});
}

}  // namespace
