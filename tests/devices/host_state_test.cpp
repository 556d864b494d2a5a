// The playback host's states, its log lines and its threads: dispatch onto the
// audio thread, errors of the audio thread, destruction while playing and the
// documented lock order between engine MIDI and the MIDI output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host_support.hpp"
#include "player/channel_scope.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

struct Observed {
    bool playing;
    uint32_t play_mode;
    bool has_voices;
    bool device;
    bool operator==(const Observed&) const = default;
};

Observed observe(WindowsAudio& host) {
    bool open;
    {
        std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
        open = host.device != nullptr;
    }
    return {host.playing(), host.play_mode(), host.has_voices(), open};
}

void PrintTo(const Observed& o, std::ostream* os) {
    *os << "{playing " << o.playing << ", mode " << o.play_mode << ", voices " << o.has_voices << ", device "
        << o.device << "}";
}

std::shared_ptr<VlSong> note_song() {
    return square_song({make_pattern(16, {note_at(0, 0), note_at(8, 1)}), make_pattern(16, {note_at(0, 2)})},
                       {0, 1, order_end});
}

TEST(HostState, SequencesOfStartsStopsPreviewsAndFades) {
    HostRig rig;
    rig.editor.edited = note_song();
    WindowsAudio& host = *rig.host;
    EXPECT_EQ(observe(host), (Observed{false, 0, false, false})) << "new host";

    rig.start(SongPlayer::Mode::song);
    EXPECT_EQ(observe(host), (Observed{true, 2, true, true})) << "song";
    rig.start(SongPlayer::Mode::pattern);
    EXPECT_EQ(observe(host), (Observed{true, 1, true, true})) << "pattern";
    host.stop();
    EXPECT_EQ(observe(host), (Observed{false, 0, false, false})) << "stopped";

    // An audition while stopped starts an idle engine: a device and voices, but no song playing.
    rig.editor.previews.push_back({3, PatternCell{60, 1, 64, 0, 0}, true, false});
    host.preview(rig.window, rig.editor);
    EXPECT_EQ(observe(host), (Observed{false, 0, true, true})) << "idle preview";
    EXPECT_TRUE(rig.editor.previews.empty());

    // A song start replaces the idle engine; a fade reports nothing playing at once
    // and closes the device when the faded block is heard.
    rig.start(SongPlayer::Mode::song);
    host.fade_stop();
    EXPECT_EQ(observe(host), (Observed{false, 0, false, true})) << "fading";
    host.fade_stop();  // the second one does nothing
    EXPECT_EQ(observe(host), (Observed{false, 0, false, true})) << "fading twice";
    for (int k = 0; k < 4 && observe(host).device; ++k) rig.play_all_and_wait();
    EXPECT_TRUE(eventually([&] { return !observe(host).device; }));
    EXPECT_EQ(observe(host), (Observed{false, 0, false, false})) << "after the fade";

    // A fade while stopped is a plain stop.
    host.fade_stop();
    EXPECT_EQ(observe(host), (Observed{false, 0, false, false}));
}

TEST(HostState, SequencesOfSongEndAndAudioThreadError) {
    {
        SCOPED_TRACE("song end");
        // One pattern of 4 rows at speed 1 (3,528 frames) and no orders: the
        // song ends inside the first 4,096-frame block.
        HostRig rig(true, 3, 4096);
        rig.editor.edited = square_song({make_pattern(4, {note_at(0, 0)})}, {order_end}, 1);
        rig.start();
        EXPECT_EQ(observe(*rig.host), (Observed{true, 2, false, true})) << "ended, its blocks still to be heard";
        rig.output->finish({0});
        EXPECT_TRUE(eventually([&] { return !observe(*rig.host).device; }));
        EXPECT_EQ(observe(*rig.host), (Observed{false, 0, false, false})) << "after its last block";
    }
    {
        SCOPED_TRACE("error");
        HostRig rig;
        rig.editor.edited = note_song();
        rig.start(SongPlayer::Mode::pattern);
        EXPECT_EQ(observe(*rig.host), (Observed{true, 1, true, true})) << "pattern";
        {
            std::lock_guard<std::mutex> lock(rig.device_log->mutex);
            rig.device_log->fail = [](const std::string& call) {
                if (call == "block_done") throw std::runtime_error("device fell over");
            };
        }
        EXPECT_TRUE(eventually([&] { return !observe(*rig.host).device; }));
        EXPECT_EQ(observe(*rig.host), (Observed{false, 0, false, false})) << "after the error";
    }
}

TEST(HostState, SongEndingInsideTheFirstBlocksStopsWhenItsLastBlockIsHeard) {
    // One pattern of 4 rows at speed 1 (3,528 frames) and no orders: the song
    // ends inside the first 4,096-frame block.
    HostRig rig(true, 3, 4096);
    rig.editor.edited = square_song({make_pattern(4, {note_at(0, 0)})}, {order_end}, 1);
    rig.start(SongPlayer::Mode::song);
    EXPECT_TRUE(rig.host->playing()) << "ending still counts as playing";
    {
        std::lock_guard<std::mutex> lock(rig.device_log->mutex);
        EXPECT_EQ(rig.device_log->submitted, (std::vector<uint32_t>{0})) << "no block after the end";
    }
    rig.output->finish({0});
    EXPECT_TRUE(eventually([&] { return !rig.host->playing(); }));
    std::lock_guard<std::mutex> lock(rig.device_log->mutex);
    EXPECT_TRUE(rig.device_log->closed);
}

TEST(HostState, StartLogsItsStepsInOrderAndStopLogsStatistics) {
    HostRig rig;
    rig.editor.edited = note_song();
    rig.start();
    rig.host->stop();
    const std::vector<std::string> lines = rig.platform->log_lines();
    const std::vector<std::string> expected = {
        "AUDIO START creating song snapshot", "AUDIO START song engine ready", "AUDIO START opening output device",
        "AUDIO OPEN fake output, 3 blocks",   "AUDIO START initial PCM queued", "AUDIO START device running"};
    ASSERT_GE(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), expected);
    EXPECT_EQ(lines[6].rfind("AUDIO STATS fake output, 3 blocks; render avg ", 0), 0u) << lines[6];
    EXPECT_NE(lines[6].find("ms per block (512 frames); max service gap "), std::string::npos) << lines[6];
    // The stop's description becomes the status text.
    EXPECT_EQ("AUDIO STATS " + rig.host->describe_output(), lines[6]);
}

TEST(HostState, DescribeWithoutRenderedBlocksAndBeforeAnyStop) {
    HostRig rig;
    EXPECT_EQ(rig.host->describe_output(), "No playback yet.");
    // A device of 0 blocks fails the start before any block is rendered.
    rig.blocks = 0;
    rig.editor.edited = note_song();
    EXPECT_EQ(failure_of([&] { rig.start(); }), "Invalid audio block geometry");
    EXPECT_EQ(rig.host->describe_output(),
              "fake output, 0 blocks; render avg 0.00 / max 0.00 ms per block (512 frames); max service gap 0.00 ms");
}

TEST(HostState, BlockGeometryLimits) {
    struct Case {
        uint32_t blocks, frames;
        bool ok;
    };
    for (const Case& c : {Case{1, 1, true}, Case{64, 65536, true}, Case{65, 512, false}, Case{3, 65537, false},
                          Case{3, 0, false}}) {
        HostRig rig(true, c.blocks, c.frames);
        rig.editor.edited = note_song();
        const std::string failure = failure_of([&] { rig.start(); });
        EXPECT_EQ(failure, c.ok ? "(no failure)" : "Invalid audio block geometry") << c.blocks << "x" << c.frames;
        EXPECT_EQ(rig.host->playing(), c.ok);
        std::lock_guard<std::mutex> lock(rig.device_log->mutex);
        EXPECT_EQ(rig.device_log->closed, !c.ok) << "a failed start closes the device";
    }
}

TEST(HostState, OutputFactoryChangeStopsAndTheNextStartUsesTheNewOne) {
    HostRig rig;
    rig.editor.edited = note_song();
    rig.start();
    auto other_log = std::make_shared<FakeDeviceLog>();
    rig.host->use_output_factory([&] { return std::make_unique<FakeOutput>(other_log, 2, 256); });
    EXPECT_FALSE(rig.host->playing());
    rig.start();
    std::lock_guard<std::mutex> lock(other_log->mutex);
    EXPECT_EQ(other_log->submitted.size(), 2u);
}

TEST(HostState, SettingsChangesStopPlayback) {
    HostRig rig;
    rig.editor.edited = note_song();
    const std::vector<std::function<void()>> changes = {
        [&] { rig.host->set_interpolation(audio::Interpolation::Cubic); },
        [&] { rig.host->set_output_protection(true); }, [&] { rig.host->set_boundary_declick(false); }};
    for (const auto& change : changes) {
        rig.start();
        change();
        EXPECT_FALSE(rig.host->playing());
    }
    EXPECT_EQ(rig.host->player.interpolation, audio::Interpolation::Cubic);
    EXPECT_TRUE(rig.host->player.output_protection);
    EXPECT_FALSE(rig.host->player.boundary_declick);
}

// ---- threads ------------------------------------------------------------------

TEST(HostThreads, NestedDispatchRunsInlineOnTheAudioThread) {
    HostRig rig;
    rig.editor.edited = note_song();
    std::string inner;
    std::thread::id primer_thread;
    // The primer runs on the audio thread inside start_primed and calls two
    // dispatched operations there; they must run inline, not wait for themselves.
    rig.host->start_primed(rig.window, rig.editor, 0, rig.editor.edited, SongPlayer::Mode::song, 0, [&] {
        primer_thread = std::this_thread::get_id();
        inner = rig.host->describe_output();
        rig.host->set_midi_receiver({});
    });
    EXPECT_NE(primer_thread, std::this_thread::get_id());
    EXPECT_EQ(inner, "No playback yet.");
    // configure_live_midi starts an idle engine from inside its own dispatch.
    rig.host->stop();
    LiveMidiRoute route;
    route.enabled = true;
    route.mode = 2;
    rig.host->configure_live_midi(rig.window, rig.editor, route);
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_TRUE(rig.host->device && rig.host->idle);
}

TEST(HostThreads, ExceptionsOfDispatchedOperationsReachTheCallerUnchanged) {
    HostRig rig;
    rig.editor.edited = note_song();
    rig.editor.pattern = 7;  // there is no pattern 7
    // The audio thread's failure arrives as the very exception the same start raises on a host
    // that runs it on the caller's thread: same type, same text.
    HostRig direct(false);
    direct.editor.edited = rig.editor.edited;
    direct.editor.pattern = 7;
    const std::string direct_failure = failure_of([&] { direct.start(); });
    ASSERT_NE(direct_failure, "(no failure)");
    EXPECT_THROW(direct.start(), std::out_of_range);
    EXPECT_EQ(failure_of([&] { rig.start(); }), direct_failure);
    EXPECT_THROW(rig.start(), std::out_of_range);
    rig.editor.pattern = 0;
    struct Custom : std::logic_error {
        using std::logic_error::logic_error;
    };
    rig.host->use_output_factory([]() -> AudioOutputPtr { throw Custom("factory says no: 42"); });
    try {
        rig.start();
        ADD_FAILURE() << "no exception";
    } catch (const Custom& e) {
        EXPECT_STREQ(e.what(), "factory says no: 42");
    }
    EXPECT_FALSE(rig.host->playing());
}

TEST(HostThreads, AudioThreadErrorIsLoggedOncePostedOnceAndRethrownOnce) {
    HostRig rig;
    rig.editor.edited = note_song();
    rig.start();
    {
        std::lock_guard<std::mutex> lock(rig.device_log->mutex);
        rig.device_log->fail = [](const std::string& call) {
            if (call == "block_done") throw std::runtime_error("device fell over");
        };
    }
    EXPECT_TRUE(eventually([&] { return !rig.platform->post_list().empty(); }));
    EXPECT_FALSE(rig.host->playing());
    // More passes of the thread add nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(rig.platform->lines_with("AUDIO ERROR"), (std::vector<std::string>{"AUDIO ERROR device fell over"}));
    const auto posts = rig.platform->post_list();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].window, rig.window);
    EXPECT_EQ(failure_of([&] { rig.host->done(0, 0, rig.editor); }), "device fell over");
    EXPECT_EQ(failure_of([&] { rig.host->done(0, 0, rig.editor); }), "(no failure)");
    // The error keeps live MIDI from restarting an idle engine until the next start.
    EXPECT_TRUE(rig.host->error_pending);
    LiveMidiRoute route;
    route.enabled = true;
    route.mode = 1;
    rig.host->configure_live_midi(rig.window, rig.editor, route);
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_EQ(rig.host->device, nullptr);
}

TEST(HostThreads, DestroyingWhilePlayingStopsTheDeviceAndJoins) {
    auto rig = std::make_unique<HostRig>();
    rig->editor.edited = note_song();
    rig->start();
    rig->output->finish({0});
    std::shared_ptr<FakeDeviceLog> log = rig->device_log;
    rig->host.reset();
    std::lock_guard<std::mutex> lock(log->mutex);
    EXPECT_TRUE(log->closed);
}

// A paint reads the host while the audio thread mixes, which holds the state
// lock for the whole pass: the view and the scopes come without waiting for it,
// as the last pass or operation left them.
TEST(HostThreads, ViewAndScopesReadDuringAMixAreThoseLeftByTheLastPassOrOperation) {
    HostRig rig;
    rig.editor.edited = note_song();
    // Runs `read` here while another thread holds the state lock; false when the
    // holder had to give up waiting for it (the read waited for the lock).
    auto read_while_held = [&](const std::function<void()>& read) {
        std::mutex gate_mutex;
        std::condition_variable gate;
        bool held = false, done = false, gave_up = false;
        std::thread holder([&] {
            std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
            std::unique_lock<std::mutex> g(gate_mutex);
            held = true;
            gate.notify_all();
            gave_up = !gate.wait_for(g, std::chrono::seconds(10), [&] { return done; });
        });
        {
            std::unique_lock<std::mutex> g(gate_mutex);
            gate.wait(g, [&] { return held; });
        }
        read();
        {
            std::lock_guard<std::mutex> g(gate_mutex);
            done = true;
        }
        gate.notify_all();
        holder.join();
        return !gave_up;
    };
    auto view = std::make_unique<WindowsAudio::View>();
    auto scopes = std::make_unique<audio::ChannelScopeFrame>();
    rig.host->set_scope_capture(true);
    rig.start(SongPlayer::Mode::pattern);
    rig.play_all_and_wait();
    uint64_t sequence;
    {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        sequence = rig.host->meter_sequence;
    }
    ASSERT_GT(sequence, 0u);
    EXPECT_TRUE(read_while_held([&] {
        rig.host->read_view(*view);
        rig.host->read_channel_scopes(*scopes);
        rig.host->set_scope_capture(true);  // unchanged: no wait either
    }));
    EXPECT_TRUE(view->device_open);
    EXPECT_EQ(view->play_mode, 1u);
    EXPECT_EQ(view->meter_sequence, sequence);

    // A stop from this thread shows at once, though no pass follows it.
    rig.host->stop();
    EXPECT_TRUE(read_while_held([&] { rig.host->read_view(*view); }));
    EXPECT_FALSE(view->device_open);
    EXPECT_EQ(view->play_mode, 0u);
}

// Engine MIDI reaches the MIDI output under the host's state mutex; the code
// that switches the output device takes the output's mutex and calls the host
// only after releasing it. Run under ThreadSanitizer this finds any inversion.
TEST(HostThreads, MidiDrainsAgainstOutputSwitching) {
    HostRig rig;
    rig.editor.edited = note_song();
    std::recursive_mutex output_mutex;  // the MIDI output's own mutex
    std::atomic<int> sent{0};
    int device_generation = 0;
    rig.host->set_midi_receiver([&](const MidiMessage& m) {
        std::lock_guard<std::recursive_mutex> lock(output_mutex);
        if (!m.bytes.empty()) ++sent;
        ++device_generation;
    });
    std::atomic<bool> running{true};
    std::atomic<bool> resets{false};
    std::atomic<int> passes{0};
    std::thread switcher([&] {
        while (running) {
            {
                std::lock_guard<std::recursive_mutex> lock(output_mutex);
                ++device_generation;  // the output device is replaced here
            }
            if (resets) rig.host->reset_midi_queue();
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int k = 0; k < 20; ++k) {
        // Engine MIDI as the player emits it: notes switched on at frames 0..3.
        rig.host->start_primed(rig.window, rig.editor, 0, rig.editor.edited, SongPlayer::Mode::song, 0, [&] {
            for (uint8_t n = 0; n < 4; ++n) rig.host->player.midi_receiver(MidiMessage{n, {0x90, uint8_t(60 + n), 100}});
        });
        rig.host->drain_midi();  // the note at frame 0 is due at once
        resets = true;           // the rest may be dropped by a switch
        rig.play_all_and_wait();
        rig.host->drain_midi();
        rig.host->stop();  // note-offs for the held notes
        resets = false;
        // A reset decided before that ends before the next round queues its notes.
        const int seen = passes.load();
        EXPECT_TRUE(eventually([&] { return passes.load() > seen; }));
    }
    running = false;
    switcher.join();
    EXPECT_GE(sent.load(), 20) << "the note at frame 0 of every round";
}

}  // namespace
}  // namespace vl::test
