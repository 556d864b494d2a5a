// Library listings of small libraries built from the formats' layouts: the
// row limit, truncated files, the readers' per-format rules and the reader's
// machine and budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_library.hpp"
#include "song/sample_row.hpp"
#include "byte_fill.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Row = std::array<uint8_t, 96>;
using Rows = std::vector<Row>;
namespace f = vl::sample_row;

using namespace vl::test::byte_fill;

Row library(uint8_t type, uint8_t channels = 0) {
    Row row = f::listed("BANK.LIB", 0, 0x3344, 0x5566);
    row[f::type] = type;
    row[f::channels] = channels;
    return row;
}

std::string failure(const Bytes& bytes, const Row& row) {
    try {
        vl::SampleLibrary::inspect(bytes, row);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

uint32_t get(const Row& r, std::size_t at) { return f::get32(r, at); }

// ---- GUS patch -------------------------------------------------------------

struct Wave {
    const char* name;
    uint32_t size;
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t modes;
};

Bytes patch(const char* instrument, const std::vector<Wave>& waves, std::size_t instrument_len = 0) {
    Bytes b;
    put(b, 0, "GF1PATCH110\0ID#000002\0", 22);
    put(b, 131, instrument, instrument_len);
    b.resize(239);
    b[198] = static_cast<uint8_t>(waves.size());
    for (const Wave& w : waves) {
        const std::size_t at = b.size();
        b.resize(at + 96);
        std::memcpy(b.data() + at, w.name, std::strlen(w.name));
        put32(b, at + 8, w.size);
        put32(b, at + 12, w.loop_start);
        put32(b, at + 16, w.loop_end);
        put16(b, at + 20, 44100);
        b[at + 55] = w.modes;
        b.resize(at + 96 + w.size, 0x42);
    }
    return b;
}

TEST(SampleLibrary, RowLimit) {
    // 620 usable samples: an S3M with 620 instruments, each a one-byte sample;
    // 619 fill the listing exactly.
    Bytes s3m(0x60);
    put(s3m, 44, "SCRM");
    put16(s3m, 0x20, 0);
    put16(s3m, 0x22, 620);
    const std::size_t table = 0x60;
    const std::size_t first = (table + 2 * 620 + 15) / 16 * 16;
    for (unsigned i = 0; i < 620; ++i) {
        const std::size_t at = first + 80 * i;
        put16(s3m, table + 2 * i, static_cast<uint16_t>(at / 16));
        s3m.resize(at + 80);
        s3m[at] = 1;
        put32(s3m, at + 0x10, 1);
        put(s3m, at + 76, "SCRS");
    }
    EXPECT_EQ("Too many library samples", failure(s3m, library(32)));
    put16(s3m, 0x22, 619);
    EXPECT_EQ(620u, vl::SampleLibrary::inspect(s3m, library(32)).size());
}

// A wave's sample is its whole data; a wave count of 0 is a loop count that
// runs until the row limit ends the call.
TEST(SampleLibrary, GusPatchRows) {
    const Bytes bytes = patch("Piano", {{"C4", 1000, 0, 0, 0x01}, {"E4", 300, 100, 250, 0x0C | 0x02}});
    const Rows rows = vl::SampleLibrary::inspect(bytes, library(42));
    ASSERT_EQ(3u, rows.size());
    const Row& a = rows[1];
    EXPECT_EQ(500u, get(a, f::length));
    EXPECT_EQ(1000u, get(a, f::size));
    EXPECT_EQ(3, a[f::flags]);
    EXPECT_EQ(1, a[f::conversion]);
    EXPECT_EQ(239u + 96u, get(a, f::data_offset));
    EXPECT_EQ(44100u, get(a, f::c5_speed));
    EXPECT_EQ(std::string("Piano:C4") + std::string(18, '\0'), std::string(a.begin() + 20, a.begin() + 46));
    const Row& b = rows[2];
    EXPECT_EQ(300u, get(b, f::length));
    EXPECT_EQ(100u, get(b, f::loop_begin));
    EXPECT_EQ(250u, get(b, f::loop_end));
    EXPECT_EQ(0x51, b[f::flags]);
    EXPECT_EQ(0, b[f::conversion]);
    EXPECT_EQ(239u + 96u + 1000u + 96u, get(b, f::data_offset));

    // An instrument name of 16 characters leaves room for 9 wave-name bytes.
    const Bytes long_name = patch("ABCDEFGHIJKLMNOP", {{"0123456", 0, 0, 0, 0}}, 16);
    const Row c = vl::SampleLibrary::inspect(long_name, library(42))[1];
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOP:0123456"), std::string(c.begin() + 20, c.begin() + 44));
    EXPECT_EQ(0, c[44]);  // the wave name ended at the fractions byte (0)

    EXPECT_EQ("Too many library samples", failure(patch("Empty", {}), library(42)));
    Bytes zero_count = patch("Two", {{"a", 4, 0, 0, 0}, {"b", 4, 0, 0, 0}});
    zero_count[198] = 0;
    EXPECT_EQ("Too many library samples", failure(zero_count, library(42)));
}

TEST(SampleLibrary, DirectoryRowAndLibraryFields) {
    const Rows rows = vl::SampleLibrary::inspect(patch("X", {{"a", 4, 0, 0, 0}}), library(42));
    const Row& dir = rows[0];
    EXPECT_EQ(0, std::memcmp(dir.data(), "VORS.           ", 16));
    EXPECT_EQ(std::string(8, '\x9A') + "Directory" + std::string(8, '\x9A'),
              std::string(dir.begin() + 20, dir.begin() + 45));
    EXPECT_EQ(1, dir[f::type]);
    EXPECT_EQ(0x3344, f::get16(dir, f::dos_date));
    EXPECT_EQ(0x5566, f::get16(dir, f::dos_time));
    EXPECT_EQ(0, dir[45]);
    EXPECT_EQ(0, std::memcmp(rows[1].data(), "VORSBANK.LIB\0\0\0\0\0", 17));
    EXPECT_EQ(0x5566, f::get16(rows[1], f::dos_time));
    EXPECT_EQ(0, rows[1][f::channels]);
    EXPECT_EQ(0, rows[1][f::sort_class]);

    // A row that is zero but for its type gives an empty name and zero date.
    Row bare{};
    bare[f::type] = 42;
    const Row s = vl::SampleLibrary::inspect(patch("X", {{"a", 4, 0, 0, 0}}), bare)[1];
    EXPECT_EQ(0, std::memcmp(s.data(), "VORS\0\0\0\0\0\0\0\0\0\0\0\0\0", 17));
    EXPECT_EQ(0u, get(s, f::dos_date));
}

TEST(SampleLibrary, RefusedInputs) {
    EXPECT_EQ("Unsupported sample library type", failure(Bytes(10), library(31)));
    EXPECT_EQ("Unsupported sample library type", failure(Bytes(10), library(43)));
    EXPECT_EQ("Unsupported sample library type", failure(Bytes(10), library(0)));
    EXPECT_EQ("Sample library exceeds 64 MB limit", failure(Bytes(0x4000001), library(42)));
    Bytes limit = patch("X", {{"a", 4, 0, 0, 0}});
    limit.resize(0x4000000);
    EXPECT_EQ(2u, vl::SampleLibrary::inspect(limit, library(42)).size());
}

// The readers never look at the count a read delivers: what a short file does
// not deliver leaves the buffer as it was, zero at the start of a run or what
// an earlier read put there, and rows are built from those bytes.
TEST(SampleLibrary, ShortFilesListFromWhatTheBuffersHold) {
    // Nothing at all: the buffers are zero, so no reader finds a sample,
    // except the patch reader, whose wave count 0 runs to the row limit.
    for (uint8_t type = 32; type <= 42; ++type) {
        SCOPED_TRACE(int{type});
        if (type == 42) {
            EXPECT_EQ("Too many library samples", failure({}, library(type)));
        } else {
            const Rows rows = vl::SampleLibrary::inspect({}, library(type, 4));
            EXPECT_EQ(1u, rows.size());
        }
    }

    // A patch that announces three waves and holds one: the missing headers
    // leave the first one in the buffer, and the file position, past the end
    // after the first wave's data, moves on by its size each time.
    const Bytes one = patch("P", {{"a", 10, 0, 0, 0}});
    Bytes three = one;
    three[198] = 3;
    const Rows listed = vl::SampleLibrary::inspect(three, library(42));
    ASSERT_EQ(4u, listed.size());
    for (unsigned k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string("P:a") + std::string(23, '\0'), std::string(listed[k].begin() + 20, listed[k].begin() + 46));
        EXPECT_EQ(10u, get(listed[k], f::length));
        EXPECT_EQ(44100u, get(listed[k], f::c5_speed));
        EXPECT_EQ(239u + 96u + 10u * (k - 1), get(listed[k], f::data_offset));
    }

    // The second wave's header cut after 40 bytes: its name, size and rate
    // are its own, its modes (byte 55) still the first wave's (16-bit).
    Bytes two = patch("P", {{"a", 10, 0, 0, 0x01}, {"b", 12, 0, 0, 0x04}});
    two.resize(239 + 96 + 10 + 40);
    const Rows cut = vl::SampleLibrary::inspect(two, library(42));
    ASSERT_EQ(3u, cut.size());
    EXPECT_EQ(0, std::memcmp(cut[2].data() + 20, "P:b\0", 4));
    EXPECT_EQ(12u, get(cut[2], f::size));
    EXPECT_EQ(6u, get(cut[2], f::length));
    EXPECT_EQ(3, cut[2][f::flags]);
    EXPECT_EQ(two.size(), get(cut[2], f::data_offset));

    // An S3M whose second instrument record ends after its length: the loop,
    // C2 speed and name are the first record's, still in the record buffer.
    Bytes s3m(0x60 + 2 * 2 + 12);
    put(s3m, 44, "SCRM");
    put16(s3m, 0x22, 2);
    for (unsigned i = 0; i < 2; ++i) {
        const std::size_t at = 0x70 + 0x50 * i;
        put16(s3m, 0x60 + 2 * i, static_cast<uint16_t>(at / 16));
        s3m.resize(at + 0x50);
        s3m[at] = 1;
        s3m[at + 0x0E] = static_cast<uint8_t>(0x10 + i);
        put32(s3m, at + 0x10, 100 + i);
        put32(s3m, at + 0x14, 7 + i);
        put32(s3m, at + 0x18, 50 + i);
        put32(s3m, at + 0x20, 8363 + i);
        put(s3m, at + 0x30, i == 0 ? "first" : "second");
    }
    s3m.resize(0x70 + 0x50 + 0x14);
    const Rows s3m_rows = vl::SampleLibrary::inspect(s3m, library(32));
    ASSERT_EQ(3u, s3m_rows.size());
    const Row& second = s3m_rows[2];
    EXPECT_EQ(101u, get(second, f::length));
    EXPECT_EQ(0x110u, get(second, f::data_offset));
    EXPECT_EQ(7u, get(second, f::loop_begin));
    EXPECT_EQ(50u, get(second, f::loop_end));
    EXPECT_EQ(8363u, get(second, f::c5_speed));
    EXPECT_EQ(0, std::memcmp(second.data() + 20, "first\0", 6));
}

// The S3M and native readers take their pointer tables from the header buffer
// at 0x3000:63000 in 16-bit arithmetic: counts that put the table at 65,536
// wrap it to offset 0 of the segment, whose zero word or dword points the
// first record at the start of the file.
TEST(SampleLibrary, PointerTablesWrapInTheSegment) {
    Bytes s3m(0x60);
    s3m[0] = 1;           // read as the record's type byte
    put32(s3m, 0x10, 5);  // and its length
    put(s3m, 44, "SCRM");
    put16(s3m, 0x20, 2440);  // 63000 + 0x60 + 2440 = 65536
    put16(s3m, 0x22, 1);
    const Rows s3m_rows = vl::SampleLibrary::inspect(s3m, library(32));
    ASSERT_EQ(2u, s3m_rows.size());
    EXPECT_EQ(5u, get(s3m_rows[1], f::length));
    EXPECT_EQ(0u, get(s3m_rows[1], f::data_offset));

    Bytes native(0xC0);
    put(native, 0, "VORM");
    native[18] = 1;              // read as the sample header's flags: data present
    put32(native, 48, 7);        // and its length
    put16(native, 0x20, 2340);   // 63000 + 0xC0 + 2340 + 4 x 1 = 65536
    put16(native, 0x22, 1);
    put16(native, 0x24, 1);
    const Rows native_rows = vl::SampleLibrary::inspect(native, library(33));
    ASSERT_EQ(2u, native_rows.size());
    EXPECT_EQ(7u, get(native_rows[1], f::length));
    EXPECT_EQ(7u, get(native_rows[1], f::size));
    EXPECT_EQ(2, native_rows[1][f::type]);
}

// ---- MOD --------------------------------------------------------------------

Bytes mod_file(const std::vector<std::array<uint16_t, 3>>& samples, uint8_t order127) {
    Bytes b(1084);
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const std::size_t r = 20 + 30 * s;
        put(b, r, "sample");
        be16(b, r + 22, samples[s][0]);
        b[r + 24] = 8;
        b[r + 25] = 40;
        be16(b, r + 26, samples[s][1]);
        be16(b, r + 28, samples[s][2]);
    }
    b[950] = 1;
    b[952 + 127] = order127;
    put(b, 1080, "M.K.");
    return b;
}

// The pattern count comes from all 128 order entries, and a sample of one
// word still occupies its two bytes, as the MOD importer reads them.
TEST(SampleLibrary, ModDataOffsets) {
    const Bytes bytes = mod_file({{1, 0, 0}, {10, 3, 1}, {0, 0, 0}, {20, 2, 5}}, 3);
    const Rows rows = vl::SampleLibrary::inspect(bytes, library(39, 4));
    ASSERT_EQ(3u, rows.size());
    const uint32_t d = 1084 + 4 * 1024;
    EXPECT_EQ(d + 2, get(rows[1], f::data_offset));
    EXPECT_EQ(20u, get(rows[1], f::length));
    EXPECT_EQ(1, rows[1][f::flags]);  // repeat length of one word: no loop
    EXPECT_EQ(6u, get(rows[1], f::loop_begin));
    EXPECT_EQ(8u, get(rows[1], f::loop_end));
    EXPECT_EQ(7895u, get(rows[1], f::c5_speed));
    EXPECT_EQ(40, rows[1][f::default_volume]);
    EXPECT_EQ(d + 2 + 20, get(rows[2], f::data_offset));
    EXPECT_EQ(0x11, rows[2][f::flags]);
    EXPECT_EQ(4u, get(rows[2], f::loop_begin));
    EXPECT_EQ(14u, get(rows[2], f::loop_end));
    EXPECT_EQ(14, rows[2][f::type]);

    // 8 channels double the pattern size.
    const Rows eight = vl::SampleLibrary::inspect(bytes, library(39, 8));
    EXPECT_EQ(1084u + 4 * 2048 + 2, get(eight[1], f::data_offset));
}

// ---- KRZ --------------------------------------------------------------------

// One sample object: kind 0x98, the sound header right after the name.
void krz_object(Bytes& b, uint16_t size, const char* name, uint8_t hflags, uint32_t start, uint32_t loop_start,
                uint32_t end, uint32_t period) {
    const std::size_t o = b.size();
    b.resize(o + 20 + 32);
    b[o + 4] = 0x98;
    be16(b, o + 6, size);
    be16(b, o + 8, 0);
    std::memcpy(b.data() + o + 10, name, std::strlen(name));
    const std::size_t h = o + 20;
    b[h + 1] = hflags;
    be32(b, h + 8, start);
    be32(b, h + 16, loop_start);
    be32(b, h + 20, end);
    be32(b, h + 28, period);
    b.resize(o + ((size + 7u) & 0xFFFCu));
}

Bytes krz_file(const std::function<void(Bytes&)>& objects) {
    Bytes b(32);
    put(b, 0, "PRAM");
    objects(b);
    be32(b, 4, static_cast<uint32_t>(b.size()));
    b.resize(b.size() + 4000, 0x11);
    return b;
}

TEST(SampleLibrary, KrzObjects) {
    const Bytes bytes = krz_file([](Bytes& b) {
        krz_object(b, 60, "Flute", 0x00, 10, 20, 110, 0);
        krz_object(b, 60, "Late loop", 0x00, 10, 200, 110, 1000);
        krz_object(b, 60, "Slow", 0x82, 0, 5, 5, 1'000'000'001u);
        krz_object(b, 60, "Fast", 0x02, 0, 0, 400, 22676);
    });
    const Rows rows = vl::SampleLibrary::inspect(bytes, library(41));
    ASSERT_EQ(4u, rows.size());
    const uint32_t base = uint32_t{bytes[4]} << 24 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 8 | bytes[7];
    EXPECT_EQ(0, std::memcmp(rows[1].data() + 20, "Flute\0", 6));
    EXPECT_EQ(100u, get(rows[1], f::length));
    EXPECT_EQ(10u, get(rows[1], f::loop_begin));
    EXPECT_EQ(22000u, get(rows[1], f::c5_speed));  // period 0
    EXPECT_EQ(0x13, rows[1][f::flags]);
    EXPECT_EQ(base + 20, get(rows[1], f::data_offset));
    EXPECT_EQ(200u, get(rows[1], f::size));
    EXPECT_EQ(3, rows[1][f::conversion]);
    EXPECT_EQ(44100u, get(rows[2], f::c5_speed));  // the quotient is 0
    EXPECT_EQ(0xC3, rows[2][f::flags]);
    EXPECT_EQ(44099u, get(rows[3], f::c5_speed));
    EXPECT_EQ(0xD3, rows[3][f::flags]);

    // An object whose size makes the step 0 ends the object area instead of
    // being read again and again.
    const Bytes stuck = krz_file([](Bytes& b) {
        krz_object(b, 60, "One", 0x00, 0, 0, 50, 0);
        const std::size_t o = b.size();
        krz_object(b, 60, "Stuck", 0x00, 0, 0, 50, 0);
        be16(b, o + 6, 0xFFFA);
        krz_object(b, 60, "After", 0x00, 0, 0, 50, 0);
    });
    const Rows stopped = vl::SampleLibrary::inspect(stuck, library(41));
    ASSERT_EQ(2u, stopped.size());
    EXPECT_EQ(0, std::memcmp(stopped[1].data() + 20, "One\0", 4));
}

// The sound header's place is an offset of the data segment, so it wraps at
// 64 KB: an offset that carries it past the segment's end reads the bytes at
// the segment's start, where the scratch row (all zero) and the rows already
// built lie. With the library's DOS name "BNK", row 1 (the "Flute" object's)
// holds "VORS", "BNK" and zeros up to byte 16, then 64, flags 0x13, 64, and
// the name "Flute" from byte 20.
TEST(SampleLibrary, KrzSoundHeaderWrapsInTheDataSegment) {
    struct Case {
        const char* what;
        uint16_t header_at;  // where the sound header lands, 0x3000:header_at
        uint8_t flags;
        uint32_t length, loop_begin;
    };
    const Case cases[] = {
        // The scratch row: every field zero.
        {"at the segment's start", 0x0000, 0x03, 0, 0},
        // Row 1: flags byte 'O' (bit 1 set), start from bytes 8..11 (0),
        // loop start from bytes 16..19, end from "Flut", period from bytes
        // 28..31 (0).
        {"on the first row built", 0x0060, 0xD3, 0x466C7574u, 0x00401340u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = krz_file([&](Bytes& b) {
            krz_object(b, 60, "Flute", 0x00, 10, 20, 110, 0);
            const std::size_t o = b.size();
            krz_object(b, 60, "Wrapped", 0x00, 0, 0, 50, 0);
            // The object lies at 0xFA00 once read: 0xFA00 + 20 + offset wraps to header_at.
            be16(b, o + 8, static_cast<uint16_t>(c.header_at + 0x10000 - 0xFA00 - 20));
        });
        Row bank = f::listed("BNK", 0, 0x3344, 0x5566);
        bank[f::type] = 41;
        const Rows rows = vl::SampleLibrary::inspect(bytes, bank);
        ASSERT_EQ(3u, rows.size());
        const uint32_t base = uint32_t{bytes[4]} << 24 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 8 | bytes[7];
        const Row& r = rows[2];
        EXPECT_EQ(0, std::memcmp(r.data() + 20, "Wrapped\0", 8));
        EXPECT_EQ(c.flags, r[f::flags]);
        EXPECT_EQ(c.length, get(r, f::length));
        EXPECT_EQ(c.loop_begin, get(r, f::loop_begin));
        EXPECT_EQ(c.length, get(r, f::loop_end));
        EXPECT_EQ(22000u, get(r, f::c5_speed));  // period 0
        EXPECT_EQ(base, get(r, f::data_offset));  // start 0
        EXPECT_EQ(2 * c.length, get(r, f::size));
    }
}

// ---- FAR, PTM, MTM --------------------------------------------------------------

TEST(SampleLibrary, FarSamples) {
    Bytes b(98 + 771);
    put(b, 0, "FAR\xFE");
    b.resize(98 + 771);
    Bytes map(8);
    map[0] = 0x07;  // samples 0, 1 and 2
    b.insert(b.end(), map.begin(), map.end());
    const struct {
        const char* name;
        uint32_t length;
        uint8_t type;
        uint8_t mode;
    } samples[] = {{"one byte", 1, 0, 0}, {"wide", 8, 1, 8}, {"empty", 0, 0, 0}};
    std::vector<uint32_t> offsets;
    for (const auto& s : samples) {
        const std::size_t at = b.size();
        b.resize(at + 48);
        std::memcpy(b.data() + at, s.name, std::strlen(s.name));
        put32(b, at + 32, s.length);
        put32(b, at + 38, 2);
        put32(b, at + 42, 6);
        b[at + 46] = s.type;
        b[at + 47] = s.mode;
        offsets.push_back(static_cast<uint32_t>(at + 48));
        b.resize(at + 48 + s.length, 0x55);
    }
    const Rows rows = vl::SampleLibrary::inspect(b, library(38));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(offsets[1], get(rows[1], f::data_offset));
    EXPECT_EQ(4u, get(rows[1], f::length));
    EXPECT_EQ(1u, get(rows[1], f::loop_begin));
    EXPECT_EQ(3u, get(rows[1], f::loop_end));
    EXPECT_EQ(0x13, rows[1][f::flags]);
    EXPECT_EQ(8u, get(rows[1], f::size));
    EXPECT_EQ(12, rows[1][f::type]);

    std::fill(b.begin() + 98 + 771, b.begin() + 98 + 771 + 8, 0);
    EXPECT_EQ(1u, vl::SampleLibrary::inspect(b, library(38)).size());
}

TEST(SampleLibrary, PtmSamples) {
    Bytes b(608);
    put(b, 44, "PTMF");
    put16(b, 34, 5);
    const uint8_t types[] = {0, 2, 3, 1 | 8, 1 | 4 | 16};
    for (unsigned i = 0; i < 5; ++i) {
        const std::size_t at = 608 + 80 * i;
        b.resize(at + 80);
        b[at] = types[i];
        b[at + 13] = 33;
        put16(b, at + 14, 16000);
        put32(b, at + 18, 5000 + i);
        put32(b, at + 22, 100);
        put32(b, at + 26, 10);
        put32(b, at + 30, 50);
        put(b, at + 48, "ptm sample");
    }
    const Rows rows = vl::SampleLibrary::inspect(b, library(35));
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(0x41, rows[1][f::flags]);
    EXPECT_EQ(100u, get(rows[1], f::length));
    EXPECT_EQ(5003u, get(rows[1], f::data_offset));
    EXPECT_EQ(0x13, rows[2][f::flags]);
    EXPECT_EQ(50u, get(rows[2], f::length));
    EXPECT_EQ(25u, get(rows[2], f::loop_end));
    EXPECT_EQ(100u, get(rows[2], f::size));
    EXPECT_EQ(16000u, get(rows[2], f::c5_speed));
    EXPECT_EQ(9, rows[2][f::conversion]);
}

// The data start is the full sum of the parts: a long comment does not wrap it.
TEST(SampleLibrary, MtmLongComment) {
    Bytes b(66);
    put(b, 0, "MTM");
    put16(b, 24, 1);
    b[26] = 0;
    put16(b, 28, 65000);
    b[30] = 2;
    for (unsigned j = 0; j < 2; ++j) {
        const std::size_t at = 66 + 37 * j;
        b.resize(at + 37);
        put32(b, at + 22, 100);
        put32(b, at + 26, 10);
        put32(b, at + 30, 12 + j);
    }
    const Rows rows = vl::SampleLibrary::inspect(b, library(36));
    ASSERT_EQ(3u, rows.size());
    const uint32_t start = 66 + 2 * 37 + 128 + 192 + 64 + 65000;
    EXPECT_EQ(start, get(rows[1], f::data_offset));
    EXPECT_EQ(start + 100, get(rows[2], f::data_offset));
    EXPECT_EQ(1, rows[1][f::flags]);     // loop of exactly 2 is no loop
    EXPECT_EQ(0x11, rows[2][f::flags]);  // 3 is
}

// ---- XM ---------------------------------------------------------------------

struct XmSample {
    uint32_t length, loop_start, loop_length;
    uint8_t type, pan;
    int8_t fine, note;
};

Bytes xm_file(const std::vector<std::vector<XmSample>>& instruments, uint32_t instrument_size = 263) {
    Bytes b(60 + 276);
    put(b, 0, "Extended Module: ");
    put32(b, 60, 276);
    put16(b, 70, 0);
    put16(b, 72, static_cast<uint16_t>(instruments.size()));
    for (const auto& samples : instruments) {
        const std::size_t at = b.size();
        b.resize(at + std::max<uint32_t>(263, instrument_size));
        put32(b, at, instrument_size);
        put16(b, at + 27, static_cast<uint16_t>(samples.size()));
        put32(b, at + 29, 40);
        uint64_t data = 0;
        for (const XmSample& s : samples) {
            const std::size_t h = b.size();
            b.resize(h + 40);
            put32(b, h, s.length);
            put32(b, h + 4, s.loop_start);
            put32(b, h + 8, s.loop_length);
            b[h + 12] = 48;
            b[h + 13] = static_cast<uint8_t>(s.fine);
            b[h + 14] = s.type;
            b[h + 15] = s.pan;
            b[h + 16] = static_cast<uint8_t>(s.note);
            put(b, h + 18, "xm sample");
            data += s.length;
        }
        if (data < 100000) b.resize(b.size() + data, 0x21);
    }
    return b;
}

TEST(SampleLibrary, XmSamples) {
    const Bytes bytes = xm_file({{{100, 10, 1, 1, 128, 0, 12}, {0, 0, 0, 0, 0, 0, 0}, {200, 20, 30, 3 | 16, 255, -16, 0}},
                                 {},
                                 {{50, 0, 0, 0, 0, 0, 100}}});
    const Rows rows = vl::SampleLibrary::inspect(bytes, library(34));
    ASSERT_EQ(4u, rows.size());
    const uint32_t first = 60 + 276 + 263 + 3 * 40;
    EXPECT_EQ(first, get(rows[1], f::data_offset));
    EXPECT_EQ(1, rows[1][f::flags]);  // loop length 1: no loop
    EXPECT_EQ(160, rows[1][f::default_pan]);
    EXPECT_EQ(16726u, get(rows[1], f::c5_speed));
    EXPECT_EQ(5, rows[1][f::conversion]);
    EXPECT_EQ(first + 100, get(rows[2], f::data_offset));
    EXPECT_EQ(0x93, rows[2][f::flags]);
    EXPECT_EQ(100u, get(rows[2], f::length));
    EXPECT_EQ(10u, get(rows[2], f::loop_begin));
    EXPECT_EQ(25u, get(rows[2], f::loop_end));
    EXPECT_EQ(200u, get(rows[2], f::size));
    EXPECT_EQ(192, rows[2][f::default_pan]);
    EXPECT_EQ(8280u, get(rows[2], f::c5_speed));  // fine-tune -16 is nibble 15
    // The instrument without samples is skipped; the next follows its header.
    EXPECT_EQ(first + 300 + 263 + 263 + 40, get(rows[3], f::data_offset));
    EXPECT_EQ(0u, get(rows[3], f::c5_speed));  // relative note 100 lies past the pitch table

    const Bytes huge = xm_file({{{10'000'000, 0, 0, 16, 0, 0, 0}}});
    const Rows big = vl::SampleLibrary::inspect(huge, library(34));
    EXPECT_EQ(2088955u, get(big[1], f::length));
    EXPECT_EQ(10'000'000u, get(big[1], f::size));

    EXPECT_EQ("Invalid library seek", failure(xm_file({{{0x80000000u, 0, 0, 0, 0, 0, 0}}}), library(34)));
    EXPECT_EQ("Library header exceeds scratch segment", failure(xm_file({{}}, 3), library(34)));

    // The instrument header is read to 0x3000:63000: 2,536 bytes end exactly
    // at the end of the segment, one more would cross it.
    const XmSample one{40, 0, 0, 0, 0, 0, 0};
    const Rows widest = vl::SampleLibrary::inspect(xm_file({{one}}, 2536), library(34));
    ASSERT_EQ(2u, widest.size());
    EXPECT_EQ(60u + 276u + 2536u + 40u, get(widest[1], f::data_offset));
    EXPECT_EQ(40u, get(widest[1], f::length));
    EXPECT_EQ("Library header exceeds scratch segment", failure(xm_file({{one}}, 2537), library(34)));
}

// The reader's machine: 1 EMS page and 256 handles, and a run of 2,000,000
// instructions at most.
TEST(SampleLibrary, ReaderMachineAndBudget) {
    const Bytes bytes = patch("X", {{"a", 4, 0, 0, 0}});
    vl::SampleLibrary::Reading reading(bytes, library(42));
    EXPECT_EQ(1, reading.memory().total_pages());
    EXPECT_EQ(256, reading.memory().total_handles());
    EXPECT_EQ(0xD000, reading.memory().frame_segment());
    EXPECT_EQ(0x803C, reading.reader());
    EXPECT_EQ(0x7000, reading.core().ss);
    EXPECT_EQ(0xFF00, reading.core().sp);
    EXPECT_EQ(0x3000, reading.core().ds);
    EXPECT_EQ(0x3000, reading.core().es);
    EXPECT_EQ(1, reading.core().bx);

    uint64_t spins = 0;
    reading.core().bind(vl::FarAddress(0x2000, reading.reader()), [&spins](vl::Core& c) {
        for (;;) {
            c.tick();
            ++spins;
        }
    });
    try {
        reading.run();
        FAIL();
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ("Dispatcher instruction budget exhausted", e.what());
    }
    EXPECT_EQ(vl::SampleLibrary::kBudget - 1, spins);
    EXPECT_EQ(2'000'000u, reading.core().budget_limit());
}

}  // namespace
