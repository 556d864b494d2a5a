#pragma once
// Between the catalog worker's thread and the window: results queued under
// the queue's mutex and applied in order by the UI thread, the decisions of
// the release link chooser (item texts, which choice downloads and which
// opens a web page), and the finished-download callback with the name the
// save dialog proposes.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/pages/catalog_page.hpp"
#include "online/online_catalog_controller.hpp"
#include "online/online_catalog_model.hpp"
#include "online/online_catalog_worker.hpp"

namespace vl {

using CatalogResults = std::deque<online_catalog::WorkerResult>;

// Worker thread: the result goes to the back of the queue.
void queue_catalog_result(CatalogResults& results, std::mutex& mutex, online_catalog::WorkerResult result);
// UI thread: every waiting result, oldest first, each applied outside the
// lock so the worker is never blocked by the page; the number applied.
std::size_t drain_catalog_results(CatalogResults& results, std::mutex& mutex,
                                  const std::function<void(online_catalog::WorkerResult)>& apply);
// Shutdown: results never applied are dropped.
void drop_catalog_results(CatalogResults& results, std::mutex& mutex);

// Longest item text in the link chooser, in bytes; a longer one keeps its
// first whole characters within 157 bytes and ends in "...".
inline constexpr std::size_t catalog_link_label_limit = 160;
std::string catalog_link_label(const online_catalog::DownloadLink& link);
// UTF-8 to UTF-16 for the menu: bytes that are not UTF-8 become U+FFFD.
std::u16string catalog_label_utf16(const std::string& text);

// What choosing menu command `command` (link command - 1; 0 = dismissed) does:
// download that link, or open its page in the browser (an http(s) address
// only), or nothing.
struct CatalogLinkChoice {
    std::optional<std::uint32_t> download;
    std::optional<std::u16string> open_page;
};
CatalogLinkChoice catalog_link_choice(const online_catalog::Entry& entry, std::uint32_t command);

// The name the save dialog proposes for a downloaded module: the entry's own
// file name while its extension names the family of the downloaded bytes (the
// cache keeps a long name shortened and without its extension), else the
// cached file's name, given the family's extension when it has none.
// Characters a Windows file name cannot hold become "_"; a name longer than
// 255 UTF-16 units keeps its extension and loses the end of its stem.
inline constexpr std::size_t catalog_save_name_limit = 255;
std::u16string catalog_save_name(const online_catalog::Entry& entry, const online_catalog::WorkerResult& result);

// The controller's finished-download callback: an opened download's working
// copy goes to `open`; a kept one goes to `save` with its cached file and the
// name to propose for the entry the controller downloaded. With the shell's
// status line, that line first takes the catalog's message about the
// download, so that what opening or saving then says there is the newer one.
using CatalogOpen = std::function<void(const std::filesystem::path& working_copy)>;
using CatalogSave = std::function<void(const std::filesystem::path& cached, const std::u16string& proposed)>;
std::function<void(online_catalog::PendingDownload, const online_catalog::WorkerResult&)> catalog_download_done(
    const online_catalog::CatalogController& controller, CatalogOpen open, CatalogSave save,
    CatalogStatusLine* status_line = nullptr);

}  // namespace vl
