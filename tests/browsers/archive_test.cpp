// How long an archive chooser lives on the module pages, Enter inside it,
// and the text conversions of the fields.

#include "browser_fixture.hpp"
#include "song/song_import.hpp"

namespace vl::test {
namespace {

using Archive = BrowserFixture;

// Polls the background import as the window's timer does until it has ended (a minute at most).
void poll_import(ModuleBrowser& browser) { ASSERT_TRUE(eventually([&] { return poll_once(browser); })); }

TEST_F(Archive, TheChooserLivesOnlyOnTheLoadPageInItsFolder) {
    touch("pack.zip");
    std::filesystem::create_directories(dir / "other");
    auto open_chooser = [&] {
        browser->module_zip = std::make_unique<ModuleZipBrowser>();
        browser->module_zip_path = dir / "pack.zip";
        browser->module_zip_folder.clear();
        browser->browser_path = dir;
    };
    open_chooser();
    list(ui::page_load_module, "*");
    ASSERT_TRUE(browser->module_zip);
    EXPECT_EQ(view.module_directory_edit, utf8_of(dir / "pack.zip") + "!/");
    EXPECT_EQ(browser->browser_dirs, std::vector<std::filesystem::path>{".."});
    EXPECT_EQ(view.module_focus, 1u);  // an empty archive folder: the folder list

    list(ui::page_save_module, "*");  // another module page closes it
    EXPECT_FALSE(browser->module_zip);

    open_chooser();
    browser->browser_path = dir / "other";  // another folder closes it
    list(ui::page_load_module, "*");
    EXPECT_FALSE(browser->module_zip);

    // Up at the archive root closes it and lists the folder that holds it.
    open_chooser();
    list(ui::page_load_module, "*");
    browser->module_zip_folder = "a/b";
    browser->module_zip_up();
    EXPECT_EQ(browser->module_zip_folder, "a");
    browser->module_zip_up();
    EXPECT_EQ(browser->module_zip_folder, "");
    EXPECT_TRUE(browser->module_zip);
    browser->module_zip_up();
    EXPECT_FALSE(browser->module_zip);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"pack.zip"});
    browser->module_zip_up();  // nothing open: nothing happens

    // A drive closes it even when the same drive is chosen again.
    browser->platform().logical_drives = [&] { return std::vector<std::filesystem::path>{dir.root_path()}; };
    open_chooser();
    list(ui::page_load_module, "*");
    ASSERT_TRUE(browser->module_zip);
    view.module_focus = 2;
    view.place_cursor = 0;
    browser->browser_enter();
    EXPECT_FALSE(browser->module_zip);
    EXPECT_EQ(browser->browser_path, dir.root_path());
    EXPECT_EQ(view.module_focus, 2u);
}

TEST_F(Archive, ANameTypedInsideTheArchiveImportsThatMember) {
    std::string member;
    std::mutex m;
    browser->hooks().import_job = [&](AsyncModuleOpen&, const std::filesystem::path&, const std::string& name) {
        std::lock_guard lock(m);
        member = name;
        return AsyncModuleOpen::Result{nullptr, nullptr, "stop"};
    };
    touch("pack.zip");
    browser->module_zip = std::make_unique<ModuleZipBrowser>();
    browser->module_zip_path = dir / "pack.zip";
    browser->browser_path = dir;
    list(ui::page_load_module, "*");
    browser->module_zip_folder = "music/old";
    view.module_focus = 4;
    view.module_filename = "tune.mod";
    browser->key_down(0x0D, false, false, false, false);
    ASSERT_TRUE(browser->async_module);
    EXPECT_EQ(browser->async_module_path, dir / "pack.zip");
    EXPECT_EQ(browser->async_module_member, "music/old/tune.mod");
    while (browser->async_module) browser->import_poll();
    std::lock_guard lock(m);
    EXPECT_EQ(member, "music/old/tune.mod");
    EXPECT_EQ(status, "Import: stop");
}

TEST_F(Archive, EnterWalksARealArchive) {
    std::filesystem::copy_file(data_dir() / "browsers" / "import" / "nested.zip", dir / "pack.zip");
    browser->hooks().import_job = module_import_job();
    view.page = ui::page_load_module;
    browser->open_path(dir / "pack.zip", nullptr, nullptr);
    ASSERT_TRUE(boxes.empty()) << boxes[0].first;
    ASSERT_TRUE(browser->module_zip);
    EXPECT_EQ(view.directory_names, (std::vector<std::string>{"..", "a"}));
    EXPECT_EQ(view.file_names, std::vector<std::string>{"top.mod"});
    // A member's details: its uncompressed size, and no date.
    view.file_cursor = 0;
    browser->refresh_details();
    EXPECT_EQ(view.module_format, "ZIP module");
    EXPECT_EQ(view.module_size,
              std::to_string(std::filesystem::file_size(corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod")) +
                  " bytes");
    EXPECT_EQ(view.module_date, "");
    auto enter_folder = [&](uint32_t cursor) {
        view.directory_focus = true;
        view.module_focus = 1;
        view.directory_cursor = cursor;
        browser->browser_enter();
    };
    enter_folder(1);
    EXPECT_EQ(browser->module_zip_folder, "a");
    EXPECT_EQ(view.directory_names, (std::vector<std::string>{"..", "b"}));
    EXPECT_EQ(view.file_names, std::vector<std::string>{"tune.mod"});
    enter_folder(1);
    EXPECT_EQ(browser->module_zip_folder, "a/b");
    EXPECT_EQ(view.module_directory_edit, utf8_of(dir / "pack.zip") + "!/a/b");
    EXPECT_EQ(view.file_names, std::vector<std::string>{"deep.mod"});
    enter_folder(0);
    EXPECT_EQ(browser->module_zip_folder, "a");
    enter_folder(0);
    EXPECT_EQ(browser->module_zip_folder, "");
    EXPECT_TRUE(browser->module_zip);
    enter_folder(0);  // up at the root closes the archive and shows its folder
    EXPECT_FALSE(browser->module_zip);
    EXPECT_EQ(browser->browser_path, dir);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"pack.zip"});

    // A directory cursor past the end imports the member under the file cursor.
    browser->open_path(dir / "pack.zip", nullptr, nullptr);
    enter_folder(1);
    view.directory_cursor = uint32_t(browser->browser_dirs.size());
    view.file_cursor = 0;
    browser->browser_enter();
    ASSERT_TRUE(browser->async_module);
    EXPECT_EQ(browser->async_module_member, "a/tune.mod");
    poll_import(*browser);
    ASSERT_FALSE(browser->async_module);
    EXPECT_EQ(browser->filename, dir / "tune.mod");
    EXPECT_EQ(*editor->song, *load_song(read_file(corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod"), {}));

    // A drive closes the archive, the drive that holds it too.
    browser->platform().logical_drives = [&] { return std::vector<std::filesystem::path>{dir.root_path()}; };
    view.page = ui::page_load_module;
    browser->open_path(dir / "pack.zip", nullptr, nullptr);
    ASSERT_TRUE(browser->module_zip);
    view.module_focus = 2;
    view.place_cursor = 0;
    browser->browser_enter();
    EXPECT_FALSE(browser->module_zip);
    EXPECT_EQ(browser->browser_path, dir.root_path());
}

// Backspace on the lists, with nothing typed ahead, goes up a folder inside
// the archive and out of it at its root, as the hint says.
TEST_F(Archive, BackspaceGoesUpAndOutOfTheArchive) {
    std::filesystem::copy_file(data_dir() / "browsers" / "import" / "nested.zip", dir / "pack.zip");
    view.page = ui::page_load_module;
    browser->open_path(dir / "pack.zip", nullptr, nullptr);
    ASSERT_TRUE(browser->module_zip);
    EXPECT_EQ(status, "ZIP: Enter opens a folder or loads a track. Backspace leaves the archive.");
    const auto backspace = [&] { EXPECT_TRUE(browser->key_down(0x08, false, false, false, false)); };
    for (int i = 0; i < 2; ++i) {  // into a, then a/b
        view.module_focus = 1;
        view.directory_focus = true;
        view.directory_cursor = 1;
        browser->list_key(0x0D);
    }
    ASSERT_EQ(browser->module_zip_folder, "a/b");
    // A letter typed ahead is taken back first.
    browser->character('d', false, false);
    EXPECT_EQ(view.module_search, "d");
    backspace();
    EXPECT_EQ(view.module_search, "");
    EXPECT_EQ(browser->module_zip_folder, "a/b");
    backspace();
    EXPECT_EQ(browser->module_zip_folder, "a");
    EXPECT_EQ(view.file_names, std::vector<std::string>{"tune.mod"});
    backspace();
    EXPECT_EQ(browser->module_zip_folder, "");
    EXPECT_EQ(view.file_names, std::vector<std::string>{"top.mod"});
    ASSERT_TRUE(browser->module_zip);
    backspace();
    EXPECT_FALSE(browser->module_zip);
    EXPECT_EQ(browser->browser_path, dir);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"pack.zip"});
    backspace();  // outside an archive: nothing to go up from
    EXPECT_EQ(browser->browser_path, dir);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"pack.zip"});

    // An archive the background import opens (a downloaded one) names the same key.
    browser->hooks().import_job = module_import_job();
    browser->start_async_module(dir / "pack.zip", "");
    poll_import(*browser);
    ASSERT_TRUE(browser->module_zip);
    EXPECT_EQ(status, "ZIP: choose a track and press Enter. Backspace leaves the archive.");
    backspace();
    EXPECT_FALSE(browser->module_zip);
}

TEST(FieldText, Utf8AndUtf16) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"abc", L"abc"},
        {"\xc3\xa9t\xc3\xa9", std::wstring{0xE9, L't', 0xE9}},
        {"\xe2\x82\xac", std::wstring{0x20AC}},
        {"\xf0\x9f\x8e\xb5", std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}},  // one character, two units
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8);
    }
    // Malformed bytes become U+FFFD one by one; a lone surrogate too.
    EXPECT_EQ(utf16_from_utf8("a\xff\xc3"), (std::wstring{L'a', 0xFFFD, 0xFFFD}));
    EXPECT_EQ(utf16_from_utf8("\xc0\xaf"), (std::wstring{0xFFFD, 0xFFFD}));  // overlong
    EXPECT_EQ(utf8_from_utf16(std::wstring{wchar_t(0xD800)}), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace vl::test
