/*
 * Loads and stores two small fixed-size configuration files and keeps the MIDI device lists in
 * step with the system. Both readers take the same path: open_sized settles existence and length,
 * read_exact loads the bytes, and the type's from_bytes turns them into a value. Each reader
 * passes its own error texts down, so a failure names the right file. The writers build the whole
 * image in memory before handing it to save_binary_file. save_midi_configuration and
 * refresh_midi_devices turn a std::exception into status text for the caller.
 */
#include "app/config/config_midi.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/error.hpp"
#include "song/vl_song.hpp"

namespace vl {
namespace {

// Exactly four characters without a terminating NUL, so comparing or copying from begin to end
// covers four bytes.
constexpr char windows_midi_magic[4] = {'V', 'L', 'W', 'M'};

// Opens an existing file and checks its size before anything is read, so
// that a huge file costs nothing. Returns false when no file exists.
bool open_sized(std::ifstream& in, const std::filesystem::path& path, size_t expected, const char* open_error,
                const char* read_error, const char* length_error) {
    // Opening at the end lets tellg give the file's length, which is why the position must go back
    // to 0 before the caller reads.
    in.open(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return false;
        throw CoreError(open_error);
    }
    const std::streamoff end = in.tellg();
    if (end < 0) throw CoreError(read_error);
    if (end != std::streamoff(expected)) throw CoreError(length_error);
    in.seekg(0);
    return true;
}

std::vector<uint8_t> read_exact(std::ifstream& in, size_t size, const char* read_error, const char* length_error) {
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // Hitting the end early sets eof and fail but not bad, so a file that shrank after the size
    // check is reported as a length error rather than a read error.
    if (in.bad()) throw CoreError(read_error);
    if (size_t(in.gcount()) != size) throw CoreError(length_error);
    return bytes;
}

// Stores the low byte first on any machine: 0x01020304 becomes 04 03 02 01. The caller must make
// sure that at + 3 lies inside the buffer.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The inverse of put32. Each byte is widened to 32 unsigned bits first, because shifting a
// promoted signed int by 24 could reach its sign bit.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One list: the names replace the old ones and the selection is limited to them.
void take_list(std::vector<std::string>& names, uint32_t& selected, std::vector<std::string> fresh) {
    names = std::move(fresh);
    // The empty list needs its own branch because size() - 1 would wrap to a huge number. With
    // three names, selection 5 becomes 2 and selection 1 stays.
    if (names.empty()) {
        selected = 0;
    } else if (selected > names.size() - 1) {
        selected = uint32_t(names.size() - 1);
    }
}

}  // namespace

WindowsMidiSettings WindowsMidiSettings::from_bytes(std::span<const uint8_t> bytes) {
    // The length comes first because the header test and get32 read fixed positions up to byte 15.
    if (bytes.size() != size) throw CoreError("Invalid VLWIN.CFG length (expected 16 bytes)");
    if (!std::equal(std::begin(windows_midi_magic), std::end(windows_midi_magic), bytes.begin()) || bytes[4] != 1) {
        throw CoreError("Invalid VLWIN.CFG header");
    }
    return {get32(bytes, 8), get32(bytes, 12)};
}

std::vector<uint8_t> WindowsMidiSettings::encode() const {
    // Starting from zeros leaves bytes 5 to 7 as 0; from_bytes accepts other values there.
    std::vector<uint8_t> b(size, 0);
    std::copy(std::begin(windows_midi_magic), std::end(windows_midi_magic), b.begin());
    b[4] = 1;
    put32(b, 8, input_device);
    put32(b, 12, output_device);
    return b;
}

std::optional<MidiConfiguration> read_midi_configuration_file(const std::filesystem::path& path) {
    constexpr const char* open_error = "Cannot open VLMIDI.CFG";
    constexpr const char* read_error = "Cannot read VLMIDI.CFG";
    constexpr const char* length_error = "Invalid VLMIDI.CFG length (expected 4896 bytes)";
    std::ifstream in;
    if (!open_sized(in, path, MidiConfiguration::size, open_error, read_error, length_error)) return std::nullopt;
    return MidiConfiguration::from_bytes(read_exact(in, MidiConfiguration::size, read_error, length_error));
}

std::optional<WindowsMidiSettings> read_windows_midi_settings_file(const std::filesystem::path& path) {
    constexpr const char* open_error = "Cannot open VLWIN.CFG";
    constexpr const char* read_error = "Cannot read VLWIN.CFG";
    constexpr const char* length_error = "Invalid VLWIN.CFG length (expected 16 bytes)";
    std::ifstream in;
    if (!open_sized(in, path, WindowsMidiSettings::size, open_error, read_error, length_error)) return std::nullopt;
    return WindowsMidiSettings::from_bytes(read_exact(in, WindowsMidiSettings::size, read_error, length_error));
}

void save_midi_configuration_file(const std::filesystem::path& path, const MidiConfiguration& configuration) {
    // Throws before the writer is called, so an invalid table never reaches the file.
    configuration.validate();
    save_binary_file(path, std::vector<uint8_t>(configuration.image.begin(), configuration.image.end()), true);
}

MidiSaveReport save_midi_configuration(const std::filesystem::path& path, const MidiConfiguration& configuration) {
    try {
        save_midi_configuration_file(path, configuration);
    } catch (const std::exception& e) {
        return {e.what(), true};
    }
    return {"MIDI output configuration saved to VLMIDI.CFG", false};
}

void save_windows_midi_settings_file(const std::filesystem::path& path, const WindowsMidiSettings& settings) {
    save_binary_file(path, settings.encode(), true);
}

std::optional<std::string> refresh_midi_devices(MidiDeviceLists& lists, const MidiDeviceSource& source) {
    try {
        // Both lists are fetched into locals before either stored list changes, so a throw from
        // outputs cannot leave new inputs beside old outputs. An unset function counts as a system
        // without devices.
        std::vector<std::string> inputs = source.inputs ? source.inputs() : std::vector<std::string>{};
        std::vector<std::string> outputs = source.outputs ? source.outputs() : std::vector<std::string>{};
        take_list(lists.input_names, lists.selected_input, std::move(inputs));
        take_list(lists.output_names, lists.selected_output, std::move(outputs));
    } catch (const std::exception& e) {
        lists.input_names.clear();
        lists.output_names.clear();
        return std::string(e.what()) + " (computer keyboard remains active)";
    }
    return std::nullopt;
}

}  // namespace vl
