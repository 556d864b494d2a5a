// follow_playback fed with the positions a real player reaches while it plays
// a corpus song: with tracing on the editor's cursor, order cursor and view
// follow the playing row, and a pattern edited on the way is stored when
// playback moves to another; with tracing off only the play position is kept; a
// failure on the way switches tracing off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "player/song_player.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"
#include "typing_keys.hpp"

namespace {

using vl::PatternEditor;
using vl::SongPlayer;
using vl::SongPosition;
using vl::test::failure_of;

// The first corpus song that starts with pattern 0 of 64 rows and plays it
// for a while before another pattern.
std::shared_ptr<vl::VlSong> song_starting_with_pattern_0() {
    std::vector<std::filesystem::path> files;
    for (const char* kind : {"mod", "s3m", "xm"}) {
        const auto dir = vl::test::corpus_dir() / "modules" / kind;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& f : std::filesystem::directory_iterator(dir)) files.push_back(f.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        try {
            auto song = vl::load_song(vl::test::read_file(f));
            if (song->orders.size() > 1 && song->orders[0] == 0 && song->orders[1] != 0 &&
                song->patterns.size() > 1 && song->patterns[0].rows == 64)
                return song;
        } catch (const vl::CoreError&) {
        }
    }
    return nullptr;
}

// Positions of the song as it plays, one per rendered block, until the
// second order is reached.
std::vector<SongPosition> positions(const std::shared_ptr<vl::VlSong>& song) {
    SongPlayer player;
    player.start(song, nullptr, SongPlayer::Mode::song, SongPosition{}, false);
    std::vector<int16_t> block(2 * 1024);
    std::vector<SongPosition> out;
    for (int i = 0; i < 2000; ++i) {
        const SongPosition p = player.render(block.data(), 1024);
        out.push_back(p);
        if (p.order >= 1) break;
    }
    return out;
}

struct Follow : ::testing::Test {
    std::shared_ptr<vl::VlSong> song = song_starting_with_pattern_0();
    PatternEditor e;
    void SetUp() override {
        if (!song) GTEST_SKIP() << "no corpus song starting with pattern 0";
        e.attach(song);
    }
};

TEST_F(Follow, TracingFollowsTheRowsOfThePlayingPattern) {
    e.set(2513, 1, 8);
    e.set(262, 7, 16);
    const auto played = positions(song);
    ASSERT_GT(played.size(), 20u);
    unsigned followed = 0;
    int last_row = -1;
    for (const SongPosition& p : played) {
        if (p.pattern != 0) break;
        e.follow_playback(2, p.order, p.pattern, p.row);
        EXPECT_EQ(e.row, static_cast<int>(p.row));
        EXPECT_EQ(e.get(270, 16), p.row);
        EXPECT_EQ(e.get(262, 16), p.order);
        EXPECT_LE(e.top_row, e.row);
        EXPECT_LT(e.row, e.top_row + e.visible_rows);
        EXPECT_EQ(e.get(268, 16), static_cast<uint32_t>(e.top_row));
        EXPECT_GE(static_cast<int>(p.row), last_row);  // the player moves forward
        last_row = static_cast<int>(p.row);
        ++followed;
    }
    EXPECT_GT(followed, 20u);
    EXPECT_EQ(last_row, 63);
    EXPECT_GT(e.top_row, 0);  // the view scrolled with the rows
    EXPECT_EQ(e.play_mode, 2u);
    EXPECT_EQ(e.get(2513, 8), 1u);
}

// A note typed into the playing pattern and never stored by hand is stored
// when playback moves on to the next pattern, and the song saved afterwards
// holds it.
TEST_F(Follow, AModifiedPatternIsStoredWhenPlaybackMovesOn) {
    const vl::VlPattern original = song->patterns[0];
    const uint32_t next = song->orders[1];
    e.set(2513, 1, 8);
    e.set_option(0, 4);  // octave 4: q is note 60
    e.set_option(1, 1);
    e.set(vl::pe::ds::edit_mask, 3, 8);  // note, instrument and volume
    e.set(vl::pe::ds::current_instrument, 7, 8);
    e.set(vl::pe::ds::last_volume, 33, 8);
    e.row = 0;
    e.channel = 2;
    vl::test::type_keys(e, "q");
    ASSERT_TRUE(e.modified);
    vl::PatternCell typed = original.cells[2];
    typed[0] = 60;
    typed[1] = 7;
    typed[2] = 33;

    const auto played = positions(song);
    ASSERT_EQ(played.back().order, 1u);
    ASSERT_EQ(played.back().pattern, next);
    for (const SongPosition& p : played) {
        if (p.pattern != 0) break;
        e.follow_playback(2, p.order, p.pattern, p.row);
    }
    EXPECT_EQ(e.get(vl::pe::ds::current_pattern, 16), 0u);
    // Not stored yet while it plays: the packed copy is still the loaded one.
    EXPECT_TRUE(e.song->patterns[0].packed == original.packed);
    e.follow_playback(2, played.back().order, played.back().pattern, played.back().row);
    EXPECT_EQ(e.get(vl::pe::ds::current_pattern, 16), next);
    EXPECT_EQ(e.row, static_cast<int>(played.back().row));
    EXPECT_EQ(e.get(262, 16), 1u);

    vl::VlPattern expected = original;
    expected.cells[2] = typed;
    EXPECT_TRUE(vl::unpack_vl_pattern(e.song->patterns[0].packed, 0).cells == expected.cells);
    const auto reloaded = vl::load_vl(vl::save_vl(*e.song));
    ASSERT_EQ(reloaded->patterns.size(), song->patterns.size());
    EXPECT_EQ(reloaded->patterns[0].rows, 64u);
    EXPECT_TRUE(reloaded->patterns[0].cells == expected.cells);
    EXPECT_TRUE(reloaded->patterns[next].cells == song->patterns[next].cells);
}

TEST_F(Follow, TracingOffKeepsOnlyThePlayPosition) {
    const auto played = positions(song);
    e.row = 3;
    e.set(262, 5, 16);
    for (const SongPosition& p : played) {
        e.follow_playback(2, p.order, p.pattern, p.row);
        EXPECT_EQ(e.play_order, p.order);
        EXPECT_EQ(e.play_pattern, p.pattern);
        EXPECT_EQ(e.play_row, p.row);
    }
    EXPECT_EQ(e.row, 3);
    EXPECT_EQ(e.get(262, 16), 5u);
    EXPECT_EQ(e.get(266, 16), 0u);
}

TEST_F(Follow, PositionsThatAreNotFollowed) {
    e.set(2513, 1, 8);
    e.row = 3;
    e.set(262, 5, 16);
    // Stopped; a pattern the song does not have; a row past the pattern.
    e.follow_playback(0, 1, 0, 10);
    e.follow_playback(2, 1, static_cast<unsigned>(song->patterns.size()), 10);
    e.follow_playback(2, 1, 0, 64);
    EXPECT_EQ(e.row, 3);
    EXPECT_EQ(e.get(262, 16), 5u);
    EXPECT_EQ(e.play_row, 64u);
    // Pattern playback follows the row but leaves the order cursor.
    e.follow_playback(1, 1, 0, 10);
    EXPECT_EQ(e.row, 10);
    EXPECT_EQ(e.get(262, 16), 5u);
}

TEST_F(Follow, CentralisedInHiRes) {
    e.set(2513, 1, 8);
    e.set(1995, e.get(1995, 8) | 1, 8);
    e.viewport(true, 86, 60);  // 42 rows
    e.follow_playback(2, 0, 0, 40);
    EXPECT_EQ(e.top_row, 19);
    e.follow_playback(2, 0, 0, 5);
    EXPECT_EQ(e.top_row, 0);
    EXPECT_EQ(e.row, 5);
}

TEST_F(Follow, AFailureSwitchesTracingOff) {
    e.set(2513, 1, 8);
    e.set(1995, e.get(1995, 8) | 1, 8);  // centralise in the 80 x 50 layout runs a routine
    e.bind("PE_CentraliseCursor", [](vl::Core&) { throw vl::CoreError("centring refused"); });
    EXPECT_EQ(failure_of([&] { e.follow_playback(2, 0, 0, 12); }), "centring refused");
    EXPECT_EQ(e.get(2513, 8), 0u);
    EXPECT_EQ(e.play_row, 12u);
    // Switching to another pattern fails the same way while it cannot be done.
    e.set(2513, 1, 8);
    e.set(1995, e.get(1995, 8) & ~1u, 8);
    e.bind("PE_GotoPattern", [](vl::Core&) { throw vl::CoreError("switch refused"); });
    EXPECT_NE(failure_of([&] { e.follow_playback(2, 1, song->orders[1], 0); }), "(no failure)");
    EXPECT_EQ(e.get(2513, 8), 0u);
}

}  // namespace
