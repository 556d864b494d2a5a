// The waveOut and WASAPI backends' answers that need no sound device.
#include <gtest/gtest.h>

#include "devices/audio_backends.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

TEST(WaveOutBackend, AnswersBeforeOpen) {
    AudioOutputPtr out = create_wave_output();
    EXPECT_STREQ(out->backend_name(), "waveOut");
    EXPECT_EQ(out->describe(), "waveOut default device, 44100 Hz, 3x512 frames");
    EXPECT_EQ(out->block_count(), 3u);
    EXPECT_EQ(out->block_frames(), 512u);
    const auto list = out->enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "");
    EXPECT_EQ(list[0].name, "Default waveOut device");
    EXPECT_TRUE(list[0].is_default);
    // Never submitted: not done, even when the header claims so.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(out->block_done(i));
    // 3 is one past the last block, and the answer is false rather than an error.
    EXPECT_FALSE(out->block_done(3));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(out->block_index(out->token(i)), static_cast<int32_t>(i));
    int local = 0;
    // A block is found by its exact token: zero, a foreign address and a token one off all give
    // -1.
    EXPECT_EQ(out->block_index(0), -1);
    EXPECT_EQ(out->block_index(reinterpret_cast<uintptr_t>(&local)), -1);
    EXPECT_EQ(out->block_index(out->token(0) + 1), -1);
    EXPECT_EQ(out->handle(), 0u);
    // Closing has to work with nothing opened, and again when repeated.
    out->close();
    out->close();
}

TEST(WaveOutBackend, OnlyTheDefaultDevice) {
    AudioOutputPtr out = create_wave_output();
    // The device name is refused before a wave handle exists, so handle() is still 0 after the
    // failure.
    EXPECT_EQ(failure_of([&] { out->open("speakers", AudioOutput::Format{}, 0, 0); }),
              "waveOut backend supports only the default device");
    EXPECT_EQ(out->handle(), 0u);
}

TEST(WasapiBackend, AnswersBeforeOpen) {
    AudioOutputPtr out = create_wasapi_output("", 0);
    EXPECT_STREQ(out->backend_name(), "WASAPI");
    EXPECT_EQ(out->describe(), "WASAPI (not opened)");
    EXPECT_EQ(out->block_count(), 4u);
    EXPECT_EQ(out->block_index(0), -1);
    // A bare number such as 5 is no block's token, unlike token(3) below.
    EXPECT_EQ(out->block_index(5), -1);
    EXPECT_EQ(out->block_index(out->token(3)), 3);
    EXPECT_EQ(out->played_frames(), 0u);
    EXPECT_FALSE(out->block_done(0));
    // Here the handle is nonzero before open, where the waveOut backend gives 0.
    EXPECT_NE(out->handle(), 0u);
    out->close();
    out->close();
}

TEST(BackendSelection, ConcreteBackendsBehindTheFactory) {
    // The device "x" passes here because waveOut refuses a name in open, not at creation.
    EXPECT_STREQ(create_preferred_output("waveout", "x", 4096)->backend_name(), "waveOut");
    EXPECT_STREQ(create_preferred_output("wasapi", "", 0)->backend_name(), "audio");
    // Backend names are matched with their case.
    EXPECT_EQ(failure_of([] { create_preferred_output("WASAPI", "", 0); }), "Unknown audio backend: WASAPI");
}

}  // namespace
}  // namespace vl::test
