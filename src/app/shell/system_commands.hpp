#pragma once
// The desktop options of the window's system menu (WM_SYSCOMMAND) and the
// shortcuts that send the same commands: what each command changes, stores
// and shows. The window's menu marks, message boxes, the skin transition and
// the playback host come in as function objects, so every decision runs
// natively; windows_app_win.cpp only ties them to the window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/config/config_desktop.hpp"
#include "ui/state/state.hpp"

namespace vl {

// Command identifiers of the entries the program appends to the system menu.
namespace system_menu {
inline constexpr uint32_t about = 7936, adaptive = 7952, zoom_1x = 7968, zoom_auto = 8032, peak_protection = 8048,
                          hi_res_skin = 8080, demo = 8128, profile_original = 8448, profile_modern = 8464,
                          profile_assignments = 8480, hold_overload = 8496, crt_enabled = 8512, crt_vga = 8528,
                          crt_soft = 8544;
inline constexpr uint32_t sc_minimize = 0xF020, sc_restore = 0xF120;
}  // namespace system_menu

// The texts the commands show.
extern const char* const keyboard_assignments_text;
std::string about_text();

struct SystemMenuState {
    DesktopSettings& desktop;
    bool& modern_hotkeys;
    ui::State& view;
    std::string& status;
};

struct SystemMenuHooks {
    // Writes VLDESKTOP.CFG (a failure shows in the status line).
    std::function<void()> save_desktop_settings = {};
    std::function<void(uint32_t id, bool on)> check = {};
    std::function<void(uint32_t first, uint32_t last, uint32_t chosen)> radio = {};
    std::function<void()> resize = {};
    std::function<void()> invalidate = {};
    std::function<void()> title = {};
    std::function<void(bool fade)> stop_audio = {};
    std::function<void(bool on)> set_output_protection = {};
    std::function<void(bool on)> set_hold_overload_marks = {};  // under the host's state lock
    std::function<void(bool modern)> set_editor_profile = {};   // the pattern editor's modern keys
    std::filesystem::path hotkeys_path;                         // HOTKEYS.CFG beside VL.CFG
    // System message boxes: an error icon, a plain OK box, the information icon.
    std::function<void(const std::string& text, const std::string& caption)> error_box = {};
    std::function<void(const std::string& text, const std::string& caption)> message_box = {};
    std::function<void(const std::string& text, const std::string& caption)> info_box = {};
    std::function<void()> skin_begin = {};  // the window's picture kept for the cross-fade
    std::function<void()> skin_clear = {};  // a running transition dropped, its timer killed
    std::function<void()> crt_clear = {};
    // Demo mode: refused while a dialog, the start-up screen, an export or a capture is there.
    std::function<bool()> demo_blocked = {};
    std::function<bool()> demo_window_active = {};  // the full-window demo
    std::function<void()> demo_close = {};
    std::function<void()> demo_start = {};  // the worker and its frame timer (required)
    std::function<bool()> fullscreen = {};
    std::function<void()> leave_fullscreen = {};
};

enum class SystemCommandResult {
    handled,       // the window procedure returns 0
    default_proc,  // the system's own handling follows
};

// wparam as WM_SYSCOMMAND gives it (its low four bits are the system's).
SystemCommandResult system_command(uint64_t wparam, SystemMenuState& state, const SystemMenuHooks& hooks);

}  // namespace vl
