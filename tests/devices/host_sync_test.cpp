// Edits pushed into the playing copy of the song, and what is heard going back
// into the editor's speed and volume.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_support.hpp"

namespace vl::test {
namespace {

struct SyncRig : HostRig {
    SyncRig() : HostRig(false, 3, 1024) {}
    // Plays the outstanding blocks; the host syncs the document first, then renders the next ones.
    void round() {
        output->finish_all();
        host->poll_completed(editor);
    }
    // Peak of the heard frames [from, to).
    int peak(size_t from, size_t to) {
        const std::vector<int16_t> pcm = heard();
        int p = 0;
        for (size_t i = 2 * from; i < std::min(pcm.size(), 2 * to); ++i) p = std::max(p, std::abs(int{pcm[i]}));
        return p;
    }
};

TEST(HostSync, SameRevisionCellEditOfTheCurrentPatternIsHeardFromTheNextBlock) {
    SyncRig rig;
    // Speed 1: a row every 882 frames, so each 1,024-frame block starts a row.
    rig.editor.edited = square_song({make_pattern(64), make_pattern(64)}, {0, 1, order_end}, 1);
    rig.start(SongPlayer::Mode::pattern);
    // A sync before the edit: the host has seen this revision of the pattern
    // (before the first sync every pattern counts as changed).
    rig.round();  // blocks 0..2 heard, 3..5 rendered after the sync
    VlPattern& p = rig.editor.edited->patterns[0];
    for (uint32_t r = 0; r < 64; ++r) p.cells[r * 64] = PatternCell{60, 1, 64, 0, 0};  // revision unchanged
    rig.round();  // 3..5 heard, 6..8 rendered after the sync that finds the edit
    rig.round();
    EXPECT_EQ(rig.peak(0, 6 * 1024), 0) << "rendered before the edit";
    EXPECT_GT(rig.peak(6 * 1024, 7 * 1024), 0) << "the first block rendered after the edit";
}

TEST(HostSync, WhatIsPushedAndWhatIsNot) {
    SyncRig rig;
    rig.editor.edited = square_song({make_pattern(64), make_pattern(64), make_pattern(64)}, {0, 1, 2, order_end}, 1);
    rig.start(SongPlayer::Mode::song);
    rig.host->sync_document(rig.editor);  // the first sync fills the pattern cache
    VlSong& song = *rig.editor.edited;
    song.samples[0].header[19] = 17;                         // a header field
    song.samples[0].pcm[0] = 1;                              // data of the same shape
    song.samples.push_back(square_sample(32, 9000));         // a new sample
    song.patterns.pop_back();                                // a deleted pattern
    song.patterns[1].cells[0] = PatternCell{61, 1, 64, 0, 0};  // not current, same revision
    song.orders = {0, 1, order_end};
    rig.host->sync_document(rig.editor);
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    const VlSong& snap = *rig.host->player.engine->song;
    EXPECT_EQ(snap.samples.size(), 2u);
    EXPECT_EQ(snap.samples[0].header[19], 17);
    EXPECT_EQ(snap.samples[0].pcm[0], 20000) << "same shape: the data waits for the next start";
    EXPECT_EQ(snap.samples[1].pcm, song.samples[1].pcm);
    EXPECT_TRUE(std::ranges::equal(rig.host->player.engine->mixer.samples[1].pcm, song.samples[1].pcm))
        << "new samples play at once";
    EXPECT_EQ(snap.patterns.size(), 2u);
    EXPECT_EQ(snap.patterns[1].cells[0], empty_cell) << "unchanged revision of another pattern";
    EXPECT_EQ(snap.orders, song.orders);
}

TEST(HostSync, ResizingASoundingSamplePushesItsDataAndThePlayerPlaysTheNewOne) {
    SyncRig rig;
    rig.editor.edited = square_song({make_pattern(64, {note_at(0, 0)})}, {0, order_end}, 6);
    rig.start(SongPlayer::Mode::pattern);
    rig.round();
    const int before = rig.peak(0, 6 * 1024);
    ASSERT_GT(before, 0);
    // The sounding 64-frame loop becomes a 16-frame loop at a quarter of the level.
    rig.editor.edited->samples[0] = square_sample(16, 5000);
    rig.round();  // sync, then blocks 6..8 rendered
    rig.round();
    {
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        const auto& mixed = rig.host->player.engine->mixer.samples[0];
        EXPECT_EQ(mixed.pcm.size(), 16u);
        EXPECT_TRUE(std::ranges::equal(mixed.pcm, rig.editor.edited->samples[0].pcm));
    }
    const int after = rig.peak(7 * 1024, 9 * 1024);
    EXPECT_GT(after, 0) << "the loop goes on with the new data";
    EXPECT_LT(after, before / 2);
    // A width change of the same length is pushed too.
    VlSample eight = square_sample(16, 100);
    eight.sixteen_bit = false;
    for (int16_t& v : eight.pcm) v = static_cast<int16_t>(v > 0 ? 100 : -100);
    rig.editor.edited->samples[0] = eight;
    rig.round();
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_FALSE(rig.host->player.engine->mixer.samples[0].sixteen_bit);
}

TEST(HostSync, AnotherDocumentAndControls) {
    SyncRig rig;
    rig.editor.edited = square_song({make_pattern(64)}, {0, order_end}, 3);
    rig.editor.heard_speed = 99;
    rig.host->sync_controls(rig.editor);
    EXPECT_EQ(rig.editor.heard_speed, 99u) << "stopped: unchanged";
    rig.start(SongPlayer::Mode::song);
    rig.round();
    rig.host->sync_controls(rig.editor);
    EXPECT_EQ(rig.editor.heard_speed, 3u);
    EXPECT_EQ(rig.editor.heard_volume, 128u);

    auto playing = rig.editor.edited;
    rig.editor.edited = square_song({make_pattern(64)}, {0, order_end}, 3);
    rig.editor.edited->orders = {0, 0, 0, order_end};
    rig.host->sync_document(rig.editor);
    std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
    EXPECT_EQ(rig.host->player.engine->song->orders, playing->orders);
}

}  // namespace
}  // namespace vl::test
