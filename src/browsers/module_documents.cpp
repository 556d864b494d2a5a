// The song document: listing the module folders, opening a song directly or
// in the background, saving, discarding and starting anew.
#include <algorithm>
#include <cwctype>
#include <fstream>

#include "browsers/module_browser.hpp"
#include "browsers/sample_pages.hpp"
#include "core/error.hpp"
#include "song/song_import.hpp"

namespace vl {

namespace {

// The limit is in bytes and equals 256 * 1024 * 1024. The error text in open_path names the same
// figure, so the two change together.
constexpr uint64_t zip_file_limit = 268435456;

// Only A to Z are changed, by adding 32 ('Z' 90 becomes 'z' 122). Bytes above 127 pass through
// untouched, so the result doesn't depend on the locale.
std::string lower_bytes(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

// The extension lower-cased character by character.
std::wstring lower_extension(const std::filesystem::path& path) {
    // The extension keeps its leading dot, so callers compare against L".zip" and not L"zip".
    std::wstring ext = utf16_from_utf8(utf8_of(path.extension()));
    for (wchar_t& c : ext) c = wchar_t(std::towlower(wint_t(c)));
    return ext;
}

// The folder above `folder`; a root is its own parent.
std::filesystem::path parent_folder(const std::filesystem::path& folder) {
    // A path such as "C:\" has no relative part and is returned unchanged, so going up from a root
    // stays there.
    if (!folder.has_relative_path()) return folder;
    std::filesystem::path p = folder;
    // A trailing separator leaves an empty filename. For "C:/songs/" this step gives "C:/songs"
    // and the return gives "C:/"; without it the result would be the same folder again.
    if (!p.has_filename()) p = p.parent_path();
    return p.parent_path();
}

// Opens the file positioned at its end, so that tellg gives the size and the limit is checked
// before any memory is allocated. Failures are thrown as runtime_error: too_big covers a file that
// can't be opened or measured as well as one over the limit, and short_read covers one that yields
// fewer bytes than measured. An empty file gives an empty vector.
std::vector<uint8_t> read_whole(const std::filesystem::path& path, uint64_t limit, const char* too_big,
                                const char* short_read) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error(too_big);
    const std::streamoff size = file.tellg();
    // tellg reports failure as -1, which is why the sign is tested before the value is cast to
    // unsigned.
    if (size < 0 || uint64_t(size) > limit) throw std::runtime_error(too_big);
    std::vector<uint8_t> bytes(std::size_t(size), 0);
    file.seekg(0);
    if (size > 0) file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file || file.gcount() != size) throw std::runtime_error(short_read);
    return bytes;
}

std::string decimal(uint64_t v) { return std::to_string(v); }

// Pads to at least two digits: 7 gives "07", 12 gives "12".
std::string two(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u", v);
    return b;
}

}  // namespace

// Reads the whole file under song_file_limit before parsing it. Errors from the reading reach the
// caller as exceptions; open_path shows them in a message box.
std::shared_ptr<VlSong> read_song(const std::filesystem::path& path, const VlStereoCallback& stereo) {
    const std::vector<uint8_t> bytes =
        read_whole(path, song_file_limit, "Cannot read file (64 MB limit).", "Cannot read file.");
    return load_song(bytes, stereo);
}

ModuleBrowser::ModuleBrowser(ui::State& view, std::unique_ptr<PatternEditor>& editor,
                             std::shared_ptr<VlSong>& loaded_song, std::string& status, Hooks hooks,
                             BrowserPlatform platform)
    : view_(view), editor_(editor), loaded_song_(loaded_song), status_(status), hooks_(std::move(hooks)),
      platform_(std::move(platform)) {
    // This one field has two uses: scan_directory matches files against it as a mask, and save
    // takes it as the target name on the Save Module page.
    if (view_.module_filename.empty()) view_.module_filename = default_mask;
}

// A running import is joined here, in the destructor body, while hooks_ and the other members
// still exist for free_import to use.
ModuleBrowser::~ModuleBrowser() { free_import(); }

std::string ModuleBrowser::label(const std::filesystem::path& path) const {
    if (hooks_.label) return hooks_.label(path);
    // Without the configuration's code page 437 table: ASCII as it is, "?" for the rest.
    std::string out;
    // A character outside the basic plane takes two UTF-16 units. The high one becomes "?" and the
    // low one (DC00 to DFFF) is skipped, so it shows as a single "?".
    for (wchar_t c : utf16_from_utf8(utf8_of(path)))
        if (c < 0xDC00 || c > 0xDFFF) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// ---- listing ------------------------------------------------------------------

void ModuleBrowser::scan_directory(bool restore) {
    // Focus and selection are taken before anything is reset, because the code below overwrites
    // the focus and restore_focus needs the earlier values.
    const uint32_t focus = view_.module_focus;
    const FileTextSelection saved = selection();
    // Clearing this path makes refresh_details read the details again even if the cursor ends up
    // on the same file.
    metadata_path.clear();
    view_.module_format.clear();
    view_.module_size.clear();
    view_.module_date.clear();
    view_.module_time.clear();
    const ui::Page page = view_.page;
    if (page == ui::page_load_instrument || page == ui::page_instrument_library) {
        instrument_browser_scan();
        return;
    }
    // browser_files, file_names and file_stems are parallel lists sharing one index, as are
    // browser_dirs and directory_names. They must be cleared and filled together. The display name
    // lists are filled for disk folders only and stay empty inside an archive.
    browser_files.clear();
    browser_dirs.clear();
    view_.file_names.clear();
    view_.directory_names.clear();
    view_.file_display_names.clear();
    view_.directory_display_names.clear();
    file_stems.clear();
    if (browser_path.empty()) browser_path = platform_.current_directory();
    const bool sample_page = page == ui::page_load_sample || page == ui::page_sample_library;
    if (sample_page) {
        // The navigation bar names the folder listed, not the one the module pages left.
        view_.module_directory = utf8_of(browser_path);
        // The sample pages fill the lists themselves, so nothing below runs for them, neither the
        // module mask nor the drive list.
        if (sample_pages) sample_pages->list(restore);
        return;
    }
    if (hooks_.remember_directory) hooks_.remember_directory(0, browser_path);

    // An open archive survives a rescan only on the Load Module page and while browser_path is the
    // folder holding it. Code that opens an archive must therefore set both the page and
    // browser_path before it calls this method.
    if (module_zip && !(page == ui::page_load_module && browser_path == parent_folder(module_zip_path)))
        module_zip.reset();
    module_drives.clear();
    view_.place_names.clear();
    module_search.clear();
    view_.module_search.clear();
    view_.module_directory = view_.module_directory_edit = utf8_of(browser_path);
    view_.module_focus = 0;
    for (const auto& root : platform_.logical_drives()) {
        module_drives.push_back(root);
        // Only the first two characters of the root are shown, so "C:\" becomes "Drive C:".
        view_.place_names.push_back("Drive " + utf8_of(root).substr(0, 2));
    }
    view_.place_cursor = 0;

    // Focus 0 is the file list, 1 the folder list, 4 the filename field and 5 the directory field.
    // directory_focus repeats the case of 1 and has to be kept in step.
    auto restore_focus = [&] {
        view_.module_focus = focus;
        store_selection(saved);
        view_.directory_focus = focus == 1;
    };

    if (module_zip) {
        const ModuleZipBrowser::Listing listing = module_zip->browse(module_zip_folder);
        // The listing is kept with the same index as browser_files, so refresh_details can look up
        // a member's size by the file cursor.
        module_zip_files = listing.files;
        view_.module_directory = view_.module_directory_edit = utf8_of(module_zip_path) + "!/" + module_zip_folder;
        // Inside an archive the first entry is the literal text "..", whereas a disk listing
        // stores the real parent path in that place.
        browser_dirs.push_back("..");
        view_.directory_names.push_back("..");
        for (const auto& folder : listing.folders) {
            browser_dirs.push_back(path_from_utf8_text(folder));
            view_.directory_names.push_back(folder);
        }
        for (const auto& file : module_zip_files) {
            browser_files.push_back(path_from_utf8_text(file.member_name));
            view_.file_names.push_back(file.display_name);
            file_stems.push_back(file.display_name);
        }
        view_.file_cursor = view_.directory_cursor = 0;
        view_.directory_focus = browser_files.empty();
        if (restore)
            restore_focus();
        else
            view_.module_focus = browser_files.empty() ? 1 : 0;
        return;
    }

    // The parent goes in before the sorted folders, so it stays at index 0 whatever the folders
    // are called.
    browser_dirs.push_back(parent_folder(browser_path));
    view_.directory_names.push_back("..");
    view_.directory_display_names.push_back("..");
    const DirectoryEnumeration found = platform_.enumerate(browser_path);
    std::vector<std::filesystem::path> folders, files;
    if (found.open_error != 0) {
        status_ = "Cannot list song directory (Windows error " + decimal(found.open_error) + ")";
    } else {
        const std::string mask = view_.module_filename;
        for (const DirectoryEntry& entry : found.entries) {
            const std::string entry_name = utf8_of(entry.name);
            // Both are skipped because the parent entry has already been added by hand.
            if (entry_name == "." || entry_name == "..") continue;
            if (entry.directory) {
                // Folders are added whatever the mask says, so a narrow mask never blocks the way
                // down.
                folders.push_back(browser_path / entry.name);
                continue;
            }
            const std::string ext = lower_bytes(label(entry.name.extension()));
            bool listed = false;
            if (ext == ".zip") {
                // Archives ignore the mask, but they appear only on the page that can open them.
                listed = page == ui::page_load_module;
            } else if (ext == ".vl" || ext == ".s3m" || ext == ".mod" || ext == ".xm" || ext == ".mtm" ||
                       ext == ".669") {
                // On the Save Module page the field holds a target name and not a mask, so songs
                // of these types are listed without matching.
                listed = page == ui::page_save_module || mask_matches(mask, entry.name);
            }
            if (listed) files.push_back(browser_path / entry.name);
        }
        // This is a failure part way through: the entries found before it are still listed below.
        if (found.end_error != 0)
            status_ = "Cannot finish song directory listing (Windows error " + decimal(found.end_error) + ")";
    }
    // Sorting comes before the parallel lists are filled; sorting browser_files afterwards would
    // separate the paths from their names and stems.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // The lists show the names as UTF-8 (the code page's labels lose every
    // letter it lacks); the labels stay for the keys that search them.
    for (const auto& folder : folders) {
        browser_dirs.push_back(folder);
        view_.directory_names.push_back(label(folder.filename()));
        view_.directory_display_names.push_back(utf8_of(folder.filename()));
    }
    for (const auto& file : files) {
        browser_files.push_back(file);
        view_.file_names.push_back(label(file.filename()));
        view_.file_display_names.push_back(utf8_of(file.filename()));
        file_stems.push_back(label(file.stem()));
    }
    // With no files to show, the focus starts on the folder list, which always has at least the
    // parent entry.
    view_.file_cursor = view_.directory_cursor = 0;
    view_.directory_focus = files.empty();
    view_.module_focus = files.empty() ? 1 : 0;
    if (restore && (page == ui::page_load_module || page == ui::page_save_module)) {
        restore_focus();
        if (focus == 5) {
            // The cursor counts UTF-16 units, not bytes: for "C:/é" the end is 4, although the
            // UTF-8 text has 5 bytes.
            view_.module_cursor = uint32_t(utf16_from_utf8(view_.module_directory_edit).size());
            view_.module_selecting = false;
        }
    }
}

// Returns early while the selected path is unchanged, so repeated calls don't reopen the file. A
// file cursor past the end of the list counts as no selection and leaves the fields blank.
void ModuleBrowser::refresh_details() {
    const std::filesystem::path selected =
        view_.file_cursor < browser_files.size() ? browser_files[view_.file_cursor] : std::filesystem::path{};
    if (selected == metadata_path) return;
    // The path is noted before the details are fetched, so a file whose details fail is not tried
    // again until the selection changes or scan_directory clears the path.
    metadata_path = selected;
    view_.module_format.clear();
    view_.module_size.clear();
    view_.module_date.clear();
    view_.module_time.clear();
    if (selected.empty()) return;
    // An archive member has no file of its own on disk, so its size comes from the listing and no
    // date or time is shown.
    if (view_.page == ui::page_load_module && module_zip && view_.file_cursor < module_zip_files.size()) {
        view_.module_format = "ZIP module";
        view_.module_size = decimal(module_zip_files[view_.file_cursor].size) + " bytes";
        return;
    }
    const std::optional<FileDetails> details = platform_.details(selected);
    if (!details) return;
    view_.module_size = decimal(details->size) + " bytes";
    if (details->has_time) {
        char date[32];
        std::snprintf(date, sizeof date, "%04u-%02u-%02u", details->year, details->month, details->day);
        view_.module_date = date;
        view_.module_time = two(details->hour) + ":" + two(details->minute) + ":" + two(details->second);
    }
    std::vector<uint8_t> head(1084, 0);
    std::ifstream file(selected, std::ios::binary);
    if (file) {
        file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        // A file shorter than the buffer shrinks it to the bytes read, so module_format doesn't
        // mistake zero padding for content.
        head.resize(std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
    } else {
        head.clear();
    }
    view_.module_format = module_format(head);
    // The extension has the last word here and replaces whatever module_format made of the first
    // bytes.
    if (lower_extension(selected) == L".zip") view_.module_format = "ZIP archive";
}

// ---- opening ------------------------------------------------------------------

VlStereoCallback ModuleBrowser::stereo_question() {
    // The callback captures this, so it must not outlive the browser. The index counts from 0 and
    // is shown from 1.
    return [this](unsigned index, const std::array<uint8_t, 80>& header) {
        if (hooks_.stop_audio) hooks_.stop_audio(false);
        std::string name;
        // The name is at most 26 bytes, from offset 20 to 45, and ends early at a zero byte.
        for (std::size_t i = 20; i < 46 && header[i] != 0; ++i) name.push_back(char(header[i]));
        status_ = "Loading stereo sample " + decimal(uint64_t(index) + 1) + ": " + name;
        if (hooks_.title) hooks_.title();
        const std::optional<int> value =
            hooks_.prompt ? hooks_.prompt("Loading Stereo Sample", 64, 64, 192) : std::nullopt;
        // Without an answer, or without a prompt hook, there is no channel to return, so the load
        // is ended by an exception.
        if (!value) throw CoreError("Song loading cancelled");
        // Only 192 selects the right channel; any other answer, such as 64, selects the left.
        return *value == 192 ? VlStereoChannel::right : VlStereoChannel::left;
    };
}

// The source is chosen in order: a ready song, then bytes, then the file at path. A path ending in
// .zip, given alone, opens as an archive and leaves the current document as it is. Otherwise the
// new song is loaded first and the user is asked about unsaved changes afterwards, so a file that
// fails to load costs no work.
void ModuleBrowser::open_path(std::filesystem::path path, const std::vector<uint8_t>* bytes,
                             std::shared_ptr<const VlSong> song) {
    auto title = [this] {
        if (hooks_.title) hooks_.title();
    };
    auto repaint = [this] {
        if (hooks_.repaint) hooks_.repaint();
    };
    if (!bytes && !song && lower_extension(path) == L".zip") {
        try {
            std::vector<uint8_t> archive =
                read_whole(path, zip_file_limit, "Cannot read ZIP (256 MiB limit)", "Cannot read ZIP");
            auto chooser = std::make_unique<ModuleZipBrowser>();
            std::string error;
            if (!chooser->open(std::move(archive), error)) throw std::runtime_error(error);
            // module_zip is replaced only once the new archive has opened, so a failure keeps the
            // earlier one.
            module_zip = std::move(chooser);
            module_zip_path = path;
            module_zip_folder.clear();
            // The folder and page are set before scanning, because scan_directory would otherwise
            // drop the archive just stored.
            browser_path = parent_folder(path);
            view_.page = ui::page_load_module;
            scan_directory(false);
            status_ = "ZIP: Enter opens a folder or loads a track. Backspace leaves the archive.";
        } catch (const std::exception& e) {
            if (hooks_.message_box) hooks_.message_box(e.what(), "Open ZIP failed");
        }
        title();
        repaint();
        return;
    }

    const ui::Page previous = view_.page;
    const std::string shown_name = utf8_of(path.filename());
    // The page stays on the messages during the discard question too, so a save made from there
    // doesn't take its name from the Save Module field.
    view_.page = ui::page_load_messages;
    view_.load_messages = {"Loading " + shown_name, "Reading module..."};
    if (hooks_.update_now) hooks_.update_now();
    try {
        std::shared_ptr<const VlSong> loaded = song;
        if (!loaded) loaded = bytes ? load_song(*bytes, stereo_question()) : read_song(path, stereo_question());
        // This is read before discard, since saving resets the modified state. Changed before and
        // unchanged after means the user saved, and the file is read once more; if the changes
        // were dropped the state is still set and the first load stands.
        const bool had_changes = editor_ && editor_->modified;
        if (!discard()) {
            view_.page = previous;
            repaint();
            return;
        }
        // Saving may have written this very file.
        if (!song && !bytes && had_changes && !(editor_ && editor_->modified))
            loaded = read_song(path, stereo_question());
        auto fresh = std::make_unique<PatternEditor>();
        // The 216 values at offsets 1785 to 2000 carry over from the old editor; otherwise they
        // would start afresh with each opened song.
        if (editor_)
            for (uint32_t offset = 1785; offset <= 2000; ++offset) fresh->set(offset, editor_->get(offset, 8), 8);
        fresh->reveal();
        fresh->attach(loaded);
        // Audio stops before the next line destroys the old editor. The connect and reset hooks
        // come after it, so that they meet the new editor and song.
        if (hooks_.stop_audio) hooks_.stop_audio(false);
        editor_ = std::move(fresh);
        loaded_song_ = editor_->song;
        if (hooks_.connect_editor) hooks_.connect_editor();
        if (hooks_.reset_session) hooks_.reset_session();
        filename = path;
        view_.current_pattern = view_.current_row = view_.order_cursor = view_.channel = 0;
        view_.page = ui::page_load_messages;
        // The pointer itself is the mark, even if the vector is empty. save then asks for a name,
        // because path names a place beside the archive and not the file that was read.
        document_from_archive = bytes != nullptr;
        const VlSong& s = *editor_->song;
        view_.load_messages = {"Loaded " + shown_name, s.title,
                               decimal(s.patterns.size()) + " patterns, " + decimal(s.samples.size()) +
                                   " samples, " + decimal(s.instruments.size()) + " instruments",
                               "Done.  F2: edit   F5: play   F9: load"};
        editor_->visible_rows = 32;
        status_ = "Song loaded. Ctrl+S saves as VL; F10 opens Save.";
        title();
        repaint();
    } catch (const std::exception& e) {
        view_.page = previous;
        if (hooks_.message_box) hooks_.message_box(e.what(), "Open failed");
        repaint();
    }
}

// ---- background import ----------------------------------------------------------

void ModuleBrowser::start_async_module(const std::filesystem::path& path, const std::string& member) {
    // Only one import runs at a time; a second request changes neither the running job nor its
    // stored path and member.
    if (async_module) {
        status_ = "Module import in progress. Esc cancels.";
        return;
    }
    async_module_path = path;
    async_module_member = member;
    // Remembers which song was open at the start. import_poll cancels the job if the editor holds
    // another one by then.
    async_module_document = editor_ ? editor_->song : std::shared_ptr<VlSong>{};
    async_module = std::make_unique<AsyncModuleOpen>(path, member, hooks_.import_job);
    // Without a timer the job is dropped at once, and the caller gets an exception instead of an
    // import left running.
    if (!hooks_.set_import_timer || !hooks_.set_import_timer()) {
        async_module.reset();
        throw CoreError("Cannot start import timer");
    }
    status_ = "Importing module in background. Esc cancels.";
    if (hooks_.catalog_status) hooks_.catalog_status("Importing... Esc cancels");
    if (hooks_.title) hooks_.title();
    if (hooks_.repaint) hooks_.repaint();
}

// Does nothing without a job, so it can be called at any time, also from the destructor.
void ModuleBrowser::free_import() {
    if (!async_module) return;
    async_module.reset();  // cancels, wakes and joins
    if (hooks_.kill_import_timer) hooks_.kill_import_timer();
}

// Each call handles at most one stage: it puts a pending stereo question to the user or takes over
// a finished result. If neither is ready it returns and leaves the job running. Nothing happens
// while a dialog is open.
void ModuleBrowser::import_poll() {
    if (!async_module) return;
    if (hooks_.dialog_open && hooks_.dialog_open()) return;
    AsyncModuleOpen& job = *async_module;
    const std::shared_ptr<VlSong> reference = async_module_document.lock();
    if (!reference || !editor_ || reference != editor_->song) {
        {
            // The flag is set under the mutex, and the lock ends before notify_all so that a woken
            // thread can take the mutex straight away.
            std::lock_guard lock(job.mutex);
            job.cancelled = true;
        }
        job.wake.notify_all();
    }

    // The request is copied out under the lock and the prompt runs without it, so the mutex isn't
    // held while the user decides. prompt_shown keeps the same request from being asked twice.
    std::optional<AsyncModuleOpen::StereoRequest> question;
    {
        std::lock_guard lock(job.mutex);
        if (!job.cancelled && job.request && !job.prompt_shown) {
            question = *job.request;
            job.prompt_shown = true;
        }
    }
    if (question) {
        status_ = "Choose stereo channel for sample " + decimal(uint64_t(question->sample) + 1);
        if (hooks_.title) hooks_.title();
        const std::optional<int> value =
            hooks_.prompt ? hooks_.prompt("Loading Stereo Sample", 64, 64, 192) : std::nullopt;
        {
            std::lock_guard lock(job.mutex);
            if (value)
                job.answer = *value == 192 ? VlStereoChannel::right : VlStereoChannel::left;
            else
                job.cancelled = true;
        }
        job.wake.notify_all();
        return;
    }

    AsyncModuleOpen::Result result;
    {
        std::lock_guard lock(job.mutex);
        if (!job.result) return;
        // Cancelling wins even if the job had already finished: the song and archive are dropped,
        // and the message sends the result down the first branch below.
        if (job.cancelled) {
            job.result->song.reset();
            job.result->zip.reset();
            job.result->message = "Cancelled";
        }
        // The result is moved out before free_import, which destroys the job that `job` refers to.
        result = std::move(*job.result);
        job.result.reset();
    }
    // The import ends before the result is used, because open_path may show prompts and should not
    // find a job still active.
    free_import();

    if (!result.message.empty()) {
        status_ = "Import: " + result.message;
        if (hooks_.catalog_status) hooks_.catalog_status(status_);
    } else if (result.zip) {
        module_zip = std::move(result.zip);
        module_zip_path = async_module_path;
        module_zip_folder.clear();
        browser_path = parent_folder(async_module_path);
        view_.page = ui::page_load_module;
        scan_directory(false);
        status_ = "ZIP: choose a track and press Enter. Backspace leaves the archive.";
    } else if (result.song) {
        if (!async_module_member.empty()) {
            // The empty vector is never read, as the song is already loaded; its non-null address
            // makes open_path mark the document as coming from an archive. Member "mods/a.xm" of
            // "C:/x/p.zip" gets the name "C:/x/a.xm".
            const std::vector<uint8_t> none;
            const std::filesystem::path member = path_from_utf8_text(async_module_member).filename();
            open_path(parent_folder(async_module_path) / member, &none, result.song);
        } else {
            open_path(async_module_path, nullptr, result.song);
        }
    }
    if (hooks_.title) hooks_.title();
    if (hooks_.repaint) hooks_.repaint();
}

bool ModuleBrowser::import_escape() {
    // False means the key was not used here and the caller may act on it; true means it was taken
    // as a cancel.
    if (!async_module || (hooks_.dialog_open && hooks_.dialog_open())) return false;
    {
        std::lock_guard lock(async_module->mutex);
        // This only requests the end. The job stays until import_poll collects its result and
        // reports "Cancelled".
        async_module->cancelled = true;
    }
    async_module->wake.notify_all();
    status_ = "Cancelling module import...";
    if (hooks_.catalog_status) hooks_.catalog_status(status_);
    if (hooks_.title) hooks_.title();
    return true;
}

// ---- document commands ------------------------------------------------------------

void ModuleBrowser::new_document() {
    std::array<uint8_t, 4> flags = new_song_options;
    const bool accepted = hooks_.new_song && hooks_.new_song(flags);
    // The flags are kept even when the dialog is declined, so it reopens with the user's last
    // choices.
    new_song_options = flags;
    if (!accepted) return;
    if (hooks_.stop_audio) hooks_.stop_audio(false);
    editor_->new_song({flags[0] != 0, flags[1] != 0, flags[2] != 0, flags[3] != 0});
    loaded_song_ = editor_->song;
    if (hooks_.reset_session) hooks_.reset_session();
    // With neither the first nor the last flag set, the document keeps its file name and archive
    // mark, and a later save goes where it would have gone before.
    if (flags[0] || flags[3]) {
        filename.clear();
        document_from_archive = false;
        view_.play_seconds = 0;
    }
    view_.channel_level.fill(0);
    view_.active_voices = 0;
    status_ = "New song.";
    // The range test depends on the menu pages being consecutive values of ui::Page.
    if (view_.page >= ui::page_main_menu && view_.page <= ui::page_instrument_menu && hooks_.menu_return_page)
        view_.page = hooks_.menu_return_page();
}

// Takes one of three roads to a name: the Save Module field, the dialog, or the current name
// directly. Returns true only after the file is written, which discard relies on before it lets a
// document go.
bool ModuleBrowser::save(bool ask) {
    std::filesystem::path name = filename;
    if (document_from_archive) ask = true;
    enum class Road { field, dialog, direct } road;
    const std::string ext = utf8_of(name.extension());
    // A song opened from another format is saved under a new name and never without asking:
    // "song.xm" suggests "song.vl" in the dialog. Mixed case such as ".Vl" is treated as another
    // format too.
    if (!name.empty() && ext != ".vl" && ext != ".VL") {
        name.replace_extension(".vl");
        road = view_.page == ui::page_save_module ? Road::field : Road::dialog;
    } else if (view_.page == ui::page_save_module) {
        road = Road::field;
    } else if (ask || name.empty()) {
        road = Road::dialog;
        if (name.empty()) name = "untitled.vl";
    } else {
        road = Road::direct;
    }

    if (road == Road::field) {
        const std::string& text = view_.module_filename;
        // The field may still hold the list's mask, which can't serve as a file name.
        if (text.empty() || text.find_first_of("*?") != std::string::npos) {
            module_focus(4);
            status_ = "Enter a filename below, then press Enter.";
            if (hooks_.title) hooks_.title();
            return false;
        }
        name = path_from_utf8_text(text);
        // A name without a full root is taken relative to the listed folder. With "C:\music"
        // listed, "a" becomes "C:\music\a" and "\b\a" becomes "C:\b\a".
        if (!(name.has_root_directory() && (name.has_root_name() || !browser_path.has_root_name())))
            name = browser_path / name;
        // The last extension is replaced, not extended, so "tune.xm" becomes "tune.vl". This comes
        // before the overwrite test, which must look at the final name.
        name.replace_extension(".vl");
        std::error_code ec;
        // symlink_status doesn't follow links, so a link whose target is gone still counts as
        // existing and is asked about.
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            if (!hooks_.prompt || !hooks_.prompt("Overwrite file?", 0, 0, 1)) return false;
        }
    } else if (road == Road::dialog) {
        const std::wstring start = utf16_from_utf8(utf8_of(name));
        if (start.size() > 32767) {
            status_ = "File name is too long";
            return false;
        }
        const std::optional<std::filesystem::path> chosen =
            hooks_.save_dialog ? hooks_.save_dialog(start) : std::nullopt;
        if (!chosen) return false;
        name = *chosen;
    }

    editor_->flush();
    save_vl_file(name, *editor_->song);
    // The name, archive mark and saved state change only after save_vl_file has returned; if it
    // throws, the document still counts as unsaved.
    filename = name;
    document_from_archive = false;
    editor_->mark_saved();
    // The Save Module page lists its folder: the new file belongs in that list
    // now, with the focus and the field as they were.
    if (view_.page == ui::page_save_module) scan_directory(true);
    status_ = "VL saved.";
    if (hooks_.title) hooks_.title();
    return true;
}

void ModuleBrowser::open_song_command() {
    if (!hooks_.open_dialog) return;
    if (const std::optional<std::filesystem::path> chosen = hooks_.open_dialog(opening_folder(0)))
        open_path(*chosen, nullptr, nullptr);
}

// Kind 0 is used for songs and kind 2 for instruments. Without the hook, kinds other than 2 fall
// back to the module folder.
std::filesystem::path ModuleBrowser::opening_folder(unsigned kind) const {
    if (hooks_.remembered_directory) return hooks_.remembered_directory(kind);
    return kind == 2 ? instrument_directory : browser_path;
}

// Returns true when the current document may be replaced. Answer 2 drops the changes, 1 saves
// them, and anything else keeps the document, as does a missing hook. A save the user backs out of
// also gives false.
bool ModuleBrowser::discard() {
    if (!editor_ || !editor_->modified) return true;
    const int answer = hooks_.save_changes ? hooks_.save_changes() : 0;
    if (answer == 2) return true;
    if (answer == 1) return save(false);
    return false;
}

}  // namespace vl
