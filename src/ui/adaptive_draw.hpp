#pragma once
// Drawing helpers of the adaptive pages, whose frames cover far more cells
// than an 80 x 50 page.
#include <string>

namespace vl::ui {

class Canvas;

// The same cells and pixels as Canvas::box, with blank interiors written as
// whole rows instead of glyph by glyph. `cleared`: the canvas was just cleared
// to colour 2, so an interior with that background needs its cells only.
void wide_box(Canvas& canvas, int x1, int y1, int x2, int y2, int style, bool cleared = false);

// An 80-column page whose body is missing carries its "<what>: not built yet"
// line on row 13 over the frame; the adaptive pages give their own notice, so
// the reference drawing gets those cells back from the frame drawn alone.
void restore_notice_cells(Canvas& reference, int frame_kind, const std::string& notice);

}  // namespace vl::ui
