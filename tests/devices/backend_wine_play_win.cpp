// Plays a module through the real waveOut and WASAPI backends in the host's
// calling order. Driven by wine_capture.py, which gives the program a private
// Wine prefix whose sound goes into an ALSA file; the script compares that file
// with the reference WAV written here. Without the script's settings the test
// has no sound device to use and stays out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "backend_pump.hpp"
#include "devices/audio_backends.hpp"
#include "player/wav_export.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(WinePlayback, PlaysIntoTheCapture) {
    const std::string dir = env("VL_CAPTURE_DIR");
    if (dir.empty()) GTEST_SKIP() << "needs the sound set-up of wine_capture.py";
    const std::string backend = env("VL_CAPTURE_BACKEND");
    const std::string module = env("VL_CAPTURE_MODULE");
    const uint32_t seconds = static_cast<uint32_t>(std::stoul(env("VL_CAPTURE_SECONDS")));
    const bool unknown_endpoint = backend == "wasapi-unknown";

    std::shared_ptr<const VlSong> song = load_song(read_file(module));
    WavExportOptions options;
    options.maximum_seconds = 600;
    export_wav(song, std::filesystem::path(dir) / "reference.wav", {}, options);

    const std::string device = unknown_endpoint ? "{0.0.0.00000000}.{6a1f3c55-0000-4000-8000-00000000dead}" : "";
    AudioOutputPtr output = create_preferred_output(unknown_endpoint ? "wasapi" : backend, device, 0);
    const PumpResult r = pump_song(*output, song, uint64_t{seconds} * 44100);
    const std::string note = audio_fallback_note();

    std::ofstream out(std::filesystem::path(dir) / "result.txt");
    out << "backend=" << r.backend << "\nnote=" << note << "\nopened=" << r.opened_description
        << "\nfinal=" << r.final_description << "\nrendered=" << r.rendered_frames << "\nplayed=" << r.played_frames
        << "\ncompleted=" << r.completed_blocks << "\nended=" << r.song_ended << "\n";

    if (backend == "waveout") {
        EXPECT_EQ(r.backend, "waveOut");
        EXPECT_EQ(r.opened_description, "waveOut default device, 44100 Hz, 3x512 frames");
        // The device position counts every queued frame, the last block's padding too.
        EXPECT_EQ(r.played_frames, r.completed_blocks * 512);
    } else if (backend == "wasapi") {
        EXPECT_EQ(r.backend, "WASAPI");
        EXPECT_EQ(note, "");
        EXPECT_EQ(r.opened_description.rfind("WASAPI: ", 0), 0u) << r.opened_description;
        EXPECT_NE(r.opened_description.find(", requested Auto, empty-buffer events "), std::string::npos);
        EXPECT_GE(r.played_frames, r.rendered_frames);
    } else {
        ASSERT_TRUE(unknown_endpoint) << backend;
        EXPECT_EQ(r.backend, "waveOut");
        EXPECT_EQ(note.rfind("WASAPI failed: Cannot open the selected audio device: ", 0), 0u) << note;
    }
    EXPECT_GT(r.rendered_frames, 0u);
}

}  // namespace
}  // namespace vl::test
