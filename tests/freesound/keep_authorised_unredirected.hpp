#pragma once
// The Freesound stand-in redirects its downloads. A request that carries a
// bearer token must not be followed by WinHTTP once the rewriting transport
// has dropped the header, so it goes on as a POST, which is never redirected;
// the stand-in answers both methods alike there.
#include "util/online_catalog_http.hpp"

namespace vl::test {

class KeepAuthorisedUnredirected : public online_catalog::Transport {
public:
    explicit KeepAuthorisedUnredirected(online_catalog::Transport& inner) : inner_(inner) {}
    online_catalog::TransportResponse get(const online_catalog::TransportRequest& request) override {
        online_catalog::TransportRequest forwarded = request;
        if (request.url.find("/download/") != std::string::npos) forwarded.method = "POST";
        return inner_.get(forwarded);
    }

private:
    online_catalog::Transport& inner_;
};

}  // namespace vl::test
