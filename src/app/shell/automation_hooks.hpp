#pragma once
// The shell's side of the automation hooks: the switch read from the desktop
// settings, playback stopped before a composition changes the document, and
// the shell brought in line with the document after one succeeded. Portable:
// the parts are references to the shell's own state, so tests give their own.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/config/config_desktop.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"
#include "util/json.hpp"

namespace vl {

struct AutomationShellParts {
    std::unique_ptr<PatternEditor>& editor;
    std::shared_ptr<VlSong>& loaded_song;
    // The document's file name and whether it came out of a ZIP archive (the
    // module browser's, which the caption follows).
    std::filesystem::path& filename;
    bool& document_from_archive;
    ui::State& view;
    ui::Canvas& canvas;
    const DesktopSettings& desktop_settings;
    void*& window;
    // Stops playback (false: at once, without the fade-out).
    std::function<void(bool fade)> stop_audio;
    // Binds the editor's document to the window again.
    std::function<void(void* window)> connect_editor;
};

class AutomationShellHooks {
public:
    explicit AutomationShellHooks(AutomationShellParts parts) : parts_(std::move(parts)) {}

    bool automation_enabled() const { return parts_.desktop_settings.automation_enabled; }
    // Whatever the method: playback stops at once.
    void before_composition(const std::string& method);
    // After a successful composition: the shell takes the editor's song and
    // drops the sample page's cached waveform; "song.new" also forgets the
    // file name and the list cursors, "song.save" takes the destination as
    // the file name and marks the document saved. Neither title nor paint:
    // the window does both after the pump that ran the request.
    void after_composition(const std::string& method, const automation::json::Value& result);

private:
    AutomationShellParts parts_;
};

}  // namespace vl
