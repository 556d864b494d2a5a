#pragma once
// The MIDI macro table: the screen's MIDI page edits it, the shell stores it
// as VLMIDI.CFG.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vl {

// 153 macro records of 32 bytes: 9 global macros, SF0..SFF, then the fixed
// macros for Z80..ZFF. Each is DOS text, NUL-terminated, at most 31 characters.
// The image is also the exact VLMIDI.CFG file; all zero is the default.
struct MidiConfiguration {
    static constexpr size_t size = 4896;
    static constexpr size_t record_size = 32;
    static constexpr unsigned record_count = 153;

    // Clears record `index` and stores `dos_text` in it.
    void record(unsigned index, std::string_view dos_text);
    // The record's text up to its NUL.
    std::string record(unsigned index) const;
    // Every record must hold a NUL: "Unterminated VLMIDI.CFG macro".
    void validate() const;

    // A 4,896-byte image that passes validation.
    static MidiConfiguration from_bytes(std::span<const uint8_t> bytes);

    bool operator==(const MidiConfiguration&) const = default;

    std::array<uint8_t, size> image{};
};

}  // namespace vl
