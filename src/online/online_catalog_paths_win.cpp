/*
 * Looks up the current user's local data and downloads folders through the Windows shell,
 * reporting failure as an empty path.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "online/online_catalog_paths.hpp"

namespace vl::online_catalog::detail {
namespace {

std::filesystem::path known_folder(const KNOWNFOLDERID& id, std::string& error) {
    PWSTR text = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &text);
    std::filesystem::path folder;
    if (SUCCEEDED(hr) && text && *text) folder = std::filesystem::path(text);
    // The shell allocates this string and leaves freeing it to the caller; the path above already
    // holds its own copy.
    if (text) CoTaskMemFree(text);
    if (folder.empty()) error = "cannot resolve the Windows profile folder";
    return folder;
}

}  // namespace

std::filesystem::path local_data_folder(std::string& error) { return known_folder(FOLDERID_LocalAppData, error); }

std::filesystem::path downloads_folder(std::string& error) { return known_folder(FOLDERID_Downloads, error); }

}  // namespace vl::online_catalog::detail
