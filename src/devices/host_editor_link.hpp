/*
 * Forwards the host's calls to a PatternEditor held by reference, which must outlive the link, and
 * converts its queued entries into the host's own types.
 */
#pragma once
// The pattern editor as the playback host sees it: the shell wraps its one
// vl::PatternEditor in this link and hands the link to the host's operations.
#include "devices/host_editor.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {

class PatternEditorLink final : public HostEditor {
public:
    explicit PatternEditorLink(PatternEditor& editor) : editor_(editor) {}

    std::shared_ptr<VlSong> song() const override { return editor_.song; }
    uint32_t current_pattern() const override { return editor_.get(266, 16); }
    uint32_t global_volume() const override { return editor_.global_volume; }
    void set_heard(uint32_t speed, uint32_t global_volume) override {
        editor_.speed = speed;
        editor_.global_volume = global_volume;
    }
    bool has_previews() const override { return !editor_.previews.empty(); }
    std::vector<HostPreview> take_previews() override {
        std::vector<HostPreview> out;
        out.reserve(editor_.previews.size());
        // The braces fill HostPreview by position, so this order must follow its fields.
        for (const PatternEditor::Preview& p : editor_.previews) out.push_back({p.channel, p.cell, p.flag_a, p.flag_b});
        // Cleared only after the copy is complete, so an allocation failure on the way leaves the
        // editor's queue whole. Nothing is locked here: the caller must keep other threads off the
        // queue meanwhile.
        editor_.previews.clear();
        return out;
    }
    std::vector<HostPlaybackControl> take_playback_controls() override {
        std::vector<HostPlaybackControl> out;
        out.reserve(editor_.playback_controls.size());
        for (const PatternEditor::PlaybackControl& c : editor_.playback_controls) out.push_back({c.kind, c.value});
        editor_.playback_controls.clear();
        return out;
    }

private:
    PatternEditor& editor_;
};

}  // namespace vl
