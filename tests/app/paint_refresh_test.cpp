// The view's refresh before rendering: host values copied out, the values of
// a stopped host, the Info page's scopes and solo channel, the position shown.
#include <gtest/gtest.h>

#include "app/window/paint_refresh.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "player/channel_scope.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::shell {
namespace {

TEST(PaintRefresh, SoloChannelIsTheOnlyUnmutedOne) {
    VlSong song;
    for (std::size_t c = 0; c < 64; ++c) song.header[64 + c] = 0x80 | 32;
    EXPECT_EQ(solo_channel(&song), -1);  // all muted
    song.header[64 + 9] = 32;
    EXPECT_EQ(solo_channel(&song), 9);
    song.header[64 + 63] = 0;
    EXPECT_EQ(solo_channel(&song), -1);  // two unmuted
    EXPECT_EQ(solo_channel(nullptr), -1);
}

TEST(PaintRefresh, MemoryFiguresInMiB) {
    EXPECT_EQ(memory_text(true, (uint64_t{3} << 30) + 12345), "3072 MiB");
    EXPECT_EQ(memory_text(true, 1048575), "0 MiB");
    EXPECT_EQ(memory_text(false, 1 << 30), "unavailable");
}

TEST(PaintRefresh, StoppedHostGivesStartingValuesAndCopiesItsRings) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        output.audible_position = SongPosition{4, 60000, 33};
        output.audible_display.speed = 3;  // a stale snapshot must not show without a device
        output.scope_rings[0][0] = 1234;
        output.scope_rings[0][2047] = -5;
        output.meter_sequence = 77;
        output.meters.peak[1] = 0.5f;
        output.meters.clip[0] = 1;
    }
    view.playing = true;
    view.play_seconds = 99;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    RefreshInputs in{true, editor.song.get(), true, 50'000, 1'000};
    refresh_view(view, output, editor, in, scopes);
    EXPECT_TRUE(view.modern);
    EXPECT_FALSE(view.playing);
    EXPECT_EQ(view.play_mode, 0u);
    EXPECT_EQ(view.play_seconds, 0u);
    EXPECT_EQ(view.play_speed, 6u);
    EXPECT_EQ(view.play_tempo, 125u);
    EXPECT_EQ(view.play_global_volume, 128u);
    EXPECT_EQ(view.active_voices, 0u);
    EXPECT_EQ(view.audible_order, 4u);
    EXPECT_EQ(view.scope_samples[0], 1234);
    EXPECT_EQ(view.scope_samples[2047], -5);
    EXPECT_EQ(view.scope_frame, 77u);
    EXPECT_FLOAT_EQ(view.meters.peak[1], 0.5f);
    EXPECT_EQ(view.meters.clip[0], 1);
    EXPECT_FALSE(scopes);  // only the Info page takes channel scopes
    EXPECT_EQ(view.current_row, uint32_t(editor.row));

    // The Info page shows the audible position; a pattern past the song's end shows 0.
    view.page = ui::page_info;
    refresh_view(view, output, editor, in, scopes);
    ASSERT_TRUE(scopes);
    EXPECT_EQ(view.channel_scopes.get(), scopes.get());
    EXPECT_EQ(view.current_row, 33u);
    EXPECT_EQ(view.order_cursor, 4u);
    EXPECT_EQ(view.current_pattern, 0u);  // pattern 60,000 is past any song
}


// The header's File Name field (row 4, 18 cells from column 12) after a load
// and after a new song: the name the shell hands the refresh reaches the
// plain header's cells and the modern header's record.
TEST(PaintRefresh, HeaderShowsTheDocumentsFileName) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    ui::Canvas canvas;
    auto field = [&] {
        std::string text;
        for (int col = 12; col < 30; ++col)
            text.push_back(char(canvas.characters[std::size_t(4 * canvas.columns() + col)]));
        return text;
    };
    RefreshInputs in{false, editor.song.get(), true, 0, 0, "mario_is_a_weenie.vl"};
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), "mario_is_a_weenie.");  // cut to the field's 18 cells

    in.file_name = "song.vl";
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), "song.vl" + std::string(11, ' '));

    in.hi_res_skin = true;
    in.file_name = "\xc3\x89t\xc3\xa9.vl";  // UTF-8 "Ete" with accents
    refresh_view(view, output, editor, in, scopes);
    canvas.modern = view.modern;  // as the render pass sets it
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(canvas.header_presentation.file, in.file_name);
    canvas.modern = false;

    in.hi_res_skin = false;
    in.file_name.clear();  // a new song has no name
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), std::string(18, ' '));
}

}  // namespace
}  // namespace vl::shell
