#pragma once
// The body of the editor module: entry k is the routine at 0x2000:0x8000 + k.
#include "core/core.hpp"

namespace vl::pe {

void pattern_execute(Core& core, unsigned entry);

// The lower-case name of routine k.
const char* routine_name(unsigned entry);

// The registers of `kept` with the stack, code position and flags of `now`:
// what a routine that pushed everything and popped it again leaves behind.
Cpu restore_keeping_frame(const Cpu& kept, const Core& now);

}  // namespace vl::pe
