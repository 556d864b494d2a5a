#pragma once
// A scripted stand-in for the HTTP transport in native tests: answers by URL,
// logs every request as made, and can hold requests until a test lets them go.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/online_catalog_http.hpp"

namespace vl::test {

class FakeTransport : public vl::online_catalog::Transport {
public:
    struct Logged {
        std::string method, url, authorization, if_none_match, if_modified_since;
        std::uint64_t max_bytes = 0;
        bool has_cancel = false;
    };

    // The answer for every later request of `url`.
    void answer(const std::string& url, vl::online_catalog::TransportResponse response) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[url] = std::move(response);
    }
    void answer(const std::string& url, int status, std::string body, std::string etag = "",
                std::string last_modified = "") {
        vl::online_catalog::TransportResponse r;
        r.status = status;
        r.body = std::move(body);
        r.etag = std::move(etag);
        r.last_modified = std::move(last_modified);
        answer(url, std::move(r));
    }

    // While held, requests wait inside get() until release().
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Blocks until `count` requests have arrived (held or not).
    void wait_for_requests(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return log_.size() >= count; });
    }

    std::vector<Logged> log() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    vl::online_catalog::TransportResponse get(const vl::online_catalog::TransportRequest& request) override {
        std::unique_lock<std::mutex> lock(mutex_);
        log_.push_back({request.method, request.url, request.authorization, request.if_none_match,
                        request.if_modified_since, request.max_bytes, request.cancel != nullptr});
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        const auto it = answers_.find(request.url);
        if (it != answers_.end()) return it->second;
        vl::online_catalog::TransportResponse none;
        none.error = "no scripted answer for " + request.url;
        return none;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::map<std::string, vl::online_catalog::TransportResponse> answers_;
    std::vector<Logged> log_;
};

}  // namespace vl::test
