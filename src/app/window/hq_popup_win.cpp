/*
 * Draws the system's popup menus in the skin's colours while Windows still runs them. track picks
 * the sizes for the window's dpi and decorate turns the items into owner-drawn ones; the menu then
 * asks for them through WM_MEASUREITEM and WM_DRAWITEM, which the window procedure has to hand to
 * message. The static active_ leads from there to the object being tracked, so it is set before
 * the menu opens. Meanwhile menu_hook subclasses the menu windows and menu_proc paints their
 * borders.
 */
#include "app/window/hq_popup_win.hpp"

#include "app/window/hq_popup.hpp"

namespace vl {

namespace {

COLORREF colour(hq::Rgb c) { return RGB(c.r, c.g, c.b); }
// Name of the window property that keeps the procedure menu_proc replaced; its presence also marks
// a menu window as already subclassed.
const wchar_t* const previous_proc = L"VL.HqMenuProc";

}  // namespace

HqPopup* HqPopup::active_ = nullptr;

HqPopup::HqPopup()
    : background_(colour(hq::background)),
      text_(colour(hq::text)),
      disabled_(colour(hq::disabled_text)),
      selected_background_(colour(hq::selected_background)),
      selected_text_(colour(hq::selected_text)),
      separator_(colour(hq::separator)),
      background_brush_(CreateSolidBrush(background_)) {}

// Menus borrow the background brush and their items point into items_, so the object has to
// outlive the showing of its menu.
HqPopup::~HqPopup() {
    if (font_) DeleteObject(font_);
    if (background_brush_) DeleteObject(background_brush_);
}

UINT HqPopup::track(HWND window, HMENU menu, POINT point) {
    HDC dc = GetDC(window);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(window, dc);
    // At 144 dpi an item is 36 pixels high and the font 23 (22.5 rounded up). measure and draw
    // read both, so they are set before the menu opens.
    item_height_ = hq::item_height(dpi);
    font_ = CreateFontW(-hq::font_height(dpi), 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH, L"Consolas");
    decorate(menu);
    HqPopup* const outer = active_;
    active_ = this;
    // A hook for this thread alone needs no module handle. It has to be in place before
    // TrackPopupMenu, which creates the menu windows and returns only once the menu has closed.
    HHOOK hook = SetWindowsHookExW(WH_CBT, menu_hook, nullptr, GetCurrentThreadId());
    const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, point.x, point.y, 0,
                                            window, nullptr));
    if (hook) UnhookWindowsHookEx(hook);
    active_ = outer;  // a popup tracked within another gives the outer one back
    return chosen;
}

void HqPopup::decorate(HMENU menu) {
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_BACKGROUND;
    info.hbrBack = background_brush_;
    SetMenuInfo(menu, &info);
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
        item.dwTypeData = text;
        item.cch = 511;
        if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &item)) continue;
        // The submenu goes first: its items land in the same deque, so recursing after the
        // push_back would make items_.back() below the submenu's last item instead of this one.
        if (item.hSubMenu) decorate(item.hSubMenu);
        items_.push_back({text, (item.fType & MFT_SEPARATOR) != 0, item.hSubMenu != nullptr});
        MENUITEMINFOW owner{};
        owner.cbSize = sizeof owner;
        owner.fMask = MIIM_FTYPE | MIIM_DATA;
        // The separator flag is dropped, so from here on only Item::separator tells such an item
        // apart.
        owner.fType = (item.fType | MFT_OWNERDRAW) & ~UINT(MFT_SEPARATOR);
        owner.dwItemData = reinterpret_cast<ULONG_PTR>(&items_.back());
        SetMenuItemInfoW(menu, UINT(i), TRUE, &owner);
    }
}

// False leaves the message to the caller: no popup is tracked, the message comes from a control
// rather than a menu, or the item carries no data.
bool HqPopup::message(UINT message, LPARAM lparam) {
    if (!active_) return false;
    if (message == WM_MEASUREITEM) {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        return m && m->CtlType == ODT_MENU && m->itemData && active_->measure(*m);
    }
    if (message == WM_DRAWITEM) {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        return d && d->CtlType == ODT_MENU && d->itemData && active_->draw(*d);
    }
    return false;
}

bool HqPopup::measure(MEASUREITEMSTRUCT& m) const {
    const Item& item = *reinterpret_cast<const Item*>(m.itemData);
    SIZE size{};
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, font_);
        GetTextExtentPoint32W(dc, item.text.c_str(), int(item.text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    // With item_height_ 24, a text 100 pixels wide gives 148. The whole text is measured, tab and
    // shortcut included; without a DC only the two margins remain, 48.
    m.itemWidth = UINT(hq::item_width(size.cx, item_height_));
    m.itemHeight = UINT(item.separator ? hq::separator_height : item_height_);
    return true;
}

bool HqPopup::draw(const DRAWITEMSTRUCT& d) const {
    const Item& item = *reinterpret_cast<const Item*>(d.itemData);
    HDC dc = d.hDC;
    // Brings back the caller's brush, font and colours on both ways out; font_ in particular must
    // not stay selected, since the destructor deletes it.
    const int saved = SaveDC(dc);
    const bool selected = (d.itemState & ODS_SELECTED) != 0;
    SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc, selected ? selected_background_ : background_);
    RECT r = d.rcItem;
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    if (item.separator) {
        const int y = (r.top + r.bottom) / 2;
        RECT line{r.left + hq::separator_margin, y, r.right - hq::separator_margin, y + 1};
        SetDCBrushColor(dc, separator_);
        FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        RestoreDC(dc, saved);
        return true;
    }
    const COLORREF ink = (d.itemState & ODS_DISABLED) ? disabled_ : selected ? selected_text_ : text_;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    SelectObject(dc, font_);
    RECT text = r;
    text.left += item_height_ / 2;
    text.right -= item_height_ / 2 + (item.submenu ? item_height_ : 0);
    // What follows the tab is the shortcut, drawn right-aligned in the same rectangle; without a
    // tab, substr(0, npos) gives the whole text.
    const std::size_t tab = item.text.find(L'\t');
    const std::wstring name = item.text.substr(0, tab);
    DrawTextW(dc, name.c_str(), int(name.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (tab != std::wstring::npos) {
        const std::wstring keys = item.text.substr(tab + 1);
        DrawTextW(dc, keys.c_str(), int(keys.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_RIGHT);
    }
    if (item.submenu) {
        const int m = hq::arrow_half(item_height_);
        const int x = r.right - item_height_ / 2, y = (r.top + r.bottom) / 2;
        POINT arrow[3] = {{x - m, y - m}, {x + m, y}, {x - m, y + m}};
        SelectObject(dc, GetStockObject(NULL_PEN));
        SetDCBrushColor(dc, ink);
        Polygon(dc, arrow, 3);
    }
    RestoreDC(dc, saved);
    return true;
}

LRESULT CALLBACK HqPopup::menu_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        HWND created = reinterpret_cast<HWND>(wparam);
        wchar_t name[33] = {};
        // A popup tracked within another has two hooks in the chain: only the
        // first subclasses the window, or the second would take menu_proc for
        // the previous procedure and the window would call itself forever.
        if (GetClassNameW(created, name, 33) && lstrcmpW(name, L"#32768") == 0 && !GetPropW(created, previous_proc)) {
            const LONG_PTR old = GetWindowLongPtrW(created, GWLP_WNDPROC);
            // Stored before the procedure is swapped, because menu_proc looks it up on its very
            // first message.
            SetPropW(created, previous_proc, reinterpret_cast<HANDLE>(old));
            SetWindowLongPtrW(created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(menu_proc));
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK HqPopup::menu_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto old = reinterpret_cast<WNDPROC>(GetPropW(window, previous_proc));
    if (!old) return DefWindowProcW(window, message, wparam, lparam);
    // The system's procedure runs first, so the painting below lands on top of what it drew.
    const LRESULT result = CallWindowProcW(old, window, message, wparam, lparam);
    if (message == WM_PAINT) {
        // Some systems draw the menu's own edge with its items: the border goes over it again.
        RECT w{};
        GetWindowRect(window, &w);
        if (HDC dc = GetWindowDC(window)) {
            HBRUSH frame = CreateSolidBrush(active_ ? active_->separator_ : colour(hq::separator));
            const RECT all{0, 0, w.right - w.left, w.bottom - w.top};
            FrameRect(dc, &all, frame);
            DeleteObject(frame);
            ReleaseDC(window, dc);
        }
    } else if (message == WM_NCPAINT) {
        RECT w{}, c{};
        GetWindowRect(window, &w);
        GetClientRect(window, &c);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        const int W = w.right - w.left, H = w.bottom - w.top;
        const int cx = origin.x - w.left, cy = origin.y - w.top, cw = c.right, ch = c.bottom;
        if (HDC dc = GetWindowDC(window)) {
            HBRUSH fill = CreateSolidBrush(active_ ? active_->background_ : colour(hq::background));
            HBRUSH frame = CreateSolidBrush(active_ ? active_->separator_ : colour(hq::separator));
            // The strips between the window's edge and its client area. For a 200 x 100 window
            // with a 194 x 94 client area at (3, 3), the right one starts at x 197 and the bottom
            // one at y 97.
            const RECT bands[4] = {{0, 0, W, cy}, {0, cy, cx, H}, {cx + cw, cy, W, H}, {cx, cy + ch, W, H}};
            for (const RECT& b : bands) FillRect(dc, &b, fill);
            const RECT all{0, 0, W, H};
            FrameRect(dc, &all, frame);
            DeleteObject(fill);
            DeleteObject(frame);
            ReleaseDC(window, dc);
        }
    } else if (message == WM_NCDESTROY) {
        // The last message a window gets; `old` has been read and called by now, so the property
        // can go.
        RemovePropW(window, previous_proc);
    }
    return result;
}

}  // namespace vl
