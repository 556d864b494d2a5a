/*
 * Carries out one HTTP request through synchronous WinHTTP calls and gathers the outcome in a
 * response. The request is checked first, then session, connection and request handle are opened
 * in turn, each from the one before; the redirect policy is set before sending, headers are read
 * before the body, and the body arrives in bounded chunks. The helpers convert between byte
 * strings and the wide strings WinHTTP expects, own the handles, and read header fields and dates.
 * Each call opens its own session, so no connection state is shared between calls.
 */
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <vector>

#include "util/online_catalog_http.hpp"

namespace vl::online_catalog {
namespace {

// Header values are bytes; widening each byte keeps them exactly as given
// (and an ETag narrowed from a response travels back unchanged).
std::wstring widen_bytes(std::string_view s) {
    std::wstring w;
    w.reserve(s.size());
    for (char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// Host and path: UTF-8 when valid, else byte by byte.
std::wstring widen_text(std::string_view s) {
    if (s.empty()) return std::wstring();
    // This call has no output buffer and measures the length. The flag makes malformed UTF-8 fail
    // instead of being replaced, which leads to the byte-wise fallback.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return widen_bytes(s);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Sole owner of a WinHTTP handle: copying is disabled because two owners would close the same
// handle twice.
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void reset(HINTERNET h) { close(); h_ = h; }
    void close() {
        if (h_) WinHttpCloseHandle(h_);
        h_ = nullptr;
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_ = nullptr;
};

// Asks twice: first for the size in bytes, then for the text. A header that is absent fails with a
// different error than a short buffer and comes back as an empty string, so callers cannot tell
// absent from empty.
std::string query_header(HINTERNET request, DWORD level) {
    DWORD bytes = 0;
    SetLastError(ERROR_SUCCESS);
    WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::string();
    // The size is in bytes, the buffer in wide characters. The spare element keeps the text
    // zero-terminated, and the view below spans the trailing zeros too.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::string();
    std::u16string_view units(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
    return narrow_header(units);
}

// Ten thousand ticks make a millisecond; the subtracted constant is the time from 1601 to 1970, so
// 116444736000000000 ticks give 0.
int64_t filetime_to_unix_ms(const FILETIME& ft) {
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601-01-01.
    return static_cast<int64_t>(v.QuadPart / 10000) - 11644473600000LL;
}

// Returns whole seconds, unlike the clock below, which gives milliseconds; both are handed to the
// Retry-After parser in get().
std::optional<int64_t> winhttp_date(std::string_view text) {
    std::wstring w = widen_bytes(text);
    SYSTEMTIME st;
    if (!WinHttpTimeToSystemTime(w.c_str(), &st)) return std::nullopt;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return std::nullopt;
    return filetime_to_unix_ms(ft) / 1000;
}

int64_t now_unix_ms() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return filetime_to_unix_ms(ft);
}

}  // namespace

TransportResponse WinHttpTransport::get(const TransportRequest& request) {
    TransportResponse response;
    auto parts = check_request(request, response);
    if (!parts) return response;

    auto winhttp_failure = [&](std::string_view step) {
        // Read before anything else, since a later system call may overwrite the thread's last
        // error.
        DWORD code = GetLastError();
        response.system_error = code;
        response.error = failure_text(request, step, code);
        return response;
    };

    // Declared in this order so that they close request, connection, session.
    Handle session, connection, handle;
    std::wstring agent = widen_bytes(user_agent);
    session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return winhttp_failure("WinHTTP initialization failed");
    // Resolve, connect and send get 10 seconds each, receive 15. These bound single operations,
    // not the transfer as a whole, which is why the body loop has its own deadline.
    WinHttpSetTimeouts(session.get(), 10000, 10000, 10000, 15000);

    std::wstring host = widen_text(parts->host);
    // This only names the target; the network is first contacted when the request is sent, so an
    // unreachable host shows up there.
    connection.reset(WinHttpConnect(session.get(), host.c_str(), parts->port, 0));
    if (!connection) return winhttp_failure("Cannot connect to host");

    std::wstring method = widen_bytes(request.method);
    std::wstring path = widen_text(parts->path);
    handle.reset(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, parts->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return winhttp_failure("Cannot open HTTP request");

    DWORD redirects = max_redirects;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    // With redirects refused, a 3xx answer reaches the caller with its Location. Otherwise WinHTTP
    // follows them, but not from HTTPS down to HTTP.
    DWORD policy = redirects_allowed(request) ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                              : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) {
        response.error = "Cannot configure safe HTTP redirect policy";
        return response;
    }

    const RequestHeaders header_block(request);
    const std::wstring& headers = header_block.wide();
    // The cast is needed because the API takes a non-const pointer; it does not write to the body.
    LPVOID body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA
                                       : const_cast<char*>(request.body.data());
    DWORD body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(headers.size()), body, body_size, body_size,
                            0) ||
        !WinHttpReceiveResponse(handle.get(), nullptr))
        return winhttp_failure("HTTP request failed");

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
        return winhttp_failure("HTTP response status unavailable");
    response.status = static_cast<int>(status);

    // Collected before the status is judged, so that a redirect or a 304 still delivers its
    // location and validators.
    response.retry_after =
        retry_after_seconds(query_header(handle.get(), WINHTTP_QUERY_RETRY_AFTER), winhttp_date, now_unix_ms());
    response.location = query_header(handle.get(), WINHTTP_QUERY_LOCATION);
    response.etag = query_header(handle.get(), WINHTTP_QUERY_ETAG);
    response.last_modified = query_header(handle.get(), WINHTTP_QUERY_LAST_MODIFIED);

    if (status >= 300 && status <= 399) return response;

    const std::string content_length = query_header(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    // Refuses early on the declared length. A missing or wrong declaration is caught by the
    // running total in the loop.
    if (content_length_exceeds(content_length, request.max_bytes)) {
        response.error = "response exceeds the configured limit";
        return response;
    }

    // The clock starts once the headers are in. It is looked at between reads, so a read that
    // blocks can overrun it by its own timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(body_deadline_seconds);
    std::vector<char> buffer(read_chunk_bytes);
    for (;;) {
        if (cancelled(request)) {
            response.error = "cancelled";
            return response;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            response.error = "HTTP request exceeded 120 seconds";
            return response;
        }
        DWORD read = 0;
        if (!WinHttpReadData(handle.get(), buffer.data(), read_chunk_bytes, &read))
            return winhttp_failure("HTTP response read failed");
        if (read == 0) break;
        // Checked before appending, so the body never grows past the limit.
        if (response.body.size() + read > request.max_bytes) {
            response.error = "response exceeds the configured limit";
            return response;
        }
        response.body.append(buffer.data(), read);
    }
    // WinHTTP ends a body cut off by a closed connection like a whole one; a
    // truncated module or index must not pass as the answer.
    if (body_ended_early(content_length, response.body.size())) {
        response.body.clear();
        response.error = "HTTP response ended early";
    }
    return response;
}

}  // namespace vl::online_catalog
