// Listing module folders: which files each page shows under which mask, the
// order, the ".." entry, enumeration failures and the selected file's details.
#include <cctype>

#include "browser_fixture.hpp"

namespace vl::test {
namespace {

// `text` has the shape of `pattern`, where 'd' stands for any digit.
bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
    return true;
}

using Listing = BrowserFixture;

std::vector<std::string> names(const std::vector<std::filesystem::path>& paths, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < paths.size(); ++i) out.push_back(utf8_of(paths[i].filename()));
    return out;
}

TEST_F(Listing, PagesAndMasksChooseTheFiles) {
    for (const char* f : {"a.vl", "b.XM", "c.s3m", "d.mod", "e.mtm", "f.669", "g.ZIP", "h.wav", "notes.txt",
                          "Zeta.vl", "alpha.vl", "noext"})
        touch(f);
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "Sub2");
    std::filesystem::create_directories(dir / "folder.xm");

    const std::vector<std::string> modules = {"Zeta.vl", "a.vl", "alpha.vl", "b.XM", "c.s3m", "d.mod", "e.mtm", "f.669"};
    std::vector<std::string> modules_and_zip = modules;
    modules_and_zip.push_back("g.ZIP");

    struct Case {
        ui::Page page;
        const char* mask;
        std::vector<std::string> files;
    } cases[] = {
        {ui::page_load_module, "", {"g.ZIP"}},
        {ui::page_save_module, "", modules},
        {ui::page_save_module, "*.xm", modules},
        {ui::page_load_module, "*.xm", {"b.XM", "g.ZIP"}},
        {ui::page_load_module, "*", modules_and_zip},
        {ui::page_load_module, ModuleBrowser::default_mask, modules_and_zip},
        {ui::page_load_module, " \tA*.VL ;;*.66? ", {"a.vl", "alpha.vl", "f.669", "g.ZIP"}},
        {ui::page_load_module, "?.vl", {"a.vl", "g.ZIP"}},
        {ui::page_load_module, "*.wav; *.txt", {"g.ZIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("page ") + std::to_string(c.page) + " mask '" + c.mask + "'");
        list(c.page, c.mask);
        EXPECT_EQ(names(browser->browser_files), c.files);
        // Labels and stems are parallel to the files.
        ASSERT_EQ(view.file_names.size(), c.files.size());
        EXPECT_EQ(view.file_names, c.files);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(browser->file_stems[i], c.files[i].substr(0, c.files[i].rfind('.')));
        // Folders: the parent first, then the subfolders in code-unit order, whatever the mask.
        ASSERT_EQ(browser->browser_dirs.size(), 4u);
        EXPECT_EQ(browser->browser_dirs[0], dir.parent_path());
        EXPECT_EQ(names(browser->browser_dirs, 1), (std::vector<std::string>{"Sub2", "folder.xm", "sub"}));
        EXPECT_EQ(view.directory_names, (std::vector<std::string>{"..", "Sub2", "folder.xm", "sub"}));
        EXPECT_EQ(view.module_focus, 0u);
        EXPECT_FALSE(view.directory_focus);
        EXPECT_EQ(view.module_directory_edit, utf8_of(dir));
    }
    EXPECT_EQ(status, "");
    ASSERT_FALSE(remembered.empty());
    EXPECT_EQ(remembered.back(), std::make_pair(0u, dir));
}

TEST_F(Listing, WithoutFilesTheFolderListTakesTheFocusAndRestoreKeepsTheField) {
    touch("x.wav");
    std::filesystem::create_directories(dir / "songs");
    list(ui::page_load_module, "*.xm");
    EXPECT_TRUE(browser->browser_files.empty());
    EXPECT_EQ(view.module_focus, 1u);
    EXPECT_TRUE(view.directory_focus);

    // Restoring with the folder-path field focused: the caret goes to the end
    // of the rewritten field and the selection is dropped.
    touch("one.xm");
    view.module_focus = 5;
    view.module_cursor = 1;
    view.module_anchor = 0;
    view.module_selecting = true;
    browser->scan_directory(true);
    EXPECT_EQ(view.module_focus, 5u);
    EXPECT_FALSE(view.directory_focus);
    EXPECT_FALSE(view.module_selecting);
    EXPECT_EQ(view.module_cursor, utf16_from_utf8(utf8_of(dir)).size());
    EXPECT_EQ(names(browser->browser_files), std::vector<std::string>{"one.xm"});

    // Restore keeps the file-name field's caret and selection as they were.
    view.module_focus = 4;
    view.module_cursor = 3;
    view.module_anchor = 1;
    view.module_selecting = true;
    browser->scan_directory(true);
    EXPECT_EQ(view.module_focus, 4u);
    EXPECT_EQ(view.module_cursor, 3u);
    EXPECT_EQ(view.module_anchor, 1u);
    EXPECT_TRUE(view.module_selecting);
    // Without restore the focus goes back to the lists.
    browser->scan_directory(false);
    EXPECT_EQ(view.module_focus, 0u);
}

TEST_F(Listing, AtARootTheParentEntryNamesTheRoot) {
    browser->browser_path = dir.root_path();
    list(ui::page_load_module, "");
    ASSERT_FALSE(browser->browser_dirs.empty());
    EXPECT_EQ(browser->browser_dirs[0], dir.root_path());
    EXPECT_EQ(view.directory_names[0], "..");
}

// Accented names: the lists carry each name as UTF-8 beside its code-page
// label ("?" for what the label cannot hold), and the parent entry keeps "..".
TEST_F(Listing, ListsCarryTheNamesAsUtf8) {
    touch(u8"Caf\u00e9 \u00dcber.xm");
    touch("plain.xm");
    std::filesystem::create_directories(dir / u8"\u00d6lfass");
    list(ui::page_load_module, "*");
    ASSERT_EQ(view.file_names.size(), 2u);
    EXPECT_EQ(view.file_display_names, (std::vector<std::string>{"Caf\xC3\xA9 \xC3\x9C" "ber.xm", "plain.xm"}));
    EXPECT_EQ(view.directory_display_names, (std::vector<std::string>{"..", "\xC3\x96lfass"}));
    ASSERT_EQ(view.directory_names.size(), 2u);
    EXPECT_EQ(view.directory_names[0], "..");
    list(ui::page_save_module, "*");
    EXPECT_EQ(view.file_display_names.size(), view.file_names.size());
}

TEST_F(Listing, EnumerationFailures) {
    // A folder that does not exist: only "..", and the system's error number.
    browser->browser_path = dir / "missing";
    list(ui::page_load_module, "*");
    EXPECT_EQ(status, "Cannot list song directory (Windows error 3)");
    EXPECT_EQ(browser->browser_dirs.size(), 1u);
    EXPECT_TRUE(browser->browser_files.empty());

    // An enumeration that stops part-way keeps what it found.
    browser->platform().enumerate = [](const std::filesystem::path&) {
        DirectoryEnumeration e;
        e.entries = {{"b.xm", false}, {"a.mod", false}, {"..", true}, {"inner", true}};
        e.end_error = 59;
        return e;
    };
    browser->browser_path = dir;
    status.clear();
    list(ui::page_load_module, "*");
    EXPECT_EQ(status, "Cannot finish song directory listing (Windows error 59)");
    EXPECT_EQ(names(browser->browser_files), (std::vector<std::string>{"a.mod", "b.xm"}));
    EXPECT_EQ(names(browser->browser_dirs, 1), std::vector<std::string>{"inner"});

    // A failing first step lists nothing but "..".
    browser->platform().enumerate = [](const std::filesystem::path&) {
        DirectoryEnumeration e;
        e.open_error = 5;
        return e;
    };
    list(ui::page_load_module, "*");
    EXPECT_EQ(status, "Cannot list song directory (Windows error 5)");
    EXPECT_EQ(browser->browser_dirs.size(), 1u);
    EXPECT_TRUE(browser->browser_files.empty());
    EXPECT_EQ(view.module_focus, 1u);
}

TEST_F(Listing, ManyEntriesAllListed) {
    // More than one enumeration chunk of the system (its buffers hold a few
    // hundred names): every file is there.
    for (int i = 0; i < 1500; ++i) touch(std::to_string(10000 + i).insert(0, 1, 'm').append(".mod"));
    list(ui::page_load_module, "*.mod");
    ASSERT_EQ(browser->browser_files.size(), 1500u);
    EXPECT_EQ(utf8_of(browser->browser_files.front().filename()), "m10000.mod");
    EXPECT_EQ(utf8_of(browser->browser_files.back().filename()), "m11499.mod");
}

TEST_F(Listing, OtherBrowserPagesListTheirOwnWay) {
    touch("a.xm");
    // The sample pages list themselves; before they are attached the module
    // browser does not list the folder for them as a module folder.
    list(ui::page_load_sample, "*");
    EXPECT_TRUE(browser->browser_files.empty());
    EXPECT_TRUE(view.file_names.empty());
    EXPECT_EQ(status, "");
    // The instrument pages list their own folder: an empty file is no library.
    status.clear();
    browser->instrument_directory = dir;
    list(ui::page_load_instrument, "*");
    EXPECT_EQ(status, "");
    EXPECT_EQ(view.file_names, (std::vector<std::string>{"\\", ".."}));
}

TEST_F(Listing, MaskParts) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*.xm", u"b.XM", true},      {u"*.XM", u"b.xm", true},     {u"?.vl", u"ab.vl", false},
        {u"??.vl", u"ab.vl", true},    {u"a*", u"a", true},          {u"a**", u"a", true},
        {u"*a", u"banana", true},      {u"*an*a", u"banana", true},  {u"*x*", u"banana", false},
        {u"a", u"ab", false},          {u"", u"", true},             {u"*", u"", true},
        {u"\u00c9*", u"\u00e9.xm", false},  // only A..Z fold
        {u"*.mod", u"x.mod.bak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_part_matches(c.pattern, c.name), c.match)
            << std::string(std::u16string_view(c.pattern).begin(), std::u16string_view(c.pattern).end()) << " / "
            << std::string(std::u16string_view(c.name).begin(), std::u16string_view(c.name).end());
    EXPECT_FALSE(mask_matches("", "a.xm"));
    EXPECT_FALSE(mask_matches(" ; ", "a.xm"));
    EXPECT_TRUE(mask_matches("*.s3m;*.xm", "a.xm"));
}

TEST_F(Listing, DetailsOfTheSelectedFile) {
    const auto corpus = corpus_dir() / "modules" / "xm" / "vodovod__flow.xm";
    write_file(dir / "flow.xm", read_file(corpus));  // a copy would keep the corpus file's read-only mark
    touch("pack.Zip", 10);
    list(ui::page_load_module, "*");
    ASSERT_EQ(names(browser->browser_files), (std::vector<std::string>{"flow.xm", "pack.Zip"}));
    browser->refresh_details();
    EXPECT_EQ(view.module_size, std::to_string(std::filesystem::file_size(corpus)) + " bytes");
    EXPECT_TRUE(shaped(view.module_date, "dddd-dd-dd")) << view.module_date;
    EXPECT_TRUE(shaped(view.module_time, "dd:dd:dd")) << view.module_time;
    EXPECT_EQ(view.module_format, "FastTracker II");
    EXPECT_EQ(browser->metadata_path, dir / "flow.xm");

    // Cached by path: a change of the file is not seen until another is selected.
    view.module_size = "kept";
    browser->refresh_details();
    EXPECT_EQ(view.module_size, "kept");

    view.file_cursor = 1;
    browser->refresh_details();
    EXPECT_EQ(view.module_format, "ZIP archive");
    EXPECT_EQ(view.module_size, "10 bytes");

    // Past the end: nothing shown.
    view.file_cursor = 2;
    browser->refresh_details();
    EXPECT_EQ(view.module_format, "");
    EXPECT_EQ(view.module_size, "");
}


// The Load Module page's format detail from a file's first 1,084 bytes: the
// heads of real modules, then signatures one byte short of whole, at the
// wrong place, or matched by an earlier test of the reader's order.
TEST(ModuleFormat, NamesTheSignatureTheReaderWouldTake) {
    auto head = [](const char* folder, const char* name) {
        std::vector<uint8_t> bytes = read_file(corpus_dir() / "modules" / folder / name);
        bytes.resize(std::min<std::size_t>(bytes.size(), 1084));
        return bytes;
    };
    auto at = [](std::size_t size, std::size_t offset, const std::string& text) {
        std::vector<uint8_t> bytes(size, 0);
        std::copy(text.begin(), text.end(), bytes.begin() + std::ptrdiff_t(offset));
        return bytes;
    };
    const struct {
        std::vector<uint8_t> bytes;
        const char* format;
        const char* what;
    } cases[] = {
        {head("xm", "vodovod__flow.xm"), "FastTracker II", "a real XM"},
        {head("s3m", "monsterz-data__music.s3m"), "Scream Dirurez 3", "a real S3M"},
        {head("mod", "circuslinux-data__hiscore.mod"), "MOD", "a real M.K. module"},
        {head("mod", "clanlib-doc__ancient.mod"), "MOD", "a real 8CHN module"},
        {head("mod", "freedroid-data__starpaws.mod"), "MOD", "a real 6CHN module"},
        {at(4, 0, "VORM"), "Vorlune Dirurez", "the native signature alone"},
        {at(16, 0, "Extended Module:"), "Unknown", "the XM signature without its blank"},
        {at(48, 44, "SCRM"), "Scream Dirurez 3", "SCRM just inside"},
        {at(47, 44, "SCR"), "Unknown", "SCRM cut by the end"},
        {at(48, 0, "MTM" + std::string(41, ' ') + "SCRM"), "Scream Dirurez 3", "SCRM before MTM"},
        {at(3, 0, "MTM"), "MultiTracker", "MTM"},
        {at(2, 0, "if"), "Composer 669", "if"},
        {at(600, 0, "JN"), "Composer 669", "JN"},
        {at(1084, 1080, "FLT8"), "MOD", "FLT8"},
        {at(1083, 1080, "M.K"), "Unknown", "M.K. cut by the end"},
        {at(1084, 1080, "2CHN"), "MOD", "CHN at 1081"},
        {at(1084, 1080, "32CH"), "MOD", "CH at 1082"},
        {at(1084, 1080, "XCHX"), "Unknown", "CH at 1081 only"},
        {at(1084, 1082, "CH"), "MOD", "CH at 1082 of 1,084 bytes"},
        {at(1083, 1081, "CH"), "Unknown", "CH at 1081 of 1,083 bytes: too short for either test"},
        {at(1084, 0, "VORM" + std::string(40, ' ') + "SCRM"), "Vorlune Dirurez", "VORM before SCRM"},
        {at(1084, 0, "VORMExtended Module: "), "Vorlune Dirurez", "VORM before the XM text"},
        {at(1084, 0, "if" + std::string(42, ' ') + "SCRM"), "Scream Dirurez 3", "SCRM before if"},
        {at(1084, 0, "ifMTM"), "Composer 669", "if with anything after it"},
        {at(1084, 0, "if" + std::string(1078, ' ') + "M.K."), "Composer 669", "if before M.K."},
        {{}, "Unknown", "an empty file"},
    };
    for (const auto& c : cases) EXPECT_EQ(module_format(c.bytes), c.format) << c.what;
}

// Page 9's format detail for every corpus module, listed where it lies: the
// corpus folder names the format.
TEST_F(Listing, FormatDetailOfEveryCorpusModule) {
    const std::pair<const char*, const char*> folders[] = {
        {"mod", "MOD"}, {"s3m", "Scream Dirurez 3"}, {"xm", "FastTracker II"}};
    for (const auto& [folder, format] : folders) {
        browser->browser_path = corpus_dir() / "modules" / folder;
        list(ui::page_load_module, "*");
        ASSERT_FALSE(browser->browser_files.empty()) << folder;
        for (uint32_t i = 0; i < browser->browser_files.size(); ++i) {
            view.file_cursor = i;
            browser->refresh_details();
            EXPECT_EQ(view.module_format, format) << browser->browser_files[i];
        }
    }
}

}  // namespace
}  // namespace vl::test
