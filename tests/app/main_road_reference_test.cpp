// The reference WAV of the main road's end-to-end script: the song exported
// with the options the shell plays with at its default desktop settings.
// Without VL_MAIN_ROAD_MODULE and VL_MAIN_ROAD_WAV the test stays out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/config/config_desktop.hpp"
#include "app/shell/wav_export_command.hpp"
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

}  // namespace
}  // namespace vl::test
