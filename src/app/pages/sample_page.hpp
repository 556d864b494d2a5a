#pragma once
// The Sample List page (F3) as the roads reach it: choosing the current
// sample, the panel's keys and mouse, the list's clicks, the audition keys,
// the solo, the audition channel and the semitone retune. Portable over
// PageContext; the host's previews and releases come through PageHost.
#include <cstdint>

#include "app/pages/page_context.hpp"

namespace vl {

// Makes `slot` (0..98) the current sample. Another slot than the current one
// keeps the current waveform view for when it comes back, takes its own (or a
// new one), and silences the audition: the live MIDI queue, the held key's
// note and every MIDI key's note.
void select_sample(PageContext& context, unsigned slot);

// When the editor's current number (data-segment byte 2509, 1..99) is not
// the one last seen here, the current sample and instrument (`view.sample`,
// `view.instrument`) become it: after whatever changed it (the pattern
// page's `<` `>` `;` `'` and Ctrl+Up/Down, typing into the instrument
// column, a MIDI program change, another document). Another sample keeps
// its waveform view as `select_sample` does; nothing is silenced. A number 0
// (no instrument) counts as 1.
void follow_current_number(PageContext& context);

// A pressed packet without Alt, before anything global: the list's columns
// and the panel's controls. True when used; an edit of the C5 speed is heard.
bool sample_panel_key(PageContext& context, unsigned packet, unsigned ch);

// A key-down the global commands and the Alt keys left (virtual key, packet,
// auto-repeat): solo, list moves, retune, the audition channel, Enter, Tab
// and the audition keys. Every key-down of the page ends here.
void sample_page_key_down(PageContext& context, unsigned virtual_key, unsigned packet, bool repeat);

// A key-up on any page: the held audition key's note is cut.
void sample_key_up(PageContext& context, unsigned scan);

// The held audition key let go without its key-up (the capture lost, the
// button released): its note is cut.
void release_sample_audition(PageContext& context);

enum class SampleMouse { unused, used, capture };

// A press (or a bar's drag) at canvas pixel px, py of a canvas `columns` x
// `rows` cells, through the page's layout; `capture` when the window must
// follow the pointer (a bar is dragged).
SampleMouse sample_main_mouse(PageContext& context, int px, int py, int columns, int rows, bool hi_res,
                              bool dragging, bool right);

// A left press on canvas cell col, row that the panel did not take: a row of
// the list chooses its slot; past the names it also plays the sample
// (`capture`: the window holds the pointer until the button is released).
SampleMouse sample_list_press(PageContext& context, int col, int row, int columns, int rows, bool hi_res);

// Closing the window with a typed value open: the entry is cancelled as Esc
// cancels it. True when one was open.
bool cancel_sample_value_edit(PatternEditor& editor, ui::State& view);

}  // namespace vl
