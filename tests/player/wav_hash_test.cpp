// Every corpus module's WAV export must keep every byte: the SHA-256 of each
// file was recorded once in wav_corpus_sha256.txt (a "loops" entry marks a song
// that never ends and stops at the time limit). Faster mixing paths have to
// reproduce these files exactly.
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

std::map<std::string, std::string> recorded() {
    std::map<std::string, std::string> r;
    std::istringstream in(read_text(source_dir() / "tests" / "player" / "wav_corpus_sha256.txt"));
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

class WavHash : public testing::TestWithParam<std::string> {};

TEST_P(WavHash, ExportKeepsEveryByte) {
    const std::string name = GetParam();
    static const std::map<std::string, std::string> hashes = recorded();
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
}

INSTANTIATE_TEST_SUITE_P(Modules, WavHash, testing::ValuesIn(modules()), test_name);

}  // namespace
}  // namespace vl::test
