/*
 * Declares the queue's interface and the state behind it. Callers on other threads only add jobs,
 * cancel or shut down; each request returns a job number at once, and the WorkerResult with that
 * number follows through the callback. The members from jobs to stopping are guarded by the mutex,
 * while the client and the Demozoo members are touched by the worker thread alone.
 */
#pragma once
// The one background thread of the online catalog: page commands become
// numbered jobs, run one at a time in queue order, and every job's result
// leaves through the result callback on this thread. All network traffic,
// parsing and cache file work of the catalog happens here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/demozoo_client.hpp"
#include "online/online_catalog_client.hpp"
#include "online/online_catalog_model.hpp"
#include "online/online_catalog_sources.hpp"
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog {

// Downloads are written only when both folders are set.
struct WorkerStorage {
    std::filesystem::path cache_directory;      // empty = no caching
    std::filesystem::path downloads_directory;  // empty = no working copies
};

// kind tells which of browse, search, download and details is meant; a load fills none of them.
struct WorkerResult {
    std::uint32_t id = 0;
    std::uint32_t kind = 0;
    bool ok = false;
    std::string error;
    BrowseResult browse;
    SearchResult search;
    DownloadResult download;
    Entry details;
    bool from_cache = false;
    std::filesystem::path cached_path;
    std::filesystem::path open_copy_path;
};

using KeyProvider = std::function<bool(std::string& key, std::string& error)>;

class CatalogWorker {
public:
    static constexpr std::uint32_t load_kind = 0;
    static constexpr std::uint32_t browse_kind = 1;
    static constexpr std::uint32_t search_kind = 2;
    static constexpr std::uint32_t download_kind = 3;
    static constexpr std::uint32_t details_kind = 4;
    static constexpr std::size_t history_limit = 8;

    // Only the member that belongs to the kind is filled, and the others keep their defaults.
    struct Job {
        std::uint32_t id = 0;
        std::uint32_t kind = 0;
        SourceConfig source;
        std::string path;
        Query query;
        Entry entry;
    };

    // A listing as it was shown, with the continuation that "Next page" needs, so going back takes
    // no request.
    struct DemozooPage {
        std::vector<std::string> folders;
        std::vector<Entry> files;
        bool complete = false;
        std::optional<std::string> path;
        std::string next;
        bool releasers = false;
    };

    // The callback runs on the worker thread, so a receiver with a UI must pass the result on
    // itself. An empty key_provider selects the default one.
    CatalogWorker(std::unique_ptr<Transport> transport, std::function<void(WorkerResult)> on_result,
                  WorkerStorage storage, KeyProvider key_provider);
    ~CatalogWorker();
    CatalogWorker(const CatalogWorker&) = delete;
    CatalogWorker& operator=(const CatalogWorker&) = delete;

    std::uint32_t load(SourceConfig source);
    std::uint32_t browse(std::string path);
    std::uint32_t search(Query query);
    std::uint32_t download(Entry entry);
    // Answered for Demozoo sources only; for others the result is not ok and has no message.
    std::uint32_t details(Entry entry);
    // 0 = whichever job is running.
    void cancel(std::uint32_t id);
    void shutdown();

    // Until the key store lands this answers "nothing stored".
    static KeyProvider default_key_provider();

private:
    std::uint32_t enqueue(Job job);
    void run();
    WorkerResult execute(Job& job);
    WorkerResult execute_demozoo(Job& job);
    void reset_demozoo();
    void store_download(const SourceConfig& source, const Entry& entry, std::uint32_t job_id, WorkerResult& result);

    KeyProvider key_provider;
    std::optional<SourceConfig> demozoo_source;
    std::string demozoo_next;
    bool demozoo_releasers = false;
    demozoo::ResponseCache demozoo_cache;
    std::optional<DemozooPage> demozoo_page;
    std::deque<DemozooPage> demozoo_history;
    std::unique_ptr<Transport> transport;
    std::function<void(WorkerResult)> on_result;
    WorkerStorage storage;
    // Empty until an ordinary catalog is loaded, and emptied again by a Demozoo load.
    std::optional<CatalogClient> client;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::uint32_t next_id = 1;
    std::uint32_t running_id = 0;
    // A cancelled job that has not been taken yet; 0 means none.
    std::uint32_t cancel_id = 0;
    bool stopping = false;
    // Atomic, because running requests read it without the mutex.
    std::atomic<bool> cancel_running{false};
};

}  // namespace vl::online_catalog
