/*
 * Lets the user pick a package in the Windows open dialog and hands it to install_addon_file, then
 * refreshes the window; two helpers read the folders that addon_root chooses from.
 */
#include "app/shell/addon_install_command_win.hpp"

#include <commdlg.h>

#include <vector>

namespace vl {

void run_addon_install(HWND window, std::string& status, const std::function<void()>& refresh,
                       const std::function<addons::Manager&()>& manager) {
    // Zero-filled because the dialog reads this buffer as the first suggested name.
    std::vector<wchar_t> name(32768, L'\0');
    static const wchar_t filter[] = L"VL add-on package (*.vladdon)\0*.vladdon\0All files\0*.*\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = DWORD(name.size());
    ofn.lpstrTitle = L"Install add-on package";
    // OFN_NOCHANGEDIR keeps browsing from moving the process's current directory.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return;
    status = install_addon_file(std::filesystem::path(name.data()), manager);
    refresh();
}

std::filesystem::path local_app_data_folder() {
    std::vector<wchar_t> value(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), DWORD(value.size()));
    // For a buffer that is too small Windows returns the size needed, so n >= size means no usable
    // value.
    if (n == 0 || n >= value.size()) return {};
    return std::filesystem::path(std::wstring(value.data(), n));
}

std::filesystem::path program_file_folder() {
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    return std::filesystem::path(std::wstring(path.data(), n)).parent_path();
}

}  // namespace vl
