// The shell's automation hooks over parts of its own: what each successful
// composition changes in the shell (file name, archive flag, saved state,
// list cursors, playback clock and levels, the cached waveform, the shared
// song, the editor's binding to the window) and what it leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/automation_hooks.hpp"

namespace {

using vl::automation::json::Value;

Value hooks_json(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) throw std::runtime_error("bad test JSON: " + error);
    return v;
}

// A shell in the middle of work: a file from an archive, edits not saved,
// cursors away from the first entries, playback levels and a cached waveform.
struct HookShell {
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded_song = std::make_shared<vl::VlSong>();
    std::filesystem::path filename = std::filesystem::path(u8"C:\\old\\song.vl");
    bool document_from_archive = true;
    vl::ui::State view;
    vl::ui::Canvas canvas;
    vl::DesktopSettings settings;
    int window_object = 0;
    void* window = &window_object;
    std::vector<std::string> calls;
    vl::AutomationShellHooks hooks{{editor, loaded_song, filename, document_from_archive, view, canvas, settings,
                                    window,
                                    [this](bool fade) { calls.push_back(fade ? "stop fade" : "stop at once"); },
                                    [this](void* w) { calls.push_back(w == window ? "connect window" : "connect ?"); }}};

    HookShell() {
        editor->modified = true;
        view.sample = 5;
        view.instrument = 7;
        view.play_seconds = 42;
        view.channel_level.fill(9);
        canvas.summary_key.length = 77;
        canvas.summary_cache = std::make_shared<const std::vector<std::pair<int32_t, int32_t>>>(3);
    }
};

struct HookCase {
    const char* method;
    const char* result;
    std::filesystem::path filename;
    bool archive;
    bool modified;
    bool cursors_reset;
    std::vector<std::string> calls;
};

TEST(AutomationHooks, EachCompositionBringsTheShellInLine) {
    const std::filesystem::path old_name(u8"C:\\old\\song.vl");
    const std::vector<HookCase> cases = {
        {"song.new", R"({"created":true})", {}, false, true, true, {"connect window"}},
        {"song.save", R"({"destination":"C:\\Lieder\\Straße ä.vl","saved":true})",
         std::filesystem::path(u8"C:\\Lieder\\Straße ä.vl"), true, false, false, {}},
        {"song.save", R"({"saved":true})", {}, true, false, false, {}},
        {"song.save", R"({"destination":7})", {}, true, false, false, {}},
        {"sample.import", R"({"sample":1,"frames":10})", old_name, true, true, false, {}},
        {"instrument.create", R"({"instrument":1})", old_name, true, true, false, {}},
        {"song.arrange", R"({"orders":2})", old_name, true, true, false, {}},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.result);
        HookShell shell;
        shell.hooks.after_composition(c.method, hooks_json(c.result));
        EXPECT_EQ(shell.loaded_song, shell.editor->song);
        EXPECT_EQ(shell.canvas.summary_key, vl::ui::Canvas::SummaryKey{});
        EXPECT_EQ(shell.canvas.summary_cache, nullptr);
        EXPECT_EQ(shell.filename, c.filename);
        EXPECT_EQ(shell.document_from_archive, c.archive);
        EXPECT_EQ(shell.editor->modified, c.modified);
        EXPECT_EQ(shell.view.sample, c.cursors_reset ? 0u : 5u);
        EXPECT_EQ(shell.view.instrument, c.cursors_reset ? 0u : 7u);
        EXPECT_EQ(shell.view.play_seconds, c.cursors_reset ? 0u : 42u);
        for (uint32_t level : shell.view.channel_level) EXPECT_EQ(level, c.cursors_reset ? 0u : 9u);
        EXPECT_EQ(shell.calls, c.calls);
    }
}

TEST(AutomationHooks, PlaybackStopsAtOnceBeforeAndTheSwitchIsTheSettings) {
    HookShell shell;
    shell.hooks.before_composition("sample.import");
    EXPECT_EQ(shell.calls, std::vector<std::string>{"stop at once"});
    // Nothing else moves before the composition.
    EXPECT_EQ(shell.filename, std::filesystem::path(u8"C:\\old\\song.vl"));
    EXPECT_NE(shell.canvas.summary_cache, nullptr);

    EXPECT_FALSE(shell.hooks.automation_enabled());
    shell.settings.automation_enabled = true;
    EXPECT_TRUE(shell.hooks.automation_enabled());
}

}  // namespace
