/*
 * Chooses the folder for add-ons and installs a package file through the add-on manager.
 * install_addon_file turns standard exceptions and refused installs alike into a status text, so
 * the caller has one string to show.
 */
#include "app/shell/addon_install_command.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace vl {

namespace fs = std::filesystem;

fs::path addon_root(const Distribution& distribution, const fs::path& local_app_data, const fs::path& program_folder) {
    if (distribution.mode == 1 || distribution.mode == 2) return distribution.configuration_directory / "Add-ons";
    if (!local_app_data.empty()) return local_app_data / "RIDiveruvOzuv";
    return program_folder / "Add-ons";
}

std::string install_addon_file(const fs::path& file, const std::function<addons::Manager&()>& manager) {
    try {
        // Opened at its end, so that tellg gives the size.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) throw std::runtime_error("Cannot open the package file.");
        const std::streamoff size = in.tellg();
        // An empty file and a failed tellg, which gives -1, end here too, before the cast to
        // unsigned.
        if (size <= 0 || static_cast<std::uint64_t>(size) > addon_file_limit)
            throw std::runtime_error("Add-on package exceeds the size limit.");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        in.seekg(0);
        // A file that became shorter since it was measured fails here.
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || in.gcount() != size)
            throw std::runtime_error("Cannot read add-on package.");
        // Called inside the try, so an exception while getting the manager also becomes status
        // text.
        const addons::InstallResult result = manager().install(bytes);
        if (!result.ok) return "Add-on install failed: " + result.error;
        return "Add-on installed: " + result.id + " " + result.version + (result.updated ? " (updated)" : "");
    } catch (const std::exception& e) {
        return std::string("Add-on install failed: ") + e.what();
    }
}

}  // namespace vl
