#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "browsers/system_dialogs.hpp"

namespace vl {

namespace {

// The system's Open (`run` GetOpenFileNameW) or Save As dialog from `start`;
// in `folder` when one is given, else where the system chooses.
std::optional<std::filesystem::path> file_dialog(void* owner, BOOL(WINAPI* run)(LPOPENFILENAMEW),
                                                 const std::wstring& start, const wchar_t* filter,
                                                 const wchar_t* extension, DWORD flags,
                                                 const std::filesystem::path& folder) {
    // The folder goes in front of the name, not into lpstrInitialDir: the
    // system ignores that for the last folder the user chose once it has
    // seen the same value before, and these dialogs give the same one each time.
    const std::wstring first = folder.empty() ? start : (folder / start).wstring();
    std::vector<wchar_t> name(32768, L'\0');
    if (first.size() >= name.size()) return std::nullopt;
    std::copy(first.begin(), first.end(), name.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(owner);
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = DWORD(name.size());
    ofn.lpstrDefExt = extension;
    ofn.Flags = flags;
    if (!run(&ofn)) return std::nullopt;
    return std::filesystem::path(name.data());
}

// The Save As dialog, asking before it replaces a file.
std::optional<std::filesystem::path> save_dialog(void* owner, const std::wstring& start, const wchar_t* filter,
                                                 const wchar_t* extension, DWORD flags = OFN_PATHMUSTEXIST,
                                                 const std::filesystem::path& folder = {}) {
    return file_dialog(owner, GetSaveFileNameW, start, filter, extension, OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | flags,
                       folder);
}

}  // namespace

std::optional<std::filesystem::path> save_song_dialog(void* owner, const std::wstring& start) {
    return save_dialog(owner, start, L"Vorlune Dirurez (*.vl)\0*.vl\0\0", L"vl");
}

std::optional<std::filesystem::path> export_sample_dialog(void* owner, const std::wstring& start,
                                                          const std::wstring& extension,
                                                          const std::filesystem::path& folder) {
    return save_dialog(owner, start, L"Sample file\0*.*\0\0", extension.c_str(), OFN_PATHMUSTEXIST, folder);
}

std::optional<std::filesystem::path> open_song_dialog(void* owner, const std::filesystem::path& folder) {
    return file_dialog(owner, GetOpenFileNameW, std::wstring(),
                       L"Dirurez songs\0*.vl;*.s3m;*.mod;*.xm;*.mtm;*.669;*.zip\0All files\0*.*\0", nullptr,
                       OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, folder);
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
