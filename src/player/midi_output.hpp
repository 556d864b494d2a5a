#pragma once
// MIDI output of the player: the engine sends MIDI as single bytes; the
// assembler cuts them into complete messages, and the scheduler holds the
// stamped messages until the audio device has played up to their frame.
//
// No locking inside either class: the engine's thread feeds the assembler,
// and the playback host calls the scheduler under its state mutex.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vl {

// One complete MIDI message stamped with the output frame (44,100 Hz) at
// which it is due. A SysEx message runs from 0xF0 to 0xF7 inclusive.
struct MidiMessage {
    uint64_t time = 0;
    std::vector<uint8_t> bytes;
};

// Cuts the engine's MIDI byte stream into complete messages (running status,
// SysEx, system common and real-time bytes). The owner takes a complete
// message and calls reset().
//
// Two things never become MIDI output:
// - the engine's internal filter sequences F0 F0 00 v and F0 F0 01 v, which
//   the mixer takes as channel filter settings; F0 directly after F0 is not
//   a SysEx message but the start of such a sequence, and the whole sequence
//   is swallowed (running status is kept);
// - SysEx messages longer than max_sysex bytes: the partial message is
//   discarded and the rest of it skipped, so a missing 0xF7 cannot keep the
//   stream captive nor grow the buffer without bound.
class MidiStreamAssembler {
public:
    static constexpr std::size_t max_sysex = 512;

    std::vector<uint8_t> bytes;
    uint8_t running_status = 0;
    uint8_t expected = 0;
    bool in_message = false;
    bool in_sysex = false;
    // Progress through an internal filter sequence: 0 none, 1 after F0 F0
    // (command byte next), 2 after the command 00 or 01 (value byte next).
    uint8_t filter_sequence = 0;
    // An over-long SysEx was discarded: its data bytes are skipped until
    // 0xF7 or the next status byte.
    bool skipping_sysex = false;

    void accept(uint8_t byte);
    void reset();
    // A complete message waits to be taken.
    bool complete() const { return !bytes.empty() && !in_message; }
};

// Holds stamped messages in time order (submission order among equal times)
// and passes them to `sink` when they fall due; remembers the notes switched
// on so that stop() can switch them off.
class MidiOutputScheduler {
public:
    struct QueueOrder {
        uint64_t time = 0;
        uint32_t sequence = 0;
        bool operator<(const QueueOrder& o) const {
            return time != o.time ? time < o.time : sequence < o.sequence;
        }
    };

    std::function<void(const MidiMessage&)> sink;
    std::map<QueueOrder, MidiMessage> queue;
    std::set<std::pair<uint32_t, uint32_t>> held;  // (channel 0..15, note 0..127)
    uint32_t next_sequence = 0;

    void submit(MidiMessage message);
    void start();
    void reset();
    // Sends every queued message due at or before `now`; returns how many.
    uint32_t drain(uint64_t now);
    // Switches off every held note (stamped `now`) and drops the queue unsent.
    void stop(uint64_t now);
    // The one path by which messages leave.
    void send(const MidiMessage& message);
};

}  // namespace vl
