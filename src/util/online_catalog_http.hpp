#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/online_catalog_http_url.hpp"

namespace vl::online_catalog {

struct TransportRequest {
    std::string url;
    std::string if_none_match;
    std::string if_modified_since;
    uint64_t max_bytes = 67108864;
    const std::atomic<bool>* cancel = nullptr;
    std::string authorization;
    std::string method = "GET";
    std::string body;
};

struct TransportResponse {
    int status = 0;
    std::string body;
    std::string etag;
    std::string last_modified;
    std::string error;  // empty on success, "cancelled", or a message
    std::string location;
    uint64_t retry_after = 0;
    uint32_t system_error = 0;
};

// One synchronous HTTP(S) request; failures come back in `error`, never as
// exceptions.
class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportResponse get(const TransportRequest& request) = 0;
};

// The WinHTTP implementation. It keeps no state (every call opens and closes
// its own session), so one object may serve several threads.
class WinHttpTransport : public Transport {
public:
    TransportResponse get(const TransportRequest& request) override;
};

inline constexpr std::string_view user_agent = "Vorlune Dirurez Online Catalog/1.0";
inline constexpr int max_redirects = 5;
inline constexpr uint32_t read_chunk_bytes = 8192;
inline constexpr int body_deadline_seconds = 120;

// ---- Pieces of a request that do not need WinHTTP --------------------------

inline bool cancelled(const TransportRequest& request) {
    return request.cancel && request.cancel->load();
}

// Steps before any network activity: cancel flag, URL, authorisation rule and
// method. Fills `response.error` and returns no parts when the request stops.
std::optional<HttpUrlParts> check_request(const TransportRequest& request, TransportResponse& response);

// A POST or an authorised request is never redirected; a plain GET follows at
// most `max_redirects`, never from https to http.
bool redirects_allowed(const TransportRequest& request);

// The additional header block, each line ending in CR LF. Built at its full
// size at once, so an authorization value in it leaves no copy behind in a
// released buffer; the caller wipes it.
std::string request_headers(const TransportRequest& request);

// Overwrites every byte (unit) held, then empties the string. The writes are
// volatile, so they are not dropped as stores to memory about to be freed.
void wipe(std::string& text);
void wipe(std::wstring& text);

// The additional header block of one request, narrow and widened byte by byte
// as WinHTTP takes it. Both may hold the authorization value (an API key), so
// both are wiped before they are released.
class RequestHeaders {
public:
    explicit RequestHeaders(const TransportRequest& request);
    ~RequestHeaders();
    RequestHeaders(const RequestHeaders&) = delete;
    RequestHeaders& operator=(const RequestHeaders&) = delete;

    const std::string& text() const { return text_; }
    const std::wstring& wide() const { return wide_; }

    // Called with each buffer, after it is wiped and before it is released.
    using ReleaseProbe = void (*)(const void* data, std::size_t bytes);
    static void set_release_probe(ReleaseProbe probe);

private:
    std::string text_;
    std::wstring wide_;
};

// "<step> (WinHTTP <code>)", or "cancelled" when the cancel flag is up.
std::string failure_text(const TransportRequest& request, std::string_view step, uint32_t code);

// Header text as received: cut at the first zero unit, each unit narrowed to
// its low 8 bits.
std::string narrow_header(std::u16string_view units);

// Whether a Content-Length text, read as a decimal number, passes the limit
// (text that is not a number does not).
bool content_length_exceeds(std::string_view text, uint64_t max_bytes);

// Whether a body of `received` bytes stops short of the Content-Length text
// the server sent (text that is not a decimal number promises nothing).
bool body_ended_early(std::string_view content_length, uint64_t received);

// An HTTP date (IMF-fixdate, RFC 850 or asctime form) as Unix seconds.
std::optional<int64_t> parse_http_date(std::string_view text);

// Seconds from a Retry-After value: digits give their value (saturating),
// otherwise a date in the future gives the seconds until it, rounded up; a past
// date or other text gives 0. `parse_date` gives Unix seconds, `now_ms` is the
// current Unix time in milliseconds.
uint64_t retry_after_seconds(std::string_view text, std::optional<int64_t> (*parse_date)(std::string_view),
                             int64_t now_ms);

}  // namespace vl::online_catalog
