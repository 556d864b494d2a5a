#pragma once
// VL.CFG: the 1,337-byte preferences image (directories, palette, the Info
// page windows, the pattern editor's settings and the preset envelopes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/state/info_windows.hpp"

namespace vl {

class Preferences {
public:
    static constexpr size_t size = 1337;
    static constexpr size_t directory_offset = 0;      // three fields of 70 bytes
    static constexpr size_t directory_field = 70;
    static constexpr size_t directory_limit = 65;      // DOS characters through the setter
    static constexpr size_t palette_offset = 211;      // 16 colours of 6-bit red, green, blue
    static constexpr size_t palette_size = 48;
    static constexpr size_t windows_offset = 259;      // five records of 8 bytes
    static constexpr size_t window_record = 8;
    static constexpr size_t window_count_offset = 307;
    static constexpr size_t reserved_offset = 309;     // 16 bits, must be 0
    static constexpr size_t editor_offset = 311;       // editor variables 1785..2000
    static constexpr size_t editor_size = 216;
    static constexpr unsigned editor_first_variable = 1785;
    static constexpr size_t envelopes_offset = 527;    // ten presets of 81 bytes
    static constexpr size_t envelope_size = 81;
    static constexpr size_t envelope_count = 10;

    // All zero, each directory ".", the three default Info windows and the
    // editor's two non-zero defaults.
    Preferences();

    // Stores a DOS text of at most 65 bytes without NUL into directory
    // `index` (0 songs, 1 samples, 2 instruments).
    void directory(unsigned index, std::string_view dos_text);
    // The field's bytes up to its first NUL (all 70 when there is none).
    std::string directory(unsigned index) const;

    // Throws CoreError with the first broken rule.
    void validate() const;

    // The Info windows stored in the image when they tile rows 12..49 exactly
    // (count 1..5, each type at most 10, no empty window); otherwise nothing.
    std::optional<InfoWindowLayout> info_windows() const;
    // Writes the first `layout.count` records and the count; later records
    // keep their bytes.
    void store_info_windows(const InfoWindowLayout& layout);

    std::span<uint8_t, palette_size> palette() { return std::span<uint8_t, palette_size>(image.data() + palette_offset, palette_size); }
    std::span<const uint8_t, palette_size> palette() const {
        return std::span<const uint8_t, palette_size>(image.data() + palette_offset, palette_size);
    }
    std::span<uint8_t, editor_size> editor_settings() {
        return std::span<uint8_t, editor_size>(image.data() + editor_offset, editor_size);
    }
    std::span<const uint8_t, editor_size> editor_settings() const {
        return std::span<const uint8_t, editor_size>(image.data() + editor_offset, editor_size);
    }
    std::span<uint8_t, envelope_size * envelope_count> envelopes() {
        return std::span<uint8_t, envelope_size * envelope_count>(image.data() + envelopes_offset,
                                                                  envelope_size * envelope_count);
    }
    std::span<const uint8_t, envelope_size * envelope_count> envelopes() const {
        return std::span<const uint8_t, envelope_size * envelope_count>(image.data() + envelopes_offset,
                                                                        envelope_size * envelope_count);
    }

    uint16_t word(size_t offset) const { return uint16_t(image[offset] | (image[offset + 1] << 8)); }
    void set_word(size_t offset, uint16_t value) {
        image[offset] = uint8_t(value);
        image[offset + 1] = uint8_t(value >> 8);
    }

    // An image of exactly 1,337 bytes that passes validation.
    static Preferences from_bytes(std::span<const uint8_t> bytes);

    bool operator==(const Preferences&) const = default;

    std::array<uint8_t, size> image{};
};

// Reads VL.CFG: nothing when no such file exists; the preferences when it is
// valid; otherwise throws CoreError ("Cannot open VL.CFG", "Invalid VL.CFG
// length (expected 1337 bytes)", "Cannot read VL.CFG" or a validation rule).
std::optional<Preferences> read_preferences_file(const std::filesystem::path& path);

// The image that "Save all Preferences" writes: a copy of `current` with the
// editor's variables 1785..2000, the canvas palette, the preset envelopes and
// the Info windows of the screen put in, and bytes 309..310 cleared.
Preferences preferences_for_save(const Preferences& current, std::span<const uint8_t, Preferences::editor_size> editor,
                                 std::span<const uint8_t, Preferences::palette_size> palette,
                                 std::span<const uint8_t, Preferences::envelope_size * Preferences::envelope_count> envelopes,
                                 const InfoWindowLayout& windows);

// Validates and writes the image through the atomic writer; every failure
// throws and leaves the file as it was.
void save_preferences_file(const std::filesystem::path& path, const Preferences& preferences);

}  // namespace vl
