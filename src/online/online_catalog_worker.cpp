/*
 * Takes catalog jobs from a queue on one thread and answers each finished job through the
 * callback. run() picks the job and settles cancellation, and execute() sends it either to the
 * loaded CatalogClient or, while a Demozoo source is set, to execute_demozoo(). A load has to
 * succeed before the other jobs can, since it is what sets the client or the Demozoo source. Only
 * the queue, the job numbers and the stop and cancel marks are shared with callers; the catalog
 * state belongs to the worker thread and needs no lock.
 */
#include "online/online_catalog_worker.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "online/demozoo_key_store.hpp"
#include "online/online_catalog_cache.hpp"

namespace vl::online_catalog {

namespace {

constexpr const char* no_key_text = "Configure the Demozoo key in Sources";
// Both the folder name put into a listing and the path that asks for more. The suffix in
// asks_next_page() spells it again and must change with it.
constexpr const char* next_page_folder = "Next page";

// Results that fail or are cancelled start here too, so the receiver can match them to their
// request.
WorkerResult started(const CatalogWorker::Job& job) {
    WorkerResult result;
    result.id = job.id;
    result.kind = job.kind;
    return result;
}

// One or more digits and nothing else, from 1 to 4294967295.
bool decimal_id(std::string_view text, std::uint32_t& id) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at every digit, so value stays far below the 64-bit limit however long the text
        // is. Leading zeros pass: "007" gives 7.
        if (value > 4294967295u) return false;
    }
    if (value == 0 || value > 4294967295u) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

// Also true for a nested path such as "author:5/Next page". The length test keeps the subtraction
// from wrapping on short paths, and "/Next page" with nothing before it does not count.
bool asks_next_page(std::string_view path) {
    static constexpr std::string_view suffix = "/Next page";
    return path == next_page_folder ||
           (path.size() > 10 && path.substr(path.size() - suffix.size()) == suffix);
}

// The list shows file_name, so a production gets its title there.
Entry shown(Entry entry) {
    entry.file_name = entry.title && !entry.title->empty() ? *entry.title : "Untitled";
    return entry;
}

}  // namespace

CatalogWorker::CatalogWorker(std::unique_ptr<Transport> transport_in, std::function<void(WorkerResult)> on_result_in,
                             WorkerStorage storage_in, KeyProvider key_provider_in)
    : key_provider(key_provider_in ? std::move(key_provider_in) : default_key_provider()),
      transport(std::move(transport_in)),
      on_result(std::move(on_result_in)),
      storage(std::move(storage_in)) {
    // Started in the body, when every member exists: the mutex, the condition variable and the
    // queue are declared after the thread and would not be ready in the initializer list.
    thread = std::thread([this] { run(); });
}

CatalogWorker::~CatalogWorker() { shutdown(); }

KeyProvider CatalogWorker::default_key_provider() {
    // The stored key is read again for every job, so a key saved or deleted
    // in the key dialog counts from the next job on.
    return [](std::string& key, std::string& error) {
        switch (demozoo::load_ferrow_key(key, error)) {
        case demozoo::KeyLoad::loaded: return true;
        case demozoo::KeyLoad::none: error = no_key_text; return false;
        // error keeps what the key store left in it; if that is empty, execute_demozoo() fills in
        // no_key_text.
        case demozoo::KeyLoad::failed: break;
        }
        return false;
    };
}

// Returns at once with the job's number; the outcome comes later through on_result under the same
// number.
std::uint32_t CatalogWorker::load(SourceConfig source) {
    Job job;
    job.kind = load_kind;
    job.source = std::move(source);
    return enqueue(std::move(job));
}

std::uint32_t CatalogWorker::browse(std::string path) {
    Job job;
    job.kind = browse_kind;
    job.path = std::move(path);
    return enqueue(std::move(job));
}

std::uint32_t CatalogWorker::search(Query query) {
    Job job;
    job.kind = search_kind;
    job.query = std::move(query);
    return enqueue(std::move(job));
}

std::uint32_t CatalogWorker::download(Entry entry) {
    Job job;
    job.kind = download_kind;
    job.entry = std::move(entry);
    return enqueue(std::move(job));
}

std::uint32_t CatalogWorker::details(Entry entry) {
    Job job;
    job.kind = details_kind;
    job.entry = std::move(entry);
    return enqueue(std::move(job));
}

// The number is given and the job queued under one lock, so numbers follow queue order. They start
// at 1, which leaves 0 to mean "refused" here and "no job running" in running_id.
std::uint32_t CatalogWorker::enqueue(Job job) {
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // No result will ever follow for a refused job.
        if (stopping) return 0;
        id = job.id = next_id++;
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
    return id;
}

// A running job is stopped through the flag its requests are handed. A number that is not running
// is kept in cancel_id until run() takes that job.
void CatalogWorker::cancel(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    if (id == 0) {
        // With nothing running this does nothing, so it cannot hit the next job by accident.
        if (running_id != 0) cancel_running = true;
    } else if (id == running_id) {
        cancel_running = true;
    } else {
        cancel_id = id;
    }
}

// The running job is told to cancel and still delivers its result; queued jobs are dropped without
// one. A second call finds nothing to join. It must not be called from on_result, because the
// thread cannot join itself.
void CatalogWorker::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so the worker cannot miss it between its test of stopping and its
        // wait.
        stopping = true;
        cancel_running = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void CatalogWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping) return;
            // A loop, because a wait may end with no job queued.
            while (jobs.empty()) {
                wake.wait(lock);
                if (stopping) return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
            // Done under the lock that took the job off the queue, so cancel() sees each job as
            // either queued or running, never in between.
            running_id = job.id;
            // This also clears a flag left by the previous job. It cannot erase the one raised by
            // shutdown(), since stopping was tested under the same lock.
            cancel_running = job.id == cancel_id;
            if (job.id == cancel_id) cancel_id = 0;
        }
        WorkerResult result;
        // A job cancelled while queued is never started but still gets its answer.
        if (cancel_running) {
            result = started(job);
            result.error = "cancelled";
        } else {
            // A job that throws (out of memory on a huge index, a file system
            // fault) fails alone: the thread and the loaded catalog stay.
            try {
                result = execute(job);
            } catch (const std::exception& e) {
                result = started(job);
                // An exception with an empty message still yields an error text.
                result.error = *e.what() ? e.what() : "catalog job failed";
            } catch (...) {
                result = started(job);
                result.error = "catalog job failed";
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared before the callback, so cancel(0) no longer reaches a finished job. The lock
            // is released too, which lets the receiver queue new jobs from inside on_result.
            running_id = 0;
        }
        if (on_result) {
            try {
                on_result(std::move(result));
            } catch (...) {
                // The receiver's fault must not end the worker; the result is lost to it either way.
            }
        }
    }
}

// Without demozoo_source, execute() sends later jobs to the ordinary client again.
void CatalogWorker::reset_demozoo() {
    demozoo_history.clear();
    demozoo_page.reset();
    demozoo_source.reset();
    demozoo_cache.clear();
    demozoo_next.clear();
}

void CatalogWorker::store_download(const SourceConfig& source, const Entry& entry, std::uint32_t job_id,
                                   WorkerResult& result) {
    // If either folder is unset nothing is written, and the bytes stay in the result for the
    // receiver.
    if (!result.ok || storage.cache_directory.empty() || storage.downloads_directory.empty()) return;
    std::string error;
    // The working copy is tried only once the cached file is saved. If either step fails the whole
    // download counts as failed.
    if (!save_cached_download(storage.cache_directory, source, entry, result.download, result.cached_path, error) ||
        !create_open_copy(storage.cache_directory, source, entry, storage.downloads_directory, job_id,
                          result.open_copy_path, error)) {
        result.ok = false;
        result.error = error;
        return;
    }
    // The file is on disk now and the result carries its paths. clear() alone would keep the
    // memory allocated.
    result.download.bytes.clear();
    result.download.bytes.shrink_to_fit();
}

WorkerResult CatalogWorker::execute(Job& job) {
    if (job.kind == load_kind && job.source.adapter == "demozoo") return execute_demozoo(job);
    // Happens before the outcome is known, so a failed ordinary load still leaves Demozoo.
    if (job.kind == load_kind) reset_demozoo();
    if (job.kind != load_kind && demozoo_source) {
        if (job.kind == browse_kind && job.path == "@previous" && demozoo_page) {
            // Going back costs no request and needs no key.
            if (!demozoo_history.empty()) {
                demozoo_page = std::move(demozoo_history.back());
                demozoo_history.pop_back();
            }
            // "Next page" must continue from the restored page, not from the one just left.
            demozoo_next = demozoo_page->next;
            demozoo_releasers = demozoo_page->releasers;
            WorkerResult result = started(job);
            result.ok = true;
            result.browse = {demozoo_page->folders, demozoo_page->files, demozoo_page->complete, demozoo_page->path};
            return result;
        }
        WorkerResult result = execute_demozoo(job);
        // Only a page that arrived is remembered; after a failure the current page and the history
        // stay as they were.
        if (result.ok && (job.kind == browse_kind || job.kind == search_kind)) {
            DemozooPage page;
            page.next = demozoo_next;
            page.releasers = demozoo_releasers;
            if (job.kind == search_kind) {
                // A search starts a new trail: pages seen before it can no longer be reached with
                // "@previous".
                demozoo_history.clear();
                page.files = result.search.entries;
                page.complete = result.search.complete;
                page.path = std::string();
                if (!result.search.next.empty()) page.folders.push_back(next_page_folder);
            } else {
                if (demozoo_page) {
                    // The oldest page gives way. Ten browses after a load leave pages 2 to 9 in
                    // the history and page 10 as the current one.
                    if (demozoo_history.size() >= history_limit) demozoo_history.pop_front();
                    demozoo_history.push_back(std::move(*demozoo_page));
                }
                result.browse.path = job.path;
                page.folders = result.browse.folders;
                page.files = result.browse.files;
                page.complete = result.browse.complete;
                page.path = result.browse.path;
            }
            demozoo_page = std::move(page);
        }
        return result;
    }

    WorkerResult result = started(job);
    if (job.kind == load_kind) {
        // The cached index is filed under the address it is fetched from, which for "modland" is
        // not the source's own url.
        const std::string key_url = job.source.adapter == "modland" ? modland_index_url() : job.source.url;
        // Built beside the current client, which is replaced only when the new one has an index to
        // show.
        CatalogClient fresh(job.source);
        std::string cached_bytes, etag, last_modified, ignored;
        bool usable = false;
        if (!storage.cache_directory.empty() &&
            load_cached_index(storage.cache_directory, job.source, key_url, cached_bytes, etag, last_modified,
                              ignored))
            usable = fresh.load_cached(cached_bytes, ignored);
        CatalogLoadMetadata metadata;
        std::string error;
        // The cached copy's etag and date go along, so the server can answer Not Modified instead
        // of sending the index again.
        const bool loaded = fresh.load(*transport, metadata, error, etag, last_modified, &cancel_running);
        if (loaded && !cancel_running) {
            client = std::move(fresh);
            if (!storage.cache_directory.empty()) {
                std::filesystem::path saved;
                // A failed save is ignored: the catalog is loaded and merely lacks a cached copy.
                save_cached_index(storage.cache_directory, job.source, key_url, metadata.bytes, metadata.etag,
                                  metadata.last_modified, saved, ignored);
            }
            result.ok = true;
        } else if (usable) {
            // A cancelled load that got its answer still shows the cached index,
            // not the fresh one it was told to give up.
            if (loaded) {
                fresh = CatalogClient(job.source);
                fresh.load_cached(cached_bytes, ignored);
            }
            // Reached on a failed or cancelled load with a readable cached index. It counts as a
            // success, and from_cache tells the receiver the rows may be old.
            client = std::move(fresh);
            result.ok = true;
            result.from_cache = true;
        } else if (cancel_running) {
            result.error = "cancelled";
        } else {
            result.error = metadata.not_modified ? "server returned Not Modified without a cached index" : error;
        }
        return result;
    }
    // Also the case after a failed Demozoo load, which drops the client first.
    if (!client) {
        result.error = "catalog is not loaded";
        return result;
    }
    switch (job.kind) {
    case browse_kind:
        result.browse = client->browse(*transport, job.path, &cancel_running);
        if (cancel_running) {
            result.browse = {};
            result.error = "cancelled";
        } else {
            result.ok = true;
        }
        break;
    case search_kind:
        // Works on the loaded index without the transport or the cancel flag, so a cancel that
        // arrives now does not change the result.
        result.search = client->search(job.query);
        result.ok = true;
        break;
    case download_kind:
        result.download = client->download(*transport, job.entry, &cancel_running);
        if (cancel_running) {
            result.download = {};
            result.download.error = "cancelled";
        }
        // Copied after a cancel has replaced the download, and before store_download(), which
        // reads result.ok and may turn it to false.
        result.ok = result.download.ok;
        result.error = result.download.error;
        store_download(client->source, job.entry, job.id, result);
        break;
    default:
        break;  // details exist for Demozoo entries only
    }
    return result;
}

// Handles the load first, then downloads, which need no key, and reads the key only for jobs that
// query the service. Every listing leaves its continuation in demozoo_next for the next browse.
WorkerResult CatalogWorker::execute_demozoo(Job& job) {
    WorkerResult result = started(job);
    if (job.kind == load_kind) {
        // Dropped before the key is checked, so after a failed check no catalog is loaded at all.
        reset_demozoo();
        demozoo_releasers = false;
        client.reset();
    }
    if (job.kind == download_kind) {
        result.download = demozoo::download_link(*transport, job.entry, &cancel_running);
        result.ok = result.download.ok;
        result.error = result.download.error;
        if (result.ok && demozoo_source) {
            Entry named = job.entry;
            std::string format = result.download.format;
            // Production "123" in format "XM" becomes "demozoo-123.xm". The unsigned char matters,
            // as tolower() is undefined for negative values.
            std::transform(format.begin(), format.end(), format.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            named.file_name = "demozoo-" + job.entry.id + "." + format;
            store_download(*demozoo_source, named, job.id, result);
        }
        return result;
    }

    // Reserved at full size so the provider's text never moves to a new
    // buffer; wiped on every way out.
    std::string key;
    key.reserve(demozoo::key_limit + 1);
    struct WipeOnExit {
        std::string& s;
        ~WipeOnExit() { demozoo::wipe(s); }
    } wipe_key{key};
    if (!key_provider || !key_provider(key, result.error)) {
        if (result.error.empty()) result.error = no_key_text;
        return result;
    }

    // The client lasts for one job; the response cache is a member, so answers carry over until
    // reset_demozoo().
    demozoo::Client api{*transport, demozoo::provider_gate(), &demozoo_cache};
    const std::atomic<bool>* cancel = &cancel_running;
    std::optional<demozoo::Page> page;
    std::optional<demozoo::ReleaserPage> releasers;
    switch (job.kind) {
    case load_kind:
        result.ok = api.check_key(key, result.error, cancel);
        if (result.ok) {
            // Set only once the key is accepted; from here on execute() routes jobs to Demozoo.
            demozoo_source = job.source;
            demozoo_next.clear();
            demozoo_releasers = false;
        }
        return result;
    case details_kind: {
        std::uint32_t id = 0;
        if (!decimal_id(job.entry.id, id)) {
            result.error = "Invalid Demozoo production ID";
            return result;
        }
        demozoo::Production production;
        result.ok = api.detail(id, key, production, result.error, cancel);
        if (result.ok) {
            result.details = shown(std::move(production.entry));
            result.details.details_loaded = true;
            for (demozoo::Link& link : production.links)
                result.details.links.push_back({std::move(link.link_class), std::move(link.url)});
        }
        return result;
    }
    case browse_kind: {
        const std::string& path = job.path;
        // The path only says that more is wanted. Where to continue comes from demozoo_next, and
        // demozoo_releasers tells which of the two list calls understands it.
        if (asks_next_page(path)) {
            if (demozoo_releasers) {
                releasers.emplace();
                result.ok = api.releaser_page(demozoo_next, key, *releasers, result.error, cancel);
            } else if (demozoo_next.empty()) {
                result.error = "Invalid Demozoo page";
                return result;
            } else {
                page.emplace();
                result.ok = api.page(demozoo_next, key, *page, result.error, cancel);
            }
        } else if (path.rfind("author:", 0) == 0) {
            std::uint32_t author = 0;
            // "author:42" gives 42. Zero is refused, as it is what the unfiltered listing below
            // passes.
            if (!decimal_id(std::string_view(path).substr(7), author)) {
                result.error = "Invalid Demozoo author ID";
                return result;
            }
            page.emplace();
            result.ok = api.music("", author, key, *page, result.error, cancel);
        } else if (path.empty()) {
            page.emplace();
            result.ok = api.music("", 0, key, *page, result.error, cancel);
        } else {
            result.error = "Invalid Demozoo page";
            return result;
        }
        break;
    }
    case search_kind:
        switch (job.query.field) {
        case SearchField::title:
        case SearchField::all_text:
            page.emplace();
            result.ok = api.music(job.query.text, 0, key, *page, result.error, cancel);
            break;
        case SearchField::author:
        case SearchField::group:
            releasers.emplace();
            result.ok = api.releasers(job.query.text, job.query.field == SearchField::group, key, *releasers,
                                      result.error, cancel);
            break;
        default:
            result.error = "Demozoo currently searches exact release titles";
            return result;
        }
        break;
    default:
        return result;
    }
    // Leaves before demozoo_next changes, so a failed "Next page" can be tried again.
    if (!result.ok) return result;

    std::vector<Entry> entries;
    // Exactly one of page and releasers is set by now.
    if (page) {
        demozoo_releasers = false;
        demozoo_next = page->next;
        entries.reserve(page->productions.size());
        for (demozoo::Production& p : page->productions) entries.push_back(shown(std::move(p.entry)));
    } else {
        demozoo_releasers = true;
        demozoo_next = releasers->next;
        entries = std::move(releasers->entries);
    }
    const bool complete = demozoo_next.empty();
    if (job.kind == browse_kind) {
        result.browse.files = std::move(entries);
        result.browse.complete = complete;
        // Browsing this folder comes back through asks_next_page(). A search hands over next
        // instead, and execute() adds the folder to the page it remembers.
        if (!complete) result.browse.folders.push_back(next_page_folder);
    } else {
        result.search.entries = std::move(entries);
        result.search.complete = complete;
        result.search.next = demozoo_next;
    }
    return result;
}

}  // namespace vl::online_catalog
