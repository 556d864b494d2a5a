#pragma once
// The pattern page's mouse in the hi-res skin: the selection drag, the middle
// button's pan, and the two popup menus (the context menu and the paste menu)
// as plain item trees with what their choices do. The window only shows the
// menus (vl::HqPopup) and hands back the chosen identifier.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"

namespace vl {

class PatternMouse {
public:
    uint32_t mode = 0;  // 0 none, 1 left-button selection drag, 2 middle-button pan
    int32_t anchor_row = 0;
    int32_t anchor_channel = 0;
    int32_t column = 0;  // last text column handled (the pan's start column)
    int32_t row = 0;     // last text row handled

    // A drag starting at text cell (col, row); false outside the pattern rows
    // or every channel. A selection press moves the cursor there; with
    // `extend` the block spans from the old cursor to it, else it is unmarked.
    bool begin(PatternEditor& editor, int col, int row, bool pan, bool extend);
    // The pointer over text cell (col, row) while a drag runs; true when the
    // editor was asked to change something.
    bool follow(PatternEditor& editor, int col, int row);
};

// One entry of a popup menu; a separator has no text, a submenu its items.
struct PopupItem {
    uint32_t id = 0;
    std::string text;
    bool separator = false;
    bool greyed = false;
    bool checked = false;
    std::vector<PopupItem> submenu;
};

// The right button's menu over the cell under the cursor (the modern
// keyboard profile names its own shortcuts).
std::vector<PopupItem> pattern_context_menu(const PatternEditor& editor, bool modern_keys);
// The context menu's result: the editor changed as chosen. Returns false for
// 23, the paste menu, which the caller shows next.
bool pattern_context_command(PatternEditor& editor, uint32_t result);

std::vector<PopupItem> pattern_paste_menu(bool modern_keys);
void pattern_paste_command(PatternEditor& editor, uint32_t result);

}  // namespace vl
