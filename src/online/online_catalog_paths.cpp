/*
 * Turns the two per-user root folders and an edition word into the catalog's three places on disk.
 * Working them out creates nothing, so the folders have to be made in a separate step before
 * anything is written there.
 */
#include "online/online_catalog_paths.hpp"

namespace vl::online_catalog {

namespace detail {

// Dots, slashes, spaces and non-ASCII bytes are dropped, so the result can neither add a folder
// level nor climb to a parent: "Beta 2.1" becomes "Beta21", and "../" becomes "Ferrow".
std::string normalize_edition(const std::string& edition) {
    std::string kept;
    for (unsigned char c : edition) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit || c == '-' || c == '_') kept.push_back(char(c));
    }
    return kept.empty() ? std::string("Ferrow") : kept;
}

}  // namespace detail

CatalogPaths catalog_paths_for_roots(const std::filesystem::path& local_data_root,
                                     const std::filesystem::path& downloads_root, const std::string& edition) {
    const std::string name = detail::normalize_edition(edition);
    const std::filesystem::path online = local_data_root / "VorluneTracker" / name / "Online";
    return {online / "online-catalogs.json", online / "cache", downloads_root / "VorluneTracker" / name};
}

CatalogPaths resolve_catalog_paths(const std::string& edition, std::string& error) {
    // Both lookups are made even when the first one fails.
    const std::filesystem::path local = detail::local_data_folder(error);
    const std::filesystem::path downloads = detail::downloads_folder(error);
    if (local.empty() || downloads.empty()) return {};
    return catalog_paths_for_roots(local, downloads, edition);
}

bool ensure_catalog_directories(const CatalogPaths& paths, std::string& error) {
    for (const std::filesystem::path& folder :
         {paths.sources_file.parent_path(), paths.cache_directory, paths.downloads_directory}) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // create_directories returns false for a folder that already exists, so success is judged
        // by the error code alone.
        if (ec) {
            error = ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace vl::online_catalog
