#pragma once
// What follows a message of the main window in `proc`: the sync after input
// decided from the message and the roads' own drag state, so that a mouse
// move during a page-control drag pushes the edited song into the playing
// copy before the button comes up.
#include <cstdint>

#include "app/input/input_roads.hpp"
#include "app/shell/shell_frame.hpp"

namespace vl {

// `roads` may be null (the messages of the window's creation).
shell::SyncKind message_sync(const InputRoads* roads, uint32_t message, bool editor_exists, bool startup_visible);

}  // namespace vl
