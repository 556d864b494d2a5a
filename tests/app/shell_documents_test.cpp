// The shell's module browser as the program builds it (its dialog hooks, the
// import poll's timer, its folder memory), with the window system recorded:
// what the user meets in the New Song dialog, the background import, the
// system's dialogs and the folders the pages show.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config_text.hpp"
#include "app/shell/shell_documents.hpp"
#include "browsers/sample_pages.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "pages_test_util.hpp"
#include "program_folders.hpp"

namespace {

namespace fs = std::filesystem;
namespace ui = vl::ui;

struct ShellDocuments : ::testing::Test, programrig::ProgramFolders {
    ShellDocuments() : ProgramFolders("shdoc") {}
    ui::State view;
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded_song;
    std::string status;

    // The user at a modal dialog: presses keys on it; the dialog's answer is what it says.
    std::function<void(vl::EditorDialog&)> user = [](vl::EditorDialog& d) {
        d.key(vl::EditorDialog::esc, 27, false, false, false);
    };
    // What the window was asked.
    std::vector<std::pair<uintptr_t, unsigned>> timers_set;
    std::vector<uintptr_t> timers_killed;
    std::vector<fs::path> open_dialogs;
    std::deque<fs::path> open_answers;
    std::unique_ptr<vl::ModuleBrowser> browser;

    void SetUp() override {
        fs::create_directories(program / "samples" / "drums");
        vl::ShellDocumentParts parts{nullptr, view, editor, loaded_song, status};
        parts.folder_memory = memory(status);
        parts.run_dialog = [this](vl::EditorDialog& d) {
            user(d);
            return d.accepted;
        };
        parts.dialog_open = [] { return false; };
        parts.stop_audio = [](bool) {};
        vl::DocumentWindow window;
        window.set_timer = [this](uintptr_t timer, unsigned milliseconds) {
            timers_set.push_back({timer, milliseconds});
            return true;
        };
        window.kill_timer = [this](uintptr_t timer) { timers_killed.push_back(timer); };
        window.open_dialog = [this](const fs::path& folder) -> std::optional<fs::path> {
            open_dialogs.push_back(folder);
            if (open_answers.empty()) return std::nullopt;
            fs::path answer = open_answers.front();
            open_answers.pop_front();
            return answer;
        };
        browser = vl::make_module_browser(std::move(parts), std::move(window));
        browser->platform().logical_drives = [this] { return std::vector<fs::path>{root.root_path()}; };
    }
    void TearDown() override { browser.reset(); }
    fs::path copy_corpus_module(const fs::path& to) {
        const fs::path from = vl::test::corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod";
        fs::copy_file(from, to);
        return from;
    }
};

// Ctrl+N, one row set to Keep and the others to Clear, Esc: nothing is cleared,
// and the next Ctrl+N opens with the rows as they were left; its OK then
// clears every part but the one kept. Each row in turn.
TEST_F(ShellDocuments, NewSongRemembersEveryRowAfterEscAndOkKeepsThatPart) {
    const fs::path file = program / "songs" / "tune.mod";
    copy_corpus_module(file);
    const auto song = vl::load_song(vl::test::read_file(file), {});
    ASSERT_FALSE(song->title.empty());
    for (unsigned kept = 0; kept < 4; ++kept) {
        SCOPED_TRACE(kept);
        editor->attach(song);
        vl::InstrumentRecord lead{};
        std::copy_n("Lead", 4, lead.begin() + 32);
        editor->song->instruments.assign(1, lead);
        const vl::VlSong before = *editor->song;
        status.clear();
        // From OK up to the first row's Keep; down the rows, Clear (Right, Enter,
        // Left) but on the row kept; then Esc.
        user = [kept](vl::EditorDialog& d) {
            for (int i = 0; i < 4; ++i) d.key(vl::EditorDialog::up, 0, false, false, false);
            for (unsigned row = 0; row < 4; ++row) {
                if (row != kept) d.key(vl::EditorDialog::right, 0, false, false, false);
                d.key(vl::EditorDialog::enter, 13, false, false, false);
                if (row != kept) d.key(vl::EditorDialog::left, 0, false, false, false);
                d.key(vl::EditorDialog::down, 0, false, false, false);
            }
            d.key(vl::EditorDialog::esc, 27, false, false, false);
        };
        browser->new_document();
        EXPECT_EQ(*editor->song, before);
        EXPECT_NE(status, "New song.");

        std::array<uint8_t, 4> shown{};
        user = [&](vl::EditorDialog& d) {
            std::copy_n(d.clear, 4, shown.begin());
            d.key(vl::EditorDialog::enter, 13, false, false, false);  // OK, where the dialog opens
        };
        browser->new_document();
        std::array<uint8_t, 4> left = {1, 1, 1, 1};
        left[kept] = 0;
        EXPECT_EQ(shown, left);
        EXPECT_EQ(status, "New song.");
        const vl::VlSong& now = *editor->song;
        // The notes, not the stored form the editor may write anew.
        auto notes = [](const vl::VlSong& s) {
            std::vector<std::vector<vl::PatternCell>> cells;
            for (const auto& p : s.patterns) cells.push_back(p.cells);
            return cells;
        };
        EXPECT_EQ(notes(now) == notes(before), kept == 0);
        EXPECT_EQ(now.samples == before.samples, kept == 1);
        EXPECT_EQ(now.instruments == before.instruments, kept == 2);
        EXPECT_EQ(now.title == before.title && now.orders == before.orders, kept == 3);
    }
}

// A module the background import opens (a catalog download) is polled every
// 30 ms on the import's timer, which stops with the import.
TEST_F(ShellDocuments, TheBackgroundImportIsPolledEvery30Milliseconds) {
    const fs::path song = program / "songs" / "tune.mod";
    copy_corpus_module(song);
    browser->start_async_module(song, "");
    EXPECT_EQ(timers_set, (std::vector<std::pair<uintptr_t, unsigned>>{{0xD302, 30}}));
    ASSERT_TRUE(vl::test::eventually([&] {
        if (browser->async_module) browser->import_poll();
        return !browser->async_module;
    }));
    EXPECT_EQ(timers_killed, std::vector<uintptr_t>{0xD302});
    EXPECT_EQ(browser->filename, song);
}

// A catalog download opens through the background import (as the catalog's
// finished download starts it): the catalog page's own status box follows the
// import, as the status line does, to its end, whether the file fails to
// import or Esc cancels it. The document stays as it was.
TEST_F(ShellDocuments, TheCatalogPageSaysWhatBecameOfTheImportOfItsDownload) {
    const fs::path good = program / "songs" / "tune.mod", broken = program / "songs" / "broken.mod";
    copy_corpus_module(good);
    vl::test::write_file(broken, std::vector<uint8_t>(600, 0x5A));
    const auto document = editor->song;
    struct Case {
        fs::path file;
        bool escape;
    };
    for (const Case& c : {Case{broken, false}, Case{good, true}}) {
        SCOPED_TRACE(c.file.filename().string() + (c.escape ? " and Esc" : ""));
        view.catalog.status = "Downloaded to a clean working folder";
        browser->start_async_module(c.file, "");
        EXPECT_EQ(status, "Importing module in background. Esc cancels.");
        EXPECT_EQ(view.catalog.status, "Importing... Esc cancels");
        if (c.escape) {
            ASSERT_TRUE(vl::browser_road(*browser).import_escape());
            EXPECT_EQ(status, "Cancelling module import...");
            EXPECT_EQ(view.catalog.status, status);
        }
        ASSERT_TRUE(vl::test::eventually([&] {
            browser->import_poll();
            return !browser->async_module;
        }));
        EXPECT_EQ(status.rfind("Import: ", 0), 0u) << status;
        if (c.escape) {
            EXPECT_EQ(status, "Import: Cancelled");
        }
        EXPECT_EQ(view.catalog.status, status);
        EXPECT_EQ(editor->song, document);
    }
}

// The system's dialogs start where the user's files are: Ctrl+O in the songs
// folder, the sample export in the folder the sample browser shows, whatever
// page listed last. The sample pages show that folder in their navigation bar,
// and the Song Variables page names it as the sample and instrument folder.
TEST_F(ShellDocuments, DialogsAndLabelsNameTheFoldersTheBrowsersOpen) {
    vl::SamplePages::Hooks hooks;
    std::vector<fs::path> export_folders;
    hooks.export_dialog = [&](const std::wstring&, const std::wstring&, const fs::path& folder) {
        export_folders.push_back(folder);
        return std::optional<fs::path>();
    };
    vl::SamplePages pages(*browser, std::move(hooks), false);
    editor->song->samples.push_back(vl::VlSample{});
    view.sample = 0;
    auto canvas = std::make_unique<ui::Canvas>();
    // The navigation bar's folder text: 42 cells from column 38 of the last row.
    auto bar_folder = [&] {
        canvas->render(view, *editor, editor->song.get());
        return pagetest::cells_text(*canvas, 38, 49, 42);
    };
    auto first_42 = [](const fs::path& folder) {
        std::string text = vl::utf8_of(folder);
        text.resize(42, ' ');
        return text;
    };

    // Nothing listed yet: the F12 page's folders are the ones the browsers open.
    EXPECT_EQ(preferences.directory(1), vl::dos_label(program / "samples"));
    EXPECT_EQ(preferences.directory(2), vl::dos_label(program / "samples"));
    EXPECT_EQ(browser->opening_folder(1), program / "samples");
    EXPECT_EQ(browser->opening_folder(2), program / "samples");

    browser->load_module_command();  // F9: the songs folder
    ASSERT_EQ(browser->browser_path, program / "songs");
    pages.export_sample(vl::SampleFile::Format::wav);  // the Sample List's Alt+W
    pages.library_command(ui::page_load_sample);         // Ctrl+F3: the samples folder
    EXPECT_EQ(browser->browser_path, program / "samples");
    EXPECT_EQ(bar_folder(), first_42(program / "samples"));
    pages.go(program / "samples" / "drums");
    EXPECT_EQ(bar_folder(), first_42(program / "samples" / "drums"));
    pages.export_sample(vl::SampleFile::Format::wav);
    EXPECT_EQ(export_folders, (std::vector<fs::path>{program / "samples", program / "samples" / "drums"}));

    // Ctrl+O after the sample pages: the songs folder, and the chosen song opens.
    const fs::path song = program / "songs" / "tune.mod";
    const fs::path source = copy_corpus_module(song);
    open_answers = {song};
    vl::browser_road(*browser).open_song();
    EXPECT_EQ(open_dialogs, std::vector<fs::path>{program / "songs"});
    EXPECT_EQ(browser->filename, song);
    EXPECT_EQ(*editor->song, *vl::load_song(vl::test::read_file(source), {}));
}

}  // namespace
