#pragma once
// The system's popup menus in the hi-res skin's look: items owner-drawn in a
// dark background with warm text, a DPI-scaled font, thin separators, a
// right-pointing submenu arrow and a one-pixel border painted over the
// system's frame (a CBT hook subclasses each menu window as it is created).
// One object per menu shown: constructed, tracked once, destroyed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <deque>
#include <string>

namespace vl {

class HqPopup {
public:
    HqPopup();
    ~HqPopup();
    HqPopup(const HqPopup&) = delete;
    HqPopup& operator=(const HqPopup&) = delete;

    // The chosen command identifier, 0 when none.
    UINT track(HWND window, HMENU menu, POINT point);
    // Turns the menu's items (and its submenus') into owner-drawn ones.
    void decorate(HMENU menu);
    // WM_MEASUREITEM and WM_DRAWITEM of the popup being tracked; true when handled.
    static bool message(UINT message, LPARAM lparam);

    static LRESULT CALLBACK menu_hook(int code, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK menu_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    static HqPopup* active_;

private:
    struct Item {
        std::wstring text;
        bool separator = false;
        bool submenu = false;
    };
    bool measure(MEASUREITEMSTRUCT& m) const;
    bool draw(const DRAWITEMSTRUCT& d) const;

    std::deque<Item> items_;  // addresses stay put while items are added
    COLORREF background_, text_, disabled_, selected_background_, selected_text_, separator_;
    HBRUSH background_brush_ = nullptr;
    HFONT font_ = nullptr;
    int item_height_ = 24;
};

}  // namespace vl
