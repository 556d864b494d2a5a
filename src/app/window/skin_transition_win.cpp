/*
 * Fades a window from its old pixels to a new frame through four memory bitmaps of the client
 * size. The start copies the window into the first; each paint shrinks that and the new frame,
 * held in the second, into the other two, blends them there and enlarges the result onto the
 * target. A timer paces the run, and its end or a changed client size frees everything.
 */
#include "app/window/skin_transition_win.hpp"

#include <cmath>

#include "app/window/skin_transition.hpp"

namespace vl {

namespace {
// AlphaBlend lives in msimg32; looked up once so that a system without it only
// loses the fade (the new frame is copied instead).
using AlphaBlendFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
AlphaBlendFn alpha_blend() {
    // The module is not freed, so the cached pointer stays valid; a failed lookup is cached as
    // null too.
    static const AlphaBlendFn fn = [] {
        HMODULE module = LoadLibraryExW(L"msimg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return module ? reinterpret_cast<AlphaBlendFn>(reinterpret_cast<void*>(GetProcAddress(module, "AlphaBlend")))
                      : nullptr;
    }();
    return fn;
}
}  // namespace

void SkinTransition::free_buffers() {
    for (Buffer& b : buffers_) {
        // GDI cannot delete a bitmap still selected into a DC. The null checks also let a
        // half-built set from begin be released.
        if (b.dc && b.previous) SelectObject(b.dc, b.previous);
        if (b.bitmap) DeleteObject(b.bitmap);
        if (b.dc) DeleteDC(b.dc);
        b = Buffer{};
    }
}

void SkinTransition::clear() {
    free_buffers();
    start_ = 0;
}

// Must run while the window still shows the old skin, since it copies the window's pixels. A run
// in progress is dropped first, and an early return leaves no transition.
void SkinTransition::begin(HWND window) {
    KillTimer(window, skin_fade::timer_id);
    clear();
    BOOL animate = TRUE;
    if (SystemParametersInfoW(0x1042 /* SPI_GETCLIENTAREAANIMATION */, 0, &animate, 0) && !animate) return;
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    if (w < 1 || h < 1) return;
    HDC window_dc = GetDC(window);
    if (!window_dc) return;
    for (Buffer& b : buffers_) {
        b.dc = CreateCompatibleDC(window_dc);
        b.bitmap = b.dc ? CreateCompatibleBitmap(window_dc, w, h) : nullptr;
        if (!b.dc || !b.bitmap) {
            free_buffers();
            ReleaseDC(window, window_dc);
            return;
        }
        b.previous = SelectObject(b.dc, b.bitmap);
    }
    BitBlt(buffers_[0].dc, 0, 0, w, h, window_dc, 0, 0, SRCCOPY);
    ReleaseDC(window, window_dc);
    width_ = w;
    height_ = h;
    start_ = clock();
    // clear leaves 0 in start_, so a clock reading of 0 is stored as 1.
    if (start_ == 0) start_ = 1;
    if (!SetTimer(window, skin_fade::timer_id, skin_fade::timer_period_ms, nullptr)) clear();
}

bool SkinTransition::animating(int width, int height) const {
    if (!running()) return false;
    return !skin_fade::finished(clock() - start_, width, height, width_, height_);
}

void SkinTransition::end(HWND window, HDC target) {
    // The last picture is copied unscaled, before clear frees the buffer it comes from.
    if (target && buffers_[1].dc) BitBlt(target, 0, 0, width_, height_, buffers_[1].dc, 0, 0, SRCCOPY);
    clear();
    KillTimer(window, skin_fade::timer_id);
}

void SkinTransition::paint(HWND window, HDC target, int width, int height) {
    if (!running()) return;
    const uint64_t t = clock() - start_;
    if (skin_fade::finished(t, width, height, width_, height_)) {
        // A size change means the new frame was drawn to the target directly.
        end(window, width == width_ && height == height_ ? target : nullptr);
        return;
    }
    const int block = skin_fade::block_size(t, width, height);
    // At 800 x 600 and block 26 this gives 30 x 23; the minimum of 1 covers sides shorter than a
    // block.
    const int sw = std::max(width / block, 1), sh = std::max(height / block, 1);
    const Buffer &old_screen = buffers_[0], &frame = buffers_[1], &blend = buffers_[2], &scaled = buffers_[3];
    for (HDC dc : {blend.dc, scaled.dc}) {
        SetStretchBltMode(dc, HALFTONE);
        // Windows requires the brush origin to be set again after choosing HALFTONE.
        SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    StretchBlt(blend.dc, 0, 0, sw, sh, old_screen.dc, 0, 0, width, height, SRCCOPY);
    StretchBlt(scaled.dc, 0, 0, sw, sh, frame.dc, 0, 0, width, height, SRCCOPY);
    const BLENDFUNCTION fn{AC_SRC_OVER, 0, skin_fade::alpha(t), 0};
    const AlphaBlendFn blend_fn = alpha_blend();
    if (!blend_fn || !blend_fn(blend.dc, 0, 0, sw, sh, scaled.dc, 0, 0, sw, sh, fn))
        BitBlt(blend.dc, 0, 0, sw, sh, scaled.dc, 0, 0, SRCCOPY);
    // Enlarging without averaging keeps the block edges hard.
    SetStretchBltMode(target, COLORONCOLOR);
    StretchBlt(target, 0, 0, width, height, blend.dc, 0, 0, sw, sh, SRCCOPY);
}

}  // namespace vl
