// The block pipeline: completion order, the update messages and their 33 ms
// rule, the fade on captured PCM.
#include <gtest/gtest.h>

#include "host_support.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

std::vector<uint32_t> completed_order(HostRig& rig) {
    std::lock_guard<std::mutex> lock(rig.device_log->mutex);
    return rig.device_log->completed;
}

std::shared_ptr<VlSong> sounding_song() {
    std::vector<PlacedCell> cells;
    for (uint32_t r = 0; r < 64; r += 4) cells.push_back(note_at(r, r % 3, static_cast<uint8_t>(48 + r % 24)));
    auto song = square_song({make_pattern(64, cells)}, {0, order_end}, 1);
    song->header[64] = 0;  // channel 1 on the left, channel 2 on the right
    song->header[65] = 64;
    return song;
}

TEST(HostPipeline, BlocksReportedDoneTogetherCompleteInStartFrameOrder) {
    HostRig rig(true, 3, 1024);
    rig.editor.edited = sounding_song();
    rig.start();
    // Block 1 alone first: it is rendered again with frames 3072.., so it is
    // now the newest block although its index lies between the others.
    rig.output->finish({1});
    ASSERT_TRUE(eventually([&] { return rig.output->submitted(1); }));
    rig.output->finish_all();
    ASSERT_TRUE(eventually([&] { return completed_order(rig).size() == 4; }));
    EXPECT_EQ(completed_order(rig), (std::vector<uint32_t>{1, 0, 2, 1}));
    // The audible position is that of the newest block heard: frame 3072 at
    // 882 frames a row (speed 1, tempo 125) lies in row 3.
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_EQ(rig.host->audible_position.row, 3u);
}

TEST(HostPipeline, BlocksThatFinishWhileTheHostLooksCompleteOldestFirst) {
    // The device plays on between two of the host's questions: every block
    // finishes just after the host has asked about the first one.
    HostRig rig;
    rig.editor.edited = sounding_song();
    std::atomic<int> asked{0};
    {
        std::lock_guard<std::mutex> lock(rig.device_log->mutex);
        rig.device_log->fail = [&](const std::string& call) {
            if (call == "block_done" && ++asked == 2) rig.output->finish_all();
        };
    }
    rig.start();
    ASSERT_TRUE(eventually([&] { return completed_order(rig).size() >= 3; }));
    const std::vector<uint32_t> order = completed_order(rig);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 3), (std::vector<uint32_t>{0, 1, 2}));
    std::lock_guard<std::mutex> lock(rig.device_log->mutex);
    rig.device_log->fail = nullptr;  // it refers to this scope's counter
}

TEST(HostPipeline, PostingRuleAsATableOfClockReadings) {
    struct Case {
        bool pending, window, posted, device;
        int64_t now, last;
        bool due;
    };
    const int64_t t = 5'000'000'000;
    const Case cases[] = {
        {true, true, false, true, t + 32'999'999, t, false},  // not more than 32,999,999 ns
        {true, true, false, true, t + 33'000'000, t, true},
        {true, true, false, true, t + 1, 0, true},  // no post yet
        {true, true, true, true, t + 99'000'000, t, false},  // one outstanding
        {true, true, true, false, t + 1, t, false},
        {true, true, false, false, t + 1, t, true},  // stopped: at once
        {false, true, false, false, t + 99'000'000, t, false},
        {true, false, false, false, t + 99'000'000, t, false},  // no window
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_due(c.pending, c.window, c.posted, c.device, c.now, c.last), c.due)
            << c.pending << c.window << c.posted << c.device << " " << c.now - c.last;
}

TEST(HostPipeline, UpdateMessagesFollowTheClockWhilePlayingAndComeAtOnceOnStop) {
    HostRig rig;
    rig.editor.edited = sounding_song();
    const int64_t t0 = rig.platform->clock.load();
    rig.start();
    const auto posts = [&] { return rig.platform->post_list().size(); };
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    rig.play_all_and_wait();
    ASSERT_TRUE(eventually([&] { return posts() == 1; })) << "first update, no post before";
    rig.play_all_and_wait();
    settle();
    EXPECT_EQ(posts(), 1u) << "one message outstanding";
    EXPECT_TRUE(rig.host->done(0, 0, rig.editor));
    rig.play_all_and_wait();
    rig.platform->clock = t0 + 32'999'999;
    settle();
    EXPECT_EQ(posts(), 1u) << "taken, but 32,999,999 ns after the last post";
    rig.platform->clock = t0 + 33'000'000;
    ASSERT_TRUE(eventually([&] { return posts() == 2; }));
    EXPECT_EQ(rig.platform->post_list()[1].at, t0 + 33'000'000);
    EXPECT_TRUE(rig.host->done(0, 0, rig.editor));
    EXPECT_FALSE(rig.host->done(0, 0, rig.editor)) << "nothing new";
    // The end of a fade is reported at once, whatever the clock says.
    rig.host->fade_stop();
    for (int k = 0; k < 4 && rig.host->has_voices() == false && posts() == 2; ++k) rig.play_all_and_wait();
    ASSERT_TRUE(eventually([&] { return posts() == 3; }));
    EXPECT_EQ(rig.platform->post_list()[2].at, t0 + 33'000'000);
    settle();
    EXPECT_EQ(posts(), 3u) << "nothing posted while stopped";
}

TEST(HostPipeline, UnthreadedHostCompletesBlocksFromWindowNotices) {
    HostRig rig(false);
    rig.editor.edited = sounding_song();
    rig.platform->timer_ok = false;
    EXPECT_EQ(failure_of([&] { rig.start(); }), "Cannot start MIDI output timer");
    EXPECT_FALSE(rig.host->playing());
    rig.platform->timer_ok = true;
    rig.start();
    EXPECT_EQ(rig.platform->timers.load(), 1);
    rig.output->finish({0});
    const uint64_t handle = rig.output->handle();
    EXPECT_FALSE(rig.host->done(handle + 1, 1, rig.editor)) << "another device's notice";
    EXPECT_FALSE(rig.host->done(handle, 2, rig.editor)) << "block 1 is not done";
    EXPECT_FALSE(rig.host->done(handle, 99, rig.editor)) << "not a block of this device";
    EXPECT_TRUE(rig.host->done(handle, 1, rig.editor));
    EXPECT_TRUE(rig.output->submitted(0)) << "rendered again";
    EXPECT_EQ(completed_order(rig), (std::vector<uint32_t>{0}));
    rig.host->stop();
    EXPECT_EQ(rig.platform->timers.load(), 0);
}

#ifndef _WIN32
// Plays `rounds` rounds of all blocks; with `fade_after` >= 0 the fade is armed
// after that many rounds. Returns the PCM heard.
std::vector<int16_t> capture(int rounds, int fade_after, bool swap = false) {
    HostRig rig;
    rig.editor.edited = sounding_song();
    if (swap) {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        rig.host->swap_channels = true;
    }
    rig.start();
    for (int k = 0; k < rounds; ++k) {
        if (k == fade_after) rig.host->fade_stop();
        rig.play_all_and_wait();
    }
    EXPECT_TRUE(eventually([&] { return !rig.host->has_voices() || fade_after < 0; }));
    return rig.heard();
}

TEST(HostPipeline, FadeFollowsTheSmoothStepOnCapturedPcmThenSilence) {
    const std::vector<int16_t> plain = capture(8, -1);
    const std::vector<int16_t> faded = capture(8, 2);
    // Blocks rendered before the fade: the 3 initial ones and 3 per round.
    const uint32_t start = 9 * 512;
    ASSERT_EQ(faded.size(), 2u * 11 * 512) << "the fade ends in its second block, which is the last heard";
    const auto dir = temp_dir("host_fade");
    write_pcm(dir / "plain.raw", plain);
    write_pcm(dir / "faded.raw", faded);
    EXPECT_EQ(run_check({"fade", (dir / "plain.raw").string(), (dir / "faded.raw").string(), std::to_string(start)}),
              "ok");
    // Swapped channels: the same capture with left and right exchanged.
    const std::vector<int16_t> swapped = capture(8, 2, true);
    ASSERT_EQ(swapped.size(), faded.size());
    bool differs = false;
    for (size_t i = 0; i < faded.size(); i += 2) {
        EXPECT_EQ(swapped[i], faded[i + 1]);
        EXPECT_EQ(swapped[i + 1], faded[i]);
        differs = differs || faded[i] != faded[i + 1];
        if (HasFailure()) break;
    }
    EXPECT_TRUE(differs) << "the song should not be the same on both sides";
}
#endif

}  // namespace
}  // namespace vl::test
