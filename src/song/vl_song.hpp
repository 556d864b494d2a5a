#pragma once
// The song in memory and the native module file (.vl) that holds it.
//
// The model is plain data: instruments and samples keep their native file
// layouts (554-byte instrument record, 80-byte sample header) so that they can
// be copied byte for byte into an emulated machine's song segment and back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// ---------------------------------------------------------------------------
// Fixed records and limits

using PatternCell = std::array<uint8_t, 5>;        // note, instrument, volume, effect, parameter
using InstrumentRecord = std::array<uint8_t, 554>;  // native instrument record
using SampleHeader = std::array<uint8_t, 80>;       // native sample header
using ModuleHeader = std::array<uint8_t, 192>;      // native module header image
using MidiMacros = std::array<uint8_t, 4896>;       // 153 slots of 32 bytes

inline constexpr PatternCell empty_cell{253, 0, 255, 0, 0};

inline constexpr std::size_t instrument_record_size = 554;
inline constexpr std::size_t sample_header_size = 80;
inline constexpr std::size_t module_header_size = 192;
inline constexpr std::size_t midi_config_size = 4896;
inline constexpr std::size_t midi_slot_size = 32;
inline constexpr std::size_t midi_slot_count = 153;

inline constexpr std::size_t max_orders = 256;
inline constexpr std::size_t max_instruments = 99;
inline constexpr std::size_t max_samples = 99;
inline constexpr std::size_t max_patterns = 200;
inline constexpr uint32_t max_pattern_rows = 200;
inline constexpr std::size_t pattern_channels = 64;
inline constexpr std::size_t max_packed_length = 65528;  // bytes after the 8-byte pattern header
inline constexpr std::size_t max_message_length = 65534;
inline constexpr std::size_t max_title_length = 26;
inline constexpr std::size_t history_entry_size = 8;

// Order list markers (they name no pattern).
inline constexpr uint8_t order_skip = 254;
inline constexpr uint8_t order_end = 255;

// Input and decoding limits of every reader.
inline constexpr std::size_t max_input_bytes = 0x4000000;        // 64 MB
inline constexpr uint64_t max_decoded_sample_bytes = 0x10000000;  // 256 MB
inline constexpr uint16_t max_compatible_version = 0x217;

// Layout of the song segment (emulated segment 0x4000) that the player and
// the pattern editor fill from the song.
namespace song_segment {
inline constexpr uint16_t segment = 0x4000;
inline constexpr uint16_t header = 0;                  // 192-byte module header image
inline constexpr uint16_t orders = 256;                // 256 order bytes
inline constexpr uint16_t instruments = 512;           // 100 instrument records of 554 bytes
inline constexpr uint16_t instrument_slots = 100;
inline constexpr uint16_t samples = 55912;             // 100 sample headers of 80 bytes
inline constexpr uint16_t sample_slots = 100;          // slot 99 serves the browser preview
inline constexpr uint16_t midi_sample_header = 63912;  // 101st header on the player's machine
inline constexpr uint16_t instrument_offsets = 64712;  // word table
inline constexpr uint16_t sample_offsets = 64912;      // word table
inline constexpr uint16_t midi_sample_offset = 65112;  // 101st sample table entry (player only)
}  // namespace song_segment

// ---------------------------------------------------------------------------
// Model

struct VlSample {
    SampleHeader header{};
    bool sixteen_bit = false;
    std::vector<int16_t> pcm;  // one signed value per frame; 8-bit data widened without scaling
    // Change counter of the frames, in memory only: 0 when read or made, raised
    // by whoever changes `pcm` in place (or puts new frames into a sample that
    // had some), so observers that cache what they drew from the frames, keyed
    // on the data and this counter, see the change.
    uint64_t revision = 0;

    bool operator==(const VlSample&) const = default;
};

struct VlPattern {
    uint32_t rows = 0;
    uint64_t revision = 0;
    std::vector<uint8_t> packed;     // 8-byte header + packed rows
    std::vector<PatternCell> cells;  // rows x 64, row-major

    VlPattern() = default;
    VlPattern(const VlPattern&) = default;
    VlPattern(VlPattern&&) noexcept = default;
    VlPattern& operator=(const VlPattern&) = default;
    VlPattern& operator=(VlPattern&&) noexcept = default;
    ~VlPattern();

    bool operator==(const VlPattern&) const = default;
};

struct VlSong {
    std::string title;
    std::string message;
    ModuleHeader header{};
    std::vector<uint8_t> orders;
    std::vector<InstrumentRecord> instruments;
    std::vector<VlSample> samples;
    std::vector<VlPattern> patterns;
    MidiMacros midi{};
    std::vector<uint8_t> history;
    // Change counter of the sample frames, in memory only: 0 when read or
    // made, raised by every path that writes frames into the song's samples
    // (an edit in place, a load or a clear of a slot, a move between slots),
    // so an observer can tell the frames changed without reading them all.
    uint64_t frame_edits = 0;

    VlSong() = default;
    VlSong(const VlSong& other);
    VlSong(VlSong&&) noexcept = default;
    VlSong& operator=(const VlSong&) = default;
    VlSong& operator=(VlSong&&) noexcept = default;
    ~VlSong();

    bool operator==(const VlSong&) const = default;
};

// Which channel of a two-channel sample to keep. Any value other than
// `right` is taken as `left`.
enum class VlStereoChannel : uint8_t { left = 0, right = 1 };

// Asked with the sample's 0-based index and its header as stored in the file.
// May throw to abandon loading; the exception passes through unchanged.
using VlStereoCallback =
    std::function<VlStereoChannel(unsigned sample_index, const std::array<uint8_t, 80>& header)>;

// ---------------------------------------------------------------------------
// Shared building blocks

// `rows` rows of empty cells; packed form: header {rows, rows, 0 x 4} and one
// end-of-row mark per row. blank_pattern() is the 64-row blank pattern.
VlPattern blank_pattern(uint32_t rows = 64);

// What an instrument slot holds when there is no instrument.
InstrumentRecord default_instrument_record();

// Header of a sample made from a foreign file: "VORS", global and default
// volume 64, signed data, C5 speed 8363.
SampleHeader default_sample_header();

// The MIDI configuration a file without one gets.
MidiMacros default_midi_configuration();

// Unpacks a pattern record (8-byte header + packed rows) starting at `offset`
// of `bytes`. Throws vl::CoreError with the pattern messages of the reader.
VlPattern unpack_vl_pattern(const std::vector<uint8_t>& bytes, std::size_t offset);

// Checks an instrument record (current layout); throws vl::CoreError.
void validate_instrument(const InstrumentRecord& record);

// Converts an instrument record from the layout used before version 0x200.
InstrumentRecord convert_old_instrument(const InstrumentRecord& old_record);

// ---------------------------------------------------------------------------
// Native module file

// Reads a .vl image into a new song; every failure is a vl::CoreError, except
// what the stereo callback throws. An empty callback keeps the first channel.
std::shared_ptr<VlSong> load_vl(const std::vector<uint8_t>& bytes, const VlStereoCallback& stereo = {});

// Writes the song as a .vl image and proves it with load_vl.
std::vector<uint8_t> save_vl(const VlSong& song);

// save_vl, then save_binary_file(path, bytes, true).
void save_vl_file(const std::filesystem::path& path, const VlSong& song);

// Atomic write: a new temporary file beside the target, written, flushed and
// renamed over the target. Operating-system failures are std::system_error.
void save_binary_file(const std::filesystem::path& target, const std::vector<uint8_t>& bytes, bool replace);

}  // namespace vl
