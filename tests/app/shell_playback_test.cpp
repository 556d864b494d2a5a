// The playback glue with the real pattern editor and the real playback host
// (on a test platform and output device), and the message boundaries around it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "app/config/config_preferences.hpp"
#include "app/input/page_attachments.hpp"
#include "app/pages/variables_page.hpp"
#include "app/shell/shell_playback.hpp"
#include "app/window/message_sync.hpp"
#include "core/error.hpp"
#include "devices/audio_backends.hpp"
#include "devices/host_support.hpp"
#include "road_inert.hpp"

namespace vl::test {
namespace {

struct GlueRig {
    HostRig rig;
    std::unique_ptr<PatternEditor> editor = std::make_unique<PatternEditor>();
    std::string status = "start";
    std::vector<std::string> boxes;
    std::vector<std::string> logs;
    int midi_resets = 0;
    PlaybackGlue glue;

    GlueRig()
        : glue(*rig.host, editor, status,
               {[this](const std::string& t) { boxes.push_back(t); },
                [this](const char* tag, const std::string& t) { logs.push_back(std::string(tag) + " " + t); },
                [] { return uint64_t{4242}; }, [this] { ++midi_resets; }, {}, true, false}) {
        editor->attach(square_song({make_pattern(64), make_pattern(32), make_pattern(16)}, {0, 1, 2, order_end}, 4));
        glue.loaded_song = editor->song;
        glue.connect_editor(rig.window);
    }
    SongPosition position() {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        return rig.host->audible_position;
    }
    bool device_open() {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        return rig.host->device != nullptr;
    }
};

TEST(ShellPlayback, OnlyTheLastQueuedRequestPlays) {
    GlueRig g;
    g.editor->play_requests = {{true, 1, 0}, {false, 0, 0}, {false, 2, 5}};
    g.glue.play_requested(g.rig.window);
    EXPECT_TRUE(g.editor->play_requests.empty());
    EXPECT_EQ(g.rig.host->play_mode(), 2u);  // the editor's numbering: 2 song, 1 pattern
    EXPECT_EQ(g.position().order, 2u);
    EXPECT_EQ(g.position().pattern, 2u);
    EXPECT_EQ(g.position().row, 5u);
    EXPECT_EQ(g.status, "Playing. F8 stops.");
    EXPECT_EQ(g.glue.play_started, 4242u);

    // Nothing queued: nothing changes.
    g.status = "kept";
    g.glue.play_requested(g.rig.window);
    EXPECT_EQ(g.status, "kept");
}

TEST(ShellPlayback, PatternRequestMovesTheCursorOnlyForAnotherPattern) {
    GlueRig g;
    g.editor->set(266, 1, 16);
    g.editor->row = 9;
    g.editor->play_requests = {{true, 1, 3}};
    g.glue.play_requested(g.rig.window);
    EXPECT_EQ(g.editor->row, 9);  // the shown pattern: the cursor stays
    EXPECT_EQ(g.rig.host->play_mode(), 1u);
    EXPECT_EQ(g.position().pattern, 1u);
    EXPECT_EQ(g.position().row, 3u);

    // Another pattern: the editor moves to it with the cursor on the request's row.
    g.editor->play_requests = {{true, 2, 4}};
    g.glue.play_requested(g.rig.window);
    EXPECT_EQ(g.editor->get(266, 16), 2u);
    EXPECT_EQ(g.editor->row, 4);
    EXPECT_EQ(g.position().pattern, 2u);
    EXPECT_EQ(g.position().row, 4u);

    // Patterns above 199 are refused by the editor and the error reaches the caller.
    g.editor->play_requests = {{true, 250, 0}};
    try {
        g.glue.play_requested(g.rig.window);
        ADD_FAILURE() << "pattern 250 was accepted";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Pattern number exceeds 199");
    }
    EXPECT_TRUE(g.editor->play_requests.empty());
    EXPECT_EQ(g.position().pattern, 2u);  // what played goes on
}

TEST(ShellPlayback, FailedStartIsShownOnceAndTheNextStartsAfresh) {
    GlueRig g;
    bool fail = true;
    g.rig.host->use_output_factory([&]() -> AudioOutputPtr {
        if (fail) throw std::runtime_error("Cannot open the test device");
        auto device = std::make_unique<FakeOutput>(g.rig.device_log, 3, 512);
        g.rig.output = device.get();
        return device;
    });
    g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
    EXPECT_EQ(g.status, "Cannot open the test device");
    EXPECT_EQ(g.boxes, std::vector<std::string>{"Cannot open the test device"});
    EXPECT_EQ(g.logs, std::vector<std::string>{"PLAY ERROR Cannot open the test device"});
    EXPECT_FALSE(g.device_open());

    fail = false;
    g.glue.play(g.rig.window, SongPlayer::Mode::pattern, 0);
    EXPECT_EQ(g.status, "Playing. F8 stops.");
    EXPECT_EQ(g.boxes.size(), 1u);
    EXPECT_TRUE(g.device_open());
    EXPECT_EQ(g.rig.host->play_mode(), 1u);

    // Without a song the engine refuses and the box says why.
    g.glue.loaded_song = nullptr;
    g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
    EXPECT_EQ(g.boxes.size(), 2u);
    EXPECT_EQ(g.status, g.boxes.back());
}

// A start through WASAPI or ASIO that fell back to waveOut says why beside its
// message, by either road; a start on waveOut itself shows no note left from
// before the backend was changed.
TEST(ShellPlayback, AStartThatFellBackToWaveOutShowsItsNote) {
    for (const std::string primary : {"wasapi", "asio"}) {
        SCOPED_TRACE(primary);
        GlueRig g;
        std::string backend = primary;
        auto primary_log = std::make_shared<FakeDeviceLog>();
        bool primary_fails = true;
        primary_log->fail = [&](const std::string& call) {
            if (call == "open" && primary_fails) throw std::runtime_error("Cannot open the selected audio device");
        };
        OutputCreators creators;
        creators.wave = [&]() -> AudioOutputPtr {
            auto device = std::make_unique<FakeOutput>(g.rig.device_log, 3, 512);
            g.rig.output = device.get();
            return device;
        };
        creators.wasapi = creators.asio = [&](const std::string&, uint32_t) -> AudioOutputPtr {
            return std::make_unique<FakeOutput>(primary_log, 3, 512);
        };
        g.rig.host->use_output_factory([&] { return create_preferred_output(backend, "", 0, creators); });
        g.glue.hooks().audio_backend = [&] { return backend; };
        const std::string fell_back = "Playing. F8 stops. fake failed: Cannot open the selected audio device";

        g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
        EXPECT_EQ(g.status, fell_back);
        EXPECT_TRUE(g.device_open());
        g.editor->play_requests = {{true, 1, 0}};
        g.glue.play_requested(g.rig.window);
        EXPECT_EQ(g.status, fell_back);

        backend = "waveout";
        g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
        EXPECT_FALSE(audio_fallback_note().empty()) << "the last fallback's note is still there";
        EXPECT_EQ(g.status, "Playing. F8 stops.");

        backend = primary;
        primary_fails = false;
        g.editor->play_requests = {{false, 0, 0}};
        g.glue.play_requested(g.rig.window);
        EXPECT_EQ(g.status, "Playing. F8 stops.");
        EXPECT_TRUE(audio_fallback_note().empty());
        g.glue.stop_audio(false);
    }
}

TEST(ShellPlayback, StopWhileIdleStillClearsHeldNotesAndMidiInput) {
    GlueRig g;
    g.glue.audition.sample_held_key = 0x1E;
    g.glue.audition.space_channel = 3;
    g.glue.audition.held_keys[0x10] = 61;
    g.editor->midi_notes[60] = 2;
    g.glue.stop_audio(false);
    EXPECT_EQ(g.midi_resets, 1);
    EXPECT_EQ(g.glue.audition.sample_held_key, 0u);
    EXPECT_EQ(g.glue.audition.space_channel, 0u);
    EXPECT_EQ(g.glue.audition.held_keys[0x10], 0u);
    EXPECT_EQ(g.editor->midi_notes[60], 0u);  // the editor's map is the one in use
    g.glue.stop_audio(true);
    EXPECT_EQ(g.midi_resets, 2);
    EXPECT_FALSE(g.device_open());
}

// Plays the device's blocks until the host closes it (a fade's end).
void run_until_closed(GlueRig& g) {
    for (int i = 0; i < 100000 && g.device_open(); ++i) g.rig.play_all_and_wait();
    ASSERT_FALSE(g.device_open());
}

// What an audio update writes once the device is closed: the song's own end
// says so once; a stop by the user, or a preview note, keeps the line as it was.
TEST(ShellPlayback, OnlyASongThatRanToItsEndSaysFinished) {
    {
        SCOPED_TRACE("the host ended by itself");
        GlueRig g;
        g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
        g.rig.play_all_and_wait();
        EXPECT_EQ(g.glue.ended_status(true), "");  // still playing
        g.rig.host->stop();                         // not asked by the glue: the song's end
        EXPECT_EQ(g.glue.ended_status(false), "Song finished. F5 plays again.");
        EXPECT_EQ(g.glue.ended_status(false), "");  // said once
    }
    {
        SCOPED_TRACE("F8 fades out");
        GlueRig g;
        g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
        g.rig.play_all_and_wait();
        g.glue.stop_audio(true);
        run_until_closed(g);
        EXPECT_EQ(g.glue.ended_status(false), "");
    }
    {
        SCOPED_TRACE("preview note after a stop");
        GlueRig g;
        g.glue.play(g.rig.window, SongPlayer::Mode::pattern, 0);
        g.glue.stop_audio(false);
        PatternEditorLink link(*g.editor);
        g.rig.host->preview_sample(g.rig.window, link, 0, 60, 1);
        ASSERT_TRUE(g.device_open());
        g.rig.host->release_sample();
        g.rig.host->stop();
        EXPECT_EQ(g.glue.ended_status(false), "");
    }
}

TEST(ShellPlayback, ConnectEditorKeepsHeldKeysForTheSameEditorAndInstallsCallbacks) {
    GlueRig g;
    g.glue.audition.held_keys[0x10] = 61;
    g.glue.audition.space_channel = 2;
    g.editor->stop_playback = nullptr;
    g.editor->channel_changed = nullptr;
    g.editor->dialog_handler = nullptr;
    g.glue.connect_editor(g.rig.window);
    EXPECT_EQ(g.glue.audition.held_keys[0x10], 61u);
    EXPECT_EQ(g.glue.audition.space_channel, 2u);
    ASSERT_TRUE(g.editor->stop_playback);
    ASSERT_TRUE(g.editor->channel_changed);
    ASSERT_TRUE(g.editor->dialog_handler);
    EXPECT_EQ(g.glue.audition.note_map, g.editor->midi_notes);

    // The editor's stop service fades the host out through the glue.
    g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
    g.editor->stop_playback();
    EXPECT_EQ(g.midi_resets, 1);
    EXPECT_EQ(g.glue.audition.held_keys[0x10], 0u);

    // A new editor: the held keys are forgotten and its note map is used.
    g.glue.audition.held_keys[0x11] = 62;
    g.editor = std::make_unique<PatternEditor>();
    g.glue.connect_editor(g.rig.window);
    EXPECT_EQ(g.glue.audition.held_keys[0x11], 0u);
    EXPECT_EQ(g.glue.audition.note_map, g.editor->midi_notes);
}

TEST(ShellBoundaryWithHost, HandlerFailureKeepsPlayingSyncFailureStops) {
    GlueRig g;
    int refreshes = 0;
    const shell::Boundary b = message_boundary(*g.rig.host, g.status, [&] { ++refreshes; });
    g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
    ASSERT_TRUE(g.device_open());
    const auto real_sync = [&](shell::SyncKind) { sync_after_input(*g.rig.host, *g.editor); };

    const intptr_t r = shell::run_message([]() -> intptr_t { throw std::runtime_error("Handler failed"); },
                                          shell::sync_after(shell::wm_keydown, true, false, false), real_sync, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g.status, "Handler failed");
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(g.device_open());

    // A mouse move without a drag does not sync, even a sync that would fail.
    int syncs = 0;
    shell::run_message([] { return intptr_t{0}; }, shell::sync_after(shell::wm_mousemove, true, false, false),
                       [&](shell::SyncKind) {
                           ++syncs;
                           throw std::runtime_error("Sync failed");
                       },
                       b);
    EXPECT_EQ(syncs, 0);
    EXPECT_TRUE(g.device_open());

    shell::run_message([] { return intptr_t{0}; }, shell::sync_after(shell::wm_keydown, true, false, false),
                       [&](shell::SyncKind) {
                           sync_after_input(*g.rig.host, *g.editor);
                           throw std::runtime_error("Sync failed");
                       },
                       b);
    EXPECT_EQ(g.status, "Sync failed");
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(g.device_open());
}


// A thumb-bar drag on the song variables page while the song plays: each
// mouse move, through the roads and the sync the window procedure decides
// for it, reaches the playing copy before the button comes up; a move
// without a drag leaves the playing copy alone.
TEST(ShellDragSync, SongVariableDragReachesThePlayingSongBeforeTheRelease) {
    GlueRig g;
    g.glue.play(g.rig.window, SongPlayer::Mode::song, 0);
    ASSERT_TRUE(g.device_open());
    ui::State view;
    view.page = ui::page_variables;
    ui::Canvas canvas;
    PageHost host;
    host.capture_mouse = [] {};
    PageMemory memory;
    Preferences preferences;
    KeyboardConfig config;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    bool startup = false, driver_focus = false, mouse_on = true;
    const bool modern = false, hi_res = false;
    RoadShell s{view, g.status, config, viewport, startup, driver_focus, mouse_on, modern, hi_res};
    s.key_state = [](int) { return int16_t(0); };
    s.dialog_open = [] { return false; };
    s.set_focus = s.invalidate = s.title = s.update_pointer = s.release_capture = [] {};
    s.holds_capture = [] { return false; };
    const auto context = [&] { return PageContext{*g.editor, view, canvas, host, memory, g.status}; };
    s.control_mouse = [&](int x, int y, bool dragging) {
        PageContext c = context();
        return page_control_mouse(c, preferences, x, y, dragging);
    };
    roadtest::fill_inert(s);
    InputRoads roads(std::move(s));
    const shell::Boundary boundary{[](const std::string&) {}, [](const std::string&) {}};
    // What `proc` does with one message: the procedure, then the sync it decided.
    const auto proc = [&](uint32_t message, int x, int y) {
        const shell::SyncKind kind = message_sync(&roads, message, true, false);
        shell::run_message(
            [&] {
                intptr_t r = 0;
                roads.mouse_message(message, 1, mouse::point(x, y), r);
                return r;
            },
            kind,
            [&](shell::SyncKind k) {
                if (k == shell::SyncKind::common) sync_after_input(*g.rig.host, *g.editor);
            },
            boundary);
    };
    const auto playing_global_volume = [&] {
        std::lock_guard<std::recursive_mutex> lock(g.rig.host->state_mutex);
        const auto& engine = g.rig.host->player.engine;
        return engine && engine->song ? int(engine->song->header[48]) : -1;
    };
    const VariableControl& global = *find_variable_control(17);  // a thumb bar: one unit per pixel
    const int x0 = global.x1 * 8 + 4, y = global.y1 * 8 + 2;
    proc(mouse::wm_lbuttondown, x0 + 20, y);
    ASSERT_EQ(view.variables_drag, 17);
    EXPECT_EQ(g.editor->song->header[48], 20);
    EXPECT_EQ(playing_global_volume(), 20);  // the press itself is followed by the sync
    proc(mouse::wm_mousemove, x0 + 90, y + 30);
    EXPECT_EQ(g.editor->song->header[48], 90);
    EXPECT_EQ(playing_global_volume(), 90);  // before the release
    proc(mouse::wm_lbuttonup, x0 + 90, y + 30);
    EXPECT_EQ(view.variables_drag, -1);

    // No drag: a move is not followed by the sync, so a change made meanwhile stays unheard.
    g.editor->song->header[48] = 33;
    proc(mouse::wm_mousemove, x0 + 10, y);
    EXPECT_EQ(playing_global_volume(), 90);
    EXPECT_TRUE(g.device_open());
}

}  // namespace
}  // namespace vl::test
