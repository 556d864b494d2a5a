#pragma once
// Installing an add-on package file: where the add-ons live and everything
// the command does once the user has chosen a file. No menu entry, key or
// command reaches it yet.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "addons/manager.hpp"
#include "app/config/config_folders.hpp"

namespace vl {

// The largest package file the command reads (the largest the package reader accepts).
inline constexpr std::uint64_t addon_file_limit = 269484032;

// The add-on root: "Add-ons" in the configuration folder in portable and
// installed mode; otherwise "RIDiveruvOzuv" in `local_app_data` (the value
// of LOCALAPPDATA, empty when it is unset, empty or too long), or "Add-ons"
// in the program's folder when that is empty.
std::filesystem::path addon_root(const Distribution& distribution, const std::filesystem::path& local_app_data,
                                 const std::filesystem::path& program_folder);

// Reads the chosen file whole, checks its size before anything else, gets
// the manager from `manager` and installs; returns the status line text.
// The manager is asked for only when the file passed the size check.
std::string install_addon_file(const std::filesystem::path& file,
                               const std::function<addons::Manager&()>& manager);

}  // namespace vl
