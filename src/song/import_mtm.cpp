// MTM and 669 modules. Their sample tables carry no data offsets, so the
// samples come from the sample-library listing of the same file, checked
// against the module's own table.
#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "song/sample_library.hpp"
#include "song/song_import.hpp"

namespace vl::song_import {
namespace {

// These go into byte 88 of the row handed to SampleLibrary::inspect; kMtmType also selects the
// record layout in library_samples.
constexpr unsigned kMtmType = 36;
constexpr unsigned k669Type = 37;

// Stands for a table entry of length zero, so that later samples keep their numbers. The caller
// must have checked that name_length bytes can be read at name. The rate 8363 is 0x20AB, stored as
// AB then 20.
VlSample empty_sample(uint8_t volume, const uint8_t* name, std::size_t name_length) {
    VlSample s;
    std::memcpy(s.header.data(), "VORS", 4);
    s.header[17] = 64;
    s.header[19] = volume;
    std::copy_n(name, name_length, s.header.begin() + 20);
    s.header[46] = 1;
    s.header[47] = 32;
    s.header[60] = static_cast<uint8_t>(8363 & 0xFF);
    s.header[61] = static_cast<uint8_t>(8363 >> 8);
    return s;
}

// Clears the loop start and end at bytes 52 to 59 together with the loop flag, so that no stale
// range is left behind a cleared flag.
void remove_loop(std::array<uint8_t, 96>& row) {
    std::fill(row.begin() + 52, row.begin() + 60, 0);
    row[18] &= static_cast<uint8_t>(~0x10);
}

}  // namespace

// Walks the module's own table and the library listing in step. An entry with a length takes the
// next listed row, while an entry without one gets an empty sample and takes no row. The two must
// run out together: a missing row or one left over throws, as either would attach data to the
// wrong sample number.
std::vector<VlSample> library_samples(const Reader& reader, unsigned type, unsigned count) {
    std::array<uint8_t, 96> library{};
    library[88] = static_cast<uint8_t>(type);
    const std::vector<std::array<uint8_t, 96>> rows = SampleLibrary::inspect(reader.bytes(), library);
    const bool mtm = type == kMtmType;
    // Row 0 of the listing is passed over; samples are matched from row 1.
    std::size_t next = 1;
    uint64_t total = 0;
    std::vector<VlSample> samples;
    for (unsigned j = 0; j < count; ++j) {
        // An MTM record has 37 bytes: a 22-byte name, length at 22, loop start at 26, loop end at
        // 30 and volume at 35. A 669 record has 25: a 13-byte name, then length, loop start and
        // loop end at 13, 17 and 21.
        const uint64_t record = mtm ? 66 + 37ull * j : 497 + 25ull * j;
        const uint32_t length = reader.u32(record + (mtm ? 22 : 13));
        if (length != 0) {
            if (next >= rows.size()) throw CoreError("Module sample table differs from original library decoder");
            std::array<uint8_t, 96> row = rows[next++];
            if (mtm) {
                const uint32_t a = reader.u32(record + 26);
                const uint32_t b = reader.u32(record + 30);
                // Testing a > b first keeps the unsigned b - a from wrapping. A loop from 10 to 12
                // is dropped here because it spans only 2, but the 669 branch below would keep it,
                // as it drops only spans of 0 and 1.
                if (a > b || b - a <= 2 || length < b) remove_loop(row);
            } else {
                // The 669 record is used up by name, length and loop, so volume and panning are
                // fixed; 60 is also what empty 669 entries get.
                row[19] = 60;
                row[47] = 32;
                const uint32_t a = reader.u32(record + 17);
                const uint32_t b = reader.u32(record + 21);
                if (length < b || a > b || b - a <= 1) remove_loop(row);
            }
            // Counts two bytes for each unit of length, in 64 bits so that the sum cannot wrap,
            // and is tested before the sample is decoded.
            total += 2ull * length;
            if (total > max_decoded_sample_bytes) throw CoreError("Decoded samples exceed 256 MB limit");
            samples.push_back(sample(reader, row));
        } else if (mtm) {
            // The name is passed as a raw pointer into the file, so the whole record has to be
            // checked first.
            reader.need(record, 37);
            samples.push_back(empty_sample(reader.u8(record + 35), reader.bytes().data() + record, 22));
        } else {
            reader.need(record, 25);
            samples.push_back(empty_sample(60, reader.bytes().data() + record, 13));
        }
    }
    if (next != rows.size()) throw CoreError("Module sample table contains unexpected records");
    return samples;
}

VlSong mtm(const Reader& reader) {
    reader.need(0, 66);
    const std::vector<uint8_t>& bytes = reader.bytes();
    if (std::memcmp(bytes.data(), "MTM", 3) != 0) throw CoreError("Expected MTM song");
    const unsigned tracks = reader.u16(24);
    // The file stores the last pattern number and last order position, so each count is one more:
    // a byte of 0 means one.
    const unsigned pattern_count = reader.u8(26) + 1u;
    const unsigned order_count = reader.u8(27) + 1u;
    const unsigned comment_length = reader.u16(28);
    const unsigned sample_count = reader.u8(30);
    if (pattern_count > 200 || order_count > 128 || sample_count > 99 || reader.u8(32) != 64)
        throw CoreError("MTM counts or row count exceed original VL limits");

    VlSong song = base(reader, 0);
    for (unsigned i = 0; i < 20 && bytes[4 + i] != 0; ++i) song.title.push_back(static_cast<char>(bytes[4 + i]));

    // Spreads the 4-bit position over 0 to 64 as n * 64 / 15, rounded: 8 gives 34 and 15 gives 64.
    static constexpr uint8_t pans[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    song.header[44] = 0x31;
    song.header[52] = 128;
    for (int c = 0; c < 32; ++c) song.header[64 + c] = pans[reader.u8(34 + c) & 15];

    // After the sample table come 128 order bytes, the tracks of 192 bytes each, 32 track numbers
    // of 2 bytes for each pattern, and the comment. The one check up to the comment's end covers
    // the direct copies from bytes below, which are not checked one by one.
    const uint64_t orders_at = 66 + 37ull * sample_count;
    const uint64_t tracks_at = orders_at + 128;
    const uint64_t sequence_at = tracks_at + 192ull * tracks;
    const uint64_t comment_at = sequence_at + 64ull * pattern_count;
    reader.need(0, comment_at + comment_length);

    for (unsigned i = 0; i < order_count; ++i) song.orders[i] = reader.u8(orders_at + i);
    // Covers the whole list, not just the entries read from the file; 255 is the one value allowed
    // without a matching pattern.
    for (uint8_t o : song.orders)
        if (o >= pattern_count && o != 255) throw CoreError("MTM order references an unavailable pattern");

    for (unsigned p = 0; p < pattern_count; ++p) {
        // Holds 32 channels of 192 bytes, one track after another. Channels without a track stay
        // zero.
        std::vector<uint8_t> buffer(6144, 0);
        for (unsigned c = 0; c < 32; ++c) {
            const unsigned t = reader.u16(sequence_at + 64ull * p + 2ull * c);
            // Track numbers start at 1 and 0 means no track, so t may equal tracks and the offset
            // uses t - 1.
            if (t > tracks) throw CoreError("MTM sequence references an unavailable track");
            if (t == 0) continue;
            const uint64_t at = tracks_at + 192ull * (t - 1);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 192, buffer.begin() + 192 * c);
        }
        song.patterns.push_back(convert(buffer, PatternFormat::mtm, 4, 64, 6, 99));
    }

    song.message.assign(bytes.begin() + static_cast<std::ptrdiff_t>(comment_at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(comment_at + comment_length));
    for (std::size_t i = 0; i < song.message.size(); ++i) {
        if (song.message[i] == '\0') song.message[i] = ' ';
        // The comment is laid out in lines of 40 characters, and the last position of each (39, 79
        // and so on) is overwritten with a line end, whatever it held.
        if (i % 40 == 39) song.message[i] = '\r';
    }

    song.samples = library_samples(reader, kMtmType, sample_count);
    return song;
}

VlSong six_six_nine(const Reader& reader) {
    reader.need(0, 497);
    const std::vector<uint8_t>& bytes = reader.bytes();
    const unsigned sample_count = reader.u8(110);
    const unsigned pattern_count = reader.u8(111);
    // The order, speed and last-row tables at 113, 241 and 369 have 128 entries each, so this
    // limit keeps an index k inside its own table.
    if (sample_count > 99 || pattern_count > 128) throw CoreError("669 counts exceed original VL limits");

    VlSong song = base(reader, 0);
    for (unsigned i = 0; i < 25 && bytes[2 + i] != 0; ++i) song.title.push_back(static_cast<char>(bytes[2 + i]));
    song.header[44] = 0x19;
    song.header[50] = 6;
    song.header[51] = 78;
    song.header[52] = 64;
    static constexpr uint8_t pans[8] = {0, 64, 64, 0, 0, 64, 64, 0};
    for (int c = 0; c < 8; ++c) song.header[64 + c] = pans[c];

    for (unsigned i = 0; i < 128; ++i) {
        const uint8_t o = reader.u8(113 + i);
        // The list is read at its full 128 entries, so unused ones must hold 255 or an existing
        // pattern number.
        if (o >= pattern_count && o != 255) throw CoreError("669 order references an unavailable pattern");
        song.orders[i] = o;
    }

    const uint64_t patterns_at = 497 + 25ull * sample_count;
    // A stored pattern takes 64 rows of 8 channels at 3 bytes, 1536 in all, even when it ends
    // early.
    reader.need(0, patterns_at + 1536ull * pattern_count);
    for (unsigned k = 0; k < pattern_count; ++k) {
        // This byte is the last row played, so 31 gives a pattern of 32 rows and 63 the full 64.
        const unsigned brk = reader.u8(369 + k);
        if (brk > 63) throw CoreError("669 pattern row exceeds 64");
        song.patterns.push_back(convert(reader.slice(patterns_at + 1536ull * k, 1536), PatternFormat::six_six_nine, 8,
                                        brk + 1, reader.u8(241 + k), 99));
    }
    // The song is given at least one pattern even when the file has none.
    if (pattern_count == 0) song.patterns.push_back(blank_pattern(64));

    song.samples = library_samples(reader, k669Type, sample_count);
    return song;
}

}  // namespace vl::song_import
