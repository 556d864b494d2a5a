// The WinHTTP transport against a local HTTP server (tests/util/http_server.py)
// that the test starts itself; under Wine a Unix program can be launched
// directly, so the server runs as the real python3.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/closed_proxy_win.hpp"
#include "support/http_server_launcher_win.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"
#include "util/online_catalog_http.hpp"

using namespace vl::online_catalog;

namespace {

using vl::test::under_wine;

// One server serves the whole suite, while gtest builds a new fixture object for each test. The
// shared state is therefore static, filled before the first test and only read by the tests.
class HttpServer : public ::testing::Test {
protected:
    // Outcomes are only stored here and judged in SetUp, so a failed start is reported by each
    // test instead of being lost. Outside Wine nothing is started and the fields keep their
    // defaults.
    static void SetUpTestSuite() {
        if (!under_wine()) return;
        proxy_closed_ = vl::test::use_closed_default_proxy();
        port_ = vl::test::launch_http_server(vl::test::source_dir() / "tests" / "util" / "http_server.py", {}, "util",
                                             port_file_);
    }

    // A port of 0 means no server was launched, so there is none to send the request to. The
    // response is ignored, and the error_code overload keeps a failed removal of the port file
    // from throwing.
    static void TearDownTestSuite() {
        if (port_) get("/shutdown");
        std::error_code ec;
        std::filesystem::remove(port_file_, ec);
    }

    // The skip has to come first: outside Wine the proxy flag and the port are still unset, and
    // the assertions after it would report failures instead.
    void SetUp() override {
        if (!under_wine()) GTEST_SKIP() << "the local server is launched through Wine";
        ASSERT_TRUE(proxy_closed_) << "the closed default proxy was refused";
        ASSERT_NE(port_, 0) << "the HTTP test server did not start";
    }

    // path must begin with a slash, because it is joined directly to the port number.
    static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Each call uses a new transport object, so no test depends on one that an earlier request has
    // used. The default limit is 1 << 20 bytes, 1 MiB.
    static TransportResponse get(const std::string& path, uint64_t max_bytes = 1 << 20) {
        TransportRequest r;
        r.url = url(path);
        r.max_bytes = max_bytes;
        return WinHttpTransport().get(r);
    }

    static inline int port_ = 0;
    static inline std::string port_file_;
    static inline bool proxy_closed_ = false;
};

}  // namespace

TEST_F(HttpServer, StatusCodesAndBodies) {
    const std::tuple<int, const char*> cases[] = {{200, "status 200"}, {404, "status 404"}, {500, "status 500"},
                                                  {204, ""}, {410, "status 410"}};
    // An HTTP error status is still a completed exchange: 404 and 500 arrive with their bodies, an
    // empty error and system_error 0. 204 has no body by definition.
    for (const auto& [code, body] : cases) {
        auto r = get("/status/" + std::to_string(code));
        EXPECT_EQ(r.error, "") << code;
        EXPECT_EQ(r.status, code);
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.system_error, 0u);
    }
}

TEST_F(HttpServer, ValidatorsAndNotModified) {
    auto first = get("/validators");
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "fresh content");
    EXPECT_EQ(first.etag, "\"v1-abc\"");
    EXPECT_EQ(first.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");

    // The two validators go out in separate requests, so each must bring about the 304 on its own.
    // The ETag is sent back exactly as received, quotes included.
    TransportRequest etag;
    etag.url = url("/validators");
    etag.if_none_match = first.etag;
    TransportRequest date;
    date.url = url("/validators");
    date.if_modified_since = first.last_modified;
    for (const auto& request : {etag, date}) {
        auto r = WinHttpTransport().get(request);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.status, 304);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.etag, "\"v1-abc\"");
    }
}

TEST_F(HttpServer, RequestHeadersAndPostBody) {
    TransportRequest post;
    // The query is sent but the fragment is not: the server must see only /echo?x=1.
    post.url = url("/echo?x=1#fragment");
    post.method = "POST";
    post.body = "a=b&c=%20d";
    auto r = WinHttpTransport().get(post);
    ASSERT_EQ(r.error, "");
    vl::automation::json::Value echo;
    std::string error;
    ASSERT_TRUE(vl::automation::json::Value::parse(r.body, echo, error)) << r.body;
    // m and headers may refer into echo, which the second parse below fills again, so the later
    // checks start from echo.members() once more.
    const auto& m = echo.members();
    EXPECT_EQ(m.at("method").string, "POST");
    EXPECT_EQ(m.at("path").string, "/echo?x=1");
    EXPECT_EQ(m.at("body").string, "a=b&c=%20d");
    const auto& headers = m.at("headers").members();
    EXPECT_EQ(headers.at("Content-Type").string, "application/x-www-form-urlencoded");
    EXPECT_EQ(headers.at("User-Agent").string, "Vorlune Dirurez Online Catalog/1.0");
    EXPECT_EQ(headers.count("Authorization"), 0u);

    TransportRequest conditional;
    conditional.url = url("/echo");
    conditional.if_none_match = "\"tag\"";
    conditional.if_modified_since = "Sun, 06 Nov 1994 08:49:37 GMT";
    // This request leaves method at its default, so it goes out as a GET. It may carry both
    // validators together, but no Content-Type, which here belongs to the POST.
    r = WinHttpTransport().get(conditional);
    ASSERT_TRUE(vl::automation::json::Value::parse(r.body, echo, error)) << r.body;
    EXPECT_EQ(echo.members().at("method").string, "GET");
    EXPECT_EQ(echo.members().at("headers").members().at("If-None-Match").string, "\"tag\"");
    EXPECT_EQ(echo.members().at("headers").members().at("If-Modified-Since").string, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(echo.members().at("headers").members().count("Content-Type"), 0u);
}

TEST_F(HttpServer, Redirects) {
    auto five = get("/redirect/5");
    EXPECT_EQ(five.error, "");
    EXPECT_EQ(five.status, 200);
    EXPECT_EQ(five.body, "landed GET");

    // A sixth hop is not followed: the chain ends in a failure or in the 3xx itself.
    auto six = get("/redirect/6");
    EXPECT_TRUE(!six.error.empty() || (six.status == 302 && six.body.empty()))
        << six.status << " " << six.error << " " << six.body;
    // Whichever way the chain ends, the final page must not have been fetched.
    EXPECT_NE(six.body, "landed GET");

    // A GET would follow this single hop, so it is the method that stops it. The caller gets the
    // 302 itself, with the Location still relative as the server wrote it.
    TransportRequest post;
    post.url = url("/redirect/1");
    post.method = "POST";
    auto r = WinHttpTransport().get(post);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/redirect/0");
    EXPECT_EQ(r.body, "");
}

TEST_F(HttpServer, SizeLimitWithAndWithoutContentLength) {
    // With a chunked body no length is announced in advance, so the limit has to hold against the
    // bytes as they arrive, not just against a header.
    for (const char* query : {"", "?chunked"}) {
        for (uint64_t size : {1000u, 100000u}) {
            std::string path = "/bytes/" + std::to_string(size) + query;
            // The limit is inclusive: 1000 bytes pass with a limit of 1000 and are refused with
            // 999.
            auto exact = get(path, size);
            EXPECT_EQ(exact.error, "") << path;
            ASSERT_EQ(exact.body.size(), size) << path;
            // Byte i has the value i % 251. The period shares no factor with power-of-two block
            // sizes, so a lost or repeated block shows: byte 4096 must be 80, whereas a block sent
            // twice would start again at 0.
            for (size_t i = 0; i < size; ++i)
                if (static_cast<unsigned char>(exact.body[i]) != i % 251) FAIL() << path << " byte " << i;
            auto over = get(path, size - 1);
            EXPECT_EQ(over.error, "response exceeds the configured limit") << path;
            // The status is kept although the body was refused, and whatever part of the body is
            // returned stays within the limit.
            EXPECT_EQ(over.status, 200);
            EXPECT_LE(over.body.size(), size - 1);
        }
    }
}

TEST_F(HttpServer, CancellationBeforeAndDuringTheBody) {
    std::atomic<bool> cancel{true};
    TransportRequest r;
    r.url = url("/status/200");
    r.cancel = &cancel;
    // With the flag already set the call ends without a response, so status stays 0, and no system
    // error is reported for it.
    auto before = WinHttpTransport().get(r);
    EXPECT_EQ(before.error, "cancelled");
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.system_error, 0u);

    cancel = false;
    r.url = url("/slow");
    auto start = std::chrono::steady_clock::now();
    // get() blocks this thread, so the flag must be set from another one, which is why it is
    // atomic. The thread uses cancel by reference and is joined before the results are checked.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        cancel = true;
    });
    auto during = WinHttpTransport().get(r);
    canceller.join();
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(during.error, "cancelled");
    // Status 200 and a non-empty body show that the cancellation struck while the body was
    // arriving, not before the headers.
    EXPECT_EQ(during.status, 200);
    EXPECT_GT(during.body.size(), 0u);
    EXPECT_LT(during.body.size(), 50u * 4096);  // the whole body, sent over 10 seconds
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(HttpServer, RetryAfter) {
    const std::pair<const char*, uint64_t> cases[] = {{"/retry/120", 120}, {"/retry/%20120%09", 120},
                                                      {"/retry/soon", 0}, {"/retry/0", 0}};
    // The escapes in the second path stand for a space and a tab, which must not spoil the number
    // 120. Text that is neither a number nor a date gives 0, the same as an explicit 0.
    for (const auto& [path, seconds] : cases) {
        auto r = get(path);
        EXPECT_EQ(r.status, 503) << path;
        EXPECT_EQ(r.retry_after, seconds) << path;
    }
    auto dated = get("/retry-date/30");
    // HTTP dates carry whole seconds and some time passes before the reply is read, so 30 seconds
    // may come out a little shorter or rounded up. A date in the past gives 0 rather than a
    // wrapped unsigned value.
    EXPECT_GE(dated.retry_after, 28u);
    EXPECT_LE(dated.retry_after, 31u);
    auto past = get("/retry-date/-30");
    EXPECT_EQ(past.retry_after, 0u);
}

TEST_F(HttpServer, ConnectionRefused) {
    TransportRequest r;
    // This relies on nothing listening on port 1. No response means status 0, and the system code
    // appears both in its own field and in the message.
    r.url = "http://127.0.0.1:1/";
    auto refused = WinHttpTransport().get(r);
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.system_error, 0u);
    EXPECT_EQ(refused.error, "HTTP request failed (WinHTTP " + std::to_string(refused.system_error) + ")");
}

TEST_F(HttpServer, OutsideNamesMeetTheClosedProxy) {
    EXPECT_EQ(vl::test::default_proxy_name(), vl::test::closed_proxy);
    // The local server is bypassed; a name outside fails without leaving the machine.
    EXPECT_EQ(get("/status/200").status, 200);
    const auto start = std::chrono::steady_clock::now();
    TransportRequest away;
    // The .invalid domain is reserved and never resolves. The time limit makes sure that the
    // failure comes promptly instead of after a long wait.
    away.url = "http://unmapped.invalid/x";
    const TransportResponse r = WinHttpTransport().get(away);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
