/*
 * Passes a window message on to shell::sync_after, a null `roads` counting as no drag.
 */
#include "app/window/message_sync.hpp"

namespace vl {

shell::SyncKind message_sync(const InputRoads* roads, uint32_t message, bool editor_exists, bool startup_visible) {
    return shell::sync_after(message, editor_exists, startup_visible, roads && roads->drag_active());
}

}  // namespace vl
