/*
 * Little-endian helpers write and read fields at fixed byte positions, and small functions return
 * instrument, sample and pattern records that hold valid defaults. ModuleImage collects such
 * records along with the header, orders and optional blocks, and its build() joins them into one
 * byte vector, filling in counts, presence flags and file offsets from what was collected. A test
 * can therefore damage a record before build() and keep the surrounding layout consistent, or
 * patch the finished bytes afterwards to make counts and offsets disagree with the content.
 */
#pragma once
// Test-side writer of native module images, built from the file layout
// independently of vl::save_vl, so the reader's checks can be aimed at one
// field at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// Stores the low 16 bits, lowest byte first, and drops the rest. The vector must already reach at
// + 2, because nothing here grows it.
inline void put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline uint32_t get16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// get16 returns an unsigned 32-bit value, so shifting an upper half such as 0x8000 by 16 stays
// clear of signed overflow.
inline uint32_t get32(const std::vector<uint8_t>& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}
// The array overloads let tests read fields of fixed-size records, such as a loaded sample's
// header, with the same offsets as in a built image.
template <std::size_t N>
inline uint32_t get16(const std::array<uint8_t, N>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
template <std::size_t N>
inline uint32_t get32(const std::array<uint8_t, N>& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

// A valid instrument record in the current layout: every note to itself
// with sample 0, envelopes of two nodes.
inline std::vector<uint8_t> instrument_record() {
    std::vector<uint8_t> r(554, 0);
    std::memcpy(r.data(), "VORI", 4);
    r[23] = 60;
    r[24] = 128;
    r[25] = 0xA0;
    r[61] = 255;
    r[62] = 255;
    r[63] = 255;
    // The map holds 120 pairs from byte 64: the note at 64 + 2n and its sample at 65 + 2n, which
    // stays 0 here.
    for (int n = 0; n < 120; ++n) r[64 + 2 * n] = static_cast<uint8_t>(n);
    // The three envelopes start at 304, 386 and 468. Within each, byte 1 is the node count and
    // nodes of three bytes start at 6: a value, then a 16-bit tick. Node 1 therefore has its value
    // at 9 and its tick, 100, at 10.
    for (int e = 0; e < 3; ++e) {
        const std::size_t base = 304 + 82 * e;
        r[base + 1] = 2;
        r[base + 6] = e == 0 ? 64 : 0;
        r[base + 9] = e == 0 ? 64 : 0;
        r[base + 10] = 100;
    }
    return r;
}

// A sample header; data present when length is not 0.
inline std::vector<uint8_t> sample_header(uint32_t length, bool sixteen = false, uint8_t conversion = 1,
                                          uint32_t c5 = 8363) {
    std::vector<uint8_t> h(80, 0);
    std::memcpy(h.data(), "VORS", 4);
    h[17] = 64;
    // Bit 0 marks data as present and bit 1 marks it as 16-bit. The length at 48 counts frames,
    // not bytes, so a 16-bit sample of length 2 needs four data bytes.
    h[18] = static_cast<uint8_t>((length ? 1 : 0) | (sixteen ? 2 : 0));
    h[19] = 64;
    h[46] = conversion;
    put32(h, 48, length);
    put32(h, 60, c5);
    return h;
}

// Pattern record: 8-byte header then the given packed rows.
inline std::vector<uint8_t> pattern_record(uint32_t rows, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p(8 + body.size(), 0);
    // The stored size covers the packed rows without the 8-byte header. The row count is taken as
    // given, so it may disagree with the body on purpose.
    put16(p, 0, static_cast<uint32_t>(body.size()));
    put16(p, 2, rows);
    std::copy(body.begin(), body.end(), p.begin() + 8);
    return p;
}

// Holds the parts of a module as raw bytes without checking them, so invalid records pass straight
// into the image. build() works on a copy of the header and can be called again after further
// changes.
struct ModuleImage {
    struct Sample {
        std::vector<uint8_t> header;
        std::vector<uint8_t> data;  // placed at the end; the header's data offset points at it
        bool set_offset = true;
    };

    std::vector<uint8_t> header = default_header();
    std::vector<uint8_t> orders{255};
    std::vector<std::vector<uint8_t>> instruments;
    std::vector<Sample> samples;
    std::vector<std::optional<std::vector<uint8_t>>> patterns;  // nullopt: offset 0
    std::optional<std::vector<uint8_t>> history;                 // whole entries
    std::optional<std::vector<uint8_t>> midi;                    // 4,896 bytes
    std::optional<std::string> message;                          // stored with its NUL

    static std::vector<uint8_t> default_header() {
        std::vector<uint8_t> h(192, 0);
        std::memcpy(h.data(), "VORM", 4);
        put16(h, 40, 0x214);
        put16(h, 42, 0x214);
        put16(h, 44, 1);
        h[48] = 128;
        h[49] = 48;
        h[50] = 6;
        h[51] = 125;
        h[52] = 128;
        for (int c = 0; c < 64; ++c) {
            h[64 + c] = 32;
            h[128 + c] = 64;
        }
        return h;
    }

    void set_title(const std::string& t) {
        // Clearing all 26 bytes first keeps the tail of a longer earlier title from showing
        // through. Longer titles are cut at 26 bytes.
        std::fill(header.begin() + 4, header.begin() + 30, 0);
        std::memcpy(header.data() + 4, t.data(), std::min<std::size_t>(t.size(), 26));
    }

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out = header;
        // The counts come from the containers and overwrite whatever the header held, so a test
        // that wants a wrong count has to patch it after build().
        put16(out, 32, static_cast<uint32_t>(orders.size()));
        put16(out, 34, static_cast<uint32_t>(instruments.size()));
        put16(out, 36, static_cast<uint32_t>(samples.size()));
        put16(out, 38, static_cast<uint32_t>(patterns.size()));
        // Clears bits 0, 1 and 3, which stand for message, history and MIDI block, then sets them
        // again from the optionals. Other bits set by a test survive.
        uint32_t special = get16(out, 46) & ~0xBu;
        if (message) special |= 1;
        if (history) special |= 2;
        if (midi) special |= 8;
        put16(out, 46, special);
        out.insert(out.end(), orders.begin(), orders.end());
        const std::size_t tables = out.size();
        // Reserves the offset tables as zeros, in the order instruments, samples, patterns.
        // Entries are filled in as each record is placed, and a pattern that is nullopt keeps its
        // 0.
        out.resize(out.size() + 4 * (instruments.size() + samples.size() + patterns.size()), 0);
        if (history) {
            // The count is in entries of 8 bytes, low byte first: 16 bytes of history are stored
            // as 2, 0.
            out.push_back(static_cast<uint8_t>(history->size() / 8));
            out.push_back(static_cast<uint8_t>(history->size() / 8 >> 8));
            out.insert(out.end(), history->begin(), history->end());
        }
        if (midi) out.insert(out.end(), midi->begin(), midi->end());
        if (message) {
            put16(out, 54, static_cast<uint32_t>(message->size() + 1));
            put32(out, 56, static_cast<uint32_t>(out.size()));
            out.insert(out.end(), message->begin(), message->end());
            out.push_back(0);
        }
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            put32(out, tables + 4 * i, static_cast<uint32_t>(out.size()));
            out.insert(out.end(), instruments[i].begin(), instruments[i].end());
        }
        // Remembers where each sample header lands, because its data offset at byte 72 is known
        // only once the patterns have been written.
        std::vector<std::size_t> at(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            at[i] = out.size();
            put32(out, tables + 4 * (instruments.size() + i), static_cast<uint32_t>(out.size()));
            out.insert(out.end(), samples[i].header.begin(), samples[i].header.end());
        }
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!patterns[i]) continue;
            put32(out, tables + 4 * (instruments.size() + samples.size() + i), static_cast<uint32_t>(out.size()));
            out.insert(out.end(), patterns[i]->begin(), patterns[i]->end());
        }
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // With set_offset false the header keeps the offset the test put there, while the data
            // is still appended.
            if (samples[i].set_offset) put32(out, at[i] + 72, static_cast<uint32_t>(out.size()));
            out.insert(out.end(), samples[i].data.begin(), samples[i].data.end());
        }
        return out;
    }
};

}  // namespace vl::test

namespace vl::test {
template <std::size_t N>
inline void put32_array(std::array<uint8_t, N>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace vl::test
