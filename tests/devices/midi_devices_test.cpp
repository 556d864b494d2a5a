// MIDI input queue, held-note release and output checks, through a port double
// (there is no MIDI hardware on the test machines).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/windows_midi.hpp"
#include "midi_port_double.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::failure_of;
using test::MidiPortDouble;

// SetUp hands the double to WindowsMidi, which then owns it. The raw pointer stays usable only
// while midi lives, so a test must not touch port after destroying or replacing midi.
struct MidiFixture : ::testing::Test {
    MidiPortDouble* port = nullptr;
    std::unique_ptr<WindowsMidi> midi;

    void SetUp() override {
        auto p = std::make_unique<MidiPortDouble>();
        // The address has to be taken before the move, because p is empty afterwards.
        port = p.get();
        midi = std::make_unique<WindowsMidi>(std::move(p));
    }
    // status | data1 << 8 | data2 << 16, as the device delivers a short message
    static uint32_t packed(uint8_t s, uint8_t d1, uint8_t d2) { return s | d1 << 8 | d2 << 16; }
};

// ------------------------------------------------------------------- output

TEST_F(MidiFixture, SendMessageChecksEachKindOfMessage) {
    midi->open_output(0);
    struct Case {
        std::vector<uint8_t> bytes;
        std::string failure;       // empty: sent
        uint32_t short_message;    // what the device receives when sent short
    };
    // A status from 0xC0 to 0xDF takes one data byte, the other channel statuses take two, and too
    // many bytes are refused just like too few. The status lands in the low byte: 0x90, 0x3C, 0x64
    // becomes 0x90 | 0x3C << 8 | 0x64 << 16 = 0x00643C90. A SysEx must end in 0xF7, and what lies
    // between has to stay below 0x80.
    const Case cases[] = {
        {{0x90, 0x3C}, "Invalid MIDI channel message length", 0},
        {{0x90, 0x3C, 0x64, 0x00}, "Invalid MIDI channel message length", 0},
        {{0xC0, 0x05, 0x01}, "Invalid MIDI channel message length", 0},
        {{0xC0, 0x05}, "", 0x000005C0},
        {{0xDF, 0x7F}, "", 0x00007FDF},
        {{0x90, 0x3C, 0x64}, "", 0x00643C90},
        {{0xEF, 0x00, 0x40}, "", 0x004000EF},
        {{0xF8}, "", 0x000000F8},
        {{0xF2, 0x10, 0x20}, "", 0x002010F2},
        {{0xF2, 0x10, 0x20, 0x30}, "Invalid MIDI short message length", 0},
        {{0xF0, 0x7E, 0x7F}, "Incomplete MIDI SysEx message", 0},
        {{0xF0}, "Incomplete MIDI SysEx message", 0},
        {{0xF0, 0x80, 0xF7}, "Invalid MIDI data byte", 0},
        {{0x90, 0x3C, 0x80}, "Invalid MIDI data byte", 0},
        {{0x3C, 0x64}, "Invalid MIDI status byte", 0},
        {{}, "Empty MIDI message", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The double keeps appending to shorts, so without this the comparison below would also
        // see the messages of earlier cases.
        port->shorts.clear();
        if (c.failure.empty()) {
            EXPECT_EQ(failure_of([&] { midi->send_message(c.bytes); }), "(no failure)");
            EXPECT_EQ(port->shorts, std::vector<uint32_t>{c.short_message});
        } else {
            EXPECT_EQ(failure_of([&] { midi->send_message(c.bytes); }), c.failure);
            EXPECT_TRUE(port->shorts.empty());
        }
    }
    // The refused 0xF0 cases must fail before anything is handed to the device as a SysEx.
    EXPECT_TRUE(port->sysex_sent.empty());
}

TEST_F(MidiFixture, ShortMessagesNeedAnOpenOutputAndValidBytes) {
    EXPECT_EQ(failure_of([&] { midi->send_message({0x90, 0x3C, 0x64}); }), "MIDI output device is closed");
    EXPECT_EQ(failure_of([&] { midi->send_short(0x90, 0x3C, 0x64); }), "MIDI output device is closed");
    midi->open_output(0);
    // send_short takes neither the SysEx start 0xF0 nor a status below 0x80, and data bytes end at
    // 0x7F. These checks come before the device call, so the port's own failures are tried
    // separately below.
    EXPECT_EQ(failure_of([&] { midi->send_short(0xF0, 0, 0); }), "Invalid MIDI short message");
    EXPECT_EQ(failure_of([&] { midi->send_short(0x7F, 0, 0); }), "Invalid MIDI short message");
    EXPECT_EQ(failure_of([&] { midi->send_short(0x90, 0x80, 0); }), "Invalid MIDI short message");
    port->failures["send_short"] = 7;
    port->texts[7] = "No memory";
    EXPECT_EQ(failure_of([&] { midi->send_short(0x90, 1, 2); }), "Send MIDI short message: No memory");
    // The double returns an empty string for a code missing from texts, and the exception then
    // carries the general words "WinMM error" in place of the system's text.
    port->failures["send_short"] = 11;  // a code without a system text
    EXPECT_EQ(failure_of([&] { midi->send_short(0x90, 1, 2); }), "Send MIDI short message: WinMM error");
}

TEST_F(MidiFixture, SysExBuffersStayUntilTheDeviceLetsThemGo) {
    midi->open_output(0);
    midi->send_message({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    ASSERT_EQ(port->sysex_sent.size(), 1u);
    EXPECT_EQ(port->sysex_sent[0], (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    // The double's buffers start with in_use false, so this one could be released at once. That it
    // is still counted shows that a send frees finished buffers before it adds its own, not after.
    EXPECT_EQ(midi->pending_sysex_count(), 1u);

    // The second send tries to unprepare this buffer, gets the "still playing" code and must
    // neither fail nor forget it. The count goes 1, 2, and after the third send back to 1, which
    // is the third message alone.
    port->live_buffers[0]->in_use = true;  // still playing: kept
    midi->send_message({0xF0, 0x43, 0xF7});
    EXPECT_EQ(midi->pending_sysex_count(), 2u);
    port->live_buffers[0]->in_use = false;  // both finished: the next send frees them
    midi->send_message({0xF0, 0x41, 0xF7});
    EXPECT_EQ(midi->pending_sysex_count(), 1u);
    EXPECT_EQ(port->sysex_sent.back(), (std::vector<uint8_t>{0xF0, 0x41, 0xF7}));

    // Only the send fails here, so the buffer has already been prepared and has to be unprepared
    // again before it is dropped. Otherwise live_buffers would keep an entry for it.
    port->failures["send_sysex"] = 6;
    port->texts[6] = "Device busy";
    EXPECT_EQ(failure_of([&] { midi->send_message({0xF0, 0x01, 0xF7}); }), "Send MIDI SysEx: Device busy");
    EXPECT_EQ(midi->pending_sysex_count(), 0u);  // the finished one was freed, the failed one removed
    EXPECT_TRUE(port->live_buffers.empty());     // and unprepared
    port->failures.clear();

    // A failed prepare leaves no buffer to release. The text for code 6 is still "Device busy",
    // because only failures was cleared and texts was not.
    port->failures["prepare_sysex"] = 6;
    EXPECT_EQ(failure_of([&] { midi->send_message({0xF0, 0x01, 0xF7}); }), "Prepare MIDI SysEx: Device busy");
    EXPECT_EQ(midi->pending_sysex_count(), 0u);
}

TEST_F(MidiFixture, CloseOutputReleasesEverySysExOrStaysOpen) {
    midi->open_output(0);
    midi->send_message({0xF0, 0x01, 0xF7});
    // Buffers are released before the device is closed. When a release fails, close_output throws
    // with the output still open, so the same call can be repeated once the cause is gone, as
    // happens below.
    port->failures["unprepare_sysex"] = 5;
    port->texts[5] = "Still in use";
    EXPECT_EQ(failure_of([&] { midi->close_output(); }), "Release MIDI SysEx buffer: Still in use");
    EXPECT_TRUE(midi->output_open());
    port->failures.clear();
    midi->close_output();
    EXPECT_FALSE(midi->output_open());
    EXPECT_FALSE(port->output_is_open);
    EXPECT_TRUE(port->live_buffers.empty());
    midi->close_output();  // nothing open: nothing happens
}

TEST_F(MidiFixture, OpeningOutputChecksTheDeviceId) {
    // With no outputs at all even the mapper id is refused, with a text of its own. With two
    // outputs the valid ids are 0 and 1, so 2 is the first one out of range.
    port->outputs = 0;
    EXPECT_EQ(failure_of([&] { midi->open_output(WindowsMidi::midi_mapper); }), "No MIDI output device");
    port->outputs = 2;
    EXPECT_EQ(failure_of([&] { midi->open_output(2); }), "MIDI output device is unavailable");
    // Id 1 passes the range check, so this failure comes from the port itself and must leave the
    // output closed.
    port->failures["open_output"] = 4;
    port->texts[4] = "The device is already allocated";
    EXPECT_EQ(failure_of([&] { midi->open_output(1); }), "Open MIDI output: The device is already allocated");
    EXPECT_FALSE(midi->output_open());
    port->failures.clear();
    midi->open_output(WindowsMidi::midi_mapper);
    EXPECT_EQ(midi->last_output_id(), WindowsMidi::midi_mapper);
    EXPECT_EQ(midi->output_devices().size(), 2u);
    EXPECT_EQ(midi->output_devices()[1].name, "Out 1");
}

TEST_F(MidiFixture, SendIfOpenDropsMessagesWhileClosed) {
    // A closed output gives false here, where send_message throws. Once the output is open, a
    // malformed message throws from both.
    EXPECT_FALSE(midi->send_if_open({0x90, 0x3C, 0x64}));
    EXPECT_TRUE(port->shorts.empty());
    midi->open_output(0);
    EXPECT_TRUE(midi->send_if_open({0x90, 0x3C, 0x64}));
    EXPECT_EQ(port->shorts, std::vector<uint32_t>{0x00643C90});
    EXPECT_EQ(failure_of([&] { midi->send_if_open({0x90, 0x3C}); }), "Invalid MIDI channel message length");
}

// One thread opens and closes the output while another sends: a send never
// reaches a closed device and never fails for a close in between.
TEST_F(MidiFixture, SendIfOpenIsAtomicAgainstOpenAndClose) {
    std::atomic<bool> done{false};
    std::string sender_failure;
    int sent = 0;
    std::thread sender([&] {
        // An exception that leaves a thread's function ends the whole program through
        // std::terminate, so it is caught here and kept as text.
        try {
            while (!done.load()) {
                if (midi->send_if_open({0x90, 0x3C, 0x64})) ++sent;
                // The SysEx matters as well as the short message, because it leaves a prepared
                // buffer behind that the next close_output has to release. The check of
                // live_buffers at the end relies on that.
                if (midi->send_if_open({0xF0, 0x7E, 0xF7})) ++sent;
            }
        } catch (const std::exception& e) {
            sender_failure = e.what();
        }
    });
    for (int i = 0; i < 3000 && sender_failure.empty(); ++i) {
        midi->open_output(0);
        std::this_thread::yield();
        midi->close_output();
    }
    done = true;
    sender.join();
    EXPECT_EQ(sender_failure, "");
    std::lock_guard lock(midi->output_mutex);
    EXPECT_EQ(port->sends_while_closed, 0);
    EXPECT_TRUE(port->live_buffers.empty());
}

// -------------------------------------------------------------------- input

TEST_F(MidiFixture, OpeningInputChecksTheDeviceAndUndoesAFailedStart) {
    port->inputs = 1;
    EXPECT_EQ(failure_of([&] { midi->open_input(1, 0x1234); }), "MIDI input device is unavailable");
    port->failures["open_input"] = 4;
    port->texts[4] = "Allocated";
    EXPECT_EQ(failure_of([&] { midi->open_input(0, 0x1234); }), "Open MIDI input: Allocated");
    port->failures.clear();
    port->failures["start_input"] = 9;
    // The failed open above has already recorded "open", so the list is emptied to hold this
    // attempt alone.
    port->calls.clear();
    EXPECT_EQ(failure_of([&] { midi->open_input(0, 0x1234); }), "Start MIDI input: WinMM error");
    // After a failed start the port is still stopped and reset before it is closed, the full
    // sequence for an input that was running.
    EXPECT_EQ(port->calls, (std::vector<std::string>{"open", "start", "stop", "reset", "close"}));
    EXPECT_FALSE(port->input_open);
    midi->input_data(packed(0x90, 60, 100), 1);  // a late callback after the failed start
    EXPECT_TRUE(midi->poll_events().empty());
}

TEST_F(MidiFixture, ChannelMessagesAreQueuedWithDefaultsAndOthersOnlyNotify) {
    midi->open_input(0, 0x1234);
    midi->input_data(packed(0x93, 60, 100), 17);
    midi->input_data(0xF8, 18);                   // clock
    midi->input_data(0xFE, 19);                   // active sensing
    midi->input_data(packed(0xF0, 0x7E, 0), 20);  // start of a SysEx
    midi->input_data(packed(0x90, 0x80, 1), 21);  // a data byte with its top bit set
    midi->input_data(packed(0xB2, 7, 90), 22);
    // All six messages notify the window, even the four that are not queued, so a notification
    // does not promise that poll_events returns something.
    EXPECT_EQ(port->notifications.load(), 6);
    EXPECT_EQ(port->last_window.load(), 0x1234u);
    auto events = midi->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, 0x93);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_EQ(events[0].data2, 100);
    EXPECT_EQ(events[0].time, 17u);
    // Without a receiver an event keeps its defaults: not routed, channel 255, tick 1 and speed 6.
    // The MIDI channel, 3 here, remains in the low half of the status.
    EXPECT_FALSE(events[0].routed);
    EXPECT_EQ(events[0].channel, 255u);
    EXPECT_EQ(events[0].tick, 1u);
    EXPECT_EQ(events[0].speed, 6u);
    EXPECT_EQ(events[1].status, 0xB2);
    EXPECT_EQ(events[1].time, 22u);
}

TEST_F(MidiFixture, ReceiverChangesWhatIsQueued) {
    midi->open_input(0, 0);
    {
        // The receiver is replaced under input_mutex because the callback side may be using it. It
        // gets the event by reference before it is queued, so its changes show up in poll_events:
        // note 61 gives channel 61 % 8 = 5.
        std::lock_guard lock(midi->input_mutex);
        midi->receiver = [](MidiEvent& e) {
            e.routed = true;
            e.channel = e.data1 % 8;
        };
    }
    midi->input_data(packed(0x90, 61, 100), 1);
    midi->close_input();  // the held note comes back as a note-off, also through the receiver
    auto events = midi->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].routed);
    EXPECT_EQ(events[0].channel, 5u);
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[1].data1, 61);
    // A release made by closing has no device message behind it, so its time is 0. On overflow it
    // carries the time of the overflowing message instead.
    EXPECT_EQ(events[1].time, 0u);
    EXPECT_TRUE(events[1].routed);
    EXPECT_EQ(port->notifications.load(), 0);  // no window given
}

// The queue holds 512 events; the next message overflows it, every held note
// (including one switched on by the overflowing message) gets a note-off, and
// nothing is taken until the next poll.
TEST_F(MidiFixture, OverflowAt512ReleasesEveryHeldNote) {
    midi->open_input(0, 0x99);
    midi->input_data(packed(0x90, 60, 100), 1);  // held
    midi->input_data(packed(0x93, 64, 90), 2);   // held
    midi->input_data(packed(0x91, 70, 80), 3);
    midi->input_data(packed(0x91, 70, 0), 4);    // velocity 0 releases 70
    midi->input_data(packed(0x92, 10, 80), 5);
    midi->input_data(packed(0x82, 10, 64), 6);   // note-off releases 10
    // Six events are queued already, and i from 6 to 511 adds 506 more, which makes exactly 512
    // without an overflow. Since i equals the event's index, the last one, events[511], has time
    // 100 + 511 = 611.
    for (uint32_t i = 6; i < 512; ++i) midi->input_data(packed(0xB0, 1, i % 128), 100 + i);
    EXPECT_FALSE(midi->overflowed());
    // This message itself is not queued, but its note counts as held. Notes 60, 64 and 127 are
    // then down, so the poll returns 512 + 3 events.
    midi->input_data(packed(0x9F, 127, 1), 5000);  // the 513th message
    EXPECT_TRUE(midi->overflowed());
    midi->input_data(packed(0x90, 61, 100), 5001);  // ignored until the poll
    midi->input_data(packed(0x80, 60, 0), 5002);

    auto events = midi->poll_events();
    EXPECT_FALSE(midi->overflowed());
    ASSERT_EQ(events.size(), 512u + 3u);
    EXPECT_EQ(events[511].status, 0xB0);
    EXPECT_EQ(events[511].time, 100u + 511u);
    // Each release has status 0x80 plus the channel of its note-on, so 0x93 gives 0x83. The
    // expected order is both that of the channels and that in which the notes went down.
    const struct {
        uint8_t status, note;
    } releases[] = {{0x80, 60}, {0x83, 64}, {0x8F, 127}};
    for (int i = 0; i < 3; ++i) {
        const MidiEvent& e = events[512 + i];
        EXPECT_EQ(e.status, releases[i].status) << i;
        EXPECT_EQ(e.data1, releases[i].note) << i;
        EXPECT_EQ(e.data2, 0) << i;
        EXPECT_EQ(e.time, 5000u) << i;
    }
    // After the poll the queue takes messages again, and nothing is held any more.
    midi->input_data(packed(0x90, 62, 100), 6000);
    // Only note 62 is released now. Had the overflow left its three notes marked as held, they
    // would be released a second time and the count would exceed 2.
    midi->close_input();
    events = midi->poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[1].data1, 62);
}

TEST_F(MidiFixture, OverflowByANoteOffKeepsThatNoteHeld) {
    midi->open_input(0, 0);
    midi->input_data(packed(0x90, 60, 100), 1);
    // The note-on and 511 controllers fill the queue exactly, so the note-off that follows is the
    // 513th message. It is lost, and if it had cleared the held note first, note 60 would sound on
    // forever.
    for (int i = 1; i < 512; ++i) midi->input_data(packed(0xB0, 1, 2), 2);
    midi->input_data(packed(0x80, 60, 0), 3);  // overflows: its note still gets a note-off
    auto events = midi->poll_events();
    ASSERT_EQ(events.size(), 513u);
    EXPECT_EQ(events[512].status, 0x80);
    EXPECT_EQ(events[512].data1, 60);
    EXPECT_EQ(events[512].time, 3u);
}

TEST_F(MidiFixture, ResetInputReleasesHeldNotesAndKeepsRunning) {
    midi->open_input(0, 0);
    midi->input_data(packed(0x95, 40, 100), 1);
    // Opening has recorded its own "open" and "start", which would otherwise come before the calls
    // of reset_input.
    port->calls.clear();
    midi->reset_input();
    EXPECT_EQ(port->calls, (std::vector<std::string>{"stop", "reset", "start"}));
    midi->input_data(packed(0x95, 41, 100), 2);  // still running
    auto events = midi->poll_events();
    // The order is note-on 40, its release, note-on 41: the release is queued during the reset,
    // ahead of anything that arrives after the restart.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].status, 0x85);
    EXPECT_EQ(events[1].data1, 40);
    EXPECT_EQ(events[1].time, 0u);
    EXPECT_EQ(events[2].data1, 41);

    midi->stop_input();
    port->calls.clear();
    midi->reset_input();  // stopped input stays stopped
    EXPECT_EQ(port->calls, (std::vector<std::string>{"stop", "reset"}));
    midi->input_data(packed(0x95, 42, 100), 3);
    events = midi->poll_events();
    // Both stop_input and reset_input ran since the last poll, yet note 41 is released once. Note
    // 42 arrived while input was stopped and left neither an event nor a held note.
    ASSERT_EQ(events.size(), 1u);  // the note-off of 41 only
    EXPECT_EQ(events[0].data1, 41);
}

TEST_F(MidiFixture, FailedRestartClosesInput) {
    midi->open_input(0, 0);
    midi->input_data(packed(0x90, 50, 100), 1);
    // The restart inside reset_input fails after the port was stopped and reset. Input is then
    // closed completely, and note 50 still gets its release, once.
    port->failures["start_input"] = 3;
    port->texts[3] = "Not enabled";
    EXPECT_EQ(failure_of([&] { midi->reset_input(); }), "Restart MIDI input: Not enabled");
    EXPECT_FALSE(port->input_open);
    midi->input_data(packed(0x90, 51, 100), 2);
    auto events = midi->poll_events();
    ASSERT_EQ(events.size(), 2u);  // the note-on and its release; nothing after the close
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[1].data1, 50);
}

// The callback thread reads the notification window while the UI thread opens
// and closes input (run under ThreadSanitizer).
TEST_F(MidiFixture, NotificationWindowIsSharedSafelyWithTheCallbackThread) {
    port->failures.clear();
    std::atomic<bool> done{false};
    std::thread callback([&] {
        uint32_t t = 0;
        // The callback side keeps sending through the closed phases too, so messages meet input
        // while it is opening, open, closing and closed.
        while (!done.load()) {
            midi->input_data(packed(0x90, 60, 100), ++t);
            midi->input_data(packed(0x80, 60, 0), ++t);
            midi->input_data(0xF8, ++t);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        midi->open_input(0, 0x4321);
        std::this_thread::yield();
        midi->close_input();
        // Polling also ends an overflow, without which later messages would no longer be queued.
        midi->poll_events();
    }
    done = true;
    callback.join();
    // Every open passes a nonzero window, so a notification with window 0 would mean that the
    // callback used the handle of an input already closed.
    EXPECT_EQ(port->zero_window_notifications.load(), 0);
    // Thread timing may let no message fall into an open phase, and last_window would then still
    // be 0.
    if (port->notifications.load() > 0) {
        EXPECT_EQ(port->last_window.load(), 0x4321u);
    }
}

}  // namespace
}  // namespace vl
