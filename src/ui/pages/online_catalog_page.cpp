#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

#include <algorithm>
#include <string>

namespace vl::ui {

// The catalog page's sources, entry list and search are not built yet; the
// page says so in one line instead of staying blank.
void Canvas::online_catalog(const State& /*state*/) {
    static const std::string message = "Online catalog: not built yet";
    const int col = std::max(0, (columns() - int(message.size())) / 2);
    text(col, 13, message, 32);
}

}  // namespace vl::ui
