#pragma once
// The sample browser row: a native sample header followed by 16 bytes of
// browser data. One record describes a folder, a sample file, a library or a
// sample inside a library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vl {

using SampleRow = std::array<uint8_t, 96>;

namespace sample_row {
// Field offsets.
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t dos_name = 4;       // 12 characters and a zero at 16
inline constexpr std::size_t global_volume = 17;
inline constexpr std::size_t flags = 18;
inline constexpr std::size_t default_volume = 19;
inline constexpr std::size_t name = 20;           // 26 bytes
inline constexpr std::size_t conversion = 46;
inline constexpr std::size_t default_pan = 47;
inline constexpr std::size_t length = 48;
inline constexpr std::size_t loop_begin = 52;
inline constexpr std::size_t loop_end = 56;
inline constexpr std::size_t c5_speed = 60;
inline constexpr std::size_t sustain_begin = 64;
inline constexpr std::size_t sustain_end = 68;
inline constexpr std::size_t data_offset = 72;
inline constexpr std::size_t size = 80;
inline constexpr std::size_t dos_date = 84;
inline constexpr std::size_t dos_time = 86;
inline constexpr std::size_t type = 88;
inline constexpr std::size_t channels = 89;
inline constexpr std::size_t sort_class = 90;

// Sort classes (byte 90).
inline constexpr uint8_t sort_unchecked = 0;
inline constexpr uint8_t sort_library = 1;
inline constexpr uint8_t sort_sample = 2;
inline constexpr uint8_t sort_unknown = 3;

// Type codes (byte 88) that the readers produce.
enum Type : uint8_t {
    unchecked = 0,
    directory = 1,
    native_sample = 2,
    s3i_sample = 3,
    unknown_file = 4,
    wav8 = 5,
    wav16 = 7,
    xm_sample = 8,
    ptm_sample = 9,
    mtm_sample = 10,
    six69_sample = 11,
    far_sample = 12,
    tx_wave = 13,
    mod_sample = 14,
    krz_sample = 15,
    gus_sample = 16,
    iff_sample = 17,
    wav24 = 18,
    wav32 = 19,
    wav_float = 20,
    s3m_library = 32,
    native_library = 33,
    xm_library = 34,
    ptm_library = 35,
    mtm_library = 36,
    six69_library = 37,
    far_library = 38,
    mod_library = 39,
    mod_channels_library = 40,
    krz_library = 41,
    gus_library = 42,
};

// The largest sample, in bytes, that the browser takes from a file.
inline constexpr uint32_t max_browsed_bytes = 4177910;

inline uint32_t get32(const SampleRow& row, std::size_t at) {
    return uint32_t{row[at]} | uint32_t{row[at + 1]} << 8 | uint32_t{row[at + 2]} << 16 |
           uint32_t{row[at + 3]} << 24;
}
inline uint16_t get16(const SampleRow& row, std::size_t at) {
    return static_cast<uint16_t>(row[at] | row[at + 1] << 8);
}
inline void put32(SampleRow& row, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void put16(SampleRow& row, std::size_t at, uint16_t value) {
    row[at] = static_cast<uint8_t>(value);
    row[at + 1] = static_cast<uint8_t>(value >> 8);
}
// DOS date of a file's last write: (year - 1980) x 512 + month x 32 + day,
// the year held to what the 7-bit field can say (1980..2107).
inline uint16_t make_dos_date(int year, unsigned month, unsigned day) {
    const int y = year < 1980 ? 1980 : year > 2107 ? 2107 : year;
    return static_cast<uint16_t>((y - 1980) * 512 + (month & 15) * 32 + (day & 31));
}
// DOS time: hour x 2048 + minute x 32 + second / 2.
inline uint16_t make_dos_time(unsigned hour, unsigned minute, unsigned second) {
    return static_cast<uint16_t>((hour & 31) * 2048 + (minute & 63) * 32 + (second / 2 & 31));
}
// The row of a listed file: its 8.3 name (at most 12 characters), size and
// DOS date and time; everything else zero (type 0, not yet identified).
inline SampleRow listed(std::string_view dos_name_text, uint32_t file_size, uint16_t date = 0,
                        uint16_t time = 0) {
    SampleRow row{};
    for (std::size_t i = 0; i < dos_name_text.size() && i < 12; ++i)
        row[dos_name + i] = static_cast<uint8_t>(dos_name_text[i]);
    put32(row, size, file_size);
    put16(row, dos_date, date);
    put16(row, dos_time, time);
    return row;
}
}  // namespace sample_row

}  // namespace vl
