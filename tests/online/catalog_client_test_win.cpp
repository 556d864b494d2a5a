// The catalog client over the real WinHTTP transport against a local catalog
// server (tests/online/catalog_server.py), and the cache's replacing rename
// against a file held open, both under Wine.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "online/online_catalog_cache.hpp"
#include "online/online_catalog_client.hpp"
#include "support/closed_proxy_win.hpp"
#include "support/http_server_launcher_win.hpp"
#include "support/rewriting_transport.hpp"
#include "support/test_support.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = std::filesystem;

// One server process serves the whole suite. SetUpTestSuite launches it and keeps its port in a
// static member, local() builds each address from that port, and TearDownTestSuite asks the server
// to stop. A port of 0 means that no server is running, which SetUp turns into a failure under
// Wine and which teardown reads as nothing to shut down.
class CatalogServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vl::test::under_wine()) return;
        vl::test::use_closed_default_proxy();
        port_ = vl::test::launch_http_server(vl::test::source_dir() / "tests" / "online" / "catalog_server.py",
                                             {(vl::test::data_dir() / "online").generic_string()}, "online", port_file_);
    }

    static void TearDownTestSuite() {
        // The server is ended by a request to its own /shutdown path, so this only makes sense
        // with a known port. The reply is ignored.
        if (port_) {
            oc::TransportRequest r;
            r.url = local("/shutdown");
            oc::WinHttpTransport().get(r);
        }
        // The error_code overload keeps a missing file or an empty path, as after a skipped suite,
        // from throwing out of the teardown.
        std::error_code ec;
        fs::remove(port_file_, ec);
    }

    // The skip returns from SetUp at once, so the port check is reached only under Wine. A fatal
    // failure here also keeps the test body from running.
    void SetUp() override {
        if (!vl::test::under_wine()) GTEST_SKIP() << "the local server is launched through Wine";
        ASSERT_NE(port_, 0) << "the catalog server did not start";
    }

    static std::string local(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static inline int port_ = 0;
    static inline std::string port_file_;
};

TEST_F(CatalogServer, ModlandThroughItsFixedRoot) {
    oc::WinHttpTransport real;
    // The client still asks for its fixed index URL; the wrapper sends that one request to the
    // local server. The log further down holds the URL as the client asked for it, not the local
    // one.
    vl::test::RewritingTransport transport(real, {{oc::modland_index_url(), local("/allmods.zip")}});
    oc::CatalogClient client({"modland", "Modland", "modland", std::string(oc::modland_pub_root), true, {}});
    oc::CatalogLoadMetadata metadata;
    std::string error;
    ASSERT_TRUE(client.load(transport, metadata, error, "", "")) << error;
    EXPECT_EQ(client.modland->records.size(), 13u);
    EXPECT_EQ(metadata.etag, "\"v1\"");
    EXPECT_EQ(metadata.last_modified, "Tue, 15 Dec 2026 09:00:00 GMT");

    oc::CatalogLoadMetadata again;
    // Sending back the ETag of the first load makes this a conditional request. An unchanged
    // catalog returns false with not_modified set and an empty error, so a false return alone does
    // not mean failure. The 13 records of the first load must survive.
    EXPECT_FALSE(client.load(transport, again, error, "\"v1\"", ""));
    EXPECT_TRUE(again.not_modified);
    EXPECT_EQ(error, "");
    EXPECT_EQ(client.modland->records.size(), 13u);
    // Taken before the unmapped request below, so exactly the two index loads are in it.
    const auto log = transport.log();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& l : log) {
        EXPECT_EQ(l.method, "GET");
        EXPECT_EQ(l.url, oc::modland_index_url());
        EXPECT_EQ(l.authorization, "");
    }

    // A root nobody mapped meets the closed proxy and fails without delay.
    const auto start = std::chrono::steady_clock::now();
    oc::TransportRequest away;
    away.url = "https://unmapped.invalid/x.mod";
    EXPECT_NE(transport.get(away).error, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(CatalogServer, ManifestDownloads) {
    oc::WinHttpTransport transport;
    oc::CatalogClient client({"m", "Mine", "manifest", local("/catalogs/list.json"), true, {}});
    std::string error;
    ASSERT_TRUE(client.load(transport, error)) << error;
    ASSERT_EQ(client.manifest->entries.size(), 2u);
    // Both entries are copied out of the manifest. The first is the one whose body the server cuts
    // short, the second downloads whole.
    const oc::Entry cut = client.manifest->entries[0], tune = client.manifest->entries[1];
    ASSERT_EQ(tune.id, "t");

    const oc::DownloadResult good = client.download(transport, tune);
    EXPECT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.format, "XM");
    EXPECT_EQ(good.bytes.size(), 2000u);
    // The ".." segment stays in the reported URL; it is not folded into /mods/tune.xm.
    EXPECT_EQ(good.url, local("/catalogs/../mods/tune.xm"));

    struct Case {
        const char* url;
        bool ok;
        std::string error;
    };
    for (const Case& c : {Case{"/missing", false, "HTTP 404"}, Case{"/moved", true, ""},
                          Case{"/big", false, "response exceeds the configured limit"}}) {
        SCOPED_TRACE(c.url);
        // Only the URL changes from the entry that just downloaded well, so a different outcome
        // comes from the server's answer alone.
        oc::Entry e = tune;
        e.url = c.url;
        const oc::DownloadResult got = client.download(transport, e);
        EXPECT_EQ(got.ok, c.ok);
        EXPECT_EQ(got.error, c.error);
    }

    // A body cut short of its length fails, and so nothing reaches the cache.
    const fs::path cache = vl::test::temp_dir("catalog-cut");
    const oc::DownloadResult short_body = client.download(transport, cut);
    EXPECT_FALSE(short_body.ok);
    EXPECT_EQ(short_body.error, "HTTP response ended early");
    fs::path cached;
    // The failed result is handed to the cache on purpose: the save must refuse it and leave the
    // folder empty, without even a partial file.
    EXPECT_FALSE(oc::save_cached_download(cache, client.source, cut, short_body, cached, error));
    EXPECT_TRUE(fs::is_empty(cache));
    fs::remove_all(cache);
}

TEST_F(CatalogServer, DirectoryListingOfPythonsServer) {
    oc::WinHttpTransport transport;
    oc::CatalogClient client({"d", "Folder", "directory", local("/mods"), true, {}});
    std::string error;
    // The folder without its slash answers with a redirect WinHTTP follows.
    ASSERT_TRUE(client.load(transport, error)) << error;
    const oc::BrowseResult root = client.browse(transport, "");
    ASSERT_TRUE(root.complete);
    EXPECT_EQ(root.folders, std::vector<std::string>{"sub dir"});
    ASSERT_EQ(root.files.size(), 2u);
    const oc::DownloadResult got = client.download(transport, root.files[0]);
    EXPECT_TRUE(got.ok) << got.error;
    // The URL has a slash after "mods" although the source was configured without one, and the
    // space in the file name is sent as %20.
    EXPECT_EQ(got.url, local("/mods/other%20song.mod"));
}

TEST(CatalogCacheOnWindows, ATargetHeldWithoutDeleteSharingStaysWhole) {
    if (!vl::test::under_wine()) GTEST_SKIP() << "checked under Wine";
    const fs::path dir = vl::test::temp_dir("catalog-held");
    const fs::path target = dir / "tune.xm";
    std::string error;
    ASSERT_TRUE(oc::atomic_write_bytes(target, "original", error)) << error;
    // FILE_SHARE_DELETE is left out of the sharing flags. Windows then refuses to replace or
    // delete the file by name while this handle is open, which makes the final rename of the write
    // fail.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(oc::atomic_write_bytes(target, "replacement", error));
    EXPECT_EQ(error, "cannot publish the downloaded file");
    // Closed before the cleanup, since remove_all could not delete the file while it is held this
    // way.
    CloseHandle(held);
    std::string bytes;
    ASSERT_TRUE(oc::detail::read_bytes(target, bytes, error));
    EXPECT_EQ(bytes, "original");
    // Each regular file adds 1, so a total of 1 means the failed write left nothing beside the
    // target.
    std::size_t files = 0;
    for (const auto& f : fs::directory_iterator(dir)) files += f.is_regular_file();
    EXPECT_EQ(files, 1u);
    fs::remove_all(dir);
}

}  // namespace
