// Renders one module file to a WAV file through the program's own export
// (44,100 Hz, 16-bit stereo, Linear, peak protection on), for timing the
// whole process against other players. Prints the frames rendered.
//
//   render_wav MODULE OUT.wav [LIMIT_SECONDS]
//
// A song still playing at the limit (default 600 s) is cancelled there, as a
// user cancels an export: the work up to that point is done and timed, and
// the destination is left as it was.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <vector>

#include "player/wav_export.hpp"
#include "song/song_import.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODULE OUT.wav [LIMIT_SECONDS]\n", argv[0]);
        return 2;
    }
    const unsigned long limit = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 600;
    if (limit < 1 || limit > 3600) {
        std::fprintf(stderr, "limit must be 1..3600 seconds\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        std::vector<uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        const auto song = vl::load_song(bytes);
        vl::WavExportOptions options;
        options.maximum_seconds = 3600;
        const uint64_t cut = uint64_t{limit} * 44100;
        uint64_t seen = 0;
        const auto result = vl::export_wav(song, argv[2],
                                           [&](const vl::WavExportProgress& p) {
                                               seen = p.frames;
                                               return p.frames < cut;
                                           },
                                           options);
        std::printf("%llu%s\n", static_cast<unsigned long long>(result.cancelled ? seen : result.frames),
                    result.cancelled ? " cut" : "");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
