#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "native_test_util.hpp"
#include "native_vl_builder.hpp"
#include "song/compressed_sample.hpp"
#include "song/vl_song.hpp"

namespace {

using vl::test::core_error_of;

// Writes bit fields least significant bit first, as the decoder reads them.
class Bits {
public:
    Bits& put(uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++pos_) {
            if (pos_ / 8 >= bytes_.size()) bytes_.push_back(0);
            if (value & (1u << i)) bytes_[pos_ / 8] |= static_cast<uint8_t>(1u << (pos_ % 8));
        }
        return *this;
    }
    // The block: 16-bit length, then the bytes.
    std::vector<uint8_t> block() const {
        std::vector<uint8_t> b(2 + bytes_.size());
        b[0] = static_cast<uint8_t>(bytes_.size());
        b[1] = static_cast<uint8_t>(bytes_.size() >> 8);
        std::copy(bytes_.begin(), bytes_.end(), b.begin() + 2);
        return b;
    }

private:
    std::vector<uint8_t> bytes_;
    unsigned pos_ = 0;
};

std::vector<int16_t> decode(const std::vector<uint8_t>& blocks, uint64_t count, bool sixteen, uint8_t conversion) {
    return vl::decode_compressed_sample(blocks, 0, count, sixteen, conversion);
}

TEST(NativeCompressedSample, NarrowMethodWidthChanges8Bit) {
    Bits b;
    b.put(10, 9);            // value 10
    b.put(0x104, 9);         // wide method: width (0x105 & 0xFF) = 5
    b.put(31, 5);            // -1 after sign extension: sum 9
    b.put(16, 5).put(1, 3);  // narrow change: c = 2 -> width 2
    b.put(2, 2).put(2, 3);   // narrow change: c = 3 >= 2 -> width 4 (skips the current width)
    b.put(7, 4);             // sum 16
    b.put(8, 4).put(7, 3);   // c = 8 >= 4 -> width 9
    b.put(0xF0, 9);          // (16 + 240) mod 256 = 0
    EXPECT_EQ(decode(b.block(), 4, false, 1), (std::vector<int16_t>{10, 9, 16, 0}));
}

TEST(NativeCompressedSample, MiddleMethodAndFullWidth8Bit) {
    Bits b;
    b.put(0x107, 9);       // width 8
    b.put(200, 8);         // width B: taken unchanged, no sign extension -> 200 = -56
    b.put(131, 8);         // border 123: c = 8 -> width 9
    b.put(56, 9);          // (200 + 56) mod 256 = 0
    b.put(0x106, 9);       // width 7
    b.put(60, 7);          // border 59: c = 1 -> width 1
    b.put(0, 1);           // a zero difference
    b.put(1, 1).put(5, 3); // narrow change: c = 6 >= 1 -> width 7
    b.put(127, 7);         // -1 in 7 bits
    b.put(67, 7);          // c = 8 -> width 9
    b.put(1, 9);
    EXPECT_EQ(decode(b.block(), 5, false, 1), (std::vector<int16_t>{-56, 0, 0, -1, 0}));

    // Width 8: the fields 124..130 give widths 1..7, 131 gives 9.
    for (uint32_t field = 124; field <= 131; ++field) {
        SCOPED_TRACE(field);
        const uint32_t width = field == 131 ? 9 : field - 123;
        Bits c;
        c.put(0x107, 9).put(field, 8);
        // A value of 1 in the new width (narrow widths: 1 is not the change code
        // unless the width is 1, where 0 is used instead).
        const uint32_t one = width == 1 ? 0 : 1;
        c.put(one, width);
        EXPECT_EQ(decode(c.block(), 1, false, 1), (std::vector<int16_t>{static_cast<int16_t>(one)}));
    }
}

TEST(NativeCompressedSample, SixteenBitWidths) {
    Bits b;
    b.put(0x1000F, 17);         // wide: (0x10010 & 0xFF) = 16
    b.put(40000, 16);           // width B, unchanged: -25536
    b.put(32760, 16);           // border 32759: c = 1 -> width 1
    b.put(1, 1).put(15, 4);     // narrow change with a 4-bit field: c = 16 >= 1 -> width 17
    b.put(25536, 17);           // sum wraps to 0
    b.put(0x10006, 17);         // width 7
    b.put(0x40, 7);             // border (0xFFFF >> 10) - 8 = 55: 64 is in the band, c = 9 >= 7 -> width 10
    b.put(0x3FF, 10);           // -1 in 10 bits: sum 0xFFFF
    EXPECT_EQ(decode(b.block(), 3, true, 1), (std::vector<int16_t>{-25536, 0, -1}));
}

TEST(NativeCompressedSample, SummingStagesAndSign) {
    Bits b;
    for (int i = 0; i < 4; ++i) b.put(1, 9);
    EXPECT_EQ(decode(b.block(), 4, false, 1), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(decode(b.block(), 4, false, 5), (std::vector<int16_t>{1, 3, 6, 10}));
    EXPECT_EQ(decode(b.block(), 4, false, 4), (std::vector<int16_t>{-127, -125, -122, -118}));

    Bits half;
    half.put(0x80, 9);
    EXPECT_EQ(decode(half.block(), 1, false, 0), (std::vector<int16_t>{0}));
    EXPECT_EQ(decode(half.block(), 1, false, 1), (std::vector<int16_t>{-128}));
    Bits half16;
    half16.put(0x8000, 17);
    EXPECT_EQ(decode(half16.block(), 1, true, 0), (std::vector<int16_t>{0}));
    EXPECT_EQ(decode(half16.block(), 1, true, 1), (std::vector<int16_t>{-32768}));
}

TEST(NativeCompressedSample, EveryBlockRestartsAtFullWidthWithZeroSums) {
    Bits first;
    first.put(5, 9).put(0x100, 9);  // 5, then width 1
    for (int i = 1; i < 0x8000; ++i) first.put(0, 1);
    first.put(0xFF, 8);  // left-over bits at the end of a block are ignored
    Bits second;
    second.put(7, 9).put(1, 9);
    std::vector<uint8_t> blocks = first.block();
    const auto tail = second.block();
    blocks.insert(blocks.end(), tail.begin(), tail.end());
    const auto values = decode(blocks, 0x8002, false, 1);
    ASSERT_EQ(values.size(), 0x8002u);
    EXPECT_TRUE(std::all_of(values.begin(), values.begin() + 0x8000, [](int16_t v) { return v == 5; }));
    EXPECT_EQ(values[0x8000], 7);
    EXPECT_EQ(values[0x8001], 8);
}

TEST(NativeCompressedSample, Messages) {
    Bits one;
    one.put(1, 9);
    EXPECT_EQ(core_error_of([&] { decode(one.block(), 1, false, 3); }),
              "Unsupported conversion flags for compressed VL sample");
    EXPECT_EQ(core_error_of([&] { decode(one.block(), 1, false, 9); }),
              "Unsupported conversion flags for compressed VL sample");
    EXPECT_EQ(core_error_of([&] { decode({0, 0}, 1, false, 1); }), "Truncated compressed sample block");
    EXPECT_EQ(core_error_of([&] { decode(one.block(), 2, false, 1); }), "Truncated compressed sample block");
    EXPECT_EQ(core_error_of([&] { decode({1, 0, 0xFF}, 1, false, 1); }), "Truncated compressed sample block");
    EXPECT_EQ(core_error_of([&] { decode({5, 0, 1, 2}, 1, false, 1); }), "Truncated VL file or invalid offset");
    EXPECT_EQ(core_error_of([&] { decode({1}, 1, false, 1); }), "Truncated VL file or invalid offset");
    Bits zero;
    zero.put(0x1FF, 9).put(0, 9);
    EXPECT_EQ(core_error_of([&] { decode(zero.block(), 1, false, 1); }), "Invalid compressed sample bit width");
    Bits wide;
    wide.put(0x109, 9).put(0, 9);  // width 10 > 9
    EXPECT_EQ(core_error_of([&] { decode(wide.block(), 1, false, 1); }), "Invalid compressed sample bit width");
    Bits wide16;
    wide16.put(0x10011, 17).put(0, 17);  // width 18 > 17
    EXPECT_EQ(core_error_of([&] { decode(wide16.block(), 1, true, 1); }), "Invalid compressed sample bit width");
    // The width is only checked while values are still missing.
    Bits last;
    last.put(3, 9).put(0x1FF, 9);
    EXPECT_EQ(decode(last.block(), 1, false, 1), (std::vector<int16_t>{3}));
}

TEST(NativeCompressedSample, ThroughTheModuleReaderWithTwoChannels) {
    Bits b;
    for (uint32_t v : {1u, 2u, 3u, 4u}) b.put(v, 9);
    vl::test::ModuleImage m;
    auto h = vl::test::sample_header(2, false, 0x21);
    h[18] |= 8;
    m.samples.push_back({h, b.block()});
    const auto bytes = m.build();
    EXPECT_EQ(vl::load_vl(bytes, {})->samples[0].pcm, (std::vector<int16_t>{1, 6}));
    auto right = vl::load_vl(bytes, [](unsigned, const std::array<uint8_t, 80>&) { return vl::VlStereoChannel::right; });
    EXPECT_EQ(right->samples[0].pcm, (std::vector<int16_t>{3, 10}));
    EXPECT_EQ(right->samples[0].header[18] & 0x0C, 0) << "compressed and stereo bits cleared";
}

}  // namespace
