#pragma once
// The body of the editor module: entry k is the routine at 0x2000:0x8000 + k.
#include "core/core.hpp"

namespace vl::pe {

void pattern_execute(Core& core, unsigned entry);

// The view routines of the module body (cell drawers, colours, the track view
// list and the track views); false for an entry that is not one of them.
bool view_execute(Core& core, unsigned entry);

// The lower-case name of routine k.
const char* routine_name(unsigned entry);

// The registers of `kept` with the stack, code position and flags of `now`:
// what a routine that pushed everything and popped it again leaves behind.
Cpu restore_keeping_frame(const Cpu& kept, const Core& now);

// The routines of typing (cell entry, cursor, pattern switching, undo
// restore, toggles); false when `entry` is none of them.
bool typing_execute(Core& core, unsigned entry);

// The order list routines; false when `entry` is none of them.
bool order_execute(Core& core, unsigned entry);

// The block, clipboard, row and cell edit and template mode routines;
// false when `entry` is none of them.
bool block_execute(Core& core, unsigned entry);

// The template routines and the MIDI note input routines; false when
// `entry` is none of them.
bool template_execute(Core& core, unsigned entry);
bool midi_execute(Core& core, unsigned entry);

// pefunction_storepattern for a routine of the module that stores before
// going on: false when the store was refused and the caller ends at once.
bool store_current(Core& core);

}  // namespace vl::pe
