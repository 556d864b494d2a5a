// The paint road on a real window: a render that throws leaves nothing to
// repaint and reports once; the minimum tracking size; full screen and back;
// the skin transition without animation, across a size change and into the
// hi-res skin's own picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window/paint_win.hpp"
#include "app/window/skin_transition.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {
namespace {

struct Rig {
    ui::Canvas canvas;
    ui::State view;
    std::unique_ptr<PatternEditor> editor = std::make_unique<PatternEditor>();
    WindowsAudio output{false};
    ui::Viewport viewport;
    DesktopSettings desktop;
    std::string status = "ready";
    bool startup = false, moving = false, mouse = true;
    PaintShell shell{canvas, view, editor, output, viewport, desktop, status, startup, moving, mouse,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int paints = 0;
    HWND window = nullptr;

    static Rig*& current() {
        static Rig* rig = nullptr;
        return rig;
    }
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        Rig* rig = current();
        switch (m) {
        case WM_PAINT:
            ++rig->paints;
            return paint_road(w, rig->shell);
        case WM_ERASEBKGND: return 1;
        case WM_GETMINMAXINFO: minimum_window_size(w, reinterpret_cast<MINMAXINFO*>(lp)); return 0;
        case WM_SIZE:
            resize(w, rig->shell);
            InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_TIMER:
            if (skin_transition_timer(w, wp)) return 0;
            break;
        }
        return DefWindowProcW(w, m, wp, lp);
    }

    Rig() {
        current() = this;
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VLPaintRoadTest";
        RegisterClassW(&wc);
        RECT r{0, 0, 800, 500};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        window = CreateWindowExW(0, L"VLPaintRoadTest", L"paint road", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    ~Rig() {
        skin_transition.clear();
        hi_res_skin.clear_buffer();
        DestroyWindow(window);
        current() = nullptr;
    }
    // Dispatches what arrives within ms milliseconds; returns the WM_PAINTs seen.
    int pump(DWORD ms) {
        const int before = paints;
        const ULONGLONG end = GetTickCount64() + ms;
        MSG msg;
        while (GetTickCount64() < end) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(5);
        }
        return paints - before;
    }
    // The window's client pixels as 0x00RRGGBB.
    std::vector<uint32_t> shown() const {
        const SIZE c = client();
        HDC dc = GetDC(window);
        std::vector<uint32_t> out = read_back(dc, int(c.cx), int(c.cy));
        ReleaseDC(window, dc);
        return out;
    }
    SIZE client() const {
        RECT c{};
        GetClientRect(window, &c);
        return {c.right - c.left, c.bottom - c.top};
    }
};

TEST(PaintRoad, FailingRenderEndsThePaintKeepsTheFrameAndReportsOnce) {
    Rig rig;
    rig.pump(200);
    ASSERT_GT(rig.paints, 0);
    ASSERT_EQ(rig.status, "ready");
    const std::vector<uint32_t> good = rig.canvas.pixels;

    rig.shell.render = [](ui::Canvas& c, const ui::State&, PatternEditor&, const VlSong*) {
        c.fill(0, 0, c.width, c.height, 4);  // half a frame before the fault
        throw std::runtime_error("Pattern view table is corrupt");
    };
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(rig.window, &update, FALSE)) << "the failed paint must validate the window";
    EXPECT_EQ(rig.status, "Pattern view table is corrupt");
    // The last good frame stays, with the error on its status row only.
    const int last_row_start = (rig.canvas.height - 8) * rig.canvas.width;
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + last_row_start, rig.canvas.pixels.begin()));
    // Nothing repaints by itself.
    EXPECT_EQ(rig.pump(600), 0);

    // The same error again is not written a second time.
    rig.status = "something else";
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_EQ(rig.status, "something else");
    EXPECT_FALSE(GetUpdateRect(rig.window, &update, FALSE));

    // A good frame in between, and the error is reported again.
    rig.shell.render = nullptr;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    rig.shell.render = [](ui::Canvas&, const ui::State&, PatternEditor&, const VlSong*) {
        throw std::runtime_error("Pattern view table is corrupt");
    };
    rig.status = "something else";
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_EQ(rig.status, "Pattern view table is corrupt");
}

TEST(PaintRoad, MoveLoopPresentsTheLastCanvasWithoutRendering) {
    Rig rig;
    rig.pump(100);
    int renders = 0;
    rig.shell.render = [&renders](ui::Canvas& c, const ui::State& s, PatternEditor& e, const VlSong* song) {
        ++renders;
        c.render(s, e, song);
    };
    const std::vector<uint32_t> before = rig.canvas.pixels;
    const int width = rig.canvas.width;
    rig.moving = true;
    rig.view.page = ui::page_orders;  // a change that a render would show
    SetWindowPos(rig.window, nullptr, 0, 0, 1100, 760, SWP_NOZORDER | SWP_NOMOVE);
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(rig.canvas.width, width) << "the canvas keeps its size until the loop ends";
    EXPECT_TRUE(rig.canvas.pixels == before);
    EXPECT_NE(rig.viewport.width, 0);
    rig.moving = false;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(rig.canvas.width, rig.viewport.canvas_width);
    EXPECT_FALSE(rig.canvas.pixels == before);
}

TEST(PaintRoad, ResizeMarksTheZoomEntriesOfTheSystemMenu) {
    Rig rig;
    HMENU menu = GetSystemMenu(rig.window, FALSE);
    ASSERT_NE(menu, nullptr);
    for (UINT id = 7968; id <= 8032; id += 16) AppendMenuW(menu, MF_STRING, id, L"zoom");
    rig.desktop.interface_zoom = 3;  // more than 1,000 x 600 allows
    // The frame as this window has it (Wine's may differ from AdjustWindowRect).
    RECT outer{};
    GetWindowRect(rig.window, &outer);
    const SIZE inner = rig.client();
    SetWindowPos(rig.window, nullptr, 0, 0, 1000 + (outer.right - outer.left) - inner.cx,
                 600 + (outer.bottom - outer.top) - inner.cy, SWP_NOZORDER | SWP_NOMOVE);
    rig.pump(100);
    ASSERT_EQ(rig.client().cx, 1000);
    ASSERT_EQ(rig.client().cy, 600);
    EXPECT_FALSE(GetMenuState(menu, 7968, MF_BYCOMMAND) & MF_GRAYED);
    for (UINT id : {7984u, 8000u, 8016u}) EXPECT_TRUE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) << id;
    EXPECT_TRUE(GetMenuState(menu, 8032, MF_BYCOMMAND) & MF_CHECKED) << "Auto shows checked";
    EXPECT_FALSE(GetMenuState(menu, 8000, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(rig.desktop.interface_zoom, 3) << "the setting itself stays";
    // Adaptive layout, zoom 3 limited to 1 with 8-pixel cells: a 1,000 x 600 canvas filling the client.
    EXPECT_EQ(rig.viewport.width, 1000);
    EXPECT_EQ(rig.viewport.height, 600);
    EXPECT_EQ(rig.canvas.width, 1000);
    EXPECT_EQ(rig.canvas.height, 600);
    rig.desktop.interface_zoom = 1;
    resize(rig.window, rig.shell);
    EXPECT_TRUE(GetMenuState(menu, 7968, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 8032, MF_BYCOMMAND) & MF_CHECKED);
}

TEST(PaintRoad, WindowCannotBeMadeSmallerThan640By400Client) {
    SetProcessDPIAware();  // the frame then follows the prefix's LogPixels
    Rig rig;
    using DpiForWindow = UINT(WINAPI*)(HWND);
    const auto dpi_for = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = dpi_for ? dpi_for(rig.window) : 96;
    // The end-to-end script runs this again in a prefix of another DPI.
    if (const char* expected = std::getenv("VL_EXPECT_DPI")) {
        EXPECT_EQ(dpi, UINT(std::atoi(expected)));
    }
    SetWindowPos(rig.window, nullptr, 0, 0, 200, 120, SWP_NOZORDER | SWP_NOMOVE);
    rig.pump(100);
    const SIZE c = rig.client();
    EXPECT_GE(c.cx, 640) << "at " << dpi << " DPI";
    EXPECT_GE(c.cy, 400) << "at " << dpi << " DPI";
    MINMAXINFO info{};
    minimum_window_size(rig.window, &info);
    RECT r{0, 0, 640, 400};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    // At the prefix's DPI the frame may be wider than at 96, never narrower.
    EXPECT_GE(info.ptMinTrackSize.x, r.right - r.left);
    EXPECT_GE(info.ptMinTrackSize.y, r.bottom - r.top);
}

TEST(PaintRoad, FullScreenCoversTheMonitorAndReturnsToThePlacement) {
    Rig rig;
    for (bool maximised : {false, true}) {
        ShowWindow(rig.window, maximised ? SW_MAXIMIZE : SW_RESTORE);
        rig.pump(100);
        WINDOWPLACEMENT before{};
        before.length = sizeof before;
        GetWindowPlacement(rig.window, &before);
        RECT before_rect{};
        GetWindowRect(rig.window, &before_rect);
        fullscreen_toggle(rig.window, rig.shell);
        rig.pump(300);
        EXPECT_TRUE(fullscreen.on);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(rig.window, MONITOR_DEFAULTTONEAREST), &monitor);
        RECT full{};
        GetWindowRect(rig.window, &full);
        EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor)) << full.right << "x" << full.bottom;
        EXPECT_TRUE(GetWindowLongPtrW(rig.window, GWL_STYLE) & WS_POPUP);
        // The minimise and leave buttons on the top row, only in full screen.
        auto top_right = [&rig] {
            std::string text;
            const int cols = rig.canvas.columns();
            for (int c = cols - 12; c < cols - 2; ++c) text += char(rig.canvas.characters[std::size_t(c)]);
            return text;
        };
        EXPECT_EQ(top_right(), "[ - ] [<>]");
        EXPECT_EQ(rig.viewport.width, rig.viewport.canvas_width * (rig.viewport.width / rig.viewport.canvas_width));
        fullscreen_toggle(rig.window, rig.shell);
        // Read at once: without a window manager, Wine later takes the maximised
        // state back from the X server's view of the window.
        EXPECT_FALSE(fullscreen.on);
        WINDOWPLACEMENT after{};
        after.length = sizeof after;
        GetWindowPlacement(rig.window, &after);
        RECT after_rect{};
        GetWindowRect(rig.window, &after_rect);
        EXPECT_EQ(after.showCmd, before.showCmd) << "maximised " << maximised;
        EXPECT_TRUE(EqualRect(&after.rcNormalPosition, &before.rcNormalPosition));
        EXPECT_TRUE(EqualRect(&after_rect, &before_rect)) << "maximised " << maximised;
        EXPECT_FALSE(GetWindowLongPtrW(rig.window, GWL_STYLE) & WS_POPUP);
        EXPECT_EQ(IsZoomed(rig.window) != FALSE, maximised);
        rig.pump(300);
        EXPECT_NE(top_right(), "[ - ] [<>]");
    }
}

TEST(SkinTransitionWindow, NoAnimationStartsNoTimer) {
    Rig rig;
    rig.pump(100);
    BOOL saved = TRUE;
    const bool can_query = SystemParametersInfoW(0x1042, 0, &saved, 0);
    if (!can_query || !SystemParametersInfoW(0x1043 /* SPI_SETCLIENTAREAANIMATION */, 0,
                                             reinterpret_cast<PVOID>(FALSE), 0))
        GTEST_SKIP() << "client-area animation setting not available";
    BOOL now = TRUE;
    SystemParametersInfoW(0x1042, 0, &now, 0);
    skin_transition.begin(rig.window);
    SystemParametersInfoW(0x1043, 0, reinterpret_cast<PVOID>(intptr_t(saved)), 0);
    ASSERT_FALSE(now);
    EXPECT_FALSE(skin_transition.running());
    EXPECT_FALSE(KillTimer(rig.window, skin_fade::timer_id)) << "no timer may start";
}

TEST(SkinTransitionWindow, RunsOnTimerAndASizeChangeEndsItAtTheNextPaint) {
    Rig rig;
    rig.pump(100);
    BOOL animate = TRUE;
    SystemParametersInfoW(0x1042, 0, &animate, 0);
    if (!animate) GTEST_SKIP() << "client-area animation is off";
    uint64_t now = 1000;
    skin_transition.clock = [&now] { return now; };
    skin_transition.begin(rig.window);
    ASSERT_TRUE(skin_transition.running());
    now += 300;
    EXPECT_GT(rig.pump(200), 0) << "timer 0x5447 repaints while it runs";
    EXPECT_TRUE(skin_transition.running());
    SetWindowPos(rig.window, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOMOVE);
    UpdateWindow(rig.window);
    EXPECT_FALSE(skin_transition.running()) << "the paint after the size change ends it";
    EXPECT_FALSE(KillTimer(rig.window, skin_fade::timer_id)) << "and its timer";
    // Over by time too.
    skin_transition.begin(rig.window);
    ASSERT_TRUE(skin_transition.running());
    now += 1200;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_FALSE(skin_transition.running());
    skin_transition.clock = [] { return uint64_t(GetTickCount64()); };
}

// The first test that turns the skin on: the Info page's one-time change is seen here.
TEST(PaintRoad, HiResSkinPresentsItsOwnFrameAtTheWindowsSize) {
    Rig rig;
    int startup_draws = 0;
    rig.shell.draw_startup = [&startup_draws](ui::Canvas& c) {
        ++startup_draws;
        c.fill(0, 0, c.width, c.height, 2);
    };
    rig.desktop.modern_ui = true;
    rig.startup = true;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    const SIZE c = rig.client();
    ASSERT_EQ(c.cx, 800);
    ASSERT_EQ(c.cy, 500);
    // The start-up screen keeps the fitted 640 x 400 canvas, drawn by the skin,
    // and the Info page's windows wait for the first hi-res page.
    EXPECT_GT(startup_draws, 0);
    EXPECT_EQ(rig.viewport.left, 80);
    EXPECT_EQ(rig.viewport.top, 50);
    EXPECT_EQ(rig.canvas.width, 640);
    EXPECT_EQ(hi_res_skin.buffer_width, 800);
    EXPECT_EQ(rig.view.info_windows[2].type, 5u);
    rig.startup = false;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    // Channels, the voice line and a pattern view of 5 channels become a wider view once.
    EXPECT_EQ(rig.view.info_windows[2].type, 2u);
    rig.view.info_windows[2].type = 5;
    resize(rig.window, rig.shell);
    EXPECT_EQ(rig.view.info_windows[2].type, 5u) << "only the first time";
    // 800 x 500, adaptive: cells min(20, 500 / 50, 800 / 50) = 10 high and 50 / 8 = 6
    // wide, 133 x 50 of them: a 1,064 x 400 canvas on a 798 x 500 image at (1, 0).
    EXPECT_EQ(rig.viewport.canvas_width, 1064);
    EXPECT_EQ(rig.viewport.canvas_height, 400);
    EXPECT_EQ(rig.viewport.width, 798);
    EXPECT_EQ(rig.viewport.left, 1);
    EXPECT_EQ(rig.canvas.width, 1064);
    EXPECT_TRUE(rig.view.modern) << "the view draws the modern look for the skin";
    ASSERT_NE(hi_res_skin.memory_dc, nullptr);
    EXPECT_EQ(hi_res_skin.buffer_width, 800);
    EXPECT_EQ(hi_res_skin.buffer_height, 500);
    const std::vector<uint32_t> buffer = read_back(hi_res_skin.memory_dc, 800, 500);
    EXPECT_TRUE(rig.shown() == buffer) << "the window shows the skin's frame";
    EXPECT_EQ(rig.status, "ready") << "no message about the skin";
    // Back to the plain skin: its buffer goes and the plain image comes back.
    rig.desktop.modern_ui = false;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_EQ(hi_res_skin.memory_dc, nullptr);
    EXPECT_FALSE(rig.view.modern);
    EXPECT_FALSE(rig.shown() == buffer);
}

TEST(SkinTransitionWindow, FadesFromThePlainPictureIntoTheHiResSkin) {
    Rig rig;
    rig.pump(100);
    BOOL animate = TRUE;
    SystemParametersInfoW(0x1042, 0, &animate, 0);
    if (!animate) GTEST_SKIP() << "client-area animation is off";
    const std::vector<uint32_t> plain = rig.shown();
    uint64_t now = 5000;
    skin_transition.clock = [&now] { return now; };
    // The switch: the transition starts from what the window shows, then the flag flips.
    skin_transition.begin(rig.window);
    ASSERT_TRUE(skin_transition.running());
    rig.desktop.modern_ui = true;
    now += 600;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    ASSERT_TRUE(skin_transition.running());
    ASSERT_NE(hi_res_skin.memory_dc, nullptr);
    const std::vector<uint32_t> skin = read_back(hi_res_skin.memory_dc, 800, 500);
    EXPECT_TRUE(read_back(skin_transition.frame_dc(), 800, 500) == skin)
        << "the new picture of the fade is the skin's frame";
    const std::vector<uint32_t> middle = rig.shown();
    EXPECT_FALSE(middle == skin);
    EXPECT_FALSE(middle == plain);
    // Over: the window shows the skin's frame itself.
    now += 700;
    InvalidateRect(rig.window, nullptr, FALSE);
    UpdateWindow(rig.window);
    EXPECT_FALSE(skin_transition.running());
    EXPECT_TRUE(rig.shown() == read_back(hi_res_skin.memory_dc, 800, 500));
    skin_transition.clock = [] { return uint64_t(GetTickCount64()); };
}

}  // namespace
}  // namespace vl
