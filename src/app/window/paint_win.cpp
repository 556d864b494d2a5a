#include "app/window/paint_win.hpp"

#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/window/crt_presenter_win.hpp"
#include "app/window/demo_worker.hpp"
#include "app/window/paint_dump.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/skin_transition.hpp"
#include "app/window/software_pointer.hpp"
#include "devices/diagnostics.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "player/channel_scope.hpp"
#include "song/vl_song.hpp"
#include "ui/pages/help_page.hpp"

namespace vl {

SkinTransition skin_transition;
FullscreenState fullscreen;
HiResSkin hi_res_skin;

namespace {

bool hq_info_initialized = false;
uint64_t last_memory = 0;
bool memory_sampled = false;
std::shared_ptr<audio::ChannelScopeFrame> channel_scope_view;
shell::PaintFailures paint_failures;
SoftwarePointer software_pointer;
// The window rectangle invalidated by pointer moves alone since the last paint.
PixelBox pointer_pending;

MouseCursor::Type pointer_type(const PaintShell& s) {
    return s.view.instrument_state.envelope.dragging ? MouseCursor::Type::node : MouseCursor::Type::arrow;
}

// Where the software pointer goes: the canvas pixel under the system's
// pointer, in the plain skin with the mouse on, while the window is in front.
bool pointer_shown(HWND window, const PaintShell& s, int& px, int& py) {
    if (s.desktop_settings.modern_ui || !s.mouse_enabled) return false;
    return mouse_image_point(window, s.viewport, px, py);
}

// The frame last presented from a good render: what stays on screen while
// rendering fails.
struct GoodFrame {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> attributes;
    std::vector<uint32_t> characters;
} good_frame;

void keep_good_frame(const ui::Canvas& c) {
    good_frame.width = c.width;
    good_frame.height = c.height;
    good_frame.pixels.assign(c.pixels.begin(), c.pixels.end());
    good_frame.attributes.assign(c.attributes.begin(), c.attributes.end());
    good_frame.characters.assign(c.characters.begin(), c.characters.end());
}

// Puts the last good frame back into the canvas; false before the first one.
bool restore_good_frame(ui::Canvas& c) {
    if (good_frame.pixels.empty()) return false;
    c.width = good_frame.width;
    c.height = good_frame.height;
    c.pixels = good_frame.pixels;
    c.attributes = good_frame.attributes;
    c.characters = good_frame.characters;
    c.origin_col = c.origin_row = 0;
    return true;
}

void memory_figures(ui::State& view) {
    const uint64_t now = GetTickCount64();
    if (memory_sampled && now - last_memory < 1000) return;
    memory_sampled = true;
    last_memory = now;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    const bool free_ok = GlobalMemoryStatusEx(&memory) != FALSE;
    view.free_ram = shell::memory_text(free_ok, free_ok ? memory.ullAvailPhys : 0);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool set_ok = K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) != FALSE;
    view.process_ram = shell::memory_text(set_ok, set_ok ? counters.WorkingSetSize : 0);
}

// The refresh, the render pass and the overlays (outside move and size loops).
void paint(HWND window, PaintShell& s) {
    resize(window, s);
    const bool hi_res = hi_res_skin_active(s);
    PatternEditor& editor = *s.editor;
    const VlSong* loaded = s.loaded_song ? s.loaded_song() : nullptr;
    shell::RefreshInputs in{hi_res,
                            editor.song.get(),
                            loaded != nullptr,
                            GetTickCount64(),
                            s.play_started ? s.play_started() : 0,
                            s.document_name ? s.document_name() : "",
                            s.preferences,
                            s.browser_path ? s.browser_path() : std::filesystem::path()};
    shell::refresh_view(s.view, s.output, editor, in, channel_scope_view);
    memory_figures(s.view);
    ui::Canvas& canvas = s.canvas;
    if (s.startup_visible && s.draw_startup) {
        s.draw_startup(canvas);
    } else {
        shell::paint_page(canvas, s.view, editor, s.status, s.volume_group, hi_res, s.render);
    }
    if (s.dialog_open && s.dialog_open()) shell::draw_dialog_over_page(canvas, s.draw_dialog);
    if (fullscreen.on) canvas.text(canvas.columns() - 12, 0, "[ - ] [<>]", 0x23);
}

// The last overlay, the software pointer, over a canvas that holds none:
// kept apart from the good frame, so that a frame put back after a failed
// render gets the pointer where it is now.
void draw_pointer(HWND window, PaintShell& s) {
    int px = 0, py = 0;
    const bool shown = pointer_shown(window, s, px, py);
    software_pointer.draw(s.canvas, shown, px, py, pointer_type(s));
}

uint32_t margin_colour(const ui::Canvas& canvas) {
    const auto& c = canvas.palette[2];
    return shell::widen_vga(c.r) << 16 | shell::widen_vga(c.g) << 8 | shell::widen_vga(c.b);
}

void present_plain(HDC dc, int w, int h, const ui::Canvas& canvas, const ui::Viewport& v) {
    const uint32_t colour = margin_colour(canvas);
    SetDCBrushColor(dc, RGB(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    for (const shell::Band& b : shell::margin_bands(w, h, v)) {
        const RECT r{b.left, b.top, b.right, b.bottom};
        FillRect(dc, &r, brush);
    }
    SetBrushOrgEx(dc, 0, 0, nullptr);
    stretch_canvas(dc, v.left, v.top, v.width, v.height, canvas);
}

// The CRT presenter's frame DC, or the paint DC while the option is off or
// the presenter cannot start.
HDC crt_begin(HWND window, PaintShell& s, HDC paint_dc, int w, int h) {
    return crt_presenter.begin(window, paint_dc, w, h, s.desktop_settings.crt_enabled,
                               s.desktop_settings.crt_preset);
}

// The end of a frame while the CRT option is on: the plain skin's canvas goes
// through the filter with its own raster (scanlines and mask show), the hi-res
// skin's frame with the window's (only the spot filter and the gamma act). A
// failure still shows this frame through GDI and switches the option off.
void finish_crt_frame(HWND window, HDC window_dc, HDC frame_dc, int w, int h, PaintShell& s, bool hi_res) {
    if (!s.desktop_settings.crt_enabled) return;
    if (crt_presenter.active) {
        const ui::Viewport& v = s.viewport;
        const bool shown = hi_res ? crt_presenter.present(float(w), float(h), nullptr, 0, 0, 0, 0, w, h)
                                  : crt_presenter.present(float(w), float(h), s.canvas.pixels.data(), s.canvas.width,
                                                          s.canvas.height, v.left, v.top, v.width, v.height);
        if (shown) return;
        if (crt_presenter.error.empty()) return;
        BitBlt(window_dc, 0, 0, w, h, frame_dc, 0, 0, SRCCOPY);
    } else if (crt_presenter.error.empty()) {
        return;
    }
    (void)window;
    if (s.crt_failed) s.crt_failed(crt_presenter.error);
}

// With the hi-res skin the dump carries the skin's own picture, read back from
// its frame buffer: that is what it copied to the window.
void dump_frame(const PaintShell& s, int w, int h, bool hi_res) {
    static const char* path = std::getenv(shell::frame_dump_variable);
    if (!path || !*path) return;
    shell::FrameDumpInfo info{w, h, s.viewport, hi_res ? 1u : 0u, margin_colour(s.canvas), {}};
    if (hi_res && hi_res_skin.memory_dc && hi_res_skin.buffer_width == w && hi_res_skin.buffer_height == h)
        info.picture = read_back(hi_res_skin.memory_dc, w, h);
    shell::write_frame_dump(path, s.canvas, info);
}

// For the end-to-end tests (VL_FRAME_DUMP): the zoom entries as the system
// menu now holds them, read back from it, beside the dump; written when they
// or the client size change; nothing while WinMain has not appended them yet.
void report_zoom_entries(HMENU menu, int w, int h) {
    static const char* path = std::getenv(shell::frame_dump_variable);
    if (!path || !*path) return;
    std::array<bool, 4> enabled{};
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        const UINT state = GetMenuState(menu, UINT(7968 + 16 * i), MF_BYCOMMAND);
        if (state == UINT(-1)) return;
        enabled[i] = (state & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    static std::string written;
    const std::string line = shell::zoom_entries_line(w, h, enabled);
    if (line != written && shell::write_whole_file(std::string(path) + shell::zoom_entries_suffix, line))
        written = line;
}

int64_t clock_now() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Where a paint's time went, for the timing log: the clock when the canvas
// was rendered, when BeginPaint returned and when the frame was drawn to the
// paint DC (or zero where the road did not pass).
struct PaintPhases {
    int64_t rendered = 0, begun = 0, copied = 0, drawn = 0;
};
PaintPhases paint_phases;

// The thread's processor time (user and kernel) in 100 ns units.
uint64_t thread_time() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    return ((uint64_t(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime) +
           ((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime);
}

// The paint's cost and what it showed, for the timing script (VL_PAINT_TIMES):
// from the start of the road to the return of EndPaint, less the frame dump;
// then its phases in microseconds from the start (canvas rendered, BeginPaint
// returned, the hi-res skin's copy of its finished frame begun, frame drawn
// to the DC) and the processor time the thread had in
// it, so that a slow frame shows whether it worked or waited.
void log_paint_time(const PaintShell& s, int64_t began, int64_t ticks, uint64_t cpu) {
    static const char* path = std::getenv(shell::paint_times_variable);
    if (!path || !*path) return;
    static FILE* log = std::fopen(path, "ab");
    if (!log) return;
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const auto micro = [&](int64_t t) { return uint64_t(std::max<int64_t>(t, 0)) * 1000000u / uint64_t(frequency.QuadPart); };
    const auto since = [&](int64_t mark) { return mark ? micro(mark - began) : 0; };
    std::string line = shell::paint_time_line(micro(ticks), s.view, hi_res_skin_active(s));
    line.pop_back();
    line += " render " + std::to_string(since(paint_phases.rendered)) + " begin " +
            std::to_string(since(paint_phases.begun)) + " copy " + std::to_string(since(paint_phases.copied)) +
            " draw " + std::to_string(since(paint_phases.drawn)) +
            " cpu " + std::to_string(cpu / 10) + "\n";
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);
}

// Ends the paint however the road is left.
struct PaintGuard {
    HWND window;
    PAINTSTRUCT ps{};
    HDC dc;
    explicit PaintGuard(HWND w) : window(w), dc(BeginPaint(w, &ps)) {}
    ~PaintGuard() { EndPaint(window, &ps); }
    PaintGuard(const PaintGuard&) = delete;
    PaintGuard& operator=(const PaintGuard&) = delete;
};

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Painting failed";
    }
}

}  // namespace

bool hi_res_skin_active(const PaintShell& s) { return s.desktop_settings.modern_ui; }

namespace {

// The road itself; returns the clock ticks the frame dump took.
int64_t paint_and_present(HWND window, PaintShell& s) {
    int64_t dump_ticks = 0;
    std::string failure;
    // A paint asked for by pointer moves alone puts the pointer back and
    // draws it again; everything else renders the page anew.
    RECT update{};
    GetUpdateRect(window, &update, FALSE);
    const PixelBox moved = pointer_pending;
    pointer_pending = {};
    const bool pointer_only = !moved.empty() && !s.moving_window && !hi_res_skin_active(s) &&
                              !skin_transition.running() && update.left >= moved.left && update.top >= moved.top &&
                              update.right <= moved.right && update.bottom <= moved.bottom;
    if (pointer_only) {
        int px = 0, py = 0;
        const bool shown = pointer_shown(window, s, px, py);
        software_pointer.move(s.canvas, shown, px, py, pointer_type(s));
    } else if (!s.moving_window) {
        try {
            paint(window, s);
            keep_good_frame(s.canvas);
            paint_failures.succeeded();
        } catch (...) {
            failure = failure_text(std::current_exception());
            s.canvas.origin_col = s.canvas.origin_row = 0;
            if (restore_good_frame(s.canvas)) shell::status_line(s.canvas, s.view, failure);
        }
        draw_pointer(window, s);
    }
    paint_phases.rendered = clock_now();
    PaintGuard guard(window);
    paint_phases.begun = clock_now();
    try {
        RECT client{};
        GetClientRect(window, &client);
        const int w = client.right - client.left, h = client.bottom - client.top;
        HDC target = crt_begin(window, s, guard.dc, w, h);
        HDC draw = target;
        if (skin_transition.running()) {
            if (skin_transition.animating(w, h)) {
                draw = skin_transition.frame_dc();
            } else {
                skin_transition.clear();
                KillTimer(window, skin_fade::timer_id);
            }
        }
        // While a transition runs, `draw` is its new-frame buffer: the skin
        // chosen now is what the old picture fades into.
        const bool hi_res = hi_res_skin_active(s);
        if (hi_res) {
            hi_res_skin.paint(draw, w, h, s.canvas, s.viewport);
        } else {
            hi_res_skin.clear_buffer();  // a window-sized bitmap nobody shows
            present_plain(draw, w, h, s.canvas, s.viewport);
        }
        paint_phases.drawn = clock_now();
        if (hi_res) paint_phases.copied = hi_res_skin.copy_began;
        skin_transition.paint(window, target, w, h);
        finish_crt_frame(window, guard.dc, target, w, h, s, hi_res);
        const int64_t dump_began = clock_now();
        dump_frame(s, w, h, hi_res);
        dump_ticks = clock_now() - dump_began;
    } catch (...) {
        if (failure.empty()) failure = failure_text(std::current_exception());
    }
    // Reported once, never by invalidating: the next paint comes from timer 4 or input.
    if (!failure.empty() && paint_failures.report(failure)) {
        s.status = failure;
        diagnostics::record("paint", failure.c_str());
    }
    return dump_ticks;
}

}  // namespace

LRESULT paint_road(HWND window, PaintShell& s) {
    DemoMode* demo = s.full_window_demo ? s.full_window_demo() : nullptr;
    if (demo && !(s.dialog_open && s.dialog_open())) {
        PaintGuard guard(window);
        RECT client{};
        GetClientRect(window, &client);
        const int w = client.right - client.left, h = client.bottom - client.top;
        HDC target = crt_begin(window, s, guard.dc, w, h);
        demo->paint(window, target, w, h);
        finish_crt_frame(window, guard.dc, target, w, h, s, true);
        return 0;
    }
    // A new demo picture alone only needs its rectangle.
    RECT update{};
    GetUpdateRect(window, &update, FALSE);
    const RECT& area = hi_res_skin.demo_area;
    const std::shared_ptr<const DemoFrame> frame = s.demo_frame ? s.demo_frame() : nullptr;
    shell::DemoPaintCase demo_case;
    demo_case.crt = s.desktop_settings.crt_enabled;
    demo_case.hi_res_skin = hi_res_skin_active(s);
    demo_case.page = s.view.page;
    demo_case.visual_mode = s.view.info_visual_mode;
    demo_case.dialog = s.dialog_open && s.dialog_open();
    demo_case.moving = s.moving_window;
    demo_case.demo_area = {area.left, area.top, area.right, area.bottom};
    demo_case.update = {update.left, update.top, update.right, update.bottom};
    demo_case.frame = frame != nullptr;
    if (shell::demo_paint(demo_case) == shell::DemoPaint::picture) {
        PaintGuard guard(window);
        hi_res_skin.paint_demo(guard.dc, *frame);
        RECT client{};
        GetClientRect(window, &client);
        dump_frame(s, client.right - client.left, client.bottom - client.top, true);  // the skin's picture as shown
        return 0;
    }
    const int64_t began = clock_now();
    const uint64_t cpu = thread_time();
    paint_phases = {};
    const int64_t dump_ticks = paint_and_present(window, s);
    log_paint_time(s, began, clock_now() - began - dump_ticks, thread_time() - cpu);
    return 0;
}

void resize(HWND window, PaintShell& s) {
    RECT client{};
    GetClientRect(window, &client);
    const int W = client.right - client.left, H = client.bottom - client.top;
    const DesktopSettings& ds = s.desktop_settings;
    if (HMENU menu = GetSystemMenu(window, FALSE)) {
        const shell::ZoomMenu z = shell::zoom_menu(W, H, ds.interface_zoom);
        for (int i = 0; i < 4; ++i)
            EnableMenuItem(menu, UINT(7968 + 16 * i), MF_BYCOMMAND | (z.enabled[std::size_t(i)] ? MF_ENABLED : MF_GRAYED));
        CheckMenuRadioItem(menu, 7968, 8032, z.checked_command, MF_BYCOMMAND);
        report_zoom_entries(menu, W, H);
    }
    const bool hi_res = hi_res_skin_active(s);
    if (hi_res && !s.startup_visible && !hq_info_initialized) {
        hq_info_initialized = true;
        auto& w = s.view.info_windows;
        if (s.view.info_window_count == 3 && w[0].type == 0 && w[1].type == 8 && w[2].type == 5) w[2].type = 2;
    }
    s.viewport = shell::choose_viewport(W, H, {hi_res, s.startup_visible, ds.adaptive_layout, ds.interface_zoom});
    if (s.moving_window) return;
    s.canvas.size(s.viewport.canvas_width, s.viewport.canvas_height);
    ui::HelpDisplay& help = s.view.help;
    const bool own = help.windows_help != 0;
    const uint32_t context_lines = help.context < 15 ? ui::original_help_lengths[help.context] : 0;
    const shell::HelpPaging paging = shell::help_paging(s.canvas.height, hi_res, own, context_lines, help.top);
    help.rows = paging.rows;
    help.top = paging.top;
    if (s.editor)
        shell::layout_editor(*s.editor, s.view, hi_res, ds.adaptive_layout, s.canvas.columns(), s.canvas.rows());
    update_mouse_pointer(window, s);
}

void minimum_window_size(HWND window, MINMAXINFO* info) {
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using DpiForWindow = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto adjust = reinterpret_cast<AdjustForDpi>(
        reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    const auto dpi_for = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    RECT r{0, 0, 640, 400};
    if (adjust && dpi_for)
        adjust(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi_for(window));
    else
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    info->ptMinTrackSize.x = r.right - r.left;
    info->ptMinTrackSize.y = r.bottom - r.top;
}

void fullscreen_toggle(HWND window, PaintShell& s) {
    if (!fullscreen.on) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window, &placement)) return;
        fullscreen.placement = placement;
        fullscreen.style = GetWindowLongPtrW(window, GWL_STYLE);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
        fullscreen.on = true;
        SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(shell::fullscreen_style(uint32_t(fullscreen.style))));
        const RECT& m = monitor.rcMonitor;
        SetWindowPos(window, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen.on = false;
        // The saved maximise bit would make the placement think the window is
        // maximised already, and a maximised window would come back restored:
        // the placement sets that state itself.
        SetWindowLongPtrW(window, GWL_STYLE, fullscreen.style & ~LONG_PTR(WS_MAXIMIZE | WS_MINIMIZE));
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        SetWindowPlacement(window, &fullscreen.placement);
    }
    resize(window, s);
    InvalidateRect(window, nullptr, FALSE);
}

shell::NfoLayout nfo_layout(const PaintShell& s) {
    int rows = 0, width = 0;
    if (const AnsiArt* art = s.view.nfo_document.get()) {
        rows = int(art->rows.size());
        width = std::max(int(art->width), 1);
    }
    return shell::nfo_layout(s.viewport, rows, width, s.view.nfo_fit, s.view.nfo_zoom);
}

bool mouse_image_point(HWND window, const ui::Viewport& viewport, int& px, int& py) {
    if (GetForegroundWindow() != window) return false;
    POINT p{};
    if (!GetCursorPos(&p) || !ScreenToClient(window, &p)) return false;
    return image_point(viewport, p.x, p.y, px, py);
}

void update_mouse_pointer(HWND window, const PaintShell& s) {
    POINT p{};
    RECT client{};
    const bool inside = GetCursorPos(&p) && ScreenToClient(window, &p) && GetClientRect(window, &client) &&
                        PtInRect(&client, p);
    const bool none =
        inside && system_pointer(hi_res_skin_active(s), s.viewport, p.x, p.y) == SystemPointer::none;
    SetCursor(none ? nullptr : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

void pointer_moved(HWND window, const PaintShell& s) {
    if (hi_res_skin_active(s)) return;
    int px = 0, py = 0;
    const PixelBox next =
        pointer_shown(window, s, px, py) ? SoftwarePointer::cover(s.canvas, px, py, pointer_type(s)) : PixelBox{};
    const PixelBox changed = window_box(s.viewport, join(software_pointer.box(), next));
    if (changed.empty()) return;
    const RECT r{changed.left, changed.top, changed.right, changed.bottom};
    InvalidateRect(window, &r, FALSE);
    pointer_pending = join(pointer_pending, changed);
}

bool skin_transition_timer(HWND window, WPARAM id) {
    if (id != skin_fade::timer_id) return false;
    if (skin_transition.running())
        InvalidateRect(window, nullptr, FALSE);
    else
        KillTimer(window, skin_fade::timer_id);
    return true;
}

}  // namespace vl
