// The 32-voice module of fixtures/host_32_voices.py (made from a corpus
// module's samples) through the host: the load the host's benchmark measures.
#include <gtest/gtest.h>

#include "host_support.hpp"
#include "song/song_import.hpp"

namespace vl::test {
namespace {

TEST(HostFullLoad, ThirtyTwoVoicesSoundAtOnce) {
    const std::shared_ptr<VlSong> song = load_song(read_file(data_dir() / "devices" / "host_32_voices.mod"));
    HostRig rig(false);
    rig.editor.edited = song;
    rig.editor.pattern = song->orders.at(0);
    rig.start();
    uint32_t most = 0;
    for (int round = 0; round < 40; ++round) {  // 40 x 3 blocks of 512 frames: 1.4 s, two new notes per channel
        rig.output->finish_all();
        rig.host->poll_completed(rig.editor);
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        ASSERT_TRUE(rig.host->playing());
        if (round >= 1) {
            EXPECT_EQ(rig.host->audible_display.audible, 32u) << "round " << round;
        }
        most = std::max(most, rig.host->audible_display.audible);
    }
    EXPECT_EQ(most, 32u);
}

}  // namespace
}  // namespace vl::test
