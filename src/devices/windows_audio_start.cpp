// Beginning and ending sound: starts, the stop, the fade, auditions and the
// player settings that take effect at the next start.
#include <stdexcept>

#include "devices/windows_audio.hpp"

namespace vl {

void WindowsAudio::start(HostWindow window, const HostEditor& editor, uint32_t row,
                         std::shared_ptr<const VlSong> song, SongPlayer::Mode play_mode, uint32_t order) {
    // The empty primer tests false in start_primed, so that step is skipped.
    start_primed(window, editor, row, std::move(song), play_mode, order, {});
}

// Builds a run in a fixed order under state_mutex: end the old run, copy the song, start the
// player, run the primer, open the device paused, queue its blocks, then let it run. An exception
// from inside the try goes through stop() before it reaches the caller, so a failed start leaves
// no half-open device behind.
void WindowsAudio::start_primed(HostWindow window, const HostEditor& editor, uint32_t row,
                                std::shared_ptr<const VlSong> song, SongPlayer::Mode play_mode, uint32_t order,
                                const std::function<void()>& primer) {
    // The lambda captures by reference, so it must have finished by the time dispatch returns. It
    // passes song on as a copy because the body below still needs it when dispatch returns false.
    if (dispatch([&] { start_primed(window, editor, row, song, play_mode, order, primer); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // Has to come before the assignments below: stop() clears idle and ended, and run later it
    // would undo the new mode. It locks state_mutex again, which the recursive mutex allows.
    stop();
    {
        // read_channel_scopes reads these two under view_mutex alone, so state_mutex is not enough
        // here.
        std::lock_guard<std::mutex> view(view_mutex);
        overload_marks.fill(0);
        scope_valid = false;
    }
    blocks_rendered = 0;
    render_ms_total = render_ms_max = service_gap_ms_max = 0;
    last_service = last_post = 0;
    log("AUDIO START", "creating song snapshot");
    ended = false;
    outstanding_blocks = 0;
    mode = static_cast<uint32_t>(play_mode);
    idle = play_mode == SongPlayer::Mode::idle;
    audible_position = {};
    audible_display = idle_display();
    rendered_frames = 0;
    try {
        // Checked inside the try so that a missing song takes the same way out as a device
        // failure.
        if (!song) throw std::runtime_error("No song loaded");
        midi_scheduler.start();
        player.set_midi_receiver([this](const MidiMessage& m) { midi_scheduler.submit(m); });
        // Just the address is kept, to tell whether the editor still shows the song being played.
        // Playback itself reads the copy made on the next line, which sync_document brings up to
        // date.
        source_song = song.get();
        snapshot = std::make_shared<VlSong>(*song);
        editor_pattern = editor.current_pattern();
        // The lambda returns editor_pattern as it stands when called, so a later change made by
        // sync_document is seen without a restart.
        player.start(snapshot, [this] { return editor_pattern; }, play_mode, SongPosition{order, editor_pattern, row},
                     true);
        log("AUDIO START", "song engine ready");
        // Runs after player.start and before the first block is queued, so a volume or preview
        // note set here is in place when the first sound is made.
        if (primer) primer();
        error_text.clear();
        notify_window = window;
        update_pending = update_posted = false;
        error_pending = false;
        device = output_factory ? output_factory() : platform->default_output();
        if (!device) throw std::runtime_error("The output factory made no device");
        log("AUDIO START", "opening output device");
        // With threaded set, the device reports through the event, so completion_event must exist
        // by now. Otherwise it reports to the window, whose handle travels as an integer.
        if (threaded)
            device->open("", AudioOutput::Format{44100, 2}, completion_event->handle(), AudioOutput::callback_event);
        else
            device->open("", AudioOutput::Format{44100, 2}, reinterpret_cast<uintptr_t>(window),
                         AudioOutput::callback_window);
        // Held until all the first blocks are queued; without the pause the device could play
        // block 0 and run dry while the others are still being filled.
        device->pause();
        log("AUDIO OPEN", device->describe());
        block_count = device->block_count();
        block_frames = device->block_frames();
        // Refuses sizes the rest cannot work with: a count of 0, for one, would leave no blocks[0]
        // to read below.
        if (block_frames < 1 || block_frames > 65536 || block_count < 1 || block_count > 64)
            throw std::runtime_error("Invalid audio block geometry");
        blocks.assign(block_count, Buffer{});
        block_order.resize(block_count);
        for (uint32_t k = 0; k < block_count; ++k) {
            blocks[k].display = idle_display();
            block_order[k] = k;
            if (scope_capture) blocks[k].scope = std::make_shared<audio::ChannelScopeFrame>();
        }
        for (uint32_t k = 0; k < block_count; ++k) {
            device->prepare_block(k);
            // Every block is prepared, but queuing stops as soon as ended is set during this loop.
            if (!ended) queue(k);
        }
        log("AUDIO START", "initial PCM queued");
        // Block 0 is the first to be heard, so the display starts from it and not from the last
        // block queued.
        audible_position = blocks[0].position;
        audible_display = blocks[0].display;
        {
            std::lock_guard<std::mutex> live(live_mutex);
            // The first field is 0 when idle, 1 for mode 1 and 2 for any other mode. idle is
            // tested first, so it wins whatever number its mode has.
            position_stamp = {idle ? 0u : mode == 1 ? 1u : 2u, audible_position.order, audible_position.pattern,
                              audible_position.row, audible_display.tick, audible_display.speed};
        }
        // A threaded start needs no window timer. timer_window is set only once the timer has
        // started, so stop() never ends one that failed to start.
        if (!threaded && window) {
            if (!platform->start_midi_timer(window)) throw std::runtime_error("Cannot start MIDI output timer");
            timer_window = window;
        }
        device->restart();
        last_service = platform->now_ns();
        log("AUDIO START", "device running");
        if (completion_event) completion_event->signal();
    } catch (...) {
        stop();
        throw;
    }
}

// Takes the loudness value from a default OutputMeters, so the reading shown before any sound is
// defined in one place. stop() calls this with state_mutex held; view_mutex is added for
// scope_valid alone.
void WindowsAudio::reset_meters() {
    meters.peak[0] = meters.peak[1] = 0;
    meters.hold[0] = meters.hold[1] = 0;
    hold_timers[0] = hold_timers[1] = 0;
    meters.loudness = audio::OutputMeters{}.loudness;
    meters.loudness_valid = false;
    loudness.reset();
    std::lock_guard<std::mutex> view(view_mutex);
    scope_valid = false;
}

// Can be called with nothing playing: it then just clears state. While a device is open the order
// matters, since the MIDI scheduler and the status text both need it before it is moved away and
// closed.
void WindowsAudio::stop() {
    if (dispatch([this] { stop(); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    {
        // The live input state has its own lock, released before the timer, MIDI and device calls
        // that follow.
        std::lock_guard<std::mutex> live(live_mutex);
        live_enabled = false;
        live_route = LiveMidiRoute{};
        live_notes.fill(0);
        live_release.fill(0);
        route_installed = false;
        route_instrument = route_first_channel = 0;
        live_read = live_count = 0;
        live_cuts = 0;
        live_base_set = false;
        render_position = 0;
    }
    browser_note = false;
    if (timer_window) {
        platform->stop_midi_timer(timer_window);
        timer_window = nullptr;
    }
    try {
        // Played frames tell the scheduler how far the output has got; with no device, 0 stands
        // in.
        midi_scheduler.stop(device ? device->played_frames() : 0);
    } catch (...) {
        // A failing MIDI sink must not keep the stream running.
    }
    source_song = nullptr;
    player.stop();
    snapshot.reset();
    ended = idle = fading = false;
    outstanding_blocks = 0;
    audible_display = idle_display();
    reset_meters();
    if (device) {
        try {
            // Must be taken while the device member is still set, that is, before the move below.
            status_text = describe_output();
            log("AUDIO STATS", status_text);
        } catch (...) {
            // The description is only for the status line and the log.
        }
        // Moving the device into a local first leaves the member null even if close() throws, so
        // later calls see no device.
        AudioOutputPtr closing = std::move(device);
        closing->close();
    }
}

// Marks the running output as fading and leaves the device open, where stop() would close it. A
// second call during the fade returns early, so the fade is not started over. Without a device, or
// after the song has ended, there is nothing to fade and stop() runs at once.
void WindowsAudio::fade_stop() {
    if (dispatch([this] { fade_stop(); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (fading) return;
    if (!device || ended) {
        stop();
        return;
    }
    fading = true;
    fade_left = 882;
    browser_note = false;
    {
        // Clears less than stop() does: live_release, the route and render_position keep their
        // values until stop() runs.
        std::lock_guard<std::mutex> live(live_mutex);
        live_notes.fill(0);
        live_read = live_count = 0;
        live_cuts = 0;
        live_enabled = false;
        live_base_set = false;
    }
    try {
        midi_scheduler.stop(device->played_frames());
    } catch (...) {
        // As in stop(): the fade goes on without the MIDI device.
    }
    // The scheduler has been stopped but the player has not, so the player is cut off from it
    // here. start_primed connects the two again.
    player.set_midi_receiver({});
    if (completion_event) completion_event->signal();
}

// A preview on channel 0 replaces a browser sample sounding there. Clearing browser_note keeps
// release_browser_note from cutting the new note.
void WindowsAudio::play_previews(std::vector<HostPreview>& previews) {
    for (const HostPreview& p : previews) {
        if (p.channel == 0) browser_note = false;
        player.preview(p.channel, p.cell, p.flag_a, p.flag_b);
    }
}

void WindowsAudio::preview(HostWindow window, HostEditor& editor) {
    if (dispatch([&] { preview(window, editor); })) return;
    // Called before the lock is taken because it copies patterns and samples with state_mutex
    // released. Under a lock already held by this thread, the mutex would stay locked throughout.
    sync_document(editor);
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // A run that is fading or over is closed so that the notes get a fresh start below. Without
    // waiting previews it is left alone, so a speed or volume change does not cut a fade short.
    if ((fading || ended) && editor.has_previews()) stop();
    const std::shared_ptr<VlSong> song = editor.song();
    // The open device plays another song's copy; stopping it makes the preview start from the song
    // now in the editor.
    if (device && song.get() != source_song) stop();
    for (const HostPlaybackControl& c : editor.take_playback_controls()) {
        if (c.kind == 1) player.set_speed(c.value);
        else player.set_global_volume(c.value);
    }
    if (!editor.has_previews()) return;
    std::vector<HostPreview> previews = editor.take_previews();
    // An open device takes the notes into the running output. Otherwise an idle run is started
    // just to sound them.
    if (device) {
        play_previews(previews);
        return;
    }
    const uint32_t volume = editor.global_volume();
    // The volume is set in the primer, after player.start, so that the start cannot overwrite it.
    start_primed(window, editor, 0, song, SongPlayer::Mode::idle, 0, [&] {
        player.set_global_volume(volume);
        play_previews(previews);
    });
}

void WindowsAudio::preview_sample(HostWindow window, HostEditor& editor, uint32_t sample, uint32_t note,
                                  uint32_t channel) {
    if (dispatch([&] { preview_sample(window, editor, sample, note, channel); })) return;
    sync_document(editor);
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (fading || ended) stop();
    const std::shared_ptr<VlSong> song = editor.song();
    // Sample numbers count from 0: with 31 samples, 30 is the last one and 31 returns without a
    // sound.
    if (!song || sample >= song->samples.size()) return;
    if (device && song.get() != source_song) stop();
    if (channel == 0) browser_note = false;
    // Remembered for release_sample() without arguments, which has no other way to know the
    // channel.
    preview_channel = channel;
    if (device) {
        player.preview_sample(channel, sample, note);
        return;
    }
    const uint32_t volume = editor.global_volume();
    start_primed(window, editor, 0, song, SongPlayer::Mode::idle, 0, [&] {
        player.set_global_volume(volume);
        player.preview_sample(channel, sample, note);
    });
}

// Sounds a sample handed in directly instead of one picked by number from the song, on channel 0
// whether or not a device is already open.
void WindowsAudio::preview_browser_sample(HostWindow window, HostEditor& editor, const VlSample& sample,
                                          uint32_t note) {
    if (dispatch([&] { preview_browser_sample(window, editor, sample, note); })) return;
    sync_document(editor);
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (fading || ended) stop();
    const std::shared_ptr<VlSong> song = editor.song();
    if (device && song.get() != source_song) stop();
    preview_channel = 0;
    if (device) {
        player.preview_browser_sample(sample, note);
    } else {
        const uint32_t volume = editor.global_volume();
        start_primed(window, editor, 0, song, SongPlayer::Mode::idle, 0, [&] {
            player.set_global_volume(volume);
            player.preview_browser_sample(sample, note);
        });
    }
    // Set last because start_primed calls stop(), which clears it. Set any earlier, it would be
    // lost and release_browser_note would do nothing.
    browser_note = true;
}

// Ends a note by previewing another cell on its channel, with 254 as first byte for a cut and 255
// otherwise. browser_note is dropped for channel 0 even when no device is open.
void WindowsAudio::release_sample(uint32_t channel, bool flag_b, bool cut) {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (channel == 0) browser_note = false;
    if (!device) return;
    player.preview(channel, PatternCell{static_cast<uint8_t>(cut ? 254 : 255), 0, 255, 0, 0}, true, flag_b);
}

void WindowsAudio::release_sample() {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    release_sample(preview_channel, true, true);
}

// Acts only while the browser sample still owns channel 0, so a note previewed there since is left
// sounding.
void WindowsAudio::release_browser_note() {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (browser_note) release_sample(0, false, true);
}

// Playback is stopped before the field is written, so no run mixes the old and the new setting.
// The two setters below keep the same order.
void WindowsAudio::set_output_protection(bool on) {
    if (dispatch([&] { set_output_protection(on); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    stop();
    player.output_protection = on;
}

void WindowsAudio::set_boundary_declick(bool on) {
    if (dispatch([&] { set_boundary_declick(on); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    stop();
    player.boundary_declick = on;
}

void WindowsAudio::set_interpolation(audio::Interpolation interpolation) {
    if (dispatch([&] { set_interpolation(interpolation); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    stop();
    player.interpolation = interpolation;
}

void WindowsAudio::drain_midi() {
    if (dispatch([this] { drain_midi(); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // Played frames are passed, not rendered ones: queued blocks run ahead of the ear, and MIDI
    // has to keep time with what is heard.
    if (device) midi_scheduler.drain(device->played_frames());
}

void WindowsAudio::set_midi_receiver(std::function<void(const MidiMessage&)> sink) {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // Replaced under state_mutex, the lock drain_midi holds while the scheduler runs, so the sink
    // does not change in the middle of a drain.
    midi_scheduler.sink = std::move(sink);
}

void WindowsAudio::reset_midi_queue() {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    midi_scheduler.reset();
}

}  // namespace vl
