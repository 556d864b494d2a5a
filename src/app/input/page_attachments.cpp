/*
 * Joins the input router to the song pages. attach_song_pages fills the shell's callback slots
 * with lambdas that build a PageContext when an event arrives, unpack the key or pixel and pass it
 * to the page's handler; their return values tell the router whether the input was used. Message
 * page input goes through with_message, which adapts the window's editor first. What must last
 * between events lives behind the context's view and memory or in the shared parts, not in the
 * lambdas. page_control_mouse stands apart: it takes a context already built and offers the
 * pointer to one control after another.
 */
#include "app/input/page_attachments.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/input/global_keys.hpp"
#include "app/pages/info_page.hpp"
#include "app/pages/message_page.hpp"
#include "app/pages/orders_page.hpp"
#include "app/pages/palette_page.hpp"
#include "app/pages/sample_page.hpp"
#include "app/pages/variables_page.hpp"
#include "ui/pages/input_geometry.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace vl {

namespace {

// The window's message editor as the message page's routing expects it:
// loaded from the song the document editor holds.
struct SongMessage {
    // Both members are references, and `changed` is bound to the editor's own flag, so page code
    // that sets it marks the editor itself. The adapter must not outlive the editor; with_message
    // keeps it on the stack for one call.
    MessageEditor& editor;
    bool& changed;

    explicit SongMessage(MessageEditor& e) : editor(e), changed(e.changed) {}
    void load(const VlSong* song) { editor.load(song); }
    // Passes the raw pointer on without handing over a share in the song; an empty pointer arrives
    // as null.
    void load(const std::shared_ptr<VlSong>& song) { editor.load(song.get()); }
    bool key_packet(unsigned packet, unsigned ch) { return editor.key_packet(packet, ch); }
    bool key(unsigned scan, unsigned ch, bool ctrl, bool alt, bool shift) { return editor.key(scan, ch, ctrl, alt, shift); }
    std::string text() const { return editor.text(); }
    bool editing() const { return editor.editing(); }
};

// Packet first, character second. Both halves are unsigned, so the compiler would not notice a
// swap.
InputPacket packet_of(const KeyPacket& k) { return std::make_pair(unsigned(k.packet), unsigned(k.character)); }

// Runs `body` with the message editor when the window has one; false without.
template <class Body>
bool with_message(const std::function<PageContext()>& make, Body body) {
    // Built once and handed to the body as well, so the editor and the song used there come from
    // the same context.
    PageContext context = make();
    if (!context.view.message) return false;
    SongMessage message(*context.view.message);
    return body(context, message);
}

// The Info panel (window) whose rows span canvas row y; -1 outside them.
int info_window_at(const ui::Canvas& canvas, int y) {
    // Panels are searched before the pattern regions and win where both cover y. The bottom edge
    // is exclusive: a panel from 40 to 80 takes y 40 to 79.
    for (const ui::Canvas::InfoPanel& panel : canvas.info_panels)
        if (y >= panel.top && y < panel.bottom) return panel.window;
    // The pattern views have no panel but print "Ctrl+wheel: channel zoom":
    // their spans name the window that wheel zooms.
    for (const ui::Canvas::InfoPatternRegion& region : canvas.info_pattern_regions)
        if (y >= region.top && y < region.bottom) return region.window;
    return -1;
}

// What info_control_hit gives when nothing is under the pointer. A hit packs the channel in the
// low 32 bits and the part in the high 32. Unpacked like a hit, this value would read as channel
// -1, part 0, so callers compare against it first.
constexpr uint64_t no_control = 0xFFFFFFFFull;

}  // namespace

// The first handler to accept the pointer ends the search, so the order decides who gets a pixel
// that two of them would take.
bool page_control_mouse(PageContext& context, Preferences& preferences, int x, int y, bool dragging) {
    if (ui::scalar_mouse(context.view, context.editor, x, y, dragging)) return true;
    if (palette_mouse(context, x, y, dragging)) return true;
    if (orders_mouse(context, x, y, dragging)) return true;
    // variables_mouse only names the action; it is carried out here, where the preferences are at
    // hand. Once an action is named the pointer counts as used, whatever the action does.
    if (const auto action = variables_mouse(context, x, y, dragging)) {
        variables_action(context, preferences, *action);
        return true;
    }
    return false;
}

// The callbacks stay in the shell after this returns, so the parts move into shared storage that
// the lambdas keep alive. The MIDI configuration is held there by reference only: its owner must
// outlive the callbacks.
void attach_song_pages(RoadShell& shell, SongPageParts parts) {
    auto shared = std::make_shared<SongPageParts>(std::move(parts));
    const std::function<PageContext()> make = shared->context;
    RoadSongPages& p = shell.pages;

    shell.editor.step_pattern = [make](int step) {
        PageContext c = make();
        if (!c.editor.song) return false;
        // The pattern number stops at both ends instead of wrapping: at 199 a step of +1 gives 199
        // again, and the key still counts as used.
        const int pattern = std::clamp(int(c.editor.get(266, 16)) + step, 0, 199);
        c.editor.goto_pattern(uint32_t(pattern), 0);
        // The view keeps a pattern number of its own, which has to move together with the
        // editor's.
        c.view.current_pattern = uint32_t(pattern);
        return true;
    };

    shell.orders_key = [make](uint32_t scan, uint32_t ch, bool ctrl, bool alt, bool shift) {
        PageContext c = make();
        orders_key(c, scan, ch, ctrl, alt, shift);
    };
    shell.orders_wheel = [make](int rows) {
        PageContext c = make();
        orders_wheel(c, rows);
    };

    p.message_character = [make](const KeyPacket& k) {
        return with_message(make, [&](PageContext& c, SongMessage& m) {
            return message_character(c.editor, m, k.packet, k.character);
        });
    };
    // The packet's low byte goes on as the key code, while the modifiers are read from the same
    // packet through the any_* masks; a nonzero result means that modifier is held. The other key
    // callbacks split their packets the same way.
    p.message_alt_key = [make](const KeyPacket& k) {
        return with_message(make, [&](PageContext& c, SongMessage& m) {
            return message_alt_key(c.editor, m, packet_of(k), k.packet & 0xFF, k.character, k.packet & keys::any_ctrl,
                                   k.packet & keys::any_shift);
        });
    };
    p.sample_alt_key = [make, shared](const KeyPacket& k) {
        PageContext c = make();
        // Without a song there is nothing to edit: the key is reported unused and the playing copy
        // is left alone.
        if (!c.editor.song) return false;
        const bool used = sample_alt_key(c, shared->sample_commands, c.memory.sample_multichannel, k.packet & 0xFF);
        if (used) pages::call(c.host.sync_document);  // the playing copy follows the edit
        return used;
    };
    p.sample_key = [make](const KeyPacket& k) {
        PageContext c = make();
        return sample_panel_key(c, k.packet, k.character);
    };
    p.sample_key_down = [make](uint32_t vk, const KeyPacket& k, bool repeat) {
        PageContext c = make();
        sample_page_key_down(c, vk, k.packet, repeat);
    };
    p.follow_current_number = [make] {
        PageContext c = make();
        follow_current_number(c);
    };
    p.sample_key_up = [make](uint32_t scan) {
        PageContext c = make();
        sample_key_up(c, scan);
    };
    p.sample_release = [make] {
        PageContext c = make();
        release_sample_audition(c);
    };
    // The page is laid out on the canvas as last drawn.
    const auto layout = [](const ui::Canvas& canvas, int& columns, int& rows) {
        // A canvas under 640 by 400 keeps the 80 by 50 text grid; a larger one gives one cell for
        // each 8 pixels, so 1280 pixels make 160 columns.
        columns = canvas.width >= 640 ? canvas.width / 8 : 80;
        rows = canvas.height >= 400 ? canvas.height / 8 : 50;
        return canvas.modern;
    };
    p.sample_mouse = [make, layout](int x, int y, bool dragging, bool right) {
        PageContext c = make();
        int columns = 80, rows = 50;
        const bool hi_res = layout(c.canvas, columns, rows);
        return int(sample_main_mouse(c, x, y, columns, rows, hi_res, dragging, right));
    };
    p.sample_list_press = [make, layout](int col, int row) {
        PageContext c = make();
        int columns = 80, rows = 50;
        const bool hi_res = layout(c.canvas, columns, rows);
        return int(sample_list_press(c, col, row, columns, rows, hi_res));
    };
    p.message_key = [make](const KeyPacket& k) {
        return with_message(make, [&](PageContext& c, SongMessage& m) {
            return message_page_key(c.editor, m, packet_of(k), k.packet & 0xFF, k.character, k.packet & keys::any_ctrl,
                                    k.packet & keys::any_alt, k.packet & keys::any_shift);
        });
    };
    p.message_wheel = [make](int rows) {
        // The result is dropped: the body returns true only because with_message expects a bool,
        // and without an editor the wheel does nothing.
        with_message(make, [&](PageContext&, SongMessage& m) {
            message_wheel(m, rows);
            return true;
        });
    };

    p.midi_key = [shared](const KeyPacket& k) {
        // Asks first whether the key belongs to the global commands; the inner lambda answers for
        // a packet by checking that global_key_packet names a command for it. Such a key returns
        // false before any MIDI page state is touched, leaving it to the caller.
        const bool global = MidiSettingsUI::global_function_key(
            k.packet, k.character, [&](unsigned packet) { return !global_key_packet(packet, k.character).empty(); });
        if (global) return false;
        PageContext c = shared->context();
        // The page number travels through a local and is stored back below, so that a page change
        // made by midi_key reaches the view.
        uint32_t page = c.view.page;
        midi_key(c.editor, c.view.midi, shared->midi_configuration, c.view.midi_macros, page, c.status,
                 shared->midi_hooks, k.packet & 0xFF, k.character, k.packet & keys::any_ctrl, k.packet & keys::any_alt,
                 k.packet & keys::any_shift);
        c.view.page = page;
        return true;
    };
    p.midi_click = [shared](int col, int row) {
        PageContext c = shared->context();
        midi_click(c.editor, c.view.midi, shared->midi_configuration, c.view.midi_macros, shared->midi_hooks, col, row);
    };

    p.master_mouse = [make](int x, int y, bool dragging) {
        PageContext c = make();
        return master_mouse(c, x, y, dragging);
    };
    p.master_wheel = [make](int x, int y, int delta, bool ctrl) {
        PageContext c = make();
        return master_wheel(c, x, y, delta, ctrl);
    };
    // Returns -2 when nothing was hit, -1 when the press was handled without starting a volume
    // drag, and otherwise the value that info_channel_press left in info_volume_drag. Visual tabs
    // are tested before the channel controls.
    p.info_press = [make](int x, int y, bool shift) {
        PageContext c = make();
        if (const int tab = c.canvas.info_visual_hit(x, y); tab >= 0) {
            info_visual_press(c, tab);
            return -1;
        }
        const uint64_t hit = c.canvas.info_control_hit(x, y);
        if (hit == no_control) return -2;
        // Cleared before the press is handled; a value left from an earlier drag would otherwise
        // be returned as if this press had begun one.
        c.memory.info_volume_drag = -1;
        // Splits the packed hit: 0x200000005 is channel 5, part 2.
        info_channel_press(c, int(int32_t(uint32_t(hit))), int(hit >> 32), shift, x, y);
        return c.memory.info_volume_drag >= 0 ? c.memory.info_volume_drag : -1;
    };
    p.info_double_click = [make](int x, int y) {
        PageContext c = make();
        const uint64_t hit = c.canvas.info_control_hit(x, y);
        // Only part 0 of a channel's controls answers a double click; the other parts report it as
        // unused.
        if (hit == no_control || (hit >> 32) != 0) return false;
        info_channel_double_click(c, int(int32_t(uint32_t(hit))));
        return true;
    };
    p.hover = [make](int x, int y) {
        PageContext c = make();
        ui::State& v = c.view;
        // Taken before the fields are cleared, so the comparison at the end sees what the last
        // pointer position left behind.
        const int32_t before[] = {v.info_hover_tab, v.info_hover_channel, v.info_hover_part, v.hover_channel};
        // Everything starts as not hovered and only what lies under the pointer is set again, so
        // leaving a control needs no case of its own.
        v.info_hover_tab = v.info_hover_channel = v.hover_channel = -1;
        v.info_hover_part = 0;
        if (v.page == ui::page_info) {
            v.info_hover_tab = c.canvas.info_visual_hit(x, y);
            // A tab under the pointer rules out a channel control, so the two are not marked
            // together.
            const uint64_t hit = v.info_hover_tab < 0 ? c.canvas.info_control_hit(x, y) : no_control;
            if (hit != no_control) {
                v.info_hover_channel = int32_t(uint32_t(hit));
                v.info_hover_part = int32_t(hit >> 32);
            }
        } else if (v.page == ui::page_pattern && y > 111 && y < 120 + 8 * int(c.editor.visible_rows)) {
            // Reached only for y from 112 up to the end of the visible rows: with 32 rows that is
            // 375. Results of 64 and above mean that no channel is there.
            const unsigned channel = c.editor.header_channel(unsigned(x / 8), 14);
            if (channel < 64) v.hover_channel = int32_t(channel);
        }
        const int32_t after[] = {v.info_hover_tab, v.info_hover_channel, v.info_hover_part, v.hover_channel};
        RoadSongPages::Hover result;
        result.changed = !std::equal(std::begin(before), std::end(before), std::begin(after));
        result.any = v.info_hover_tab >= 0 || v.info_hover_channel >= 0 || v.hover_channel >= 0;
        if (result.changed) {
            // The cell is stored only when the hovered item changes, so moving about within one
            // control keeps the cell where the pointer entered it.
            v.hover_col = x / 8;
            v.hover_row = y / 8;
        }
        return result;
    };
    p.info_volume_drag = [make](int x) {
        PageContext c = make();
        info_volume_drag(c, x);
    };
    p.info_wheel = [make](int x, int y, int delta, bool ctrl, bool shift) {
        PageContext c = make();
        const uint64_t hit = c.canvas.info_control_hit(x, y);
        // On a miss channel and part both become -1, but the handler still runs: the window found
        // from y alone lets the wheel work beside the controls.
        const int channel = hit == no_control ? -1 : int(int32_t(uint32_t(hit)));
        const int part = hit == no_control ? -1 : int(hit >> 32);
        return info_wheel(c, channel, part, info_window_at(c.canvas, y), delta, ctrl, shift);
    };
}

}  // namespace vl
