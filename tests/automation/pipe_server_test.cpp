// One connected client served over an in-memory byte stream with a real UI
// thread pumping the command queue: replies in order, the lengths that end a
// connection, the replies no frame could carry, a request the UI thread did
// not start in time, a full queue and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "automation/pipe_server.hpp"

namespace {

using namespace std::chrono_literals;
using vl::automation::CommandQueue;
using vl::automation::PipeConnection;
using vl::automation::PipeLimits;

std::string frame_of(const std::string& body, uint32_t length) {
    std::string f;
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>(length >> (8 * i) & 0xFF));
    return f + body;
}
std::string frame_of(const std::string& body) { return frame_of(body, static_cast<uint32_t>(body.size())); }

// The frames a client would read back.
std::vector<std::string> bodies(const std::string& stream) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const uint32_t n = vl::automation::frame_length(reinterpret_cast<const uint8_t*>(stream.data() + at));
        out.push_back(stream.substr(at + 4, n));
        at += 4 + n;
    }
    EXPECT_EQ(at, stream.size()) << "a partial frame was written";
    return out;
}

// A client that has sent `input` and reads what comes back; a UI thread that
// pumps whenever work is queued, unless held.
struct Connection {
    std::string input;
    std::size_t read_at = 0;
    std::string output;
    std::atomic<int> writes{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> handled;  // UI thread only, read after it has joined

    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false, held = false, quit = false, pumping = false;
    bool blocking = false, let_go = false;  // the "block" request: started, may end
    // The first reply written lets the UI thread go on.
    bool release_on_first_write = false;
    // The pipe thread's waits come back only once the UI thread, not held, has nothing queued
    // or running: a request the UI thread may take is taken before any deadline is looked at.
    bool wait_for_idle_ui = false;
    CommandQueue queue{[this] {
        std::lock_guard lock(mutex);
        wake = true;
        woken.notify_all();
    }};
    std::thread ui{[this] {
        std::unique_lock lock(mutex);
        for (;;) {
            woken.wait(lock, [this] { return quit || (wake && !held); });
            if (quit) return;
            wake = false;
            pumping = true;
            lock.unlock();
            queue.pump(32);
            lock.lock();
            pumping = false;
            woken.notify_all();
        }
    }};
    ~Connection() { join(); }
    void join() {
        {
            std::lock_guard lock(mutex);
            quit = true;
            woken.notify_all();
        }
        if (ui.joinable()) ui.join();
    }
    void hold(bool on) {
        std::lock_guard lock(mutex);
        held = on;
        wake = wake || !on;
        woken.notify_all();
    }
    void end_block() {
        std::lock_guard lock(mutex);
        let_go = true;
        woken.notify_all();
    }
    bool block_started() {
        std::unique_lock lock(mutex);
        return woken.wait_for(lock, 60s, [this] { return blocking; });
    }

    PipeConnection stream() {
        PipeConnection c;
        c.read = [this](char* data, uint32_t size) {
            if (input.size() - read_at < size) return false;  // the client went
            input.copy(data, size, read_at);
            read_at += size;
            return true;
        };
        c.write = [this](const char* data, uint32_t size) {
            output.append(data, size);
            if (++writes == 1 && release_on_first_write) hold(false);
            return true;
        };
        c.wait_stop = [this](std::chrono::milliseconds d) {
            if (wait_for_idle_ui) {
                std::unique_lock lock(mutex);
                woken.wait_for(lock, 60s, [this] { return held || (!wake && !pumping); });
            }
            const auto end = std::chrono::steady_clock::now() + d;
            while (!stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            return stop.load();
        };
        return c;
    }
    // "throw" throws, "empty" answers nothing, "big" too much, "sleep"
    // takes a while, "block" lasts until end_block(); long requests are
    // answered with their length.
    void serve(PipeLimits limits = {}) {
        vl::automation::serve_connection(stream(), queue, [this](const std::string& r) -> std::string {
            handled.push_back(r.size() > 64 ? "long" : r);
            if (r == "throw") throw std::runtime_error("abc");
            if (r == "empty") return "";
            if (r == "big") return std::string(1048577, 'x');
            if (r == "sleep") std::this_thread::sleep_for(100ms);
            if (r == "block") {
                std::unique_lock lock(mutex);
                blocking = true;
                woken.notify_all();
                woken.wait_for(lock, 60s, [this] { return let_go; });
            }
            if (r.size() > 64) return "length " + std::to_string(r.size());
            return "re:" + r;
        }, limits);
    }
};

std::string internal(const std::string& message) {
    return R"({"error":{"code":"internal_error","message":")" + message + R"("}})";
}

TEST(PipeConnection, RepliesInOrderUntilALengthEndsTheConnection) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> replies;
        std::vector<std::string> handled;
    };
    const std::vector<Case> cases = {
        {"two then zero", frame_of("one") + frame_of("two") + frame_of("", 0) + frame_of("never"),
         {"re:one", "re:two"}, {"one", "two"}},
        {"too long", frame_of("a") + frame_of("", 1048577) + std::string(16, 'z'), {"re:a"}, {"a"}},
        {"longest", frame_of(std::string(1048576, 'q')) + frame_of("b"), {"length 1048576", "re:b"}, {"long", "b"}},
        {"replies no frame carries", frame_of("throw") + frame_of("empty") + frame_of("big") + frame_of("after"),
         {internal("abc"), internal("Empty reply"), internal("Reply exceeds 1048576 bytes"), "re:after"},
         {"throw", "empty", "big", "after"}},
        {"client gone inside a frame", frame_of("c") + frame_of("xyz").substr(0, 5), {"re:c"}, {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn;
        conn.input = c.input;
        conn.serve();
        conn.join();
        EXPECT_EQ(bodies(conn.output), c.replies);
        EXPECT_EQ(conn.handled, c.handled);
    }
}

TEST(PipeConnection, ARequestNotStartedInTimeIsAnsweredAndNeverRuns) {
    Connection conn;
    PipeLimits limits;
    limits.start_deadline = 50ms;
    conn.input = frame_of("late") + frame_of("sleep") + frame_of("next");
    conn.hold(true);
    // The UI thread comes back once the first request has timed out; the
    // second it starts in time and answers after the deadline.
    conn.release_on_first_write = true;
    conn.wait_for_idle_ui = true;
    conn.serve(limits);
    conn.join();
    const std::vector<std::string> replies = bodies(conn.output);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], vl::automation::timeout_reply);
    EXPECT_EQ(replies[0].size(), 82u);
    EXPECT_EQ(replies[1], "re:sleep");
    EXPECT_EQ(replies[2], "re:next");
    EXPECT_EQ(conn.handled, (std::vector<std::string>{"sleep", "next"}));
}

TEST(PipeConnection, AFullQueueOrStopEndsTheConnectionUnanswered) {
    {
        SCOPED_TRACE("full queue");
        Connection conn;
        conn.hold(true);
        for (std::size_t i = 0; i < CommandQueue::capacity; ++i) ASSERT_TRUE(conn.queue.post([] {}));
        conn.input = frame_of("one");
        conn.serve();
        conn.join();
        EXPECT_EQ(conn.output, "");
        EXPECT_TRUE(conn.handled.empty());
    }
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "stop while running" : "stop while queued");
        // The 10-second deadline: a queued request that stop missed times out, and a running one
        // that stop missed is answered once the connection lets it end.
        Connection conn;
        conn.input = frame_of(running ? "block" : "queued");
        conn.hold(!running);
        std::thread stopper([&] {
            if (running)
                EXPECT_TRUE(conn.block_started());
            else
                std::this_thread::sleep_for(20ms);
            conn.stop = true;
        });
        conn.serve();
        stopper.join();
        EXPECT_EQ(conn.output, "");
        conn.end_block();
        conn.hold(false);
        conn.join();
    }
}

}  // namespace
