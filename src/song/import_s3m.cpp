// S3M modules: song settings, order list, channel layout, instruments as
// samples (numbers kept) and packed patterns through the emulated converter.
#include <algorithm>
#include <cstring>
#include <span>

#include "core/error.hpp"
#include "song/song_import.hpp"

namespace vl::song_import {
namespace {

void put32(std::array<uint8_t, 96>& row, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes that follow an event's first byte b: note and instrument (bit 5),
// volume (bit 6), command and parameter (bit 7).
std::size_t event_bytes(uint8_t b) { return ((b & 0x20) ? 2 : 0) + ((b & 0x40) ? 1 : 0) + ((b & 0x80) ? 2 : 0); }

// The message for 64 packed rows that do not fit in `data`: the first row or
// event that runs past its end; null when they all fit.
const char* rows_fault(std::span<const uint8_t> data) {
    std::size_t pos = 0;
    for (int row = 0; row < 64; ++row) {
        for (;;) {
            if (pos >= data.size()) return "Truncated S3M pattern row";
            const uint8_t b = data[pos++];
            if (b == 0) break;
            const std::size_t follow = event_bytes(b);
            if (data.size() - pos < follow) return "Truncated S3M event";
            pos += follow;
        }
    }
    return nullptr;
}

// The rows of `data` up to its end, closed with empty rows: an event cut by
// the end, and everything after it, is left out.
std::vector<uint8_t> stored_rows(std::vector<uint8_t> data) {
    std::size_t pos = 0, kept = 0;
    unsigned rows = 0;
    while (pos < data.size() && rows < 64) {
        const uint8_t b = data[pos++];
        if (b == 0) {
            ++rows;
        } else {
            const std::size_t follow = event_bytes(b);
            if (data.size() - pos < follow) break;
            pos += follow;
        }
        kept = pos;
    }
    data.resize(kept);
    data.resize(kept + (64 - rows), 0);
    return data;
}

}  // namespace

VlSong s3m(const Reader& reader) {
    reader.need(0, 96);
    const unsigned order_count = reader.u16(32);
    const unsigned instrument_count = reader.u16(34);
    const unsigned pattern_count = reader.u16(36);
    if (order_count < 1 || order_count > 256 || instrument_count > 99 || pattern_count > 101)
        throw CoreError("S3M counts exceed original VL limits");

    VlSong song = base(reader, 25);

    const uint16_t s3m_flags = reader.u16(38);
    const bool signed_samples = reader.u16(42) == 1;
    const uint8_t master = reader.u8(51);
    uint8_t flags = 0x10;
    if (master & 0x80) flags |= 0x01;
    if (s3m_flags & 0x08) flags |= 0x02;
    song.header[44] = flags;
    // The doubled global volume never wraps: a value that does not fit stays
    // out of range and the native checks refuse it like any other above 128.
    const unsigned doubled = reader.u8(48) * 2u;
    song.header[48] = static_cast<uint8_t>(std::min(doubled, 255u));
    song.header[49] = master & 0x7F;
    song.header[50] = reader.u8(49);
    song.header[51] = reader.u8(50);
    song.header[52] = 128;

    const uint64_t tables = 96 + order_count;
    reader.need(0, tables + 2ull * (instrument_count + pattern_count));
    for (unsigned i = 0; i < order_count; ++i) song.orders[i] = reader.u8(96 + i);

    for (int c = 0; c < 32; ++c) {
        const uint8_t s = reader.u8(64 + c);
        uint8_t pan;
        if (s & 0x80) pan = 160;
        else if (s <= 7) pan = 0;
        else if (s <= 15) pan = 64;
        else pan = 32;
        song.header[64 + c] = pan;
    }
    if (reader.u8(53) == 252) {
        const uint64_t pans = tables + 2ull * (instrument_count + pattern_count);
        reader.need(pans, 32);
        for (int c = 0; c < 32; ++c) {
            const uint8_t p = reader.u8(pans + c);
            if (p & 0x20)
                song.header[64 + c] = static_cast<uint8_t>((song.header[64 + c] & 0x80) | ((p & 15) * 4 + 2));
        }
    }

    uint64_t total = 0;
    for (unsigned i = 0; i < instrument_count; ++i) {
        const unsigned pointer = reader.u16(tables + 2ull * i);
        if (pointer == 0) {
            VlSample s;
            std::memcpy(s.header.data(), "VORS", 4);
            s.header[17] = 64;
            s.header[19] = 64;
            s.header[46] = 1;
            s.header[60] = static_cast<uint8_t>(8363 & 0xFF);
            s.header[61] = static_cast<uint8_t>(8363 >> 8);
            song.samples.push_back(std::move(s));
            continue;
        }
        const uint64_t at = uint64_t{pointer} * 16;
        reader.need(at, 80);
        const uint8_t type = reader.u8(at);
        if (type > 1) throw CoreError("S3M AdLib instruments cannot be played by the PCM mixer");
        const uint8_t record_flags = reader.u8(at + 31);
        if (reader.u8(at + 30) != 0 || (record_flags & 0x02))
            throw CoreError("Packed/stereo S3M samples are not supported by the original song loader");

        const uint32_t length = reader.u32(at + 16);
        std::array<uint8_t, 96> row{};
        std::memcpy(row.data(), "VORS", 4);
        for (int k = 0; k < 12; ++k) row[4 + k] = reader.u8(at + 1 + k);
        row[17] = 64;
        uint8_t f = 0;
        if (record_flags & 0x01) f |= 0x10;
        if (record_flags & 0x04) f |= 0x02;
        if (type == 1 && length != 0) f |= 0x01;
        row[18] = f;
        row[19] = reader.u8(at + 28);
        for (int k = 0; k < 25; ++k) row[20 + k] = reader.u8(at + 48 + k);
        row[45] = 0;
        row[46] = signed_samples ? 1 : 0;
        row[47] = 32;
        put32(row, 48, length);
        put32(row, 52, reader.u32(at + 20));
        put32(row, 56, reader.u32(at + 24));
        put32(row, 60, reader.u32(at + 32));
        const uint32_t paragraph = uint32_t{reader.u8(at + 13)} << 16 | reader.u16(at + 14);
        put32(row, 72, paragraph * 16);

        total += uint64_t{length} * 2;
        if (total > max_decoded_sample_bytes) throw CoreError("Decoded samples exceed 256 MB limit");
        song.samples.push_back(sample(reader, row));
    }

    for (unsigned i = 0; i < pattern_count; ++i) {
        const unsigned pointer = reader.u16(tables + 2ull * instrument_count + 2ull * i);
        std::vector<uint8_t> source;
        if (pointer == 0) {
            source.assign(64, 0);
        } else {
            const uint64_t at = uint64_t{pointer} * 16;
            const unsigned length = reader.u16(at);
            if (length == 0) throw CoreError("Invalid S3M pattern length");
            const uint64_t available = reader.size() - at - 2;
            source = reader.slice(at + 2, std::min<uint64_t>(length, available));
            if (rows_fault(source)) {
                // A tracker wrote length words smaller than the rows it
                // meant. Other players take such a pattern when its rows end
                // inside the file, reading on past the length into that
                // tracker's leftovers and the next pattern; here only the
                // rows the length holds are kept, the rest stay empty. A file
                // that ends inside the rows is cut.
                if (const char* cut = rows_fault(std::span<const uint8_t>(reader.bytes()).subspan(at + 2)))
                    throw CoreError(cut);
                source = stored_rows(reader.slice(at + 2, std::max(length, 2u) - 2u));  // the length counts its word
            }
        }
        song.patterns.push_back(convert(source, PatternFormat::s3m, 4, 64, 6, 99));
    }
    if (pattern_count == 0)
        song.patterns.push_back(convert(std::vector<uint8_t>(64, 0), PatternFormat::s3m, 4, 64, 6, 99));
    return song;
}

}  // namespace vl::song_import
