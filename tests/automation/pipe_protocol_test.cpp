// The pipe server's decisions apart from the pipe: frames and the replies
// the server writes itself, the pipe's security text and name, and one
// request handed to a real UI thread through the command queue, raced
// against the start deadline and against stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "automation/command_queue.hpp"
#include "automation/pipe_protocol.hpp"

namespace {

using namespace std::chrono_literals;
using vl::automation::CommandQueue;
using vl::automation::DeferredReply;
using vl::automation::PipeLimits;
using vl::automation::ReplyOutcome;

std::string frame_of(const std::string& body) {
    const auto n = static_cast<uint32_t>(body.size());
    std::string f;
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
    return f + body;
}

TEST(PipeFrames, LengthsAndTheServersOwnReplies) {
    const std::string timeout =
        R"({"error":{"code":"timeout","message":"Editor request cancelled before execution"}})";
    EXPECT_EQ(vl::automation::timeout_reply, timeout);
    EXPECT_EQ(timeout.size(), 82u);
    EXPECT_EQ(vl::automation::internal_error_reply("abc"), R"({"error":{"code":"internal_error","message":"abc"}})");
    EXPECT_EQ(vl::automation::internal_error_reply("a\"b\n"),
              R"({"error":{"code":"internal_error","message":"a\"b\n"}})");

    const uint8_t million[4] = {0x00, 0x00, 0x10, 0x00};
    const uint8_t mixed[4] = {0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(vl::automation::frame_length(million), 1048576u);
    EXPECT_EQ(vl::automation::frame_length(mixed), 0x84030201u);
    for (const auto& [length, ok] : {std::pair{0u, false}, {1u, true}, {1048576u, true}, {1048577u, false},
                                     {0xFFFFFFFFu, false}})
        EXPECT_EQ(vl::automation::request_length_ok(length), ok) << length;
}

TEST(PipeFrames, EveryReplyGetsAFrameTheClientCanRead) {
    EXPECT_EQ(vl::automation::reply_frame("{}"), std::string("\x02\0\0\0{}", 6));
    const std::string largest(1048576, 'x');
    EXPECT_EQ(vl::automation::reply_frame(largest), std::string("\0\0\x10\0", 4) + largest);
    // Replies no frame can carry are answered, not dropped.
    EXPECT_EQ(vl::automation::reply_frame(""),
              frame_of(R"({"error":{"code":"internal_error","message":"Empty reply"}})"));
    EXPECT_EQ(vl::automation::reply_frame(std::string(1048577, 'x')),
              frame_of(R"({"error":{"code":"internal_error","message":"Reply exceeds 1048576 bytes"}})"));
}

TEST(PipeSecurity, OnlyTheUserAndNoWriteUpFromLowerLevels) {
    EXPECT_EQ(vl::automation::pipe_sddl("S-1-5-21-1004336348-1177238915-682003330-512", "S-1-16-8192"),
              "D:P(A;;GA;;;S-1-5-21-1004336348-1177238915-682003330-512)S:(ML;;NW;;;S-1-16-8192)");
    EXPECT_EQ(vl::automation::pipe_name_for_process(4321), R"(\\.\pipe\vl-windows-port-4321)");
    EXPECT_EQ(vl::automation::pipe_name_for_process(0), R"(\\.\pipe\vl-windows-port-0)");
}

// One request as the pipe thread hands it over.
struct PipeRequest {
    CommandQueue queue{[] {}};
    std::shared_ptr<DeferredReply> deferred = std::make_shared<DeferredReply>();
    std::future<std::string> future = deferred->reply.get_future();
    std::atomic<int> runs{0};
    std::atomic<bool> stop{false};
    PipeLimits limits;

    void post(std::function<std::string(const std::string&)> handler) {
        ASSERT_TRUE(queue.post(vl::automation::deferred_call(deferred, std::move(handler), "request text")));
    }
    ReplyOutcome await(std::string& reply) {
        const auto wait_stop = [this](std::chrono::milliseconds d) {
            const auto end = std::chrono::steady_clock::now() + d;
            while (!stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            return stop.load();
        };
        return vl::automation::await_reply(*deferred, future, limits, wait_stop, reply);
    }
};

// Waits (bounded) until the UI thread has taken the request off the queue.
bool taken(const DeferredReply& deferred) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (deferred.state == DeferredReply::pending) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PipeDeferredReply, ATimedOutRequestNeverRuns) {
    PipeRequest r;
    r.limits.start_deadline = 30ms;
    r.post([&](const std::string&) {
        ++r.runs;
        return std::string("ran");
    });
    std::string reply;
    EXPECT_EQ(r.await(reply), ReplyOutcome::timed_out);
    EXPECT_EQ(reply, vl::automation::timeout_reply);
    // The UI thread reaches the callback later: it does nothing.
    std::thread([&] { r.queue.pump(32); }).join();
    EXPECT_EQ(r.runs, 0);
    EXPECT_EQ(r.deferred->state, DeferredReply::cancelled);
}

TEST(PipeDeferredReply, AStartedRequestIsAnsweredHoweverLate) {
    PipeRequest r;
    r.limits.start_deadline = 20ms;
    r.post([&](const std::string& text) {
        ++r.runs;
        std::this_thread::sleep_for(150ms);
        return "late reply to " + text;
    });
    std::thread ui([&] { r.queue.pump(32); });
    // The UI thread has taken it before the deadline passes.
    EXPECT_TRUE(taken(*r.deferred));
    std::string reply;
    EXPECT_EQ(r.await(reply), ReplyOutcome::answered);
    ui.join();
    EXPECT_EQ(reply, "late reply to request text");
    EXPECT_EQ(r.runs, 1);
}

TEST(PipeDeferredReply, AThrowingHandlerGivesTheInternalError) {
    PipeRequest r;
    r.post([](const std::string&) -> std::string { throw std::runtime_error("abc"); });
    std::thread ui([&] { r.queue.pump(32); });
    std::string reply;
    EXPECT_EQ(r.await(reply), ReplyOutcome::answered);
    ui.join();
    EXPECT_EQ(reply, R"({"error":{"code":"internal_error","message":"abc"}})");
}

TEST(PipeDeferredReply, StopEndsTheWaitWhetherQueuedOrRunning) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "queued");
        PipeRequest r;  // the 10-second deadline: a queued request that stop missed times out
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        r.post([&, released](const std::string&) {
            ++r.runs;
            released.wait();
            return std::string("after stop");
        });
        std::thread ui;
        if (running) {
            ui = std::thread([&] { r.queue.pump(32); });
            EXPECT_TRUE(taken(*r.deferred));
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false, released_early = false;
        std::thread stopper([&] {
            std::this_thread::sleep_for(20ms);
            r.stop = true;
            // A wait that stop missed would last as long as the handler: let the handler end
            // then, so that the outcome shows it instead of a hang.
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, 60s, [&] { return returned; })) {
                released_early = true;
                release.set_value();
            }
        });
        std::string reply;
        EXPECT_EQ(r.await(reply), ReplyOutcome::stopped);
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        changed.notify_all();
        stopper.join();
        EXPECT_TRUE(reply.empty());
        if (!released_early) release.set_value();
        if (running) {
            ui.join();
            EXPECT_EQ(r.runs, 1);
        } else {
            // The pump after the stop runs the callback as a no-op.
            std::thread([&] { r.queue.pump(32); }).join();
            EXPECT_EQ(r.runs, 0);
        }
    }
}

// The pump and the deadline fall on about the same moment, again and again:
// each request either runs and is answered with its own text, or times out
// and never runs, never both and never neither. Every third pump surely comes
// first (the wait begins once the UI thread has taken the request) and every
// third surely late (the UI thread pumps once the wait has ended); the rest race.
TEST(PipeDeferredReply, PumpRacingTheDeadlineRunsOrTimesOutNeverBoth) {
    int answered = 0, timed_out = 0;
    for (int i = 0; i < 300; ++i) {
        PipeRequest r;
        r.limits.start_deadline = 1ms;
        r.limits.stop_poll = 0ms;
        r.post([&r](const std::string&) {
            ++r.runs;
            return std::string("ran");
        });
        const auto delay = std::chrono::microseconds(800 + (i % 9) * 50);
        std::promise<void> waited;
        std::shared_future<void> wait_over = waited.get_future().share();
        std::thread ui([&r, i, delay, wait_over] {
            if (i % 3 == 1) wait_over.wait();
            if (i % 3 == 2) std::this_thread::sleep_for(delay);
            r.queue.pump(32);
        });
        if (i % 3 == 0) {
            EXPECT_TRUE(taken(*r.deferred));
        }
        std::string reply;
        const ReplyOutcome outcome = r.await(reply);
        waited.set_value();
        ui.join();
        if (outcome == ReplyOutcome::answered) {
            ++answered;
            EXPECT_EQ(reply, "ran");
            EXPECT_EQ(r.runs, 1);
            EXPECT_NE(i % 3, 1) << i;
        } else {
            ++timed_out;
            EXPECT_EQ(outcome, ReplyOutcome::timed_out);
            EXPECT_EQ(reply, vl::automation::timeout_reply);
            EXPECT_EQ(r.runs, 0);
            EXPECT_NE(i % 3, 0) << i;
        }
    }
    EXPECT_GE(answered, 100);
    EXPECT_GE(timed_out, 100);
}

}  // namespace
