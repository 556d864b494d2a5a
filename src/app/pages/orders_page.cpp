/*
 * Turns keys, mouse and wheel on the order list page into edits of the order column and of the 64
 * channel values beside it. view.orders.focus decides who gets a key: an open entry box comes
 * first, then the order column at 10, then the channel panel at 11..74. Channel edits by key or
 * mouse go through OrdersEditor::set, which ends in the pages helpers that write the song header,
 * its copy in the core and the change marks. The order cursor itself lives in the editor as
 * variable 262, and the view holds a copy that has to be refreshed from it.
 */
#include "app/pages/orders_page.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/pages/navigate.hpp"

namespace vl {
namespace pages {

void mark_changed(PatternEditor& editor) {
    editor.modified = true;
    editor.set(875, 1, 8);
}

// The header exists twice, in the song and at 0x4000 in the core, and both are written here so
// that they hold the same byte.
void store_header_byte(PatternEditor& editor, unsigned offset, unsigned value) {
    editor.song->header[offset] = uint8_t(value);
    editor.core.write(8, 0x4000, offset, value & 0xFF);
    mark_changed(editor);
}

// Copies without calling mark_changed, so a caller that edited the header sets the marks itself.
// The channel pans and volumes from byte 64 on are left out; store_header_byte mirrors those one
// at a time.
void mirror_header(PatternEditor& editor) {
    for (unsigned i = 4; i < 64; ++i) editor.core.write(8, 0x4000, i, editor.song->header[i]);
}

}  // namespace pages

namespace {

// Channel c has focus 11 + c, so 11..42 are the left half of the panel and 43..74 the right half.
constexpr int order_column = 10, first_channel = 11, last_channel_focus = 74;

// Every entry box of these pages: Esc and Enter close it, Backspace edits,
// and at most three characters 32..255 are typed without Ctrl and Alt.
// Returns the text to store on Enter, or nothing.
std::optional<unsigned> entry_key(bool& open, std::string& text, unsigned key, unsigned ch, bool ctrl, bool alt,
                                  unsigned max) {
    if (key == pages::key_esc) {
        open = false;
        return std::nullopt;
    }
    if (key == pages::key_enter) {
        open = false;
        // No more than three digits reach stoul, so it can neither throw nor overflow. An empty
        // box or one with a letter in it closes without storing, and so does 65 when max is 64.
        if (text.empty() || text.size() > 3 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const unsigned value = unsigned(std::stoul(text));
        if (value > max) return std::nullopt;
        return value;
    }
    if (key == pages::key_backspace) {
        if (ctrl)
            text.clear();
        else if (!text.empty())
            text.pop_back();
        return std::nullopt;
    }
    if (!ctrl && !alt && ch >= 32 && ch <= 255 && text.size() <= 2) text.push_back(char(ch));
    return std::nullopt;
}

void close_panel_entry(ui::State& view) {
    view.orders.entry_open = 0;
    view.orders.entry_text.clear();
}

void order_column_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    PatternEditor& editor = context.editor;
    ui::State& view = context.view;
    if (alt) {
        if (key == pages::key_r && !ctrl && !shift) editor.reorder_orders();
        return;
    }
    // Ctrl+F7 and Space without Ctrl both queue the order under the cursor. The status text
    // changes only if the host accepts it.
    if (key == pages::key_f7 ? ctrl : (ch == ' ' && !ctrl)) {
        const unsigned order = editor.get(262, 16);
        if (context.host.set_next_order && context.host.set_next_order(order)) {
            char text[40];
            std::snprintf(text, sizeof text, "Playing order %03u next", order);
            context.status = text;
        }
        return;
    }
    if (ctrl) return;
    if (key == pages::key_tab) {
        view.orders.focus = shift ? 43 : 11;
        return;
    }
    if (ch == 'G' || ch == 'g') {
        const unsigned order = editor.get(262, 16);
        // The cursor may stand past the end of the list, and only entries 0..199 are opened as
        // patterns. Otherwise the key is used up and the page stays.
        if (order < editor.song->orders.size() && editor.song->orders[order] <= 199) {
            editor.goto_pattern(editor.song->orders[order], uint32_t(editor.row));
            view.page = ui::page_pattern;
        }
        return;
    }
    // With Shift held, only the characters '+' and 'N' get through to the editor's order routine.
    if (shift && ch != '+' && ch != 'N') return;
    editor.order_key(key, ch);
    OrdersEditor::reveal(editor, view.orders);
}

void panel_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    if (alt) return;
    ui::State& view = context.view;
    const bool volumes = view.order_list_variant;
    const int focus = int(view.orders.focus);
    const unsigned channel = unsigned(focus - first_channel);
    // This is the raw header byte and can lie outside 0..64: in the pan view, S stores 100 and
    // Space adds 128. The arrow steps below have to cope with such values.
    const unsigned v = context.editor.song->header[(volumes ? 128 : 64) + channel];
    auto set = [&](unsigned value) { OrdersEditor::set(context.editor, channel, volumes, value); };
    if (!volumes && !ctrl) {
        switch (std::toupper(int(ch))) {
        case 'L': return set(0);
        case 'M': return set(32);
        case 'R': return set(64);
        case 'S': return set(100);
        case ' ':
            set((v + 128) % 256);
            view.orders.focus = uint32_t(std::min(focus + 1, last_channel_focus));
            return;
        default: break;
        }
    }
    const bool none = !ctrl && !shift;
    const bool left_column = focus <= 42;
    // Tab goes round order column, left half, right half and back, keeping the row between the
    // halves: channel 5 at focus 16 leads to channel 37 at 48. Shift+Tab goes the other way.
    if (key == pages::key_tab && !ctrl) {
        if (!shift)
            view.orders.focus = uint32_t(left_column ? focus + 32 : order_column);
        else
            view.orders.focus = uint32_t(left_column ? order_column : focus - 32);
        return;
    }
    if (none) {
        switch (key) {
        case pages::key_up: view.orders.focus = uint32_t(std::max(focus - 1, first_channel)); return;
        case pages::key_down: view.orders.focus = uint32_t(std::min(focus + 1, last_channel_focus)); return;
        case pages::key_pgup: view.orders.focus = uint32_t(std::max(focus - 8, first_channel)); return;
        case pages::key_pgdn: view.orders.focus = uint32_t(std::min(focus + 8, last_channel_focus)); return;
        case pages::key_home: return set(0);
        case pages::key_end: return set(64);
        default: break;
        }
    }
    if (key == pages::key_left || key == pages::key_right) {
        const int sign = key == pages::key_left ? -1 : 1;
        if (none) {
            const int value = int(v) + sign;
            // A plain arrow whose result falls outside 0..64 does nothing, so a pan of 100 or 160
            // stays as it is.
            if (value >= 0 && value <= 64) set(unsigned(value));
            return;
        }
        // Larger steps stop at the limit instead: 62 with Shift+Right makes 66 and is stored as
        // 64. From 160 the same key also stores 64, which drops the added 128.
        const int value = int(v) + sign * (shift ? 4 : 2);
        set(value >= 0 && value <= 64 ? unsigned(value) : (sign < 0 ? 0 : 64));
        return;
    }
    // The first digit opens the box and is already its text; the following keys go to entry_key
    // until Enter or Esc.
    if (!ctrl && ch >= '0' && ch <= '9') {
        view.orders.entry_open = 1;
        view.orders.entry_text = std::string(1, char(ch));
    }
}

void orders_page_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    ui::State& view = context.view;
    if (view.orders.entry_open) {
        bool open = true;
        const std::optional<unsigned> value =
            entry_key(open, view.orders.entry_text, key, ch, ctrl, alt, 64);
        // The number has already been read from the text, so the box can be emptied before the
        // value is stored. The focus still names the right channel, because no key moves it while
        // the box is open.
        if (!open) close_panel_entry(view);
        if (value && view.orders.focus >= 11)
            OrdersEditor::set(context.editor, view.orders.focus - 11, view.order_list_variant, *value);
        return;
    }
    if (view.orders.focus == uint32_t(order_column))
        order_column_key(context, key, ch, ctrl, alt, shift);
    else if (view.orders.focus >= uint32_t(first_channel) && view.orders.focus <= uint32_t(last_channel_focus))
        panel_key(context, key, ch, ctrl, alt, shift);
}

}  // namespace

void OrdersEditor::set(PatternEditor& editor, unsigned channel, bool volume, unsigned value) {
    if (channel > 63) return;
    // For channel 5 this is byte 69 for the pan and 133 for the volume.
    const unsigned offset = (volume ? 128 : 64) + channel;
    if (editor.song->header[offset] == (value & 0xFF)) return;
    if (editor.channel_changed) editor.channel_changed(channel, volume, value);
    pages::store_header_byte(editor, offset, value);
}

void OrdersEditor::reveal(const PatternEditor& editor, OrdersState& state) {
    // With top 0 and the cursor at 40, top becomes 9 and orders 9..40 are shown. A cursor above
    // the window becomes the top line itself.
    const uint32_t c = editor.get(262, 16);
    state.top = std::min(state.top, c);
    if (c >= state.top + 32) state.top = c - 31;
}

void orders_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    ui::State& view = context.view;
    // The cursor copy and the preview also run when the key handling throws, since the editor may
    // have moved its cursor or queued sound before that.
    pages::finally([&] { orders_page_key(context, key, ch, ctrl, alt, shift); },
                   [&] {
                       view.order_cursor = context.editor.get(262, 16);
                       pages::call(context.host.preview);
                   });
}


bool orders_mouse(PageContext& context, int x, int y, bool dragging) {
    ui::State& view = context.view;
    if (view.page != ui::page_orders) return false;
    if (x < 0 || y < 0 || x >= context.canvas.width || y >= context.canvas.height) return false;
    if (!view.orders.entry_open) {
        bool right;
        if (!dragging) {
            if (y < 120 || y > 375) return false;
            if (x >= 248 && x <= 319)
                right = false;
            else if (x >= 520 && x <= 591)
                right = true;
            else
                return false;
            // Rows are 8 pixels high: y 120 gives focus 11 and y 375 gives 42, plus 32 in the
            // right half.
            view.orders.focus = uint32_t(y / 8 - 4 + (right ? 32 : 0));
            view.orders_drag = int32_t(view.orders.focus);
        } else {
            // A drag stays with the channel of the press and ignores y. Without a press,
            // orders_drag of -1 gives -12 here and is turned away.
            const int channel = view.orders_drag - first_channel;
            if (channel < 0 || channel > 63) return false;
            right = channel >= 32;
        }
        // One pixel is one step: in the left half x 252 is 0 and x 316 is 64, and positions beyond
        // either end are held there.
        const int value = std::clamp(x - (right ? 524 : 252), 0, 64);
        OrdersEditor::set(context.editor, unsigned(view.orders_drag - first_channel), view.order_list_variant,
                          unsigned(value));
    }
    if (view.orders_drag >= 0) pages::call(context.host.capture_mouse);
    return true;
}

void orders_switch_view(PageContext& context) {
    ui::State& view = context.view;
    PageMemory& memory = context.memory;
    // Coming from another page always shows the pans; only a call with this page already up swaps
    // the two views.
    const bool volumes = view.page == ui::page_orders ? !view.order_list_variant : false;
    view.order_list_variant = volumes;
    view.page = ui::page_orders;
    (memory.focus_is_volume ? memory.volume_focus : memory.pan_focus) = int32_t(view.orders.focus);
    view.orders.focus = uint32_t(volumes ? memory.volume_focus : memory.pan_focus);
    // Set after the old focus has been saved, because that step uses the flag to tell which view
    // the focus belonged to.
    memory.focus_is_volume = volumes;
    close_panel_entry(view);
    // A drag begun in the other view must end here, or it would go on writing the same channel's
    // other value.
    view.orders_drag = -1;
    OrdersEditor::reveal(context.editor, view.orders);
}

void orders_before_paint(const PatternEditor& editor, ui::State& view) {
    view.order_cursor = editor.get(262, 16);
    OrdersEditor::reveal(editor, view.orders);
    view.order_digit = editor.get(264, 16);
}

void orders_wheel(PageContext& context, int rows) {
    context.view.orders.focus = uint32_t(order_column);
    navigate(context, rows, 0);
}

}  // namespace vl
