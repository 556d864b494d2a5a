// The device callbacks run on the drivers' threads and must not allocate: the
// MIDI input callback (queueing, overflow and its note-offs) and the ASIO
// buffer callback (blocks and silence). Counted by replacing the global
// allocation functions for this test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "asio_driver_double.hpp"
#include "devices/asio_output.hpp"
#include "devices/windows_midi.hpp"
#include "midi_port_double.hpp"

// The replacements pair malloc with free; GCC cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vl {
namespace {

TEST(DeviceCallbackAllocation, MidiInputCallbackDoesNotAllocate) {
    auto port = std::make_unique<test::MidiPortDouble>();
    WindowsMidi midi(std::move(port));
    midi.open_input(0, 0x10);
    long received = 0;
    {
        std::lock_guard lock(midi.input_mutex);
        midi.receiver = [&received](MidiEvent& e) {
            ++received;
            e.routed = true;
        };
    }
    long callback_allocations = 0;
    auto feed = [&](uint32_t message, uint32_t time) {
        counting = true;
        allocations = 0;
        midi.input_data(message, time);
        counting = false;
        callback_allocations += allocations;
    };
    // Every note of every channel held (polled in between, as the window does),
    // then a full queue that overflows: the largest poll there can be.
    for (uint32_t key = 0; key < 2048; ++key) {
        feed(0x90 | key / 128 | (key % 128) << 8 | 100u << 16, key);
        if (key % 512 == 511) {
            EXPECT_EQ(midi.poll_events().size(), 512u);
        }
    }
    for (uint32_t i = 0; i < 512; ++i) feed(0xB0 | 7u << 8 | 1u << 16, i);
    feed(0xB0 | 7u << 8 | 2u << 16, 600);  // overflows
    feed(0x90 | 60u << 8 | 1u << 16, 601);  // ignored until the poll
    feed(0xF8, 602);
    EXPECT_EQ(callback_allocations, 0);
    EXPECT_TRUE(midi.overflowed());
    EXPECT_EQ(midi.poll_events().size(), 512u + 2048u);
    EXPECT_EQ(received, 2048 + 512 + 2048);
}

TEST(DeviceCallbackAllocation, AsioBufferCallbackDoesNotAllocate) {
    auto system = std::make_shared<test::AsioSystemDouble>();
    AsioOutput output(system, "", 0);
    output.open("", {44100, 2}, 0x5, AudioOutput::callback_event);
    output.submit_block(0);
    output.submit_block(1);
    output.restart();
    counting = true;
    allocations = 0;
    for (int i = 0; i < 200; ++i) {
        AsioOutput::static_buffer_switch(i % 2, false);
        AsioOutput::static_buffer_switch_time_info(nullptr, i % 2, true);
    }
    AsioOutput::static_asio_message(15, 0, nullptr, nullptr);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(output.underrun_count(), 399u);  // two blocks, then silence; plus the overload notice
    output.close();
}

}  // namespace
}  // namespace vl
