// The background import's poll, Esc and deleter against test workers: the
// question hand-over, cancellation from every side, and how results become
// the document.
#include <atomic>
#include <chrono>
#include <thread>

#include "browser_fixture.hpp"
#include "song/song_import.hpp"

namespace vl::test {
namespace {

struct Import : BrowserFixture {
    // Polls like the 30 ms timer until the import is gone (or a time limit).
    void poll_until_done() {
        ASSERT_TRUE(eventually([&] { return poll_once(*browser); })) << "the import did not end";
    }
    static std::shared_ptr<VlSong> flow() {
        return load_song(read_file(corpus_dir() / "modules" / "xm" / "vodovod__flow.xm"), {});
    }
};


// A worker that waits until it is cancelled.
AsyncModuleOpen::Result wait_for_cancel(AsyncModuleOpen& self, const std::filesystem::path&, const std::string&) {
    for (;;) {
        self.check_cancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Import, ASongBecomesTheDocument) {
    browser->hooks().import_job = [](AsyncModuleOpen& self, const std::filesystem::path& file, const std::string&) {
        AsyncModuleOpen::Result r;
        r.song = load_song(read_file(file), {});
        self.check_cancelled();
        return r;
    };
    const auto path = corpus_dir() / "modules" / "xm" / "vodovod__flow.xm";
    browser->start_async_module(path, "");
    EXPECT_EQ(status, "Importing module in background. Esc cancels.");
    EXPECT_EQ(catalog, "Importing... Esc cancels");
    EXPECT_EQ(timers_set, 1);
    poll_until_done();
    EXPECT_EQ(timers_killed, 1);
    EXPECT_EQ(browser->filename, path);
    EXPECT_FALSE(browser->document_from_archive);
    EXPECT_EQ(view.page, ui::page_load_messages);
    EXPECT_EQ(view.load_messages.at(0), "Loaded vodovod__flow.xm");
    EXPECT_EQ(*editor->song, *flow());
}

TEST_F(Import, AMemberTakesItsNameBesideTheArchive) {
    browser->hooks().import_job = [](AsyncModuleOpen&, const std::filesystem::path&, const std::string&) {
        AsyncModuleOpen::Result r;
        r.song = flow();
        return r;
    };
    browser->start_async_module(dir / "pack.zip", "music/deep/tune.xm");
    poll_until_done();
    EXPECT_EQ(browser->filename, dir / "tune.xm");
    EXPECT_TRUE(browser->document_from_archive);
    // Saving outside the Save Module page asks for a name.
    view.page = ui::page_pattern;
    EXPECT_FALSE(browser->save(false));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(utf8_from_utf16(dialogs[0]), utf8_of(dir / "tune.vl"));
}

TEST_F(Import, StereoQuestionsOneAtATime) {
    std::vector<VlStereoChannel> answers;
    std::mutex answers_mutex;
    browser->hooks().import_job = [&](AsyncModuleOpen& self, const std::filesystem::path&, const std::string&) {
        std::array<uint8_t, 80> header{};
        for (unsigned i : {3u, 7u}) {
            const VlStereoChannel c = self.ask_stereo(i, header);
            std::lock_guard lock(answers_mutex);
            answers.push_back(c);
        }
        AsyncModuleOpen::Result r;
        r.song = flow();
        return r;
    };
    prompt_answers = {192, 64};
    browser->start_async_module(dir / "x.xm", "");
    // The poll does nothing while a modal dialog is open.
    dialog_is_open = true;
    for (int i = 0; i < 20; ++i) {
        browser->import_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(prompts.empty());
    dialog_is_open = false;
    std::vector<std::string> statuses;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (browser->async_module && std::chrono::steady_clock::now() < limit) {
        const std::size_t before = prompts.size();
        browser->import_poll();
        if (prompts.size() != before) statuses.push_back(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(browser->async_module);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Choose stereo channel for sample 4", "Choose stereo channel for sample 8"}));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].title, "Loading Stereo Sample");
    EXPECT_EQ(prompts[0].maximum, 192);
    EXPECT_EQ(answers, (std::vector<VlStereoChannel>{VlStereoChannel::right, VlStereoChannel::left}));
    EXPECT_EQ(browser->filename, dir / "x.xm");
}

TEST_F(Import, CancellationsEndWithCancelled) {
    struct Case {
        const char* name;
        std::function<void(Import&)> cancel;
    } cases[] = {
        {"refused stereo question",
         [](Import& t) {
             t.prompt_answers.clear();  // the prompt is dismissed
         }},
        {"Esc",
         [](Import& t) {
             EXPECT_TRUE(t.browser->import_escape());
             EXPECT_EQ(t.status, "Cancelling module import...");
             EXPECT_EQ(t.catalog, "Cancelling module import...");
         }},
        {"another song opened directly",
         [](Import& t) {
             t.browser->open_path(corpus_dir() / "modules" / "mod" / "tuxmath-data__game.mod", nullptr, nullptr);
             ASSERT_TRUE(t.boxes.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser->hooks().import_job = [](AsyncModuleOpen& self, const std::filesystem::path&, const std::string&) {
            self.ask_stereo(0, {});
            AsyncModuleOpen::Result r;
            r.song = flow();
            return r;
        };
        prompts.clear();
        status.clear();
        browser->start_async_module(dir / "y.xm", "");
        // Cancelled before any poll, so the worker's question is never shown.
        c.cancel(*this);
        PatternEditor* before = editor.get();
        if (std::string(c.name) == "Esc") {
            // Esc while a dialog is open is not the import's.
            dialog_is_open = true;
            EXPECT_FALSE(browser->import_escape());
            dialog_is_open = false;
        }
        poll_until_done();
        EXPECT_EQ(status, "Import: Cancelled");
        EXPECT_EQ(catalog, "Import: Cancelled");
        EXPECT_EQ(editor.get(), before);
    }
}

TEST_F(Import, FailuresAndRefusals) {
    // The worker's failure text.
    browser->hooks().import_job = [](AsyncModuleOpen&, const std::filesystem::path&, const std::string&)
        -> AsyncModuleOpen::Result { throw std::runtime_error("Module not found in ZIP"); };
    browser->start_async_module(dir / "a.zip", "x.mod");
    poll_until_done();
    EXPECT_EQ(status, "Import: Module not found in ZIP");

    // Without a job of its own the import reads the file with the program's
    // reader: a file that is not there is its failure.
    browser->hooks().import_job = nullptr;
    browser->start_async_module(dir / "gone.xm", "");
    poll_until_done();
    EXPECT_EQ(status, "Import: Cannot read module: missing file or size limit exceeded");

    // A second import while one runs changes only the status.
    browser->hooks().import_job = wait_for_cancel;
    browser->start_async_module(dir / "first.xm", "");
    AsyncModuleOpen* running = browser->async_module.get();
    browser->start_async_module(dir / "second.xm", "");
    EXPECT_EQ(status, "Module import in progress. Esc cancels.");
    EXPECT_EQ(browser->async_module.get(), running);
    EXPECT_EQ(browser->async_module_path, dir / "first.xm");
    browser->import_escape();
    poll_until_done();

    // No timer: no import, and the caller hears why.
    timer_ok = false;
    EXPECT_EQ(failure_of([&] { browser->start_async_module(dir / "b.xm", ""); }), "Cannot start import timer");
    EXPECT_FALSE(browser->async_module);
}

TEST_F(Import, DeletingWakesAWorkerWaitingForAnAnswer) {
    std::atomic<bool> asked{false};
    browser->hooks().import_job = [&](AsyncModuleOpen& self, const std::filesystem::path&, const std::string&) {
        asked = true;
        self.ask_stereo(1, {});
        return AsyncModuleOpen::Result{};
    };
    browser->start_async_module(dir / "z.xm", "");
    EXPECT_TRUE(eventually([&] { return asked.load(); }));
    // Wait until the question is posted, so the deleter meets a waiting worker.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(browser->async_module->mutex);
        return bool(browser->async_module->request);
    }));
    browser.reset();  // the window's end: cancel, wake, join
    EXPECT_EQ(timers_killed, 1);
}

TEST_F(Import, AResultThatArrivesAfterTheCancelIsDropped) {
    std::atomic<bool> go{false};
    browser->hooks().import_job = [&](AsyncModuleOpen&, const std::filesystem::path&, const std::string&) {
        EXPECT_TRUE(eventually([&] { return go.load(); }));
        AsyncModuleOpen::Result r;
        r.song = flow();
        return r;
    };
    PatternEditor* before = editor.get();
    browser->start_async_module(dir / "late.xm", "");
    browser->import_escape();
    go = true;
    poll_until_done();
    EXPECT_EQ(status, "Import: Cancelled");
    EXPECT_EQ(editor.get(), before);
}

}  // namespace
}  // namespace vl::test
