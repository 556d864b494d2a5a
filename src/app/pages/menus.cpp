/*
 * Carries out the rows of the in-screen menus and the Esc key that opens and leaves them.
 * menu_action picks a function by the page shown, and that function changes the view itself or
 * calls a command of MenuCommands. menu_escape and main_menu share the history: the first stores
 * the page under the menus, the second adds a Main Menu frame when a row is chosen, and Esc pops
 * them in reverse. Rows that close the menus go to return_page and leave old frames behind, which
 * the next opening clears.
 */
#include "app/pages/menus.hpp"

#include "app/pages/info_page.hpp"
#include "app/pages/orders_page.hpp"
#include "app/pages/variables_page.hpp"
#include "ui/pages/input_geometry.hpp"

namespace vl {

namespace {

// Calling an empty std::function throws std::bad_function_call, so this test is what lets a
// command be left unset.
template <class F, class... A>
void run(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}

void main_menu(PageContext& c, MenuMemory& menus, uint32_t item) {
    ui::State& view = c.view;
    if (item == 8) {  // Help: the help of the page the menus were opened over
        // The page is put back before open_help, which gets only the view and would otherwise find
        // the Main Menu there. No frame is pushed for this row.
        view.nfo_open = false;
        view.page = menus.return_page;
        ui::open_help(view);
        return;
    }
    // Stored before the page changes, so that Esc on a submenu lights this row again: row 3 leaves
    // {page_main_menu, 3}.
    menus.history.push_back({ui::page_main_menu, int32_t(item)});
    view.menu_item = 0;
    switch (item) {
    case 0: view.page = ui::page_file_menu; return;
    case 1: view.page = ui::page_playback_menu; return;
    case 2: view.page = ui::page_pattern; return;
    case 3: view.page = ui::page_sample_menu; return;
    case 4: view.page = ui::page_instrument_menu; return;
    case 5:
        // As F11 from another page: the pans shown, the pan focus restored.
        orders_switch_view(c);
        return;
    case 6: open_variables_page(view); return;
    case 7: view.page = ui::page_message; return;
    default: view.page = ui::page_help; return;
    }
}

void file_menu(PageContext& c, MenuMemory& menus, const MenuCommands& k, uint32_t item) {
    switch (item) {
    case 0: run(k.load_module_page); return;
    case 1: run(k.new_song); return;
    case 2: run(k.save, false); return;
    case 3: run(k.save, true); return;
    case 4:
        // The menu is closed before the command runs, so a render that throws still leaves the
        // page under the menus showing.
        c.view.page = menus.return_page;
        run(k.render_wav);
        return;
    case 5: run(k.online_catalog, menus.return_page); return;
    case 6: run(k.quit); return;
    default: c.status = "Export formats are not implemented."; return;
    }
}

void playback_menu(PageContext& c, MenuMemory& menus, const MenuCommands& k, uint32_t item) {
    ui::State& view = c.view;
    const auto back = [&] { view.page = menus.return_page; };
    const auto play = [&](unsigned mode, unsigned order) {
        if (c.host.play) c.host.play(mode, order);
    };
    switch (item) {
    case 0:
        back();
        info_page(c);
        return;
    case 1: back(); play(0, 0); return;
    case 2: back(); play(1, 0); return;
    // Same mode as the row above that passes 0, 0, but from the order in variable 262, which
    // navigate() moves on the Orders page.
    case 3: back(); play(0, c.editor.get(262, 16)); return;
    case 4:
        back();
        c.editor.command("PE_F7");
        run(k.play_requested);
        return;
    case 5:
        // Here the stop comes before back(), so if it throws the menu stays open; the play rows
        // close the menu first.
        run(k.stop_audio, true);
        back();
        return;
    case 6:
        run(k.stop_audio, false);
        back();
        c.status = "Audio device will reopen on playback.";
        return;
    case 7: c.status = "This playback command is not connected yet."; return;
    case 8:
        back();
        run(k.driver_screen);
        return;
    default: return;
    }
}

void sample_menu(PageContext& c, const MenuCommands& k, uint32_t item) {
    switch (item) {
    case 0: c.view.page = ui::page_samples; return;
    case 1: run(k.global_command, std::string("Glbl_Ctrl_F3")); return;
    case 2:
        run(k.stop_audio, false);
        c.status = "Sample device cache reset.";
        return;
    default: return;
    }
}

void instrument_menu(const MenuCommands& k, uint32_t item) {
    if (item == 0) run(k.instrument_list);
    if (item == 1) run(k.instrument_import, false);  // Load Instrument, not the library of Ctrl+F4
}

}  // namespace

void menu_action(PageContext& context, MenuMemory& menus, const MenuCommands& commands, uint32_t item) {
    // The lit row goes back to the first whatever the item did, a throw included.
    pages::finally(
        [&] {
            switch (context.view.page) {
            case ui::page_main_menu: main_menu(context, menus, item); break;
            case ui::page_file_menu: file_menu(context, menus, commands, item); break;
            case ui::page_playback_menu: playback_menu(context, menus, commands, item); break;
            case ui::page_sample_menu: sample_menu(context, commands, item); break;
            case ui::page_instrument_menu: instrument_menu(commands, item); break;
            default: break;
            }
        },
        [&] { context.view.menu_item = 0; });
}

// Opened over the pattern page, the history holds that page; choosing row 3 adds the Main Menu
// with item 3. The first Esc then shows the Main Menu with row 3 lit, the second the pattern page.
// The range test relies on the five menu pages having consecutive numbers.
void menu_escape(ui::State& view, MenuMemory& menus) {
    if (view.page >= ui::page_main_menu && view.page <= ui::page_instrument_menu) {
        if (menus.history.empty()) {
            view.menu_item = 0;
            view.page = menus.return_page;
            return;
        }
        // Copied, not referenced, because pop_back destroys the element.
        const MenuFrame top = menus.history.back();
        menus.history.pop_back();
        view.page = top.page;
        view.menu_item = top.item;
        return;
    }
    // The page and its lit item must be saved before both are overwritten below.
    menus.return_page = view.page;
    menus.history.clear();
    menus.history.push_back({view.page, view.menu_item});
    view.page = ui::page_main_menu;
    view.menu_item = 0;
}

}  // namespace vl
