#pragma once
// File operations of the add-on manager that each platform does its own way.
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vl::addons {

// Creates `path` as a new file (failing when anything is there already) and
// writes `data` into it; false when either fails.
bool write_new_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);

// Removes one file, one empty folder, or a link itself; false with `ec` set on failure.
bool remove_entry(const std::filesystem::path& path, std::error_code& ec);

}  // namespace vl::addons
