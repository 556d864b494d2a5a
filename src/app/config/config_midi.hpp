#pragma once
// VLMIDI.CFG (the MIDI macro table), VLWIN.CFG (the chosen MIDI devices) and
// the refresh of the device lists.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/midi_configuration.hpp"

namespace vl {


// The devices chosen on the MIDI page: positions in the system's lists.
struct WindowsMidiSettings {
    static constexpr size_t size = 16;
    uint32_t input_device = 0;
    uint32_t output_device = 0;

    // "VLWM", version 1, three bytes not checked, the two numbers.
    static WindowsMidiSettings from_bytes(std::span<const uint8_t> bytes);
    std::vector<uint8_t> encode() const;

    bool operator==(const WindowsMidiSettings&) const = default;
};

// Readers of the files: nothing when no file exists; the content when it is
// valid; otherwise a CoreError with the reason. A file of the wrong size is
// refused without reading it.
std::optional<MidiConfiguration> read_midi_configuration_file(const std::filesystem::path& path);
std::optional<WindowsMidiSettings> read_windows_midi_settings_file(const std::filesystem::path& path);

// Writers through the atomic writer (the macro table is validated first);
// every failure throws.
void save_midi_configuration_file(const std::filesystem::path& path, const MidiConfiguration& configuration);
void save_windows_midi_settings_file(const std::filesystem::path& path, const WindowsMidiSettings& settings);

// The MIDI page's "save": on success the status text "MIDI output
// configuration saved to VLMIDI.CFG"; on failure the status text is the
// reason and `failed` is set (the page shows it in a box titled "Save MIDI
// configuration failed"). The old file stays on failure.
struct MidiSaveReport {
    std::string status;
    bool failed = false;
};
MidiSaveReport save_midi_configuration(const std::filesystem::path& path, const MidiConfiguration& configuration);

// The device lists and selections the MIDI page shows.
struct MidiDeviceLists {
    std::vector<std::string> input_names;
    std::vector<std::string> output_names;
    uint32_t selected_input = 0;
    uint32_t selected_output = 0;
};

// Where the device names come from: the system's lists in device-id order
// (the devices object on Windows, anything in tests). Either may throw.
struct MidiDeviceSource {
    std::function<std::vector<std::string>()> inputs;
    std::function<std::vector<std::string>()> outputs;
};

// Replaces both name lists and limits each selection to its list (0 for an
// empty list). When listing fails both lists are emptied, the selections stay
// and the returned status text is the reason followed by
// " (computer keyboard remains active)"; otherwise nothing is returned.
std::optional<std::string> refresh_midi_devices(MidiDeviceLists& lists, const MidiDeviceSource& source);

}  // namespace vl
