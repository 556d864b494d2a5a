// The host driven through the real pattern editor: auditions, playback keys,
// the current pattern and the heard speed and volume go through the link.
#include <gtest/gtest.h>

#include "devices/host_editor_link.hpp"
#include "host_support.hpp"

namespace vl::test {
namespace {

TEST(HostEditorLink, AuditionsControlsAndHeardValuesGoThroughTheRealEditor) {
    HostRig rig;
    PatternEditor editor;
    editor.attach(square_song({make_pattern(64), make_pattern(32)}, {0, 1, order_end}, 4));
    editor.set(266, 1, 16);
    PatternEditorLink link(editor);
    EXPECT_EQ(link.current_pattern(), 1u);

    // While stopped an audition starts an idle engine with the editor's global volume.
    editor.global_volume = 40;
    editor.previews.push_back({2, {60, 1, 64, 0, 0}, true, false});
    editor.playback_controls.push_back({1, 9});
    rig.host->preview(rig.window, link);
    EXPECT_TRUE(editor.previews.empty());
    EXPECT_TRUE(editor.playback_controls.empty());
    EXPECT_TRUE(rig.host->has_voices());
    EXPECT_FALSE(rig.host->playing());
    {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        EXPECT_EQ(rig.host->player.display().global_volume, 40u);
    }

    // A pattern start plays the editor's current pattern; speed keys reach the engine.
    rig.host->start(rig.window, link, 0, editor.song, SongPlayer::Mode::pattern, 0);
    EXPECT_EQ(rig.host->play_mode(), 1u);
    {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        EXPECT_EQ(rig.host->audible_position.pattern, 1u);
    }
    editor.playback_controls.push_back({1, 3});
    rig.host->preview(rig.window, link);
    rig.play_all_and_wait();
    rig.play_all_and_wait();
    rig.host->sync_controls(link);
    EXPECT_EQ(editor.speed, 3u);
    EXPECT_EQ(editor.global_volume, 128u);
}

}  // namespace
}  // namespace vl::test
