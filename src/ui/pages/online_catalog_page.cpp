/*
 * Draws the online catalog page as one of three screens chosen from the view state: the source
 * editor, the source list, or the catalog itself. The first two use fixed cells and return early,
 * while the catalog takes its places from a geometry fitted to the canvas size. Catalog drawing
 * runs from the controls above the list, through the visible rows, to the details of the entry
 * under the cursor and the controls below. The state is only read, so cursor, scroll position and
 * busy flag must be settled before the call.
 */
#include "online/online_catalog_view.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace vl::ui {

namespace {

namespace oc = online_catalog;

// An unlisted kind gives an empty string, which leaves the field blank. Kind 3 also selects the
// longer details block further down.
std::string kind_label(std::int32_t kind) {
    switch (kind) {
    case 0: return "Modland";
    case 1: return "Mod Archive";
    case 2: return "Custom catalog";
    case 3: return "Demozoo";
    default: return {};
    }
}

// The separator depends on whether any text has been gathered yet, not on the index, so {"A", "B"}
// gives "A, B" and {"", "A"} gives just "A".
std::string joined_or_unknown(const std::vector<std::string>& parts) {
    if (parts.empty()) return "Unknown";
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

std::string or_unknown(const std::optional<std::string>& text) { return text ? *text : "Unknown"; }

}  // namespace

void Canvas::online_catalog(const State& state) {
    const oc::ViewState& v = state.catalog;
    const int cols = width / 8;
    const int rows_n = height / 8;
    oc::ViewGeometry g;
    g.fit(cols, rows_n);
    box(0, 0, cols - 1, rows_n - 1, 4);

    // This test must come before the plain source_list test, which is also true while a source is
    // being edited and would draw the list instead.
    if (v.source_list && v.editing) {
        text(2, 2, "Online catalog sources", 35);
        box(3, 5, 76, 16, 27);
        text(5, 7, "Name", 33);
        box(11, 6, 64, 8, 8);
        // The field with the focus ends in an underscore as its caret; the other gets a blank in
        // the same place.
        host_text(12, 7, v.edit_name + (v.edit_field == 0 ? "_" : " "), 51, v.edit_field == 0 ? 5 : 2);
        text(5, 10, "URL", 33);
        box(11, 9, 64, 11, 8);
        host_text(12, 10, v.edit_url + (v.edit_field == 1 ? "_" : " "), 51, v.edit_field == 1 ? 5 : 2);
        box(4, 13, 15, 15, 8);
        text(6, 14, "Save", 32);
        box(17, 13, 29, 15, 8);
        text(18, 14, "Cancel", 32);
        host_text(31, 14, v.new_source ? "Add a catalog URL" : "Edit the selected source", 44, 2);
        host_text(4, 18, v.status, oc::status_cells(v), 2);
        return;
    }
    if (v.source_list) {
        text(2, 2, "Online catalog sources", 35);
        box(3, 5, 76, 37, 27);
        text(5, 6, "Name", 33);
        text(26, 6, "URL", 33);
        // Rows start at 8, so 29 of them end at row 36, just inside the frame's bottom edge at 37.
        const std::size_t shown = std::min<std::size_t>(v.source_names.size(), 29);
        for (std::size_t i = 0; i < shown; ++i) {
            const unsigned attr = i == v.selected_source ? 48 : 2;
            const int y = 8 + int(i);
            host_text(5, y, v.source_names[i], 20, attr);
            // The names decide how many rows there are. The URL list is checked separately, so a
            // shorter one leaves blanks rather than being read past its end.
            host_text(26, y, i < v.source_urls.size() ? v.source_urls[i] : std::string(), 50, attr);
        }
        box(4, 40, 13, 42, 8);
        text(5, 41, "Add", 32);
        box(15, 40, 25, 42, 8);
        text(16, 41, "Edit", 32);
        box(27, 40, 39, 42, 8);
        text(28, 41, "Remove", 32);
        box(65, 40, 73, 42, 8);
        text(66, 41, "Close", 32);
        host_text(41, 41, v.status, oc::status_cells(v), 2);
        box(4, 45, 30, 47, 8);
        text(6, 46, "Demozoo key... (K)", 32);
        return;
    }

    // Frames with their fixed labels first, then what the fields show: the
    // values go inside frames already drawn, the captions beside them.
    const std::vector<oc::ControlPlace> controls = g.controls();
    for (const oc::ControlPlace& c : controls) {
        // Controls are split by the list's bottom row: those starting at or above it are drawn
        // now, the rest after the details. The two loops use opposite tests, so a control is never
        // drawn in both.
        if (c.y1 > g.bottom) continue;
        box(c.x1, c.y1, c.x2, c.y2, 8);
        if (c.label) text(c.label_x, c.y1 + 1, c.label, 32);
    }
    text(2, 2, "Online catalog", 35);
    text(2, 4, "Source", 33);
    // The source's own name wins; the label of its kind is only the fallback when the name is
    // empty.
    host_text(10, 4, v.source_name.empty() ? kind_label(v.source_kind) : v.source_name, 20, 32);
    text(32, 4, "URL", 33);
    host_text(36, 4, v.source_url, 25, 2);
    host_text(33, 6, v.path.empty() ? "<root>" : v.path, 44, 2);
    text(2, 8, "Search", 33);
    host_text(9, 8, v.search_text + (v.busy ? "_" : " "), 31, 2);
    host_text(42, 8, oc::field_name(v.search_field), 12, 32);

    // The list: only the rows inside the rectangle are visited, whatever the listing's size.
    box(g.left - 1, g.top - 2, g.right + 1, g.bottom + 1, 27);
    // The whole caption row is filled first, so the gaps between the three captions get the same
    // attribute as the captions.
    text(g.left, g.top - 1, std::string(std::size_t(g.right - g.left + 1), ' '), 32);
    text(g.left, g.top - 1, "Name", 32);
    text(g.right - 18, g.top - 1, "Format", 32);
    text(g.right - 8, g.top - 1, "Size", 32);
    const std::vector<std::string>& folders = v.folders();
    const std::vector<oc::Entry>& entries = v.entries();
    const std::uint64_t last = v.last_row();
    // Names end at column right - 23, which leaves four cells free before the format column at
    // right - 18.
    const int name_width = g.right - g.left - 22;
    for (int i = 0; i <= g.bottom - g.top; ++i) {
        // The sum is made in 64 bits so that a large scroll position can't wrap before it is
        // compared with the last row.
        const std::uint64_t r = std::uint64_t(v.top) + std::uint64_t(i);
        // Rows number the parent entry as 0, then the folders, then the files. With 3 folders, row
        // 3 is folders[2] and row 4 is entries[0]. This stop at last_row() is what keeps the file
        // index in range, so it has to agree with the two lists.
        if (r > last) break;
        const int y = g.top + i;
        const bool at_cursor = r == v.cursor;
        unsigned attr = at_cursor ? 48 : 2;
        if (r == 0) {
            host_text(g.left, y, "..", name_width, attr);
            host_text(g.right - 8, y, "", 8, attr);
        } else if (r <= folders.size()) {
            // The cursor bar's attribute tells what it rests on: 50 for a folder, 49 for a file
            // whose format the loader doesn't support, 48 otherwise. Rows away from the cursor
            // don't show the difference.
            if (at_cursor) attr = 50;
            host_text(g.left, y, folders[std::size_t(r - 1)] + "/", name_width, attr);
            text(g.right - 18, y, "DIR", attr);
            host_text(g.right - 8, y, "", 8, attr);
        } else {
            const oc::Entry& e = entries[std::size_t(r - folders.size() - 1)];
            if (at_cursor && !oc::loader_supported_format(e.format)) attr = 49;
            host_text(g.left, y, e.file_name, name_width, attr);
            host_text(g.right - 18, y, e.format.empty() ? "?" : e.format, 6, attr);
            host_text(g.right - 8, y, oc::format_size(e.size), 8, attr);
        }
    }

    const oc::Entry* selected = v.entry_under_cursor();
    const int b = g.bottom;
    // Details need an entry under the cursor, so the pointer is tested before use, and they are
    // held back while the view is busy.
    if (v.show_details && !v.busy && selected != nullptr) {
        const oc::Entry& e = *selected;
        if (v.source_kind == 3) {
            host_text(4, b + 5, "Title: " + or_unknown(e.title), 72, 2);
            host_text(4, b + 6, "Author: " + joined_or_unknown(e.authors), 72, 2);
            host_text(4, b + 7, "Group: " + joined_or_unknown(e.groups), 72, 2);
            host_text(4, b + 8, "Released: " + or_unknown(e.released) + "  Type: " + joined_or_unknown(e.types), 72,
                      2);
            host_text(4, b + 9,
                      "Download links: " + std::to_string(e.links.size()) + " (Open / Download to choose)", 72, 2);
        } else {
            host_text(4, b + 5, "Title: " + or_unknown(e.title), 72, 2);
            host_text(4, b + 6, "Released: " + or_unknown(e.released) + "    Source: " + kind_label(v.source_kind),
                      72, 2);
        }
    }
    for (const oc::ControlPlace& c : controls) {
        // The cancel control appears only while the view is busy; the rest of the lower controls
        // are always drawn.
        if (c.y1 <= g.bottom || (c.control == oc::Control::cancel && !v.busy)) continue;
        box(c.x1, c.y1, c.x2, c.y2, 8);
        text(c.label_x, c.y1 + 1, c.label, 32);
    }
    host_text(49, b + 3, v.status, oc::status_cells(v), v.busy ? 5 : 2);
    if (v.show_details) text(4, b + 1, "Details", 33);
}

}  // namespace vl::ui
