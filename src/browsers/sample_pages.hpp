#pragma once
// The Load Sample (20) and Sample Library (21) pages: the folder listing
// mirrored into the page's lists, the detail panel editing the selected
// entry's header through a preview song, auditioning and loading samples,
// saving edited headers when the entry is left, deleting and sorting, the
// sample places and the page's keys and clicks.
//
// It works on the module browser's shared lists (`browser_path`,
// `browser_files`, `browser_dirs`, the open sample library) and on the
// shell's view, editor and status line; what only the window can do comes
// through `Hooks`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browsers/module_browser.hpp"
#include "browsers/sample_directory.hpp"
#include "browsers/sample_fields.hpp"
#include "browsers/sample_places.hpp"
#include "browsers/sample_preview.hpp"
#include "song/sample_file.hpp"

namespace vl {

// A copy of the listing that sort and delete work on.
struct SampleBrowser {
    std::vector<SampleCache::Entry> entries;
    uint32_t selection = 0;
    uint32_t library_open = 0;
    uint32_t scan_done = 0;
    uint32_t previewed = 0xFFFF;
};

// The semitone of a note key's scan code (Z row, then the Q row), or -1.
int sample_note_index(unsigned scan);

class SamplePages {
public:
    using Row = std::array<uint8_t, 96>;

    struct Hooks {
        // The sample-name dialog over the 26 name bytes; whether accepted.
        std::function<bool(std::array<uint8_t, 26>& name)> name_dialog;
        // Audition and its release.
        std::function<void(const VlSample& sample, unsigned note)> play;
        std::function<void()> release;
        // The save dialog of an export in `folder`, preset to `name`; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::wstring& name, const std::wstring& extension,
                                                           const std::filesystem::path& folder)>
            export_dialog;
        // The folder picker; empty when cancelled.
        std::function<std::filesystem::path(const std::string& title)> choose_folder;
        // The places menu at the pointer; the chosen id, 0 for none.
        std::function<unsigned(const PlacesMenu& menu)> places_menu;
        // The online sample source (the Freesound dialog): the downloaded file,
        // empty when cancelled, and whether it is a sample-pack ZIP. Empty: the
        // [Online] button does nothing, as the other buttons without their hook.
        std::function<std::pair<std::filesystem::path, bool>()> online;
        // Where a downloaded pack is kept: the save dialog preset to `name`; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::wstring& name)> save_pack_dialog;
        // sample-places.json; empty: places are not kept in a file.
        std::function<std::filesystem::path()> places_file;
        // A DOS name (code page 437) as a file name; empty: ASCII only.
        std::function<std::filesystem::path(const std::string& dos)> dos_path;
    };

    SamplePages(ModuleBrowser& browser, Hooks hooks, bool persist_allowed = true);
    ~SamplePages();

    // ---- listing and panel ----
    // The sample pages' part of the browser's folder listing.
    void list(bool restore);
    void rebuild_lists();
    void refresh();
    void store_changes();
    Row current_record() const;
    SampleBrowser state() const;
    void apply(SampleBrowser& snapshot);
    // One idle step of the folder scan; true when the page changed. The
    // shell calls it only when its own conditions (active window, no dialog,
    // no drag) allow; `key_held` pauses the scan.
    bool idle_step(bool key_held);
    // True while the idle step has work and no bar is being set.
    bool idle_wanted() const;

    // ---- panel fields ----
    bool field_key(unsigned packet, unsigned ch);
    void thumb_focus(int id);
    // A click on a number field at a page cell; `increment` for the right button.
    bool number_mouse(int column, int row, bool increment);
    // A press or drag on a bar at a canvas pixel.
    bool thumb_mouse(int x, int y, bool drag);
    void end_drag();

    // ---- loading ----
    std::optional<VlSample> fetch(unsigned slot, Row& record, bool explicit_row);
    void audition(unsigned note);
    // Both act on the sample list's current slot, the one the pages show.
    void load();
    void export_sample(SampleFile::Format format);

    // ---- change check, delete, sort ----
    bool check_changes();
    // An edited header of a sample file waits in the panel: on these pages
    // or left on them. The change check's comparison of the panel's header
    // with its entry as listed, read only from what these pages keep of their
    // own edit, never from the lists and cursor other pages list into.
    bool edit_pending() const;
    // Before the program ends: an edit waiting in the panel is asked about as
    // the change check does, on the sample page that shows it (the one these
    // pages showed last when the user is elsewhere); false when the user
    // stays there with it or the save failed.
    bool check_before_exit();
    // Ctrl+E on any page: on the sample pages the change check first (an
    // answer that stays ends it here, false); then the sample and instrument
    // folder caches are dropped and the browser pages list their folder again.
    bool refresh_folders();
    void delete_selected();
    void sort();

    // ---- Enter, keys, mouse ----
    void enter();
    bool key(unsigned packet, unsigned ch);
    // The pages' arm of the shared list navigation.
    void navigate(int step);
    bool mouse_down(int column, int row, int x, int y);
    bool right_down(int column, int row);
    bool double_click(int column, int row, int x, int y);
    bool drag(int x, int y);
    // A click on an item of the lists the adaptive layout draws at full length.
    void list_click(bool drives, uint32_t item);
    // The wheel over the drive list (`drives`) or the file list.
    void wheel(bool drives, int rows);
    // Ctrl+F3 and the Sample Menu row: the Sample Library page; with
    // `page` the Load Sample page (the sample list's Enter), over the
    // remembered samples folder. An edit left on these pages is first shown
    // on `page` and asked about there; an answer that stays ends it there.
    void library_command(ui::Page page = ui::page_sample_library);
    // The window lost the focus: a held note key counts as released.
    void focus_lost() { held_key = 0; }
    // A key or button pressed anywhere: a save's message has been seen, and
    // the next panel refresh may put the page's hint in its place.
    void input_arrived() { saved_note_ = false; }

    // ---- places ----
    void places_observe();
    void places_save();
    void go(const std::filesystem::path& folder);
    void navigation_click(int column);
    // [Online]: a downloaded pack is saved where the user says, a sound is
    // listed and loaded into the current slot.
    void online_download();
    void places_menu_choice(unsigned id);

    // ---- state ----
    // The folder's listing, with the comparison copy of the selected entry.
    SampleDirectory::Result directory;
    std::shared_ptr<VlSong> preview_song;  // one sample: the panel's header
    struct {
        uint32_t index = 0;
        bool valid = false;
    } wave_slot;
    std::shared_ptr<VlSample> wave_data;
    SamplePreview preview;
    SampleBrowserThumb thumb;
    int digit_cursor = 0;
    unsigned held_key = 0;
    std::filesystem::path drive_current;
    std::map<std::filesystem::path, std::filesystem::path> drive_directories;
    SamplePlaces places;
    bool persist_allowed = true;

    Hooks& hooks() { return hooks_; }

private:
    bool prompt_yes(const std::string& text);
    SampleImport::Channel ask_channel();
    // Where an edited entry is saved; CoreError for a name that is no file of the folder.
    std::filesystem::path save_target(const Row& current, const Row& saved, const std::filesystem::path& old_path) const;
    bool write(const Row& current, const std::filesystem::path& target, const VlSample& sample);
    void persist_snapshot(const SampleBrowser& snapshot);
    bool drive_key(unsigned packet);
    void step_entry(int step);
    void keep_drive_top();
    void keep_file_top();
    void list_drives();
    // The entry whose panel edit was left on these pages, shown again on
    // `page` and checked; true when the pages may list another folder.
    // `asked` is set to the entry asked about when the question was asked
    // and answered so that the pages may go on.
    bool check_left_edit(ui::Page page, std::optional<uint32_t>* asked = nullptr);
    // An edit waiting in the panel is about to be asked about: the file
    // list gets the focus, where the edited row shows the edit.
    void show_edit();
    // The list's texts of entry `i` from the listing. A DOS name typed over
    // the listed one shows in place of the long name: it is the file's name
    // once saved.
    void show_entry(uint32_t i);
    void mirror_thumb();
    bool selection_valid() const;
    int focused_id() const;

    ModuleBrowser& browser_;
    ui::State& view_;
    std::unique_ptr<PatternEditor>& editor_;
    std::string& status_;
    Hooks hooks_;
    // The sample page listed last: where an edit left on the pages is shown.
    ui::Page shown_page_ = ui::page_load_sample;
    // The listing is a sample library's, whose entries are never saved as files.
    bool library_listed_ = false;
    // A save by the change check wrote its message in the status line: panel
    // refreshes leave it there (the move the check allowed, the folder's
    // listing going on in the background) until the user's next key or click.
    bool saved_note_ = false;
};

}  // namespace vl
