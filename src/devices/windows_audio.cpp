// The playback host as a whole: construction, dispatch onto the audio thread,
// the audio thread's loop and the block pipeline.
#include "devices/windows_audio.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace vl {

// Runs playback by keeping a small set of PCM blocks circulating between the player and the output
// device. In threaded mode callers hand operations to the audio thread through a task queue and
// wait; the thread runs them, then does a service pass that drains live MIDI, refills finished
// blocks and may post an update message to the window. Without the thread, the caller's done() or
// poll_completed() drives the refilling. Playback state is guarded by state_mutex, and a copy
// under view_mutex serves paints while that lock is busy.
SongPlayer::Display idle_display() {
    SongPlayer::Display d{};
    d.speed = 6;
    d.tempo = 125;
    d.global_volume = 128;
    d.tick = 1;
    return d;
}

// With the device open, a gap of 32,999,999 ns is still too short and 33,000,000 ns passes. With
// it closed the time is not looked at, so the final update goes out at once.
bool update_due(bool pending, bool have_window, bool posted, bool device_open, int64_t now, int64_t last) {
    return pending && have_window && !posted && (!device_open || now - last > 32'999'999);
}

double fade_gain(uint32_t left) {
    const double g = left / 881.0;
    return g * g * (3 - 2 * g);
}

WindowsAudio::WindowsAudio(bool threaded_mode) : WindowsAudio(threaded_mode, system_host_platform()) {}

WindowsAudio::WindowsAudio(bool threaded_mode, std::shared_ptr<HostPlatform> host_platform)
    : platform(std::move(host_platform)), threaded(threaded_mode), audible_display(idle_display()) {
    platform->initialize_log();
    // Filled before the thread exists, so read_view() has valid values from the start and no lock
    // is needed here.
    fill_view(published_view);
    // Unthreaded, there is no event and no worker; dispatch() then returns false and operations
    // run on the caller.
    if (!threaded) return;
    completion_event = platform->create_event();
    if (!completion_event) throw std::runtime_error("Cannot create audio completion event");
    try {
        worker = std::thread([this] { work(); });
    } catch (...) {
        completion_event.reset();
        throw;
    }
}

WindowsAudio::~WindowsAudio() {
    try {
        stop();
    } catch (...) {
        // Destruction goes on: the thread must be joined whatever the device did.
    }
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex);
        exit_requested = true;
        // Wakes the worker from its wait so that it sees exit_requested now and not after the
        // timeout.
        if (completion_event) completion_event->signal();
    }
    // Joined with state_mutex released, because the worker needs that mutex to read
    // exit_requested.
    if (worker.joinable()) worker.join();
    // A task can remain only when a caller raced the destructor, which the
    // owner never does (the shell's host lives until the static destructors).
    tasks.clear();
    // Destroyed after the join, since the worker waits on this event until it leaves its loop.
    completion_event.reset();
}

void WindowsAudio::log(const char* tag, const std::string& text) { platform->log(tag, text); }

// Returns false when the caller should run the operation itself: no audio thread, or already on
// it. This lets an operation pass itself in, as describe_output() does: on the audio thread the
// nested call gets false and goes on to the real body. True means it has finished; its exception
// is rethrown here.
bool WindowsAudio::dispatch(const std::function<void()>& operation) {
    if (!threaded || std::this_thread::get_id() == worker_id.load()) return false;
    // The result slot: completion and the exception the operation threw. The
    // caller moves the exception out before it rethrows, so the slot that the
    // audio thread releases later no longer shares the exception object.
    struct Slot {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
    };
    // Shared ownership, because the audio thread may still be notifying or unlocking the slot when
    // the caller has woken and returned.
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard<std::mutex> lock(task_mutex);
        // The operation is captured by reference, which holds because the caller stays blocked
        // below until done is set.
        tasks.emplace_back([this, slot, &operation] {
            std::exception_ptr error;
            try {
                operation();
            } catch (...) {
                // Kept for the caller; an exception escaping the task would leave work() and end
                // the program.
                error = std::current_exception();
            }
            {
                // The caller's next paint shows what the operation did.
                std::lock_guard<std::recursive_mutex> state(state_mutex);
                publish_view();
            }
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->error = std::move(error);
            slot->done = true;
            slot->finished.notify_one();
        });
    }
    completion_event->signal();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(slot->mutex);
        // The predicate covers a task that finishes before the wait begins, as well as spurious
        // wakeups.
        slot->finished.wait(lock, [&] { return slot->done; });
        error = std::move(slot->error);
    }
    if (error) std::rethrow_exception(error);
    return true;
}

// ---- the audio thread ----------------------------------------------------------

void WindowsAudio::work() {
    worker_id.store(std::this_thread::get_id());
    platform->enter_audio_thread();
    for (;;) {
        bool open;
        {
            std::lock_guard<std::recursive_mutex> lock(state_mutex);
            open = device != nullptr;
        }
        // Waits more briefly while a device is open, so finished blocks are noticed even without a
        // signal. The result goes to service_pass(), which turns a failed wait into an audio
        // error.
        const HostEvent::Wait wait = completion_event->wait(open ? 5 : 100);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(task_mutex);
                if (tasks.empty()) break;
                // One task is taken at a time and task_mutex is released before it runs, so other
                // threads can queue more meanwhile and the task may take state_mutex.
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        std::lock_guard<std::recursive_mutex> lock(state_mutex);
        // Tested after the queue is emptied, so callers already waiting in dispatch() are answered
        // before the thread ends.
        if (exit_requested) break;
        if (!device) continue;
        service_pass(wait);
    }
    platform->leave_audio_thread();
}

void WindowsAudio::service_pass(HostEvent::Wait wait) {
    const int64_t now = platform->now_ns();
    // Zero means no earlier pass to measure from. Otherwise nanoseconds become milliseconds: a gap
    // of 7,000,000 gives 7.0.
    if (last_service != 0)
        service_gap_ms_max = std::max(service_gap_ms_max, static_cast<double>(now - last_service) / 1e6);
    last_service = now;
    try {
        if (wait == HostEvent::Wait::failed) throw std::runtime_error("Audio completion wait failed");
        drain_live_midi(rendered_frames);
        // refill_completed() stands first in the || so that it runs even when an update is already
        // pending. The device is tested again on the next line because a refill can stop playback.
        if (device) update_pending = refill_completed() || update_pending;
        if (device) midi_scheduler.drain(device->played_frames());
    } catch (const std::exception& e) {
        log("AUDIO ERROR", e.what());
        error_text = e.what();
        // take_update() reads an empty text as no error, so a message is put in to make the
        // failure reach the caller.
        if (error_text.empty()) error_text = "Audio error";
        try {
            stop();
        } catch (const std::exception&) {
            // The stop of a failing device is as complete as it can be.
        }
        error_pending = true;
        update_pending = true;
    }
    // Read anew, since mixing blocks may have taken a good part of the posting interval.
    const int64_t t = platform->now_ns();
    if (update_due(update_pending, notify_window != nullptr, update_posted, device != nullptr, t, last_post)) {
        // Stays true until take_update() clears it, so at most one message is outstanding. If the
        // post fails, last_post is unchanged and the next pass tries again.
        update_posted = platform->post_update(notify_window);
        if (update_posted) last_post = t;
    }
    publish_view();
}

// Callers hold state_mutex, apart from the constructor, where no other thread exists yet. A caller
// filling published_view also holds view_mutex once the thread runs.
void WindowsAudio::fill_view(View& view) const {
    view.device_open = device != nullptr;
    view.play_mode = play_mode_locked();
    view.audible = audible_position;
    view.display = audible_display;
    std::memcpy(view.scope_rings, scope_rings, sizeof scope_rings);
    view.meter_sequence = meter_sequence;
    view.meters = meters;
}

void WindowsAudio::publish_view() {
    std::lock_guard<std::mutex> lock(view_mutex);
    fill_view(published_view);
}

void WindowsAudio::read_view(View& view) const {
    // Tries the lock without blocking. The mutex is recursive, so a thread that already owns it
    // also gets the current values.
    std::unique_lock<std::recursive_mutex> state(state_mutex, std::try_to_lock);
    if (state.owns_lock()) {
        fill_view(view);
        return;
    }
    std::lock_guard<std::mutex> lock(view_mutex);
    view = published_view;
}

// ---- the block pipeline ----------------------------------------------------------

void WindowsAudio::queue(uint32_t index) {
    if (ended) return;
    const int64_t t0 = platform->now_ns();
    int16_t* pcm = device->block_pcm(index);
    Buffer& block = blocks[index];
    // refill_completed() sorts the blocks by this frame to find their playing order.
    block.start_frame = rendered_frames;
    uint32_t d = 0;
    while (d < block_frames) {
        const uint64_t f = rendered_frames + d;
        drain_live_midi(f);
        uint32_t n;
        bool live;
        {
            std::lock_guard<std::mutex> lock(live_mutex);
            n = std::min<uint32_t>(block_frames - d, 128);
            if (live_count > 0) {
                const uint64_t t = live_ring[live_read].frame;
                // Ends the piece where the next live command is due: with f = 1000 and a command
                // at 1050, n falls from 128 to 50 and the command is drained at the start of the
                // following piece.
                if (t > f) n = static_cast<uint32_t>(std::min<uint64_t>(n, t - f));
            }
            live = idle || live_enabled || live_count > 0;
        }
        // While live notes can arrive the player mixes nothing beyond this
        // piece, so a note given before the next one starts on its own frame;
        // a song without them keeps the pieces of its export.
        player.mix_to_request = live;
        player.set_midi_time_origin(f);
        const SongPosition p = player.render(pcm + 2 * uint64_t{d}, n);
        // The block carries the position of its first piece, which complete() later shows as the
        // audible one.
        if (d == 0) block.position = p;
        const uint32_t premixed = player.engine ? player.engine->pending_frames : 0;
        {
            std::lock_guard<std::mutex> lock(live_mutex);
            d += n;
            // Frames the engine has mixed ahead count as rendered, so submit_live_midi() schedules
            // no note inside them. It reads this value on another thread, hence live_mutex.
            render_position = rendered_frames + d + premixed;
        }
    }
    rendered_frames += block_frames;
    block.display = player.display();
    ended = !player.playing();
    const audio::ChannelScopeFrame* frame = scope_capture && block.scope ? player.channel_scopes() : nullptr;
    if (frame) {
        *block.scope = *frame;
        block.scope_valid = true;
    } else {
        block.scope_valid = false;
    }
    if (fading) {
        for (uint32_t i = 0; i < block_frames; ++i) {
            // Decremented before use: armed at 882, the first frame gets 881 and full gain. With
            // 512-frame blocks 370 remain after the first block, and the second reaches 0 and is
            // silent from there on.
            if (fade_left > 0) --fade_left;
            const double gain = fade_gain(fade_left);
            for (int c = 0; c < 2; ++c) {
                int16_t& s = pcm[2 * i + c];
                s = static_cast<int16_t>(s * gain);
            }
        }
        // Replaces the player's own verdict: a fading host ends when the ramp is used up, even if
        // the song ended earlier.
        ended = fade_left == 0;
        block.display = idle_display();
    }
    if (swap_channels)
        for (uint32_t i = 0; i < block_frames; ++i) std::swap(pcm[2 * i], pcm[2 * i + 1]);
    block.end = ended;
    device->set_draining(ended);
    const double ms = static_cast<double>(platform->now_ns() - t0) / 1e6;
    blocks_rendered += 1;
    render_ms_total += ms;
    render_ms_max = std::max(render_ms_max, ms);
    device->submit_block(index);
    outstanding_blocks += 1;
}

// Takes back one finished block and normally refills it at once. False means nothing was done:
// another device's handle, an unknown token or a block still playing.
bool WindowsAudio::complete(uint64_t handle, int64_t token) {
    if (!device || handle != device->handle()) return false;
    const int32_t index = device->block_index(static_cast<uintptr_t>(token));
    if (index < 0 || static_cast<uint32_t>(index) >= blocks.size() || !device->block_done(index)) return false;
    device->complete_block(index);
    const Buffer& block = blocks[index];
    // The samples must be measured before queue() below overwrites the same memory.
    measure(device->block_pcm(index), block);
    audible_position = block.position;
    audible_display = block.display;
    if (outstanding_blocks > 0) --outstanding_blocks;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        // Stamped onto incoming MIDI events by submit_live_midi(). Entry 0 is left alone here.
        position_stamp[1] = block.position.order;
        position_stamp[2] = block.position.pattern;
        position_stamp[3] = block.position.row;
        position_stamp[4] = block.display.tick;
        position_stamp[5] = block.display.speed;
    }
    if (block.end) {
        stop();
        return true;
    }
    // Rendering has ended but this was not the closing block, so it is not refilled; playback
    // stops once no block is outstanding.
    if (ended) {
        if (outstanding_blocks == 0) stop();
        return true;
    }
    try {
        queue(index);
    } catch (...) {
        stop();
        throw;
    }
    return true;
}

bool WindowsAudio::refill_completed() {
    if (!device) return false;
    std::sort(block_order.begin(), block_order.end(),
              [this](uint32_t a, uint32_t b) { return blocks[a].start_frame < blocks[b].start_frame; });
    // A device plays its blocks in order, and may finish more of them while it
    // is asked. Asked newest first, a block seen done has every older one done
    // already, so what completes is always the oldest blocks, oldest first.
    uint64_t done = 0;
    for (size_t k = block_order.size(); k-- > 0;)
        if (device->block_done(block_order[k])) done |= uint64_t{1} << k;
    bool any = false;
    for (size_t k = 0; k < block_order.size(); ++k) {
        // Completing a block may have stopped playback and closed the device.
        if (!device) break;
        const uint32_t index = block_order[k];
        if (done >> k & 1) any = complete(device->handle(), static_cast<int64_t>(device->token(index))) || any;
    }
    return any;
}

bool WindowsAudio::take_update() {
    // Allows the next update message to be posted. A stored error is thrown once, and
    // update_pending then stays set for the following call.
    update_posted = false;
    if (!error_text.empty()) {
        std::string text = std::move(error_text);
        error_text.clear();
        throw std::runtime_error(text);
    }
    const bool pending = update_pending;
    update_pending = false;
    return pending;
}

bool WindowsAudio::done(uint64_t handle, int64_t token, const HostEditor& editor) {
    sync_document(editor);
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // With the audio thread running, the message is just a notice and its handle and token go
    // unused; otherwise this call does the refilling.
    return threaded ? take_update() : complete(handle, token);
}

bool WindowsAudio::poll_completed(const HostEditor& editor) {
    sync_document(editor);
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (threaded) return take_update();
    return device ? refill_completed() : false;
}

std::string WindowsAudio::describe_output() {
    std::string result;
    if (dispatch([&] { result = describe_output(); })) return result;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (!device) return status_text;
    char text[256];
    std::snprintf(text, sizeof text, "; render avg %.2f / max %.2f ms per block (%u frames); max service gap %.2f ms",
                  blocks_rendered ? render_ms_total / static_cast<double>(blocks_rendered) : 0.0, render_ms_max,
                  block_frames, service_gap_ms_max);
    return device->describe() + text;
}

uint64_t WindowsAudio::audible_samples() {
    // Taken under the lock although nothing in the program calls this: the
    // device may be closed by the audio thread at any moment.
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    return device ? device->played_frames() : 0;
}

bool WindowsAudio::has_voices() const {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    return device && !fading && player.has_voices();
}

bool WindowsAudio::playing() const {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    return device && !idle && !fading;
}

uint32_t WindowsAudio::play_mode() const {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    return play_mode_locked();
}

// The caller holds state_mutex. Idle or fading output reports 0 though the device is open.
uint32_t WindowsAudio::play_mode_locked() const {
    if (!(device && !idle && !fading)) return 0;
    return mode == 1 ? 1 : 2;
}

void WindowsAudio::use_output_factory(OutputFactory factory) {
    // Called before the lock is taken, because a dispatched operation must not be waited for with
    // state_mutex held.
    stop();
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    output_factory = std::move(factory);
}

}  // namespace vl
