// VLMIDI.CFG and VLWIN.CFG against the reference files, written files read
// back independently, and the device-list refresh through a stand-in source.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "app/config/config_midi.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/keyboard_translation.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

// Checks the two MIDI configuration files and the refresh of the device lists. VLMIDI.CFG is an
// image of 153 zero-terminated records of 32 bytes and VLWIN.CFG a block of 16 bytes with a
// header. For both, an absent file reads as an empty optional and a malformed one throws a
// message. Saving validates the image before the old file is touched. The refresh takes its names
// from two callbacks, so no MIDI hardware is needed.
TEST(MidiConfigurationFile, ReferenceFileLoads) {
    const auto c = vl::read_midi_configuration_file(data() / "vlmidi_valid.cfg");
    ASSERT_TRUE(c.has_value());
    const Value expected = load("vlmidi_valid.json");
    ASSERT_EQ(expected.array.size(), 153u);
    for (unsigned i = 0; i < 153; ++i) EXPECT_EQ(dump(bytes(c->record(i))), dump(expected.array[i])) << i;
    // The last record uses the full 31 characters, which leaves one byte of its 32 for the
    // terminator.
    EXPECT_EQ(c->record(152).size(), 31u);
}

TEST(MidiConfigurationFile, Failures) {
    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"vlmidi_unterminated.cfg", "Unterminated VLMIDI.CFG macro"},
                          Case{"vlmidi_short.cfg", "Invalid VLMIDI.CFG length (expected 4896 bytes)"},
                          Case{"vlmidi_long.cfg", "Invalid VLMIDI.CFG length (expected 4896 bytes)"},
                          Case{"vlwin_version_2.cfg", "Invalid VLWIN.CFG header"},
                          Case{"vlwin_magic.cfg", "Invalid VLWIN.CFG header"},
                          Case{"vlwin_short.cfg", "Invalid VLWIN.CFG length (expected 16 bytes)"},
                          Case{"vlwin_long.cfg", "Invalid VLWIN.CFG length (expected 16 bytes)"}}) {
        SCOPED_TRACE(c.file);
        const fs::path file = data() / c.file;
        // The start of the file name selects the reader, so a new row needs a name that begins
        // with "vlmidi" or "vlwin".
        const bool midi = std::string(c.file).rfind("vlmidi", 0) == 0;
        EXPECT_EQ(vl::test::failure_of([&] {
                      if (midi) {
                          vl::read_midi_configuration_file(file);
                      } else {
                          vl::read_windows_midi_settings_file(file);
                      }
                  }),
                  c.message);
    }
    // An absent file is an ordinary state and no failure: the optional is empty and nothing is
    // thrown.
    EXPECT_FALSE(vl::read_midi_configuration_file(data() / "absent.cfg").has_value());
    EXPECT_FALSE(vl::read_windows_midi_settings_file(data() / "absent.cfg").has_value());
}

TEST(ConfigurationFiles, HugeFilesAreRefusedByTheirSize) {
#ifdef _WIN32
    // 1 GiB on Windows and 1 TiB elsewhere. A reader that loaded the whole file before checking
    // its length would show in time or memory.
    constexpr unsigned huge_bits = 30;
#else
    constexpr unsigned huge_bits = 40;
#endif
    const fs::path dir = vl::test::temp_dir("midi_huge");
    for (const char* name : {"VLMIDI.CFG", "VLWIN.CFG", "VL.CFG", "KEYBOARD.CFG"}) {
        // For three of the files any byte would do, as their length is refused. In KEYBOARD.CFG
        // the "x" is 0x78, which with the zero after it gives the table length of 120.
        std::ofstream(dir / name, std::ios::binary).put('x');
        fs::resize_file(dir / name, uintmax_t(1) << huge_bits);  // sparse: costs no disk
    }
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_midi_configuration_file(dir / "VLMIDI.CFG"); }),
              "Invalid VLMIDI.CFG length (expected 4896 bytes)");
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_windows_midi_settings_file(dir / "VLWIN.CFG"); }),
              "Invalid VLWIN.CFG length (expected 16 bytes)");
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_preferences_file(dir / "VL.CFG"); }),
              "Invalid VL.CFG length (expected 1337 bytes)");
    // Only the first bytes are read: a table of 120 bytes ("x" and a zero)
    // holding scan 0 and 39 whole rules, cut in its fortieth.
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_keyboard_config_file(dir / "KEYBOARD.CFG"); }),
              "Truncated KEYBOARD.CFG rule");
    fs::remove_all(dir);
}

TEST(MidiConfigurationFile, RecordLimits) {
    vl::MidiConfiguration c;
    c.record(0, std::string(31, 'A'));
    EXPECT_EQ(c.record(0), std::string(31, 'A'));
    c.record(0, "B");
    EXPECT_EQ(c.record(0), "B");
    EXPECT_EQ(c.image[1], 0);  // the rest of the record is cleared
    EXPECT_EQ(vl::test::failure_of([&] { c.record(1, std::string(32, 'A')); }),
              "MIDI macro must fit 31 DOS characters");
    // The explicit length keeps the zero inside the string. Stored, it would end the macro early
    // and the rest would be lost on reading, so it is refused.
    EXPECT_EQ(vl::test::failure_of([&] { c.record(1, std::string("A\0", 2)); }),
              "MIDI macro must fit 31 DOS characters");
    EXPECT_EQ(vl::test::failure_of([&] { c.record(153, "A"); }), "MIDI macro index is outside VLMIDI.CFG");
    c.record(152, "end");
    EXPECT_NO_THROW(c.validate());
    // Writes to the image directly, past the checks in record(). Record 152 is the last 32 bytes
    // and now has no zero, which validate() has to find.
    std::fill(c.image.end() - 32, c.image.end(), uint8_t('x'));
    EXPECT_EQ(vl::test::failure_of([&] { c.validate(); }), "Unterminated VLMIDI.CFG macro");
}

#ifndef _WIN32  // the reference reader runs natively
TEST(MidiConfigurationFile, WrittenFilesReadBackIndependently) {
    const fs::path dir = vl::test::temp_dir("midi_write");
    vl::MidiConfiguration c;
    c.record(0, "FA");
    c.record(24, "F0F00Fz");
    // Bytes above 127 at full length show that a macro is written as raw bytes and not converted
    // on the way.
    c.record(152, std::string(31, '\x82'));
    vl::save_midi_configuration_file(dir / "VLMIDI.CFG", c);
    const Value records = python_read("vlmidi", dir / "VLMIDI.CFG");
    ASSERT_EQ(records.array.size(), 153u);
    EXPECT_EQ(dump(records.array[0]), dump(bytes("FA")));
    EXPECT_EQ(dump(records.array[24]), dump(bytes("F0F00Fz")));
    EXPECT_EQ(dump(records.array[152]), dump(bytes(std::string(31, '\x82'))));
    // A record that was never set reads back as empty.
    EXPECT_EQ(dump(records.array[1]), "[]");
    EXPECT_EQ(vl::read_midi_configuration_file(dir / "VLMIDI.CFG"), c);

    // An unterminated table is not written over the old file.
    vl::MidiConfiguration bad = c;
    // Bytes 32 to 63 are record 1, so one bad record in the middle is enough to stop the save.
    std::fill(bad.image.begin() + 32, bad.image.begin() + 64, uint8_t('y'));
    EXPECT_EQ(vl::test::failure_of([&] { vl::save_midi_configuration_file(dir / "VLMIDI.CFG", bad); }),
              "Unterminated VLMIDI.CFG macro");
    EXPECT_EQ(vl::read_midi_configuration_file(dir / "VLMIDI.CFG"), c);

    // The output number has its top bit set and four different bytes, so a signed reading or a
    // wrong byte order would change the 4275878552 expected below.
    const vl::WindowsMidiSettings w{3, 0xFEDCBA98u};
    vl::save_windows_midi_settings_file(dir / "VLWIN.CFG", w);
    EXPECT_EQ(dump(python_read("vlwin", dir / "VLWIN.CFG")),
              R"({"input":3,"magic":"VLWM","output":4275878552,"spare":[0,0,0],"version":1})");
    EXPECT_EQ(vl::read_windows_midi_settings_file(dir / "VLWIN.CFG"), w);
    fs::remove_all(dir);
}
#endif

// save_midi_configuration turns the outcome into a flag and a status text, so a failed save comes
// back as a result and not as an exception.
TEST(MidiConfigurationFile, SaveReports) {
    const fs::path dir = vl::test::temp_dir("midi_save_report");
    vl::MidiConfiguration c;
    c.record(5, "B0 07 v");
    auto r = vl::save_midi_configuration(dir / "VLMIDI.CFG", c);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.status, "MIDI output configuration saved to VLMIDI.CFG");
    EXPECT_EQ(vl::read_midi_configuration_file(dir / "VLMIDI.CFG"), c);
    vl::MidiConfiguration bad = c;
    std::fill(bad.image.begin(), bad.image.begin() + 32, uint8_t('q'));
    r = vl::save_midi_configuration(dir / "VLMIDI.CFG", bad);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.status, "Unterminated VLMIDI.CFG macro");
    // The folder is missing, so the temporary file cannot be created. Only part of the status is
    // compared, and the file saved first must survive both failures.
    r = vl::save_midi_configuration(dir / "gone" / "VLMIDI.CFG", c);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.status.find("Create VL temporary file"), std::string::npos) << r.status;
    EXPECT_EQ(vl::read_midi_configuration_file(dir / "VLMIDI.CFG"), c);
    fs::remove_all(dir);
}

TEST(WindowsMidiSettingsFile, ReferenceFilesLoad) {
    const auto a = vl::read_windows_midi_settings_file(data() / "vlwin_valid.cfg");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->input_device, 5u);  // bytes 5..7 are not checked
    EXPECT_EQ(a->output_device, 1u);
    const auto b = vl::read_windows_midi_settings_file(data() / "vlwin_big.cfg");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->input_device, 0xFFFFFFFEu);
    EXPECT_EQ(b->output_device, 0x01020304u);
}

// The callbacks own copies of the lists, so they stay valid after the arguments are gone.
vl::MidiDeviceSource source(std::vector<std::string> inputs, std::vector<std::string> outputs) {
    return {[inputs] { return inputs; }, [outputs] { return outputs; }};
}

// A selection beyond the list moves to the last device, and to 0 when there is none. With two
// inputs, 5 becomes 1. With two outputs, 2 is already one too many and also becomes 1.
TEST(MidiDevices, RefreshLimitsTheSelections) {
    struct Case {
        size_t inputs, outputs;
        uint32_t input_before, output_before, input_after, output_after;
    };
    for (const Case& c : {Case{2, 3, 5, 1, 1, 1}, Case{0, 0, 5, 7, 0, 0}, Case{4, 1, 3, 0, 3, 0},
                          Case{1, 2, 0, 2, 0, 1}}) {
        vl::MidiDeviceLists lists;
        // An old name must be replaced by the refresh, not kept in front of the new ones.
        lists.input_names = {"old"};
        lists.selected_input = c.input_before;
        lists.selected_output = c.output_before;
        std::vector<std::string> in, out;
        for (size_t i = 0; i < c.inputs; ++i) in.push_back("In " + std::to_string(i));
        for (size_t i = 0; i < c.outputs; ++i) out.push_back("Out " + std::to_string(i));
        EXPECT_FALSE(vl::refresh_midi_devices(lists, source(in, out)).has_value());
        EXPECT_EQ(lists.input_names, in);
        EXPECT_EQ(lists.output_names, out);
        EXPECT_EQ(lists.selected_input, c.input_after);
        EXPECT_EQ(lists.selected_output, c.output_after);
    }
}

// The inputs are listed without trouble and only the outputs throw, yet both lists end up empty.
// The exception is caught and returned as the status with a note added.
TEST(MidiDevices, ListingFailureEmptiesTheListsAndKeepsTheSelections) {
    vl::MidiDeviceLists lists;
    lists.input_names = {"a", "b"};
    lists.output_names = {"c"};
    lists.selected_input = 1;
    lists.selected_output = 0;
    vl::MidiDeviceSource failing{[] { return std::vector<std::string>{"x"}; },
                                 []() -> std::vector<std::string> {
                                     throw std::runtime_error("Enumerate MIDI output: no driver");
                                 }};
    const auto status = vl::refresh_midi_devices(lists, failing);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "Enumerate MIDI output: no driver (computer keyboard remains active)");
    EXPECT_TRUE(lists.input_names.empty());
    EXPECT_TRUE(lists.output_names.empty());
    // The selection may now point past the empty list, so an index has to be checked against the
    // list before it is used.
    EXPECT_EQ(lists.selected_input, 1u);
}

}  // namespace
