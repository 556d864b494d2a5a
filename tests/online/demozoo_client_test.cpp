// The Demozoo request gate on a virtual clock, the client's checks and
// outcome messages, its response cache, and the key check, over a scripted
// transport.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "demozoo_test_support.hpp"
#include "online/demozoo_client.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
using namespace std::chrono_literals;
using vl::test::demozoo_api;

// Answers by a function of the request; logs each request with the virtual
// time it entered and left the transport.
class GateTransport : public oc::Transport {
public:
    // The entry and exit times bracket the simulated transfer, so a test can measure the pause
    // from the end of one request to the start of the next.
    struct Call {
        oc::TransportRequest request;
        dz::Clock::time_point entered, left;
    };
    // The clock is borrowed by reference and must outlive the transport; GateRig ensures that by
    // declaring its time member first.
    GateTransport(vl::test::VirtualTime& time) : time_(time) {}

    // The default answer is a 200 with the two-byte body "{}". The byte counts in the cache test
    // rest on that length, for example 16 items for 32 bytes.
    std::function<oc::TransportResponse(const oc::TransportRequest&)> answer = [](const oc::TransportRequest&) {
        oc::TransportResponse r;
        r.status = 200;
        r.body = "{}";
        return r;
    };
    // Each transfer takes 200 ms of virtual time. Because it is not zero, a pause counted from the
    // start of a request would show up as a wrong gap.
    std::chrono::nanoseconds transfer = 200ms;
    std::vector<Call> calls;

    // Time moves only by advancing the virtual clock, so no real waiting happens here. The times
    // are taken on both sides of the advance, and the answer function runs after it.
    oc::TransportResponse get(const oc::TransportRequest& request) override {
        Call c{request, time_.now(), {}};
        time_.advance(transfer);
        c.left = time_.now();
        // The call is logged before the answer function runs, so a request whose answer sets a
        // cancel flag still appears in the log.
        calls.push_back(c);
        return answer(request);
    }

private:
    vl::test::VirtualTime& time_;
};

// Every status gets a body, so a test can see that the client removes it on failure. Only 302
// carries a location; the 300 case therefore shows that a redirect without a target is refused
// too.
oc::TransportResponse status_response(int status, std::uint64_t retry_after = 0) {
    oc::TransportResponse r;
    r.status = status;
    r.body = "{\"results\": []}";
    r.location = status == 302 ? "https://demozoo.org/elsewhere/" : "";
    r.retry_after = retry_after;
    return r;
}

// Member order matters: the transport takes the clock, and the client takes the transport, gate
// and cache, so each is built before its user and destroyed after it. The cache is handed over as
// a pointer because a client may run without one.
struct GateRig {
    vl::test::VirtualTime time;
    dz::RequestGate gate;
    GateTransport transport{time};
    dz::ResponseCache cache;
    dz::Client client{transport, gate, &cache};
    // The gate has to be on the virtual clock before the first request; otherwise its waits would
    // be real and leave nothing in the sleep list.
    GateRig() { time.install(gate); }
};

// The cache test also searches the stored item keys for this text, to show that the API key is not
// kept there in the clear.
const std::string key = "k3y-for-tests";

// Each case sends a 429 with a retry time and then a good request, and compares the pause between
// them with the expected one.
TEST(DemozooGate, SpacesRequestsAndObeysRetryAfterUpToFiveMinutes) {
    struct Case {
        std::uint64_t retry_after;
        std::chrono::nanoseconds gap;
    };
    // Zero falls back to the usual one-second spacing, 30 and 300 are taken as they are, and
    // larger values are cut to 300 s. 9223372037 seconds is just too much for a signed 64-bit
    // count of nanoseconds, which ends near 9223372036.85 s, so the cut must come before the
    // conversion. The last value is the largest 64-bit unsigned number.
    for (const Case& c : {Case{0, 1s}, Case{30, 30s}, Case{300, 300s}, Case{9223372037ull, 300s},
                          Case{18446744073709551615ull, 300s}}) {
        SCOPED_TRACE(c.retry_after);
        GateRig rig;
        rig.transport.answer = [&](const oc::TransportRequest&) { return status_response(429, c.retry_after); };
        const oc::TransportResponse first = rig.client.request(demozoo_api("productions/1/"), key, nullptr);
        EXPECT_EQ(first.error, "Demozoo rate limit; retry later");
        // The answer is switched before the second request, so that one succeeds and its only
        // delay is what the 429 left in the gate.
        rig.transport.answer = [](const oc::TransportRequest&) { return status_response(200); };
        EXPECT_EQ(rig.client.request(demozoo_api("productions/2/"), key, nullptr).error, "");
        ASSERT_EQ(rig.transport.calls.size(), 2u);
        // The pause runs from the end of the first transfer, so the 200 ms of the transfer itself
        // are not part of it.
        EXPECT_EQ(rig.transport.calls[1].entered - rig.transport.calls[0].left, c.gap);
        // Long waits are cut into slices of at most 25 ms so that a cancel is noticed soon. A 300
        // s wait thus takes at least 12,000 sleeps.
        for (auto slice : rig.time.sleeps()) EXPECT_LE(slice, 25ms);
    }
    // The first request of a gate passes at once.
    GateRig fresh;
    // A new gate has no earlier request to keep a distance from, so the sleep list must stay
    // empty.
    fresh.client.request(demozoo_api("productions/1/"), key, nullptr);
    EXPECT_TRUE(fresh.time.sleeps().empty());
}

// The first request makes the second one wait, and the cancel arrives during that wait. A
// cancelled wait must leave the gate as it found it.
TEST(DemozooGate, CancelWhileWaitingEndsWithinOneSliceWithoutRequest) {
    GateRig rig;
    rig.client.request(demozoo_api("productions/1/"), key, nullptr);
    // Saved to show that a request which was not sent does not push back the time of the next one.
    const auto next_allowed = rig.gate.next_allowed;
    std::atomic<bool> cancel{false};
    rig.time.clear_sleeps();
    // The flag is set from inside the first sleep, so the client can see it only when that slice
    // is over. The hook stays installed and does the same in the second half of the test.
    rig.time.on_sleep = [&] { cancel = true; };
    const oc::TransportResponse r = rig.client.request(demozoo_api("productions/2/"), key, &cancel);
    EXPECT_EQ(r.error, "cancelled");
    EXPECT_EQ(rig.transport.calls.size(), 1u);
    // Exactly one 25 ms entry means that the flag was looked at after the first slice and no
    // second slice began.
    EXPECT_EQ(rig.time.sleeps(), std::vector<std::chrono::nanoseconds>{25ms});
    EXPECT_EQ(rig.gate.next_allowed, next_allowed);

    // Waiting for a gate another thread holds is sliced the same way.
    cancel = false;
    rig.time.clear_sleeps();
    // The test holds the mutex itself, so the request can't even get to the spacing check.
    std::unique_lock<std::mutex> held(rig.gate.mutex);
    // A second thread is needed because a std::mutex must not be locked, or tried, again by the
    // thread that owns it.
    std::thread other([&] { EXPECT_EQ(rig.client.request(demozoo_api("productions/3/"), key, &cancel).error, "cancelled"); });
    // The join comes before the unlock. If the mutex were released first, the other thread could
    // enter the gate and wait for the spacing instead, which is the case tested above.
    other.join();
    held.unlock();
    EXPECT_EQ(rig.transport.calls.size(), 1u);
    EXPECT_EQ(rig.time.sleeps(), std::vector<std::chrono::nanoseconds>{25ms});
    EXPECT_EQ(rig.gate.next_allowed, next_allowed);
}

// Four requests from two threads are at least one second apart, so this test takes three seconds
// or more of real time.
TEST(DemozooGate, TwoThreadsThroughTheProcessGateNeverOverlap) {
    // The real clock and sleep: the process gate as the worker and the key
    // check share it.
    dz::RequestGate& gate = dz::provider_gate();
    struct Span {
        std::chrono::steady_clock::time_point entered, left;
    };
    // Counts how many calls are inside the transport at once. Its mutex protects the counters and
    // the span list, as the calls come from two threads.
    class Recording : public oc::Transport {
    public:
        std::mutex mutex;
        std::vector<Span> spans;
        int inside = 0, most_inside = 0;
        oc::TransportResponse get(const oc::TransportRequest&) override {
            Span s;
            {
                // The lock ends with this block, before the sleep. Held any longer, it would keep
                // the calls apart by itself and hide an overlap that the gate let through.
                std::lock_guard<std::mutex> lock(mutex);
                s.entered = std::chrono::steady_clock::now();
                // The count goes up before the comparison, so a lone call gives 1 and two calls at
                // the same time would give 2.
                most_inside = std::max(most_inside, ++inside);
            }
            // Staying inside for 20 ms gives a second call time to show up in the count.
            std::this_thread::sleep_for(20ms);
            std::lock_guard<std::mutex> lock(mutex);
            --inside;
            s.left = std::chrono::steady_clock::now();
            spans.push_back(s);
            oc::TransportResponse r;
            r.status = 200;
            r.body = "{\"message\": \"Authenticated OK!\"}";
            return r;
        }
    } transport;
    // Each thread has its own client and no cache. The gate is the only thing between the threads
    // and the transport that can keep their calls apart.
    auto worker = [&](int n) {
        dz::Client c{transport, gate, nullptr};
        std::string error;
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(c.check_key(key + std::to_string(n), error, nullptr)) << error;
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    // Two threads with two checks each make four spans. The list is read without the mutex because
    // both threads have been joined.
    ASSERT_EQ(transport.spans.size(), 4u);
    EXPECT_EQ(transport.most_inside, 1);
    // Spans are stored as calls leave, so they are sorted by entry time before neighbours are
    // compared.
    std::sort(transport.spans.begin(), transport.spans.end(),
              [](const Span& x, const Span& y) { return x.entered < y.entered; });
    // The limit is a minimum, not an exact value, since a real sleep may last longer than asked.
    for (std::size_t i = 1; i < transport.spans.size(); ++i)
        EXPECT_GE(transport.spans[i].entered - transport.spans[i - 1].left, 1s) << i;
}

// A key may have 1 to 4096 characters from "!" to "~", the printable ASCII range without the
// space. Both ends of the range are tried at full length.
TEST(DemozooClient, KeyRules) {
    struct Case {
        std::string key;
        std::string error;
    };
    const std::string longest(4096, '~');
    // One character more than 4096, a space, a tab and the DEL character are refused with one
    // message. An empty key has its own message, since it means that nothing was set up.
    for (const Case& c : {Case{longest, ""}, Case{std::string(4096, '!'), ""}, Case{longest + "x", "Invalid Demozoo key text"},
                          Case{"with space", "Invalid Demozoo key text"}, Case{"with\ttab", "Invalid Demozoo key text"},
                          Case{"del\x7f", "Invalid Demozoo key text"}, Case{"", "Demozoo API key is not configured"}}) {
        SCOPED_TRACE(c.key.substr(0, 20));
        GateRig rig;
        EXPECT_EQ(rig.client.request(demozoo_api("productions/1/"), c.key, nullptr).error, c.error);
        if (c.error.empty()) {
            ASSERT_EQ(rig.transport.calls.size(), 1u);
            // The key goes out in the authorization field with a fixed prefix, not in the URL. The
            // body limit checked next is 4 * 1024 * 1024 bytes.
            EXPECT_EQ(rig.transport.calls[0].request.authorization, "Api-Key " + c.key);
            EXPECT_EQ(rig.transport.calls[0].request.max_bytes, 4194304u);
            EXPECT_EQ(rig.transport.calls[0].request.method, "GET");
        } else {
            // A refused key must be caught before the transport is reached, so that it is not sent
            // anywhere.
            EXPECT_TRUE(rig.transport.calls.empty());
        }
    }
}

// Refused are "api_key" anywhere in the query, even inside a longer name, "%" or ".." in the path,
// a fragment, another host, plain http, a path outside the API root and a space.
TEST(DemozooClient, UrlsOutsideTheApiRulesSendNothing) {
    for (const std::string& url :
         {demozoo_api("productions/?api_key=1"), demozoo_api("productions/?title=x&xapi_keyx"),
          demozoo_api("productions/%2e%2e/"), demozoo_api("productions/../releasers/"), demozoo_api("productions/#top"),
          std::string("https://other.invalid/api/v1/productions/"), std::string("http://demozoo.org/api/v1/productions/"),
          std::string("https://demozoo.org/productions/1/"), demozoo_api("a b/")}) {
        SCOPED_TRACE(url);
        GateRig rig;
        EXPECT_EQ(rig.client.request(url, key, nullptr).error, "Invalid Demozoo API request");
        EXPECT_TRUE(rig.transport.calls.empty());
    }
    // The root alone and a query with "%" and ".." pass.
    GateRig rig;
    // The path rules end at the question mark: the same "%" and ".." that are refused in a path
    // are ordinary title text in a query.
    EXPECT_EQ(rig.client.request(demozoo_api(""), key, nullptr).error, "");
    EXPECT_EQ(rig.client.request(demozoo_api("productions/?title=a%20..b"), key, nullptr).error, "");
    EXPECT_EQ(rig.transport.calls.size(), 2u);
}

// Covers how the client turns an HTTP status or a transport failure into its own message, and what
// it keeps of the response.
TEST(DemozooClient, OutcomesOfStatusesAndTransportErrors) {
    struct Case {
        oc::TransportResponse response;
        std::string error;
    };
    // The transport gives a text and a system error number. The client drops the text and builds
    // its own message from the number.
    oc::TransportResponse broken;
    broken.error = "Could not connect (WinHTTP 12029)";
    broken.system_error = 12029;
    // Without a system error number the message has no bracketed part.
    oc::TransportResponse plain_failure;
    plain_failure.error = "response exceeds the configured limit";
    // Among these statuses only 200 counts as success; 204 is a failure although it is a 2xx code.
    // 401 and 403 share one message, as do 300 and 302.
    for (const Case& c : {Case{status_response(401), "Demozoo authorization rejected"},
                          Case{status_response(403), "Demozoo authorization rejected"},
                          Case{status_response(429, 2), "Demozoo rate limit; retry later"},
                          Case{status_response(302), "Demozoo API redirect refused"},
                          Case{status_response(300), "Demozoo API redirect refused"},
                          Case{status_response(204), "Demozoo API request failed (HTTP 204)"},
                          Case{status_response(500), "Demozoo API request failed (HTTP 500)"},
                          Case{status_response(200), ""},
                          Case{broken, "Demozoo network request failed (WinHTTP 12029)"},
                          Case{plain_failure, "Demozoo network request failed"}}) {
        SCOPED_TRACE(c.error);
        GateRig rig;
        rig.transport.answer = [&](const oc::TransportRequest&) { return c.response; };
        const oc::TransportResponse r = rig.client.request(demozoo_api("productions/1/"), key, nullptr);
        EXPECT_EQ(r.error, c.error);
        // Status, retry time and system error pass through unchanged on failure too, so a caller
        // can still act on them.
        EXPECT_EQ(r.status, c.response.status);
        EXPECT_EQ(r.retry_after, c.response.retry_after);
        EXPECT_EQ(r.system_error, c.response.system_error);
        // The body is present exactly when there is no error. The scripted error statuses do have
        // one, so the client must have removed it.
        EXPECT_EQ(r.body.empty(), !c.error.empty());
        // The location is dropped even for the 302 that carried one, so a caller has no redirect
        // target to follow.
        EXPECT_EQ(r.location, "");
        // Only a good answer is kept.
        EXPECT_EQ(rig.cache.items.size(), c.error.empty() ? 1u : 0u);
    }
    // A cancel that arrives with the answer drops it, and still spaces the next request.
    GateRig rig;
    // The flag is raised while the answer is being produced, so the request has already gone out
    // when the client can first see the cancel.
    std::atomic<bool> cancel{false};
    rig.transport.answer = [&](const oc::TransportRequest&) {
        cancel = true;
        return status_response(200);
    };
    const oc::TransportResponse late = rig.client.request(demozoo_api("productions/1/"), key, &cancel);
    EXPECT_EQ(late.error, "cancelled");
    EXPECT_EQ(late.body, "");
    EXPECT_TRUE(rig.cache.items.empty());
    // The request did reach the server, so the spacing counts from its end as usual, although its
    // result was dropped.
    EXPECT_EQ(rig.gate.next_allowed, rig.transport.calls[0].left + 1s);
}

TEST(DemozooClient, CacheLifetimeKeysAndEviction) {
    GateRig rig;
    const std::string url = demozoo_api("productions/1/");
    ASSERT_EQ(rig.client.request(url, key, nullptr).body, "{}");
    // The clock now stands at the moment the answer arrived, and the lifetime is counted from
    // here.
    const auto stored = rig.time.now();
    // Within 120 s: no request and no wait for the gate.
    rig.time.advance(120s - 1ns);
    // The sleep list is emptied so that the check after the next request sees only the waits of
    // that request.
    rig.time.clear_sleeps();
    EXPECT_EQ(rig.client.request(url, key, nullptr).body, "{}");
    EXPECT_EQ(rig.transport.calls.size(), 1u);
    EXPECT_TRUE(rig.time.sleeps().empty());
    // At 120 s it is gone and fetched again.
    rig.time.advance(1ns);
    // Confirms that the cache hit took no virtual time, so the next request falls exactly on the
    // 120 s limit. At that point the item no longer counts as fresh.
    EXPECT_EQ(rig.time.now(), stored + 120s);
    rig.client.request(url, key, nullptr);
    EXPECT_EQ(rig.transport.calls.size(), 2u);
    // Another key is another item.
    rig.client.request(url, "other-key", nullptr);
    EXPECT_EQ(rig.transport.calls.size(), 3u);
    // The item key is 65 bytes longer than the URL for both API keys, although one has 13
    // characters and the other 9. Its length says nothing about the API key, and the test key's
    // text is not found in it.
    for (const auto& [k, item] : rig.cache.items) {
        EXPECT_EQ(k.size(), 65 + url.size());
        EXPECT_EQ(k.find(key), std::string::npos);
    }
    // Two items of two bytes each. The answer fetched again at 120 s replaced the old item and its
    // bytes instead of adding to them.
    EXPECT_EQ(rig.cache.bytes, 4u);

    // Sixteen distinct URLs fill it; the seventeenth drops the smallest key.
    GateRig full;
    // The numbers 10 to 26 give 17 URLs. All have two digits, so text order is number order and
    // production 10 has the smallest key. The 17 transfers and 16 pauses take 3.4 s + 16 s = 19.4
    // s of virtual time, far below 120 s, so nothing is lost through age.
    for (int i = 10; i < 27; ++i) full.client.request(demozoo_api("productions/" + std::to_string(i) + "/"), key, nullptr);
    EXPECT_EQ(full.cache.items.size(), 16u);
    EXPECT_EQ(full.cache.bytes, 32u);
    // Production 11 is still stored, so the count of requests stays at 17.
    full.client.request(demozoo_api("productions/11/"), key, nullptr);
    EXPECT_EQ(full.transport.calls.size(), 17u);
    // Production 10 was the one dropped, so it has to be fetched again as request 18.
    full.client.request(demozoo_api("productions/10/"), key, nullptr);
    EXPECT_EQ(full.transport.calls.size(), 18u);

    // The key check is never cached, and without a cache nothing is.
    GateRig auth;
    std::string error;
    // The default body "{}" does not confirm the key, but only the number of requests matters
    // here: two checks must give two requests.
    auth.client.check_key(key, error, nullptr);
    auth.client.check_key(key, error, nullptr);
    EXPECT_EQ(auth.transport.calls.size(), 2u);
    EXPECT_TRUE(auth.cache.items.empty());
    // With the cache taken away, two equal requests both reach the transport and raise the count
    // from 2 to 4.
    auth.client.cache = nullptr;
    auth.client.request(url, key, nullptr);
    auth.client.request(url, key, nullptr);
    EXPECT_EQ(auth.transport.calls.size(), 4u);
}

// Compares the exact URLs built by the calls, then tries the inputs that must be refused before
// anything is sent.
TEST(DemozooClient, CallUrlsAndTheirChecks) {
    GateRig rig;
    rig.transport.answer = [](const oc::TransportRequest&) {
        oc::TransportResponse r;
        r.status = 200;
        r.body = "{\"next\": null, \"results\": []}";
        return r;
    };
    dz::Page page;
    dz::ReleaserPage releasers;
    dz::Production production;
    std::string error;
    // An empty title and author 0 mean "no filter", so both parameters are left out of the URL.
    EXPECT_TRUE(rig.client.music("", 0, key, page, error, nullptr)) << error;
    // Escaping works on bytes: the space becomes %20, the slash %2F, and the two UTF-8 bytes of
    // the accented letter become %C3%A9.
    EXPECT_TRUE(rig.client.music("a b/c\xC3\xA9", 7, key, page, error, nullptr)) << error;
    EXPECT_TRUE(rig.client.releasers("Nick", false, key, releasers, error, nullptr)) << error;
    EXPECT_TRUE(rig.client.releasers("The Crew", true, key, releasers, error, nullptr)) << error;
    std::vector<std::string> urls;
    for (const auto& c : rig.transport.calls) urls.push_back(c.request.url);
    // Whole strings are compared, so the order of the parameters counts too.
    EXPECT_EQ(urls, (std::vector<std::string>{demozoo_api("productions/?supertype=music"),
                                              demozoo_api("productions/?supertype=music&title=a%20b%2Fc%C3%A9&author=7"),
                                              demozoo_api("releasers/?name=Nick&is_group=false"),
                                              demozoo_api("releasers/?name=The%20Crew&is_group=true")}));

    // The call is stored as a function because the refused calls have different arguments and
    // output types.
    struct Refused {
        std::function<bool()> call;
        std::string error;
    };
    // ID 0, an empty name and texts of 4097 bytes are refused. All the lambdas write to the same
    // error string, which is checked right after each call.
    for (const Refused& r : {Refused{[&] { return rig.client.detail(0, key, production, error, nullptr); },
                                     "Invalid Demozoo production ID"},
                             Refused{[&] { return rig.client.releasers("", false, key, releasers, error, nullptr); },
                                     "Enter an exact author or group name"},
                             Refused{[&] {
                                         return rig.client.releasers(std::string(4097, 'n'), true, key, releasers,
                                                                     error, nullptr);
                                     },
                                     "Enter an exact author or group name"},
                             Refused{[&] { return rig.client.music(std::string(4097, 't'), 0, key, page, error, nullptr); },
                                     "Demozoo title is too long"}}) {
        EXPECT_FALSE(r.call());
        EXPECT_EQ(error, r.error);
    }
    // A title of 4096 bytes is the longest that passes. It is the fifth request after the four
    // above, so the refused calls sent none.
    EXPECT_TRUE(rig.client.music(std::string(4096, 't'), 0, key, page, error, nullptr)) << error;
    EXPECT_EQ(rig.transport.calls.size(), 5u);

    // A failed request leaves the output as it was.
    page.next = "kept";
    // Every request from here on fails with HTTP 500, while the page still holds a marker text
    // that must survive.
    rig.transport.answer = [](const oc::TransportRequest&) { return status_response(500); };
    EXPECT_FALSE(rig.client.page(demozoo_api("productions/?page=9"), key, page, error, nullptr));
    EXPECT_EQ(error, "Demozoo API request failed (HTTP 500)");
    EXPECT_EQ(page.next, "kept");
    // The call fails, but its request was logged, which is enough to check the URL built for a
    // production.
    EXPECT_TRUE(rig.client.detail(42, key, production, error, nullptr) == false);
    EXPECT_EQ(rig.transport.calls.back().request.url, demozoo_api("productions/42/"));
}

TEST(DemozooClient, CheckKeyBodies) {
    struct Case {
        std::string body;
        bool ok;
        std::string error;
    };
    const std::string ok_body = vl::test::demozoo_fixture("auth_ok.json");
    // Spaces after a JSON value keep it valid, so only the length changes. The size must not be
    // below that of the fixture, or the unsigned subtraction would wrap.
    const auto padded = [&](std::size_t size) { return ok_body + std::string(size - ok_body.size(), ' '); };
    // A body of 16384 bytes is accepted and one of 16385 is not. A JSON object without the
    // expected message string "did not confirm"; a body that is too long, no object or no JSON at
    // all is "unexpected".
    for (const Case& c : {Case{ok_body, true, ""}, Case{padded(16384), true, ""},
                          Case{vl::test::demozoo_fixture("auth_other.json"), false, "Demozoo did not confirm authentication"},
                          Case{"{}", false, "Demozoo did not confirm authentication"},
                          Case{"{\"message\": [\"Authenticated OK!\"]}", false, "Demozoo did not confirm authentication"},
                          Case{"[]", false, "Unexpected Demozoo authentication response"},
                          Case{"Authenticated OK!", false, "Unexpected Demozoo authentication response"},
                          Case{padded(16385), false, "Unexpected Demozoo authentication response"}}) {
        SCOPED_TRACE(c.body.substr(0, 40));
        GateRig rig;
        rig.transport.answer = [&](const oc::TransportRequest&) {
            oc::TransportResponse r;
            r.status = 200;
            r.body = c.body;
            return r;
        };
        // The old text must be gone afterwards: cleared on success and replaced on failure.
        std::string error = "stale";
        EXPECT_EQ(rig.client.check_key(key, error, nullptr), c.ok);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(rig.transport.calls.size(), 1u);
        EXPECT_EQ(rig.transport.calls[0].request.url, demozoo_api("auth_test/"));
    }
}

}  // namespace
