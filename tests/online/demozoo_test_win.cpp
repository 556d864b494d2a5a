// The Demozoo client, the release downloads and the catalog worker over the
// real WinHTTP transport against the local catalog server
// (tests/online/catalog_server.py), under Wine.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>

#include "demozoo_test_support.hpp"
#include "online/demozoo_catalog.hpp"
#include "online/demozoo_client.hpp"
#include "online/online_catalog_worker.hpp"
#include "support/closed_proxy_win.hpp"
#include "support/http_server_launcher_win.hpp"
#include "support/rewriting_transport.hpp"
#include "util/sha256.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vl::test::demozoo_api;
using vl::test::demozoo_fixture;

// Runs the Demozoo client, the release downloads and the catalog worker over WinHTTP against a
// catalog server on this machine. This fixture launches one server per derived suite, keeps its
// port in a static member and asks it to shut down at the end. For the Demozoo tests a rewriting
// transport sends public addresses to that server, so the code under test still works with the
// public ones. The worker test uses local addresses directly and gathers results from a callback.
// Outside Wine no server is started and the tests are skipped.
class LocalServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vl::test::under_wine()) return;
        vl::test::use_closed_default_proxy();
        port_ = vl::test::launch_http_server(vl::test::source_dir() / "tests" / "online" / "catalog_server.py",
                                             {(vl::test::data_dir() / "online").generic_string()}, "online", port_file_);
    }
    static void TearDownTestSuite() {
        stop_server();
        // The overload with an error code keeps a missing port file from throwing during teardown.
        std::error_code ec;
        fs::remove(port_file_, ec);
    }
    static void stop_server() {
        // Port 0 means no server is running, so a second call does nothing. The worker test relies
        // on this, as it stops the server itself before the suite's teardown does.
        if (!port_) return;
        oc::TransportRequest r;
        r.url = local("/shutdown");
        oc::WinHttpTransport().get(r);
        port_ = 0;
    }
    // A skip or a failed assertion here keeps the test body from running, so no test builds an
    // address with port 0.
    void SetUp() override {
        if (!vl::test::under_wine()) GTEST_SKIP() << "the local server is launched through Wine";
        ASSERT_NE(port_, 0) << "the catalog server did not start";
    }
    // The port is read at the time of the call, so an address has to be built after the launch and
    // before the server is stopped.
    static std::string local(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static inline int port_ = 0;
    static inline std::string port_file_;
};

class DemozooOverWinHttp : public LocalServer {};

TEST_F(DemozooOverWinHttp, ClientKeyOnlyToTheApiRoot) {
    oc::WinHttpTransport real;
    vl::test::RewritingTransport transport(real, {{std::string(oc::demozoo_api_root), local("/api/v1/")}});
    // The gate's sleeps move this clock forward, so the spacing between requests costs no real
    // time. The gate's functions point back to this object, which therefore has to outlive their
    // use.
    vl::test::VirtualTime time;
    dz::RequestGate gate;
    time.install(gate);
    dz::ResponseCache cache;
    dz::Client client{transport, gate, &cache};
    const std::string key = "wine-test-key";
    std::string error;

    ASSERT_TRUE(client.check_key(key, error, nullptr)) << error;
    dz::Page page;
    ASSERT_TRUE(client.music("", 0, key, page, error, nullptr)) << error;
    ASSERT_EQ(page.productions.size(), 1u);
    EXPECT_EQ(page.productions[0].entry.title, "Tune");
    EXPECT_EQ(page.next, demozoo_api("productions/?page=2&supertype=music"));
    dz::Production production;
    ASSERT_TRUE(client.detail(42, key, production, error, nullptr)) << error;
    EXPECT_EQ(production.entry.title, "Full Tune");
    EXPECT_EQ(production.links.size(), 2u);
    // The repeated list comes from the cache.
    ASSERT_TRUE(client.music("", 0, key, page, error, nullptr)) << error;
    // The key check, the first list and the detail make three requests; a fourth would mean that
    // the repeated list went out again.
    EXPECT_EQ(transport.log().size(), 3u);

    struct Case {
        std::string path, error;
        std::chrono::nanoseconds spacing;
    };
    // The limited reply holds the next request back for 30 seconds, while the other three, the
    // zero-retry one among them, leave the usual one second.
    for (const Case& c : {Case{"limited/", "Demozoo rate limit; retry later", 30s},
                          Case{"zero-retry/", "Demozoo rate limit; retry later", 1s},
                          Case{"denied/", "Demozoo authorization rejected", 1s},
                          Case{"missing/", "Demozoo API request failed (HTTP 404)", 1s}}) {
        SCOPED_TRACE(c.path);
        const oc::TransportResponse r = client.request(demozoo_api(c.path), key, nullptr);
        EXPECT_EQ(r.error, c.error);
        // Exact equality works because the virtual clock stands still between the response and
        // this line.
        EXPECT_EQ(gate.next_allowed - time.now(), c.spacing);
    }
    for (const auto& l : transport.log()) {
        // The log holds addresses as the client asked for them, before rewriting, so this checks
        // that the key went to the API root and nowhere else.
        EXPECT_EQ(l.url.rfind(std::string(oc::demozoo_api_root), 0), 0u) << l.url;
        EXPECT_EQ(l.authorization, "Api-Key " + key);
        EXPECT_EQ(l.method, "GET");
    }

    // A refused connection names its WinHTTP code.
    vl::test::RewritingTransport closed(real, {{std::string(oc::demozoo_api_root), "http://127.0.0.1:9/api/v1/"}});
    // This client has no cache, so the answer has to come from the refused connection.
    dz::Client unreachable{closed, gate, nullptr};
    EXPECT_EQ(unreachable.request(demozoo_api("auth_test/"), key, nullptr).error,
              "Demozoo network request failed (WinHTTP " + std::to_string(ERROR_WINHTTP_CANNOT_CONNECT) + ")");
}

TEST_F(DemozooOverWinHttp, ReleaseDownloads) {
    oc::WinHttpTransport real;
    // The first rule catches scene.org downloads after download_link has turned the view address
    // into a get address: /view/tune.xm is requested as /get/tune.xm and reaches the server as
    // /release/tune.xm.
    vl::test::RewritingTransport transport(
        real, {{std::string(oc::scene_archive_get_root), local("/release/")}, {"http://host.invalid/", local("/release/")}});
    // The entry has one link and its url equals that link, which marks it as the selected one.
    const auto entry = [](const std::string& url) {
        oc::Entry e;
        e.id = "42";
        e.file_name = "Full Tune";
        e.links = {{"SceneOrgFile", "https://files.scene.org/view/" + url}};
        e.url = e.links[0].url;
        return e;
    };
    const oc::DownloadResult xm = dz::download_link(transport, entry("tune.xm"), nullptr);
    ASSERT_TRUE(xm.ok) << xm.error;
    EXPECT_EQ(xm.format, "XM");
    EXPECT_EQ(xm.bytes, demozoo_fixture("tune.xm"));
    EXPECT_EQ(xm.url, "https://files.scene.org/get/tune.xm");
    const oc::DownloadResult zip = dz::download_link(transport, entry("subfolder.zip"), nullptr);
    ASSERT_TRUE(zip.ok) << zip.error;
    EXPECT_EQ(zip.format, "ZIP");

    struct Case {
        std::string file, error;
    };
    for (const Case& c : {Case{"page.html", "Link returned a web page, not a module"},
                          Case{"text_only.zip", "ZIP contains no supported modules"},
                          Case{"dotdot.zip", "ZIP contains no supported modules"},
                          Case{"pk3", oc::check_download_bytes("PK\x03", "Full Tune", 0, 67108864).error},
                          Case{"cut.xm", "Could not download selected Demozoo link"},
                          Case{"absent.xm", "Could not download selected Demozoo link"}}) {
        SCOPED_TRACE(c.file);
        const oc::DownloadResult got = dz::download_link(transport, entry(c.file), nullptr);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, c.error);
    }

    // A cancel raised once the whole body is in still cancels.
    class CancelAfter : public oc::Transport {
    public:
        oc::Transport& inner;
        std::atomic<bool>& flag;
        CancelAfter(oc::Transport& i, std::atomic<bool>& f) : inner(i), flag(f) {}
        // The flag is raised after the inner transport has returned, so the transport cannot
        // notice it. The cancel is seen only if download_link looks at the flag again once the
        // body is in.
        oc::TransportResponse get(const oc::TransportRequest& request) override {
            oc::TransportResponse r = inner.get(request);
            EXPECT_EQ(r.status, 200);
            flag = true;
            return r;
        }
    };
    std::atomic<bool> cancel{false};
    CancelAfter late(transport, cancel);
    // The same file downloaded successfully above, so the flag is the one reason for this error.
    EXPECT_EQ(dz::download_link(late, entry("tune.xm"), &cancel).error, "cancelled");
}

// A suite of its own gets its own server, so stopping it halfway through does not disturb the
// Demozoo tests.
class WorkerOverWinHttp : public LocalServer {};

// Tells when a trickled download has reached the real transport.
class Signalling : public oc::Transport {
public:
    std::promise<void> entered;
    oc::TransportResponse get(const oc::TransportRequest& request) override {
        // The exchange lets the first trickled request through to set_value and no later one,
        // since setting a promise twice throws.
        if (request.url.find("/trickle/") != std::string::npos && !signalled_.exchange(true)) entered.set_value();
        return real_.get(request);
    }

private:
    std::atomic<bool> signalled_{false};
    oc::WinHttpTransport real_;
};

TEST_F(WorkerOverWinHttp, ManifestSourceLoadBrowseSearchDownloadAndShutdown) {
    const fs::path root = vl::test::temp_dir("worker-wine");
    const oc::WorkerStorage storage{root / "cache", root / "downloads"};
    std::mutex m;
    std::condition_variable cv;
    std::vector<oc::WorkerResult> results;
    const auto collect = [&](oc::WorkerResult r) {
        // Results arrive from the worker while the test waits, so the list is changed under the
        // lock.
        std::lock_guard<std::mutex> lock(m);
        results.push_back(std::move(r));
        cv.notify_all();
    };
    // Waits up to 60 seconds for the nth result, counted from 1 across all three workers: 1 to 4
    // come from the first, 5 and 6 from the second and 7 from the last. It returns a copy, because
    // a later push_back may move the elements. If the result never came, at() throws instead of
    // reading past the end.
    const auto result = [&](std::size_t n) {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return results.size() >= n; }));
        return results.at(n - 1);
    };
    const oc::SourceConfig source{"local", "Local", "manifest", local("/catalogs/list.json"), true, {}};
    {
        // The inner scope destroys this worker before the next one starts, which keeps the result
        // numbers in order.
        oc::CatalogWorker worker(std::make_unique<oc::WinHttpTransport>(), collect, storage, {});
        worker.load(source);
        ASSERT_TRUE(result(1).ok) << result(1).error;
        EXPECT_FALSE(result(1).from_cache);
        worker.browse("songs");
        const oc::BrowseResult listing = result(2).browse;
        ASSERT_EQ(listing.files.size(), 2u);
        worker.search({oc::SearchField::title, "tune"});
        ASSERT_EQ(result(3).search.entries.size(), 1u);
        const oc::Entry tune = result(3).search.entries[0];
        worker.download(tune);
        const oc::WorkerResult got = result(4);
        ASSERT_TRUE(got.ok) << got.error;
        // The finished result carries no bytes; the content is read from the file at
        // open_copy_path.
        EXPECT_TRUE(got.download.bytes.empty());
        oc::TransportRequest digest;
        digest.url = local("/sha256/mods/tune.xm");
        const oc::TransportResponse expected = oc::WinHttpTransport().get(digest);
        ASSERT_EQ(expected.status, 200);
        const auto copy = vl::test::read_file(got.open_copy_path);
        EXPECT_EQ(vl::addons::hex(vl::addons::sha256(copy.data(), copy.size())), expected.body);
    }

    // Shutdown while the server trickles a download ends the request.
    {
        auto signalling = std::make_unique<Signalling>();
        // The future is taken before the transport moves into the worker, because the local
        // pointer is null afterwards.
        std::future<void> entered = signalling->entered.get_future();
        oc::CatalogWorker worker(std::move(signalling), collect, storage, {});
        worker.load(source);
        ASSERT_TRUE(result(5).ok);
        oc::Entry slow;
        slow.id = "slow";
        slow.path = "songs/slow.xm";
        slow.file_name = "slow.xm";
        slow.url = local("/trickle/slow.xm");
        worker.download(slow);
        // Without this wait the shutdown could come before the request had started, and the test
        // would not show that a running download is cut short.
        ASSERT_EQ(entered.wait_for(30s), std::future_status::ready);
        const auto before = std::chrono::steady_clock::now();
        worker.shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
        EXPECT_EQ(result(6).error, "cancelled");
    }

    // The server gone, a load serves the cached index.
    stop_server();
    oc::CatalogWorker worker(std::make_unique<oc::WinHttpTransport>(), collect, storage, {});
    worker.load(source);
    EXPECT_TRUE(result(7).ok) << result(7).error;
    EXPECT_TRUE(result(7).from_cache);
    // The worker is shut down before its cache and download folders are removed.
    worker.shutdown();
    fs::remove_all(root);
}

}  // namespace
