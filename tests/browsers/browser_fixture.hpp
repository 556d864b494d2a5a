/*
 * Lets a test drive a real ModuleBrowser with no window, dialog or timer behind it. SetUp builds
 * the browser on the fixture's own view, editor, song and status, so a test changes those members
 * directly and reads the outcome from the same place. Whatever the browser would ask or tell the
 * shell goes through the hooks, which take scripted answers from the queues and flags and note
 * calls in the recording members. Answers have to be queued before the call that asks for them.
 * Since no timer fires here, a background import advances only when the test polls it.
 */
#pragma once
// A module browser over the real editor and importers, with the shell's
// hooks recorded and scripted, on a fresh temporary folder.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browsers/module_browser.hpp"
#include "support/test_support.hpp"

namespace vl::test {

// One poll of the background import, as the window's timer makes it while
// one runs; true once none runs.
inline bool poll_once(ModuleBrowser& browser) {
    // The member is tested again after the poll because import_poll itself clears it when the
    // import ends, so the poll that finishes the import already returns true.
    if (browser.async_module) browser.import_poll();
    return !browser.async_module;
}

struct BrowserFixture : ::testing::Test {
    struct Prompt {
        std::string title;
        int value, minimum, maximum;
    };

    // The browser works on these four members for its whole life, so they are declared before it
    // and are destroyed after it.
    ui::State view;
    std::unique_ptr<PatternEditor> editor = std::make_unique<PatternEditor>();
    std::shared_ptr<VlSong> loaded_song;
    std::string status;
    std::filesystem::path dir;

    // Scripted answers, taken front first; an empty queue refuses.
    std::deque<std::optional<int>> prompt_answers;
    // An empty queue answers 0 here, as this hook has no optional result.
    std::deque<int> save_changes_answers;
    std::deque<std::optional<std::filesystem::path>> dialog_answers;
    // Left unset, this counts as a refusal.
    std::optional<bool> new_song_answer;
    std::wstring clipboard;
    bool dialog_is_open = false;
    bool timer_ok = true;

    // What the hooks saw.
    std::vector<Prompt> prompts;
    std::vector<std::wstring> dialogs;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
    std::vector<std::array<uint8_t, 4>> new_song_flags;
    // Written into the caller's flags even when the dialog is answered with a refusal.
    std::array<uint8_t, 4> new_song_choice = {0, 1, 1, 0};  // what the New Song dialog answers
    int save_changes_asked = 0;
    int timers_set = 0, timers_killed = 0, stops = 0, connects = 0, updates = 0;
    std::string catalog;
    std::vector<std::pair<unsigned, std::filesystem::path>> remembered;

    std::unique_ptr<ModuleBrowser> browser;

    // The lambdas capture this and read the members at call time, so a test may change an answer
    // after SetUp and the next call sees it.
    ModuleBrowser::Hooks hooks() {
        ModuleBrowser::Hooks h;
        h.prompt = [this](const std::string& title, int value, int minimum, int maximum) -> std::optional<int> {
            // Recorded before the queue is looked at, so a refused question still shows up in
            // prompts.
            prompts.push_back({title, value, minimum, maximum});
            if (prompt_answers.empty()) return std::nullopt;
            // A queued nullopt refuses just this one question and leaves the later answers in
            // place. Answers are not checked against minimum and maximum.
            auto a = prompt_answers.front();
            prompt_answers.pop_front();
            return a;
        };
        h.save_changes = [this] {
            ++save_changes_asked;
            if (save_changes_answers.empty()) return 0;
            int a = save_changes_answers.front();
            save_changes_answers.pop_front();
            return a;
        };
        h.new_song = [this](std::array<uint8_t, 4>& flags) {
            // The flags as offered are saved before the next line overwrites them with the
            // scripted choice.
            new_song_flags.push_back(flags);
            flags = new_song_choice;
            return new_song_answer.value_or(false);
        };
        h.save_dialog = [this](const std::wstring& name) -> std::optional<std::filesystem::path> {
            dialogs.push_back(name);
            if (dialog_answers.empty()) return std::nullopt;
            auto a = dialog_answers.front();
            dialog_answers.pop_front();
            return a;
        };
        h.message_box = [this](const std::string& text, const std::string& caption) { boxes.push_back({text, caption}); };
        h.dialog_open = [this] { return dialog_is_open; };
        h.title = [] {};
        h.repaint = [] {};
        h.update_now = [this] { ++updates; };
        h.set_import_timer = [this] {
            // A refused timer is counted too, as the count goes up before timer_ok is returned.
            ++timers_set;
            return timer_ok;
        };
        h.kill_import_timer = [this] { ++timers_killed; };
        h.clipboard_text = [this] { return clipboard; };
        h.stop_audio = [this](bool) { ++stops; };
        h.connect_editor = [this] { ++connects; };
        h.reset_session = [] {};
        h.catalog_status = [this](const std::string& text) { catalog = text; };
        h.remember_directory = [this](unsigned kind, const std::filesystem::path& p) { remembered.push_back({kind, p}); };
        h.remembered_directory = [this](unsigned) { return dir; };
        return h;
    }

    void SetUp() override {
        // The folder must exist in dir before the browser is made and given its path. It carries
        // the test's name, which keeps differently named tests apart.
        dir = temp_dir(std::string("browsers_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        browser = std::make_unique<ModuleBrowser>(view, editor, loaded_song, status, hooks());
        browser->browser_path = dir;
    }
    void TearDown() override {
        // The browser goes first because its end joins a running import worker, which could
        // otherwise still be using the folder. Resetting twice is harmless for a test that has
        // already dropped it.
        browser.reset();
        remove_tree(dir);
    }

    // The name may contain sub-folders, which are created on the way. The content is size zero
    // bytes.
    void touch(const std::filesystem::path& name, std::size_t size = 0) {
        std::filesystem::create_directories((dir / name).parent_path());
        write_file(dir / name, std::vector<uint8_t>(size, 0));
    }
    // Page and mask are put into the view first because scan_directory itself receives neither.
    void list(ui::Page page, const std::string& mask) {
        view.page = page;
        view.module_filename = mask;
        browser->scan_directory(false);
    }
};

// The corpus modules, every one of them.
inline std::vector<std::filesystem::path> corpus_modules() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus_dir() / "modules"))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no defined order, so sorting gives each run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace vl::test
