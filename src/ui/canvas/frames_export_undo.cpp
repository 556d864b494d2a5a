// The WAV export progress box, the undo list's entry texts and the module
// browser's filename and directory fields.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Draws three separate pieces of the canvas: the boxed progress of a WAV export, one line of the
// undo list, and a module browser text field with its selection and cursor. The export box shifts
// the canvas origin while it draws and sets it to zero at the end. Undo lines come from a table
// indexed by the low byte of an undo code, except pattern entries, which are built from the code's
// upper bits. The browser field is drawn whole first, then selection and cursor are painted over
// it, stepping through UTF-8 bytes to find the character under the cursor.
struct UndoEntry {
    const char* description;
    // An empty key makes undo_text draw the description alone, with no gap after it.
    const char* key;
};

// Kinds 0..21; every entry but "Empty" fills 38 cells with its key on the right.
constexpr UndoEntry undo_entries[22] = {
    {"Empty", ""},
    {"Undo revert pattern data", "(Alt-BkSpace)"},
    {"Undo transposition up", "(Alt-Q)"},
    {"Undo transposition down", "(Alt-A)"},
    {"Undo block length double", "(Alt-F)"},
    {"Undo block length halve", "(Alt-G)"},
    {"Undo volume amplification", "(Alt-J)"},
    {"Undo volume or panning slide", "(Alt-K)"},
    {"Recover volumes/pannings", "(2*Alt-K)"},
    {"Replace mixed data", "(Alt-M)"},
    {"Replace overwritten data", "(Alt-O)"},
    {"Undo paste data", "(Alt-P)"},
    {"Undo set sample/instrument", "(Alt-S)"},
    {"Undo set volume/panning", "(Alt-V)"},
    {"Replace extra volumes/pannings", "(Alt-W)"},
    {"Undo effect data slide", "(Alt-X)"},
    {"Recover effects/effect data", "(2*Alt-X)"},
    {"Undo swap block", "(Alt-Y)"},
    {"Undo block cut", "(Alt-Z)"},
    {"Remove inserted row(s)", "(Alt-Insert)"},
    {"Replace deleted row(s)", "(Alt-Delete)"},
    {"Redo", "(Undo)"},
};
// Description and key may take at most 37 cells together, which leaves a gap of at least 1; the
// unsigned subtraction in undo_text would wrap for longer texts.
constexpr std::size_t undo_width = 38;

// Length of the character starting at `pos`: a lead byte with all its
// continuation bytes, else one byte.
std::size_t character_length(const std::string& s, std::size_t pos) {
    const unsigned lead = static_cast<unsigned char>(s[pos]);
    std::size_t need = 0;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) need = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) need = 3;
    // Needs pos below s.size(), or the subtraction wraps. A character cut off by the end of the
    // string counts as a single byte, so a caller still advances.
    if (need == 0 || s.size() - pos - 1 < need) return 1;
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned b = static_cast<unsigned char>(s[pos + k]);
        if (b < 0x80 || b > 0xBF) return 1;
    }
    return need + 1;
}

}  // namespace

void draw_wav_export(Canvas& canvas, unsigned seconds, unsigned order, unsigned row, bool finishing,
                     bool midi_not_recorded, bool cancelling) {
    // Centres an 80 by 50 cell layout: on 100 columns and 60 rows the origin becomes 10,5, and the
    // fixed positions below are relative to it.
    canvas.origin_col = (canvas.columns() - 80) / 2;
    canvas.origin_row = (canvas.rows() - 50) / 2;
    canvas.box(14, 17, 65, 33, 1);
    canvas.box(15, 18, 64, 32, 0);
    canvas.text(18, 19, "Render WAV", 0x23);
    canvas.text(57, 19, "[New]", 0x21);
    canvas.text(18, 21, "Stereo / 16-bit PCM / 44100 Hz", 0x20);
    char buffer[64];
    // Minutes are not folded into hours, so 3725 seconds shows as 62:05.
    std::snprintf(buffer, sizeof buffer, "Written: %02u:%02u", seconds / 60, seconds % 60);
    canvas.text(18, 23, buffer, 0x20);
    std::snprintf(buffer, sizeof buffer, "Order %03u  Row %03u", order, row);
    canvas.text(40, 23, buffer, 0x20);
    // Cancelling wins over finishing when both are set.
    const char* status = cancelling ? "Cancelling..."
                         : finishing ? "Finishing notes (up to 10 seconds)..."
                                     : "Rendering song...";
    canvas.text(18, 25, status, 0x20);
    if (midi_not_recorded) canvas.text(18, 27, "External MIDI audio is not recorded.", 0x21);
    canvas.box(33, 29, 46, 31, 8);
    canvas.text(36, 30, "Cancel", 0x23);
    // Later drawing would be shifted if the origin stayed at the box's offset.
    canvas.origin_col = 0;
    canvas.origin_row = 0;
}

void Canvas::undo_text(int col, int row, unsigned code, unsigned attribute) {
    // The low byte selects the entry; the bits above it matter only for kind 22. Code 0x0516 has
    // kind 22 and draws "Pattern 5".
    const unsigned kind = code & 0xFF;
    if (kind == 22) {
        text(col, row, "Pattern " + std::to_string(code >> 8), attribute);
        return;
    }
    if (kind > 22) return;
    const UndoEntry& entry = undo_entries[kind];
    std::vector<unsigned char> bytes(entry.description, entry.description + std::char_traits<char>::length(entry.description));
    const std::size_t key = std::char_traits<char>::length(entry.key);
    if (key != 0) {
        // "Undo transposition up" has 21 characters and "(Alt-Q)" has 7, so the gap is 10 blanks
        // and the key ends in cell 38.
        const std::size_t gap = undo_width - bytes.size() - key;
        bytes.push_back(0xFF);
        bytes.push_back(uint8_t(gap));
        bytes.push_back(' ');
        bytes.insert(bytes.end(), entry.key, entry.key + key);
    }
    encoded(col, row, int(attribute), bytes.data(), bytes.size());
}

void Canvas::module_field(const State& state, bool directory, int col, int row, int width) {
    const std::string& field = !directory                          ? state.module_filename
                               : !state.module_directory_edit.empty() ? state.module_directory_edit
                                                                      : state.module_directory;
    host_text(col, row, field, width, 2);
    // Only the focused field gets a selection and cursor. The width test also keeps width - 1 from
    // going negative in the clamps below.
    if (state.module_focus != (directory ? 5u : 4u) || width <= 0) return;
    if (state.module_selecting) {
        // The anchor may lie on either side of the cursor. The range is half open and counts
        // characters, one cell each; equal ends recolour nothing.
        const uint32_t from = std::min(state.module_cursor, state.module_anchor);
        const uint32_t to = std::max(state.module_cursor, state.module_anchor);
        for (uint32_t i = from; i < to && i < uint32_t(width); ++i) recolor_cell(col + int(i), row, 0x30);
    }
    // The cursor counts characters while the string is indexed by bytes, so this walks to the byte
    // offset. With a two-byte first character, cursor 1 gives pos 2.
    std::size_t pos = 0, characters_before = 0;
    while (characters_before < state.module_cursor && pos < field.size()) {
        pos += character_length(field, pos);
        ++characters_before;
    }
    if (pos >= field.size()) {
        // Past the text: a blank cursor right after its last character.
        glyph(col + int(std::min<std::size_t>(characters_before, std::size_t(width - 1))), row, ' ', 3);
        return;
    }
    // The same mapping as the field itself, for just the character under the cursor.
    const int cursor_col = col + int(std::min<uint32_t>(state.module_cursor, uint32_t(width - 1)));
    // Drawn after the selection so the cursor's colour wins in its cell. A cursor past the width
    // stays in the last cell, which then shows the character at the cursor's real position.
    host_text(cursor_col, row, field.substr(pos, character_length(field, pos)), 1, 3);
}

}  // namespace vl::ui
