#pragma once
// The module browser pages (Load Module 9, Save Module 10, load messages 27)
// and the song document commands: listing a folder, opening a song (directly
// or in the background), saving it, discarding it, starting a new one, and
// the keys, characters and clicks of those pages.
//
// Nothing here touches the window system: the shell hands in its editor
// slot, its screen state and status line, and hooks for what only it can do
// (dialogs, message boxes, timers, the clipboard, caption and repaint). The
// file system is reached through `BrowserPlatform`, whose default is the
// real one and whose seams the tests replace.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/instrument_file.hpp"
#include "song/sample_library.hpp"
#include "song/vl_song.hpp"
#include "ui/state/state.hpp"
#include "util/module_zip_browser.hpp"

namespace vl {

class SamplePages;

// Status texts that only name the keys of the browser page showing them: the
// Save Module page's field, and the sample browser's entry under the cursor.
inline constexpr const char* save_module_hint = "Filename: type and Enter to save VL; Tab: browse.";
inline constexpr const char* sample_folder_hint = "Enter: open directory";
inline constexpr const char* sample_file_hint = "Enter: open/load | Note keys: audition | Space: name | Tab: drives";
inline constexpr const char* sample_library_hint = "Enter: open module sample library";

// After the page changed from `from` to `to`: a status that is a key hint of
// `from` and no hint of `to` is emptied, since elsewhere it would name keys
// that do something else there. Every other status (a command's result or
// error) stays until the next command replaces it.
void drop_page_hint(std::string& status, ui::Page from, ui::Page to);

// Caret and selection of a text field of the module pages, in UTF-16 units.
struct FileTextSelection {
    uint32_t caret = 0;
    uint32_t anchor = 0;
    bool active = false;

    // Types `value` at the caret, replacing an active selection.
    void insert(std::wstring& text, const std::wstring& value);
    // Delete: the selection, else the character at the caret.
    void remove(std::wstring& text);
    // Backspace: the selection, else the character before the caret.
    void backspace(std::wstring& text);
};

// The background import shared by its worker thread and the UI thread's poll.
// The worker's own steps (reading, ZIP members, parsing) are the job given to
// the constructor; the record, its question and answer hand-over and its
// cancellation are the same for every job.
class AsyncModuleOpen {
public:
    struct StereoRequest {
        uint32_t sample = 0;
        std::array<uint8_t, 80> header{};
    };
    struct Result {
        std::shared_ptr<VlSong> song;
        std::unique_ptr<ModuleZipBrowser> zip;
        std::string message;  // non-empty on failure
    };
    // Runs on the worker thread; its exceptions become the result's message.
    using Job = std::function<Result(AsyncModuleOpen& self, const std::filesystem::path& file,
                                     const std::string& member)>;

    // Starts the worker at once. Without a job of its own the worker reads
    // the file with the program's song reader (`module_import_job`).
    AsyncModuleOpen(std::filesystem::path file, std::string member, Job job = {});
    // Cancels, wakes a worker waiting for an answer, joins it and frees the result.
    ~AsyncModuleOpen();
    AsyncModuleOpen(const AsyncModuleOpen&) = delete;
    AsyncModuleOpen& operator=(const AsyncModuleOpen&) = delete;

    // Worker side: posts a stereo question and waits for the answer; throws
    // "Cancelled" when the import is cancelled before or while it waits.
    VlStereoChannel ask_stereo(unsigned sample, const std::array<uint8_t, 80>& header);
    // Worker side: throws "Cancelled" when the import was cancelled.
    void check_cancelled();

    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    bool prompt_shown = false;
    std::optional<StereoRequest> request;
    std::optional<VlStereoChannel> answer;
    std::optional<Result> result;
    std::thread worker;
};

// The song reader the import calls: bytes and the stereo question in, the song out.
using SongReader = std::function<std::shared_ptr<VlSong>(const std::vector<uint8_t>&, const VlStereoCallback&)>;

// The background import's own steps, run on the worker: reads a module file,
// or a ".zip" archive (opened as a chooser, or with `member` read out of it),
// and hands the bytes to `reader` with the job's stereo question. Every
// failure is an exception whose text becomes the result's message.
AsyncModuleOpen::Result import_module(AsyncModuleOpen& self, const std::filesystem::path& file,
                                      const std::string& member, const SongReader& reader);
// That job over `reader` (the real song reader when none is given), for `Hooks::import_job`.
AsyncModuleOpen::Job module_import_job(SongReader reader = {});

// The format name of a module file's first bytes (at most 1,084 are read):
// "Vorlune Dirurez", "FastTracker II", "Scream Dirurez 3", "MultiTracker",
// "Composer 669", "MOD" or "Unknown".
std::string module_format(const std::vector<uint8_t>& bytes);

// One entry of a folder enumeration.
struct DirectoryEntry {
    std::filesystem::path name;  // the entry's name alone
    bool directory = false;
};

// A folder enumeration: the entries found, the error of the first step (0 when
// it succeeded or the folder was simply empty) and the error that ended the
// enumeration (0 when it ran to the end).
struct DirectoryEnumeration {
    std::vector<DirectoryEntry> entries;
    uint32_t open_error = 0;
    uint32_t end_error = 0;
};

struct FileDetails {
    uint64_t size = 0;
    bool has_time = false;
    uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // local time
};

// What the listing needs of the file system; the defaults are the platform's.
struct BrowserPlatform {
    std::function<DirectoryEnumeration(const std::filesystem::path& folder)> enumerate;
    std::function<std::vector<std::filesystem::path>()> logical_drives;  // roots A..Z
    std::function<std::filesystem::path()> current_directory;
    std::function<std::optional<FileDetails>(const std::filesystem::path&)> details;

    static BrowserPlatform native();
};

// An instrument file or library read whole: at most 64 MiB, else CoreError
// "Cannot read instrument (64 MB limit)"; a short read "Cannot read instrument".
std::vector<uint8_t> read_instrument_bytes(const std::filesystem::path& path);

// Reads a module file whole (at most 64 MiB) and parses it with load_song.
std::shared_ptr<VlSong> read_song(const std::filesystem::path& path, const VlStereoCallback& stereo);
inline constexpr uint64_t song_file_limit = 67108864;

// Wildcard match of one mask part: '?' any one character, '*' any run; A..Z
// fold to lower case, other characters compare exactly.
bool mask_part_matches(std::u16string_view pattern, std::u16string_view name);
// The file-name field as a mask: parts split at ';', trimmed of blanks and
// tabs; an empty mask matches nothing.
bool mask_matches(const std::string& mask_utf8, const std::filesystem::path& name);

// UTF-8 and UTF-16 (kept in std::wstring on every platform).
std::wstring utf16_from_utf8(const std::string& text);
std::string utf8_from_utf16(const std::wstring& text);
std::filesystem::path path_from_utf8_text(const std::string& text);
std::string utf8_of(const std::filesystem::path& path);

// `path` when it is an existing folder; a text beginning with exactly one
// backslash is also tried as a server path with two; otherwise empty.
std::filesystem::path existing_directory(const std::filesystem::path& path);

class ModuleBrowser {
public:
    struct Hooks {
        // Dialogs and boxes (run modally by the shell).
        // A number prompt; the value when accepted, nothing when refused.
        std::function<std::optional<int>(const std::string& title, int value, int minimum, int maximum)> prompt;
        // "Save changes to song?": 1 Save, 2 Don't save, anything else Cancel.
        std::function<int()> save_changes;
        // The "New Song" dialog over the four clear flags; whether accepted.
        std::function<bool(std::array<uint8_t, 4>& flags)> new_song;
        // The system's save dialog starting with `name`; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::wstring& name)> save_dialog;
        // The system's open dialog over the songs, starting in `folder`; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> open_dialog;
        std::function<void(const std::string& text, const std::string& caption)> message_box;
        std::function<bool()> dialog_open;
        // Window.
        std::function<void()> title;
        std::function<void()> repaint;
        std::function<void()> update_now;  // invalidate and paint at once
        std::function<bool()> set_import_timer;
        std::function<void()> kill_import_timer;
        std::function<std::wstring()> clipboard_text;
        // Playback and the rest of the shell.
        std::function<void(bool fade)> stop_audio;
        std::function<void()> connect_editor;
        std::function<void()> reset_session;  // automation session and dispatcher
        std::function<void(const std::string&)> catalog_status;
        std::function<void()> open_catalog;  // page 9's catalog button
        std::function<ui::Page()> menu_return_page;
        // Folders and labels of the configuration.
        std::function<std::string(const std::filesystem::path&)> label;  // code page 437 label
        std::function<void(unsigned kind, const std::filesystem::path&)> remember_directory;
        std::function<std::filesystem::path(unsigned kind)> remembered_directory;
        // The job of a background import (the worker's reading and parsing).
        AsyncModuleOpen::Job import_job;
        // Back to the instrument list pages on the current instrument.
        std::function<void()> show_instruments;
    };

    ModuleBrowser(ui::State& view, std::unique_ptr<PatternEditor>& editor, std::shared_ptr<VlSong>& loaded_song,
                  std::string& status, Hooks hooks, BrowserPlatform platform = BrowserPlatform::native());
    ~ModuleBrowser();

    // ---- listing ----
    void scan_directory(bool restore);
    // The details of the selected file, refreshed while pages 9 and 10 are painted.
    void refresh_details();

    // ---- documents ----
    void open_path(std::filesystem::path path, const std::vector<uint8_t>* bytes,
                   std::shared_ptr<const VlSong> song);
    void start_async_module(const std::filesystem::path& path, const std::string& member);
    void import_poll();
    // Esc while an import runs; true when the key was taken.
    bool import_escape();
    void new_document();
    bool save(bool ask);
    bool discard();
    // Ctrl+O: the system's open dialog, in the songs folder.
    void open_song_command();
    // The folder the browser of `kind` (0 songs, 1 samples, 2 instruments)
    // opens: the remembered one, else the one last listed. The system's
    // dialogs start there too, not in the program's folder.
    std::filesystem::path opening_folder(unsigned kind) const;

    // ---- pages 9, 10 and 27 ----
    void module_focus(uint32_t focus);
    void module_find();
    // The browser part of the shared list navigation.
    void navigate(int rows);
    void browser_enter();
    void module_zip_up();
    // ---- sample pages ----
    // Moves the sample pages to `folder`, once `leave_entry` (the change
    // check of the edited entry; empty: nothing to check) allows it: a folder
    // that is not there only sets the status line; otherwise an open ZIP
    // chooser and sample library are closed and the folder is listed.
    void sample_go(const std::filesystem::path& folder, const std::function<bool()>& leave_entry);

    // ---- instrument pages (22 Load Instrument, 23 Instrument Library) ----
    void instrument_import(bool library_page);
    void instrument_browser_scan();
    void instrument_browser_sort();
    void instrument_browser_enter();
    // A module file opened as a source of instruments: an XM, or a native module.
    void instrument_library_load(const std::filesystem::path& path);
    void instrument_library_close();
    // Whether an XM library is open.
    bool instrument_library_open() const { return instrument_xm_library != nullptr; }
    // Key-down on pages 22 and 23 (virtual keys); false sends the key along.
    bool instrument_browser_key(uint32_t key, bool shift, bool ctrl, bool alt);
    // A press on pages 22 and 23 (page cells): an entry of the file or drive
    // list is chosen; a double click then acts on it as Enter does.
    void instrument_browser_click(int column, int row, bool double_click);
    // The same for an entry the pointer picked by its index (the lists the
    // adaptive layout draws at full length): item of the file list, or of the
    // drive list with `drives`.
    void instrument_browser_pick(bool drives, std::size_t item, bool double_click);
    // The wheel over the file list (or the drive list): the list's cursor by `rows`.
    void instrument_browser_wheel(int rows, bool drives);

    void load_module_command();  // "Glbl_F9"
    void save_module_command(bool repeat);  // "Glbl_F10"
    // Key-down on pages 9 and 10 (virtual key codes); false sends the key
    // along the ordinary road.
    bool key_down(uint32_t key, bool shift, bool ctrl, bool alt, bool repeat);
    // The ordinary road's list keys of pages 9 and 10: arrows, pages,
    // Home/End and Enter. False when the key is none of them.
    bool list_key(uint32_t key);
    // A typed character on pages 9 and 10; false sends it along the ordinary road.
    bool character(uint32_t ch, bool ctrl, bool alt);
    // Key-down on page 27: Enter and Esc return to the pattern editor.
    bool load_messages_key(uint32_t key);
    // Mouse on pages 9 and 10, in page cells.
    bool mouse_down(int column, int row, bool shift);
    bool mouse_drag(int column, int row);
    void mouse_up();
    bool double_click(int column, int row);

    // ---- state (the shell's browser globals) ----
    std::filesystem::path browser_path;
    std::vector<std::filesystem::path> browser_dirs;
    std::vector<std::filesystem::path> browser_files;
    std::vector<std::filesystem::path> module_drives;
    std::vector<std::string> file_stems;
    std::wstring module_search;
    std::unique_ptr<ModuleZipBrowser> module_zip;
    // A module opened as a sample library on the sample pages, and its file.
    std::shared_ptr<SampleLibrary::Contents> sample_library_module;
    std::filesystem::path sample_library_path;
    std::filesystem::path module_zip_path;
    std::string module_zip_folder;
    std::vector<ModuleZipBrowser::File> module_zip_files;
    std::filesystem::path metadata_path;
    bool module_text_drag = false;
    // The instrument pages' folder and open library.
    std::filesystem::path instrument_directory;
    // Whether listing a folder may write its CACHE.VLI (cleared by /X4).
    bool instrument_cache_writes = true;
    std::filesystem::path instrument_library_path;
    std::shared_ptr<VlSong> instrument_library_module;
    std::shared_ptr<std::vector<uint8_t>> instrument_xm_library;
    std::vector<InstrumentFile::XmEntry> instrument_xm_entries;
    std::vector<uint32_t> instrument_library_slots;

    std::filesystem::path filename;
    bool document_from_archive = false;
    std::array<uint8_t, 4> new_song_options{1, 1, 1, 1};

    std::unique_ptr<AsyncModuleOpen> async_module;
    std::filesystem::path async_module_path;
    std::string async_module_member;
    std::weak_ptr<VlSong> async_module_document;

    Hooks& hooks() { return hooks_; }
    BrowserPlatform& platform() { return platform_; }
    ui::State& view() { return view_; }
    std::unique_ptr<PatternEditor>& editor() { return editor_; }
    std::string& status() { return status_; }
    // The code page 437 label of a name.
    std::string label(const std::filesystem::path& path) const;
    // The sample pages' own listing, Enter and navigation; they attach
    // themselves (null before they do: those pages then list nothing).
    SamplePages* sample_pages = nullptr;

    static constexpr const char* default_mask = "*.vl; *.xm; *.s3m; *.mtm; *.669; *.mod";

private:
    // The instrument file list's first shown row follows its cursor (35 rows).
    void instrument_follow();
    VlStereoCallback stereo_question();
    void free_import();
    bool field_key(uint32_t key, bool shift, bool ctrl);
    void field_enter();
    std::string& field(uint32_t focus);
    FileTextSelection selection() const;
    void store_selection(const FileTextSelection& s);

    ui::State& view_;
    std::unique_ptr<PatternEditor>& editor_;
    std::shared_ptr<VlSong>& loaded_song_;
    std::string& status_;
    Hooks hooks_;
    BrowserPlatform platform_;
};

}  // namespace vl
