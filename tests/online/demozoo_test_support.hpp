#pragma once
// Shared by the Demozoo tests: a virtual clock for the request gate (its
// sleep moves time on instead of waiting) and the fixture bodies.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "online/demozoo_client.hpp"
#include "support/test_support.hpp"

namespace vl::test {

class VirtualTime {
public:
    using Clock = std::chrono::steady_clock;

    explicit VirtualTime(std::chrono::seconds start = std::chrono::seconds(1000)) : ns_(start.count() * 1000000000LL) {}

    Clock::time_point now() const { return Clock::time_point(std::chrono::nanoseconds(ns_.load())); }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

    // Points the gate at this clock; every sleep is logged and passes at once.
    void install(vl::online_catalog::demozoo::RequestGate& gate) {
        gate.clock = [this] { return now(); };
        gate.sleep = [this](std::chrono::nanoseconds d) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sleeps_.push_back(d);
            }
            advance(d);
            if (on_sleep) on_sleep();
        };
    }
    std::vector<std::chrono::nanoseconds> sleeps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }
    void clear_sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.clear();
    }

    std::function<void()> on_sleep;

private:
    std::atomic<long long> ns_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

inline std::string demozoo_fixture(const std::string& name) {
    return read_text(data_dir() / "online" / "demozoo" / name);
}

inline std::string demozoo_api(const std::string& relative) {
    return std::string(vl::online_catalog::demozoo_api_root) + relative;
}

}  // namespace vl::test
