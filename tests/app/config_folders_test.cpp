// The configuration choice and the folder functions on temporary trees.
#include <gtest/gtest.h>

#include "app/config/config_desktop.hpp"
#include "app/config/config_folders.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "browsers/module_browser.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

// Checks on real temporary trees how the marker files beside a program choose its configuration
// and desktop folders, and how song, sample and instrument folders are then found, remembered,
// labelled and repaired. A Tree holds a program folder and a sibling "elsewhere", and its two
// callbacks take the place of the user's profile and the working directory. folders_of turns a
// tree into the folder set most of the later tests start from. The searches look at the disk when
// they are called, so the order in which a test creates folders and asks again is part of what it
// checks.
struct Tree {
    fs::path root, program, elsewhere;
    explicit Tree(const std::string& name) {
#ifdef _WIN32
        // A short root keeps the folder labels within the 64 characters a
        // directory field takes.
        root = fs::path("C:\\vlt") / name;
        // The error_code overload does not throw, so leftovers of an interrupted run are cleared
        // and a root that does not exist yet is no problem.
        std::error_code ec;
        fs::remove_all(root, ec);
#else
        root = vl::test::temp_dir("folders_" + name);
#endif
        program = root / "prog";
        elsewhere = root / "elsewhere";
        fs::create_directories(program);
        fs::create_directories(elsewhere);
    }
    // Also runs when an ASSERT leaves a test early. A destructor must not throw, so a folder that
    // cannot be removed is ignored.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The configuration folder expected from this is "Ferrow", two levels above the returned file.
    // Nothing under "local" is created here, so a test can tell whether choose_configuration made
    // the folder. The path is captured by value and the resolver does not refer back to the tree.
    vl::SourcesFileResolver profile() const {
        const fs::path sources = root / "local" / "VorluneTracker" / "Ferrow" / "Online" / "online-catalogs.json";
        return [sources](std::string&) { return sources; };
    }
    // Names "elsewhere" as the folder started in without changing the working directory, which the
    // whole process shares.
    std::function<fs::path()> current() const {
        const fs::path e = elsewhere;
        return [e] { return e; };
    }
};

void touch(const fs::path& p) { vl::test::write_file(p, {}); }

// No marker gives mode 0, portable.mode gives 1 and installed.mode gives 2. Both together are
// refused with a message instead of one winning over the other.
TEST(ConfigurationChoice, MarkerTable) {
    struct Case {
        const char* name;
        bool portable, installed, portable_is_folder;
        uint32_t mode;
        const char* error;
    };
    for (const Case& c : {Case{"none", false, false, false, 0, nullptr}, Case{"portable", true, false, false, 1, nullptr},
                          Case{"portable folder", true, false, true, 1, nullptr},
                          Case{"installed", false, true, false, 2, nullptr},
                          Case{"both", true, true, false, 0, "Both portable.mode and installed.mode are present"}}) {
        SCOPED_TRACE(c.name);
        // Built anew for each row. The tree of the row before is removed at the end of its pass,
        // so no marker carries over.
        Tree t("markers");
        if (c.portable) {
            // The marker counts by its name alone: a folder called portable.mode chooses mode 1
            // just as a file does.
            if (c.portable_is_folder) {
                fs::create_directory(t.program / "portable.mode");
            } else {
                touch(t.program / "portable.mode");
            }
        }
        if (c.installed) touch(t.program / "installed.mode");
        if (c.error) {
            EXPECT_EQ(vl::test::failure_of([&] { vl::choose_configuration(t.program, t.profile(), t.current()); }),
                      c.error);
            continue;
        }
        const vl::Distribution d = vl::choose_configuration(t.program, t.profile(), t.current());
        EXPECT_EQ(d.mode, c.mode);
        const fs::path profile = t.root / "local" / "VorluneTracker" / "Ferrow";
        // Mode 0 is the one that splits the two places: configuration in the folder started in,
        // desktop settings beside the program. Mode 1 puts both beside the program, mode 2 both in
        // the profile.
        const fs::path config = c.mode == 0 ? t.elsewhere : c.mode == 1 ? t.program : profile;
        const fs::path desktop = c.mode == 2 ? profile : t.program;
        EXPECT_EQ(d.configuration_directory, config);
        EXPECT_EQ(d.desktop_directory, desktop);
        // The profile folder is created in installed mode and must not appear as a side effect of
        // the other two.
        EXPECT_EQ(fs::is_directory(profile), c.mode == 2);
    }
}

// Both markers are present at first, yet the resolver's own message is expected and not the one
// about two markers: the profile is resolved before the conflict is reported.
TEST(ConfigurationChoice, ProfileFailuresComeFirst) {
    Tree t("profile_fail");
    touch(t.program / "installed.mode");
    touch(t.program / "portable.mode");
    const vl::SourcesFileResolver failing = [](std::string& error) {
        error = "cannot resolve the Windows profile folder";
        return fs::path();
    };
    EXPECT_EQ(vl::test::failure_of([&] { vl::choose_configuration(t.program, failing, t.current()); }),
              "cannot resolve the Windows profile folder");
    // With one marker left, a resolver that returns an empty path and no message must still end in
    // a failure with a text of its own.
    fs::remove(t.program / "portable.mode");
    const vl::SourcesFileResolver silent = [](std::string&) { return fs::path(); };
    EXPECT_EQ(vl::test::failure_of([&] { vl::choose_configuration(t.program, silent, t.current()); }),
              "Cannot resolve installed configuration folder");
    // A profile folder that cannot be created (a file stands in the way).
    touch(t.root / "local");
    // The wording comes from the system and differs between platforms, so the check is only that
    // some failure is reported.
    EXPECT_NE(vl::test::failure_of([&] { vl::choose_configuration(t.program, t.profile(), t.current()); }),
              "(no failure)");
    // Without markers the current folder is read only then.
    fs::remove(t.program / "installed.mode");
    // Both markers are gone by now. The failing resolver does no harm in mode 0, and the omitted
    // third argument means the process's real working directory.
    const auto d = vl::choose_configuration(t.program, failing);
    EXPECT_EQ(d.configuration_directory, fs::current_path());
}

TEST(ConfigurationChoice, StartFromAnotherFolderReadsEachFileInItsPlace) {
    Tree t("elsewhere");
    vl::ConfigurationFolders f;
    f.executable_directory = t.program;
    f.distribution = vl::choose_configuration(t.program, t.profile(), t.current());
    EXPECT_EQ(f.preferences_path(), t.elsewhere / "VL.CFG");
    EXPECT_EQ(f.keyboard_path(), t.elsewhere / "KEYBOARD.CFG");
    EXPECT_EQ(f.hotkeys_path(), t.elsewhere / "HOTKEYS.CFG");
    EXPECT_EQ(f.midi_configuration_path(), t.elsewhere / "VLMIDI.CFG");
    EXPECT_EQ(f.windows_midi_settings_path(), t.elsewhere / "VLWIN.CFG");
    EXPECT_EQ(f.desktop_settings_path(), t.program / "VLDESKTOP.CFG");
    // The file exists only in "elsewhere", so a read that looked beside the program would come
    // back empty.
    fs::copy_file(data() / "vlcfg_valid.cfg", t.elsewhere / "VL.CFG");
    EXPECT_TRUE(vl::read_preferences_file(f.preferences_path()).has_value());
}

// Portable mode derives its three places from the configuration folder and ignores the resolver,
// even one that fails. Modes 0 and 2 take the resolver's answer unchanged.
TEST(ConfigurationChoice, CatalogPlacesFollowTheMode) {
    const fs::path config = fs::path("cfg") / "dir";
    const vl::online_catalog::CatalogPaths installed{"L/online-catalogs.json", "L/cache", "D/Ferrow"};
    const vl::CatalogPathsResolver works = [&](std::string&) { return installed; };
    const vl::CatalogPathsResolver fails = [](std::string& error) {
        error = "profile gone";
        return vl::online_catalog::CatalogPaths{};
    };
    const vl::CatalogPathsResolver silent = [](std::string&) { return vl::online_catalog::CatalogPaths{}; };
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        vl::Distribution d{mode, config, config};
        std::string error;
        const auto p = vl::catalog_paths_for_configuration(d, error, works);
        if (mode == 1) {
            EXPECT_EQ(p.sources_file, config / "Online" / "online-catalogs.json");
            EXPECT_EQ(p.cache_directory, config / "Online" / "cache");
            EXPECT_EQ(p.downloads_directory, config / "Downloads");
        } else {
            EXPECT_EQ(p, installed);
        }
        EXPECT_EQ(error, "");
        const auto failed = vl::catalog_paths_for_configuration(d, error, fails);
        EXPECT_EQ(failed.sources_file.empty(), mode != 1);
        EXPECT_EQ(error, mode == 1 ? "" : "profile gone");
        // Without this the "profile gone" of the call before would still be in the string, and the
        // check could not show that a silent resolver gets the standard message.
        error.clear();
        vl::catalog_paths_for_configuration(d, error, silent);
        EXPECT_EQ(error, mode == 1 ? "" : "cannot resolve the Windows profile folder");
    }
}

// The folders are added from the weakest choice to the strongest: first the program folder itself
// with an empty setting, then "songs" one level up, then "songs" beside the program, which wins
// although the upper one still exists.
TEST(Folders, SongFolderBesideOrAboveTheProgram) {
    Tree t("songs");
    vl::ConfigurationFolders f;
    f.executable_directory = t.program;
    vl::find_song_folder(f);
    EXPECT_EQ(f.default_song_directory, t.program);
    EXPECT_EQ(f.default_song_setting, "");
    fs::create_directory(t.root / "songs");
    vl::find_song_folder(f);
    EXPECT_EQ(f.default_song_directory, t.root / "songs");
    // The setting is written with a backslash on every platform, as it goes into a DOS style
    // directory field.
    EXPECT_EQ(f.default_song_setting, "..\\songs");
    fs::create_directory(t.program / "songs");
    vl::find_song_folder(f);
    EXPECT_EQ(f.default_song_directory, t.program / "songs");
    EXPECT_EQ(f.default_song_setting, "songs");
}

TEST(Folders, ExistingDirectory) {
    Tree t("existing");
    touch(t.root / "file");
    EXPECT_EQ(vl::existing_directory(t.program), t.program);
    EXPECT_EQ(vl::existing_directory(t.root / "file"), fs::path());
    EXPECT_EQ(vl::existing_directory(t.root / "missing"), fs::path());
    EXPECT_EQ(vl::existing_directory(fs::path()), fs::path());
#ifndef _WIN32
    // A server path that lost one of its two backslashes is found again
    // (here a folder whose name starts with two backslashes).
    const fs::path before = fs::current_path();
    // The names below are relative, so they are looked up in the working directory. It is set back
    // at the end of the block, before the tree is removed.
    fs::current_path(t.root);
    fs::create_directory("\\\\server");
    EXPECT_EQ(vl::existing_directory("\\server"), fs::path("\\\\server"));
    EXPECT_EQ(vl::existing_directory("\\\\server"), fs::path("\\\\server"));
    // A name that exists as given is taken as it is. Only when it is missing is a second backslash
    // tried, and "\y", which exists in neither form, gives an empty path.
    fs::create_directory("\\x");
    EXPECT_EQ(vl::existing_directory("\\x"), fs::path("\\x"));
    EXPECT_EQ(vl::existing_directory("\\y"), fs::path());
    fs::current_path(before);
#endif
}

// Lays the folders out as mode 0 does. The song folder is searched here once, so a "songs" folder
// created afterwards does not change default_song_directory in the result.
vl::ConfigurationFolders folders_of(const Tree& t) {
    vl::ConfigurationFolders f;
    f.executable_directory = t.program;
    f.distribution.configuration_directory = t.elsewhere;
    f.distribution.desktop_directory = t.program;
    vl::find_song_folder(f);
    return f;
}

// Field 0 is resolved against the program folder, fields 1 and 2 against the configuration folder,
// and an absolute path stands by itself. None of the named folders is created, so existence plays
// no part here.
TEST(Folders, PreferenceDirectory) {
    Tree t("preference_dir");
    const auto f = folders_of(t);
    vl::Preferences p;
    p.directory(0, "songs");
    EXPECT_EQ(vl::preference_directory(f, p, 0), t.program / "songs");
    p.directory(0, "..\\songs");
    EXPECT_EQ(vl::preference_directory(f, p, 0), t.root / "songs");
    p.directory(1, "songs");
    EXPECT_EQ(vl::preference_directory(f, p, 1), t.elsewhere / "songs");
    // The fields hold code page 437, where byte 0x82 is e with an acute accent. The folder name
    // must carry that letter, which is C3 A9 in UTF-8.
    p.directory(2, "MY\x82TUDE");
    EXPECT_EQ(vl::preference_directory(f, p, 2), t.elsewhere / vl::path_from_utf8("MY\xC3\xA9TUDE"));
    const std::string absolute = vl::dos_label(t.root / "abs");
    p.directory(2, absolute);
    EXPECT_EQ(vl::preference_directory(f, p, 2), t.root / "abs");
}

// Each step creates a better candidate and asks again. Samples go from the program folder to
// "samples", then "samples/starter", then the remembered "samples/mine". Songs go from the default
// folder to the one in the preferences, then to the remembered one.
TEST(Folders, RememberedDirectoryAndItsFallbacks) {
    Tree t("remembered");
    auto f = folders_of(t);
    vl::Preferences p;
    p.directory(0, "..\\songs");
    vl::DesktopSettings s;
    s.remembered_folders = {"songs/mine", "samples/../samples/mine", vl::path_utf8(t.elsewhere)};
    // Nothing exists yet: program folder for samples, default songs folder for songs.
    EXPECT_EQ(vl::remembered_directory(f, p, s, 1), t.program);
    EXPECT_EQ(vl::remembered_directory(f, p, s, 0), f.default_song_directory);
    fs::create_directories(t.program / "samples");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 1), t.program / "samples");
    fs::create_directories(t.program / "samples" / "starter");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 1), t.program / "samples" / "starter");
    fs::create_directories(t.program / "samples" / "mine");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 1), t.program / "samples" / "mine");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 2), t.elsewhere);
    fs::create_directories(t.root / "songs");
    // The remembered "songs/mine" is still missing, so the preference "..\songs" is used, now that
    // it exists.
    EXPECT_EQ(vl::remembered_directory(f, p, s, 0), t.root / "songs");
    fs::create_directories(t.program / "songs" / "mine");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 0), t.program / "songs" / "mine");
}

TEST(Folders, MalformedRememberedFolderFallsBack) {
    Tree t("malformed");
    const auto f = folders_of(t);
    vl::DesktopSettings s;
    // Bytes that never occur in UTF-8, a lead byte without its continuation, and an encoded
    // surrogate. Each must lead to the fallback and not to an exception.
    s.remembered_folders = {"\xFF\xFEsongs", "\xC3", "\xED\xA0\x80"};
    vl::Preferences p;
    p.directory(0, "GONE");
    EXPECT_EQ(vl::remembered_directory(f, p, s, 0), f.default_song_directory);
    EXPECT_EQ(vl::remembered_directory(f, p, s, 1), t.program);
    EXPECT_EQ(vl::remembered_directory(f, p, s, 2), t.program);
    // FF becomes one replacement character and C3 A9 decodes to E9. The cut sequence E2 82 gives
    // two replacements, one for each byte.
    EXPECT_EQ(vl::unicode_from_utf8("\xFF\xC3\xA9\xE2\x82"), (std::u32string{0xFFFD, 0xE9, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(vl::unicode_from_utf8("\xF0\x9F\x8E\xB5"), std::u32string(1, 0x1F3B5));
    // A lone surrogate has no UTF-8 form and is written as U+FFFD. The literal is split because
    // "A" would otherwise be read as a digit of the hex escape before it.
    EXPECT_EQ(vl::utf8_from_unicode(std::u32string{0x1F3B5, 0x41, 0xD800}), "\xF0\x9F\x8E\xB5" "A" "\xEF\xBF\xBD");
}

TEST(Folders, RememberDirectoryStoresRelativeFormsAndWritesOnlyChanges) {
    Tree t("remember");
    const auto f = folders_of(t);
    vl::DesktopSettings s;
    const fs::path file = f.desktop_settings_path();

    auto r = vl::remember_directory(f, s, 0, t.program / "songs" / "new");
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.status.has_value());
    EXPECT_EQ(s.remembered_folders[0], vl::path_utf8(fs::path("songs") / "new"));
    EXPECT_EQ(vl::load_desktop_settings(file), s);

    // With the file gone, a needless write would show up as a new file. The "." in the next path
    // must vanish before the comparison, or the same folder would count as a change.
    fs::remove(file);
    r = vl::remember_directory(f, s, 0, t.program / "songs" / "." / "new");
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(fs::exists(file));  // nothing written for the same folder

    r = vl::remember_directory(f, s, 1, t.elsewhere);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(s.remembered_folders[1], vl::path_utf8(t.elsewhere));  // above the program: in full
    EXPECT_EQ(vl::load_desktop_settings(file), s);

    // A write that fails reports and keeps the folder in memory.
    vl::ConfigurationFolders broken = f;
    // Only the place of VLDESKTOP.CFG is broken. The program folder is still right, so the short
    // form "instruments" can be worked out although the save fails.
    broken.distribution.desktop_directory = t.root / "gone";
    r = vl::remember_directory(broken, s, 2, t.program / "instruments");
    EXPECT_TRUE(r.changed);
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.status->rfind("Desktop settings: ", 0), 0u);
    EXPECT_EQ(s.remembered_folders[2], "instruments");
}

TEST(Folders, DosLabelsFollowCodePage437) {
    const Value labels = load("labels.json");
    ASSERT_FALSE(labels.array.empty());
    for (const Value& l : labels.array) {
        const std::string name = l.object.at("name").string;
        SCOPED_TRACE(name);
        // Labels are code page 437 bytes and need not be valid UTF-8, so they are compared as
        // lists of numbers.
        EXPECT_EQ(dump(bytes(vl::dos_label(vl::path_from_utf8(name)))), dump(l.object.at("label")));
        // Back from code page 437 gives the name wherever nothing was lost.
        if (l.object.at("storable").boolean) {
            EXPECT_EQ(vl::utf8_from_unicode(vl::unicode_from_cp437(vl::dos_label(vl::path_from_utf8(name)))), name);
        }
    }
    EXPECT_EQ(vl::dos_label(fs::path()), "");
}

TEST(Folders, DefaultDirectoriesAndTheirRepair) {
    Tree t("defaults");
    {
        fs::create_directory(t.program / "songs");
        auto f = folders_of(t);
        vl::Preferences p;
        // The returned label is the full path of the song folder, while field 0 gets the short
        // setting "songs".
        const std::string label = vl::default_preference_directories(f, p);
        EXPECT_EQ(label, vl::dos_label(t.program / "songs"));
        EXPECT_EQ(p.directory(0), "songs");
        // The sample and instrument fields name the folder their browsers
        // open: the program folder, "samples" once there is one, then
        // "samples\starter".
        for (const fs::path& opened : {t.program, t.program / "samples", t.program / "samples" / "starter"}) {
            SCOPED_TRACE(opened);
            fs::create_directories(opened);
            vl::Preferences fresh;
            EXPECT_EQ(vl::default_preference_directories(f, fresh), label);
            EXPECT_EQ(fresh.directory(1), vl::dos_label(opened));
            EXPECT_EQ(fresh.directory(2), vl::dos_label(opened));
        }
        // A stored songs directory that does not exist is set back to "songs".
        p.directory(0, "GONE");
        // The third argument equals the default song folder, which means no better folder was
        // found, and "GONE" does not exist. Both must hold before the field is set back.
        vl::repair_song_directory(f, p, f.default_song_directory, label);
        EXPECT_EQ(p.directory(0), "songs");
        // A usable remembered folder, or an existing stored one, is left alone.
        p.directory(0, "GONE");
        vl::repair_song_directory(f, p, t.elsewhere, label);
        EXPECT_EQ(p.directory(0), "GONE");
        p.directory(0, vl::dos_label(t.elsewhere));
        vl::repair_song_directory(f, p, f.default_song_directory, label);
        EXPECT_EQ(p.directory(0), vl::dos_label(t.elsewhere));
    }
    {
        // A song folder outside code page 437 is not stored.
        const fs::path odd = t.root / vl::path_from_utf8("\xE6\xAD\x8C");
        fs::create_directories(odd / "prog");
        vl::ConfigurationFolders f;
        f.executable_directory = odd / "prog";
        f.distribution.configuration_directory = t.elsewhere;
        vl::find_song_folder(f);
        vl::Preferences p;
        const std::string label = vl::default_preference_directories(f, p);
        EXPECT_NE(label.find('?'), std::string::npos);
        // The label contains "?" and could not lead back to the folder, so the fields stay at ".".
        // The repair below leaves "GONE" alone for the same reason.
        EXPECT_EQ(p.directory(0), ".");
        EXPECT_EQ(p.directory(1), ".");
        p.directory(0, "GONE");
        vl::repair_song_directory(f, p, f.default_song_directory, label);
        EXPECT_EQ(p.directory(0), "GONE");
    }
    for (const size_t length : {size_t(1), size_t(64)}) {
        // No song folder: every field takes the program folder's label when
        // it has at most 64 characters.
        const std::string base = vl::dos_label(t.root / "x");
        // Ensures that the short case fits: its label is base plus 5 characters, for "d" in place
        // of "x" and then a separator and "prog".
        ASSERT_LT(base.size() + 6, 64u);
        // The long name makes the label 69 characters whatever the root. With a root of 40, base
        // is 42, the name 23, and 40 + 1 + 23 + 5 = 69.
        const std::string name = length == 1 ? "d" : std::string(64 - base.size() + 1, 'd');
        fs::create_directories(t.root / name / "prog");
        vl::ConfigurationFolders f;
        f.executable_directory = t.root / name / "prog";
        vl::find_song_folder(f);
        vl::Preferences p;
        const std::string label = vl::default_preference_directories(f, p);
        SCOPED_TRACE(label);
        EXPECT_EQ(p.directory(0), label.size() <= 64 ? label : ".");
        EXPECT_EQ(p.directory(2), label.size() <= 64 ? label : ".");
        // Guards the test itself: the two passes must fall on different sides of the limit.
        EXPECT_EQ(label.size() <= 64, length == 1);
    }
}

}  // namespace
