// Output meters, the scope rings and the short-term loudness of what is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "host_support.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

// Builds an interleaved stereo block, silent but for one sample per side: left at frame 7 (index
// 14), right at frame 9 (index 19). A sample counted for the wrong side therefore shows up as a
// wrong peak. frames must be at least 10, or the writes run past the vector.
std::vector<int16_t> block_with(int16_t left_peak, int16_t right_peak, uint32_t frames = 512) {
    std::vector<int16_t> pcm(2 * frames, 0);
    pcm[2 * 7] = left_peak;
    pcm[2 * 9 + 1] = right_peak;
    return pcm;
}

TEST(HostMeters, PeaksAndClipMarks) {
    struct Case {
        int16_t left, right;
        float peak_left, peak_right;
        bool clip_left, clip_right;
    };
    // Peaks are scaled by 1/32768, so only -32768 reaches exactly 1.0. The clip mark already
    // starts at magnitude 32767 on either sign, while 32766 leaves it off. Dividing by a power of
    // two is exact in float, which is why the peaks can be compared for equality.
    const Case cases[] = {
        {-32768, 0, 1.0f, 0.0f, true, false},
        {32767, -32767, 32767 / 32768.0f, 32767 / 32768.0f, true, true},
        {32766, -32766, 32766 / 32768.0f, 32766 / 32768.0f, false, false},
        {-16384, 100, 0.5f, 100 / 32768.0f, false, false},
    };
    for (const Case& c : cases) {
        // Fresh meters and timers for each case, since both carry state from block to block and a
        // louder case would leak into the next.
        audio::OutputMeters m;
        float timers[2] = {0, 0};
        const std::vector<int16_t> pcm = block_with(c.left, c.right);
        const auto p = audio::block_peaks(pcm.data(), 512);
        audio::advance_meters(m, timers, p, 512);
        EXPECT_EQ(m.peak[0], c.peak_left) << c.left;
        EXPECT_EQ(m.peak[1], c.peak_right) << c.right;
        EXPECT_EQ(m.clip[0] != 0, c.clip_left) << c.left;
        EXPECT_EQ(m.clip[1] != 0, c.clip_right) << c.right;
    }
}

TEST(HostMeters, PeakFallsTwentyDecibelsASecondAndHoldWaitsHalfASecond) {
    audio::OutputMeters m;
    float timers[2] = {0, 0};
    const std::vector<int16_t> full = block_with(-32768, -32768, 441);
    const std::vector<int16_t> silence(2 * 441, 0);
    audio::advance_meters(m, timers, audio::block_peaks(full.data(), 441), 441);
    // 100 blocks of 10 ms: one second of silence.
    std::vector<float> peaks, holds;
    // Entry k - 1 is the state after k silent blocks. At 20 dB a second each block takes off 0.2
    // dB, so entry 49 stands at -10 dB and entry 99 at -20 dB.
    for (int k = 1; k <= 100; ++k) {
        audio::advance_meters(m, timers, audio::block_peaks(silence.data(), 441), 441);
        peaks.push_back(m.peak[0]);
        holds.push_back(m.hold[0]);
    }
    EXPECT_NEAR(20 * std::log10(peaks[99]), -20.0, 0.01) << "one second later";
    EXPECT_NEAR(20 * std::log10(peaks[49]), -10.0, 0.01);
    // The hold timer (0.5 s) runs out after 50 blocks of 0.01 s; from then on the hold falls.
    for (int k = 0; k < 50; ++k) EXPECT_EQ(holds[k], 1.0f) << k;
    EXPECT_LT(holds[51], 1.0f);
    // About 49 blocks of falling at 0.2 dB each give -9.8 dB. The tolerance is one block's fall,
    // as summing 0.01 s steps in float may end the hold a block earlier or later.
    EXPECT_NEAR(20 * std::log10(holds[99]), -20.0 * 49 / 100, 0.2);
    EXPECT_EQ(m.clip[0], 1) << "the clip mark stays";
}

TEST(HostMeters, ShortTermLoudnessMatchesFfmpegEbur128) {
    const std::vector<uint8_t> raw = read_file(data_dir() / "devices" / "host_loudness.raw");
    std::ifstream expected(data_dir() / "devices" / "host_loudness.txt");
    ASSERT_TRUE(expected.good());
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    audio::ShortLoudness meter;
    EXPECT_TRUE(std::isinf(meter.loudness));
    uint32_t blocks_fed = 0;
    uint32_t blocks;
    double ffmpeg_s;
    int compared = 0;
    // Each line of the text pairs a block count with the loudness expected at that point. The
    // meter is never rewound, so the counts must ascend, and the first must be at least 30 for the
    // meter to be valid.
    while (expected >> blocks >> ffmpeg_s) {
        while (blocks_fed < blocks) {
            // Keeps feed from reading past the end of the recording when the text asks for more
            // blocks than it holds.
            ASSERT_LE((blocks_fed + 1) * 4410u * 2, pcm.size());
            meter.feed(pcm.data() + 2 * std::size_t{blocks_fed} * 4410, 4410);
            ++blocks_fed;
            // A block is 4410 frames, 0.1 s, so the 3 s short-term window is first full after 30
            // blocks.
            if (blocks_fed < 30) {
                ASSERT_FALSE(meter.valid()) << blocks_fed;
                ASSERT_TRUE(std::isinf(meter.loudness)) << blocks_fed;
            }
        }
        EXPECT_TRUE(meter.valid());
        // ffmpeg prints one decimal.
        EXPECT_NEAR(meter.loudness, ffmpeg_s, 0.06) << "after " << blocks << " blocks";
        ++compared;
    }
    // An unreadable line ends the loop quietly; the count makes sure that no comparison was
    // skipped.
    EXPECT_EQ(compared, 4);
}

TEST(HostMeters, SilenceHasNoLoudnessAndStopResetsTheMeters) {
    audio::ShortLoudness meter;
    // 3.1 s handed over in a single call, enough to fill the window: the result is valid, yet
    // still minus infinity.
    const std::vector<int16_t> silence(2 * 4410 * 31, 0);
    meter.feed(silence.data(), 4410 * 31);
    EXPECT_TRUE(meter.valid());
    EXPECT_EQ(meter.loudness, -std::numeric_limits<float>::infinity());

    HostRig rig(true, 3, 4096);
    rig.editor.edited = square_song({make_pattern(64, {note_at(0, 0)})}, {0, order_end});
    rig.start();
    rig.play_all_and_wait();
    {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        EXPECT_GT(rig.host->meters.peak[0], 0.0f);
        EXPECT_EQ(rig.host->meter_sequence, 3u);
        // The scope rings hold the last 2,048 frames of the newest block heard.
        const std::vector<int16_t> heard = rig.heard();
        // Three blocks of 4096 frames make 12,288 frames heard, so the tail starts at frame
        // 10,240. Ring index 0 is the oldest frame of that tail.
        const size_t tail = heard.size() / 2 - 2048;
        for (size_t i = 0; i < 2048; i += 97) {
            const int l = heard[2 * (tail + i)], r = heard[2 * (tail + i) + 1];
            EXPECT_EQ(rig.host->scope_rings[1][i], l);
            EXPECT_EQ(rig.host->scope_rings[2][i], r);
            // Ring 0 is the mean of both sides with integer division toward zero: -3 and 0 give
            // -1.
            EXPECT_EQ(rig.host->scope_rings[0][i], (l + r) / 2);
        }
    }
    // The lock above has ended with its scope, so the audio thread, which mixes under it, is not
    // held up during the stop.
    rig.host->stop();
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_EQ(rig.host->meters.peak[0], 0.0f);
    EXPECT_EQ(rig.host->meters.hold[0], 0.0f);
    EXPECT_FALSE(rig.host->meters.loudness_valid);
    EXPECT_EQ(rig.host->meter_sequence, 3u) << "survives the stop";
}

TEST(HostMeters, ChannelScopesWithCaptureOffReportTheHeldOverloadMarks) {
    HostRig rig;
    rig.editor.edited = square_song({make_pattern(64, {note_at(0, 0)})}, {0, order_end});
    audio::ChannelScopeFrame frame;
    // Stale values, so that the zeros below prove the read overwrote the frame.
    frame.peak[3] = 0.5f;
    frame.sequence = 9;
    rig.host->read_channel_scopes(frame);
    EXPECT_EQ(frame.peak[3], 0.0f);
    EXPECT_EQ(frame.sequence, 0u);
    // Capture on while playing: valid from the first block rendered after the switch is heard.
    rig.start();
    rig.host->set_scope_capture(true);
    rig.play_all_and_wait();  // the blocks rendered before the switch
    rig.host->read_channel_scopes(frame);
    EXPECT_EQ(frame.sequence, 0u);
    // The first round had its blocks rendered again with capture on; this round hears them.
    rig.play_all_and_wait();
    rig.host->read_channel_scopes(frame);
    EXPECT_GT(frame.sequence, 0u);
    EXPECT_GT(frame.peak[0], 0.0f);
}

}  // namespace
}  // namespace vl::test
