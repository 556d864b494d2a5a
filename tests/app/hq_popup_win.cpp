// The hi-res popup on the window system itself: while it is tracked it is
// the active popup and its items have the popup's own sizes (an item as high
// as the DPI's scale and as wide as its text with an item height of room on
// each side, a separator 8 pixels), so that an item's name and its shortcut
// are drawn apart; afterwards no popup is active.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/window/hq_popup.hpp"
#include "app/window/hq_popup_win.hpp"

namespace hqpopuptest {

// The columns of a drawn item that hold ink, and the widest run of blank
// columns between the first and the last of them.
struct Ink {
    int first = -1, last = -1, widest_gap = 0;
};

struct Seen {
    HMENU menu = nullptr;
    vl::HqPopup* during = nullptr;
    int item_height = 0;
    int separator_height = 0;
    std::map<UINT, UINT> widths;  // item identifier -> the width the popup measured
    int drawn_width = 0;          // the system's rectangle of the last item
    Ink drawn;                    // that item drawn by the popup
};
Seen* seen = nullptr;

LRESULT CALLBACK popup_test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // As the program's window procedure: the tracked popup's items first.
    if ((message == WM_MEASUREITEM || message == WM_DRAWITEM) && vl::HqPopup::message(message, lparam)) {
        if (message == WM_MEASUREITEM && seen) {
            const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lparam);
            seen->widths[m->itemID] = m->itemWidth;
        }
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Draws item `position` of the tracked menu as the menu would, at the size
// the system gave it, into a bitmap of our own, and finds its ink.
Ink draw_item(HWND window, HMENU menu, int position, int& width) {
    Ink ink;
    RECT on_screen{};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_ID;
    if (!GetMenuItemRect(window, menu, UINT(position), &on_screen) ||
        !GetMenuItemInfoW(menu, UINT(position), TRUE, &info))
        return ink;
    width = on_screen.right - on_screen.left;
    const int height = on_screen.bottom - on_screen.top;
    // Top-down rows of 32-bit pixels.
    BITMAPINFO bi{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_MENU;
    d.itemID = info.wID;
    d.itemAction = ODA_DRAWENTIRE;
    d.hwndItem = reinterpret_cast<HWND>(menu);
    d.hDC = dc;
    d.rcItem = RECT{0, 0, width, height};
    d.itemData = info.dwItemData;
    vl::HqPopup::message(WM_DRAWITEM, reinterpret_cast<LPARAM>(&d));
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    const uint32_t background = (uint32_t{vl::hq::background.r} << 16) | (uint32_t{vl::hq::background.g} << 8) |
                                vl::hq::background.b;
    int gap = 0;
    for (int x = 0; x < width; ++x) {
        bool inked = false;
        for (int y = 0; y < height && !inked; ++y) inked = (pixels[y * width + x] & 0xFFFFFF) != background;
        if (!inked) {
            ++gap;
            continue;
        }
        if (ink.first < 0) ink.first = x;
        else if (gap > ink.widest_gap) ink.widest_gap = gap;
        ink.last = x;
        gap = 0;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

// Inside the popup's loop: what is active, how big its items are and how the
// last one is drawn; then it closes.
void CALLBACK while_tracked(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    seen->during = vl::HqPopup::active_;
    RECT item{}, separator{};
    if (GetMenuItemRect(window, seen->menu, 0, &item)) seen->item_height = item.bottom - item.top;
    if (GetMenuItemRect(window, seen->menu, 1, &separator)) seen->separator_height = separator.bottom - separator.top;
    seen->drawn = draw_item(window, seen->menu, GetMenuItemCount(seen->menu) - 1, seen->drawn_width);
    EndMenu();
}

// The width of `text` in the popup's font at `dpi`.
int text_width(const std::wstring& text, int dpi) {
    HFONT font = CreateFontW(-vl::hq::font_height(dpi), 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH, L"Consolas");
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return size.cx;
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
    const std::vector<std::pair<UINT, std::wstring>> texts{
        {1, L"Copy block\tAlt+C"}, {2, L"Paste block\tAlt+P"}, {3, L"Undo\tCtrl+Backspace"}};
    AppendMenuW(s.menu, MF_STRING, 1, texts[0].second.c_str());
    AppendMenuW(s.menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(s.menu, MF_STRING | MF_GRAYED, 2, texts[1].second.c_str());
    AppendMenuW(s.menu, MF_STRING, 3, texts[2].second.c_str());
    SetTimer(window, 1, 300, while_tracked);
    UINT chosen = 99;
    {
        vl::HqPopup popup;
        chosen = popup.track(window, s.menu, POINT{20, 20});
        EXPECT_EQ(s.during, &popup);
    }
    EXPECT_EQ(chosen, 0u);  // closed without a choice
    EXPECT_EQ(vl::HqPopup::active_, nullptr);
    const int h = vl::hq::item_height(dpi);
    EXPECT_EQ(s.item_height, h);
    EXPECT_EQ(s.separator_height, vl::hq::separator_height);
    for (const auto& [id, text] : texts) {
        SCOPED_TRACE(testing::Message() << "item " << id);
        ASSERT_EQ(s.widths.count(id), 1u);
        EXPECT_EQ(int(s.widths[id]), text_width(text, dpi) + 2 * h) << "the text with an item height each side";
    }
    // "Undo" at the left and "Ctrl+Backspace" at the right, half an item in
    // from each edge, with at least an item height of room between them
    // (a pixel of smoothing aside).
    ASSERT_GT(s.drawn_width, 0);
    ASSERT_GE(s.drawn.first, 0) << "the item is drawn";
    EXPECT_GE(s.drawn.first, h / 2 - 1);
    EXPECT_LE(s.drawn.last, s.drawn_width - h / 2);
    EXPECT_GE(s.drawn.widest_gap, h - 2) << "name and shortcut stand apart (item " << s.drawn_width << " px, ink "
                                         << s.drawn.first << ".." << s.drawn.last << ")";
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
