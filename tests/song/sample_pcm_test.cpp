// The emulated sample-conversion routine: its steps, their order, the carry
// between pages, its refusals and its machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_pcm.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds pages of stored sample bytes to SamplePcm::convert and compares the bytes and the carry
// that come back. A case gives the page, a word of conversion flags, the number of output bytes
// wanted and the carry from the page before. The carry goes in and out through one reference, so a
// delta sample can continue over several pages. Further tests cover the refused arguments and the
// state of the emulated machine after a full page.
struct Case {
    const char* what;
    Bytes page;
    unsigned word;
    unsigned out;
    uint16_t carry_in;
    Bytes want;
    uint16_t carry_out;
};

TEST(SamplePcm, ConvertsEachStorageForm) {
    // In the word, 0x01 means 16-bit, 0x02 signed, 0x04 big-endian, 0x08 delta, 0x10 byte delta,
    // 0x20 TX, 0x40 two channels and 0x80 the second of them. TX packs two 12-bit values in three
    // bytes: 12 34 56 gives 0x123 and 0x564, stored as 0x1230 and 0x5640. Delta sums wrap, so 12 +
    // 255 gives 11 in 8 bits.
    const Case cases[] = {
        {"TX Wave pair", {0x12, 0x34, 0x56}, 0x23, 4, 0, {0x30, 0x12, 0x40, 0x56}, 0},
        {"5-byte TX page, first 3 values", {1, 2, 3, 4, 5}, 0x23, 6, 0, {0x00, 0x01, 0x20, 0x03, 0x00, 0x04}, 0},
        {"8-bit delta", {10, 1, 1, 255}, 0x0A, 4, 0, {10, 11, 12, 11}, 11},
        {"8-bit delta continues from the carry", {1, 2}, 0x0A, 2, 11, {12, 14}, 14},
        {"16-bit big-endian unsigned", {0x80, 0x00}, 0x05, 2, 0, {0x00, 0x00}, 0},
        {"16-bit little-endian unsigned", {0x80, 0x00}, 0x01, 2, 0, {0x80, 0x80}, 0},
        {"two channels, first", {1, 2, 3, 4}, 0x42, 2, 0, {1, 3}, 0},
        {"two channels, second", {1, 2, 3, 4}, 0xC2, 2, 0, {2, 4}, 0},
        {"16-bit byte delta keeps the carry's high byte", {1, 2, 3, 4}, 0x13, 4, 0x1200, {1, 3, 6, 10}, 0x120A},
        {"16-bit delta", {0x01, 0x00, 0xFF, 0xFF}, 0x0B, 4, 5, {0x06, 0x00, 0x05, 0x00}, 5},
        // Byte order before delta, delta before sign, delta over both channels.
        {"big-endian delta then sign", {0x00, 0x01, 0x00, 0x01}, 0x0D, 4, 0, {0x01, 0x80, 0x02, 0x80}, 2},
        {"delta over interleaved channels", {1, 1, 1, 1}, 0xCA, 2, 0, {2, 4}, 4},
        {"unsigned 8-bit", {0x00, 0x80, 0xFF}, 0x00, 3, 0, {0x80, 0x00, 0x7F}, 0},
    };
    for (const Case& c : cases) {
        vl::SamplePcm pcm;
        uint16_t carry = c.carry_in;
        EXPECT_EQ(c.want, pcm.convert(c.page, c.word, c.out, carry)) << c.what;
        EXPECT_EQ(c.carry_out, carry) << c.what;
    }
}

// Page and output may each have up to 32,768 bytes, and the word must fit in one byte. The output
// may not exceed what the page yields: 4 bytes of two 8-bit channels give 2, so 3 is refused.
TEST(SamplePcm, RefusesBadPages) {
    const struct {
        Bytes page;
        unsigned word;
        unsigned out;
        const char* message;
    } cases[] = {
        {{}, 0, 0, "Invalid sample conversion page"},
        {Bytes(32769), 0, 1, "Invalid sample conversion page"},
        {Bytes(4), 0, 32769, "Invalid sample conversion page"},
        {Bytes(4), 256, 1, "Invalid sample conversion page"},
        {Bytes(3), 0x20, 2, "Invalid TX12 conversion flags"},
        {Bytes(3), 0x61, 2, "Invalid TX12 conversion flags"},
        {Bytes(3), 0x01, 2, "Incomplete PCM frame"},
        {Bytes(2), 0x41, 1, "Incomplete PCM frame"},
        {Bytes(4), 0x00, 5, "Short sample conversion page"},
        {Bytes(4), 0x40, 3, "Short sample conversion page"},
        {Bytes(3), 0x23, 5, "Short sample conversion page"},
    };
    // One converter takes all the cases, so a refusal must not disturb the next call.
    vl::SamplePcm pcm;
    for (const auto& c : cases) {
        uint16_t carry = 0;
        try {
            pcm.convert(c.page, c.word, c.out, carry);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const vl::CoreError& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

// One EMS page and 256 handles, stack at 7000:FF00, a budget of 1,000,000 per
// page, and a full 32 KB page with every step stays inside it.
TEST(SamplePcm, RunsOnItsOwnSmallMachine) {
    vl::SamplePcm pcm;
    EXPECT_EQ(1, pcm.memory().total_pages());
    EXPECT_EQ(256, pcm.memory().total_handles());
    EXPECT_EQ(0xD000, pcm.memory().frame_segment());

    Bytes page(32768);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    uint16_t carry = 0;
    const Bytes out = pcm.convert(page, 0x08 | 0x40, 16384, carry);  // unsigned, delta, two channels
    EXPECT_EQ(16384u, out.size());
    EXPECT_EQ(1'000'000u, pcm.core().budget_limit());
    // More instructions than input bytes shows that the emulated routine worked through the page.
    EXPECT_GT(pcm.core().budget_used(), 32768u);
    EXPECT_EQ(0xFF00, pcm.core().sp);
    EXPECT_EQ(0x7000, pcm.core().ss);
    EXPECT_EQ(0, pcm.core().depth());

    // The first allocation succeeds only if the conversion left the single page free; the second
    // then finds none.
    auto handle = pcm.memory().allocate(1);
    ASSERT_TRUE(handle.has_value());
    EXPECT_FALSE(pcm.memory().allocate(1).has_value());
}

}  // namespace
