/*
 * Builds the router that takes the window's keys and mouse to the document, the playback host and
 * the pages. make_main_roads fills one RoadShell with callbacks, group by group, and moves it into
 * the InputRoads it returns. Many callbacks hold references to the shell's own objects, which
 * therefore have to outlive the router; page handlers get a PageContext built anew for each call.
 * The attach steps run in a fixed order, since later ones copy callbacks that earlier ones put
 * into the RoadShell. Direct use of the player, the meters and the audible position happens under
 * the output's state_mutex.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/pages/info_page.hpp"
#include "app/window/hq_popup_win.hpp"
#include "app/window/main_roads.hpp"
#include "app/input/input_roads_window.hpp"
#include "app/pages/navigate.hpp"
#include "app/pages/orders_page.hpp"
#include "app/window/paint_win.hpp"
#include "app/pages/palette_page.hpp"
#include "app/input/instrument_attachments.hpp"
#include "app/input/page_attachments.hpp"
#include "app/pages/variables_page.hpp"
#include "devices/host_editor_link.hpp"
#include "ui/pages/input_geometry.hpp"

namespace vl {

namespace {

// The pages' view of the host, for the pages the roads reach.
struct PageParts {
    // Held by shared_ptr in the page context function, so the host survives as long as any copy of
    // that function does.
    PageHost host;
};

using PageContextFn = std::function<PageContext()>;

// What the pages may ask of the playback host, the window and the shell.
std::shared_ptr<PageParts> page_parts(MainRoadParts& p, HWND window) {
    auto pages = std::make_shared<PageParts>();
    // Mode 0 plays the song; any other mode arrives as song = false, with the order passed along
    // unchanged.
    pages->host.play = [play = p.play](unsigned mode, unsigned order) { play(mode == 0, order); };
    pages->host.capture_mouse = [window] { SetCapture(window); };
    pages->host.preferences_path = p.preferences_path;
    pages->host.error_box = p.error_box;
    pages->host.demo_start = p.demo_start;
    pages->host.demo_scene = p.demo_scene;
    pages->host.demo_shown_scene = p.demo_shown_scene;
    pages->host.ask = p.ask;
    pages->host.sample_navigate = p.sample_navigate;
    pages->host.open_sample_browser = p.open_sample_browser;
    // The captured editor is the shell's unique_ptr itself, not the object in it: once the shell
    // puts in another editor, the next call links to that one. This is also why the link is built
    // per call.
    pages->host.preview = [&output = p.output, &editor = p.editor, window] {
        PatternEditorLink link(*editor);
        output.preview(window, link);
    };
    pages->host.sync_document = [&output = p.output, &editor = p.editor] {
        PatternEditorLink link(*editor);
        output.sync_document(link);
    };
    pages->host.playing = [&output = p.output] { return output.playing(); };
    pages->host.voices_sounding = [&output = p.output] { return output.has_voices(); };
    pages->host.step_order = [&output = p.output](bool back) {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        return output.player.step_order(back);
    };
    pages->host.set_next_order = [&output = p.output](unsigned order) {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        return output.player.set_next_order(order);
    };
    pages->host.toggle_reverse_stereo = [&output = p.output] {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        // The toggle reads and then writes, so both halves have to fall under one lock.
        output.swap_channels = !output.swap_channels;
    };
    pages->host.preview_sample = [&output = p.output, &editor = p.editor, window](unsigned slot, unsigned note,
                                                                                 unsigned channel) {
        PatternEditorLink link(*editor);
        output.preview_sample(window, link, slot, note, channel);
    };
    pages->host.release_sample = [&output = p.output] { output.release_sample(); };
    pages->host.release_channel = [&output = p.output](unsigned channel) { output.release_sample(channel, false, true); };
    pages->host.reset_live_midi = [&output = p.output] { output.reset_live_midi(); };
    pages->host.toggle_sample_solo = [&output = p.output](unsigned slot) {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        return output.player.toggle_sample_solo(slot);
    };
    pages->host.sample_held_key = p.sample_held_key;
    pages->host.sample_last_note = p.sample_last_note;
    pages->host.sample_play_channel = p.sample_play_channel;
    pages->host.audible = [&output = p.output]() -> std::optional<SongPosition> {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        // Play mode 0 gives no position; otherwise the caller gets a copy taken under the lock,
        // which it can use after the lock is released.
        if (output.play_mode() == 0) return std::nullopt;
        return output.audible_position;
    };
    return pages;
}

// A popup menu of the items (ASCII texts), its submenus made first.
HMENU popup_menu(const std::vector<PopupItem>& items) {
    HMENU menu = CreatePopupMenu();
    for (const PopupItem& i : items) {
        const std::wstring text(i.text.begin(), i.text.end());
        // Separator is tested first, then submenu, so an entry with a submenu loses its id, greyed
        // and checked state; those count only for plain commands. Appending a submenu hands it to
        // its parent, and destroying the top menu destroys the whole tree.
        if (i.separator)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else if (!i.submenu.empty())
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup_menu(i.submenu)), text.c_str());
        else
            AppendMenuW(menu, MF_STRING | (i.greyed ? MF_GRAYED : 0) | (i.checked ? MF_CHECKED : 0), i.id,
                        text.c_str());
    }
    return menu;
}

// The items shown by a hi-res popup at a window point, or at the pointer.
uint32_t track_popup(HWND window, const std::vector<PopupItem>& items, std::optional<std::pair<int, int>> at) {
    // TrackPopupMenu takes screen coordinates: a given point lies in the window's client area and
    // gets converted, while the pointer's position is a screen point already.
    POINT point{};
    if (at) {
        point = {at->first, at->second};
        ClientToScreen(window, &point);
    } else {
        GetCursorPos(&point);
    }
    HMENU menu = popup_menu(items);
    HqPopup popup;
    const uint32_t chosen = popup.track(window, menu, point);
    // `popup` is still alive here, and has to be while the menu exists: the items point into it
    // and the background uses its brush.
    DestroyMenu(menu);
    return chosen;
}

// The window, the playback host's position and meters, the dialogs and the browser.
void attach_shell(RoadShell& s, MainRoadParts& p, HWND window) {
    std::unique_ptr<PatternEditor>& editor = p.editor;
    WindowsAudio& output = p.output;
    attach_window(s, window, p.procedure);
    s.title = p.title;
    s.play_requested = p.play_requested;
    // After the output has synced over the link, the play mode and audible position are copied
    // into the editor; follow_playback in attach_editor reads them from there.
    s.sync_controls = [&] {
        {
            PatternEditorLink link(*editor);
            output.sync_controls(link);
        }
        editor->play_mode = output.play_mode();
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        editor->play_row = output.audible_position.row;
        editor->play_pattern = output.audible_position.pattern;
        editor->play_order = output.audible_position.order;
        editor->play_tick = output.audible_display.tick;
    };
    s.export_running = p.export_running;
    s.fence = p.fence;
    s.import_timer = p.import_timer;
    s.demo_timer = p.demo_timer;
    s.demo_scene = p.demo_scene;
    s.portrait = p.portrait;
    s.skin_timer = p.skin_timer;
    s.export_filter = p.export_filter;
    if (p.update_pointer)
        s.update_pointer = [window, shape = p.update_pointer] {
            // TME_LEAVE is a one-time request: Windows drops it after sending WM_MOUSELEAVE, so it
            // is renewed each time the pointer is updated.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            shape();
        };
    s.pointer_moved = p.pointer_moved;
    // Here hi_res_skin is an object with static storage, not the bool of that name in
    // MainRoadParts. Its meter_area is read at each call, so a moved meter is followed.
    s.clip_area = [] {
        const RECT& r = hi_res_skin.meter_area;
        return ui::skin::Rect{r.left, r.top, r.right, r.bottom};
    };
    s.clear_clip_marks = [&output = p.output] {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        output.meters.clip[0] = output.meters.clip[1] = 0;
    };
    s.fullscreen = p.fullscreen ? p.fullscreen : [] { return false; };
    s.toggle_fullscreen = p.toggle_fullscreen;
    s.driver_screen = p.driver_screen;
    s.load_module_page = p.load_module_page;
    s.browser = p.browser;
    s.samples = p.samples;
    s.dialog_open = p.dialog_open;
    s.dialog_key = p.dialog_key;
    s.dialog_name_field = p.dialog_name_field;
    s.dialog_character = p.dialog_character;
    s.dialog_click = p.dialog_click ? p.dialog_click : [](int, int) {};
    s.dialog_right_click = p.dialog_right_click;
}

// The pattern editor as the roads see it.
void attach_editor(RoadEditor& e, std::unique_ptr<PatternEditor>& editor) {
    // These lambdas go through the shell's unique_ptr at each call and test nothing, so it must
    // hold an editor whenever a road is used.
    e.key_packet = [&](uint32_t packet, uint32_t character) { return editor->key_packet(packet, character); };
    e.set_key_held = [&](bool held) { editor->key_held = held; };
    e.info_line = [&] { return editor->info_line; };
    e.release_shift = [&] { editor->release_shift(); };
    e.change_density = [&](int n) { editor->change_density(n); };
    e.scroll_channels = [&](int n) { editor->scroll_channels(n); };
    e.option_value = [&](uint32_t i) { return editor->option_value(i); };
    e.hi_res_layout = [&] { return editor->hi_res; };
    e.header_channel = [&](int col, int row) {
        // Channels 0 to 63 pass through; 64 or more becomes -1. A negative col or row turns into a
        // huge unsigned value before the editor sees it.
        const unsigned c = editor->header_channel(unsigned(col), unsigned(row));
        return c < 64 ? int(c) : -1;
    };
    e.toggle_channel = [&](unsigned c) {
        editor->toggle_channel(c);
        // Read after the toggle, so the answer is the new state: for channel 3, whether bit 7 of
        // header byte 67 is now set.
        return (editor->song->header[64 + c] & 0x80) != 0;
    };
    e.command = [&](const std::string& name) { editor->command(name); };
    e.set = [&](uint32_t offset, uint32_t value, unsigned bits) { editor->set(offset, value, bits); };
    e.follow_playback = [&] {
        editor->follow_playback(editor->play_mode, editor->play_order, editor->play_pattern, editor->play_row);
    };
}

// The global keys' commands; the load page is the one the shell's road already has.
void attach_global_commands(RoadShell& s, MainRoadParts& p, HWND window, const PageContextFn& page_context) {
    std::unique_ptr<PatternEditor>& editor = p.editor;
    WindowsAudio& output = p.output;
    ui::State& view = p.view;
    // Needs attach_shell to have run: load_module_page, browser.rescan and update_pointer are
    // copied out of `s` below, and a copy taken too early would stay empty.
    GlobalCommandHooks& c = s.commands;
    c.toggle_channel = [&](unsigned ch) { editor->toggle_channel(ch); };
    c.editor_command = [&](const std::string& name) { editor->command(name); };
    c.editor_info = [&] { return editor->info_line; };
    c.preview = [&, window] {
        PatternEditorLink link(*editor);
        output.preview(window, link);
    };
    c.toggle_order_update = [&] {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        return output.player.toggle_order_update();
    };
    c.stop_audio = p.stop_audio;
    c.play = p.play;
    c.editor_get = [&](uint32_t offset, unsigned bits) { return editor->get(offset, bits); };
    c.mouse_toggle = [&enabled = p.mouse_enabled, allowed = p.mouse_allowed, window] {
        // With the mouse disallowed at start-up the result is false whatever the flag was;
        // otherwise it flips. Switching off also gives up a capture the window holds, or a drag
        // would keep the mouse bound to it.
        enabled = allowed ? !enabled : false;
        if (!enabled && GetCapture() == window) ReleaseCapture();
    };
    // Posted rather than sent: the close comes through the message loop after the current key or
    // click has been dealt with.
    c.quit = [window] { PostMessageW(window, WM_CLOSE, 0, 0); };
    c.open_help = [&] { ui::open_help(view); };
    c.info_page = [page_context] {
        PageContext context = page_context();
        info_page(context);
    };
    c.driver_screen = p.driver_screen;
    c.load_module_page = s.load_module_page;
    c.sample_library = p.sample_library;
    c.save_module_page = p.save_module_page;
    c.new_song = p.new_song;
    c.save_song = p.save_song;
    c.refresh_midi_input = p.refresh_midi_input;
    c.instrument_import = p.browser.instrument_import;
    c.refresh_folders = [rescan = s.browser.rescan, pointer = s.update_pointer] {
        // The change check, the caches and which pages list again are the browsers' decision.
        rescan();
        pointer();
    };
}

// The page handlers at the end of the roads: lists, the palette and song
// variables, Info and order list keys, the page controls' mouse, and the song pages.
void attach_page_handlers(RoadShell& s, MainRoadParts& p, const PageContextFn& page_context) {
    ui::State& view = p.view;
    s.navigate = [page_context](int rows, int columns) {
        PageContext context = page_context();
        navigate(context, rows, columns);
    };
    s.page_packet_key = [&view, page_context, &preferences = p.preferences](const KeyPacket& k) {
        PageContext context = page_context();
        // Only the palette page is singled out; packets on any other page that reach this handler
        // go to the variables page.
        if (view.page == ui::page_palette) return palette_page_key(context, k.packet, k.character);
        return variables_page_key(context, preferences, k.packet, k.character);
    };
    s.info_key = [page_context](uint32_t scan, uint32_t ch, bool ctrl, bool alt, bool shift) {
        PageContext context = page_context();
        return info_key(context, scan, ch, ctrl, alt, shift);
    };
    s.control_mouse = [page_context, &preferences = p.preferences](int x, int y, bool dragging) {
        PageContext context = page_context();
        return page_control_mouse(context, preferences, x, y, dragging);
    };
    // Without a MIDI configuration the song pages are not attached here, and the sample commands,
    // which travel with them, are left out too.
    if (p.midi_configuration) {
        SampleCommandHooks sample_commands;
        sample_commands.number = p.number;
        sample_commands.export_sample = p.export_sample;
        sample_commands.stop_audio = [stop = p.stop_audio] {
            if (stop) stop(false);
        };
        attach_song_pages(s, {page_context, *p.midi_configuration, p.midi_hooks, sample_commands});
    }
    if (p.menus) {
        MenuCommands menu;
        menu.load_module_page = s.load_module_page;
        menu.new_song = p.new_song;
        menu.save = [save = p.save_song, save_as = p.save_song_as](bool ask_name) {
            // Both functions are captured, so the choice falls at call time: true takes
            // save_song_as, false takes save_song, and an empty one does nothing.
            const auto& f = ask_name ? save_as : save;
            if (f) f();
        };
        menu.render_wav = p.render_wav;
        menu.online_catalog = p.online_catalog;
        menu.quit = s.commands.quit;
        menu.stop_audio = p.stop_audio;
        menu.play_requested = p.play_requested;
        menu.driver_screen = p.driver_screen;
        attach_shell_pages(s, {page_context, *p.menus, menu, p.nfo_place, p.release_audition_notes});
    }
    s.screens.catalog_key = p.catalog_key;
    s.screens.catalog_char = p.catalog_char;
    s.screens.catalog_wheel = p.catalog_wheel;
    s.screens.catalog_click = p.catalog_click;
    s.pages.hand_pointer = [] { SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND))); };
    attach_pattern_mouse(s, {page_context,
                             [window = HWND(p.window)](const std::vector<PopupItem>& items,
                                                       std::optional<std::pair<int, int>> at) {
                                 return track_popup(window, items, at);
                             },
                             p.modern_hotkeys});
    s.pattern.size_all_pointer = [] { SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEALL))); };
}

}  // namespace

std::function<bool(uint32_t, int64_t)> dialog_fence_filter(shell::DialogInputFence& fence) {
    // The fence is held by reference: the filter sees what the dialog runner writes later, and the
    // fence has to outlive the filter.
    return [&fence](uint32_t message, int64_t lparam) {
        // Asked for on each message, so a changed system setting takes effect at once.
        // GetMessageTime below gives the time of the message last taken from the queue, so the
        // filter belongs inside the handling of that message.
        const shell::DoubleClickMetrics metrics{GetDoubleClickTime(), GetSystemMetrics(SM_CXDOUBLECLK),
                                                GetSystemMetrics(SM_CYDOUBLECLK)};
        return shell::fence_swallows(fence, message, uint64_t(lparam), uint32_t(GetMessageTime()), metrics);
    };
}

uint32_t places_popup(void* window, const PlacesMenu& menu) {
    // A lambda cannot call itself by name, so it is handed itself as `self` to turn nested items
    // into nested submenus.
    const auto convert = [](const auto& self, const std::vector<PlacesMenu::Item>& items) -> std::vector<PopupItem> {
        std::vector<PopupItem> out;
        for (const PlacesMenu::Item& item : items) {
            PopupItem p;
            p.id = item.id;
            p.text = item.text;
            p.submenu = self(self, item.items);
            // An empty submenu still shows, greyed.
            p.greyed = item.id == 0 && item.items.empty();
            out.push_back(std::move(p));
        }
        return out;
    };
    return track_popup(static_cast<HWND>(window), convert(convert, menu.items), std::nullopt);
}

std::unique_ptr<InputRoads> make_main_roads(MainRoadParts p) {
    HWND window = static_cast<HWND>(p.window);
    if (!p.page_memory) throw std::logic_error("The input roads lack the page memory");
    const std::shared_ptr<PageParts> pages = page_parts(p, window);
    std::unique_ptr<PatternEditor>& editor = p.editor;
    ui::State& view = p.view;
    ui::Canvas& canvas = p.canvas;
    std::string& status = p.status;
    PageMemory& memory = *p.page_memory;
    // The references captured here name the shell's objects, not members of `p`, which ends with
    // this function; `pages` is copied to share ownership. *editor is looked up per call, so page
    // handlers meet the current editor.
    const PageContextFn page_context = [&, pages]() {
        return PageContext{*editor, view, canvas, pages->host, memory, status};
    };
    RoadShell s{view,           status,         p.keyboard_config, p.viewport,      p.startup_visible,
                p.startup_driver_focus, p.mouse_enabled, p.modern_hotkeys, p.hi_res_skin};
    s.canvas = &canvas;
    attach_shell(s, p, window);
    attach_editor(s.editor, editor);
    attach_global_commands(s, p, window, page_context);
    attach_page_handlers(s, p, page_context);
    // The instrument pages work on the shell's own audition state and channel, so they are
    // attached only when both pointers are given.
    if (p.audition && p.audition_channel) {
        InstrumentPageHooks hooks;
        hooks.number = p.number;
        hooks.dialog = p.dialog;
        hooks.instrument_folder = p.instrument_folder;
        hooks.stop_audio = [stop = p.stop_audio] {
            if (stop) stop(false);
        };
        hooks.has_voices = p.has_voices;
        hooks.import_instrument = p.browser.instrument_import;
        attach_instrument_pages(s, {page_context, *p.audition, *p.audition_channel, hooks});
    }
    // The RoadShell moves into the router last. The lambdas written here capture no reference to
    // `s`; a new one that did would dangle once this function returns.
    return std::make_unique<InputRoads>(std::move(s));
}

}  // namespace vl
