#pragma once
// The Demozoo key dialog's screen: 80 x 50 cells drawn from the editor's
// state. The key itself is never drawn, only one "*" per byte.
#include "online/demozoo_key_editor.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::ui {

void draw_demozoo_settings(Canvas& canvas, const online_catalog::demozoo::KeyEditor& editor);

}  // namespace vl::ui
