// Sample import of browsed files: high-resolution WAV reduction, raw data
// through the conversion routine page by page, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_import.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Row = std::array<uint8_t, 96>;
using vl::SampleImport;
namespace f = vl::sample_row;

// Appends the low byte first whatever the host's byte order. put32 builds on it, so 0x12345678 is
// stored as 78 56 34 12, the order RIFF fields use.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}
void text(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

// Builds a 44-byte header followed by the data. The RIFF size is 36 plus the data size because it
// leaves out the first 8 bytes, the tag and the size field itself. No pad byte follows data of odd
// length.
Bytes wav(uint16_t tag, uint16_t channels, uint16_t bits, const Bytes& data) {
    Bytes b;
    text(b, "RIFF");
    put32(b, 36 + static_cast<uint32_t>(data.size()));
    text(b, "WAVEfmt ");
    put32(b, 16);
    put16(b, tag);
    put16(b, channels);
    put32(b, 22050);
    put32(b, 22050u * channels * bits / 8);
    put16(b, static_cast<uint16_t>(channels * bits / 8));
    put16(b, bits);
    text(b, "data");
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Makes the row that load() is given together with the file. The head is cut to the file's size
// first, so the iterators stay in range, and then zero-filled to 5536 bytes; the row is still
// listed with the file's full size.
Row identify(const Bytes& file) {
    vl::SampleMetadata meta;
    Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 5536)));
    head.resize(5536);
    return meta.inspect(f::listed("TEST.WAV", static_cast<uint32_t>(file.size())), head, 3);
}

// A raw sample row: signed 8-bit unless changed.
Row raw_row(uint32_t length, uint8_t conversion = 1, uint8_t flags = 1, uint32_t offset = 0, uint8_t type = 14) {
    Row row{};
    std::memcpy(row.data(), "VORS", 4);
    row[17] = 64;
    // As the tests use these bits, 1 means data is present, 2 is 16-bit, 4 stereo, 8 compressed
    // and 0x10 looped.
    row[18] = flags;
    row[19] = 64;
    // Bit 0 marks signed data; the tests add 4 for delta coding and 0x10 for TX data.
    row[46] = conversion;
    f::put32(row, f::length, length);
    f::put32(row, f::c5_speed, 8363);
    f::put32(row, f::data_offset, offset);
    row[f::type] = type;
    return row;
}

// Turns the outcome into a string, so a refusal and an unexpected success are compared in the same
// way. Only CoreError is caught; another exception type escapes and fails the test.
std::string failure(const Bytes& file, const Row& row, SampleImport::Channel ch = SampleImport::Channel::first) {
    try {
        SampleImport::load(file, row, ch);
    } catch (const vl::CoreError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(SampleImport, HighResolutionWavKeepsTheTop16Bits) {
    // The samples are 0x123456 and 0x800000, low byte first. Dropping the lowest byte leaves
    // 0x1234 and 0x8000, which is -32768.
    const Row r24 = identify(wav(1, 1, 24, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}));
    ASSERT_EQ(18, r24[f::type]);
    const auto s24 = SampleImport::load(wav(1, 1, 24, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}), r24,
                                        SampleImport::Channel::first);
    EXPECT_EQ((std::vector<int16_t>{0x1234, -32768}), s24.pcm);
    EXPECT_TRUE(s24.sixteen_bit);

    // The sample is 0x89ABCDEF. The expected 0x89AB shows that the low half is cut off; rounding
    // would give 0x89AC.
    const Bytes f32 = wav(1, 1, 32, {0xEF, 0xCD, 0xAB, 0x89});
    const Row r32 = identify(f32);
    ASSERT_EQ(19, r32[f::type]);
    EXPECT_EQ((std::vector<int16_t>{static_cast<int16_t>(0x89AB)}),
              SampleImport::load(f32, r32, SampleImport::Channel::first).pcm);
}

TEST(SampleImport, FloatWavIsScaledAndLimited) {
    Bytes data;
    // Full scale is 32768, so 1.0 would give 32768 and is limited to 32767, while -1.0 fits
    // exactly. The last value scales to 0.75 and must become 1, which tells rounding from
    // truncation.
    for (const float x : {1.0f, -1.0f, 0.5f, 1.5f, -3.0f, 0.25f / 32768.0f * 3.0f}) {
        uint32_t v;
        std::memcpy(&v, &x, 4);
        put32(data, v);
    }
    const Bytes file = wav(3, 1, 32, data);
    const Row row = identify(file);
    ASSERT_EQ(20, row[f::type]);
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, 16384, 32767, -32768, 1}),
              SampleImport::load(file, row, SampleImport::Channel::first).pcm);

    Bytes bad = data;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 8 is the start of the third sample. The size and format stay as they were, so the
    // earlier row still fits and the refusal comes from the sample value alone.
    std::memcpy(bad.data() + 8, &nan, 4);
    EXPECT_EQ("WAV contains non-finite floating-point samples", failure(wav(3, 1, 32, bad), row));
}

TEST(SampleImport, StereoWavGivesTheChosenChannel) {
    Bytes data;
    for (int i = 0; i < 10; ++i) {
        put16(data, static_cast<uint16_t>(100 + i));
        put16(data, static_cast<uint16_t>(-200 - i));
    }
    const Bytes file = wav(1, 2, 16, data);
    const Row row = identify(file);
    ASSERT_EQ(7, row[f::type]);
    // Length counts frames, not single samples: 40 data bytes at 4 bytes a frame give 10.
    ASSERT_EQ(10u, f::get32(row, f::length));
    const auto right = SampleImport::load(file, row, SampleImport::Channel::second).pcm;
    const auto left = SampleImport::load(file, row, SampleImport::Channel::first).pcm;
    ASSERT_EQ(10u, right.size());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(-200 - i, right[i]);
        EXPECT_EQ(100 + i, left[i]);
    }

    // The same for a 24-bit stereo file, through the high-resolution path.
    Bytes d24;
    for (int i = 0; i < 4; ++i) {
        for (const int v : {i, -i - 1}) {
            // The lowest byte of each 24-bit sample, which the reduction drops; the word after it
            // is the expected result. The frames are (0, -1), (1, -2) and so on, so the second
            // channel reads -1 to -4.
            d24.push_back(0x77);
            put16(d24, static_cast<uint16_t>(v));
        }
    }
    const Bytes f24 = wav(1, 2, 24, d24);
    EXPECT_EQ((std::vector<int16_t>{-1, -2, -3, -4}),
              SampleImport::load(f24, identify(f24), SampleImport::Channel::second).pcm);
}

TEST(SampleImport, ReplacedWavIsRefused) {
    const Bytes file = wav(1, 1, 24, Bytes(30));
    const Row row = identify(file);
    // The row describes 10 frames of 24 bits. Here 33 bytes make 11 frames; in the next check the
    // file size is unchanged, but the same 30 bytes are 16-bit data.
    EXPECT_EQ("WAV metadata changed or invalid audio extent", failure(wav(1, 1, 24, Bytes(33)), row));
    EXPECT_EQ("WAV metadata changed or invalid audio extent", failure(wav(1, 1, 16, Bytes(30)), row));
}

// An unknown file is raw unsigned 8-bit data; 70,000 frames take three pages.
TEST(SampleImport, LongRawDataConvertsPageByPage) {
    Bytes file(70000);
    // i * 13 alone repeats every 256 bytes. Adding i / 256 makes byte 256 differ from byte 0 (1
    // against 0), so a page taken from a wrong offset can show up.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + i / 256);
    const Row row = identify(file);
    ASSERT_EQ(4, row[f::type]);
    const auto sample = SampleImport::load(file, row, SampleImport::Channel::first);
    ASSERT_EQ(70000u, sample.pcm.size());
    EXPECT_FALSE(sample.sixteen_bit);
    // Unsigned 128 is silence, so 0 becomes -128 and 255 becomes 127. The 8-bit values are kept
    // unscaled in the 16-bit vector.
    for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i] - 128, sample.pcm[i]) << i;
}

// Delta coding continues across the page boundary through the carry.
TEST(SampleImport, DeltaCodingSpansPages) {
    for (const bool wide : {false, true}) {
        const uint32_t frames = 40000;
        Bytes file(frames * (wide ? 2 : 1));
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
        const Row row = raw_row(frames, 5, wide ? 3 : 1);
        const auto pcm = SampleImport::load(file, row, SampleImport::Channel::first).pcm;
        ASSERT_EQ(frames, pcm.size());
        // Reference decoder: one running sum over all frames, wrapping at 256 or 65,536 by the
        // casts below. It is not reset at a page boundary, so a conversion that lost its carry
        // there would differ from that frame on.
        uint16_t acc = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            if (wide) {
                acc = static_cast<uint16_t>(acc + (file[2 * i] | file[2 * i + 1] << 8));
                ASSERT_EQ(static_cast<int16_t>(acc), pcm[i]) << i;
            } else {
                acc = static_cast<uint8_t>(acc + file[i]);
                ASSERT_EQ(static_cast<int8_t>(acc), pcm[i]) << i;
            }
        }
    }
}

TEST(SampleImport, TxWaveOfThreeFramesReadsFiveBytes) {
    Bytes file;
    text(file, "LM8953");
    file.resize(32);
    file[22] = 0xC9;
    file[23] = 1;
    file[24] = 3;  // attack length 3, loop length 0
    // Two 12-bit samples share three bytes: 12 34 56 gives 0x123 and 0x564, the middle byte
    // holding both low nibbles. The third sample needs only 9A and the high nibble of BC. Each
    // result is shifted up by 4 bits.
    for (const uint8_t b : {0x12, 0x34, 0x56, 0x9A, 0xBC}) file.push_back(b);
    const Row row = identify(file);
    ASSERT_EQ(13, row[f::type]);
    EXPECT_EQ(3u, f::get32(row, f::length));
    const auto sample = SampleImport::load(file, row, SampleImport::Channel::first);
    EXPECT_EQ((std::vector<int16_t>{0x1230, 0x5640, static_cast<int16_t>(0x9AB0)}), sample.pcm);
    // Without the fifth byte the third sample lacks its low nibble, so four bytes are too few.
    file.pop_back();
    EXPECT_EQ("Truncated sample data", failure(file, row));
}

// Compressed native data goes through the native reader's decoder: three
// 9-bit deltas of 10 in one block.
TEST(SampleImport, CompressedNativeSample) {
    Row row = raw_row(3, 1, 1 | 8, 80, 2);
    // The row's own first 80 bytes serve as the file's header, which puts the block at the row's
    // data offset of 80.
    Bytes file(row.begin(), row.begin() + 80);
    // The codes are packed from the lowest bit up, at bits 0, 9 and 18. Their 27 bits fit the four
    // bytes that the block's leading length word announces, and the running sum gives 10, 20, 30.
    uint32_t bits = 10u | 10u << 9 | 10u << 18;
    const Bytes block = {4, 0, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                         static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    file.insert(file.end(), block.begin(), block.end());
    const auto sample = SampleImport::load(file, row, SampleImport::Channel::first);
    EXPECT_EQ((std::vector<int16_t>{10, 20, 30}), sample.pcm);
    EXPECT_FALSE(sample.sixteen_bit);
    EXPECT_EQ(0, sample.header[18] & 8);  // decoded data is stored plain
}

TEST(SampleImport, Refusals) {
    const Bytes data(100, 7);
    // All cases share the 100 data bytes, so offset 101 lies outside the file and 60 bytes from
    // offset 50 would end at 110. The 0x2000001 wide frames would need 0x4000002 bytes and are
    // refused for their extent, not as truncated data.
    struct {
        const char* what;
        Row row;
        const char* message;
    } cases[] = {
        {"directory type", raw_row(10, 1, 1, 0, 1), "Expected a recognised sample or raw PCM file"},
        {"library type", raw_row(10, 1, 1, 0, 32), "Expected a recognised sample or raw PCM file"},
        {"length 0", raw_row(0), "Sample has no PCM data"},
        {"no data flag", raw_row(10, 1, 0x10), "Sample has no PCM data"},
        {"offset past the end", raw_row(10, 1, 1, 101), "Invalid sample extent"},
        {"too long for 16 bits", raw_row(0x2000001, 1, 3), "Invalid sample extent"},
        {"data past the end", raw_row(60, 1, 1, 50), "Truncated sample data"},
        {"8-bit TX data", raw_row(10, 0x11), "Invalid TX12 sample layout"},
        {"two-channel TX data", raw_row(10, 0x31, 3), "Invalid TX12 sample layout"},
        {"compressed, not native", raw_row(10, 1, 9, 0, 3), "Unsupported compressed sample format"},
        {"compressed stereo", raw_row(10, 1, 13, 0, 2), "Unsupported compressed sample format"},
        {"conversion above 127", raw_row(10, 0x81), "Invalid sample conversion page"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, failure(data, c.row)) << c.what;

    // The row alone is acceptable, so one byte over 64 MB is what causes the refusal.
    EXPECT_EQ("Sample file exceeds memory limit", failure(Bytes(0x4000001), raw_row(10)));

    // The native reader's checks apply to the result.
    Row looped = raw_row(50, 1, 0x11);
    f::put32(looped, f::loop_begin, 10);
    // The loop end is exclusive: with 50 frames, 51 is refused and 50, set below, is accepted.
    f::put32(looped, f::loop_end, 51);
    EXPECT_EQ("Invalid sample loop bounds", failure(data, looped));
    f::put32(looped, f::loop_end, 50);
    const auto ok = SampleImport::load(data, looped, SampleImport::Channel::first);
    EXPECT_EQ(50u, ok.pcm.size());
    EXPECT_EQ(7, ok.pcm[0]);
}

}  // namespace
