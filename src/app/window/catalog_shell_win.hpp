#pragma once
// The catalog's system side: the download callbacks (open through the
// background import, or save where the user chooses), the release link
// chooser, and the system services of page 28 (message boxes, the web
// browser, the Demozoo key dialog).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/pages/catalog_page.hpp"
#include "online/online_catalog_model.hpp"

namespace vl {

// Asks for a destination and copies the cached module there; the outcome
// goes to `status` (and to a message box when the copy fails).
void save_catalog_download(HWND window, const std::filesystem::path& cached, std::string& status);

// The popup menu of a Demozoo release's links at the mouse: the link to
// download, or none (a page-only link opens in the browser).
std::optional<std::uint32_t> choose_catalog_link(HWND window, const online_catalog::Entry& entry);

// Page 28's system services. `key_dialog` shows the Demozoo key dialog.
CatalogSystem catalog_system(HWND window, std::function<void()> key_dialog, std::function<void()> show_local_files,
                             std::function<void()> rescan_modules);

}  // namespace vl
