#include "online/online_catalog_view.hpp"

#include <algorithm>

namespace vl::online_catalog {

namespace {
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

std::uint64_t ViewState::entry_index_under_cursor() const {
    return std::uint64_t(cursor) - folders().size() - 1;
}

const Entry* ViewState::entry_under_cursor() const {
    const std::uint64_t f = folders().size();
    if (cursor <= f) return nullptr;
    const std::uint64_t index = cursor - f - 1;
    return index < entries().size() ? &entries()[index] : nullptr;
}

void ViewState::set_listing(std::vector<std::string> folders, std::vector<Entry> entries) {
    auto block = std::make_shared<Listing>();
    block->folders = std::move(folders);
    block->entries = std::move(entries);
    listing = std::move(block);
}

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

Control ViewGeometry::hit(std::int32_t x, std::int32_t y) const {
    const auto in = [x](std::int32_t from, std::int32_t to) { return x >= from && x <= to; };
    switch (y) {
    case 3:
        if (in(61, 72)) return Control::local_files;
        if (x >= 74) return Control::sources;
        break;
    case 4:
        if (in(10, 29)) return Control::next_source;
        if (x >= 63) return Control::refresh;
        break;
    case 6:
        if (in(4, 7)) return Control::back;
        if (in(25, 30)) return Control::parent;
        break;
    case 8:
        if (in(9, 39)) return Control::query;
        if (in(42, 53)) return Control::field;
        if (in(57, 62)) return Control::find;
        if (x >= 64) return Control::filters;
        break;
    default: break;
    }
    if (y >= top && y <= bottom && in(left, right)) return Control::list;
    if (y == bottom + 3) {
        if (in(4, 10)) return Control::open;
        if (in(13, 23)) return Control::download;
        if (in(27, 35)) return Control::details;
        if (in(38, 46)) return Control::website;
    }
    if (y == bottom + 5 && in(62, 69)) return Control::cancel;
    return Control::none;
}

void move_cursor(ViewState& view, std::int32_t delta) {
    const std::uint32_t last = std::uint32_t(view.folders().size() + view.entries().size());
    if (last == UINT32_MAX) return;
    const std::int64_t wanted = std::int64_t(view.cursor) + delta;
    view.cursor = wanted < 0 ? 0 : wanted > std::int64_t(last) ? last : std::uint32_t(wanted);
    if (view.cursor < view.top || std::uint64_t(view.cursor) >= std::uint64_t(view.top) + cursor_window_rows)
        view.top = view.cursor < view.top ? view.cursor : view.cursor - (cursor_window_rows - 1);
}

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

std::string format_size(std::uint64_t bytes) {
    // Nearest whole unit, an exact half rounding down; written so no byte count overflows.
    if (bytes > 1048575) return std::to_string(bytes / 1048576 + (bytes % 1048576 > 524288 ? 1 : 0)) + " MB";
    if (bytes > 1023) return std::to_string(bytes / 1024 + (bytes % 1024 > 512 ? 1 : 0)) + " KB";
    return std::to_string(bytes) + " B";
}

}  // namespace vl::online_catalog
