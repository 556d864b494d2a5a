#pragma once
// A real window that the high-resolution skin paints a canvas into, and the
// read-back of a device context's pixels, for the skin's window tests.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl::ui::skin_window {

struct Painting {
    HiResSkin* skin;
    const Canvas* canvas;
    Viewport viewport;
};

inline LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        auto* p = reinterpret_cast<Painting*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (p) p->skin->paint(dc, rc.right, rc.bottom, *p->canvas, p->viewport);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

inline void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

// A 32-bit top-down DIB section in its own DC, standing in for a window;
// every pixel starts as `fill`.
struct DibTarget {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    DibTarget(int width, int height, uint32_t fill = 0) : w(width), h(height) {
        const BITMAPINFO bi = top_down_32(w, h);
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        old = SelectObject(dc, bm);
        for (int i = 0; i < w * h; ++i) bits[i] = fill;
    }
    DibTarget(const DibTarget&) = delete;
    DibTarget& operator=(const DibTarget&) = delete;
    ~DibTarget() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    uint32_t at(int x, int y) {
        GdiFlush();
        return bits[std::size_t(y) * w + x] & 0xFFFFFF;
    }
};

using vl::read_back;

}  // namespace vl::ui::skin_window
