#pragma once
// Drawing helpers of the adaptive pages, whose frames cover far more cells
// than an 80 x 50 page.
namespace vl::ui {

class Canvas;

// The same cells and pixels as Canvas::box, with blank interiors written as
// whole rows instead of glyph by glyph.
void wide_box(Canvas& canvas, int x1, int y1, int x2, int y2, int style);

}  // namespace vl::ui
