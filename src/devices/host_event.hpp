#pragma once
// An auto-reset event made of a mutex and a condition variable, for the native
// platform and for tests. Its handle is its own address, so that a device made
// for tests can signal it back (host_event_from_handle).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "devices/host_platform.hpp"

namespace vl {

class PortableEvent final : public HostEvent {
public:
    void signal() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
        }
        changed_.notify_one();
    }
    Wait wait(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool got = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
        set_ = false;
        return got ? Wait::signalled : Wait::timeout;
    }
    uint64_t handle() const override { return reinterpret_cast<uintptr_t>(static_cast<const HostEvent*>(this)); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// The event behind a handle made by PortableEvent::handle().
inline HostEvent* host_event_from_handle(uint64_t handle) {
    return reinterpret_cast<HostEvent*>(static_cast<uintptr_t>(handle));
}

}  // namespace vl
