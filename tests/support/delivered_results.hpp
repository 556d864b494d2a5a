#pragma once
// Catalog worker results as the result callback hands them over, kept until a
// test takes the one it waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "online/online_catalog_worker.hpp"

namespace vl::test {

class DeliveredResults {
public:
    void add(vl::online_catalog::WorkerResult r) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(std::move(r));
        changed_.notify_all();
    }
    // The next result the worker sent for `id`, waiting for it.
    vl::online_catalog::WorkerResult take(std::uint32_t id) {
        std::unique_lock<std::mutex> lock(mutex_);
        vl::online_catalog::WorkerResult out;
        const bool found = changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (auto it = results_.begin(); it != results_.end(); ++it)
                if (it->id == id) {
                    out = std::move(*it);
                    results_.erase(it);
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(found) << "no result for job " << id;
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<vl::online_catalog::WorkerResult> results_;
};

}  // namespace vl::test
