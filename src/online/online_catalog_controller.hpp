#pragma once
// The UI-thread half of the online catalog: owns the source list and the
// worker, turns page commands into worker jobs, remembers which job's answer
// the page waits for and applies that answer to the page state. It never
// blocks: every request is a queued job whose result comes back later through
// the shell's result queue and handle_result.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/online_catalog_model.hpp"
#include "online/online_catalog_paths.hpp"
#include "online/online_catalog_sources.hpp"
#include "online/online_catalog_view.hpp"
#include "online/online_catalog_worker.hpp"

namespace vl::online_catalog {

enum class PendingDownload : std::uint32_t { none = 0, open = 1, save = 2 };

class CatalogController {
public:
    enum class PendingAction : std::uint32_t { none = 0, browse = 1, search = 2, download = 3 };

    CatalogController(std::unique_ptr<Transport> transport, CatalogPaths paths, ViewState& view,
                      std::function<void(WorkerResult)> on_result, KeyProvider key_provider);
    ~CatalogController();
    CatalogController(const CatalogController&) = delete;
    CatalogController& operator=(const CatalogController&) = delete;

    void select_source(std::uint32_t index);
    bool add_source(SourceConfig source, std::string& error);
    bool update_source(std::uint32_t index, SourceConfig source, std::string& error);
    bool remove_source(std::uint32_t index, std::string& error);

    std::uint32_t refresh();
    std::uint32_t find();
    std::uint32_t enter_directory(const std::string& path);
    std::uint32_t details_selected();
    std::uint32_t open_selected();
    std::uint32_t download_selected();
    void cancel();
    bool handle_result(WorkerResult result);
    std::uint32_t next_request(std::uint32_t id);

    const SourceSettings& source_settings() const { return settings; }
    const Entry& pending_download_entry() const { return pending_entry; }

    ViewState& view;
    std::function<void(PendingDownload, const WorkerResult&)> download_done;
    std::function<std::optional<std::uint32_t>(const Entry&)> choose_link;

private:
    std::uint32_t start_load(PendingAction action);
    std::uint32_t start_download(PendingDownload kind);
    const SourceConfig& current_source() const;
    void load_settings();
    void save_settings();
    void sync_source_labels();
    // A change of source drops the request of the old one: its answer must
    // not mark the new source loaded nor run an action on the old catalog.
    void forget_pending_request();
    void clear_pending() {
        pending_action = PendingAction::none;
        pending_download = PendingDownload::none;
    }

    CatalogPaths paths;
    SourceSettings settings;
    std::unique_ptr<CatalogWorker> worker;
    PendingAction pending_action = PendingAction::none;
    PendingDownload pending_download = PendingDownload::none;
    std::string pending_path;
    Query pending_query;
    Entry pending_entry;
    bool loaded = false;
};

}  // namespace vl::online_catalog
