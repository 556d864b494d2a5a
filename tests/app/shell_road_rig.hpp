#pragma once
// The input roads over a real pattern editor and screen state with the
// shell's own screens attached (menus, options, keyboard, help and NFO), the
// window being a recorder: what the menus and the road asked of it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/input/input_roads.hpp"
#include "app/input/instrument_attachments.hpp"
#include "app/input/page_attachments.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "pages_test_util.hpp"
#include "road_inert.hpp"
#include "ui/dialogs/editor_dialog.hpp"

namespace shellrig {

namespace ui = vl::ui;

// A client area of the main window and the skin painted into it.
struct Window {
    const char* name;
    int width, height;
    bool hi_res;
};
// The 80 x 50 cells of the plain skin; the window's default size, where the
// adaptive layout is on; a large window; and the same in the hi-res skin.
inline const std::vector<Window> windows = {
    {"plain 640 x 400", 640, 400, false},   {"plain 640 x 408", 640, 408, false},
    {"plain 1920 x 1080", 1920, 1080, false}, {"hi-res 640 x 400", 640, 400, true},
    {"hi-res 640 x 408", 640, 408, true},    {"hi-res 1920 x 1080", 1920, 1080, true},
};

struct ShellRoad {
    pagetest::Rig rig;
    vl::KeyboardConfig config;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    bool startup = false, driver_focus = false, mouse_on = true, modern_keys = false, hi_res = false;
    bool capture = false;
    // Where the program moved the system pointer (client pixels), and whether it could.
    std::vector<std::pair<int, int>> warps;
    bool warp_ok = true;
    std::map<int, int16_t> held;
    vl::MenuMemory menus;
    std::vector<std::string> calls;
    std::unique_ptr<vl::InputRoads> roads;
    std::shared_ptr<const vl::AnsiArt> portrait;  // what the NFO viewer opens
    // The instrument pages' audition and the host's voices.
    vl::AuditionState audition;
    uint32_t audition_channel = 0;
    bool voices = true;
    // The instrument pages' number prompt; empty: every prompt is cancelled.
    std::function<bool(const std::string& prompt, unsigned& value, unsigned minimum, unsigned maximum)> number;
    // The instrument browser the road's Ctrl+F4 and the Instrument Menu open (library or not).
    std::function<void(bool library)> instrument_browser;

    // The document slot the pages work on, as the program's: the module
    // browser replaces the editor in it (null: the rig's own editor).
    std::unique_ptr<vl::PatternEditor>* document = nullptr;

    void log(std::string s) { calls.push_back(std::move(s)); }
    ui::State& view() { return rig.view; }
    vl::PageContext context() {
        if (!document || !*document) return rig.context;
        return {**document, rig.view, rig.canvas, rig.host, rig.memory, rig.status};
    }

    // `extend` fills in more of the road's parts (the song pages, the sample
    // browser, more global commands) before the menus are attached.
    explicit ShellRoad(const std::function<void(vl::RoadShell&)>& extend = {}) : ShellRoad(extend, {}) {}
    // `more` fills in what a test needs beyond the rig's own hooks, just before the roads are built.
    explicit ShellRoad(const std::function<void(ShellRoad&, vl::RoadShell&)>& more) : ShellRoad({}, more) {}
    ShellRoad(const std::function<void(vl::RoadShell&)>& extend,
              const std::function<void(ShellRoad&, vl::RoadShell&)>& more) {
        using vl::RoadShell;
        RoadShell s{rig.view, rig.status, config, viewport, startup, driver_focus, mouse_on, modern_keys, hi_res};
        s.key_state = [this](int vk) {
            auto it = held.find(vk);
            return it == held.end() ? int16_t(0) : it->second;
        };
        s.post_replay = [] { return true; };
        s.has_focus = [] { return true; };
        s.resend = [this](uint32_t m, uint64_t w, int64_t l) { return roads->key_message(m, w, l); };
        s.default_proc = [](uint32_t, uint64_t, int64_t) { return intptr_t(0); };
        s.system_menu = [] {};
        s.sys_command = [this](uint32_t c) { log("syscommand " + std::to_string(c)); };
        s.portrait = [this] { return portrait; };
        s.invalidate = [] {};
        s.title = [] {};
        s.play_requested = [this] { log("play requested"); };
        s.sync_controls = [] {};
        s.set_focus = [] {};
        s.holds_capture = [this] { return capture; };
        s.set_capture = [this] { capture = true; };
        s.release_capture = [this] { capture = false; };
        s.warp_pointer = [this](int x, int y) {
            warps.push_back({x, y});
            return warp_ok;
        };
        s.update_pointer = [] {};
        s.export_running = [] { return false; };
        s.fullscreen = [] { return false; };
        s.leave_fullscreen = [](bool) {};
        s.screen_to_client = [](int&, int&) {};
        s.driver_screen = [this] { log("driver screen"); };
        s.load_module_page = [this] { rig.view.page = ui::page_load_module; };
        s.dialog_open = [] { return false; };
        s.dialog_key = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        s.dialog_click = [](int, int) {};
        vl::PatternEditor& e = rig.editor;
        s.editor.key_packet = [this, &e](uint32_t p, uint32_t c) {
            log("editor key");
            return e.key_packet(p, c);
        };
        s.editor.set_key_held = [](bool) {};
        s.editor.info_line = [&e] { return e.info_line; };
        s.editor.release_shift = [] {};
        s.editor.change_density = [](int) {};
        s.editor.scroll_channels = [](int) {};
        s.editor.option_value = [&e](uint32_t i) { return e.option_value(i); };
        s.editor.hi_res_layout = [] { return false; };
        s.editor.header_channel = [](int, int) { return -1; };
        s.editor.toggle_channel = [](unsigned) { return false; };
        s.editor.command = [&e](const std::string& n) { e.command(n); };
        s.editor.follow_playback = [] {};
        s.commands.toggle_channel = [](unsigned) {};
        s.commands.editor_command = [&e](const std::string& n) { e.command(n); };
        s.commands.editor_info = [] { return std::string(); };
        s.commands.preview = [] {};
        s.commands.stop_audio = [this](bool fade) { log(fade ? "stop fade" : "stop now"); };
        s.commands.quit = [this] { log("quit"); };
        s.commands.editor_get = [&e](uint32_t o, unsigned bits) { return e.get(o, bits); };
        s.navigate = [this](int r, int c) { log("navigate " + std::to_string(r) + " " + std::to_string(c)); };
        rig.host.play = [this](unsigned mode, unsigned order) {
            log("play " + std::to_string(mode) + " " + std::to_string(order));
        };
        // As the program does: the global commands and the song pages before
        // the menus, which run the global commands as they are then.
        if (extend) extend(s);

        vl::MenuCommands m;
        m.load_module_page = [this] { log("load"); };
        m.new_song = [this] { log("new"); };
        m.save = [this](bool ask) { log(ask ? "save as" : "save"); };
        m.render_wav = [this] { log("render wav"); };
        m.online_catalog = [this](ui::Page back) { log("catalog " + std::to_string(back)); };
        m.quit = [this] { log("quit"); };
        m.stop_audio = [this](bool fade) { log(fade ? "stop fade" : "stop now"); };
        m.play_requested = [this] { log("play requested"); };
        m.driver_screen = [this] { log("driver screen"); };
        vl::attach_shell_pages(s, {[this] { return context(); }, menus, m,
                                   [this] {
                                       int rows = 0, width = 0;
                                       if (const vl::AnsiArt* art = rig.view.nfo_document.get()) {
                                           rows = int(art->rows.size());
                                           width = int(art->width);
                                       }
                                       const vl::shell::NfoLayout l = vl::shell::nfo_layout(
                                           viewport, rows, width, rig.view.nfo_fit, rig.view.nfo_zoom);
                                       return vl::NfoPlace{l.cell_width, l.visible_lines, l.largest_top};
                                   },
                                   [this] { log("release notes"); }});
        vl::attach_pattern_mouse(s, {[this] { return context(); },
                                     [this](const std::vector<vl::PopupItem>& items,
                                            std::optional<std::pair<int, int>> at) {
                                         popups.push_back({items, at});
                                         return popup_answer;
                                     },
                                     modern_keys});
        vl::InstrumentPageHooks instrument_hooks;
        instrument_hooks.has_voices = [this] { return voices; };
        // Enter on the list opens the instrument browser, as the program wires it.
        instrument_hooks.import_instrument = [this](bool library) {
            if (instrument_browser) instrument_browser(library);
        };
        instrument_hooks.stop_audio = [this] { log("stop now"); };
        instrument_hooks.number = [this](const std::string& prompt, unsigned& value, unsigned lo, unsigned hi) {
            return number && number(prompt, value, lo, hi);
        };
        // A prompt the page built is answered as a user would: the answer's
        // digits and Enter, or Esc when `number` refuses.
        instrument_hooks.dialog = [this](vl::EditorDialog& d) {
            unsigned value = d.value;
            if (!number || !number(d.prompt, value, d.minimum, d.maximum)) {
                d.key(vl::EditorDialog::esc, 27, false, false, false);
                return d.accepted;
            }
            for (const char digit : std::to_string(value)) {
                // The scan codes of the digit row: 1 is 2, ..., 9 is 10, 0 is 11.
                const uint32_t scan = digit == '0' ? 11u : uint32_t(digit - '0' + 1);
                if (d.open) d.key(scan, uint32_t(digit), false, false, false);
            }
            if (d.open) d.key(vl::EditorDialog::enter, 13, false, false, false);
            return d.accepted;
        };
        vl::attach_instrument_pages(s, {[this] { return context(); }, audition, audition_channel, instrument_hooks});
        // Attached last, after the menus, as the program does.
        if (!s.commands.sample_library) s.commands.sample_library = [this] { log("sample library"); };
        s.commands.instrument_import = [this](bool library) {
            if (instrument_browser) instrument_browser(library);
        };
        if (more) more(*this, s);
        roadtest::fill_inert(s);
        roads = std::make_unique<vl::InputRoads>(std::move(s));
    }
    // The popup menus shown (their items and where) and the choice each gives.
    struct Popup {
        std::vector<vl::PopupItem> items;
        std::optional<std::pair<int, int>> at;
    };
    std::vector<Popup> popups;
    uint32_t popup_answer = 0;

    // The window's size and skin, as the resize step sets them: the viewport,
    // the canvas and the editor's layout.
    void window(const Window& w) {
        hi_res = w.hi_res;
        rig.view.modern = w.hi_res;
        viewport = vl::shell::choose_viewport(w.width, w.height, {w.hi_res, false, true, 0});
        rig.canvas.size(viewport.canvas_width, viewport.canvas_height);
        vl::shell::layout_editor(rig.editor, rig.view, w.hi_res, true, rig.canvas.columns(), rig.canvas.rows());
    }
    // The page painted with what the shell adds, and `dialog` (when given) drawn over it.
    void paint(const std::function<void(ui::Canvas&)>& dialog = {}) {
        vl::shell::paint_page(rig.canvas, rig.view, rig.editor, rig.status, nullptr, hi_res);
        if (dialog) vl::shell::draw_dialog_over_page(rig.canvas, dialog);
    }
    // The canvas cell where `text` is drawn first (by rows, then columns),
    // searched from column `from`; nothing when it is not on the canvas.
    std::optional<std::pair<int, int>> cell_of(const std::string& text, int from = 0) const {
        const ui::Canvas& c = rig.canvas;
        for (int row = 0; row < c.rows(); ++row)
            for (int col = from; col + int(text.size()) <= c.columns(); ++col)
                if (pagetest::cells_text(c, col, row, text.size()) == text) return std::make_pair(col, row);
        return std::nullopt;
    }
    // A mouse message at the window point in the middle of canvas cell (col, row).
    void mouse_at(uint32_t message, int col, int row) {
        int x = 0, y = 0;
        vl::canvas_pixel_centre(viewport, 8 * col + 4, 8 * row + 4, x, y);
        intptr_t result = 0;
        roads->mouse_message(message, message == vl::mouse::wm_lbuttonup ? 0 : 1, vl::mouse::point(x, y), result);
    }

    // A mouse message at the middle of a plain 640 x 400 cell.
    void mouse(uint32_t message, int col, int row, uint64_t keys = 0) {
        intptr_t result = 0;
        roads->mouse_message(message, keys, vl::mouse::point(col * 8 + 4, row * 8 + 4), result);
    }

    // A key press with the keys in `with` held (virtual keys, e.g. vk_shift and vk_lshift).
    void key(uint64_t vk, uint32_t scan, std::initializer_list<int> with = {}, bool extended = false) {
        for (int k : with) held[k] = int16_t(0x8000);
        const int64_t lparam = int64_t(1 | (uint64_t(scan) << 16) | (uint64_t(extended) << 24));
        roads->key_message(vl::keys::wm_keydown, vk, lparam);
        const int64_t up = lparam | (int64_t(3) << 30);
        roads->key_message(vl::keys::wm_keyup, vk, up);
        held.clear();
    }
    // A left click on the middle of a plain 640 x 400 cell.
    void click(int col, int row) {
        intptr_t result = 0;
        roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(col * 8 + 4, row * 8 + 4), result);
        roads->mouse_message(vl::mouse::wm_lbuttonup, 0, vl::mouse::point(col * 8 + 4, row * 8 + 4), result);
    }
    void wheel(int delta, bool ctrl) {
        intptr_t result = 0;
        const uint64_t w = (uint64_t(uint16_t(int16_t(delta))) << 16) | (ctrl ? 0x08u : 0u);
        roads->mouse_message(vl::mouse::wm_mousewheel, w, vl::mouse::point(320, 200), result);
    }
    bool called(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
};

}  // namespace shellrig
