/*
 * Fills `DocumentWindow` with Win32 calls on one window handle and passes it to the two-argument
 * `make_module_browser`. NOMINMAX must precede windows.h, whose min and max macros would otherwise
 * clash with the standard library's names.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/shell/shell_documents.hpp"
#include "browsers/system_dialogs.hpp"

namespace vl {

std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts parts) {
    HWND window = static_cast<HWND>(parts.window);
    DocumentWindow w;
    w.message_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxW(window, utf16_from_utf8(text).c_str(), utf16_from_utf8(caption).c_str(), MB_ICONERROR);
    };
    // Only marks the window dirty; painting waits for the message loop, whereas `update_now`
    // forces it at once.
    w.repaint = [window] { InvalidateRect(window, nullptr, FALSE); };
    w.update_now = [window] {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    };
    w.set_timer = [window](uintptr_t timer, unsigned milliseconds) {
        // With a null callback, ticks arrive as WM_TIMER messages carrying this id.
        return SetTimer(window, timer, milliseconds, nullptr) != 0;
    };
    w.kill_timer = [window](uintptr_t timer) { KillTimer(window, timer); };
    w.save_dialog = [window](const std::wstring& name) { return save_song_dialog(window, name); };
    w.open_dialog = [window](const std::filesystem::path& folder) { return open_song_dialog(window, folder); };
    w.clipboard_text = [window] { return clipboard_unicode_text(window); };
    return make_module_browser(std::move(parts), std::move(w));
}

}  // namespace vl
