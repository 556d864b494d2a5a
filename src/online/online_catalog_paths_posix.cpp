#include <cstdlib>

#include "online/online_catalog_paths.hpp"

// Without the Windows known folders, the XDG folders stand in: the data home
// for the local data folder and the download folder for Downloads.
namespace vl::online_catalog::detail {
namespace {

std::filesystem::path from_environment(const char* variable, const char* below_home, std::string& error) {
    const char* direct = std::getenv(variable);
    if (direct && *direct) return std::filesystem::path(direct);
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / below_home;
    error = "cannot resolve the Windows profile folder";
    return {};
}

}  // namespace

std::filesystem::path local_data_folder(std::string& error) {
    return from_environment("XDG_DATA_HOME", ".local/share", error);
}

std::filesystem::path downloads_folder(std::string& error) {
    return from_environment("XDG_DOWNLOAD_DIR", "Downloads", error);
}

}  // namespace vl::online_catalog::detail
