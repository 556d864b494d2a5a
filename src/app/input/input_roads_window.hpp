#pragma once
// The window-system half of the input roads: key states, the replay post,
// the focus, the capture, the system's own handling and the pointer, for one
// window. The shell adds its own state and commands to the same RoadShell.
#include <cstdint>
#include <functional>

#include "app/input/input_roads.hpp"

namespace vl {

// `window` is the main window's handle; `procedure` its whole window
// procedure, through which replayed keys are sent again.
void attach_window(RoadShell& shell, void* window,
                   std::function<intptr_t(uint32_t, uint64_t, int64_t)> procedure);

}  // namespace vl
