#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/shell/shell_documents.hpp"

namespace vl {

void attach_folder_memory(ModuleBrowser::Hooks& hooks, BrowserFolderMemory memory) {
    hooks.remember_directory = [memory](unsigned kind, const std::filesystem::path& folder) {
        if (kind >= 3) return;
        if (memory.current[kind]) *memory.current[kind] = folder;
        if (!memory.settings) return;
        const RememberResult result = remember_directory(memory.folders, *memory.settings, kind, folder);
        // The folder stays remembered in memory even when the file could not be written.
        if (result.status && memory.status) *memory.status = *result.status;
    };
    hooks.remembered_directory = [memory](unsigned kind) -> std::filesystem::path {
        if (kind >= 3) return {};
        if (memory.settings && memory.preferences)
            return remembered_directory(memory.folders, *memory.preferences, *memory.settings, kind);
        return memory.current[kind] ? *memory.current[kind] : std::filesystem::path{};
    };
}

std::function<void()> automation_reset_hook(automation::DocumentSession& session,
                                            std::unique_ptr<automation::IpcDispatcher>* dispatcher,
                                            std::unique_ptr<PatternEditor>& editor) {
    return [&session, dispatcher, &editor] {
        session.reset();
        if (dispatcher && *dispatcher && editor) (*dispatcher)->set_editor(*editor);
    };
}

}  // namespace vl
