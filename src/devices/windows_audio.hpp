#pragma once
// The playback host: the one object through which the program makes sound. It
// owns the player and a private copy of the song it plays, the output device,
// the scheduler of engine MIDI, the live MIDI keyboard state, the meters and
// scopes, and the audio thread that keeps the device fed.
//
// Operations that touch the player run on the audio thread: the caller's call
// is queued as a task and the caller waits for it (`dispatch`); called on the
// audio thread itself they run inline. Releases, meters, scopes, the MIDI sink
// and live MIDI take a lock on the calling thread instead.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/audio_backends.hpp"
#include "devices/host_editor.hpp"
#include "devices/host_meters.hpp"
#include "devices/host_platform.hpp"
#include "devices/midi_event.hpp"
#include "player/song_player.hpp"

namespace vl {

// How MIDI keyboard input is played, rebuilt by the shell after every input message.
struct LiveMidiRoute {
    uint32_t mode = 0;  // 0 off, 1 pattern, 2 sample, 3 instrument
    uint32_t first_channel = 0;
    uint32_t last_channel = 64;
    uint32_t instrument = 1;
    uint32_t note_base = 60;  // low byte read as signed
    uint32_t velocity_amp = 100;
    uint32_t edit_mask = 3;
    uint32_t volume = 64;
    uint32_t midi_flags = 64;
    bool enabled = false;
    bool flag_b = false;
    bool note_off = false;
    bool follow = false;
    std::array<uint8_t, 128> seed{};
};

class WindowsAudio {
public:
    struct Buffer {
        SongPosition position;
        SongPlayer::Display display;
        uint64_t start_frame = 0;
        bool end = false;
        std::shared_ptr<audio::ChannelScopeFrame> scope;
        bool scope_valid = false;
    };

    struct LiveCommand {
        uint64_t frame = 0;
        uint32_t channel = 255;
        uint32_t sample = 0;
        bool sample_preview = false;
        bool flag_b = false;
        PatternCell cell = empty_cell;
    };

    using OutputFactory = std::function<AudioOutputPtr()>;

    explicit WindowsAudio(bool threaded);
    // A host on another platform than the program's own (tests: a fake clock and window).
    WindowsAudio(bool threaded, std::shared_ptr<HostPlatform> platform);
    WindowsAudio(const WindowsAudio&) = delete;
    WindowsAudio& operator=(const WindowsAudio&) = delete;
    ~WindowsAudio();

    // ---- start, stop, fade and previews -------------------------------------
    void start(HostWindow window, const HostEditor& editor, uint32_t row, std::shared_ptr<const VlSong> song,
               SongPlayer::Mode mode, uint32_t order);
    void start_primed(HostWindow window, const HostEditor& editor, uint32_t row,
                      std::shared_ptr<const VlSong> song, SongPlayer::Mode mode, uint32_t order,
                      const std::function<void()>& primer);
    void stop();
    void fade_stop();
    void preview(HostWindow window, HostEditor& editor);
    void preview_sample(HostWindow window, HostEditor& editor, uint32_t sample, uint32_t note, uint32_t channel);
    void preview_browser_sample(HostWindow window, HostEditor& editor, const VlSample& sample, uint32_t note);
    void release_sample(uint32_t channel, bool flag_b, bool cut);
    void release_sample();
    void release_browser_note();
    void set_output_protection(bool on);
    void set_boundary_declick(bool on);
    void set_interpolation(audio::Interpolation mode);
    void drain_midi();
    void set_midi_receiver(std::function<void(const MidiMessage&)> sink);
    void reset_midi_queue();
    void use_output_factory(OutputFactory factory);

    // ---- the block pipeline's UI side ---------------------------------------
    std::string describe_output();
    bool done(uint64_t handle, int64_t token, const HostEditor& editor);
    bool poll_completed(const HostEditor& editor);
    uint64_t audible_samples();

    // ---- live MIDI ----------------------------------------------------------
    void configure_live_midi(HostWindow window, HostEditor& editor, const LiveMidiRoute& route);
    void submit_live_midi(MidiEvent& event);
    void reset_live_midi();
    // The scheduled live commands, oldest first (a copy taken under the live mutex).
    std::vector<LiveCommand> queued_live_commands() const;

    // ---- document sync ------------------------------------------------------
    void sync_document(const HostEditor& editor);
    void sync_controls(HostEditor& editor) const;

    // ---- meters and scopes --------------------------------------------------
    void set_scope_capture(bool on);
    // Under view_mutex alone: a paint never waits for the audio thread's mix.
    void read_channel_scopes(audio::ChannelScopeFrame& frame) const;

    // What a paint shows of the playback.
    struct View {
        bool device_open = false;
        uint32_t play_mode = 0;  // as play_mode()
        SongPosition audible;
        SongPlayer::Display display;
        int16_t scope_rings[3][2048]{};
        uint64_t meter_sequence = 0;
        audio::OutputMeters meters;
    };
    // The values of now when no other thread holds state_mutex; while the audio
    // thread holds it (mixing blocks, which takes milliseconds on a full song)
    // those it left at the end of its last pass or operation, which is what a
    // listener hears until the next block completes.
    void read_view(View& view) const;

    bool has_voices() const;
    bool playing() const;
    uint32_t play_mode() const;

    // Lock order (never the reverse, never a host lock taken under a later one):
    //   state_mutex -> live_mutex
    //   state_mutex -> view_mutex
    //   state_mutex -> the MIDI output's mutex (the sink runs under state_mutex
    //                  while engine MIDI drains)
    //   state_mutex -> the fallback note's mutex (a backend's open)
    //   MIDI input mutex -> live_mutex (submit_live_midi on the input thread)
    // No host lock is ever taken while the MIDI output's mutex is held, so code
    // that holds it calls no operation of the host
    // (reset_midi_queue, set_midi_receiver, ...): switch the output device,
    // release its mutex, then reset the queue. task_mutex is held only to push
    // or pop one task and nests with nothing. A thread other than the audio
    // thread never calls a dispatched operation while holding state_mutex.
    mutable std::recursive_mutex state_mutex;

private:
    // Guards what a paint reads without state_mutex: published_view, and the
    // scopes' frame, validity, capture flag and overload marks, which are
    // written under both locks.
    mutable std::mutex view_mutex;
    View published_view;
    std::shared_ptr<HostPlatform> platform;
    std::unique_ptr<HostEvent> completion_event;

public:
    const bool threaded;

private:
    bool exit_requested = false;
    bool update_pending = false;
    bool update_posted = false;
    std::string error_text;
    std::string status_text = "No playback yet.";
    uint64_t blocks_rendered = 0;
    double render_ms_total = 0;
    double render_ms_max = 0;
    double service_gap_ms_max = 0;
    int64_t last_service = 0;
    int64_t last_post = 0;
    std::thread worker;
    std::atomic<std::thread::id> worker_id{};
    std::mutex task_mutex;
    std::deque<std::function<void()>> tasks;

    mutable std::mutex live_mutex;
    // *live*: guarded by live_mutex.
    LiveMidiRoute live_route;
    std::array<uint8_t, 128> live_notes{};
    std::array<uint8_t, 128> live_release{};
    bool route_installed = false;
    uint32_t route_instrument = 0;
    uint32_t route_first_channel = 0;
    std::array<LiveCommand, 512> live_ring{};
    uint32_t live_read = 0;
    uint32_t live_count = 0;
    uint64_t live_cuts = 0;
    bool live_enabled = false;
    std::array<uint32_t, 6> position_stamp{0, 0, 0, 0, 1, 6};
    bool live_base_set = false;
    uint32_t live_base_ms = 0;
    uint64_t live_base_frame = 0;
    // The output frame up to which the player has mixed: a live note is never
    // scheduled before it, since mixed frames cannot take it any more.
    uint64_t render_position = 0;

public:
    bool error_pending = false;

private:
    std::shared_ptr<VlSong> snapshot;
    uint32_t editor_pattern = 0;
    const VlSong* pattern_cache_song = nullptr;
    std::vector<VlPattern> pattern_cache;

public:
    HostWindow notify_window = nullptr;
    AudioOutputPtr device;

private:
    const VlSong* source_song = nullptr;

public:
    SongPlayer player;

private:
    MidiOutputScheduler midi_scheduler;
    HostWindow timer_window = nullptr;

public:
    bool ended = false;
    bool idle = false;
    bool fading = false;
    uint32_t mode = 0;

private:
    uint32_t outstanding_blocks = 0;
    uint32_t fade_left = 0;

public:
    SongPosition audible_position;
    SongPlayer::Display audible_display;

private:
    uint64_t rendered_frames = 0;
    OutputFactory output_factory;
    std::vector<Buffer> blocks;
    std::vector<uint32_t> block_order;
    uint32_t block_frames = 512;
    uint32_t block_count = 3;
    uint32_t preview_channel = 0;
    bool browser_note = false;

public:
    bool swap_channels = false;
    int16_t scope_rings[3][2048]{};
    uint64_t meter_sequence = 0;
    audio::OutputMeters meters;

private:
    audio::ShortLoudness loudness;
    float hold_timers[2] = {0, 0};
    std::array<uint8_t, 64> overload_marks{};

public:
    std::atomic<bool> hold_overload_marks = true;

private:
    bool scope_capture = false;
    bool scope_valid = false;
    std::unique_ptr<audio::ChannelScopeFrame> scope_frame;
    // Commands taken from the live ring by one drain (used under state_mutex only).
    std::array<LiveCommand, 512> live_due{};

    bool dispatch(const std::function<void()>& operation);
    uint32_t play_mode_locked() const;
    void fill_view(View& view) const;
    void publish_view();
    void work();
    void service_pass(HostEvent::Wait wait);
    void queue(uint32_t index);
    bool complete(uint64_t handle, int64_t token);
    bool refill_completed();
    bool take_update();
    void measure(const int16_t* pcm, const Buffer& block);
    void clear_live_commands();
    void drain_live_midi(uint64_t now);
    void reset_meters();
    void log(const char* tag, const std::string& text);
    void play_previews(std::vector<HostPreview>& previews);
};

// A display snapshot without an engine: all zero, speed 6, tempo 125, global volume 128, tick 1.
SongPlayer::Display idle_display();

// The posting rule of the update message: while playing at most once per 33 ms
// (more than 32,999,999 ns since the last post), one at a time, and at once
// when playback has stopped.
bool update_due(bool update_pending, bool have_window, bool posted, bool device_open, int64_t now,
                int64_t last_post);

// The fade's gain at `left` frames still to go (882 when armed): g·g·(3 - 2g) with g = left / 881.
double fade_gain(uint32_t left);

}  // namespace vl
