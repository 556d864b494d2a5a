/*
 * Carries MIDI between a MidiPort and the rest of the program. Incoming messages enter through
 * input_data, are checked and queued under input_mutex, and wait until poll_events takes them; a
 * receiver, if set, gets them at once. held_notes tracks the keys that are down, so an overflow, a
 * reset or a close can release them. Output goes to the port under output_mutex, which has to be
 * recursive because open_output and send_message call methods that lock it again. SysEx buffers
 * stay in pending_sysex until the port gives them up.
 */
#include "devices/windows_midi.hpp"

#include <stdexcept>
#include <utility>

namespace vl {
namespace {

MidiEvent make_event(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) {
    MidiEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.time = time;
    return e;  // the remaining fields keep their defaults: not routed, channel 255, tick 1, speed 6
}

}  // namespace

WindowsMidi::WindowsMidi() : WindowsMidi(system_midi_port()) {}

WindowsMidi::WindowsMidi(std::unique_ptr<MidiPort> p) : port(std::move(p)) {
    // Room is set aside up front so the input callback need not allocate. Recovery adds at most
    // one release for each bit of held_notes.
    events.reserve(poll_capacity);
    recovery_releases.reserve(held_notes.size());
}

// Two separate try blocks, so a failure on the input side does not keep the output from being
// closed. An exception leaving a destructor would end the program.
WindowsMidi::~WindowsMidi() {
    try {
        close_input();
    } catch (...) {
    }
    try {
        close_output();
    } catch (...) {
    }
}

// Never returns normally. input tells the port which side the code came from, and an empty text
// gets a general one.
void WindowsMidi::fail(uint32_t code, const std::string& what, bool input) {
    std::string text = port->error_text(code, input);
    if (text.empty()) text = "WinMM error";
    throw std::runtime_error(what + ": " + text);
}

void WindowsMidi::require_input(uint32_t code, const std::string& what) {
    if (code != 0) fail(code, what, true);
}

void WindowsMidi::require_output(uint32_t code, const std::string& what) {
    if (code != 0) fail(code, what, false);
}

// ---------------------------------------------------------------- input side

std::vector<MidiDevice> WindowsMidi::input_devices() {
    std::vector<MidiDevice> list;
    const uint32_t count = port->input_count();
    for (uint32_t id = 0; id < count; ++id) {
        MidiDevice d;
        d.id = id;
        // A single name that cannot be read makes the whole listing throw.
        require_input(port->input_name(id, d.name), "Enumerate MIDI input");
        list.push_back(std::move(d));
    }
    return list;
}

// Closes the old input before checking id, so a bad id leaves no input open. The queues are
// cleared while running is false, then the port is opened and started.
void WindowsMidi::open_input(uint32_t id, uintptr_t window) {
    close_input();
    if (id >= port->input_count()) throw std::runtime_error("MIDI input device is unavailable");
    {
        std::lock_guard lock(input_mutex);
        running = false;
        events.clear();
        recovery_releases.clear();
        held_notes.reset();
        overflowed_flag = false;
    }
    // Set before the port is opened, so the callback finds its window from the first message on;
    // taken back if opening fails.
    notify_window.store(window, std::memory_order_release);
    if (uint32_t code = port->open_input(id, *this); code != 0) {
        notify_window.store(0, std::memory_order_release);
        fail(code, "Open MIDI input", true);
    }
    input_id = id;
    input_is_open = true;
    {
        std::lock_guard lock(input_mutex);
        // Has to be true before start_input: accept_message drops whatever arrives while it is
        // false, and the first messages would be lost.
        running = true;
    }
    if (uint32_t code = port->start_input(); code != 0) {
        {
            std::lock_guard lock(input_mutex);
            running = false;
        }
        notify_window.store(0, std::memory_order_release);
        // Undoes the opening step by step. fail comes last because it throws, and it reports the
        // code of the failed start, not of the clean-up.
        port->stop_input();
        port->reset_input();
        port->close_input();
        input_is_open = false;
        fail(code, "Start MIDI input", true);
    }
}

void WindowsMidi::input_data(uint32_t message, uint32_t time) {
    // Queued before the window is notified, so a poll prompted by the notice finds the event.
    accept_message(message, time);
    // System messages are not queued, but the window still hears of them.
    if (uintptr_t window = notify_window.load(std::memory_order_acquire)) port->notify(window);
}

void WindowsMidi::accept_message(uint32_t message, uint32_t time) {
    // The status is in the lowest byte, followed by the two data bytes: 0x643C90 gives status
    // 0x90, data1 60 and data2 100.
    const uint8_t status = static_cast<uint8_t>(message);
    const uint8_t data1 = static_cast<uint8_t>(message >> 8);
    const uint8_t data2 = static_cast<uint8_t>(message >> 16);
    if (status < 0x80 || status > 0xEF || (data1 & 0x80) || (data2 & 0x80)) return;

    std::lock_guard lock(input_mutex);
    // After an overflow nothing more is accepted until poll_events clears the flag.
    if (!running || overflowed_flag) return;
    // One bit for each channel and note: status 0x91 with note 60 gives 1 * 128 + 60 = 188.
    const std::size_t key = static_cast<std::size_t>(status & 0x0F) * 128 + data1;
    const uint8_t kind = status & 0xF0;
    bool overflow = false;
    // The bit is set before the queue is checked, so a note-on that finds it full still gets a
    // release.
    if (kind == 0x90 && data2 != 0) {
        held_notes.set(key);
        overflow = events.size() >= queue_limit;
    } else if (events.size() >= queue_limit) {
        // The key's bit stays set when a note-off is lost here, and the recovery below sends the
        // release in its place.
        overflow = true;
    } else if (kind == 0x80 || kind == 0x90) {
        // Kind 0x90 gets this far only with data2 at 0, which MIDI defines as a note-off.
        held_notes.reset(key);
    }
    if (overflow) {
        overflowed_flag = true;
        queue_recovery_releases_locked(time);
        return;
    }
    MidiEvent e = make_event(status, data1, data2, time);
    // Runs with input_mutex held, so a slow receiver holds up both the callback and poll_events.
    if (receiver) receiver(e);
    events.push_back(e);
}

// The caller must hold input_mutex. Each bit is turned back into a note-off: 188 gives status 0x81
// and note 60. Clearing the set at the end keeps a key from being released twice.
void WindowsMidi::queue_recovery_releases_locked(uint32_t time) {
    for (std::size_t bit = 0; bit < held_notes.size(); ++bit) {
        if (!held_notes.test(bit)) continue;
        MidiEvent e = make_event(static_cast<uint8_t>(0x80 | (bit / 128)), static_cast<uint8_t>(bit % 128), 0, time);
        if (receiver) receiver(e);
        recovery_releases.push_back(e);
    }
    held_notes.reset();
}

std::vector<MidiEvent> WindowsMidi::poll_events() {
    std::vector<MidiEvent> fresh;
    fresh.reserve(poll_capacity);  // allocated outside the lock; the callback never grows the queue
    std::lock_guard lock(input_mutex);
    // Leaves events empty but with the reserved room of fresh.
    std::swap(fresh, events);
    // The releases go after the ordinary events, so no note-off comes ahead of its note-on.
    fresh.insert(fresh.end(), recovery_releases.begin(), recovery_releases.end());
    recovery_releases.clear();
    overflowed_flag = false;
    return fresh;
}

void WindowsMidi::stop_input() {
    if (!input_is_open) return;
    {
        std::lock_guard lock(input_mutex);
        // Cleared before the port is stopped, so messages still coming in during the stop are
        // refused.
        running = false;
    }
    port->stop_input();
}

void WindowsMidi::reset_input() {
    if (!input_is_open) return;
    bool was_running;
    {
        std::lock_guard lock(input_mutex);
        // Remembered because stop_input clears running, and an input that was already stopped must
        // stay stopped.
        was_running = running;
    }
    stop_input();
    port->reset_input();
    {
        std::lock_guard lock(input_mutex);
        queue_recovery_releases_locked(0);
        events.insert(events.end(), recovery_releases.begin(), recovery_releases.end());
        recovery_releases.clear();
        running = was_running;
    }
    if (was_running) {
        if (uint32_t code = port->start_input(); code != 0) {
            // The error text is taken before close_input, which may change the port's state.
            std::string text = port->error_text(code, true);
            close_input();
            throw std::runtime_error("Restart MIDI input: " + (text.empty() ? std::string("WinMM error") : text));
        }
    }
}

// Also works when no input is open. Keys still down are released into recovery_releases, where the
// next poll_events finds them; a second close adds none, since held_notes is empty by then.
void WindowsMidi::close_input() {
    notify_window.store(0, std::memory_order_release);
    if (input_is_open) {
        stop_input();
        port->reset_input();
        port->close_input();
        input_is_open = false;
    }
    std::lock_guard lock(input_mutex);
    running = false;
    queue_recovery_releases_locked(0);
}

bool WindowsMidi::overflowed() {
    std::lock_guard lock(input_mutex);
    return overflowed_flag;
}

// --------------------------------------------------------------- output side

std::vector<MidiDevice> WindowsMidi::output_devices() {
    std::lock_guard lock(output_mutex);
    std::vector<MidiDevice> list;
    const uint32_t count = port->output_count();
    for (uint32_t id = 0; id < count; ++id) {
        MidiDevice d;
        d.id = id;
        require_output(port->output_name(id, d.name), "Enumerate MIDI output");
        list.push_back(std::move(d));
    }
    return list;
}

void WindowsMidi::open_output(uint32_t id) {
    std::lock_guard lock(output_mutex);
    // The old output is closed before id is checked, so a refused id leaves no output open.
    close_output();
    const uint32_t count = port->output_count();
    // The mapper is not an index and cannot be tested against count; it just needs at least one
    // device.
    if (id == midi_mapper) {
        if (count == 0) throw std::runtime_error("No MIDI output device");
    } else if (id >= count) {
        throw std::runtime_error("MIDI output device is unavailable");
    }
    require_output(port->open_output(id), "Open MIDI output");
    output_id = id;
    output_is_open = true;
}

void WindowsMidi::close_output() {
    std::lock_guard lock(output_mutex);
    if (!output_is_open) return;
    // The reset makes the device hand back the SysEx buffers it still holds, so they can be
    // unprepared below.
    port->reset_output();
    while (!pending_sysex.empty()) {
        // If this throws, the buffer stays in the list and the output stays marked open, so a
        // later close can try again.
        require_output(port->unprepare_sysex(*pending_sysex.front().header), "Release MIDI SysEx buffer");
        pending_sysex.pop_front();
    }
    port->close_output();
    output_is_open = false;
}

void WindowsMidi::reset_output() {
    std::lock_guard lock(output_mutex);
    if (output_is_open) require_output(port->reset_output(), "Reset MIDI output");
}

bool WindowsMidi::output_open() {
    std::lock_guard lock(output_mutex);
    return output_is_open;
}

std::size_t WindowsMidi::pending_sysex_count() {
    std::lock_guard lock(output_mutex);
    return pending_sysex.size();
}

void WindowsMidi::send_short(uint8_t status, uint8_t data1, uint8_t data2) {
    std::lock_guard lock(output_mutex);
    // 0xF0 is left out because SysEx has no fixed length and goes through send_message.
    const bool status_ok = (status >= 0x80 && status <= 0xEF) || status >= 0xF1;
    if (!status_ok || data1 >= 0x80 || data2 >= 0x80) throw std::runtime_error("Invalid MIDI short message");
    if (!output_is_open) throw std::runtime_error("MIDI output device is closed");
    require_output(port->send_short(status | uint32_t{data1} << 8 | uint32_t{data2} << 16),
                   "Send MIDI short message");
}

// Tries to unprepare each buffer and drops those the port lets go. It does not lock, so the caller
// must hold output_mutex. Finished buffers wait here until the next SysEx or the close.
void WindowsMidi::release_finished_sysex() {
    for (auto it = pending_sysex.begin(); it != pending_sysex.end();) {
        if (port->unprepare_sysex(*it->header) == 0) {
            it = pending_sysex.erase(it);
        } else {
            ++it;  // the device still plays it
        }
    }
}

void WindowsMidi::send_message(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(output_mutex);
    if (bytes.empty()) throw std::runtime_error("Empty MIDI message");
    if (!output_is_open) throw std::runtime_error("MIDI output device is closed");
    const uint8_t status = bytes[0];
    if (status < 0x80) throw std::runtime_error("Invalid MIDI status byte");
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        // Only the last byte of a SysEx may have its top bit set; further down it must turn out to
        // be 0xF7.
        const bool sysex_end = status == 0xF0 && i + 1 == bytes.size();
        if (bytes[i] >= 0x80 && !sysex_end) throw std::runtime_error("Invalid MIDI data byte");
    }
    if (status <= 0xEF) {
        // Statuses 0xC0 to 0xDF take one data byte, the other channel messages two: C0 05 passes,
        // 90 3C is refused.
        const bool two = status >= 0xC0 && status <= 0xDF;
        if (bytes.size() != (two ? 2u : 3u)) throw std::runtime_error("Invalid MIDI channel message length");
        send_short(status, bytes[1], two ? 0 : bytes[2]);
        return;
    }
    if (status != 0xF0) {
        if (bytes.size() > 3) throw std::runtime_error("Invalid MIDI short message length");
        // Absent data bytes are sent as 0, so F8 alone goes out as F8 00 00.
        send_short(status, bytes.size() > 1 ? bytes[1] : 0, bytes.size() > 2 ? bytes[2] : 0);
        return;
    }
    if (bytes.size() < 2 || bytes.back() != 0xF7) throw std::runtime_error("Incomplete MIDI SysEx message");
    release_finished_sysex();
    // Stored before it is prepared: the port gets the stored bytes, not the caller's, because the
    // device may read them after this call has returned.
    pending_sysex.push_back(PendingSysEx{bytes, nullptr});
    PendingSysEx& entry = pending_sysex.back();
    if (uint32_t code = port->prepare_sysex(entry.bytes, entry.header); code != 0) {
        pending_sysex.pop_back();
        fail(code, "Prepare MIDI SysEx", false);
    }
    if (uint32_t code = port->send_sysex(*entry.header); code != 0) {
        // Unprepared before its memory is freed. The result is ignored so that the error reported
        // is that of the send.
        port->unprepare_sysex(*entry.header);
        pending_sysex.pop_back();
        fail(code, "Send MIDI SysEx", false);
    }
}

// One lock covers both the check and the send, so the output cannot be closed in between. A closed
// output returns false, but a malformed message to an open one still throws.
bool WindowsMidi::send_if_open(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(output_mutex);
    if (!output_is_open) return false;
    send_message(bytes);
    return true;
}

}  // namespace vl
