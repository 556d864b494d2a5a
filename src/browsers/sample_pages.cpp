/*
 * Runs the two sample pages: it lists a folder or an opened sample library, shows the selected
 * entry in a panel whose fields can be edited, and plays, saves, sorts, deletes or loads it.
 * list() fills directory and the browser's shared lists, refresh() copies the selected row into
 * preview_song, and the field handlers edit that copy until store_changes() writes it back to the
 * entry. The row as listed is kept in directory.comparison, against which check_changes() finds
 * unsaved edits. That check has to run before the selection or folder moves, because refresh() and
 * list() replace the edited copy.
 */
#include "browsers/sample_pages.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "browsers/instrument_directory.hpp"
#include "browsers/sample_changes.hpp"
#include "core/error.hpp"
#include "song/sample_library.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"

namespace vl {

namespace {

constexpr unsigned key_up = 0x1C8, key_down = 0x1D0, key_left = 0x1CB, key_right = 0x1CD, key_home = 0x1C7,
                   key_end = 0x1CF, key_page_up = 0x1C9, key_page_down = 0x1D1, key_tab = 0x10F, key_enter = 0x11C,
                   key_space = 0x139, key_delete = 0x1D3, key_backspace = 0x10E;
constexpr unsigned pointer_set = 0x8010;
constexpr unsigned shift_bits = 0x600;
constexpr unsigned shift_tab_char = 0x0F00;
constexpr uint32_t none = 0xFFFF;
constexpr int file_list_id = 15, drive_list_id = 16, name_field_id = 17;
// Visible rows of the file list: mouse_down() takes clicks on screen rows 13 to 47, which are
// these 35, and PgUp and PgDn move by the same number. The drive list likewise has its 10 rows at
// 13 to 22.
constexpr uint32_t list_window = 35;
constexpr uint32_t drive_window = 10;

uint32_t get32(const uint8_t* r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}
void put32(uint8_t* r, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

// Bytes from `at` up to the first NUL, at most `limit`.
std::string row_text(const uint8_t* r, std::size_t at, std::size_t limit) {
    std::string s;
    for (std::size_t i = 0; i < limit && r[at + i] != 0; ++i) s.push_back(char(r[at + i]));
    return s;
}
// The file name field is bytes 4 to 16 of a row and the sample's own title bytes 20 to 45. A full
// title has no NUL behind it, hence the limits.
std::string dos_name(const SamplePages::Row& r) { return row_text(r.data(), 4, 13); }
std::string sample_name(const SamplePages::Row& r) { return row_text(r.data(), 20, 26); }

const PageControl* control(int id) {
    for (const PageControl& c : sample_browser_controls)
        if (c.id == id) return &c;
    return nullptr;
}
// A control has two numbers: its id, which the field handlers and focus moves use, and its focus
// object, which the view keeps in sample_focus. This is the way back from the second to the first;
// without a match focused_id() takes the file list.
const PageControl* control_of_object(int object) {
    for (const PageControl& c : sample_browser_controls)
        if (c.focus == object) return &c;
    return nullptr;
}

bool sample_page(ui::Page p) { return p == ui::page_load_sample || p == ui::page_sample_library; }

// The count of name characters of header bytes 4..15.
uint32_t name_length(const SampleHeader& h) {
    uint32_t n = 0;
    while (n < 12 && h[4 + n] != 0) ++n;
    return n;
}

std::string decimal(uint32_t v) { return std::to_string(v); }

// The page's hint for an entry of type `type`.
const char* entry_hint(unsigned type) {
    return type == 1 ? sample_folder_hint : type < 32 ? sample_file_hint : sample_library_hint;
}

// The sample that an empty slot holds.
VlSample empty_slot() {
    VlSample s;
    s.header = default_sample_header();
    return s;
}

}  // namespace

// The position of a code in the table is its distance in semitones from the first one: key() adds
// it to octave * 12. Other codes give -1, by which key() tells note keys from the rest.
int sample_note_index(unsigned scan) {
    static constexpr uint8_t codes[29] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F, 0x22, 0x30, 0x23, 0x31,
                                          0x24, 0x32, 0x10, 0x03, 0x11, 0x04, 0x12, 0x13, 0x06, 0x14,
                                          0x07, 0x15, 0x08, 0x16, 0x17, 0x0A, 0x18, 0x0B, 0x19};
    for (int i = 0; i < 29; ++i)
        if (codes[i] == scan) return i;
    return -1;
}

SamplePages::SamplePages(ModuleBrowser& browser, Hooks hooks, bool persist)
    : persist_allowed(persist),
      browser_(browser),
      view_(browser.view()),
      editor_(browser.editor()),
      status_(browser.status()),
      hooks_(std::move(hooks)) {
    // The browser reaches the pages through this pointer, and view_ and status_ refer into the
    // browser, so the browser has to outlive this object.
    browser_.sample_pages = this;
    mirror_thumb();
}

SamplePages::~SamplePages() {
    // The pointer is cleared only while it is still this object's; pages created later may have
    // put themselves there.
    if (browser_.sample_pages == this) browser_.sample_pages = nullptr;
}

// Both lists are tested because browser_files is shared with the other browser pages and can have
// another length than directory.entries.
bool SamplePages::selection_valid() const {
    return view_.file_cursor < directory.entries.size() && view_.file_cursor < browser_.browser_files.size();
}

int SamplePages::focused_id() const {
    if (view_.directory_focus) return drive_list_id;
    if (const PageControl* c = control_of_object(view_.sample_focus)) return c->id;
    return file_list_id;
}

void SamplePages::mirror_thumb() {
    // The view has its own copy of the bar's state, so a change to thumb or digit_cursor has to be
    // followed by this call to reach it.
    ui::State::ControlSet& c = view_.browser_controls;
    c.controls = sample_browser_controls.data();
    c.count = uint32_t(sample_browser_controls.size());
    c.number_entry_open = thumb.entering;
    c.entry_limit = int32_t(thumb.target);
    c.dragged = thumb.dragging;
    std::copy(std::begin(thumb.digits), std::end(thumb.digits), c.number_entry_text.begin());
    c.entry_digits = uint8_t(std::strlen(thumb.digits));
    view_.number_cursor = uint32_t(std::max(digit_cursor, 0));
}

bool SamplePages::prompt_yes(const std::string& text) {
    const auto& prompt = browser_.hooks().prompt;
    if (!prompt) return false;
    // An answer, whatever its number, is a yes; a dismissed prompt is a no. Without a prompt hook
    // the result is no too, so nothing is deleted or overwritten unasked.
    const std::optional<int> answer = prompt(text, 0, 0, 1);
    return answer.has_value();
}

// ---- listing ----------------------------------------------------------------------

void SamplePages::list(bool) {
    // The previewed entry is known by its index, which means nothing in the new listing.
    wave_slot.valid = false;
    view_.sample_entry_kinds.clear();
    view_.entry_titles.clear();
    // A new listing starts without a comparison copy: the old one belongs to another folder.
    directory = SampleDirectory::Result{};
    if (sample_page(view_.page)) shown_page_ = view_.page;
    const std::filesystem::path& path = browser_.browser_path;
    if (browser_.hooks().remember_directory) browser_.hooks().remember_directory(1, path);
    if (drive_current.empty()) drive_current = browser_.platform().current_directory().root_path();
    // Each drive remembers the folder last listed on it; enter() goes back there when the drive is
    // chosen again.
    drive_directories[path.root_path()] = path;

    // An opened library is listed from memory. Its rows all carry the library file's name, and
    // complete is set at once, so the idle pass has nothing to identify.
    library_listed_ = bool(browser_.sample_library_module);
    if (library_listed_) {
        const std::string name = utf8_of(browser_.sample_library_path.filename());
        for (const SampleLibrary::Row& row : browser_.sample_library_module->rows) {
            SampleCache::Entry e;
            std::copy(row.begin(), row.end(), e.row.begin());
            e.name = name;
            e.label = dos_name(e.row);
            directory.entries.push_back(std::move(e));
        }
        directory.folder = path;
        directory.complete = true;
    } else {
        directory = SampleDirectory::begin(
            path, [this](const std::filesystem::path& p) { return browser_.label(p); }, persist_allowed);
    }
    // refresh() reads both directory and the shared lists, so these are filled first. The cursor
    // returns to the top; a caller that wants another row sets it after the listing and refreshes
    // again.
    rebuild_lists();
    list_drives();
    view_.file_top = view_.file_cursor = 0;
    view_.directory_focus = false;
    refresh();
    // After the panel's own status line, so that a places file that cannot
    // be written is reported.
    places_observe();
}

void SamplePages::list_drives() {
    auto& dirs = browser_.browser_dirs;
    dirs.clear();
    view_.directory_names.clear();
    view_.directory_display_names.clear();
    for (const auto& root : browser_.platform().logical_drives()) {
        dirs.push_back(root);
        view_.directory_names.push_back("Drive " + utf8_of(root).substr(0, 2));
    }
    // drive_current may name a drive that is no longer there, for instance an unplugged one; the
    // cursor then falls on the first.
    const auto at = std::find(dirs.begin(), dirs.end(), drive_current);
    view_.directory_cursor = at == dirs.end() ? 0 : uint32_t(at - dirs.begin());
    keep_drive_top();
}

void SamplePages::rebuild_lists() {
    auto& files = browser_.browser_files;
    const std::size_t count = directory.entries.size();
    // The browser's file list and the view's lists run parallel to directory.entries and share one
    // cursor, so they are filled together. show_entry() checks its index against three of them,
    // which is why those get their full length before the loop.
    files.clear();
    view_.file_names.assign(count, std::string());
    view_.entry_titles.assign(count, std::string());
    view_.file_display_names.assign(count, std::string());
    view_.sample_entry_kinds.clear();
    const std::filesystem::path& path = browser_.browser_path;
    for (uint32_t i = 0; i < count; ++i) {
        const SampleCache::Entry& e = directory.entries[i];
        if (library_listed_)
            files.push_back(browser_.sample_library_path);
        else if (e.name == "\\")
            files.push_back(path.root_path());
        else
            files.push_back(path / path_from_utf8_text(e.name));
        show_entry(i);
        view_.sample_entry_kinds.push_back(int32_t(e.row[sample_row::type]));
    }
}

void SamplePages::show_entry(uint32_t i) {
    if (i >= directory.entries.size() || i >= view_.file_names.size() || i >= view_.entry_titles.size() ||
        i >= view_.file_display_names.size())
        return;
    const SampleCache::Entry& e = directory.entries[i];
    view_.file_names[i] = e.label;
    view_.entry_titles[i] = sample_name(e.row);
    // A name edited in the panel differs from the comparison copy in the 13 name bytes. The long
    // name on disk then no longer fits the label, so the display name is left empty, as it is for
    // the rows of a library.
    const bool renamed =
        i == directory.comparison.index &&
        !std::equal(e.row.begin() + 4, e.row.begin() + 17, directory.comparison.entry.row.begin() + 4);
    view_.file_display_names[i] = library_listed_ || renamed ? std::string() : e.name;
}

void SamplePages::keep_file_top() {
    if (view_.file_names.empty()) return;
    // The window holds rows file_top to file_top + 34. With the top at 0, a cursor at 40 makes it
    // 6, which puts the cursor on the last visible row; moving above the window makes the cursor
    // the top row.
    if (view_.file_cursor < view_.file_top) view_.file_top = view_.file_cursor;
    if (view_.file_cursor >= view_.file_top + list_window - 1) view_.file_top = view_.file_cursor - (list_window - 1);
}

// Builds the panel anew from the selected entry. Edits in the old sample_record are lost unless
// store_changes() has run, and sample_focus falls back to -1, so callers that want to keep a field
// focused put it back afterwards.
void SamplePages::refresh() {
    keep_file_top();
    const bool shown = wave_slot.valid && wave_slot.index == view_.file_cursor;
    view_.wave_preview = shown;
    view_.sample_record.reset();
    view_.wave_source.reset();
    preview_song.reset();
    view_.sample_in_library = false;
    view_.sample_stereo = false;
    view_.sample_info_lines = {};
    view_.sample_size = 0;
    view_.sample_focus = -1;
    if (!selection_valid()) return;
    const uint32_t sel = view_.file_cursor;
    SampleCache::Entry& entry = directory.entries[sel];
    // The selected file is identified at once, not when the idle pass gets to it, so the panel can
    // show its header. Entries that already have a type are not read again.
    if (!browser_.sample_library_module && entry.row[sample_row::type] == 0 && sel < directory.entries.size()) {
        if (SampleDirectory::read_header(directory, sel)) SampleDirectory::inspect_header(directory, sel);
    }
    const Row& row = entry.row;
    // The comparison copy is taken only when another entry is selected, and after the
    // identification. Taken at each refresh, it would swallow edits already stored in the entry;
    // taken earlier, the identified header itself would look like an edit.
    if (directory.comparison.index != sel) directory.comparison = {sel, entry};
    VlSample sample;
    std::copy(row.begin(), row.begin() + 80, sample.header.begin());
    sample.sixteen_bit = (row[sample_row::flags] & 2) != 0;
    if (sel < view_.entry_titles.size()) view_.entry_titles[sel] = sample_name(row);
    if (sel < view_.sample_entry_kinds.size()) view_.sample_entry_kinds[sel] = int32_t(row[sample_row::type]);
    preview_song = std::make_shared<VlSong>();
    preview_song->samples.push_back(std::move(sample));
    // This pointer shares ownership with preview_song and points into it, so the record stays
    // alive for whoever holds it, even after the next refresh drops the song.
    view_.sample_record = std::shared_ptr<VlSample>(preview_song, &preview_song->samples[0]);
    if (shown) view_.wave_source = wave_data;
    view_.sample_in_library = true;
    view_.sample_stereo = (row[sample_row::conversion] & 0x20) != 0;
    const unsigned type = row[sample_row::type];
    view_.sample_info_lines[0] = SampleMetadata::format(type);
    view_.sample_info_lines[1] = SampleCache::date(entry);
    const uint32_t t = uint32_t(row[86]) | uint32_t(row[87]) << 8;
    // The DOS time has the hour from bit 11 and the minute from bit 5, and 0x6000 is twelve
    // o'clock. 15:07 is 30944: 15 less 12 gives 3:07pm. Midnight and noon both come out as 0 here
    // and turn to 12.
    uint32_t hour = t / 2048 - 12 * (t / 0x6000);
    if (hour == 0) hour = 12;
    const uint32_t minute = (t >> 5) & 63;
    view_.sample_info_lines[2] =
        decimal(hour) + ":" + (minute < 10 ? "0" : "") + decimal(minute) + (t < 0x6000 ? "am" : "pm");
    view_.sample_size = get32(row.data(), 80);
    // After a save the hint would cover the message about it; saved_note_ holds it back until the
    // next check_changes().
    if (!saved_note_) status_ = entry_hint(type);
}

SamplePages::Row SamplePages::current_record() const {
    // The panel's header covers the first 80 bytes; size, date, type and the rest come from the
    // listed row. at() throws for a cursor beyond the entries, so callers test the selection
    // first.
    Row r = directory.entries.at(view_.file_cursor).row;
    if (view_.sample_record) std::copy(view_.sample_record->header.begin(), view_.sample_record->header.end(), r.begin());
    return r;
}

void SamplePages::store_changes() {
    if (!selection_valid() || !view_.sample_record) return;
    const uint32_t sel = view_.file_cursor;
    SampleCache::Entry& e = directory.entries[sel];
    // The entry takes the edit but the comparison copy does not. That keeps the difference visible
    // to check_changes() while the list already shows the new name.
    e.row = current_record();
    e.label = dos_name(e.row);
    show_entry(sel);
}

SampleBrowser SamplePages::state() const {
    SampleBrowser s;
    // A snapshot for sort() and delete_selected() to work on, with the edited header already in
    // its selected row; apply() takes it back.
    s.entries = directory.entries;
    s.selection = view_.file_cursor;
    if (s.selection < s.entries.size() && view_.sample_record) {
        s.entries[s.selection].row = current_record();
        s.entries[s.selection].label = dos_name(s.entries[s.selection].row);
    }
    s.library_open = browser_.sample_library_module ? 1 : 0;
    s.scan_done = directory.complete ? 1 : 0;
    s.previewed = wave_slot.valid ? wave_slot.index : none;
    return s;
}

void SamplePages::apply(SampleBrowser& snapshot) {
    // The entries are moved out of the snapshot, so whatever is to be persisted from it has to be
    // written before this call. Dropping the comparison index makes refresh() take a new copy even
    // when the selection keeps its number.
    directory.entries = std::move(snapshot.entries);
    view_.file_cursor = snapshot.selection;
    // The entries may have moved: none of them is compared any more.
    directory.comparison.index = none;
    rebuild_lists();
    wave_slot.valid = false;
    refresh();
}

// Typing and dragging hold the pass back, since a step can refresh the panel and replace the
// record that is being edited.
bool SamplePages::idle_wanted() const {
    return sample_page(view_.page) && !browser_.sample_library_module && !directory.complete && !thumb.entering &&
           thumb.dragging < 0;
}

bool SamplePages::idle_step(bool key_held) {
    if (!idle_wanted()) return false;
    // Noted before advance() moves it, to see below whether this step dealt with the selected
    // entry and the panel has to show what was found.
    const uint32_t next = directory.next;
    // A refresh below rebuilds the record from the entry, so edits in the panel go there first.
    store_changes();
    if (!SampleDirectory::advance(directory, view_.file_cursor, key_held, false)) return false;
    if (directory.reordered) {
        // Sorting has moved the entries, so the previewed and the compared index no longer point
        // at the same files.
        wave_slot.valid = false;
        directory.comparison.index = none;
    }
    rebuild_lists();
    const int focus = view_.sample_focus;
    if (directory.reordered) {
        refresh();
        view_.sample_focus = focus;
    } else if (next == view_.file_cursor) {
        refresh();
        view_.sample_focus = focus;
    }
    return true;
}

// ---- panel fields -------------------------------------------------------------------

void SamplePages::thumb_focus(int id) {
    const PageControl* c = control(id);
    view_.sample_focus = c ? c->focus : -1;
    view_.directory_focus = id == drive_list_id;
    // Focus object 1 has a text cursor, which is set behind the last character of the name.
    if (view_.sample_focus == 1 && view_.sample_record) view_.text_cursor = name_length(view_.sample_record->header);
}

// Offers a key to the focused panel field and returns false if the field has no use for it, which
// lets key() try the lists. The field classes edit the header bytes directly; here their results
// are brought together, the focus is moved and a change is stored in the entry.
bool SamplePages::field_key(unsigned packet, unsigned ch) {
    if (!sample_page(view_.page) || !preview_song || !view_.sample_record) return false;
    uint8_t* header = view_.sample_record->header.data();
    const int id = focused_id();
    const PageControl* c = control(id);
    bool handled = false, changed = false;
    uint32_t next = uint32_t(id);
    // An open number entry takes the key whatever has the focus: thumb.key() then works on its own
    // target and ignores the id passed.
    if (thumb.entering || (c && (c->kind == 9 || c->kind == 14))) {
        if (!thumb.entering && !c) return false;
        const SampleBrowserThumb::Result r = thumb.key(header, unsigned(id), packet, ch);
        handled = r.handled != 0;
        changed = r.changed;
        next = r.next;
    } else if (!c) {
        return false;
    } else if (c->kind == 18) {
        const SampleBrowserNumber::Result r = SampleBrowserNumber::key(digit_cursor, header, unsigned(id), packet, ch);
        handled = r.handled;
        changed = r.changed;
        next = r.next;
    } else if (c->kind == 17) {
        const SampleBrowserToggle::Result r = SampleBrowserToggle::key(header, unsigned(id), packet, ch);
        handled = r.handled;
        // The toggle's result has no changed member, so a handled Space counts as the change.
        changed = r.handled && ch == 32;
        next = r.next;
    } else if (c->kind == 16) {
        uint8_t* name = header + 4;
        const uint32_t used = name_length(view_.sample_record->header);
        if ((packet & 0xFF) == 0) return false;
        if (packet == pointer_set) {
            handled = true;
        } else if (packet == key_down) {
            handled = true;
            next = 18;
        } else if (packet == key_tab) {
            handled = true;
            next = 25;
        } else if (ch == shift_tab_char) {
            handled = true;
            next = drive_list_id;
        } else if (packet == key_backspace) {
            handled = true;
            if (used > 0) {
                name[used - 1] = 0;
                changed = true;
            }
        } else if (ch == 127 && packet != key_enter) {
            // The whole field is cleared, not just its first byte: names are compared over all 13
            // bytes, and old characters behind the NUL would count as a difference.
            std::fill(name, name + 13, uint8_t(0));
            handled = changed = true;
        } else if (ch & 0xE0) {
            handled = true;
            // With 11 characters used, the new one goes to byte 11 and the NUL to byte 12, the
            // last of the field. A full name swallows the key.
            if (used < 12) {
                name[used] = uint8_t(ch);
                name[used + 1] = 0;
                changed = true;
            }
        }
    }
    if (!handled) {
        mirror_thumb();
        return false;
    }
    if (int(next) != id) thumb_focus(int(next));
    if (view_.sample_focus == 1) view_.text_cursor = name_length(view_.sample_record->header);
    if (changed) store_changes();
    mirror_thumb();
    return true;
}

bool SamplePages::number_mouse(int column, int row, bool increment) {
    if (!sample_page(view_.page) || !view_.sample_record) return false;
    if (browser_.hooks().dialog_open && browser_.hooks().dialog_open()) return false;
    for (const PageControl& c : sample_browser_controls) {
        if (c.kind != 18 || c.row != row || column < c.col || column > c.col + 6) continue;
        view_.directory_focus = false;
        view_.sample_focus = c.focus;
        // The pointer packet matches none of the field's navigation keys, so the handler goes by
        // the character alone. mouse_down() asks for '-' and right_down() for '+', each click
        // moving the value by one.
        SampleBrowserNumber::key(digit_cursor, view_.sample_record->header.data(), unsigned(c.id), pointer_set,
                                 increment ? '+' : '-');
        store_changes();
        mirror_thumb();
        return true;
    }
    return false;
}

bool SamplePages::thumb_mouse(int x, int y, bool drag) {
    if (!sample_page(view_.page) || !view_.sample_record) return false;
    if (browser_.hooks().dialog_open && browser_.hooks().dialog_open()) return false;
    // While a value is being typed, a click does not move a bar; it is used up, and the focus goes
    // back to the control of the entry.
    if (thumb.entering) {
        thumb_focus(int(thumb.target));
        return true;
    }
    const PageControl* hit = nullptr;
    if (drag) {
        // A drag follows the bar it began on, even when the pointer has left its cells; without
        // such a bar it is ignored.
        if (thumb.dragging < 0) return false;
        hit = control(thumb.dragging);
    } else {
        for (const PageControl& c : sample_browser_controls) {
            if (c.kind != 9 && c.kind != 14) continue;
            // Kind 9 shows one pixel per value from half a cell in: a range of 0 to 64 needs 79 /
            // 8 = 9 cells, and its last value lies at pixel 68 of 72. Kind 14 is hit over one cell
            // more than its width, which covers the same half-cell start.
            const int cells = c.kind == 14 ? c.width + 1 : (c.max - c.min + 15) / 8;
            if (x >= c.col * 8 && x < (c.col + cells) * 8 && y >= c.row * 8 && y < c.row * 8 + 8) {
                hit = &c;
                break;
            }
        }
    }
    if (!hit) return false;
    thumb.dragging = hit->id;
    // A pointer dragged off the left edge can have a negative x, which would turn into a huge
    // number in the unsigned parameter, hence the clamp.
    const SampleBrowserThumb::Result r =
        thumb.key(view_.sample_record->header.data(), unsigned(hit->id), pointer_set, unsigned(std::clamp(x, 0, 639)));
    if (!r.handled) {
        mirror_thumb();
        return false;
    }
    thumb_focus(int(r.next));
    if (r.changed) store_changes();
    mirror_thumb();
    return true;
}

void SamplePages::end_drag() {
    // idle_wanted() waits for a negative value here, so a drag that is not ended would hold up the
    // identification of the folder.
    thumb.dragging = -1;
    mirror_thumb();
}

// ---- loading ----------------------------------------------------------------------

SampleImport::Channel SamplePages::ask_channel() {
    // The answer 192 is the right channel and another one the left. Dismissing the prompt, or
    // having none, throws, which ends the loading instead of picking a side for the user.
    const auto& prompt = browser_.hooks().prompt;
    const std::optional<int> answer = prompt ? prompt("Loading Stereo Sample", 64, 64, 192) : std::nullopt;
    if (!answer) throw CoreError("Sample loading cancelled");
    return *answer == 192 ? SampleImport::Channel::right : SampleImport::Channel::left;
}

// Gets the selected sample's data through preview and brings the page into line with the outcome.
// record is a reference, and audition() takes the header back from it afterwards. explicit_row is
// for the save in check_changes(), whose own row then serves as the base row too.
std::optional<VlSample> SamplePages::fetch(unsigned slot, Row& record, bool explicit_row) {
    if (!selection_valid()) return std::nullopt;
    const uint32_t sel = view_.file_cursor;
    // preview and wave_slot both name the entry whose data is held. A new listing or a sort may
    // have invalidated wave_slot since the last load, so its state is handed over first.
    preview.index = wave_slot.valid ? wave_slot.index : none;
    std::function<SampleImport::Channel()> channel;
    // A stereo sample needs a choice of channel when it goes to a song slot or back to a file; for
    // a mere audition no question is passed on.
    if ((slot != SamplePreview::preview_slot || explicit_row) && (record[sample_row::conversion] & 0x20))
        channel = [this] { return ask_channel(); };
    auto flush = [this] {
        if (editor_) editor_->flush();
    };
    auto stop = [this] {
        if (browser_.hooks().stop_audio) browser_.hooks().stop_audio(false);
    };
    const Row base = explicit_row ? record : directory.entries[sel].row;
    // The song stops only when a file is read: the entry already previewed plays again over it.
    std::optional<VlSample> result = preview.load(browser_.browser_files[sel], slot, sel, record, base,
                                                  SampleImport::Channel::left, stop, flush, channel);
    if (explicit_row) directory.comparison.entry.row = record;
    // The slot is taken over before the result is looked at, so that a failed load also leaves
    // wave_slot in agreement with preview.
    if (preview.index == none) {
        wave_slot.valid = false;
    } else {
        wave_slot.index = preview.index;
        wave_slot.valid = true;
    }
    view_.wave_preview = wave_slot.valid && wave_slot.index == sel;
    if (!result) {
        status_ = preview.message;
        return std::nullopt;
    }
    if (slot == SamplePreview::preview_slot) {
        // A shared copy: the view and audition() go on using it after the result has been handed
        // to the caller.
        wave_data = std::make_shared<VlSample>(*result);
        view_.wave_source = wave_data;
    }
    return result;
}

void SamplePages::audition(unsigned note) {
    if (!selection_valid()) return;
    Row record = current_record();
    if (!fetch(SamplePreview::preview_slot, record, false)) return;
    if (view_.sample_record) std::copy(record.begin(), record.begin() + 80, view_.sample_record->header.begin());
    if (hooks_.play && wave_data) hooks_.play(*wave_data, note);
}

void SamplePages::load() {
    if (!view_.sample_record) return;
    // h refers into the panel's record and is read again near the end for the instrument's name. A
    // refresh() in between could free that record, so none may be added before the last use.
    const SampleHeader& h = view_.sample_record->header;
    // A sample whose data flag is clear or whose length is 0 is not read, but it can still lead to
    // a host instrument below.
    const bool needs_data = (h[sample_row::flags] & 1) && get32(h.data(), sample_row::length) != 0;
    if (needs_data && !preview_song) return;
    // Types above 31 are whole libraries, which enter() opens; there is no single sample in them
    // to load from here.
    if (!browser_.sample_library_module && selection_valid() &&
        directory.entries[view_.file_cursor].row[sample_row::type] > 31)
        return;
    if (browser_.hooks().stop_audio) browser_.hooks().stop_audio(false);
    held_key = 0;
    if (!editor_ || !editor_->song) return;
    VlSong& song = *editor_->song;
    const unsigned slot = view_.sample;
    const bool instrument_mode = (song.header[44] & 0x04) != 0;
    bool host = false;
    if (instrument_mode) {
        const bool empty = slot >= song.samples.size() || !(song.samples[slot].header[sample_row::flags] & 1);
        const auto& prompt = browser_.hooks().prompt;
        host = prompt && prompt("Create host instrument?", empty ? 1 : 0, 0, 1).has_value();
    }
    std::optional<VlSample> fetched;
    // The data is fetched before anything in the song changes, so a load that fails leaves the
    // song's samples and instruments as they were.
    if (needs_data) {
        if (!selection_valid()) return;
        Row record = current_record();
        fetched = fetch(slot, record, false);
        if (!fetched) return;
    }
    // Slots run from 0 to 98. The test stands before the list is filled up, which would otherwise
    // grow to whatever number the view holds.
    if (slot > 98) throw CoreError("Sample slot out of range");
    bool installed = false;
    if (fetched && (fetched->header[sample_row::flags] & 1) && !fetched->pcm.empty()) {
        while (song.samples.size() <= slot) song.samples.push_back(empty_slot());
        // The list now reaches this slot: for slot 5 in a song of 3 samples, three empty ones were
        // appended, and the last of them is replaced here.
        song.samples[slot] = std::move(*fetched);
        ++song.frame_edits;
        installed = true;
    }
    unsigned instrument = 0;
    if (host && instrument_mode) {
        const InstrumentRecord blank = default_instrument_record();
        auto& list = song.instruments;
        // The instrument with the sample's own number is preferred: slot 4 looks at instrument 5
        // and takes it when it is blank or beyond the list. Otherwise the first blank one is used,
        // then a new one at the end, up to 99. If none is left, instrument stays 0 and the status
        // line reports it.
        if (slot >= list.size() || list[slot] == blank) {
            instrument = slot + 1;
        } else {
            for (std::size_t i = 0; i < list.size() && !instrument; ++i)
                if (list[i] == blank) instrument = unsigned(i + 1);
            if (!instrument && list.size() < 99) instrument = unsigned(list.size() + 1);
        }
        if (instrument) {
            while (list.size() < instrument) list.push_back(blank);
            InstrumentRecord& r = list[instrument - 1];
            // The sample's 26-byte title becomes the instrument's. Each of the 120 notes has a
            // pair of bytes from 64 on, and the second is set to the sample number, which counts
            // from 1: slot 4 writes 5.
            std::copy(h.begin() + 20, h.begin() + 46, r.begin() + 32);
            for (unsigned n = 0; n < 120; ++n) r[64 + n * 2 + 1] = uint8_t(slot + 1);
        }
    }
    // The page changes even when nothing was installed, and the status line then says why;
    // modified is set only when a sample or an instrument was really written.
    view_.page = ui::page_samples;
    view_.sample_focus = -1;
    if (installed || instrument) {
        editor_->modified = true;
        if (host)
            status_ = instrument ? "Sample assigned to Instrument " + decimal(instrument)
                                 : "Error: No available Instruments!";
        else
            status_ = installed ? "Sample loaded." : "Sample has no PCM data.";
    } else {
        status_ = host ? "Error: No available Instruments!" : "Sample has no PCM data.";
    }
}

void SamplePages::export_sample(SampleFile::Format format) {
    const unsigned slot = view_.sample;
    if (!editor_ || !editor_->song || slot >= editor_->song->samples.size()) return;
    // The order has to follow the values of SampleFile::Format, which index this list.
    static const wchar_t* const extensions[] = {L"vls", L"wav", L"s3i"};
    const std::wstring extension = extensions[unsigned(format) % 3];
    if (!hooks_.export_dialog) return;
    // In the samples folder, where the sample browser opens.
    const std::optional<std::filesystem::path> target =
        hooks_.export_dialog(L"sample." + extension, extension, browser_.opening_folder(1));
    if (!target) return;
    const std::vector<uint8_t> bytes = SampleFile::save(editor_->song->samples[slot], format);
    save_binary_file(*target, bytes, true);
    // The target folder has a new or replaced file, so its cached listing is removed.
    SampleDirectory::invalidate(target->parent_path());
    status_ = "Sample exported.";
}

// ---- change check, delete, sort -------------------------------------------------------

std::filesystem::path SamplePages::save_target(const Row& current, const Row& saved,
                                               const std::filesystem::path& old_path) const {
    std::filesystem::path target = old_path;
    // The 13 name bytes decide whether another name was typed. Without one the path stays as it
    // is, apart from the extension below.
    const bool renamed = !std::equal(current.begin() + 4, current.begin() + 17, saved.begin() + 4);
    if (renamed) {
        const std::string name = dos_name(current);
        std::filesystem::path file;
        if (!name.empty()) file = hooks_.dos_path ? hooks_.dos_path(name) : path_from_utf8_text(name);
        if (file.empty()) throw CoreError("Missing sample filename");
        // A typed name names a file of this folder, nothing else.
        const std::string text = utf8_of(file);
        if (text.find_first_of("\\/:") != std::string::npos || text == "." || text == "..")
            throw CoreError("Invalid sample filename");
        target = old_path.parent_path() / file;
    }
    // Only a native sample file is replaced in place: any other file keeps
    // its data, and the edited header goes to the native name beside it.
    const bool native = saved[sample_row::type] == 2;
    std::string ext = utf8_of(target.extension());
    for (char& ch : ext) ch = char(std::tolower((unsigned char)ch));
    // An unrenamed native file keeps whatever extension it has. Others end in .vls: an edited
    // KICK.WAV goes to KICK.vls, and a file renamed to LOOP2 goes to LOOP2.vls.
    if ((renamed || !native) && ext != ".vls") target.replace_extension(".vls");
    return target;
}

bool SamplePages::write(const Row& current, const std::filesystem::path& target, const VlSample& sample) {
    try {
        std::vector<uint8_t> bytes(current.begin(), current.begin() + 80);
        const bool has_data = !sample.pcm.empty();
        // The upper four bits come from the edit, the data bits from the sample in hand: 0x10 with
        // 16-bit data becomes 0x13.
        bytes[18] = uint8_t((current[18] & 0xF0) | (has_data ? 1 : 0) | (sample.sixteen_bit ? 2 : 0));
        bytes[46] = 1;
        // The length counts sample values, not bytes. The data begins right behind the 80-byte
        // header, which is what the 80 at offset 72 says.
        put32(bytes.data(), 48, uint32_t(sample.pcm.size()));
        put32(bytes.data(), 72, 80);
        // Values are stored low byte first; an 8-bit sample gets just the low byte of each.
        for (int16_t v : sample.pcm) {
            bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
            if (sample.sixteen_bit) bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
        save_binary_file(target, bytes, true);
        status_ = "Vorlune Dirurez sample saved.";
        return true;
    } catch (const std::exception& e) {
        // This runs as a step of the save sequence, so a failure goes to the status line and the
        // return value instead of being thrown on.
        status_ = e.what();
        return false;
    }
}

// The edits the check offers to save: the header bytes, of the flags byte the
// loop switches only (its data bits follow the file, not the user).
static bool header_changed(const SamplePages::Row& current, const SamplePages::Row& saved) {
    for (std::size_t i = 0; i < 80; ++i) {
        // At byte 18, 0x01 and 0x03 count as equal because they differ in a data bit only; 0x01
        // and 0x11 do not, as a loop was switched on.
        const uint8_t mask = i == 18 ? 0xF0 : 0xFF;
        if ((current[i] ^ saved[i]) & mask) return true;
    }
    return false;
}

// Asks about unsaved edits before the selected entry is left. True lets the caller go on: there
// was nothing to ask, or the edit was saved or discarded. False means stay, after a save that was
// refused or failed or when the user would not discard. A save lists the folder again, so indexes
// and paths taken before the call must not be used after it.
bool SamplePages::check_changes() {
    saved_note_ = false;
    if (!selection_valid() || !view_.sample_record) return true;
    const uint32_t sel = view_.file_cursor;
    // The row and the path are copies because the rescan after a save replaces directory and
    // browser_files while the callbacks may still need the old values.
    const Row saved = directory.comparison.entry.row;
    Row current = current_record();
    const int focus = view_.sample_focus;
    const bool drive_focus = view_.directory_focus;
    const std::filesystem::path old_path = browser_.browser_files[sel];
    const unsigned type = saved[sample_row::type];
    // Types 2 to 31 are the single sample files. Folders, unidentified files, libraries and the
    // rows of an opened library pass without a question.
    if (!library_listed_ && type >= 2 && type <= 31 && header_changed(current, saved)) {
        const bool rename = !std::equal(current.begin() + 4, current.begin() + 17, saved.begin() + 4);
        std::filesystem::path target;
        bool same = false;
        std::optional<VlSample> sample;
        SampleChanges::Actions actions;
        actions.prompt = [this](SampleChanges::Prompt p) { return prompt_yes(SampleChanges::question(p)); };
        actions.save_file = [&] {
            // The name is checked, and a file it would replace asked about,
            // before anything is written or listed again: a refusal keeps the edits.
            try {
                target = save_target(current, saved, old_path);
            } catch (const std::exception& e) {
                status_ = e.what();
                return false;
            }
            std::error_code ec;
            // equivalent() compares the files themselves, not the spelling of their paths. A name
            // changed only in case can lead to the same file, which then needs no question about
            // overwriting and must not be removed after the save.
            same = std::filesystem::equivalent(target, old_path, ec);
            if (!same && std::filesystem::exists(target, ec) && !prompt_yes("Overwrite file?")) return false;
            // fetch() works on its record by reference, so it gets a copy, and write() later uses
            // the edit as the user left it. The data has to be in memory before the target is
            // written, since both can be the same file.
            Row copy = current;
            try {
                sample = fetch(SamplePreview::preview_slot, copy, true);
            } catch (const std::exception& e) {
                status_ = e.what();
            }
            return sample.has_value();
        };
        actions.rename = [&] { return write(current, target, *sample); };
        actions.remove_old = [&] {
            // A renamed native file leaves its old name; a failed removal leaves both.
            std::error_code ec;
            if (saved[sample_row::type] == 2 && !same) std::filesystem::remove(old_path, ec);
        };
        actions.drop_cache = [&] { SampleDirectory::invalidate(old_path.parent_path()); };
        actions.rescan = [&] {
            return SampleChanges::rescan(
                status_, sel,
                [this] {
                    browser_.scan_directory(false);
                    return directory.entries.size();
                },
                [this](unsigned index) { view_.file_cursor = index; }, [this](unsigned) { refresh(); });
        };
        if (actions.prompt(rename ? SampleChanges::Prompt::save_rename : SampleChanges::Prompt::save)) {
            const bool ok = SampleChanges::save(actions, rename);
            saved_note_ = ok;
            // The rescan goes through refresh(), which clears the focus, so the focus from before
            // the question is put back.
            view_.sample_focus = focus;
            view_.directory_focus = drive_focus;
            return ok;
        }
        if (!actions.prompt(SampleChanges::Prompt::discard)) return false;
        // Discarding puts the listed header back into the record on display and, through current,
        // into the entry below.
        std::copy(saved.begin(), saved.begin() + 80, current.begin());
        std::copy(saved.begin(), saved.begin() + 80, view_.sample_record->header.begin());
    }
    // Also reached when nothing was asked, for instance for a row of a library: the panel's header
    // is then stored in the entry.
    SampleCache::Entry& e = directory.entries[sel];
    e.row = current;
    e.label = dos_name(current);
    show_entry(sel);
    return true;
}

void SamplePages::persist_snapshot(const SampleBrowser& s) {
    // persist() compares directory.stamps with the folder as it is, so a caller that has changed
    // the folder itself corrects the stamps first, as delete_selected() does.
    SampleDirectory::persist(browser_.browser_path, s.entries, directory.stamps, persist_allowed);
}

void SamplePages::delete_selected() {
    if (view_.directory_focus) return;
    SampleBrowser s = state();
    // Types 0 and 1 are refused, so neither a folder nor a file that is still unidentified can be
    // deleted from here.
    if (s.entries.empty() || s.library_open || s.selection >= s.entries.size() ||
        s.entries[s.selection].row[sample_row::type] <= 1)
        return;
    if (!prompt_yes("Delete sample file?")) return;
    const std::filesystem::path file = browser_.browser_path / path_from_utf8_text(s.entries[s.selection].name);
    std::error_code ec;
    // remove() returns false without an error when the file is already gone; that is reported as a
    // failure too, and the list stays as it is.
    if (!std::filesystem::remove(file, ec) || ec) {
        status_ = "Cannot delete sample file.";
        return;
    }
    auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower((unsigned char)c));
        return t;
    };
    const std::string gone = lower(utf8_of(file.filename()));
    auto& stamps = directory.stamps;
    // Without this step the deletion itself would look like an outside change to persist(), and
    // the cache would not be written. Letter case is ignored in the match.
    stamps.erase(std::remove_if(stamps.begin(), stamps.end(),
                                [&](const InstrumentCache::Stamp& st) { return lower(st.name) == gone; }),
                 stamps.end());
    s.entries.erase(s.entries.begin() + s.selection);
    s.previewed = none;
    // Deleting the last entry moves the selection up by one: index 9 of 10 becomes 8.
    if (!s.entries.empty() && s.selection >= s.entries.size()) s.selection = uint32_t(s.entries.size() - 1);
    // Written before apply(), which empties the snapshot. The rows of an unfinished scan are not
    // cached.
    if (s.scan_done) persist_snapshot(s);
    apply(s);
}

void SamplePages::sort() {
    if (browser_.sample_library_module || !directory.complete) return;
    // The sorted listing is applied anew: its selection may name another
    // file, whose row the panel then takes as listed, and the cache is
    // written from it. An edit waiting in the panel is asked about first, as
    // at every move of the list; an answer that stays keeps the list as it is.
    if (!check_changes()) return;
    // Taken after the check, which may have saved an edit and listed the folder anew.
    SampleBrowser s = state();
    const int focus = view_.sample_focus;
    // A save lists the folder again: the sort waits for that listing.
    if (s.library_open || !s.scan_done) return;
    s.previewed = none;
    // The root and parent rows stay on top; the rows behind them are sorted by byte 90 first and
    // by the 13 name bytes second.
    std::size_t start = 0;
    if (!s.entries.empty() && s.entries[0].label == "\\") start = 1;
    if (start < s.entries.size() && s.entries[start].label.rfind("..", 0) == 0) ++start;
    auto less = [](const SampleCache::Entry& a, const SampleCache::Entry& b) {
        if (a.row[90] != b.row[90]) return a.row[90] < b.row[90];
        return std::lexicographical_compare(a.row.begin() + 4, a.row.begin() + 17, b.row.begin() + 4,
                                            b.row.begin() + 17);
    };
    for (std::size_t i = start; i < s.entries.size(); ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < s.entries.size(); ++j)
            if (less(s.entries[j], s.entries[best])) best = j;
        if (best != i) std::swap(s.entries[i], s.entries[best]);
    }
    if (s.entries.size() > start) persist_snapshot(s);
    apply(s);
    // apply() refreshed the panel and so cleared the focus.
    view_.sample_focus = focus;
}

// ---- Enter, keys, mouse ------------------------------------------------------------------

void SamplePages::enter() {
    // On a drive this lists the folder last used there; on a file row it opens a folder or a
    // library, or loads a sample. Paths are copied out of the lists before scan_directory() runs,
    // since the scan fills those lists anew.
    auto& files = browser_.browser_files;
    auto& dirs = browser_.browser_dirs;
    if (view_.directory_focus) {
        if (view_.directory_cursor >= dirs.size()) {
            load();
            return;
        }
        // The drive's folder is listed anew: the edited entry is asked about
        // first, as at every other change of folder, or the listing drops it.
        show_edit();
        if (!check_changes()) return;
        browser_.sample_library_module.reset();
        drive_current = dirs[view_.directory_cursor];
        const auto at = drive_directories.find(drive_current);
        browser_.browser_path = at != drive_directories.end() ? at->second : drive_current;
        browser_.scan_directory(true);
        return;
    }
    const uint32_t sel = view_.file_cursor;
    if (sel < files.size() && sel < directory.entries.size()) {
        const unsigned kind = directory.entries[sel].row[sample_row::type];
        if (kind == 1) {
            // Inside a library, a folder row leads out: browser_path was not changed when the
            // library was opened, so closing it and scanning again lists the folder it lies in.
            if (browser_.sample_library_module) {
                browser_.sample_library_module.reset();
                browser_.scan_directory(false);
                return;
            }
            // The path is tidied as text first, so samples/drums/.. becomes samples/. An empty
            // result keeps the current listing and is reported.
            const std::filesystem::path folder = existing_directory(files[sel].lexically_normal());
            if (folder.empty()) {
                status_ = "Cannot open sample directory.";
                return;
            }
            browser_.browser_path = folder;
            browser_.scan_directory(false);
            return;
        }
        if (!browser_.sample_library_module && kind >= 32) {
            const std::filesystem::path file = files[sel];
            // Opened at its end, so tellg() gives the size and the limit is checked before a
            // buffer of that size is made.
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            if (!in) throw CoreError("Cannot read sample library (64 MB limit)");
            const std::streamoff size = in.tellg();
            if (size < 0 || uint64_t(size) > SamplePreview::file_limit)
                throw CoreError("Cannot read sample library (64 MB limit)");
            std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw CoreError("Cannot read sample library");
            SampleLibrary::Row row{};
            std::copy(directory.entries[sel].row.begin(), directory.entries[sel].row.end(), row.begin());
            auto contents = std::make_shared<SampleLibrary::Contents>();
            // inspect() needs the bytes before they are moved into contents. The browser is
            // changed only after it, so a library that makes it throw leaves the current listing
            // in place.
            contents->rows = SampleLibrary::inspect(bytes, row);
            contents->bytes = std::move(bytes);
            browser_.sample_library_path = file;
            browser_.sample_library_module = std::move(contents);
            browser_.scan_directory(false);
            return;
        }
    }
    load();
}

void SamplePages::keep_drive_top() {
    uint32_t& top = view_.directory_top;
    const uint32_t cursor = view_.directory_cursor;
    top = std::min(top, cursor);
    // The window holds 10 drives: with the top at 0, a cursor at 12 makes it 3.
    if (cursor >= top + drive_window - 1) top = cursor - (drive_window - 1);
}

bool SamplePages::drive_key(unsigned packet) {
    auto& dirs = browser_.browser_dirs;
    int next = drive_list_id;
    // The Shift bits lie outside 0x1FF, so the mask finds Tab with Shift held. Plain Tab fails the
    // second condition and goes to the name field below.
    if ((packet & 0x1FF) == key_tab && (packet & shift_bits)) {
        next = file_list_id;
    } else if (packet == key_left) {
        next = file_list_id;
    } else if (packet == key_enter) {
        // The drive under the cursor is entered while the drive list still has
        // the focus; the folder shown then has it in its file list.
        enter();
        thumb_focus(file_list_id);
        return true;
    } else if (packet == key_up) {
        if (view_.directory_cursor > 0) --view_.directory_cursor;
    } else if (packet == key_down) {
        if (view_.directory_cursor + 1 < dirs.size()) ++view_.directory_cursor;
    } else if (packet == key_tab || packet == key_right) {
        next = name_field_id;
    } else {
        return false;
    }
    keep_drive_top();
    // list_drives() puts the cursor back on drive_current, so it has to follow the cursor's moves.
    if (view_.directory_cursor < dirs.size()) drive_current = dirs[view_.directory_cursor];
    view_.text_cursor = 0;
    thumb_focus(next);
    return true;
}

void SamplePages::step_entry(int step) {
    // Steps through the entries while a panel field or the drive list keeps the focus, which is
    // noted here because refresh() clears it.
    const int focus = view_.sample_focus;
    const bool drive_focus = view_.directory_focus;
    if (check_changes()) {
        // Counted after the check, as a save may have listed the folder with another number of
        // files.
        const uint32_t count = uint32_t(directory.entries.size());
        if (step > 0 && view_.file_cursor + 1 < count) ++view_.file_cursor;
        if (step < 0 && view_.file_cursor > 0) --view_.file_cursor;
        refresh();
    }
    view_.sample_focus = focus;
    view_.directory_focus = drive_focus;
    if (focus == 1 && view_.sample_record) view_.text_cursor = name_length(view_.sample_record->header);
}

void SamplePages::navigate(int step) {
    if (step != 0 && !view_.directory_focus && !check_changes()) return;
    // The sum is taken in 64 bits so that it can go negative: 3 with a step of -35 gives 0. Home
    // and End rely on the same clamp with steps of 65535, and an empty list gives 0.
    auto clamp = [](int64_t v, std::size_t n) {
        return n == 0 ? 0u : uint32_t(std::clamp<int64_t>(v, 0, int64_t(n) - 1));
    };
    if (view_.directory_focus) {
        view_.directory_cursor = clamp(int64_t(view_.directory_cursor) + step, browser_.browser_dirs.size());
        return;
    }
    view_.file_cursor = clamp(int64_t(view_.file_cursor) + step, view_.file_names.size());
    const int focus = view_.sample_focus;
    refresh();
    view_.sample_focus = focus;
}

// Bit 0x100 marks a press. A press goes to the focused panel field first, then to the drive list
// or the file list; what the file list does not use is tried as a note. False tells the caller
// that the key is still free.
bool SamplePages::key(unsigned packet, unsigned ch) {
    // A release only ends an audition: the fields and lists act on presses.
    if (!(packet & 0x100)) {
        if ((packet & 0xFE00) != 0 || sample_note_index(packet & 0xFF) < 0) return false;
        // held_key keeps the whole packet. After the press 0x12C comes the release 0x02C, which
        // differs from it, so the note is released once and the same key can start again with its
        // next press.
        if (packet == held_key) return true;
        held_key = packet;
        if (hooks_.release) hooks_.release();
        return true;
    }
    if (field_key(packet, ch)) return true;
    // PgUp and PgDn the drive list leaves step entries as from the panel.
    if (view_.directory_focus) {
        if (drive_key(packet)) return true;
        if (packet != key_page_up && packet != key_page_down) return false;
        step_entry(packet == key_page_down ? 1 : -1);
        return true;
    }
    if (view_.sample_focus < 0) {
        switch (packet) {
        case key_up: navigate(-1); return true;
        case key_down: navigate(1); return true;
        case key_page_up: navigate(-35); return true;
        case key_page_down: navigate(35); return true;
        case key_home: navigate(-65535); return true;
        case key_end: navigate(65535); return true;
        case key_enter: enter(); return true;
        case key_space: {
            if (!selection_valid() || !view_.sample_record) return true;
            // The dialog works on a copy of the 26 title bytes; the record changes only when the
            // dialog is accepted.
            std::array<uint8_t, 26> name{};
            std::copy(view_.sample_record->header.begin() + 20, view_.sample_record->header.begin() + 46,
                      name.begin());
            if (hooks_.name_dialog && hooks_.name_dialog(name))
                std::copy(name.begin(), name.end(), view_.sample_record->header.begin() + 20);
            return true;
        }
        case key_tab:
        case key_right: thumb_focus(drive_list_id); return true;
        case key_delete: delete_selected(); return true;
        default: break;
        }
        // Only a note key is remembered against its repeat: any other key kept
        // there (Esc, whose release reaches the Sample List instead) would
        // swallow its own next press.
        const int index = sample_note_index(packet & 0xFF);
        if ((packet & 0xFE00) != 0 || index < 0) return false;
        // A held key sends the same packet again; it is used up here without starting the note
        // afresh.
        if (packet == held_key) return true;
        held_key = packet;
        const unsigned octave = editor_ ? editor_->octave : 4;
        // Octave 4 and index 9 give note 57. Notes above 119 are not played but still count as
        // handled.
        const unsigned note = octave * 12 + unsigned(index);
        if (note <= 119 && selection_valid()) audition(note);
        return true;
    }
    if (packet == key_page_up || packet == key_page_down) {
        step_entry(packet == key_page_down ? 1 : -1);
        return true;
    }
    return false;
}

bool SamplePages::mouse_down(int column, int row, int x, int y) {
    // Row 49 is the navigation bar. The bars of the panel come next, as they are hit by pixel,
    // then the number fields and the two lists, and last the name field and the toggles.
    if (row == 49) {
        navigation_click(column);
        return true;
    }
    if (thumb_mouse(x, y, false)) return true;
    if (number_mouse(column, row, false)) return true;
    if (column >= 6 && column <= 43 && row >= 13 && row <= 47) {
        // Another row is left as the keys leave it: the edits are checked first.
        if (!check_changes()) return true;
        view_.directory_focus = false;
        const std::size_t count = directory.entries.size();
        // Screen row 20 with the top at 5 is entry 12; a click below the last entry selects the
        // last.
        const uint32_t at = view_.file_top + uint32_t(row - 13);
        view_.file_cursor = count == 0 ? 0 : std::min<uint32_t>(at, uint32_t(count - 1));
        refresh();
        return true;
    }
    if (column >= 46 && column <= 53 && row >= 13 && row <= 22) {
        const std::size_t count = browser_.browser_dirs.size();
        view_.directory_focus = true;
        view_.sample_focus = -1;
        const uint32_t at = view_.directory_top + uint32_t(row - 13);
        view_.directory_cursor = count == 0 ? 0 : std::min<uint32_t>(at, uint32_t(count - 1));
        keep_drive_top();
        if (view_.directory_cursor < count) drive_current = browser_.browser_dirs[view_.directory_cursor];
        return true;
    }
    // refresh() makes preview_song together with the record that is used below, and drops both
    // when nothing is selected.
    if (!preview_song) return false;
    for (const PageControl& c : sample_browser_controls) {
        // Width 0 passes over the kinds that have been dealt with above or cannot be clicked here.
        const int width = c.kind == 16 ? 13 : c.kind == 17 ? 3 : c.kind == 18 ? 7 : 0;
        if (!width || c.row != row || column < c.col || column >= c.col + width) continue;
        view_.directory_focus = false;
        view_.sample_focus = c.focus;
        if (c.kind == 16) view_.text_cursor = name_length(view_.sample_record->header);
        // Focus objects 11 and 14 get a Space along with the click, so a toggle changes at once
        // instead of just taking the focus.
        if (c.focus == 11 || c.focus == 14) {
            SampleBrowserToggle::key(view_.sample_record->header.data(), unsigned(c.id), pointer_set, 32);
            store_changes();
        }
        return true;
    }
    return false;
}

void SamplePages::list_click(bool drives, uint32_t item) {
    if (drives) {
        const std::size_t count = browser_.browser_dirs.size();
        view_.directory_focus = true;
        view_.sample_focus = -1;
        // item is an index into the whole list, not a screen row, so no top row is added.
        view_.directory_cursor = count == 0 ? 0 : std::min<uint32_t>(item, uint32_t(count - 1));
        keep_drive_top();
        if (view_.directory_cursor < count) drive_current = browser_.browser_dirs[view_.directory_cursor];
        return;
    }
    // Another row is left as the keys leave it: the edits are checked first.
    if (!check_changes()) return;
    view_.directory_focus = false;
    const std::size_t count = directory.entries.size();
    view_.file_cursor = count == 0 ? 0 : std::min<uint32_t>(item, uint32_t(count - 1));
    refresh();
}

bool SamplePages::right_down(int column, int row) { return number_mouse(column, row, true); }

bool SamplePages::double_click(int column, int row, int x, int y) {
    (void)column;
    (void)row;
    // A double click on a bar sets it like a single one; elsewhere it acts as Enter, unless a
    // dialog is open.
    if (thumb_mouse(x, y, false)) return true;
    if (browser_.hooks().dialog_open && browser_.hooks().dialog_open()) return false;
    enter();
    return true;
}

bool SamplePages::drag(int x, int y) { return thumb_mouse(x, y, true); }

void SamplePages::wheel(bool drives, int rows) {
    // Asked before the focus moves. For the file list navigate() checks once more, but by then the
    // edit has been saved or discarded.
    if (!check_changes()) return;
    view_.directory_focus = drives;
    if (!drives) view_.sample_focus = -1;
    navigate(rows);
    // navigate() moves just the cursor of the drive list, so its top row and drive_current are
    // brought along here.
    if (drives) {
        keep_drive_top();
        if (view_.directory_cursor < browser_.browser_dirs.size())
            drive_current = browser_.browser_dirs[view_.directory_cursor];
    }
}

bool SamplePages::refresh_folders() {
    const ui::Page page = view_.page;
    const bool sample_page = page == ui::page_load_sample || page == ui::page_sample_library;
    // Asked first, because the scan below would drop an edit.
    if (sample_page && !check_changes()) return false;
    const std::filesystem::path& folder = browser_.browser_path;
    // With the cache files gone, the scan has to go to the folder's files again instead of taking
    // a stored listing. The instrument cache goes as well, in the instrument folder or, if none is
    // set, in this one.
    SampleDirectory::invalidate(folder);
    InstrumentDirectory::invalidate(browser_.instrument_directory.empty() ? folder : browser_.instrument_directory);
    const bool browser_page = page == ui::page_load_module || page == ui::page_save_module ||
                              (page >= ui::page_load_sample && page <= ui::page_instrument_library);
    if (browser_page) browser_.scan_directory(true);
    return true;
}

bool SamplePages::edit_pending() const {
    // The preview song holds the header of the entry the comparison copy was
    // taken of: the one selected when the panel was last refreshed.
    const uint32_t at = directory.comparison.index;
    if (at >= directory.entries.size() || !preview_song || preview_song->samples.empty() || library_listed_)
        return false;
    // The test goes by the comparison index and preview_song, not by the view's cursor, which
    // another page may have moved since.
    Row current = directory.entries[at].row;
    const SampleHeader& edited = preview_song->samples[0].header;
    std::copy(edited.begin(), edited.end(), current.begin());
    const Row& saved = directory.comparison.entry.row;
    const unsigned type = saved[sample_row::type];
    return type >= 2 && type <= 31 && header_changed(current, saved);
}

bool SamplePages::check_before_exit() {
    if (!edit_pending()) return true;
    // From another page the edited entry is not on display, so check_left_edit() first brings back
    // the sample page last shown.
    if (!sample_page(view_.page)) return check_left_edit(shown_page_);
    show_edit();
    return check_changes();
}

void SamplePages::show_edit() {
    if (!edit_pending()) return;
    // The question is about a row of the file list, so the focus goes there.
    view_.directory_focus = false;
    view_.sample_focus = -1;
}

bool SamplePages::check_left_edit(ui::Page page, std::optional<uint32_t>* asked) {
    if (!edit_pending()) return true;
    const uint32_t at = directory.comparison.index;
    // Other pages may have listed into the shared lists since: the edited
    // entry's folder and listing come back, and the question is asked over
    // them, with the page's own hint under it.
    if (!sample_page(view_.page)) {
        view_.page = page;
        status_ = entry_hint(directory.comparison.entry.row[sample_row::type]);
    }
    // directory still holds the edited entry's listing, so the shared lists are filled from it
    // without going to the folder. A scan here would discard the very edit that is to be asked
    // about.
    browser_.browser_path = directory.folder;
    view_.module_directory = utf8_of(directory.folder);
    rebuild_lists();
    list_drives();
    view_.file_cursor = at;
    keep_file_top();
    show_edit();
    if (!check_changes()) return false;
    // Read after the check, since a save lists the folder again and may move the cursor. It stays
    // unset when there was nothing to ask.
    if (asked) *asked = view_.file_cursor;
    return true;
}

void SamplePages::library_command(ui::Page page) {
    std::optional<uint32_t> asked;
    // When the question is declined the command ends here, with the edited entry on display.
    if (!check_left_edit(page, &asked)) return;
    // A copy, as the scan below replaces directory.
    const std::filesystem::path asked_folder = directory.folder;
    // The remembered samples folder, as F9 opens the remembered songs folder.
    const auto& remembered = browser_.hooks().remembered_directory;
    if (remembered) {
        const std::filesystem::path folder = remembered(1);
        if (!folder.empty()) browser_.browser_path = folder;
    }
    view_.page = page;
    browser_.sample_library_module.reset();
    browser_.scan_directory(false);
    // The user answered about the entry shown; listing its folder again
    // leaves the cursor there (the last entry when the listing is shorter),
    // as the check's own listing after a save does.
    if (asked && directory.folder == asked_folder && !directory.entries.empty()) {
        view_.file_cursor = std::min<uint32_t>(*asked, uint32_t(directory.entries.size() - 1));
        // What the listing left in the status line stays: a save's own message among it.
        const std::string shown = status_;
        refresh();
        status_ = shown;
    }
}

// ---- places ----------------------------------------------------------------------------

void SamplePages::places_observe() {
    const std::filesystem::path file = hooks_.places_file ? hooks_.places_file() : std::filesystem::path();
    // The stored places are read first, then the visit is added and the result written back, so
    // the visit joins what the file holds.
    if (!file.empty()) places.load(file);
    places.loaded = true;
    places.visit(browser_.browser_path);
    places_save();
}

void SamplePages::places_save() {
    const std::filesystem::path file = hooks_.places_file ? hooks_.places_file() : std::filesystem::path();
    if (file.empty()) return;
    // An empty reason means success. A failure takes the status line but does not stop the
    // listing.
    const std::string reason = places.save(file);
    if (!reason.empty()) status_ = "Sample places: " + reason;
}

void SamplePages::go(const std::filesystem::path& folder) {
    // The check goes along as a callback, so that an edit can be asked about before the folder is
    // left.
    browser_.sample_go(folder, [this] { return check_changes(); });
}

void SamplePages::navigation_click(int column) {
    const std::filesystem::path& current = browser_.browser_path;
    // Columns up to 3 go back in the history and 4 to 7 forward; at either end the click does
    // nothing. With three places and position 2, 2 + 1 >= 3 stops the forward step.
    if (column <= 3 || (column >= 4 && column <= 7)) {
        const bool back = column <= 3;
        const uint64_t old = places.position;
        if (back ? places.position == 0 : places.position + 1 >= places.history.size()) return;
        // The position moves before go(), so it already stands on the target if the listing
        // records a visit. target is a copy because the history may change on the way, and the old
        // position returns when the folder was not entered.
        places.position = back ? old - 1 : old + 1;
        const std::filesystem::path target = places.history[std::size_t(places.position)];
        go(target);
        if (browser_.browser_path != target) places.position = old;
        return;
    }
    // The rest of the bar goes by column as well: parent folder up to 12, home up to 19, the
    // places menu up to 28, online up to 37, and the folder dialog behind that. A button whose
    // hook is not set does nothing.
    if (column <= 12) {
        go(current.parent_path());
    } else if (column <= 19) {
        go(places.home);
    } else if (column <= 28) {
        if (hooks_.places_menu) places_menu_choice(hooks_.places_menu(PlacesMenu::build(places, current)));
    } else if (column <= 37) {
        if (hooks_.online) online_download();
    } else if (hooks_.choose_folder) {
        const std::filesystem::path folder = hooks_.choose_folder("Choose folder or enter its path");
        if (!folder.empty()) go(folder);
    }
}

void SamplePages::online_download() {
    if (!check_changes()) return;
    // navigation_click() makes sure that the hook is set before it calls this method. An empty
    // file means that there is nothing to take over.
    const auto [file, pack] = hooks_.online();
    if (file.empty()) return;
    if (pack) {
        const std::optional<std::filesystem::path> target =
            hooks_.save_pack_dialog ? hooks_.save_pack_dialog(file.filename().wstring()) : std::nullopt;
        if (!target) return;
        // Copied through the atomic writer: a copy that fails keeps what was there.
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened and an empty one both give no bytes; is_open() tells
        // them apart.
        bool saved = in.is_open() && !in.bad();
        if (saved) {
            try {
                save_binary_file(*target, bytes, true);
            } catch (const std::exception&) {
                saved = false;
            }
        }
        status_ = saved ? "Sample pack saved." : "Could not save the sample pack at this path.";
        return;
    }
    // list() prefers an opened library to the folder, so it is closed before the download's folder
    // is scanned.
    browser_.sample_library_module.reset();
    browser_.sample_library_path.clear();
    browser_.browser_path = file.parent_path();
    view_.page = ui::page_load_sample;
    view_.sample_focus = -1;
    browser_.scan_directory(false);
    const auto& files = browser_.browser_files;
    // The position found serves directory.entries too, as both lists run parallel.
    const auto at = std::find(files.begin(), files.end(), file);
    if (at == files.end()) {
        status_ = "Downloaded format is not supported by the sample loader.";
        return;
    }
    const auto n = static_cast<unsigned>(at - files.begin());
    // The idle scan identifies files later; this one is needed now.
    if (SampleDirectory::read_header(directory, n)) SampleDirectory::inspect_header(directory, n);
    // The view's kinds and titles were taken before the identification, so the lists are filled
    // again before the selection moves.
    rebuild_lists();
    view_.file_cursor = n;
    refresh();
    const unsigned type = directory.entries[n].row[sample_row::type];
    // Of the single sample types 2 to 31, type 4 is not loaded from here. The downloaded file
    // stays in its folder either way, and the song is not touched.
    if (type >= 2 && type <= 31 && type != 4)
        load();
    else
        status_ = "Original saved, but this audio format is not supported for import. Existing sample kept.";
}

void SamplePages::places_menu_choice(unsigned id) {
    const std::filesystem::path current = browser_.browser_path;
    auto choose = [this](const char* title) {
        return hooks_.choose_folder ? hooks_.choose_folder(title) : std::filesystem::path();
    };
    // A menu id carries its list and index: from 500 on favorites, from 300 recent folders, from
    // 100 packs, so 302 is recent[2]. The tests run from the highest range down. An index beyond
    // its list is ignored, and so is an id without a branch, such as 0.
    if (id >= 500) {
        if (id - 500 < places.favorites.size()) go(std::filesystem::path(places.favorites[id - 500]));
    } else if (id >= 300) {
        if (id - 300 < places.recent.size()) go(std::filesystem::path(places.recent[id - 300]));
    } else if (id >= 100) {
        if (id - 100 < places.packs.size()) go(std::filesystem::path(places.packs[id - 100]));
    } else if (id == 1) {
        const std::filesystem::path folder = choose("Choose your samples home");
        if (folder.empty()) return;
        // The new home is written before go(), so it holds even if the user then declines to leave
        // the edited entry.
        places.home = folder;
        places_save();
        go(folder);
    } else if (id == 2) {
        const std::filesystem::path folder = choose("Connect a sample pack folder");
        if (folder.empty()) return;
        // A pack that is already known is not added twice, but its folder is opened all the same.
        if (!SamplePlaces::contains(places.packs, folder)) places.packs.push_back(folder);
        places_save();
        go(folder);
    } else if (id == 3) {
        const std::filesystem::path folder = choose("Choose folder or enter its path");
        if (folder.empty()) return;
        places_save();
        go(folder);
    } else if (id == 4) {
        // One menu id works both ways: a folder among the favorites is removed, another one is
        // added.
        if (SamplePlaces::contains(places.favorites, current))
            SamplePlaces::remove(places.favorites, current);
        else
            places.favorites.push_back(current);
        places_save();
    } else if (id == 5) {
        // This takes the folder off the list of packs; the folder itself stays on disk.
        SamplePlaces::remove(places.packs, current);
        places_save();
    }
}

}  // namespace vl
