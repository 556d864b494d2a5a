// Live MIDI: keys of a MIDI keyboard become notes on free tracker channels,
// played at the output frame that matches the moment they were struck.
#include <algorithm>

#include "devices/windows_audio.hpp"

namespace vl {

// Turns incoming MIDI events into commands stamped with an output frame and plays them on the
// mixing side. An event picks or releases a channel and enters a 512-entry ring under live_mutex;
// the block pipeline later drains the commands that are due into the player. Clearing the ring
// leaves a mask of channels to cut, which the next drain applies first. The route's instrument and
// first channel can change as keys and program changes arrive, so installing a new route takes
// care to keep them.
void WindowsAudio::submit_live_midi(MidiEvent& event) {
    std::lock_guard<std::mutex> lock(live_mutex);
    if (!live_enabled) return;
    // A full ring is emptied and its channels are marked for cutting; the current event then goes
    // on into the empty ring.
    if (live_count == 512) {
        clear_live_commands();
        if (completion_event) completion_event->signal();
    }
    LiveMidiRoute& r = live_route;
    const uint32_t kind = event.status & 0xF0u;
    const uint32_t key = event.data1 & 0x7Fu;
    LiveCommand command;
    if (kind == 0xC0) {
        // A program change emits no command; it alters the instrument for later notes. With flag
        // 0x10 the numbers shift up by one, so program 99 becomes 100 and is ignored.
        uint32_t p = event.data1 + ((r.midi_flags & 0x10) ? 1u : 0u);
        if (p > 99) return;
        if (r.mode != 1 && p == 0) p = 1;
        r.instrument = p;
        return;
    }
    // In MIDI a note-on with velocity 0 is a release.
    if (kind == 0x80 || (kind == 0x90 && event.data2 == 0)) {
        // live_notes holds the channel plus one, 0 meaning no note. A key whose channel was taken
        // over or cleared therefore has nothing to release.
        const uint32_t c = live_notes[key];
        live_notes[key] = 0;
        if (c == 0) return;
        event.routed = true;
        event.channel = c - 1;
        command.channel = c - 1;
        // Chosen by what was stored when the key was struck, so a route change in between doesn't
        // alter how the note ends.
        command.cell = PatternCell{static_cast<uint8_t>(live_release[key] ? 255 : 254), 0, 255, 0, 0};
    } else if (kind == 0x90) {
        if (!r.enabled || r.mode == 0) return;
        uint32_t note;
        uint32_t volume = 255;
        if (r.mode == 2) {
            if (key > 119) return;
            note = key;
        } else {
            // The low byte is a signed base: key 64 with base 48 gives 52, while key 60 with base
            // 0xF4 (-12) gives -12 and is dropped.
            const int32_t n = static_cast<int32_t>(key) + static_cast<int8_t>(r.note_base & 0xFF) - 60;
            if (n < 0 || n > 119) return;
            note = static_cast<uint32_t>(n);
            const uint32_t product = uint32_t{event.data2} * r.velocity_amp * 331;
            // Velocity 100 at amp 100 gives 3,310,000 / 65536 = 50; velocity 127 gives 4,203,700,
            // above the limit, so 64.
            const uint32_t v = product > 4'194'303 ? 64 : product / 65536;
            if (r.mode == 1) {
                if (note == 0) return;
                volume = (r.midi_flags & 0x40) ? v : (r.edit_mask & 2) ? (r.volume & 0xFF) : 255;
            } else {
                volume = v;
            }
        }
        const uint32_t first = std::min<uint32_t>(r.first_channel, 63);
        const uint32_t last = std::min<uint32_t>(r.last_channel, 64);
        std::array<uint8_t, 128> occupied;
        // Keys held here take precedence; the route's seed fills in the others.
        for (uint32_t k = 0; k < 128; ++k) occupied[k] = live_notes[k] ? live_notes[k] : r.seed[k];
        // Used when the search finds no free channel: the first one is then taken over. Numbers
        // here are one-based, so a first_channel of 0 starts at 1.
        uint32_t chosen = first + 1;
        for (uint32_t c = first + 1; c <= last; ++c) {
            if (std::find(occupied.begin(), occupied.end(), c) == occupied.end()) {
                chosen = c;
                break;
            }
        }
        // The earlier holder forgets the channel, or its release would end the new note.
        for (uint8_t& k : live_notes)
            if (k == chosen) k = 0;
        live_notes[key] = static_cast<uint8_t>(chosen);
        event.routed = true;
        event.channel = chosen - 1;
        uint32_t instrument = std::min<uint32_t>(r.instrument, 99);
        if (instrument == 0) instrument = 1;
        command.sample = instrument - 1;
        command.channel = chosen - 1;
        command.flag_b = r.flag_b;
        if (r.mode == 2) {
            live_release[key] = 0;
            command.sample_preview = true;
            command.cell = PatternCell{static_cast<uint8_t>(note), static_cast<uint8_t>(r.instrument), 255, 0, 0};
        } else {
            live_release[key] = r.note_off ? 1 : 0;
            const uint32_t cell_instrument = (r.mode == 1 && !(r.edit_mask & 1)) ? 0 : r.instrument;
            command.cell = PatternCell{static_cast<uint8_t>(note), static_cast<uint8_t>(cell_instrument),
                                       static_cast<uint8_t>(volume), 0, 0};
        }
        // The one-based number is the zero-based index of the next channel, so after channel 1 the
        // search starts at 2. After channel 64 the start stays put.
        if (r.follow && chosen - 1 <= 62) r.first_channel = chosen;
    } else {
        return;
    }
    uint64_t elapsed = 0;
    // The signed 32-bit difference keeps the order right when the millisecond counter wraps. An
    // event older than the base sets a new base at the current render position.
    if (live_base_set && static_cast<int32_t>(event.time - live_base_ms) >= 0) {
        elapsed = event.time - live_base_ms;
    } else {
        live_base_ms = event.time;
        live_base_frame = render_position;
        live_base_set = true;
    }
    event.mode = position_stamp[0];
    event.order = position_stamp[1];
    event.pattern = position_stamp[2];
    event.row = position_stamp[3];
    event.tick = position_stamp[4];
    event.speed = position_stamp[5];
    // 10 ms after a base at frame 1000 gives 1000 + 441 = 1441; if mixing has reached 1536, the
    // note goes there.
    command.frame = std::max(live_base_frame + elapsed * 44100 / 1000, render_position);
    live_ring[(live_read + live_count) % 512] = command;
    ++live_count;
    if (completion_event) completion_event->signal();
}

// The caller holds live_mutex. The player isn't touched here; the cuts wait in live_cuts for the
// next drain.
void WindowsAudio::clear_live_commands() {
    for (uint8_t& c : live_notes) {
        if (c != 0) live_cuts |= uint64_t{1} << ((c - 1) % 64);
        c = 0;
    }
    // Needed besides the held keys: a queued release has already cleared its key, and dropping it
    // without a cut would leave that note sounding.
    for (uint32_t k = 0; k < live_count; ++k) {
        const LiveCommand& command = live_ring[(live_read + k) % 512];
        if (command.channel <= 63) live_cuts |= uint64_t{1} << command.channel;
    }
    live_read = live_count = 0;
    live_base_set = false;
}

void WindowsAudio::reset_live_midi() {
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        clear_live_commands();
    }
    if (completion_event) completion_event->signal();
}

std::vector<WindowsAudio::LiveCommand> WindowsAudio::queued_live_commands() const {
    std::lock_guard<std::mutex> lock(live_mutex);
    std::vector<LiveCommand> out;
    for (uint32_t k = 0; k < live_count; ++k) out.push_back(live_ring[(live_read + k) % 512]);
    return out;
}

// Runs under state_mutex, which guards the player and live_due. Commands are copied out first, so
// live_mutex isn't held while the player works.
void WindowsAudio::drain_live_midi(uint64_t now) {
    uint64_t cuts;
    uint32_t due = 0;
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        cuts = live_cuts;
        live_cuts = 0;
        while (live_count > 0 && live_ring[live_read].frame <= now) {
            live_due[due++] = live_ring[live_read];
            live_read = (live_read + 1) % 512;
            --live_count;
        }
    }
    if (cuts == 0 && due == 0) return;
    player.set_midi_time(now);
    // Cuts go before the due commands, so a note struck after a clear isn't silenced by it.
    for (uint32_t c = 0; c < 64; ++c)
        if (cuts & (uint64_t{1} << c)) player.preview(c, PatternCell{254, 0, 255, 0, 0}, true, false);
    for (uint32_t k = 0; k < due; ++k) {
        const LiveCommand& command = live_due[k];
        if (command.sample_preview) player.preview_sample(command.channel, command.sample, command.cell[0]);
        else player.preview(command.channel, command.cell, true, command.flag_b);
    }
}

void WindowsAudio::configure_live_midi(HostWindow window, HostEditor& editor, const LiveMidiRoute& route) {
    if (dispatch([&] { configure_live_midi(window, editor, route); })) return;
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // Opens idle playback so that keys can sound without a song running. A pending error prevents
    // reopening.
    if (route.enabled && !device && !error_pending)
        start_primed(window, editor, 0, editor.song(), SongPlayer::Mode::idle, 0, {});
    // Taken after the start, since live_mutex is not recursive and comes after state_mutex in the
    // lock order.
    std::lock_guard<std::mutex> live(live_mutex);
    const uint32_t instrument = live_route.instrument;
    const uint32_t first_channel = live_route.first_channel;
    live_route = route;
    if (route_installed) {
        // Keeps a program change made from the keyboard: if the shell sent 5 and the keyboard
        // chose 8, another route with 5 keeps 8, but one with 6 switches to 6.
        if (route.instrument == route_instrument) live_route.instrument = instrument;
        if (route.first_channel == route_first_channel && route.follow) live_route.first_channel = first_channel;
    }
    route_instrument = route.instrument;
    route_first_channel = route.first_channel;
    route_installed = true;
    live_enabled = device && !fading && !ended;
}

}  // namespace vl
