// Saving as a decision table (current file, save dialog, the Save Module
// page's field, overwrite question), the file read back by an independent
// Python reader of the native layout and by the program's reader, discard
// and the New Song options.
#include <cstdio>

#include "browser_fixture.hpp"
#include "song/song_import.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

using Saving = BrowserFixture;

// Each row sets the whole starting state, calls save once and checks the dialog, the overwrite
// question, the status and the file. The song itself stays the same, so only the path taken
// varies.
TEST_F(Saving, TheRoadsOfSave) {
    browser->open_path(corpus_dir() / "modules" / "xm" / "vodovod__flow.xm", nullptr, nullptr);
    ASSERT_TRUE(boxes.empty());
    const auto doc = dir / "tune.xm";
    touch("taken.vl", 3);
    std::filesystem::create_directories(dir / "folder.vl");

    struct Case {
        const char* name;
        std::filesystem::path filename;
        bool from_archive;
        ui::Page page;
        const char* field;
        bool ask;
        // Absent means that the dialog, if it opens, is cancelled.
        std::optional<std::filesystem::path> dialog_answer;  // when the dialog is expected
        // Absent means that the dialog must not open at all. Otherwise this is the exact path or
        // name it has to start with.
        std::optional<std::string> dialog_start;
        // An empty optional stands for a question that was dismissed, and 1 for consent.
        std::deque<std::optional<int>> overwrite;            // answers to "Overwrite file?"
        bool result;
        std::filesystem::path written;                       // empty: nothing written
        int overwrite_prompts;
    } cases[] = {
        {"foreign file outside page 10 asks with .vl", doc, false, ui::page_pattern, "", false, std::nullopt,
         utf8_of(dir / "tune.vl"), {}, false, {}, 0},
        {"the dialog's choice is written", doc, false, ui::page_pattern, "", false, dir / "chosen.vl",
         utf8_of(dir / "tune.vl"), {}, true, dir / "chosen.vl", 0},
        {"native file writes at once", dir / "tune.vl", false, ui::page_pattern, "", false, std::nullopt,
         std::nullopt, {}, true, dir / "tune.vl", 0},
        {"upper-case extension is native", dir / "UP.VL", false, ui::page_pattern, "", false, std::nullopt,
         std::nullopt, {}, true, dir / "UP.VL", 0},
        {"mixed-case extension is foreign", dir / "mixed.Vl", false, ui::page_pattern, "", false, std::nullopt,
         utf8_of(dir / "mixed.vl"), {}, false, {}, 0},
        {"ask forces the dialog", dir / "tune.vl", false, ui::page_pattern, "", true, dir / "asked.vl",
         utf8_of(dir / "tune.vl"), {}, true, dir / "asked.vl", 0},
        {"an archive member asks", dir / "member.vl", true, ui::page_pattern, "", false, std::nullopt,
         utf8_of(dir / "member.vl"), {}, false, {}, 0},
        {"a new song starts as untitled.vl", {}, false, ui::page_pattern, "", false, std::nullopt, "untitled.vl",
         {}, false, {}, 0},
        {"page 10: the field names the file in the browser folder", doc, false, ui::page_save_module, "mix", false,
         std::nullopt, std::nullopt, {}, true, dir / "mix.vl", 0},
        {"page 10: any extension becomes .vl", {}, false, ui::page_save_module, "song.xm", false, std::nullopt,
         std::nullopt, {}, true, dir / "song.vl", 0},
        {"page 10: an existing file asks, refused", dir / "tune.vl", false, ui::page_save_module, "taken", false,
         std::nullopt, std::nullopt, {std::nullopt}, false, {}, 1},
        {"page 10: an existing file asks, accepted", dir / "tune.vl", false, ui::page_save_module, "taken.vl",
         false, std::nullopt, std::nullopt, {1}, true, dir / "taken.vl", 1},
        {"page 10: a folder of that name asks too", {}, false, ui::page_save_module, "folder", false, std::nullopt,
         std::nullopt, {std::nullopt}, false, {}, 1},
        {"page 10: a wildcard refuses", doc, false, ui::page_save_module, "*.vl", false, std::nullopt, std::nullopt,
         {}, false, {}, 0},
        {"page 10: an empty field refuses", doc, false, ui::page_save_module, "", false, std::nullopt, std::nullopt,
         {}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser->filename = c.filename;
        browser->document_from_archive = c.from_archive;
        view.page = c.page;
        view.module_filename = c.field;
        // Focus starts away from the filename field, so finding 4 afterwards proves that save
        // moved it there.
        view.module_focus = 0;
        // Set for each case because a successful save clears it, and a refused one must be seen to
        // leave it set.
        editor->modified = true;
        dialogs.clear();
        dialog_answers = {c.dialog_answer};
        prompts.clear();
        prompt_answers = c.overwrite;
        status.clear();
        // An earlier case may have left the file behind. It is removed so that its presence proves
        // this save and no overwrite question comes up. Where a question is expected, the file has
        // to stay.
        if (!c.written.empty() && c.overwrite_prompts == 0) std::filesystem::remove(c.written);
        const auto taken_before = read_file(dir / "taken.vl");

        EXPECT_EQ(browser->save(c.ask), c.result);

        if (c.dialog_start) {
            // A fatal check, since the next line indexes the list.
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(utf8_from_utf16(dialogs[0]), *c.dialog_start);
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
        EXPECT_EQ(int(prompts.size()), c.overwrite_prompts);
        if (c.overwrite_prompts) {
            EXPECT_EQ(prompts[0].title, "Overwrite file?");
            EXPECT_EQ(prompts[0].maximum, 1);
        }
        if (c.result) {
            EXPECT_EQ(status, "VL saved.");
            // The document takes the name actually written, so "song.xm" in the field leaves the
            // document as song.vl.
            EXPECT_EQ(browser->filename, c.written);
            EXPECT_FALSE(browser->document_from_archive);
            EXPECT_FALSE(editor->modified);
            // The file is compared with a fresh save and load of the edited song, not with the
            // song directly, so anything the format does not carry cannot cause a difference.
            EXPECT_EQ(*load_vl(read_file(c.written)), *load_vl(save_vl(*editor->song)));
        } else {
            EXPECT_EQ(browser->filename, c.filename);
            EXPECT_TRUE(editor->modified);
            // A refused save must not have touched the existing file, not even by truncating it
            // before asking.
            EXPECT_EQ(read_file(dir / "taken.vl"), taken_before);
        }
        // Only the wildcard and the empty field bring this hint. The other refusals on this page
        // come from the overwrite question.
        if (c.page == ui::page_save_module &&
            (std::string(c.field).find('*') != std::string::npos || std::string(c.field).empty())) {
            EXPECT_EQ(status, "Enter a filename below, then press Enter.");
            EXPECT_EQ(view.module_focus, 4u);
        }
    }
}

TEST_F(Saving, TheSaveModuleListShowsTheFileJustSaved) {
    touch("old.vl", 3);
    browser->browser_path = dir;
    view.page = ui::page_save_module;
    view.module_filename = "";
    browser->scan_directory(false);
    // The list holds names without their extension, so old.vl appears as "old".
    ASSERT_EQ(browser->file_stems, std::vector<std::string>{"old"});

    view.module_filename = "fresh";
    view.module_focus = 4;
    ASSERT_TRUE(browser->save(false));
    EXPECT_EQ(status, "VL saved.");
    // No scan is asked for between the save and this check, so save itself has refreshed the list.
    // The new name is in sorted order and not appended.
    EXPECT_EQ(browser->file_stems, (std::vector<std::string>{"fresh", "old"}));
    EXPECT_EQ(view.module_focus, 4u);  // the field keeps the focus and its text
    EXPECT_EQ(view.module_filename, "fresh");
}

TEST_F(Saving, WriterFailuresReachTheCaller) {
    browser->filename = dir / "no" / "such" / "folder.vl";
    editor->modified = true;
    view.page = ui::page_pattern;
    // The folder does not exist, so the writer fails. failure_of gives "(no failure)" when nothing
    // is thrown, which means the exception has to pass through save to its caller.
    EXPECT_NE(failure_of([&] { browser->save(false); }), "(no failure)");
    // The change mark and the name survive the failure, so the user can still save elsewhere.
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(browser->filename, dir / "no" / "such" / "folder.vl");

    // The longest name the dialog takes, and one more.
    browser->filename = std::string(32764, 'a') + ".vl";
    dialog_answers = {std::nullopt};
    // A native name would be written at once. Marking the document as an archive member sends the
    // save through the dialog.
    browser->document_from_archive = true;
    EXPECT_FALSE(browser->save(false));
    EXPECT_EQ(dialogs.size(), 1u);
    // With the three characters of ".vl" the first name has 32,767 characters and this one 32,768.
    // The longer one is refused before the dialog opens, which is why the dialog count stays at 1.
    browser->filename = std::string(32765, 'a') + ".vl";
    browser->document_from_archive = true;
    EXPECT_FALSE(browser->save(false));
    EXPECT_EQ(status, "File name is too long");
    EXPECT_EQ(dialogs.size(), 1u);
}

#ifndef _WIN32
// Each byte becomes two lower-case digits, high half first, so 0x3F gives "3f". Positions in the
// text are therefore twice the byte offsets: 72 bytes take 144 characters.
std::string hex(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// JSON numbers are cut to int so that they compare directly with the vectors built from the song.
std::vector<int> numbers(const automation::json::Value& v) {
    std::vector<int> out;
    for (const auto& item : v.items()) out.push_back(int(item.number));
    return out;
}

TEST_F(Saving, WrittenSongReadsBackInAnIndependentReader) {
    for (const char* name : {"xm/vodovod__flow.xm", "mod/tuxmath-data__game.mod", "s3m/monsterz-data__music.s3m"}) {
        const std::filesystem::path source = corpus_dir() / "modules" / name;
        SCOPED_TRACE(source.string());
        browser->open_path(source, nullptr, nullptr);
        ASSERT_TRUE(boxes.empty()) << boxes[0].first;
        view.page = ui::page_save_module;
        view.module_filename = "written";
        const auto file = dir / "written.vl";
        // All three modules are written under one name. Without the removal the second and third
        // would run into the overwrite question.
        std::filesystem::remove(file);
        ASSERT_TRUE(browser->save(false));
        const auto json_file = dir / "written.json";
        const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "browsers" / "vl_native.py").string() +
                                    "' '" + file.string() + "' > '" + json_file.string() + "'";
        // The exit status is checked first, so a reader that gave up is not mistaken for a
        // malformed answer.
        ASSERT_EQ(std::system(command.c_str()), 0);
        automation::json::Value v;
        std::string error;
        ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
        const auto& m = v.members();
        const auto song = load_vl(read_file(file));
        const VlSong& edited = *editor->song;
        // The file holds what the document held, as the independent reader sees it.
        EXPECT_EQ(m.at("title").as_string(), edited.title);
        EXPECT_EQ(m.at("title").as_string(), song->title);
        EXPECT_EQ(m.at("message").as_string(), song->message);
        // Cutting 128 digits skips the first 64 bytes of the header, so bytes 64 to 191 are
        // compared. The title is checked separately above.
        EXPECT_EQ(m.at("header").as_string().substr(128), hex(song->header.data(), 192).substr(128));
        EXPECT_EQ(m.at("header").as_string().substr(128), hex(edited.header.data(), 192).substr(128));
        std::vector<int> orders(edited.orders.begin(), edited.orders.end());
        EXPECT_EQ(numbers(m.at("orders")), orders);
        // The counts are fatal checks because the loops below index both lists by the same number.
        ASSERT_EQ(m.at("instruments").items().size(), edited.instruments.size());
        for (std::size_t i = 0; i < edited.instruments.size(); ++i)
            EXPECT_EQ(m.at("instruments").items()[i].as_string(), hex(edited.instruments[i].data(), 554));
        ASSERT_EQ(m.at("samples").items().size(), edited.samples.size());
        for (std::size_t i = 0; i < edited.samples.size(); ++i) {
            const auto& s = m.at("samples").items()[i].members();
            std::vector<int> pcm(edited.samples[i].pcm.begin(), edited.samples[i].pcm.end());
            EXPECT_EQ(numbers(s.at("pcm")), pcm) << "sample " << i;
            // Offsets (72..75) depend on the placement; the rest is the document's header.
            EXPECT_EQ(s.at("header").as_string().substr(0, 144), hex(edited.samples[i].header.data(), 72)) << i;
        }
        ASSERT_EQ(m.at("patterns").items().size(), edited.patterns.size());
        for (std::size_t i = 0; i < edited.patterns.size(); ++i) {
            const auto& p = m.at("patterns").items()[i].members();
            EXPECT_EQ(uint32_t(p.at("rows").number), edited.patterns[i].rows) << i;
            std::vector<int> cells;
            // The cells are joined into one flat list in stored order, the shape in which the
            // independent reader gives them.
            for (const auto& cell : edited.patterns[i].cells) cells.insert(cells.end(), cell.begin(), cell.end());
            EXPECT_EQ(numbers(p.at("cells")), cells) << "pattern " << i;
        }
        EXPECT_EQ(m.at("midi").as_string(), hex(song->midi.data(), song->midi.size()));
        EXPECT_EQ(*song, *load_vl(save_vl(edited)));
    }
}
#endif

TEST_F(Saving, DiscardAsksOnlyForChanges) {
    // Without changes there is nothing to ask, and the caller may go on.
    EXPECT_TRUE(browser->discard());
    EXPECT_EQ(save_changes_asked, 0);
    browser->filename = dir / "d.vl";
    view.page = ui::page_pattern;
    struct Case {
        int answer;
        bool result;
        bool written;
    } cases[] = {{2, true, false}, {0, false, false}, {3, false, false}, {1, true, true}};
    // Answer 1 saves and goes on, 2 drops the changes and goes on, while 0 and 3 stop the caller.
    // The saving case has to come last, because d.vl then exists and the check for "not written"
    // would fail in any case after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        editor->modified = true;
        save_changes_answers = {c.answer};
        EXPECT_EQ(browser->discard(), c.result);
        EXPECT_EQ(std::filesystem::exists(dir / "d.vl"), c.written);
    }
}

// The first dialog is refused, yet the flags chosen in it are what the second one starts with.
// Refusing a new song therefore does not throw the choice away.
TEST_F(Saving, NewSongOptionsAreRemembered) {
    browser->new_document();  // refused
    browser->new_document();
    ASSERT_EQ(new_song_flags.size(), 2u);
    EXPECT_EQ(new_song_flags[0], (std::array<uint8_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(new_song_flags[1], (std::array<uint8_t, 4>{0, 1, 1, 0}));
    EXPECT_EQ(browser->new_song_options, (std::array<uint8_t, 4>{0, 1, 1, 0}));
}

// The document's name goes with a new song that clears the patterns or the song header (title,
// message, channels, orders); a new song that keeps both is still the same file.
TEST_F(Saving, NewSongForgetsTheNameWhenPatternsOrHeaderAreCleared) {
    struct Case {
        // In these rows the first and last flags decide whether the name goes. Either one alone is
        // enough, and the two in the middle have no influence.
        std::array<uint8_t, 4> flags;
        bool forgets;
    } cases[] = {{{0, 0, 0, 1}, true}, {{1, 0, 0, 0}, true}, {{1, 1, 1, 1}, true}, {{0, 1, 1, 0}, false},
                 {{0, 0, 0, 0}, false}};
    new_song_answer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        // The name is set again for each case, since a case that forgets it leaves it empty.
        browser->filename = dir / "kept.vl";
        new_song_choice = c.flags;
        browser->new_document();
        EXPECT_EQ(status, "New song.");
        EXPECT_EQ(browser->filename.empty(), c.forgets);
    }
}

}  // namespace
}  // namespace vl::test
