// The Freesound client over the real WinHTTP transport against a local
// Freesound stand-in (tests/freesound/freesound_server.py), under Wine. The
// rewriting transport maps the API root and the download host to the stand-in
// and checks every request's Authorization as the client made it.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "freesound/freesound_client.hpp"
#include "support/closed_proxy_win.hpp"
#include "support/http_server_launcher_win.hpp"
#include "support/test_support.hpp"
#include "support/rewriting_transport.hpp"
#include "freesound/keep_authorised_unredirected.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = vl::freesound;
using vl::test::failure_of;

const std::string download_host = "https://downloads.freesound.test/";

using vl::test::KeepAuthorisedUnredirected;

class FreesoundOverWinHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vl::test::under_wine()) return;
        vl::test::use_closed_default_proxy();
        port_ = vl::test::launch_http_server(vl::test::source_dir() / "tests" / "freesound" / "freesound_server.py",
                                             {}, "freesound", port_file_);
    }
    static void TearDownTestSuite() {
        if (port_) {
            oc::TransportRequest r;
            r.url = local("/shutdown");
            oc::WinHttpTransport().get(r);
            port_ = 0;
        }
        std::error_code ec;
        std::filesystem::remove(port_file_, ec);
    }
    void SetUp() override {
        if (!vl::test::under_wine()) GTEST_SKIP() << "the local server is launched through Wine";
        ASSERT_NE(port_, 0) << "the Freesound stand-in did not start";
    }
    static std::string local(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    oc::WinHttpTransport real_;
    KeepAuthorisedUnredirected unredirected_{real_};
    vl::test::RewritingTransport transport_{
        unredirected_, {{fs::api_root(), local("/apiv2/")}, {download_host, local("/dl/")}}};
    const fs::Client client_{"VlTestClientId000001", "VlTestClientSecret0000000000000000000001"};

    static inline int port_ = 0;
    static inline std::string port_file_;
};

TEST_F(FreesoundOverWinHttp, LoginAndRotatedRefreshTokens) {
    const fs::Tokens first = client_.authorize(transport_, "good code+1");
    EXPECT_FALSE(first.access.empty());
    EXPECT_FALSE(first.refresh.empty());
    EXPECT_EQ(first.expires_in, 86399u);

    const fs::Tokens second = client_.refresh(transport_, first.refresh);
    EXPECT_NE(second.access, first.access);
    EXPECT_NE(second.refresh, first.refresh);
    // The service retires a refresh token once used.
    EXPECT_EQ(failure_of([&] { client_.refresh(transport_, first.refresh); }), "Freesound HTTP 400");
    EXPECT_EQ(failure_of([&] { client_.authorize(transport_, "no refresh"); }), "Freesound login returned no tokens");
    EXPECT_EQ(client_.authorize(transport_, "half second").expires_in, 0u);
    EXPECT_EQ(failure_of([&] { client_.authorize(transport_, "wrong"); }), "Freesound HTTP 400");

    for (const auto& logged : transport_.log()) {
        EXPECT_EQ(logged.method, "POST");
        EXPECT_EQ(logged.url, "https://freesound.org/apiv2/oauth2/access_token/");
        EXPECT_EQ(logged.authorization, "");
    }
    EXPECT_EQ(transport_.log().size(), 6u);
}

TEST_F(FreesoundOverWinHttp, ListingsAndTheirFailures) {
    const fs::Results found = client_.search(transport_, "kick", 0, true, false);
    EXPECT_EQ(found.count, 31u);
    EXPECT_TRUE(found.next);
    EXPECT_EQ(found.page, 0u);
    ASSERT_EQ(found.sounds.size(), 2u);
    EXPECT_EQ(found.sounds[0].id, 7u);
    EXPECT_EQ(found.sounds[0].pack, 77u);
    EXPECT_EQ(found.sounds[0].preview, "https://cdn.freesound.test/previews/7-hq.mp3");
    EXPECT_EQ(found.sounds[1].pack, 0u);

    const fs::Results pack = client_.pack(transport_, 77, 1);
    ASSERT_EQ(pack.sounds.size(), 1u);
    EXPECT_EQ(pack.sounds[0].pack, 77u);
    EXPECT_FALSE(pack.next);

    EXPECT_EQ(failure_of([&] { client_.search(transport_, "expired", 1, false, false); }),
              "Freesound: credentials or login expired (401)");
    EXPECT_EQ(failure_of([&] { client_.search(transport_, "throttled", 1, false, false); }),
              "Freesound request limit reached. Please wait before retrying.");
    EXPECT_EQ(failure_of([&] { client_.pack(transport_, 404, 1); }), "Freesound HTTP 404");

    const auto log = transport_.log();
    ASSERT_EQ(log.size(), 5u);
    for (const auto& logged : log) {
        EXPECT_EQ(logged.method, "GET");
        EXPECT_EQ(logged.authorization, "Token VlTestClientSecret0000000000000000000001");
        EXPECT_EQ(logged.url.rfind("https://freesound.org/apiv2/", 0), 0u) << logged.url;
    }
}

TEST_F(FreesoundOverWinHttp, OriginalsFromTheDownloadHost) {
    const std::string wav = client_.download(transport_, 7, "access-token", false);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    auto log = transport_.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].url, "https://freesound.org/apiv2/sounds/7/download/");
    EXPECT_EQ(log[0].authorization, "Bearer access-token");
    EXPECT_EQ(log[1].url, download_host + "originals/7.wav");
    EXPECT_EQ(log[1].authorization, "");

    EXPECT_EQ(failure_of([&] { client_.download(transport_, 13, "access-token", false); }),
              "Freesound returned an insecure download redirect");
    EXPECT_EQ(failure_of([&] { client_.download(transport_, 66, "access-token", false); }),
              "response exceeds the configured limit");
    EXPECT_EQ(failure_of([&] { client_.download(transport_, 8, "access-token", false); }),
              "HTTP response ended early");
    log = transport_.log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[2].url, "https://freesound.org/apiv2/sounds/13/download/");  // no second request for it
    EXPECT_EQ(log[4].url, download_host + "originals/66.wav");
    EXPECT_EQ(log[6].url, download_host + "originals/8.wav");
}

}  // namespace
