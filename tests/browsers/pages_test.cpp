// Input of the module pages: type-ahead, the Tab cycle, the text fields and
// their caret, Enter in the fields and on the lists, list steps, keys kept
// from the global commands, paste, the page-opening commands, page 27 and
// the mouse.
#include "browser_fixture.hpp"

namespace vl::test {
namespace {

constexpr uint32_t back = 0x08, tab = 0x09, enter = 0x0D, esc = 0x1B, pgup = 0x21, pgdn = 0x22, end = 0x23,
                   home = 0x24, left = 0x25, up = 0x26, right = 0x27, down = 0x28, del = 0x2E, f5 = 0x74;

struct Pages : BrowserFixture {
    void type(const std::wstring& text) {
        for (wchar_t c : text) EXPECT_TRUE(browser->character(uint32_t(c), false, false));
    }
    void key(uint32_t k, bool shift = false, bool ctrl = false) { browser->key_down(k, shift, ctrl, false, false); }
};

TEST(FileTextSelectionTest, EditsAsTheTableSays) {
    struct Case {
        const wchar_t* text;
        FileTextSelection before;
        char op;  // i insert, r remove, b backspace
        const wchar_t* value;
        const wchar_t* after;
        uint32_t caret;
    } cases[] = {
        {L"xyz", {1, 1, false}, 'i', L"ab", L"xabyz", 3},
        {L"xyz", {2, 0, true}, 'i', L"ab", L"abz", 2},
        {L"xyz", {9, 9, false}, 'i', L"!", L"xyz!", 4},          // caret clamped first
        {L"xyz", {0, 0, false}, 'b', L"", L"xyz", 0},            // nothing before the caret
        {L"xyz", {3, 3, false}, 'r', L"", L"xyz", 3},            // nothing after it
        {L"xyz", {1, 1, false}, 'r', L"", L"xz", 1},
        {L"xyz", {1, 1, false}, 'b', L"", L"yz", 0},
        {L"xyz", {7, 7, false}, 'b', L"", L"xy", 2},             // caret clamped, then back
        {L"abcdef", {1, 4, true}, 'b', L"", L"aef", 1},
        {L"abcdef", {5, 2, true}, 'r', L"", L"abf", 2},
        {L"", {0, 0, false}, 'b', L"", L"", 0},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        FileTextSelection s = c.before;
        if (c.op == 'i') s.insert(text, c.value);
        if (c.op == 'r') s.remove(text);
        if (c.op == 'b') s.backspace(text);
        EXPECT_EQ(text, c.after) << utf8_from_utf16(c.text) << " " << c.op;
        EXPECT_EQ(s.caret, c.caret) << utf8_from_utf16(c.text) << " " << c.op;
        EXPECT_FALSE(s.active);
    }
}

TEST_F(Pages, TypeAheadFindsByPrefixIgnoringCase) {
    for (const char* f : {"Alpha.vl", "Ma.s3m", "mo1.xm", "MOD2.mod", "zz.mod"}) touch(f);
    list(ui::page_load_module, "*");
    ASSERT_EQ(view.file_names, (std::vector<std::string>{"Alpha.vl", "MOD2.mod", "Ma.s3m", "mo1.xm", "zz.mod"}));
    type(L"m");
    EXPECT_EQ(view.file_cursor, 1u);
    type(L"o");
    EXPECT_EQ(view.file_cursor, 1u);  // MOD2 begins with "mo" too, and comes first
    type(L"1");
    EXPECT_EQ(view.file_cursor, 3u);
    EXPECT_EQ(view.module_search, "mo1");
    key(back);
    EXPECT_EQ(view.module_search, "mo");
    EXPECT_EQ(view.file_cursor, 1u);  // searched again from the top
    type(L"x");  // nothing found: the cursor stays
    EXPECT_EQ(view.file_cursor, 1u);
    key(back, false, true);  // Ctrl+Backspace clears the search
    EXPECT_EQ(view.module_search, "");
    EXPECT_TRUE(browser->module_search.empty());
    type(L"Z");
    EXPECT_EQ(view.file_cursor, 4u);
    // A scan forgets the search.
    browser->scan_directory(false);
    EXPECT_EQ(view.module_search, "");

    // On the folder list the parent folder's own name takes part.
    std::filesystem::create_directories(dir / "beta");
    list(ui::page_load_module, "*");
    view.module_focus = 1;
    view.directory_focus = true;
    type(L"BE");
    EXPECT_EQ(view.directory_cursor, 1u);
    type(L"\x01");  // characters below 32 are ignored
    EXPECT_EQ(view.module_search, "BE");
    const std::string parent = utf8_of(dir.parent_path().filename());
    browser->module_search = utf16_from_utf8(parent.substr(0, 3));
    browser->module_find();
    EXPECT_EQ(view.directory_cursor, 0u);
}

// A page's key hint leaves with its page; a command's result stays whatever page comes next.
TEST_F(Pages, KeyHintsStayOnTheirPageResultsStayEverywhere) {
    view.page = ui::page_pattern;
    browser->save_module_command(false);
    ASSERT_EQ(view.page, ui::page_save_module);
    const std::string save_hint = status;
    ASSERT_EQ(save_hint, save_module_hint);
    struct Case {
        std::string status;
        ui::Page from, to;
        bool kept;
    } cases[] = {
        {save_hint, ui::page_save_module, ui::page_save_module, true},
        {save_hint, ui::page_save_module, ui::page_load_module, false},
        {save_hint, ui::page_save_module, ui::page_instrument_general, false},
        {sample_file_hint, ui::page_load_sample, ui::page_sample_library, true},
        {sample_file_hint, ui::page_load_sample, ui::page_instrument_general, false},
        {sample_folder_hint, ui::page_sample_library, ui::page_samples, false},
        {sample_library_hint, ui::page_load_sample, ui::page_online_catalog, false},
        {"Playing. F8 stops.", ui::page_pattern, ui::page_online_catalog, true},
        {"VL saved.", ui::page_save_module, ui::page_pattern, true},
        {sample_file_hint, ui::page_pattern, ui::page_online_catalog, true},  // not the hint of the page left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::string shown = c.status;
        drop_page_hint(shown, c.from, c.to);
        EXPECT_EQ(shown, c.kept ? c.status : "");
    }
}

TEST_F(Pages, TypeAheadKeepsAtMost255Characters) {
    touch("a.mod");
    list(ui::page_load_module, "*");
    type(std::wstring(254, L'a'));
    EXPECT_EQ(browser->module_search.size(), 254u);
    type(L"ab");
    EXPECT_EQ(browser->module_search, std::wstring(255, L'a'));
    EXPECT_EQ(view.module_search, std::string(255, 'a'));
}

// Focusing the name field puts the caret at its end; on the save page only, before a ".vl"
// ending, so that typing renames the song and keeps its extension.
TEST_F(Pages, NameFieldCaretOnFocus) {
    struct Case {
        ui::Page page;
        const char* name;
        uint32_t caret;
    } cases[] = {{ui::page_save_module, "song.vl", 4}, {ui::page_save_module, ".vl", 0},
                 {ui::page_save_module, "vl", 2},      {ui::page_save_module, "song.VL", 7},
                 {ui::page_load_module, "song.vl", 7}, {ui::page_load_module, "*.vl", 4}};
    for (const Case& c : cases) {
        list(c.page, "");
        view.module_filename = c.name;
        browser->module_focus(4);
        EXPECT_EQ(view.module_cursor, c.caret) << c.page << " " << c.name;
    }
}

TEST_F(Pages, TabCyclesTheSixFocusAreas) {
    list(ui::page_load_module, "*");
    struct Case {
        uint32_t from;
        bool shift;
        uint32_t to;
    } cases[] = {{5, false, 0}, {0, true, 5}, {0, false, 1}, {3, false, 4}, {4, true, 3}, {1, true, 0}};
    for (const Case& c : cases) {
        view.module_focus = c.from;
        key(tab, c.shift);
        EXPECT_EQ(view.module_focus, c.to) << c.from << (c.shift ? " shift" : "");
        EXPECT_EQ(view.directory_focus, c.to == 1);
    }
}

TEST_F(Pages, OpeningTheModulePages) {
    // F10 for a new song: untitled.vl with the caret before ".vl".
    browser->save_module_command(false);
    EXPECT_EQ(view.page, ui::page_save_module);
    EXPECT_EQ(view.module_filename, "untitled.vl");
    EXPECT_EQ(view.module_focus, 4u);
    EXPECT_EQ(view.module_cursor, 8u);
    EXPECT_EQ(status, "Filename: type and Enter to save VL; Tab: browse.");
    EXPECT_EQ(browser->browser_path, dir);
    // F10 again only focuses the field; auto-repeat does nothing.
    view.module_focus = 0;
    browser->save_module_command(true);
    EXPECT_EQ(view.module_focus, 0u);
    browser->save_module_command(false);
    EXPECT_EQ(view.module_focus, 4u);

    // F9 brings the default mask back when the field holds a name.
    browser->load_module_command();
    EXPECT_EQ(view.page, ui::page_load_module);
    EXPECT_EQ(view.module_filename, ModuleBrowser::default_mask);
    view.module_filename = "*.xm";
    browser->load_module_command();
    EXPECT_EQ(view.module_filename, "*.xm");

    // F10 for a document: its folder and its name as .vl.
    std::filesystem::create_directories(dir / "songs");
    browser->filename = dir / "songs" / "tune.xm";
    view.page = ui::page_pattern;
    browser->save_module_command(false);
    EXPECT_EQ(browser->browser_path, dir / "songs");
    EXPECT_EQ(view.module_filename, "tune.vl");
    EXPECT_EQ(view.module_cursor, 4u);
}

TEST_F(Pages, EnterInTheFields) {
    touch("b.XM");
    touch("c.mod");
    std::filesystem::create_directories(dir / "inner");
    touch("inner/d.xm");
    list(ui::page_load_module, "*");
    // A mask re-lists and keeps the focus in the field.
    view.module_focus = 4;
    view.module_filename = "*.xm";
    view.module_cursor = 4;
    key(enter);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"b.XM"});
    EXPECT_EQ(view.module_focus, 4u);
    EXPECT_EQ(view.module_cursor, 4u);
    // Auto-repeat is ignored in the fields.
    view.module_filename = "*.mod";
    browser->key_down(enter, false, false, false, true);
    EXPECT_EQ(view.file_names, std::vector<std::string>{"b.XM"});

    // The folder field: a missing folder, then a relative one.
    view.module_filename = "*";
    view.module_focus = 5;
    view.module_directory_edit = "nowhere";
    key(enter);
    EXPECT_EQ(status, "Directory not found.");
    EXPECT_EQ(browser->browser_path, dir);
    view.module_directory_edit = "inner";
    key(enter);
    EXPECT_EQ(browser->browser_path, dir / "inner");
    EXPECT_EQ(view.file_names, std::vector<std::string>{"d.xm"});
    EXPECT_EQ(view.module_focus, 5u);
    EXPECT_EQ(view.module_cursor, utf16_from_utf8(utf8_of(dir / "inner")).size());

    // A name in the field of page 9 opens it (here a file that is no module).
    view.module_focus = 4;
    view.module_filename = "d.xm";
    key(enter);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "Open failed");

    // Enter on focus 3 acts on the file list.
    view.module_focus = 3;
    boxes.clear();
    key(enter);
    EXPECT_EQ(view.module_focus, 0u);
    EXPECT_EQ(boxes.size(), 1u);
    // On the lists Enter goes along the ordinary road.
    EXPECT_FALSE(browser->key_down(enter, false, false, false, false));
}

TEST_F(Pages, FieldKeysAndPaste) {
    list(ui::page_save_module, "");
    view.module_filename = "song.vl";
    browser->module_focus(4);
    EXPECT_EQ(view.module_cursor, 4u);
    key(left, true);
    key(left, true);
    EXPECT_TRUE(view.module_selecting);
    EXPECT_EQ(view.module_anchor, 4u);
    EXPECT_EQ(view.module_cursor, 2u);
    type(L"XY");  // replaces "ng"
    EXPECT_EQ(view.module_filename, "soXY.vl");
    key(home);
    key(del);
    EXPECT_EQ(view.module_filename, "oXY.vl");
    key(end);
    key(back);
    EXPECT_EQ(view.module_filename, "oXY.v");
    key('A', false, true);
    EXPECT_TRUE(view.module_selecting);
    EXPECT_EQ(view.module_cursor, 5u);

    // A pasted line break drops the paste; plain text replaces the selection.
    clipboard = L"one\r\ntwo";
    key('V', false, true);
    EXPECT_EQ(view.module_filename, "oXY.v");
    clipboard = L"mix";
    key('V', false, true);
    EXPECT_EQ(view.module_filename, "mix");
    EXPECT_EQ(view.module_cursor, 3u);
    // Too long for the field: dropped.
    clipboard = std::wstring(32765, L'a');
    key('V', false, true);
    EXPECT_EQ(view.module_filename, "mix");

    // Ctrl+Backspace on page 10's name field: with all selected it empties the field.
    key('A', false, true);
    key(back, false, true);
    EXPECT_EQ(view.module_filename, "");
    view.module_filename = "abc";
    view.module_cursor = 2;
    view.module_selecting = false;
    key(back, false, true);
    EXPECT_EQ(view.module_filename, "ac");
    EXPECT_EQ(view.module_cursor, 1u);

    // On page 9's mask it removes the last character wherever the caret is.
    view.page = ui::page_load_module;
    view.module_filename = "*.xm";
    view.module_cursor = 0;
    key(back, false, true);
    EXPECT_EQ(view.module_filename, "*.x");
}

TEST_F(Pages, ListStepsAndKeysKeptFromGlobalCommands) {
    for (int i = 0; i < 600; ++i) touch(std::to_string(1000 + i).insert(0, 1, 'f').append(".mod"));
    list(ui::page_load_module, "*");
    ASSERT_EQ(browser->browser_files.size(), 600u);
    struct Step {
        uint32_t key;
        uint32_t cursor;
    } steps[] = {{end, 256}, {end, 512}, {end, 599}, {down, 599}, {pgup, 583}, {home, 327},
                 {up, 326},  {pgdn, 342}, {home, 86}, {home, 0},   {up, 0}};
    for (const Step& s : steps) {
        EXPECT_FALSE(browser->key_down(s.key, false, false, false, false));  // the ordinary road's keys
        EXPECT_TRUE(browser->list_key(s.key));
        EXPECT_EQ(view.file_cursor, s.cursor) << s.key;
    }
    // The folder list moves when it has the focus; an empty list stays at 0.
    view.directory_focus = true;
    browser->list_key(down);
    EXPECT_EQ(view.directory_cursor, 0u);

    // Letters, digits, blank and punctuation are kept for type-ahead; with
    // Ctrl they go on to the global commands, as do function keys and Alt.
    for (uint32_t k : {uint32_t('M'), uint32_t('0'), 0x20u, 0xBAu, 0xE2u})
        EXPECT_TRUE(browser->key_down(k, false, false, false, false)) << k;
    for (uint32_t k : {uint32_t('S'), uint32_t('Q')}) EXPECT_FALSE(browser->key_down(k, false, true, false, false)) << k;
    EXPECT_FALSE(browser->key_down(f5, false, false, false, false));
    EXPECT_FALSE(browser->key_down('M', false, false, true, false));
    EXPECT_FALSE(browser->character('s', true, false));
    EXPECT_FALSE(browser->character('x', false, true));
}

TEST_F(Pages, DriveListKeys) {
    browser->platform().logical_drives = [] {
        return std::vector<std::filesystem::path>{"A:\\", "C:\\", "D:\\"};
    };
    list(ui::page_load_module, "*");
    EXPECT_EQ(view.place_names, (std::vector<std::string>{"Drive A:", "Drive C:", "Drive D:"}));
    view.module_focus = 2;
    struct Step {
        uint32_t key;
        uint32_t cursor;
    } steps[] = {{down, 1}, {down, 2}, {down, 2}, {home, 0}, {up, 0}, {end, 2}};
    for (const Step& s : steps) {
        EXPECT_TRUE(browser->key_down(s.key, false, false, false, false));
        EXPECT_EQ(view.place_cursor, s.cursor);
    }
}

TEST_F(Pages, EnterOnTheLists) {
    std::filesystem::create_directories(dir / "sub");
    touch("sub/x.xm");
    touch("old.vl");
    list(ui::page_load_module, "*");
    // Folder list: into the folder, keeping the focus.
    view.module_focus = 1;
    view.directory_focus = true;
    view.directory_cursor = 1;
    browser->browser_enter();
    EXPECT_EQ(browser->browser_path, dir / "sub");
    EXPECT_EQ(view.module_focus, 1u);
    // ".." goes back up.
    view.directory_cursor = 0;
    browser->browser_enter();
    EXPECT_EQ(browser->browser_path, dir);

    // Folder cursor past the end: Enter acts on the file list (a file that is no module).
    view.module_focus = 1;
    view.directory_focus = true;
    view.directory_cursor = 99;
    view.file_cursor = 0;
    browser->browser_enter();
    ASSERT_EQ(boxes.size(), 1u);
    // A file cursor past the end does nothing on page 9.
    view.directory_focus = false;
    view.file_cursor = 99;
    browser->browser_enter();
    EXPECT_EQ(boxes.size(), 1u);

    // Page 10, file list: the file's name goes into the field, then it is saved (over an existing file).
    list(ui::page_save_module, "x");
    view.module_focus = 0;
    view.file_cursor = 0;
    prompt_answers = {1};
    EXPECT_EQ(browser->file_stems, std::vector<std::string>{"old"});
    browser->browser_enter();
    EXPECT_EQ(view.module_filename, "old.vl");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Overwrite file?");
    EXPECT_EQ(status, "VL saved.");
    EXPECT_EQ(browser->filename, dir / "old.vl");

    // The sample pages' Enter is theirs (none attached here: nothing
    // happens); the instrument pages' Enter is their own too (nothing under a
    // cursor past their empty list).
    view.page = ui::page_load_sample;
    status = "VL saved.";
    browser->browser_enter();
    EXPECT_EQ(status, "VL saved.");
    EXPECT_EQ(browser->filename, dir / "old.vl");
    view.page = ui::page_instrument_library;
    status.clear();
    browser->browser_enter();
    EXPECT_EQ(status, "");
}

TEST_F(Pages, LoadMessagesPage) {
    view.page = ui::page_load_messages;
    EXPECT_FALSE(browser->load_messages_key(f5));
    EXPECT_EQ(view.page, ui::page_load_messages);
    EXPECT_TRUE(browser->load_messages_key(esc));
    EXPECT_EQ(view.page, ui::page_pattern);
    view.page = ui::page_load_messages;
    EXPECT_TRUE(browser->load_messages_key(enter));
    EXPECT_EQ(view.page, ui::page_pattern);
}

// The edges of the mouse areas on page 9: the last column of the file list, a click below the
// last folder, the folder list scrolled by its cursor, the catalog link's one row.
TEST_F(Pages, MouseAreaEdges) {
    touch("a.xm");
    touch("b.xm");
    std::filesystem::create_directories(dir / "sub");
    list(ui::page_load_module, "*");
    EXPECT_TRUE(browser->mouse_down(41, 14, false));  // column 41 still lies on the file list
    EXPECT_EQ(view.file_cursor, 1u);
    EXPECT_EQ(view.module_focus, 0u);
    // Below the last folder (".." and "sub"): the folder area takes the focus, no folder is chosen.
    view.directory_cursor = 0;
    EXPECT_TRUE(browser->mouse_down(45, 15, false));
    EXPECT_EQ(view.module_focus, 1u);
    EXPECT_EQ(view.directory_cursor, 0u);

    // The "[Online catalog]" button drawn at 44..59 on row 35, from edge to edge.
    int catalog = 0;
    browser->hooks().open_catalog = [&] { ++catalog; };
    for (const int column : {44, 51, 58, 59}) EXPECT_TRUE(browser->mouse_down(column, 35, false)) << column;
    EXPECT_EQ(catalog, 4);
    for (const auto& [column, row] : {std::pair{43, 35}, {60, 35}, {58, 34}, {58, 36}}) browser->mouse_down(column, row, false);
    EXPECT_EQ(catalog, 4);

    // 30 folders with the cursor on the 26th: the list shows entries 5 to 25 on rows 13 to 33.
    for (int i = 0; i < 29; ++i) std::filesystem::create_directories(dir / ("d" + std::to_string(10 + i)));
    list(ui::page_load_module, "*");
    ASSERT_EQ(browser->browser_dirs.size(), 31u);
    view.directory_cursor = 25;
    EXPECT_TRUE(browser->mouse_down(45, 13, false));
    EXPECT_EQ(view.directory_cursor, 5u);
}

TEST_F(Pages, Mouse) {
    for (const char* f : {"a.xm", "b.xm", "c.xm"}) touch(f);
    std::filesystem::create_directories(dir / "sub");
    list(ui::page_load_module, "*");
    // A click on the third file row chooses it; below the last entry chooses the last.
    EXPECT_TRUE(browser->mouse_down(5, 15, false));
    EXPECT_EQ(view.file_cursor, 2u);
    EXPECT_EQ(view.module_focus, 0u);
    // The folder list.
    EXPECT_TRUE(browser->mouse_down(45, 14, false));
    EXPECT_EQ(view.directory_cursor, 1u);
    EXPECT_TRUE(view.directory_focus);
    // Below the files: the file list area takes the focus only.
    EXPECT_TRUE(browser->mouse_down(5, 40, false));
    EXPECT_EQ(view.module_focus, 0u);
    // The Enter position.
    EXPECT_TRUE(browser->mouse_down(60, 37, false));
    EXPECT_EQ(view.module_focus, 3u);
    // The name field: caret at the column, shift extends, drag follows.
    view.module_filename = "*.xm";
    EXPECT_TRUE(browser->mouse_down(15, 46, false));
    EXPECT_EQ(view.module_focus, 4u);
    EXPECT_EQ(view.module_cursor, 2u);
    EXPECT_FALSE(view.module_selecting);
    EXPECT_TRUE(browser->mouse_down(40, 46, true));
    EXPECT_EQ(view.module_anchor, 2u);
    EXPECT_EQ(view.module_cursor, 4u);
    EXPECT_TRUE(view.module_selecting);
    EXPECT_TRUE(browser->mouse_drag(13, 46));
    EXPECT_EQ(view.module_cursor, 0u);
    browser->mouse_up();
    EXPECT_FALSE(browser->mouse_drag(20, 46));
    // Double-click on the folder field selects it all.
    EXPECT_TRUE(browser->double_click(20, 47));
    EXPECT_EQ(view.module_focus, 5u);
    EXPECT_EQ(view.module_anchor, 0u);
    EXPECT_EQ(view.module_cursor, utf16_from_utf8(view.module_directory_edit).size());
    EXPECT_TRUE(view.module_selecting);
    // Elsewhere it is Enter on the chosen entry: a file that is no module.
    EXPECT_TRUE(browser->mouse_down(5, 13, false));
    EXPECT_TRUE(browser->double_click(5, 13));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "Open failed");
}

}  // namespace
}  // namespace vl::test
