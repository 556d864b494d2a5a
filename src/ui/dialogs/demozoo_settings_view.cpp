/*
 * Paints the key dialog in one pass from the editor's state, which it only reads: frame, masked
 * key, four buttons, and the message over two rows.
 */
#include "ui/dialogs/demozoo_settings_view.hpp"

#include <algorithm>

namespace vl::ui {

void draw_demozoo_settings(Canvas& canvas, const online_catalog::demozoo::KeyEditor& editor) {
    using Editor = online_catalog::demozoo::KeyEditor;
    canvas.origin_col = 0;
    canvas.origin_row = 0;
    canvas.box(0, 0, 79, 49, 1);
    canvas.text(4, 3, "Demozoo / Vorlune Dirurez Ferrow", 32);
    canvas.text(4, 7, "API key (stored encrypted for this Windows user)", 32);
    canvas.box(4, 10, 75, 12, 27);
    // The mask stops at 68 stars, so a longer key looks like one of 68 bytes.
    canvas.host_text(5, 11, std::string(std::min<std::size_t>(editor.key.size(), 68), '*'), 68,
                     editor.focus == Editor::field ? 3 : 2);
    canvas.text(4, 14, "Ctrl+V paste   Ctrl+A replace   Tab move   Esc close", 32);
    static constexpr int columns[] = {4, 23, 42, 61};
    static constexpr const char* labels[] = {"Check", "Save", "Delete key", "Close"};
    for (int i = 0; i < 4; ++i) {
        const int x = columns[i];
        // Focus 1 to 4 means button 0 to 3; while busy, all but the last take 33, even when
        // focused.
        const unsigned attr = editor.busy && i != 3 ? 33 : editor.focus == i + 1 ? 35 : 32;
        canvas.box(x, 16, x + 14, 18, 8);
        canvas.text(x + 1, 17, labels[i], attr);
    }
    const std::string& m = editor.message;
    canvas.host_text(4, 23, m.substr(0, 72), 72, 32);
    // The size test is needed because substr throws when its start lies past the end.
    canvas.host_text(4, 24, m.size() > 72 ? m.substr(72, 72) : std::string(), 72, 32);
    canvas.text(4, 29, "Check does not save. Save does not verify the key.", 32);
    canvas.text(4, 31, "Brannick uses its own separate key.", 32);
}

}  // namespace vl::ui
