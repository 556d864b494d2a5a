// Natively there are no MIDI devices.
#include <gtest/gtest.h>

#include "devices/windows_midi.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::failure_of;

// WindowsMidi is built here without a port of the test's choosing. Its device lists are empty, so
// even the mapper and input id 0 are refused.
TEST(MidiSystem, NativeBuildHasNoMidiDevices) {
    WindowsMidi midi;
    EXPECT_TRUE(midi.output_devices().empty());
    EXPECT_TRUE(midi.input_devices().empty());
    EXPECT_EQ(failure_of([&] { midi.open_output(WindowsMidi::midi_mapper); }), "No MIDI output device");
    EXPECT_EQ(failure_of([&] { midi.open_input(0, 0); }), "MIDI input device is unavailable");
}

}  // namespace
}  // namespace vl
