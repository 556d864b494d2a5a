#pragma once
// The skin change animation on GDI: the old window picture and each new frame
// are shrunk into blocks, cross-faded and blown up again (numbers in
// skin_transition.hpp). One instance, used on the UI thread only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>

namespace vl {

class SkinTransition {
public:
    SkinTransition() = default;
    SkinTransition(const SkinTransition&) = delete;
    SkinTransition& operator=(const SkinTransition&) = delete;
    ~SkinTransition() { clear(); }

    // Starts a transition from what the window shows now; nothing when the
    // system's client-area animation is off or a GDI object or the timer fails.
    void begin(HWND window);
    // One frame onto the target from the new-frame buffer; ends the transition
    // (showing the new frame) once it is over or the size changed.
    void paint(HWND window, HDC target, int width, int height);
    // Ends at once; the caller kills the timer.
    void clear();

    bool running() const { return start_ != 0; }
    // Whether a paint at this size would still animate (false: draw to the target).
    bool animating(int width, int height) const;
    // Where the new skin paints while the transition runs.
    HDC frame_dc() const { return buffers_[1].dc; }

    // The clock in milliseconds (tests move it).
    std::function<uint64_t()> clock = [] { return uint64_t(GetTickCount64()); };

private:
    struct Buffer {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
    };
    void free_buffers();
    void end(HWND window, HDC target);

    Buffer buffers_[4];  // old screen, new frame, blend, scaled new frame
    uint64_t start_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace vl
