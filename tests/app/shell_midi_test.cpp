// The MIDI output sender the shell installs into the playback host: the audio
// thread sends while the UI thread opens and closes the output. A message
// must never reach a closed device, and a close between check and send must
// not turn into an error on the audio thread.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <thread>

#include "app/shell/shell_playback.hpp"
#include "devices/windows_midi.hpp"

namespace {

class PortDouble : public vl::MidiPort {
public:
    std::atomic<bool> open{false};
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> sent_while_closed{0};

    uint32_t input_count() override { return 0; }
    uint32_t input_name(uint32_t, std::string&) override { return 2; }
    uint32_t open_input(uint32_t, vl::WindowsMidi&) override { return 2; }
    uint32_t start_input() override { return 0; }
    uint32_t stop_input() override { return 0; }
    uint32_t reset_input() override { return 0; }
    uint32_t close_input() override { return 0; }
    uint32_t output_count() override { return 1; }
    uint32_t output_name(uint32_t, std::string& name) override {
        name = "double";
        return 0;
    }
    uint32_t open_output(uint32_t) override {
        open = true;
        return 0;
    }
    uint32_t reset_output() override { return 0; }
    uint32_t close_output() override {
        // Widen the window between a check and a send made outside the lock.
        std::this_thread::yield();
        open = false;
        return 0;
    }
    uint32_t send_short(uint32_t) override {
        (open ? sent : sent_while_closed)++;
        return 0;
    }
    uint32_t prepare_sysex(std::vector<uint8_t>&, std::unique_ptr<SysExBuffer>& buffer) override {
        buffer = std::make_unique<SysExBuffer>();
        return 0;
    }
    uint32_t unprepare_sysex(SysExBuffer&) override { return 0; }
    uint32_t send_sysex(SysExBuffer&) override {
        (open ? sent : sent_while_closed)++;
        return 0;
    }
    std::string error_text(uint32_t, bool) override { return {}; }
    void notify(uintptr_t) override {}
};

TEST(ShellMidiSender, OpeningAndClosingWhileSendingNeverFailsNorReachesAClosedDevice) {
    auto owned = std::make_unique<PortDouble>();
    PortDouble& port = *owned;
    vl::WindowsMidi midi(std::move(owned));
    const auto send = vl::midi_output_sender(midi);
    const vl::MidiMessage note{0, {0x90, 60, 100}};

    // Closed: the message is dropped, where a plain send would fail.
    send(note);
    EXPECT_EQ(port.sent + port.sent_while_closed, 0u);
    EXPECT_THROW(midi.send_message(note.bytes), std::runtime_error);

    midi.open_output(0);
    send(note);
    EXPECT_EQ(port.sent, 1u);

    std::atomic<bool> done{false};
    // The churn goes on until the sender has also had its turns (a hundred sends reached the
    // open device): on a loaded machine the thread that sends may otherwise not run at all
    // while the device opens and closes. Bounded: a sender that never gets through ends it
    // after a minute.
    const uint32_t sent_before = port.sent.load();
    std::thread ui([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int i = 0; i < 3000 || (port.sent.load() < sent_before + 100 && std::chrono::steady_clock::now() < until);
             ++i) {
            midi.close_output();
            midi.open_output(0);
        }
        done = true;
    });
    uint32_t failures = 0;
    while (!done) {
        try {
            send(note);
        } catch (const std::exception&) {
            ++failures;
        }
    }
    ui.join();
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(port.sent_while_closed, 0u);
    EXPECT_GE(port.sent, sent_before + 100) << "the sender got no turns while the device opened and closed";
}

}  // namespace
