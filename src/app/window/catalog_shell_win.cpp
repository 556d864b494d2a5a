/*
 * Joins the online catalogue to the window system. Worker results cross to the window's thread
 * through a locked queue and a posted message that carries no data itself. Saving and link choice
 * run modal system dialogs and menus, while the page gets its services as a set of callbacks.
 * UTF-8 text is widened before it is shown.
 */
#include "app/window/catalog_shell_win.hpp"

#include <commdlg.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/shell/catalog_handover.hpp"
#include "online/online_catalog_cache.hpp"

namespace vl {

namespace {

std::wstring wide_utf8(const std::string& text) {
    // wchar_t has 16 bits on Windows, so the UTF-16 units copy over one to one.
    const std::u16string units = catalog_label_utf16(text);
    return std::wstring(units.begin(), units.end());
}

}  // namespace

void hand_over_catalog_result(CatalogResults& results, std::mutex& mutex, const std::atomic<HWND>& window,
                              online_catalog::WorkerResult result) {
    // Queued before the post, so the result is already there when the window handles the message.
    queue_catalog_result(results, mutex, std::move(result));
    const HWND target = window.load();
    if (target && IsWindow(target)) PostMessageW(target, WM_APP + 0x36, 0, 0);
}

void save_catalog_download(HWND window, const std::filesystem::path& cached, const std::u16string& proposed,
                           std::string& status) {
    constexpr std::size_t buffer_units = 32768;
    // One unit is kept for the terminator: 32767 units still fit, and the zero-filled buffer ends
    // the name.
    if (proposed.size() > buffer_units - 1) {
        status = "Downloaded file name is too long";
        return;
    }
    std::vector<wchar_t> file(buffer_units, L'\0');
    std::copy(proposed.begin(), proposed.end(), file.begin());
    // Label and pattern pairs, each ended by a zero; the literal's own terminator adds the second
    // zero that closes the list.
    static const wchar_t filter[] =
        L"Dirurez songs and ZIP archives\0*.vl;*.s3m;*.mod;*.xm;*.mtm;*.669;*.zip\0All files\0*.*\0";
    OPENFILENAMEW o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = window;
    o.lpstrFilter = filter;
    o.lpstrFile = file.data();
    o.nMaxFile = DWORD(file.size());
    o.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    // A cancelled dialog leaves the status text untouched.
    if (!GetSaveFileNameW(&o)) return;
    std::string error;
    if (online_catalog::export_cached_download(cached, std::filesystem::path(file.data()), error)) {
        status = "Original module saved.";
        return;
    }
    status = error;
    MessageBoxW(window, wide_utf8(error).c_str(), L"Download failed", MB_ICONERROR);
}

std::optional<std::uint32_t> choose_catalog_link(HWND window, const online_catalog::Entry& entry) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return std::nullopt;
    // Item ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed; the first
    // link is therefore command 1.
    for (std::size_t i = 0; i < entry.links.size(); ++i)
        AppendMenuW(menu, MF_STRING, UINT_PTR(i + 1), wide_utf8(catalog_link_label(entry.links[i])).c_str());
    POINT at{};
    GetCursorPos(&at);
    // TPM_RETURNCMD makes the call wait and return the chosen id, so no WM_COMMAND reaches the
    // window.
    const UINT command =
        UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    const CatalogLinkChoice choice = catalog_link_choice(entry, command);
    if (choice.open_page) {
        const std::wstring url(choice.open_page->begin(), choice.open_page->end());
        ShellExecuteW(window, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return choice.download;
}

CatalogSystem catalog_system(HWND window, std::function<void()> key_dialog, std::function<void()> show_local_files,
                             std::function<void()> rescan_modules) {
    CatalogSystem s;
    // The callbacks hold the window handle by value, so they can outlive this call.
    s.error_box = [window](const std::string& text, const std::string& title) {
        MessageBoxW(window, wide_utf8(text).c_str(), wide_utf8(title).c_str(), MB_OK | MB_ICONERROR);
    };
    s.ask_yes_no = [window](const std::string& text, const std::string& title) {
        return MessageBoxW(window, wide_utf8(text).c_str(), wide_utf8(title).c_str(), MB_YESNO | MB_ICONQUESTION) ==
               IDYES;
    };
    s.open_web_page = [window](const std::u16string& url) {
        const std::wstring w(url.begin(), url.end());
        ShellExecuteW(window, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    s.demozoo_settings = std::move(key_dialog);
    s.show_local_files = std::move(show_local_files);
    s.rescan_modules = std::move(rescan_modules);
    return s;
}

}  // namespace vl
