#pragma once
// The WM_PAINT road and the window geometry: the view's refresh, the render
// pass and its overlays, the presentation (the plain skin's margin bands and
// one StretchDIBits, or the hi-res skin's own frame), the skin transition, resize, the minimum tracking size, full
// screen and the NFO viewer's layout. The shell hands its globals over in a
// PaintShell; the decisions are the portable functions of window_geometry.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/config/config_desktop.hpp"
#include "app/window/skin_transition_win.hpp"
#include "app/window/window_geometry.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/state/state.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

class PatternEditor;
class Preferences;
class WindowsAudio;
struct ChannelVolumeGroup;
struct VlSong;

// What the paint road reads and writes of the shell.
struct DemoMode;

struct PaintShell {
    ui::Canvas& canvas;
    ui::State& view;
    std::unique_ptr<PatternEditor>& editor;
    WindowsAudio& output;
    ui::Viewport& viewport;
    const DesktopSettings& desktop_settings;
    std::string& status;
    const bool& startup_visible;
    const bool& moving_window;
    const bool& mouse_enabled;
    // The song of the document as loaded (null before the first load).
    std::function<const VlSong*()> loaded_song;
    // Tick of the last start of playback.
    std::function<uint64_t()> play_started;
    // Whether a modal dialog is open, and its drawing into the canvas.
    std::function<bool()> dialog_open;
    std::function<void(ui::Canvas&)> draw_dialog;
    // The start-up screen (null while it has no drawer).
    std::function<void(ui::Canvas&)> draw_startup;
    // The render pass; empty means ui::Canvas::render (tests put a failing one here).
    std::function<void(ui::Canvas&, const ui::State&, PatternEditor&, const VlSong*)> render;
    // The document's file name (UTF-8, no folder), empty for a new song.
    std::function<std::string()> document_name = {};
    // The CRT presenter failed this frame (the reason): the window switches
    // the option off, saves it and reports the reason once.
    std::function<void(const std::string& reason)> crt_failed = {};
    // The full-window demo mode while it is active (null otherwise).
    std::function<DemoMode*()> full_window_demo = {};
    // The demo renderer's newest picture (null before the first).
    std::function<std::shared_ptr<const DemoFrame>()> demo_frame = {};
    // The Info page's channel volume group, which the hi-res skin lights.
    const ChannelVolumeGroup* volume_group = nullptr;
    // The preferences, whose directories the Song Variables page shows as they are edited.
    const Preferences* preferences = nullptr;
    // The folder the browsers list (empty before the module browser exists).
    std::function<std::filesystem::path()> browser_path = {};
};

// Full-screen state of the main window.
struct FullscreenState {
    bool on = false;
    WINDOWPLACEMENT placement{};
    LONG_PTR style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
};

extern SkinTransition skin_transition;
extern FullscreenState fullscreen;
// The hi-res skin's GDI side: its frame buffer and fonts live between paints.
extern HiResSkin hi_res_skin;

// WM_PAINT. Ends the paint on every way out; a failing render keeps the last
// good frame on screen and reports its error once, without invalidating.
LRESULT paint_road(HWND window, PaintShell& shell);
// WM_SIZE, WM_DPICHANGED, the layout and zoom commands, and every paint.
void resize(HWND window, PaintShell& shell);
// WM_GETMINMAXINFO: a 640 x 400 client at the window's DPI at least.
void minimum_window_size(HWND window, MINMAXINFO* info);
// Alt+Enter and the full-screen button.
void fullscreen_toggle(HWND window, PaintShell& shell);
// The NFO viewer's cell size and scroll range.
shell::NfoLayout nfo_layout(const PaintShell& shell);
// The canvas pixel under the system's pointer, while the window is in front; false off the image.
bool mouse_image_point(HWND window, const ui::Viewport& viewport, int& px, int& py);
// The system pointer: the arrow, or none over the canvas image in the plain skin.
void update_mouse_pointer(HWND window, const PaintShell& shell);
// A mouse move in the plain skin: invalidates only where the software pointer was and goes.
void pointer_moved(HWND window, const PaintShell& shell);
// WM_TIMER 0x5447: repaints while the skin transition runs; true when it was that timer.
bool skin_transition_timer(HWND window, WPARAM id);
// Whether the hi-res skin paints: its desktop setting, read afresh at every paint.
bool hi_res_skin_active(const PaintShell& shell);

}  // namespace vl
