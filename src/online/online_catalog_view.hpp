#pragma once
// The catalog page's state, its geometry and the list cursor. The state lives
// inside the shell's screen state and is written on the UI thread only: by the
// catalog controller, the page commands and the cursor helpers here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_catalog_model.hpp"
#include "util/online_catalog_http_url.hpp"

namespace vl::online_catalog {

// The rows of one listing. The screen state is copied whole for every frame of
// the adaptive layout, so a listing of hundreds of thousands of entries is held
// in one immutable block that the copies share; a new result replaces the block.
struct Listing {
    std::vector<std::string> folders;
    std::vector<Entry> entries;
};

enum class Control : std::uint32_t {
    none = 0,
    local_files = 1,
    sources = 2,
    next_source = 3,
    refresh = 4,
    back = 5,
    parent = 6,
    query = 7,
    field = 8,
    find = 9,
    filters = 10,
    list = 11,
    open = 12,
    download = 13,
    details = 14,
    website = 15,
    cancel = 16,
};

// The rows of the list as the cursor sees them; the drawer shows fewer on small canvases.
inline constexpr std::int32_t cursor_window_rows = 27;

struct ViewState {
    std::int32_t source_kind = 0;  // 0 Modland or other, 1 Mod Archive, 2 custom catalog, 3 Demozoo
    std::uint32_t source_index = 0;
    std::string path;
    std::string search_text;
    std::string status = "Ready";
    std::string source_url = std::string(modland_pub_root);
    std::string source_name;
    std::shared_ptr<const Listing> listing;  // null = empty listing
    std::vector<std::string> source_names;
    std::vector<std::string> source_urls;
    std::uint32_t cursor = 0;
    std::uint32_t top = 0;
    SearchField search_field = SearchField::file_name;
    bool busy = false;
    bool show_details = false;
    bool show_all = false;
    bool loaded = false;
    bool from_cache = false;
    bool source_list = false;
    bool editing = false;
    bool new_source = false;
    std::int32_t edit_field = 0;
    std::string edit_name;
    std::string edit_url;
    // The letter key (A or E) whose key-down just opened the editor: its
    // character, which follows, is not typed into the name. 0: none.
    std::uint32_t editor_opened_by = 0;
    std::uint32_t selected_source = 0;
    std::uint32_t pending_request = 0;
    std::int32_t return_page = 0;

    const std::vector<std::string>& folders() const;
    const std::vector<Entry>& entries() const;
    // The last list row: folders + entries (row 0 is "..").
    std::uint64_t last_row() const { return std::uint64_t(folders().size()) + entries().size(); }
    // The entry under the cursor, or null on the parent row, a folder or past the end.
    const Entry* entry_under_cursor() const;
    std::uint64_t entry_index_under_cursor() const;  // valid when entry_under_cursor() is not null

    void set_listing(std::vector<std::string> folders, std::vector<Entry> entries);
    void clear_listing() { listing.reset(); }
};

// A control of the main page as it is drawn: a frame of three rows whose
// inclusive cells are x1..x2 and y1..y2, and its fixed label on the middle
// row from label_x (null for a field, which shows a value instead). The
// drawer draws these frames and a click acts on the inside of one, so what
// the user sees is what the mouse finds.
struct ControlPlace {
    Control control;
    std::int32_t x1, y1, x2, y2;
    std::int32_t label_x;
    const char* label;
};

struct ViewGeometry {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;

    ViewGeometry& fit(std::int32_t columns, std::int32_t rows);
    // The main page's controls in drawing order: those above the list, then
    // those under it; Cancel, the last, is drawn only while a request is pending.
    std::vector<ControlPlace> controls() const;
    Control hit(std::int32_t x, std::int32_t y) const;
};

// The cells the page gives its status text in the mode it is in: 28 on the
// main page, 23 on the source list, 72 in the source editor.
std::int32_t status_cells(const ViewState& view);
// The cells a UTF-8 text takes on the canvas: one per character, one per
// byte that is not part of a well-formed sequence.
std::uint64_t text_cells(std::string_view text);

void move_cursor(ViewState& view, std::int32_t delta);
void page_cursor(ViewState& view, std::int32_t rows, std::int32_t direction);
void ensure_visible(ViewState& view);
std::string field_name(SearchField field);
std::string format_size(std::uint64_t bytes);

}  // namespace vl::online_catalog
