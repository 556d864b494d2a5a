// MOD modules, 31 samples with a channel tag or 15 samples with 4 channels.
#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "song/instrument_file.hpp"
#include "song/song_import.hpp"

namespace vl::song_import {
namespace {
// Stores v least significant byte first, so 8363 (0x20AB) becomes AB 20 00 00. The caller keeps at
// + 3 below 96, since nothing here checks it.
void put32(std::array<uint8_t, 96>& row, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

VlSong mod(const Reader& reader, unsigned channels, bool fifteen_samples) {
    // With 31 samples the header is 20 title bytes, 31 records of 30 bytes, 2 bytes, 128 orders
    // and a 4-byte tag: 20 + 930 + 2 + 128 + 4 = 1084. With 15 samples and no tag it is 20 + 450 +
    // 2 + 128 = 600.
    const uint64_t data_base = fifteen_samples ? 600 : 1084;
    // Scales the loop start and loop length below. They count 2-byte words in 31-sample files but
    // are taken as bytes in 15-sample files, while the sample length is doubled in both.
    const uint32_t m = fifteen_samples ? 1 : 2;
    const unsigned sample_count = fifteen_samples ? 15 : 31;
    const uint64_t order_at = fifteen_samples ? 470 : 950;
    reader.need(0, data_base);

    VlSong song = base(reader, 20);

    const unsigned order_count = reader.u8(order_at);
    if (order_count < 1 || order_count > 128) throw CoreError("Invalid MOD order count");
    unsigned highest = 0;
    for (unsigned i = 0; i < 128; ++i) {
        const uint8_t o = reader.u8(order_at + 2 + i);
        if (i < order_count) song.orders[i] = o;
        // Entries past order_count count here too, because the sample data begins after every
        // stored pattern. With orders 0 and 1 in use and a 5 further on, six patterns are read;
        // ignoring the 5 would misplace all samples.
        highest = std::max<unsigned>(highest, o);
    }
    const unsigned pattern_count = highest + 1;
    if (pattern_count > 200) throw CoreError("MOD pattern count exceeds VL limit");

    for (unsigned j = 0; j < channels; ++j) {
        // Up to 8 channels repeat the hard panning left, right, right, left; more channels start
        // in the centre.
        if (channels > 8) song.header[64 + j] = 32;
        else song.header[64 + j] = (j % 4 == 1 || j % 4 == 2) ? 64 : 0;
    }

    const uint64_t pattern_bytes = uint64_t{channels} * 256;
    reader.need(0, data_base + pattern_count * pattern_bytes);
    for (unsigned p = 0; p < pattern_count; ++p) {
        song.patterns.push_back(convert(reader.slice(data_base + p * pattern_bytes, pattern_bytes),
                                        PatternFormat::mod, channels, 64, 6, 99));
    }

    // A file that stops at most 4 bytes short of its sample data is read as if
    // zero bytes completed it.
    const uint64_t data_start = data_base + pattern_count * pattern_bytes;
    uint64_t end = data_start;
    for (unsigned s = 0; s < sample_count; ++s) end += 2ull * reader.be16(20 + 30ull * s + 22);
    std::vector<uint8_t> extended;
    const Reader* source = &reader;
    if (reader.size() < end && end - reader.size() <= 4) {
        // Room for the whole at once: one copy of the file, not a second to grow it.
        extended.reserve(end);
        extended.assign(reader.bytes().begin(), reader.bytes().end());
        extended.resize(end, 0);
    }
    const Reader extended_reader(extended);
    // The copy is filled only for a file that is slightly short, so being non-empty is what
    // selects it. Header fields still come from reader; only sample data is taken through source.
    if (!extended.empty()) source = &extended_reader;

    uint64_t position = data_start;
    for (unsigned s = 0; s < sample_count; ++s) {
        const uint64_t at = 20 + 30ull * s;
        reader.need(at, 30);
        const uint32_t length = 2u * reader.be16(at + 22);
        const uint32_t start = m * reader.be16(at + 26);
        const uint16_t loop_word = reader.be16(at + 28);
        const uint32_t run = m * loop_word;
        // A loop start past the sample falls back to 0, and the end is then clamped to the length.
        // With length 1000, start 1200 and run 200 the loop becomes 0 to 200.
        const uint32_t loop_begin = start <= length ? start : 0;
        const uint32_t loop_end = std::min<uint32_t>(length, loop_begin + run);

        std::array<uint8_t, 96> row{};
        std::memcpy(row.data(), "VORS", 4);
        row[17] = 64;
        // A sample of one word or less is marked as having no data, and a loop word of 0 or 1
        // means no loop.
        row[18] = static_cast<uint8_t>((length > 2 ? 0x01 : 0) | (loop_word > 1 ? 0x10 : 0));
        row[19] = reader.u8(at + 25);
        for (int k = 0; k < 22; ++k) row[20 + k] = reader.u8(at + k);
        row[46] = 1;
        row[47] = 32;
        put32(row, 48, length);
        put32(row, 52, loop_begin);
        put32(row, 56, loop_end);
        put32(row, 60, xi_fine_tune[reader.u8(at + 24) & 15]);
        put32(row, 72, static_cast<uint32_t>(std::min<uint64_t>(position, 0xFFFFFFFFu)));
        song.samples.push_back(sample(*source, row));
        // Moves on even when the sample was marked as having no data, since its bytes still take
        // up room before the next one.
        position += length;
    }
    return song;
}

}  // namespace vl::song_import
