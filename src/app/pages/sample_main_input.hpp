#pragma once
// The Sample List page's own keys and mouse: the list's number and name
// columns with name editing, and the panel of header controls beside it
// (volume, pan and vibrato bars, the C5 speed and loop fields, the loop
// toggles, the DOS file name and the vibrato waveform buttons). Portable: the
// page calls it with the slot and the page state; every change goes into the
// song's sample header.
#include <array>
#include <cstdint>

#include "browsers/sample_fields.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/state/state.hpp"

namespace vl {

// The page's control table (ui/pages/sample_list.hpp) in the record form the
// thumb-bar editor reads.
const std::array<PageControl, 19>& sample_page_controls();

class SampleMainInput {
public:
    SampleMainInput();

    // The bars and their typed entry, over the page's control table.
    SampleBrowserThumb thumb;
    // Set when an edit asks for the sample to be heard (the C5 speed);
    // cleared at the start of every key and mouse call.
    bool audition = false;

    // The thumb state as the screen record keeps it between calls (the
    // canvas draws the typed entry from there, the roads read the drag).
    void load(const ui::State::ControlSet& set);
    void store(ui::State::ControlSet& set) const;

    // Stores the edited header of `slot` when it differs from the song's
    // (the list grows with blank samples to reach it); true when stored.
    static bool commit(PatternEditor& editor, unsigned slot, const SampleHeader& edited);

    // One pressed key packet with its character. `focus` is -1 for the list's
    // number column, 0 for its name column, else the focused control's number;
    // `waveform_button` the focused vibrato button, `digit` the focused digit
    // (0 millions .. 6 units) of a number field, `cursor` the text cursor.
    // True when the key was used.
    bool key(PatternEditor& editor, unsigned slot, int32_t& focus, uint32_t& waveform_button, uint32_t& digit,
             uint32_t& cursor, unsigned packet, unsigned ch);
    // A press (or, with `dragging`, a move of the bar being dragged) at pixel
    // x, y of the 640 x 400 page; `right` for the right button.
    bool mouse(PatternEditor& editor, unsigned slot, int32_t& focus, uint32_t& waveform_button, uint32_t& digit,
               uint32_t& cursor, int x, int y, bool dragging, bool right);

private:
    void focus_on(int32_t id, int32_t& focus, uint32_t& waveform_button) const;
};

}  // namespace vl
