/*
 * Turns plain descriptions of S3M, XM and MOD songs into byte images that an importer can read.
 * Each build() writes a zero-filled header, then appends the remaining blocks and takes their
 * positions from the current size of the vector, so the order of the appends is the file layout.
 * The write helpers do not grow the vector: space has to be reserved before a field is stored.
 * Optional counts and sizes replace the derived header values but leave the stored data alone,
 * which lets a test describe a file whose header disagrees with its contents.
 */
#pragma once
// Small writers of S3M, XM and MOD files from their public layouts, for the
// importer tests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vl::test::import {

// Stores the low 16 bits of v, low byte first; higher bits are dropped. The vector must already
// reach at + 2, because indexing is unchecked.
inline void put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Big-endian counterpart, needed for the sample words of a MOD header: 0x0102 is stored as 01 02.
inline void put_be16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
// Copies the characters without a terminator, padding or length limit. Callers rely on the zeros
// already in the field, and a string longer than its field spills into the next one.
inline void put_text(std::vector<uint8_t>& b, std::size_t at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
}
// Rounds the size up to a multiple of 16, since S3M pointers count 16-byte paragraphs: 97 bytes
// become 112, while 96 stay 96.
inline void align16(std::vector<uint8_t>& b) { b.resize((b.size() + 15) / 16 * 16, 0); }

// One sample record of an S3M file. With null_pointer set, its pointer entry stays zero and
// neither record nor sample data is written.
struct S3mInstrument {
    bool null_pointer = false;
    uint8_t type = 1;
    std::string name;
    uint8_t volume = 64, packing = 0, flags = 0;
    uint32_t c2 = 8363, loop_begin = 0, loop_end = 0;
    std::vector<uint8_t> data;       // raw sample bytes
    std::optional<uint32_t> length;  // frames; defaults to the data size
};

struct S3m {
    std::string title = "S3M song";
    uint16_t flags = 0, sample_format = 2;
    uint8_t global_volume = 64, speed = 6, tempo = 125, master = 0xB0, pan_marker = 0;
    std::array<uint8_t, 32> channels{0, 8, 1, 9, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                     0x80, 0x80};
    std::array<uint8_t, 32> pan_table{};
    std::vector<uint8_t> orders{0, 255};
    // These set the header words and the sizes of the order list and pointer tables; the vectors
    // below still decide which records and patterns are written.
    std::optional<uint16_t> order_count, instrument_count, pattern_count;
    std::vector<S3mInstrument> instruments;
    // A disengaged entry is a pattern with a zero pointer. The default pattern is 64 zero bytes,
    // each of which ends one row.
    std::vector<std::optional<std::vector<uint8_t>>> patterns{std::vector<uint8_t>(64, 0)};
    std::optional<uint16_t> pattern_length;  // forces the length word of every pattern

    // Lays out header, orders, pointers, optional pan table, instrument records, patterns and
    // finally sample data. Records are reserved first and filled last, because each one needs the
    // paragraph of a sample that is placed after the patterns.
    std::vector<uint8_t> build() const {
        const uint16_t no = order_count.value_or(static_cast<uint16_t>(orders.size()));
        const uint16_t ni = instrument_count.value_or(static_cast<uint16_t>(instruments.size()));
        const uint16_t np = pattern_count.value_or(static_cast<uint16_t>(patterns.size()));
        std::vector<uint8_t> b(96, 0);
        put_text(b, 0, title);
        put16(b, 32, no);
        put16(b, 34, ni);
        put16(b, 36, np);
        put16(b, 38, flags);
        put16(b, 40, 0x1320);
        put16(b, 42, sample_format);
        put_text(b, 44, "SCRM");
        b[48] = global_volume;
        b[49] = speed;
        b[50] = tempo;
        b[51] = master;
        b[53] = pan_marker;
        std::memcpy(b.data() + 64, channels.data(), 32);
        b.insert(b.end(), orders.begin(), orders.end());
        // A declared count above the list size pads with 255, and a smaller one cuts the list, so
        // the pointer tables start where the header says.
        b.resize(96 + no, 255);
        const std::size_t pointers = b.size();
        b.resize(pointers + 2 * (ni + np), 0);
        if (pan_marker == 252) b.insert(b.end(), pan_table.begin(), pan_table.end());
        std::vector<std::size_t> record_at(instruments.size(), 0);
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            if (instruments[i].null_pointer) continue;
            align16(b);
            record_at[i] = b.size();
            // An instrument beyond the declared count gets a record but no pointer; writing one
            // would land in the pattern pointers that follow.
            if (i < ni) put16(b, pointers + 2 * i, static_cast<uint32_t>(b.size() / 16));
            b.resize(b.size() + 80, 0);
        }
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            if (!patterns[p]) continue;
            align16(b);
            if (p < np) put16(b, pointers + 2 * (ni + p), static_cast<uint32_t>(b.size() / 16));
            const std::size_t at = b.size();
            b.resize(at + 2, 0);
            // The length word counts its own two bytes, so 64 bytes of pattern data are stored as
            // 66.
            put16(b, at, pattern_length.value_or(static_cast<uint16_t>(patterns[p]->size() + 2)));
            b.insert(b.end(), patterns[p]->begin(), patterns[p]->end());
        }
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            if (instruments[i].null_pointer) continue;
            const auto& ins = instruments[i];
            align16(b);
            const std::size_t r = record_at[i];
            const uint32_t paragraph = static_cast<uint32_t>(b.size() / 16);
            b[r] = ins.type;
            put_text(b, r + 1, "SAMPLE.RAW");
            // The sample's paragraph number has 24 bits, stored with the high byte first and then
            // a little-endian low word.
            b[r + 13] = static_cast<uint8_t>(paragraph >> 16);
            put16(b, r + 14, paragraph & 0xFFFF);
            // Flag 4 marks 16-bit data, and the length is in frames: 10 bytes give 5 frames with
            // the flag and 10 without.
            const uint32_t width = (ins.flags & 4) ? 2 : 1;
            put32(b, r + 16, ins.length.value_or(static_cast<uint32_t>(ins.data.size() / width)));
            put32(b, r + 20, ins.loop_begin);
            put32(b, r + 24, ins.loop_end);
            b[r + 28] = ins.volume;
            b[r + 30] = ins.packing;
            b[r + 31] = ins.flags;
            put32(b, r + 32, ins.c2);
            put_text(b, r + 48, ins.name);
            put_text(b, r + 76, "SCRS");
            b.insert(b.end(), ins.data.begin(), ins.data.end());
        }
        return b;
    }
};

struct XmInstrument {
    std::string name;
    std::vector<std::vector<uint8_t>> samples;  // 8-bit delta data, one vector per sample
    // Replaces the derived header size. It must be at least 29, because the sample count at offset
    // 27 is written regardless.
    std::optional<uint32_t> header_size;
    bool volume_envelope = false;  // two points at volume 64, switched on
};

struct XmPattern {
    uint16_t rows = 64;
    std::vector<uint8_t> data;  // packed cells
};

struct Xm {
    std::string title = "XM song";
    uint16_t channels = 2, flags = 1, tempo = 6, bpm = 125;
    std::vector<uint8_t> orders{0};
    std::optional<uint16_t> pattern_count, instrument_count, song_length;
    uint32_t header_size = 276;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;

    std::vector<uint8_t> build() const {
        // The header size counts from offset 60, so the default 276 ends at 336. The other bound
        // keeps room for the fixed fields and the orders when a test asks for a smaller header.
        std::vector<uint8_t> b(std::max<std::size_t>(60 + header_size, 80 + orders.size()), 0);
        put_text(b, 0, "Extended Module: ");
        put_text(b, 17, title);
        b[37] = 0x1A;
        put_text(b, 38, "builder");
        put16(b, 58, 0x104);
        put32(b, 60, header_size);
        put16(b, 64, song_length.value_or(static_cast<uint16_t>(orders.size())));
        put16(b, 68, channels);
        put16(b, 70, pattern_count.value_or(static_cast<uint16_t>(patterns.size())));
        put16(b, 72, instrument_count.value_or(static_cast<uint16_t>(instruments.size())));
        put16(b, 74, flags);
        put16(b, 76, tempo);
        put16(b, 78, bpm);
        for (std::size_t i = 0; i < orders.size() && 80 + i < b.size(); ++i) b[80 + i] = orders[i];
        for (const auto& p : patterns) {
            const std::size_t at = b.size();
            b.resize(at + 9, 0);
            // The 9-byte pattern header holds its own size, a zero packing type, the row count and
            // the packed data size.
            put32(b, at, 9);
            put16(b, at + 5, p.rows);
            put16(b, at + 7, static_cast<uint32_t>(p.data.size()));
            b.insert(b.end(), p.data.begin(), p.data.end());
        }
        for (const auto& ins : instruments) {
            // Without samples the header stops after the sample count, at 29 bytes; with samples
            // it takes the full 263.
            const uint32_t n = ins.header_size.value_or(ins.samples.empty() ? 29 : 263);
            const std::size_t at = b.size();
            b.resize(at + n, 0);
            put32(b, at, n);
            put_text(b, at + 4, ins.name);
            put16(b, at + 27, static_cast<uint32_t>(ins.samples.size()));
            if (n >= 33) put32(b, at + 29, 40);
            // The points are (0, 64) and (10, 64), followed by the point count and the flag that
            // switches the envelope on. A shortened header leaves them all out.
            if (ins.volume_envelope && n >= 243) {
                put16(b, at + 129, 0), put16(b, at + 131, 64), put16(b, at + 133, 10), put16(b, at + 135, 64);
                b[at + 225] = 2;
                b[at + 233] = 1;
            }
            // All sample headers of an instrument come before the data of its first sample, hence
            // the two separate loops.
            for (std::size_t s = 0; s < ins.samples.size(); ++s) {
                const std::size_t h = b.size();
                b.resize(h + 40, 0);
                put32(b, h, static_cast<uint32_t>(ins.samples[s].size()));
                b[h + 12] = 64;
                b[h + 15] = 128;
                put_text(b, h + 18, "wave " + std::to_string(s));
            }
            for (const auto& data : ins.samples) b.insert(b.end(), data.begin(), data.end());
        }
        return b;
    }
};

// n rows of `channels` empty packed XM cells.
inline std::vector<uint8_t> xm_empty_rows(unsigned rows, unsigned channels) {
    // 0x80 is the packing bit with no field bits, so an empty cell takes one byte: 2 rows of 3
    // channels are 6 bytes.
    return std::vector<uint8_t>(static_cast<std::size_t>(rows) * channels, 0x80);
}

struct ModSample {
    std::string name;
    uint16_t length_words = 0;
    uint8_t fine_tune = 0, volume = 64;
    uint16_t loop_start = 0, loop_length = 1;
};

// With fifteen set, the header has 15 sample records and no tag, so tag is ignored.
struct Mod {
    std::string title = "MOD song";
    std::string tag = "M.K.";
    unsigned channels = 4;
    bool fifteen = false;
    uint8_t order_count = 1;
    std::array<uint8_t, 128> orders{};
    std::vector<ModSample> samples;
    int cut = 0;  // bytes removed from the end

    std::vector<uint8_t> build() const {
        const unsigned count = fifteen ? 15 : 31;
        // Title 20, records of 30 bytes, two bytes and 128 orders: 20 + 450 + 130 = 600 for 15
        // samples, and 20 + 930 + 130 + 4 for the tag = 1084 for 31.
        const std::size_t base = fifteen ? 600 : 1084;
        std::vector<uint8_t> b(base, 0);
        put_text(b, 0, title);
        for (unsigned s = 0; s < samples.size() && s < count; ++s) {
            const std::size_t r = 20 + 30 * s;
            put_text(b, r, samples[s].name);
            put_be16(b, r + 22, samples[s].length_words);
            b[r + 24] = samples[s].fine_tune;
            b[r + 25] = samples[s].volume;
            put_be16(b, r + 26, samples[s].loop_start);
            put_be16(b, r + 28, samples[s].loop_length);
        }
        const std::size_t at = fifteen ? 470 : 950;
        b[at] = order_count;
        b[at + 1] = fifteen ? 0x78 : 0x7F;
        unsigned highest = 0;
        // The highest number is taken over all 128 entries, including those past order_count, so
        // each listed pattern has data in the file.
        for (unsigned i = 0; i < 128; ++i) {
            b[at + 2 + i] = orders[i];
            highest = std::max<unsigned>(highest, orders[i]);
        }
        if (!fifteen) put_text(b, 1080, tag);
        // A pattern is 64 rows of 4-byte cells: a highest order of 2 with 4 channels gives 3 x 4 x
        // 256 = 3072 bytes.
        const std::size_t patterns = (highest + 1) * channels * 256;
        b.resize(b.size() + patterns, 0);
        // The counter runs on from one sample to the next and wraps after 255, giving predictable
        // data that differs between neighbours of most lengths.
        uint8_t v = 0;
        for (const auto& s : samples)
            for (unsigned i = 0; i < 2u * s.length_words; ++i) b.push_back(v++);
        // cut must not exceed the file size, or the unsigned subtraction wraps.
        b.resize(b.size() - static_cast<std::size_t>(cut));
        return b;
    }
};

}  // namespace vl::test::import
