/*
 * Checks the parts of the HTTP client that work without a server: splitting URLs, deciding where a
 * credential may be sent, building request headers and reading header values from responses. Most
 * tests run a table of inputs through one function. The requests that do reach a transport are
 * expected to be refused before any connection is made. The header buffer test works through a
 * callback that adds up counts in a file-level variable, so the counts must be cleared before the
 * headers are built and read after they are destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "util/online_catalog_http.hpp"

using namespace vl::online_catalog;

TEST(HttpUrl, ParseCases) {
    struct Case {
        const char* url;
        bool ok;
        // Refused URLs list only the text and false; these defaults fill the rest, which the loop
        // never compares for them.
        const char* host = "";
        const char* path = "";
        bool secure = false;
        int port = 0;
    };
    // A missing path becomes "/", and everything from the first # is dropped: "/a b#c#d" leaves
    // "/a b". The scheme must be lower case, and user names and bracketed addresses are refused.
    // An empty port after the colon means the scheme's default, and leading zeros are harmless:
    // 000080 is 80.
    const Case cases[] = {
        {"https://example.org/a/b?q=1#frag", true, "example.org", "/a/b?q=1", true, 443},
        {"http://example.org", true, "example.org", "/", false, 80},
        {"http://example.org?x", true, "example.org?x", "/", false, 80},
        {"http://host:8080/x", true, "host", "/x", false, 8080},
        {"https://host:8443", true, "host", "/", true, 8443},
        {"http://host:/x", true, "host", "/x", false, 80},
        {"http://127.0.0.1:65535/", true, "127.0.0.1", "/", false, 65535},
        {"http://h/a b#c#d", true, "h", "/a b", false, 80},
        {"http://H/%41", true, "H", "/%41", false, 80},
        {"HTTP://example.org/", false},
        {"Https://example.org/", false},
        {"ftp://example.org/", false},
        {"https://", false},
        {"https:///path", false},
        {"http:/example.org/", false},
        {"https://user@example.org/", false},
        {"https://user:pw@example.org/", false},
        {"https://:8080/", false},
        {"https://[::1]/", false},
        // A written port must be usable: it is connected to, not dropped.
        {"http://host:0/", false},
        {"http://host:65536/", false},
        {"http://host:80a/", false},
        {"http://host:-1/", false},
        {"http://host:99999999999/", false},
        {"http://host:000080/", true, "host", "/", false, 80},
    };
    for (const auto& c : cases) {
        auto parts = parse_http_url(c.url);
        // This has to be an ASSERT: the lines below dereference parts, which is only valid when it
        // holds a value.
        ASSERT_EQ(parts.has_value(), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->path, c.path) << c.url;
        EXPECT_EQ(parts->secure, c.secure) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
    }
}

TEST(HttpUrl, AuthorisationRule) {
    // Turned into std::string so that the rows can append paths with +.
    const std::string fs = std::string(freesound_site_root);
    const std::string dz = std::string(demozoo_api_root);
    struct Case {
        // The text is owned by the row, since a const char* into a concatenated temporary would
        // dangle once the table is built.
        std::string url;
        std::string value;
        bool allowed;
    };
    // An empty value is allowed for any URL, because nothing is sent. Otherwise the URL must be
    // https on the expected host without another port, and the value printable ASCII. The second
    // site is stricter: the value needs "Api-Key " in exactly that case followed by a key, and the
    // path may hold neither escapes nor "..", though the query may, as "?title=a..b" shows.
    const Case cases[] = {
        {"http://anywhere.example/x", "", true},
        {"https://evil.example/", "Bearer token", false},
        {fs + "apiv2/search/?q=a", "Bearer abc.def", true},
        {fs, "anything printable ~", true},
        {"http://" + std::string(freesound_host) + "/apiv2/", "Bearer abc", false},
        {"https://" + std::string(freesound_host) + ":8443/apiv2/", "Bearer abc", false},
        {"https://" + std::string(freesound_host) + ".evil.example/", "Bearer abc", false},
        {fs + "apiv2/", "Bearer \x01", false},
        {fs + "apiv2/", "Bearer \xC3\xA9", false},
        {fs + "api v2/", "Bearer abc", false},
        {fs + "apiv2\\x", "Bearer abc", false},
        {fs + "apiv2/\x7f", "Bearer abc", false},
        {dz + "productions/?q=%20x", "Api-Key k", true},
        {dz, "Api-Key k", true},
        {dz + "?title=a..b", "Api-Key k", true},
        {dz + "productions/", "Api-Key ", false},
        {dz + "productions/", "Token k", false},
        {dz + "productions/", "api-key k", false},
        {dz + "prod%75ctions/", "Api-Key k", false},
        {dz + "../admin/", "Api-Key k", false},
        {dz + "productions/#x", "Api-Key k", false},
        {"http://" + std::string(demozoo_host) + "/api/v1/productions/", "Api-Key k", false},
        {"https://" + std::string(demozoo_host) + "/api/v2/", "Api-Key k", false},
    };
    for (const auto& c : cases) EXPECT_EQ(permits_authorization(c.url, c.value), c.allowed) << c.url << " | " << c.value;
}

TEST(HttpTransport, RequestChecksBeforeAnyNetworkActivity) {
    std::atomic<bool> cancel{true};
    TransportRequest cancelled_request;
    // Apart from the ftp row, the URLs are well formed, so each refusal must come from the flag,
    // the credential or the method and not from parsing.
    cancelled_request.url = "http://127.0.0.1:9/";
    cancelled_request.cancel = &cancel;
    TransportRequest bad_url;
    bad_url.url = "ftp://example.org/";
    TransportRequest auth;
    auth.url = "http://127.0.0.1:9/";
    auth.authorization = "Bearer x";
    TransportRequest method;
    method.url = "http://127.0.0.1:9/";
    method.method = "PUT";
    TransportRequest lower;
    lower.url = "http://127.0.0.1:9/";
    // Method names are compared with case, so "get" is refused just like PUT.
    lower.method = "get";
    const std::pair<TransportRequest*, const char*> cases[] = {
        {&cancelled_request, "cancelled"},
        {&bad_url, "only absolute HTTP(S) URLs are supported"},
        {&auth, "Authorization is not allowed for this endpoint"},
        {&method, "Unsupported HTTP method"},
        {&lower, "Unsupported HTTP method"},
    };
    WinHttpTransport transport;
    // The calls go through the base class, so the checks must also hold for code that knows only
    // Transport.
    Transport& any = transport;
    for (const auto& [request, message] : cases) {
        TransportResponse r = any.get(*request);
        EXPECT_EQ(r.error, message);
        // Zero in both fields means that there was neither a response nor a failed system call,
        // only a refusal.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.system_error, 0u);
    }
    TransportRequest defaults;
    // 67108864 is 64 x 1024 x 1024 bytes, 64 MiB.
    EXPECT_EQ(defaults.max_bytes, 67108864u);
    EXPECT_EQ(defaults.method, "GET");
}

TEST(HttpTransport, HeadersAndRedirectPolicy) {
    TransportRequest get;
    get.url = "https://example.org/";
    EXPECT_EQ(request_headers(get), "");
    EXPECT_TRUE(redirects_allowed(get));

    TransportRequest all;
    all.url = std::string(freesound_site_root) + "apiv2/";
    all.method = "POST";
    all.authorization = "Bearer t";
    all.if_none_match = "\"e1\"";
    all.if_modified_since = "Sun, 06 Nov 1994 08:49:37 GMT";
    // The order of the header lines is fixed, and each one, the last included, ends in CRLF.
    EXPECT_EQ(request_headers(all),
              "Authorization: Bearer t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "If-None-Match: \"e1\"\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    EXPECT_FALSE(redirects_allowed(all));
    // The request above is both a POST and authorised, so it can't show which of the two forbids
    // redirects. These two requests have one property each, and either is enough.
    TransportRequest post;
    post.method = "POST";
    EXPECT_FALSE(redirects_allowed(post));
    TransportRequest authorised_get;
    authorised_get.authorization = "Bearer t";
    EXPECT_FALSE(redirects_allowed(authorised_get));
}

namespace {

// What the header block's buffers hold at the moment they are released.
struct Released {
    std::size_t buffers = 0, bytes = 0, nonzero = 0;
};
// The probe is handed only an address and a size, so its counts have to be kept outside the
// function.
Released released;

// Reads the buffer during the call, while the memory is still valid; the pointer must not be kept.
// The comparison adds 1 for each byte that is not zero.
void record_release(const void* data, std::size_t bytes) {
    ++released.buffers;
    released.bytes += bytes;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) released.nonzero += p[i] != 0;
}

}  // namespace

// The key is made of non-zero characters, so any part of it left in a buffer would be counted. The
// inner block sets the moment of release: headers is destroyed at its closing brace, while the
// probe is still installed.
TEST(HttpTransport, HeaderBuffersHoldingTheKeyAreZeroWhenReleased) {
    const std::string key(64, 'k');
    TransportRequest request;
    request.url = std::string(demozoo_api_root) + "productions/1/";
    request.authorization = "Api-Key " + key;
    request.if_none_match = "\"e\"";
    const std::string expected = "Authorization: Api-Key " + key + "\r\nIf-None-Match: \"e\"\r\n";
    released = {};
    RequestHeaders::set_release_probe(record_release);
    {
        const RequestHeaders headers(request);
        EXPECT_EQ(headers.text(), expected);
        ASSERT_EQ(headers.wide().size(), expected.size());
        // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a
        // different wide character.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(headers.wide()[i], wchar_t(static_cast<unsigned char>(expected[i]))) << i;
        // Still zero at this point: building the text has reported no release, as would happen if
        // a buffer holding the key were outgrown and replaced.
        EXPECT_EQ(released.buffers, 0u);
    }
    // Removed before the checks, so that headers built later don't add to the counts.
    RequestHeaders::set_release_probe(nullptr);
    // Both buffers, at their full length, and not one byte of them left standing.
    EXPECT_EQ(released.buffers, 2u);
    // The text is 109 characters long, 89 for the first line and 20 for the second. With the
    // two-byte wchar_t of Windows that makes 109 + 218 = 327 bytes.
    EXPECT_EQ(released.bytes, expected.size() * (1 + sizeof(wchar_t)));
    EXPECT_EQ(released.nonzero, 0u);
}

TEST(HttpTransport, FailureTextAndHeaderNarrowing) {
    TransportRequest r;
    EXPECT_EQ(failure_text(r, "Cannot connect to host", 12029), "Cannot connect to host (WinHTTP 12029)");
    std::atomic<bool> cancel{true};
    // A set cancel flag takes priority: both the message and the system code are replaced by
    // "cancelled".
    r.cancel = &cancel;
    EXPECT_EQ(failure_text(r, "HTTP request failed", 12002), "cancelled");

    EXPECT_EQ(narrow_header(u"\"abc\""), "\"abc\"");
    // The length 5 is given explicitly because the string would otherwise end at the embedded
    // zero. The narrowing itself stops there and returns "ab".
    EXPECT_EQ(narrow_header(std::u16string(u"ab\0cd", 5)), "ab");
    // Each UTF-16 unit keeps only its low byte: 0x00E9 becomes E9 and 0x0141 becomes 41.
    EXPECT_EQ(narrow_header(u"\u00e9\u0141x"), "\xE9\x41x");
    EXPECT_EQ(narrow_header(u""), "");

    const std::tuple<const char*, uint64_t, bool> lengths[] = {
        {"100", 100, false}, {"101", 100, true}, {"", 0, false}, {"abc", 0, false},
        {"99999999999999999999999", UINT64_MAX, true}, {"18446744073709551615", UINT64_MAX, false},
    };
    // Only a length strictly above the maximum exceeds it. Text that is not a number never does,
    // but digits too large for 64 bits do, even against UINT64_MAX, which itself still fits.
    for (const auto& [text, max, exceeds] : lengths) EXPECT_EQ(content_length_exceeds(text, max), exceeds) << text;

    // A body cut off before the length the server announced.
    const std::tuple<const char*, uint64_t, bool> promised[] = {
        {"1000", 999, true}, {"1000", 1000, false}, {"1000", 1001, false}, {"", 0, false}, {"12a", 0, false},
        {" 12", 0, false},   {"0", 0, false},       {"99999999999999999999999", UINT64_MAX, true},
    };
    // 999 bytes of an announced 1000 is early; the exact length or more is not. Without a valid
    // number, as in " 12" with its leading space, nothing was promised and the result is false.
    for (const auto& [text, received, early] : promised) EXPECT_EQ(body_ended_early(text, received), early) << text;
}

TEST(HttpTransport, RetryAfter) {
    const int64_t date = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    // The three date forms that HTTP knows must give the same second. The two-digit year 94 in the
    // next one is read as 1994.
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), date);
    EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), date);
    EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), date);
    EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    // A leap day whose value lies above 2147483647, so the result must not pass through a signed
    // 32-bit integer.
    EXPECT_EQ(parse_http_date("Wed, 29 Feb 2040 23:59:59 GMT"), 2214172799);
    EXPECT_FALSE(parse_http_date("Sun, 06 Foo 1994 08:49:37 GMT"));
    EXPECT_FALSE(parse_http_date("Sun, 06 Nov 1994 08:49 GMT"));
    EXPECT_FALSE(parse_http_date("soon"));

    // now is in milliseconds while date is in seconds. Time left is rounded up, so a retry never
    // comes too soon: 10.5 seconds give 11, and the date ten seconds earlier, half a second ahead,
    // gives 1.
    const int64_t now = date * 1000 - 10500;  // the date lies 10.5 s ahead
    const std::pair<const char*, uint64_t> cases[] = {
        {" \t120 \t", 120},
        {"0", 0},
        {"", 0},
        {"  ", 0},
        {"18446744073709551615", UINT64_MAX},
        {"99999999999999999999999", UINT64_MAX},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 11},
        {"Sun, 06 Nov 1994 08:49:27 GMT", 1},
        {"Sun, 06 Nov 1994 08:49:26 GMT", 0},  // half a second ago
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0},
        {"12 s", 0},
        {"-5", 0},
        {"later", 0},
    };
    // The date parser and the current time are passed in, so the results don't depend on the
    // clock. Numbers beyond 64 bits are held at UINT64_MAX, and text that can't be read gives 0.
    for (const auto& [text, seconds] : cases) EXPECT_EQ(retry_after_seconds(text, parse_http_date, now), seconds) << text;
}
