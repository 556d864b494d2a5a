/*
 * Passes callbacks from posting threads to whichever thread pumps, through one deque that the
 * mutex guards and a fixed capacity bounds.
 */
#include "automation/command_queue.hpp"

#include <utility>

namespace vl::automation {

CommandQueue::CommandQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

bool CommandQueue::post(std::function<void()> work) {
    if (!work) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (callbacks_.size() >= capacity) return false;
        callbacks_.push_back(std::move(work));
    }
    if (wake_) wake_();
    return true;
}

uint64_t CommandQueue::pump(uint64_t max) {
    if (max == 0) return 0;
    uint64_t count = 0;
    for (;;) {
        // Lives outside the locked block, so the callback runs and is destroyed with the mutex
        // free.
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (callbacks_.empty()) return count;
            work = std::move(callbacks_.front());
            callbacks_.pop_front();
        }
        work();
        ++count;
        // Stops even if each callback posts another one.
        if (count == max) return count;
    }
}

uint64_t CommandQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_.size();
}

}  // namespace vl::automation
