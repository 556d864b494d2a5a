// The references of the main road's end-to-end script: the song exported
// with the options the shell plays with at its default desktop settings, and
// the song as the playback host renders it. Without the script's variables
// the tests stay out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/config_desktop.hpp"
#include "app/shell/wav_export_command.hpp"
#include "player/song_player.hpp"
#include "player/wav_export.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

TEST(MainRoadReference, ExportsTheSongAsTheShellPlaysIt) {
    const char* module = std::getenv("VL_MAIN_ROAD_MODULE");
    const char* wav = std::getenv("VL_MAIN_ROAD_WAV");
    if (!module || !wav) GTEST_SKIP() << "needs the settings of main_road_wine_e2e.py";
    const DesktopSettings defaults;
    WavExportOptions options =
        export_options(defaults.output_protection, defaults.boundary_declick, defaults.interpolation);
    std::shared_ptr<const VlSong> song = load_song(read_file(module));
    const WavExportResult r = export_wav(song, std::filesystem::path(wav), {}, options);
    EXPECT_GT(r.frames, 0u);
}

// The host renders each device block in calls of at most 128 frames; while
// it accepts live input (from the first live-input set-up after the start
// until the stop's fade) the player mixes nothing beyond a call, so that a
// live note starts on its own frame, and the mix's pieces differ from the
// export's. Which block the shell's set-up reaches first depends on the
// machine's timing, so this renders one take for every block in a range:
// VL_MAIN_ROAD_HOST_DIR/host-ON.raw (raw 16-bit stereo) for ON = FIRST..LAST
// of VL_MAIN_ROAD_HOST_ON "FIRST LAST", with blocks of VL_MAIN_ROAD_HOST_FRAMES
// frames, VL_MAIN_ROAD_HOST_BLOCKS blocks in all, live input accepted up to
// block VL_MAIN_ROAD_HOST_OFF (0: to the end).
TEST(MainRoadReference, RendersAsTheHostPlaysIt) {
    const char* module = std::getenv("VL_MAIN_ROAD_MODULE");
    const char* dir = std::getenv("VL_MAIN_ROAD_HOST_DIR");
    const char* block = std::getenv("VL_MAIN_ROAD_HOST_FRAMES");
    const char* on = std::getenv("VL_MAIN_ROAD_HOST_ON");
    const char* blocks = std::getenv("VL_MAIN_ROAD_HOST_BLOCKS");
    const char* off_text = std::getenv("VL_MAIN_ROAD_HOST_OFF");
    if (!module || !dir || !block || !on || !blocks || !off_text)
        GTEST_SKIP() << "needs the settings of main_road_wine_e2e.py";
    const unsigned frames = static_cast<unsigned>(std::atoi(block));
    unsigned first = 0, last = 0;
    ASSERT_EQ(std::sscanf(on, "%u %u", &first, &last), 2);
    const unsigned total = static_cast<unsigned>(std::atoi(blocks));
    const unsigned off = static_cast<unsigned>(std::atoi(off_text));
    ASSERT_TRUE(frames > 0 && first <= last && total > 0);
    const DesktopSettings defaults;
    const WavExportOptions options =
        export_options(defaults.output_protection, defaults.boundary_declick, defaults.interpolation);
    std::shared_ptr<const VlSong> song = load_song(read_file(module));
    std::vector<int16_t> pcm(2 * std::size_t{frames});
    for (unsigned live_from = first; live_from <= last; ++live_from) {
        SongPlayer player;
        player.output_protection = options.output_protection;
        player.boundary_declick = options.boundary_declick;
        player.interpolation = options.interpolation;
        player.start(song, {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, true);
        std::ofstream out(std::filesystem::path(dir) / ("host-" + std::to_string(live_from) + ".raw"),
                          std::ios::binary);
        for (unsigned b = 0; b < total; ++b) {
            player.mix_to_request = b >= live_from && (off == 0 || b < off);
            for (unsigned d = 0; d < frames;) {
                const unsigned n = std::min(frames - d, 128u);
                player.set_midi_time_origin(uint64_t{b} * frames + d);
                player.render(pcm.data() + 2 * std::size_t{d}, n);
                d += n;
            }
            out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(2 * pcm.size()));
        }
        ASSERT_TRUE(out.good());
    }
}

}  // namespace
}  // namespace vl::test
