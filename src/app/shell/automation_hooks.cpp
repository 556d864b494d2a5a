/*
 * Keeps the shell in step with a document changed through automation: playback stops before the
 * change, and afterwards the song pointer, cached waveform and file name are brought up to date.
 */
#include "app/shell/automation_hooks.hpp"

#include "app/config/config_text.hpp"

namespace vl {

void AutomationShellHooks::before_composition(const std::string&) {
    if (parts_.stop_audio) parts_.stop_audio(false);
}

void AutomationShellHooks::after_composition(const std::string& method, const automation::json::Value& result) {
    using automation::json::Value;
    // Taken anew each time, since the composition may have put another song into the editor.
    parts_.loaded_song = parts_.editor ? parts_.editor->song : nullptr;
    parts_.canvas.summary_key = {};
    parts_.canvas.summary_cache.reset();
    if (method == "song.new") {
        parts_.filename.clear();
        parts_.document_from_archive = false;
        parts_.view.sample = 0;
        parts_.view.instrument = 0;
        parts_.view.play_seconds = 0;
        parts_.view.channel_level.fill(0);
        if (parts_.connect_editor) parts_.connect_editor(parts_.window);
    } else if (method == "song.save") {
        // Stays empty when the result has no destination text; the file name then becomes empty as
        // well.
        std::string destination;
        if (result.kind == Value::object_kind) {
            const auto it = result.object.find("destination");
            if (it != result.object.end() && it->second.kind == Value::string_kind) destination = it->second.string;
        }
        parts_.filename = path_from_utf8(destination);
        if (parts_.editor) parts_.editor->mark_saved();
    }
}

}  // namespace vl
