// The audio settings dialog as a modal window: a caption-less popup that
// shows the dialog's own canvas and forwards keys, clicks and the wheel to
// ui::AudioSettingsDialog.
#include "app/window/audio_settings_win.hpp"

#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/window/paint_dump.hpp"

#include "devices/audio_backends.hpp"
#include "ui/dialogs/audio_settings_view.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

namespace {

// Creates an output only to list its devices; the local pointer is gone on return. Any index other
// than 1 and 2 lists the WASAPI devices.
std::vector<ui::AudioDeviceEntry> list_devices(uint32_t backend) {
    AudioOutputPtr output = backend == 1   ? create_wave_output()
                            : backend == 2 ? create_asio_output("", 0)
                                           : create_wasapi_output("", 0);
    std::vector<ui::AudioDeviceEntry> out;
    for (const AudioOutput::Device& device : output->enumerate()) out.push_back({device.id, device.name});
    return out;
}

// State of one dialog run. show_audio_settings_dialog owns it, dialog_proc reaches it through the
// window's DWLP_USER slot, and the choice is read from it after the modal loop, so it must outlive
// the window.
struct DialogContext {
    ui::Canvas canvas;
    ui::AudioSettingsDialog dialog{{list_devices, [](const std::string& id) { return show_asio_control_panel(id); }}};
    bool hi_res = false;
    int scale = 1;
    HiResSkin skin;
    ui::Viewport viewport;
};

// Draws the view into the canvas first, then shows the canvas in one of two ways. Both exits pair
// BeginPaint with EndPaint; the high-resolution one leaves before the frame dump.
void paint(HWND window, DialogContext& c) {
    c.dialog.view.draw(c.canvas);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    if (c.hi_res) {
        c.skin.paint(dc, client.right, client.bottom, c.canvas, c.viewport);
        EndPaint(window, &ps);
        return;
    }
    stretch_canvas(dc, 0, 0, client.right, client.bottom, c.canvas);
    EndPaint(window, &ps);
    // End-to-end tests read what the dialog showed beside the main window's frame dump.
    static const char* dump = std::getenv(shell::frame_dump_variable);
    if (dump && *dump) {
        const ui::Viewport whole{0, 0, client.right, client.bottom, c.canvas.width, c.canvas.height};
        shell::write_frame_dump(std::string(dump) + ".dialog", c.canvas, {client.right, client.bottom, whole, 0, 0, {}});
    }
}

void initialise(HWND window, DialogContext& c) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(monitor, &mi);
    const RECT work = mi.rcWork;
    const int work_w = work.right - work.left;
    const int work_h = work.bottom - work.top;
    // Largest whole scale, up to the requested one, at which 640 by 400 fits the work area, but at
    // least 1. A request of 4 on 1920 by 1040 gives min(4, 3, 2) = 2, a window of 1280 by 800.
    const int s = std::max(1, std::min({c.scale, work_w / 640, work_h / 400}));
    c.scale = s;
    c.viewport = c.hi_res ? ui::Viewport::hi_res(640 * s, 400 * s, s, false) : ui::Viewport::fit(640 * s, 400 * s, false);
    const int w = 640 * s;
    const int h = 400 * s;
    RECT parent{work.left, work.top, work.right, work.bottom};
    // For a popup GetParent gives the owner, over which the dialog is centred; with no owner it is
    // centred in the work area.
    if (HWND owner = GetParent(window)) GetWindowRect(owner, &parent);
    int x = parent.left + ((parent.right - parent.left) - w) / 2;
    int y = parent.top + ((parent.bottom - parent.top) - h) / 2;
    // The lower bound is applied last, so on a work area smaller than the window the top left
    // corner stays in view.
    x = std::max<int>(work.left, std::min<int>(x, work.right - w));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    c.dialog.refresh();
    SetFocus(window);
}

bool cell_of(const DialogContext& c, int x, int y, int& column, int& row) {
    return c.viewport.point(x, y, column, row);
}

// Runs after each handled input, since a key, a click or a command may finish the dialog. The
// value given to EndDialog becomes the result of DialogBoxIndirectParamW.
void end_if_done(HWND window, DialogContext& c) {
    if (c.dialog.result != ui::AudioSettingsDialog::running) EndDialog(window, c.dialog.result);
}

INT_PTR CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // The context pointer arrives only with this message and is stored for all later ones.
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        initialise(window, *reinterpret_cast<DialogContext*>(lparam));
        return FALSE;  // the focus is set already
    }
    auto* c = reinterpret_cast<DialogContext*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no context yet and get the default handling.
    if (!c) return FALSE;
    // A C++ exception must not pass through the system code that calls this procedure. It is
    // caught below and its text shown in the dialog, which stays open.
    try {
        bool repaint = false;
        switch (message) {
        case WM_PAINT:
            paint(window, *c);
            return TRUE;
        case WM_ERASEBKGND:
            // A dialog procedure returns only whether it took the message; the message's own
            // result goes into DWLP_MSGRESULT. Here 1 means the background is done, as paint
            // covers the client area.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
            return TRUE;
        case WM_GETDLGCODE:
            // Asks the dialog manager to pass on keys it would otherwise use for navigation, such
            // as Tab and the arrows, so they arrive as WM_KEYDOWN.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, DLGC_WANTALLKEYS);
            return TRUE;
        case WM_KEYDOWN:
            repaint = c->dialog.key(unsigned(wparam), GetKeyState(VK_SHIFT) < 0);
            break;
        case WM_CLOSE:
            c->dialog.cancel();
            break;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDCANCEL) c->dialog.cancel();
            if (LOWORD(wparam) == IDOK) repaint = c->dialog.activate(ui::AudioSettingsView::group_apply, 0);
            break;
        case WM_LBUTTONDOWN: {
            int column = 0, row = 0;
            if (cell_of(*c, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), column, row))
                repaint = c->dialog.click(column, row);
            break;
        }
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike clicks, and need converting before
            // the cell lookup.
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ScreenToClient(window, &p);
            int column = 0, row = 0;
            // Off the canvas the wheel still reaches the dialog, with -1, -1 in place of a cell.
            if (!cell_of(*c, p.x, p.y, column, row)) column = row = -1;
            repaint = c->dialog.wheel(column, row, GET_WHEEL_DELTA_WPARAM(wparam));
            break;
        }
        default:
            return FALSE;
        }
        end_if_done(window, *c);
        if (repaint) InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    } catch (const std::exception& error) {
        c->dialog.view.message = error.what();
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    }
}

}  // namespace

// Loads the arguments into the dialog's view, blocks until the dialog ends and reads the choice
// back from the same view. Edits stay in the context, so the caller decides whether to store them.
AudioSettingsChoice show_audio_settings_dialog(HWND parent, const std::string& backend, const std::string& device,
                                               unsigned frames, const uint8_t (&palette)[48], int scale,
                                               const std::string& status, bool boundary_declick,
                                               bool peak_protection, bool hi_res, unsigned interpolation) {
    auto context = std::make_unique<DialogContext>();
    for (int i = 0; i < 16; ++i)
        context->canvas.palette[size_t(i)] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    ui::AudioSettingsView& v = context->dialog.view;
    v.backend = ui::audio_backend_index(backend);
    context->dialog.device = device;
    v.frames = frames;
    v.interpolation = std::min(interpolation, 3u);
    v.boundary_declick = boundary_declick;
    v.peak_protection = peak_protection;
    v.status = status;
    v.focus = ui::AudioSettingsView::group_backend;
    context->scale = scale;
    context->hi_res = hi_res;

    // An in-memory template: one popup, no controls, no caption.
    alignas(DWORD) std::array<WORD, 32> buffer{};
    // The template must be DWORD aligned. The zero words after its header stand for no menu, the
    // default window class and an empty title.
    auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
    tmpl->style = WS_POPUP;
    tmpl->cdit = 0;
    // These are dialog units; initialise replaces the size with one in pixels.
    tmpl->cx = 320;
    tmpl->cy = 200;
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), tmpl, parent, dialog_proc,
                                                   reinterpret_cast<LPARAM>(context.get()));
    AudioSettingsChoice choice;
    // A negative result means the dialog could not run, so the view holds no decision by the user.
    if (result < 0) {
        choice.applied = false;
        choice.frames = 0;
        choice.boundary_declick = true;
        choice.peak_protection = true;
        choice.interpolation = 1;
        return choice;
    }
    choice.applied = context->dialog.applied;
    choice.backend = ui::audio_backend_name(v.backend);
    choice.device = context->dialog.device;
    choice.frames = v.frames;
    choice.boundary_declick = v.boundary_declick;
    choice.peak_protection = v.peak_protection;
    choice.interpolation = v.interpolation;
    return choice;
}

void run_driver_screen(HWND window, DriverScreenContext& c) {
    // Puts the flag back on every way out, including the early return and an exception. It
    // restores the earlier value, not false, so a flag that was already set stays set.
    struct Flag {
        bool& flag;
        bool previous;
        ~Flag() { flag = previous; }
    } restore{c.active_audio_settings, c.active_audio_settings};
    c.active_audio_settings = true;
    c.stop_audio();
    uint8_t palette[48];
    for (int i = 0; i < 16; ++i) {
        palette[i * 3] = c.canvas.palette[size_t(i)].r;
        palette[i * 3 + 1] = c.canvas.palette[size_t(i)].g;
        palette[i * 3 + 2] = c.canvas.palette[size_t(i)].b;
    }
    DesktopSettings& d = c.settings;
    // Interpolation is clamped while still signed: -1 becomes 0, whereas converting it first would
    // give a huge number and end up as 3.
    const AudioSettingsChoice choice = show_audio_settings_dialog(
        window, d.audio_backend, d.audio_device, d.buffer_frames, palette, std::max(c.scale, 1),
        c.output.describe_output(), d.boundary_declick, d.output_protection, d.modern_ui,
        unsigned(std::clamp(d.interpolation, 0, 3)));
    // Without an applied choice the settings, the output and the file stay as they were; the
    // playback stopped above is not restarted here.
    if (!choice.applied) return;
    const bool changed = apply_audio_settings(d, choice);
    c.output.set_interpolation(audio::Interpolation(d.interpolation));
    c.output.set_boundary_declick(d.boundary_declick);
    c.output.set_output_protection(d.output_protection);
    // Keeps the tick of the system menu's item 8048 in step with the output protection just
    // stored.
    CheckMenuItem(GetSystemMenu(window, FALSE), 8048,
                  MF_BYCOMMAND | (d.output_protection ? MF_CHECKED : MF_UNCHECKED));
    // Saves even when nothing changed. A failed save replaces the status text below, but the new
    // settings remain in effect in memory.
    const std::optional<std::string> failure = save_desktop_settings(c.settings_path, d);
    if (changed) c.stop_audio();
    c.status = audio_settings_status(changed);
    if (failure) c.status = *failure;
}

}  // namespace vl
