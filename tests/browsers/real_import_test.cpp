// The background import with its real job: files and archive members read
// on the worker, the song reader (real, or scripted where the protocol is the
// point) asking its stereo questions through the job, and cancellation from
// every side. These cases run under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <thread>

#include "browser_fixture.hpp"
#include "song/song_import.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

std::filesystem::path import_fixture(const std::string& name) { return data_dir() / "browsers" / "import" / name; }

// Waits (polling, as the owner does) until the job has published.
AsyncModuleOpen::Result published(AsyncModuleOpen& job) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard lock(job.mutex);
            if (job.result) {
                AsyncModuleOpen::Result r = std::move(*job.result);
                job.result.reset();
                return r;
            }
        }
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the job did not publish";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until the job's worker has posted a question; returns its sample index.
uint32_t posted_question(AsyncModuleOpen& job) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard lock(job.mutex);
            if (job.request && !job.prompt_shown) {
                job.prompt_shown = true;
                return job.request->sample;
            }
            if (job.result) {
                ADD_FAILURE() << "published without asking: " << job.result->message;
                return ~0u;
            }
        }
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "no question came";
            return ~0u;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void answer_question(AsyncModuleOpen& job, std::optional<VlStereoChannel> answer, bool cancel) {
    {
        std::lock_guard lock(job.mutex);
        if (answer) job.answer = answer;
        if (cancel) job.cancelled = true;
    }
    job.wake.notify_all();
}

// A song reader that asks about the samples `ask` in turn and records the answers.
struct ScriptedReader {
    std::vector<unsigned> ask;
    std::atomic<int> calls{0};
    std::mutex seen_mutex;
    std::vector<VlStereoChannel> seen;
    std::atomic<bool> left_by_exception{false};

    SongReader reader() {
        return [this](const std::vector<uint8_t>&, const VlStereoCallback& stereo) {
            ++calls;
            try {
                for (unsigned i : ask) {
                    const VlStereoChannel c = stereo(i, std::array<uint8_t, 80>{});
                    std::lock_guard lock(seen_mutex);
                    seen.push_back(c);
                }
            } catch (...) {
                left_by_exception = true;
                throw;
            }
            return std::make_shared<VlSong>();
        };
    }
};

std::filesystem::path some_module() { return corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod"; }

using RealImport = BrowserFixture;

TEST_F(RealImport, FilesAndMembersWithTheRealReader) {
    // A sparse module one byte above 64 MiB fails before it is read.
    touch("huge.mod");
    std::filesystem::resize_file(dir / "huge.mod", 67108865);
    const struct {
        const char* what;
        std::filesystem::path file;
        std::string member;
        std::string message;
    } failures[] = {
        {"module above 64 MiB", dir / "huge.mod", "", "Cannot read module: missing file or size limit exceeded"},
        {"missing file", dir / "none.mod", "", "Cannot read module: missing file or size limit exceeded"},
        {"missing member", import_fixture("stereo.zip"), "songs/none.vl", "Module not found in ZIP"},
        {"member in other case", import_fixture("stereo.zip"), "SONGS/stereo.vl", "Module not found in ZIP"},
        {"member of an archive without modules", import_fixture("big.zip"), "data.bin", "Module not found in ZIP"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        AsyncModuleOpen job(f.file, f.member, module_import_job());
        const auto r = published(job);
        EXPECT_EQ(r.message, f.message);
        EXPECT_FALSE(r.song);
        EXPECT_FALSE(r.zip);
    }

    // Without a member an archive comes back as its chooser: a 67,108,865-byte
    // archive is within the archive limit, and one without modules is an empty chooser.
    {
        AsyncModuleOpen job(import_fixture("big.zip"), "", module_import_job());
        const auto r = published(job);
        EXPECT_EQ(r.message, "");
        EXPECT_FALSE(r.song);
        ASSERT_TRUE(r.zip);
        EXPECT_TRUE(r.zip->browse("").files.empty());
        EXPECT_TRUE(r.zip->browse("").folders.empty());
    }
    {
        AsyncModuleOpen job(import_fixture("stereo.zip"), "", module_import_job());
        const auto r = published(job);
        ASSERT_TRUE(r.zip) << r.message;
        EXPECT_EQ(r.zip->browse("").folders, (std::vector<std::string>{"music", "songs"}));
    }
    // A member that is a module comes back as the reader's song.
    {
        AsyncModuleOpen job(import_fixture("stereo.zip"), "music/tune.mod", module_import_job());
        const auto r = published(job);
        ASSERT_TRUE(r.song) << r.message;
        EXPECT_EQ(*r.song, *load_song(read_file(some_module()), {}));
    }
    // What the reader refuses comes back as its message.
    touch("zeros.mod", 2000);
    AsyncModuleOpen job(dir / "zeros.mod", "", module_import_job());
    const auto r = published(job);
    EXPECT_FALSE(r.song);
    EXPECT_FALSE(r.message.empty());
    EXPECT_NE(r.message, "Cancelled");
}

// The stereo song zipped by Info-ZIP, imported through the browser: asked
// twice, and the kept channels are those the independent reader reads.
TEST_F(RealImport, StereoMemberAsksTwiceAndKeepsTheChosenChannels) {
    automation::json::Value kept;
    std::string error;
    ASSERT_TRUE(automation::json::Value::parse(read_text(import_fixture("stereo_kept.json")), kept, error)) << error;
    auto pcm = [&](const char* side, std::size_t sample) {
        std::vector<int16_t> out;
        for (const auto& v : kept.members().at(side).items().at(sample).items()) out.push_back(int16_t(v.number));
        return out;
    };
    browser->hooks().import_job = module_import_job();
    prompt_answers = {64, 192};  // left of the first sample, right of the second
    browser->start_async_module(import_fixture("stereo.zip"), "songs/stereo.vl");
    ASSERT_TRUE(eventually([&] { return poll_once(*browser); }));
    ASSERT_TRUE(boxes.empty()) << boxes[0].first;
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].title, "Loading Stereo Sample");
    ASSERT_EQ(editor->song->samples.size(), 2u);
    EXPECT_EQ(editor->song->samples[0].pcm, pcm("left", 0));
    EXPECT_EQ(editor->song->samples[1].pcm, pcm("right", 1));
    EXPECT_EQ(browser->filename, import_fixture("stereo.vl"));
    EXPECT_TRUE(browser->document_from_archive);
}

// The question protocol with a scripted reader: one question at a time, and
// "Cancelled" whenever the owner cancels around a question.
TEST(RealImportProtocol, SecondQuestionOnlyAfterTheFirstAnswer) {
    ScriptedReader script;
    script.ask = {3, 7};
    AsyncModuleOpen job(some_module(), "", module_import_job(script.reader()));
    EXPECT_EQ(posted_question(job), 3u);
    // Unanswered, nothing new is posted: the taken question stays shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(job.mutex);
        EXPECT_TRUE(job.prompt_shown);
        ASSERT_TRUE(job.request);
        EXPECT_EQ(job.request->sample, 3u);
        EXPECT_FALSE(job.result);
    }
    answer_question(job, VlStereoChannel::right, false);
    EXPECT_EQ(posted_question(job), 7u);
    answer_question(job, VlStereoChannel::left, false);
    const auto r = published(job);
    EXPECT_EQ(r.message, "");
    EXPECT_TRUE(r.song);
    std::lock_guard lock(script.seen_mutex);
    EXPECT_EQ(script.seen, (std::vector<VlStereoChannel>{VlStereoChannel::right, VlStereoChannel::left}));
}

TEST(RealImportProtocol, CancelAroundAQuestionGivesCancelled) {
    const struct {
        const char* what;
        std::optional<VlStereoChannel> answer;
    } cases[] = {{"cancel while waiting", std::nullopt}, {"cancel with the answer", VlStereoChannel::left}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReader script;
        script.ask = {0, 1};
        AsyncModuleOpen job(some_module(), "", module_import_job(script.reader()));
        EXPECT_EQ(posted_question(job), 0u);
        answer_question(job, c.answer, true);
        const auto r = published(job);
        EXPECT_EQ(r.message, "Cancelled");
        EXPECT_FALSE(r.song);
        EXPECT_TRUE(script.left_by_exception);
        std::lock_guard lock(script.seen_mutex);
        EXPECT_TRUE(script.seen.empty());
    }
}

TEST(RealImportProtocol, DeletingAWaitingJobJoinsAtOnce) {
    ScriptedReader script;
    script.ask = {5};
    auto job = std::make_unique<AsyncModuleOpen>(some_module(), "", module_import_job(script.reader()));
    EXPECT_EQ(posted_question(*job), 5u);
    const auto start = std::chrono::steady_clock::now();
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(script.left_by_exception);
}

// A cancel that is set while the file is still being read ends the job at
// the check before the reader's turn: the reader is never called.
TEST(RealImportProtocol, CancelBeforeTheReadersTurnSkipsIt) {
    const auto folder = temp_dir("browsers_cancel_before_reader");
    // A file at the size limit, sparse: reading it takes far longer than
    // setting the flag right after the worker starts.
    write_file(folder / "large.mod", {});
    std::filesystem::resize_file(folder / "large.mod", 67108864);
    ScriptedReader script;
    AsyncModuleOpen job(folder / "large.mod", "", module_import_job(script.reader()));
    answer_question(job, std::nullopt, true);
    const auto r = published(job);
    EXPECT_EQ(r.message, "Cancelled");
    EXPECT_EQ(script.calls, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vl::test
