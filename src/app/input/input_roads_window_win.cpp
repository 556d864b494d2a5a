#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/input/input_roads_window.hpp"

namespace vl {

void attach_window(RoadShell& shell, void* window_pointer,
                   std::function<intptr_t(uint32_t, uint64_t, int64_t)> procedure) {
    HWND window = static_cast<HWND>(window_pointer);
    shell.key_state = [](int vk) { return int16_t(GetKeyState(vk)); };
    shell.post_replay = [window] { return PostMessageW(window, keys::wm_key_replay, 0, 0) != FALSE; };
    shell.has_focus = [window] { return GetFocus() == window; };
    shell.message_time = [] { return uint32_t(GetMessageTime()); };
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    attach_lock_key_queue(
        shell, [ntdll](const char* name) { return ntdll && GetProcAddress(ntdll, name); },
        [window]() -> std::optional<QueuedKey> {
            MSG next{};
            if (!PeekMessageW(&next, window, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) return std::nullopt;
            return QueuedKey{next.message, uint64_t(next.wParam), uint32_t(next.time)};
        });
    shell.resend = std::move(procedure);
    shell.default_proc = [window](uint32_t m, uint64_t w, int64_t l) {
        return intptr_t(DefWindowProcW(window, m, WPARAM(w), LPARAM(l)));
    };
    shell.system_menu = [window] {
        // The menu opens at the key-down, while the space character that
        // TranslateMessage made of it still waits in the queue; a menu loop
        // would take that character as a choice of the highlighted entry and
        // close again at once. The character handler ignores it anyway.
        MSG pending{};
        if (PeekMessageW(&pending, window, WM_SYSCHAR, WM_SYSCHAR, PM_NOREMOVE) && pending.wParam == ' ')
            PeekMessageW(&pending, window, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE);
        DefWindowProcW(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    };
    shell.sys_command = [window](uint32_t command) { SendMessageW(window, WM_SYSCOMMAND, command, 0); };
    shell.invalidate = [window] { InvalidateRect(window, nullptr, FALSE); };
    shell.set_focus = [window] { SetFocus(window); };
    shell.holds_capture = [window] { return GetCapture() == window; };
    shell.release_capture = [] { ReleaseCapture(); };
    shell.set_capture = [window] { SetCapture(window); };
    // The CRT picture is drawn without curvature, so a client point is its own
    // place on the screen and goes to the system as it is.
    shell.warp_pointer = [window](int x, int y) {
        POINT p{x, y};
        return ClientToScreen(window, &p) && SetCursorPos(p.x, p.y);
    };
    shell.update_pointer = [window] {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    };
    shell.screen_to_client = [window](int& x, int& y) {
        POINT p{x, y};
        if (ScreenToClient(window, &p)) {
            x = p.x;
            y = p.y;
        }
    };
    shell.leave_fullscreen = [window](bool minimise) {
        ShowWindow(window, minimise ? SW_MINIMIZE : SW_RESTORE);
    };
}

}  // namespace vl
