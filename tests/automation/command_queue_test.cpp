// The command queue: the bound of 256, pumps of every size, work posted while
// a pump runs, a throwing callback, destruction without running, and several
// threads posting while one pumps (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "automation/command_queue.hpp"

namespace {

using vl::automation::CommandQueue;

TEST(CommandQueue, HoldsAtMost256AndWakesOnlyForQueuedWork) {
    int wakes = 0;
    CommandQueue queue([&wakes] { ++wakes; });
    EXPECT_FALSE(queue.post({}));
    EXPECT_EQ(wakes, 0);
    int runs = 0;
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(queue.post([&runs] { ++runs; })) << i;
    EXPECT_EQ(wakes, 256);
    EXPECT_EQ(queue.pending(), 256u);
    EXPECT_FALSE(queue.post([&runs] { runs += 1000; }));
    EXPECT_EQ(wakes, 256) << "a refused post wakes nobody";
    EXPECT_EQ(queue.pending(), 256u);
    EXPECT_EQ(queue.pump(1), 1u);
    EXPECT_TRUE(queue.post([&runs] { ++runs; }));
    EXPECT_EQ(wakes, 257);
    EXPECT_EQ(queue.pump(1000), 256u);
    EXPECT_EQ(runs, 257);
    // A queue without a wake callback works the same.
    CommandQueue quiet{std::function<void()>()};
    EXPECT_TRUE(quiet.post([] {}));
    EXPECT_EQ(quiet.pump(5), 1u);
}

TEST(CommandQueue, PumpsRunTheOldestFirstUpToTheirLimit) {
    CommandQueue queue([] {});
    std::vector<int> ran;
    for (int i = 0; i < 40; ++i) queue.post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(queue.pump(0), 0u);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pending(), 40u);
    EXPECT_EQ(queue.pump(32), 32u);
    ASSERT_EQ(ran.size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_EQ(queue.pending(), 8u);
    EXPECT_EQ(queue.pump(32), 8u);
    ASSERT_EQ(ran.size(), 40u);
    EXPECT_EQ(ran.back(), 39);
    EXPECT_EQ(queue.pump(32), 0u);
}

TEST(CommandQueue, WorkPostedDuringAPumpRunsInTheSamePump) {
    int wakes = 0;
    CommandQueue queue([&wakes] { ++wakes; });
    std::vector<int> ran;
    queue.post([&] {
        ran.push_back(1);
        queue.post([&ran] { ran.push_back(3); });  // no deadlock: the lock is not held here
    });
    queue.post([&ran] { ran.push_back(2); });
    EXPECT_EQ(queue.pump(5), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(wakes, 3);
}

TEST(CommandQueue, AThrowingCallbackLeavesTheRestQueued) {
    CommandQueue queue([] {});
    std::vector<int> ran;
    auto sentinel = std::make_shared<int>(0);
    queue.post([&ran] { ran.push_back(1); });
    queue.post([&ran, sentinel] {
        ran.push_back(2);
        throw std::runtime_error("callback failed");
    });
    queue.post([&ran] { ran.push_back(3); });
    queue.post([&ran] { ran.push_back(4); });
    try {
        queue.pump(32);
        FAIL() << "the exception reaches the pump's caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "callback failed");
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(sentinel.use_count(), 1) << "the throwing callback is gone from the queue";
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.pump(32), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(CommandQueue, DestructionDropsQueuedWorkUnrun) {
    auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        CommandQueue queue([held] {});
        for (int i = 0; i < 3; ++i) queue.post([held, &ran] { ran = true; });
        EXPECT_EQ(held.use_count(), 5);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1) << "the wake callback and the queued work are destroyed";
}

TEST(CommandQueue, SeveralThreadsPostWhileOnePumps) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::atomic<int> wakes{0};
    CommandQueue queue([&wakes] { wakes.fetch_add(1, std::memory_order_relaxed); });
    // Touched only by the pumping thread, inside the callbacks.
    std::vector<std::vector<int>> seen(kThreads);
    // A flag rather than std::latch: on the Windows build the standard
    // library's atomic wait can miss the wake-up and leave a poster asleep.
    std::atomic<bool> go{false};
    std::atomic<int> refusals{0};
    std::atomic<int> finished{0};
    std::atomic<bool> give_up{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) {
                if (give_up.load()) return;
                std::this_thread::yield();
            }
            for (int i = 0; i < kPerThread; ++i) {
                // A full queue refuses: the poster tries again, as a request thread would.
                while (!queue.post([&seen, t, i] { seen[t].push_back(i); })) {
                    if (give_up.load()) return;
                    refusals.fetch_add(1, std::memory_order_relaxed);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            finished.fetch_add(1);
        });
    }
    go.store(true, std::memory_order_release);
    int total = 0;
    uint64_t largest = 0;
    // A minute without work to pump means a poster is stuck: fail with the count so far
    // instead of waiting for the test runner's time-out.
    auto idle_since = std::chrono::steady_clock::now();
    for (;;) {
        // Read before the pump: when every poster had finished, this pump sees all they posted.
        const bool all_posted = finished.load() == kThreads;
        const uint64_t n = queue.pump(32);
        largest = std::max(largest, n);
        total += static_cast<int>(n);
        if (n == 0 && all_posted) break;
        if (n != 0) {
            idle_since = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - idle_since > std::chrono::seconds(60)) {
            ADD_FAILURE() << "nothing posted for a minute; pumped " << total << ", posters finished "
                          << finished.load();
            give_up.store(true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    for (std::thread& p : posters) p.join();
    if (give_up.load()) return;
    EXPECT_EQ(total, kThreads * kPerThread);
    EXPECT_LE(largest, 32u);
    EXPECT_EQ(queue.pump(32), 0u) << "nothing runs twice";
    EXPECT_EQ(wakes.load(), kThreads * kPerThread) << "one wake per queued callback";
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t{kPerThread}) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t << " in order";
    }
}

}  // namespace
