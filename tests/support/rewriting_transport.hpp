#pragma once
// Lets tests reach the program's fixed HTTPS roots on a local server: wraps a
// real transport, checks each request's Authorization as made, logs method,
// URL and Authorization, maps only the listed roots, and forwards without the
// header (the transport would refuse it for 127.0.0.1).
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/online_catalog_http.hpp"

namespace vl::test {

class RewritingTransport : public vl::online_catalog::Transport {
public:
    struct Logged {
        std::string method, url, authorization;
    };

    // Each pair: a root as the program writes it, and the local root it goes to.
    RewritingTransport(vl::online_catalog::Transport& inner, std::vector<std::pair<std::string, std::string>> roots)
        : inner_(inner), roots_(std::move(roots)) {}

    std::vector<Logged> log() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    vl::online_catalog::TransportResponse get(const vl::online_catalog::TransportRequest& request) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back({request.method, request.url, request.authorization});
        }
        vl::online_catalog::TransportResponse refused;
        if (!vl::online_catalog::permits_authorization(request.url, request.authorization)) {
            refused.error = "authorization not permitted for " + request.url;
            return refused;
        }
        vl::online_catalog::TransportRequest forwarded = request;
        forwarded.authorization.clear();
        for (const auto& [from, to] : roots_) {
            if (request.url.rfind(from, 0) == 0) {
                forwarded.url = to + request.url.substr(from.size());
                break;
            }
        }
        return inner_.get(forwarded);
    }

private:
    vl::online_catalog::Transport& inner_;
    std::vector<std::pair<std::string, std::string>> roots_;
    mutable std::mutex mutex_;
    std::vector<Logged> log_;
};

}  // namespace vl::test
