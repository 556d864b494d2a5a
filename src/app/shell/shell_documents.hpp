#pragma once
// The shell's module browser: the one `ModuleBrowser` of the program, filled
// with the shell's own services (its modal dialogs, caption, repaint, the
// import poll's timer, the clipboard, playback and the editor's connection),
// and the input roads' view of it. What the hooks decide is here; the window
// system's part of them is `DocumentWindow`, which the Windows build fills.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/config/config_folders.hpp"
#include "app/input/input_roads.hpp"
#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "browsers/module_browser.hpp"
#include "ui/dialogs/editor_dialog.hpp"

namespace vl {

// The timer of the background import's poll, and how often it polls.
inline constexpr uintptr_t import_poll_timer = 0xD302;
inline constexpr unsigned import_poll_milliseconds = 30;

// The browsers' remembered folders: what the shell keeps in VLDESKTOP.CFG and
// what resolves them (the program folder, the preferences' song folder).
struct BrowserFolderMemory {
    ConfigurationFolders folders;
    const Preferences* preferences = nullptr;
    DesktopSettings* settings = nullptr;
    std::string* status = nullptr;  // where a failed write of the settings is reported
    // The shell's folder globals (0 songs, 1 samples, 2 instruments), kept in
    // step with what the browsers last listed.
    std::array<std::filesystem::path*, 3> current{};
};

// Fills the browser's `remember_directory` and `remembered_directory` hooks:
// a listed folder is stored relative to the program folder when it lies below
// it and written to VLDESKTOP.CFG when the stored text changes; a browser
// opens the remembered folder while it exists, else its fallbacks.
void attach_folder_memory(ModuleBrowser::Hooks& hooks, BrowserFolderMemory memory);

struct ShellDocumentParts {
    void* window = nullptr;
    ui::State& view;
    std::unique_ptr<PatternEditor>& editor;
    std::shared_ptr<VlSong>& loaded_song;
    std::string& status;
    // The folders the browser starts in and remembers.
    BrowserFolderMemory folder_memory = {};
    // Runs `dialog` modally over the page; whether it was accepted.
    std::function<bool(EditorDialog& dialog)> run_dialog = {};
    std::function<bool()> dialog_open = {};
    std::function<void()> title = {};
    std::function<void(bool fade)> stop_audio = {};
    std::function<void()> connect_editor = {};
    // Reset whenever a song is made new or opened: automation then sees another document.
    automation::DocumentSession* session = nullptr;
    // The automation dispatcher, once built: pointed at the editor that now
    // holds the document whenever the session is reset.
    std::unique_ptr<automation::IpcDispatcher>* dispatcher = nullptr;
    std::function<std::string(const std::filesystem::path&)> label = {};
    // The page the in-screen menus return to.
    std::function<ui::Page()> menu_return_page = {};
    // Opens page 28; leaving it shows the page given (page 9 from its button).
    std::function<void(ui::Page return_page)> open_catalog = {};
};

// What only the window system does for the module browser: message boxes,
// painting, the import poll's timer, the system's open and save dialogs and
// the clipboard.
struct DocumentWindow {
    std::function<void(const std::string& text, const std::string& caption)> message_box = {};
    std::function<void()> repaint = {};
    std::function<void()> update_now = {};  // repaint at once
    std::function<bool(uintptr_t timer, unsigned milliseconds)> set_timer = {};
    std::function<void(uintptr_t timer)> kill_timer = {};
    std::function<std::optional<std::filesystem::path>(const std::wstring& name)> save_dialog = {};
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> open_dialog = {};
    std::function<std::wstring()> clipboard_text = {};
};

// The shell's module browser: its hooks over the shell's parts and `window`.
std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts parts, DocumentWindow window);
// The same over the real window `parts.window` (Windows only).
std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts parts);

// The browser's `reset_session` after a new or opened song: automation sees
// another document, and the dispatcher (when there is one) reads the editor
// `editor` holds by then, not the one it was built over.
std::function<void()> automation_reset_hook(automation::DocumentSession& session,
                                            std::unique_ptr<automation::IpcDispatcher>* dispatcher,
                                            std::unique_ptr<PatternEditor>& editor);

// The roads' entries into the browser (pages 9, 10 and 27, Ctrl+O).
RoadBrowser browser_road(ModuleBrowser& browser);
// The roads' entries into the sample pages (20 and 21).
RoadSamplePages sample_road(SamplePages& pages);

// The sample pages' share of the message loop's idle turn, taken while the
// window is active and no dialog is open: one step of the folder scan, unless
// there is none to take or a bar of the sample list is being dragged. `held`
// (a key held down) pauses the scan. A step that fails puts its message in
// `status` and counts as a change: the loop reads the queue again.
enum class SampleIdle { none, unchanged, changed };
SampleIdle sample_idle_turn(SamplePages& pages, const ui::State& view, std::string& status, bool held);

}  // namespace vl
