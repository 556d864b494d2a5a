#pragma once
// The shell's module browser: the one `ModuleBrowser` of the program, filled
// with the shell's own services (its modal dialogs, caption, repaint, the
// import poll's timer, the clipboard, playback and the editor's connection),
// and the input roads' view of it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/keyboard_road.hpp"
#include "browsers/module_browser.hpp"
#include "ui/editor_dialog.hpp"

namespace vl {

// The timer of the background import's poll.
inline constexpr uintptr_t import_poll_timer = 0xD302;

struct ShellDocumentParts {
    void* window = nullptr;
    ui::State& view;
    std::unique_ptr<PatternEditor>& editor;
    std::shared_ptr<VlSong>& loaded_song;
    std::string& status;
    // The folders the browser starts in and remembers: 0 songs, 1 samples, 2 instruments.
    std::filesystem::path* folders[3] = {};
    // Runs `dialog` modally over the page; whether it was accepted.
    std::function<bool(EditorDialog& dialog)> run_dialog = {};
    std::function<bool()> dialog_open = {};
    std::function<void()> title = {};
    std::function<void(bool fade)> stop_audio = {};
    std::function<void()> connect_editor = {};
    std::function<std::string(const std::filesystem::path&)> label = {};
};

std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts parts);

// The roads' entries into the browser (pages 9, 10 and 27; Ctrl+O's open
// dialog owned by `window`).
RoadBrowser browser_road(ModuleBrowser& browser, void* window);

}  // namespace vl
