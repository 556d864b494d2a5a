#pragma once
// Work carried from other threads onto the UI thread: any thread posts a
// callback, the wake callback tells the UI thread, which runs the queued
// callbacks in order when it pumps. The mutex is held only while a callback
// is moved in or out, never while one runs, so a callback may post more work
// and the wake callback may do anything.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vl::automation {

class CommandQueue {
public:
    static constexpr std::size_t capacity = 256;

    explicit CommandQueue(std::function<void()> wake);
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    // Callbacks still queued are destroyed without running.
    ~CommandQueue() = default;

    // False for an empty callback or a full queue (the wake callback is then
    // not called); otherwise queues it, calls the wake callback and is true.
    bool post(std::function<void()> work);
    // Runs at most `max` callbacks, oldest first, on the calling thread,
    // including ones posted while it runs. A callback's exception leaves at
    // once: that callback is gone, the ones behind it stay queued.
    uint64_t pump(uint64_t max);
    uint64_t pending() const;

private:
    // Destroyed in reverse: the wake callback, then the queued work, then the mutex.
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> callbacks_;
    std::function<void()> wake_;
};

}  // namespace vl::automation
