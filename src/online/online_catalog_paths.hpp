#pragma once
// The catalog's places on disk: its sources file, its cache folder and its
// downloads folder, derived from the user's local data and downloads folders.
#include <filesystem>
#include <string>

namespace vl::online_catalog {

struct CatalogPaths {
    std::filesystem::path sources_file;
    std::filesystem::path cache_directory;
    std::filesystem::path downloads_directory;
    bool operator==(const CatalogPaths&) const = default;
};

// The installed layout below the two roots; touches no disk.
CatalogPaths catalog_paths_for_roots(const std::filesystem::path& local_data_root,
                                     const std::filesystem::path& downloads_root, const std::string& edition);

// The installed layout of the current user. When either folder cannot be
// found, all three places are empty and `error` says why; on success `error`
// is left as it was.
CatalogPaths resolve_catalog_paths(const std::string& edition, std::string& error);

// Creates the sources file's folder, then the cache folder, then the downloads
// folder, each with its missing parents. Stops at the first failure with the
// system's message in `error`; on success `error` is left as it was.
bool ensure_catalog_directories(const CatalogPaths& paths, std::string& error);

namespace detail {

// The edition word as one folder name: ASCII letters, digits, "-" and "_"
// kept, "Ferrow" when nothing is left.
std::string normalize_edition(const std::string& edition);

// The per-user folders (the known folders on Windows; stand-ins elsewhere).
// Empty with `error` set when the system cannot say.
std::filesystem::path local_data_folder(std::string& error);
std::filesystem::path downloads_folder(std::string& error);

}  // namespace detail

}  // namespace vl::online_catalog
