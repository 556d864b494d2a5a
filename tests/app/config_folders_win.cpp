// The configuration choice on Windows itself: the installed folder under the
// user's real local application data, and a start from another folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/config/config_desktop.hpp"
#include "app/config/config_folders.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "online/online_catalog_paths.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The local application-data folder as the environment of the user states it.
fs::path local_app_data() {
    // The variable may be unset, which gives null, or set to nothing. Both return an empty path,
    // which the caller has to check.
    const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
    return v && *v ? fs::path(v) : fs::path();
}

// Uses the default resolver, so the folder is created in the real profile of whoever runs the
// test. It is left there at the end, and only the temporary program folder is removed.
TEST(ConfigurationChoiceOnWindows, InstalledModeUsesTheProfileFolder) {
    const fs::path expected_root = local_app_data();
    ASSERT_FALSE(expected_root.empty());
    const fs::path program = vl::test::temp_dir("installed_program");
    vl::test::write_file(program / "installed.mode", {});
    const vl::Distribution d = vl::choose_configuration(program);
    EXPECT_EQ(d.mode, 2u);
    const fs::path expected = expected_root / "VorluneTracker" / "Ferrow";
    // Compares the folders themselves and not their spelling, so a difference in case or a short
    // name does not matter.
    EXPECT_TRUE(fs::equivalent(d.configuration_directory, expected)) << d.configuration_directory.string();
    EXPECT_EQ(d.desktop_directory, d.configuration_directory);
    EXPECT_TRUE(fs::is_directory(expected));

    std::string error;
    const auto paths = vl::online_catalog::resolve_catalog_paths("Ferrow", error);
    EXPECT_TRUE(error.empty()) << error;
    // The catalog file lies in "Online" under the configuration folder, so two steps up must meet
    // the folder that choose_configuration picked by its own call.
    EXPECT_EQ(paths.sources_file.parent_path().parent_path(), d.configuration_directory);
    EXPECT_EQ(paths.downloads_directory.filename(), fs::path("Ferrow"));
    fs::remove_all(program);
}

TEST(ConfigurationChoiceOnWindows, StartFromAnotherFolder) {
    const fs::path program = vl::test::temp_dir("start_program");
    const fs::path other = vl::test::temp_dir("start_other");
    wchar_t before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(other.c_str()));

    vl::ConfigurationFolders f;
    f.executable_directory = program;
    f.distribution = vl::choose_configuration(program);
    // Set back right after the choice, before a failed ASSERT can leave the test in the wrong
    // folder. Windows also refuses to remove a folder that is a process's working directory.
    SetCurrentDirectoryW(before);
    EXPECT_EQ(f.distribution.mode, 0u);
    EXPECT_TRUE(fs::equivalent(f.distribution.configuration_directory, other));

    // VL.CFG is read from the folder started in, VLDESKTOP.CFG beside the program.
    fs::copy_file(vl::test::data_dir() / "app" / "config" / "vlcfg_valid.cfg", other / "VL.CFG");
    const auto prefs = vl::read_preferences_file(f.preferences_path());
    ASSERT_TRUE(prefs.has_value());
    // The value comes from the copied reference file and shows that this file was read.
    EXPECT_EQ(prefs->directory(1), "SAMPLES");
    vl::DesktopSettings s;
    s.interface_zoom = 3;
    ASSERT_FALSE(vl::save_desktop_settings(program / "VLDESKTOP.CFG", s).has_value());
    EXPECT_EQ(vl::load_desktop_settings(f.desktop_settings_path()).interface_zoom, 3);
    EXPECT_FALSE(fs::exists(other / "VLDESKTOP.CFG"));
    fs::remove_all(program);
    fs::remove_all(other);
}

TEST(ConfigurationChoiceOnWindows, FolderOnAnotherDriveIsRememberedInFull) {
    const fs::path other_drive = L"Z:\\";
    if (!fs::is_directory(other_drive)) GTEST_SKIP() << "no second drive";
    const fs::path program = vl::test::temp_dir("drive_program");
    // On the same drive a relative form could exist and the check for the full path would mean
    // nothing.
    ASSERT_NE(program.root_name(), other_drive.root_name());
    vl::ConfigurationFolders f;
    f.executable_directory = program;
    f.distribution.desktop_directory = program;
    vl::DesktopSettings s;
    // No relative path leads from one drive to another, so the folder is stored in full, with the
    // backslash of its root.
    const auto r = vl::remember_directory(f, s, 1, other_drive);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(s.remembered_folders[1], "Z:\\");
    const auto below = vl::remember_directory(f, s, 0, program / "songs" / "new");
    EXPECT_TRUE(below.changed);
    EXPECT_EQ(s.remembered_folders[0], "songs\\new");
    EXPECT_EQ(vl::load_desktop_settings(program / "VLDESKTOP.CFG"), s);
    fs::remove_all(program);
}

TEST(ConfigurationChoiceOnWindows, DosLabelOfWideNames) {
    // U+00FC has the code page 437 byte 0x81. U+6B4C in the next check has none and becomes a
    // single "?".
    EXPECT_EQ(vl::dos_label(fs::path(L"C:\\M\u00fcsik")), "C:\\M\x81sik");
    EXPECT_EQ(vl::dos_label(fs::path(L"C:\\\u6b4c")), "C:\\?");
    // An unpaired surrogate in a file name is one character without a form.
    EXPECT_EQ(vl::dos_label(fs::path(std::wstring(L"C:\\") + wchar_t(0xD800) + L"x")), "C:\\?x");
    EXPECT_EQ(vl::path_utf8(fs::path(L"a\u00e9")), "a\xC3\xA9");
}

}  // namespace
