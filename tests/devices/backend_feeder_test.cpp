// The blocks a playback pump hands to a device, in any block size, add up to
// the song's WAV export frame for frame.
#include <gtest/gtest.h>

#include <cstring>

#include "backend_pump.hpp"
#include "player/wav_export.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

// Interleaved 16-bit samples of the song's WAV export, two per frame; the temporary directory is
// gone on return.
std::vector<int16_t> exported(std::shared_ptr<const VlSong> song, const std::string& name) {
    const auto dir = temp_dir(name);
    export_wav(song, dir / "song.wav", {}, WavExportOptions{});
    const std::vector<uint8_t> bytes = read_file(dir / "song.wav");
    // Samples are taken to start at byte 44, so a longer header would shift every comparison.
    std::vector<int16_t> frames((bytes.size() - 44) / 2);
    std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
    std::filesystem::remove_all(dir);
    return frames;
}

TEST(BlockFeeder, BlocksOfAnySizeEqualTheExport) {
    const std::shared_ptr<const VlSong> song =
        load_song(read_file(corpus_dir() / "modules" / "mod" / "circuslinux-data__hiscreen.mod"));
    const std::vector<int16_t> reference = exported(song, "feeder");
    ASSERT_GT(reference.size(), 44100u * 2);
    for (uint32_t block : {441u, 512u, 147u, 4096u}) {
        SCOPED_TRACE(block);
        // With the largest 64-bit limit, only the song's end can finish the feeder.
        BlockFeeder feeder(song, ~uint64_t{0});
        std::vector<int16_t> played, pcm(2 * size_t{block});
        uint32_t short_blocks = 0;
        while (!feeder.finished()) {
            const uint32_t n = feeder.fill(pcm.data(), block);
            // An empty block before the finish would mean no progress, so the test stops here
            // instead of looping on.
            ASSERT_GT(n, 0u);
            short_blocks += n < block;
            played.insert(played.end(), pcm.begin(), pcm.begin() + 2 * size_t{n});
            // What follows the song in its last block is silence.
            for (size_t k = 2 * size_t{n}; k < pcm.size(); ++k) ASSERT_EQ(pcm[k], 0);
        }
        // Only the last block may be short: fill keeps adding rendered frames, then the limiter's
        // tail, until the block is full or nothing is left.
        EXPECT_LE(short_blocks, 1u);
        EXPECT_TRUE(feeder.song_ended());
        EXPECT_EQ(feeder.rendered() * 2, played.size());
        // Comparing inside EXPECT_TRUE makes a failure print the two lengths, not the samples.
        EXPECT_TRUE(played == reference) << played.size() / 2 << " frames played, " << reference.size() / 2
                                         << " exported";
        EXPECT_EQ(feeder.fill(pcm.data(), block), 0u);
    }
    // A frame limit cuts the song there.
    BlockFeeder limited(song, 1000);
    std::vector<int16_t> pcm(2 * 512);
    EXPECT_EQ(limited.fill(pcm.data(), 512), 512u);
    // The limit leaves 1000 - 512 = 488 frames.
    EXPECT_EQ(limited.fill(pcm.data(), 512), 488u);
    EXPECT_TRUE(limited.finished());
    EXPECT_FALSE(limited.song_ended());
    // pcm now holds the second block, which starts at frame 512 of the export.
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 2 * 488, reference.begin() + 2 * 512));
}

}  // namespace
}  // namespace vl::test
