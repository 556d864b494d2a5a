#pragma once
// The in-screen menus (pages 11..15): the frames the Main Menu leaves behind
// so that Esc can walk back, the page they all return to, and what choosing
// an item does. The commands that belong to the window or to later pages come
// in as function objects, so the whole table runs natively.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/page_context.hpp"

namespace vl {

// A page the Main Menu left, with the item that was lit on it.
struct MenuFrame {
    ui::Page page = 0;
    int32_t item = 0;
    bool operator==(const MenuFrame&) const = default;
};
using MenuHistory = std::vector<MenuFrame>;

// The menus' memory for the window's lifetime: each visit from a page starts a new history.
struct MenuMemory {
    MenuHistory history;
    ui::Page return_page = ui::page_pattern;  // shown again when the menus close
};

// What the menu rows call outside the page state; an empty entry does nothing.
struct MenuCommands {
    std::function<void()> load_module_page = {};  // File: Load (the songs folder listed, as F9)
    std::function<void()> new_song = {};          // File: New (as Ctrl+N)
    std::function<void(bool ask_name)> save = {};  // File: Save Current (false), Save As (true)
    std::function<void()> render_wav = {};        // File: Render WAV
    std::function<void(ui::Page return_page)> online_catalog = {};
    std::function<void()> quit = {};              // File: Quit (the window's close)
    std::function<void(bool fade)> stop_audio = {};
    std::function<void()> play_requested = {};
    std::function<void()> driver_screen = {};
    // The Sample Library row runs the command of its key, by its name in the
    // global key table ("Glbl_Ctrl_F3").
    std::function<void(const std::string& name)> global_command = {};
    // Instrument: the list (as F4), and the instrument browser as the Load
    // Instrument page (false) or the Instrument Library (true).
    std::function<void()> instrument_list = {};
    std::function<void(bool library)> instrument_import = {};
};

// The row `item` of the menu page shown; on any other page only the lit item
// goes back to the first.
void menu_action(PageContext& context, MenuMemory& menus, const MenuCommands& commands, uint32_t item);

// Esc without Ctrl, Alt or Shift: on a menu page back one frame (or out of
// the menus); on any other page the Main Menu opens over it.
void menu_escape(ui::State& view, MenuMemory& menus);

}  // namespace vl
