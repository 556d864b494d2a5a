// Keys, characters and clicks of the Load Module, Save Module and load
// message pages, the Enter action of the module lists and the commands that
// open the two module pages.
#include <algorithm>
#include <cwctype>

#include "browsers/module_browser.hpp"
#include "browsers/sample_pages.hpp"

namespace vl {

namespace {

// Windows virtual-key codes. Letter keys arrive as their uppercase ASCII values, which is why
// field_key can compare with 'A' and 'V'.
constexpr uint32_t vk_back = 0x08, vk_tab = 0x09, vk_return = 0x0D, vk_escape = 0x1B, vk_prior = 0x21,
                   vk_next = 0x22, vk_end = 0x23, vk_home = 0x24, vk_left = 0x25, vk_up = 0x26, vk_right = 0x27,
                   vk_down = 0x28, vk_delete = 0x2E;
// Longest text a field may hold, counted in UTF-16 units; typing and pasting both check it before
// they insert.
constexpr std::size_t field_limit = 32767;

// Focus numbers on the module pages: 0 is the file list, 1 the directory list, 2 the drive list, 3
// the control whose Enter runs browser_enter on the file list, 4 the file name field and 5 the
// directory field.
bool is_text_focus(uint32_t focus) { return focus == 4 || focus == 5; }

// Ordinal comparison of a prefix with case folded, as the system's ordinal
// compare with its ignore-case flag does it.
bool starts_with_folded(const std::wstring& name, const std::wstring& prefix) {
    // Without this length check the loop would index past the end of a name shorter than the
    // prefix.
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(wint_t(name[i])) != std::towupper(wint_t(prefix[i]))) return false;
    return true;
}

// Adds in signed 64 bits, so a large step up cannot wrap below zero. In a list of 40, cursor 5
// moved by -16 gives 0, and cursor 30 moved by 16 gives 39. An empty list gives 0.
uint32_t clamp_cursor(uint32_t cursor, int rows, std::size_t count) {
    if (count == 0) return 0;
    const int64_t moved = std::clamp<int64_t>(int64_t(cursor) + rows, 0, int64_t(count) - 1);
    return uint32_t(moved);
}

}  // namespace

// Returns a reference into view_, so assigning to it edits the page. Each focus other than 5
// yields the file name, so check is_text_focus first when the focus may be a list.
std::string& ModuleBrowser::field(uint32_t focus) {
    return focus == 5 ? view_.module_directory_edit : view_.module_filename;
}

// This is a copy: edits made through it reach the page only when store_selection writes them back.
FileTextSelection ModuleBrowser::selection() const {
    return FileTextSelection{view_.module_cursor, view_.module_anchor, view_.module_selecting};
}

void ModuleBrowser::store_selection(const FileTextSelection& s) {
    view_.module_cursor = s.caret;
    view_.module_anchor = s.anchor;
    view_.module_selecting = s.active;
}

// Moves the focus and drops any selection. directory_focus is kept in step here because navigate
// and browser_enter choose the list by it. A text field gets its caret at the end of the text, so
// the text must be set before this call.
void ModuleBrowser::module_focus(uint32_t focus) {
    view_.module_selecting = false;
    view_.module_focus = focus;
    view_.directory_focus = focus == 1;
    if (is_text_focus(focus)) {
        const std::wstring text = utf16_from_utf8(field(focus));
        view_.module_cursor = uint32_t(text.size());
        // On the save page the caret goes before the extension, so typing extends the name:
        // "song.vl" has 7 units and the caret lands at 4. The size test keeps the subtraction of 3
        // from wrapping.
        if (view_.page == ui::page_save_module && focus == 4 && text.size() > 2 &&
            text.compare(text.size() - 3, 3, L".vl") == 0)
            view_.module_cursor = uint32_t(text.size() - 3);
    }
}

// Moves the focused list's cursor to the first entry that starts with the typed search, ignoring
// case. An empty search, or one that matches nothing, leaves the cursor where it was.
void ModuleBrowser::module_find() {
    view_.module_search = utf8_from_utf16(module_search);
    if (module_search.empty()) return;
    const uint32_t focus = view_.module_focus;
    const std::vector<std::filesystem::path>& list =
        focus == 1 ? browser_dirs : focus == 2 ? module_drives : browser_files;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!starts_with_folded(utf16_from_utf8(utf8_of(list[i].filename())), module_search)) continue;
        (focus == 1 ? view_.directory_cursor : focus == 2 ? view_.place_cursor : view_.file_cursor) = uint32_t(i);
        return;
    }
}

void ModuleBrowser::navigate(int rows) {
    if (view_.directory_focus)
        view_.directory_cursor = clamp_cursor(view_.directory_cursor, rows, browser_dirs.size());
    else
        view_.file_cursor = clamp_cursor(view_.file_cursor, rows, browser_files.size());
}

// Goes one level up inside the archive: "a/b" becomes "a", then the empty root. From the root the
// archive is closed, and the scan runs with browser_path unchanged.
void ModuleBrowser::module_zip_up() {
    if (!module_zip) return;
    if (!module_zip_folder.empty()) {
        const std::size_t slash = module_zip_folder.rfind('/');
        module_zip_folder = slash == std::string::npos ? std::string() : module_zip_folder.substr(0, slash);
    } else {
        module_zip.reset();
    }
    scan_directory(false);
}

// leave_entry is asked first and may refuse, in which case nothing changes. The folder is tested
// before any state is cleared, so an unavailable one leaves the current listing in place and only
// sets the status.
void ModuleBrowser::sample_go(const std::filesystem::path& folder, const std::function<bool()>& leave_entry) {
    if (leave_entry && !leave_entry()) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        status_ = "Sample folder is unavailable.";
        return;
    }
    // Archive and sample library state must be gone before the scan, since the new listing is to
    // come from the folder alone.
    module_zip.reset();
    module_zip_folder.clear();
    module_zip_files.clear();
    sample_library_module.reset();
    sample_library_path.clear();
    browser_path = folder;
    scan_directory(false);
}

// Runs the action for the selected entry. The order of the tests matters: instrument and sample
// pages go to their own handlers, then come drives, an open archive, directories, saving, and last
// opening a file from disk.
void ModuleBrowser::browser_enter() {
    const ui::Page page = view_.page;
    if (page == ui::page_load_instrument || page == ui::page_instrument_library) {
        instrument_browser_enter();
        return;
    }
    if (page == ui::page_load_sample || page == ui::page_sample_library) {
        if (sample_pages) sample_pages->enter();
        return;
    }
    const bool module_page = page == ui::page_load_module || page == ui::page_save_module;
    if (module_page && view_.module_focus == 2) {
        if (view_.place_cursor >= module_drives.size()) return;
        module_zip.reset();
        browser_path = module_drives[view_.place_cursor];
        scan_directory(false);
        module_focus(2);
        // The cursor is looked up again by path after the scan instead of trusting the old index;
        // if the path is not in the list, the cursor stays.
        const auto at = std::find(module_drives.begin(), module_drives.end(), browser_path);
        if (at != module_drives.end()) view_.place_cursor = uint32_t(at - module_drives.begin());
        return;
    }
    if (module_zip && page == ui::page_load_module) {
        if (view_.directory_focus && view_.directory_cursor < browser_dirs.size()) {
            // Inside an archive the first directory entry is the way up; the others are appended
            // to the folder path, so "songs" followed by "old" gives "songs/old".
            if (view_.directory_cursor == 0) {
                module_zip_up();
            } else {
                if (!module_zip_folder.empty()) module_zip_folder += '/';
                module_zip_folder += utf8_of(browser_dirs[view_.directory_cursor]);
                scan_directory(false);
            }
            return;
        }
        // Archive files are opened by member name, so the file cursor indexes module_zip_files
        // here and not browser_files.
        if (view_.file_cursor < module_zip_files.size()) {
            start_async_module(module_zip_path, module_zip_files[view_.file_cursor].member_name);
            return;
        }
    }
    if (view_.directory_focus && view_.directory_cursor < browser_dirs.size()) {
        browser_path = browser_dirs[view_.directory_cursor];
        scan_directory(true);
        return;
    }
    if (page == ui::page_save_module) {
        // With the file list focused, the file under the cursor supplies the name to save to; with
        // another focus the name in the field is used as it stands.
        if (view_.module_focus == 0 && view_.file_cursor < browser_files.size())
            view_.module_filename = utf8_of(browser_files[view_.file_cursor].filename());
        save(true);
        return;
    }
    if (view_.file_cursor < browser_files.size()) open_path(browser_files[view_.file_cursor], nullptr, nullptr);
}

void ModuleBrowser::load_module_command() {
    browser_path = opening_folder(0);
    view_.page = ui::page_load_module;
    // The file name field doubles as the file mask. A plain name such as "song.vl" is replaced by
    // the default mask before the scan, while a typed mask such as "*.xm" is kept.
    if (view_.module_filename.find_first_of("*?") == std::string::npos) view_.module_filename = default_mask;
    scan_directory(false);
}

void ModuleBrowser::save_module_command(bool repeat) {
    // A held key does not run the command again. When the page is already open, a fresh press only
    // returns to the name field and keeps what was typed there.
    if (repeat) return;
    if (view_.page == ui::page_save_module) {
        module_focus(4);
        return;
    }
    browser_path = filename.empty() ? opening_folder(0) : filename.parent_path();
    view_.page = ui::page_save_module;
    scan_directory(false);
    if (filename.empty()) {
        view_.module_filename = "untitled.vl";
    } else {
        std::filesystem::path name = filename.filename();
        // The suggested name keeps the stem and takes the native extension: "song.xm" is offered
        // as "song.vl".
        name.replace_extension(".vl");
        view_.module_filename = utf8_of(name);
    }
    // This comes after the name is set because module_focus reads it to place the caret: for
    // "untitled.vl" that is position 8.
    module_focus(4);
    status_ = save_module_hint;
}

// Clears the status line only if it still shows a hint of the page being left that the next page
// does not share. Going from Load Sample to the sample library keeps a sample hint, and other
// messages survive.
void drop_page_hint(std::string& status, ui::Page from, ui::Page to) {
    const auto hint_of = [&status](ui::Page page) {
        if (page == ui::page_save_module) return status == save_module_hint;
        if (page == ui::page_load_sample || page == ui::page_sample_library)
            return status == sample_folder_hint || status == sample_file_hint || status == sample_library_hint;
        return false;
    };
    if (from != to && hint_of(from) && !hint_of(to)) status.clear();
}

// Edits the focused text field. The text and selection are worked on as local copies and written
// back together by store. True means the key was used; false lets key_down try its own cases.
bool ModuleBrowser::field_key(uint32_t key, bool shift, bool ctrl) {
    const uint32_t focus = view_.module_focus;
    std::wstring text = utf16_from_utf8(field(focus));
    const uint32_t n = uint32_t(text.size());
    FileTextSelection s = selection();
    // The stored caret may lie past the end if the text was replaced with a shorter one, so it is
    // limited before use.
    s.caret = std::min(s.caret, n);
    auto store = [&] {
        field(focus) = utf8_from_utf16(text);
        store_selection(s);
        if (hooks_.repaint) hooks_.repaint();
        return true;
    };
    if (ctrl && key == 'A') {
        s.anchor = 0;
        s.caret = n;
        s.active = true;
        return store();
    }
    if (!ctrl && (key == vk_home || key == vk_end || key == vk_left || key == vk_right)) {
        // The target is computed from the old caret and stops at both ends, so Left at 0 stays at
        // 0 and Right at the end stays there.
        const uint32_t next = key == vk_home ? 0 : key == vk_end ? n : key == vk_left ? (s.caret ? s.caret - 1 : 0)
                                                                                        : std::min(s.caret + 1, n);
        if (shift) {
            // The first shifted move anchors the selection at the caret before it moves:
            // Shift+Left from 4 leaves anchor 4 and caret 3. Later shifted moves keep that anchor.
            if (!s.active) {
                s.anchor = s.caret;
                s.active = true;
            }
        } else {
            s.active = false;
        }
        s.caret = next;
        return store();
    }
    if (!ctrl && key == vk_delete) {
        s.remove(text);
        return store();
    }
    if (!ctrl && key == vk_back) {
        s.backspace(text);
        return store();
    }
    if (ctrl && key == 'V') {
        const std::wstring pasted = hooks_.clipboard_text ? hooks_.clipboard_text() : std::wstring();
        // A paste goes in whole or not at all: text with a line break, or one that would pass the
        // limit, is dropped. The present text counts in full, selected or not, so 32760 units plus
        // 8 are refused.
        if (text.size() + pasted.size() <= field_limit && pasted.find_first_of(L"\r\n") == std::wstring::npos)
            s.insert(text, pasted);
        return store();
    }
    return false;
}

// Enter in a text field. key_down calls this only for focus 4 or 5, so the outer else is the
// directory field.
void ModuleBrowser::field_enter() {
    const uint32_t focus = view_.module_focus;
    if (focus == 4) {
        const std::string text = view_.module_filename;
        // A wildcard makes the text a mask, so the folder is listed again instead of a file being
        // opened.
        if (text.find_first_of("*?") != std::string::npos) {
            scan_directory(true);
        } else {
            std::filesystem::path name = path_from_utf8_text(text);
            if (name.is_relative()) name = browser_path / name;
            if (view_.page == ui::page_load_module && module_zip) {
                // Inside an archive the typed name is taken relative to the current archive
                // folder: "a.mod" in "songs" becomes "songs/a.mod".
                start_async_module(module_zip_path, module_zip_folder.empty() ? text : module_zip_folder + "/" + text);
            } else if (view_.page == ui::page_load_module) {
                open_path(name, nullptr, nullptr);
            } else if (view_.page == ui::page_save_module) {
                save(true);
            }
        }
    } else {
        std::filesystem::path folder = path_from_utf8_text(view_.module_directory_edit);
        if (folder.is_relative()) folder = browser_path / folder;
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) {
            // The archive is closed only once the folder is known to exist, so a mistyped
            // directory keeps the current listing.
            module_zip.reset();
            browser_path = folder;
            scan_directory(true);
        } else {
            status_ = "Directory not found.";
        }
    }
    if (hooks_.title) hooks_.title();
    if (hooks_.repaint) hooks_.repaint();
}

// Text fields get the key first, then the page's own keys are tried. A false result leaves the key
// to the caller; Enter on a list is one such case, which list_key handles.
bool ModuleBrowser::key_down(uint32_t key, bool shift, bool ctrl, bool alt, bool repeat) {
    const uint32_t focus = view_.module_focus;
    const bool text_field = is_text_focus(focus);
    auto repaint = [this] {
        if (hooks_.repaint) hooks_.repaint();
        return true;
    };
    if (text_field && !alt && field_key(key, shift, ctrl)) return true;
    if (alt) return false;
    if (key == vk_tab) {
        // Adding 5 modulo 6 steps back by one without unsigned wraparound: 0 goes to 5, and
        // forward from 5 goes to 0.
        module_focus(shift ? (focus + 5) % 6 : (focus + 1) % 6);
        return repaint();
    }
    if (key == vk_back) {
        if (text_field) {
            std::wstring text = utf16_from_utf8(field(focus));
            // field_key has already used plain Backspace, so in a text field this branch runs for
            // Ctrl+Backspace.
            if (view_.page == ui::page_save_module && focus == 4) {
                if (view_.module_selecting) {
                    text.clear();
                    view_.module_cursor = 0;
                    view_.module_selecting = false;
                } else if (view_.module_cursor > 0) {
                    const uint32_t caret = std::min<uint32_t>(view_.module_cursor, uint32_t(text.size()));
                    if (caret > 0) text.erase(caret - 1, 1);
                    view_.module_cursor = caret ? caret - 1 : 0;
                }
            } else if (!text.empty()) {
                text.pop_back();
                view_.module_cursor = std::min<uint32_t>(view_.module_cursor, uint32_t(text.size()));
            }
            field(focus) = utf8_from_utf16(text);
        } else if (!ctrl && module_search.empty() && module_zip && view_.page == ui::page_load_module) {
            // Nothing typed to take back: inside an archive, one folder up,
            // and out of the archive at its root.
            module_zip_up();
        } else {
            // Ctrl+Backspace empties the search and plain Backspace drops its last character. The
            // search then runs again, so the cursor follows the shorter prefix.
            if (ctrl)
                module_search.clear();
            else if (!module_search.empty())
                module_search.pop_back();
            module_find();
        }
        return repaint();
    }
    if (key == vk_return) {
        if (focus <= 2) return false;
        // A held Enter is swallowed here, so it does not start the action again.
        if (repeat) return true;
        if (focus == 3) {
            // Focusing the file list first also clears directory_focus, so browser_enter acts on
            // the file cursor and not on a directory.
            module_focus(0);
            browser_enter();
        } else {
            field_enter();
        }
        return true;
    }
    if (focus == 2 && (key == vk_up || key == vk_down || key == vk_home || key == vk_end)) {
        const uint32_t last = module_drives.empty() ? 0 : uint32_t(module_drives.size() - 1);
        uint32_t& cursor = view_.place_cursor;
        if (key == vk_up) cursor = cursor ? cursor - 1 : 0;
        if (key == vk_down) cursor = std::min(cursor + 1, last);
        if (key == vk_home) cursor = 0;
        if (key == vk_end) cursor = last;
        return repaint();
    }
    // Space, digits, letters and punctuation keys are reported as handled without further action;
    // their text arrives through character.
    if (!ctrl && (key == 0x20 || (key >= 0x30 && key <= 0x5A) || (key >= 0xBA && key <= 0xE2))) return true;
    return false;
}

// Home and End are steps of 256 rows that navigate clamps to the list: End from row 0 of 100
// entries lands on 99.
bool ModuleBrowser::list_key(uint32_t key) {
    int rows = 0;
    switch (key) {
        case vk_up: rows = -1; break;
        case vk_down: rows = 1; break;
        case vk_prior: rows = -16; break;
        case vk_next: rows = 16; break;
        case vk_home: rows = -256; break;
        case vk_end: rows = 256; break;
        case vk_return: browser_enter(); return true;
        default: return false;
    }
    navigate(rows);
    if (hooks_.repaint) hooks_.repaint();
    return true;
}

// On a list a character extends the search, up to 255 units; in a text field it is inserted at the
// caret. Control characters below 32 change nothing but still count as handled.
bool ModuleBrowser::character(uint32_t ch, bool ctrl, bool alt) {
    if (ctrl || alt) return false;
    if (ch >= 32) {
        const uint32_t focus = view_.module_focus;
        if (!is_text_focus(focus)) {
            if (module_search.size() <= 254) module_search.push_back(wchar_t(ch));
            module_find();
        } else {
            std::wstring text = utf16_from_utf8(field(focus));
            if (text.size() <= field_limit - 1) {
                FileTextSelection s = selection();
                s.insert(text, std::wstring(1, wchar_t(ch)));
                store_selection(s);
                field(focus) = utf8_from_utf16(text);
            }
        }
    }
    if (hooks_.repaint) hooks_.repaint();
    return true;
}

bool ModuleBrowser::load_messages_key(uint32_t key) {
    if (key != vk_return && key != vk_escape) return false;
    view_.page = ui::page_pattern;
    if (hooks_.repaint) hooks_.repaint();
    return true;
}

// Hit-tests in text cells, from the top down. The first tests take clicks on actual list entries;
// the same areas are tested again further on for clicks on empty rows, which only move the focus.
bool ModuleBrowser::mouse_down(int column, int row, bool shift) {
    auto done = [this] {
        if (hooks_.title) hooks_.title();
        if (hooks_.repaint) hooks_.repaint();
        return true;
    };
    // The lists as the page draws them: the cursor's entry stays in view.
    auto index = [](int row_in_list, uint32_t cursor, uint32_t keep, std::size_t count) {
        // First visible entry: the list scrolls once the cursor passes row `keep`. With cursor 35
        // and keep 30 the top entry is 5, so a click on the third row selects entry 7.
        const uint32_t first = std::max(cursor, keep) - keep;
        return uint32_t(std::min<int64_t>(int64_t(first) + row_in_list, int64_t(count) - 1));
    };
    if (column >= 3 && column <= 41 && row >= 13 && row <= 43 && !browser_files.empty() &&
        uint32_t(row - 13) + (std::max<uint32_t>(view_.file_cursor, 30) - 30) < browser_files.size() + 0) {
        view_.module_focus = 0;
        view_.directory_focus = false;
        view_.file_cursor = index(row - 13, view_.file_cursor, 30, browser_files.size());
        return done();
    }
    if (column >= 44 && column <= 56 && row >= 13 && row <= 33 && !browser_dirs.empty() &&
        uint32_t(row - 13) + (std::max<uint32_t>(view_.directory_cursor, 20) - 20) < browser_dirs.size()) {
        view_.module_focus = 1;
        view_.directory_focus = true;
        view_.directory_cursor = index(row - 13, view_.directory_cursor, 20, browser_dirs.size());
        return done();
    }
    // A click below the last drive selects the last one.
    if (column >= 59 && column <= 65 && row >= 13 && row <= 33) {
        view_.module_focus = 2;
        if (!module_drives.empty())
            view_.place_cursor = std::min<uint32_t>(uint32_t(row - 13), uint32_t(module_drives.size() - 1));
        return done();
    }
    if (column >= 44 && column <= 56 && row >= 13 && row <= 33) {
        view_.module_focus = 1;
        return done();
    }
    if (column >= 3 && column <= 41 && row >= 13 && row <= 43) {
        view_.module_focus = 0;
        return done();
    }
    if (column >= 51 && column <= 76 && row >= 36 && row <= 38) {
        view_.module_focus = 3;
        return done();
    }
    // The whole "[Online catalog]" button, columns 44..59, not only its last three.
    if (column >= 44 && column <= 59 && row == 35 && view_.page == ui::page_load_module) {
        if (hooks_.open_catalog) hooks_.open_catalog();
        return done();
    }
    if (column >= 13 && (row == 46 || row == 47)) {
        const uint32_t focus = row == 46 ? 4 : 5;
        const uint32_t length = uint32_t(utf16_from_utf8(field(focus)).size());
        // Field text starts at column 13, so a click at column 16 puts the caret at 3, and one
        // past the text puts it at the end.
        const uint32_t at = std::min<uint32_t>(uint32_t(column - 13), length);
        // Shift-click in the same field extends the selection from the old caret, or from the
        // existing anchor if one is active.
        if (shift && view_.module_focus == focus) {
            if (!view_.module_selecting) {
                view_.module_anchor = view_.module_cursor;
                view_.module_selecting = true;
            }
            view_.module_cursor = at;
        } else {
            view_.module_focus = focus;
            view_.directory_focus = false;
            view_.module_cursor = view_.module_anchor = at;
            view_.module_selecting = false;
        }
        module_text_drag = true;
        return done();
    }
    return false;
}

// Active only between a press in a text field and mouse_up. The anchor stays where mouse_down put
// it; the signed clamp turns columns left of 13 into caret 0.
bool ModuleBrowser::mouse_drag(int column, int) {
    if (!module_text_drag) return false;
    const uint32_t length = uint32_t(utf16_from_utf8(field(view_.module_focus)).size());
    view_.module_cursor = uint32_t(std::clamp<int64_t>(int64_t(column) - 13, 0, length));
    view_.module_selecting = true;
    if (hooks_.repaint) hooks_.repaint();
    return true;
}

void ModuleBrowser::mouse_up() { module_text_drag = false; }

// Selects the whole text of a field; elsewhere it runs the Enter action on whatever focus and
// cursors are set at that moment.
bool ModuleBrowser::double_click(int column, int row) {
    if ((row == 46 || row == 47) && column > 12) {
        const uint32_t focus = row == 46 ? 4 : 5;
        view_.module_focus = focus;
        view_.directory_focus = false;
        view_.module_anchor = 0;
        view_.module_cursor = uint32_t(utf16_from_utf8(field(focus)).size());
        view_.module_selecting = true;
        if (hooks_.repaint) hooks_.repaint();
        return true;
    }
    browser_enter();
    return true;
}

}  // namespace vl
