/*
 * Decides what one window message means while the start-up screen shows, and leaves the carrying
 * out to the caller. The tests run from special to general, so their order matters; driver_focus
 * is the only state changed here.
 */
#include "app/input/startup_input.hpp"

#include "app/input/mouse_road.hpp"

namespace vl {

namespace {
constexpr uint64_t vk_tab = 0x09;
constexpr uint64_t vk_f4 = 0x73;
constexpr uint64_t vk_f5 = 0x74;
}  // namespace

StartupAction startup_input(uint32_t message, uint64_t wparam, int64_t lparam, bool dialog_open,
                            bool& driver_focus, const KeyStateFn& key_state, const ui::Viewport& viewport) {
    using namespace keys;
    // Tested before the dialog check, so that Alt+F4 closes the window even with a dialog open.
    if (message == wm_syskeydown && wparam == vk_f4) return StartupAction::default_proc;
    if (dialog_open) return StartupAction::go_on;
    if (message == mouse::wm_mousemove) return StartupAction::pointer;
    if (message == wm_keydown && wparam == 'G') {
        // A negative key state means the key is down. Alt must be up, and auto-repeat is ignored,
        // or holding the keys would flip the skin back and forth.
        if (key_state(vk_control) < 0 && key_state(vk_shift) < 0 && key_state(vk_menu) >= 0 && !is_repeat(lparam))
            return StartupAction::skin_toggle;
        return StartupAction::swallow;
    }
    if (message == wm_keydown) {
        switch (wparam) {
        case vk_escape: return StartupAction::pattern_page;
        case vk_return: return driver_focus ? StartupAction::driver_screen : StartupAction::load_module;
        case vk_f5:
            if (key_state(vk_shift) >= 0) return StartupAction::swallow;
            driver_focus = true;
            return StartupAction::driver_screen;
        case vk_up:
        case vk_down:
        case vk_tab:
            // With just two buttons, up, down and Tab all do the same thing: move to the other
            // one.
            driver_focus = !driver_focus;
            return StartupAction::focus_changed;
        default: return StartupAction::swallow;
        }
    }
    if (message == mouse::wm_lbuttondown) {
        int col = 0, row = 0;
        if (!viewport.point(mouse::x_of(lparam), mouse::y_of(lparam), col, row)) return StartupAction::swallow;
        // The button tests below need cells of the centred screen, not of the whole window.
        centred_cell(viewport, col, row);
        if (col >= 27 && col <= 53 && row >= 27 && row <= 29) {
            driver_focus = true;
            return StartupAction::driver_screen;
        }
        if (col >= 32 && col <= 47 && row >= 31 && row <= 33) return StartupAction::load_module;
        return StartupAction::swallow;
    }
    // Catches the mouse and keyboard messages not handled above, key releases and characters
    // included, so none reaches the pages behind.
    if ((message >= mouse::wm_mousemove && message <= mouse::wm_mouselast) || (message >= 0x100 && message <= 0x109))
        return StartupAction::swallow;
    return StartupAction::go_on;
}

}  // namespace vl
