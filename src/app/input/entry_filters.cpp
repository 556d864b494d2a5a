// The entry filters every message of the main window meets before the
// window's own switch, in one place and in one order: the echo of a closed
// dialog, the import poll, the demo frames, Ctrl+Shift+D and the demo views'
// keys, the end of pattern and Info drags by a key, the skin transition,
// Ctrl+Shift+G, the full-screen buttons, the start-up screen and a running
// export. Key messages then take the rest of the keyboard road (the scan log,
// keys held during a drag, Alt+Enter, the translation and `route_key` in
// input_roads.cpp); mouse messages meet the mouse switch-off and go on to the
// window's switch, whose mouse arm is `mouse_road`.
#include "app/input/input_roads.hpp"

namespace vl {

using namespace keys;

namespace {

constexpr uint32_t wm_deadchar = 0x0103;
constexpr uint32_t wm_sysdeadchar = 0x0107;
constexpr uint32_t wm_timer = 0x0113;
constexpr uint32_t wm_cancelmode = 0x001F;
constexpr uint64_t vk_space = 0x20;

bool module_page(ui::Page p) { return p == ui::page_load_module || p == ui::page_save_module; }
bool key_or_char(uint32_t m) { return m >= wm_keydown && m <= 0x0109; }
// A key or a button the user pressed, or the wheel turned.
bool user_press(uint32_t m) {
    return is_key_down(m) || mouse::button_press(m) || m == mouse::wm_lbuttondblclk || m == mouse::wm_mousewheel;
}

}  // namespace

intptr_t InputRoads::window_message(uint32_t message, uint64_t wparam, int64_t lparam,
                                    const std::function<intptr_t()>& window_switch) {
    const intptr_t result = message_road(message, wparam, lparam, window_switch);
    // A pattern page key, a MIDI program change or a command may have chosen
    // another current sample or instrument: the pages and the header show it.
    shell_.pages.follow_current_number();
    return result;
}

intptr_t InputRoads::message_road(uint32_t message, uint64_t wparam, int64_t lparam,
                                  const std::function<intptr_t()>& window_switch) {
    // 1. The echo of the key or click that closed the last dialog.
    if (shell_.fence && shell_.fence(message, lparam)) return 0;
    ReplayPointers::Scope scope(pointers_);
    if (user_press(message)) shell_.samples.input();
    intptr_t result = 0;
    if (entry_filters(message, wparam, lparam, result)) return result;
    if (message >= wm_keydown && message <= wm_sysdeadchar) return key_road(message, wparam, lparam);
    // The mouse switched off by the start-up option: clicks and the wheel.
    if (!shell_.mouse_enabled &&
        ((message >= mouse::wm_lbuttondown && message <= 0x0206) || message == mouse::wm_mousewheel))
        return 0;
    return window_switch ? window_switch() : 0;
}

intptr_t InputRoads::key_message(uint32_t message, uint64_t wparam, int64_t lparam) {
    return window_message(message, wparam, lparam, nullptr);
}

bool InputRoads::mouse_message(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result) {
    bool used = true;
    result = window_message(message, wparam, lparam, [&] {
        intptr_t r = 0;
        used = mouse_road(message, wparam, lparam, r);
        return r;
    });
    return used;
}

bool InputRoads::entry_filters(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result) {
    ui::State& view = shell_.view;
    const bool dialog = shell_.dialog_open();
    const bool plain_key = message == wm_keydown || message == wm_keyup;
    const bool ctrl_shift = shell_.key_state(vk_control) < 0 && shell_.key_state(vk_shift) < 0;
    result = 0;
    // 2. The background import's poll.
    if (message == wm_timer && shell_.import_timer && shell_.import_timer(wparam)) return true;
    // 4. The demo frames.
    if (message == wm_timer && shell_.demo_timer && shell_.demo_timer(wparam)) return true;
    // 5. Ctrl+Shift+D: demo mode, once per press, once the start-up screen is gone.
    if (plain_key && wparam == 'D' && ctrl_shift && !dialog && !shell_.startup_visible) {
        if (message == wm_keydown && !is_repeat(lparam)) shell_.sys_command(8128);
        return true;
    }
    // ... and the keys of the Info page's demo views in the hi-res skin.
    if (message == wm_keydown && view.page == ui::page_info && shell_.hi_res_skin &&
        (view.info_visual_mode == 4 || view.info_visual_mode == 5) && !dialog) {
        if (wparam == uint64_t(vk_escape)) {
            view.info_visual_mode = 1;
            shell_.invalidate();
            return true;
        }
        if ((wparam >= '1' && wparam <= '4') || wparam == 'A') {
            if (shell_.demo_scene) shell_.demo_scene(wparam == 'A' ? -1 : int32_t(wparam - '1'));
            return true;
        }
    }
    // 6. A key press or the system's cancel ends the pattern and Info-volume drags.
    if ((drags_.pattern_mode != 0 || drags_.info_volume_drag >= 0) &&
        (message == wm_cancelmode || (is_key_down(message) && !(wparam >= 0x10 && wparam <= 0x12)))) {
        drags_.pattern_mode = 0;
        drags_.info_volume_drag = -1;
        if (shell_.holds_capture()) shell_.release_capture();
        if (message == wm_cancelmode || wparam == uint64_t(vk_escape)) {
            shell_.invalidate();
            return true;
        }
    }
    // 7. The skin transition's frames.
    if (message == wm_timer && shell_.skin_timer && shell_.skin_timer(wparam)) return true;
    // 8. Ctrl+Shift+G: the skin switch, once per press, while the mouse is not captured.
    if ((is_key_down(message) || is_key_up(message)) && wparam == 'G' && ctrl_shift &&
        shell_.key_state(vk_menu) >= 0 && !shell_.holds_capture()) {
        if (is_key_down(message) && !is_repeat(lparam)) shell_.sys_command(8080);
        return true;
    }
    // 9. The full-screen top row's buttons leave full screen, then minimise or restore.
    if (message == mouse::wm_lbuttondown) {
        const MouseFilter filter =
            mouse_filter(message, lparam, {shell_.viewport, shell_.fullscreen(), dialog});
        if (filter == MouseFilter::minimise || filter == MouseFilter::restore) {
            shell_.toggle_fullscreen();
            shell_.leave_fullscreen(filter == MouseFilter::minimise);
            return true;
        }
    }
    // 10. The start-up screen takes keys and clicks; Alt+F4 goes to the system.
    if (shell_.startup_visible) {
        switch (startup_input(message, wparam, lparam, dialog, shell_.startup_driver_focus, shell_.key_state,
                              shell_.viewport)) {
        case StartupAction::go_on: break;
        case StartupAction::default_proc: result = shell_.default_proc(message, wparam, lparam); return true;
        case StartupAction::swallow: return true;
        case StartupAction::pointer:
            shell_.update_pointer();
            if (!shell_.hi_res_skin) pointer_moved();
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
    // 11. A running WAV export takes keys, clicks, closing and its own notices.
    if (shell_.export_filter && shell_.export_filter(message, wparam, lparam)) return true;
    if (!key_or_char(message)) return false;
    // Esc while a background import runs cancels it, whatever the page.
    if (!dialog && message == wm_keydown && wparam == uint64_t(vk_escape) &&
        shell_.browser.import_escape()) {
        shell_.title();
        shell_.invalidate();
        return true;
    }

    // The keyboard road's own early filters (the online catalog and module
    // browser pages, Alt+Space).
    const bool ctrl_or_alt = shell_.key_state(vk_control) < 0 || shell_.key_state(vk_menu) < 0;
    if (!dialog && view.page == ui::page_online_catalog && !ctrl_or_alt && (is_key_down(message) || is_char(message))) {
        const RoadShellPages& screens = shell_.screens;
        // What the catalog declines (the function keys among them) goes on to
        // the global commands and the generic keys.
        if (is_key_down(message) ? screens.catalog_key(uint32_t(wparam), shell_.key_state(vk_shift) < 0)
                                 : screens.catalog_char(uint32_t(wparam))) {
            shell_.title();
            shell_.invalidate();
            return true;
        }
    }
    if (!dialog && module_page(view.page) && (is_key_down(message) || is_char(message))) {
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
    if (message == wm_syskeydown && wparam == vk_space && ((uint64_t(lparam) >> 29) & 1)) {
        shell_.system_menu();
        return true;
    }
    return false;
}

// The rest of the keyboard road for a key that passed the entry filters.
intptr_t InputRoads::key_road(uint32_t message, uint64_t wparam, int64_t lparam) {
    // A lock key set in step by the system, not pressed: neither half of the
    // pair reaches anyone. The lock key's messages that share one time wait
    // until the queue shows whether the key event that made the system set it
    // follows them; those that count then go on.
    if (pointers_.replay_key || !shell_.message_time || !shell_.next_key) return key_road_taken(message, wparam, lparam);
    const LockKeyPairs::Step step = lock_pairs_.take({message, wparam, lparam}, shell_.message_time(), shell_.next_key());
    for (const LockKeyPairs::HeldKey& k : step.go_on) key_road_taken(k.message, k.wparam, k.lparam);
    return step.own ? key_road_taken(message, wparam, lparam) : 0;
}

intptr_t InputRoads::key_road_taken(uint32_t message, uint64_t wparam, int64_t lparam) {
    if (!is_char(message) && !pointers_.replay_key)
        record_scan(shell_.view.key_log, shell_.view.key_log_next, message, lparam);
    // The NFO viewer on the Help page takes its keys as they come, modifiers unread.
    ui::State& view = shell_.view;
    if (message == wm_keydown && view.page == ui::page_help && view.nfo_open &&
        !shell_.dialog_open() && nfo_key(view, uint32_t(wparam), shell_.screens.nfo_place())) {
        shell_.invalidate();
        return 0;
    }
    // Esc cancels a hi-res envelope drag instead of waiting behind it.
    if (message == wm_keydown && scan_code(lparam) == 1 && !shell_.dialog_open() &&
        shell_.pages.envelope_escape()) {
        finish_envelope_mouse(false);
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    if (keys_.hold(message, wparam, lparam, pointers_.replay_key, drag_active()) == KeyReplay::Hold::swallowed)
        return 0;
    // Characters reach the editors only with the translated key-down.
    if (is_char(message) || message == wm_deadchar || message == wm_sysdeadchar) return 0;

    const uint32_t scan = scan_code(lparam);
    shell_.view.key_down[scan] = is_key_down(message) ? 1 : 0;
    const DeferredKey* replay = pointers_.replay_key;
    const uint32_t m = replay ? replay->modifiers : keyboard_modifiers(shell_.key_state);
    if (is_alt_enter(scan, m)) {
        if (is_key_down(message) && !is_repeat(lparam)) shell_.toggle_fullscreen();
        return 0;
    }
    const KeyPacket k = translate_key(translation_, shell_.keyboard_config, message, lparam, replay, shell_.key_state);
    pointers_.input_packet = &k;
    return route_key(message, wparam, lparam, k);
}

}  // namespace vl
