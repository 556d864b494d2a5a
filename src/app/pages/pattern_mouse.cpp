/*
 * Handles the mouse on the pattern grid, from selecting and pulling to the context and paste menus
 * and their commands. begin stores the start position and a mode, 1 to select or 2 to pull, and
 * follow acts on later moves by that mode, so a press has to be accepted first. The menu builders
 * only describe entries; the chosen id goes to the matching command function, so ids and the
 * ranges tested there must change together. The PatternEditor passed in holds the cursor, the
 * marks and the cells that all of this works on.
 */
#include "app/pages/pattern_mouse.hpp"

#include <algorithm>
#include <cstdio>

namespace vl {

namespace {

// The corners are sorted, so dragging up or left works too: anchor row 20, channel 3 and cursor
// row 12, channel 5 mark rows 12..20 of channels 3..5.
void mark_from_anchor(PatternEditor& e, const PatternMouse& m) {
    e.mark(uint32_t(std::min(m.anchor_row, e.row)), uint32_t(std::min(m.anchor_channel, e.channel)),
           uint32_t(std::max(m.anchor_row, e.row)), uint32_t(std::max(m.anchor_channel, e.channel)));
}

// Text columns of one channel in the layout shown.
int channel_width(const PatternEditor& e) {
    if (e.hi_res && e.density == 1) return 11;
    if (e.hi_res && e.density == 2) return 8;
    return 14;
}

PopupItem item(uint32_t id, std::string text, bool greyed = false) {
    PopupItem i;
    i.id = id;
    i.text = std::move(text);
    i.greyed = greyed;
    return i;
}

PopupItem separator() {
    PopupItem i;
    i.separator = true;
    return i;
}

PopupItem submenu(std::string text, std::vector<PopupItem> items) {
    PopupItem i;
    i.text = std::move(text);
    i.submenu = std::move(items);
    return i;
}

// Effect letters by name, each entry's identifier 100 + the letter's index.
PopupItem effects(std::string title, const std::vector<const char*>& names) {
    // The first character of a name decides its id, so each text must begin with its capital
    // effect letter: "D  Volume slide" gets 103.
    std::vector<PopupItem> items;
    for (const char* name : names) items.push_back(item(100 + uint32_t(name[0] - 'A'), name));
    return submenu(std::move(title), std::move(items));
}

}  // namespace

bool PatternMouse::begin(PatternEditor& e, int col, int r, bool pan, bool extend) {
    // The grid starts at text row 15. A press outside it returns before any member is written, so
    // the earlier mode and anchor remain.
    if (r < 15 || r > 14 + e.visible_rows) return false;
    if (col < 0 || e.header_channel(unsigned(col), 14) >= 64) return false;
    // Taken before the click moves the cursor: an extended selection runs from the old cursor
    // position to the cell pressed.
    anchor_row = e.row;
    anchor_channel = e.channel;
    column = col;
    row = r;
    if (pan) {
        mode = 2;
        return true;
    }
    e.click_pattern(unsigned(col), unsigned(r));
    mode = 1;
    if (extend) {
        mark_from_anchor(e, *this);
        return true;
    }
    // A plain press starts anew: the clicked cell becomes the anchor, and clearing variable 350
    // drops the existing mark.
    anchor_row = e.row;
    anchor_channel = e.channel;
    e.set(350, 0, 16);
    return true;
}

bool PatternMouse::follow(PatternEditor& e, int col, int r) {
    if (mode == 1) {
        // Still on the same text cell, so nothing is marked again and the caller learns that
        // nothing changed.
        if (col == column && r == row) return false;
        // Outside the pattern the selection stays at its edge.
        const int limited_row = std::clamp(r, 15, std::max(15, 14 + e.visible_rows));
        // The inner max keeps the upper bound from falling below the lower one in a very small
        // view, which std::clamp does not allow.
        const int limited_col = std::clamp(col, 5, std::max(5, e.view_width - 2));
        e.click_pattern(unsigned(limited_col), unsigned(limited_row));
        mark_from_anchor(e, *this);
        // The real position is kept, not the limited one, so the comparison at the top works
        // outside the grid as well.
        column = col;
        row = r;
        return true;
    }
    if (mode == 2) {
        // Pulling the pattern: dragging up moves the cursor down.
        const int dy = row - r, dx = column - col;
        // The division drops part channels. At a width of 14, pulling 5 columns scrolls nothing,
        // and 9 more make 14 and scroll one channel, because column is only updated after a
        // scroll.
        const int channels = dx / channel_width(e);
        if (dy != 0) {
            e.move(dy, 0);
            row = r;
        }
        if (channels != 0) {
            e.scroll_channels(channels);
            column = col;
        }
        return true;
    }
    return false;
}

// The modern flag changes only the shortcut texts; the ids are the same either way. Entries are
// greyed from the state at the moment of the call: no mark, no clipboard, or no effect in the cell
// under the cursor.
std::vector<PopupItem> pattern_context_menu(const PatternEditor& e, bool modern) {
    const bool marked = e.get(350, 16) != 0;
    const bool clipboard = e.get(360, 16) != 0;
    const bool effect = e.cell(uint32_t(e.row), uint32_t(e.channel))[3] != 0;
    std::vector<PopupItem> menu;
    menu.push_back(item(20, modern ? "Copy block\tCtrl+C / Alt+C" : "Copy block\tAlt+C", !marked));
    menu.push_back(item(22, modern ? "Paste over\tCtrl+V / Alt+O" : "Paste over\tAlt+O"));
    menu.push_back(item(23, modern ? "Paste special...\tCtrl+Shift+V" : "Paste special..."));
    menu.push_back(item(21, "Paste block\tAlt+P", !clipboard));
    menu.push_back(separator());
    menu.push_back(submenu(
        "Set effect",
        {effects("Timing / sequence", {"A  Speed", "B  Order jump", "C  Pattern break", "T  Tempo"}),
         effects("Pitch / modulation", {"E  Pitch down", "F  Pitch up", "G  Tone portamento", "H  Vibrato",
                                        "J  Arpeggio", "K  Vibrato + volume slide", "L  Portamento + volume slide",
                                        "U  Fine vibrato"}),
         effects("Volume", {"D  Volume slide", "I  Tremor", "M  Channel volume", "N  Channel volume slide",
                            "R  Tremolo", "V  Global volume", "W  Global volume slide"}),
         effects("Pan / sample / MIDI", {"O  Sample offset", "P  Panning slide", "Q  Retrigger",
                                         "S  Special command", "X  Panning", "Y  Panbrello", "Z  MIDI macro"})}));
    menu.push_back(item(1, "Parameter +01", !effect));
    menu.push_back(item(2, "Parameter -01", !effect));
    menu.push_back(item(3, "Parameter +10 (hex)", !effect));
    menu.push_back(item(4, "Parameter -10 (hex)", !effect));
    menu.push_back(item(5, "Clear effect only", !effect));
    menu.push_back(separator());
    menu.push_back(item(6, modern ? "Undo\tCtrl+Z / Ctrl+Backspace" : "Undo\tCtrl+Backspace"));
    std::vector<PopupItem> counts;
    // The id carries the count, so 208 asks for 8 channels, and the plain 200 of "Automatic"
    // reaches show_channels as 0.
    for (unsigned n : {4u, 6u, 8u, 12u, 16u}) {
        char text[32];
        std::snprintf(text, sizeof text, "%u channels", n);
        PopupItem i = item(200 + n, text);
        i.checked = e.visible_channels == int(n);
        counts.push_back(i);
    }
    counts.push_back(item(200, "Automatic"));
    menu.push_back(submenu("Visible channels", std::move(counts)));
    return menu;
}

bool pattern_context_command(PatternEditor& e, uint32_t result) {
    // Paste special is the one result not handled here; false leaves it to the caller.
    if (result == 23) return false;
    if (result >= 200 && result <= 216) {
        e.show_channels(result - 200);
        return true;
    }
    switch (result) {
    case 0: return true;
    case 6: e.undo(0); return true;
    case 20: e.command("PEFunction_BlockCopy"); return true;
    case 22: e.command("PEFunction_BlockOverwrite"); return true;
    case 21: e.command("PEFunction_BlockPaste"); return true;
    default: break;
    }
    // What remains changes the cell under the cursor, working on a copy until the single write at
    // the end.
    std::array<uint8_t, 5> cell = e.cell(uint32_t(e.row), uint32_t(e.channel));
    if (result >= 100 && result <= 125) {
        // Effects are numbered from 1 because 0 means none: id 103, the letter D, is stored as 4.
        cell[3] = uint8_t(result - 99);
    } else if (result >= 1 && result <= 4) {
        static constexpr int steps[] = {1, -1, 16, -16};
        // The parameter stops at its ends and does not wrap: 250 plus 16 gives 255.
        cell[4] = uint8_t(std::clamp(int(cell[4]) + steps[result - 1], 0, 255));
    } else if (result == 5) {
        cell[3] = cell[4] = 0;
    } else {
        // An unknown id returns before the write, so no cell is touched.
        return true;
    }
    // One write: the editor keeps the pattern before it in its undo list.
    e.write_cells({{uint32_t(e.row), uint32_t(e.channel), cell}});
    return true;
}

// These ids 1..4 also occur in the context menu with other meanings, so a result from here belongs
// to pattern_paste_command alone.
std::vector<PopupItem> pattern_paste_menu(bool modern) {
    return {item(1, modern ? "Overwrite (no row shift)\tCtrl+V / Alt+O" : "Overwrite (no row shift)\tAlt+O"),
            item(2, "Insert (shift rows down)\tAlt+P"), item(3, "Mix into empty cells\tAlt+M"),
            item(4, "Mix into empty fields")};
}

void pattern_paste_command(PatternEditor& e, uint32_t result) {
    switch (result) {
    case 1: e.command("PEFunction_BlockOverwrite"); return;
    case 2: e.command("PEFunction_BlockPaste"); return;
    case 3:
    case 4:
        // The editor's own mix-paste key from a cleared key history: its
        // second press switches to mixing by fields.
        e.set(368, 0, 32);
        e.set(372, 0, 32);
        // Result 3 sends Alt+M once and result 4 sends it twice.
        for (uint32_t i = 0; i < result - 2; ++i) e.key_packet(0x2132, 0x3200);
        return;
    default: return;
    }
}

}  // namespace vl
