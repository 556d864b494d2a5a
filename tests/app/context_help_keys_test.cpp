// The context help says what each key does on its page: every row names a key
// line of one help context (its key column and description, looked up in the
// generated help, so a reworded or dropped line fails its row), presses the
// key through the input roads on a page that shows that help, and checks what
// the key changed. A second table holds keys that do nothing on their page
// and must not be listed there.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/input/key_packet.hpp"
#include "app/input/page_attachments.hpp"
#include "app/pages/info_page.hpp"
#include "app/pages/navigate.hpp"
#include "app/pages/palette_page.hpp"
#include "app/pages/sample_controls.hpp"
#include "app/pages/variables_page.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "player/song_player.hpp"
#include "help_lines.hpp"
#include "save_key.hpp"
#include "shell_road_rig.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/pages/help_page.hpp"
#include "ui/pages/input_geometry.hpp"

namespace contexthelpkeys {

namespace ui = vl::ui;
using namespace vl::keys;

// The help contexts the rows use (the page each one is shown for).
constexpr uint32_t orders_pan = 0, pattern = 1, samples = 2, global = 3, orders_volume = 4, instruments = 7,
                   info = 9, message = 12;
// Lies outside the context numbers of the help tables, so lines_of and the paragraph test branch
// on it before a table is indexed; the lines of the Windows help come from helplines instead.
constexpr uint32_t windows_help = 100;  // the program's own help, not a context

// A help line as shown: run codes expanded, attribute switches dropped.
std::string shown(const unsigned char* text) {
    // Two codes shape the text: 0xFF is followed by a count and a character, so FF 05 2D gives
    // five dashes, and 0xFE is followed by one attribute byte that is skipped. A code whose
    // operand would be the terminating zero is taken as a plain character, so the loop does not
    // step past the end.
    std::string line;
    for (const unsigned char* p = text; *p != 0; ++p) {
        if (*p == 0xFF && p[1] != 0 && p[2] != 0) {
            line.append(p[1], char(p[2]));
            // Skips the count and the character; the loop's own step then passes the 0xFF itself.
            p += 2;
        } else if (*p == 0xFE && p[1] != 0) {
            ++p;
        } else {
            line += char(*p);
        }
    }
    return line;
}

// One entry of a help text. Paragraphs use it too, with an empty key. The section is kept because
// a heading can name the looks in which the lines below it hold.
struct Line {
    std::string key, does;
    std::string section;  // the heading above the line
};

// The key lines of a context: key column, at least two blanks, description.
std::vector<Line> key_lines(uint32_t context) {
    // Reads the help by its columns: text at column 3 is a heading that holds for the lines below
    // it until the next one, and text at column 5 is a key line. Lines at other columns are passed
    // over.
    std::vector<Line> out;
    std::string section;
    for (uint32_t i = 0; i < ui::original_help_lengths.at(context); ++i) {
        const ui::HelpLine& h = ui::original_help_contexts.at(context)[i];
        if (h.column == 3) section = shown(h.text);
        if (h.column != 5) continue;
        const std::string line = shown(h.text);
        // Two blanks in a row end the key column, so a key such as "Ctrl-Grey +,-" with its single
        // blank stays whole. A line without such a gap, or one that starts with it, has no key and
        // is left out.
        const std::size_t gap = line.find("  ");
        if (gap == std::string::npos || gap == 0) continue;
        const std::size_t does = line.find_first_not_of(' ', gap);
        // Blanks at the end of the description are kept, which is why the row for "Insert next
        // pattern " carries one too: the lookup compares the full text.
        out.push_back({line.substr(0, gap), does == std::string::npos ? "" : line.substr(does), section});
    }
    return out;
}

// The paragraphs of a context: each run of text lines at column 7, joined by
// blanks, under the heading above it. A line at column 7 that heads a list
// at column 9 (the effect summaries) names that list and is not a paragraph.
std::vector<Line> paragraphs(uint32_t context) {
    std::vector<Line> out;
    std::string section;
    // True while the line before belongs to the paragraph being collected, so the next text line
    // is appended to it. An empty line, a heading or the head of a list clears it, and the text
    // after that starts a new entry.
    bool in_paragraph = false;
    const ui::HelpLine* lines = ui::original_help_contexts.at(context);
    const uint32_t count = ui::original_help_lengths.at(context);
    for (uint32_t i = 0; i < count; ++i) {
        const ui::HelpLine& h = lines[i];
        if (h.column == 3) section = shown(h.text);
        // Looks one line ahead, since the role of a line at column 7 shows in what follows it; the
        // count check keeps the last line from reading past the table.
        const bool heads_list = i + 1 < count && lines[i + 1].column == 9;
        const bool text = h.column == 7 && !heads_list && !shown(h.text).empty();
        if (text && in_paragraph)
            out.back().does += " " + shown(h.text);
        else if (text)
            out.push_back({"", shown(h.text), section});
        in_paragraph = text;
    }
    return out;
}

// The lines of a context, or of the Windows help.
std::vector<Line> lines_of(uint32_t context) {
    if (context != windows_help) return key_lines(context);
    std::vector<Line> out;
    // The lines are copied field by field into this file's Line, so the lookup treats the Windows
    // help and the contexts alike.
    for (const helplines::Line& l : helplines::windows_help_lines()) out.push_back({l.key, l.does, l.section});
    return out;
}

// The line of a context with this key column and description.
std::optional<Line> listed(uint32_t context, const std::string& key, const std::string& does) {
    // Key and description must both match exactly. The key alone would not do, as one context can
    // list a key more than once: the instrument help has several lines each for Enter and for Tab.
    for (const Line& l : lines_of(context))
        if (l.key == key && l.does == does) return l;
    return std::nullopt;
}

// Each modifier is held under its general and its left-hand key code, so a question for either
// finds it down. The lists are namespace objects, so the arrays behind them live for the whole
// run.
const std::initializer_list<int> ctrl = {vk_control, vk_lcontrol};
const std::initializer_list<int> shift = {vk_shift, vk_lshift};
const std::initializer_list<int> alt = {vk_menu, vk_lmenu};
const std::initializer_list<int> ctrl_shift = {vk_control, vk_lcontrol, vk_shift, vk_lshift};
const std::initializer_list<int> alt_shift = {vk_menu, vk_lmenu, vk_shift, vk_lshift};

// Virtual keys and scan codes of the keys pressed below.
constexpr int vk_back = 0x08, vk_tab = 0x09, vk_space = 0x20, vk_scroll = 0x91, vk_add = 0x6B, vk_subtract = 0x6D,
              vk_multiply = 0x6A, vk_divide = 0x6F, vk_numpad5 = 0x65, vk_numpad6 = 0x66, vk_oem_1 = 0xBA,
              vk_oem_2 = 0xBF, vk_oem_4 = 0xDB, vk_oem_6 = 0xDD, vk_oem_3 = 0xC0, vk_oem_5 = 0xDC, vk_oem_7 = 0xDE, vk_oem_comma = 0xBC,
              vk_oem_period = 0xBE, vk_oem_minus = 0xBD;
constexpr uint32_t sc_esc = 0x01, sc_back = 0x0E, sc_tab = 0x0F, sc_enter = 0x1C, sc_space = 0x39, sc_f1 = 0x3B,
                   sc_f2 = 0x3C, sc_f3 = 0x3D, sc_f4 = 0x3E, sc_f5 = 0x3F, sc_f6 = 0x40, sc_f7 = 0x41, sc_f8 = 0x42,
                   sc_f9 = 0x43, sc_f10 = 0x44, sc_f11 = 0x57, sc_f12 = 0x58, sc_up = 0x48, sc_down = 0x50,
                   sc_left = 0x4B, sc_right = 0x4D, sc_home = 0x47, sc_end = 0x4F, sc_pgup = 0x49, sc_pgdn = 0x51,
                   sc_ins = 0x52, sc_del = 0x53, sc_pad_plus = 0x4E, sc_pad_minus = 0x4A, sc_pad_star = 0x37,
                   sc_slash = 0x35, sc_backslash = 0x2B, sc_grave = 0x29, sc_comma = 0x33, sc_period = 0x34,
                   sc_semicolon = 0x27, sc_quote = 0x28, sc_scroll = 0x46,
                   sc_bracket_left = 0x1A, sc_bracket_right = 0x1B;
constexpr uint64_t vk_f1 = 0x70, vk_f2 = 0x71, vk_f3 = 0x72, vk_f4 = 0x73, vk_f5 = 0x74, vk_f6 = 0x75, vk_f7 = 0x76,
                   vk_f8 = 0x77, vk_f9 = 0x78, vk_f10 = 0x79, vk_f11 = 0x7A, vk_f12 = 0x7B;

// Scan code of a letter key.
uint32_t scan_of(char letter) {
    // Both tables follow the rows of the keyboard, so a letter's place in the string is the index
    // of its scan code: Q is at 0 and gives 0x10, Z is at 19 and gives 0x2C. The letter must be a
    // capital from A to Z; another character is not found and has no scan code here.
    static const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    static const uint32_t scans[26] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                       0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    return scans[letters.find(letter)];
}

// How the window shows the pages: the skin and the adaptive layout, in a
// window of the default size (640 x 408 client pixels, which turns the
// adaptive layout's larger canvas on). The program starts plain and adaptive.
struct Look {
    bool hi_res = false;   // the high-resolution skin
    bool adaptive = true;  // the adaptive layout (system menu: "Adaptive layout (all pages)")
};
constexpr int window_width = 640, window_height = 408;
// The four combinations of skin and layout, which check_in_every_look goes through for each line.
const Look looks[] = {{false, true}, {false, false}, {true, true}, {true, false}};

std::string look_name(Look l) {
    return std::string(l.hi_res ? "Hi-Res" : "plain") + " look, adaptive layout " + (l.adaptive ? "on" : "off");
}

// Whether a help text promises what it says in `look`: a text that names
// looks ("(Hi-Res look)", "(plain look)", "(Adaptive layout)", "(Adaptive
// layout off)") promises it in those only.
bool promised_in(const std::string& text, Look look) {
    // A text without these words holds in each look. "Adaptive layout off" is looked for before
    // the shorter "Adaptive layout", which it contains; the other way round, a line for the layout
    // switched off would be taken as one for it switched on.
    const auto names = [&text](const char* words) { return text.find(words) != std::string::npos; };
    if (names("Hi-Res look") && !look.hi_res) return false;
    if (names("plain look") && look.hi_res) return false;
    if (names("Adaptive layout off")) return !look.adaptive;
    if (names("Adaptive layout")) return look.adaptive;
    return true;
}

// A pattern cell with a note of instrument 1 and nothing else.
std::array<uint8_t, 5> note(uint8_t n) { return {n, 1, 255, 0, 0}; }

// The input roads over a real pattern editor with the song pages, the Info
// page, the list navigation and the global commands the program attaches;
// commands that reach the window or the devices are recorded.
struct Rig {
    // The members above t are used by the hooks that t's wiring sets up, so they are declared
    // before it: they are constructed first and destroyed after it.
    vl::MidiConfiguration midi{};
    vl::Preferences preferences;
    std::vector<std::string> prompts;
    unsigned answer = 0;  // the number prompts' answer; 0 declines
    std::vector<unsigned> dialogs;  // the editor's dialogs asked for
    bool order_update_off = false;
    bool volume_view = false;  // the order list shows the channel volumes
    // The wiring works on the rig's own editor, canvas and context. Calls that would open a page
    // of files, play through a device or quit go to the log instead, which rows read back through
    // called and actions.
    shellrig::ShellRoad t{[this](shellrig::ShellRoad& r, vl::RoadShell& s) {
        vl::PatternEditor& e = r.rig.editor;
        // The canvas as last drawn maps the pointer back to the page, and the
        // pattern editor takes the pointer's layout commands, as in the program.
        s.canvas = &r.rig.canvas;
        s.editor.change_density = [&e](int n) { e.change_density(n); };
        s.editor.scroll_channels = [&e](int n) { e.scroll_channels(n); };
        s.editor.hi_res_layout = [&e] { return e.hi_res; };
        s.editor.header_channel = [&e](int col, int row) {
            // The editor's answer of 64 or more means that no channel's header lies there; the
            // hook turns it into -1.
            const unsigned c = e.header_channel(unsigned(col), unsigned(row));
            return c < 64 ? int(c) : -1;
        };
        // Returns the state after the change, read from bit 7 of the channel's panning byte: true
        // means that the channel is now muted.
        s.editor.toggle_channel = [&e](unsigned c) {
            e.toggle_channel(c);
            return (e.song->header[64 + c] & 0x80) != 0;
        };
        s.editor.set_key_held = [&e](bool held) { e.key_held = held; };
        s.editor.release_shift = [&e] { e.release_shift(); };
        // The hooks copy the rig's context when they are called, not when they are attached, so
        // they work with the state of that moment.
        s.navigate = [&r](int rows, int columns) {
            vl::PageContext c = r.rig.context;
            vl::navigate(c, rows, columns);
        };
        s.info_key = [&r](uint32_t scan, uint32_t ch, bool c, bool a, bool sh) {
            vl::PageContext context = r.rig.context;
            return vl::info_key(context, scan, ch, c, a, sh);
        };
        vl::GlobalCommandHooks& g = s.commands;
        g.toggle_channel = [&e](unsigned channel) { e.toggle_channel(channel); };
        g.editor_command = [&e](const std::string& name) { e.command(name); };
        g.editor_info = [&e] { return e.info_line; };
        g.editor_get = [&e](uint32_t offset, unsigned bits) { return e.get(offset, bits); };
        g.play = [&r](bool song, uint32_t order) {
            r.log(std::string(song ? "play song " : "play pattern ") + std::to_string(order));
        };
        g.stop_audio = [&r](bool fade) { r.log(fade ? "stop fade" : "stop now"); };
        // Flips the flag and returns the new value, true for updates switched off. The Alt-F11 row
        // checks both this flag and the status line that goes with it.
        g.toggle_order_update = [this] { return order_update_off = !order_update_off; };
        g.mouse_toggle = [&r] { r.mouse_on = !r.mouse_on; };
        g.open_help = [&r] { ui::open_help(r.view()); };
        g.info_page = [&r] {
            vl::PageContext c = r.rig.context;
            vl::info_page(c);
        };
        g.driver_screen = [&r] { r.log("driver screen"); };
        g.load_module_page = [&r] { r.log("load page"); };
        g.save_module_page = [&r] { r.log("save page"); };
        g.sample_library = [&r] { r.log("sample library"); };
        g.refresh_midi_input = [&r] { r.log("midi input"); };
        g.new_song = [&r] { r.log("new song"); };
        g.save_song = [&r] { r.log("save song"); };
        g.quit = [&r] { r.log("quit"); };
        s.browser.open_song = [&r] { r.log("open dialog"); };
        // Two pages take their keys as packets through this one hook, so the page shown picks the
        // handler: the palette page has its own, and otherwise the variables page gets the key.
        s.page_packet_key = [this, &r](const vl::KeyPacket& k) {
            vl::PageContext c = r.rig.context;
            if (r.view().page == ui::page_palette) return vl::palette_page_key(c, k.packet, k.character);
            return vl::variables_page_key(c, preferences, k.packet, k.character);
        };
        s.control_mouse = [this, &r](int x, int y, bool dragging) {
            vl::PageContext c = r.rig.context;
            return vl::page_control_mouse(c, preferences, x, y, dragging);
        };
        // The sample commands ask for numbers through the same scripted prompt as the pages; the
        // two range values that come with a question are not looked at here.
        vl::SampleCommandHooks commands;
        commands.number = [this](const std::string& text, unsigned& value, unsigned, unsigned) {
            return prompt(text, value);
        };
        commands.stop_audio = [&r] { r.log("stop now"); };
        commands.export_sample = [&r](unsigned format) { r.log("export " + std::to_string(format)); };
        vl::attach_song_pages(s, {[&r] { return r.rig.context; }, midi, {}, commands});
    }};

    Rig() {
        // The player is silent by default: nothing plays and no voice sounds. A row that needs
        // another state replaces these functions, as the F5 row does for voices_sounding.
        vl::PageHost& h = t.rig.host;
        h.playing = [] { return false; };
        h.voices_sounding = [] { return false; };
        h.set_next_order = [this](unsigned order) {
            t.log("next order " + std::to_string(order));
            return true;
        };
        h.step_order = [this](bool back) {
            t.log(back ? "order back" : "order on");
            return true;
        };
        h.toggle_reverse_stereo = [this] { t.log("reverse stereo"); };
        h.toggle_sample_solo = [this](unsigned slot) {
            t.log("solo sample " + std::to_string(slot));
            return true;
        };
        h.open_sample_browser = [this] { t.log("sample browser"); };
        h.preview_sample = [this](unsigned slot, unsigned note, unsigned channel) {
            t.log("sample " + std::to_string(slot) + " note " + std::to_string(note) + " channel " +
                  std::to_string(channel));
        };
        t.number = [this](const std::string& text, unsigned& value, unsigned, unsigned) { return prompt(text, value); };
        // Notes the dialog's number and answers true, so the editor goes on as after a confirmed
        // dialog. The Alt-J row relies on this: the amplification is carried out without a dialog
        // being shown.
        editor().dialog_handler = [this](unsigned number) {
            dialogs.push_back(number);
            return true;
        };
    }

    // The window shown in `look`: what every paint does before it draws, the
    // viewport, the canvas size and the pattern editor's layout for the page.
    std::optional<Look> look;  // none: the plain 640 x 400 screen
    void show(Look l) {
        look = l;
        paint();
    }
    void paint() {
        // Without a look the rig keeps its plain starting screen and painting does nothing, so a
        // rig can be used before show is called.
        if (!look) return;
        // The order matters: the canvas size comes from the viewport, and the editor's layout from
        // the columns and rows of the canvas after it was sized.
        t.viewport = vl::shell::choose_viewport(window_width, window_height, {look->hi_res, false, look->adaptive, 0});
        t.hi_res = look->hi_res;
        view().modern = look->hi_res;
        ui::Canvas& canvas = t.rig.canvas;
        canvas.size(t.viewport.canvas_width, t.viewport.canvas_height);
        vl::shell::layout_editor(editor(), view(), look->hi_res, look->adaptive, canvas.columns(), canvas.rows());
    }
    // The paint with the canvas drawn, as the window shows it.
    void render() {
        // Painting lays the page out, and the canvas is then drawn from it. Helpers that read
        // text, attributes or control positions from the canvas render first, as key and show call
        // paint alone.
        paint();
        t.rig.canvas.render(view(), editor(), editor().song.get());
    }

    // The sample and instrument pages' number prompts: `answer`, or declined.
    bool prompt(const std::string& text, unsigned& value) {
        // The question is noted before it is answered, so a row can check its text even when the
        // prompt is declined. As 0 means declined, a row cannot answer with the number 0.
        prompts.push_back(text);
        if (answer == 0) return false;
        value = answer;
        return true;
    }
    ui::State& view() { return t.view(); }
    vl::PatternEditor& editor() { return t.rig.editor; }
    vl::VlSong& song() { return *editor().song; }
    // A key pressed on the page as last painted; the window paints after it.
    void key(uint64_t vk, uint32_t scan, std::initializer_list<int> with = {}, bool extended = false) {
        // Painted on both sides of the key: before it, so that the road sees the layout of a page
        // the row has just set, and after it, so that a page change made by the key is laid out.
        paint();
        t.key(vk, scan, with, extended);
        paint();
    }
    // The virtual key of a letter is the character code of its capital, so rows pass capitals;
    // Shift goes into the list of held keys.
    void letter(char c, std::initializer_list<int> with = {}) { key(uint64_t(c), scan_of(c), with); }
    // A cursor-block key (Windows marks it extended).
    void block(int vk, uint32_t scan, std::initializer_list<int> with = {}) { key(uint64_t(vk), scan, with, true); }
    bool called(const std::string& s) const { return t.called(s); }
    // What the editor asked the player to play.
    std::vector<std::string> plays() {
        // Turns each request into text such as "pattern 0 from row 12" or "order 0 from row 6", so
        // a row compares the whole sequence at once.
        std::vector<std::string> out;
        for (const auto& p : editor().play_requests)
            out.push_back((p.pattern ? "pattern " : "order ") + std::to_string(p.index) + " from row " +
                          std::to_string(p.row));
        return out;
    }
    // What the keys asked of the window and the devices, without the road's
    // own requests after every key.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        // A row that compares this list, where called looks for a single entry, also shows that
        // its key asked for nothing more.
        for (const std::string& c : t.calls)
            if (c != "play requested" && c != "editor key") out.push_back(c);
        return out;
    }

    // The pattern page with the cursor at (row, channel, column).
    void on_pattern(int row = 0, int channel = 0, int column = 0) {
        // Sets page and cursor directly and not through keys, so a row starts from a known cell
        // whatever came before it. The marked block, the clipboard and the remembered values stay
        // as they are.
        view().page = ui::page_pattern;
        editor().row = row;
        editor().channel = channel;
        editor().column = column;
    }
    std::array<uint8_t, 5> cell(unsigned row, unsigned channel) { return editor().cell(row, channel); }
    // Reads one of the editor's variables by its byte offset, 16 bits wide unless told otherwise.
    // The rows use a few offsets again and again: 262 follows the current order, 266 the current
    // pattern, 284 the cursor step and 2509 the current instrument.
    unsigned var(uint32_t offset, unsigned bits = 16) { return editor().get(offset, bits); }
    // Bit 7 of the panning byte is the mute flag; the lower bits keep the panning, so muting does
    // not lose it.
    bool muted(unsigned channel) { return (song().header[64 + channel] & 0x80) != 0; }
    // Channels 10..63 muted: channel 9 becomes the song's last channel.
    void ten_channels() {
        // Setting the flag with OR leaves each channel's panning as it was.
        for (unsigned c = 10; c < 64; ++c) song().header[64 + c] |= 0x80;
    }
    // A block of the pattern marked as the editor keeps it: left, top, right, bottom.
    std::array<unsigned, 4> block_bounds() { return {var(352), var(354), var(356), var(358)}; }
    // Cells of channel 0 by row, its rows top..bottom marked as the block,
    // and the pattern page with the cursor on row 0.
    void on_block(std::initializer_list<std::pair<unsigned, std::array<uint8_t, 5>>> cells, unsigned top,
                  unsigned bottom) {
        for (const auto& [row, c] : cells) put(row, 0, c);
        // mark takes the row before the channel at both corners, while block_bounds gives the
        // channel first: left, top, right, bottom.
        editor().mark(top, 0, bottom, 0);
        on_pattern();
    }
    // The wheel turned towards the user by `notches` over the cell (col, row).
    void wheel_down(int col, int row, int notches) { wheel_down_at(page_cell(col, row), notches); }
    void wheel_down_at(int64_t point, int notches) {
        intptr_t result = 0;
        // The wheel distance sits in the upper word of the message as a signed value, 120 a notch
        // and negative towards the user. Two notches give -240, or 0xFF10; going through the
        // unsigned 16-bit type keeps the sign from spreading into the bits above.
        t.roads->mouse_message(vl::mouse::wm_mousewheel, uint64_t(uint16_t(int16_t(-120 * notches))) << 16, point,
                               result);
    }

    // The window point over canvas pixel (x, y): the middle of the window
    // pixels that show it.
    int64_t canvas_point(int x, int y) const {
        const ui::Viewport& v = t.viewport;
        // Canvas pixel p covers shown / canvas window pixels, and its middle is at (2p + 1) *
        // shown / (2 * canvas). With a canvas of 1280 in 640 window pixels, pixel 10 gives 21 *
        // 640 / 2560 = 8 + 0.2 halves down to 5 as a whole number. The product is taken in 64
        // bits.
        const auto middle = [](int at, int pixel, int shown, int canvas) {
            return at + int((int64_t(2 * pixel + 1) * shown) / (2 * int64_t(canvas)));
        };
        return vl::mouse::point(middle(v.left, x, v.width, v.canvas_width), middle(v.top, y, v.height, v.canvas_height));
    }
    // The window point over pixel (x, y) of the page as the 80 x 50 screen
    // lays it out, wherever the adaptive layout drew it; the canvas is that
    // of the paint after the last input.
    int64_t page_point(int x, int y) {
        // destination_point answers for the last drawing, so the page is rendered first. It moves
        // x and y in place to where the layout put that pixel.
        render();
        t.rig.canvas.destination_point(x, y);
        return canvas_point(x, y);
    }
    // The middle of the canvas cell (col, row) (the pages the adaptive
    // layout leaves in place, such as the pattern page).
    int64_t cell_point(int col, int row) {
        // The added 4 aims at the middle of an 8 pixel cell, which keeps the point away from the
        // neighbouring cells when window and canvas pixels do not match one to one.
        render();
        return canvas_point(col * 8 + 4, row * 8 + 4);
    }
    int64_t page_cell(int col, int row) { return page_point(col * 8 + 4, row * 8 + 4); }
    // The window point whose pixel the window maps onto canvas column x
    // exactly, on the middle of the window pixels that show canvas row y;
    // none where no window pixel starts in that column (in the Hi-Res look a
    // window pixel covers more than one canvas pixel).
    std::optional<int64_t> exact_point(int x, int y) const {
        const ui::Viewport& v = t.viewport;
        // Rounds up to the first window pixel that can show column x, and the next line maps it
        // back. With 640 window pixels for 1280 columns, x = 4 gives 2, which maps to 4; x = 3
        // gives 2 as well, so no window pixel starts at column 3.
        const int64_t at = (int64_t(x) * v.width + v.canvas_width - 1) / v.canvas_width;
        if (at * v.canvas_width / v.width != x) return std::nullopt;
        const int64_t middle = canvas_point(x, y);
        return vl::mouse::point(v.left + int(at), vl::mouse::y_of(middle));
    }
    // The window point over pixel x of the page's 80 x 50 drawing, drawn
    // `shift` canvas pixels to the right, on canvas row pixel y: exactly over
    // it, or over the nearest pixel to its right that a window pixel shows
    // (x moves there), so that a value read from x is the one the user gets.
    int64_t shifted_point(int& x, int y, int shift) {
        // Tries x and the three pixels to its right. x is a reference, so the caller gets the
        // pixel that is really under the pointer and must work out its expected value after this
        // call, not before.
        render();
        for (int tries = 0; tries < 4; ++tries, ++x)
            if (const std::optional<int64_t> at = exact_point(x + shift, y)) return *at;
        // Records a failure but still returns a point, so the row runs on and its other checks are
        // reported too.
        ADD_FAILURE() << "no window pixel shows page pixel " << x;
        return canvas_point(x + shift, y);
    }
    // The same where the adaptive layout placed the page's pixel x.
    int64_t exact_page_point(int& x, int y) {
        render();
        int cx = x, cy = y;
        t.rig.canvas.destination_point(cx, cy);
        // The distance by which the layout moved this pixel is measured once and then kept while
        // shifted_point looks for a pixel the window shows. x comes back as a pixel of the page
        // and not of the canvas.
        const int shift = cx - x;
        int at = x;
        const int64_t point = shifted_point(at, cy, shift);
        x = at;
        return point;
    }
    // Where the page drew `text` on row `row`: its first column, -1 if not there.
    int drawn_column(int row, const std::string& text) {
        // One character of the row stands for one cell, so the position in the string is the
        // column.
        const std::size_t at = screen_row(row).find(text);
        return at == std::string::npos ? -1 : int(at);
    }
    // The first cell (col, row) where the page drew `text`; (-1, -1) if nowhere.
    std::pair<int, int> drawn_cell(const std::string& text) {
        for (int row = 0; row < t.rig.canvas.rows(); ++row)
            if (const int col = drawn_column(row, text); col >= 0) return {col, row};
        return {-1, -1};
    }
    // How far right of its 80 x 50 column `col` the look drew `text` on row
    // `row`, in canvas pixels (the panel it labels moved with it).
    int drawn_shift(int row, const std::string& text, int col) {
        const int at = drawn_column(row, text);
        // For a label that is not drawn a failure is recorded and a shift of 0 returned, so the
        // row goes on as if the panel had not moved. Otherwise each column of distance counts as 8
        // pixels.
        EXPECT_GE(at, 0) << "\"" << text << "\" is not drawn on row " << row << ": " << screen_row(row);
        return at < 0 ? 0 : 8 * (at - col);
    }
    // The window point over the list of `kind` as the adaptive layout drew it
    // (on its first item shown), else over the 80 x 50 page's cell (col, row).
    int64_t list_cell(int kind, int col, int row) {
        // The lists are known once the page is drawn, so this renders first. A list of the wanted
        // kind gives the middle of its first cell; without one, the place on the 80 x 50 page is
        // taken.
        render();
        for (const ui::AdaptiveList& l : t.rig.canvas.lists)
            if (l.kind == kind) return canvas_point(8 * l.col + 4, 8 * l.row + 4);
        return page_cell(col, row);
    }
    void mouse(uint32_t message, int64_t point, uint64_t keys = 0) {
        intptr_t result = 0;
        t.roads->mouse_message(message, keys, point, result);
    }
    // A left click, with Shift held when `shift` (the key, and the mouse message's bit).
    void click(int64_t point, bool shift = false) {
        // Shift has to show in two places: in the key state that the rig answers from, and as the
        // value 4 in the message's key flags, beside 1 for the left button. The held keys are
        // cleared after the click, so they do not reach the next input.
        if (shift) t.held[vk_shift] = int16_t(0x8000);
        mouse(vl::mouse::wm_lbuttondown, point, shift ? 1 | 4 : 1);
        mouse(vl::mouse::wm_lbuttonup, point);
        t.held.clear();
    }
    // Writes cells through the editor (note, instrument, volume, command, parameter).
    void put(unsigned row, unsigned channel, std::array<uint8_t, 5> c) {
        // Goes through the editor's own cell writing, so each call also counts as a change in the
        // undo list, which the paragraph on undo relies on.
        editor().write_cells({{row, channel, {c[0], c[1], c[2], c[3], c[4]}}});
    }

    // A text row of the page as drawn.
    std::string screen_row(int row) {
        render();
        const ui::Canvas& c = t.rig.canvas;
        return pagetest::cells_text(c, 0, row, std::size_t(c.columns()));
    }
    // The pattern page as drawn: the column of the first row's number (right
    // of the track views, which the 80 x 50 layout shows left of the pattern)
    // and that number, the first pattern row shown.
    std::pair<int, int> first_row_number() {
        // Text row 15 is the first pattern row. Its number is found as the first digit on the
        // line, so nothing drawn left of it may hold a digit. A line with no digit, or with too
        // little room for three, gives -1 twice.
        const std::string line = screen_row(15);
        const std::size_t at = line.find_first_of("0123456789");
        if (at == std::string::npos || at + 3 > line.size()) return {-1, -1};
        return {int(at), std::atoi(line.substr(at, 3).c_str())};
    }
    int first_row_shown() { return first_row_number().second; }
    // The columns the track views take left of the pattern as drawn.
    int track_columns() { return first_row_number().first - 1; }
};

// One help line and its proof. Context, key and description must be the help's own text. run gets
// a fresh rig in the look under test and reports through the test macros, so an ASSERT in it
// leaves just that row.
struct Row {
    uint32_t context;
    std::string key, does;
    std::function<void(Rig&)> run;  // presses the key and checks its effect
};

// The live speed keys: the song's speed (header byte 50) and the playing
// speed change by one, the status line says so; likewise the global volume,
// which only the playback takes (the song's keeps its header value).
void speed_keys(Rig& r) {
    // The song's header and the editor's playing speed start at the same 6. One press down gives
    // 5, and two up give 6 and 7.
    r.song().header[50] = 6;
    r.editor().speed = 6;
    r.key(vk_oem_4, sc_bracket_left, shift);  // {
    EXPECT_EQ(r.t.rig.status, "Speed set to 5");
    EXPECT_EQ(r.song().header[50], 5);
    r.key(vk_oem_6, sc_bracket_right, shift);  // }
    r.key(vk_oem_6, sc_bracket_right, shift);
    EXPECT_EQ(r.t.rig.status, "Speed set to 7");
    EXPECT_EQ(r.song().header[50], 7);
    // Each of the three presses sends one control to the player; kind 1 carries the speed here,
    // and kind 0 the global volume in volume_keys.
    ASSERT_EQ(r.editor().playback_controls.size(), 3u);
    EXPECT_EQ(r.editor().playback_controls.back().kind, 1);
    EXPECT_EQ(r.editor().playback_controls.back().value, 7u);
}
void volume_keys(Rig& r) {
    // Header and playing volume start equal at 100, so the last check can tell them apart: the
    // playing volume goes 99, 100, 101 while the header still holds 100.
    r.song().header[48] = 100;
    r.editor().global_volume = 100;
    r.key(vk_oem_4, sc_bracket_left);  // [
    EXPECT_EQ(r.t.rig.status, "Global volume set to 99");
    r.key(vk_oem_6, sc_bracket_right);  // ]
    r.key(vk_oem_6, sc_bracket_right);
    EXPECT_EQ(r.t.rig.status, "Global volume set to 101");
    ASSERT_EQ(r.editor().playback_controls.size(), 3u);
    EXPECT_EQ(r.editor().playback_controls.back().kind, 0);
    EXPECT_EQ(r.editor().playback_controls.back().value, 101u);
    EXPECT_EQ(r.song().header[48], 100);
}

// The order list with the focus on `focus` (10 the orders, 11 + c channel c).
void on_orders(Rig& r, uint32_t focus, bool volumes = false) {
    r.view().page = ui::page_orders;
    // volume_view lets a row written for the panning view run again beside the channel volumes
    // without being changed; order_rows sets it for the lines that both views share.
    r.view().order_list_variant = volumes || r.volume_view;
    r.view().orders.focus = focus;
}

// The window point over channel 2's bar (the left column's, drawn on row 16
// at pixels 248..319 of the 80 x 50 page, value x - 252) at page pixel x, on
// row `row`, wherever the look drew the channel panel; x moves to the pixel
// the window can point at.
int64_t bar_point(Rig& r, int& x, int row = 16) {
    // The shift is measured on the label "Channel 02" of row 16 even when the pointer goes to
    // another row, because the panel moves as a whole. 8 * row + 4 is the middle of the text row.
    return r.shifted_point(x, 8 * row + 4, r.drawn_shift(16, "Channel 02", 20));
}
// Pixel 252 stands for 0, so 276 reads as 24, 292 as 40 and 308 as 56.
unsigned bar_value(int x) { return unsigned(x - 252); }

// ---- the pattern page ------------------------------------------------------

std::vector<Row> pattern_rows() {
    // The rows repeat the help's words exactly, blanks included, since check_rows looks them up.
    // The line for the note off key stands in two rows, because the same key also acts in the
    // volume column.
    return {
        {pattern, "Grey +,-", "Next or previous pattern",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_add, sc_pad_plus);
             // Offset 266 holds the pattern being edited: one step on from 0 gives 1, and one back
             // gives 0 again.
             EXPECT_EQ(r.var(266), 1u);
             r.key(vk_subtract, sc_pad_minus);
             EXPECT_EQ(r.var(266), 0u);
         }},
        {pattern, "Shift-Grey +,-", "Next or previous 4 patterns",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_add, sc_pad_plus, shift);
             EXPECT_EQ(r.var(266), 4u);
             r.key(vk_subtract, sc_pad_minus, shift);
             EXPECT_EQ(r.var(266), 0u);
         }},
        {pattern, "Ctrl-Grey +,-", "Pattern of the next or previous order",
         [](Rig& r) {
             // Orders 0 and 1 name the patterns 3 and 7, which differ from their own numbers, so
             // the checks tell a step through the orders from one through the patterns: Ctrl with
             // the plus goes to order 1 and with it to pattern 7.
             r.editor().set_order(0, 3);
             r.editor().set_order(1, 7);
             r.on_pattern();
             r.key(vk_add, sc_pad_plus, ctrl);
             EXPECT_EQ(r.var(262), 1u);
             EXPECT_EQ(r.var(266), 7u);
             r.key(vk_subtract, sc_pad_minus, ctrl);
             EXPECT_EQ(r.var(266), 3u);
         }},
        {pattern, "Spacebar", "Repeat last note; Comma picks its fields",
         [](Rig& r) {
             // Instrument 3 is made the current one; then a volume, an effect and a note are typed
             // into separate fields of row 0. The editor has to remember each by itself, so that
             // Space on the empty row 5 puts note 64, instrument 3 and volume 20 together.
             r.editor().set(2509, 3, 8);
             r.on_pattern(0, 0, 4);
             r.key('2', 0x03);  // volume 20 typed, and remembered
             r.on_pattern(0, 0, 6);
             r.letter('D');  // effect D remembered
             r.on_pattern();
             r.letter('E');  // E-5 entered and remembered
             r.on_pattern(5);
             r.key(vk_space, sc_space);
             // The default edit mask writes the instrument and the volume with a note.
             EXPECT_EQ(r.cell(5, 0), (std::array<uint8_t, 5>{64, 3, 20, 0, 0}));
             // The cursor has to be in the effect column here, since Comma changes the mask for
             // the field it stands on.
             r.on_pattern(0, 0, 6);
             r.key(vk_oem_comma, sc_comma);  // the effect joins the mask
             r.on_pattern(6);
             r.key(vk_space, sc_space);
             EXPECT_EQ(r.cell(6, 0)[0], 64);
             // D is the fourth letter, so the remembered effect is stored as 4.
             EXPECT_EQ(r.cell(6, 0)[3], 4);
         }},
        {pattern, "Enter", "Take this cell's values for the next entries",
         [](Rig& r) {
             // The cell also holds effect 1 with value 6, but the repeated cell below has zeros
             // there: the effect is not written while the edit mask leaves it out.
             r.put(3, 0, {50, 7, 40, 1, 6});
             r.on_pattern(3);
             r.key(vk_return, sc_enter);
             EXPECT_EQ(r.var(2508, 8), 50u);
             EXPECT_EQ(r.var(2509, 8), 7u);
             r.on_pattern(8);
             r.key(vk_space, sc_space);  // the picked-up note, instrument and volume come back
             EXPECT_EQ(r.cell(8, 0), (std::array<uint8_t, 5>{50, 7, 40, 0, 0}));
         }},
        {pattern, ", (Comma)", "Write this field with new notes or not",
         [](Rig& r) {
             r.on_pattern(0, 0, 4);  // the volume column
             // The mask is compared with its earlier value and not with a fixed one, so the row
             // does not depend on the default mask; the volume column flips the bit worth 2.
             const unsigned mask = r.var(1789, 8);
             r.key(vk_oem_comma, sc_comma);
             EXPECT_EQ(r.var(1789, 8), mask ^ 2u);
         }},
        {pattern, "<, >", "Decrease or increase instrument",
         [](Rig& r) {
             r.on_pattern();
             // Starting from 5 leaves room in both directions: Shift-Period gives 6, and
             // Shift-Comma twice gives 4.
             r.editor().set(2509, 5, 8);
             r.key(vk_oem_period, sc_period, shift);
             EXPECT_EQ(r.var(2509, 8), 6u);
             r.key(vk_oem_comma, sc_comma, shift);
             r.key(vk_oem_comma, sc_comma, shift);
             EXPECT_EQ(r.var(2509, 8), 4u);
         }},
        {pattern, ";, '", "Decrease or increase instrument",
         [](Rig& r) {
             r.on_pattern();
             r.editor().set(2509, 5, 8);
             // The quote raises the number and the semicolon lowers it, in steps of one from 5.
             // The last check reads the note field, where 253 stands for an empty one.
             r.key(vk_oem_7, sc_quote);
             EXPECT_EQ(r.var(2509, 8), 6u);
             r.key(vk_oem_1, sc_semicolon);
             r.key(vk_oem_1, sc_semicolon);
             EXPECT_EQ(r.var(2509, 8), 4u);
             EXPECT_EQ(r.cell(0, 0)[0], 253);  // nothing typed
         }},
        {pattern, "Ctrl-Up, Down", "Decrease or increase instrument",
         [](Rig& r) {
             r.on_pattern(10);
             r.editor().set(2509, 5, 8);
             // Down raises the number and Up lowers it, as in a list numbered from the top. This
             // matches the help's order of words: Up goes with decrease and Down with increase.
             r.block(vk_down, sc_down, ctrl);
             EXPECT_EQ(r.var(2509, 8), 6u);
             r.block(vk_up, sc_up, ctrl);
             EXPECT_EQ(r.var(2509, 8), 5u);
             EXPECT_EQ(r.editor().row, 10);  // the cursor stays
         }},
        {pattern, "Backspace", "Back one entry step",
         [](Rig& r) {
             r.on_pattern(4);
             r.letter('Q');  // an entry moves the cursor down one row
             ASSERT_EQ(r.editor().row, 5);
             // The entry took the cursor from row 4 to 5, one step; Backspace takes it back by the
             // same step.
             r.key(vk_back, sc_back);
             EXPECT_EQ(r.editor().row, 4);
         }},
        {pattern, "Alt-0 - Alt-9", "Rows the cursor moves after an entry",
         [](Rig& r) {
             r.on_pattern();
             // The digit sets the step, and the next entry proves it: from row 0 the cursor lands
             // on row 3. With a step of 0 the entry moves one channel to the right instead.
             r.key('3', 0x04, alt);
             EXPECT_EQ(r.var(284), 3u);
             r.letter('Q');
             EXPECT_EQ(r.editor().row, 3);
             r.key('0', 0x0B, alt);
             EXPECT_EQ(r.var(284), 0u);
             r.letter('Q');
             EXPECT_EQ(r.editor().channel, 1);  // step 0 moves right
         }},
        {pattern, "Ctrl-Backspace", "Open the undo list",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_back, sc_back, ctrl);
             // The undo list is a dialog of the editor, which the rig notes by its number. The
             // whole list is compared, so this also shows that no other dialog was asked for.
             EXPECT_EQ(r.dialogs, std::vector<unsigned>{0x600C});
         }},
        {pattern, "Alt-Backspace", "Back to the pattern as last stored",
         [](Rig& r) {
             r.on_pattern();
             // Storing the pattern first fixes the state to return to, with row 0 empty. The typed
             // note, 60, comes after that and is gone once the key brings the stored pattern back.
             r.editor().flush();
             r.letter('Q');
             ASSERT_EQ(r.cell(0, 0)[0], 60);
             r.key(vk_back, sc_back, alt);
             EXPECT_EQ(r.cell(0, 0)[0], 253);
         }},
        {pattern, "F2", "Pattern editor options",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_f2, sc_f2);
             EXPECT_EQ(r.view().page, ui::page_pattern_options);
         }},
        {pattern, "Ctrl-F2", "Set pattern length",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_f2, sc_f2, ctrl);
             EXPECT_EQ(r.dialogs, std::vector<unsigned>{0x6009});
         }},
        {pattern, "Z-M, Q-P", "Enter notes of two octaves and more",
         [](Rig& r) {
             r.on_pattern();
             r.letter('Z');
             r.on_pattern(1);
             r.letter('P');
             EXPECT_EQ(r.cell(0, 0)[0], 48);  // octave 4: C-4 on Z
             EXPECT_EQ(r.cell(1, 0)[0], 76);  // P, 28 semitones up
         }},
        {pattern, "Shift-notes", "Chord: each note one channel right",
         [](Rig& r) {
             r.on_pattern(2, 3);
             // The row must not change between the two notes while the channel goes up by one, so
             // they end side by side in channels 3 and 4 of row 2.
             r.letter('Q', shift);
             r.letter('E', shift);
             EXPECT_EQ(r.cell(2, 3)[0], 60);  // the same notes as without Shift
             EXPECT_EQ(r.cell(2, 4)[0], 64);
             EXPECT_EQ(r.editor().row, 2);
         }},
        {pattern, "1", "Note cut (^^^)",
         [](Rig& r) {
             r.on_pattern();
             r.key('1', 0x02);
             // A cut is stored in the note field as 254, and the note off of the next row as 255,
             // so both take the place of a note.
             EXPECT_EQ(r.cell(0, 0)[0], 254);
         }},
        {pattern, "`", "Note off (===)",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_oem_3, sc_grave);
             EXPECT_EQ(r.cell(0, 0)[0], 255);
         }},
        {pattern, "4", "Play note under cursor",
         [](Rig& r) {
             r.put(0, 0, note(60));
             r.on_pattern();
             // Earlier steps may have left previews, so the list is emptied just before the key;
             // its size then counts this key alone. Other rows that look at previews do the same.
             r.editor().previews.clear();
             r.key('4', 0x05);
             ASSERT_EQ(r.editor().previews.size(), 1u);
             EXPECT_EQ(r.editor().previews[0].cell[0], 60);
         }},
        {pattern, "8", "Play row",
         [](Rig& r) {
             r.put(0, 2, note(60));
             r.on_pattern();
             r.editor().previews.clear();
             // The cursor moves on to the next row afterwards, as the last check shows, so
             // repeated presses step through the pattern.
             r.key('8', 0x09);
             // Each of the row's 64 cells on its own channel, the note of channel 2 among them.
             ASSERT_EQ(r.editor().previews.size(), 64u);
             EXPECT_EQ(r.editor().previews[2].channel, 2u);
             EXPECT_EQ(r.editor().previews[2].cell[0], 60);
             EXPECT_EQ(r.editor().previews[0].cell[0], 253);
             EXPECT_EQ(r.editor().row, 1);
         }},
        {pattern, "Keypad / *", "Decrease or increase the octave",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_multiply, sc_pad_star);
             EXPECT_EQ(r.editor().octave, 5u);
             // The slash of the keypad and that of the main keyboard share a scan code, and the
             // extended mark tells them apart. The star takes the octave from 4 to 5, and the two
             // slashes take it to 3.
             r.key(vk_divide, sc_slash, {}, true);
             r.key(vk_divide, sc_slash, {}, true);
             EXPECT_EQ(r.editor().octave, 3u);
             EXPECT_FALSE(r.muted(0));  // the main keyboard's / would have muted the channel
         }},
        {pattern, "Caps Lock held", "Notes are heard, not entered",
         [](Rig& r) {
             r.on_pattern();
             r.editor().previews.clear();
             // Caps Lock is passed as a key that is held down, not as a lock that is switched on.
             // The note reaches the previews, while the cell stays empty at 253 and the cursor
             // keeps its row.
             r.letter('Q', {vk_capital});
             EXPECT_EQ(r.cell(0, 0)[0], 253);
             EXPECT_EQ(r.editor().row, 0);
             EXPECT_EQ(r.editor().previews.size(), 1u);
         }},
        {pattern, "Up, Down", "Move by the cursor step",
         [](Rig& r) {
             r.on_pattern(8);
             // With a step of 3 the cursor goes 8, 11, 8 and 5, which a move by single rows would
             // not give.
             r.editor().set(284, 3, 16);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.editor().row, 11);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.editor().row, 5);
         }},
        {pattern, "Left, Right", "Move to the next field",
         [](Rig& r) {
             r.on_pattern(0, 1, 0);
             r.block(vk_right, sc_right);
             EXPECT_EQ(r.editor().column, 1);
             // The first Left returns to column 0 of channel 1; the second crosses into channel 0
             // and lands on its last field, column 8.
             r.block(vk_left, sc_left);
             r.block(vk_left, sc_left);
             EXPECT_EQ(r.editor().channel, 0);
             EXPECT_EQ(r.editor().column, 8);
         }},
        {pattern, "Tab", "Next channel",
         [](Rig& r) {
             r.on_pattern(0, 2, 5);
             // The start in column 5 shows that Tab also goes to the first field and does not keep
             // the column, as Alt-Right does.
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.editor().channel, 3);
             EXPECT_EQ(r.editor().column, 0);
         }},
        {pattern, "Shift-Tab", "Start of channel, then previous channel",
         [](Rig& r) {
             r.on_pattern(0, 2, 5);
             // Shift-Tab goes back in two stages: from inside a channel to its first field, and
             // from there to the channel before.
             r.key(vk_tab, sc_tab, shift);
             EXPECT_EQ(r.editor().channel, 2);
             EXPECT_EQ(r.editor().column, 0);
             r.key(vk_tab, sc_tab, shift);
             EXPECT_EQ(r.editor().channel, 1);
         }},
        {pattern, "Home", "First field, first channel, then row 0",
         [](Rig& r) {
             r.on_pattern(10, 5, 4);
             // Each press does one stage and leaves the rest: column 4 to 0, then channel 5 to 0,
             // then row 10 to 0.
             r.block(vk_home, sc_home);
             EXPECT_EQ(std::make_tuple(r.editor().row, r.editor().channel, r.editor().column),
                       std::make_tuple(10, 5, 0));
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.editor().channel, 0);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.editor().row, 0);
         }},
        {pattern, "End", "Last field, last channel, then last row",
         [](Rig& r) {
             // With channels 10 to 63 muted the last channel in use is 9, so the second End has to
             // stop there and not at channel 63.
             r.ten_channels();
             r.on_pattern(10, 0, 0);
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.editor().column, 8);
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.editor().channel, 9);
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.editor().row, 63);  // a new pattern has 64 rows
         }},
        {pattern, "PgUp, PgDn", "Move one major highlight up or down",
         [](Rig& r) {
             r.on_pattern(8);
             // Row 8 is no multiple of 16, so the expected 24 shows a move by 16 rows; a jump to
             // the next highlighted row would end at 16.
             r.editor().set(1788, 16, 8);
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.editor().row, 24);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.editor().row, 8);
         }},
        {pattern, "Shift-PgUp, PgDn", "The same, centred (Adaptive layout off)",
         [](Rig& r) {
             r.on_pattern(8);
             r.editor().set(1788, 16, 8);
             // Two steps of 16 take the cursor from 8 to 40. With 32 rows shown, centring puts row
             // 40 - 16 = 24 at the top, and after one step back 24 - 16 = 8. With the adaptive
             // layout on, this row is expected to fail, as its line names the other layout.
             r.block(vk_next, sc_pgdn, shift);
             r.block(vk_next, sc_pgdn, shift);
             EXPECT_EQ(r.editor().row, 40);
             EXPECT_EQ(r.first_row_shown(), 24);  // the cursor row in the middle of the 32 shown
             r.block(vk_prior, sc_pgup, shift);
             EXPECT_EQ(r.editor().row, 24);
             EXPECT_EQ(r.first_row_shown(), 8);
         }},
        {pattern, "Ctrl-PgUp, PgDn", "Top or bottom of pattern",
         [](Rig& r) {
             r.on_pattern(8);
             r.block(vk_next, sc_pgdn, ctrl);
             EXPECT_EQ(r.editor().row, 63);
             r.block(vk_prior, sc_pgup, ctrl);
             EXPECT_EQ(r.editor().row, 0);
         }},
        {pattern, "Ctrl-Home, End", "Move up or down one row",
         [](Rig& r) {
             r.on_pattern(8);
             // Home goes up and End down, one row a press: 8 to 7, then 8 and 9.
             r.block(vk_home, sc_home, ctrl);
             EXPECT_EQ(r.editor().row, 7);
             r.block(vk_end, sc_end, ctrl);
             r.block(vk_end, sc_end, ctrl);
             EXPECT_EQ(r.editor().row, 9);
         }},
        {pattern, "Alt-Home, End", "Move one minor highlight up or down",
         [](Rig& r) {
             r.on_pattern(8);
             // With the minor highlight at 4 rows the cursor goes 8, 12, 8 and 4.
             r.editor().set(1787, 4, 8);
             r.block(vk_end, sc_end, alt);
             EXPECT_EQ(r.editor().row, 12);
             r.block(vk_home, sc_home, alt);
             r.block(vk_home, sc_home, alt);
             EXPECT_EQ(r.editor().row, 4);
         }},
        {pattern, "Alt-Up, Down", "Scroll by one row (Adaptive layout off)",
         [](Rig& r) {
             r.on_pattern(8);
             r.block(vk_down, sc_down, alt);
             r.block(vk_down, sc_down, alt);
             // The view scrolls under a cursor that stays: the first row shown goes from 0 to 2
             // and back to 1, while the cursor keeps row 8.
             EXPECT_EQ(r.first_row_shown(), 2);
             r.block(vk_up, sc_up, alt);
             EXPECT_EQ(r.first_row_shown(), 1);
             EXPECT_EQ(r.editor().row, 8);
         }},
        {pattern, "Alt-Left, Right", "Previous or next channel",
         [](Rig& r) {
             r.on_pattern(0, 3, 6);
             // The field is kept while the channel changes, which sets these keys apart from Tab.
             r.block(vk_right, sc_right, alt);
             EXPECT_EQ(r.editor().channel, 4);
             r.block(vk_left, sc_left, alt);
             r.block(vk_left, sc_left, alt);
             EXPECT_EQ(r.editor().channel, 2);
             EXPECT_EQ(r.editor().column, 6);
         }},
        {pattern, "Shift-Arrows", "Mark a block as the cursor moves",
         [](Rig& r) {
             r.on_pattern(2, 1);
             r.block(vk_down, sc_down, shift);
             r.block(vk_down, sc_down, shift);
             // From the first field Shift-Right takes in the next channel, so the right edge of
             // the block is channel 2; the two Downs give the rows 2 to 4. Offset 350 is nonzero
             // while a block is marked.
             r.block(vk_right, sc_right, shift);
             EXPECT_NE(r.var(350), 0u);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{1, 2, 2, 4}));
         }},
        {pattern, "Shift-PgUp, PgDn", "Mark a block one major highlight up or down",
         [](Rig& r) {
             r.on_pattern(24, 1);
             r.editor().set(1788, 16, 8);  // a major highlight every 16 rows
             r.block(vk_next, sc_pgdn, shift);
             EXPECT_NE(r.var(350), 0u);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{1, 24, 1, 40}));
             // Row 24 stays the fixed end of the block. The first press gave 24 to 40; two presses
             // back take the moving end past the fixed one to row 8, so the block turns over and
             // reads 8 to 24.
             r.block(vk_prior, sc_pgup, shift);
             r.block(vk_prior, sc_pgup, shift);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{1, 8, 1, 24}));
         }},
        {pattern, "Alt-D", "Quick mark lines (again: twice as many)",
         [](Rig& r) {
             r.on_pattern(4, 2);
             r.editor().set(1788, 8, 8);
             // The first press marks one major highlight of 8 rows, 4 to 11; the second doubles
             // that to 16 rows, 4 to 19.
             r.letter('D', alt);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{2, 4, 2, 11}));
             r.letter('D', alt);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{2, 4, 2, 19}));
         }},
        {pattern, "Alt-L", "Mark entire column or pattern",
         [](Rig& r) {
             r.ten_channels();
             r.on_pattern(4, 2);
             // The first press takes the column and the second the whole pattern, up to the last
             // channel in use, which ten_channels makes 9.
             r.letter('L', alt);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{2, 0, 2, 63}));
             r.letter('L', alt);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{0, 0, 9, 63}));
         }},
        {pattern, "Alt-P", "Paste data, the rows below move down",
         [](Rig& r) {
             // Row 1 holds 62 beforehand, and pasting row 0's note there must push it down to row
             // 2. The row for overwriting starts from the same cells and has to find row 2 empty.
             r.on_block({{0, note(60)}, {1, note(62)}}, 0, 0);
             r.letter('C', alt);
             r.on_pattern(1);
             r.letter('P', alt);
             EXPECT_EQ(r.cell(1, 0)[0], 60);
             EXPECT_EQ(r.cell(2, 0)[0], 62);
         }},
        {pattern, "Alt-O", "Overwrite with data",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {1, note(62)}}, 0, 0);
             r.letter('C', alt);
             r.on_pattern(1);
             r.letter('O', alt);
             EXPECT_EQ(r.cell(1, 0)[0], 60);
             // This is the difference from pasting: the 62 of row 1 was replaced and not pushed
             // down, so row 2 stays empty.
             EXPECT_EQ(r.cell(2, 0)[0], 253);
         }},
        {pattern, "Alt-Z", "Cut block",
         [](Rig& r) {
             r.on_block({{0, note(60)}}, 0, 0);
             r.letter('Z', alt);
             EXPECT_EQ(r.cell(0, 0)[0], 253);
             // Cutting is checked from both sides: the cell is empty afterwards, and overwriting
             // on row 5 brings the note back.
             r.on_pattern(5);
             r.letter('O', alt);  // the cut cell is on the clipboard
             EXPECT_EQ(r.cell(5, 0)[0], 60);
         }},
        {pattern, "Alt-M", "Mix clipboard into empty cells (again: fields)",
         [](Rig& r) {
             r.on_block({{0, {60, 3, 40, 0, 0}}}, 0, 0);
             r.letter('C', alt);
             // The target has a note but neither an instrument nor a volume, for which 255 stands.
             // The first press skips it as a cell in use; the second fills the two empty fields
             // from the clipboard and keeps note 50.
             r.put(4, 0, {50, 0, 255, 0, 0});
             r.on_pattern(4);
             r.letter('M', alt);
             EXPECT_EQ(r.cell(4, 0)[1], 0);  // the cell was not empty
             r.letter('M', alt);
             EXPECT_EQ(r.cell(4, 0)[0], 50);
             EXPECT_EQ(r.cell(4, 0)[1], 3);  // its empty fields were filled
             EXPECT_EQ(r.cell(4, 0)[2], 40);
         }},
        {pattern, "Alt-Y", "Swap block with the area at the cursor",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {5, {70, 2, 255, 0, 0}}}, 0, 0);
             r.on_pattern(5);
             // The area at the cursor has the size of the block, here one cell, so the rows 0 and
             // 5 exchange their notes.
             r.letter('Y', alt);
             EXPECT_EQ(r.cell(0, 0)[0], 70);
             EXPECT_EQ(r.cell(5, 0)[0], 60);
         }},
        {pattern, "Alt-Q", "Raise notes by a semitone",
         [](Rig& r) {
             r.put(0, 0, note(60));
             r.on_pattern();
             // No block is marked here, so the key acts on the cell under the cursor: 60 becomes
             // 61, and with Alt-A in the next row 59.
             r.letter('Q', alt);
             EXPECT_EQ(r.cell(0, 0)[0], 61);
         }},
        {pattern, "Alt-A", "Lower notes by a semitone",
         [](Rig& r) {
             r.put(0, 0, note(60));
             r.on_pattern();
             r.letter('A', alt);
             EXPECT_EQ(r.cell(0, 0)[0], 59);
         }},
        {pattern, "Alt-S", "Set instrument",
         [](Rig& r) {
             r.on_block({{0, note(60)}}, 0, 0);
             r.editor().set(2509, 9, 8);
             // The number written is the current instrument, set to 9 beforehand; the cell had
             // instrument 1.
             r.letter('S', alt);
             EXPECT_EQ(r.cell(0, 0)[1], 9);
         }},
        {pattern, "Alt-V", "Set volume to the last one entered",
         [](Rig& r) {
             r.on_block({{0, note(60)}}, 0, 0);
             r.on_pattern(0, 0, 4);
             r.key('3', 0x04);  // volume 30 typed into the volume column
             r.letter('V', alt);
             EXPECT_EQ(r.cell(0, 0)[2], 30);
         }},
        {pattern, "Alt-W", "Wipe volume or panning not next to a note",
         [](Rig& r) {
             // Row 0 has a note beside its volume and keeps it. Row 1 has the empty note 253, so
             // its volume of 40 is wiped to 255.
             r.on_block({{0, {60, 1, 40, 0, 0}}, {1, {253, 0, 40, 0, 0}}}, 0, 1);
             r.letter('W', alt);
             EXPECT_EQ(r.cell(0, 0)[2], 40);
             EXPECT_EQ(r.cell(1, 0)[2], 255);
         }},
        {pattern, "Alt-K", "Slide volume or panning column (again: wipe)",
         [](Rig& r) {
             // The values run evenly from the first row of the block to the last: 64 to 0 in four
             // steps of 16 gives 48 on row 1 and 32 on row 2. The second press wipes the column,
             // first row included.
             r.on_block({{0, {60, 1, 64, 0, 0}}, {4, {60, 1, 0, 0, 0}}}, 0, 4);
             r.letter('K', alt);
             EXPECT_EQ(r.cell(1, 0)[2], 48);
             EXPECT_EQ(r.cell(2, 0)[2], 32);
             r.letter('K', alt);
             EXPECT_EQ(r.cell(0, 0)[2], 255);
         }},
        {pattern, "Alt-X", "Slide effect value (again: wipe effects)",
         [](Rig& r) {
             // From 0x00 to 0x20 over two rows the middle one gets 0x10. The second press clears
             // the command as well as its value.
             r.on_block({{0, {60, 1, 255, 4, 0x00}}, {2, {60, 1, 255, 4, 0x20}}}, 0, 2);
             r.letter('X', alt);
             EXPECT_EQ(r.cell(1, 0)[4], 0x10);
             r.letter('X', alt);
             EXPECT_EQ(r.cell(2, 0)[3], 0);
             EXPECT_EQ(r.cell(2, 0)[4], 0);
         }},
        {pattern, "Alt-J", "Volume amplifier",
         [](Rig& r) {
             r.on_block({{0, {60, 1, 40, 0, 0}}}, 0, 0);
             // The amplification in percent is put in place before the key, since the rig notes
             // the dialog and counts it as confirmed: 40 * 150 / 100 = 60.
             r.editor().set(818, 150, 16);
             r.letter('J', alt);
             EXPECT_EQ(r.dialogs, std::vector<unsigned>{0x6000});
             EXPECT_EQ(r.cell(0, 0)[2], 60);
         }},
        {pattern, "Alt-F", "Double block length",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {1, note(62)}}, 0, 1);
             // Row n of the block goes to row 2n, so the note on row 1 moves to row 2 and an empty
             // row comes in between.
             r.letter('F', alt);
             EXPECT_EQ(r.cell(1, 0)[0], 253);
             EXPECT_EQ(r.cell(2, 0)[0], 62);
         }},
        {pattern, "Alt-G", "Halve block length",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {2, note(62)}}, 0, 3);
             // The opposite of doubling: of the four rows each second one stays, so the note on
             // row 2 moves to row 1, and row 2 is empty afterwards.
             r.letter('G', alt);
             EXPECT_EQ(r.cell(1, 0)[0], 62);
             EXPECT_EQ(r.cell(2, 0)[0], 253);
         }},
        {pattern, "Ctrl-Ins, Del", "Roll the block's rows down or up",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {2, note(62)}}, 0, 2);
             // A roll loses nothing. In the block of three rows the 62 of the last row comes round
             // to the top and 60 moves to row 1; rolling up brings 60 back to the top.
             r.block(vk_insert, sc_ins, ctrl);
             EXPECT_EQ(r.cell(0, 0)[0], 62);
             EXPECT_EQ(r.cell(1, 0)[0], 60);
             r.block(vk_delete, sc_del, ctrl);
             EXPECT_EQ(r.cell(0, 0)[0], 60);
         }},
        {pattern, "Ins", "Insert a row in this channel",
         [](Rig& r) {
             r.put(3, 0, note(60));
             // The second channel has a note on the same row, to show that it stays while channel
             // 0 moves down.
             r.put(3, 1, note(62));
             r.on_pattern(3, 0);
             r.block(vk_insert, sc_ins);
             EXPECT_EQ(r.cell(4, 0)[0], 60);
             EXPECT_EQ(r.cell(3, 1)[0], 62);
         }},
        {pattern, "Alt-Del", "Delete a row from all channels",
         [](Rig& r) {
             r.put(4, 0, note(60));
             r.put(4, 1, note(62));
             r.on_pattern(3, 0);
             // The row goes from the channels together, so the notes of row 4 in channels 0 and 1
             // both move up to row 3.
             r.block(vk_delete, sc_del, alt);
             EXPECT_EQ(r.cell(3, 0)[0], 60);
             EXPECT_EQ(r.cell(3, 1)[0], 62);
         }},
        {pattern, "Alt-T", "Cycle current track's view",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.letter('T', alt);
             // The word at 1793 describes the first track view: its low byte is the channel and
             // its high byte the scheme, counted from 0. 0x0002 is channel 2 in the first scheme,
             // and 0x0102 the same channel in the second.
             EXPECT_EQ(r.var(1793), 0x0002u);  // channel 2 in the full view
             const int full = r.track_columns();
             EXPECT_GT(full, 0);  // shown left of the pattern
             r.letter('T', alt);
             EXPECT_EQ(r.var(1793), 0x0102u);
             EXPECT_LT(r.track_columns(), full);  // the compressed view is narrower
             EXPECT_GT(r.track_columns(), 0);
         }},
        {pattern, "Ctrl-1 - Ctrl-5", "View current track in scheme 1-5",
         [](Rig& r) {
             r.on_pattern(0, 2);
             // Ctrl-4 gives the scheme with index 3. The drawn widths are compared with each other
             // and not with fixed numbers, so the row does not depend on the exact formats.
             r.key('4', 0x05, ctrl);
             EXPECT_EQ(r.var(1793), 0x0302u);
             const int note_view = r.track_columns();
             EXPECT_GT(note_view, 0);
             r.key('1', 0x02, ctrl);
             EXPECT_GT(r.track_columns(), note_view);  // the full view is wider
         }},
        {pattern, "Ctrl-0", "Deselect current track",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('4', 0x05, ctrl);
             ASSERT_EQ(r.var(1793), 0x0302u);
             ASSERT_GT(r.track_columns(), 0);
             r.key('0', 0x0B, ctrl);
             // A low byte of 0xFF stands for no channel. With no view left, the pattern starts at
             // its usual column and the track views take 0 columns.
             EXPECT_EQ(r.var(1793) & 0xFF, 0xFFu);
             EXPECT_EQ(r.track_columns(), 0);
         }},
        {pattern, "Ctrl-Shift-1 - 4", "Screen of tracks in scheme 2-5",
         [](Rig& r) {
             r.on_pattern();
             r.key('1', 0x02, ctrl_shift);
             EXPECT_EQ(r.var(1793), 0x0100u);  // channel 0 in the compressed view (scheme 2)
             // Each view takes two bytes, so the sixth one is at 1793 + 2 * 5 and holds channel 5
             // in the second scheme.
             EXPECT_EQ(r.var(1793 + 2 * 5), 0x0105u);
             // The tracks fill the screen: no channel of the grid is left.
             EXPECT_EQ(r.screen_row(14).find("Channel"), std::string::npos) << r.screen_row(14);
         }},
        {pattern, "Ctrl-Left, Right", "Move left or right between tracks",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('1', 0x02, ctrl);
             r.on_pattern(0, 7);
             r.key('1', 0x02, ctrl);
             ASSERT_GT(r.track_columns(), 0);  // the tracks the keys move between are shown
             // The channels with views, 2 and 7, lie apart, so a jump between them differs from a
             // move to the next channel.
             r.block(vk_left, sc_left, ctrl);
             EXPECT_EQ(r.editor().channel, 2);
             r.block(vk_right, sc_right, ctrl);
             EXPECT_EQ(r.editor().channel, 7);
         }},
        {pattern, "Ctrl-T", "Track views follow the cursor or not",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('1', 0x02, ctrl);  // a full view of channel 2
             ASSERT_EQ(r.var(1993, 8) & 1, 0u);  // not following at first
             r.letter('T', ctrl);
             EXPECT_EQ(r.var(1993, 8) & 1, 1u);
             // Moving the cursor does not change the view by itself; it follows when the page is
             // drawn, hence the render. Once following is off again, the second move, to channel
             // 3, leaves the view on channel 6.
             r.on_pattern(0, 6);
             r.render();  // the view shows the channel the cursor went to
             EXPECT_EQ(r.var(1793) & 0xFF, 6u);
             r.letter('T', ctrl);
             r.on_pattern(0, 3);
             r.render();
             EXPECT_EQ(r.var(1793) & 0xFF, 6u);
         }},
        {pattern, "F7", "Play from mark or cursor",
         [](Rig& r) {
             r.on_pattern(12);
             r.key(vk_f7, sc_f7, ctrl);  // the mark on row 12
             r.on_pattern(6);
             // The mark wins over the cursor: row 12 is played although the cursor is on row 6.
             // Once the mark is cleared, the same key plays from the cursor through the order
             // list, which is why order 0 is set in between.
             r.key(vk_f7, sc_f7);
             r.editor().set_order(0, 0);
             r.key(vk_f7, sc_f7, ctrl);  // cleared: from the cursor, in the song
             r.key(vk_f7, sc_f7);
             EXPECT_EQ(r.plays(), (std::vector<std::string>{"pattern 0 from row 12", "order 0 from row 6"}));
         }},
        {pattern, "Ctrl-F6", "Play from current row",
         [](Rig& r) {
             r.editor().set_order(0, 0);
             r.on_pattern(9);
             r.key(vk_f6, sc_f6, ctrl);
             // The request names the pattern and not the order, although order 0 is set, and
             // starts at the cursor's row.
             EXPECT_EQ(r.plays(), std::vector<std::string>{"pattern 0 from row 9"});
         }},
        {pattern, "Ctrl-F7", "Set or clear playback mark",
         [](Rig& r) {
             r.on_pattern(12);
             r.key(vk_f7, sc_f7, ctrl);
             // Offset 824 tells whether a mark is set, and 822 holds its row. The second press
             // clears the flag.
             EXPECT_EQ(r.var(824, 8), 1u);
             EXPECT_EQ(r.var(822), 12u);
             r.key(vk_f7, sc_f7, ctrl);
             EXPECT_EQ(r.var(824, 8), 0u);
         }},
        {pattern, "Alt-F9, \\", "Toggle current channel",
         [](Rig& r) {
             r.on_pattern(0, 5);
             r.key(vk_f9, sc_f9, alt);
             EXPECT_TRUE(r.muted(5));
             // The first key mutes and the second unmutes, which shows that both work on the same
             // state; the cursor stays on its channel.
             r.key(vk_oem_5, sc_backslash);
             EXPECT_FALSE(r.muted(5));
             EXPECT_EQ(r.editor().channel, 5);
         }},
        {pattern, "/", "Toggle current channel, then next channel",
         [](Rig& r) {
             r.on_pattern(0, 5);
             // Toggle first, then move: channel 5 is muted and the cursor ends on 6. The question
             // mark in the next row does it the other way round, moving to 4 before it toggles.
             r.key(vk_oem_2, sc_slash);
             EXPECT_TRUE(r.muted(5));
             EXPECT_EQ(r.editor().channel, 6);
             EXPECT_EQ(r.editor().octave, 4u);  // not the octave: that is the keypad's /
         }},
        {pattern, "?", "Previous channel, then toggle it",
         [](Rig& r) {
             r.on_pattern(0, 5);
             r.key(vk_oem_2, sc_slash, shift);
             EXPECT_EQ(r.editor().channel, 4);
             EXPECT_TRUE(r.muted(4));
             EXPECT_FALSE(r.muted(5));
         }},
        {pattern, "Alt-F10", "Solo current channel",
         [](Rig& r) {
             r.on_pattern(0, 5);
             r.key(vk_f10, sc_f10, alt);
             // A solo leaves the channel itself open and mutes the others, of which the neighbours
             // on both sides are checked.
             EXPECT_FALSE(r.muted(5));
             EXPECT_TRUE(r.muted(4));
             EXPECT_TRUE(r.muted(6));
         }},
        {pattern, "|", "Solo current channel, then next channel",
         [](Rig& r) {
             r.on_pattern(0, 5);
             r.key(vk_oem_5, sc_backslash, shift);
             // The same solo as with Alt-F10, but the cursor then goes on to channel 6, which is
             // muted now.
             EXPECT_FALSE(r.muted(5));
             EXPECT_TRUE(r.muted(6));
             EXPECT_EQ(r.editor().channel, 6);
         }},
        {pattern, "Alt-\\", "Unmute all but channels muted in the song or order list",
         [](Rig& r) {
             r.song().header[64 + 7] |= 0x80;  // muted in the song as loaded
             on_orders(r, 11 + 9);
             // The mute is made with the order list's own key, as it has to count as one to keep,
             // unlike the quick mutes made further down with Alt-F1 and Alt-F3.
             r.key(vk_space, sc_space);  // muted on the order list
             ASSERT_TRUE(r.muted(9));
             r.on_pattern(0, 5);
             r.key(vk_f1, sc_f1, alt);
             r.key(vk_f3, sc_f3, alt);
             ASSERT_TRUE(r.muted(0) && r.muted(2));
             r.key(vk_oem_5, sc_backslash, alt);
             EXPECT_FALSE(r.muted(0));
             EXPECT_FALSE(r.muted(2));
             EXPECT_FALSE(r.muted(5));
             EXPECT_TRUE(r.muted(7));
             EXPECT_TRUE(r.muted(9));
             r.key(vk_f10, sc_f10, alt);  // channel 5 alone
             // The second round starts from a solo, where the channels other than 5 carry the mute
             // flag, and still has to bring back the exact set: 7 and 9 muted and the other 62
             // open.
             ASSERT_TRUE(r.muted(4) && r.muted(6) && !r.muted(5));
             r.key(vk_oem_5, sc_backslash, alt);
             for (unsigned c = 0; c < 64; ++c) EXPECT_EQ(r.muted(c), c == 7 || c == 9) << "channel " << c;
         }},
        {pattern, "{, }", "Song speed down or up, also while playing",
         [](Rig& r) {
             r.on_pattern();
             speed_keys(r);
         }},
        {pattern, "[, ]", "Global volume down or up while playing",
         [](Rig& r) {
             r.on_pattern();
             volume_keys(r);
         }},
        {pattern, "Scroll Lock", "Toggle playback tracing",
         [](Rig& r) {
             r.on_pattern();
             r.key(vk_scroll, sc_scroll);
             // Bit 0 of offset 2513 switches the tracing. The paragraph on MIDI recording sets the
             // same byte directly.
             EXPECT_EQ(r.var(2513, 8) & 1, 1u);
             EXPECT_EQ(r.t.rig.status, "Playback tracing enabled");
         }},
        {pattern, "Alt-Scroll Lock", "Toggle MIDI input",
         [](Rig& r) {
             r.on_pattern();
             // The flag is read first and expected to be flipped, so the row does not depend on
             // whether MIDI input starts switched on.
             const unsigned before = r.var(2507, 8) & 1;
             r.key(vk_scroll, sc_scroll, alt);
             EXPECT_EQ(r.var(2507, 8) & 1, before ^ 1u);
         }},
        {pattern, "Ctrl-H", "Toggle current row highlight",
         [](Rig& r) {
             r.on_pattern();
             // Masked to the bit worth 2, as the same byte holds other options, such as the bit
             // worth 1 that Ctrl-C flips.
             const unsigned before = r.var(1995, 8) & 2;
             r.letter('H', ctrl);
             EXPECT_EQ(r.var(1995, 8) & 2, before ^ 2u);
         }},
        {pattern, "Ctrl-J", "Fast volume: Alt-J, Alt-I scale by a set percent",
         [](Rig& r) {
             r.on_block({{0, {60, 1, 40, 0, 0}}}, 0, 0);
             r.editor().set(1998, 50, 16);
             r.letter('J', ctrl);
             EXPECT_EQ(r.dialogs, std::vector<unsigned>{0x6001});
             // At 50 percent Alt-J halves 40 to 20 without asking. Alt-I then scales by the
             // inverse: 20 * 2.01 = 40.2, stored as 40. The list of dialogs still has the single
             // entry that Ctrl-J made.
             r.letter('J', alt);
             EXPECT_EQ(r.cell(0, 0)[2], 20);  // no amplification dialog: 50 %
             r.letter('I', alt);
             EXPECT_EQ(r.cell(0, 0)[2], 40);  // the inverse, 201 %
             EXPECT_EQ(r.dialogs.size(), 1u);
         }},
        {pattern, "`", "Note off (===)",
         [](Rig& r) {  // in the volume column the same key switches volume and panning entry
             r.on_pattern(0, 0, 4);
             r.key(vk_oem_3, sc_grave);
             // The switch adds 128 to what is typed afterwards: the digit 3 stands for 30 and is
             // stored as 158.
             EXPECT_EQ(r.var(825, 8), 128u);
             r.key('3', 0x04);
             EXPECT_EQ(r.cell(0, 0)[2], 128 + 30);
         }},
        {pattern, "Alt-N", "Add or remove the channel (twice: choose)",
         [](Rig& r) {
             r.on_pattern(0, 3);
             r.letter('N', alt);
             // Each channel has a byte of its own from offset 286 on. The first press adds the
             // channel; the second takes it out again and opens the dialog to choose from.
             EXPECT_NE(r.var(286 + 3, 8), 0u);
             r.letter('N', alt);
             EXPECT_EQ(r.var(286 + 3, 8), 0u);
             EXPECT_EQ(r.dialogs, std::vector<unsigned>{0x6008});
         }},
        {pattern, "Alt-I", "Cycle the template mode",
         [](Rig& r) {
             r.on_pattern();
             r.letter('I', alt);
             // Offset 878 counts the modes up from 0. The row for the colon starts from mode 2 and
             // has to come back to 0 in one press.
             EXPECT_EQ(r.var(878, 8), 1u);
             r.letter('I', alt);
             EXPECT_EQ(r.var(878, 8), 2u);
         }},
        {pattern, ":", "Template mode off",
         [](Rig& r) {
             r.on_pattern();
             r.letter('I', alt);
             r.letter('I', alt);
             ASSERT_EQ(r.var(878, 8), 2u);
             r.key(vk_oem_1, sc_semicolon, shift);
             EXPECT_EQ(r.var(878, 8), 0u);
         }},
        {pattern, "0-9", "Change octave or volume or instrument",
         [](Rig& r) {
             r.put(0, 0, note(60));
             // Each digit goes to the field under the cursor. Octave 6 keeps the note's name, C,
             // so 60 becomes 6 * 12 = 72. In the two-digit fields the cursor is set once and has
             // to move from the tens to the units by itself.
             r.on_pattern(0, 0, 1);  // the octave
             r.key('6', 0x07);
             r.on_pattern(0, 0, 2);  // the instrument's tens, then its units
             r.key('1', 0x02);
             r.key('2', 0x03);
             r.on_pattern(0, 0, 4);  // the volume's tens, then its units
             r.key('3', 0x04);
             r.key('5', 0x06);
             EXPECT_EQ(r.cell(0, 0), (std::array<uint8_t, 5>{72, 12, 35, 0, 0}));
             EXPECT_EQ(r.var(2509, 8), 12u);  // the instrument typed is the current one
         }},
        {pattern, "0-9, A-F", "Change effect value",
         [](Rig& r) {
             r.put(0, 0, {60, 1, 255, 4, 0x21});
             r.on_pattern(0, 0, 7);
             // C replaces the high digit and 3 the low one, so 0x21 ends as 0xC3, while effect 4
             // stays.
             r.letter('C');
             r.key('3', 0x04);
             EXPECT_EQ(r.cell(0, 0)[4], 0xC3);
             EXPECT_EQ(r.cell(0, 0)[3], 4);
         }},
        {pattern, "A-Z", "Change effect",
         [](Rig& r) {
             r.put(0, 0, {60, 1, 255, 4, 0x21});
             r.on_pattern(0, 0, 6);
             // The letter's place in the alphabet is stored, 8 for H in place of 4, and the
             // effect's value is left as it was.
             r.letter('H');
             EXPECT_EQ(r.cell(0, 0)[3], 8);  // H is the eighth
             EXPECT_EQ(r.cell(0, 0)[4], 0x21);
         }},
        {pattern, ". (Period)", "Clear field(s)",
         [](Rig& r) {
             r.put(0, 0, {60, 1, 40, 4, 0x21});
             // Two equal cells are prepared, since the key clears a different set of fields
             // depending on the column it is pressed in.
             r.put(1, 0, {60, 1, 40, 4, 0x21});
             r.on_pattern(0, 0, 4);
             r.key(vk_oem_period, sc_period);
             EXPECT_EQ(r.cell(0, 0), (std::array<uint8_t, 5>{60, 1, 255, 4, 0x21}));
             r.on_pattern(1, 0, 0);  // on the note: the note and the fields the edit mask writes
             r.key(vk_oem_period, sc_period);
             EXPECT_EQ(r.cell(1, 0), (std::array<uint8_t, 5>{253, 0, 255, 4, 0x21}));
         }},
        {pattern, "Alt-B", "Mark beginning of block",
         [](Rig& r) {
             r.on_pattern(2, 1);
             // With no block yet the beginning is also the end, so a single cell is marked.
             // Further down a new beginning inside the block keeps the old end, channel 3 on row
             // 5.
             r.letter('B', alt);
             EXPECT_EQ(r.var(350), 1u);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{1, 2, 1, 2}));
             r.on_pattern(5, 3);
             r.letter('E', alt);
             r.on_pattern(4, 2);
             r.letter('B', alt);  // a new beginning inside the block
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{2, 4, 3, 5}));
         }},
        {pattern, "Alt-E", "Mark end of block",
         [](Rig& r) {
             r.on_pattern(2, 1);
             r.letter('B', alt);
             r.on_pattern(5, 3);
             r.letter('E', alt);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{1, 2, 3, 5}));
         }},
        {pattern, "Alt-U", "Unmark block or release clipboard",
         [](Rig& r) {
             r.on_block({{0, note(60)}}, 0, 0);
             r.letter('C', alt);
             // Offset 360 is nonzero while the clipboard holds something. The first Alt-U takes
             // the mark of the block away and keeps the clipboard; the second releases the
             // clipboard.
             ASSERT_NE(r.var(360), 0u);
             r.letter('U', alt);
             EXPECT_EQ(r.var(350), 0u);
             EXPECT_NE(r.var(360), 0u);  // the clipboard stays while a block was marked
             r.letter('U', alt);
             EXPECT_EQ(r.var(360), 0u);
             EXPECT_TRUE(r.dialogs.empty());
         }},
        {pattern, "Alt-C", "Copy block",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {1, note(62)}}, 0, 1);
             r.letter('C', alt);
             EXPECT_EQ(r.cell(0, 0)[0], 60);  // the block stays
             r.on_pattern(10);
             // Both rows of the block arrive, on rows 10 and 11, so the copy keeps its shape.
             r.letter('O', alt);
             EXPECT_EQ(r.cell(10, 0)[0], 60);
             EXPECT_EQ(r.cell(11, 0)[0], 62);
         }},
        {pattern, "Del", "Delete a row from this channel",
         [](Rig& r) {
             r.put(4, 0, note(62));
             r.put(4, 1, note(64));
             r.put(3, 0, note(60));
             r.on_pattern(3, 0);
             // The 62 of row 4 moves up over the deleted 60 and leaves row 4 empty, while channel
             // 1 keeps its own note there.
             r.block(vk_delete, sc_del);
             EXPECT_EQ(r.cell(3, 0)[0], 62);
             EXPECT_EQ(r.cell(4, 0)[0], 253);
             EXPECT_EQ(r.cell(4, 1)[0], 64);  // the other channel stays
         }},
        {pattern, "Alt-Ins", "Insert a row in all channels",
         [](Rig& r) {
             r.put(3, 0, note(60));
             r.put(3, 1, note(62));
             r.on_pattern(3, 0);
             r.block(vk_insert, sc_ins, alt);
             // The new row is empty, and the notes of both channels have moved from row 3 to row
             // 4.
             EXPECT_EQ(r.cell(3, 0)[0], 253);
             EXPECT_EQ(r.cell(4, 0)[0], 60);
             EXPECT_EQ(r.cell(4, 1)[0], 62);
         }},
        {pattern, "Alt-R", "Clear all track views",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('4', 0x05, ctrl);
             r.on_pattern(0, 5);
             r.key('2', 0x03, ctrl);
             // The word of the second view, at 1793 + 2, holds channel 5 in the second scheme.
             // After Alt-R both words read 0xFFFF, so neither a channel nor a scheme is left in
             // them.
             ASSERT_EQ(r.var(1793 + 2), 0x0105u);
             ASSERT_GT(r.track_columns(), 0);
             r.letter('R', alt);
             EXPECT_EQ(r.var(1793), 0xFFFFu);
             EXPECT_EQ(r.var(1793 + 2), 0xFFFFu);
             EXPECT_EQ(r.var(1791), 0u);
             EXPECT_EQ(r.track_columns(), 0);
         }},
        {pattern, "Alt-H", "Toggle track view divisions",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('4', 0x05, ctrl);
             r.on_pattern(0, 3);
             r.key('4', 0x05, ctrl);  // two note views side by side
             // The setting is read first because it may start either way; the expected width is
             // then one column more or one less. Two views are needed, as one alone has nothing to
             // divide.
             const unsigned before = r.var(1790, 8);
             const int columns = r.track_columns();
             ASSERT_GT(columns, 0);
             r.letter('H', alt);
             EXPECT_EQ(r.var(1790, 8), before ^ 1u);
             // A division takes a column between the two views.
             EXPECT_EQ(r.track_columns(), before ? columns - 1 : columns + 1);
             r.letter('H', alt);
             EXPECT_EQ(r.var(1790, 8), before);
             EXPECT_EQ(r.track_columns(), columns);
         }},
        {pattern, "Ctrl-C", "Toggle centralise cursor",
         [](Rig& r) {
             r.on_pattern();
             const unsigned before = r.var(1995, 8);
             r.letter('C', ctrl);
             // The whole byte is compared, so the key may flip the lowest bit and nothing else.
             EXPECT_EQ(r.var(1995, 8), before ^ 1u);
         }},
        {pattern, "Ctrl-V", "Default volumes flag on or off; the status line says so",
         [](Rig& r) {
             // Starting from 2 shows that just the lowest bit changes: the byte goes 2, 3 and back
             // to 2.
             r.editor().set(2000, 2, 8);  // the byte's other flag (note offs as note cuts) stays
             r.on_pattern();
             r.letter('V', ctrl);
             EXPECT_EQ(r.var(2000, 8), 3u);
             EXPECT_EQ(r.t.rig.status, "Default volumes enabled");
             r.letter('V', ctrl);
             EXPECT_EQ(r.var(2000, 8), 2u);
             EXPECT_EQ(r.t.rig.status, "Default volumes disabled");
         }},
        {pattern, "Ctrl-Z", "Change MIDI playback trigger",
         [](Rig& r) {
             r.on_pattern();
             // Three presses go once round the choices: 1, 2 and back to 0.
             r.letter('Z', ctrl);
             EXPECT_EQ(r.var(877, 8), 1u);
             EXPECT_EQ(r.t.rig.status, "Pattern MIDI Trigger");
             r.letter('Z', ctrl);
             EXPECT_EQ(r.var(877, 8), 2u);
             r.letter('Z', ctrl);
             EXPECT_EQ(r.var(877, 8), 0u);
         }},
    };
}

// ---- the order list ------------------------------------------------------------

std::vector<Row> order_rows() {
    // The channels' panning lies from header byte 64 on and their volume from byte 128. The rows
    // capture these two readers by value, as the rows are run after this function has returned.
    const auto pan = [](Rig& r, unsigned c) { return unsigned(r.song().header[64 + c]); };
    const auto volume = [](Rig& r, unsigned c) { return unsigned(r.song().header[128 + c]); };
    std::vector<Row> rows = {
        {orders_pan, "N", "Insert next pattern ",
         [](Rig& r) {
             // The new entry is one more than the pattern before the cursor: order 0 holds 5, so 6
             // goes in at order 1, and the cursor moves on to 2.
             r.editor().set_order(0, 5);
             r.editor().set(262, 1, 16);
             on_orders(r, 10);
             r.letter('N');
             EXPECT_EQ(r.song().orders.at(1), 6);
             EXPECT_EQ(r.var(262), 2u);
         }},
        {orders_pan, "-", "End of song mark (---)",
         [](Rig& r) {
             r.editor().set_order(0, 3);
             r.editor().set_order(1, 4);
             on_orders(r, 10);
             // The mark is stored as 255 in place of the entry 3, and the cursor moves on; the
             // skip mark of the next row is stored as 254.
             r.key(vk_oem_minus, 0x0C);
             EXPECT_EQ(r.song().orders.at(0), 255);
             EXPECT_EQ(r.var(262), 1u);
         }},
        {orders_pan, "+", "Skip mark (+++)",
         [](Rig& r) {
             on_orders(r, 10);
             r.key(vk_add, sc_pad_plus);
             EXPECT_EQ(r.song().orders.at(0), 254);
         }},
        {orders_pan, "0-9", "Enter pattern number",
         [](Rig& r) {
             r.editor().set_order(0, 5);
             on_orders(r, 10);
             // Three digits make one number, the hundreds first: 0, 1 and 2 give 12. The cursor
             // waits on the order until the third digit has been typed.
             r.key('0', 0x0B);
             r.key('1', 0x02);
             EXPECT_EQ(r.var(262), 0u);
             r.key('2', 0x03);
             EXPECT_EQ(r.song().orders.at(0), 12);
             EXPECT_EQ(r.var(262), 1u);  // the third digit moves on
         }},
        {orders_pan, "Up, Down", "Previous or next order",
         [](Rig& r) {
             r.editor().set(262, 5, 16);
             on_orders(r, 10);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.var(262), 6u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.var(262), 4u);
         }},
        {orders_pan, "PgUp, PgDn", "Move 16 orders",
         [](Rig& r) {
             r.editor().set(262, 20, 16);
             on_orders(r, 10);
             // Steps of 16 give 20, 36, 20 and 4, which stays clear of both ends of the list.
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.var(262), 36u);
             r.block(vk_prior, sc_pgup);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.var(262), 4u);
         }},
        {orders_pan, "Ins", "Insert an end mark, the rest move down",
         [](Rig& r) {
             r.editor().set_order(0, 3);
             r.editor().set_order(1, 4);
             on_orders(r, 10);
             // The insertion shifts both entries by one, so the orders read 255, 3, 4 afterwards;
             // Del in the next row closes the gap from the other side.
             r.block(vk_insert, sc_ins);
             EXPECT_EQ(r.song().orders.at(0), 255);
             EXPECT_EQ(r.song().orders.at(1), 3);
             EXPECT_EQ(r.song().orders.at(2), 4);
         }},
        {orders_pan, "Del", "Delete the entry, the rest move up",
         [](Rig& r) {
             r.editor().set_order(0, 3);
             r.editor().set_order(1, 4);
             on_orders(r, 10);
             r.block(vk_delete, sc_del);
             EXPECT_EQ(r.song().orders.at(0), 4);
         }},
        {orders_pan, "Home, End", "First order or the end of the song",
         [](Rig& r) {
             r.editor().set_order(0, 3);
             r.editor().set_order(1, 4);
             on_orders(r, 10);
             // End goes to the first place after the two entries, order 2, where the end mark
             // stands, and not to the last entry of the list.
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.var(262), 2u);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.var(262), 0u);
         }},
        {orders_pan, "Left, Right", "Digit that the next number goes to",
         [](Rig& r) {
             on_orders(r, 10);
             // Two steps to the right choose the last digit, so 7 is entered as the number 7.
             // Being the last digit, it also moves the cursor on.
             r.block(vk_right, sc_right);
             r.block(vk_right, sc_right);
             r.key('7', 0x08);
             EXPECT_EQ(r.song().orders.at(0), 7);
             EXPECT_EQ(r.var(262), 1u);
         }},
        {orders_pan, "G", "Edit this order's pattern",
         [](Rig& r) {
             r.editor().set_order(0, 6);
             on_orders(r, 10);
             // The pattern opened is the entry's value, 6, and not the number of the order, 0.
             r.letter('G');
             EXPECT_EQ(r.view().page, ui::page_pattern);
             EXPECT_EQ(r.var(266), 6u);
         }},
        {orders_pan, "Space, Ctrl-F7", "Play this order next while the song plays",
         [](Rig& r) {
             r.editor().set(262, 4, 16);
             on_orders(r, 10);
             // Both keys must ask for the same thing, so the two actions are compared as one list.
             // The number is that of the order under the cursor, and the status line shows it with
             // three digits.
             r.key(vk_space, sc_space);
             r.key(vk_f7, sc_f7, ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"next order 4", "next order 4"}));
             EXPECT_EQ(r.t.rig.status, "Playing order 004 next");
         }},
        {orders_pan, "Alt-R", "Renumber patterns in the order of use",
         [](Rig& r) {
             r.editor().set_order(0, 2);
             r.editor().set_order(1, 0);
             on_orders(r, 10);
             // The order list read 2, 0 before; numbered by first use it reads 0, 1.
             r.letter('R', alt);
             EXPECT_EQ(r.song().orders.at(0), 0);
             EXPECT_EQ(r.song().orders.at(1), 1);
         }},
        {orders_pan, "Tab", "To channel 1 (Shift-Tab: channel 33)",
         [](Rig& r) {
             on_orders(r, 10);
             r.key(vk_tab, sc_tab);
             // Focus 10 is the order list and 11 + c is channel index c, so 11 is channel 1, and
             // 43 = 11 + 32 is channel 33.
             EXPECT_EQ(r.view().orders.focus, 11u);
             on_orders(r, 10);
             r.key(vk_tab, sc_tab, shift);
             EXPECT_EQ(r.view().orders.focus, 43u);
         }},
        {orders_pan, "S", "Set surround sound",
         [pan](Rig& r) {
             on_orders(r, 11 + 2);
             r.letter('S');
             // Surround is stored as 100, outside the range of 0 to 64 that the ordinary pannings
             // use.
             EXPECT_EQ(pan(r, 2), 100u);
         }},
        {orders_pan, "Space", "Mute or unmute, then the next channel",
         [pan](Rig& r) {
             on_orders(r, 11 + 2);
             const unsigned before = pan(r, 2);
             r.key(vk_space, sc_space);
             // The comparison covers the whole byte, so muting may flip bit 7 but not touch the
             // panning below it.
             EXPECT_EQ(pan(r, 2), before ^ 0x80u);
             EXPECT_EQ(r.view().orders.focus, 14u);
         }},
        {orders_pan, "Left, Right", "Panning by 1 (Ctrl: 2, Shift: 4)",
         [pan](Rig& r) {
             on_orders(r, 11 + 2);
             // M puts the panning in the middle, 32, as a known start. Right makes it 33,
             // Ctrl-Left takes 2 for 31, and Shift-Left takes 4 for 27.
             r.letter('M');
             r.block(vk_right, sc_right);
             EXPECT_EQ(pan(r, 2), 33u);
             r.block(vk_left, sc_left, ctrl);
             EXPECT_EQ(pan(r, 2), 31u);
             r.block(vk_left, sc_left, shift);
             EXPECT_EQ(pan(r, 2), 27u);
         }},
        {orders_pan, "Home, End", "Panning fully left or fully right",
         [pan](Rig& r) {
             on_orders(r, 11 + 2);
             r.block(vk_end, sc_end);
             // The ordinary pannings run from 0 to 64, and each key goes to one end of that range
             // at once.
             EXPECT_EQ(pan(r, 2), 64u);
             r.block(vk_home, sc_home);
             EXPECT_EQ(pan(r, 2), 0u);
         }},
        {orders_pan, "0-9", "Type a panning, Enter sets it",
         [pan](Rig& r) {
             on_orders(r, 11 + 2);
             r.key('4', 0x05);
             r.key('0', 0x0B);
             r.key(vk_return, sc_enter);
             // The digits 4 and 0 are taken as one number, since Enter comes after both.
             EXPECT_EQ(pan(r, 2), 40u);
         }},
        {orders_pan, "PgUp, PgDn", "Move 8 channels",
         [](Rig& r) {
             on_orders(r, 11 + 2);
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.view().orders.focus, 21u);
             // From 21 the first step back gives 13. The next would give 5, which is no channel,
             // and stops at 11.
             r.block(vk_prior, sc_pgup);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.view().orders.focus, 11u);  // not above channel 1
         }},
        {orders_pan, "Up, Down", "Previous or next channel",
         [](Rig& r) {
             on_orders(r, 11 + 2);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().orders.focus, 14u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.view().orders.focus, 12u);
         }},
        {orders_pan, "Drag a bar", "Change the channel's value",
         [pan](Rig& r) {
             on_orders(r, 10);
             // The bar of channel index 5 is on row 20, four below that of index 1, and the
             // pointer ends there. Its value is kept to show that a drag begun on one bar does not
             // pass to another.
             const unsigned other = pan(r, 5);
             int x = 276;
             r.mouse(vl::mouse::wm_lbuttondown, bar_point(r, x), 1);  // channel 2's bar
             EXPECT_EQ(pan(r, 1), bar_value(x));
             x = 292;
             r.mouse(vl::mouse::wm_mousemove, bar_point(r, x), 1);
             EXPECT_EQ(pan(r, 1), bar_value(x));
             x = 308;
             const int64_t off = bar_point(r, x, 20);  // off its row, the same bar
             r.mouse(vl::mouse::wm_mousemove, off, 1);
             EXPECT_EQ(pan(r, 1), bar_value(x));
             EXPECT_EQ(pan(r, 5), other);
             r.mouse(vl::mouse::wm_lbuttonup, off, 0);
         }},
        {orders_pan, "Tab", "Other column, then the order list",
         [](Rig& r) {
             on_orders(r, 11 + 2);
             // Tab keeps the row and changes the column: 13 + 32 = 45. From the right column it
             // returns to the order list.
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().orders.focus, 45u);
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().orders.focus, 10u);
         }},
        {orders_pan, "F11", "Show the channel volumes",
         [](Rig& r) {
             on_orders(r, 11);
             r.key(vk_f11, sc_f11);
             EXPECT_TRUE(r.view().order_list_variant);
             // The help's context is reset to 0 first, so that opening the help has to find the
             // context of the volume view by itself.
             r.view().help.context = 0;
             ui::open_help(r.view());
             EXPECT_EQ(r.view().help.context, orders_volume);  // the help of the view now shown
         }},
        {orders_volume, "Left, Right", "Volume by 1 (Ctrl: 2, Shift: 4)",
         [volume](Rig& r) {
             // Starting from 30, one step gives 31 and Shift adds 4 for 35. L would set a panning
             // in the other view and must leave the volume alone.
             r.song().header[128 + 2] = 30;
             on_orders(r, 11 + 2, true);
             r.block(vk_right, sc_right);
             EXPECT_EQ(volume(r, 2), 31u);
             r.block(vk_right, sc_right, shift);
             EXPECT_EQ(volume(r, 2), 35u);
             r.letter('L');  // no panning letters here
             EXPECT_EQ(volume(r, 2), 35u);
         }},
        {orders_volume, "Home, End", "Volume 0 or 64",
         [volume](Rig& r) {
             on_orders(r, 11 + 2, true);
             r.block(vk_home, sc_home);
             EXPECT_EQ(volume(r, 2), 0u);
             r.block(vk_end, sc_end);
             EXPECT_EQ(volume(r, 2), 64u);
         }},
        {orders_volume, "0-9", "Type a volume, Enter sets it",
         [volume](Rig& r) {
             on_orders(r, 11 + 2, true);
             r.key('2', 0x03);
             r.key('5', 0x06);
             r.key(vk_return, sc_enter);
             EXPECT_EQ(volume(r, 2), 25u);
         }},
        {orders_volume, "Click a bar", "Select the channel and set its value",
         [volume, pan](Rig& r) {
             on_orders(r, 10, true);
             // The panning is kept aside to show that in this view the bar stands for the volume
             // alone.
             const unsigned pan_before = pan(r, 1);
             int x = 276;
             r.click(bar_point(r, x));
             EXPECT_EQ(r.view().orders.focus, 11u + 1);
             EXPECT_EQ(volume(r, 1), bar_value(x));
             EXPECT_EQ(pan(r, 1), pan_before);
         }},
        {orders_volume, "Drag a bar", "Change the channel's value",
         [volume](Rig& r) {
             on_orders(r, 10, true);
             int x = 276;
             r.mouse(vl::mouse::wm_lbuttondown, bar_point(r, x), 1);
             x = 292;
             // The point is worked out before the check, since bar_point may move x, and the
             // expected value is read from the x that was really used.
             const int64_t to = bar_point(r, x);
             r.mouse(vl::mouse::wm_mousemove, to, 1);
             EXPECT_EQ(volume(r, 1), bar_value(x));
             r.mouse(vl::mouse::wm_lbuttonup, to, 0);
         }},
        {orders_volume, "F11", "Show the channel panning",
         [](Rig& r) {
             on_orders(r, 11, true);
             r.key(vk_f11, sc_f11);
             EXPECT_FALSE(r.view().order_list_variant);
         }},
        {orders_pan, "Wheel", "Move the order cursor",
         [](Rig& r) {
             // The focus starts on a channel, so the wheel over the order list also has to bring
             // it back to 10. Two notches of three orders each give order 6.
             on_orders(r, 20);
             r.wheel_down_at(r.list_cell(4, 4, 20), 2);  // over the order list as drawn
             EXPECT_EQ(r.view().orders.focus, 10u);
             EXPECT_EQ(r.var(262), 6u);  // three orders a notch
         }},
        {orders_pan, "Click a bar", "Select the channel and set its value",
         [pan](Rig& r) {
             on_orders(r, 10);
             int x = 276;
             // The click moves the focus from the order list, 10, to channel 2 at 12, besides
             // setting the value.
             r.click(bar_point(r, x));
             EXPECT_EQ(r.view().orders.focus, 11u + 1);
             EXPECT_EQ(pan(r, 1), bar_value(x));
         }},
    };
    // The panning letters, each from a panning of 40.
    const struct {
        char letter;
        const char* does;
        unsigned panning;
    } letters[] = {{'L', "Set panning fully left", 0}, {'M', "Set panning to the middle", 32},
                   {'R', "Set panning fully right", 64}};
    // The entry is captured by value, as this local array is gone by the time the rows run.
    // Starting from a panning of 40 makes each of the three letters a real change.
    for (const auto& l : letters)
        rows.push_back({orders_pan, std::string(1, l.letter), l.does, [pan, l](Rig& r) {
                            r.song().header[64 + 2] = 40;
                            on_orders(r, 11 + 2);
                            r.letter(l.letter);
                            EXPECT_EQ(pan(r, 2), l.panning);
                        }});
    // The order keys and the panel's moves are the same lines in the channel
    // volume view's help, and work there as they do beside the panning.
    const std::vector<std::pair<std::string, std::string>> shared = {
        {"N", "Insert next pattern "},
        {"0-9", "Enter pattern number"},
        {"-", "End of song mark (---)"},
        {"+", "Skip mark (+++)"},
        {"Ins", "Insert an end mark, the rest move down"},
        {"Del", "Delete the entry, the rest move up"},
        {"Up, Down", "Previous or next order"},
        {"PgUp, PgDn", "Move 16 orders"},
        {"Home, End", "First order or the end of the song"},
        {"Left, Right", "Digit that the next number goes to"},
        {"G", "Edit this order's pattern"},
        {"Space, Ctrl-F7", "Play this order next while the song plays"},
        {"Alt-R", "Renumber patterns in the order of use"},
        {"Tab", "To channel 1 (Shift-Tab: channel 33)"},
        {"Up, Down", "Previous or next channel"},
        {"PgUp, PgDn", "Move 8 channels"},
        {"Tab", "Other column, then the order list"},
        {"Wheel", "Move the order cursor"},
    };
    // The number of rows before the copies are added, so the inner search does not run over the
    // rows that it appends.
    const std::size_t count = rows.size();
    for (const auto& [key, does] : shared)
        for (std::size_t i = 0; i < count; ++i) {
            if (rows[i].key != key || rows[i].does != does) continue;
            // The original check is copied into the new row and runs unchanged with volume_view
            // set. The check after it confirms that the page really showed the volumes, so the
            // copy did not just repeat the panning view.
            rows.push_back({orders_volume, key, does, [run = rows[i].run](Rig& r) {
                                r.volume_view = true;
                                run(r);
                                EXPECT_TRUE(r.view().order_list_variant);
                            }});
            // Stops at the first match, since the vector has just grown and one copy for each
            // shared line is wanted.
            break;
        }
    // Each shared line must have found a row; a key or description mistyped in the list would
    // otherwise drop out without notice.
    EXPECT_EQ(rows.size(), count + shared.size()) << "a shared order list line has no row";
    return rows;
}

// ---- the sample list -------------------------------------------------------------

void on_samples(Rig& r, unsigned sample, int32_t focus = -1) {
    r.view().page = ui::page_samples;
    r.view().sample = sample;
    // Focus -1 is the list itself, and 0 is the name of the sample; Tab leads from the list to 2.
    r.view().sample_focus = focus;
}

// A song of three samples, sample 2 with 100 frames of data.
void three_samples(Rig& r) {
    // The slots that resize adds are copies of what SampleControls gives for slot 98. The rows
    // treat them as blank samples and give data to the second one.
    r.song().samples.resize(3, vl::SampleControls::sample(r.editor(), 98));
    vl::VlSample& s = r.song().samples[1];
    s.pcm.assign(100, 0);
    // A ramp from -50 to 49 gives each frame its own value, so one or two frames are enough to
    // tell whether the data was reversed, cut, stretched or shifted.
    for (int i = 0; i < 100; ++i) s.pcm[std::size_t(i)] = int16_t(i - 50);
    s.header[18] |= 1;
    // The frame count starts at byte 48 and has to agree with the 100 frames of pcm.
    s.header[48] = 100;
    std::memcpy(s.header.data() + 20, "Bright", 6);
}

std::vector<Row> sample_rows() {
    return {
        {samples, "PgUp, PgDn", "Move 16 samples up or down",
         [](Rig& r) {
             on_samples(r, 20);
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.view().sample, 36u);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.view().sample, 20u);
         }},
        {samples, "Enter", "Load new sample (sample browser)",
         [](Rig& r) {
             on_samples(r, 1);
             r.key(vk_return, sc_enter);
             EXPECT_TRUE(r.called("sample browser"));
         }},
        {samples, "Note keys", "Play the sample",
         [](Rig& r) {
             on_samples(r, 1);
             r.letter('Q');
             // The slot is counted from 0, so slot 1 is the second sample; Q gives note 60 at the
             // starting octave.
             EXPECT_TRUE(r.called("sample 1 note 60 channel 0"));
         }},
        {samples, "Space", "Play the last note again",
         [](Rig& r) {
             on_samples(r, 1);
             r.letter('E');
             r.key(vk_space, sc_space);
             const std::string played = "sample 1 note 64 channel 0";
             // E gives note 64, and Space must repeat exactly the same call. Comparing the list of
             // two also shows that nothing else was asked for.
             EXPECT_EQ(r.actions(), (std::vector<std::string>{played, played}));
         }},
        {samples, "< >", "Decrease or increase playback channel",
         [](Rig& r) {
             on_samples(r, 1);
             r.key(vk_oem_period, sc_period, shift);
             // The status line counts the channels from 1, while the calls that play a sample
             // count from 0.
             EXPECT_EQ(r.t.rig.status, "Using channel 2 for playback");
             r.key(vk_oem_comma, sc_comma, shift);
             EXPECT_EQ(r.t.rig.status, "Using channel 1 for playback");
         }},
        {samples, "`", "Solo the sample on or off",
         [](Rig& r) {
             on_samples(r, 4);
             r.key(vk_oem_3, sc_grave);
             EXPECT_TRUE(r.called("solo sample 4"));
         }},
        {samples, "Home", "Edit sample name (End: back to the list)",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.view().sample_focus, 0);
             // Home puts the cursor at the start of the name, so the letter lands in its first
             // byte, header byte 20, and as a small x because Shift is not held.
             r.letter('X');
             EXPECT_EQ(r.song().samples[1].header[20], 'x');
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.view().sample_focus, -1);
         }},
        {samples, "Tab", "Move between options",
         [](Rig& r) {
             on_samples(r, 1);
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().sample_focus, 2);
         }},
        {samples, "Ctrl-Keypad +,-", "C5 speed up or down a semitone",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             // Reads the speed anew at each call, from three bytes with the low one first, which
             // is enough for the values in this row.
             const auto c5 = [&] {
                 const auto& h = r.song().samples[1].header;
                 return unsigned(h[60] | h[61] << 8 | h[62] << 16);
             };
             r.key(vk_add, sc_pad_plus, ctrl);
             EXPECT_EQ(c5(), 8860u);  // 8363 times 2^(1/12)
             // The fraction is dropped at each step. Up: 8363 * 1.05946 = 8860.3 gives 8860. Down
             // by 0.94387: 8362.7 gives 8362, and 7892.7 gives 7892.
             r.key(vk_subtract, sc_pad_minus, ctrl);
             r.key(vk_subtract, sc_pad_minus, ctrl);
             EXPECT_EQ(c5(), 7892u);  // twice times 2^(-1/12)
         }},
        {samples, "Alt-Keypad +,-", "Double or halve the C5 speed",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.key(vk_add, sc_pad_plus, alt);
             const auto c5 = [&] {
                 const auto& h = r.song().samples[1].header;
                 return unsigned(h[60] | h[61] << 8 | h[62] << 16);
             };
             // The speed is doubled from 8363. The two halvings then give 8363 and 4181, with the
             // remaining half dropped.
             EXPECT_EQ(c5(), 16726u);
             r.key(vk_subtract, sc_pad_minus, alt);
             r.key(vk_subtract, sc_pad_minus, alt);
             EXPECT_EQ(c5(), 4181u);
         }},
        {samples, "Alt-G", "Reverse sample",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.letter('G', alt);
             // The ramp ends at 49, so that value comes first once the frames are reversed.
             EXPECT_EQ(r.song().samples[1].pcm.front(), 49);
             EXPECT_EQ(r.t.rig.status, "Sample operation complete.");
         }},
        {samples, "Alt-J", "Scale the global volume of all samples",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             // The answer is a percentage, and 32 is half of 64. The samples before and after the
             // current one are checked, as the command covers the whole list.
             r.answer = 50;
             r.letter('J', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Scale all sample global volumes (%)"});
             EXPECT_EQ(r.song().samples[0].header[17], 32);
             EXPECT_EQ(r.song().samples[2].header[17], 32);
         }},
        {samples, "Alt-O", "Save current sample to disk",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.letter('O', alt);
             // The rows for Alt-O, Alt-W and Alt-T tell the export formats apart by number: 0, 1
             // and 2.
             EXPECT_TRUE(r.called("export 0"));  // the program's own sample file
         }},
        {samples, "Alt-T", "Save current sample to disk (S3I)",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.letter('T', alt);
             EXPECT_TRUE(r.called("export 2"));
         }},
        {samples, "Alt-W", "Save current sample to disk (wave)",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.letter('W', alt);
             EXPECT_TRUE(r.called("export 1"));
         }},
        {samples, "Up, Down", "Move up or down through samples",
         [](Rig& r) {
             on_samples(r, 5);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().sample, 6u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.view().sample, 4u);
         }},
        {samples, "Ctrl-PgUp, PgDn", "Move to top or bottom of list",
         [](Rig& r) {
             on_samples(r, 20);
             r.block(vk_next, sc_pgdn, ctrl);
             EXPECT_EQ(r.view().sample, 98u);  // the 99th and last slot
             r.block(vk_prior, sc_pgup, ctrl);
             EXPECT_EQ(r.view().sample, 0u);
         }},
        {samples, "Alt-A", "Convert signed to or from unsigned",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.answer = 1;
             r.letter('A', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Signed/unsigned conversion?"});
             EXPECT_EQ(r.song().samples[1].pcm[0], -50 + 128);  // the top bit flipped
             // The 8-bit values are kept signed, so adding 128 wraps round: -50 becomes 78, and 49
             // becomes 49 - 128 = -79.
             EXPECT_EQ(r.song().samples[1].pcm[99], 49 - 128);
         }},
        {samples, "Alt-B", "Pre-loop cut sample",
         [](Rig& r) {
             three_samples(r);
             vl::VlSample& s = r.song().samples[1];
             // The value 16 in byte 18 switches the loop on; its start is at byte 52 and its end
             // at 56. Cutting the 20 frames before it leaves 80, of which the first is the old
             // frame 20 with the value -30, and the loop moves to 0..60.
             s.header[18] |= 16;
             s.header[52] = 20;
             s.header[56] = 80;
             on_samples(r, 1);
             r.answer = 1;
             r.letter('B', alt);
             ASSERT_EQ(r.song().samples[1].pcm.size(), 80u);
             EXPECT_EQ(r.song().samples[1].pcm[0], 20 - 50);
             EXPECT_EQ(r.song().samples[1].header[52], 0);
             EXPECT_EQ(r.song().samples[1].header[56], 60);
         }},
        {samples, "Alt-L", "Post-loop cut sample",
         [](Rig& r) {
             three_samples(r);
             vl::VlSample& s = r.song().samples[1];
             // The same loop, cut at the other end: the frames from 80 on go, so the last one left
             // is the old frame 79 with the value 29.
             s.header[18] |= 16;
             s.header[52] = 20;
             s.header[56] = 80;
             on_samples(r, 1);
             r.answer = 1;
             r.letter('L', alt);
             ASSERT_EQ(r.song().samples[1].pcm.size(), 80u);
             EXPECT_EQ(r.song().samples[1].pcm.front(), -50);
             EXPECT_EQ(r.song().samples[1].pcm.back(), 79 - 50);
         }},
        {samples, "Alt-C", "Clear sample name and file name",
         [](Rig& r) {
             three_samples(r);
             // The file name takes 13 bytes from offset 4 and the name 26 bytes from offset 20.
             // Counting the zeros checks the whole fields, and not just a first byte that would
             // already make them read as empty.
             std::memcpy(r.song().samples[1].header.data() + 4, "BRIGHT.WAV", 10);
             on_samples(r, 1);
             r.letter('C', alt);
             const auto& h = r.song().samples[1].header;
             EXPECT_EQ(std::count(h.begin() + 4, h.begin() + 17, 0), 13);
             EXPECT_EQ(std::count(h.begin() + 20, h.begin() + 46, 0), 26);
             EXPECT_EQ(r.song().samples[1].pcm.size(), 100u);  // the data stays
         }},
        {samples, "Alt-D", "Delete sample",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             // In the questions that want no number the answer 1 stands for yes, and the rig's 0
             // for no.
             r.answer = 1;
             r.letter('D', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Delete sample?"});
             EXPECT_TRUE(r.song().samples[1].pcm.empty());
             EXPECT_EQ(r.song().samples[1].header[20], 0);  // a blank sample: no name
         }},
        {samples, "Alt-E", "Resize sample with interpolation",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             // The prompt takes the new length in frames. 200 is twice the old length, so each old
             // frame covers two new ones, and frame 1 shows whether values in between were worked
             // out.
             r.answer = 200;
             r.letter('E', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"New sample length"});
             ASSERT_EQ(r.song().samples[1].pcm.size(), 200u);
             EXPECT_EQ(r.song().samples[1].pcm[1], -49);  // half way from -50 to -49, rounded
         }},
        {samples, "Alt-F", "Resize sample without interpolation",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.answer = 200;
             r.letter('F', alt);
             ASSERT_EQ(r.song().samples[1].pcm.size(), 200u);
             EXPECT_EQ(r.song().samples[1].pcm[1], -50);  // each value twice
             EXPECT_EQ(r.song().samples[1].pcm[2], -49);
         }},
        {samples, "Alt-H", "Centralise sample",
         [](Rig& r) {
             three_samples(r);
             // Moves the whole ramp off the centre by 20; the command has to find that offset and
             // take it out again.
             for (int16_t& v : r.song().samples[1].pcm) v = int16_t(v + 20);
             on_samples(r, 1);
             r.answer = 1;
             r.letter('H', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Center sample?"});
             EXPECT_EQ(r.song().samples[1].pcm.front(), -50);  // from -30..69 to -50..49
             EXPECT_EQ(r.song().samples[1].pcm.back(), 49);
         }},
        {samples, "Alt-I", "Invert sample",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.letter('I', alt);
             // The signs change and the order stays: -50 becomes 50 at the front, and 49 becomes
             // -49 at the back.
             EXPECT_EQ(r.song().samples[1].pcm.front(), 50);
             EXPECT_EQ(r.song().samples[1].pcm.back(), -49);
         }},
        {samples, "Alt-M", "Amplify sample",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.answer = 200;
             r.letter('M', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Sample amplification (%)"});
             // 200 percent gives -100 and 98, both still within the 8-bit range, so no limit shows
             // in this row.
             EXPECT_EQ(r.song().samples[1].pcm.front(), -100);
             EXPECT_EQ(r.song().samples[1].pcm.back(), 98);
         }},
        {samples, "Alt-N", "Toggle multichannel playback",
         [](Rig& r) {
             on_samples(r, 1);
             r.letter('N', alt);
             EXPECT_EQ(r.t.rig.status, "Multichannel audition enabled");
             // Each new note takes the next channel, first 1 and then 2, and the log of both is
             // compared at once.
             r.letter('Q');
             r.letter('W');
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"sample 1 note 60 channel 1",
                                                              "sample 1 note 62 channel 2"}));
         }},
        {samples, "Alt-R", "Replace current sample in song",
         [](Rig& r) {
             three_samples(r);
             // Pattern cells count the samples from 1, so 2 is the sample in slot 1. flush stores
             // the pattern before the command changes the numbers in the song.
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.editor().flush();
             on_samples(r, 1);
             r.answer = 3;
             r.letter('R', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Replace sample with"});
             // The cell goes from 2 to 3 while the data stays where it was: the command changes
             // what the song refers to and not the slots.
             EXPECT_EQ(r.cell(0, 0)[1], 3);
             EXPECT_EQ(r.song().samples[1].pcm.size(), 100u);  // the slots stay
         }},
        {samples, "Alt-Ins", "Insert sample slot",
         [](Rig& r) {
             three_samples(r);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.editor().flush();
             on_samples(r, 1);
             r.block(vk_insert, sc_ins, alt);
             EXPECT_TRUE(r.song().samples[1].pcm.empty());
             // The current slot becomes empty, the sample moves to the next one, and the cell goes
             // from 2 to 3 with it. Removing a slot, in the next row, is the opposite: slot 0
             // goes, and 2 becomes 1.
             EXPECT_EQ(r.song().samples[2].pcm.size(), 100u);
             EXPECT_EQ(r.cell(0, 0)[1], 3);  // the notes follow their sample
         }},
        {samples, "Alt-Del", "Remove sample slot",
         [](Rig& r) {
             three_samples(r);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.editor().flush();
             on_samples(r, 0);
             r.block(vk_delete, sc_del, alt);
             EXPECT_EQ(r.song().samples[0].pcm.size(), 100u);
             EXPECT_EQ(r.cell(0, 0)[1], 1);
         }},
        {samples, "Alt-Q", "Convert between 8 and 16 bits",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             r.answer = 1;
             r.letter('Q', alt);
             EXPECT_TRUE(r.song().samples[1].sixteen_bit);
             // Widening to 16 bits multiplies each frame by 256, so -50 becomes -12800.
             EXPECT_EQ(r.song().samples[1].pcm[0], -50 * 256);
         }},
        {samples, "Alt-X", "Exchange sample slots; the notes keep theirs",
         [](Rig& r) {
             three_samples(r);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.editor().flush();
             on_samples(r, 1);
             r.answer = 3;
             r.letter('X', alt);
             // The data moves to slot 2, but the cell stays at 2, so the note now plays what the
             // other slot held. Alt-S in the next row makes the same exchange and turns the cell
             // into 3, so the note keeps its sound.
             EXPECT_EQ(r.song().samples[2].pcm.size(), 100u);
             EXPECT_EQ(r.cell(0, 0)[1], 2);
         }},
        {samples, "Alt-S", "Swap sample in song",
         [](Rig& r) {
             three_samples(r);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.editor().flush();
             on_samples(r, 1);
             r.answer = 3;
             r.letter('S', alt);
             EXPECT_EQ(r.song().samples[2].pcm.size(), 100u);
             EXPECT_EQ(r.cell(0, 0)[1], 3);
         }},
        {samples, "Click a sample", "Select it; right of its name: play it",
         [](Rig& r) {
             on_samples(r, 0, 1);
             // Row 13 shows the first sample, so row 15 is the one in slot 2. The page starts with
             // focus 1, to show that the click moves it to the name.
             r.click(r.cell_point(10, 13 + 2));  // the names start at column 5 in every look
             EXPECT_EQ(r.view().sample, 2u);
             EXPECT_EQ(r.view().sample_focus, 0);  // on the name
             EXPECT_TRUE(r.actions().empty());
             // The word is looked up on the drawn row, as its column depends on the look. The
             // assertion stops the row if it was not found or lies too far left, among the names.
             const int play = r.drawn_column(13 + 3, "Play");  // right of the name, where the look drew it
             ASSERT_GE(play, 10);
             r.click(r.cell_point(play + 1, 13 + 3));
             EXPECT_EQ(r.view().sample, 3u);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"sample 3 note 60 channel 0"});
         }},
        {samples, "Drag a slider", "Change the value",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             // The default volume's bar starts in the middle of the column of
             // its label (38 on the 80 x 50 page: pixel 308) on row 16, one
             // unit a pixel; the look may draw the panel elsewhere.
             const int shift = r.drawn_shift(14, "Default Volume", 38);
             const auto volume = [&r] { return int(r.song().samples[1].header[19]); };
             int x = 332;
             r.mouse(vl::mouse::wm_lbuttondown, r.shifted_point(x, 8 * 16 + 4, shift), 1);
             // x may have moved to the nearest pixel that the window shows, so the expected value
             // is worked out from x after the click and not written as a number.
             EXPECT_EQ(volume(), x - 308);
             x = 348;
             const int64_t off = r.shifted_point(x, 8 * 18 + 4, shift);  // off its row: still the same bar
             r.mouse(vl::mouse::wm_mousemove, off, 1);
             EXPECT_EQ(volume(), x - 308);
             r.mouse(vl::mouse::wm_lbuttonup, off, 0);
             // A separate variable holds the place of the last move, so that x still gives the
             // value set before the button was released.
             int later = 364;
             r.mouse(vl::mouse::wm_mousemove, r.shifted_point(later, 8 * 16 + 4, shift), 0);  // released
             EXPECT_EQ(volume(), x - 308);
         }},
        {samples, "Click a number", "Left: one lower, right: one higher",
         [](Rig& r) {
             three_samples(r);
             on_samples(r, 1);
             const auto c5 = [&] {
                 const auto& h = r.song().samples[1].header;
                 return unsigned(h[60] | h[61] << 8 | h[62] << 16);
             };
             // The C5 speed's digits, wherever the look drew their panel.
             const auto [col, row] = r.drawn_cell("0008363");
             ASSERT_GE(col, 0) << "no C5 speed drawn";
             const int64_t digits = r.cell_point(col + 2, row);
             r.click(digits);
             // The left click takes one from 8363. The two right clicks then add one each, to
             // 8364, which is above the starting value and so cannot be a mere return to it.
             EXPECT_EQ(c5(), 8362u);
             r.mouse(vl::mouse::wm_rbuttondown, digits, 2);
             r.mouse(vl::mouse::wm_rbuttondown, digits, 2);
             EXPECT_EQ(c5(), 8364u);
         }},
        {samples, "Wheel", "Move up or down through samples",
         [](Rig& r) {
             on_samples(r, 10);
             r.wheel_down(10, 20, 1);
             EXPECT_EQ(r.view().sample, 13u);  // three samples a notch
         }},
    };
}

// ---- the instrument list -----------------------------------------------------------

void on_instruments(Rig& r, ui::Page page, uint32_t focus) {
    // Starts from three blank instruments each time, so what a row changed before this call is
    // gone. The view counts from 0: instrument 1 here is number 2 in pattern cells.
    r.song().instruments.assign(3, vl::InstrumentEditor::default_record());
    r.view().page = page;
    r.view().instrument = 1;
    r.view().instrument_state.focus = focus;
}

// Returns a copy. Rows change it and hand it to InstrumentEditor::commit; without that call
// nothing reaches the song. Calling it again after a key gives the new state.
std::array<uint8_t, 554> record(Rig& r, unsigned i = 1) { return *vl::InstrumentEditor::header(r.editor(), i); }

// The tick of node `node` of the volume envelope of instrument 2.
unsigned tick(Rig& r, unsigned node) {
    // The volume envelope starts at byte 304, with its node count at 305. From byte 310 on each
    // node takes three bytes: the value, and then the tick with its low byte first.
    const auto rec = record(r);
    return unsigned(rec[304 + 7 + 3 * node] | rec[304 + 8 + 3 * node] << 8);
}

// The volume envelope of instrument 2 with a third node: ticks 0, 50 and 100.
void three_nodes(Rig& r) {
    auto rec = record(r);
    // A blank record already has two nodes, at the ticks 0 and 100. The second of them is now
    // written as the third, and a middle one with value 40 at tick 50 comes in before it.
    rec[305] = 3;
    rec[304 + 6 + 3] = 40;
    rec[304 + 7 + 3] = 50;
    rec[304 + 6 + 6] = 64;
    rec[304 + 7 + 6] = 100;
    vl::InstrumentEditor::commit(r.editor(), 1, rec);
}

// A left click on the envelope graph away from its two nodes, at page pixel
// 300 or the next one a window pixel shows: that pixel.
int click_graph(Rig& r) {
    int x = 300;
    // exact_page_point may move x, so the caller gets back the pixel that was really clicked and
    // can work out the tick from it.
    r.click(r.exact_page_point(x, 170));
    return x;
}

std::vector<Row> instrument_rows() {
    return {
        {instruments, "Alt-D", "Delete instrument and the samples it plays",
         [](Rig& r) {
             three_samples(r);
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r);
             // The note table holds a pair of bytes for each of 120 notes from byte 64 on, first
             // the note to play and then the sample. This makes note 60 play sample 2, which the
             // deletion has to remove too.
             rec[65 + 2 * 60] = 2;
             rec[24] = 30;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.answer = 1;
             r.letter('D', alt);
             EXPECT_TRUE(r.song().samples[1].pcm.empty());
             // The whole record is compared with a blank one, so the volume of 30 set above has to
             // be gone as well.
             EXPECT_EQ(record(r), vl::InstrumentEditor::default_record());
         }},
        {instruments, "Alt-J", "Scale the global volume of all instruments",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.answer = 50;
             r.letter('J', alt);
             // Byte 24 is the instrument's global volume, 128 in a blank record, so 50 percent
             // gives 64. The instruments before and after the current one are checked, as the
             // command covers the whole list.
             EXPECT_EQ(record(r, 0)[24], 64);
             EXPECT_EQ(record(r, 2)[24], 64);
         }},
        {instruments, "Alt-U", "Notes playing its samples now play it",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r);
             // The instrument's table now uses sample 7, so the cell that names 7 is one of those
             // to change. It ends with the number of this instrument, 2.
             rec[65 + 2 * 60] = 7;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.put(0, 0, {60, 7, 255, 0, 0});
             r.letter('U', alt);
             EXPECT_EQ(r.cell(0, 0)[1], 2);
         }},
        {instruments, "Alt-X", "Exchange instrument slots; the notes keep theirs",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             // The value 4 in header byte 44 puts the song into instrument mode, in which the
             // numbers in the cells mean instruments.
             r.song().header[44] |= 4;
             auto rec = record(r);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.answer = 3;
             r.letter('X', alt);
             EXPECT_EQ(record(r, 2)[24], 33);
             // The record went to index 2, yet the cell keeps its number, so the note now plays
             // the instrument that was exchanged in. Alt-S further down changes the cells as well.
             EXPECT_EQ(r.cell(0, 0)[1], 2);
         }},
        {instruments, "Alt-< >", "Decrease or increase playback channel",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.key(vk_oem_period, sc_period, alt);
             EXPECT_EQ(r.t.rig.status, "Using channel 2 for playback.");
             // Period was pressed with Alt alone, and Comma with Alt and Shift: the keys have to
             // work with Shift held and without it.
             r.key(vk_oem_comma, sc_comma, alt_shift);
             EXPECT_EQ(r.t.rig.status, "Using channel 1 for playback.");
         }},
        {instruments, "Note keys", "Play the instrument",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.editor().previews.clear();
             r.letter('Q');
             ASSERT_FALSE(r.editor().previews.empty());
             EXPECT_EQ(r.editor().previews[0].cell[0], 60);
             // The cell that is played carries the instrument counted from 1, so index 1 appears
             // as 2.
             EXPECT_EQ(r.editor().previews[0].cell[1], 2);
         }},
        {instruments, "PgUp, PgDn", "Move 12 notes through the table",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_next, sc_pgdn);
             // The table moves by an octave, 12 notes, from 30 to 42.
             EXPECT_EQ(r.view().instrument_state.key_row, 42u);
         }},
        {instruments, "Home, End", "First or last note of the table",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_end, sc_end);
             // The table has 120 notes, so its rows run from 0 to 119.
             EXPECT_EQ(r.view().instrument_state.key_row, 119u);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.view().instrument_state.key_row, 0u);
         }},
        {instruments, "Note keys", "Enter the note with the sample number",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.view().instrument_state.key_sample = 5;
             r.letter('E');
             // E is note 64 at the starting octave. It goes into row 30, whose pair lies at 64 + 2
             // * 30, and the chosen sample 5 goes into the byte after it.
             EXPECT_EQ(record(r)[64 + 60], 64);
             EXPECT_EQ(record(r)[65 + 60], 5);
         }},
        {instruments, "Space, .", "Enter the sample number, or none",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto& s = r.view().instrument_state;
             s.key_row = 30;
             // Column 2 is the sample number. Space writes it and moves one row down, so the row
             // is set back to 30 before Period clears the same entry to 0.
             s.key_column = 2;
             s.key_sample = 5;
             r.key(vk_space, sc_space);
             EXPECT_EQ(record(r)[65 + 60], 5);
             EXPECT_EQ(s.key_row, 31u);
             s.key_row = 30;
             r.key(vk_oem_period, sc_period);
             EXPECT_EQ(record(r)[65 + 60], 0);
         }},
        {instruments, "Enter", "Pick up the sample number of this note",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto rec = record(r);
             rec[65 + 60] = 9;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.view().instrument_state.key_row = 30;
             // Enter works against Space: here the number in the table becomes the chosen sample,
             // there the chosen sample goes into the table.
             r.key(vk_return, sc_enter);
             EXPECT_EQ(r.view().instrument_state.key_sample, 9u);
         }},
        {instruments, "Alt-A", "Every note plays itself on this sample; its name too",
         [](Rig& r) {
             three_samples(r);
             on_instruments(r, ui::page_instrument_general, 10);
             // A table that moves every note elsewhere, with mixed samples, and a name of its own.
             auto rec = record(r);
             // Moving each note by 7, modulo 120, makes sure that no entry plays itself already,
             // and the samples change from row to row, so an entry that the key missed would show.
             for (unsigned n = 0; n < 120; ++n) {
                 rec[64 + 2 * n] = uint8_t((n + 7) % 120);
                 rec[65 + 2 * n] = uint8_t(n % 3);
             }
             std::memcpy(rec.data() + 32, "Old lead", 8);
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.view().instrument_state.key_sample = 2;
             r.letter('A', alt);
             rec = record(r);
             // Both tables are collected whole and compared once, so a mistake shows as one
             // failure and not as one for each note.
             std::vector<std::pair<unsigned, unsigned>> table, own;  // (note, sample) of each entry
             for (unsigned n = 0; n < 120; ++n) {
                 table.emplace_back(rec[64 + 2 * n], rec[65 + 2 * n]);
                 own.emplace_back(n, 2);
             }
             EXPECT_EQ(table, own);
             // The 26 bytes of sample 2's name, "Bright" and the zeros after it.
             const std::vector<uint8_t> name(rec.begin() + 32, rec.begin() + 58);
             const auto& header = r.song().samples[1].header;
             EXPECT_EQ(name, std::vector<uint8_t>(header.begin() + 20, header.begin() + 46));
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "Bright");
         }},
        {instruments, "Alt-N", "One note above the note before",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto rec = record(r);
             // The entry before, row 29, plays note 40 on sample 4. The key takes the sample over
             // and adds one to the note, 41. Alt-P in the next row takes the entry after and
             // subtracts one, 39.
             rec[64 + 2 * 29] = 40;
             rec[65 + 2 * 29] = 4;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.view().instrument_state.key_row = 30;
             r.letter('N', alt);
             EXPECT_EQ(record(r)[64 + 60], 41);
             EXPECT_EQ(record(r)[65 + 60], 4);
         }},
        {instruments, "Alt-P", "One note below the note after",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto rec = record(r);
             rec[64 + 2 * 31] = 40;
             rec[65 + 2 * 31] = 4;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.view().instrument_state.key_row = 30;
             r.letter('P', alt);
             EXPECT_EQ(record(r)[64 + 60], 39);
             EXPECT_EQ(record(r)[65 + 60], 4);
         }},
        {instruments, "Alt-Ins, Del", "Move the whole table down or up",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_insert, sc_ins, alt);
             // The key is pressed on row 30, yet entry 5 is checked: the whole table shifts, so
             // entry 5 gets what entry 4 held. Deleting shifts it back.
             EXPECT_EQ(record(r)[64 + 2 * 5], 4);
             r.block(vk_delete, sc_del, alt);
             EXPECT_EQ(record(r)[64 + 2 * 5], 5);
         }},
        {instruments, "Alt-1 - Alt-0", "Store the envelope in copy 1-0",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             auto rec = record(r);
             rec[304 + 6 + 3] = 20;  // node 1 at 20
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.key('3', 0x04, alt);
             // The copies belong to no single envelope: one stored on the volume page can be taken
             // on the panning page.
             r.view().page = ui::page_instrument_panning;  // the same shape on the panning envelope
             r.key('3', 0x04);
             // Volumes run from 0 to 64, while pannings lie around 0 and are stored signed. The
             // shape is therefore moved by 32 on its way, and 20 becomes -12.
             EXPECT_EQ(int8_t(record(r)[386 + 6 + 3]), 20 - 32);
         }},
        {instruments, "Click the graph", "Add a node there and drag it",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             const int x = click_graph(r);
             // A blank envelope has two nodes, at the ticks 0 and 100, so the new one makes three
             // and, lying between them, takes index 1. The next line works out its tick: for x =
             // 300, 41 * 150 / 250 gives 24, plus 1 is 25.
             EXPECT_EQ(record(r)[305], 3);
             EXPECT_EQ(record(r)[304 + 7 + 3], (x - 259) * 150 / 250 + 1);  // its tick, between 0 and 100
         }},
        {instruments, "Ctrl-Z, Ctrl-Y", "Undo or redo the last mouse edit",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             click_graph(r);
             ASSERT_EQ(record(r)[305], 3);
             r.letter('Z', ctrl);
             // The node count shows each state: 3 after the click, 2 after undo and 3 again after
             // redo.
             EXPECT_EQ(record(r)[305], 2);
             r.letter('Y', ctrl);
             EXPECT_EQ(record(r)[305], 3);
         }},
        {instruments, "Click a node", "Select it and drag it",
         [](Rig& r) {
             // Where a click at x = 310 would put a new node: the tick a drag there must give.
             Rig other;
             // The second rig must have the same look, since the pixel that a window point shows
             // depends on it.
             if (r.look) other.show(*r.look);
             on_instruments(other, ui::page_instrument_volume, 10);
             int to = 310;
             other.mouse(vl::mouse::wm_lbuttondown, other.exact_page_point(to, 170), 1);
             const unsigned at_to = tick(other, 1);
             on_instruments(r, ui::page_instrument_volume, 10);
             int x = click_graph(r);  // a node at x = 300
             const unsigned at_x = tick(r, 1);
             // The click that made the node may have left it selected, so the selection is put
             // back to node 0, and the next click has to choose node 1 by itself.
             r.view().instrument_state.envelope.node = 0;
             r.mouse(vl::mouse::wm_lbuttondown, r.exact_page_point(x, 170), 1);
             EXPECT_EQ(r.view().instrument_state.envelope.node, 1u);
             EXPECT_EQ(record(r)[305], 3);  // selected, not a new node
             const int64_t there = r.exact_page_point(to, 170);
             r.mouse(vl::mouse::wm_mousemove, there, 1);
             r.mouse(vl::mouse::wm_lbuttonup, there, 0);
             EXPECT_EQ(tick(r, 1), at_to);
             EXPECT_GT(at_to, at_x);
         }},
        {instruments, "Right-click", "Delete the node",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             int x = click_graph(r);
             ASSERT_EQ(record(r)[305], 3);
             // The right button hits the pixel where the left one made the node; its own flag in
             // the message is 2.
             r.mouse(vl::mouse::wm_rbuttondown, r.exact_page_point(x, 170), 2);
             EXPECT_EQ(record(r)[305], 2);
         }},
        {instruments, "Wheel", "Change the instrument, or the table row",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             // List kind 0 is the instruments and kind 1 the note table. The place of the pointer
             // decides which of them moves, three entries a notch, while the other keeps its
             // position.
             r.wheel_down_at(r.list_cell(0, 10, 20), 1);  // over the list as drawn
             EXPECT_EQ(r.view().instrument, 4u);
             EXPECT_EQ(r.view().instrument_state.key_row, 30u);
             r.wheel_down_at(r.list_cell(1, 36, 20), 1);  // over the note table as drawn
             EXPECT_EQ(r.view().instrument_state.key_row, 33u);
             EXPECT_EQ(r.view().instrument, 4u);
         }},
        {instruments, "Up, Down", "Move up or down through instruments",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().instrument, 2u);
             // The editor counts the current instrument from 1, so it is 3 while the view is at 2;
             // the list and the editor have to agree.
             EXPECT_EQ(r.var(2509, 8), 3u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.view().instrument, 0u);
         }},
        {instruments, "PgUp, PgDn", "Move 16 instruments up or down",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.view().instrument = 20;
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.view().instrument, 36u);
             r.block(vk_prior, sc_pgup);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.view().instrument, 4u);
         }},
        {instruments, "Ctrl-PgUp, PgDn", "Move to top or bottom of list",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.view().instrument = 20;
             r.block(vk_next, sc_pgdn, ctrl);
             EXPECT_EQ(r.view().instrument, 98u);
             r.block(vk_prior, sc_pgup, ctrl);
             EXPECT_EQ(r.view().instrument, 0u);
         }},
        {instruments, "Enter", "Load new instrument",
         [](Rig& r) {
             std::vector<bool> opened;
             // The hook is told whether the library, true, or the plain browser, false, is wanted.
             // Collecting the calls also shows that there was just one.
             r.t.instrument_browser = [&](bool library) { opened.push_back(library); };
             on_instruments(r, ui::page_instrument_general, 4);
             r.key(vk_return, sc_enter);
             EXPECT_EQ(opened, std::vector<bool>{false});  // the browser, not the library
         }},
        {instruments, "Spacebar", "Edit instrument name",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.key(vk_space, sc_space);
             EXPECT_TRUE(r.view().instrument_state.name_editing);
             // Once Space has started the editing, a letter is text and not a note. It goes to the
             // first byte of the name, record byte 32, as a small k.
             r.letter('K');
             EXPECT_EQ(record(r)[32], 'k');
         }},
        {instruments, "Tab", "Move between options",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.key(vk_tab, sc_tab);
             // Focus 4 is the instrument list, and Tab goes on to the control after it.
             EXPECT_EQ(r.view().instrument_state.focus, 5u);
         }},
        {instruments, "Alt-C", "Clear instrument name and file name",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r);
             std::memcpy(rec.data() + 4, "PIANO.VLI", 9);
             std::memcpy(rec.data() + 32, "Piano", 5);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.letter('C', alt);
             EXPECT_EQ(record(r)[4], 0);
             EXPECT_EQ(record(r)[32], 0);
             EXPECT_EQ(record(r)[24], 33);  // the rest stays
         }},
        {instruments, "Alt-N", "Toggle multichannel playback",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.letter('N', alt);
             EXPECT_EQ(r.t.rig.status, "Multichannel playback on.");
             r.editor().previews.clear();
             r.letter('Q');
             r.letter('W');
             std::vector<unsigned> channels;  // of the notes started, not of their releases
             // The previews are filtered by their instrument field, which is 2 for the notes
             // started on this page.
             for (const auto& p : r.editor().previews)
                 if (p.cell[1] == 2) channels.push_back(p.channel);
             EXPECT_EQ(channels, (std::vector<unsigned>{1, 2}));  // each new note on the next channel
         }},
        {instruments, "Alt-O", "Save current instrument to disk",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r);
             std::memcpy(rec.data() + 4, "SAVED.VLI", 9);
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "help_alt_o";
             // The folder is emptied first, so a file from an earlier run cannot pass for the one
             // saved now.
             std::filesystem::remove_all(folder);
             std::filesystem::create_directories(folder);
             // The working directory belongs to the whole process, so it is kept and put back
             // right after the key; the file is then looked up by its full path.
             const std::filesystem::path here = std::filesystem::current_path();
             std::filesystem::current_path(folder);  // no instrument folder chosen: the current one
             r.letter('O', alt);
             std::filesystem::current_path(here);
             EXPECT_TRUE(std::filesystem::is_regular_file(folder / "SAVED.VLI"));
             EXPECT_EQ(r.t.rig.status, "Vorlune Dirurez instrument saved.");
             std::filesystem::remove_all(folder);
         }},
        {instruments, "Alt-P", "Copy an instrument into this one",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r, 2);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 2, rec);
             // The answer counts from 1, so 3 is the record at index 2. Its volume of 33 marks it,
             // and both records have to show 33 afterwards.
             r.answer = 3;
             r.letter('P', alt);
             EXPECT_EQ(r.prompts, std::vector<std::string>{"Copy instrument from"});
             EXPECT_EQ(record(r, 1)[24], 33);
             EXPECT_EQ(record(r, 2)[24], 33);
         }},
        {instruments, "Alt-R", "Replace current instrument in song",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.song().header[44] |= 4;  // instrument mode
             r.put(0, 0, {60, 2, 255, 0, 0});
             // A cell with another instrument shows that just the notes of the current one are
             // replaced.
             r.put(1, 0, {60, 1, 255, 0, 0});
             r.answer = 3;
             r.letter('R', alt);
             EXPECT_EQ(r.cell(0, 0)[1], 3);
             EXPECT_EQ(r.cell(1, 0)[1], 1);
         }},
        {instruments, "Alt-S", "Swap instrument in song",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.song().header[44] |= 4;
             auto rec = record(r);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.put(1, 0, {60, 3, 255, 0, 0});
             r.answer = 3;
             r.letter('S', alt);
             // The volume of 33 marks the instrument that moved, and 128 the blank one that came
             // into its place. Both cells change, 2 to 3 and 3 to 2, so each note keeps its sound.
             EXPECT_EQ(record(r, 2)[24], 33);
             EXPECT_EQ(record(r, 1)[24], 128);
             EXPECT_EQ(r.cell(0, 0)[1], 3);  // the notes follow
             EXPECT_EQ(r.cell(1, 0)[1], 2);
         }},
        {instruments, "Alt-W", "Wipe instrument to a blank one (in list)",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             auto rec = record(r);
             std::memcpy(rec.data() + 32, "Piano", 5);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.letter('W', alt);
             // The whole record is compared, so the name and the volume have to be back at their
             // blank values together.
             EXPECT_EQ(record(r), vl::InstrumentEditor::default_record());
         }},
        {instruments, "Alt-Ins", "Insert instrument slot",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.song().header[44] |= 4;
             auto rec = record(r);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.put(0, 0, {60, 2, 255, 0, 0});
             r.block(vk_insert, sc_ins, alt);
             // The marked instrument moves from index 1 to 2 and a blank one takes its place, so
             // the cell has to go from 2 to 3 to keep naming it.
             EXPECT_EQ(record(r, 2)[24], 33);
             EXPECT_EQ(record(r, 1), vl::InstrumentEditor::default_record());
             EXPECT_EQ(r.cell(0, 0)[1], 3);
         }},
        {instruments, "Alt-Del", "Remove instrument slot",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 4);
             r.song().header[44] |= 4;
             auto rec = record(r, 2);
             rec[24] = 33;
             vl::InstrumentEditor::commit(r.editor(), 2, rec);
             r.put(0, 0, {60, 3, 255, 0, 0});
             r.block(vk_delete, sc_del, alt);
             // Removing index 1 brings the marked instrument down from index 2, and the cell that
             // named it as 3 now names 2.
             EXPECT_EQ(record(r, 1)[24], 33);
             EXPECT_EQ(r.cell(0, 0)[1], 2);
         }},
        {instruments, "Up, Down", "Move through the table",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().instrument_state.key_row, 31u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.view().instrument_state.key_row, 29u);
         }},
        {instruments, "Left, Right", "Note, octave or sample column",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_right, sc_right);
             // The columns 0, 1 and 2 are the note, the octave and the sample: two steps right
             // reach 2, and one left gives 1.
             EXPECT_EQ(r.view().instrument_state.key_column, 1u);
             r.block(vk_right, sc_right);
             EXPECT_EQ(r.view().instrument_state.key_column, 2u);
             r.block(vk_left, sc_left);
             EXPECT_EQ(r.view().instrument_state.key_column, 1u);
         }},
        {instruments, "0-9", "Enter the octave or the sample number",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto& s = r.view().instrument_state;
             s.key_row = 30;
             s.key_column = 1;
             r.key('6', 0x07);
             EXPECT_EQ(record(r)[64 + 60], 6 + 12 * 6);  // note 30 (F#-2) moved to octave 6
             EXPECT_EQ(s.key_row, 31u);
             // The octave moved the cursor to the next row, so it is set back for the sample
             // number. Both digits are then typed on that row, and 1 and 2 make 12.
             s.key_row = 30;
             s.key_column = 2;
             r.key('1', 0x02);
             r.key('2', 0x03);
             EXPECT_EQ(record(r)[65 + 60], 12);
             EXPECT_EQ(s.key_sample, 12u);
         }},
        {instruments, "< >", "Decrease or increase sample number",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             auto& s = r.view().instrument_state;
             s.key_sample = 5;
             r.key(vk_oem_period, sc_period, shift);
             EXPECT_EQ(s.key_sample, 6u);
             r.key(vk_oem_comma, sc_comma, shift);
             r.key(vk_oem_comma, sc_comma, shift);
             EXPECT_EQ(s.key_sample, 4u);
         }},
        {instruments, "Alt-Up, Down", "Transpose all notes by a semitone",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.view().instrument_state.key_row = 30;
             r.block(vk_up, sc_up, alt);
             // Two entries far apart are checked, because the keys shift the whole table: up gives
             // 31 and 6, and two presses down leave entry 30 at 29.
             EXPECT_EQ(record(r)[64 + 2 * 30], 31);
             EXPECT_EQ(record(r)[64 + 2 * 5], 6);
             r.block(vk_down, sc_down, alt);
             r.block(vk_down, sc_down, alt);
             EXPECT_EQ(record(r)[64 + 2 * 30], 29);
             EXPECT_EQ(r.view().instrument_state.key_row, 30u);  // the cursor stays
         }},
        {instruments, "Enter", "Start or end node editing (Edit)",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.key(vk_return, sc_enter);
             EXPECT_TRUE(r.view().instrument_state.envelope.editing);
             // The same key starts and ends the editing, so the state has to be back after the
             // second press.
             r.key(vk_return, sc_enter);
             EXPECT_FALSE(r.view().instrument_state.envelope.editing);
         }},
        {instruments, "Left, Right", "Select a node; when editing move it",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.block(vk_right, sc_right);
             EXPECT_EQ(r.view().instrument_state.envelope.node, 1u);
             r.key(vk_return, sc_enter);
             // Before editing, Right selected the next node. Now that Enter has started the
             // editing, Left moves the chosen node itself, from tick 100 to 99.
             r.block(vk_left, sc_left);
             EXPECT_EQ(tick(r, 1), 99u);  // node 1 one tick earlier
             EXPECT_EQ(r.view().instrument_state.envelope.node, 1u);
         }},
        {instruments, "Ctrl-Left, Right", "Select a node",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.key(vk_return, sc_enter);  // also while editing
             // With Ctrl the arrows go on selecting even while editing, and the tick of node 1
             // stays at 100.
             r.block(vk_right, sc_right, ctrl);
             EXPECT_EQ(r.view().instrument_state.envelope.node, 1u);
             r.block(vk_left, sc_left, ctrl);
             EXPECT_EQ(r.view().instrument_state.envelope.node, 0u);
             EXPECT_EQ(tick(r, 1), 100u);
         }},
        {instruments, "Up, Down", "When editing change node value",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             // Node 1 starts at 64, the highest value, so two steps down give 62 and one up 63.
             // Once editing has ended, Up leaves the value alone and moves the focus off the
             // envelope.
             r.block(vk_down, sc_down);
             r.block(vk_down, sc_down);
             EXPECT_EQ(record(r)[304 + 6 + 3], 62);
             r.block(vk_up, sc_up);
             EXPECT_EQ(record(r)[304 + 6 + 3], 63);
             r.key(vk_return, sc_enter);
             r.block(vk_up, sc_up);  // not editing: the control above
             EXPECT_EQ(record(r)[304 + 6 + 3], 63);
             EXPECT_NE(r.view().instrument_state.focus, 10u);
         }},
        {instruments, "Alt-Up, Down", "When editing change value by 8",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             r.block(vk_down, sc_down, alt);
             EXPECT_EQ(record(r)[304 + 6 + 3], 56);
             r.block(vk_up, sc_up, alt);
             r.block(vk_up, sc_up, alt);
             EXPECT_EQ(record(r)[304 + 6 + 3], 64);  // not above 64
         }},
        {instruments, "PgUp, PgDn", "When editing change value by 8",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             r.block(vk_next, sc_pgdn);
             // PgDn lowers the value by 8 a press, 64 to 56 to 48, and PgUp brings it back to 56.
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(record(r)[304 + 6 + 3], 48);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(record(r)[304 + 6 + 3], 56);
         }},
        {instruments, "Alt-Left, Right", "When editing move a node by 16",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             r.block(vk_right, sc_right, alt);
             // Node 1 is the last one, so no neighbour holds it on the right: 100 + 16 = 116, and
             // two steps back give 84.
             EXPECT_EQ(tick(r, 1), 116u);
             r.block(vk_left, sc_left, alt);
             r.block(vk_left, sc_left, alt);
             EXPECT_EQ(tick(r, 1), 84u);
         }},
        {instruments, "Home, End", "When editing move to first or last tick",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             // A node with neighbours on both sides is needed here. It can come no closer to them
             // than one tick, so between 0 and 100 it ends at 1 or at 99.
             three_nodes(r);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             r.block(vk_home, sc_home);
             EXPECT_EQ(tick(r, 1), 1u);  // just after node 0
             r.block(vk_end, sc_end);
             EXPECT_EQ(tick(r, 1), 99u);  // just before node 2
         }},
        {instruments, "Ins", "Insert a node after this one",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.block(vk_insert, sc_ins);
             EXPECT_EQ(record(r)[305], 3);
             // The new node takes index 1, half way between the ticks 0 and 100, and the old
             // second node moves to index 2.
             EXPECT_EQ(tick(r, 1), 50u);  // half way to the next node
             EXPECT_EQ(tick(r, 2), 100u);
         }},
        {instruments, "Del", "Delete this node",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             three_nodes(r);
             r.view().instrument_state.envelope.node = 1;
             r.block(vk_delete, sc_del);
             EXPECT_EQ(record(r)[305], 2);
             // With the middle node gone, the one at tick 100 takes its index.
             EXPECT_EQ(tick(r, 1), 100u);
         }},
        {instruments, "Tab", "Instrument list; when editing move by 16",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             r.view().instrument_state.envelope.node = 1;
             r.key(vk_return, sc_enter);
             // Tab has two meanings: while editing it moves the node 16 ticks to the right, and
             // after editing it goes to the instrument list, focus 4, and leaves the node at 116.
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(tick(r, 1), 116u);
             r.key(vk_return, sc_enter);
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().instrument_state.focus, 4u);
             EXPECT_EQ(tick(r, 1), 116u);
         }},
        {instruments, "0-9", "Take the envelope of that copy",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             three_nodes(r);
             r.key('5', 0x06, alt);
             auto rec = record(r);
             // The copy was made while the envelope had three nodes. The count is now cut to two
             // by hand, so that the third can come back from the copy alone.
             rec[305] = 2;  // the envelope changed after the copy was stored
             vl::InstrumentEditor::commit(r.editor(), 1, rec);
             r.key('5', 0x06);
             EXPECT_EQ(record(r)[305], 3);
             EXPECT_EQ(tick(r, 1), 50u);
         }},
    };
}

// ---- the Info page -------------------------------------------------------------------

void on_info(Rig& r, uint32_t channel = 5) {
    r.view().page = ui::page_info;
    r.view().info_channel = channel;
}

// The window point over a cell of the Info page with no control under it
// (the Hi-Res look's volume bars take the wheel for the volume), from the
// 80 x 50 page's cell (20, 20) down.
int64_t info_gap(Rig& r) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    for (int row = 20; row < 48; ++row) {
        int x = 8 * 20 + 4, y = 8 * row + 4;
        c.destination_point(x, y);
        // The lower 32 bits of a hit hold the channel, and all ones there mean that no control was
        // hit. The cell is tried where the look drew it, which is why it goes through
        // destination_point first.
        if (uint32_t(c.info_control_hit(x, y)) == 0xFFFFFFFFu) return r.canvas_point(x, y);
    }
    ADD_FAILURE() << "every cell below (20, 20) is a control";
    return r.page_cell(20, 20);
}

std::vector<Row> info_rows() {
    return {
        {info, "Insert", "Split the current window in two",
         [](Rig& r) {
             on_info(r);
             r.block(vk_insert, sc_ins);
             // The split adds one to the three windows that the page starts with, and leaves the
             // first one 10 rows.
             EXPECT_EQ(r.view().info_window_count, 4u);
             EXPECT_EQ(r.view().info_windows[0].height, 10u);
         }},
        {info, "Home, End", "First or last channel",
         [](Rig& r) {
             r.ten_channels();
             on_info(r);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.view().info_channel, 0u);
             r.block(vk_end, sc_end);
             // The last channel is the last one in use, 9 here, since ten_channels mutes the
             // channels after it.
             EXPECT_EQ(r.view().info_channel, 9u);
         }},
        {info, "Alt-F9, Alt-F10", "Mute or solo current channel",
         [](Rig& r) {
             on_info(r);
             r.key(vk_f9, sc_f9, alt);
             EXPECT_TRUE(r.muted(5));
             // Channel 5 is muted already when the solo comes, so the solo also has to open it
             // again.
             r.key(vk_f10, sc_f10, alt);
             EXPECT_FALSE(r.muted(5));
             EXPECT_TRUE(r.muted(4));
         }},
        {info, "Space", "Mute and move to next channel",
         [](Rig& r) {
             on_info(r);
             r.key(vk_space, sc_space);
             EXPECT_TRUE(r.muted(5));
             EXPECT_EQ(r.view().info_channel, 6u);
         }},
        {info, "V", "Level bars: amplitude or volume (plain look)",
         [](Rig& r) {
             on_info(r);
             r.letter('V');
             EXPECT_TRUE(r.view().info_volume_bars);
             r.letter('V');
             EXPECT_FALSE(r.view().info_volume_bars);
         }},
        {info, "Alt-R", "Reverse output channels",
         [](Rig& r) {
             on_info(r);
             // R is pressed without Alt first, to show that the action belongs to the combination
             // and not to the letter.
             r.letter('R');
             EXPECT_FALSE(r.called("reverse stereo"));
             r.letter('R', alt);
             EXPECT_TRUE(r.called("reverse stereo"));
         }},
        {info, "Alt-S", "Toggle the song's stereo",
         [](Rig& r) {
             on_info(r);
             const unsigned before = r.song().header[44] & 1;
             // Bit 0 of header byte 44 is the stereo flag. It is compared with its earlier state,
             // so the row holds for a song that starts either way.
             r.letter('S', alt);
             EXPECT_EQ(r.song().header[44] & 1u, before ^ 1u);
             EXPECT_FALSE(r.muted(4));  // not the solo of S alone
         }},
        {info, "+, -", "Next or previous order while playing",
         [](Rig& r) {
             on_info(r);
             r.key(vk_add, sc_pad_plus);
             // The plus comes from the keypad and the minus from the main keyboard. The log has to
             // show a step on and then one back, and nothing else.
             r.key(vk_oem_minus, 0x0C);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"order on", "order back"}));
         }},
        {info, "Ctrl-F", "A single window fills the screen",
         [](Rig& r) {
             on_info(r);
             // The line speaks of a single window, so the count is set to 1 before the key.
             r.view().info_window_count = 1;
             r.letter('F', ctrl);
             EXPECT_TRUE(r.view().info_expanded);
         }},
        {info, "Alt-F12", "Spectrum page",
         [](Rig& r) {
             on_info(r);
             r.key(vk_f12, sc_f12, alt);
             EXPECT_EQ(r.view().page, ui::page_spectrum);
         }},
        {info, "Delete", "Delete current window",
         [](Rig& r) {
             on_info(r);
             const std::array<vl::InfoWindow, 5> windows = r.view().info_windows;
             const uint32_t count = r.view().info_window_count;
             // At least two windows are needed, since the row goes on to compare the first window
             // with the second one that takes its place.
             ASSERT_GE(count, 2u);
             r.block(vk_delete, sc_del);
             EXPECT_EQ(r.view().info_window_count, count - 1);
             // The next window takes its place and its rows.
             EXPECT_EQ(r.view().info_windows[0].type, windows[1].type);
             EXPECT_EQ(r.view().info_windows[0].top, windows[0].top);
             EXPECT_EQ(r.view().info_windows[0].height, windows[0].height + windows[1].height);
         }},
        {info, "Tab", "Move to next window",
         [](Rig& r) {
             on_info(r);
             const uint32_t count = r.view().info_window_count;
             r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().info_window, 1u);
             // One Tab was pressed before this loop, so count - 1 more make a full round and end
             // at window 0.
             for (uint32_t i = 1; i < count; ++i) r.key(vk_tab, sc_tab);
             EXPECT_EQ(r.view().info_window, 0u);  // past the last: the first
         }},
        {info, "Shift-Tab", "Move to previous window",
         [](Rig& r) {
             on_info(r);
             r.view().info_window = 1;
             r.key(vk_tab, sc_tab, shift);
             EXPECT_EQ(r.view().info_window, 0u);
             // Shift-Tab stops at the first window, while Tab goes round from the last to the
             // first.
             r.key(vk_tab, sc_tab, shift);
             EXPECT_EQ(r.view().info_window, 0u);
         }},
        {info, "PgUp, PgDn", "Change current window type",
         [](Rig& r) {
             on_info(r);
             // Type 3 is set first, so that the types on both sides exist: one step on gives 4,
             // and two back give 2.
             r.view().info_windows[0].type = 3;
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.view().info_windows[0].type, 4u);
             r.block(vk_prior, sc_pgup);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.view().info_windows[0].type, 2u);
         }},
        {info, "Alt-Up, Down", "Move divider between windows",
         [](Rig& r) {
             on_info(r);
             const std::array<vl::InfoWindow, 5> w = r.view().info_windows;
             r.block(vk_up, sc_up, alt);
             r.block(vk_up, sc_up, alt);
             // The divider below the first window moves. What window 0 loses, window 1 gains at
             // its top, so two steps up change the heights by -2 and +2, and the step down leaves
             // one of each. Window 2 has to stay as it was.
             EXPECT_EQ(r.view().info_windows[0].height, w[0].height - 2);
             EXPECT_EQ(r.view().info_windows[1].top, w[1].top - 2);
             EXPECT_EQ(r.view().info_windows[1].height, w[1].height + 2);
             r.block(vk_down, sc_down, alt);
             EXPECT_EQ(r.view().info_windows[0].height, w[0].height - 1);
             EXPECT_EQ(r.view().info_windows[1].top, w[1].top - 1);
             EXPECT_EQ(r.view().info_windows[2], w[2]);
         }},
        {info, "Up, Down", "Select channel",
         [](Rig& r) {
             on_info(r);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().info_channel, 6u);
             r.block(vk_up, sc_up);
             r.block(vk_up, sc_up);
             EXPECT_EQ(r.view().info_channel, 4u);
         }},
        {info, "Left, Right", "Select channel",
         [](Rig& r) {
             on_info(r);
             r.block(vk_right, sc_right);
             EXPECT_EQ(r.view().info_channel, 6u);
             r.block(vk_left, sc_left);
             r.block(vk_left, sc_left);
             EXPECT_EQ(r.view().info_channel, 4u);
         }},
        {info, "Q", "Mute or unmute current channel",
         [](Rig& r) {
             on_info(r);
             r.letter('Q');
             EXPECT_TRUE(r.muted(5));
             EXPECT_FALSE(r.muted(4));
             r.letter('Q');
             EXPECT_FALSE(r.muted(5));
         }},
        {info, "S", "Solo or unsolo current channel",
         [](Rig& r) {
             on_info(r);
             r.letter('S');
             EXPECT_FALSE(r.muted(5));
             EXPECT_TRUE(r.muted(4));
             EXPECT_TRUE(r.muted(6));
             // S is its own opposite: the second press opens the channels that the first one
             // muted.
             r.letter('S');
             EXPECT_FALSE(r.muted(4));
             EXPECT_FALSE(r.muted(6));
         }},
        {info, "G", "Go to pattern being played",
         [](Rig& r) {
             // Stands in for the player's answer: order 0, pattern 3, row 17. G takes the pattern
             // and the row from it, while the channel is the Info page's current one, 5.
             r.t.rig.host.audible = [] { return std::optional<vl::SongPosition>(vl::SongPosition{0, 3, 17}); };
             on_info(r);
             r.letter('G');
             EXPECT_EQ(r.view().page, ui::page_pattern);
             EXPECT_EQ(r.var(266), 3u);
             EXPECT_EQ(r.editor().row, 17);
             EXPECT_EQ(r.editor().channel, 5);
         }},
        {info, "I", "Toggle instrument names",
         [](Rig& r) {
             on_info(r);
             const bool before = r.view().info_instrument_names;
             r.letter('I');
             EXPECT_EQ(r.view().info_instrument_names, !before);
             r.letter('I');
             EXPECT_EQ(r.view().info_instrument_names, before);
         }},
        {info, "Wheel", "Select channel",
         [](Rig& r) {
             on_info(r);
             r.wheel_down_at(info_gap(r), 1);
             EXPECT_EQ(r.view().info_channel, 8u);  // three channels a notch
         }},
    };
}

// ---- the message page -----------------------------------------------------------------

void on_message(Rig& r, const std::string& text) {
    r.view().page = ui::page_message;
    // A new editor is made each time, so the page opens for reading, whatever the row did before.
    // Anything set on the old editor, such as its ask hook, is gone after this call.
    r.view().message = std::make_shared<vl::MessageEditor>();
    r.song().message = text;
}

void type(Rig& r, const std::string& text) {
    // Takes letters and blanks. Each letter is sent as the key of its capital, with Shift held
    // when the text has a capital, so the case of the result comes from the key handling.
    for (char c : text) {
        if (c == ' ')
            r.key(vk_space, sc_space);
        else
            r.letter(char(std::toupper(c)), std::isupper(c) ? shift : std::initializer_list<int>{});
    }
}

std::vector<Row> message_rows() {
    return {
        {message, "Enter", "Start editing; while editing: new line",
         [](Rig& r) {
             on_message(r, "");
             // Typing before Enter must change nothing, while the same kind of keys enter text
             // afterwards. Lines are separated by a carriage return alone.
             type(r, "lost");
             EXPECT_EQ(r.song().message, "");  // the page opens for reading
             r.key(vk_return, sc_enter);
             ASSERT_TRUE(r.view().message->editing());
             type(r, "ab");
             r.key(vk_return, sc_enter);
             type(r, "c");
             EXPECT_EQ(r.song().message, "ab\rc");
         }},
        {message, "Esc", "Stop editing (else: main menu)",
         [](Rig& r) {
             on_message(r, "");
             r.key(vk_return, sc_enter);
             // Esc has two meanings in turn: the first ends the editing and stays on the page, and
             // the second goes to the main menu.
             r.key(vk_escape, sc_esc);
             EXPECT_FALSE(r.view().message->editing());
             EXPECT_EQ(r.view().page, ui::page_message);
             r.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_main_menu);
         }},
        {message, "Up, Down", "Scroll, or move up or down a line",
         [](Rig& r) {
             on_message(r, "a\rb\rc");
             r.block(vk_down, sc_down);
             // While reading, Down scrolls the view by a line. Once editing, it moves the cursor,
             // and position 2 is the start of the second line, after "a" and its line end.
             EXPECT_EQ(r.view().message->top(), 1u);
             r.key(vk_return, sc_enter);
             r.block(vk_down, sc_down);
             EXPECT_EQ(r.view().message->position(), 2u);
         }},
        {message, "Tab", "Insert 8 spaces",
         [](Rig& r) {
             on_message(r, "x");
             r.key(vk_return, sc_enter);
             r.key(vk_tab, sc_tab);
             // Editing starts at position 0, so the eight blanks go in front of the x.
             EXPECT_EQ(r.song().message, "        x");
         }},
        {message, "Ins", "Insert a space",
         [](Rig& r) {
             on_message(r, "xy");
             r.key(vk_return, sc_enter);
             r.block(vk_insert, sc_ins);
             // The blank goes in at the cursor, which stays in front of it at position 0.
             EXPECT_EQ(r.song().message, " xy");
             EXPECT_EQ(r.view().message->position(), 0u);
         }},
        {message, "Ctrl-Y", "Delete line",
         [](Rig& r) {
             on_message(r, "one\rtwo");
             r.key(vk_return, sc_enter);
             r.letter('Y', ctrl);
             // The line goes together with its line end, so "two" becomes the first line and no
             // empty one is left above it.
             EXPECT_EQ(r.song().message, "two");
         }},
        {message, "PgUp, PgDn", "Scroll, or move, 35 lines",
         [](Rig& r) {
             std::string text = "0";
             // A hundred lines leave room for two pages of 35, so the scrolling does not meet the
             // end: 35, 70 and back to 35.
             for (int i = 1; i < 100; ++i) text += "\r" + std::to_string(i);
             on_message(r, text);
             r.block(vk_next, sc_pgdn);
             EXPECT_EQ(r.view().message->top(), 35u);
             r.block(vk_next, sc_pgdn);
             r.block(vk_prior, sc_pgup);
             EXPECT_EQ(r.view().message->top(), 35u);
         }},
        {message, "Left, Right", "Move the cursor",
         [](Rig& r) {
             on_message(r, "abc");
             r.key(vk_return, sc_enter);
             r.block(vk_right, sc_right);
             r.block(vk_right, sc_right);
             EXPECT_EQ(r.view().message->position(), 2u);
             r.block(vk_left, sc_left);
             EXPECT_EQ(r.view().message->position(), 1u);
         }},
        {message, "Home, End", "Start or end of line",
         [](Rig& r) {
             on_message(r, "abc\rdefgh");
             r.key(vk_return, sc_enter);
             r.block(vk_end, sc_end);
             EXPECT_EQ(r.view().message->position(), 3u);
             r.block(vk_down, sc_down);
             r.block(vk_end, sc_end);
             // The second line starts at position 4, after three letters and the line end, and its
             // five letters end at 9.
             EXPECT_EQ(r.view().message->position(), 4u + 5);
             r.block(vk_home, sc_home);
             EXPECT_EQ(r.view().message->position(), 4u);
         }},
        {message, "Del", "Delete the character at the cursor",
         [](Rig& r) {
             on_message(r, "xyz");
             r.key(vk_return, sc_enter);
             r.block(vk_right, sc_right);
             r.block(vk_delete, sc_del);
             // One step right put the cursor on the y. Deleting it leaves the cursor at 1, which
             // is now in front of the z.
             EXPECT_EQ(r.song().message, "xz");
             EXPECT_EQ(r.view().message->position(), 1u);
         }},
        {message, "Backspace", "Delete the character before it",
         [](Rig& r) {
             on_message(r, "xyz");
             r.key(vk_return, sc_enter);
             r.block(vk_right, sc_right);
             r.key(vk_back, sc_back);
             // The x in front of the cursor goes, and the cursor follows it back to 0.
             EXPECT_EQ(r.song().message, "yz");
             EXPECT_EQ(r.view().message->position(), 0u);
         }},
        {message, "Alt-C", "Clear message (asks first)",
         [](Rig& r) {
             on_message(r, "text");
             std::vector<bool> asked;
             // Set after on_message, which makes a new editor and would drop the hook. It notes
             // the question and answers yes, so the text is cleared.
             r.view().message->ask = [&](bool clear) {
                 asked.push_back(clear);
                 return true;
             };
             r.key(vk_return, sc_enter);
             r.letter('C', alt);
             EXPECT_EQ(asked, std::vector<bool>{true});
             EXPECT_EQ(r.song().message, "");
         }},
        {message, "Ctrl-T", "Switch the message font",
         [](Rig& r) {
             on_message(r, "text");
             // The colour of the characters stands for the font here: it has to change with the
             // first press and to return with the second.
             const unsigned before = r.view().message->character_color();
             r.letter('T', ctrl);
             EXPECT_NE(r.view().message->character_color(), before);
             r.letter('T', ctrl);
             EXPECT_EQ(r.view().message->character_color(), before);
         }},
        {message, "Alt-keypad code", "Type the character of that code (32-255)",
         [](Rig& r) {
             on_message(r, "");
             r.key(vk_return, sc_enter);
             // 0x8000 marks a key as held down, and 1 a lock as switched on: Alt is down under
             // both of its codes, and Num Lock is on.
             r.t.held = {{vk_menu, int16_t(0x8000)}, {vk_lmenu, int16_t(0x8000)}, {vk_numlock, 1}};
             for (const auto& [vk, scan] : {std::pair{vk_numpad6, 0x4D}, std::pair{vk_numpad5, 0x4C}}) {
                 // The message's second value carries a repeat count of 1, the scan code from bit
                 // 16 on, and bit 29 for Alt being held; the release adds the bits 30 and 31.
                 const int64_t press = int64_t(1 | (int64_t(scan) << 16) | (int64_t(1) << 29));
                 r.t.roads->key_message(wm_syskeydown, uint64_t(vk), press);
                 r.t.roads->key_message(wm_syskeyup, uint64_t(vk), press | (int64_t(3) << 30));
             }
             EXPECT_EQ(r.song().message, "");  // nothing while Alt is held
             r.t.held = {{vk_numlock, 1}};
             // Letting go of Alt ends the code: the digits 6 and 5 make 65, which is the character
             // A. By then Alt is no longer among the held keys, so the release comes as a plain
             // key-up message.
             r.t.roads->key_message(wm_keyup, uint64_t(vk_menu), int64_t(1 | (0x38 << 16) | (int64_t(3) << 30)));
             EXPECT_EQ(r.song().message, "A");
         }},
        {message, "Wheel", "Scroll, or move up or down a line",
         [](Rig& r) {
             std::string text = "0";
             for (int i = 1; i < 60; ++i) text += "\r" + std::to_string(i);
             on_message(r, text);
             r.wheel_down(20, 20, 1);
             EXPECT_EQ(r.view().message->top(), 3u);  // three lines a notch
             r.key(vk_return, sc_enter);
             // The position is read after Enter and not assumed, since the view was scrolled
             // before. The lines passed here have one digit and a line end each, so three of them
             // are 6 positions.
             const unsigned at = r.view().message->position();
             r.wheel_down(20, 20, 1);
             EXPECT_EQ(r.view().message->position(), at + 3 * 2);  // editing: the cursor three lines of two down
         }},
    };
}

// ---- the pages with the global keys' help ---------------------------------------------------

// The MIDI page shows the global keys' help and passes them on.
void on_midi(Rig& r) { r.view().page = ui::page_midi; }

std::vector<Row> global_rows() {
    return {
        {global, "F1", "Help (this screen)",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f1, sc_f1);
             EXPECT_EQ(r.view().page, ui::page_help);
             EXPECT_EQ(r.view().help.context, 13u);
             EXPECT_EQ(ui::original_help_contexts[13], ui::original_help_contexts[global]);
         }},
        {global, "F2", "Pattern editor; on it, its options",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f2, sc_f2);
             EXPECT_EQ(r.view().page, ui::page_pattern);
             r.key(vk_f2, sc_f2);
             EXPECT_EQ(r.view().page, ui::page_pattern_options);
         }},
        {global, "F5", "Info page; plays the song if none sounds",
         [](Rig& r) {
             on_midi(r);
             r.t.rig.host.voices_sounding = [] { return true; };
             r.key(vk_f5, sc_f5);
             EXPECT_EQ(r.view().page, ui::page_info);
             EXPECT_FALSE(r.called("play 0 0"));  // something sounds: it goes on
             on_midi(r);
             r.t.rig.host.voices_sounding = [] { return false; };
             r.key(vk_f5, sc_f5);
             EXPECT_EQ(r.view().page, ui::page_info);
             EXPECT_TRUE(r.called("play 0 0"));
         }},
        {global, "F3, F4", "Sample list, instrument list",
         [](Rig& r) {
             on_midi(r);
             r.editor().set(2509, 6, 8);
             r.key(vk_f3, sc_f3);
             EXPECT_EQ(r.view().page, ui::page_samples);
             EXPECT_EQ(r.view().sample, 5u);
             r.key(vk_f4, sc_f4);
             EXPECT_EQ(r.view().page, ui::page_instrument_general);
         }},
        {global, "F6", "Play current pattern",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f6, sc_f6);
             EXPECT_TRUE(r.called("play pattern 0"));
         }},
        {global, "F8", "Stop playback",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f8, sc_f8);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"stop fade"});
         }},
        {global, "F9, Ctrl-L, R", "Load module",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f9, sc_f9);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"load page"});
             r.view().page = ui::page_variables;
             r.letter('L', ctrl);
             r.letter('R', ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"load page", "load page", "load page"}));
         }},
        {global, "F11", "Order list; again: its other panel",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f11, sc_f11);
             EXPECT_EQ(r.view().page, ui::page_orders);
             EXPECT_FALSE(r.view().order_list_variant);  // panning
             r.key(vk_f11, sc_f11);
             EXPECT_TRUE(r.view().order_list_variant);  // channel volumes
             r.key(vk_f11, sc_f11);
             EXPECT_FALSE(r.view().order_list_variant);  // panning again
         }},
        {global, "F12", "Song variables",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f12, sc_f12);
             EXPECT_EQ(r.view().page, ui::page_variables);
         }},
        {global, "Shift-F1", "MIDI settings",
         [](Rig& r) {
             r.view().page = ui::page_variables;
             r.key(vk_f1, sc_f1, shift);
             EXPECT_EQ(r.view().page, ui::page_midi);
         }},
        {global, "Ctrl-F1", "Keyboard information",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f1, sc_f1, ctrl);
             EXPECT_EQ(r.view().page, ui::page_keyboard);
         }},
        {global, "Ctrl-F3, Ctrl-F4", "Sample or instrument library",
         [](Rig& r) {
             std::vector<bool> opened;
             r.t.instrument_browser = [&](bool library) { opened.push_back(library); };
             on_midi(r);
             r.key(vk_f3, sc_f3, ctrl);
             EXPECT_TRUE(r.called("sample library"));
             r.key(vk_f4, sc_f4, ctrl);
             EXPECT_EQ(opened, std::vector<bool>{true});
         }},
        {global, "Ctrl-F5", "Play song",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f5, sc_f5, ctrl);
             EXPECT_TRUE(r.called("play song 0"));
         }},
        {global, "Shift-F5", "Driver screen",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f5, sc_f5, shift);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"driver screen"});
         }},
        {global, "Shift-F6", "Play from current order",
         [](Rig& r) {
             on_midi(r);
             r.editor().set(262, 3, 16);
             r.key(vk_f6, sc_f6, shift);
             EXPECT_TRUE(r.called("play song 3"));
         }},
        {global, "Shift-F9", "Message editor",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f9, sc_f9, shift);
             EXPECT_EQ(r.view().page, ui::page_message);
         }},
        {global, "Ctrl-F12", "Palette configuration",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f12, sc_f12, ctrl);
             EXPECT_EQ(r.view().page, ui::page_palette);
         }},
        {global, "Alt-F1 - Alt-F8", "Mute or unmute channel 1-8",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f8, sc_f8, alt);
             EXPECT_TRUE(r.muted(7));
             r.key(vk_f8, sc_f8, alt);
             EXPECT_FALSE(r.muted(7));
         }},
        {global, "Alt-F11", "Order update on or off",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f11, sc_f11, alt);
             EXPECT_TRUE(r.order_update_off);
             EXPECT_EQ(r.t.rig.status, "Order update disabled");
             r.key(vk_f11, sc_f11, alt);
             EXPECT_FALSE(r.order_update_off);
             EXPECT_EQ(r.t.rig.status, "Order update enabled");
         }},
        {global, "Esc", "Main menu (sample, instrument browser: back)",
         [](Rig& r) {
             r.view().page = ui::page_variables;
             r.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_main_menu);
             r.view().page = ui::page_load_sample;
             r.key(vk_escape, sc_esc);
             EXPECT_EQ(r.view().page, ui::page_samples);
         }},
        {global, "Ctrl-O", "Open a module with the file dialog",
         [](Rig& r) {
             r.view().page = ui::page_variables;
             r.letter('O', ctrl);
             EXPECT_TRUE(r.called("open dialog"));
         }},
        {global, "Ctrl-Shift-G", "Switch look",
         [](Rig& r) {
             on_midi(r);
             r.letter('G', ctrl_shift);
             EXPECT_TRUE(r.called("syscommand 8080"));
         }},
        {global, "Ctrl-I, Ctrl-G", "Release the audio device",
         [](Rig& r) {
             r.view().page = ui::page_palette;
             r.letter('I', ctrl);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"stop now"});
             EXPECT_EQ(r.t.rig.status, "Audio device released; playback will reopen it.");
             r.t.rig.status.clear();
             r.letter('G', ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"stop now", "stop now"}));
             EXPECT_EQ(r.t.rig.status, "Audio device released; playback will reopen it.");
         }},
        {global, "F7", "Play from mark or cursor",
         [](Rig& r) {
             r.editor().set_order(0, 0);
             r.editor().row = 6;
             on_midi(r);
             r.key(vk_f7, sc_f7);
             EXPECT_EQ(r.plays(), std::vector<std::string>{"order 0 from row 6"});
         }},
        {global, "F10, Ctrl-W", "Save module; Ctrl-S there as Filename, else .vl or asks",
         [](Rig& r) {
             on_midi(r);
             r.key(vk_f10, sc_f10);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"save page"});
             r.view().page = ui::page_variables;
             r.letter('W', ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"save page", "save page"}));
             r.letter('S', ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"save page", "save page", "save song"}));
             on_midi(r);  // the MIDI page keeps Ctrl-S, as the help's note says
             r.letter('S', ctrl);
             EXPECT_EQ(r.actions().size(), 3u);
             savekey::ctrl_s_saves_at_once_or_asks();
             savekey::ctrl_s_on_the_save_page_takes_its_filename();
         }},
        {global, "Ctrl-N, Ctrl-Q", "New song; quit",
         [](Rig& r) {
             r.view().page = ui::page_variables;
             r.letter('N', ctrl);
             EXPECT_EQ(r.actions(), std::vector<std::string>{"new song"});
             r.letter('Q', ctrl);
             EXPECT_EQ(r.actions(), (std::vector<std::string>{"new song", "quit"}));
         }},
        {global, "{, }", "Song speed down or up, also while playing",
         [](Rig& r) {
             r.view().page = ui::page_keyboard;
             speed_keys(r);
         }},
        {global, "[, ]", "Global volume down or up while playing",
         [](Rig& r) {
             r.view().page = ui::page_palette;
             volume_keys(r);
         }},
        {global, "Ctrl-M", "Mouse off or on (no message says so)",
         [](Rig& r) {
             r.on_pattern();
             r.t.rig.status = "before";
             r.letter('M', ctrl);
             EXPECT_FALSE(r.t.mouse_on);
             r.click(r.cell_point(5 + 14 + 1, 15 + 6));  // a cell of channel 2: the click does nothing
             EXPECT_EQ(std::make_pair(r.editor().row, r.editor().channel), std::make_pair(0, 0));
             EXPECT_EQ(r.t.rig.status, "before");
             r.letter('M', ctrl);
             EXPECT_TRUE(r.t.mouse_on);
             r.click(r.cell_point(5 + 14 + 1, 15 + 6));
             EXPECT_EQ(std::make_pair(r.editor().row, r.editor().channel), std::make_pair(6, 1));
             EXPECT_EQ(r.t.rig.status, "before");
         }},
    };
}

// ---- the pointer lines ------------------------------------------------------------------
//
// The Windows help's pointer lines, and the context help's that name a look,
// in every look of the default window: the pointer goes where each look draws
// what it points at.

// The window point over item `item` of a list: where the adaptive layout drew
// the list of `kind` at full length, else on the 80 x 50 page's rows from
// (col, top).
int64_t list_item(Rig& r, int kind, int item, int col, int top) {
    r.render();
    for (const ui::AdaptiveList& l : r.t.rig.canvas.lists)
        if (l.kind == kind)
            return r.canvas_point(8 * (l.col + 1) + 4, 8 * (l.row + (item - l.first) * l.rows_per_item) + 4);
    return r.page_cell(col, top + item);
}

// The first column of channel `channel`'s cells on the pattern page as drawn:
// where its header ("Channel 02", or "Ch 02" in the narrow formats) begins.
int channel_column(Rig& r, unsigned channel) {
    const std::string header = r.screen_row(14);
    char wide[16], narrow[16];
    std::snprintf(wide, sizeof wide, " Channel %02u ", channel + 1);
    std::snprintf(narrow, sizeof narrow, " Ch %02u", channel + 1);
    std::size_t at = header.find(wide);
    if (at == std::string::npos) at = header.find(narrow);
    return at == std::string::npos ? -1 : int(at);
}

// The window point over field offset `offset` (0 the note, 7 the volume,
// 10 the effect) of a channel's cell on pattern row `row` (the first row shown).
int64_t pattern_cell(Rig& r, unsigned channel, int offset, int row) {
    const int col = channel_column(r, channel);
    EXPECT_GE(col, 0) << "channel " << channel + 1 << " is not shown: " << r.screen_row(14);
    return r.cell_point(col + offset, 15 + row);
}

// The first channel whose header the pattern page shows (0 for channel 1);
// -1 when none is drawn.
int first_channel_shown(Rig& r) {
    const std::string header = r.screen_row(14);
    for (std::size_t at = header.find(" Ch"); at != std::string::npos; at = header.find(" Ch", at + 1)) {
        const std::size_t digits = header.find_first_of("0123456789", at);
        if (digits != std::string::npos && digits <= at + 10) return std::atoi(header.c_str() + digits) - 1;
    }
    return -1;
}

// The channel headers the pattern page shows.
int channels_shown(Rig& r) {
    const std::string header = r.screen_row(14);
    int n = 0;
    for (std::size_t at = header.find(" Ch"); at != std::string::npos; at = header.find(" Ch", at + 1)) ++n;
    return n;
}

// The window point over a control of channel `channel`'s row on the Info page
// as drawn (`part` 0: the row, 1 its mute button, 2 its solo button, 3 its volume
// bar): the middle one of its pixels whose neighbours two pixels away are the
// control's too; none where no such control is drawn.
std::optional<int64_t> info_control(Rig& r, int channel, int part) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    const auto is_it = [&](int x, int y) {
        const uint64_t hit = c.info_control_hit(x, y);
        return int(int32_t(uint32_t(hit))) == channel && int(hit >> 32) == part;
    };
    std::vector<std::pair<int, int>> inside;
    for (int y = 2; y + 2 < c.height; y += 2)
        for (int x = 2; x + 2 < c.width; x += 2)
            if (is_it(x, y) && is_it(x - 2, y) && is_it(x + 2, y) && is_it(x, y - 2) && is_it(x, y + 2))
                inside.push_back({x, y});
    if (inside.empty()) return std::nullopt;
    const auto [x, y] = inside[inside.size() / 2];
    return r.canvas_point(x, y);
}

// The window point over the Info page's visual tab `tab` as drawn (0
// Channels .. 4 Demo); none where no such tab is drawn.
std::optional<int64_t> info_tab(Rig& r, int tab) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    for (int y = 1; y + 1 < c.height; y += 2)
        for (int x = 1; x + 1 < c.width; x += 2)
            if (c.info_visual_hit(x, y) == tab && c.info_visual_hit(x - 1, y) == tab && c.info_visual_hit(x + 1, y) == tab)
                return r.canvas_point(x, y);
    return std::nullopt;
}

// The window point over the middle of the Info page's pattern view `window`
// where the look lists its span; else over the 80 x 50 page's cell (40, row).
int64_t info_window_point(Rig& r, unsigned window, int row) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    for (const ui::Canvas::InfoPatternRegion& p : c.info_pattern_regions)
        if (p.window == int32_t(window)) return r.canvas_point(c.width / 2, (p.top + p.bottom) / 2);
    return r.page_cell(40, row);
}

// A click on a control of the Info page as drawn; false where the look draws none.
bool click_info(Rig& r, int channel, int part, bool shift = false) {
    const std::optional<int64_t> at = info_control(r, channel, part);
    if (at) r.click(*at, shift);
    return at.has_value();
}

// The wheel turned by `notches` (positive: towards the user) with the mouse
// keys `keys` and the keyboard keys `held` down.
void wheel(Rig& r, int64_t point, int notches, uint64_t keys = 0, std::initializer_list<int> held = {}) {
    for (int k : held) r.t.held[k] = int16_t(0x8000);
    r.mouse(vl::mouse::wm_mousewheel, point, (uint64_t(uint16_t(int16_t(-120 * notches))) << 16) | keys);
    r.t.held.clear();
}
constexpr uint64_t mk_shift = 0x04, mk_control = 0x08;

// A drag of the left button from one point to another, with `held` down.
void drag(Rig& r, int64_t from, int64_t to, std::initializer_list<int> held = {}) {
    for (int k : held) r.t.held[k] = int16_t(0x8000);
    r.mouse(vl::mouse::wm_lbuttondown, from, 1);
    r.mouse(vl::mouse::wm_mousemove, to, 1);
    r.mouse(vl::mouse::wm_lbuttonup, to);
    r.t.held.clear();
}

// The volume envelope of instrument 2 (on the Volume page): node `n`'s
// window point, from its tick and value as the graph places it.
int64_t node_point(Rig& r, unsigned n) {
    const auto rec = record(r);
    const unsigned last = rec[305] - 1u;
    const unsigned span = unsigned(rec[304 + 7 + 3 * last] | rec[304 + 8 + 3 * last] << 8) / 50 * 50 + 50;
    return r.page_point(259 + int(tick(r, n) * 250 / span), 145 + (64 - int8_t(rec[304 + 6 + 3 * n])) * 244 / 256);
}

// The menus: item `item` of menu page `page` as the look lays it out.
int64_t menu_item(Rig& r, ui::Page page, int item) {
    const ui::MenuGeometry g(page, r.look && r.look->hi_res);
    return r.page_cell(g.item_left + 2, g.first_item_row + 3 * item + 1);
}

// The help page's NFO viewer opened with a click on its button, where the
// look draws one (canvas columns - 12 .. - 6 of row 12).
void open_nfo(Rig& r) {
    auto art = std::make_shared<vl::AnsiArt>();
    art->rows.assign(300, std::vector<vl::AnsiArt::Cell>(20));  // narrow: its characters can grow
    art->width = 20;
    r.t.portrait = art;
    r.view().page = ui::page_orders;
    ui::open_help(r.view());
    r.render();
    r.click(r.cell_point(r.t.rig.canvas.columns() - 9, 12));
}

// The width in window pixels of a character of the NFO viewer as laid out.
int nfo_cell_width(Rig& r) {
    const vl::AnsiArt& art = *r.view().nfo_document;
    return vl::shell::nfo_layout(r.t.viewport, int(art.rows.size()), int(art.width), r.view().nfo_fit,
                                 r.view().nfo_zoom)
        .cell_width;
}

// The File Menu opened from the Order List: Esc, then the Main Menu's first item.
void file_menu(Rig& r) {
    r.view().page = ui::page_orders;
    r.key(vk_escape, sc_esc);
    ASSERT_EQ(r.view().page, ui::page_main_menu);
    r.click(menu_item(r, ui::page_main_menu, 0));
    ASSERT_EQ(r.view().page, ui::page_file_menu);
}

std::vector<Row> pointer_rows() {
    return {
        {windows_help, "Click", "Pick a field, a button or a list entry",
         [](Rig& r) {
             r.view().page = ui::page_orders;
             ui::open_help(r.view());
             r.click(r.page_cell(38, 47));  // the help page's Done button
             EXPECT_EQ(r.view().page, ui::page_orders);
             on_instruments(r, ui::page_instrument_general, 10);
             r.click(list_item(r, 0, 2, 10, 13));  // the third instrument of the list
             EXPECT_EQ(r.view().instrument, 2u);
             EXPECT_EQ(r.view().instrument_state.focus, 4u);
             r.view().page = ui::page_variables;
             r.view().variables.focus = 17;
             r.click(r.page_cell(20, 16));  // the song name's field
             EXPECT_EQ(r.view().variables.focus, 14u);
         }},
        {windows_help, "Wheel", "Scroll the list under the pointer (pattern rows follow the cursor step)",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_general, 10);
             r.song().instruments.resize(20, r.song().instruments[0]);
             wheel(r, list_item(r, 0, 2, 10, 13), 1);
             EXPECT_EQ(r.view().instrument, 4u);  // three a notch
             // The pattern's rows follow the cursor step.
             r.on_pattern(4);
             r.editor().set(284, 2, 16);
             wheel(r, pattern_cell(r, 0, 0, 10), 2);
             EXPECT_EQ(r.editor().row, 8);
         }},
        {windows_help, "Drag a node", "Move it; the neighbours stay in order",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             three_nodes(r);
             drag(r, node_point(r, 1), r.page_point(505, 167));
             EXPECT_EQ(tick(r, 1), 99u);  // up to the next node, not past it
             EXPECT_EQ(tick(r, 2), 100u);
             drag(r, node_point(r, 1), r.page_point(258, 167));
             EXPECT_EQ(tick(r, 1), 1u);
             EXPECT_EQ(tick(r, 0), 0u);
             EXPECT_EQ(record(r)[305], 3);
         }},
        {windows_help, "Click the graph", "Insert a node there",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             click_graph(r);
             ASSERT_EQ(record(r)[305], 3);
             // Between the nodes at ticks 0 and 100, at x = 300 of the graph
             // (tick 25; a window pixel may be worth more than a tick).
             EXPECT_NEAR(double(tick(r, 1)), 25.0, 1.0);
             EXPECT_EQ(tick(r, 2), 100u);
         }},
        {windows_help, "Right-click node", "Delete the node",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             three_nodes(r);
             r.mouse(vl::mouse::wm_rbuttondown, node_point(r, 1), 2);
             ASSERT_EQ(record(r)[305], 2);
             EXPECT_EQ(tick(r, 1), 100u);
         }},
        {windows_help, "Alt-drag", "A curve of new nodes (Hi-Res look) Playing voices are marked on the graph",
         [](Rig& r) {
             on_instruments(r, ui::page_instrument_volume, 10);
             ASSERT_EQ(record(r)[305], 2);  // ticks 0 and 100
             drag(r, r.page_point(300, 170), r.page_point(300, 150), alt);
             EXPECT_EQ(record(r)[305], 2 + 6);  // six nodes between the two
             for (unsigned n = 1; n < 8; ++n) EXPECT_LT(tick(r, n - 1), tick(r, n));
             // A voice playing instrument 2 at tick 40 of its volume envelope, and
             // one of another instrument: the graph the skin draws gets the first.
             r.view().voice_envelopes[3] = {1, 2, {40, 0, 0}};
             r.view().voice_envelopes[4] = {1, 3, {60, 0, 0}};
             r.render();
             const ui::Canvas::EnvelopeView& graph = r.t.rig.canvas.envelope_view;
             EXPECT_EQ(graph.kind, 1);
             EXPECT_EQ(graph.instrument_index + 1, 2);
             EXPECT_EQ(graph.voices[3].position[0], 40);
             EXPECT_EQ(graph.voices[3].instrument, 2);
             EXPECT_NE(graph.voices[4].instrument, 2);
         }},
        {windows_help, "Click a cell", "Move the cursor to the field",
         [](Rig& r) {
             r.on_pattern();
             r.click(pattern_cell(r, 1, 7, 5));  // channel 2's volume, row 5
             EXPECT_EQ(std::make_tuple(r.editor().row, r.editor().channel, r.editor().column),
                       std::make_tuple(5, 1, 4));
         }},
        {windows_help, "Drag", "Mark a block (Hi-Res look)",
         [](Rig& r) {
             r.on_pattern();
             drag(r, pattern_cell(r, 0, 0, 1), pattern_cell(r, 1, 0, 4));
             EXPECT_EQ(r.var(350), 1u);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{0, 1, 1, 4}));
         }},
        {windows_help, "Shift-click", "Mark from the cursor to here (Hi-Res look)",
         [](Rig& r) {
             r.on_pattern(2);
             r.click(pattern_cell(r, 1, 0, 6), true);
             EXPECT_EQ(r.var(350), 1u);
             EXPECT_EQ(r.block_bounds(), (std::array<unsigned, 4>{0, 2, 1, 6}));
         }},
        {windows_help, "Right-click a cell", "Block, effect and channel menu (Hi-Res look)",
         [](Rig& r) {
             r.on_pattern();
             r.put(4, 1, {60, 1, 255, 1, 6});
             r.t.popup_answer = 100 + 3;  // Set effect: D
             r.mouse(vl::mouse::wm_rbuttondown, pattern_cell(r, 1, 10, 4), 2);
             ASSERT_EQ(r.t.popups.size(), 1u);
             std::vector<std::string> items;
             for (const vl::PopupItem& i : r.t.popups[0].items) items.push_back(i.text);
             for (const char* wanted : {"Copy block", "Set effect", "Visible channels"})
                 EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                                         [&](const std::string& i) { return i.rfind(wanted, 0) == 0; }))
                     << wanted;
             EXPECT_EQ(std::make_pair(r.editor().row, r.editor().channel), std::make_pair(4, 1));
             EXPECT_EQ(r.cell(4, 1), (std::array<uint8_t, 5>{60, 1, 255, 4, 6}));
         }},
        {windows_help, "Middle-drag", "Pull the pattern along (Hi-Res look)",
         [](Rig& r) {
             r.on_pattern(10);
             r.mouse(vl::mouse::wm_mbuttondown, pattern_cell(r, 0, 0, 20), 4);
             r.mouse(vl::mouse::wm_mousemove, pattern_cell(r, 0, 0, 17), 4);  // pulled up three rows
             r.mouse(vl::mouse::wm_mbuttonup, pattern_cell(r, 0, 0, 17));
             EXPECT_EQ(r.editor().row, 13);
         }},
        {windows_help, "Double-click header", "Mute or unmute the channel",
         [](Rig& r) {
             r.on_pattern();
             const int64_t header = r.cell_point(channel_column(r, 2) + 3, 14);
             r.mouse(vl::mouse::wm_lbuttondblclk, header, 1);
             EXPECT_TRUE(r.muted(2));
             EXPECT_EQ(r.t.rig.status, "Channel 3 muted");
             r.mouse(vl::mouse::wm_lbuttondblclk, header, 1);
             EXPECT_FALSE(r.muted(2));
             EXPECT_EQ(r.t.rig.status, "Channel 3 unmuted");
         }},
        {windows_help, "Ctrl-wheel", "Channel width and count (Adaptive layout)",
         [](Rig& r) {
             r.on_pattern();
             const int before = channels_shown(r);
             wheel(r, pattern_cell(r, 0, 0, 3), 1, mk_control);
             EXPECT_GT(channels_shown(r), before);  // narrower: more of them
             wheel(r, pattern_cell(r, 0, 0, 3), -1, mk_control);
             EXPECT_EQ(channels_shown(r), before);
         }},
        // The view moves a channel a notch, the cursor with it.
        {windows_help, "Shift-, Alt-wheel", "Scroll the channels in view (Adaptive layout)",
         [](Rig& r) {
             r.on_pattern();
             ASSERT_EQ(first_channel_shown(r), 0);
             wheel(r, pattern_cell(r, 0, 0, 3), 1, 0, alt);
             EXPECT_EQ(first_channel_shown(r), 1);
             EXPECT_EQ(r.editor().channel, 1);
             wheel(r, pattern_cell(r, 1, 0, 3), 2, mk_shift);
             EXPECT_EQ(first_channel_shown(r), 3);
             EXPECT_EQ(r.editor().channel, 3);
             wheel(r, pattern_cell(r, 3, 0, 3), -1, mk_shift);
             EXPECT_EQ(first_channel_shown(r), 2);
             EXPECT_EQ(r.editor().channel, 2);
         }},
        // The cursor moves a channel a notch; the view stays until the cursor
        // passes its edge, then shows the cursor's channel at that edge.
        {windows_help, "Shift-, Alt-wheel", "Cursor one channel a notch (Adaptive layout off) (the view follows at its edge)",
         [](Rig& r) {
             r.on_pattern();
             const int shown = channels_shown(r);
             ASSERT_GT(shown, 1);
             wheel(r, pattern_cell(r, 0, 0, 3), 1, 0, alt);
             EXPECT_EQ(r.editor().channel, 1);
             EXPECT_EQ(first_channel_shown(r), 0);
             wheel(r, pattern_cell(r, 1, 0, 3), shown - 1, mk_shift);
             EXPECT_EQ(r.editor().channel, shown);
             EXPECT_EQ(first_channel_shown(r), 1);
             EXPECT_EQ(channels_shown(r), shown);
             wheel(r, pattern_cell(r, 1, 0, 3), -1, mk_shift);
             EXPECT_EQ(r.editor().channel, shown - 1);
             EXPECT_EQ(first_channel_shown(r), 1);
         }},
        {windows_help, "Mute button", "Mute or unmute the channel (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             ASSERT_TRUE(click_info(r, 2, 1)) << "no mute button drawn";
             EXPECT_TRUE(r.muted(2));
             click_info(r, 2, 1);
             EXPECT_FALSE(r.muted(2));
         }},
        {windows_help, "Solo button", "Solo the channel (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             ASSERT_TRUE(click_info(r, 3, 2)) << "no solo button drawn";
             for (unsigned c = 0; c < 64; ++c) EXPECT_EQ(r.muted(c), c != 3) << "channel " << c;
         }},
        {windows_help, "Drag a volume bar", "Volume of the selected channels (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             ASSERT_TRUE(click_info(r, 1, 0)) << "no channel rows drawn";
             click_info(r, 2, 0, true);  // channels 2 and 3 selected
             const std::optional<int64_t> bar = info_control(r, 1, 3);
             ASSERT_TRUE(bar);
             drag(r, *bar, *bar - 8);  // eight window pixels to the left
             const uint8_t* volume = &r.song().header[128];
             EXPECT_LT(volume[1], 64);
             EXPECT_GT(volume[1], 0);
             EXPECT_EQ(volume[2], volume[1]);
             EXPECT_EQ(volume[3], 64);
         }},
        {windows_help, "Drag the master", "Change the mix volume (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             r.render();
             const ui::Canvas::HeaderBand band = r.t.rig.canvas.header_band;
             ASSERT_GT(band.right, band.left) << "no master volume drawn";
             const int y = (band.top + band.bottom) / 2;
             r.mouse(vl::mouse::wm_lbuttondown, r.canvas_point(band.left + 1, y), 1);  // its left end: silent
             EXPECT_EQ(r.song().header[49], 0);
             r.mouse(vl::mouse::wm_mousemove, r.canvas_point(band.right - 2, y), 1);  // its right end: full
             r.mouse(vl::mouse::wm_lbuttonup, r.canvas_point(band.right - 2, y));
             EXPECT_EQ(r.song().header[49], 128);
         }},
        // The header's control, on the Info page and on a page whose wheel does more.
        {windows_help, "Wheel on the master", "Mix volume by 4 a notch, Ctrl: 1 (Hi-Res look)",
         [](Rig& r) {
             for (ui::Page page : {ui::page_info, ui::page_pattern}) {
                 r.view().page = page;
                 r.song().header[49] = 48;
                 r.render();
                 const ui::Canvas::HeaderBand band = r.t.rig.canvas.header_band;
                 ASSERT_GT(band.right, band.left) << "no master volume drawn";
                 const int64_t at = r.canvas_point((band.left + band.right) / 2, (band.top + band.bottom) / 2);
                 wheel(r, at, -2);  // away from the user: louder
                 EXPECT_EQ(r.song().header[49], 56);
                 r.render();
                 wheel(r, at, 3, mk_control);
                 EXPECT_EQ(r.song().header[49], 53);
             }
         }},
        {windows_help, "[ NFO ] button", "Open the NFO viewer (Hi-Res look, help page)",
         [](Rig& r) {
             open_nfo(r);
             EXPECT_TRUE(r.view().nfo_open);
         }},
        {windows_help, "Wheel on NFO", "Scroll the NFO text (Hi-Res look)",
         [](Rig& r) {
             open_nfo(r);
             ASSERT_TRUE(r.view().nfo_open);
             wheel(r, r.page_cell(40, 30), 2);
             EXPECT_EQ(r.view().nfo_top, 6);
             wheel(r, r.page_cell(40, 30), -1);
             EXPECT_EQ(r.view().nfo_top, 3);
         }},
        {windows_help, "Ctrl-wheel on NFO", "Zoom the NFO text (Hi-Res look)",
         [](Rig& r) {
             open_nfo(r);
             ASSERT_TRUE(r.view().nfo_open);
             r.render();
             const int cell = nfo_cell_width(r);
             wheel(r, r.page_cell(40, 30), -1, mk_control);  // away from the user: larger
             EXPECT_EQ(r.view().nfo_zoom, cell + 1);
             EXPECT_EQ(nfo_cell_width(r), cell + 1);
             wheel(r, r.page_cell(40, 30), 2, mk_control);  // towards the user: smaller
             EXPECT_EQ(nfo_cell_width(r), cell - 1);
         }},
        {windows_help, "File Menu", "Render WAV",
         [](Rig& r) {
             file_menu(r);
             r.click(menu_item(r, ui::page_file_menu, 4));
             EXPECT_TRUE(r.called("render wav"));
         }},
        {windows_help, "File Menu", "Online catalog",
         [](Rig& r) {
             file_menu(r);
             r.click(menu_item(r, ui::page_file_menu, 5));
             EXPECT_TRUE(r.called("catalog " + std::to_string(ui::page_orders)));
         }},
        {info, "Click a tab", "Channels, Scopes, Focus, Master L/R, Demo (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             for (int tab : {1, 2, 3, 0, 4}) {
                 const std::optional<int64_t> at = info_tab(r, tab);
                 ASSERT_TRUE(at) << "no tab " << tab << " drawn";
                 r.click(*at);
                 EXPECT_EQ(r.view().info_visual_mode, tab);
             }
         }},
        // Over the third window (a pattern view of type 5): its type, which sets
        // how wide its channels are and so how many it shows.
        {info, "Ctrl-wheel", "Channel zoom of the window (Hi-Res look)",
         [](Rig& r) {
             on_info(r);
             ASSERT_EQ(r.view().info_windows[2].type, 5u);
             wheel(r, info_window_point(r, 2, 42), 1, mk_control);  // towards the user: narrower
             EXPECT_EQ(r.view().info_windows[2].type, 6u);
             EXPECT_EQ(r.view().info_window, 2u);
             wheel(r, info_window_point(r, 2, 42), -2, mk_control);
             EXPECT_EQ(r.view().info_windows[2].type, 4u);
         }},
        {info, "Click a channel", "Select it (Hi-Res look)",
         [](Rig& r) {
             on_info(r, 5);
             ASSERT_TRUE(click_info(r, 2, 0)) << "no channel row drawn";
             EXPECT_EQ(r.view().info_channel, 2u);
         }},
    };
}

std::vector<Row> all_rows() {
    std::vector<Row> rows;
    for (auto part : {pattern_rows, order_rows, sample_rows, instrument_rows, info_rows, message_rows, global_rows})
        for (Row& row : part()) rows.push_back(std::move(row));
    return rows;
}

// A row's check on a fresh rig shown in `look`.
void run_row(const std::function<void(Rig&)>& run, Look look) {
    Rig r;
    r.show(look);
    try {
        run(r);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the key failed: " << e.what();
    }
}

// Whether a row's check fails in `look`; its failures are counted, not reported.
bool fails_in(const std::function<void(Rig&)>& run, Look look) {
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter quiet(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run_row(run, look);
    }
    return failures.size() > 0;
}

// A line checked in every look: where it promises what it says, the row's
// check holds; where the line names other looks, the check must fail there,
// or the line would send the user to a look that is not needed.
void check_in_every_look(const std::string& promise, const std::function<void(Rig&)>& run) {
    for (const Look& look : looks) {
        SCOPED_TRACE(look_name(look));
        if (promised_in(promise, look))
            run_row(run, look);
        else
            EXPECT_TRUE(fails_in(run, look)) << "the line names the looks where it holds, but it holds here too";
    }
}

// Each row's line is in the help and holds in the looks it names, failing in the others.
void check_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE("help " + std::to_string(row.context) + ", " + row.key + ": " + row.does);
        const std::optional<Line> line = listed(row.context, row.key, row.does);
        if (!line) {
            ADD_FAILURE() << "no such line in the help";
            continue;
        }
        check_in_every_look(line->does + " " + line->section, row.run);
    }
}

// Every row runs in every look, the skins with the adaptive layout on (as
// the program starts) and off; the mouse rows point where the look drew what
// they point at.
TEST(ContextHelpKeys, EachListedKeyDoesWhatItsLineSaysOnItsPage) {
    check_rows(all_rows());
}

// ---- the help's paragraphs ---------------------------------------------------------------
//
// Each paragraph of the help states how the program behaves; its row acts on
// that statement, in every look the paragraph does not narrow.

// The text cell attribute of canvas cell (col, row) as drawn.
unsigned attribute_at(Rig& r, int col, int row) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    return c.attributes.at(std::size_t(row) * std::size_t(c.columns()) + std::size_t(col));
}

// The channel-0 notes of the rows `first`..`last`.
std::vector<unsigned> notes_of(Rig& r, unsigned first, unsigned last) {
    std::vector<unsigned> out;
    for (unsigned row = first; row <= last; ++row) out.push_back(r.cell(row, 0)[0]);
    return out;
}

// Where sample 2 plays, tick by tick, as the player's display shows it: a
// note of it on row 0 of pattern 0, its sample header given `flags` and the
// loop (100..200) and sustain loop (300..400) frames of its 2,000, a note off
// on row `off_row` (none: 0). A tick's entry is -1 once the voice is gone.
std::vector<int64_t> sample_positions(Rig& r, uint8_t flags, unsigned off_row) {
    three_samples(r);
    vl::VlSample& s = r.song().samples[1];
    s.pcm.assign(2000, 100);
    const auto put32 = [&s](std::size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) s.header[at + std::size_t(b)] = uint8_t(v >> (8 * b));
    };
    put32(48, 2000);
    put32(52, 100);
    put32(56, 200);
    put32(64, 300);
    put32(68, 400);
    s.header[18] = uint8_t(1 | flags);
    r.put(0, 0, {60, 2, 64, 0, 0});
    if (off_row != 0) r.put(off_row, 0, {255, 0, 255, 0, 0});
    r.editor().flush();
    vl::SongPlayer player;
    player.start(std::make_shared<vl::VlSong>(r.song()), [] { return 0u; }, vl::SongPlayer::Mode::pattern,
                 vl::SongPosition{0, 0, 0}, false);
    std::vector<int64_t> out;
    std::vector<int16_t> mixed(2 * 882);
    for (int tick = 0; tick < 200; ++tick) {
        player.render(mixed.data(), 882);  // about a tick at the default tempo
        const vl::SongPlayer::Display::Channel c = player.display().channels[0];
        out.push_back(c.present ? int64_t(c.position) : -1);
    }
    return out;
}

// The level the Info page draws for channel `channel`'s bar, in the look's
// own form (the plain look's meters, the Hi-Res look's channel rows); -1
// where none is drawn.
int64_t level_shown(Rig& r, unsigned channel) {
    r.render();
    const ui::Canvas& c = r.t.rig.canvas;
    for (const ui::Canvas::LevelMeter& m : c.level_meters)
        if (m.slot == channel) return m.level;
    for (const ui::Canvas::InfoPanel& p : c.info_panels)
        for (const ui::Canvas::InfoRow& row : p.rows)
            if (row.channel == int32_t(channel)) return row.level;
    return -1;
}

// Whether the page as drawn shows `text` on any row.
bool drawn_anywhere(Rig& r, const std::string& text) {
    r.render();
    for (int row = 0; row < r.t.rig.canvas.rows(); ++row)
        if (r.screen_row(row).find(text) != std::string::npos) return true;
    return false;
}

// What the Info page's channel window shows of channel `channel`, in the
// look's own form: its row's name and panning (100 surround) as the Hi-Res
// look's panel holds them, else whether its text rows show `name` and "Surround".
std::pair<std::string, int> channel_shown(Rig& r, unsigned channel, const std::string& name) {
    r.render();
    for (const ui::Canvas::InfoPanel& p : r.t.rig.canvas.info_panels)
        for (const ui::Canvas::InfoRow& row : p.rows)
            if (row.channel == int32_t(channel)) return {row.name.find(name) != std::string::npos ? name : "", row.pan};
    return {drawn_anywhere(r, name) ? name : "", drawn_anywhere(r, "Surround") ? 100 : -1};
}

struct Paragraph {
    uint32_t context;
    std::string starts;  // the paragraph's first words: its row matches the paragraph that begins so
    std::function<void(Rig&)> run;
};

std::vector<Paragraph> paragraph_rows() {
    const auto order_notes = [](Rig& r) {
        on_orders(r, 10);
        // 256 entries: the cursor stops at the last one.
        for (int i = 0; i < 20; ++i) r.block(vk_next, sc_pgdn);
        EXPECT_EQ(r.var(262), 255u);
        // Played: +++ is passed over, --- ends the song.
        auto song = std::make_shared<vl::VlSong>(r.song());
        song->orders.assign(song->orders.size(), 255);
        song->orders[0] = 0;
        song->orders[1] = 254;
        song->orders[2] = 0;
        vl::SongPlayer player;
        player.start(song, nullptr, vl::SongPlayer::Mode::song, vl::SongPosition{}, false);
        std::vector<uint32_t> orders_played{player.position().order};
        for (int tick = 0; tick < 20000 && player.playing(); ++tick) {
            player.tick();
            if (player.playing() && player.position().order != orders_played.back())
                orders_played.push_back(player.position().order);
        }
        EXPECT_EQ(orders_played, (std::vector<uint32_t>{0, 2}));
        EXPECT_FALSE(player.playing());
        // A pattern in no order is still edited and played.
        r.on_pattern();
        r.key(vk_add, sc_pad_plus);
        r.key(vk_add, sc_pad_plus);
        r.key(vk_add, sc_pad_plus);
        ASSERT_EQ(r.var(266), 3u);
        r.letter('Q');
        EXPECT_EQ(r.cell(0, 0)[0], 60);
        r.key(vk_f6, sc_f6);  // the pattern mode, which plays the editor's pattern
        EXPECT_TRUE(r.called("play pattern 0"));
        vl::SongPlayer pattern_player;
        pattern_player.start(std::make_shared<vl::VlSong>(r.song()), [] { return 3u; }, vl::SongPlayer::Mode::pattern,
                             vl::SongPosition{0, 3, 0}, false);
        pattern_player.tick();
        EXPECT_TRUE(pattern_player.playing());
        EXPECT_EQ(pattern_player.position().pattern, 3u);
    };
    return {
        {global, "(On the MIDI page only the F1-F12 keys are global.)",
         [](Rig& r) {
             on_midi(r);
             r.letter('N', ctrl);
             r.letter('O', ctrl);
             EXPECT_EQ(r.actions(), std::vector<std::string>{});
             r.key(vk_f12, sc_f12);
             EXPECT_EQ(r.view().page, ui::page_variables);
             r.letter('N', ctrl);  // elsewhere the same key is global
             EXPECT_EQ(r.actions(), std::vector<std::string>{"new song"});
         }},
        {orders_pan, "The order list holds up to 256 entries.", order_notes},
        {orders_volume, "The order list holds up to 256 entries.", order_notes},
        {pattern, "Values 0-64 set the volume of the note.",
         [](Rig& r) {
             r.on_pattern(0, 0, 4);
             r.key('6', 0x07);
             r.key('4', 0x05);
             EXPECT_EQ(r.cell(0, 0)[2], 64);
             r.on_pattern(1, 0, 4);
             r.letter('C');  // volume slide up, then its value
             r.key('3', 0x04);
             EXPECT_EQ(r.cell(1, 0)[2], 65 + 20 + 3);
             r.on_pattern(2, 0, 4);
             r.key(vk_oem_3, sc_grave);  // panning from here on
             r.key('3', 0x04);
             r.key('2', 0x03);
             EXPECT_EQ(r.cell(2, 0)[2], 128 + 32);
         }},
        {pattern, "The row highlight options colour every minor and",
         [](Rig& r) {
             r.on_pattern(0, 0);
             r.editor().set(1787, 4, 8);
             r.editor().set(1788, 8, 8);
             const int col = channel_column(r, 0) + 2;  // inside channel 1's cells
             const unsigned plain = attribute_at(r, col, 15 + 1), minor = attribute_at(r, col, 15 + 4),
                            major = attribute_at(r, col, 15 + 8);
             EXPECT_NE(minor, plain);
             EXPECT_NE(major, minor);
             EXPECT_EQ(attribute_at(r, col, 15 + 12), minor);
             r.editor().set(1787, 0, 8);  // zero: the minor highlight off
             EXPECT_EQ(attribute_at(r, col, 15 + 4), plain);
             EXPECT_EQ(attribute_at(r, col, 15 + 8), major);
             r.editor().set(1788, 0, 8);
             EXPECT_EQ(attribute_at(r, col, 15 + 8), plain);
             r.key(vk_f2, sc_f2);
             EXPECT_EQ(r.view().page, ui::page_pattern_options);
         }},
        {pattern, "The MIDI settings decide whether the velocity sets",
         [](Rig& r) {
             // A soft note pressed and released on channel 0 with the cursor on
             // row 0, the option bits `flags` (8 the note delay, 32 note offs, 64
             // the volume from the velocity) and tracing on or off: the notes of
             // rows 0..3 after it.
             const auto recorded = [&r](unsigned flags, bool tracing) {
                 r.editor().set(1995, flags, 8);
                 r.editor().set(2513, tracing ? 1 : 0, 8);
                 r.editor().set(278, 0, 16);  // the channel a traced recording goes on with
                 r.on_pattern(0, 0);
                 for (unsigned row = 0; row < 4; ++row) r.put(row, 0, {253, 0, 255, 0, 0});
                 r.editor().midi(0x90, 60, 20, -1);
                 r.editor().midi(0x80, 60, 0, -1);
                 return notes_of(r, 0, 3);
             };
             const auto delay = [&r] { return std::make_pair(unsigned(r.cell(0, 0)[3]), unsigned(r.cell(0, 0)[4])); };
             const std::vector<unsigned> no_off{60, 253, 253, 253};
             // Stopped: the velocity setting decides the volume; neither a note off nor a delay.
             EXPECT_EQ(recorded(0, true)[0], 60u);
             const unsigned plain = r.cell(0, 0)[2];
             EXPECT_EQ(recorded(0x40 | 0x20 | 0x08, true), no_off);
             EXPECT_NE(r.cell(0, 0)[2], plain);
             EXPECT_LT(r.cell(0, 0)[2], 64);  // a soft note: below full volume
             EXPECT_EQ(delay(), std::make_pair(0u, 0u));
             // The song plays row 5 at speed 6, tracing off: a note on the cursor's
             // row 0 gets S D5, a delay of speed - 1 ticks, when the setting asks for
             // it; its note off waits for tracing.
             r.editor().speed = 6;
             r.editor().play_mode = 2;
             r.editor().play_row = 5;
             r.editor().play_tick = 2;
             EXPECT_EQ(recorded(0x08 | 0x20, false), no_off);
             EXPECT_EQ(delay(), std::make_pair(19u, 0xD5u));
             recorded(0x20, false);
             EXPECT_EQ(delay(), std::make_pair(0u, 0u));
             // On the row being played, two ticks into it (4 of 6 to go): S D2.
             r.editor().play_row = 0;
             r.editor().play_tick = 4;
             recorded(0x08, false);
             EXPECT_EQ(delay(), std::make_pair(19u, 0xD2u));
             // Tracing on: the note off is recorded too, on the next row.
             r.editor().play_row = 5;
             EXPECT_EQ(recorded(0x08 | 0x20, true), (std::vector<unsigned>{60, 255, 253, 253}));
             EXPECT_EQ(delay(), std::make_pair(19u, 0xD5u));
             // At speed 20 off the played row: at most 15 ticks, S DF, not speed - 1.
             r.editor().speed = 20;
             recorded(0x08, false);
             EXPECT_EQ(delay(), std::make_pair(19u, 0xDFu));
         }},
        {pattern, "Each channel added takes a new note in turn,",
         [](Rig& r) {
             r.on_pattern(0, 1);
             r.letter('N', alt);
             r.on_pattern(0, 2);
             r.letter('N', alt);
             r.on_pattern(0, 1);
             r.letter('Q');
             EXPECT_EQ(r.cell(0, 1)[0], 60);
             EXPECT_EQ(r.editor().channel, 2);
             const int row = r.editor().row;
             r.letter('E');
             EXPECT_EQ(r.cell(unsigned(row), 2)[0], 64);
             EXPECT_EQ(r.editor().channel, 1);
         }},
        {pattern, "Template modes stamp the clipboard at each new note,",
         [](Rig& r) {
             r.on_block({{0, note(60)}, {1, note(64)}}, 0, 1);
             r.letter('C', alt);
             r.letter('I', alt);  // over the pattern
             r.on_pattern(8);
             r.letter('E');  // E-5: four semitones above the clipboard's C-5
             EXPECT_EQ(notes_of(r, 8, 9), (std::vector<unsigned>{64, 68}));
         }},
        {pattern, "Each track can be shown in one of five views, from a",
         [](Rig& r) {
             r.on_pattern(0, 2);
             r.key('1', 0x02, ctrl);  // the full cell
             const int full = r.track_columns();
             r.key('5', 0x06, ctrl);  // the note alone
             const int note_only = r.track_columns();
             EXPECT_GT(note_only, 0);
             EXPECT_GT(full, note_only);
         }},
        {pattern, "The undo list keeps the last ten changes.",
         [](Rig& r) {
             r.on_pattern();
             for (unsigned row = 0; row < 12; ++row) r.put(row, 0, note(uint8_t(48 + row)));
             unsigned kept = 0;
             for (uint32_t i = 0; i < 12; ++i) kept += i < 10 && r.var(vl::pe::ds::undo_list + 4 * i + 2) != 0;
             EXPECT_EQ(kept, 10u);
             r.editor().undo(9);  // the oldest kept: the third change, rows 0 and 1 written before it
             EXPECT_EQ(notes_of(r, 0, 3), (std::vector<unsigned>{48, 49, 253, 253}));
         }},
        {instruments, "Each instrument has a volume, a panning and a pitch",
         [](Rig& r) {
             for (ui::Page page : {ui::page_instrument_volume, ui::page_instrument_panning, ui::page_instrument_pitch}) {
                 on_instruments(r, page, 10);
                 // 24 nodes ten ticks apart: Ins adds the 25th and no more.
                 const std::size_t base = page == ui::page_instrument_volume ? 304 : page == ui::page_instrument_panning ? 386 : 468;
                 auto rec = record(r);
                 rec[base + 1] = 24;
                 for (unsigned n = 0; n < 24; ++n) {
                     rec[base + 6 + 3 * n] = 0;
                     rec[base + 7 + 3 * n] = uint8_t(10 * n);
                     rec[base + 8 + 3 * n] = 0;
                 }
                 vl::InstrumentEditor::commit(r.editor(), 1, rec);
                 r.block(vk_insert, sc_ins);
                 EXPECT_EQ(record(r)[base + 1], 25) << "page " << page;
                 r.block(vk_insert, sc_ins);
                 EXPECT_EQ(record(r)[base + 1], 25) << "page " << page;
             }
         }},
        // The filter is a choice of the settings file, which the next launch reads.
        {windows_help, "The CRT filter draws the screen as on a tube monitor",
         [](Rig&) {
             for (int32_t preset : {0, 1}) {  // the two filters
                 vl::DesktopSettings chosen;
                 chosen.crt_enabled = true;
                 chosen.crt_preset = preset;
                 const vl::DesktopSettings next_launch = vl::DesktopSettings::decode(chosen.encode());
                 EXPECT_TRUE(next_launch.crt_enabled);
                 EXPECT_EQ(next_launch.crt_preset, preset);
                 chosen.crt_enabled = false;
                 EXPECT_FALSE(vl::DesktopSettings::decode(chosen.encode()).crt_enabled);
             }
         }},
        {info, "The level bars show how loud each channel is heard;",
         [](Rig& r) {
             on_info(r);
             r.view().playing = true;
             r.view().channel_amplitude[2] = 40;  // as heard
             r.view().channel_volume[2] = 10;     // its voice's volume
             EXPECT_EQ(level_shown(r, 2), 40);
             r.letter('V');
             EXPECT_EQ(level_shown(r, 2), 10);
             r.letter('V');
             EXPECT_EQ(level_shown(r, 2), 40);
         }},
        {info, "The channel window shows the level, the sample and",
         [](Rig& r) {
             three_samples(r);  // sample 2 is named "Bright"
             r.song().header[44] |= 1;  // stereo: the panning is shown
             on_info(r, 0);
             r.view().playing = true;
             vl::ui::State::VoiceSummary& voice = r.view().voice_summary[2];
             voice.present = 1;
             voice.pan = 100;
             voice.frequency = 23456;
             voice.position = 789;
             r.view().channel_sample[2] = 1;
             r.view().channel_amplitude[2] = 33;
             EXPECT_EQ(level_shown(r, 2), 33);
             EXPECT_EQ(channel_shown(r, 2, "Bright"), (std::pair<std::string, int>{"Bright", 100}));
             // With instrument names on, an instrument song names the instrument.
             r.song().header[44] |= 4;
             r.song().instruments.assign(3, vl::InstrumentEditor::default_record());
             std::memcpy(r.song().instruments[1].data() + 32, "Warm lead", 9);
             r.view().channel_instrument[2] = 1;
             r.view().info_instrument_names = true;
             EXPECT_EQ(channel_shown(r, 2, "Warm lead").first, "Warm lead");
             // A pattern view shows the rows around the one being played.
             r.put(20, 0, {60, 1, 255, 0, 0});
             r.editor().flush();
             r.view().info_windows[2].type = 1;
             r.view().current_pattern = 0;
             r.view().current_row = 20;
             EXPECT_TRUE(drawn_anywhere(r, "C-5"));
             r.view().current_row = 50;
             EXPECT_FALSE(drawn_anywhere(r, "C-5"));
             // The voices window: a line for the channel with its frequency and position.
             r.view().info_windows[2].type = 10;
             EXPECT_TRUE(drawn_anywhere(r, "Frequency"));
             EXPECT_TRUE(drawn_anywhere(r, "23456"));
             EXPECT_TRUE(drawn_anywhere(r, "789"));
         }},
        {info, "In the plain look a muted channel shows its number",
         [](Rig& r) {
             on_info(r, 5);
             r.song().header[44] |= 1;  // a stereo song: the channel window shows panning
             r.song().header[64 + 3] |= 0x80;  // channel 4 muted
             r.view().playing = true;
             // The channel window's rows: channel 1's number starts them.
             int first = -1;
             for (int row = 1; row < 40 && first < 0; ++row)
                 if (r.screen_row(row).substr(2, 2) == "01") first = row;
             ASSERT_GE(first, 0) << "no channel numbers drawn";
             EXPECT_EQ(r.screen_row(first + 3).substr(2, 2), "  ");
             r.view().info_channel = 3;
             EXPECT_EQ(r.screen_row(first + 3).substr(2, 2), "04");
             // Channel 3 plays a note of sample 2, panned to surround; channel 2 plays none.
             r.view().voice_summary[2].present = 1;
             r.view().voice_summary[2].pan = 100;
             r.view().channel_sample[2] = 1;
             r.view().channel_sample[1] = 1;
             EXPECT_NE(r.screen_row(first + 2).find("02:"), std::string::npos);
             EXPECT_NE(r.screen_row(first + 2).find("Surround"), std::string::npos);
             EXPECT_EQ(r.screen_row(first + 1).find("02:"), std::string::npos);
             // The totals window.
             r.view().active_voices = 7;
             r.view().play_global_volume = 100;
             bool active = false, volume = false;
             for (int row = 0; row < r.t.rig.canvas.rows(); ++row) {
                 active = active || r.screen_row(row).find("Active Channels: 7") != std::string::npos;
                 volume = volume || r.screen_row(row).find("Global Volume: 100") != std::string::npos;
             }
             EXPECT_TRUE(active);
             EXPECT_TRUE(volume);
         }},
        {samples, "A loop repeats the frames from its start to its end",
         [](Rig& r) {
             // Without a loop the note ends with its frames.
             const std::vector<int64_t> once = sample_positions(r, 0, 0);
             EXPECT_EQ(once.back(), -1);
             // With the loop it plays on, inside it once it got there.
             Rig looped;
             const std::vector<int64_t> loop = sample_positions(looped, 0x10, 0);
             EXPECT_GE(loop.back(), 100);
             EXPECT_LT(loop.back(), 200);
             EXPECT_TRUE(std::all_of(loop.begin() + 50, loop.end(), [](int64_t p) { return p >= 100 && p < 200; }));
             // The sustain loop holds the note until its note off (row 8), then the
             // normal loop takes over.
             Rig both;
             const std::vector<int64_t> held = sample_positions(both, 0x10 | 0x20, 8);
             EXPECT_TRUE(std::all_of(held.begin() + 20, held.begin() + 40, [](int64_t p) { return p >= 300 && p < 400; }));
             EXPECT_TRUE(std::all_of(held.end() - 40, held.end(), [](int64_t p) { return p >= 100 && p < 200; }));
         }},
        {message, "The message opens for reading; Enter starts editing.",
         [](Rig& r) {
             on_message(r, "");
             type(r, "x");
             EXPECT_EQ(r.song().message, "");
             r.key(vk_return, sc_enter);
             type(r, "x");
             EXPECT_EQ(r.song().message, "x");
         }},
        {message, "The message is stored with the song and shown when it",
         [](Rig& r) {
             on_message(r, "");
             r.key(vk_return, sc_enter);
             // 70 letters, a space and ten more: the line breaks at the space.
             type(r, std::string(70, 'a') + " " + std::string(10, 'b'));
             EXPECT_EQ(r.song().message, std::string(70, 'a') + "\r" + std::string(10, 'b'));
             on_message(r, "");
             r.key(vk_return, sc_enter);
             type(r, std::string(80, 'c'));  // no space: after 75 characters
             EXPECT_EQ(r.song().message.substr(0, 81), std::string(75, 'c') + "\r" + std::string(5, 'c'));
         }},
        {message, "While editing, hold Alt, type the code on the keypad",
         [](Rig& r) {
             on_message(r, "");
             r.key(vk_return, sc_enter);
             r.t.held = {{vk_menu, int16_t(0x8000)}, {vk_lmenu, int16_t(0x8000)}, {vk_numlock, 1}};
             for (const auto& [vk, scan] : {std::pair{vk_numpad6, 0x4D}, std::pair{vk_numpad6, 0x4D}}) {
                 const int64_t press = int64_t(1 | (int64_t(scan) << 16) | (int64_t(1) << 29));
                 r.t.roads->key_message(wm_syskeydown, uint64_t(vk), press);
                 r.t.roads->key_message(wm_syskeyup, uint64_t(vk), press | (int64_t(3) << 30));
             }
             EXPECT_EQ(r.song().message, "");
             r.t.held = {{vk_numlock, 1}};
             r.t.roads->key_message(wm_keyup, uint64_t(vk_menu), int64_t(1 | (0x38 << 16) | (int64_t(3) << 30)));
             EXPECT_EQ(r.song().message, "B");  // code 66
         }},
    };
}

// Every paragraph of every context has its row, and the row's statement
// holds in the looks the paragraph names; a row whose paragraph has gone fails.
TEST(ContextHelpKeys, EachParagraphStatesWhatTheProgramDoes) {
    const std::vector<Paragraph> rows = paragraph_rows();
    std::vector<bool> used(rows.size(), false);
    for (uint32_t context : {orders_pan, pattern, samples, global, orders_volume, instruments, info, message, windows_help}) {
        std::vector<Line> texts = context == windows_help ? std::vector<Line>{} : paragraphs(context);
        if (context == windows_help)
            for (const helplines::Line& l : helplines::windows_help_prose()) texts.push_back({l.key, l.does, l.section});
        for (const Line& paragraph : texts) {
            SCOPED_TRACE("help " + std::to_string(context) + ": " + paragraph.does);
            std::size_t found = rows.size();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].context == context && paragraph.does.rfind(rows[i].starts, 0) == 0) found = i;
            if (found == rows.size()) {
                ADD_FAILURE() << "no row checks this paragraph";
                continue;
            }
            used[found] = true;
            check_in_every_look(paragraph.does + " " + paragraph.section, rows[found].run);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(used[i]) << "no longer in the help: " << rows[i].starts;
}

// Keys that do nothing on their page: the page's help does not list them,
// and pressing them there changes nothing.
TEST(ContextHelpKeys, KeysThatDoNothingAreNotListed) {
    struct Dead {
        uint32_t context;
        std::string key;
        ui::Page page;
        std::function<void(Rig&)> press;
    };
    const std::vector<Dead> dead = {
        {global, "Ctrl-F9", ui::page_variables, [](Rig& r) { r.key(vk_f9, sc_f9, ctrl); }},
        {global, "Ctrl-Alt-F9", ui::page_variables,
         [](Rig& r) { r.key(vk_f9, sc_f9, {vk_control, vk_lcontrol, vk_menu, vk_lmenu}); }},
        {global, "Alt-F9", ui::page_variables, [](Rig& r) { r.key(vk_f9, sc_f9, alt); }},
        {global, "Ctrl-P", ui::page_variables, [](Rig& r) { r.letter('P', ctrl); }},
        {samples, "Alt-K", ui::page_samples, [](Rig& r) { r.letter('K', alt); }},
        {samples, "Alt-P", ui::page_samples, [](Rig& r) { r.letter('P', alt); }},
        {samples, "Alt-V", ui::page_samples, [](Rig& r) { r.letter('V', alt); }},
        {samples, "Alt-Z", ui::page_samples, [](Rig& r) { r.letter('Z', alt); }},
        {samples, "Alt-Y", ui::page_samples, [](Rig& r) { r.letter('Y', alt); }},
        {samples, "Double-click", ui::page_samples,
         [](Rig& r) { r.mouse(vl::mouse::wm_lbuttondblclk, r.page_cell(3, 14), 1); }},
        {orders_pan, "Click", ui::page_orders, [](Rig& r) { r.click(r.page_cell(4, 17)); }},
        {orders_pan, "Enter", ui::page_orders, [](Rig& r) { r.key(vk_return, sc_enter); }},
        {message, "Shift-Ins", ui::page_message, [](Rig& r) { r.block(vk_insert, sc_ins, shift); }},
        {message, "Alt-Enter", ui::page_message, [](Rig& r) { r.key(vk_return, sc_enter, alt); }},
        {pattern, "Ctrl-Q, A", ui::page_pattern, [](Rig& r) { r.letter('A', ctrl); }},
        {pattern, "Ctrl-F", ui::page_pattern, [](Rig& r) { r.letter('F', ctrl); }},
    };
    for (const Dead& d : dead) {
        SCOPED_TRACE("help " + std::to_string(d.context) + ", " + d.key);
        for (const Line& l : key_lines(d.context)) EXPECT_NE(l.key, d.key) << l.does;
        Rig r;
        three_samples(r);
        r.put(0, 0, {60, 2, 40, 1, 2});
        r.editor().flush();
        if (d.page == ui::page_message) on_message(r, "text");
        r.view().page = d.page;
        r.view().orders.focus = 10;
        r.view().sample = 1;
        r.editor().set(2509, 2, 8);  // the current instrument, as the sample page keeps it: sample + 1
        r.view().sample_focus = -1;
        const auto samples_before = r.song().samples;
        const auto header_before = r.song().header;
        const auto orders_before = r.song().orders;
        const std::string message_before = r.song().message;
        const ui::Page page = r.view().page;
        const int row = r.editor().row, channel = r.editor().channel;
        // The editor's variables, but for its key history (the keys it routed).
        const auto variables = [&r] {
            std::vector<unsigned> v;
            for (uint32_t o = 0; o < 4096; ++o) v.push_back(o >= 368 && o < 380 ? 0 : r.var(o, 8));
            return v;
        };
        const std::vector<unsigned> variables_before = variables();
        d.press(r);
        EXPECT_EQ(variables(), variables_before);
        EXPECT_EQ(r.view().page, page);
        EXPECT_EQ(r.actions(), std::vector<std::string>{});
        EXPECT_TRUE(r.prompts.empty());
        EXPECT_TRUE(r.dialogs.empty());
        EXPECT_EQ(r.song().header, header_before);
        EXPECT_EQ(r.song().orders, orders_before);
        EXPECT_EQ(r.song().message, message_before);
        EXPECT_EQ(r.cell(0, 0), (std::array<uint8_t, 5>{60, 2, 40, 1, 2}));
        EXPECT_EQ(std::make_pair(r.editor().row, r.editor().channel), std::make_pair(row, channel));
        EXPECT_TRUE(r.song().samples == samples_before);
    }
}

// The pointer lines, in every look: each does what it says in the looks its
// line names and fails in the others; a pointer line of the Windows help
// without a row fails, as does a row whose line has gone.
TEST(ContextHelpKeys, EachPointerLineActsInTheLooksItNames) {
    const std::vector<Row> rows = pointer_rows();
    check_rows(rows);
    for (const helplines::Line& line : helplines::windows_help_lines()) {
        if (helplines::names_a_key(line.key)) continue;  // the Windows help keys' own test
        const bool covered = std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
            return row.context == windows_help && row.key == line.key && row.does == line.does;
        });
        EXPECT_TRUE(covered) << "no row shows the pointer line " << line.key << ": " << line.does;
    }
}

}  // namespace contexthelpkeys
