#pragma once
// The Song Variables page: the song's header variables, the three default
// directories of the preferences, "Save all Preferences" (VL.CFG) and
// "Initialise instruments".
#include <utility>

#include "app/pages/page_context.hpp"
#include "ui/canvas/frames.hpp"

namespace vl {

class Preferences;

// The row of vl::variable_controls with that id, or null.
const VariableControl* find_variable_control(int id);

class VariablesEditor {
public:
    enum Action : uint32_t { none = 0, save_preferences = 1, initialise_instruments = 2 };

    // packet: scan code | 0x100 pressed | shift 0x600 | ctrl 0x1800 | alt 0x6000.
    static std::pair<bool, Action> key_packet(PatternEditor& editor, Preferences& preferences, VariablesState& state,
                                              unsigned packet, unsigned ch);
    // Stores a value into the control's header byte (bits for toggles and buttons).
    static void set(PatternEditor& editor, const VariableControl& control, unsigned value);
    // One key of the focused text field (song name or a directory).
    static bool edit_text(PatternEditor& editor, Preferences& preferences, VariablesState& state, unsigned scan,
                          unsigned ch, bool ctrl);
    // 99 fresh instruments, one per present sample.
    static void initialise(PatternEditor& editor);
};

// The template record of "Initialise instruments".
InstrumentRecord initial_instrument();

// A press or drag at canvas pixel (x, y); the action to run, or nothing when unused.
std::optional<VariablesEditor::Action> variables_mouse(PageContext& context, int x, int y, bool dragging);
// Runs an action of the page: saving VL.CFG into `preferences`, or the
// "Initialise instruments?" question.
void variables_action(PageContext& context, Preferences& preferences, VariablesEditor::Action action);
// A key packet on page 7 as the keyboard road gives it: the page's keys and
// their action, else a printable character typed into the focused text
// field. True when the page used it.
bool variables_page_key(PageContext& context, Preferences& preferences, unsigned packet, unsigned ch);
// Opening the page (F12 or the menu) resets its focus and entry box.
void open_variables_page(ui::State& view);

}  // namespace vl
