// The hi-res popup on the window system itself: while it is tracked it is
// the active popup and its items have the popup's own heights (an item at
// the DPI's scale, a separator 8 pixels); afterwards no popup is active.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "app/window/hq_popup.hpp"
#include "app/window/hq_popup_win.hpp"

namespace hqpopuptest {

struct Seen {
    HMENU menu = nullptr;
    vl::HqPopup* during = nullptr;
    int item_height = 0;
    int separator_height = 0;
};
Seen* seen = nullptr;

LRESULT CALLBACK popup_test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // As the program's window procedure: the tracked popup's items first.
    if ((message == WM_MEASUREITEM || message == WM_DRAWITEM) && vl::HqPopup::message(message, lparam)) return 1;
    return DefWindowProcW(window, message, wparam, lparam);
}

// Inside the popup's loop: what is active and how high its items are; then it closes.
void CALLBACK while_tracked(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    seen->during = vl::HqPopup::active_;
    RECT item{}, separator{};
    if (GetMenuItemRect(window, seen->menu, 0, &item)) seen->item_height = item.bottom - item.top;
    if (GetMenuItemRect(window, seen->menu, 1, &separator)) seen->separator_height = separator.bottom - separator.top;
    EndMenu();
}

TEST(HqPopupOnWindows, ItemsAtThePopupsSizesWhileItIsTheActiveOne) {
    WNDCLASSW c{};
    c.lpfnWndProc = popup_test_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"VlHqPopupTest";
    RegisterClassW(&c);
    HWND window = CreateWindowW(L"VlHqPopupTest", L"popup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    Seen s;
    seen = &s;
    s.menu = CreatePopupMenu();
    AppendMenuW(s.menu, MF_STRING, 1, L"Copy block\tAlt+C");
    AppendMenuW(s.menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(s.menu, MF_STRING | MF_GRAYED, 2, L"Paste block\tAlt+P");
    SetTimer(window, 1, 300, while_tracked);
    UINT chosen = 99;
    {
        vl::HqPopup popup;
        chosen = popup.track(window, s.menu, POINT{20, 20});
        EXPECT_EQ(s.during, &popup);
    }
    EXPECT_EQ(chosen, 0u);  // closed without a choice
    EXPECT_EQ(vl::HqPopup::active_, nullptr);
    EXPECT_EQ(s.item_height, vl::hq::item_height(dpi));
    EXPECT_EQ(s.separator_height, vl::hq::separator_height);
    DestroyMenu(s.menu);
    DestroyWindow(window);
    seen = nullptr;
}

// A popup tracked from inside another's menu loop (here a timer of the
// window, as any message handler might) is the active one while it runs and
// gives the outer one back when it closes. A watchdog thread presses Esc if
// the menus do not close, so a fault fails the test instead of hanging it.
struct Nested {
    HMENU outer = nullptr, inner = nullptr;
    vl::HqPopup* during_inner = nullptr;
    vl::HqPopup* after_inner = nullptr;
    bool inner_returned = false;
};
Nested* nested = nullptr;

void CALLBACK close_menu(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    if (id == 3) nested->during_inner = vl::HqPopup::active_;
    EndMenu();
}

void CALLBACK open_inner(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    SetTimer(window, 3, 200, close_menu);
    {
        vl::HqPopup inner;
        inner.track(window, nested->inner, POINT{60, 60});
    }
    nested->inner_returned = true;
    nested->after_inner = vl::HqPopup::active_;
    SetTimer(window, 4, 200, close_menu);
}

TEST(HqPopupOnWindows, APopupWithinAnotherGivesTheOuterOneBack) {
    WNDCLASSW c{};
    c.lpfnWndProc = popup_test_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"VlHqPopupNested";
    RegisterClassW(&c);
    HWND window = CreateWindowW(L"VlHqPopupNested", L"popup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    Nested n;
    nested = &n;
    n.outer = CreatePopupMenu();
    AppendMenuW(n.outer, MF_STRING, 1, L"Outer");
    n.inner = CreatePopupMenu();
    AppendMenuW(n.inner, MF_STRING, 2, L"Inner");
    SetTimer(window, 2, 300, open_inner);

    // After ten seconds the watchdog presses Esc every half second; after
    // thirty, with the window's thread stuck outside its menu loops, it ends
    // the program so that the fault is reported, not waited for.
    struct Watchdog {
        HANDLE done;
        HWND window;
        std::atomic<bool> pressed{false};
    } dog{CreateEventW(nullptr, TRUE, FALSE, nullptr), window};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* d = static_cast<Watchdog*>(p);
            for (int i = 0; WaitForSingleObject(d->done, 500) == WAIT_TIMEOUT; ++i) {
                if (i >= 20) {
                    d->pressed = true;
                    PostMessageW(d->window, WM_KEYDOWN, VK_ESCAPE, 0);
                }
                if (i >= 60) {
                    std::fputs("HqPopupOnWindows: the nested popups never returned\n", stderr);
                    std::fflush(stderr);
                    TerminateProcess(GetCurrentProcess(), 3);
                }
            }
            return 0;
        },
        &dog, 0, nullptr);
    vl::HqPopup outer;
    const UINT chosen = outer.track(window, n.outer, POINT{20, 20});
    SetEvent(dog.done);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(dog.done);
    KillTimer(window, 3);
    KillTimer(window, 4);

    EXPECT_EQ(chosen, 0u);
    EXPECT_TRUE(n.inner_returned);
    EXPECT_NE(n.during_inner, nullptr);
    EXPECT_NE(n.during_inner, &outer);
    EXPECT_EQ(n.after_inner, &outer);
    EXPECT_EQ(vl::HqPopup::active_, nullptr);
    EXPECT_FALSE(dog.pressed);
    DestroyMenu(n.outer);
    DestroyMenu(n.inner);
    DestroyWindow(window);
    nested = nullptr;
}

}  // namespace hqpopuptest
