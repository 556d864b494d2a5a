#pragma once
// Keys and clicks of the start-up screen: Esc goes to the pattern editor,
// Enter or a click on "Continue" to Load Module, the audio-device button
// opens the audio settings; everything else is swallowed while it shows.
#include <cstdint>

#include "app/input/key_packet.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

enum class StartupAction {
    go_on,            // not the start-up screen's: the roads continue (a dialog is open, or another message)
    default_proc,     // Alt+F4: the system closes the window
    swallow,
    pointer,          // a move: track the leave, update the pointer, repaint in the plain skin
    skin_toggle,      // Ctrl+Shift+G: switch skins
    pattern_page,     // leave the start-up screen to the pattern editor
    load_module,      // leave it to Load Module and scan its folder
    driver_screen,    // the audio settings (the screen stays)
    focus_changed,    // the focus moved between the two buttons: repaint
};

// `driver_focus`: the audio-device button has the focus (else "Continue").
StartupAction startup_input(uint32_t message, uint64_t wparam, int64_t lparam, bool dialog_open,
                            bool& driver_focus, const KeyStateFn& key_state, const ui::Viewport& viewport);

}  // namespace vl
