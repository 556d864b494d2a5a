/*
 * Shows a modal dialog for editing a key, drawn on a canvas instead of with child controls.
 * show_demozoo_settings owns a Context on the heap and passes its address through WM_INITDIALOG
 * into DWLP_USER, where the dialog procedure finds it for later messages. Keys, clicks and a 50 ms
 * timer go to the KeyEditor, whose reaction decides between closing and repainting. The Context
 * has to outlive the modal loop, and the editor's finish runs after that loop.
 */
#include "app/window/demozoo_settings_win.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/window/paint_dump.hpp"
#include "online/demozoo_client.hpp"
#include "online/demozoo_key_editor.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/dialogs/demozoo_settings_view.hpp"
#include "ui/skin/hi_res_skin_win.hpp"

namespace vl {

namespace {

namespace dz = online_catalog::demozoo;

constexpr UINT_PTR poll_timer = 1;

struct Context {
    ui::Canvas canvas;
    HiResSkin skin{};
    ui::Viewport viewport{0, 0, 640, 400, 640, 400};
    int zoom = 1;
    bool hi_res = false;
    dz::KeyEditor editor;
};

void paint(HWND window, Context& c) {
    ui::draw_demozoo_settings(c.canvas, c.editor);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (c.hi_res) {
        c.skin.paint(dc, c.viewport.width, c.viewport.height, c.canvas, c.viewport);
    } else {
        stretch_canvas(dc, 0, 0, c.viewport.width, c.viewport.height, c.canvas);
    }
    EndPaint(window, &ps);
    // The frame dump lets the end-to-end tests hold a screenshot against the canvas.
    static const char* dump = std::getenv(shell::frame_dump_variable);
    if (dump && *dump && !c.hi_res) {
        const ui::Viewport whole{0, 0, c.viewport.width, c.viewport.height, c.canvas.width, c.canvas.height};
        shell::write_frame_dump(std::string(dump) + ".demozoo", c.canvas,
                                {c.viewport.width, c.viewport.height, whole, 0, 0, {}});
    }
}

void initialise(HWND window, Context& c) {
    RECT owner{};
    if (HWND parent = GetParent(window)) GetWindowRect(parent, &owner);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
    c.zoom = dz::key_dialog_zoom(c.zoom, mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top);
    c.viewport = c.hi_res ? ui::Viewport::hi_res(640 * c.zoom, 400 * c.zoom, c.zoom, false)
                          : ui::Viewport::fit(640 * c.zoom, 400 * c.zoom, false);
    // The window is sized to the viewport itself, so any margin must go: painting starts at the
    // client origin, and clicks are mapped through this same viewport.
    c.viewport.left = c.viewport.top = 0;
    const int w = c.viewport.width, h = c.viewport.height;
    SetWindowPos(window, nullptr, (owner.left + owner.right - w) / 2, (owner.top + owner.bottom - h) / 2, w, h,
                 SWP_NOZORDER);
    c.editor.open();
    SetTimer(window, poll_timer, 50, nullptr);
    SetFocus(window);
}

// Ctrl+V: the clipboard's text handed to the editor; false when it cannot be opened.
bool paste_clipboard(HWND window, dz::KeyEditor& editor) {
    if (!OpenClipboard(window)) return false;
    std::u16string units;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const char16_t*>(GlobalLock(data))) {
            // Bounded by the block's size in 16-bit units instead of by a terminator. The one unit
            // past key_limit lets an over-long text still arrive as longer than the limit.
            const std::size_t count = std::min<std::size_t>(GlobalSize(data) / 2, dz::key_limit + 1);
            // Reserving first gives assign a buffer that is big enough, so no reallocation leaves
            // a copy of the key behind.
            units.reserve(dz::key_limit + 1);
            units.assign(text, count);
            GlobalUnlock(data);
        }
    }
    editor.paste_units(units);
    // Writing through volatile keeps the compiler from dropping these stores as dead before units
    // is freed.
    for (char16_t& u : units) reinterpret_cast<volatile char16_t&>(u) = 0;
    CloseClipboard();
    return true;
}

INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        SetWindowTextW(window, L"Demozoo key");  // no caption shows it; it names the window for the desktop
        initialise(window, *reinterpret_cast<Context*>(lparam));
        return FALSE;  // the focus is set already
    }
    auto* c = reinterpret_cast<Context*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no Context yet and take the default handling.
    if (!c) return FALSE;
    dz::KeyEditor& e = c->editor;
    dz::KeyEditorReaction r;
    switch (message) {
    case WM_DESTROY: KillTimer(window, poll_timer); return FALSE;
    case WM_PAINT: paint(window, *c); return TRUE;
    // TRUE from a dialog procedure just means handled; the message's own result goes through
    // DWLP_MSGRESULT. Here 1 reports the background as erased.
    case WM_ERASEBKGND: SetWindowLongPtrW(window, DWLP_MSGRESULT, 1); return TRUE;
    case WM_GETDLGCODE: SetWindowLongPtrW(window, DWLP_MSGRESULT, DLGC_WANTALLKEYS); return TRUE;
    case WM_CLOSE: r = e.activate(dz::KeyEditor::close); break;
    case WM_KEYDOWN:
        r = e.key_down(int(wparam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0,
                       [&] { return paste_clipboard(window, e); });
        if (!r.handled) return FALSE;
        break;
    case WM_CHAR: r = e.typed(unsigned(wparam), GetKeyState(VK_CONTROL) < 0); break;
    case WM_COMMAND:
        // Enter in the field activates entry 0; elsewhere the index is one below the focus, so
        // focus 2 activates 1.
        if (LOWORD(wparam) == IDOK) r = e.activate(e.focus == dz::KeyEditor::field ? 0 : e.focus - 1);
        else if (LOWORD(wparam) == IDCANCEL) r = e.activate(dz::KeyEditor::close);
        else return FALSE;
        break;
    case WM_TIMER: r = e.poll(); break;
    case WM_LBUTTONDOWN: {
        int col = 0, row = 0;
        // A click that the viewport cannot map to a cell is swallowed without reaching the editor.
        if (!c->viewport.point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), col, row)) return TRUE;
        r = e.click(col, row);
        break;
    }
    default: return FALSE;
    }
    if (r.end) EndDialog(window, IDCANCEL);
    else if (r.repaint) InvalidateRect(window, nullptr, FALSE);
    return TRUE;
}

}  // namespace

void show_demozoo_settings(HWND parent, const std::array<std::uint8_t, 48>& palette, int zoom, bool hi_res,
                           std::function<std::unique_ptr<online_catalog::Transport>()> make_transport) {
    auto context = std::make_unique<Context>();
    // Three bytes per colour: entry 5 reads bytes 15, 16 and 17.
    for (int i = 0; i < 16; ++i)
        context->canvas.palette[std::size_t(i)] = {palette[std::size_t(i * 3)], palette[std::size_t(i * 3 + 1)],
                                                   palette[std::size_t(i * 3 + 2)]};
    context->zoom = zoom;
    context->hi_res = hi_res;
    // An empty function leaves the editor's own make_transport in place.
    if (make_transport) context->editor.make_transport = std::move(make_transport);

    // The zeroed words after the header stand for no menu, the default dialog class and an empty
    // title, and a zero item count means no controls. DLGTEMPLATE must be DWORD-aligned, hence the
    // alignas.
    alignas(DWORD) std::array<WORD, 32> buffer{};
    auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
    tmpl->style = WS_POPUP;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), tmpl, parent, procedure,
                            reinterpret_cast<LPARAM>(context.get()));
    // The editor's own end: cancel, join the check, wipe the key.
    context->editor.finish();
}

}  // namespace vl
