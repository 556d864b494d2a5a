/*
 * Drives the online catalog page: turns keys, characters, wheel and clicks into changes of the
 * catalog's ViewState or requests to its controller, whose results come back through
 * apply_catalog_result. The view has three modes, tested in this order: the source editor, the
 * source list and the browser. Keys and clicks end in the same action functions, so both behave
 * alike. The public input functions wrap their work in with_status_echo, which compares the
 * shell's status line before and after to show long catalog messages there. Most functions do
 * nothing without a controller.
 */
#include "app/pages/catalog_page.hpp"

#include <algorithm>
#include <utility>

#include "app/input/key_packet.hpp"
#include "util/online_catalog_http_url.hpp"
#include "util/utf8.hpp"

namespace vl {

namespace {

namespace oc = online_catalog;

constexpr int catalog_vk_back = 0x08;
constexpr int catalog_vk_tab = 0x09;
// Both limits count UTF-8 bytes, not characters.
constexpr std::size_t search_text_limit = 255;
constexpr std::size_t editor_text_limit = 1024;
constexpr const char* new_source_example = "https://example.com/modules/catalog.json";

bool is_demozoo(const oc::ViewState& v) { return v.source_kind == 3; }

void leave_catalog(CatalogPage& page) {
    page.view.page = page.view.catalog.return_page;
    // The module folder is read again only when the page returned to is Load Module.
    if (page.view.page == ui::page_load_module && page.system.rescan_modules) page.system.rescan_modules();
}

// Up, Backspace and row 0 all go to the parent; Demozoo keeps its own history.
void go_to_parent(CatalogPage& page, bool announce) {
    oc::ViewState& v = page.view.catalog;
    // The parent of a Demozoo listing is not worked out from the path: "@previous" is a marker
    // passed to the controller in its place.
    v.path = is_demozoo(v) ? "@previous" : online_catalog_parent(v.path);
    // The old row numbers belong to the listing being left, so selection and scroll go back to the
    // top.
    v.cursor = v.top = 0;
    if (v.loaded) {
        if (announce) v.status = "Opening parent folder...";
        // Asked for only once a catalog is loaded; before that, just the path changes.
        page.controller->enter_directory(v.path);
    } else if (announce) {
        v.status = "Parent folder";
    }
}

std::optional<std::u16string> utf16_from_utf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8_sequence(text, i, cp);
        // A malformed sequence fails the whole conversion, so no partly converted address gets
        // out.
        if (n == 0) return std::nullopt;
        append_utf16(out, cp);
        i += n;
    }
    return out;
}

void open_website(CatalogPage& page) {
    oc::ViewState& v = page.view.catalog;
    std::string address = v.source_url;
    if (is_demozoo(v)) {
        address = std::string(oc::demozoo_site_root);
        // Demozoo opens the page of the entry under the cursor; with no entry there, or one
        // without an address, the site's root is used.
        if (const oc::Entry* e = v.entry_under_cursor(); e != nullptr && e->url && !e->url->empty()) address = *e->url;
    }
    if (address.empty()) return;
    // Addresses come from the sources file and the service: only web pages are handed to the system.
    const std::optional<std::u16string> wide = online_catalog_web_address(address);
    if (!wide) {
        v.status = "Not a web address: " + address;
        return;
    }
    if (page.system.open_web_page) page.system.open_web_page(*wide);
}

// After one input or result, and before the shell acts on a finished
// download: a catalog message the page's box cuts goes to the shell's status
// line whole; a later one that fits gives the line back.
void echo_status(CatalogStatusLine& line, const oc::ViewState& v) {
    // The same status is handled only once, so a second call after the same input changes nothing.
    if (v.status == line.seen) return;
    line.seen = v.status;
    if (line.text != line.before) {  // the shell said something of its own meanwhile
        line.echoed.clear();
        return;
    }
    if (oc::text_cells(v.status) > std::uint64_t(oc::status_cells(v))) {
        // Remembers the shell's text only if the line is not already an echo. With "Saved"
        // showing, long message A stores "Saved" and takes the line; long message B replaces A but
        // leaves "Saved" stored; a short message C then brings "Saved" back.
        if (line.text != line.echoed) line.replaced = line.text;
        line.text = line.echoed = v.status;
    } else if (!line.echoed.empty() && line.text == line.echoed) {
        // Restored only while the line still holds the echo; a text put there by someone else
        // stays.
        line.text = line.replaced;
        line.echoed.clear();
    }
}

// Runs one input or result of the page, then echoes its status.
template <class Action>
bool with_status_echo(CatalogPage& page, Action action) {
    if (page.status_line == nullptr) return action();
    // The baseline must be taken before the action runs: echo_status compares against it to tell
    // whether the shell wrote to the line during the action.
    page.status_line->before = page.status_line->text;
    const bool handled = action();
    echo_status(*page.status_line, page.view.catalog);
    return handled;
}

}  // namespace

void catalog_status_hand_over(CatalogStatusLine& line, const oc::ViewState& view) {
    echo_status(line, view);
    // Makes the line as it now stands the new baseline, so that a text the shell writes afterwards
    // is seen as its own, unless another input takes a fresh baseline first.
    line.before = line.text;
}

std::optional<std::u16string> online_catalog_web_address(const std::string& url) {
    // Text that does not parse as an HTTP address gives no value, just like text that is not valid
    // UTF-8.
    if (url.empty() || !oc::parse_http_url(url)) return std::nullopt;
    return utf16_from_utf8(url);
}

std::string online_catalog_parent(const std::string& path) {
    std::vector<std::string> parts = oc::split_path(path);
    // At the root there is no part to drop, so the root is its own parent.
    if (!parts.empty()) parts.pop_back();
    return oc::join_path(parts);
}

namespace {

void open_page(CatalogPage& page, ui::Page return_page) {
    oc::ViewState& v = page.view.catalog;
    if (page.controller != nullptr) {
        v.return_page = return_page;
        // Coming back to a loaded catalog keeps its list, and a request already running is not
        // started twice.
        if (!v.loaded && !v.busy) page.controller->refresh();
    } else {
        v.status = "Online catalog is unavailable in this profile";
    }
    page.view.page = ui::page_online_catalog;
}

}  // namespace

void online_catalog_action(CatalogPage& page, oc::Control control) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    oc::CatalogController& c = *page.controller;
    switch (control) {
    case oc::Control::local_files:
        page.view.page = ui::page_load_module;
        if (page.system.show_local_files) page.system.show_local_files();
        break;
    case oc::Control::sources:
        v.source_list = true;
        v.status = "Select a source or use Add/Edit/Remove";
        break;
    case oc::Control::next_source:
        // Wraps around: from index 2 of 3 sources the next is 0. The test for an empty list also
        // keeps the remainder from dividing by zero.
        if (!v.source_names.empty()) c.select_source(std::uint32_t((v.source_index + 1) % v.source_names.size()));
        break;
    case oc::Control::refresh: c.refresh(); break;
    case oc::Control::back: leave_catalog(page); break;
    case oc::Control::parent: go_to_parent(page, false); break;
    case oc::Control::field:
        if (is_demozoo(v)) {
            const auto f = v.search_field;
            // Demozoo steps through title, author and group only; a field left over from another
            // kind of source falls to title.
            v.search_field = f == oc::SearchField::title    ? oc::SearchField::author
                             : f == oc::SearchField::author ? oc::SearchField::group
                                                            : oc::SearchField::title;
            v.status = "Demozoo searches exact titles/names (case-insensitive)";
        } else {
            // Other sources step through field values 0 to 7, and 7 goes back to 0.
            v.search_field = oc::SearchField((std::uint32_t(v.search_field) + 1) % 8);
            v.status = "Search field: " + oc::field_name(v.search_field);
        }
        break;
    case oc::Control::find: c.find(); break;
    case oc::Control::filters:
        v.show_all = !v.show_all;
        v.status = v.show_all ? "Showing all file families" : "Showing loader-supported families";
        break;
    case oc::Control::list: online_catalog_enter(page); break;
    case oc::Control::open: c.open_selected(); break;
    case oc::Control::download: c.download_selected(); break;
    case oc::Control::details: c.details_selected(); break;
    case oc::Control::website: open_website(page); break;
    case oc::Control::cancel: c.cancel(); break;
    default: break;
    }
}

void online_catalog_enter(CatalogPage& page) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    const std::uint64_t folders = v.folders().size();
    // Row 0 is the parent, the folders follow from row 1, and the modules come after them up to
    // last_row. With 3 folders, rows 1 to 3 are folders and row 4 is the first module.
    if (v.cursor == 0) {
        go_to_parent(page, true);
    } else if (v.cursor <= folders) {
        std::vector<std::string> parts = oc::split_path(v.path);
        parts.push_back(v.folders()[v.cursor - 1]);
        const std::string target = oc::join_path(parts);
        // Must come after the target is built, because the folder's name is looked up through the
        // cursor.
        v.cursor = v.top = 0;
        page.controller->enter_directory(target);
    } else if (v.cursor <= v.last_row()) {
        page.controller->open_selected();
    } else {
        v.status = "No module selected";
    }
}

// Fills the editor's fields and switches to it; nothing reaches the controller's sources until the
// save. A new source starts from sample texts, an existing one from its stored name and address.
void online_catalog_source_edit_begin(CatalogPage& page, bool new_source) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    if (new_source) {
        v.editing = v.new_source = true;
        v.edit_field = 0;
        v.edit_name = "New catalog";
        v.edit_url = new_source_example;
        v.status = "Enter the catalog name and URL";
        return;
    }
    const auto& sources = page.controller->source_settings().sources;
    // Also catches an empty source list, where no index is valid.
    if (v.selected_source >= sources.size()) {
        v.status = "Select a source first";
        return;
    }
    v.edit_field = 0;
    v.editing = true;
    v.new_source = false;
    v.edit_name = sources[v.selected_source].name;
    v.edit_url = sources[v.selected_source].url;
    v.status = "Edit the selected source";
}

void online_catalog_source_edit_save(CatalogPage& page) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    oc::SourceConfig source{"", v.edit_name, "", v.edit_url, true, std::nullopt};
    std::string error;
    bool ok = false;
    if (v.new_source) {
        const std::string& url = v.edit_url;
        // The adapter of a new source follows from the address: one ending in ".json" is read as a
        // manifest, any other as a directory.
        source.adapter = url.size() > 4 && url.ends_with(".json") ? "manifest" : "directory";
        ok = page.controller->add_source(std::move(source), error);
    } else {
        const auto& sources = page.controller->source_settings().sources;
        // An edited source keeps its adapter even if its address now ends differently.
        if (v.selected_source < sources.size()) source.adapter = sources[v.selected_source].adapter;
        ok = page.controller->update_source(v.selected_source, std::move(source), error);
    }
    if (ok) {
        // The editor closes only on success. After a failure it stays open with the typed texts,
        // so they can be corrected and saved again.
        v.editing = v.new_source = false;
        v.edit_field = 0;
        return;
    }
    v.status = error;
    if (page.system.error_box) page.system.error_box(error, "Source not saved");
}

void online_catalog_source_edit_cancel(CatalogPage& page) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    v.editing = v.new_source = false;
    v.edit_field = 0;
    v.status = "Source editing cancelled";
}

void online_catalog_source_remove(CatalogPage& page) {
    if (page.controller == nullptr) return;
    oc::ViewState& v = page.view.catalog;
    if (v.selected_source >= page.controller->source_settings().sources.size()) {
        v.status = "Select a source first";
        return;
    }
    // Removal needs an explicit yes: if the shell gives no way to ask, nothing is removed.
    if (!page.system.ask_yes_no || !page.system.ask_yes_no("Remove the selected source?", "Online catalog")) return;
    std::string error;
    if (!page.controller->remove_source(v.selected_source, error)) v.status = error;
}

void online_catalog_demozoo_settings(CatalogPage& page) {
    if (page.system.demozoo_settings) page.system.demozoo_settings();
}

namespace {

// Returns false for keys it has no use for, so the caller can go on with them. While the editor is
// open only Tab, Enter and Escape are taken here; typed text arrives through char_input.
bool key_input(CatalogPage& page, int key, bool shift) {
    if (page.controller == nullptr) return false;
    oc::ViewState& v = page.view.catalog;
    // Every key-down forgets the letter that opened the editor, so only the character that belongs
    // to that very key press can be dropped.
    v.editor_opened_by = 0;
    if (v.source_list && v.editing) {
        switch (key) {
        case catalog_vk_tab: v.edit_field = v.edit_field == 0 ? 1 : 0; return true;
        case keys::vk_return: online_catalog_source_edit_save(page); return true;
        case keys::vk_escape: online_catalog_source_edit_cancel(page); return true;
        default: return false;
        }
    }
    if (v.source_list) {
        const std::size_t count = page.controller->source_settings().sources.size();
        switch (key) {
        case keys::vk_up:
            if (v.selected_source > 0) --v.selected_source;
            return true;
        case keys::vk_down:
            if (v.selected_source + 1 < count) ++v.selected_source;
            return true;
        case keys::vk_return: online_catalog_source_edit_begin(page, false); return true;
        case keys::vk_escape:
            v.source_list = false;
            v.status = "Ready";
            return true;
        default: break;
        }
        switch (key) {
        case 'A':
        case 'E':
            online_catalog_source_edit_begin(page, key == 'A');
            // Set only if the editor really opened; E without a valid selection leaves the list
            // showing.
            if (v.editing) v.editor_opened_by = std::uint32_t(key);
            return true;
        case 'R': online_catalog_source_remove(page); return true;
        case 'K': online_catalog_demozoo_settings(page); return true;
        default: return false;
        }
    }
    switch (key) {
    case keys::vk_up: oc::move_cursor(v, -1); return true;
    case keys::vk_down: oc::move_cursor(v, 1); return true;
    case keys::vk_prior: oc::page_cursor(v, 25, -1); return true;
    case keys::vk_next: oc::page_cursor(v, 25, 1); return true;
    case keys::vk_home:
        v.cursor = 0;
        oc::ensure_visible(v);
        return true;
    case keys::vk_end:
        // The last row is a 64-bit number and the cursor has 32 bits, so it is capped before the
        // cast, which would otherwise wrap.
        v.cursor = std::uint32_t(std::min<std::uint64_t>(v.last_row(), UINT32_MAX));
        oc::ensure_visible(v);
        return true;
    case keys::vk_return: online_catalog_enter(page); return true;
    case catalog_vk_back: go_to_parent(page, false); return true;
    case keys::vk_escape: leave_catalog(page); return true;
    case catalog_vk_tab:
        // Tab moves to the next source; with Shift it leaves the catalog.
        online_catalog_action(page, shift ? oc::Control::back : oc::Control::next_source);
        return true;
    default: return false;
    }
}

bool char_input(CatalogPage& page, unsigned ch) {
    if (page.controller == nullptr) return false;
    oc::ViewState& v = page.view.catalog;
    // Letters are commands in the source list and were handled as key-downs, so their characters
    // are not taken as text.
    if (v.source_list && !v.editing) return false;
    // The letter that opened the editor sends its character after its key-down.
    const std::uint32_t opener = std::exchange(v.editor_opened_by, 0);
    // Drops that one character in either case: for the A key both 65 and 97 match. Without this a
    // new source's name would begin with a stray "a".
    if (v.editing && opener != 0 && (ch == opener || ch == opener + ('a' - 'A'))) return true;
    // Typing goes to the editor's active field, or to the search text while browsing.
    std::string& text = v.editing ? (v.edit_field == 0 ? v.edit_name : v.edit_url) : v.search_text;
    const std::size_t limit = v.editing ? editor_text_limit : search_text_limit;
    // The texts are UTF-8: a character goes in whole or not at all, and
    // Backspace takes back the whole last character.
    if (ch > 31 && ch != 127 && (ch < 0xD800 || ch > 0xDFFF) && ch <= 0x10FFFF) {
        std::string encoded;
        if (ch < 0x80) {
            encoded.push_back(char(ch));
        } else if (ch < 0x800) {
            // Two-byte form: 0xE9 has 3 above its low six bits and 0x29 in them, giving the bytes
            // C3 A9.
            encoded = {char(0xC0 | (ch >> 6)), char(0x80 | (ch & 0x3F))};
        } else if (ch < 0x10000) {
            encoded = {char(0xE0 | (ch >> 12)), char(0x80 | ((ch >> 6) & 0x3F)), char(0x80 | (ch & 0x3F))};
        } else {
            encoded = {char(0xF0 | (ch >> 18)), char(0x80 | ((ch >> 12) & 0x3F)), char(0x80 | ((ch >> 6) & 0x3F)),
                       char(0x80 | (ch & 0x3F))};
        }
        // With 254 bytes in the search text a one-byte character still fits, but a two-byte one is
        // refused whole.
        if (text.size() + encoded.size() <= limit) text += encoded;
    } else if (ch == 8) {
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        // The loop above has removed the trailing continuation bytes, so this takes the first byte
        // of the character: for C3 A9 the loop drops A9 and this line C3. Empty text is left as it
        // is.
        if (!text.empty()) text.pop_back();
    }
    if (!v.editing) {
        // Typing starts no search. The text only says what happens next, which depends on whether
        // the catalog is loaded yet.
        v.status = v.search_text.empty() ? "Browse"
                   : v.loaded            ? "Query entered; press Find"
                                         : "Query entered; the index will load for search";
    }
    return true;
}

bool wheel_input(CatalogPage& page, int delta) {
    if (page.controller == nullptr) return false;
    oc::ViewState& v = page.view.catalog;
    // One notch toward the user is -120, which moves one row down; the size of a larger turn makes
    // no difference.
    const bool toward_user = delta < -119;
    if (v.editing) return false;
    // Goes through the arrow keys' code, so the list's limits at both ends hold for the wheel too.
    if (v.source_list) return key_input(page, toward_user ? keys::vk_down : keys::vk_up, false);
    oc::move_cursor(v, toward_user ? 1 : -1);
    return true;
}

bool click_input(CatalogPage& page, int columns, int rows, int col, int row, bool double_click) {
    if (page.controller == nullptr) return false;
    oc::ViewState& v = page.view.catalog;
    // Both ends are included: in(4, 15) covers 12 columns.
    const auto in = [col](int from, int to) { return col >= from && col <= to; };
    if (v.source_list && v.editing) {
        if (row >= 6 && row <= 8 && in(11, 64)) v.edit_field = 0;
        else if (row >= 9 && row <= 11 && in(11, 64)) v.edit_field = 1;
        else if (row >= 13 && row <= 15 && in(4, 15)) online_catalog_source_edit_save(page);
        else if (row >= 13 && row <= 15 && in(17, 29)) online_catalog_source_edit_cancel(page);
        else return false;
        return true;
    }
    if (v.source_list) {
        const std::size_t count = page.controller->source_settings().sources.size();
        if (row >= 8 && row <= 36 && in(3, 76)) {
            if (count == 0) return false;
            // Row 8 shows the first source. A click below the last one selects the last: with 3
            // sources, row 20 asks for index 12 and gets 2.
            v.selected_source = std::uint32_t(std::min<std::size_t>(std::size_t(row - 8), count - 1));
        } else if (row >= 40 && row <= 42 && in(4, 13)) {
            online_catalog_source_edit_begin(page, true);
        } else if (row >= 40 && row <= 42 && in(15, 25)) {
            online_catalog_source_edit_begin(page, false);
        } else if (row >= 40 && row <= 42 && in(27, 39)) {
            online_catalog_source_remove(page);
        } else if (row >= 40 && row <= 42 && in(65, 73)) {
            v.source_list = false;
            v.status = "Ready";
        } else if (row >= 45 && row <= 47 && in(4, 30)) {
            online_catalog_demozoo_settings(page);
        } else {
            return false;
        }
        return true;
    }
    if (double_click) {
        // Acts on the row the cursor is on, not on the clicked cell, which is not looked at here.
        online_catalog_enter(page);
        return true;
    }
    oc::ViewGeometry g;
    // The layout is worked out again from the current grid size, so hits follow the window's size.
    g.fit(columns, rows);
    const oc::Control control = g.hit(col, row);
    if (control == oc::Control::list) {
        // Adds the scroll position to the row's place in the list: scrolled to 10 with the list
        // starting at row 12, a click on row 15 means entry 13.
        const std::uint64_t clicked = std::uint64_t(v.top) + std::uint64_t(row - g.top);
        // A click below the last entry leaves the cursor alone but still counts as used.
        if (clicked <= v.last_row()) {
            v.cursor = std::uint32_t(clicked);
            oc::ensure_visible(v);
        }
        return true;
    }
    // A hit on no active control ends in the action's default case and does nothing.
    online_catalog_action(page, control);
    return true;
}

}  // namespace

void open_online_catalog(CatalogPage& page, ui::Page return_page) {
    with_status_echo(page, [&] {
        open_page(page, return_page);
        return true;
    });
}

void apply_catalog_result(CatalogPage& page, oc::WorkerResult result) {
    if (page.controller == nullptr) return;
    // Results from the worker get the same status echo as user input, so a long message that
    // arrives late is shown whole too.
    with_status_echo(page, [&] { return page.controller->handle_result(std::move(result)); });
}

bool online_catalog_key(CatalogPage& page, int key, bool shift) {
    return with_status_echo(page, [&] { return key_input(page, key, shift); });
}

bool online_catalog_char(CatalogPage& page, unsigned ch) {
    return with_status_echo(page, [&] { return char_input(page, ch); });
}

bool online_catalog_wheel(CatalogPage& page, int delta) {
    return with_status_echo(page, [&] { return wheel_input(page, delta); });
}

bool online_catalog_click(CatalogPage& page, int columns, int rows, int col, int row, bool double_click) {
    return with_status_echo(page, [&] { return click_input(page, columns, rows, col, row, double_click); });
}

}  // namespace vl
