#pragma once
// Where the controls of the page just rendered lie on the canvas, taken from
// the geometry that draws them and that the mouse handling hits: the catalog
// page's frames, the sample pages' navigation bar, the help page's Done button
// and Tab hint, the open menu's items and every list the adaptive layout laid
// out. And what the high-resolution skin paints over the cells: its header.
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

// Inclusive cells of the canvas.
struct CellRect {
    int col1 = 0, row1 = 0, col2 = -1, row2 = -1;
    bool empty() const { return col2 < col1 || row2 < row1; }
    bool meets(const CellRect& o) const {
        return !empty() && !o.empty() && col1 <= o.col2 && o.col1 <= col2 && row1 <= o.row2 && o.row1 <= row2;
    }
};

struct ControlArea {
    std::string name;   // what it is, for messages
    CellRect area;      // frame, field, list or bar
    std::string label;  // the text it must show; empty when it shows a value
    int label_col = 0, label_row = 0;
};

// The controls of `state`'s page on `canvas`, which was rendered from it.
std::vector<ControlArea> page_controls(const Canvas& canvas, const State& state);

// The cells the high-resolution skin covers with panels of its own (the
// modern header, or its meters drawn alone) on this rendered canvas.
std::vector<CellRect> skin_panels(const Canvas& canvas);

}  // namespace vl::ui
