/*
 * Routes keys, mouse messages, wheel turns and capture or focus changes of the main window to the
 * page, dialog or command that should have them. A translated key goes from route_key to key_down
 * or key_up, and in key_down through dialog, page and global commands down to page_key; a mouse
 * message goes through mouse_road. Each step tries one taker, and the first that accepts ends the
 * message, so the order of the tests is the priority. The view, the editor and the drag flags in
 * drags_ are shared state: a press sets a flag, moves follow it, and button-up, lost capture or
 * lost focus must clear it.
 */
#include "app/input/input_roads.hpp"

#include <algorithm>
#include <stdexcept>

#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/pages/input_geometry.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "app/pages/envelope_mouse.hpp"

namespace vl {

using namespace keys;

namespace {

constexpr uint64_t vk_tab = 0x09;
constexpr uint64_t mk_shift = 0x04;
constexpr uint64_t mk_control = 0x08;

// The range tests here and in instrument_page rely on these page values standing next to each
// other in the enum; a page inserted between them joins the group.
bool menu_page(ui::Page p) { return p >= ui::page_main_menu && p <= ui::page_instrument_menu; }
bool instrument_page(ui::Page p) { return p >= ui::page_instrument_general && p <= ui::page_instrument_pitch; }
bool module_page(ui::Page p) { return p == ui::page_load_module || p == ui::page_save_module; }
bool sample_browser_page(ui::Page p) { return p == ui::page_load_sample || p == ui::page_sample_library; }
bool instrument_browser_page(ui::Page p) { return p == ui::page_load_instrument || p == ui::page_instrument_library; }

}  // namespace

// Names come back in the order for_each_road_hook visits the hooks; an empty list means the road
// can be built.
std::vector<std::string> missing_road_hooks(const RoadShell& s) {
    std::vector<std::string> missing;
    for_each_road_hook(s, [&](const char* name, const auto& hook) {
        if (!hook) missing.emplace_back(name);
    });
    return missing;
}

void attach_lock_key_queue(RoadShell& shell, const std::function<bool(const char* name)>& ntdll_exports,
                           std::function<std::optional<QueuedKey>()> peek) {
    // ntdll exports this name under Wine. Elsewhere next_key stays as it was, and while it is
    // empty key_road sends keys straight on without pairing lock-key messages.
    if (ntdll_exports("wine_get_version")) shell.next_key = std::move(peek);
}

namespace {

// The road is made once, when the window is: a missing hook stops it there,
// not at the first key that would need it.
void check_hooks(const RoadShell& shell) {
    // Just the first missing name goes into the message, so several missing hooks show up one run
    // at a time.
    const std::vector<std::string> missing = missing_road_hooks(shell);
    if (!missing.empty()) throw std::logic_error("The input roads lack the hook " + missing.front());
}

}  // namespace

// The comma expression checks the hooks before the shell is moved into the member. keys_ is built
// from shell_'s own hooks, so shell_ has to be declared before keys_ in the class.
InputRoads::InputRoads(RoadShell shell)
    : shell_((check_hooks(shell), std::move(shell))), keys_({shell_.key_state, shell_.post_replay, shell_.has_focus}) {
    // The lambda keeps the bare canvas pointer, so the canvas must outlive this object. Without a
    // canvas source_point_ stays empty.
    if (ui::Canvas* canvas = shell_.canvas)
        source_point_ = [canvas](int& x, int& y, bool sticky) { return canvas->source_point(x, y, sticky); };
}

// Built anew for each message because page, skin and viewport can change between two of them. The
// caller passes the dialog state it has already read.
PageCellContext InputRoads::cells(bool dialog) const {
    return {shell_.viewport, shell_.hi_res_skin, shell_.view.page, dialog, source_point_};
}

// The callers here pass sticky as true while a drag is followed and false for a press.
bool InputRoads::page_pixels(int x, int y, bool sticky, int& px, int& py) const {
    return vl::page_pixels(shell_.viewport, source_point_, x, y, sticky, px, py);
}

// A click on a list the adaptive layout drew at full length picks the item
// under it; the lists live in the large canvas' own cells.
bool InputRoads::adaptive_list_click(int x, int y, bool twice) {
    ui::State& view = shell_.view;
    // While an entry box is open a click must not move the selection beneath it, so the lists
    // decline and the press goes on to the page's own handlers.
    if (!shell_.canvas || view.instrument_state.entry_open || view.sample_controls.number_entry_open ||
        view.orders.entry_open)
        return false;
    int col = 0, row = 0;
    if (!shell_.viewport.point(x, y, col, row)) return false;
    // The list is looked up by canvas cell, not page cell, because a list drawn at full length has
    // rows the fixed page layout lacks.
    const std::optional<ListClick> click = list_click(shell_.canvas->list_at(col, row), col, row);
    if (!click) return false;
    if (click->item < 0) return true;  // an empty list: nothing to choose
    const uint32_t item = uint32_t(click->item);
    // The sample and instrument browsers' files and drives: the pages choose.
    if (sample_browser_page(view.page) || instrument_browser_page(view.page)) {
        // On these pages kind 2 is the file list and kind 3 the drives. Other kinds are declined
        // before anything changes.
        if (click->kind != 2 && click->kind != 3) return false;
        const bool drives = click->kind == 3;
        if (sample_browser_page(view.page))
            shell_.samples.list_click(drives, item);
        else
            shell_.browser.instrument_pick(drives, item, twice);
        shell_.title();
        shell_.invalidate();
        return true;
    }
    switch (click->kind) {
    case 0:  // the instrument list
        // The view counts instruments from 0 and the editor's byte at offset 2509 from 1, so a
        // click on item 4 stores 5. Both are set to keep the page and the editor on the same
        // instrument.
        view.instrument = item;
        view.instrument_state.focus = 4;
        view.instrument_state.text_cursor = uint32_t(std::clamp(click->offset, 0, 24));
        shell_.editor.set(2509, (item + 1) & 0xFF, 8);
        break;
    case 1:  // the instrument keyboard table
        view.instrument_state.key_row = item;
        view.instrument_state.focus = 10;
        view.instrument_state.key_column = uint32_t(key_table_column(click->offset));
        // Runs after key_row is set, since it works from the row now selected.
        InstrumentEditor::reveal(view.instrument_state);
        break;
    case 2:  // the module browser's file list
        // The browser's focus numbers are 0 for files, 1 for folders and 2 for drives;
        // directory_focus has to agree with the first two.
        shell_.browser.focus(0);
        view.directory_focus = false;
        view.file_cursor = item;
        break;
    case 3:  // its folder list
        shell_.browser.focus(1);
        view.directory_focus = true;
        view.directory_cursor = item;
        break;
    case 4: {  // the order list
        const int digit = order_digit(click->offset, click->width);
        // Offset 262 takes the order row and 264 the digit within it. F11 and Shift+F6 read the
        // row back from 262, so setting the view's cursor alone would leave them at the old order.
        shell_.editor.set(262, item & 0xFFFF, 16);
        shell_.editor.set(264, uint32_t(digit), 16);
        view.orders.focus = 10;
        view.order_cursor = item;
        view.order_digit = uint32_t(digit);
        break;
    }
    case 6:  // the module browser's drives
        shell_.browser.focus(2);
        view.place_cursor = item;
        break;
    // A kind without a case is left to the handlers that follow in mouse_road, with nothing
    // changed or repainted.
    default: return false;
    }
    shell_.title();
    shell_.invalidate();
    return true;
}

// Returns true when the click was used. With the NFO viewer open that holds for each click on the
// canvas, as the help text beneath must not react.
bool InputRoads::help_click(int x, int y) {
    ui::State& view = shell_.view;
    int col = 0, row = 0;
    if (!shell_.viewport.point(x, y, col, row)) return false;
    // A cell is 8 by 8 canvas pixels, so a canvas 640 wide has 80 columns.
    const int cols = shell_.viewport.canvas_width / 8, rows = shell_.viewport.canvas_height / 8;
    if (view.nfo_open) {
        nfo_click(view, col, row, cols, rows);
        shell_.invalidate();
        return true;
    }
    switch (vl::help_click(col, row, cols, rows, shell_.hi_res_skin)) {
    case HelpClick::nfo_button:
        view.nfo_document = shell_.portrait ? shell_.portrait() : nullptr;
        view.nfo_top = 0;
        // With no portrait to show the viewer stays closed, yet the click still counts as used.
        view.nfo_open = view.nfo_document != nullptr;
        shell_.invalidate();
        return true;
    case HelpClick::tab_hint:
        help_tab(view);
        shell_.invalidate();
        return true;
    case HelpClick::none: return false;
    }
    return false;
}

// The page controls are asked by pixel first and the sample list by cell second. An answer of 0
// means not used, 2 means used and to be followed with the mouse captured, and other values mean
// used and finished.
bool InputRoads::sample_press(int x, int y) {
    if (shell_.view.page != ui::page_samples || !shell_.mouse_enabled) return false;
    int px = 0, py = 0, col = 0, row = 0;
    int used = 0;
    if (canvas_pixel(shell_.viewport, x, y, px, py)) used = shell_.pages.sample_mouse(px, py, false, false);
    if (used == 0 && shell_.viewport.point(x, y, col, row))
        used = shell_.pages.sample_list_press(col, row);
    if (used == 0) return false;
    // Capture brings the button-up here even when the button is let go outside the window; that
    // message ends the drag and a note started from the list.
    if (used == 2) shell_.set_capture();
    shell_.title();
    shell_.invalidate();
    return true;
}

// Handles the pages whose clicks depend on the cell alone. On those it returns true even for a
// miss, so the press does not fall through to the handlers after it in mouse_road.
bool InputRoads::screen_click(int col, int row) {
    ui::State& view = shell_.view;
    const RoadShellPages& screens = shell_.screens;
    if (view.page == ui::page_keyboard) {
        if (keyboard_clear_hit(col, row)) {
            clear_key_table(view);
            // Notes still sounding from the table are released together with the clearing.
            screens.release_audition_notes();
            shell_.play_requested();
            shell_.title();
            shell_.invalidate();
        }
        return true;
    }
    if (view.page == ui::page_pattern_options) {
        screens.options_click(col, row);
        shell_.invalidate();
        return true;
    }
    if (view.page == ui::page_online_catalog) {
        if (screens.catalog_click(col, row, false)) {
            shell_.title();
            shell_.invalidate();
        }
        return true;
    }
    if (menu_page(view.page)) {
        const ui::MenuGeometry g(view.page, shell_.hi_res_skin);
        if (col >= g.item_left && col < g.item_right_end && row >= g.first_item_row &&
            row < g.first_item_row + 3 * g.item_count) {
            // Each menu item is three rows high: a click seven rows below first_item_row gives 7 /
            // 3 = 2, the third item.
            screens.menu_action(uint32_t((row - g.first_item_row) / 3), shell_.commands);
            shell_.title();
            shell_.invalidate();
        }
        return true;
    }
    return false;
}

// The translated key on its way to the page handlers: a character typed into
// an open dialog's name field, typing on the message page and the palette and
// song variables pages first, then the key-down and key-up handlers.
intptr_t InputRoads::route_key(uint32_t message, uint64_t wparam, int64_t lparam, const KeyPacket& k) {
    // Control characters go past this test, so Enter (0x0D) reaches the dialog as a key through
    // key_down, while printable ones are typed into the field.
    if (k.character >= 0x20 && k.character <= 0xFF && shell_.dialog_open() && shell_.dialog_name_field()) {
        shell_.dialog_character(k.character);
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    if (!shell_.dialog_open() && shell_.view.page == ui::page_message && shell_.pages.message_character(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    // A plain release has neither the pressed bit nor a character and is not offered here.
    if (!shell_.dialog_open() && (shell_.view.page == ui::page_palette || shell_.view.page == ui::page_variables) &&
        ((k.packet & pressed) || k.character != 0) && shell_.page_packet_key(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    // Combinations with Alt are kept back, because key_down offers them to sample_alt_key later.
    if (!shell_.dialog_open() && shell_.view.page == ui::page_samples &&
        ((k.packet & pressed) || k.character != 0) && !(k.packet & any_alt) && shell_.pages.sample_key(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    // Unlike the tests above, this one does not look at the pressed bit, so the instrument pages
    // see releases as well.
    if (!shell_.dialog_open() && instrument_page(shell_.view.page) && shell_.pages.instrument_packet(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    if (k.packet & pressed) return key_down(message, wparam, lparam, k);
    // A release that carries a character is handled as a key-down, so that the character still
    // reaches the dialog, the commands or the page.
    if (k.character != 0) return key_down(wm_keydown, wparam, lparam, k);
    return key_up(message, wparam, k);
}


// Uses the shell's own hook if there is one, else a repaint through invalidate, so the hook may be
// left empty.
void InputRoads::pointer_moved() {
    if (shell_.pointer_moved)
        shell_.pointer_moved();
    else
        shell_.invalidate();
}

// The common end of a key that was used. The play request comes first, so the caption and the
// repaint follow whatever playback it started.
void InputRoads::handled_key() {
    shell_.play_requested();
    shell_.title();
    shell_.invalidate();
}

// Tries the takers from the most to the least specific and stops at the first that accepts. The
// message number is not read, which lets route_key pass wm_keydown for a release with a character.
intptr_t InputRoads::key_down(uint32_t, uint64_t wparam, int64_t lparam, const KeyPacket& k) {
    ui::State& view = shell_.view;
    const uint32_t scan = k.packet & 0xFF;
    const bool ctrl = k.packet & any_ctrl, shift = k.packet & any_shift, alt = k.packet & any_alt;
    const bool repeat = is_repeat(lparam);
    // An open dialog takes every key-down, Alt+F4 too, before any page: a
    // song being opened asks "Save changes?" while the loading messages are
    // shown, and their page would otherwise take the Enter that answers it.
    if (shell_.dialog_open()) {
        // A name field's characters went in through dialog_character.
        const uint32_t character = shell_.dialog_name_field() ? 0 : k.character;
        shell_.dialog_key(handler_virtual_key(scan, wparam), scan, character, k.packet);
        shell_.invalidate();
        return 0;
    }
    // This page is given the key code as the message brought it, before handler_virtual_key
    // derives one from the scan code.
    if (view.page == ui::page_load_messages && shell_.browser.load_messages_key(uint32_t(wparam))) {
        shell_.invalidate();
        return 0;
    }
    const uint32_t vk = handler_virtual_key(scan, wparam);
    if (instrument_page(view.page) && shell_.pages.envelope_key(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    // Scan code 0x2F is V. Ctrl+Shift+V opens the paste menu on the first press, and repeats are
    // swallowed so that holding the keys does not open it again.
    if (view.page == ui::page_pattern && shell_.modern_hotkeys && ctrl && shift && !alt && scan == 0x2F) {
        if (!repeat) shell_.pattern.paste_menu();
        return 0;
    }
    // The order list's open entry box gets its keys before anything global.
    if (view.page == ui::page_orders && view.orders.entry_open) {
        shell_.orders_key(scan, k.character, ctrl, alt, shift);
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    // As with the order list, the open box gets the key before the global commands, whether or not
    // instrument_key makes use of it.
    if (instrument_page(view.page) && view.instrument_state.entry_open) {
        shell_.pages.instrument_key(k);
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    if (view.page == ui::page_midi && shell_.pages.midi_key(k)) {
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    shell_.sync_controls();
    // Shift, Ctrl or Alt on its own stops here; otherwise it would run on to page_key and cause a
    // play request and a repaint.
    if (vk >= 0x10 && vk <= 0x12 && k.character == 0) return 0;
    // The name is found here but run further down, after the pages below have had the chance to
    // claim the key for themselves.
    const std::string_view name = global_key_packet(k.packet, k.character);

    // Tab, Enter and Esc on the help page are taken here. With a modifier held the test fails and
    // the key goes on to the commands.
    if ((k.packet & (any_shift | any_ctrl | any_alt)) == 0 && page_own_key(vk)) {
        shell_.invalidate();
        return 0;
    }
    if (view.page == ui::page_info) {
        const bool ctrl_f = ctrl && !alt && !shift && scan == 0x21;  // the Info page's own Ctrl+F
        // Other Ctrl combinations are left for the global commands. Ctrl+F counts as used even if
        // info_key declines it, so it goes no further on this page.
        if ((!ctrl || ctrl_f) && (shell_.info_key(scan, k.character, ctrl, alt, shift) || ctrl_f)) {
            handled_key();
            return 0;
        }
    }
    if (alt && view.page == ui::page_message && shell_.pages.message_alt_key(k)) {
        handled_key();
        return 0;
    }
    // Comes before the command table, so an Alt key that the instrument page accepts does not also
    // mute a channel; one it declines still can.
    if (alt && !ctrl && !shift && instrument_page(view.page) && shell_.pages.instrument_key(k)) {
        handled_key();
        return 0;
    }
    // Scan code 0x1F is S. The browser gets the letter itself with just its Alt argument true,
    // whatever character the keyboard layout produced.
    if (alt && !ctrl && !shift && scan == 0x1F && instrument_browser_page(view.page) &&
        shell_.browser.instrument_key('S', false, false, true)) {
        handled_key();
        return 0;
    }
    if (alt && !ctrl && !shift && view.page == ui::page_samples && shell_.pages.sample_alt_key(k)) {
        handled_key();
        return 0;
    }
    if (alt && !ctrl && !shift && sample_browser_page(view.page) && (k.packet & 0xFF) == 0x1F) {
        shell_.samples.sort();
        handled_key();
        return 0;
    }
    // A lock key switches once per press: its commands (tracing, MIDI input
    // with Alt) never run again on the key's auto-repeat.
    if (vk == uint32_t(vk_scroll) && repeat) return 0;
    // Commands the key-down handler tries before the table's.
    if (vk == uint32_t(vk_scroll) && view.page == ui::page_pattern && !ctrl && !alt && !shift) {
        shell_.editor.command("PEFunction_ToggleTrace");
        shell_.editor.follow_playback();
        shell_.status = shell_.editor.info_line();
        handled_key();
        return 0;
    }
    // Ctrl+O has no entry in the table and is handled here. Caption and repaint come before the
    // play request, the reverse of handled_key.
    if (vk == 'O' && ctrl && !alt && !shift) {
        shell_.browser.open_song();
        shell_.title();
        shell_.invalidate();
        shell_.play_requested();
        return 0;
    }
    // The context refers to the shell's view and status, so commands write to the live values.
    GlobalCommandContext context{view, shell_.status, repeat};
    // With repeat the message ends without a repaint. With none nothing has run yet, and the page
    // gets the key below.
    switch (run_global_command(name, context, shell_.commands)) {
    case GlobalResult::repeat: return 0;
    case GlobalResult::done:
        shell_.title();
        shell_.invalidate();
        return 0;
    case GlobalResult::done_play: handled_key(); return 0;
    case GlobalResult::none: break;
    }
    page_key(vk, k, repeat);
    // Runs whether or not page_key did anything, so the page handlers need not ask for a repaint
    // themselves.
    handled_key();
    return 0;
}

// The help and spectrum pages' keys without modifiers, before the global
// commands; true when the key was theirs.
bool InputRoads::page_own_key(uint32_t vk) {
    ui::State& view = shell_.view;
    // Esc and P belong to the spectrum page; its other keys go on to the global commands.
    if (view.page == ui::page_spectrum) {
        if (vk == uint32_t(vk_escape)) {
            view.page = ui::page_info;  // the spectrum page is opened from the Info page
            return true;
        }
        if (vk == 'P') {
            view.spectrum_colours = !view.spectrum_colours;
            return true;
        }
        return false;
    }
    if (view.page != ui::page_help) return false;
    ui::HelpDisplay& help = view.help;
    switch (vk) {
    case vk_tab: help_tab(view); return true;
    case vk_up: help.move(-1); return true;
    case vk_down: help.move(1); return true;
    case vk_prior:
    case vk_next:
        // With no row count there is no distance to page by, so the key is left to the others.
        if (help.rows == 0) return false;
        help.move(vk == vk_prior ? -int(help.rows) : int(help.rows));
        return true;
    // Home and End are steps of 65535 rows and count on help.move to stop at the ends.
    case vk_home: help.move(-65535); return true;
    case vk_end: help.move(65535); return true;
    case vk_escape:
    case vk_return: help_close(view); return true;
    default: return false;
    }
}

// The last stop for a key no command took. Pages with their own handlers come first, plain Esc is
// settled in the middle, and the cursor keys of the remaining pages come at the end.
void InputRoads::page_key(uint32_t vk, const KeyPacket& k, bool repeat) {
    ui::State& view = shell_.view;
    const bool ctrl = k.packet & any_ctrl, shift = k.packet & any_shift, alt = k.packet & any_alt;
    const bool plain_escape = vk == uint32_t(vk_escape) && !ctrl && !alt && !shift;
    // The sample pages take their keys first (Esc closes a bar's entry box);
    // what they leave goes on along the road only as Esc.
    if (sample_browser_page(view.page)) {
        // samples.key is asked once for each key-down; a plain Esc it declines is picked up again
        // below, while other declined keys stop at the next test.
        if (shell_.samples.key(k.packet, k.character)) {
            shell_.title();
            shell_.invalidate();
            return;
        }
        if (!plain_escape) return;
    }
    // The message page's editor takes every key but Esc outside editing.
    if (view.page == ui::page_message && (shell_.pages.message_key(k) || !plain_escape))
        return;
    if (instrument_browser_page(view.page) && shell_.browser.instrument_key(vk, shift, ctrl, alt)) return;
    // Esc the sample pages leave goes back to the Sample List.
    if (plain_escape && sample_browser_page(view.page)) {
        // Resetting dragged along with the page keeps an old bar drag from resuming on the Sample
        // List.
        view.page = ui::page_samples;
        view.sample_controls.dragged = -1;
        return;
    }
    // Esc while the list's name is edited only leaves the name.
    if (plain_escape && instrument_page(view.page) && view.instrument_state.name_editing) {
        view.instrument_state.name_editing = false;
        return;
    }
    // The pattern and order pages below do not see a plain Esc, because it leaves for the menu
    // here.
    if (plain_escape) {
        shell_.screens.menu_escape();
        return;
    }
    if (view.page == ui::page_pattern) {
        // Set before the key goes in, since key_packet works with the state it finds. caps_held is
        // given the replayed key, if there is one, as well as the live key state.
        shell_.editor.set_key_held(caps_held(pointers_.replay_key, shell_.key_state));
        shell_.editor.key_packet(k.packet, k.character);
        shell_.commands.preview();
        const std::string info = shell_.editor.info_line();
        // An empty info line leaves the earlier status text standing.
        if (!info.empty()) shell_.status = info;
        return;
    }
    if (view.page == ui::page_orders) {
        shell_.orders_key(k.packet & 0xFF, k.character, ctrl, alt, shift);
        return;
    }
    if (view.page == ui::page_palette || view.page == ui::page_variables) return;  // their keys came first
    if (view.page == ui::page_samples) {
        shell_.pages.sample_key_down(vk, k, repeat);
        return;
    }
    // Keys the file lists decline go on to the cursor keys below.
    if (module_page(view.page) && shell_.browser.list_key(vk)) return;
    if (view.page == ui::page_pattern_options) {
        shell_.screens.options_key(vk, k.packet & any_shift);
        return;
    }
    // Enter or Space does what a click on the page's clear button does; the play request and the
    // repaint follow from handled_key.
    if (view.page == ui::page_keyboard && !ctrl && !alt && !shift && (vk == uint32_t(vk_return) || vk == 0x20)) {
        clear_key_table(view);
        shell_.screens.release_audition_notes();
        return;
    }
    if (instrument_page(view.page)) {
        shell_.pages.instrument_key(k);
        return;
    }
    // The pages whose own handler has had every key: what it left does nothing.
    if (sample_browser_page(view.page) || instrument_browser_page(view.page)) return;
    // Generic keys of the pages without their own.
    int rows = 0, columns = 0;
    // Page keys move 16 rows, and Home and End 256. Tab moves by columns, backwards with Shift.
    switch (vk) {
    case vk_up: rows = -1; break;
    case vk_down: rows = 1; break;
    case vk_left: columns = -1; break;
    case vk_right: columns = 1; break;
    case vk_prior: rows = -16; break;
    case vk_next: rows = 16; break;
    case vk_home: rows = -256; break;
    case vk_end: rows = 256; break;
    case vk_tab: columns = shift ? -1 : 1; break;
    case vk_return:
        if (menu_page(view.page)) shell_.screens.menu_action(uint32_t(view.menu_item), shell_.commands);
        return;
    default: return;
    }
    // Ctrl with Page Up or Page Down steps the pattern first. If step_pattern declines, the key
    // still moves the page by 16 rows.
    if ((vk == vk_prior || vk == vk_next) && ctrl && shell_.editor.step_pattern(vk == vk_next ? 1 : -1)) return;
    shell_.navigate(rows, columns);
}

// Ends what the key-down began: sounding notes, the editor's Shift state and the picture of the
// held key.
intptr_t InputRoads::key_up(uint32_t, uint64_t wparam, const KeyPacket& k) {
    ui::State& view = shell_.view;
    const bool dialog = shell_.dialog_open();
    if (!dialog && view.page == ui::page_pattern && k.character != 0) {
        shell_.editor.key_packet(k.packet, k.character);
        shell_.commands.preview();
        shell_.title();
        shell_.invalidate();
        return 0;
    }
    if (!dialog && sample_browser_page(view.page)) {
        // A released note key cuts the auditioned note.
        if (shell_.samples.key(k.packet, k.character)) shell_.invalidate();
        return 0;
    }
    // These two run even with a dialog open, so a note started before the dialog appeared can
    // still be ended by its key.
    shell_.pages.sample_key_up(k.packet & 0xFF);
    shell_.pages.instrument_release(k.packet & 0xFF);
    // With both Shift keys held, letting go of one leaves a Shift bit in the packet, and the
    // editor is told only when the last is up.
    if ((wparam == uint64_t(vk_shift) || wparam == uint64_t(vk_lshift) || wparam == uint64_t(vk_rshift)) &&
        !(k.packet & any_shift) && !dialog)
        shell_.editor.release_shift();
    // The keyboard page is repainted so that the key just cleared in view.key_down no longer shows
    // as held.
    if (view.page == ui::page_keyboard) shell_.invalidate();
    return 0;
}

// Sends one held-back key through the window again and returns 0 when none is waiting.
intptr_t InputRoads::replay_message() {
    DeferredKey key;
    if (!keys_.take(key)) return 0;
    // Points at the local key above, so it is valid just while resend runs and must be null again
    // before this function returns.
    pointers_.next_replay_key = &key;
    const intptr_t r = shell_.resend(key.message, key.wparam, key.lparam);
    pointers_.next_replay_key = nullptr;
    return r;
}

// Key releases now go to another window, so the held-key table and the translation state are reset
// here; otherwise keys would stay down. The drag ends without replaying the keys it held back.
void InputRoads::focus_lost(bool destroy) {
    translation_ = {};
    shell_.view.key_down.fill(0);
    finish_envelope_mouse(false);
    keys_.focus_lost();
    // When the window is being destroyed, the keys still waiting are dropped too.
    if (destroy) keys_.clear();
    shell_.invalidate();
}

// Called when the capture changes hands; gaining_self means this window is the one that gets it,
// and then the bar drag goes on.
intptr_t InputRoads::capture_changed(bool gaining_self) {
    if (!gaining_self && drags_.sample_bar_drag) {
        // Cleared before mouse_up, so that the drag cannot be ended a second time from within that
        // call.
        drags_.sample_bar_drag = false;
        shell_.samples.mouse_up();
    }
    // releasing_capture is up while finish_envelope_mouse gives the capture back; the envelope has
    // been finished by then and must not be finished again.
    if (!releasing_capture && !gaining_self && drag_active()) shell_.pages.envelope_finish();
    switch (vl::capture_changed(drags_, shell_.view, keys_, releasing_capture, gaining_self)) {
    case CaptureEnd::nothing: return 0;
    case CaptureEnd::drag_finished: break;
    case CaptureEnd::release_audition:
        // The button-up that would have ended the auditioned note may go to another window, so the
        // note is released here.
        shell_.pages.sample_release();
        break;
    }
    shell_.invalidate();
    return 0;
}

// Uses up each wheel message: every path returns true, even where nothing moves. The order is the
// master control, the NFO viewer, the catalog, the Info page and then the list under the pointer.
bool InputRoads::wheel(uint64_t wparam, int64_t lparam) {
    ui::State& view = shell_.view;
    if (shell_.dialog_open() || drag_active() || view.sample_controls.number_entry_open) return true;
    int x = mouse::x_of(lparam), y = mouse::y_of(lparam);
    // Wheel messages carry screen coordinates, unlike presses and moves, so they are converted
    // before any hit test.
    shell_.screen_to_client(x, y);
    // The turn is the signed high word: 0xFF88 becomes -120, one notch towards the user.
    const int delta = int16_t(uint16_t(wparam >> 16));
    int px = 0, py = 0;
    const bool on_canvas = shell_.hi_res_skin && canvas_pixel(shell_.viewport, x, y, px, py);
    if (on_canvas && shell_.pages.master_wheel(px, py, delta, wparam & mk_control)) {
        shell_.title();
        shell_.invalidate();
        return true;
    }
    if (view.page == ui::page_help && view.nfo_open) {
        nfo_wheel(view, delta, wparam & mk_control, shell_.screens.nfo_place());
        shell_.invalidate();
        return true;
    }
    int col = 0, row = 0;
    // The dialog argument can be false, as an open dialog has already returned above. A point
    // outside the page moves nothing.
    if (!page_cells(cells(false), x, y, col, row)) return true;
    if (view.page == ui::page_online_catalog) {
        if (shell_.screens.catalog_wheel(delta)) {
            shell_.title();
            shell_.invalidate();
        }
        return true;
    }
    if (on_canvas && view.page == ui::page_info &&
        shell_.pages.info_wheel(px, py, delta, wparam & mk_control, wparam & mk_shift)) {
        shell_.title();
        shell_.invalidate();
        return true;
    }
    if (view.page == ui::page_samples) {
        if (view.sample_controls.number_entry_open) return true;
        // A turn of the wheel gives up the bar marked as dragged, so a later move does not change
        // it.
        view.sample_controls.dragged = -1;
    }
    const int target = ui::wheel_target(view.page, col, row);
    if (target == 0) return true;
    const bool alt = shell_.key_state(vk_menu) < 0;
    const int action = wheel_action(view.page, wparam & mk_control, wparam & mk_shift, alt);
    // The page, target and action go in with the turn, so that turns meant for different things
    // can be told apart. With 0 steps there is nothing to move or repaint.
    const int steps = wheel_.steps(view.page, target, action, delta);
    if (steps == 0) return true;
    // Action 2 changes the pattern's column width, action 1 scrolls by channels, and the rest
    // scroll by rows.
    if (action == 2) {
        if (shell_.editor.hi_res_layout())
            shell_.editor.change_density(steps);
        else
            shell_.status = "Enable Adaptive layout in the window menu to change column width.";
    } else if (action == 1) {
        shell_.editor.scroll_channels(steps);
    } else {
        const int rows = ui::wheel_row_delta(view.page, steps, shell_.editor.option_value(1));
        if (module_page(view.page) && target != 4) {
            // The list under the pointer becomes the focused one.
            if (target == 2 || target == 3) shell_.browser.focus(target == 3 ? 1 : 0);
            shell_.browser.wheel(rows);
            shell_.invalidate();
            return true;
        }
        if (view.page == ui::page_message) {
            shell_.pages.message_wheel(rows);
            shell_.invalidate();
            return true;
        }
        if (target == 4) {  // the keyboard table scrolls on its own
            InstrumentState& s = view.instrument_state;
            // The sum is taken in signed 64 bits: row 2 moved by -3 gives -1 and is clamped to 0,
            // where unsigned arithmetic would wrap to a huge row. The table's last row is 119.
            s.key_row = uint32_t(std::clamp<int64_t>(int64_t(s.key_row) + rows, 0, 119));
            InstrumentEditor::reveal(s);
            shell_.invalidate();
            return true;
        }
        if (sample_browser_page(view.page)) {
            shell_.samples.wheel(target == 3, rows);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (instrument_browser_page(view.page)) {
            shell_.browser.instrument_wheel(rows, target == 3);
            shell_.invalidate();
            return true;
        }
        if (target == 2 || target == 3) return true;  // a browser's list off the browser pages
        if (instrument_page(view.page)) {
            // Focus goes to the instrument list and name editing ends, because the scrolling
            // changes which instrument the name belongs to.
            view.instrument_state.focus = 4;
            view.instrument_state.name_editing = false;
        }
        if (view.page == ui::page_orders)
            shell_.orders_wheel(rows);
        else
            shell_.navigate(rows, 0);
    }
    shell_.invalidate();
    return true;
}

// A click on the clip marks clears them. It declines while a dialog is open, a WAV export runs or
// a needed hook is empty, and the press then goes on to the page.
bool InputRoads::clip_click(bool dialog, int x, int y) {
    if (dialog || !shell_.hi_res_skin || shell_.viewport.width <= 0 || shell_.viewport.height <= 0) return false;
    if (shell_.export_running && shell_.export_running()) return false;
    if (!shell_.clip_area || !shell_.clear_clip_marks) return false;
    const ui::skin::Rect r = shell_.clip_area();
    // The area is compared in window coordinates, and its right and bottom edges lie outside it.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    shell_.clear_clip_marks();
    shell_.invalidate();
    return true;
}

// Returns true when the message was used, even if it changed nothing; mouse_message hands that
// answer to its caller. A press sets a flag in drags_, and the move and button-up cases act on it.
bool InputRoads::mouse_road(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result) {
    ui::State& view = shell_.view;
    result = 0;
    const bool dialog = shell_.dialog_open();
    const int x = mouse::x_of(lparam), y = mouse::y_of(lparam);
    int col = 0, row = 0;
    const PageCellContext cells = this->cells(dialog);
    switch (message) {
    case mouse::wm_lbuttondown: {
        shell_.set_focus();
        if (clip_click(dialog, x, y)) return true;
        int px = 0, py = 0;
        // False while a dialog is open, so the tests that use it need no dialog check of their
        // own.
        const bool on_canvas = !dialog && canvas_pixel(shell_.viewport, x, y, px, py);
        if (on_canvas && shell_.hi_res_skin && shell_.pages.master_mouse(px, py, false)) {
            drags_.master_drag = true;
            shell_.invalidate();
            return true;
        }
        if (on_canvas && shell_.hi_res_skin && view.page == ui::page_info) {
            const int used = shell_.pages.info_press(px, py, wparam & mk_shift);
            // An answer of 0 or more starts a volume drag with that number, and -1 means used
            // without a drag. Lower values mean the page declined and the press goes on.
            if (used >= 0) drags_.info_volume_drag = used;
            if (used >= -1) {
                shell_.title();
                shell_.invalidate();
                return true;
            }
        }
        if (!dialog && view.page == ui::page_help && help_click(x, y)) return true;
        // Comes before the conversion to page cells, which would map a row of a full-length list
        // to some other place on the page.
        if (!dialog && adaptive_list_click(x, y)) return true;
        if (!dialog && sample_press(x, y)) return true;
        if (on_canvas && page_pixels(x, y, false, px, py) && shell_.control_mouse(px, py, false)) {
            shell_.invalidate();
            return true;
        }
        // A press outside the page area is used up without effect.
        if (!page_cells(cells, x, y, col, row)) return true;
        if (!dialog && ui::help_done_hit(view.page, col, row)) {
            view.nfo_open = false;
            help_close(view);
            shell_.invalidate();
            return true;
        }
        if (dialog) {
            // Moves the cell, in place, into the coordinates of the centred dialog before the
            // dialog sees it.
            centred_cell(shell_.viewport, col, row);
            shell_.dialog_click(col, row);
            shell_.invalidate();
            return true;
        }
        if (module_page(view.page)) {
            drags_.module_text_drag = shell_.browser.mouse_down(col, row, shell_.key_state(vk_shift) < 0);
            // The selection follows the pointer outside the window too.
            if (drags_.module_text_drag) shell_.set_capture();
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (sample_browser_page(view.page)) {
            int px = 0, py = 0;
            page_pixels(x, y, false, px, py);
            // An answer of 2 means the press caught a bar that the moves should follow.
            drags_.sample_bar_drag = shell_.samples.mouse_down(col, row, px, py) == 2;
            if (drags_.sample_bar_drag && !shell_.holds_capture()) shell_.set_capture();
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (view.page == ui::page_midi) {
            shell_.pages.midi_click(col, row);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (screen_click(col, row)) return true;
        if (instrument_page(view.page)) {
            // The answer is ignored here: on an instrument page the press ends whether or not it
            // hit something.
            instrument_pointer(x, y, col, row, false, false);
            return true;
        }
        if (instrument_browser_page(view.page)) {
            shell_.browser.instrument_click(col, row, false);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        // The pattern itself begins at row 15. Mode 1 is a drag with the left button and mode 2,
        // set further down, one with the middle button.
        if (view.page == ui::page_pattern && row >= 15) {
            if (!shell_.hi_res_skin) {
                shell_.pattern.click(col, row);
            } else if (shell_.pattern.begin(col, row, false, shell_.key_state(vk_shift) < 0)) {
                drags_.pattern_mode = 1;
                shell_.set_capture();
            }
            shell_.invalidate();
            return true;
        }
        return true;  // a click no page uses
    }
    case mouse::wm_lbuttonup:
        if (drags_.module_text_drag) shell_.browser.mouse_up();
        if (drags_.sample_bar_drag) shell_.samples.mouse_up();
        // The flags are cleared before the capture is released, because that release calls
        // capture_changed, which would otherwise end the sample bar drag a second time.
        drags_.module_text_drag = drags_.master_drag = drags_.sample_bar_drag = false;
        drags_.pattern_mode = 0;
        drags_.info_volume_drag = -1;
        end_drag(true);
        shell_.invalidate();
        if (shell_.holds_capture()) {
            shell_.release_capture();
            shell_.pages.sample_release();  // a list click's note
        }
        return true;
    case mouse::wm_lbuttondblclk:
        if (!page_cells(cells, x, y, col, row)) return true;
        if (dialog) {
            centred_cell(shell_.viewport, col, row);
            // A dialog takes the second press of a double click as one more ordinary click.
            shell_.dialog_click(col, row);
            shell_.invalidate();
            return true;
        }
        // The header's top right opens the song notes view in the hi-res skin
        // (the module browser's double click comes first).
        if (int c = 0, r = 0; shell_.hi_res_skin && !module_page(view.page) && shell_.viewport.point(x, y, c, r) &&
                              r == 1 &&
                              c >= shell_.viewport.canvas_width / 8 - 24) {
            std::shared_ptr<const AnsiArt> portrait = shell_.portrait ? shell_.portrait() : nullptr;
            if (!portrait) return true;  // nothing opens, nothing repaints
            view.nfo_document = std::move(portrait);
            // nfo_open is set after open_help, so the help page comes up directly with the viewer.
            // On the help page itself just the document and its position change.
            if (view.page != ui::page_help) {
                view.nfo_open = false;
                ui::open_help(view);
            }
            view.nfo_open = true;
            view.nfo_top = 0;
            shell_.invalidate();
            return true;
        }
        if (view.page == ui::page_pattern) {
            // A negative channel means the double click missed the header; it is still used up.
            const int channel = shell_.editor.header_channel(col, row);
            if (channel >= 0) {
                const bool muted = shell_.editor.toggle_channel(unsigned(channel));
                // Channels count from 0 in the code and from 1 in the text, so channel 3 is
                // reported as 4.
                shell_.status = "Channel " + std::to_string(channel + 1) + (muted ? " muted" : " unmuted");
                shell_.title();
                shell_.invalidate();
            }
            return true;
        }
        if (view.page == ui::page_info && shell_.hi_res_skin) {
            int px = 0, py = 0;
            if (canvas_pixel(shell_.viewport, x, y, px, py) && shell_.pages.info_double_click(px, py)) {
                shell_.invalidate();
                return true;
            }
        }
        if (module_page(view.page)) {
            shell_.browser.double_click(col, row);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (sample_browser_page(view.page)) {
            int px = 0, py = 0;
            page_pixels(x, y, false, px, py);
            shell_.samples.double_click(col, row, px, py);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (instrument_browser_page(view.page)) {
            // On a list drawn at full length its row, not the page cell it maps to.
            if (!adaptive_list_click(x, y, true)) shell_.browser.instrument_click(col, row, true);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (view.page == ui::page_online_catalog) {
            if (shell_.screens.catalog_click(col, row, true)) {
                shell_.title();
                shell_.invalidate();
            }
            return true;
        }
        // The second press of a double click reaches the page controls as a press.
        if (sample_press(x, y)) return true;
        if (int px = 0, py = 0; page_pixels(x, y, false, px, py) && shell_.control_mouse(px, py, false)) {
            shell_.invalidate();
            return true;
        }
        // The instrument pages' thumb bars and envelope, last (not the page's cells).
        if (instrument_page(view.page) && shell_.mouse_enabled) instrument_pointer(x, y, col, row, false, false, true);
        return true;
    // The second of two quick presses comes as a double click: one more press.
    case mouse::wm_rbuttondown:
    case mouse::wm_rbuttondblclk:
        shell_.set_focus();
        // The pattern's context menu is asked first and gets the window position as well as the
        // cell.
        if (shell_.hi_res_skin && shell_.mouse_enabled && !dialog && view.page == ui::page_pattern &&
            page_cells(cells, x, y, col, row) && shell_.pattern.context_menu(col, row, x, y))
            return true;
        if (!page_cells(cells, x, y, col, row)) return true;
        if (dialog) {
            centred_cell(shell_.viewport, col, row);
            shell_.dialog_right_click(col, row);
            shell_.invalidate();
            return true;
        }
        if (view.page == ui::page_samples) {
            int px = 0, py = 0;
            // Returning false reports a right press that hit no control as unused, in contrast to
            // the left button.
            if (!shell_.mouse_enabled || !canvas_pixel(shell_.viewport, x, y, px, py) ||
                shell_.pages.sample_mouse(px, py, false, true) == 0)
                return false;
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (sample_browser_page(view.page)) {
            if (shell_.samples.right_down(col, row)) {
                shell_.title();
                shell_.invalidate();
            }
            return true;
        }
        if (instrument_page(view.page)) return instrument_pointer(x, y, col, row, true, false);
        return false;
    case mouse::wm_mbuttondown:
    case mouse::wm_mbuttondblclk:
        if (!dialog && shell_.mouse_enabled && shell_.hi_res_skin && view.page == ui::page_pattern) {
            if (page_cells(cells, x, y, col, row) && shell_.pattern.begin(col, row, true, false)) {
                drags_.pattern_mode = 2;
                shell_.set_capture();
                // The pointer shape is set after the drag has begun, so a press that begin
                // declines leaves it alone.
                shell_.pattern.size_all_pointer();
                return true;
            }
        }
        return false;
    case mouse::wm_mbuttonup:
        if (drags_.pattern_mode == 2) {
            // Cleared before the release, so that capture_changed no longer finds this drag
            // running.
            drags_.pattern_mode = 0;
            if (shell_.holds_capture()) shell_.release_capture();
            return true;
        }
        return false;
    case mouse::wm_mousemove: {
        // The normal pointer shape is set first, and the hand replaces it below when something
        // under the pointer can be clicked.
        shell_.update_pointer();
        if (!shell_.hi_res_skin) pointer_moved();
        int hx = 0, hy = 0;
        if (shell_.hi_res_skin && !dialog && canvas_pixel(shell_.viewport, x, y, hx, hy)) {
            const RoadSongPages::Hover hover = shell_.pages.hover(hx, hy);
            // Repaints just when the hovered item changes, not on each move.
            if (hover.changed) shell_.invalidate();
            if (hover.any) shell_.pages.hand_pointer();
        }
        if (drags_.sample_bar_drag && sample_browser_page(view.page)) {
            int px = 0, py = 0;
            // The sticky form is used for a drag; px and py stay 0 if no pixel comes back.
            page_pixels(x, y, true, px, py);
            if (shell_.samples.drag(px, py)) {
                shell_.title();
                shell_.invalidate();
            }
            return true;
        }
        if (drags_.module_text_drag && module_page(view.page) &&
            page_cells(cells, x, y, col, row)) {
            if (shell_.browser.mouse_drag(col, row)) shell_.invalidate();
            return true;
        }
        if (drags_.pattern_mode != 0) {
            // The viewport's own cell, without the page-cell correction.
            const ui::Viewport& v = shell_.viewport;
            if (v.width > 0 && v.height > 0) {
                // With a 640 canvas shown 1280 wide, a pointer 320 window pixels from the left
                // gives 320 * 640 / (1280 * 8) = column 20. The capture lets the pointer leave the
                // window, so the result can be negative or past the last column.
                const int pc = int(int64_t(x - v.left) * v.canvas_width / (int64_t(v.width) * 8));
                const int pr = int(int64_t(y - v.top) * v.canvas_height / (int64_t(v.height) * 8));
                shell_.pattern.follow(uint32_t(drags_.pattern_mode), pc, pr);
                shell_.invalidate();
            }
            return true;
        }
        int px = 0, py = 0;
        // Off the canvas these two drags keep their last value and stay active.
        if ((drags_.master_drag || drags_.info_volume_drag >= 0) && canvas_pixel(shell_.viewport, x, y, px, py)) {
            if (drags_.master_drag) shell_.pages.master_mouse(px, py, true);
            if (drags_.info_volume_drag >= 0) shell_.pages.info_volume_drag(px);
            shell_.title();
            shell_.invalidate();
            return true;
        }
        if (shell_.mouse_enabled && view.page == ui::page_samples && view.sample_controls.dragged >= 0 &&
            canvas_pixel(shell_.viewport, x, y, px, py) &&
            shell_.pages.sample_mouse(px, py, true, false) != 0) {
            shell_.title();
            shell_.invalidate();
            return true;
        }
        // The move caused by envelope_warp arrives at exactly the stored position. It is dropped
        // once, or the drag would count the program's own jump as the user's motion.
        if (shell_.mouse_enabled && drags_.warp_pending && x == drags_.warp_x && y == drags_.warp_y) {
            drags_.warp_pending = false;
            return true;
        }
        if (shell_.mouse_enabled && instrument_page(view.page) && drag_active() &&
            !dialog) {
            // The answer is ignored so that an envelope drag goes on when the pointer leaves the
            // page area.
            page_cells(cells, x, y, col, row);
            if (instrument_pointer(x, y, col, row, false, true)) return true;
        }
        if (shell_.mouse_enabled && drag_active() && page_pixels(x, y, true, px, py) &&
            shell_.control_mouse(px, py, true)) {
            shell_.invalidate();
            return true;
        }
        return false;
    }
    case mouse::wm_mousewheel: return wheel(wparam, lparam);
    case 0x020E: return true;  // WM_MOUSEHWHEEL
    default: return false;
    }
}

// Finishes the envelope first and then looks for a drag still active. Without one it just resets
// the leftovers; with one it also ends the page's drags, passes replay on for the keys held back
// meanwhile, and gives up the capture.
void InputRoads::finish_envelope_mouse(bool replay) {
    shell_.pages.envelope_finish();
    ui::State& view = shell_.view;
    if (!drag_active()) {
        end_page_control_drags(view, keys_, false, false);
        view.instrument_state.envelope.pointer_move = false;
        view.instrument_state.envelope.tick_span = 0;
        drags_.warp_pending = false;
        return;
    }
    end_page_control_drags(view, keys_, replay);
    view.instrument_state.envelope.pointer_move = false;
    view.instrument_state.envelope.tick_span = 0;
    drags_.warp_pending = false;
    if (shell_.holds_capture()) {
        // Our own release must not finish the drag a second time.
        releasing_capture = true;
        // Windows reports the lost capture before the release returns, so the flag has to be up
        // for the whole call and down again afterwards.
        pages::finally([&] { shell_.release_capture(); }, [&] { releasing_capture = false; });
    }
}

// Packs cell, pixel, button and modifier state into one record for the instrument page. False
// means the page had no use for it, and then neither capture nor picture changes.
bool InputRoads::instrument_pointer(int x, int y, int col, int row, bool right, bool dragging, bool twice) {
    RoadSongPages::InstrumentPointer p;
    p.col = col;
    p.row = row;
    // pixel tells the page whether x and y are usable; during a drag the sticky conversion is
    // used.
    p.pixel = page_pixels(x, y, dragging, p.x, p.y);
    p.right = right;
    p.dragging = dragging;
    p.twice = twice;
    p.hi_res = shell_.hi_res_skin;
    p.alt = shell_.key_state && shell_.key_state(vk_menu) < 0;
    if (shell_.canvas) envelope_radius(*shell_.canvas, shell_.viewport.width, shell_.viewport.height, p.radius_x, p.radius_y);
    if (!shell_.pages.instrument_mouse(p)) return false;
    // Tested after instrument_mouse, as that call is what starts a drag. A drag in progress
    // already has the capture and does not take it again.
    if (drag_active() && !shell_.holds_capture()) shell_.set_capture();
    envelope_warp();
    shell_.title();
    shell_.invalidate();
    return true;
}

void InputRoads::envelope_warp() {
    EnvelopeState& state = shell_.view.instrument_state.envelope;
    if (!state.pointer_move) return;
    // Taken down at once, so one request from the page moves the pointer one time.
    state.pointer_move = false;
    int px = state.pointer_x, py = state.pointer_y;
    // The wanted point is in page pixels. The canvas first moves it to where the layout drew it,
    // then the viewport turns it into the window position at that pixel's centre.
    if (shell_.canvas) shell_.canvas->destination_point(px, py);
    int x = 0, y = 0;
    canvas_pixel_centre(shell_.viewport, px, py, x, y);
    // If the pointer could not be moved, no move message is expected and none must be dropped.
    if (!shell_.warp_pointer(x, y)) return;
    drags_.warp_pending = true;
    drags_.warp_x = x;
    drags_.warp_y = y;
}

}  // namespace vl
