// The Load Instrument and Instrument Library pages: the folder's instruments,
// sub-folders and libraries (XM and native modules whose instruments can be
// loaded one by one), loading one into the current instrument with its
// samples, and the pages' keys.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>

#include "browsers/instrument_directory.hpp"
#include "browsers/instrument_install.hpp"
#include "browsers/module_browser.hpp"
#include "core/error.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t folder_kind = 1, native_kind = 3, xi_kind = 4;
constexpr uint64_t instrument_file_limit = 67108864;

// Both labels come out 25 bytes long: 8 + 9 + 8 for Directory and 9 + 7 + 9 for Library.
std::string framed(std::size_t side, const char* word) {
    return std::string(side, char(154)) + word + std::string(side, char(154));
}
const std::string folder_label = framed(8, "Directory");
const std::string library_label = framed(9, "Library");

// Uses the same test as the installer, bit 0 of header byte 18, so the free slots shown and
// checked here agree with what it will count.
unsigned samples_with_data(const VlSong& song) {
    return unsigned(std::count_if(song.samples.begin(), song.samples.end(),
                                  [](const VlSample& s) { return (s.header[18] & 1) != 0; }));
}

// Elements are moved out, so order must name each index of v exactly once: a repeated index would
// yield a moved-from value and a left-out one would lose its element.
template <class T>
void permute(std::vector<T>& v, const std::vector<std::size_t>& order) {
    std::vector<T> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(std::move(v[i]));
    v = std::move(out);
}

constexpr uint32_t vk_tab = 0x09, vk_return = 0x0D, vk_escape = 0x1B, vk_prior = 0x21, vk_next = 0x22,
                   vk_end = 0x23, vk_home = 0x24, vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28,
                   vk_delete = 0x2E;

}  // namespace

// The stream is opened at its end so that tellg gives the size before anything is allocated; a
// failed open gives -1 and is refused together with oversized files. An empty file is no error and
// returns an empty vector.
std::vector<uint8_t> read_instrument_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (!in || size < 0 || uint64_t(size) > instrument_file_limit)
        throw CoreError("Cannot read instrument (64 MB limit)");
    std::vector<uint8_t> bytes(std::size_t(size), 0);
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw CoreError("Cannot read instrument");
    return bytes;
}

void ModuleBrowser::instrument_import(bool library_page) {
    if (hooks_.remembered_directory) instrument_directory = hooks_.remembered_directory(2);
    view_.available_samples = 99 - std::min(99u, editor_ && editor_->song ? samples_with_data(*editor_->song) : 0u);
    // An open library is read again from disk, before the page changes: if the file can no longer
    // be read or parsed, the exception leaves the user on the old page.
    if (instrument_library_module || instrument_xm_library) instrument_library_load(instrument_library_path);
    view_.page = library_page ? ui::page_instrument_library : ui::page_load_instrument;
    const uint32_t v = editor_ ? editor_->get(2509, 8) : 0;
    // The editor's value counts from 1, with 0 for none, while install slots count from 0: 5 gives
    // slot 4, and both 0 and 1 give slot 0. The cap at 98 stays within what install_instrument
    // accepts.
    view_.instrument = v == 0 ? 0 : std::min<uint32_t>(v - 1, 98);
    instrument_browser_scan();
}

// Rebuilds the list from either the open library or the folder. browser_files and the five view
// lists filled by add are parallel: one row has the same index in each, so whatever adds, moves or
// removes a row must do it in all six.
void ModuleBrowser::instrument_browser_scan() {
    if (instrument_directory.empty()) instrument_directory = platform_.current_directory();
    if (hooks_.remember_directory) hooks_.remember_directory(2, instrument_directory);
    instrument_library_slots.clear();
    browser_files.clear();
    browser_dirs.clear();
    view_.file_names.clear();
    view_.entry_titles.clear();
    view_.instrument_entry_kinds.clear();
    view_.instrument_sample_counts.clear();
    view_.instrument_sizes.clear();
    view_.directory_names.clear();
    // The module pages' host-text names would be drawn over these labels.
    view_.file_display_names.clear();
    view_.directory_display_names.clear();
    const auto add = [this](const fs::path& path, const std::string& description, uint32_t kind, uint32_t count,
                            uint32_t extra) {
        browser_files.push_back(path);
        view_.file_names.push_back(label(path.filename()));
        view_.entry_titles.push_back(description);
        view_.instrument_entry_kinds.push_back(int32_t(kind));
        view_.instrument_sample_counts.push_back(int32_t(count));
        view_.instrument_sizes.push_back(int32_t(extra));
    };
    const bool library = instrument_library_module || instrument_xm_library;
    if (!library) {
        add(instrument_directory.root_path(), folder_label, folder_kind, 0, 0);
        // A root path has no file name to make a label from, so the row is named by hand. The sort
        // later recognises the row by this exact text.
        view_.file_names.back() = "\\";
    }
    // Inside a library this is the single row before the instruments, which is why the lookups on
    // Enter use the cursor minus one.
    add(instrument_directory / "..", folder_label, folder_kind, 0, 0);
    if (library) {
        view_.file_names.back() = ".";
        view_.entry_titles.back() = folder_label.substr(1);
        if (instrument_library_module) {
            const auto& list = instrument_library_module->instruments;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const InstrumentRecord& r = list[i];
                std::string name;
                for (unsigned k = 32; k < 57 && r[k] != 0; ++k) name += char(r[k]);
                // Counts distinct sample numbers, not notes: a map naming 5, 5, 7 and 0 counts 2.
                // This is the number of free slots that loading the row will ask for.
                bool used[100] = {};
                uint32_t count = 0;
                for (unsigned e = 0; e < 120; ++e) {
                    const uint8_t s = r[65 + 2 * e];
                    if (s >= 1 && s <= 99 && !used[s]) used[s] = true, ++count;
                }
                if (count == 0) continue;
                // Instruments without samples get no row, so rows and song slots drift apart and
                // the slot is kept here. If only instruments 0 and 2 have samples, the list is {0,
                // 2} and row 2 leads back to slot 2.
                instrument_library_slots.push_back(uint32_t(i));
                add(instrument_library_path, name, native_kind, count, 0);
            }
        } else {
            for (const InstrumentFile::XmEntry& e : instrument_xm_entries)
                add(instrument_library_path, e.name, xi_kind, e.sample_count, 0);
        }
    } else {
        const auto listing = InstrumentDirectory::scan(
            instrument_directory, [this](const fs::path& p) { return label(p); }, instrument_cache_writes);
        for (const InstrumentCache::Entry& e : listing.entries) {
            // These two rows were already added above.
            if (e.name == "\\" || e.name == "..") continue;
            add(instrument_directory / path_from_utf8_text(e.name), e.kind >= 8 ? library_label : e.title, e.kind,
                e.sample_count, e.size_kib);
        }
    }
    instrument_browser_sort();
    for (const fs::path& root : platform_.logical_drives()) {
        browser_dirs.push_back(root);
        std::string drive = utf8_of(root).substr(0, 2);
        view_.directory_names.push_back("Drive " + drive);
    }
    view_.instrument_top = 0;
    view_.file_cursor = 0;
    view_.directory_cursor = 0;
    view_.directory_focus = false;
}

void ModuleBrowser::instrument_browser_sort() {
    // Library rows keep their order, because Enter finds the instrument by its row number; moving
    // rows would load the wrong one.
    if (instrument_library_module || instrument_xm_library) return;
    std::size_t lead = 0;
    if (lead < view_.file_names.size() && view_.file_names[lead] == "\\") ++lead;
    if (lead < view_.file_names.size() && view_.file_names[lead] == "..") ++lead;
    if (view_.file_names.size() <= lead) return;
    std::vector<std::string> labels(view_.file_names.begin() + std::ptrdiff_t(lead), view_.file_names.end());
    std::vector<uint32_t> kinds;
    for (std::size_t i = lead; i < view_.instrument_entry_kinds.size(); ++i)
        kinds.push_back(uint32_t(view_.instrument_entry_kinds[i]));
    std::vector<std::size_t> tail(labels.size());
    std::iota(tail.begin(), tail.end(), 0);
    InstrumentBrowser::order(labels, kinds, tail);
    // The root and parent rows stay in front, and the sorted indices are shifted past them: with
    // two such rows and a tail of {1, 0}, the full order is {0, 1, 3, 2}.
    std::vector<std::size_t> order(lead);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i : tail) order.push_back(lead + i);
    permute(browser_files, order);
    permute(view_.file_names, order);
    permute(view_.entry_titles, order);
    permute(view_.instrument_entry_kinds, order);
    permute(view_.instrument_sample_counts, order);
    permute(view_.instrument_sizes, order);
}

// Tells the two kinds of library apart by the 17-byte XM signature; everything else goes to the
// native loader. At most one of the two library pointers is set afterwards, which the other
// methods rely on to choose a branch. Parsing finishes before any member changes, so a failure
// keeps the previous library.
void ModuleBrowser::instrument_library_load(const fs::path& path) {
    std::vector<uint8_t> bytes = read_instrument_bytes(path);
    static constexpr char xm_magic[] = "Extended Module: ";
    if (bytes.size() >= 17 && std::memcmp(bytes.data(), xm_magic, 17) == 0) {
        std::vector<InstrumentFile::XmEntry> entries = InstrumentFile::xm_entries(bytes);
        instrument_xm_library = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        instrument_xm_entries = std::move(entries);
        instrument_library_module.reset();
    } else {
        instrument_library_module = load_vl(bytes, {});
        instrument_xm_library.reset();
        instrument_xm_entries.clear();
    }
    instrument_library_path = path;
}

// The rows on the page still belong to the closed library until the next scan, so callers scan
// right after this.
void ModuleBrowser::instrument_library_close() {
    instrument_library_module.reset();
    instrument_xm_library.reset();
    instrument_xm_entries.clear();
}

// Acts on the row under the cursor: a drive or folder is entered, a library is opened and listed,
// and an instrument is loaded into view_.instrument. Read and parse errors leave as exceptions,
// before the song is touched.
void ModuleBrowser::instrument_browser_enter() {
    if (view_.directory_focus) {
        if (view_.directory_cursor >= browser_dirs.size()) return;
        instrument_directory = browser_dirs[view_.directory_cursor];
        instrument_library_close();
        instrument_browser_scan();
        return;
    }
    const std::size_t at = view_.file_cursor;
    if (at >= browser_files.size() || at >= view_.instrument_entry_kinds.size()) return;
    const uint32_t kind = uint32_t(view_.instrument_entry_kinds[at]);
    const fs::path path = browser_files[at];
    if (kind == folder_kind) {
        // In a library the folder row only closes it and returns to the listing of the folder it
        // was opened from.
        if (instrument_library_module || instrument_xm_library) {
            instrument_library_close();
            instrument_browser_scan();
            return;
        }
        // Resolves the parent row by text, so /songs/inst/.. becomes /songs/ and the path does not
        // grow by another .. at every step up. At the root it stays the root.
        const fs::path folder = path.lexically_normal();
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            status_ = "Cannot open instrument directory.";
            return;
        }
        instrument_directory = folder;
        instrument_browser_scan();
        return;
    }
    if (kind >= 8) {
        // A load that throws skips the scan, so the current listing stays usable.
        instrument_library_load(path);
        instrument_browser_scan();
        return;
    }
    if (kind != native_kind && kind != xi_kind) return;

    InstrumentFile file;
    if (instrument_xm_library) {
        file = InstrumentFile::load_xm_entry(*instrument_xm_library, instrument_xm_entries.at(at - 1));
    } else if (instrument_library_module) {
        const VlSong& song = *instrument_library_module;
        const uint32_t slot = instrument_library_slots.at(at - 1);
        if (slot >= song.instruments.size()) throw CoreError("Instrument slot out of range");
        file.instrument = song.instruments[slot];
        // Samples are collected in order of first use and the map is renumbered to match: notes
        // naming 7, 7 and 3 become 1, 1 and 2, with samples 7 and 3 appended in that order. This
        // works on a copy of the record, so the open library can be loaded from again.
        uint8_t renumbered[256] = {};
        uint32_t appended = 0;
        for (unsigned e = 0; e < 120; ++e) {
            uint8_t& s = file.instrument[65 + 2 * e];
            if (s > 99) throw CoreError("Invalid instrument sample map");
            if (s == 0) continue;
            // A number past the song's last sample has nothing to copy, so the note loses its
            // sample instead of failing the load.
            if (s > song.samples.size()) {
                s = 0;
                continue;
            }
            if (renumbered[s] == 0) {
                file.samples.push_back(song.samples[s - 1u]);
                renumbered[s] = uint8_t(++appended);
            }
            s = renumbered[s];
        }
        file.instrument[30] = uint8_t(appended);
        file.instrument[31] = 0;
    } else {
        file = InstrumentFile::load(read_instrument_bytes(path));
    }

    PatternEditor& editor = *editor_;
    // Counted afresh from the song rather than taken from view_.available_samples, which is set
    // only when the page opens. A refusal here comes before the audio is stopped, so playback goes
    // on.
    const uint32_t free_slots = 99 - std::min(99u, samples_with_data(*editor.song));
    const uint32_t needed = at < view_.instrument_sample_counts.size() ? uint32_t(view_.instrument_sample_counts[at]) : 0;
    if (free_slots < needed) {
        if (hooks_.prompt) hooks_.prompt("Not enough free sample slots", 0, 0, 0);
        return;
    }
    if (hooks_.stop_audio) hooks_.stop_audio(false);
    install_instrument(file, editor, view_.instrument);
    // Asked only while bit 4 of header byte 44 is clear, and after the install: refusing keeps the
    // new instrument and leaves the mode as it was. On acceptance the byte is written to both the
    // song header and the editor's core so that they agree.
    if (!(editor.song->header[44] & 4) && hooks_.prompt && hooks_.prompt("Enable Instrument mode?", 1, 1, 2)) {
        editor.song->header[44] |= 4;
        editor.core.write(8, 0x4000, 44, editor.song->header[44]);
        editor.modified = true;
    }
    if (hooks_.show_instruments) hooks_.show_instruments();
    status_ = "Instrument loaded.";
}

bool ModuleBrowser::instrument_browser_key(uint32_t key, bool shift, bool ctrl, bool alt) {
    const std::size_t files = browser_files.size();
    // The sum is signed and 64 bits wide, so moving up from row 0 gives -1 and is clamped to 0
    // instead of wrapping. An empty list keeps its cursor at 0.
    const auto move = [&](int64_t by) {
        if (view_.directory_focus) {
            const int64_t last = int64_t(browser_dirs.size()) - 1;
            view_.directory_cursor = uint32_t(std::clamp<int64_t>(view_.directory_cursor + by, 0, std::max<int64_t>(last, 0)));
        } else {
            const int64_t last = int64_t(files) - 1;
            view_.file_cursor = uint32_t(std::clamp<int64_t>(view_.file_cursor + by, 0, std::max<int64_t>(last, 0)));
            instrument_follow();
        }
    };
    // Alt+S alone sorts again; other Alt combinations are passed on to the shell.
    if (alt) {
        if (key != 'S' || ctrl || shift) return false;
        instrument_browser_sort();
        return true;
    }
    switch (key) {
    case vk_return: instrument_browser_enter(); return true;
    case vk_escape:
        if (hooks_.show_instruments) hooks_.show_instruments();
        return true;
    case vk_tab: view_.directory_focus = !view_.directory_focus; return true;
    case vk_right:
        view_.directory_focus = true;
        return true;
    case vk_left:
        view_.directory_focus = false;
        return true;
    case vk_up: move(-1); return true;
    case vk_down: move(1); return true;
    case vk_prior:
    case vk_next:
    case vk_home:
    case vk_end:
        if (view_.directory_focus) return true;
        // A page is the 35 rows the list shows. Home and End are oversized steps that the clamp
        // cuts off at the ends of the list.
        move(key == vk_prior ? -35 : key == vk_next ? 35 : key == vk_home ? -65535 : 65535);
        return true;
    case vk_delete: {
        const std::size_t at = view_.file_cursor;
        // Inside a library each instrument row carries the path of the library file itself, so
        // deleting one would remove the whole module; the key is therefore taken without effect
        // there.
        if (shift || ctrl || view_.directory_focus || instrument_library_module || instrument_xm_library ||
            at >= files || at >= view_.instrument_entry_kinds.size())
            return true;
        const int32_t kind = view_.instrument_entry_kinds[at];
        // Leaves out folders (1) and libraries (8 and up).
        if (kind < 2 || kind > 7) return true;
        if (!hooks_.prompt || !hooks_.prompt("Delete file?", 1, 1, 2)) return true;
        const fs::path path = browser_files[at];
        std::error_code error;
        if (!fs::is_regular_file(path, error) || !fs::remove(path, error)) return true;
        // The cached listing still names the deleted file, so it goes too.
        InstrumentDirectory::invalidate(path.parent_path());
        // The row is taken out of all the parallel lists instead of scanning again, so the cursor
        // stays in place, on the entry that followed. Only when the last row was deleted does it
        // step back by one.
        const auto drop = [at](auto& v) {
            if (at < v.size()) v.erase(v.begin() + std::ptrdiff_t(at));
        };
        drop(browser_files);
        drop(view_.file_names);
        drop(view_.entry_titles);
        drop(view_.instrument_entry_kinds);
        drop(view_.instrument_sample_counts);
        drop(view_.instrument_sizes);
        if (view_.file_cursor >= browser_files.size())
            view_.file_cursor = browser_files.empty() ? 0 : uint32_t(browser_files.size() - 1);
        view_.instrument_top = std::min(view_.instrument_top, view_.file_cursor);
        return true;
    }
    default: return false;
    }
}

// Keeps the cursor within rows top to top + 34 by moving the top as little as possible: with top 0
// and cursor 40 the top becomes 6.
void ModuleBrowser::instrument_follow() {
    view_.instrument_top = std::min(view_.instrument_top, view_.file_cursor);
    if (view_.file_cursor > view_.instrument_top + 34) view_.instrument_top = view_.file_cursor - 34;
}

// The file list takes 35 rows from row 13 and the drive list 32 rows from row 16. With the first
// shown entry at 6, a press on row 15 picks entry 8. Presses outside both lists do nothing.
void ModuleBrowser::instrument_browser_click(int column, int row, bool double_click) {
    if (column >= 2 && column < 63 && row >= 13 && row <= 47) {
        // The rows as the page drew them: the first shown entry keeps the cursor in view.
        uint64_t first = std::min<uint64_t>(view_.file_cursor, view_.instrument_top);
        if (view_.file_cursor > first + 34) first = view_.file_cursor - 34;
        instrument_browser_pick(false, std::size_t(first + uint64_t(row - 13)), double_click);
    } else if (column >= 64 && column < 72 && row >= 16 && row <= 47) {
        instrument_browser_pick(true, std::size_t(row - 16), double_click);
    }
}

void ModuleBrowser::instrument_browser_pick(bool drives, std::size_t item, bool double_click) {
    if (drives) {
        if (item >= browser_dirs.size()) return;  // no drive there
        view_.directory_cursor = uint32_t(item);
        view_.directory_focus = true;
    } else {
        const std::size_t files = browser_files.size();
        if (files == 0) return;
        view_.file_cursor = uint32_t(std::min(item, files - 1));  // below the last entry: the last
        instrument_follow();
        view_.directory_focus = false;
    }
    // Enter reads the focus and cursor, so both are set before this. An open dialog holds back the
    // action but not the selection.
    if (double_click && !(hooks_.dialog_open && hooks_.dialog_open())) instrument_browser_enter();
}

// The wheel also moves the focus to the list it turns, so a following Enter acts on that list.
void ModuleBrowser::instrument_browser_wheel(int rows, bool drives) {
    view_.directory_focus = drives;
    if (drives) {
        const int64_t last = std::max<int64_t>(int64_t(browser_dirs.size()) - 1, 0);
        view_.directory_cursor = uint32_t(std::clamp<int64_t>(int64_t(view_.directory_cursor) + rows, 0, last));
        return;
    }
    const int64_t last = std::max<int64_t>(int64_t(browser_files.size()) - 1, 0);
    view_.file_cursor = uint32_t(std::clamp<int64_t>(int64_t(view_.file_cursor) + rows, 0, last));
    instrument_follow();
}

}  // namespace vl
