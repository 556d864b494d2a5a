// The shell's automation host: render jobs on the real WAV export (the
// checks and their order, the song as it was at the start, cancelling, the
// eight places, destinations that are taken, a thread that cannot start) and
// the composition hooks reached through the real dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../automation/composition_disk.hpp"
#include "../devices/host_support.hpp"
#include "app/config/config_text.hpp"
#include "app/shell/automation_host.hpp"
#include "app/shell/shell_documents.hpp"
#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "support/pattern_grid.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::automation::json::Value;

// Rendering under the thread sanitizer is slow: the shared minute's bound, never a pause.
using vl::test::eventually;

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fresh_folder(const std::string& name) {
    const fs::path dir = vl::test::temp_dir(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One 16-row pattern, silent (a second of sound once a note is written).
std::shared_ptr<vl::VlSong> short_song() { return vl::test::square_song({vl::test::make_pattern(16)}, {0}); }
// A note held through 200 orders of 64 rows: about 25 minutes of sound, so a
// job on it runs until it is cancelled.
std::shared_ptr<vl::VlSong> endless_song() {
    return vl::test::square_song({vl::test::make_pattern(64, {vl::test::note_at(0, 0)})},
                                 std::vector<uint8_t>(200, 0));
}

// A shell with its render jobs; the editor holds `song`.
struct Host {
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded_song;
    fs::path filename;
    bool document_from_archive = false;
    vl::ui::State view;
    vl::ui::Canvas canvas;
    vl::DesktopSettings settings;
    void* window = nullptr;
    std::vector<std::string> calls;
    vl::AutomationRenders renders;
    uint32_t next_job = 1;
    std::function<std::thread(std::function<void()>)> start_thread;
    vl::AutomationIpcHandlers handlers{{{editor, loaded_song, filename, document_from_archive, view, canvas,
                                         settings, window,
                                         [this](bool fade) { calls.push_back(fade ? "stop fade" : "stop"); },
                                         [this](void*) { calls.push_back("connect"); }},
                                        renders,
                                        next_job,
                                        [this](std::function<void()> body) {
                                            return start_thread ? start_thread(std::move(body))
                                                                : std::thread(std::move(body));
                                        }}};

    explicit Host(std::shared_ptr<vl::VlSong> song = short_song()) {
        editor->attach(song);
        loaded_song = editor->song;
    }
    ~Host() { renders.clear(); }  // joins the jobs before the editor goes

    // Starts a job; the refusal's text, or "" with `job` set.
    std::string start(const fs::path& destination, uint32_t& job, uint32_t maximum = 3600, uint32_t tail = 0) {
        std::string error;
        job = 0;
        if (handlers.render_start(destination.string(), maximum, tail, error, job)) return "";
        EXPECT_FALSE(error.empty());
        return error;
    }
    Value status(uint32_t job) {
        Value out = vl::automation::json::text_value("untouched");
        EXPECT_TRUE(handlers.render_status(job, out));
        return out;
    }
    bool done(uint32_t job) {
        Value out;
        return handlers.render_status(job, out) && out.object.at("done").boolean;
    }
};

std::string status_text(const Value& status) { return Value::dump(status); }

TEST(AutomationRender, StartsAreCheckedInOrderAndIdsCountStartedJobs) {
    const fs::path dir = fresh_folder("automation_render_checks");
    std::ofstream(dir / "file.wav") << "x";
    fs::create_directories(dir / "folder.wav");
    struct Case {
        std::string destination;
        uint32_t maximum, tail;
        const char* error;
    };
    const std::string out_of_range = "Render duration out of range";
    const std::string not_absolute = "Use an absolute path ending in .wav";
    const std::vector<Case> refused = {
        {(dir / "a.wav").string(), 0, 10, "Render duration out of range"},
        {(dir / "a.wav").string(), 3601, 10, "Render duration out of range"},
        {(dir / "a.wav").string(), 10, 61, "Render duration out of range"},
        // The duration is checked before the path.
        {"a.wav", 0, 10, "Render duration out of range"},
        {"a.wav", 10, 0, "Use an absolute path ending in .wav"},
        {"sub/a.wav", 10, 0, "Use an absolute path ending in .wav"},
        {(dir / "a.WAV").string(), 10, 0, "Use an absolute path ending in .wav"},
        {(dir / "a.wave").string(), 10, 0, "Use an absolute path ending in .wav"},
        // The extension before existence, existence before the folder.
        {(dir / "file.WAV").string(), 10, 0, "Use an absolute path ending in .wav"},
        {(dir / "file.wav").string(), 10, 0, "Destination already exists; choose a new WAV filename"},
        {(dir / "folder.wav").string(), 10, 0, "Destination already exists; choose a new WAV filename"},
        {(dir / "none" / "a.wav").string(), 10, 0, "Destination folder does not exist"},
        {(dir / "file.wav" / "a.wav").string(), 10, 0, "Destination folder does not exist"},
    };
    Host host;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.destination + " " + std::to_string(c.maximum) + " " + std::to_string(c.tail));
        uint32_t job = 77;
        std::string error;
        EXPECT_FALSE(host.handlers.render_start(c.destination, c.maximum, c.tail, error, job));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(host.renders.empty());
    // The edges are accepted; the first started job is 1 after all those refusals.
    uint32_t job = 0;
    EXPECT_EQ(host.start(dir / "one.wav", job, 1, 0), "");
    EXPECT_EQ(job, 1u);
    EXPECT_EQ(host.start(dir / "two.wav", job, 3600, 60), "");
    EXPECT_EQ(job, 2u);
    EXPECT_EQ(host.start(dir / "three.wav", job, 0, 0), out_of_range);
    EXPECT_EQ(host.start(dir / "three.wav", job, 5, 0), "");
    EXPECT_EQ(job, 3u);
    EXPECT_EQ(host.next_job, 4u);
}

TEST(AutomationRender, TheFileHoldsTheSongAsItWasAtTheStart) {
    const fs::path dir = fresh_folder("automation_render_snapshot");
    Host host;
    host.settings.interpolation = 2;
    host.settings.boundary_declick = false;
    // A note typed but not yet stored: the start stores it.
    host.editor->write_cells({{0, 0, {60, 1, 64, 0, 0}}});
    uint32_t with_note = 0;
    ASSERT_EQ(host.start(dir / "with.wav", with_note), "");
    // Edits after the start stay out of that file, and are in the next one.
    host.editor->write_cells({{0, 0, {0, 0, 0, 0, 0}}});
    uint32_t silent = 0;
    ASSERT_EQ(host.start(dir / "silent.wav", silent), "");
    ASSERT_TRUE(eventually([&] { return host.done(with_note) && host.done(silent); }));

    // The same song rendered directly, with the settings the job copied.
    vl::WavExportOptions options;
    options.maximum_seconds = 3600;
    options.interpolation = vl::audio::Interpolation::Cubic;
    options.boundary_declick = false;
    auto reference_song = short_song();
    reference_song->patterns[0] = vl::test::make_pattern(16, {vl::test::note_at(0, 0)});
    vl::export_wav(reference_song, dir / "reference.wav", {}, options);
    vl::export_wav(short_song(), dir / "reference_silent.wav", {}, options);

    const std::vector<uint8_t> rendered = file_bytes(dir / "with.wav");
    EXPECT_EQ(rendered, file_bytes(dir / "reference.wav"));
    EXPECT_EQ(file_bytes(dir / "silent.wav"), file_bytes(dir / "reference_silent.wav"));
    EXPECT_NE(rendered, file_bytes(dir / "silent.wav"));
    const uint64_t frames = (rendered.size() - 44) / 4;
    EXPECT_EQ(status_text(host.status(with_note)),
              R"({"cancelled":false,"done":true,"error":"","frames":)" + std::to_string(frames) +
                  R"(,"running":false})");
}

TEST(AutomationRender, CancelEndsAJobAndOnlyKnownIdsAnswer) {
    const fs::path dir = fresh_folder("automation_render_cancel");
    Host host(endless_song());
    uint32_t job = 0;
    ASSERT_EQ(host.start(dir / "long.wav", job), "");
    const Value running = host.status(job);
    EXPECT_FALSE(running.object.at("done").boolean);
    EXPECT_TRUE(running.object.at("running").boolean);
    EXPECT_FALSE(running.object.at("cancelled").boolean);
    EXPECT_EQ(running.object.at("error").string, "");

    EXPECT_TRUE(host.handlers.render_cancel(job));
    ASSERT_TRUE(eventually([&] { return host.done(job); }));
    const std::string cancelled = status_text(host.status(job));
    EXPECT_NE(cancelled.find(R"("cancelled":true,"done":true,"error":"")"), std::string::npos) << cancelled;
    EXPECT_NE(cancelled.find(R"("running":false)"), std::string::npos) << cancelled;
    EXPECT_FALSE(fs::exists(dir / "long.wav"));
    // A finished job takes the cancel and stays as it was.
    EXPECT_TRUE(host.handlers.render_cancel(job));
    EXPECT_EQ(status_text(host.status(job)), cancelled);

    Value out = vl::automation::json::text_value("untouched");
    EXPECT_FALSE(host.handlers.render_status(job + 1, out));
    EXPECT_FALSE(host.handlers.render_status(0, out));
    EXPECT_EQ(out.string, "untouched");
    EXPECT_FALSE(host.handlers.render_cancel(job + 1));
}

TEST(AutomationRender, EightJobsHoldThePlacesUntilOneHasFinished) {
    const fs::path dir = fresh_folder("automation_render_places");
    Host host(endless_song());
    std::vector<uint32_t> jobs;
    for (int i = 0; i < 8; ++i) {
        uint32_t job = 0;
        ASSERT_EQ(host.start(dir / ("job" + std::to_string(i) + ".wav"), job), "");
        jobs.push_back(job);
    }
    uint32_t job = 0;
    EXPECT_EQ(host.start(dir / "ninth.wav", job), "Too many concurrent render jobs");
    EXPECT_EQ(host.renders.size(), 8u);

    // The third finishes (cancelled); the next start takes its place.
    ASSERT_TRUE(host.handlers.render_cancel(jobs[2]));
    ASSERT_TRUE(eventually([&] { return host.done(jobs[2]); }));
    EXPECT_EQ(host.start(dir / "ninth.wav", job), "");
    EXPECT_EQ(job, 9u);  // the refused start took no id
    Value out;
    EXPECT_FALSE(host.handlers.render_status(jobs[2], out));
    EXPECT_FALSE(host.handlers.render_cancel(jobs[2]));
    for (uint32_t other : {jobs[0], jobs[1], jobs[3], jobs[7], job}) EXPECT_FALSE(host.done(other)) << other;
    EXPECT_EQ(host.renders.size(), 8u);
}

TEST(AutomationRender, ADestinationThatIsTakenIsNeverOverwritten) {
    const fs::path dir = fresh_folder("automation_render_taken");
    Host host(endless_song());
    uint32_t first = 0, second = 0;
    ASSERT_EQ(host.start(dir / "same.wav", first), "");
    // A second job for the file the first still renders to.
    EXPECT_EQ(host.start(dir / "same.wav", second), "Destination already exists; choose a new WAV filename");
    EXPECT_EQ(host.start(dir / "." / "same.wav", second), "Destination already exists; choose a new WAV filename");
    host.handlers.render_cancel(first);
    ASSERT_TRUE(eventually([&] { return host.done(first); }));
    // Once that job has ended the destination is free again.
    EXPECT_EQ(host.start(dir / "same.wav", second), "");
    host.handlers.render_cancel(second);

    // A file made at the destination while a job renders: the job ends with
    // the error and the file stays as it was.
    host.editor->attach(vl::test::square_song({vl::test::make_pattern(64, {vl::test::note_at(0, 0)})},
                                              std::vector<uint8_t>(20, 0)));
    uint32_t job = 0;
    ASSERT_EQ(host.start(dir / "meanwhile.wav", job), "");
    std::ofstream(dir / "meanwhile.wav") << "someone else's";
    ASSERT_TRUE(eventually([&] { return host.done(job); }));
    EXPECT_EQ(status_text(host.status(job)),
              R"({"cancelled":false,"done":true,"error":"Destination already exists; choose a new WAV filename","frames":)" +
                  std::to_string(host.renders.at(job)->frames.load()) + R"(,"running":false})");
    const std::vector<uint8_t> kept = file_bytes(dir / "meanwhile.wav");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
}

TEST(AutomationRender, AJobWhoseThreadCannotStartHoldsNoPlace) {
    const fs::path dir = fresh_folder("automation_render_thread");
    Host host;
    host.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    uint32_t job = 0;
    const std::string error = host.start(dir / "a.wav", job);
    EXPECT_EQ(error, std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread").what());
    EXPECT_TRUE(host.renders.empty());
    host.start_thread = nullptr;
    EXPECT_EQ(host.start(dir / "a.wav", job), "");
    EXPECT_EQ(host.renders.size(), 1u);
}

// The hooks reached through the real dispatcher, as the running program would
// reach them: what each composition changes in the shell.
TEST(AutomationHost, CompositionsBringTheShellInLine) {
    const fs::path dir = fresh_folder("automation_host_hooks");
    const std::string folder = vl::test::host_text(dir);
    std::string escaped;  // the folder inside a JSON string
    for (char ch : folder) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    struct Case {
        std::string method;
        std::string params;
        std::string filename;  // after the request
        bool saved;
        bool view_reset;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"song.save", R"("destination":")" + escaped + R"(\\saved.vl")", folder + "\\saved.vl", true, false, {}},
        {"song.new", R"("title":"fresh","discard_current":true)", "", false, true, {"stop", "connect"}},
        {"library.list", R"("directory":")" + escaped + R"(")", "C:\\old\\song.vl", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Host host;
        host.settings.automation_enabled = true;
        host.filename = vl::path_from_utf8("C:\\old\\song.vl");
        host.document_from_archive = true;
        host.editor->modified = true;
        host.view.sample = 3;
        host.view.instrument = 4;
        host.view.play_seconds = 9;
        host.view.channel_level.fill(5);
        const auto before_song = host.loaded_song;
        vl::automation::DocumentSession session;
        vl::automation::IpcDispatcher dispatcher(*host.editor, session, "pid-1", &host.handlers);
        dispatcher.set_disk(vl::test::files_disk());
        session.observe(*host.editor);
        const std::string request = R"({"api_version":1,"request_id":"r","instance_id":"pid-1","document_id":")" +
                                    std::to_string(session.document_id) + R"(","method":")" + c.method +
                                    R"(","params":{"request_id":"k","expected_revision":)" +
                                    std::to_string(session.revision) + "," + c.params + "}}";
        const std::string reply = dispatcher.handle_text(request);
        EXPECT_NE(reply.find("\"result\""), std::string::npos) << reply;
        EXPECT_EQ(host.filename, vl::path_from_utf8(c.filename));
        if (c.method != "song.new") {
            EXPECT_EQ(host.editor->modified, !c.saved);
        }
        // "library.list" leaves the shell alone, the archive flag included.
        EXPECT_EQ(host.document_from_archive, c.method != "song.new");
        EXPECT_EQ(host.view.sample, c.view_reset ? 0u : 3u);
        EXPECT_EQ(host.view.instrument, c.view_reset ? 0u : 4u);
        EXPECT_EQ(host.view.play_seconds, c.view_reset ? 0u : 9u);
        EXPECT_EQ(host.view.channel_level[63], c.view_reset ? 0u : 5u);
        EXPECT_EQ(host.calls, c.calls);
        if (c.method == "library.list") EXPECT_EQ(host.loaded_song, before_song);
        else EXPECT_EQ(host.loaded_song, host.editor->song);
    }
    EXPECT_TRUE(fs::exists(dir / "saved.vl"));
}

// The module browser's reset after it replaced the editor: the dispatcher
// reads the new document under a new identity (before the dispatcher is
// built, only the session moves on).
TEST(AutomationHost, TheDispatcherFollowsTheEditorThatReplacedTheOldOne) {
    auto editor = std::make_unique<vl::PatternEditor>();
    vl::automation::DocumentSession session;
    std::unique_ptr<vl::automation::IpcDispatcher> dispatcher;
    const std::function<void()> reset = vl::automation_reset_hook(session, &dispatcher, editor);
    const uint64_t before_dispatcher = session.document_id;
    reset();
    EXPECT_NE(session.document_id, before_dispatcher);

    dispatcher = std::make_unique<vl::automation::IpcDispatcher>(*editor, session, "pid-1", nullptr);
    auto opened = std::make_unique<vl::PatternEditor>();
    opened->song->title = "Opened song";
    opened->flush();
    editor = std::move(opened);  // the old editor is gone
    const uint64_t old_document = session.document_id;
    reset();
    EXPECT_NE(session.document_id, old_document);
    Value reply;
    std::string error;
    ASSERT_TRUE(Value::parse(dispatcher->handle_text(R"({"api_version":1,"method":"song.summary","instance_id":"pid-1","document_id":")" +
                                                     std::to_string(session.document_id) + R"(","params":{}})"),
                             reply, error));
    EXPECT_EQ(reply.object["result"].object["title"].string, "Opened song");
}

}  // namespace
