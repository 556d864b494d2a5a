/*
 * Binds the module browser and the sample pages to the rest of the shell through tables of
 * callbacks. Hooks built here let the browser call out to dialogs, timers, playback and
 * automation, while the two road tables run the other way and let the input code call into the
 * browser and the sample pages. Many closures hold references or pointers to shell objects instead
 * of copies, so those objects must outlive the browser and the tables. They also see later
 * changes, such as a replaced editor.
 */
#include <algorithm>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/shell/shell_documents.hpp"
#include "browsers/sample_pages.hpp"

namespace vl {

// Both closures take their own copy of `memory`, but its pointers lead to the same settings,
// status text and folder globals, so a folder stored through one hook is visible through the
// other.
void attach_folder_memory(ModuleBrowser::Hooks& hooks, BrowserFolderMemory memory) {
    hooks.remember_directory = [memory](unsigned kind, const std::filesystem::path& folder) {
        // `kind` indexes the three entries of `current`, so 3 and above must leave before the
        // array is touched.
        if (kind >= 3) return;
        // This comes before the settings check, so a shell without settings still keeps the folder
        // for the running session.
        if (memory.current[kind]) *memory.current[kind] = folder;
        if (!memory.settings) return;
        const RememberResult result = remember_directory(memory.folders, *memory.settings, kind, folder);
        // The folder stays remembered in memory even when the file could not be written.
        if (result.status && memory.status) *memory.status = *result.status;
    };
    hooks.remembered_directory = [memory](unsigned kind) -> std::filesystem::path {
        if (kind >= 3) return {};
        // Resolving a stored folder needs both the settings and the preferences. Without either
        // one, the shell's current folder for this kind is used, or an empty path when no global
        // was supplied.
        if (memory.settings && memory.preferences)
            return remembered_directory(memory.folders, *memory.preferences, *memory.settings, kind);
        return memory.current[kind] ? *memory.current[kind] : std::filesystem::path{};
    };
}

std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts p, DocumentWindow window) {
    ModuleBrowser::Hooks h;
    // `p` is a by-value parameter, but its `editor` member is itself a reference, so this binds to
    // the shell's own unique_ptr and stays valid after the function returns. The dialog closures
    // dereference it at call time, so an editor must exist by then.
    std::unique_ptr<PatternEditor>& editor = p.editor;
    // Copied out of `p`, which is gone once this function returns; each dialog closure then keeps
    // its own copy.
    const auto run = p.run_dialog;
    h.prompt = [&editor, run](const std::string& title, int value, int minimum,
                              int maximum) -> std::optional<int> {
        EditorDialog dialog(*editor, title, uint32_t(value), uint32_t(minimum), uint32_t(maximum));
        if (!run(dialog)) return std::nullopt;
        return int(dialog.value);
    };
    h.save_changes = [&editor, run] {
        EditorDialog dialog(EditorDialog::SaveChanges{}, *editor);
        // A declined dialog gives 0, whatever value it held.
        return run(dialog) ? int(dialog.value) : 0;
    };
    h.new_song = [&editor, run](std::array<uint8_t, 4>& flags) {
        EditorDialog dialog(EditorDialog::NewSong{flags[0], flags[1], flags[2], flags[3]}, *editor);
        const bool accepted = run(dialog);
        // The rows as the user left them, also when cancelled: the next New Song starts from them.
        std::copy_n(dialog.clear, flags.size(), flags.begin());
        return accepted;
    };
    h.save_dialog = std::move(window.save_dialog);
    h.open_dialog = std::move(window.open_dialog);
    h.message_box = std::move(window.message_box);
    h.dialog_open = p.dialog_open;
    h.title = p.title;
    h.repaint = std::move(window.repaint);
    h.update_now = std::move(window.update_now);
    // Without a timer callback the hook returns false, the same answer as a timer that could not
    // be started.
    h.set_import_timer = [set = std::move(window.set_timer)] {
        return set && set(import_poll_timer, import_poll_milliseconds);
    };
    h.kill_import_timer = [kill = std::move(window.kill_timer)] {
        if (kill) kill(import_poll_timer);
    };
    h.clipboard_text = std::move(window.clipboard_text);
    h.import_job = module_import_job();
    h.stop_audio = p.stop_audio;
    h.connect_editor = p.connect_editor;
    // Only here, not in connect_editor: a new song made through automation
    // connects the editor too, and a second reset would forget the request id
    // just remembered for it.
    if (p.session) h.reset_session = automation_reset_hook(*p.session, p.dispatcher, p.editor);
    // The import of a catalog download reports on the catalog page's own
    // status box too; the status line has the browser's own message.
    h.catalog_status = [&view = p.view](const std::string& text) { view.catalog.status = text; };
    // The return page is fixed here: a catalog opened from the browser leads back to the load
    // page.
    h.open_catalog = [open = p.open_catalog] {
        if (open) open(ui::page_load_module);
    };
    // The browser gets a callable hook in either case; with none supplied, menus return to the
    // pattern page.
    h.menu_return_page = p.menu_return_page ? p.menu_return_page : [] { return ui::page_pattern; };
    h.label = p.label;
    attach_folder_memory(h, p.folder_memory);
    // `h` is moved away here, so each hook must be set above this line.
    return std::make_unique<ModuleBrowser>(p.view, p.editor, p.loaded_song, p.status, std::move(h));
}

// The closures share one reference to `b` and keep no state of their own, so the table must not be
// used after the browser is destroyed.
RoadBrowser browser_road(ModuleBrowser& b) {
    RoadBrowser r;
    r.key_down = [&b](uint32_t vk, bool shift, bool ctrl, bool alt, bool repeat) {
        return b.key_down(vk, shift, ctrl, alt, repeat);
    };
    r.character = [&b](uint32_t ch, bool ctrl, bool alt) { return b.character(ch, ctrl, alt); };
    r.list_key = [&b](uint32_t vk) { return b.list_key(vk); };
    r.load_messages_key = [&b](uint32_t vk) { return b.load_messages_key(vk); };
    r.mouse_down = [&b](int col, int row, bool shift) { return b.mouse_down(col, row, shift); };
    r.mouse_drag = [&b](int col, int row) { return b.mouse_drag(col, row); };
    r.mouse_up = [&b] { b.mouse_up(); };
    r.double_click = [&b](int col, int row) { return b.double_click(col, row); };
    r.focus = [&b](uint32_t focus) { b.module_focus(focus); };
    r.wheel = [&b](int rows) { b.navigate(rows); };
    r.open_song = [&b] { b.open_song_command(); };
    r.rescan = [&b] { b.scan_directory(true); };
    r.import_escape = [&b] { return b.import_escape(); };
    r.instrument_key = [&b](uint32_t vk, bool shift, bool ctrl, bool alt) {
        return b.instrument_browser_key(vk, shift, ctrl, alt);
    };
    r.instrument_import = [&b](bool library) { b.instrument_import(library); };
    r.instrument_click = [&b](int col, int row, bool twice) { b.instrument_browser_click(col, row, twice); };
    r.instrument_pick = [&b](bool drives, std::size_t item, bool twice) { b.instrument_browser_pick(drives, item, twice); };
    r.instrument_wheel = [&b](int rows, bool drives) { b.instrument_browser_wheel(rows, drives); };
    return r;
}

// Mostly plain forwarding to `p`, which must outlive the table. The exception is the mouse press,
// whose result is widened from yes or no to three codes.
RoadSamplePages sample_road(SamplePages& p) {
    RoadSamplePages r;
    r.key = [&p](uint32_t packet, uint32_t ch) { return p.key(packet, ch); };
    r.sort = [&p] { p.sort(); };
    r.mouse_down = [&p](int col, int row, int px, int py) {
        // 0 means the page did not take the press, 2 that it left a scroll thumb being dragged, 1
        // any other handled press. `thumb.dragging` must be read after `mouse_down`, since the
        // press itself may start the drag; a negative value means no thumb is held.
        if (!p.mouse_down(col, row, px, py)) return 0;
        return p.thumb.dragging >= 0 ? 2 : 1;
    };
    r.right_down = [&p](int col, int row) { return p.right_down(col, row); };
    r.double_click = [&p](int col, int row, int px, int py) { return p.double_click(col, row, px, py); };
    r.drag = [&p](int px, int py) { return p.drag(px, py); };
    r.mouse_up = [&p] { p.end_drag(); };
    r.wheel = [&p](bool drives, int rows) { p.wheel(drives, rows); };
    r.list_click = [&p](bool drives, uint32_t item) { p.list_click(drives, item); };
    r.input = [&p] { p.input_arrived(); };
    return r;
}

SampleIdle sample_idle_turn(SamplePages& pages, const ui::State& view, std::string& status, bool held) {
    // Both tests come before `idle_step`, so while a bar is dragged or no work is wanted the scan
    // does not advance and `status` keeps its text.
    if (!pages.idle_wanted() || view.sample_controls.dragged >= 0) return SampleIdle::none;
    try {
        // The result of the step only selects between the two answers; `none` is kept for turns in
        // which no step was taken.
        return pages.idle_step(held) ? SampleIdle::changed : SampleIdle::unchanged;
    } catch (const std::exception& e) {
        // Caught here so that a failing step does not unwind into the message loop. Only
        // exceptions derived from std::exception are turned into a status text.
        status = e.what();
        return SampleIdle::changed;
    }
}

// `dispatcher` points at the owning unique_ptr, not at the dispatcher, because the hook can be
// made before the dispatcher is built. Both levels are therefore tested on each call, and a
// dispatcher created later is picked up without rebuilding the hook.
std::function<void()> automation_reset_hook(automation::DocumentSession& session,
                                            std::unique_ptr<automation::IpcDispatcher>* dispatcher,
                                            std::unique_ptr<PatternEditor>& editor) {
    return [&session, dispatcher, &editor] {
        session.reset();
        // Passes on the editor held at this moment. With no dispatcher or no editor, the session
        // has still been reset.
        if (dispatcher && *dispatcher && editor) (*dispatcher)->set_editor(*editor);
    };
}

}  // namespace vl
