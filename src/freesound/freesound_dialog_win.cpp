// The Freesound dialog's window: a bare modal dialog without controls that
// shows its own 80 x 50 canvas and hands every message to the controller.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <memory>

#include "freesound/freesound_dialog_win.hpp"
#include "ui/skin/hi_res_skin_win.hpp"

namespace vl::freesound {

namespace {

// One heap object carries the whole state of a dialog call. Its address travels as the dialog's
// creation parameter and is captured raw by the seams in show_dialog, so the object must stay in
// place until the modal loop has ended and finish has run.
struct Dialog {
    // Dereferences the transport at once, so the caller must have set it. The client, the seams
    // and the callback are separate members, so moving each of them out of `system` leaves the
    // others intact.
    Dialog(DialogSystem system) : context(std::move(system.client), *system.transport, {}, std::move(system.seams)),
                                  painted(std::move(system.painted)) {}
    Context context;
    ui::Canvas canvas;
    HiResSkin skin;
    // Placeholder size; initialise replaces it once the window exists.
    ui::Viewport viewport{0, 0, 640, 400, 640, 400};
    bool hi_res = false;
    int32_t cell_width = 8, cell_height = 8;
    HWND window = nullptr;
    std::function<void(HWND, const ui::Canvas&, const ui::Viewport&)> painted;
};

// Redraws the page from the controller's view on each WM_PAINT, so a state change only needs to
// invalidate the window. BeginPaint and EndPaint also validate the update region; without them
// Windows would keep sending WM_PAINT.
void paint(Dialog& d) {
    draw(d.canvas, d.context.view);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(d.window, &ps);
    if (d.hi_res) {
        d.skin.paint(dc, d.viewport.width, d.viewport.height, d.canvas, d.viewport);
    } else {
        stretch_canvas(dc, 0, 0, d.viewport.width, d.viewport.height, d.canvas);
    }
    EndPaint(d.window, &ps);
    // Called after EndPaint, when the frame has been presented and the device context is released.
    if (d.painted) d.painted(d.window, d.canvas, d.viewport);
}

// The template has zero size, so the real size is set here from the cell size. The viewport gets
// the same width and height, which keeps painting and mouse hits on one mapping of the 640 x 400
// canvas.
void initialise(Dialog& d) {
    const auto [width, height] = window_size(d.cell_width, d.cell_height);
    d.viewport = {0, 0, width, height, 640, 400};
    // Starts as zeros: without an owner GetWindowRect fails and the window goes to the screen's
    // origin.
    RECT owner{};
    GetWindowRect(GetParent(d.window), &owner);
    SetWindowPos(d.window, nullptr, owner.left, owner.top, width, height, SWP_NOZORDER);
    SetFocus(d.window);
}

// The result tells three cases apart: `opened` false when the clipboard could not be opened,
// `opened` true with no text when it holds no Unicode text, and otherwise the text itself.
ClipboardText read_clipboard(HWND window) {
    ClipboardText out;
    if (!OpenClipboard(window)) return out;
    out.opened = true;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            std::u16string text;
            // Stops at the terminating zero or after 256 units, so a 300-unit text yields its
            // first 256.
            for (std::size_t i = 0; i < 256 && units[i] != 0; ++i) text += static_cast<char16_t>(units[i]);
            out.text = std::move(text);
            GlobalUnlock(data);
        }
    }
    // Until this call no other program can open the clipboard.
    CloseClipboard();
    return out;
}

// TRUE means the message is dealt with; FALSE leaves it to the default dialog handling. Key
// messages pass on the controller's own answer, so a key it does not use still gets the default
// treatment.
INT_PTR handle(Dialog& d, UINT message, WPARAM wparam, LPARAM lparam) {
    Context& c = d.context;
    switch (message) {
        case WM_PAINT:
            paint(d);
            return TRUE;
        // Claimed so that the default background is not painted ahead of the page.
        case WM_ERASEBKGND:
            return TRUE;
        case WM_GETDLGCODE:
            // The return value of a dialog procedure only says whether it handled the message, so
            // the actual answer goes through DWLP_MSGRESULT. Without it the dialog manager would
            // keep Tab, Enter, Escape and the arrow keys for itself.
            SetWindowLongPtrW(d.window, DWLP_MSGRESULT, DLGC_WANTALLKEYS);
            return TRUE;
        case WM_CLOSE:
            close_dialog(c, false);
            return TRUE;
        case WM_KEYDOWN:
            // GetKeyState sets the high bit while the key is down, which makes the short negative.
            return key_down(c, static_cast<unsigned>(wparam), GetKeyState(VK_CONTROL) < 0) ? TRUE : FALSE;
        case WM_CHAR:
            return character(c, static_cast<unsigned>(wparam)) ? TRUE : FALSE;
        case WM_LBUTTONDOWN: {
            // The casts to short keep the sign: a low word of 0xFFFF is -1, not 65535.
            const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
            int column = 0, row = 0;
            if (d.viewport.point(x, y, column, row)) click(c, column, row);
            return TRUE;
        }
        // Posted by the post_job_end seam, which brings the end of a job onto the window's thread.
        case job_end_message:
            job_ended(c);
            return TRUE;
        default:
            return FALSE;
    }
}

// Finds the Dialog through DWLP_USER and turns a std::exception from the handlers into status
// text, because a C++ exception must not unwind through the Windows frames that called this
// procedure.
INT_PTR CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // Stored before initialise runs, because SetWindowPos sends messages back into this
        // procedure while it is still working.
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        auto* d = reinterpret_cast<Dialog*>(lparam);
        d->window = window;
        initialise(*d);
        // FALSE keeps the focus that initialise has set; TRUE would let the dialog manager choose
        // it.
        return FALSE;
    }
    auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG, when no pointer is stored yet.
    if (!d) return FALSE;
    try {
        return handle(*d, message, wparam, lparam);
    } catch (const std::exception& e) {
        d->context.view.status = e.what();
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
}

// A bare DLGTEMPLATE: popup style, no items, no menu, default class, no title.
struct alignas(4) BareTemplate {
    // Windows requires a DWORD-aligned template and reads the three words straight behind the
    // header, at bytes 18, 20 and 22.
    DLGTEMPLATE head{WS_POPUP, 0, 0, 0, 0, 0, 0};
    WORD menu = 0, window_class = 0, title = 0;
};
// Proves that the header ends where `menu` begins; padding there would shift the words Windows
// reads.
static_assert(sizeof(DLGTEMPLATE) == 18);

}  // namespace

// Builds the state, ties the controller's seams to the window, runs the modal loop and returns
// what the controller has chosen. The result is built before the locals are destroyed, so it can
// still read the context.
FreesoundSelection show_dialog(HWND owner, const Palette& palette, int32_t cell_width, int32_t cell_height, bool hi_res,
                               const std::filesystem::path& folder, DialogSystem system) {
    auto dialog = std::make_unique<Dialog>(std::move(system));
    Dialog* d = dialog.get();
    Context& c = d->context;
    // The end of the call, also when it throws: no thread and no open device outlive it.
    struct Finish {
        // The guard is declared after `dialog` and so destroyed before it: finish still has a live
        // context and live seams.
        Context& c;
        ~Finish() { finish(c); }
    } finish_guard{c};
    c.folder = folder;
    std::filesystem::create_directories(folder);
    d->canvas.palette = palette;
    d->cell_width = cell_width;
    d->cell_height = cell_height;
    d->hi_res = hi_res;

    Seams& s = c.seams;
    // These four seams replace whatever `system` brought, since they need this window. They read
    // d->window when called, because it is still null here.
    s.repaint = [d] { InvalidateRect(d->window, nullptr, FALSE); };
    // Posting returns at once and is allowed from any thread, so a worker neither waits for the
    // window nor touches its state.
    s.post_job_end = [d] { PostMessageW(d->window, job_end_message, 0, 0); };
    s.end_dialog = [d](int result) { EndDialog(d->window, result); };
    s.clipboard = [d] { return read_clipboard(d->window); };
    if (!s.open_url)
        s.open_url = [d](const std::wstring& url) {
            ShellExecuteW(d->window, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        };
    // Asks for no reply text and no notification; the MCI error code is passed on, with zero for
    // success.
    if (!s.mci) s.mci = [](const std::wstring& command) { return uint32_t(mciSendStringW(command.c_str(), nullptr, 0, nullptr)); };
    if (!s.protect) s.protect = dpapi_protect;
    if (!s.unprotect) s.unprotect = dpapi_unprotect;
    // Comes after the seams are complete, so that reading the tokens can use them.
    load_tokens(c);

    BareTemplate bare;
    // Returns only after EndDialog. Its result is not used, as the selection is taken from the
    // context.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &bare.head, owner, proc, reinterpret_cast<LPARAM>(d));
    return {c.chosen, c.chosen_pack};
}

}  // namespace vl::freesound

namespace vl {

FreesoundSelection show_freesound_dialog(HWND owner, const Palette& palette, int32_t cell_width, int32_t cell_height,
                                         bool hi_res, const std::filesystem::path& folder) {
    static vl::online_catalog::WinHttpTransport http;  // keeps no state
    // parent_path drops the last component, so `folder` must come without a trailing separator;
    // with one, the result would be the folder itself.
    const freesound::Credentials credentials =
        freesound::load_credentials(folder.parent_path() / std::string(freesound::credentials_file_name));
    freesound::DialogSystem system;
    system.client = {credentials.client_id, credentials.client_secret};
    system.transport = &http;
    return freesound::show_dialog(owner, palette, cell_width, cell_height, hi_res, folder, std::move(system));
}

}  // namespace vl
