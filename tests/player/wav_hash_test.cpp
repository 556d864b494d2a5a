// Every corpus module's WAV export must keep every byte: the SHA-256 of each
// file was recorded once in wav_corpus_sha256.txt (a "loops" entry marks a song
// that never ends and stops at the time limit; for those, the first 60 seconds
// the player renders with the same settings were recorded in
// wav_corpus_loop_sha256.txt). Faster mixing paths have to reproduce these
// bytes exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "player/wav_export.hpp"
#include "player_support.hpp"
#include "util/sha256.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
// Slow builds check a few short songs of each kind.
constexpr bool kFullCorpus = false;
#else
constexpr bool kFullCorpus = true;
#endif

const char* const kShortList[] = {"mod/circuslinux-data__hiscreen.mod", "mod/freedroid-data__android-commando_hiscore.mod",
                                  "s3m/njam-data__ritam.s3m", "xm/clanlib-doc__clanbeat.xm", "xm/vodovod__walk.xm"};

std::map<std::string, std::string> recorded(const char* file) {
    std::map<std::string, std::string> r;
    std::istringstream in(read_text(source_dir() / "tests" / "player" / file));
    std::string name, hash;
    while (in >> hash >> name) r[name] = hash;
    return r;
}

std::vector<std::string> modules() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* kind : {"mod", "s3m", "xm"})
        for (const auto& e : fs::directory_iterator(corpus_dir() / "modules" / kind, ec))
            files.push_back(std::string(kind) + "/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!kFullCorpus)
        std::erase_if(files, [](const std::string& f) {
            return std::find(std::begin(kShortList), std::end(kShortList), f) == std::end(kShortList);
        });
    return files;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// SHA-256 of the first `seconds` of the song as the player renders them with
// output protection, 16-bit little-endian stereo.
std::string rendered_hash(const std::shared_ptr<VlSong>& song, audio::Interpolation mode, uint32_t seconds) {
    SongPlayer player;
    player.output_protection = true;
    player.interpolation = mode;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> pcm(2 * std::size_t{seconds} * 44100);
    for (uint32_t done = 0; done < seconds * 44100; done += 1000) player.render(pcm.data() + 2 * done, 1000);
    std::vector<unsigned char> bytes(2 * pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(pcm[i]);
        bytes[2 * i + 1] = static_cast<unsigned char>(static_cast<uint16_t>(pcm[i]) >> 8);
    }
    return addons::sha256_hex(bytes);
}

class WavHash : public testing::TestWithParam<std::string> {};

TEST_P(WavHash, ExportKeepsEveryByte) {
    const std::string name = GetParam();
    static const std::map<std::string, std::string> hashes = recorded("wav_corpus_sha256.txt");
    static const std::map<std::string, std::string> loop_hashes = recorded("wav_corpus_loop_sha256.txt");
    std::shared_ptr<VlSong> song;
    try {
        song = corpus_song(corpus_dir() / "modules" / name);
    } catch (const CoreError& e) {
        GTEST_SKIP() << "the importer refuses this file: " << e.what();
    }
    const auto it = hashes.find(name);
    const fs::path dir = temp_dir("wav_hash_" + test_name({name, 0}));
    const fs::path dest = dir / "song.wav";
    // The options of the corpus export test.
    WavExportOptions options;
    options.maximum_seconds = 400;
    options.tail_seconds = 0;
    options.output_protection = true;
    std::string actual;
    try {
        export_wav(song, dest, [](const WavExportProgress&) { return true; }, options);
        actual = addons::sha256_hex(read_file(dest));
    } catch (const std::exception& e) {
        ASSERT_EQ(std::string(e.what()), "Song did not finish within the export time limit (possible infinite loop)");
        actual = "loops";
    }
    fs::remove_all(dir);
    ASSERT_NE(it, hashes.end()) << "no recorded hash: " << actual << " " << name;
    EXPECT_EQ(actual, it->second) << name;
    if (actual != "loops") return;
    // A song that never ends: its first 60 seconds as the player renders them.
    const std::string rendered = rendered_hash(song, audio::Interpolation::Linear, 60);
    const auto loop = loop_hashes.find(name);
    ASSERT_NE(loop, loop_hashes.end()) << "no recorded hash: " << rendered << " " << name;
    EXPECT_EQ(rendered, loop->second) << name;
}

INSTANTIATE_TEST_SUITE_P(Modules, WavHash, testing::ValuesIn(modules()), test_name);

// Cubic and Sinc8 resample each piece in double precision before the kernels:
// the first 20 seconds of the short list in both modes keep every byte too
// (recorded in wav_corpus_interpolated_sha256.txt as "mode/kind/file").
TEST(WavHashInterpolated, CubicAndSinc8RendersKeepEveryByte) {
    static const std::map<std::string, std::string> hashes = recorded("wav_corpus_interpolated_sha256.txt");
    for (audio::Interpolation mode : {audio::Interpolation::Cubic, audio::Interpolation::Sinc8}) {
        for (const char* name : kShortList) {
            const std::string key = std::string(audio::interpolation_name(mode)) + "/" + name;
            const std::string actual = rendered_hash(corpus_song(corpus_dir() / "modules" / name), mode, 20);
            const auto it = hashes.find(key);
            ASSERT_NE(it, hashes.end()) << "no recorded hash: " << actual << " " << key;
            EXPECT_EQ(actual, it->second) << key;
        }
    }
}

}  // namespace
}  // namespace vl::test
