// The module browser of the shell remembers the song folder it lists in
// VLDESKTOP.CFG and opens it again, on temporary program folders.
#include <gtest/gtest.h>

#include "app/config/config_desktop.hpp"
#include "app/config/config_folders.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "app/shell/shell_documents.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

struct FolderMemory : ::testing::Test {
    fs::path root, program;
    vl::ConfigurationFolders folders;
    vl::Preferences preferences;
    vl::DesktopSettings settings;
    std::string status;
    fs::path shell_browser_path, shell_sample_path, shell_instrument_path;
    vl::ui::State view;
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded_song;
    std::unique_ptr<vl::ModuleBrowser> browser;

    void SetUp() override {
        root = vl::test::temp_dir(std::string("folder_memory_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        program = root / "prog";
        fs::create_directories(program / "songs" / "new");
        fs::create_directories(root / "elsewhere");
        vl::test::write_file(program / "songs" / "new" / "tune.mod", {});
        folders.executable_directory = program;
        folders.distribution = {1, program, program};
        vl::find_song_folder(folders);
        vl::default_preference_directories(folders, preferences);  // as at start-up
        attach(folders);
    }
    void TearDown() override {
        browser.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void attach(const vl::ConfigurationFolders& f) {
        vl::ModuleBrowser::Hooks hooks;
        vl::attach_folder_memory(hooks, {f, &preferences, &settings, &status,
                                         {&shell_browser_path, &shell_sample_path, &shell_instrument_path}});
        browser = std::make_unique<vl::ModuleBrowser>(view, editor, loaded_song, status, std::move(hooks));
    }
    fs::path file() const { return program / "VLDESKTOP.CFG"; }
    // The songs folder as the file holds it (the third line, quoted).
    std::string stored_songs_line() const {
        const std::string text = vl::test::read_text(file());
        const auto first = text.find('\n'), second = text.find('\n', first + 1), third = text.find('\n', second + 1);
        return text.substr(second + 1, third - second - 1);
    }
    void enter_folder(const fs::path& folder) {
        browser->browser_path = folder;
        browser->scan_directory(false);
    }
};

TEST_F(FolderMemory, ListingWritesTheFolderAndF9OpensItAgain) {
    // F9 with nothing remembered lists the song folder beside the program.
    browser->load_module_command();
    EXPECT_EQ(browser->browser_path, program / "songs");
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(stored_songs_line(), "\"songs\"");
    EXPECT_EQ(shell_browser_path, program / "songs");

    // A subfolder is stored relative to the program folder.
    enter_folder(program / "songs" / "new");
    ASSERT_EQ(view.file_names, std::vector<std::string>{"tune.mod"});
#ifdef _WIN32
    EXPECT_EQ(stored_songs_line(), "\"songs\\\\new\"");
#else
    EXPECT_EQ(stored_songs_line(), "\"songs/new\"");
    // The independent reader sees the same file.
    const Value read = python_read("desktop", file());
    EXPECT_EQ(dump(read), dump(desktop_value(settings)));
    EXPECT_EQ(dump(read.members().at("remembered_folders").items().at(0)), dump(text("songs/new")));
#endif
    EXPECT_EQ(vl::load_desktop_settings(file()), settings);
    EXPECT_EQ(shell_browser_path, program / "songs" / "new");

    // Listing the same folder again writes nothing.
    fs::remove(file());
    browser->scan_directory(true);
    EXPECT_FALSE(fs::exists(file()));

    // F9 from elsewhere comes back to the remembered folder.
    enter_folder(root / "elsewhere");
    EXPECT_EQ(settings.remembered_folders[0], vl::path_utf8(root / "elsewhere"));  // above the program: in full
    settings.remembered_folders[0] = vl::path_utf8(fs::path("songs") / "new");
    browser->load_module_command();
    EXPECT_EQ(browser->browser_path, program / "songs" / "new");
    EXPECT_EQ(view.file_names, std::vector<std::string>{"tune.mod"});

    // F10 on a new song starts there too.
    browser->save_module_command(false);
    EXPECT_EQ(browser->browser_path, program / "songs" / "new");
}

TEST_F(FolderMemory, AVanishedFolderFallsBackToThePreferencesSongFolder) {
    enter_folder(program / "songs" / "new");
    fs::remove_all(program / "songs" / "new");
    fs::create_directories(program / "mine");
    preferences.directory(0, "mine");  // relative: below the configuration folder
    browser->load_module_command();
    EXPECT_EQ(browser->browser_path, program / "mine");
    // and the listing of the fallback is what is remembered now.
    EXPECT_EQ(stored_songs_line(), "\"mine\"");
}

TEST_F(FolderMemory, AFailedWriteIsReportedAndTheFolderStaysRemembered) {
    vl::ConfigurationFolders broken = folders;
    broken.distribution.desktop_directory = root / "gone";
    attach(broken);
    enter_folder(program / "songs" / "new");
    EXPECT_EQ(status.rfind("Desktop settings: ", 0), 0u) << status;
    EXPECT_EQ(settings.remembered_folders[0], vl::path_utf8(fs::path("songs") / "new"));
    EXPECT_EQ(shell_browser_path, program / "songs" / "new");
    EXPECT_FALSE(fs::exists(root / "gone"));
    // The listing itself went on.
    EXPECT_EQ(view.file_names, std::vector<std::string>{"tune.mod"});
}

}  // namespace
