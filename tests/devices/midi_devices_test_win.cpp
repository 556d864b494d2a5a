// WindowsMidi over the system's WinMM, which has no MIDI devices here.
#include <gtest/gtest.h>

#include "devices/windows_midi.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::failure_of;

TEST(MidiWine, OpeningFailsWithoutDevices) {
    WindowsMidi midi;
    const auto outputs = midi.output_devices();
    ASSERT_TRUE(outputs.empty());  // the test machines have no MIDI hardware or synthesizer
    EXPECT_EQ(failure_of([&] { midi.open_output(WindowsMidi::midi_mapper); }), "No MIDI output device");
    EXPECT_EQ(failure_of([&] { midi.open_output(static_cast<uint32_t>(outputs.size())); }),
              "MIDI output device is unavailable");
    const auto inputs = midi.input_devices();
    EXPECT_EQ(failure_of([&] { midi.open_input(static_cast<uint32_t>(inputs.size()), 0); }),
              "MIDI input device is unavailable");
    EXPECT_FALSE(midi.send_if_open({0x90, 0x3C, 0x64}));
    EXPECT_EQ(failure_of([&] { midi.send_message({0x90, 0x3C, 0x64}); }), "MIDI output device is closed");
}

}  // namespace
}  // namespace vl
