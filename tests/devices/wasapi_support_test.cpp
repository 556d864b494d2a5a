/*
 * Checks the WASAPI helpers that need no device: error texts, the choice of the engine period, the
 * buffer duration and the status line. Each is a plain calculation from its arguments, so the
 * tests compare results with fixed values.
 */
#include "devices/wasapi_support.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vl {
namespace {

TEST(WasapiSupport, HresultTexts) {
    struct Case {
        uint32_t hr;
        const char* text;
    };
    // A code without a text of its own is shown as eight lowercase hex digits, padded with zeros.
    for (const Case& c : {Case{0x80004003u, "invalid audio device pointer"},
                          Case{0x80040154u, "WASAPI is not registered on this system"},
                          Case{0x88890004u, "the audio device was removed or changed"},
                          Case{0x88890008u, "the device rejected the audio format"},
                          Case{0x88890014u, "the audio event was not registered"},
                          Case{0x80070490u, "WASAPI error 0x80070490"}, Case{0x0000abcdu, "WASAPI error 0x0000abcd"},
                          Case{0x8889FFFFu, "WASAPI error 0x8889ffff"}})
        EXPECT_EQ(wasapi::hresult_text(c.hr), c.text);
    EXPECT_TRUE(std::regex_match(wasapi::hresult_text(0xDEADBEEFu), std::regex("WASAPI error 0x[0-9a-f]{8}")));
}

TEST(WasapiSupport, LowLatencyPeriod) {
    // Engine: default 480, fundamental 32, minimum 96, maximum 960 frames.
    struct Case {
        uint32_t requested;
        std::optional<uint32_t> period;
    };
    // A request is rounded up to a multiple of 32, so 100 gives 128 and 950 gives 960; 10 gives 32
    // and is raised to the minimum 96. Above the maximum there is no period at all, not a capped
    // one.
    for (const Case& c : {Case{0, 480}, Case{100, 128}, Case{10, 96}, Case{960, 960}, Case{961, std::nullopt},
                          Case{4096, std::nullopt}, Case{950, 960}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(wasapi::engine_period(c.requested, 480, 32, 96, 960), c.period);
    }
    // A default period off the fundamental grid is rounded up, capped at the maximum.
    EXPECT_EQ(wasapi::engine_period(0, 441, 48, 48, 2000), 480u);
    // Rounding up would give 1008, so the cap wins even though 1000 is not a multiple of 48.
    EXPECT_EQ(wasapi::engine_period(0, 1000, 48, 48, 1000), 1000u);
    // With a fundamental of 0 there is no grid to round to.
    EXPECT_EQ(wasapi::engine_period(0, 480, 0, 96, 960), std::nullopt);
}

TEST(WasapiSupport, BufferDurationAndDescription) {
    EXPECT_EQ(wasapi::buffer_duration(0, 44100), 0);
    // Durations count units of 100 ns: 441 frames at 44100 Hz are 10 ms, or 100000 units.
    EXPECT_EQ(wasapi::buffer_duration(441, 44100), 100000);
    EXPECT_EQ(wasapi::buffer_duration(1, 44100), 227);  // ceil(226.75)
    EXPECT_EQ(wasapi::description("Speakers", 448, 44100, 10.0, false, 4096, 3),
              "WASAPI: Speakers, 44100 Hz stereo PCM, buffer 448 frames (10.16 ms), period 10.00 ms, "
              "shared / Windows SRC, requested 4096, empty-buffer events 3");
    EXPECT_EQ(wasapi::description("X", 480, 44100, 10.88, true, 0, 0),
              "WASAPI: X, 44100 Hz stereo PCM, buffer 480 frames (10.88 ms), period 10.88 ms, IAudioClient3, "
              "requested Auto, empty-buffer events 0");
}

}  // namespace
}  // namespace vl
