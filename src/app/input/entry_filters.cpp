// The key road's entry filters, in the order a key message meets them once
// the window procedure has handed it over: the window commands Ctrl+Shift+D
// and Ctrl+Shift+G, the filters of the raw message (demo views, drags, the
// skin switch, the start-up screen, a running export, the online catalog and
// module browser pages, Alt+Space), then the scan log and holding keys back
// during a drag, and last Alt+Enter and the skin switch on the packet's
// modifiers. What passes is translated and goes on to the page handlers
// (route_key in input_roads.cpp).
#include "app/input/input_roads.hpp"

namespace vl {

using namespace keys;

namespace {

constexpr uint64_t vk_space = 0x20;
constexpr uint64_t vk_f1 = 0x70;
constexpr uint64_t vk_f12 = 0x7B;

bool module_page(ui::Page p) { return p == ui::page_load_module || p == ui::page_save_module; }

}  // namespace

// Ctrl+Shift+D (demo mode) and Ctrl+Shift+G (the skin switch) without Alt,
// before the road's own per-message state: the command once per press.
bool InputRoads::command_key(uint32_t message, uint64_t wparam, int64_t lparam) {
    if ((message == wm_keydown || message == wm_keyup) && shell_.key_state(vk_control) < 0 &&
        shell_.key_state(vk_shift) < 0 && !(shell_.key_state(vk_menu) < 0) && (wparam == 'D' || wparam == 'G')) {
        if (message == wm_keydown && !is_repeat(lparam)) shell_.sys_command(wparam == 'D' ? 8128 : 8080);
        return true;
    }
    return false;
}

intptr_t InputRoads::key_message(uint32_t message, uint64_t wparam, int64_t lparam) {
    if (command_key(message, wparam, lparam)) return 0;
    ReplayPointers::Scope scope(pointers_);
    intptr_t result = 0;
    if (entry_filters(message, wparam, lparam, result)) return result;
    if (!is_char(message) && !pointers_.replay_key)
        record_scan(shell_.view.key_log, shell_.view.key_log_next, message, lparam);
    if (keys_.hold(message, wparam, lparam, pointers_.replay_key, drag_active()) == KeyReplay::Hold::swallowed)
        return 0;
    // Characters reach the editors only with the translated key-down.
    if (is_char(message)) return 0;

    const uint32_t scan = scan_code(lparam);
    shell_.view.key_down[scan] = is_key_down(message) ? 1 : 0;
    const DeferredKey* replay = pointers_.replay_key;
    const uint32_t m = replay ? replay->modifiers : keyboard_modifiers(shell_.key_state);
    if (is_alt_enter(scan, m)) {
        if (is_key_down(message) && !is_repeat(lparam)) {
            if (shell_.toggle_fullscreen)
                shell_.toggle_fullscreen();
            else
                later("Full-screen mode");
        }
        return 0;
    }
    if ((is_key_down(message) || is_key_up(message)) && wparam == 'G' && shell_.key_state(vk_control) < 0 &&
        shell_.key_state(vk_shift) < 0 && shell_.key_state(vk_menu) >= 0) {
        if (is_key_down(message) && !is_repeat(lparam)) shell_.sys_command(8080);
        return 0;
    }
    const KeyPacket k = translate_key(translation_, shell_.keyboard_config, message, lparam, replay, shell_.key_state);
    pointers_.input_packet = &k;
    return route_key(message, wparam, lparam, k);
}

bool InputRoads::entry_filters(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result) {
    ui::State& view = shell_.view;
    const bool dialog = shell_.dialog_open();
    const bool plain_key = message == wm_keydown || message == wm_keyup;
    const bool ctrl_shift = shell_.key_state(vk_control) < 0 && shell_.key_state(vk_shift) < 0;
    result = 0;
    // Ctrl+Shift+D: demo mode, once the start-up screen is gone.
    if (plain_key && wparam == 'D' && ctrl_shift && !dialog && !shell_.startup_visible) {
        if (message == wm_keydown && !is_repeat(lparam)) shell_.sys_command(8128);
        return true;
    }
    // The Info page's demo views in the hi-res skin.
    if (message == wm_keydown && view.page == ui::page_info && shell_.hi_res_skin &&
        (view.info_visual_mode == 4 || view.info_visual_mode == 5) && !dialog) {
        if (wparam == uint64_t(vk_escape)) {
            view.info_visual_mode = 1;
            shell_.invalidate();
            return true;
        }
        if ((wparam >= '1' && wparam <= '4') || wparam == 'A') {
            later("Demo scenes");
            return true;
        }
    }
    // A key ends the pattern and Info-volume drags.
    if (drags_.pattern_mode != 0 || drags_.info_volume_drag >= 0) {
        if (is_key_down(message) && !(wparam >= 0x10 && wparam <= 0x12)) {
            drags_.pattern_mode = 0;
            drags_.info_volume_drag = -1;
            if (shell_.holds_capture()) shell_.release_capture();
            if (wparam == uint64_t(vk_escape)) {
                shell_.invalidate();
                return true;
            }
        }
    }
    // Ctrl+Shift+G: the skin switch, once per press.
    if ((is_key_down(message) || is_key_up(message)) && wparam == 'G' && ctrl_shift &&
        shell_.key_state(vk_menu) >= 0 && !shell_.holds_capture()) {
        if (is_key_down(message) && !is_repeat(lparam)) shell_.sys_command(8080);
        return true;
    }
    if (shell_.startup_visible) {
        switch (startup_input(message, wparam, lparam, dialog, shell_.startup_driver_focus, shell_.key_state,
                              shell_.viewport)) {
        case StartupAction::go_on: break;
        case StartupAction::default_proc: result = shell_.default_proc(message, wparam, lparam); return true;
        case StartupAction::swallow: return true;
        case StartupAction::pointer:
            shell_.update_pointer();
            if (!shell_.hi_res_skin) shell_.invalidate();
            return true;
        case StartupAction::skin_toggle: shell_.sys_command(8080); return true;
        case StartupAction::pattern_page:
            shell_.startup_visible = false;
            view.page = ui::page_pattern;
            shell_.title();
            shell_.invalidate();
            return true;
        case StartupAction::load_module:
            shell_.startup_visible = false;
            shell_.load_module_page();
            shell_.title();
            shell_.invalidate();
            return true;
        case StartupAction::driver_screen:
            shell_.driver_screen();
            shell_.invalidate();
            return true;
        case StartupAction::focus_changed: shell_.invalidate(); return true;
        }
    }
    if (shell_.export_running()) {
        if (message == wm_keydown && (wparam == uint64_t(vk_return) || wparam == uint64_t(vk_escape)))
            shell_.cancel_export();
        return true;
    }
    const bool ctrl_or_alt = shell_.key_state(vk_control) < 0 || shell_.key_state(vk_menu) < 0;
    if (!dialog && view.page == ui::page_online_catalog && !ctrl_or_alt && (is_key_down(message) || is_char(message))) {
        if (is_key_down(message)) later("Online catalog keys");
        return true;
    }
    if (!dialog && module_page(view.page) && shell_.browser.key_down && (is_key_down(message) || is_char(message))) {
        const bool ctrl = shell_.key_state(vk_control) < 0, alt = shell_.key_state(vk_menu) < 0;
        const bool taken = is_char(message)
                               ? shell_.browser.character(uint32_t(wparam), ctrl, alt)
                               : shell_.browser.key_down(uint32_t(wparam), shell_.key_state(vk_shift) < 0, ctrl, alt,
                                                         is_repeat(lparam));
        if (taken) {
            shell_.title();
            shell_.invalidate();
            return true;
        }
    }
    if (!dialog && module_page(view.page) && !ctrl_or_alt && !shell_.browser.key_down) {
        const bool global = (wparam >= vk_f1 && wparam <= vk_f12) || wparam == uint64_t(vk_escape);
        if (is_char(message)) return true;
        if (is_key_down(message) && !global) {
            later("Module browser keys");
            return true;
        }
    }
    if (message == wm_syskeydown && wparam == vk_space && ((uint64_t(lparam) >> 29) & 1)) {
        shell_.system_menu();
        return true;
    }
    return false;
}

}  // namespace vl
