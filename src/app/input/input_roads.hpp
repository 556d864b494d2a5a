#pragma once
// The two input roads as one object the window procedure hands its key,
// character, replay and mouse messages to. It decides, in the roads' fixed
// order, who gets each message (the start-up screen, the open dialog, a
// global command, a page, the pattern editor) and reaches the program only
// through the function objects of `RoadShell`, so the whole routing runs
// and is tested natively. Every page's hooks are required: the roads refuse to
// be built while one is missing (`missing_road_hooks`), and a key or click a
// page declines goes on along the road or ends unused.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/input/global_keys.hpp"
#include "app/input/key_packet.hpp"
#include "app/input/mouse_road.hpp"
#include "app/input/startup_input.hpp"
#include "app/pages/shell_pages.hpp"
#include "ui/skin/skin_frame.hpp"
#include "ui/state/state.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

// What the pattern editor offers the roads.
struct RoadEditor {
    std::function<bool(uint32_t packet, uint32_t character)> key_packet = {};
    std::function<void(bool)> set_key_held = {};
    std::function<std::string()> info_line = {};
    std::function<void()> release_shift = {};
    std::function<void(int)> change_density = {};
    std::function<void(int)> scroll_channels = {};
    std::function<uint32_t(uint32_t)> option_value = {};
    std::function<bool()> hi_res_layout = {};
    std::function<int(int col, int row)> header_channel = {};  // -1 none
    std::function<bool(unsigned channel)> toggle_channel = {};  // true: now muted
    std::function<void(const std::string&)> command = {};
    std::function<void()> follow_playback = {};  // to the play position copied before the key
    // Ctrl+PgUp/PgDn away from the pattern page: the editor's pattern by one;
    // false without a song (the keys then move the page's list).
    std::function<bool(int step)> step_pattern = {};
    // An editor variable (the order list's cursor, the instrument selection).
    std::function<void(uint32_t offset, uint32_t value, unsigned bits)> set = {};
};

// What the module browser (pages 9, 10 and 27) offers the roads.
struct RoadBrowser {
    // Every key-down on pages 9 and 10 first; false: the ordinary road.
    std::function<bool(uint32_t vk, bool shift, bool ctrl, bool alt, bool repeat)> key_down = {};
    // Every character on pages 9 and 10; false: the ordinary road.
    std::function<bool(uint32_t ch, bool ctrl, bool alt)> character = {};
    // The ordinary road's arrows, pages, Home/End and Enter on pages 9 and 10.
    std::function<bool(uint32_t vk)> list_key = {};
    std::function<bool(uint32_t vk)> load_messages_key = {};  // page 27
    std::function<bool(int col, int row, bool shift)> mouse_down = {};
    std::function<bool(int col, int row)> mouse_drag = {};
    std::function<void()> mouse_up = {};
    std::function<bool(int col, int row)> double_click = {};
    std::function<void(uint32_t focus)> focus = {};  // 0 files, 1 folders, 2 drives
    std::function<void(int rows)> wheel = {};  // the lists of pages 9 and 10
    std::function<void()> open_song = {};      // Ctrl+O
    std::function<void()> rescan = {};         // Ctrl+E: the browser page's folder listed again
    // Esc on any page: true when it cancelled a running background import.
    std::function<bool()> import_escape = {};
    // Pages 22 and 23: their keys (false: the ordinary road), and opening
    // them (Ctrl+F4, Enter on the instrument pages).
    std::function<bool(uint32_t vk, bool shift, bool ctrl, bool alt)> instrument_key = {};
    std::function<void(bool library)> instrument_import = {};
    std::function<void(int col, int row, bool double_click)> instrument_click = {};
    // An entry picked by its index on a list the adaptive layout drew at full
    // length: of the file list, or of the drive list with `drives`.
    std::function<void(bool drives, std::size_t item, bool double_click)> instrument_pick = {};
    std::function<void(int rows, bool drives)> instrument_wheel = {};
};

// The Load Sample and Sample Library pages (20, 21).
struct RoadSamplePages {
    // A key press or release (packet and character word); false: not the page's.
    std::function<bool(uint32_t packet, uint32_t ch)> key = {};
    std::function<void()> sort = {};  // Alt+S
    // Presses in page cells and canvas pixels; 2 when a bar was captured.
    std::function<int(int col, int row, int px, int py)> mouse_down = {};
    std::function<bool(int col, int row)> right_down = {};
    std::function<bool(int col, int row, int px, int py)> double_click = {};
    std::function<bool(int px, int py)> drag = {};
    std::function<void()> mouse_up = {};
    std::function<void(bool drives, int rows)> wheel = {};
    // An item of the file list (false) or the drive list the adaptive layout drew.
    std::function<void(bool drives, uint32_t item)> list_click = {};
    // Any key or button the user presses, on whatever page: what the pages
    // keep on the status line until the user has seen it may go.
    std::function<void()> input = {};
};

// The message, sample, instrument and MIDI pages and the hi-res Info page's mouse.
struct RoadSongPages {
    // Message page: a printable character while editing (before everything
    // else), an Alt key (before the global keys), any other key after them;
    // false leaves the key to the road (Esc outside editing opens the menus).
    std::function<bool(const KeyPacket&)> message_character = {};
    std::function<bool(const KeyPacket&)> message_alt_key = {};
    std::function<bool(const KeyPacket&)> message_key = {};
    // Sample list: an Alt key without Ctrl and Shift (false: declined).
    std::function<bool(const KeyPacket&)> sample_alt_key = {};
    // Sample list: a pressed packet without Alt before anything else (true:
    // used); the key-downs the global commands and Alt keys leave; a key-up on
    // any page; the held audition key let go without its key-up; a press or a
    // bar's drag at a canvas pixel (0 unused, 1 used, 2 the window follows the
    // pointer); a left press on a canvas cell that the panel left (the same).
    std::function<bool(const KeyPacket&)> sample_key = {};
    std::function<void(uint32_t virtual_key, const KeyPacket&, bool repeat)> sample_key_down = {};
    std::function<void(uint32_t scan)> sample_key_up = {};
    std::function<void()> sample_release = {};
    std::function<int(int x, int y, bool dragging, bool right)> sample_mouse = {};
    std::function<int(int col, int row)> sample_list_press = {};
    // Instrument pages (2..5): packets for the focused control and characters
    // for the text fields (before the key-down handler; true: taken), the
    // pages' keys (true: used), and every key-up's audition release.
    std::function<bool(const KeyPacket&)> instrument_packet = {};
    std::function<bool(const KeyPacket&)> instrument_key = {};
    std::function<void(uint32_t scan)> instrument_release = {};
    // Their mouse: a press (left or right; `twice` the second press of a
    // double click, which only the thumb bars and the envelope take) or a move
    // during a drag, in page cells and canvas pixels (`pixel` false when the
    // point maps to none); true when used.
    struct InstrumentPointer {
        int col = 0, row = 0, x = 0, y = 0;
        bool pixel = false, right = false, dragging = false, twice = false, hi_res = false, alt = false;
        unsigned radius_x = 6, radius_y = 6;
    };
    std::function<bool(const InstrumentPointer&)> instrument_mouse = {};
    // The remembered envelope gesture: Esc during a hi-res drag (true: it was
    // cancelled), Ctrl+Z / Ctrl+Y (true: consumed), and the first step of
    // every drag's end.
    std::function<bool()> envelope_escape = {};
    std::function<bool(const KeyPacket&)> envelope_key = {};
    std::function<void()> envelope_finish = {};
    std::function<void(int rows)> message_wheel = {};  // scrolls only
    // MIDI page: every key but the global function keys (false: a global key);
    // a click on a cell.
    std::function<bool(const KeyPacket&)> midi_key = {};
    std::function<void(int col, int row)> midi_click = {};
    // Canvas pixels. The header's master bar in the hi-res skin, on every page:
    // true when the press started its drag.
    std::function<bool(int x, int y, bool dragging)> master_mouse = {};
    std::function<bool(int x, int y, int delta, bool ctrl)> master_wheel = {};
    // Hi-res Info page: a press gives -2 (not its), -1 (used) or the channel
    // whose volume drag it started; the drag follows x.
    std::function<int(int x, int y, bool shift)> info_press = {};
    std::function<bool(int x, int y)> info_double_click = {};
    std::function<void(int x)> info_volume_drag = {};
    std::function<bool(int x, int y, int delta, bool ctrl, bool shift)> info_wheel = {};
    // Hi-res skin: the hover indicators (Info tab and channel control, pattern
    // channel header) under a pointer move; the hand pointer while one is set.
    struct Hover {
        bool changed = false;
        bool any = false;
    };
    std::function<Hover(int x, int y)> hover = {};
    std::function<void()> hand_pointer = {};
    // After every message: the pages' current sample and instrument follow
    // the editor's current number, whatever the message ran changed it.
    std::function<void()> follow_current_number = {};
};

// The screens without an editor object of their own: the in-screen menus,
// the Pattern Editor Options and Keyboard pages and the NFO viewer on the
// Help page.
struct RoadShellPages {
    // The row chosen on the menu page shown; the rows that run a global
    // command reach the road's own commands, as they are when chosen.
    std::function<void(uint32_t item, const GlobalCommandHooks& commands)> menu_action = {};
    std::function<void()> menu_escape = {};               // Esc without modifiers outside the pages that keep it
    std::function<void(uint32_t virtual_key, bool shift)> options_key = {};
    std::function<void(int col, int row)> options_click = {};  // page cells
    std::function<void()> release_audition_notes = {};         // the Keyboard page's table cleared
    std::function<NfoPlace()> nfo_place = {};                  // the viewer as last laid out
    // Page 28, the online catalog: keys and characters without Ctrl or Alt,
    // the wheel, and a left press on a canvas cell (`twice` for the second of
    // a double click); each true when the page changed.
    std::function<bool(uint32_t virtual_key, bool shift)> catalog_key = {};
    std::function<bool(uint32_t character)> catalog_char = {};
    std::function<bool(int delta)> catalog_wheel = {};
    std::function<bool(int col, int row, bool twice)> catalog_click = {};
};

// The hi-res pattern page's mouse (text cells; x, y the window point of the
// right button).
struct RoadPatternMouse {
    std::function<bool(int col, int row, bool pan, bool extend)> begin = {};  // true: a drag started
    std::function<void(int col, int row)> click = {};                         // the plain skin's click
    std::function<void(uint32_t mode, int col, int row)> follow = {};         // the pointer during a drag
    std::function<bool(int col, int row, int x, int y)> context_menu = {};    // false: the click goes on
    std::function<void()> paste_menu = {};                                    // modern Ctrl+Shift+V
    std::function<void()> size_all_pointer = {};                              // while the pan runs
};

// The window and the rest of the program, as the roads see them.
struct RoadShell {
    ui::State& view;
    std::string& status;
    const KeyboardConfig& keyboard_config;
    ui::Viewport& viewport;
    bool& startup_visible;
    bool& startup_driver_focus;
    bool& mouse_enabled;
    const bool& modern_hotkeys;
    const bool& hi_res_skin;
    // The canvas as last drawn: its adaptive layout maps points back to the
    // 80-column page and holds the lists drawn at full length. Null: no mapping.
    ui::Canvas* canvas = nullptr;

    KeyStateFn key_state = {};
    std::function<bool()> post_replay = {};
    std::function<bool()> has_focus = {};
    std::function<intptr_t(uint32_t, uint64_t, int64_t)> resend = {};        // the whole window procedure
    std::function<intptr_t(uint32_t, uint64_t, int64_t)> default_proc = {};  // the system's handling
    std::function<void()> system_menu = {};                                  // Alt+Space
    std::function<void(uint32_t command)> sys_command = {};                  // WM_SYSCOMMAND sent to the window
    std::function<void()> invalidate = {};
    std::function<void()> title = {};
    std::function<void()> play_requested = {};
    std::function<void()> sync_controls = {};  // copy the play position into the editor
    std::function<void()> set_focus = {};
    std::function<bool()> holds_capture = {};
    std::function<void()> set_capture = {};
    std::function<void()> release_capture = {};
    // Moves the system pointer to client point (x, y); whether it moved.
    std::function<bool(int x, int y)> warp_pointer = {};
    std::function<void()> update_pointer = {};
    // A pointer move in the plain skin: repaint where the canvas' own pointer
    // was and goes (null: the whole window).
    std::function<void()> pointer_moved = {};
    std::function<bool()> export_running = {};
    // The entry filters the window keeps (null: none): the echo of a closed
    // dialog (message, lParam), the timers of the import poll, the demo frames
    // and the skin transition (the timer's id), and a running WAV export; each
    // true when it took the message.
    std::function<bool(uint32_t message, int64_t lparam)> fence = {};
    std::function<bool(uint64_t id)> import_timer = {};
    std::function<bool(uint64_t id)> demo_timer = {};
    std::function<bool(uint64_t id)> skin_timer = {};
    std::function<bool(uint32_t message, uint64_t wparam, int64_t lparam)> export_filter = {};
    // The time of the message being handled and the next key message waiting
    // in the queue (null: neither is known, and a lock key's resync pair is
    // taken as keys; see `LockKeyPairs`).
    std::function<uint32_t()> message_time = {};
    std::function<std::optional<QueuedKey>()> next_key = {};
    // The scene the demo view's next input asks for (-1 automatic), and the
    // NFO viewer's document (null: the program has no portrait).
    std::function<void(int32_t scene)> demo_scene = {};
    std::function<std::shared_ptr<const AnsiArt>()> portrait = {};
    // The high-resolution skin's clip marks: the rectangle it last drew them in
    // (window pixels), and clearing the playback host's marks.
    std::function<ui::skin::Rect()> clip_area = {};
    std::function<void()> clear_clip_marks = {};
    std::function<bool()> fullscreen = {};
    std::function<void(bool minimise)> leave_fullscreen = {};  // the top row's buttons, full screen left
    std::function<void()> toggle_fullscreen = {};           // Alt+Enter
    std::function<void(int& x, int& y)> screen_to_client = {};  // the wheel's point
    std::function<void()> driver_screen = {};
    std::function<void()> load_module_page = {};  // page 9 with its folder scanned

    // The open modal dialog: whether there is one and whether it is editing
    // a name (whose typed characters it takes through dialog_character, its
    // keys then coming with character 0), its keys and clicks.
    std::function<bool()> dialog_open = {};
    std::function<bool()> dialog_name_field = {};
    std::function<void(uint32_t character)> dialog_character = {};
    std::function<void(uint32_t virtual_key, uint32_t scan, uint32_t character, uint32_t packet)> dialog_key = {};
    std::function<void(int col, int row)> dialog_click = {};
    std::function<void(int col, int row)> dialog_right_click = {};

    RoadEditor editor = {};
    RoadBrowser browser = {};
    RoadSamplePages samples = {};
    GlobalCommandHooks commands = {};
    // Page handlers.
    std::function<void(int rows, int columns)> navigate = {};
    // Palette and song variables pages: a pressed packet or a character; true when used.
    std::function<bool(const KeyPacket&)> page_packet_key = {};
    // Info page keys (without Ctrl; true when used) and the order list's keys: scan, character, ctrl, alt, shift.
    std::function<bool(uint32_t, uint32_t, bool, bool, bool)> info_key = {};
    std::function<void(uint32_t, uint32_t, bool, bool, bool)> orders_key = {};
    std::function<void(int rows)> orders_wheel = {};  // the order list's wheel: the order column moves
    // The page controls that take a press and follow a drag (pixels of the
    // 80-column page); true when used.
    std::function<bool(int x, int y, bool dragging)> control_mouse = {};
    RoadSongPages pages = {};
    RoadShellPages screens = {};
    RoadPatternMouse pattern = {};
};

// Calls f(name, hook) for every hook of `shell` the roads cannot do without
// ("commands.instrument_list", ...), with `shell` const or not; the optional
// ones (the canvas, the window's entry filters, the plain pointer's repaint,
// the clip marks, the demo scene and the portrait) are not among them. The
// one list of them: the roads check it, and test rigs fill it.
template <class Shell, class F>
void for_each_road_hook(Shell& s, F&& f) {
    static_assert(std::is_same_v<std::remove_const_t<Shell>, RoadShell>);
#define VL_ROAD_HOOK(hook) f(#hook, s.hook)
    // The window.
    VL_ROAD_HOOK(key_state); VL_ROAD_HOOK(post_replay); VL_ROAD_HOOK(has_focus); VL_ROAD_HOOK(resend);
    VL_ROAD_HOOK(default_proc); VL_ROAD_HOOK(system_menu); VL_ROAD_HOOK(sys_command); VL_ROAD_HOOK(invalidate);
    VL_ROAD_HOOK(title); VL_ROAD_HOOK(play_requested); VL_ROAD_HOOK(sync_controls); VL_ROAD_HOOK(set_focus);
    VL_ROAD_HOOK(holds_capture); VL_ROAD_HOOK(set_capture); VL_ROAD_HOOK(warp_pointer);
    VL_ROAD_HOOK(release_capture); VL_ROAD_HOOK(update_pointer); VL_ROAD_HOOK(export_running);
    VL_ROAD_HOOK(fullscreen); VL_ROAD_HOOK(leave_fullscreen); VL_ROAD_HOOK(toggle_fullscreen);
    VL_ROAD_HOOK(screen_to_client); VL_ROAD_HOOK(driver_screen); VL_ROAD_HOOK(load_module_page);
    VL_ROAD_HOOK(dialog_open); VL_ROAD_HOOK(dialog_name_field); VL_ROAD_HOOK(dialog_character);
    VL_ROAD_HOOK(dialog_key); VL_ROAD_HOOK(dialog_click); VL_ROAD_HOOK(dialog_right_click);
    // The pattern editor.
    VL_ROAD_HOOK(editor.key_packet); VL_ROAD_HOOK(editor.set_key_held); VL_ROAD_HOOK(editor.info_line);
    VL_ROAD_HOOK(editor.release_shift); VL_ROAD_HOOK(editor.change_density); VL_ROAD_HOOK(editor.scroll_channels);
    VL_ROAD_HOOK(editor.option_value); VL_ROAD_HOOK(editor.hi_res_layout); VL_ROAD_HOOK(editor.header_channel);
    VL_ROAD_HOOK(editor.toggle_channel); VL_ROAD_HOOK(editor.command); VL_ROAD_HOOK(editor.follow_playback);
    VL_ROAD_HOOK(editor.step_pattern); VL_ROAD_HOOK(editor.set);
    // The module and instrument browsers.
    VL_ROAD_HOOK(browser.key_down); VL_ROAD_HOOK(browser.character); VL_ROAD_HOOK(browser.list_key);
    VL_ROAD_HOOK(browser.load_messages_key); VL_ROAD_HOOK(browser.mouse_down); VL_ROAD_HOOK(browser.mouse_drag);
    VL_ROAD_HOOK(browser.mouse_up); VL_ROAD_HOOK(browser.double_click); VL_ROAD_HOOK(browser.focus);
    VL_ROAD_HOOK(browser.wheel); VL_ROAD_HOOK(browser.open_song); VL_ROAD_HOOK(browser.rescan);
    VL_ROAD_HOOK(browser.import_escape); VL_ROAD_HOOK(browser.instrument_key);
    VL_ROAD_HOOK(browser.instrument_import); VL_ROAD_HOOK(browser.instrument_click);
    VL_ROAD_HOOK(browser.instrument_pick); VL_ROAD_HOOK(browser.instrument_wheel);
    // The sample browser.
    VL_ROAD_HOOK(samples.key); VL_ROAD_HOOK(samples.sort); VL_ROAD_HOOK(samples.mouse_down);
    VL_ROAD_HOOK(samples.right_down); VL_ROAD_HOOK(samples.double_click); VL_ROAD_HOOK(samples.drag);
    VL_ROAD_HOOK(samples.mouse_up); VL_ROAD_HOOK(samples.wheel); VL_ROAD_HOOK(samples.list_click); VL_ROAD_HOOK(samples.input);
    // The global commands.
    VL_ROAD_HOOK(commands.toggle_channel); VL_ROAD_HOOK(commands.editor_command); VL_ROAD_HOOK(commands.editor_info);
    VL_ROAD_HOOK(commands.preview); VL_ROAD_HOOK(commands.toggle_order_update); VL_ROAD_HOOK(commands.stop_audio);
    VL_ROAD_HOOK(commands.play); VL_ROAD_HOOK(commands.editor_get); VL_ROAD_HOOK(commands.mouse_toggle);
    VL_ROAD_HOOK(commands.quit); VL_ROAD_HOOK(commands.open_help); VL_ROAD_HOOK(commands.info_page);
    VL_ROAD_HOOK(commands.driver_screen); VL_ROAD_HOOK(commands.load_module_page);
    VL_ROAD_HOOK(commands.save_module_page); VL_ROAD_HOOK(commands.sample_library);
    VL_ROAD_HOOK(commands.refresh_midi_input); VL_ROAD_HOOK(commands.refresh_folders); VL_ROAD_HOOK(commands.new_song);
    VL_ROAD_HOOK(commands.save_song); VL_ROAD_HOOK(commands.instrument_list); VL_ROAD_HOOK(commands.instrument_import);
    // The pages.
    VL_ROAD_HOOK(navigate); VL_ROAD_HOOK(page_packet_key); VL_ROAD_HOOK(info_key); VL_ROAD_HOOK(orders_key);
    VL_ROAD_HOOK(orders_wheel); VL_ROAD_HOOK(control_mouse);
    VL_ROAD_HOOK(pages.message_character); VL_ROAD_HOOK(pages.message_alt_key); VL_ROAD_HOOK(pages.message_key);
    VL_ROAD_HOOK(pages.sample_alt_key); VL_ROAD_HOOK(pages.sample_key); VL_ROAD_HOOK(pages.sample_key_down);
    VL_ROAD_HOOK(pages.sample_key_up); VL_ROAD_HOOK(pages.sample_release); VL_ROAD_HOOK(pages.sample_mouse);
    VL_ROAD_HOOK(pages.sample_list_press); VL_ROAD_HOOK(pages.instrument_packet); VL_ROAD_HOOK(pages.instrument_key);
    VL_ROAD_HOOK(pages.instrument_release); VL_ROAD_HOOK(pages.instrument_mouse); VL_ROAD_HOOK(pages.envelope_escape);
    VL_ROAD_HOOK(pages.envelope_key); VL_ROAD_HOOK(pages.envelope_finish); VL_ROAD_HOOK(pages.message_wheel);
    VL_ROAD_HOOK(pages.midi_key); VL_ROAD_HOOK(pages.midi_click); VL_ROAD_HOOK(pages.master_mouse);
    VL_ROAD_HOOK(pages.master_wheel); VL_ROAD_HOOK(pages.info_press); VL_ROAD_HOOK(pages.info_double_click);
    VL_ROAD_HOOK(pages.info_volume_drag); VL_ROAD_HOOK(pages.info_wheel); VL_ROAD_HOOK(pages.hover);
    VL_ROAD_HOOK(pages.hand_pointer); VL_ROAD_HOOK(pages.follow_current_number);
    VL_ROAD_HOOK(screens.menu_action); VL_ROAD_HOOK(screens.menu_escape); VL_ROAD_HOOK(screens.options_key);
    VL_ROAD_HOOK(screens.options_click); VL_ROAD_HOOK(screens.release_audition_notes); VL_ROAD_HOOK(screens.nfo_place);
    VL_ROAD_HOOK(screens.catalog_key); VL_ROAD_HOOK(screens.catalog_char); VL_ROAD_HOOK(screens.catalog_wheel);
    VL_ROAD_HOOK(screens.catalog_click);
    VL_ROAD_HOOK(pattern.begin); VL_ROAD_HOOK(pattern.click); VL_ROAD_HOOK(pattern.follow);
    VL_ROAD_HOOK(pattern.context_menu); VL_ROAD_HOOK(pattern.paste_menu); VL_ROAD_HOOK(pattern.size_all_pointer);
#undef VL_ROAD_HOOK
}

// The names of the hooks `for_each_road_hook` lists that `shell` leaves empty.
std::vector<std::string> missing_road_hooks(const RoadShell& shell);

// The lock keys' hold-back reads the window's queue (`peek`, the next key
// message waiting) only where the system sends the lock keys' resync pairs:
// under Wine, whose ntdll exports wine_get_version (`ntdll_exports` tells
// whether the loaded ntdll exports a name). Windows sends no such pair, and
// there a press and its release that share one message time come from a
// program sending keys (an on-screen keyboard) and count, so `next_key`
// stays empty.
void attach_lock_key_queue(RoadShell& shell, const std::function<bool(const char* name)>& ntdll_exports,
                           std::function<std::optional<QueuedKey>()> peek);

class InputRoads {
public:
    // Throws std::logic_error naming the first missing hook (`missing_road_hooks`).
    explicit InputRoads(RoadShell shell);

    // Every message of the window: the entry filters in their order, then the
    // keyboard road for keys and characters, the mouse switch-off, and last
    // `window_switch` (the window's own switch; null answers 0). After it the
    // pages follow the editor's current number (`follow_current_number`).
    intptr_t window_message(uint32_t message, uint64_t wparam, int64_t lparam,
                            const std::function<intptr_t()>& window_switch);
    // WM_KEYDOWN .. WM_SYSCHAR through `window_message`.
    intptr_t key_message(uint32_t message, uint64_t wparam, int64_t lparam);
    // Mouse messages 0x200..0x20E through `window_message` to `mouse_road`.
    // Returns false when the message goes to the system's handling.
    bool mouse_message(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result);
    // The mouse arm of the window's switch: mouse messages past the entry filters.
    bool mouse_road(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result);
    // WM_APP+0x14.
    intptr_t replay_message();
    // WM_KILLFOCUS (and WM_DESTROY with `destroy`).
    void focus_lost(bool destroy = false);
    // WM_CAPTURECHANGED (`gaining_self`: the window takes the capture itself).
    intptr_t capture_changed(bool gaining_self);


    // A page-control drag runs: keys are held back, and the window's moves
    // reach the playing song (the sync after input).
    bool drag_active() const { return page_control_drag(shell_.view); }
    // Where every page-control drag ends: a hi-res envelope drag remembers
    // its result, the drag indices are reset, the capture is let go, and the
    // keys held back during it are replayed (the button came up) or dropped.
    // Without a drag the held keys stay held.
    void finish_envelope_mouse(bool replay);
    void end_drag(bool replay) { finish_envelope_mouse(replay); }
    // Back to the instrument list pages (the instrument browser's Enter and Esc).
    void show_instruments() {
        if (shell_.commands.instrument_list) shell_.commands.instrument_list();
    }

    KeyReplay& keys() { return keys_; }
    MouseDrags& drags() { return drags_; }
    KeyboardTranslation& translation() { return translation_; }
    ReplayPointers& pointers() { return pointers_; }
    bool releasing_capture = false;

private:
    // entry_filters.cpp: the filters every message meets, then the rest of the keyboard road.
    intptr_t message_road(uint32_t message, uint64_t wparam, int64_t lparam,
                          const std::function<intptr_t()>& window_switch);
    bool entry_filters(uint32_t message, uint64_t wparam, int64_t lparam, intptr_t& result);
    intptr_t key_road(uint32_t message, uint64_t wparam, int64_t lparam);
    intptr_t key_road_taken(uint32_t message, uint64_t wparam, int64_t lparam);
    // input_roads.cpp: the translated key to the page handlers.
    intptr_t route_key(uint32_t message, uint64_t wparam, int64_t lparam, const KeyPacket& k);
    intptr_t key_down(uint32_t message, uint64_t wparam, int64_t lparam, const KeyPacket& k);
    intptr_t key_up(uint32_t message, uint64_t wparam, const KeyPacket& k);
    void page_key(uint32_t virtual_key, const KeyPacket& k, bool repeat);
    bool page_own_key(uint32_t virtual_key);
    void handled_key();
    void pointer_moved();
    bool wheel(uint64_t wparam, int64_t lparam);
    PageCellContext cells(bool dialog) const;
    bool page_pixels(int x, int y, bool sticky, int& px, int& py) const;
    // A press on the skin's clip marks clears them; true when it did.
    bool clip_click(bool dialog, int x, int y);
    // A press (or with `twice` the second press of a double click) on a list
    // the adaptive layout drew at full length picks the item under it; true
    // when a list took it.
    bool adaptive_list_click(int x, int y, bool twice = false);
    // The instrument pages' press or drag move; true when one of them used it.
    // `twice`: the second press of a double click, for the thumb bars and the envelope only.
    bool instrument_pointer(int x, int y, int col, int row, bool right, bool dragging, bool twice = false);
    // The pointer onto the envelope node the page asks for, once.
    void envelope_warp();
    // The Help page's and NFO viewer's clicks (canvas cells) and the pages'
    // own clicks on page cells; true when one took the click.
    bool help_click(int x, int y);
    bool screen_click(int col, int row);
    // The Sample List's press at window point x, y: its panel, then its list.
    bool sample_press(int x, int y);

    RoadShell shell_;
    KeyReplay keys_;
    ReplayPointers pointers_;
    KeyboardTranslation translation_;
    MouseDrags drags_;
    WheelSteps wheel_;
    SourcePointFn source_point_;
    // Lock-key messages of one time, held back until the queue shows whether
    // the system sent the last two.
    LockKeyPairs lock_pairs_;
};

}  // namespace vl
