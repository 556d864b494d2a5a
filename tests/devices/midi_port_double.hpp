/*
 * Takes the place of the device layer below WindowsMidi. A test puts a result code into failures
 * under the name of a call; the matching override looks it up through result and returns it, while
 * a success updates the flags and lists the test reads. A SysEx passes through prepare, send and
 * unprepare, and live_buffers shows which ones have not been unprepared. Only the notification
 * fields are atomic, so the others must be read when no other thread can be changing them.
 */
#pragma once
// A MIDI port without hardware: records what WindowsMidi asks of the device
// and fails on request, so the decisions above the device calls can be checked.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devices/windows_midi.hpp"

namespace vl::test {

class MidiPortDouble final : public MidiPort {
public:
    // bytes points at the caller's vector and copies nothing, so that vector has to outlive the
    // sending.
    struct Buffer final : SysExBuffer {
        std::vector<uint8_t>* bytes = nullptr;
        bool prepared = false;
        bool in_use = false;  // the device still plays it: unprepare fails
    };

    uint32_t inputs = 1;
    uint32_t outputs = 1;
    // Result codes to give for the named calls (absent = success).
    std::map<std::string, uint32_t> failures;
    std::map<uint32_t, std::string> texts;  // error texts by code

    bool input_open = false;
    bool input_started = false;
    bool output_is_open = false;
    std::vector<std::string> calls;  // input device calls, in order
    std::vector<uint32_t> shorts;
    std::vector<std::vector<uint8_t>> sysex_sent;
    // Not owned: the caller holds the buffers, and an entry dangles if its buffer is destroyed
    // without being unprepared.
    std::vector<Buffer*> live_buffers;
    int sends_while_closed = 0;
    std::atomic<uintptr_t> last_window{0};
    std::atomic<int> notifications{0};
    std::atomic<int> zero_window_notifications{0};

    // A failure stays in force until the test removes it. A misspelled name is simply never found,
    // and the call succeeds.
    uint32_t result(const std::string& call) {
        auto it = failures.find(call);
        return it == failures.end() ? 0 : it->second;
    }

    uint32_t input_count() override { return inputs; }
    uint32_t input_name(uint32_t id, std::string& name) override {
        name = "In " + std::to_string(id);
        return result("input_name");
    }
    // The WindowsMidi reference is ignored, so no callbacks come from here; tests call input_data
    // themselves.
    uint32_t open_input(uint32_t, WindowsMidi&) override {
        calls.push_back("open");
        uint32_t r = result("open_input");
        if (r == 0) input_open = true;
        return r;
    }
    uint32_t start_input() override {
        calls.push_back("start");
        uint32_t r = result("start_input");
        if (r == 0) input_started = true;
        return r;
    }
    uint32_t stop_input() override {
        calls.push_back("stop");
        input_started = false;
        return 0;
    }
    uint32_t reset_input() override {
        calls.push_back("reset");
        return 0;
    }
    uint32_t close_input() override {
        calls.push_back("close");
        input_open = false;
        return 0;
    }

    uint32_t output_count() override { return outputs; }
    uint32_t output_name(uint32_t id, std::string& name) override {
        name = "Out " + std::to_string(id);
        return result("output_name");
    }
    uint32_t open_output(uint32_t) override {
        uint32_t r = result("open_output");
        if (r == 0) output_is_open = true;
        return r;
    }
    uint32_t reset_output() override { return result("reset_output"); }
    uint32_t close_output() override {
        output_is_open = false;
        return 0;
    }
    uint32_t send_short(uint32_t message) override {
        if (!output_is_open) ++sends_while_closed;
        // The cap keeps memory bounded when a thread sends in a tight loop. A message is recorded
        // even if the call then reports a failure, unlike in send_sysex.
        if (shorts.size() < 100000) shorts.push_back(message);
        return result("send_short");
    }
    uint32_t prepare_sysex(std::vector<uint8_t>& bytes, std::unique_ptr<SysExBuffer>& out) override {
        if (uint32_t r = result("prepare_sysex")) return r;
        auto b = std::make_unique<Buffer>();
        b->bytes = &bytes;
        b->prepared = true;
        live_buffers.push_back(b.get());
        out = std::move(b);
        return 0;
    }
    uint32_t unprepare_sysex(SysExBuffer& buffer) override {
        // The cast relies on prepare_sysex being the source of all buffers passed in.
        auto& b = static_cast<Buffer&>(buffer);
        if (b.in_use) return 65;  // MIDIERR_STILLPLAYING
        if (uint32_t r = result("unprepare_sysex")) return r;
        b.prepared = false;
        std::erase(live_buffers, &b);
        return 0;
    }
    uint32_t send_sysex(SysExBuffer& buffer) override {
        auto& b = static_cast<Buffer&>(buffer);
        if (!output_is_open) ++sends_while_closed;
        if (uint32_t r = result("send_sysex")) return r;
        // Copied, because the caller may free the original once the buffer is released.
        sysex_sent.push_back(*b.bytes);
        return 0;
    }
    std::string error_text(uint32_t code, bool) override {
        auto it = texts.find(code);
        return it == texts.end() ? std::string() : it->second;
    }
    void notify(uintptr_t window) override {
        if (window == 0) ++zero_window_notifications;
        last_window = window;
        ++notifications;
    }
};

}  // namespace vl::test
