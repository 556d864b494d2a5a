#pragma once
// The add-on install command over the window system: the open dialog, and
// the environment the add-on root is chosen from.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/shell/addon_install_command.hpp"

namespace vl {

// Shows the open dialog owned by `window`; for a chosen file sets `status`
// to install_addon_file's text and calls `refresh` (caption and repaint). A
// cancelled or failed dialog changes nothing.
void run_addon_install(HWND window, std::string& status, const std::function<void()>& refresh,
                       const std::function<addons::Manager&()>& manager);

// LOCALAPPDATA read with a 32,768-character buffer: empty when unset, empty
// or longer than 32,767 characters.
std::filesystem::path local_app_data_folder();
// The folder of the running program file.
std::filesystem::path program_file_folder();

}  // namespace vl
