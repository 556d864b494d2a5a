/*
 * Carries out system menu commands: system_command masks the id, changes the settings or the view
 * behind the references in SystemMenuState, and has the hooks mark the menu, save and repaint.
 * crt_steps and layout_steps hold follow-up work shared by several commands and read the settings
 * as they stand, so the change has to be made before they are called. The return value decides
 * whether the system's own handling still follows. Unset hooks are skipped, except demo_start.
 */
#include "app/shell/system_commands.hpp"

#include <exception>
#include <vector>

#include "app/config/hotkeys_profile.hpp"
#include "song/vl_song.hpp"
#include "ui/pages/help_page.hpp"

namespace vl {

const char* const keyboard_assignments_text =
    "Original VL: Ctrl+C centre cursor; Ctrl+V show default volume; Ctrl+Z MIDI playback trigger.\n"
    "\n"
    "Modern (pattern editor):\n"
    "Ctrl+C: Copy block\n"
    "Ctrl+V: Overwrite paste\n"
    "Ctrl+Shift+V: Paste special\n"
    "Ctrl+Z: Original Undo list\n"
    "Ctrl+Shift+C: Centre cursor\n"
    "Ctrl+Shift+L: Show default volume\n"
    "Ctrl+Shift+M: MIDI playback trigger\n"
    "\n"
    "Alt+C/O/P/M and Ctrl+Backspace remain available.\n"
    "Pattern Redo is not implemented. F1 help follows the selected profile.\n"
    "Text fields and plugin editors keep their own shortcuts.";

std::string about_text() {
    return "Vorlune Dirurez\n" + ui::port_help_version +
           "\n\nA tracker for songs of many channels, for 64-bit Windows.\n"
           "Written by the Vorlune Dirurez developers.\n"
           "Screen fonts from the Debian console-setup VGA8 fonts (public domain).";
}

namespace {

using namespace system_menu;

// Calls a hook if it is set and drops its result, which is why hooks that answer a question, such
// as demo_blocked and fullscreen, are tested by hand instead.
template <class F, class... A>
void run(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}

void crt_steps(SystemMenuState& s, const SystemMenuHooks& h) {
    if (!s.desktop.crt_enabled) run(h.crt_clear);
    run(h.skin_clear);
    run(h.check, crt_enabled, s.desktop.crt_enabled);
    // A preset of 1 or more marks the soft entry, so a stored 3 still gets a mark; anything lower
    // marks the VGA entry.
    run(h.radio, crt_vga, crt_soft, s.desktop.crt_preset >= 1 ? crt_soft : crt_vga);
    run(h.save_desktop_settings);
    run(h.invalidate);
}

void layout_steps(SystemMenuState& s, const SystemMenuHooks& h) {
    run(h.check, adaptive, s.desktop.adaptive_layout);
    run(h.save_desktop_settings);
    run(h.resize);
    run(h.invalidate);
}

void keyboard_profile(uint32_t command, SystemMenuState& s, const SystemMenuHooks& h) {
    const bool modern = command == profile_modern;
    const std::string text = hotkey_profile_text(modern);
    try {
        // The file is written first: if that throws, the function returns with the keys, the help
        // page, the editor and the menu mark still on the old profile.
        save_binary_file(h.hotkeys_path, std::vector<uint8_t>(text.begin(), text.end()), true);
    } catch (const std::exception& e) {
        run(h.error_box, std::string(e.what()), std::string("Cannot save keyboard profile"));
        return;
    }
    s.modern_hotkeys = modern;
    s.view.help.modern_keys = modern ? 1 : 0;
    run(h.set_editor_profile, modern);
    run(h.radio, profile_original, profile_modern, command);
    s.status = modern ? "Modern: Ctrl+C copy, Ctrl+V overwrite, Ctrl+Z Undo list" : "Original VL keyboard profile";
    run(h.invalidate);
}

void skin_toggle(SystemMenuState& s, const SystemMenuHooks& h) {
    if (h.demo_window_active && h.demo_window_active()) run(h.demo_close);
    // Has to run before the flip, because the picture it keeps for the cross-fade must still show
    // the old skin.
    run(h.skin_begin);
    s.desktop.modern_ui = !s.desktop.modern_ui;
    if (!s.desktop.modern_ui) s.view.nfo_open = false;
    run(h.check, hi_res_skin, s.desktop.modern_ui);
    run(h.save_desktop_settings);
    s.status = s.desktop.modern_ui ? "Hi-Res skin. Ctrl+Shift+G: Ferrow skin." : "Ferrow skin. Ctrl+Shift+G: Hi-Res skin.";
    run(h.title);
    run(h.invalidate);
}

void demo_command(SystemMenuState& s, const SystemMenuHooks& h) {
    if (h.demo_blocked && h.demo_blocked()) return;
    if (!s.desktop.modern_ui) {  // straight to the hi-res skin, without the cross-fade
        s.desktop.modern_ui = true;
        run(h.check, hi_res_skin, true);
        run(h.save_desktop_settings);
    }
    ui::State& view = s.view;
    // With the info page already in mode 4 or above, the command goes back to mode 1 and does not
    // call demo_start. The skin switch above has run by then, so the hi-res skin stays.
    if (view.page == ui::page_info && view.info_visual_mode >= 4) {
        view.info_visual_mode = 1;
        run(h.invalidate);
        return;
    }
    view.page = ui::page_info;
    view.info_visual_mode = 4;
    h.demo_start();  // the one hook the command cannot do without
    run(h.invalidate);
}

}  // namespace

SystemCommandResult system_command(uint64_t wparam, SystemMenuState& s, const SystemMenuHooks& h) {
    // Clearing the low four bits turns 0xF023 into 0xF020, which matches sc_minimize. The menu ids
    // are multiples of 16 to fit this; a new id that is not would never reach its case.
    const uint32_t command = uint32_t(wparam & 0xFFF0);
    DesktopSettings& d = s.desktop;
    switch (command) {
    case crt_enabled:
        d.crt_enabled = !d.crt_enabled;
        crt_steps(s, h);
        return SystemCommandResult::handled;
    case crt_vga:
    case crt_soft:
        d.crt_preset = command == crt_soft ? 1 : 0;
        crt_steps(s, h);
        return SystemCommandResult::handled;
    case hold_overload:
        d.hold_channel_overload = !d.hold_channel_overload;
        run(h.set_hold_overload_marks, d.hold_channel_overload);
        run(h.check, hold_overload, d.hold_channel_overload);
        run(h.save_desktop_settings);
        run(h.invalidate);
        return SystemCommandResult::handled;
    case profile_original:
    case profile_modern: keyboard_profile(command, s, h); return SystemCommandResult::handled;
    case profile_assignments:
        run(h.message_box, std::string(keyboard_assignments_text), std::string("Keyboard profiles"));
        return SystemCommandResult::handled;
    // Accepted without any effect; the result keeps these ids from the system's own handling.
    case 8064:
    case 8096:
    case 8112: return SystemCommandResult::handled;
    case sc_minimize:
    case sc_restore:
        // Full screen is left first, then default_proc lets the system do the actual minimise or
        // restore.
        if (h.fullscreen && h.fullscreen()) run(h.leave_fullscreen);
        return SystemCommandResult::default_proc;
    case peak_protection:
        // Playback stops without a fade before the option changes, and nothing here starts it
        // again, hence the F5 in the status text.
        run(h.stop_audio, false);
        d.output_protection = !d.output_protection;
        run(h.set_output_protection, d.output_protection);
        run(h.check, peak_protection, d.output_protection);
        run(h.save_desktop_settings);
        s.status = d.output_protection ? "Output peak protection ON. F5 plays again."
                                       : "Original output selected (may clip). F5 plays again.";
        run(h.title);
        run(h.invalidate);
        return SystemCommandResult::handled;
    case hi_res_skin: skin_toggle(s, h); return SystemCommandResult::handled;
    case demo: demo_command(s, h); return SystemCommandResult::handled;
    case adaptive:
        d.adaptive_layout = !d.adaptive_layout;
        layout_steps(s, h);
        return SystemCommandResult::handled;
    case 7968:
    case 7984:
    case 8000:
    case 8016:
    case zoom_auto:
        // The ids step by 16 from zoom_1x: 7968 gives 0 / 16 + 1 = 1 and 8016 gives 48 / 16 + 1 =
        // 4, while zoom_auto stores 0. Each of these choices also turns the adaptive layout on.
        d.interface_zoom = command == zoom_auto ? 0 : int32_t((command - zoom_1x) / 16 + 1);
        d.adaptive_layout = true;
        layout_steps(s, h);
        return SystemCommandResult::handled;
    case about:
        run(h.info_box, about_text(), std::string("About Vorlune Dirurez"));
        return SystemCommandResult::handled;
    default: return SystemCommandResult::default_proc;
    }
}

}  // namespace vl
