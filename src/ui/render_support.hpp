#pragma once
// Shared by the render pass and its page bodies.
#include <string>

namespace vl::ui {

class Canvas;

// One clear line on row 13 for a page body that is not there yet.
void not_built(Canvas& canvas, const std::string& what);

}  // namespace vl::ui
