// Auditions: song samples, browser samples and editor previews, their
// releases, and how they meet a playing, fading or other song.
#include <gtest/gtest.h>

#include "host_support.hpp"

namespace vl::test {
namespace {

bool idle_engine(WindowsAudio& host) {
    std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
    return host.device && host.idle && !host.fading;
}

bool voice_on(WindowsAudio& host, uint32_t channel) {
    std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
    return host.player.display().channels[channel].present != 0;
}

struct PreviewRig : HostRig {
    PreviewRig() { editor.edited = square_song({make_pattern(64, {note_at(0, 5)})}, {0, order_end}); }
};

TEST(HostPreview, SampleIndexAtTheCountStartsNothing) {
    PreviewRig rig;
    rig.host->preview_sample(rig.window, rig.editor, 1, 60, 3);  // one sample: index 1 is past the end
    EXPECT_FALSE(idle_engine(*rig.host));
    rig.host->preview_sample(rig.window, rig.editor, 0, 60, 3);
    EXPECT_TRUE(idle_engine(*rig.host));
    EXPECT_TRUE(voice_on(*rig.host, 3));
    rig.host->release_sample();  // the sample's channel, cut
    EXPECT_FALSE(voice_on(*rig.host, 3));
}

TEST(HostPreview, BrowserNoteReleasesAndChannelZeroPreviewsForgetIt) {
    PreviewRig rig;
    const VlSample browsed = square_sample(100, 3000);
    rig.host->preview_browser_sample(rig.window, rig.editor, browsed, 60);
    EXPECT_TRUE(voice_on(*rig.host, 0));
    rig.host->release_browser_note();
    EXPECT_FALSE(voice_on(*rig.host, 0));

    rig.host->preview_browser_sample(rig.window, rig.editor, browsed, 60);
    rig.host->release_sample();  // the browser preview set the preview channel to 0
    EXPECT_FALSE(voice_on(*rig.host, 0));

    rig.host->preview_browser_sample(rig.window, rig.editor, browsed, 60);
    rig.editor.previews.push_back({0, PatternCell{62, 1, 64, 0, 0}, true, false});
    rig.host->preview(rig.window, rig.editor);
    rig.host->release_browser_note();  // forgotten: the editor's note on channel 0 sounds on
    EXPECT_TRUE(voice_on(*rig.host, 0));
}

TEST(HostPreview, PreviewDuringAFadeOrOfAnotherSongStartsAnIdleEngine) {
    PreviewRig rig;
    rig.start();
    rig.host->fade_stop();
    rig.editor.previews.push_back({4, PatternCell{60, 1, 64, 0, 0}, true, false});
    rig.host->preview(rig.window, rig.editor);
    EXPECT_TRUE(idle_engine(*rig.host)) << "the fading stream is replaced";
    EXPECT_TRUE(voice_on(*rig.host, 4));

    rig.start();
    rig.editor.edited = square_song({make_pattern(64)}, {0, order_end});  // the editor shows another song
    rig.editor.previews.push_back({4, PatternCell{60, 1, 64, 0, 0}, true, false});
    rig.host->preview(rig.window, rig.editor);
    EXPECT_TRUE(idle_engine(*rig.host));
    EXPECT_FALSE(voice_on(*rig.host, 5)) << "the song's own note went with its stream";

    // While the song of the editor plays, previews go into the running engine.
    rig.start();
    rig.editor.previews.push_back({7, PatternCell{60, 1, 64, 0, 0}, true, false});
    rig.host->preview(rig.window, rig.editor);
    EXPECT_TRUE(rig.host->playing());
    EXPECT_TRUE(voice_on(*rig.host, 7));
}

}  // namespace
}  // namespace vl::test
