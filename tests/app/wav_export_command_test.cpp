// The Render WAV command with its loop, timer and thread as hooks: the
// destination, the checks, the published state, cancelling, quitting,
// failures, and the file equal to a direct render of the same snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "../devices/host_support.hpp"
#include "../ui/canvas_support.hpp"
#include "app/shell/wav_export_command.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The document's folder wins over the browser's folder, which counts only when there is no
// document path, as in the first line. An existing extension is replaced (song.vl gives song.wav)
// and a missing one is added (tune gives tune.wav).
TEST(WavExportCommand, DefaultNamesAndExtensions) {
    EXPECT_EQ(vl::default_export_path("", "/music/songs"), fs::path("/music/songs/untitled.wav"));
    EXPECT_EQ(vl::default_export_path("/music/a/song.vl", "/music/songs"), fs::path("/music/a/song.wav"));
    EXPECT_EQ(vl::default_export_path("/music/a/tune", "/x"), fs::path("/music/a/tune.wav"));
    EXPECT_NO_THROW(vl::check_export_extension("/tmp/Out.WAV"));
    EXPECT_NO_THROW(vl::check_export_extension("/tmp/out.wav"));
    // The last extension has to be wav as a whole, in either case: .wave is too long, and .wav.txt
    // ends in another one.
    for (const char* bad : {"/tmp/out.mp3", "/tmp/out", "/tmp/out.wave", "/tmp/.wav.txt"})
        EXPECT_EQ(vl::test::failure_of([&] { vl::check_export_extension(bad); }),
                  "Use the .wav extension for audio export")
            << bad;
}

TEST(WavExportCommand, CancelButtonFollowsTheCentring) {
    struct Case {
        int column, row, columns, rows;
        // On 80 x 50 the button takes columns 33 to 46 and rows 29 to 31, and the cases sit on its
        // corners and just outside each edge. On 100 x 60 the box moves by (100 - 80) / 2 = 10
        // columns and (60 - 50) / 2 = 5 rows, so 43,34 is the old corner 33,29, and 33,29 itself
        // now misses.
        bool hit;
    } cases[] = {{33, 29, 80, 50, true},  {46, 31, 80, 50, true},   {32, 30, 80, 50, false}, {47, 30, 80, 50, false},
                 {40, 28, 80, 50, false}, {40, 32, 80, 50, false},  {43, 34, 100, 60, true}, {33, 29, 100, 60, false}};
    for (const Case& c : cases)
        EXPECT_EQ(vl::export_cancel_hit(c.column, c.row, c.columns, c.rows), c.hit) << c.column << "," << c.row;
}

TEST(WavExportCommand, MidiInstrumentsAreNoticed) {
    vl::VlSong song;
    song.instruments.resize(3);
    EXPECT_FALSE(vl::uses_midi_instruments(song));
    // Channels 1 and 17 are the ends of the range that counts as MIDI; 0 and 18 lie just outside
    // it. The byte is set in the last of three instruments, so a search that stops early would
    // fail.
    for (auto [channel, expected] : {std::pair{1, true}, {17, true}, {18, false}, {0, false}}) {
        song.instruments[2][60] = uint8_t(channel);
        EXPECT_EQ(vl::uses_midi_instruments(song), expected) << channel;
    }
}

// A stand-in renderer: reports `blocks` blocks of 512 frames, the last ones
// in the tail, waiting for the test between blocks; writes the file only at a
// successful end.
struct StepRenderer {
    std::mutex mutex;
    std::condition_variable moved;
    // Block b may run once this is greater than b: allow(1) frees block 0 only. It is read and
    // written under the mutex.
    int allowed = 0;
    int blocks = 4;
    uint64_t frames_per_block = 512;
    bool fail = false;
    // Keeps the snapshot alive after the command returns, so a test can check what the renderer
    // was given.
    std::shared_ptr<const vl::VlSong> seen;

    vl::WavExportResult operator()(std::shared_ptr<const vl::VlSong> song, const fs::path& destination,
                                   const std::function<bool(const vl::WavExportProgress&)>& progress,
                                   const vl::WavExportOptions&) {
        seen = song;
        for (int b = 0; b < blocks; ++b) {
            // The lock is held only while waiting. It is released before progress is called, so
            // the test's allow() is not held up by a block in progress.
            std::unique_lock lock(mutex);
            // A cancel also lets the block run, so that the renderer can see it and stop.
            while (!moved.wait_for(lock, std::chrono::milliseconds(1), [&] {
                // Setting cancel does not notify the condition variable, so the wait times out
                // every millisecond and looks again. Without that, a cancel with no further
                // allow() would leave this thread waiting for good.
                vl::WavExportState* state = vl::active_export.load();
                return allowed > b || (state && state->cancel.load());
            })) {
            }
            lock.unlock();
            // Thrown on the second block, so one block has already been reported when the failure
            // comes.
            if (fail && b == 1) throw std::runtime_error("disk full");
            vl::WavExportProgress p;
            // Frames are a running total, not the size of this block: with 512 a block, b = 2
            // reports 1536.
            p.frames = uint64_t(b + 1) * frames_per_block;
            // The first number is shown as the order and the third as the row. The row is twice
            // the order, so a mix-up of the two would show from the second block on.
            p.position = {uint32_t(b), 0, uint32_t(b * 2)};
            p.in_tail = b >= blocks - 1;
            // A false answer means stop: the result is marked cancelled and the destination is not
            // touched, as the file is opened only after the loop.
            if (!progress(p)) return {true, p.frames};
        }
        std::ofstream(destination) << "RIFF";
        return {false, uint64_t(blocks) * frames_per_block};
    }
    // Sets a total, not an addition: allow(4) after allow(1) frees four blocks in all.
    void allow(int n) {
        std::lock_guard lock(mutex);
        allowed = n;
        moved.notify_all();
    }
};

// The set-up shared by the tests: an editor, a scratch folder and hooks that write what they were
// asked to do into calls. A test changes single hooks or pump_step before it runs the command. The
// hooks hold this object's address, so it must stay where it was made.
struct Command {
    vl::PatternEditor editor;
    // One folder per test: ctest runs the tests side by side.
    fs::path dir = vl::test::temp_dir(std::string("wav_export_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<StepRenderer> renderer = std::make_shared<StepRenderer>();
    vl::WavExportHooks hooks;
    std::string status;
    std::vector<std::string> calls;
    // Atomic, so the count holds whichever thread runs the finished hook.
    std::atomic<int> posted{0};
    // What a test does on each turn of the command's loop. It is looked up at each call, so a test
    // can set it after construction; returning false stands for a quit.
    std::function<bool()> pump_step = [] { return true; };

    Command() {
        // An empty path means an unsaved song, so the proposed name is untitled.wav in the
        // browser's folder.
        hooks.document = [] { return fs::path(); };
        hooks.browser_folder = [this] { return dir; };
        hooks.choose = [this](const fs::path& proposed) {
            calls.push_back("choose " + proposed.filename().string());
            // Differs from the proposed name and has an upper-case extension, so the tests can
            // tell that the chosen path is used, and used as it was typed.
            return dir / "Out.WAV";
        };
        hooks.stop_audio = [this] { calls.push_back("stop"); };
        hooks.start_timer = [this] {
            calls.push_back("timer");
            return true;
        };
        hooks.stop_timer = [this] { calls.push_back("kill"); };
        hooks.finished_message = [this] { ++posted; };
        hooks.pump = [this] {
            // Gives the renderer's thread time to run instead of spinning through the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return pump_step();
        };
        // The renderer is held by pointer because its mutex cannot be copied, and so that fields a
        // test sets later, such as fail or blocks, still reach the one that runs.
        hooks.renderer = [r = renderer](auto song, const fs::path& destination, const auto& progress,
                                        const auto& options) { return (*r)(song, destination, progress, options); };
    }
    ~Command() { fs::remove_all(dir); }
};

TEST(WavExportCommand, RunsPublishesProgressAndReports) {
    Command c;
    c.editor.song->instruments.resize(1);
    c.editor.song->instruments[0][60] = 5;
    std::vector<std::tuple<uint64_t, uint32_t, bool>> seen;
    c.pump_step = [&] {
        vl::WavExportState* state = vl::active_export.load();
        EXPECT_NE(state, nullptr);
        if (!state) return false;
        EXPECT_TRUE(state->uses_midi_instruments);
        // One more block, then what the window would paint.
        const uint64_t n = seen.size() + 1;
        // The nth pump frees block n - 1 and then waits until its frames are published, so each
        // pump sees exactly one more block. The done flag ends the wait if the renderer finishes
        // early.
        c.renderer->allow(int(n));
        while (state->frames.load() < n * 512 && !state->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Pumps can go on after the fourth block, until the command sees the end; those add
        // nothing.
        if (n <= 4) seen.emplace_back(state->frames.load(), state->row.load(), state->tail.load());
        // An edit made meanwhile: not in the snapshot.
        c.editor.song->header[48] = 99;
        return true;
    };
    vl::export_song_wav(c.editor, c.hooks, c.status);
    EXPECT_EQ(c.status, "WAV exported: Out.WAV");
    EXPECT_EQ(vl::active_export.load(), nullptr);
    EXPECT_TRUE(fs::exists(c.dir / "Out.WAV"));
    EXPECT_EQ(c.posted.load(), 1);
    // The file is chosen first, then playback stops, and only then does the timer start.
    EXPECT_EQ(c.calls.front(), "choose untitled.wav");
    EXPECT_EQ(c.calls[1], "stop");
    EXPECT_EQ(c.calls[2], "timer");
    // The editor's song was changed from the first pump on, so a renderer sharing that song
    // instead of a copy would show 99 here.
    EXPECT_NE(c.renderer->seen->header[48], 99);
    ASSERT_EQ(seen.size(), 4u);
    // The second block has b = 1: 2 * 512 = 1024 frames, row 1 * 2 = 2, not in the tail. The
    // fourth has b = 3: 2048 frames, row 6, and is the tail as 3 >= 4 - 1.
    EXPECT_EQ(seen[1], std::make_tuple(uint64_t(1024), 2u, false));
    EXPECT_EQ(seen[3], std::make_tuple(uint64_t(2048), 6u, true)) << "the tail block";
}

// Reads a run of cells from one row as text, blanks included, so expected strings need the full
// width asked for.
std::string cells(const vl::ui::Canvas& canvas, int column, int row, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += char(vl::test::char_at(canvas, column + i, row));
    return out;
}

// What the window paints over the page while the command runs: the progress
// box from the published state, centred on the canvas (an adaptive 128 x 96
// cell screen puts the 80 x 50 screen at column 24, row 23).
TEST(WavExportCommand, ProgressBoxShowsThePublishedState) {
    Command c;
    c.editor.song->instruments.resize(2);
    c.editor.song->instruments[1][60] = 17;  // sends to MIDI: not in the file
    c.renderer->blocks = 3;
    // The 20 extra frames add up without reaching a second, so the time has to be rounded down:
    // three blocks are 93 seconds and 60 frames, shown as 01:33.
    c.renderer->frames_per_block = 44100 * 31 + 20;  // 31 seconds and a little more per block
    struct Shown {
        std::string written, position, state, midi, button;
    };
    std::vector<Shown> shown;
    const int x = 24, y = 23;
    const auto draw = [&](const vl::WavExportState& state) {
        vl::ui::Canvas canvas;
        // At 8 x 8 pixels a cell, 1024 x 768 gives the 128 x 96 cells.
        canvas.size(1024, 768);
        vl::draw_export_progress(canvas, state);
        EXPECT_EQ(cells(canvas, x + 18, y + 19, 10), "Render WAV");
        shown.push_back({cells(canvas, x + 18, y + 23, 14), cells(canvas, x + 40, y + 23, 18),
                         cells(canvas, x + 18, y + 25, 37), cells(canvas, x + 18, y + 27, 36),
                         cells(canvas, x + 36, y + 30, 6)});
    };
    c.pump_step = [&] {
        vl::WavExportState* state = vl::active_export.load();
        if (!state) return false;
        // After the Esc the window keeps pumping until the worker sees it; on a
        // loaded machine that takes more than one pump, and each would be a box.
        if (state->cancel.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        const size_t n = shown.size() + 1;
        c.renderer->allow(int(n));
        while (state->frames.load() < n * c.renderer->frames_per_block && !state->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        draw(*state);
        // This pump draws twice from the same counters, so the fourth box differs from the third
        // only in its state line: cancelling takes the place of the tail message. The final status
        // is not checked, since the renderer may be past its last progress call by now.
        if (n == 3) {  // Esc while the tail renders
            state->cancel = true;
            draw(*state);
        }
        return true;
    };
    vl::export_song_wav(c.editor, c.hooks, c.status);
    const std::string midi = "External MIDI audio is not recorded.";
    // Padded to the 37 cells that are read, the length of the longest message.
    const std::string rendering = "Rendering song...                    ";
    const std::string finishing = "Finishing notes (up to 10 seconds)...";
    const std::string cancelling = "Cancelling...                        ";
    ASSERT_EQ(shown.size(), 4u);
    const Shown expected[] = {{"Written: 00:31", "Order 000  Row 000", rendering, midi, "Cancel"},
                              {"Written: 01:02", "Order 001  Row 002", rendering, midi, "Cancel"},
                              {"Written: 01:33", "Order 002  Row 004", finishing, midi, "Cancel"},
                              {"Written: 01:33", "Order 002  Row 004", cancelling, midi, "Cancel"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].written, expected[i].written);
        EXPECT_EQ(shown[i].position, expected[i].position);
        EXPECT_EQ(shown[i].state, expected[i].state);
        EXPECT_EQ(shown[i].midi, expected[i].midi);
        EXPECT_EQ(shown[i].button, expected[i].button);
    }
}

TEST(WavExportCommand, EscapeCancelsAndLeavesTheDestination) {
    Command c;
    std::ofstream(c.dir / "Out.WAV") << "old";
    int pumps = 0;
    c.pump_step = [&] {
        // Only the first block is freed, so the renderer is waiting before its second when the
        // cancel comes on the third pump.
        if (++pumps == 1) c.renderer->allow(1);
        if (pumps == 3) {
            vl::active_export.load()->cancel = true;  // the first Esc
            c.renderer->allow(4);
        }
        return true;
    };
    vl::export_song_wav(c.editor, c.hooks, c.status);
    EXPECT_EQ(c.status, "WAV export cancelled.");
    // The renderer writes straight to its destination, so the old bytes survive only if it stopped
    // before its end.
    EXPECT_EQ(vl::test::read_file(c.dir / "Out.WAV"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(WavExportCommand, QuitCancelsFailuresAreReported) {
    {
        Command c;
        std::ofstream(c.dir / "Out.WAV") << "old";
        // No block is ever allowed here, so the command must set cancel itself on a quit;
        // otherwise the renderer would wait for ever and the command could not return.
        c.pump_step = [] { return false; };  // WM_QUIT before any block
        vl::export_song_wav(c.editor, c.hooks, c.status);
        EXPECT_EQ(c.status, "WAV export cancelled.");
        EXPECT_EQ(vl::test::read_file(c.dir / "Out.WAV").size(), 3u);
        EXPECT_EQ(vl::active_export.load(), nullptr);
    }
    {
        Command c;
        c.renderer->fail = true;
        c.pump_step = [&] {
            c.renderer->allow(4);
            return true;
        };
        vl::export_song_wav(c.editor, c.hooks, c.status);
        // The exception leaves the renderer, yet the command returns normally and puts its text in
        // the status.
        EXPECT_EQ(c.status, "WAV export failed: disk full");
    }
    {
        Command c;
        c.hooks.start_timer = [] { return false; };
        // Allowed beforehand, so a renderer that had been started would not hang the test.
        c.renderer->allow(4);
        // A timer that will not start is thrown to the caller, not put in the status, and the
        // published state is taken back first.
        EXPECT_EQ(vl::test::failure_of([&] { vl::export_song_wav(c.editor, c.hooks, c.status); }),
                  "Cannot start export progress timer");
        EXPECT_EQ(vl::active_export.load(), nullptr);
        EXPECT_EQ(c.status, "");
    }
    {
        Command c;
        c.hooks.choose = [](const fs::path&) { return fs::path(); };
        vl::export_song_wav(c.editor, c.hooks, c.status);
        EXPECT_EQ(c.status, "") << "a cancelled dialog says nothing";
        c.hooks.choose = [&](const fs::path&) { return c.dir / "out.mp3"; };
        EXPECT_EQ(vl::test::failure_of([&] { vl::export_song_wav(c.editor, c.hooks, c.status); }),
                  "Use the .wav extension for audio export");
        // Both the cancelled dialog and the wrong extension end the command before playback is
        // stopped, so a refused export does not interrupt the music.
        EXPECT_EQ(c.calls, std::vector<std::string>{}) << "nothing stopped or started";
    }
}

// The real renderer through the command equals a direct render of the same song.
TEST(WavExportCommand, FileEqualsADirectRender) {
    Command c;
    const fs::path module = vl::test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm";
    if (!fs::exists(module)) GTEST_SKIP() << "corpus module missing";
    c.editor.attach(vl::load_song(vl::test::read_file(module)));
    // Copied before the export, so both renders start from the same song.
    const auto original = std::make_shared<const vl::VlSong>(*c.editor.song);
    // With no renderer hook the command uses its own.
    c.hooks.renderer = {};
    c.hooks.options = vl::export_options(true, true, 2);
    // Short limits keep the two renders quick; the same options go to both, or the files would
    // differ.
    c.hooks.options.maximum_seconds = 4;
    c.hooks.options.tail_seconds = 1;
    c.hooks.choose = [&](const fs::path&) { return c.dir / "song.wav"; };
    vl::export_song_wav(c.editor, c.hooks, c.status);
    EXPECT_EQ(c.status, "WAV exported: song.wav");
    vl::export_wav(original, c.dir / "direct.wav", [](const vl::WavExportProgress&) { return true; }, c.hooks.options);
    const auto a = vl::test::read_file(c.dir / "song.wav");
    // 44 bytes of header, then 44,100 frames of 4 bytes (two channels of 16 bits): more than
    // 176,444 bytes means over a second of sound.
    EXPECT_GT(a.size(), 44u + 44100 * 4);  // the song's second and more
    EXPECT_TRUE(a == vl::test::read_file(c.dir / "direct.wav"));
#ifndef _WIN32
    // Read back independently by sox: 2 channels, 44,100 Hz, 16 bits.
    const std::string file = (c.dir / "song.wav").string();
    // Each soxi call prints one value on its own line. If the tool is not installed the text stays
    // empty and the test fails rather than skips.
    const std::string command = "soxi -c '" + file + "' && soxi -r '" + file + "' && soxi -b '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char line[64] = {};
    while (fgets(line, sizeof line, pipe)) text += line;
    pclose(pipe);
    EXPECT_EQ(text, "2\n44100\n16\n");
#endif
}

}  // namespace
