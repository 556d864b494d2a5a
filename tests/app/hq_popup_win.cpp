// The hi-res popup on the window system itself: while it is tracked it is
// the active popup and its items have the popup's own heights (an item at
// the DPI's scale, a separator 8 pixels); afterwards no popup is active.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace hqpopuptest
