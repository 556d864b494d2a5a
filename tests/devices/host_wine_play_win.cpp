// The playback host plays a module through the real waveOut and WASAPI
// backends on its own audio thread. Driven by host_wine_capture.py, which gives
// the program a private Wine prefix whose sound goes into an ALSA file and
// compares that file with the reference WAV written here. Without the script's
// settings the test has no sound device to use and stays out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "devices/audio_backends.hpp"
#include "host_support.hpp"
#include "player/wav_export.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(HostWinePlayback, PlaysIntoTheCapture) {
    const std::string dir = env("VL_HOST_CAPTURE_DIR");
    if (dir.empty()) GTEST_SKIP() << "needs the sound set-up of host_wine_capture.py";
    const std::string backend = env("VL_HOST_CAPTURE_BACKEND");
    const uint32_t seconds = static_cast<uint32_t>(std::stoul(env("VL_HOST_CAPTURE_SECONDS")));

    std::shared_ptr<VlSong> song = load_song(read_file(env("VL_HOST_CAPTURE_MODULE")));
    WavExportOptions options;
    export_wav(song, std::filesystem::path(dir) / "reference.wav", {}, options);
    if (env("VL_HOST_CAPTURE_LOOPED") == "1") {
        // For runs longer than the song: the host loops the song, so the
        // reference goes on with a looping player of the export's settings
        // (up to the song's end it is the export, which the script checks).
        SongPlayer player;
        player.output_protection = options.output_protection;
        player.boundary_declick = options.boundary_declick;
        player.interpolation = options.interpolation;
        player.start(song, {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, true);
        std::ofstream looped(std::filesystem::path(dir) / "looped.raw", std::ios::binary);
        std::vector<int16_t> pcm(2 * 4410);
        for (uint32_t k = 0; k < 10 * (seconds + 2); ++k) {
            player.render(pcm.data(), 4410);
            looped.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(2 * pcm.size()));
        }
    }

    FakeEditor editor;
    editor.edited = song;
    editor.pattern = song->orders.empty() ? 0 : song->orders[0];
    uint64_t played = 0;
    std::string opened, status;
    {
        WindowsAudio host(true);
        host.set_output_protection(options.output_protection);
        host.set_boundary_declick(options.boundary_declick);
        host.set_interpolation(options.interpolation);
        host.use_output_factory([&] { return create_preferred_output(backend, "", 0); });
        host.start(nullptr, editor, 0, song, SongPlayer::Mode::song, 0);
        {
            std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
            opened = host.device ? host.device->describe() : "";
        }
        // A sink that slips behind the clock on a loaded machine plays slower
        // than real time: wait as long as it keeps playing (a stalled host
        // fails within ten seconds), up to ten times the run.
        const auto start = std::chrono::steady_clock::now();
        auto moved = start;
        uint64_t last = 0;
        while (host.audible_samples() < uint64_t{seconds} * 44100) {
            const auto now = std::chrono::steady_clock::now();
            const uint64_t heard = host.audible_samples();
            if (heard != last) {
                last = heard;
                moved = now;
            }
            if (now - moved > std::chrono::seconds(10) || now - start > std::chrono::seconds(10 * seconds + 10)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(host.playing());
        played = host.audible_samples();
        host.stop();
        status = host.describe_output();
        EXPECT_NE(status.find("; render avg "), std::string::npos) << status;
        EXPECT_EQ(status.substr(0, 8), opened.substr(0, 8)) << status << " / " << opened;
    }
    std::ofstream out(std::filesystem::path(dir) / "result.txt");
    out << "backend=" << backend << "\nopened=" << opened << "\nplayed=" << played << "\nnote="
        << audio_fallback_note() << "\nstatus=" << status << "\n";
    EXPECT_GE(played, uint64_t{seconds} * 44100);
}

}  // namespace
}  // namespace vl::test
