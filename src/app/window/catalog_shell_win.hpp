#pragma once
// The catalog's system side: the download callbacks (open through the
// background import, or save where the user chooses), the release link
// chooser, and the system services of page 28 (message boxes, the web
// browser, the Demozoo key dialog).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/pages/catalog_page.hpp"
#include "app/shell/catalog_handover.hpp"
#include "online/online_catalog_model.hpp"

namespace vl {

// Worker thread: queues the result and posts WM_APP+0x36 to the window,
// read once, when it is still a window. A cleared window posts nothing; the
// result stays queued until shutdown drops it.
void hand_over_catalog_result(CatalogResults& results, std::mutex& mutex, const std::atomic<HWND>& window,
                              online_catalog::WorkerResult result);

// WM_DESTROY's catalog steps: the window cleared first (the worker posts no
// more), then the owner of the worker destroyed (which stops and joins it),
// then the results never applied dropped.
template <class Owner>
void close_catalog(std::atomic<HWND>& window, std::unique_ptr<Owner>& owner, CatalogResults& results,
                   std::mutex& mutex) {
    window = nullptr;
    owner.reset();
    drop_catalog_results(results, mutex);
}

// Asks for a destination, proposing `proposed` (catalog_save_name), and
// copies the cached module there; the outcome goes to `status` (and to a
// message box when the copy fails).
void save_catalog_download(HWND window, const std::filesystem::path& cached, const std::u16string& proposed,
                           std::string& status);

// The popup menu of a Demozoo release's links at the mouse: the link to
// download, or none (a page-only link opens in the browser).
std::optional<std::uint32_t> choose_catalog_link(HWND window, const online_catalog::Entry& entry);

// Page 28's system services. `key_dialog` shows the Demozoo key dialog.
CatalogSystem catalog_system(HWND window, std::function<void()> key_dialog, std::function<void()> show_local_files,
                             std::function<void()> rescan_modules);

}  // namespace vl
