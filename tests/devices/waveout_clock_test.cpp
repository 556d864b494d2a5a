/*
 * Feeds 32-bit positions to a clock and checks that the 64-bit results go on growing past each
 * wrap until a restart.
 */
#include "devices/wave_clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vl {
namespace {

TEST(WavePositionClock, KeepsGrowingAcrossTheThirtyTwoBitWrap) {
    struct Case {
        std::vector<uint32_t> readings;
        std::vector<uint64_t> expected;
    };
    const uint64_t wrap = uint64_t{1} << 32;
    for (const Case& c : {
             // A reading below the previous one counts as a wrap, an equal one does not: in the
             // third case the second 0xFFFFFF00 becomes wrap + 0xFFFFFF00, or 2 * wrap - 0x100.
             Case{{0, 512, 1536}, {0, 512, 1536}},
             Case{{0xFFFFFE00u, 0xFFFFFFFFu, 0, 0x200u}, {0xFFFFFE00u, 0xFFFFFFFFu, wrap, wrap + 0x200}},
             Case{{0xFFFFFF00u, 0x100u, 0x100u, 0xFFFFFF00u, 0x100u},
                  {0xFFFFFF00u, wrap + 0x100, wrap + 0x100, 2 * wrap - 0x100, 2 * wrap + 0x100}},
             Case{{7u, 0x80000000u, 0xFFFFFFF0u, 0x10u}, {7u, 0x80000000u, 0xFFFFFFF0u, wrap + 0x10}},
         }) {
        WavePositionClock clock;
        std::vector<uint64_t> got;
        for (uint32_t r : c.readings) got.push_back(clock.extend(r));
        EXPECT_EQ(got, c.expected);
    }
    WavePositionClock clock;
    clock.extend(0xFFFFFFFFu);
    // Without the restart, 5 after 0xFFFFFFFF would come out as wrap + 5.
    clock.restart();
    EXPECT_EQ(clock.extend(5), 5u);
}

}  // namespace
}  // namespace vl
