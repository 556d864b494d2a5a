#pragma once
// Drawing helpers of the adaptive pages, whose frames cover far more cells
// than an 80 x 50 page.
namespace vl::ui {

class Canvas;

// The same cells and pixels as Canvas::box, with blank interiors written as
// whole rows instead of glyph by glyph. `cleared`: the canvas was just cleared
// to colour 2, so an interior with that background needs its cells only.
void wide_box(Canvas& canvas, int x1, int y1, int x2, int y2, int style, bool cleared = false);

}  // namespace vl::ui
