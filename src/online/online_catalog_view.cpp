/*
 * Answers questions about the catalog page from its state: which rows the list holds, which entry
 * the cursor is on, where each control lies and what a click hits. The list is one run of rows,
 * the parent row first, then the folders, then the entries, and both the cursor and the window top
 * are row numbers in it. fit() has to run before controls() and hit(), which read the bounds it
 * stores.
 */
#include "online/online_catalog_view.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace vl::online_catalog {

namespace {
// Static, because folders() and entries() hand out references into it that must outlive the call.
const Listing& empty_listing() {
    static const Listing empty;
    return empty;
}
}  // namespace

const std::vector<std::string>& ViewState::folders() const {
    return (listing ? *listing : empty_listing()).folders;
}

const std::vector<Entry>& ViewState::entries() const {
    return (listing ? *listing : empty_listing()).entries;
}

// With 3 folders the first entry is row 4, so a cursor of 5 gives 5 - 3 - 1 = 1. On the parent row
// or a folder the unsigned subtraction wraps to a huge number.
std::uint64_t ViewState::entry_index_under_cursor() const {
    return std::uint64_t(cursor) - folders().size() - 1;
}

const Entry* ViewState::entry_under_cursor() const {
    const std::uint64_t f = folders().size();
    if (cursor <= f) return nullptr;
    const std::uint64_t index = cursor - f - 1;
    return index < entries().size() ? &entries()[index] : nullptr;
}

// Copies of the state that hold the old block keep it intact. The cursor and the top row stay as
// they were, even if the new listing is shorter.
void ViewState::set_listing(std::vector<std::string> folders, std::vector<Entry> entries) {
    auto block = std::make_shared<Listing>();
    block->folders = std::move(folders);
    block->entries = std::move(entries);
    listing = std::move(block);
}

// 80 columns give a right edge of 77, and 20 give the floor of 22. 25 rows give a bottom of 16, 46
// give 36, and from 49 rows on it stays at 39.
ViewGeometry& ViewGeometry::fit(std::int32_t columns, std::int32_t rows) {
    left = 2;
    right = std::clamp(columns - 3, 22, 77);
    if (rows <= 46) {
        top = 12;
        bottom = std::max(rows - 10, 16);
    } else {
        top = 13;
        bottom = std::min(rows - 10, 39);
    }
    return *this;
}

std::vector<ControlPlace> ViewGeometry::controls() const {
    const std::int32_t b = bottom;
    return {
        // A row above the Refresh frame, whose top edge they share: over it
        // they would lose their labels to it. Each label fills its frame.
        {Control::local_files, 60, 1, 72, 3, 61, "Local files"},
        {Control::sources, 73, 1, 77, 3, 74, "Src"},
        {Control::next_source, 9, 3, 30, 5, 10, nullptr},
        {Control::refresh, 62, 3, 77, 5, 64, "Refresh"},
        {Control::back, 3, 5, 8, 7, 4, "Back"},
        {Control::parent, 23, 5, 31, 7, 24, "Up"},
        {Control::query, 8, 7, 40, 9, 9, nullptr},
        {Control::field, 41, 7, 54, 9, 42, nullptr},
        {Control::find, 56, 7, 63, 9, 58, "Find"},
        {Control::filters, 64, 7, 77, 9, 65, "Filters"},
        {Control::open, 3, b + 2, 11, b + 4, 5, "Open"},
        {Control::download, 12, b + 2, 24, b + 4, 13, "Download"},
        {Control::details, 25, b + 2, 36, b + 4, 27, "Details"},
        {Control::website, 37, b + 2, 47, b + 4, 38, "Website"},
        {Control::cancel, 61, b + 4, 70, b + 6, 63, "Cancel"},
    };
}

// The comparisons are strict, so a frame's border is no hit: Find answers for x 57 to 62 on row 8
// only. Cancel is found whether or not a request is pending.
Control ViewGeometry::hit(std::int32_t x, std::int32_t y) const {
    for (const ControlPlace& c : controls())
        if (x > c.x1 && x < c.x2 && y > c.y1 && y < c.y2) return c.control;
    if (y >= top && y <= bottom && x >= left && x <= right) return Control::list;
    return Control::none;
}

std::int32_t status_cells(const ViewState& view) {
    if (!view.source_list) return 28;
    return view.editing ? 72 : 23;
}

std::uint64_t text_cells(std::string_view text) {
    std::uint64_t cells = 0;
    // The step is at least 1, so the loop ends even if utf8_sequence reports a length of 0.
    for (std::size_t i = 0; i < text.size(); ++cells) {
        std::uint32_t code_point = 0;
        i += std::max<std::size_t>(utf8_sequence(text, i, code_point), 1);
    }
    return cells;
}

void move_cursor(ViewState& view, std::int32_t delta) {
    const std::uint32_t last = std::uint32_t(view.folders().size() + view.entries().size());
    if (last == UINT32_MAX) return;
    // Signed 64 bits let a step above row 0 go negative instead of wrapping, so it can be held at
    // 0.
    const std::int64_t wanted = std::int64_t(view.cursor) + delta;
    view.cursor = wanted < 0 ? 0 : wanted > std::int64_t(last) ? last : std::uint32_t(wanted);
    // With top 0 and the cursor moved to 30, top becomes 30 - 26 = 4.
    if (view.cursor < view.top || std::uint64_t(view.cursor) >= std::uint64_t(view.top) + cursor_window_rows)
        view.top = view.cursor < view.top ? view.cursor : view.cursor - (cursor_window_rows - 1);
}

// A canvas with no room for rows still moves the cursor by one.
void page_cursor(ViewState& view, std::int32_t rows, std::int32_t direction) {
    move_cursor(view, direction * std::max(rows, 1));
}

void ensure_visible(ViewState& view) {
    if (view.cursor < view.top)
        view.top = view.cursor;
    else if (std::uint64_t(view.cursor) >= std::uint64_t(view.top) + cursor_window_rows)
        view.top = view.cursor - (cursor_window_rows - 1);
}

std::string field_name(SearchField field) {
    switch (field) {
    case SearchField::file_name: return "File name";
    case SearchField::title: return "Title";
    case SearchField::author: return "Author";
    case SearchField::group: return "Group";
    case SearchField::instruments: return "Instruments";
    case SearchField::message: return "Message";
    case SearchField::description: return "Description";
    case SearchField::all_text: return "All text";
    }
    return {};
}

// The unit is chosen before rounding: 1537 gives "2 KB", and 1048575 gives "1024 KB" rather than
// "1 MB".
std::string format_size(std::uint64_t bytes) {
    // Nearest whole unit, an exact half rounding down; written so no byte count overflows.
    if (bytes > 1048575) return std::to_string(bytes / 1048576 + (bytes % 1048576 > 524288 ? 1 : 0)) + " MB";
    if (bytes > 1023) return std::to_string(bytes / 1024 + (bytes % 1024 > 512 ? 1 : 0)) + " KB";
    return std::to_string(bytes) + " B";
}

}  // namespace vl::online_catalog
