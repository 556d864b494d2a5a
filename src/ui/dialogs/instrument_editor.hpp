#pragma once
// The Instrument List pages (F4): the control table the drawer and the editor
// share, and the editor that changes instrument records through the pattern
// editor's song. Every change is made on a copy and committed once.
#include <array>
#include <cstdint>

#include "ui/state/page_states.hpp"

namespace vl {

class PatternEditor;

// One control of an instrument sub-page. Kinds: 2 button, 9 thumb bar, 13
// node-number field, 14 number bar, 16 text field, 17 toggle.
struct InstrumentControl {
    int32_t page;
    int32_t id;
    int32_t kind;
    int32_t x1, y1, x2, y2;
    int32_t min, max;
    int32_t offset;  // record byte; 0xFFFF for the tab buttons
    int32_t mask;
    int32_t up, down, left, right;
    int32_t reserved;
    const char* label;
};

extern const std::array<InstrumentControl, 65> instrument_controls;

class InstrumentEditor {
public:
    using Record = std::array<uint8_t, 554>;

    // The song's record of instrument `index`, or the shared default record.
    static const Record* header(const PatternEditor& editor, unsigned index);
    static const Record& default_record();
    static const InstrumentControl* control(unsigned sub_page, unsigned id);
    // The value a control shows (signed where the field is).
    static int value(const Record& record, const InstrumentControl& control);

    // Writes `record` into slot `index` when it differs; grows the list with
    // default records. True when the song changed.
    static bool commit(PatternEditor& editor, unsigned index, const Record& record);
    // Stores `value` through `control` (clamped); returns what commit returns.
    static bool set(PatternEditor& editor, unsigned index, const InstrumentControl& control, int value);

    static void reveal_instrument(InstrumentState& state, unsigned index);
    static void reveal(InstrumentState& state);

    // Mouse on the bars (canvas pixels), right click on node numbers, left click on cells.
    static bool thumb_mouse(PatternEditor& editor, unsigned index, unsigned sub_page, InstrumentState& state, int x,
                            int y, bool dragging);
    static bool number_right_click(PatternEditor& editor, unsigned index, unsigned sub_page, InstrumentState& state,
                                   int col, int row);
    static void click(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state, int col,
                      int row);

    // The instrument name (file_name false) or the file name.
    static bool text(PatternEditor& editor, unsigned index, bool file_name, unsigned& cursor, unsigned scan,
                     unsigned ch);
    // Keys of the keyboard table on the General sub-page.
    static bool note_key(PatternEditor& editor, unsigned index, InstrumentState& state, unsigned scan, unsigned ch,
                         bool ctrl, bool alt, bool shift);
    static bool key_packet(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state,
                           unsigned packet, unsigned ch);
    static bool key(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state, unsigned scan,
                    unsigned ch, bool ctrl, bool alt, bool shift);
};

}  // namespace vl
