/*
 * Drives the catalog view: user actions become worker requests, and worker results become listing,
 * status and flags in the shared ViewState. One request id is pending at a time, and handle_result
 * ignores results under other ids. An action on a source that is not loaded yet starts a load and
 * remembers what to do next; handle_result sends that follow-up when the load succeeds. Source
 * edits are saved to the settings file at once. An action that sends no request returns 0.
 */
#include "online/online_catalog_controller.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vl::online_catalog {

namespace {

// Adapters not named here, "modland" among them, get 0. The 3 also switches off format filtering
// in apply_format_visibility.
std::int32_t source_kind(const SourceConfig& source) {
    if (source.adapter == "demozoo") return 3;
    if (source.adapter == "modarchive") return 1;
    if (source.adapter == "manifest" || source.adapter == "directory") return 2;
    return 0;
}

// Entries the module loader cannot read are hidden unless the user asked for
// every family; Demozoo listings are releases, never filtered.
void apply_format_visibility(ViewState& view, std::vector<Entry>& entries) {
    if (view.source_kind == 3 || view.show_all) return;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return !loader_supported_format(e.format); }),
                  entries.end());
}

bool http_scheme(const std::string& url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

// Going through char8_t makes the path read the text as UTF-8; on Windows a plain narrow string
// would be taken in the local code page.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

CatalogController::CatalogController(std::unique_ptr<Transport> transport, CatalogPaths paths_in, ViewState& view_in,
                                     std::function<void(WorkerResult)> on_result, KeyProvider key_provider)
    : view(view_in), paths(std::move(paths_in)) {
    // Settings come first because they may redirect the downloads folder, which the worker's
    // storage is then built from.
    load_settings();
    // The user's folder replaces one that was given but cannot turn storage on: with an empty
    // incoming path it is ignored.
    if (!paths.downloads_directory.empty() && !settings.downloads_directory.empty())
        paths.downloads_directory = utf8_path(settings.downloads_directory);
    WorkerStorage storage;
    // Both folders or neither: with one missing, the worker gets a default WorkerStorage.
    if (!paths.cache_directory.empty() && !paths.downloads_directory.empty()) {
        std::string ignored;
        ensure_catalog_directories(paths, ignored);
        storage.cache_directory = paths.cache_directory;
        storage.downloads_directory = paths.downloads_directory;
    }
    worker = std::make_unique<CatalogWorker>(std::move(transport), std::move(on_result), std::move(storage),
                                             std::move(key_provider));
    // Must run before current_source, since it resets a source index that lies beyond the loaded
    // list.
    sync_source_labels();
    const SourceConfig& current = current_source();
    view.source_kind = source_kind(current);
    view.source_name = current.name;
    view.source_url = current.url;
}

CatalogController::~CatalogController() {
    // Stops the worker while the controller's other members still exist.
    if (worker) worker->shutdown();
}

// The fallback is static so that a reference to it stays valid. A reference into the list does not
// survive adding or removing a source.
const SourceConfig& CatalogController::current_source() const {
    static const SourceConfig fallback{"modland", "Modland", "modland", std::string(modland_pub_root), true, {}};
    return view.source_index < settings.sources.size() ? settings.sources[view.source_index] : fallback;
}

void CatalogController::load_settings() {
    const std::filesystem::path& file = paths.sources_file;
    std::error_code ec;
    const bool exists = !file.empty() && std::filesystem::exists(file, ec);
    if (exists) {
        std::string error;
        if (load_source_settings(utf8_text(file), settings, error)) {
            save_settings();
            return;
        }
        // Never write the defaults over the user's list: keep the unreadable
        // file beside it, replacing an older kept copy.
        std::filesystem::path kept = file;
        kept += ".bad";
        std::filesystem::remove(kept, ec);
        std::filesystem::rename(file, kept, ec);
        view.status = "Source settings are unreadable; defaults are in use: " + error;
        // `ec` now holds the outcome of the rename, not of the removal before it, so the file is
        // reported as kept only if it was really moved.
        if (!ec) view.status += "; the file was kept as " + utf8_text(kept.filename());
    }
    settings = SourceSettings::defaults();
    // Defaults are written only when nothing stands at the path: on a first start, or after the
    // bad file was moved away. If the move failed, the user's file is still there and is left
    // alone.
    if (!file.empty() && (!exists || !std::filesystem::exists(file, ec))) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (!ec) save_settings();
    }
}

void CatalogController::save_settings() {
    if (paths.sources_file.empty()) return;
    // A failed save is not reported; the settings in memory stay in force for this run.
    std::string ignored;
    save_source_settings(utf8_text(paths.sources_file), settings, ignored);
}

void CatalogController::sync_source_labels() {
    view.source_names.clear();
    view.source_urls.clear();
    for (const SourceConfig& s : settings.sources) {
        view.source_names.push_back(s.name);
        view.source_urls.push_back(s.url);
    }
    const std::size_t n = settings.sources.size();
    // The two indexes are corrected differently: with three sources and both at 4, source_index
    // becomes 0 while selected_source becomes 2. With an empty list both are 0.
    if (view.source_index >= n) view.source_index = 0;
    view.selected_source = n == 0 ? 0 : std::min<std::uint32_t>(view.selected_source, std::uint32_t(n - 1));
}

void CatalogController::forget_pending_request() {
    if (view.pending_request != 0) worker->cancel(view.pending_request);
    // Once the id is cleared, a result of the cancelled request that still arrives no longer
    // matches and is dropped. Clearing busy here is therefore necessary, as no result will do it.
    view.pending_request = 0;
    view.busy = false;
    clear_pending();
}

void CatalogController::select_source(std::uint32_t index) {
    if (index >= settings.sources.size()) return;
    // The old source's request is dropped before the index changes, or its listing could land
    // under the new source's name.
    forget_pending_request();
    view.source_index = index;
    const SourceConfig& source = settings.sources[index];
    if (source.adapter == "demozoo") view.search_field = SearchField::title;
    view.source_kind = source_kind(source);
    view.source_name = source.name;
    view.source_url = source.url;
    view.path.clear();
    view.clear_listing();
    view.cursor = view.top = 0;
    // Makes the next search, folder or download load this source's catalog first.
    loaded = false;
    view.loaded = false;
    view.from_cache = false;
    view.status = source.name + " selected";
    sync_source_labels();
}

bool CatalogController::add_source(SourceConfig source, std::string& error) {
    if (source.name.empty() || source.url.empty()) {
        error = "source name and URL are required";
        return false;
    }
    if (!http_scheme(source.url)) {
        error = "source URL must be HTTP(S)";
        return false;
    }
    const auto taken = [this](const std::string& id) {
        return std::any_of(settings.sources.begin(), settings.sources.end(),
                           [&](const SourceConfig& s) { return s.id == id; });
    };
    if (source.id.empty()) {
        // Takes the lowest free number: with "custom-1" and "custom-3" in the list, the new id is
        // "custom-2". The search ends because the list is finite.
        for (std::uint64_t n = 1;; ++n) {
            std::string id = "custom-" + std::to_string(n);
            if (!taken(id)) {
                source.id = std::move(id);
                break;
            }
        }
    } else if (taken(source.id)) {
        error = "duplicate source id " + source.id;
        return false;
    }
    settings.sources.push_back(std::move(source));
    save_settings();
    sync_source_labels();
    // The new source was appended, so the last index is the one to select.
    select_source(std::uint32_t(settings.sources.size() - 1));
    return true;
}

bool CatalogController::update_source(std::uint32_t index, SourceConfig source, std::string& error) {
    if (index >= settings.sources.size()) {
        error = "source is not selected";
        return false;
    }
    if (source.name.empty() || source.url.empty()) {
        error = "source name and URL are required";
        return false;
    }
    // The reader refuses other schemes at the next start, which would cost the user the whole list.
    if (!http_scheme(source.url)) {
        error = "source URL must be HTTP(S)";
        return false;
    }
    // Only name and URL are taken from the argument; the stored id and adapter stay, whatever the
    // caller filled in. `stored` refers into the list, which must not grow or shrink while it is
    // used.
    SourceConfig& stored = settings.sources[index];
    stored.name = std::move(source.name);
    stored.url = std::move(source.url);
    stored.enabled = true;
    save_settings();
    if (index == view.source_index) {
        forget_pending_request();
        view.source_kind = source_kind(stored);
        view.source_name = stored.name;
        view.source_url = stored.url;
        // The loaded catalog belongs to the old URL, so the next action has to load again.
        // Updating a source that is not current skips all of this.
        loaded = false;
        view.loaded = false;
        view.status = stored.name + " updated";
    }
    sync_source_labels();
    return true;
}

bool CatalogController::remove_source(std::uint32_t index, std::string& error) {
    if (index >= settings.sources.size()) {
        error = "source is not selected";
        return false;
    }
    settings.sources.erase(settings.sources.begin() + index);
    save_settings();
    // Removing the last source brings the defaults back and saves them as the new list.
    if (settings.sources.empty()) {
        settings = SourceSettings::defaults();
        save_settings();
        view.source_index = 0;
    } else if (view.source_index >= settings.sources.size()) {
        view.source_index = std::uint32_t(settings.sources.size() - 1);
    }
    forget_pending_request();
    // Erasing shifts later sources down, so the same index may now name another source; selecting
    // it again refreshes name, URL, kind and listing together.
    select_source(view.source_index);
    sync_source_labels();
    return true;
}

// Makes `id` the request being waited for. An earlier one is not cancelled here, but its result no
// longer matches and is ignored.
std::uint32_t CatalogController::next_request(std::uint32_t id) {
    view.pending_request = id;
    view.busy = true;
    return id;
}

std::uint32_t CatalogController::start_load(PendingAction action) {
    pending_action = action;
    // Path and query are copied now, so typing or moving in the view during the load does not
    // change the follow-up. For a download, start_download has already filled pending_entry.
    if (action == PendingAction::browse) pending_path = view.path;
    if (action == PendingAction::search) pending_query = Query{view.search_field, view.search_text};
    view.status = "Loading catalog...";
    return next_request(worker->load(current_source()));
}

std::uint32_t CatalogController::refresh() {
    view.clear_listing();
    view.cursor = view.top = 0;
    // Loads even when a catalog is already in memory, then browses the path the view stood at.
    return start_load(PendingAction::browse);
}

std::uint32_t CatalogController::find() {
    if (current_source().adapter == "directory" && view.search_field != SearchField::file_name) {
        view.status = "Directory listings search file names in the current folder only";
        return 0;
    }
    // The search itself is sent by handle_result once the load succeeds.
    if (!loaded) return start_load(PendingAction::search);
    // The catalog is there already, so no follow-up may be left over from an earlier action.
    pending_action = PendingAction::none;
    view.status = "Searching...";
    return next_request(worker->search(Query{view.search_field, view.search_text}));
}

std::uint32_t CatalogController::enter_directory(const std::string& path) {
    const std::string target = path;  // `path` may be the view's own member
    view.path = target;
    view.cursor = view.top = 0;
    // The path is already set in the view, which is where start_load picks it up for the
    // follow-up.
    if (!loaded) return start_load(PendingAction::browse);
    pending_action = PendingAction::none;
    view.status = "Opening folder...";
    return next_request(worker->browse(target));
}

std::uint32_t CatalogController::details_selected() {
    // For other sources this just toggles the details panel; no request is made.
    if (current_source().adapter != "demozoo") {
        view.show_details = !view.show_details;
        return 0;
    }
    const Entry* selected = view.entry_under_cursor();
    if (selected == nullptr || !loaded) {
        view.status = "Select a release first";
        return 0;
    }
    Entry copy = *selected;
    // Author rows act as folders, so they are browsed instead of asked for release details.
    if (copy.id.starts_with("author:")) return enter_directory(copy.id);
    // The status this sets is overwritten just below, and the new id then replaces the cancelled
    // one.
    if (view.busy) cancel();
    pending_action = PendingAction::none;
    view.status = "Loading release details...";
    return next_request(worker->details(std::move(copy)));
}

std::uint32_t CatalogController::open_selected() { return start_download(PendingDownload::open); }

std::uint32_t CatalogController::download_selected() { return start_download(PendingDownload::save); }

// Opening and saving share this path and differ in `kind`, which handle_result passes on when the
// file has arrived. A Demozoo release may run through here twice: first to fetch its links, then
// again, called by handle_result, to pick one and download it.
std::uint32_t CatalogController::start_download(PendingDownload kind) {
    const Entry* selected = view.entry_under_cursor();
    if (selected == nullptr) {
        view.status = "No module selected";
        return 0;
    }
    Entry copy = *selected;
    if (current_source().adapter == "demozoo") {
        if (copy.id.starts_with("author:")) return enter_directory(copy.id);
        if (!copy.details_loaded) {
            // Remembered so that the arriving details resume this open or save instead of merely
            // being shown.
            pending_download = kind;
            view.status = "Loading release download links...";
            return next_request(worker->details(std::move(copy)));
        }
        if (copy.links.empty()) {
            view.status = "Release has no download links";
            return 0;
        }
        const std::optional<std::uint32_t> chosen = choose_link ? choose_link(copy) : std::nullopt;
        // No chooser, a declined choice and an index beyond the links all end here without a
        // request.
        if (!chosen || *chosen >= copy.links.size()) {
            view.status = "No file download selected";
            return 0;
        }
        const std::string url = copy.links[*chosen].url;
        const std::string bare = url.substr(0, url.find_first_of("?#"));
        const std::size_t slash = bare.rfind('/');
        copy.url = url;
        copy.file_name = slash == std::string::npos ? bare : bare.substr(slash + 1);
        // Each link gets its own id, so two files of one release do not share a cache folder: "r7"
        // with link 1 becomes "r7-link-1".
        copy.id += "-link-" + std::to_string(*chosen);
    }
    pending_download = kind;
    // Stored even when the download starts at once, because the other branch needs it after the
    // load.
    pending_entry = std::move(copy);
    view.status = kind == PendingDownload::open ? "Downloading module..." : "Caching module...";
    if (loaded) return next_request(worker->download(pending_entry));
    return start_load(PendingAction::download);
}

void CatalogController::cancel() {
    // The pending id is kept, unlike in forget_pending_request, so the result that comes back
    // under it is still accepted and ends the busy state.
    worker->cancel(view.pending_request);
    view.status = "Cancelling...";
}

// Returns false for a result nobody waits for, leaving the view untouched, and true when the view
// was updated. Some results start a further request from in here.
bool CatalogController::handle_result(WorkerResult result) {
    if (result.id != view.pending_request) return false;
    if (result.kind == CatalogWorker::load_kind) {
        if (!result.ok) {
            view.busy = false;
            view.status = result.error.empty() ? "Catalog load failed" : result.error;
            return true;
        }
        view.loaded = true;
        loaded = true;
        view.from_cache = result.from_cache;
        // A load is only the first half of most actions. The follow-up takes a new pending id and
        // keeps the view busy, so the user sees one continuous operation.
        switch (pending_action) {
        case PendingAction::browse:
            view.status = "Opening folder...";
            next_request(worker->browse(pending_path));
            break;
        case PendingAction::search:
            view.status = "Searching...";
            next_request(worker->search(pending_query));
            break;
        case PendingAction::download:
            view.status = "Downloading module...";
            next_request(worker->download(pending_entry));
            break;
        case PendingAction::none:
            view.busy = false;
            view.status = "Catalog loaded";
            break;
        }
        return true;
    }

    view.busy = false;
    // Failed downloads pass through to their own case, which has its own default message.
    if (!result.ok && result.kind != CatalogWorker::download_kind) {
        view.status = result.error.empty() ? "Catalog request failed" : result.error;
        clear_pending();
        return true;
    }
    const char* cached = view.from_cache ? " (cached index)" : "";
    switch (result.kind) {
    case CatalogWorker::details_kind: {
        const Entry* under = view.entry_under_cursor();
        const bool same = under != nullptr && under->id == result.details.id;
        // The cursor's row is kept as a number because `under` points into the entry block that
        // set_listing replaces; afterwards the pointer is only tested for null. `same` is worked
        // out beforehand for the same reason.
        const std::uint64_t under_index = under ? view.entry_index_under_cursor() : 0;
        const std::vector<Entry>& entries = view.entries();
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return e.id == result.details.id; });
        // The release may have left the listing while its details were loading; then there is no
        // row to update.
        if (it != entries.end()) {
            // Copy on write: a frame being drawn from a copy of the state keeps the old block.
            const std::size_t at = std::size_t(it - entries.begin());
            std::vector<Entry> replaced = entries;
            replaced[at] = std::move(result.details);
            view.set_listing(view.folders(), std::move(replaced));
        }
        view.show_details = true;
        view.status = under ? std::to_string(view.entries()[under_index].links.size()) + " download links"
                            : "Details loaded";
        if (pending_download != PendingDownload::none) {
            const PendingDownload kind = pending_download;
            // Cleared before start_download, which sets new pending state that a later clear would
            // wipe out.
            clear_pending();
            // Resumes only if the cursor is still on the release the details belong to; otherwise
            // the wrong file would be fetched.
            if (same)
                start_download(kind);
            else
                view.status = "Selection changed; choose Open or Download again";
        } else {
            clear_pending();
        }
        return true;
    }
    case CatalogWorker::browse_kind: {
        // The path in the result wins. Without one, a browse that followed a load takes the path
        // saved at its start, and a direct browse keeps what enter_directory set.
        if (result.browse.path)
            view.path = *result.browse.path;
        else if (pending_action == PendingAction::browse)
            view.path = pending_path;
        // Filtering comes before set_listing, so hidden entries never reach the view and cursor
        // positions count visible rows only.
        apply_format_visibility(view, result.browse.files);
        view.set_listing(std::move(result.browse.folders), std::move(result.browse.files));
        view.cursor = view.top = 0;
        view.status = std::string(result.browse.complete ? "Ready" : "Incomplete catalog listing") + cached;
        clear_pending();
        return true;
    }
    case CatalogWorker::search_kind: {
        std::vector<std::string> folders;
        // Further results show up as a folder row, added only when the search returned a
        // continuation.
        if (!result.search.next.empty()) folders.push_back("Next page");
        apply_format_visibility(view, result.search.entries);
        view.set_listing(std::move(folders), std::move(result.search.entries));
        view.cursor = view.top = 0;
        view.status = std::string(result.search.complete ? "Ready" : "Incomplete search result") + cached;
        clear_pending();
        return true;
    }
    case CatalogWorker::download_kind: {
        const PendingDownload kind = pending_download;
        // A success without a pending open or save changes no status and calls no handler.
        if (result.ok) {
            if (kind == PendingDownload::open) {
                view.status = "Downloaded to a clean working folder";
                if (download_done) download_done(kind, result);
            } else if (kind == PendingDownload::save) {
                view.status = "Module cached and ready to save";
                if (download_done) download_done(kind, result);
            }
        } else {
            view.status = result.error.empty() ? "Download failed" : result.error;
        }
        clear_pending();
        return true;
    }
    default: clear_pending(); return true;
    }
}

}  // namespace vl::online_catalog
