// The catalog worker driven directly: the job rules, the catalog road over a
// scripted transport and real cache folders, and the Demozoo road on
// Demozoo-shaped JSON with the process gate on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "demozoo_test_support.hpp"
#include "online/online_catalog_cache.hpp"
#include "online/online_catalog_worker.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vl::test::demozoo_api;
using vl::test::demozoo_fixture;

const std::string manifest_url = "https://catalog.invalid/list.json";
// catalog_entry() builds its URLs from the file name, so these two must stay in step with it for
// the scripted answers to be found.
const std::string tune_url = "https://catalog.invalid/mods/tune.xm";
const std::string other_url = "https://catalog.invalid/mods/other.xm";

// Answers by URL; a URL can be made to hold its request until the request's
// cancel flag goes up, or to throw.
class WorkerTransport : public oc::Transport {
public:
    // One request as it reached get(). has_cancel records only that a cancel flag was passed, not
    // whether it was raised.
    struct Logged {
        std::string url, authorization;
        bool has_cancel;
    };
    // Replaces an earlier answer for the same URL. It does not lift a hold or a thrower, which
    // get() looks at first.
    void answer(const std::string& url, int status, std::string body, std::string etag = "") {
        std::lock_guard<std::mutex> lock(mutex_);
        oc::TransportResponse r;
        r.status = status;
        r.body = std::move(body);
        r.etag = std::move(etag);
        answers_[url] = r;
    }
    void fail(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        oc::TransportResponse r;
        r.error = "Could not connect (WinHTTP 12029)";
        r.system_error = 12029;
        answers_[url] = r;
    }
    // There is no release: once set, the hold applies to each later request for this URL as long
    // as the transport lives. JobRules relies on that when it downloads the same file again before
    // shutdown.
    void hold_until_cancelled(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.insert(url);
    }
    void throw_on(const std::string& url, std::function<void()> thrower) {
        std::lock_guard<std::mutex> lock(mutex_);
        throwers_[url] = std::move(thrower);
    }
    // Counts requests since this transport was created, not since the last call. Since get() logs
    // before it answers, a return without failure means that the nth request has reached the
    // transport and, if its URL is held, stays in hand until cancelled.
    void wait_for_requests(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 30s, [&] { return log_.size() >= n; }));
    }
    // Returns a copy, so a test can walk through it while the worker thread goes on appending.
    std::vector<Logged> log() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    std::vector<std::string> urls() const {
        // Takes no lock itself, because log() does and the mutex is not recursive.
        std::vector<std::string> out;
        for (const Logged& l : log()) out.push_back(l.url);
        return out;
    }

    oc::TransportResponse get(const oc::TransportRequest& request) override {
        std::function<void()> thrower;
        bool held = false;
        {
            // The lock covers only the logging and the choice of what to do. Keeping it during a
            // hold or a thrower would block the test thread in wait_for_requests() or log(), and a
            // held request could then never be cancelled.
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back({request.url, request.authorization, request.cancel != nullptr});
            changed_.notify_all();
            held = held_.count(request.url) > 0;
            if (throwers_.count(request.url)) thrower = throwers_[request.url];
        }
        // The exception leaves get() on the thread that made the request, as one from a real
        // transport would, so it is the worker's own handling that gets tested.
        if (thrower) thrower();
        if (held) {
            // Held until cancelled; a request nothing cancels within a minute says so.
            oc::TransportResponse r;
            r.error = "cancelled";
            // The limit turns a lost cancel into an error text instead of a thread that never
            // ends. It is longer than the 30 seconds a test waits for results, so the test reports
            // its failure first.
            const auto until = std::chrono::steady_clock::now() + 60s;
            // A request without a cancel flag counts as not cancelled and runs into the limit.
            while (!(request.cancel && request.cancel->load())) {
                if (std::chrono::steady_clock::now() > until) {
                    r.error = "never cancelled";
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            return r;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = answers_.find(request.url);
        if (it != answers_.end()) return it->second;
        // A URL nobody scripted fails like a broken connection, with an error and no status set.
        // The browse for author 4294967295 uses this to see its request sent without needing a
        // fixture.
        oc::TransportResponse none;
        none.error = "no scripted answer";
        return none;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, oc::TransportResponse> answers_;
    std::set<std::string> held_;
    std::map<std::string, std::function<void()>> throwers_;
    std::vector<Logged> log_;
};

// Collects what the worker delivers, in order of delivery. add() runs on the worker's thread while
// the test thread sleeps in wait().
class Results {
public:
    void add(oc::WorkerResult r) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(std::move(r));
        changed_.notify_all();
    }
    // The first `n` results, waiting for them.
    std::vector<oc::WorkerResult> wait(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a timeout the list comes back shorter than n.
        EXPECT_TRUE(changed_.wait_for(lock, 30s, [&] { return results_.size() >= n; })) << "waited for " << n;
        // Returns what has arrived by now, which can be more than n, so tests pick results by
        // position.
        return results_;
    }
    // n counts from 1 over the whole test, across workers too. After a timeout at() throws instead
    // of reading past the end.
    oc::WorkerResult last(std::size_t n) { return wait(n).at(n - 1); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<oc::WorkerResult> results_;
};

// The first field is the source's id, which also names its folder under the cache and the
// downloads; CatalogDownloads looks for "mine" there.
const oc::SourceConfig manifest_source{"mine", "Mine", "manifest", manifest_url, true, {}};
const oc::SourceConfig demozoo_source{"demozoo", "Demozoo", "demozoo", std::string(oc::demozoo_api_root), true, {}};

class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        // The gate belongs to the process and outlives the test, so its clock and sleep are saved
        // before the virtual ones replace them. Resetting next_allowed keeps a waiting time left
        // by an earlier test from delaying this one.
        dz::RequestGate& gate = dz::provider_gate();
        saved_clock_ = gate.clock;
        saved_sleep_ = gate.sleep;
        time_.install(gate);
        gate.next_allowed = dz::Clock::time_point::min();
    }
    void TearDown() override {
        // The worker goes first: its thread may still use the gate, results_ and the files in
        // folder_, which are put back or deleted after this.
        worker_.reset();
        dz::RequestGate& gate = dz::provider_gate();
        gate.clock = saved_clock_;
        gate.sleep = saved_sleep_;
        gate.next_allowed = dz::Clock::time_point::min();
        // folder_ stays empty in tests that never asked for folders, and then there is nothing to
        // delete.
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // folder_ remembers a single directory for TearDown to remove, so a test calls this at most
    // once.
    oc::WorkerStorage folders() {
        folder_ = vl::test::temp_dir("catalog-worker");
        return {folder_ / "cache", folder_ / "downloads"};
    }

    // Empty storage makes a worker that writes no files and leaves downloaded bytes in the result.
    // The new transport knows no answers, so the serve functions have to be called after start(),
    // again for each new worker.
    oc::CatalogWorker& start(oc::WorkerStorage storage = {}, oc::KeyProvider keys = {}) {
        auto owned = std::make_unique<WorkerTransport>();
        // The worker owns the transport and this pointer only looks at it, so it must not be used
        // between worker_.reset() and the next start().
        transport_ = owned.get();
        // Results of successive workers land in the same results_, so positions run on, whereas
        // job ids begin at 1 again with each worker.
        worker_ = std::make_unique<oc::CatalogWorker>(
            std::move(owned), [this](oc::WorkerResult r) { results_.add(std::move(r)); }, std::move(storage),
            std::move(keys));
        return *worker_;
    }

    void serve_catalog() {
        transport_->answer(manifest_url, 200, demozoo_fixture("manifest.json"), "\"m1\"");
        transport_->answer(tune_url, 200, demozoo_fixture("tune.xm"));
        transport_->answer(other_url, 200, demozoo_fixture("tune.xm"));
    }

    // The URL follows from the name, so "tune.xm" meets the answer for tune_url. The id is free to
    // choose and becomes a folder name in the cache.
    static oc::Entry catalog_entry(const std::string& id, const std::string& name) {
        oc::Entry e;
        e.id = id;
        e.path = "songs/" + name;
        e.file_name = name;
        e.url = "https://catalog.invalid/mods/" + name;
        return e;
    }

    static oc::KeyProvider key(const std::string& text) {
        // The text is captured by value because the provider lives on in the worker after key()
        // has returned. The second argument takes an error text and stays untouched on success.
        return [text](std::string& k, std::string&) {
            k = text;
            return true;
        };
    }

    void serve_demozoo() {
        transport_->answer(demozoo_api("auth_test/"), 200, demozoo_fixture("auth_ok.json"));
        // This listing links to page 2, and the answer for page 2 ends the chain with a null link.
        // Together they give one listing with a next page and one without.
        transport_->answer(demozoo_api("productions/?supertype=music"), 200, demozoo_fixture("next_api.json"));
        transport_->answer(demozoo_api("productions/?page=2&supertype=music"), 200, demozoo_fixture("next_null.json"));
        for (int n = 1; n <= 10; ++n)
            transport_->answer(demozoo_api("productions/?supertype=music&author=" + std::to_string(n)), 200,
                               demozoo_fixture("author_" + std::to_string(n) + ".json"));
        // The title search shares the fixture of the plain listing, so its next link is the plain
        // page 2 as well. The browsing test expects exactly that URL after a title search.
        transport_->answer(demozoo_api("productions/?supertype=music&title=Tune"), 200, demozoo_fixture("next_api.json"));
        transport_->answer(demozoo_api("releasers/?name=Nick&is_group=false"), 200, demozoo_fixture("releasers.json"));
        transport_->answer(demozoo_api("releasers/?name=Nick&page=2"), 200, demozoo_fixture("releasers_next_number.json"));
        transport_->answer(demozoo_api("productions/42/"), 200, demozoo_fixture("detail_full.json"));
    }

    vl::test::VirtualTime time_;
    // Declared before worker_ and so destroyed after it: the worker's callback writes here.
    Results results_;
    WorkerTransport* transport_ = nullptr;
    std::unique_ptr<oc::CatalogWorker> worker_;
    fs::path folder_;

private:
    std::function<dz::Clock::time_point()> saved_clock_;
    std::function<void(std::chrono::nanoseconds)> saved_sleep_;
};

std::vector<std::string> titles(const std::vector<oc::Entry>& entries) {
    // Demozoo entries carry the release title in file_name, so this serves both kinds of source.
    std::vector<std::string> out;
    for (const oc::Entry& e : entries) out.push_back(e.file_name);
    return out;
}

TEST_F(Worker, JobRules) {
    oc::CatalogWorker& w = start();
    serve_catalog();
    // cancel(0) while idle leaves no trace for the next job.
    w.cancel(0);
    // Ids count from 1 in the order the jobs are handed in, and every result carries the id of its
    // job.
    EXPECT_EQ(w.load(manifest_source), 1u);
    ASSERT_TRUE(results_.last(1).ok) << results_.last(1).error;
    // The hold has to be in place before the download is queued, or the worker could finish it
    // first.
    transport_->hold_until_cancelled(tune_url);
    EXPECT_EQ(w.download(catalog_entry("t", "tune.xm")), 2u);
    // Request 1 was the manifest, so the second means that job 2 now occupies the thread. Jobs 3
    // to 5 are then sure to be queued when the cancels arrive.
    transport_->wait_for_requests(2);
    EXPECT_EQ(w.download(catalog_entry("o", "other.xm")), 3u);
    EXPECT_EQ(w.download(catalog_entry("t", "tune.xm")), 4u);
    EXPECT_EQ(w.search({oc::SearchField::title, "tune"}), 5u);
    // Of two cancels of queued jobs only the later holds.
    w.cancel(3);
    w.cancel(4);
    // Cancelling the running download ends its request.
    w.cancel(2);
    const auto r = results_.wait(5);
    ASSERT_EQ(r.size(), 5u);
    // One thread takes the jobs in turn, so results come back in id order, with the cancelled ones
    // in their places.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r[i].id, i + 1);
    EXPECT_EQ(r[1].error, "cancelled");
    EXPECT_FALSE(r[1].ok);
    EXPECT_TRUE(r[2].ok) << r[2].error;
    // Kind 3 marks a download and kind 2 a search. The kind is set even though this job was
    // cancelled before it ran.
    EXPECT_EQ(r[3].kind, 3u);
    EXPECT_FALSE(r[3].ok);
    EXPECT_EQ(r[3].error, "cancelled");
    EXPECT_EQ(r[3].download.bytes, "");
    EXPECT_TRUE(r[4].ok);
    EXPECT_EQ(r[4].kind, 2u);
    // The cancelled queued job sent nothing.
    EXPECT_EQ(transport_->urls(), (std::vector<std::string>{manifest_url, tune_url, other_url}));
    for (const auto& l : transport_->log()) EXPECT_TRUE(l.has_cancel);

    // Shutdown with jobs queued delivers only the job in hand, and ends its request.
    EXPECT_EQ(w.download(catalog_entry("t", "tune.xm")), 6u);
    transport_->wait_for_requests(4);
    w.browse("");
    w.search({});
    w.shutdown();
    w.shutdown();
    // After a shutdown no job is accepted, and id 0 says so. The second shutdown above must do no
    // harm.
    EXPECT_EQ(w.load(manifest_source), 0u);
    const auto after = results_.wait(6);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[5].id, 6u);
    EXPECT_EQ(after[5].error, "cancelled");
    EXPECT_EQ(transport_->log().size(), 4u);
}

TEST_F(Worker, ThrowingJobsFailAlone) {
    oc::CatalogWorker& w = start(folders());
    serve_catalog();
    w.load(manifest_source);
    ASSERT_TRUE(results_.last(1).ok) << results_.last(1).error;
    const std::string broken = "https://catalog.invalid/broken.json";
    const std::string disk = "https://catalog.invalid/disk.json";
    // Three sorts of failure follow: a standard exception, one from the file system with a path
    // and a code, and a bare int that has no what() and so gets the worker's fixed text.
    transport_->throw_on(broken, [] { throw std::bad_alloc(); });
    transport_->throw_on(disk, [] {
        throw fs::filesystem_error("cannot create directory", fs::path("cache"),
                                   std::make_error_code(std::errc::permission_denied));
    });
    transport_->throw_on(other_url, [] { throw 7; });
    oc::SourceConfig s1 = manifest_source, s2 = manifest_source;
    s1.url = broken;
    s2.url = disk;
    w.load(s1);
    w.load(s2);
    w.download(catalog_entry("o", "other.xm"));
    w.search({oc::SearchField::title, "tune"});
    const auto r = results_.wait(5);
    EXPECT_EQ(r[1].error, std::bad_alloc().what());
    // Only part of the text is compared, because the standard library decides how what() adds the
    // path and the error code.
    EXPECT_NE(r[2].error.find("cannot create directory"), std::string::npos) << r[2].error;
    EXPECT_EQ(r[3].error, "catalog job failed");
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(r[i].ok);
        EXPECT_EQ(r[i].id, static_cast<std::uint32_t>(i + 1));
    }
    // The thread and the catalog loaded before are still there.
    EXPECT_TRUE(r[4].ok);
    // The one match comes from the catalog of job 1, so neither failed load has replaced or
    // emptied it.
    EXPECT_EQ(r[4].search.entries.size(), 1u);
}

TEST_F(Worker, AThrowingResultCallbackDoesNotEndTheThread) {
    auto owned = std::make_unique<WorkerTransport>();
    // The counter, mutex and condition variable are declared before the worker because its
    // callback refers to them; the worker is then destroyed first.
    int calls = 0;
    std::mutex m;
    std::condition_variable cv;
    oc::CatalogWorker w(
        std::move(owned),
        [&](oc::WorkerResult r) {
            std::lock_guard<std::mutex> lock(m);
            ++calls;
            cv.notify_all();
            // Thrown after the call was counted and announced. The second browse can only be
            // counted if the thread survived this exception.
            if (r.id == 1) throw std::runtime_error("receiver failed");
        },
        {}, {});
    w.browse("");
    w.browse("");
    std::unique_lock<std::mutex> lock(m);
    // A browse without a catalog fails, but a failed job delivers a result too, so two calls are
    // expected.
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return calls == 2; }));
}

TEST_F(Worker, CatalogLoadsAndTheIndexCache) {
    const oc::WorkerStorage storage = folders();
    oc::CatalogWorker& w = start(storage);
    // Jobs before a load.
    w.browse("");
    w.search({oc::SearchField::title, "tune"});
    w.download(catalog_entry("t", "tune.xm"));
    // None of the three reaches the network, which is why the answers can be scripted after them.
    for (const auto& r : results_.wait(3)) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "catalog is not loaded");
    }
    serve_catalog();
    // Besides loading the catalog, this success writes the index cache that the following loads
    // fall back on.
    w.load(manifest_source);
    const oc::WorkerResult fresh = results_.last(4);
    EXPECT_TRUE(fresh.ok) << fresh.error;
    EXPECT_FALSE(fresh.from_cache);

    // The network fails: the cached index serves, without an error text.
    transport_->fail(manifest_url);
    w.load(manifest_source);
    const oc::WorkerResult cached = results_.last(5);
    EXPECT_TRUE(cached.ok);
    EXPECT_TRUE(cached.from_cache);
    EXPECT_EQ(cached.error, "");
    // The last request is the manifest again, so the worker asked the network first and turned to
    // the cache only after the failure.
    EXPECT_EQ(transport_->log().back().url, manifest_url);

    // Details exist for Demozoo entries only.
    w.details(catalog_entry("t", "tune.xm"));
    const oc::WorkerResult details = results_.last(6);
    EXPECT_FALSE(details.ok);
    EXPECT_EQ(details.error, "");

    // 304 while the cached bytes no longer parse.
    const oc::CachePaths paths = oc::index_cache_paths(storage.cache_directory, manifest_source, manifest_url);
    // The path comes from the function the cache itself provides, so this overwrites the very
    // index stored above. The text "{x" is not valid JSON.
    vl::test::write_file(paths.data, {'{', 'x'});
    transport_->answer(manifest_url, 304, "", "\"m1\"");
    w.load(manifest_source);
    EXPECT_EQ(results_.last(7).error, "server returned Not Modified without a cached index");
    // The three loads sent one request each. The early jobs and the details sent none, and the 304
    // was not followed by a second try.
    EXPECT_EQ(transport_->log().size(), 3u);

    // The failed load kept the catalog loaded before.
    w.search({oc::SearchField::title, "other"});
    EXPECT_EQ(titles(results_.last(8).search.entries), std::vector<std::string>{"other.xm"});

    // A cancelled load falls back to the cache too.
    transport_->answer(manifest_url, 200, demozoo_fixture("manifest.json"), "\"m1\"");
    // A good answer writes a usable index again, which the cancelled load below needs.
    w.load(manifest_source);
    ASSERT_TRUE(results_.last(9).ok);
    transport_->hold_until_cancelled(manifest_url);
    const std::uint32_t id = w.load(manifest_source);
    transport_->wait_for_requests(5);
    w.cancel(id);
    const oc::WorkerResult fallback = results_.last(10);
    // A cancelled load can still succeed from the cache, unlike a cancelled download, which ends
    // as "cancelled".
    EXPECT_TRUE(fallback.ok);
    EXPECT_TRUE(fallback.from_cache);
}

TEST_F(Worker, CatalogDownloads) {
    const oc::WorkerStorage storage = folders();
    oc::CatalogWorker& w = start(storage);
    serve_catalog();
    w.load(manifest_source);
    const std::uint32_t id = w.download(catalog_entry("t", "tune.xm"));
    const oc::WorkerResult got = results_.last(2);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.id, id);
    // Once the file is in the cache the result carries paths and the bytes are left empty; the
    // last part of this test shows the opposite case.
    EXPECT_EQ(got.download.bytes, "");
    EXPECT_EQ(got.download.format, "XM");
    EXPECT_EQ(vl::test::read_text(got.cached_path), demozoo_fixture("tune.xm"));
    EXPECT_TRUE(fs::exists(got.cached_path.parent_path() / "record.json"));
    EXPECT_EQ(got.cached_path, oc::download_cache_paths(storage.cache_directory, manifest_source,
                                                         catalog_entry("t", "tune.xm")).data);
    EXPECT_EQ(vl::test::read_text(got.open_copy_path), demozoo_fixture("tune.xm"));
    // The first folder below the downloads directory is the source's id, so files of different
    // sources stay apart.
    EXPECT_EQ(got.open_copy_path.lexically_relative(storage.downloads_directory).begin()->string(), "mine");

    // A cancelled download in flight ends "cancelled" and caches nothing.
    transport_->hold_until_cancelled(other_url);
    const std::uint32_t held = w.download(catalog_entry("o", "other.xm"));
    transport_->wait_for_requests(3);
    w.cancel(held);
    const oc::WorkerResult cancelled = results_.last(3);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_EQ(cancelled.cached_path, fs::path());
    // Cached files lie under source id and entry id. Not even the folder for entry "o" may be left
    // behind.
    EXPECT_FALSE(fs::exists(storage.cache_directory / "mine" / "o"));

    // Without folders the bytes stay and no path is set.
    worker_.reset();
    oc::CatalogWorker& bare = start();
    serve_catalog();
    bare.load(manifest_source);
    bare.download(catalog_entry("t", "tune.xm"));
    // results_ kept the three results of the first worker, so the new load is the fourth and this
    // download the fifth.
    const oc::WorkerResult kept = results_.last(5);
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(kept.download.bytes, demozoo_fixture("tune.xm"));
    EXPECT_EQ(kept.cached_path, fs::path());
    EXPECT_EQ(kept.open_copy_path, fs::path());
}

TEST_F(Worker, DemozooKeysAndLoads) {
    oc::CatalogWorker& w = start();
    serve_demozoo();
    // The stand-in key store has nothing stored.
    w.load(demozoo_source);
    EXPECT_EQ(results_.last(1).error, "Configure the Demozoo key in Sources");
    // Without a key the load stops before any request, so not even the key check is sent.
    EXPECT_TRUE(transport_->log().empty());
    worker_.reset();

    // A provider that fails without a text, and one with its own text.
    start({}, [](std::string&, std::string&) { return false; }).load(demozoo_source);
    EXPECT_EQ(results_.last(2).error, "Configure the Demozoo key in Sources");
    worker_.reset();
    // A text set by the provider is shown as it is; the general message is used only when there is
    // none.
    start({}, [](std::string&, std::string& e) {
        e = "Stored Demozoo key could not be read";
        return false;
    }).load(demozoo_source);
    EXPECT_EQ(results_.last(3).error, "Stored Demozoo key could not be read");
    worker_.reset();

    // A refused key: the load fails, and the catalog loaded before it is
    // gone too: browse, search and download find no catalog.
    oc::CatalogWorker& refused = start({}, key("wrong-key"));
    serve_catalog();
    transport_->answer(demozoo_api("auth_test/"), 401, "{\"detail\": \"Invalid token.\"}");
    // A good catalog is loaded first so that its loss can be seen. A failed manifest load keeps
    // the old catalog, as CatalogLoadsAndTheIndexCache shows, but a refused Demozoo key does not.
    refused.load(manifest_source);
    refused.load(demozoo_source);
    refused.browse("");
    refused.search({oc::SearchField::file_name, "tune"});
    refused.download(catalog_entry("t", "tune.xm"));
    EXPECT_TRUE(results_.last(4).ok);
    EXPECT_EQ(results_.last(5).error, "Demozoo authorization rejected");
    for (std::size_t n : {6u, 7u, 8u}) EXPECT_EQ(results_.last(n).error, "catalog is not loaded") << n;
    ASSERT_EQ(transport_->log().size(), 2u);  // the manifest and the key check
    EXPECT_EQ(transport_->log()[1].authorization, "Api-Key wrong-key");
}

TEST_F(Worker, DemozooBrowsingSearchingAndHistory) {
    oc::CatalogWorker& w = start({}, key("good-key"));
    serve_demozoo();
    w.load(demozoo_source);
    ASSERT_TRUE(results_.last(1).ok) << results_.last(1).error;
    std::size_t n = 1;
    // Queues one job and waits for its result, so n stays equal to the number of jobs so far. A
    // job queued without run() has to raise n itself, as the search before the ten steps does.
    auto run = [&](auto job) {
        job();
        return results_.last(++n);
    };

    // Author ids are whole decimal numbers from 1 to 4294967295. The value 4294967296 is one too
    // many for 32 bits and must not wrap to 0.
    for (const char* bad : {"author:0", "author:12a", "author:4294967296", "author:", "author:-1", "songs", "@next"}) {
        const oc::WorkerResult r = run([&] { w.browse(bad); });
        // rfind with position 0 tests whether the text starts with "author:"; such paths get the
        // message about the id, others the one about the page.
        EXPECT_EQ(r.error, std::string(bad).rfind("author:", 0) == 0 ? "Invalid Demozoo author ID" : "Invalid Demozoo page")
            << bad;
    }
    EXPECT_EQ(transport_->log().size(), 1u);
    // A Next page with no listing on screen asks nothing.
    EXPECT_EQ(run([&] { w.browse("Next page"); }).error, "Invalid Demozoo page");
    EXPECT_EQ(run([&] { w.browse("@previous"); }).error, "Invalid Demozoo page");
    // The largest id is accepted and sent. The error comes from the transport, which has no answer
    // for it.
    EXPECT_EQ(run([&] { w.browse("author:4294967295"); }).error, "Demozoo network request failed");
    EXPECT_EQ(transport_->urls().back(), demozoo_api("productions/?supertype=music&author=4294967295"));

    const oc::WorkerResult first = run([&] { w.browse(""); });
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.browse.folders, std::vector<std::string>{"Next page"});
    EXPECT_FALSE(first.browse.complete);
    EXPECT_EQ(titles(first.browse.files), std::vector<std::string>{"Tune"});
    EXPECT_EQ(first.browse.path, "");
    // The next page of the listing on screen, not author 7's music.
    const oc::WorkerResult second = run([&] { w.browse("author:7/Next page"); });
    ASSERT_TRUE(second.ok) << second.error;
    // The address is the next link of the listing shown before. The author in the requested path
    // plays no part, though the result repeats that path as given.
    EXPECT_EQ(transport_->urls().back(), demozoo_api("productions/?page=2&supertype=music"));
    EXPECT_TRUE(second.browse.folders.empty());
    EXPECT_TRUE(second.browse.complete);
    EXPECT_EQ(second.browse.path, "author:7/Next page");
    for (const auto& l : transport_->log()) EXPECT_EQ(l.authorization, "Api-Key good-key");

    // Searches.
    const oc::WorkerResult authors = run([&] { w.search({oc::SearchField::author, "Nick"}); });
    ASSERT_TRUE(authors.ok) << authors.error;
    EXPECT_EQ(authors.search.entries.size(), 2u);
    EXPECT_EQ(authors.search.next, demozoo_api("releasers/?name=Nick&page=2"));
    EXPECT_FALSE(authors.search.complete);
    // A releaser listing's next page goes through the releaser parser.
    const oc::WorkerResult more = run([&] { w.browse("Next page"); });
    // The message speaks of authors, which shows that the worker remembered which kind of listing
    // it was paging through.
    EXPECT_EQ(more.error, "Invalid Demozoo author pagination");
    EXPECT_EQ(run([&] { w.search({oc::SearchField::file_name, "x"}); }).error,
              "Demozoo currently searches exact release titles");
    EXPECT_EQ(run([&] { w.search({oc::SearchField::instruments, "x"}); }).error,
              "Demozoo currently searches exact release titles");
    const oc::WorkerResult titled = run([&] { w.search({oc::SearchField::title, "Tune"}); });
    ASSERT_TRUE(titled.ok) << titled.error;
    EXPECT_EQ(titled.search.next, demozoo_api("productions/?page=2&supertype=music"));
    // "@previous" after a search gives the search's page, never what came before it.
    const oc::WorkerResult back = run([&] { w.browse("@previous"); });
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.browse.path, "");
    EXPECT_EQ(titles(back.browse.files), std::vector<std::string>{"Tune"});
    EXPECT_EQ(back.browse.folders, std::vector<std::string>{"Next page"});
    // Noted here so that the check after the steps can show that going back costs no request.
    const std::size_t requests = transport_->log().size();
    // Nine steps back eight times to the first, then that one again.
    for (int a = 1; a <= 9; ++a) ASSERT_TRUE(run([&] { w.browse("author:" + std::to_string(a)); }).ok);
    // Page 9 is on screen, so the first step back gives 8. The eighth gives 1, and a further step
    // stays there.
    for (int a = 8; a >= 1; --a)
        EXPECT_EQ(titles(run([&] { w.browse("@previous"); }).browse.files),
                  std::vector<std::string>{"Song " + std::to_string(a)});
    const oc::WorkerResult again = run([&] { w.browse("@previous"); });
    EXPECT_EQ(titles(again.browse.files), std::vector<std::string>{"Song 1"});
    EXPECT_EQ(again.browse.path, "author:1");
    // Only the nine forward steps went to the network; the nine steps back were served from
    // memory.
    EXPECT_EQ(transport_->log().size(), requests + 9);

    // Ten steps: the oldest kept is the second.
    w.search({oc::SearchField::title, "Tune"});
    results_.last(++n);
    for (int a = 1; a <= 10; ++a) ASSERT_TRUE(run([&] { w.browse("author:" + std::to_string(a)); }).ok);
    oc::WorkerResult oldest;
    // Pages 2 to 10 are kept, nine with the one on screen. Eight steps back from 10 reach 2, and
    // the ninth changes nothing.
    for (int i = 0; i < 9; ++i) oldest = run([&] { w.browse("@previous"); });
    EXPECT_EQ(titles(oldest.browse.files), std::vector<std::string>{"Song 2"});
    EXPECT_EQ(titles(run([&] { w.browse("@previous"); }).browse.files), std::vector<std::string>{"Song 2"});
}

TEST_F(Worker, DemozooDetailsAndDownloadsWhileAnotherThreadChecksAKey) {
    const oc::WorkerStorage storage = folders();
    oc::CatalogWorker& w = start(storage, key("good-key"));
    serve_demozoo();
    transport_->answer("http://host.invalid/songs/tune.zip", 200, demozoo_fixture("subfolder.zip"));
    // The production links to the /view/ address on files.scene.org, but only the /get/ address
    // has an answer. The download below succeeds only if the worker rewrites the link.
    transport_->answer("https://files.scene.org/get/music/tune.xm", 200, demozoo_fixture("tune.xm"));

    // The settings dialog's key check meets the worker in the same gate.
    std::atomic<int> checks{0};
    std::thread dialog([&] {
        // The thread has a transport of its own, so its requests stay out of the worker's log and
        // its different key cannot upset the check on authorization at the end.
        WorkerTransport own;
        own.answer(demozoo_api("auth_test/"), 200, demozoo_fixture("auth_ok.json"));
        dz::Client check{own, dz::provider_gate(), nullptr};
        std::string error;
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(check.check_key("dialog-key", error, nullptr)) << error;
            ++checks;
        }
    });
    // A failed ASSERT returns from the test early, and destroying a std::thread that is still
    // joinable ends the process. This guard is declared after the thread, so it is destroyed
    // before it and joins it in time.
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join_dialog{dialog};

    w.load(demozoo_source);
    ASSERT_TRUE(results_.last(1).ok) << results_.last(1).error;
    oc::Entry production;
    // The id alone is enough to ask for details; name and links come from the answer.
    production.id = "42";
    w.details(production);
    const oc::WorkerResult d = results_.last(2);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.details.file_name, "Full Tune");
    EXPECT_TRUE(d.details.details_loaded);
    // The order matters below: link 0 is the XM file and link 1 the ZIP.
    EXPECT_EQ(d.details.links, (std::vector<oc::DownloadLink>{{"SceneOrgFile", "https://files.scene.org/view/music/tune.xm"},
                                                              {"BaseUrl", "http://host.invalid/songs/tune.zip"}}));
    for (const char* id : {"0", "4x", "", "4294967296"}) {
        production.id = id;
        w.details(production);
    }
    // Four ids were rejected, so results 3 to 6 carry the same error: zero, a trailing letter, an
    // empty text and a number past 32 bits.
    for (std::size_t i = 3; i <= 6; ++i) EXPECT_EQ(results_.last(i).error, "Invalid Demozoo production ID");
    // Leading zeros are still digits of the same id.
    production.id = "000000000042";
    // Twelve digits are more than the largest 32-bit number has, so ids must be judged by value
    // and not by length.
    w.details(production);
    EXPECT_EQ(results_.last(7).details.file_name, "Full Tune");

    // Production 42 in XM is cached under a name of its own.
    oc::Entry chosen = d.details;
    chosen.url = chosen.links[0].url;
    w.download(chosen);
    const oc::WorkerResult xm = results_.last(8);
    ASSERT_TRUE(xm.ok) << xm.error;
    EXPECT_EQ(xm.cached_path.filename(), "demozoo-42.xm");
    // The path is source folder, entry folder, file, so two levels above the file lies the folder
    // named after the source.
    EXPECT_EQ(xm.cached_path.parent_path().parent_path().filename(), "demozoo");
    EXPECT_EQ(xm.open_copy_path.filename(), "demozoo-42.xm");
    EXPECT_EQ(vl::test::read_text(xm.open_copy_path), demozoo_fixture("tune.xm"));
    EXPECT_EQ(xm.download.bytes, "");
    chosen.url = chosen.links[1].url;
    w.download(chosen);
    const oc::WorkerResult zip = results_.last(9);
    ASSERT_TRUE(zip.ok) << zip.error;
    // The same production gets another extension, taken from the kind of file, so the ZIP does not
    // take the name of the XM.
    EXPECT_EQ(zip.cached_path.filename(), "demozoo-42.zip");
    // Downloads send no key.
    for (const auto& l : transport_->log())
        EXPECT_EQ(l.authorization, l.url.rfind(std::string(oc::demozoo_api_root), 0) == 0 ? "Api-Key good-key" : "");

    // Joined before the counter is read, so that the five key checks are finished; the guard then
    // finds nothing left to join.
    dialog.join();
    EXPECT_EQ(checks.load(), 5);
}

}  // namespace
