#pragma once
// The Freesound dialog's controller with recording seams in place of the
// window: the job-end message goes into a queue that `pump` handles on the
// test's thread, as the dialog's message loop would on the UI thread.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "freesound/freesound_dialog.hpp"
#include "support/fake_transport.hpp"

namespace vl::test {

inline const std::string freesound_root = "https://freesound.org/apiv2/";
inline const std::string freesound_fields =
    "&page_size=30&fields=id,name,username,license,type,filesize,duration,previews,url,pack";
inline const std::string freesound_token_url = freesound_root + "oauth2/access_token/";

// A stand-in for DPAPI: a tag and the text reversed. A blob without the tag
// is someone else's and cannot be unprotected.
inline std::optional<std::string> fake_protect(const std::string& text) {
    return "VLP1" + std::string(text.rbegin(), text.rend());
}
inline std::optional<std::string> fake_unprotect(const std::string& blob) {
    if (blob.rfind("VLP1", 0) != 0) return std::nullopt;
    return std::string(blob.rbegin(), blob.rend() - 4);
}

// One search answer body: `count` matches, a next page or not, and hits given
// as JSON objects.
inline std::string listing_body(unsigned count, bool next, const std::vector<std::string>& hits) {
    std::string body = "{\"count\": " + std::to_string(count) + ", \"next\": " +
                       (next ? "\"https://freesound.org/apiv2/search/?page=2\"" : "null") + ", \"results\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) body += (i ? ", " : "") + hits[i];
    return body + "]}";
}

inline std::string search_url(const std::string& query_encoded, unsigned page, bool cc0) {
    return freesound_root + "search/?query=" + query_encoded + "&page=" + std::to_string(page) + freesound_fields +
           (cc0 ? "&filter=license%3A%22Creative%20Commons%200%22" : "");
}

inline std::string token_body(const std::string& access, const std::string& refresh) {
    return "{\"access_token\": \"" + access + "\", \"refresh_token\": \"" + refresh + "\", \"expires_in\": 86399}";
}

// The real transport stops between reads once the cancel flag is up; this
// one looks at the flag when the scripted answer is let go. It also logs the
// request bodies, and can hold the requests of one address at a gate.
class HonoursCancel : public vl::online_catalog::Transport {
public:
    explicit HonoursCancel(vl::online_catalog::Transport& inner) : inner_(inner) {}
    vl::online_catalog::TransportResponse get(const vl::online_catalog::TransportRequest& request) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            bodies_.push_back(request.body);
            if (request.url == gate_url_) {
                gated_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return gate_url_.empty(); });
            }
        }
        vl::online_catalog::TransportResponse response = inner_.get(request);
        if (vl::online_catalog::cancelled(request)) {
            response = {};
            response.error = "cancelled";
        }
        return response;
    }
    void gate(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_url_ = url;
        gated_ = false;
    }
    void wait_gated() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return gated_; });
    }
    void open_gate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gate_url_.clear();
        }
        changed_.notify_all();
    }
    std::vector<std::string> bodies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }

private:
    vl::online_catalog::Transport& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string gate_url_;
    bool gated_ = false;
    std::vector<std::string> bodies_;
};

struct DialogHarness {
    FakeTransport transport;
    HonoursCancel wire{transport};
    std::mutex mutex;
    std::condition_variable posted_changed;
    int posted = 0;
    std::vector<int> ended;
    std::vector<std::wstring> mci_log, opened_urls;
    std::vector<uint32_t> mci_answers;  // answers of the next commands, 0 once used up
    int repaints = 0;
    std::optional<std::u16string> clipboard_text;
    bool clipboard_opens = true;
    std::unique_ptr<vl::freesound::Context> context;

    explicit DialogHarness(const std::filesystem::path& folder,
                           vl::freesound::Client client = {"VlTestClientId000001",
                                                           "VlTestClientSecret0000000000000000000001"}) {
        vl::freesound::Seams s;
        s.repaint = [this] { ++repaints; };
        s.post_job_end = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++posted;
            posted_changed.notify_all();
        };
        s.end_dialog = [this](int result) { ended.push_back(result); };
        s.open_url = [this](const std::wstring& url) { opened_urls.push_back(url); };
        s.mci = [this](const std::wstring& command) {
            mci_log.push_back(command);
            if (mci_answers.empty()) return 0u;
            const uint32_t answer = mci_answers.front();
            mci_answers.erase(mci_answers.begin());
            return answer;
        };
        s.clipboard = [this] { return vl::freesound::ClipboardText{clipboard_opens, clipboard_text}; };
        s.protect = fake_protect;
        s.unprotect = fake_unprotect;
        context = std::make_unique<vl::freesound::Context>(std::move(client), wire, folder, std::move(s));
    }

    vl::freesound::Context& c() { return *context; }
    vl::freesound::View& view() { return context->view; }

    // Waits for the worker's end message and handles it on this thread.
    void pump() {
        {
            std::unique_lock<std::mutex> lock(mutex);
            posted_changed.wait(lock, [&] { return posted > 0; });
            --posted;
        }
        vl::freesound::guarded(*context, [&] { vl::freesound::job_ended(*context); });
    }
    // Waits for the end message without handling it: the job has finished.
    void wait_posted() {
        std::unique_lock<std::mutex> lock(mutex);
        posted_changed.wait(lock, [&] { return posted > 0; });
    }
    int posted_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return posted;
    }
};

}  // namespace vl::test
