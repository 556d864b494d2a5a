#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "browsers/system_dialogs.hpp"

namespace vl {

namespace {

// The system's Save As dialog from `start`, asking before it replaces a file.
std::optional<std::filesystem::path> save_dialog(void* owner, const std::wstring& start, const wchar_t* filter,
                                                 const wchar_t* extension, DWORD flags = OFN_PATHMUSTEXIST) {
    std::vector<wchar_t> name(32768, L'\0');
    if (start.size() >= name.size()) return std::nullopt;
    std::copy(start.begin(), start.end(), name.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(owner);
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = DWORD(name.size());
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | flags;
    if (!GetSaveFileNameW(&ofn)) return std::nullopt;
    return std::filesystem::path(name.data());
}

}  // namespace

std::optional<std::filesystem::path> save_song_dialog(void* owner, const std::wstring& start) {
    return save_dialog(owner, start, L"Vorlune Dirurez (*.vl)\0*.vl\0\0", L"vl");
}

std::optional<std::filesystem::path> export_sample_dialog(void* owner, const std::wstring& start,
                                                          const std::wstring& extension) {
    return save_dialog(owner, start, L"Sample file\0*.*\0\0", extension.c_str());
}

std::optional<std::filesystem::path> save_pack_dialog(void* owner, const std::wstring& start) {
    return save_dialog(owner, start, L"Sample pack ZIP\0*.zip\0\0", nullptr, 0);
}

std::filesystem::path choose_folder_dialog(void* owner, const std::wstring& title) {
    wchar_t path[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(owner);
    info.lpszTitle = title.c_str();
    info.ulFlags = 0x51;  // file-system folders, new dialog style, edit box
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return {};
    const bool ok = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    return ok ? std::filesystem::path(path) : std::filesystem::path();
}

std::wstring clipboard_unicode_text(void* owner) {
    std::wstring text;
    if (!OpenClipboard(static_cast<HWND>(owner))) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            const SIZE_T limit = GlobalSize(data) / sizeof(wchar_t);
            SIZE_T n = 0;
            while (n < limit && chars[n] != L'\0') ++n;
            text.assign(chars, n);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace vl
