// The Freesound client against a recording transport: the requests it makes,
// the answers it accepts, and the hit lists it reads from listing bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "freesound/freesound_client.hpp"
#include "support/test_support.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = vl::freesound;
using vl::test::failure_of;

// Drives the client through a Recorder, which answers by exact address and keeps the requests, so
// a test can check both what was sent and what the client made of the answer. A case scripts its
// answers first, then makes the call, then looks at the log; an empty log proves that the client
// refused before sending. Failures are compared as texts through failure_of, which yields "(no
// failure)" when the call succeeds. The parser and the credentials reader are also called
// directly, without a transport.
const std::string root = "https://freesound.org/apiv2/";
const std::string fields = "&page_size=30&fields=id,name,username,license,type,filesize,duration,previews,url,pack";
const std::string list_body = R"({"count": 1, "next": null, "previous": null, "results": [{"id": 5, "name": "kick"}]})";
const std::string token_body = R"({"access_token": "acc1", "token_type": "Bearer", "expires_in": 86399,
                                   "refresh_token": "ref1", "scope": "read write"})";

// Answers by URL (200 with an empty body when nothing is scripted) and logs
// each request as the client made it, body included.
class Recorder : public oc::Transport {
public:
    std::map<std::string, oc::TransportResponse> answers;
    std::vector<oc::TransportRequest> log;

    void answer(const std::string& url, int status, std::string body, std::string location = "") {
        oc::TransportResponse r;
        r.status = status;
        r.body = std::move(body);
        r.location = std::move(location);
        answers[url] = std::move(r);
    }
    // The request is logged before the lookup, so the log also counts those that find no answer.
    // An address that was not scripted gets an error text naming it, and a client that builds a
    // slightly different address therefore fails with that address in the message.
    oc::TransportResponse get(const oc::TransportRequest& request) override {
        log.push_back(request);
        const auto it = answers.find(request.url);
        if (it != answers.end()) return it->second;
        oc::TransportResponse r;
        r.error = "no answer for " + request.url;
        return r;
    }
};

fs::Client client() { return {"AbCdEfGhIjKlMnOpQrSt", "0123456789abcdefghijABCDEFGHIJ0123456789"}; }

// Turns two hex digits into one byte, so "4b20" becomes "K" and a space. An odd last digit is
// dropped, and a pair such as "zz" makes std::stoi throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(FreesoundClient, EncodeMatchesPythonQuoteOnRandomBytes) {
    // Each line holds the input bytes in hex, a tab and the expected encoding. Hex keeps an input
    // byte that is itself a tab or a line break from splitting the line.
    std::ifstream in(vl::test::data_dir() / "freesound" / "encode.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string input = from_hex(line.substr(0, tab));
        EXPECT_EQ(fs::Client::encode(input), line.substr(tab + 1)) << line.substr(0, tab);
        ++cases;
    }
    // The loop would also pass on an empty fixture, so the number of cases read is checked too.
    EXPECT_GT(cases, 100);
    EXPECT_EQ(fs::Client::encode("AZaz09-._~"), "AZaz09-._~");
}

TEST(FreesoundClient, AuthorizeUrlEncodesIdAndState) {
    fs::Client c{"id with space", "s"};
    EXPECT_EQ(c.authorize_url("tracker-desktop"),
              root + "oauth2/authorize/?client_id=id%20with%20space&response_type=code&state=tracker-desktop");
    // An ampersand left as it is would end the state parameter and begin another one, so it has to
    // arrive as %26.
    EXPECT_EQ(c.authorize_url("a&b"), root + "oauth2/authorize/?client_id=id%20with%20space&response_type=code&state=a%26b");
}

TEST(FreesoundClient, RequestsAsMade) {
    const fs::Client c = client();
    const std::string form = "client_id=AbCdEfGhIjKlMnOpQrSt&client_secret=0123456789abcdefghijABCDEFGHIJ0123456789";
    const std::string token = "Token 0123456789abcdefghijABCDEFGHIJ0123456789";
    struct Case {
        const char* name;
        std::function<void(Recorder&)> run;
        std::string method, url, authorization;
        uint64_t max_bytes;
        std::string body;
    };
    // Token requests carry the credentials in the form body and no authorization, listings send
    // the secret as "Token", and downloads send the user's access token as "Bearer". The size
    // limits follow the kind of answer: 1 MiB for tokens, 8 MiB for listings, 64 MiB for a sound
    // and 256 MiB for a pack. In search the first flag adds the licence filter and the second the
    // grouping, in that order in the address.
    const Case cases[] = {
        {"authorize", [&](Recorder& t) { c.authorize(t, "a b+c"); }, "POST", root + "oauth2/access_token/", "",
         1048576, form + "&grant_type=authorization_code&code=a%20b%2Bc"},
        {"refresh", [&](Recorder& t) { c.refresh(t, "r/1=2"); }, "POST", root + "oauth2/access_token/", "", 1048576,
         form + "&grant_type=refresh_token&refresh_token=r%2F1%3D2"},
        {"search plain", [&](Recorder& t) { c.search(t, "kick drum", 2, false, false); }, "GET",
         root + "search/?query=kick%20drum&page=2" + fields, token, 8388608, ""},
        {"search filtered and grouped", [&](Recorder& t) { c.search(t, "a+b", 4, true, true); }, "GET",
         root + "search/?query=a%2Bb&page=4" + fields +
             "&filter=license%3A%22Creative%20Commons%200%22&group_by_pack=1",
         token, 8388608, ""},
        {"search grouped only", [&](Recorder& t) { c.search(t, "", 1, false, true); }, "GET",
         root + "search/?query=&page=1" + fields + "&group_by_pack=1", token, 8388608, ""},
        {"pack", [&](Recorder& t) { c.pack(t, 77, 3); }, "GET", root + "packs/77/sounds/?page=3" + fields, token,
         8388608, ""},
        {"sound download", [&](Recorder& t) { c.download(t, 1234, "tok", false); }, "GET",
         root + "sounds/1234/download/", "Bearer tok", 67108864, ""},
        {"pack download", [&](Recorder& t) { c.download(t, 9, "tok", true); }, "GET", root + "packs/9/download/",
         "Bearer tok", 268435456, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Recorder t;
        // The answer has to suit the call, because authorize and refresh read tokens from it and
        // listings need a results array; otherwise the call would fail before the request is
        // checked.
        t.answer(k.url, 200, k.method == "POST" ? token_body : list_body);
        k.run(t);
        ASSERT_EQ(t.log.size(), 1u);
        const oc::TransportRequest& r = t.log[0];
        EXPECT_EQ(r.method, k.method);
        EXPECT_EQ(r.url, k.url);
        EXPECT_EQ(r.authorization, k.authorization);
        EXPECT_EQ(r.max_bytes, k.max_bytes);
        EXPECT_EQ(r.body, k.body);
        EXPECT_EQ(r.cancel, nullptr);
        EXPECT_TRUE(r.if_none_match.empty() && r.if_modified_since.empty());
    }
}

TEST(FreesoundClient, PageZeroAsksPageOneAndReportsZero) {
    const fs::Client c = client();
    Recorder t;
    // Only page 1 is scripted, so a request for page=0 would find no answer and fail. The result
    // still carries the 0 the caller passed, since the page is taken from the argument.
    t.answer(root + "search/?query=kick&page=1" + fields, 200, list_body);
    t.answer(root + "packs/5/sounds/?page=1" + fields, 200, list_body);
    const fs::Results s = c.search(t, "kick", 0, false, false);
    EXPECT_EQ(s.page, 0u);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(s.sounds[0].id, 5u);
    EXPECT_EQ(c.pack(t, 5, 0).page, 0u);
    EXPECT_EQ(t.log.size(), 2u);
}

TEST(FreesoundClient, AnswersBecomeTheirTexts) {
    const fs::Client c = client();
    const std::string url = root + "search/?query=x&page=1" + fields;
    struct Case {
        int status;
        std::string error, expected;
    };
    // A transport error wins over the status, as the second case shows: status 200 with an error
    // text still fails with that text. 401 and 429 have messages of their own, and the other
    // refused statuses are reported by number. The 301 fails even though a location is given,
    // because listings do not follow redirects.
    const Case cases[] = {
        {0, "cancelled", "cancelled"},
        {200, "HTTP response ended early", "HTTP response ended early"},
        {301, "", "Freesound HTTP 301"},
        {401, "", "Freesound: credentials or login expired (401)"},
        {429, "", "Freesound request limit reached. Please wait before retrying."},
        {404, "", "Freesound HTTP 404"},
        {500, "", "Freesound HTTP 500"},
        {200, "", "(no failure)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        Recorder t;
        t.answer(url, k.status, list_body, "https://freesound.org/elsewhere/");
        t.answers[url].error = k.error;
        EXPECT_EQ(failure_of([&] { c.search(t, "x", 1, false, false); }), k.expected);
        EXPECT_EQ(t.log.size(), 1u) << "a listing is never retried nor redirected by the client";
    }
}

TEST(FreesoundClient, DownloadRedirects) {
    const fs::Client c = client();
    const std::string first = root + "sounds/7/download/";
    const std::string cdn = "https://cdn.freesound.example/data/7.wav?x=1";
    // All five redirect statuses lead to one more request, and the body returned is that of the
    // second answer, not "moved".
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        Recorder t;
        t.answer(first, status, "moved", cdn);
        t.answer(cdn, 200, "RIFF-bytes");
        EXPECT_EQ(c.download(t, 7, "acc", false), "RIFF-bytes");
        ASSERT_EQ(t.log.size(), 2u);
        EXPECT_EQ(t.log[0].authorization, "Bearer acc");
        EXPECT_EQ(t.log[1].url, cdn);
        EXPECT_EQ(t.log[1].method, "GET");
        // The access token belongs to the first address only. Sending it along would hand the
        // user's login to whatever host the location names.
        EXPECT_EQ(t.log[1].authorization, "");
        EXPECT_EQ(t.log[1].max_bytes, 67108864u);
    }
    {
        // A pack keeps its larger limit on the second request, whose answer decides.
        Recorder t;
        t.answer(root + "packs/3/download/", 302, "", cdn);
        t.answer(cdn, 404, "");
        EXPECT_EQ(failure_of([&] { c.download(t, 3, "acc", true); }), "Freesound HTTP 404");
        ASSERT_EQ(t.log.size(), 2u);
        EXPECT_EQ(t.log[1].max_bytes, 268435456u);
    }
    for (const std::string location : {"http://cdn.freesound.example/7.wav", "", "HTTPS://cdn.example/7.wav",
                                       "ftp://cdn.example/7.wav"}) {
        SCOPED_TRACE(location);
        Recorder t;
        t.answer(first, 302, "", location);
        EXPECT_EQ(failure_of([&] { c.download(t, 7, "acc", false); }),
                  "Freesound returned an insecure download redirect");
        EXPECT_EQ(t.log.size(), 1u);
    }
    {
        Recorder t;
        EXPECT_EQ(failure_of([&] { c.download(t, 7, "", false); }), "Log in to Freesound to download originals");
        EXPECT_TRUE(t.log.empty());
    }
    {
        // A transport failure on the first request is not read as a redirect.
        Recorder t;
        t.answer(first, 302, "", cdn);
        // The error is set on an answer that otherwise looks like a valid redirect, so the test
        // fails if the status is looked at before the error.
        t.answers[first].error = "cancelled";
        EXPECT_EQ(failure_of([&] { c.download(t, 7, "acc", false); }), "cancelled");
        EXPECT_EQ(t.log.size(), 1u);
    }
}

TEST(FreesoundClient, WithoutCredentialsNothingIsSent) {
    // An id without a secret counts as no credentials. The check comes before the request in the
    // listing calls and in both token calls.
    const fs::Client c{"AbCdEfGhIjKlMnOpQrSt", ""};
    Recorder t;
    const std::string text = "Freesound credentials are not included in this build";
    EXPECT_EQ(failure_of([&] { c.search(t, "kick", 1, true, false); }), text);
    EXPECT_EQ(failure_of([&] { c.pack(t, 1, 1); }), text);
    EXPECT_EQ(failure_of([&] { c.authorize(t, "code"); }), text);
    EXPECT_EQ(failure_of([&] { c.refresh(t, "r"); }), text);
    EXPECT_TRUE(t.log.empty());
}

TEST(FreesoundClient, TokenAnswers) {
    const fs::Client c = client();
    const std::string url = root + "oauth2/access_token/";
    struct Case {
        std::string body, failure, access, refresh;
        uint32_t expires_in;
    };
    // Both tokens must be non-empty strings, or the login fails. The lifetime is optional: a
    // fraction, a string, a negative number, a missing field or 4294967296, one more than 32 bits
    // hold, gives 0 and the login still succeeds. A body that is not a complete JSON object is
    // refused before its fields matter.
    const Case cases[] = {
        {token_body, "", "acc1", "ref1", 86399},
        {R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600})", "", "a", "r", 3600},
        {R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600.5})", "", "a", "r", 0},
        {R"({"access_token": "a", "refresh_token": "r", "expires_in": "3600"})", "", "a", "r", 0},
        {R"({"access_token": "a", "refresh_token": "r", "expires_in": -1})", "", "a", "r", 0},
        {R"({"access_token": "a", "refresh_token": "r", "expires_in": 4294967296})", "", "a", "r", 0},
        {R"({"access_token": "a", "refresh_token": "r"})", "", "a", "r", 0},
        {R"({"access_token": "a", "expires_in": 3600})", "Freesound login returned no tokens", "", "", 0},
        {R"({"access_token": "", "refresh_token": "r"})", "Freesound login returned no tokens", "", "", 0},
        {R"({"access_token": "a", "refresh_token": 5})", "Freesound login returned no tokens", "", "", 0},
        {R"(["access_token"])", "Invalid Freesound response", "", "", 0},
        {R"({"access_token": "a")", "Invalid Freesound response", "", "", 0},
        {"", "Invalid Freesound response", "", "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        Recorder t;
        t.answer(url, 200, k.body);
        // A fresh object for each case: when authorize throws, the assignment never happens, and
        // the fields keep the empty and zero values the failing cases expect.
        fs::Tokens tokens;
        EXPECT_EQ(failure_of([&] { tokens = c.authorize(t, "code"); }), k.failure.empty() ? "(no failure)" : k.failure);
        EXPECT_EQ(tokens.access, k.access);
        EXPECT_EQ(tokens.refresh, k.refresh);
        EXPECT_EQ(tokens.expires_in, k.expires_in);
    }
    Recorder t;
    // The failure text comes from the status alone; the reason given in the body does not appear
    // in it.
    t.answer(url, 400, R"({"error": "invalid_grant"})");
    EXPECT_EQ(failure_of([&] { c.refresh(t, "used"); }), "Freesound HTTP 400");
}

// Bodies shaped like the documented sound lists: count, next, previous and
// results whose items carry the requested fields.
std::string listing(const std::string& items, const std::string& head = R"("count": 120, "next": "x")") {
    // The head is placed right after the opening brace and is followed by a comma, so it must hold
    // at least one field, or the body is no longer valid JSON.
    return "{" + head + R"(, "previous": null, "results": [)" + items + "]}";
}

TEST(FreesoundClient, ParseReadsSoundLists) {
    const std::string full =
        R"({"id": 4, "name": "Kick 01", "username": "drummer", "license": "http://creativecommons.org/publicdomain/zero/1.0/",
            "type": "wav", "filesize": 123456, "duration": 1.25,
            "previews": {"preview-hq-mp3": "https://cdn.example/previews/0/4-hq.mp3", "preview-lq-mp3": "lq"},
            "url": "https://freesound.org/people/drummer/sounds/4/", "pack": "https://freesound.org/apiv2/packs/77/"})";
    // The page, 9, comes from the argument, as the body does not state one. The pack number is cut
    // out of its address, and the preview is the high-quality MP3 although a low-quality one is
    // offered too.
    const fs::Results r = fs::Client::parse(listing(full), 9);
    EXPECT_EQ(r.count, 120u);
    EXPECT_TRUE(r.next);
    EXPECT_EQ(r.page, 9u);
    ASSERT_EQ(r.sounds.size(), 1u);
    const fs::Sound& s = r.sounds[0];
    EXPECT_EQ(s.id, 4u);
    EXPECT_EQ(s.pack, 77u);
    EXPECT_EQ(s.name, "Kick 01");
    EXPECT_EQ(s.username, "drummer");
    EXPECT_EQ(s.license, "http://creativecommons.org/publicdomain/zero/1.0/");
    EXPECT_EQ(s.type, "wav");
    EXPECT_EQ(s.preview, "https://cdn.example/previews/0/4-hq.mp3");
    EXPECT_EQ(s.url, "https://freesound.org/people/drummer/sounds/4/");
    EXPECT_EQ(s.filesize, 123456u);
    EXPECT_EQ(s.duration, 1.25);
}

TEST(FreesoundClient, ParseFieldRules) {
    struct Case {
        const char* item;
        uint32_t pack;
        uint64_t filesize;
        double duration;
    };
    // A pack may be a whole number or an address, where the digits after the first "/packs/"
    // count, so "/packs/3/x/packs/4/" gives 3. The largest pack number accepted from an address is
    // 4294967289; one more gives 0. Fractions are treated differently by field: a pack of 77.5
    // gives 0, while a filesize of 10.9 is cut to 10. A field that cannot be used falls back to 0
    // and the sound stays in the list.
    const Case cases[] = {
        {R"({"id": 1, "pack": 77})", 77, 0, 0},
        {R"({"id": 1, "pack": "https://freesound.org/apiv2/packs/77/"})", 77, 0, 0},
        {R"({"id": 1, "pack": "https://freesound.org/apiv2/packs/"})", 0, 0, 0},
        {R"({"id": 1, "pack": "https://freesound.org/apiv2/packs/x1/"})", 0, 0, 0},
        {R"({"id": 1, "pack": null})", 0, 0, 0},
        {R"({"id": 1, "pack": "https://freesound.org/apiv2/packs/4294967289/"})", 4294967289u, 0, 0},
        {R"({"id": 1, "pack": "https://freesound.org/apiv2/packs/4294967290/"})", 0, 0, 0},
        {R"({"id": 1, "pack": "/packs/12"})", 12, 0, 0},
        {R"({"id": 1, "pack": "/packs/3/x/packs/4/"})", 3, 0, 0},
        {R"({"id": 1, "pack": 77.5})", 0, 0, 0},
        {R"({"id": 1, "pack": true})", 0, 0, 0},
        {R"({"id": 1, "filesize": 999999999999})", 0, 999999999999u, 0},
        {R"({"id": 1, "filesize": 1e12})", 0, 0, 0},
        {R"({"id": 1, "filesize": -1})", 0, 0, 0},
        {R"({"id": 1, "filesize": 10.9})", 0, 10, 0},
        {R"({"id": 1, "filesize": "10"})", 0, 0, 0},
        {R"({"id": 1, "duration": "2.5"})", 0, 0, 0},
        {R"({"id": 1, "duration": 2.5})", 0, 0, 2.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.item);
        const fs::Results r = fs::Client::parse(listing(k.item), 1);
        ASSERT_EQ(r.sounds.size(), 1u);
        EXPECT_EQ(r.sounds[0].pack, k.pack);
        EXPECT_EQ(r.sounds[0].filesize, k.filesize);
        EXPECT_EQ(r.sounds[0].duration, k.duration);
        EXPECT_EQ(r.sounds[0].preview, "");
    }
}

TEST(FreesoundClient, ParseSkipsItemsWithoutId) {
    // An id has to be a whole number from 1 to 4294967295, so two of the nine items remain, in
    // their original order. Previews of the wrong type do not cost an item its place. The count
    // stays at the 120 of the head, because it is the server's total and not the number of items
    // kept.
    const fs::Results r = fs::Client::parse(
        listing(R"({"id": 12.5}, {"id": -3}, {"id": "42"}, {"name": "none"}, {"id": 0}, {"id": 4294967296},
                   "text", {"id": 8, "name": "kept", "previews": "not an object"}, {"id": 4294967295})"),
        2);
    ASSERT_EQ(r.sounds.size(), 2u);
    EXPECT_EQ(r.sounds[0].id, 8u);
    EXPECT_EQ(r.sounds[0].name, "kept");
    EXPECT_EQ(r.sounds[1].id, 4294967295u);
    EXPECT_EQ(r.count, 120u);
}

TEST(FreesoundClient, ParseCountAndNext) {
    struct Case {
        const char* head;
        uint32_t count;
        bool next;
    };
    // There is a next page only when "next" is a non-empty string; its text is not kept, just the
    // fact. A count that does not fit an unsigned 32-bit number, or is a string, reads as 0
    // without failing the listing.
    const Case cases[] = {
        {R"("count": 3, "next": "https://freesound.org/apiv2/search/?page=2")", 3, true},
        {R"("count": 3, "next": null)", 3, false},
        {R"("count": 3, "next": "")", 3, false},
        {R"("count": 3, "next": 2)", 3, false},
        {R"("count": -1)", 0, false},
        {R"("count": 4294967296)", 0, false},
        {R"("count": "3")", 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        const fs::Results r = fs::Client::parse(listing("", k.head), 1);
        EXPECT_EQ(r.count, k.count);
        EXPECT_EQ(r.next, k.next);
        EXPECT_TRUE(r.sounds.empty());
    }
}

TEST(FreesoundClient, ParseRefusesOtherBodies) {
    const std::string invalid = "Invalid Freesound response";
    const std::string no_list = "Freesound response has no sound list";
    // Puts the given number of arrays inside the outer object. With 511 of them the depth is 512,
    // which is still read; 512 arrays make 513 levels and the body is refused.
    const auto nested = [](int arrays) {
        return R"({"results": [], "deep": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    struct Case {
        std::string body, expected;
    };
    const Case cases[] = {
        {"[]", invalid},
        {"\"results\"", invalid},
        {"null", invalid},
        {"", invalid},
        {R"({"results": []} x)", invalid},
        {R"({"results": [})", invalid},
        {"{}", no_list},
        {R"({"results": {}})", no_list},
        {R"({"results": null})", no_list},
        // The object itself is the first level of nesting.
        {nested(511), "(no failure)"},
        {nested(512), invalid},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body.substr(0, 40));
        EXPECT_EQ(failure_of([&] { fs::Client::parse(k.body, 1); }), k.expected);
    }
}

TEST(FreesoundCredentials, ReadOnlyWellFormedFiles) {
    const auto dir = vl::test::temp_dir("freesound_credentials");
    const std::string id = "AbCdEfGhIjKlMnOpQrSt";
    const std::string secret = "0123456789abcdefghijABCDEFGHIJ0123456789";
    const std::string good = R"({"client_id": ")" + id + R"(", "client_secret": ")" + secret + R"("})";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Trailing spaces are valid JSON, so in the padded cases the size alone decides: 4096 bytes
    // pass, 4097 do not. The id must have 20 characters and the secret 40. The dash case keeps the
    // length at 40, and the non-ASCII id is 18 letters plus one letter that takes two bytes in
    // UTF-8, 20 bytes in all, so both are refused for their characters and not their length.
    const Case cases[] = {
        {"good", good, true},
        {"good at the size limit", good + std::string(4096 - good.size(), ' '), true},
        {"one byte over the limit", good + std::string(4097 - good.size(), ' '), false},
        {"much larger", good + std::string(100000, ' '), false},
        {"truncated", good.substr(0, good.size() - 3), false},
        {"empty", "", false},
        {"garbage", "\x89PNG\r\n\x1a\n\x00\x01garbage", false},
        {"array", "[" + good + "]", false},
        {"id too short", R"({"client_id": "AbCdEfGhIjKlMnOpQrS", "client_secret": ")" + secret + R"("})", false},
        {"secret too long", R"({"client_id": ")" + id + R"(", "client_secret": ")" + secret + R"(X"})", false},
        {"secret with a dash", R"({"client_id": ")" + id + R"(", "client_secret": ")" + secret.substr(1) + R"(-"})",
         false},
        {"id not ASCII", R"({"client_id": "AbCdEfGhIjKlMnOpQr\u00e9", "client_secret": ")" + secret + R"("})", false},
        {"secret missing", R"({"client_id": ")" + id + R"("})", false},
        {"id a number", R"({"client_id": 12345678901234567890, "client_secret": ")" + secret + R"("})", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto file = dir / "freesound-credentials.json";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before load_credentials reads it. Truncation removes the longer text of an earlier
        // case, and binary mode keeps the byte counts exact.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << k.text;
        const fs::Credentials c = fs::load_credentials(file);
        // A refused file leaves both fields empty, even when one of them was well formed, as in
        // the case without a secret.
        EXPECT_EQ(c.client_id, k.accepted ? id : "");
        EXPECT_EQ(c.client_secret, k.accepted ? secret : "");
    }
    const fs::Credentials missing = fs::load_credentials(dir / "absent.json");
    EXPECT_TRUE(missing.client_id.empty() && missing.client_secret.empty());
    // A folder in the file's place reads as no credentials too.
    const fs::Credentials folder = fs::load_credentials(dir);
    EXPECT_TRUE(folder.client_id.empty() && folder.client_secret.empty());
    std::filesystem::remove_all(dir);
}

TEST(FreesoundCredentials, EmptyCredentialsRefuseBeforeAnyRequest) {
    const auto dir = vl::test::temp_dir("freesound_credentials_empty");
    // The object is never closed, so loading yields empty credentials without an exception. The
    // client built from them is what reports the problem, at its first call and before any
    // request.
    std::ofstream(dir / "freesound-credentials.json") << "{\"client_id\": \"x\"";
    const fs::Credentials loaded = fs::load_credentials(dir / "freesound-credentials.json");
    const fs::Client c{loaded.client_id, loaded.client_secret};
    Recorder t;
    EXPECT_EQ(failure_of([&] { c.search(t, "kick", 1, true, false); }),
              "Freesound credentials are not included in this build");
    EXPECT_TRUE(t.log.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
