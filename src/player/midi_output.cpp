/*
 * Cuts single bytes into whole MIDI messages, and releases stamped messages once playback reaches
 * their time. Bytes enter through accept(), which leaves a finished message in `bytes`; the owner
 * must take it and call reset() before the next byte, or a finished SysEx would go on growing.
 * Submitted messages wait in a map ordered by time and sequence number. Both drain() and stop()
 * pass messages through send(), which keeps the set of held notes in step with what went out.
 */
#include "player/midi_output.hpp"

namespace vl {

namespace {

// Program change and channel pressure carry one data byte, the other channel messages two.
uint8_t data_count(uint8_t status) { return (status >= 0xC0 && status <= 0xDF) ? 1 : 2; }

}  // namespace

void MidiStreamAssembler::accept(uint8_t byte) {
    // Internal filter sequence F0 F0 command value: swallow command and
    // value; a status byte ends the sequence and is taken as usual.
    if (filter_sequence != 0) {
        // Cleared first, so a status byte falls through with the sequence already ended; after F0
        // F0, a 05 is swallowed and ends it, a 01 leads on to the value.
        const uint8_t stage = filter_sequence;
        filter_sequence = 0;
        if (byte < 0x80) {
            if (stage == 1 && byte <= 0x01) filter_sequence = 2;
            return;
        }
    }
    if (skipping_sysex) {
        if (byte < 0x80) return;
        skipping_sysex = false;
        if (byte == 0xF7) return;
    }
    if (in_sysex) {
        if (byte == 0xF0 && bytes.size() == 1) {
            bytes.clear();
            in_message = in_sysex = false;
            filter_sequence = 1;
            return;
        }
        // Tested before storing, so 512 bytes including F7 still pass; if the byte too many is F7
        // itself, nothing is left to skip.
        if (bytes.size() >= max_sysex) {
            bytes.clear();
            in_message = in_sysex = false;
            skipping_sysex = byte != 0xF7;
            return;
        }
        bytes.push_back(byte);
        if (byte == 0xF7) in_message = false;
        return;
    }
    if (byte == 0xF0) {
        bytes = {0xF0};
        in_message = in_sysex = true;
    } else if (byte >= 0x80 && byte <= 0xEF) {
        bytes = {byte};
        running_status = byte;
        in_message = true;
        expected = data_count(byte);
    } else if (byte == 0xF2) {
        bytes = {byte};
        expected = 2;
        in_message = true;
    } else if (byte == 0xF1 || byte == 0xF3) {
        bytes = {byte};
        expected = 1;
        in_message = true;
    } else if (byte >= 0xF4) {
        bytes = {byte};
        running_status = 0;
        expected = 0;
        in_message = false;
    } else if (in_message || running_status != 0) {
        // Data of the message in progress (a system common message takes its
        // data whether or not a running status is held), or the first data
        // byte of a message under running status.
        if (!in_message) {
            // After 90 3C 64 has been taken, the bytes 40 64 alone become 90 40 64.
            bytes = {running_status};
            expected = data_count(running_status);
            in_message = true;
        }
        bytes.push_back(byte);
        if (bytes.size() - 1 >= expected) in_message = false;
    }
}

// Running status and the two skipping states survive, since they span messages.
void MidiStreamAssembler::reset() {
    bytes.clear();
    in_message = false;
    in_sysex = false;
    expected = data_count(running_status);
}

void MidiOutputScheduler::submit(MidiMessage message) {
    const QueueOrder key{message.time, next_sequence++};
    queue.emplace(key, std::move(message));
}

void MidiOutputScheduler::start() {
    queue.clear();
    held.clear();
    next_sequence = 0;
}

void MidiOutputScheduler::reset() { start(); }

uint32_t MidiOutputScheduler::drain(uint64_t now) {
    uint32_t sent = 0;
    while (!queue.empty() && queue.begin()->first.time <= now) {
        // The message is passed by reference into the map, so it is erased only after sending.
        send(queue.begin()->second);
        queue.erase(queue.begin());
        ++sent;
    }
    return sent;
}

void MidiOutputScheduler::stop(uint64_t now) {
    // A copy, because send() erases each note from `held` while this loop runs.
    const auto notes = held;
    for (const auto& [channel, note] : notes)
        send(MidiMessage{now, {static_cast<uint8_t>(0x80 + channel), static_cast<uint8_t>(note), 0x00}});
    queue.clear();
    held.clear();
    next_sequence = 0;
}

void MidiOutputScheduler::send(const MidiMessage& message) {
    const auto& b = message.bytes;
    if (b.empty()) return;
    if (b[0] >= 0x80 && b[0] <= 0xEF && b.size() == 3) {
        const uint32_t c = b[0] & 0x0F;
        const uint32_t kind = b[0] & 0xF0;
        // A Note On with velocity 0 counts as a Note Off.
        if (kind == 0x90 && b[2] != 0) held.insert({c, b[1]});
        else if (kind == 0x90 || kind == 0x80) held.erase({c, b[1]});
    }
    if (sink) sink(message);
}

}  // namespace vl
