#pragma once
// MIDI input and output devices. The decisions (which messages are queued,
// when held notes are released, which byte sequences may be sent) live here;
// the device calls themselves go through a MidiPort: WinMM on Windows, a
// device-less port elsewhere, and doubles in the tests.
//
// Input: the port's callback thread hands every incoming short message to
// input_data(). Channel messages are queued (at most 512 between two polls)
// and passed to the receiver; held notes are tracked so that an overflow, a
// reset or a close releases each of them with a note-off.
//
// Locks: input_mutex guards the input queue and its flags; the receiver runs
// with it held and may take the playback host's live-command mutex inside
// (never the reverse). output_mutex (recursive) serialises the output side,
// which the audio thread uses while the UI thread opens and closes it.
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/midi_event.hpp"

namespace vl {

class WindowsMidi;

struct MidiDevice {
    uint32_t id = 0;   // device id, the index in the device list
    std::string name;  // product name, at most 31 characters
};

// The device calls behind WindowsMidi. Results are WinMM result codes
// (0 = success). The port keeps the open handles itself.
class MidiPort {
public:
    // The port's record of one SysEx buffer handed to the device (a MIDIHDR on
    // Windows). It points into the bytes it was prepared with.
    struct SysExBuffer {
        virtual ~SysExBuffer() = default;
    };

    virtual ~MidiPort() = default;

    virtual uint32_t input_count() = 0;
    virtual uint32_t input_name(uint32_t id, std::string& name) = 0;
    // Opens input `id`; incoming short messages go to owner.input_data() on
    // the port's callback thread.
    virtual uint32_t open_input(uint32_t id, WindowsMidi& owner) = 0;
    virtual uint32_t start_input() = 0;
    virtual uint32_t stop_input() = 0;
    virtual uint32_t reset_input() = 0;
    virtual uint32_t close_input() = 0;

    virtual uint32_t output_count() = 0;
    virtual uint32_t output_name(uint32_t id, std::string& name) = 0;
    virtual uint32_t open_output(uint32_t id) = 0;
    virtual uint32_t reset_output() = 0;
    virtual uint32_t close_output() = 0;
    // status | data1 << 8 | data2 << 16
    virtual uint32_t send_short(uint32_t message) = 0;
    virtual uint32_t prepare_sysex(std::vector<uint8_t>& bytes, std::unique_ptr<SysExBuffer>& buffer) = 0;
    virtual uint32_t unprepare_sysex(SysExBuffer& buffer) = 0;
    virtual uint32_t send_sysex(SysExBuffer& buffer) = 0;

    // The system's text for an error code, empty when it has none.
    virtual std::string error_text(uint32_t code, bool input) = 0;
    // Tells `window` that input events may be waiting (WM_APP+0x15).
    virtual void notify(uintptr_t window) = 0;
};

// The system's MIDI devices: WinMM on Windows; natively a port without devices.
std::unique_ptr<MidiPort> system_midi_port();

class WindowsMidi {
public:
    static constexpr uint32_t midi_mapper = 0xFFFFFFFF;
    static constexpr std::size_t queue_limit = 512;
    static constexpr std::size_t poll_capacity = 2561;  // 512 events + 2,048 note-offs + 1
    static constexpr uint32_t notify_message = 0x8015;  // WM_APP+0x15

    struct PendingSysEx {
        std::vector<uint8_t> bytes;
        std::unique_ptr<MidiPort::SysExBuffer> header;
    };

    WindowsMidi();
    explicit WindowsMidi(std::unique_ptr<MidiPort> port);
    ~WindowsMidi();
    WindowsMidi(const WindowsMidi&) = delete;
    WindowsMidi& operator=(const WindowsMidi&) = delete;

    // Input side.
    std::vector<MidiDevice> input_devices();
    void open_input(uint32_t id, uintptr_t window);
    std::vector<MidiEvent> poll_events();
    void reset_input();
    void stop_input();
    void close_input();
    bool overflowed();
    // Called on the port's callback thread for every incoming short message.
    void input_data(uint32_t message, uint32_t time);
    // Queues a channel message (status, data1, data2 in the low three bytes).
    void accept_message(uint32_t message, uint32_t time);

    // Output side.
    std::vector<MidiDevice> output_devices();
    void open_output(uint32_t id);
    void close_output();
    void reset_output();
    void send_short(uint8_t status, uint8_t data1, uint8_t data2);
    void send_message(const std::vector<uint8_t>& bytes);
    // Sends when an output is open, under one hold of output_mutex, so that a
    // close on another thread cannot come between the check and the send.
    // Returns false (and drops the message) when no output is open.
    bool send_if_open(const std::vector<uint8_t>& bytes);
    bool output_open();

    // Lock order with the playback host: see WindowsAudio::state_mutex
    // (windows_audio.hpp); input_mutex may be held while the host's live_mutex
    // is taken, and no host lock is taken while output_mutex is held.
    std::mutex input_mutex;
    // Called for every queued event and note-off, with input_mutex held;
    // assigned by the owner while it holds input_mutex.
    std::function<void(MidiEvent&)> receiver;
    std::recursive_mutex output_mutex;

    uint32_t last_input_id() const { return input_id; }
    uint32_t last_output_id() const { return output_id; }
    std::size_t pending_sysex_count();

private:
    [[noreturn]] void fail(uint32_t code, const std::string& what, bool input);
    void require_input(uint32_t code, const std::string& what);
    void require_output(uint32_t code, const std::string& what);
    void queue_recovery_releases_locked(uint32_t time);
    void release_finished_sysex();

    std::unique_ptr<MidiPort> port;
    std::vector<MidiEvent> events;
    std::vector<MidiEvent> recovery_releases;
    std::bitset<2048> held_notes;
    std::list<PendingSysEx> pending_sysex;
    bool input_is_open = false;
    bool output_is_open = false;
    // Read by the callback thread without a lock while the UI thread sets and clears it.
    std::atomic<uintptr_t> notify_window{0};
    uint32_t input_id = 0;
    uint32_t output_id = midi_mapper;
    bool running = false;
    bool overflowed_flag = false;
};

}  // namespace vl
