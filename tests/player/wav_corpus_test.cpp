// Real modules exported to WAV: each renders to its end (or to the time limit
// when it loops forever), the file reads back right here, and natively with
// Python's wave module and sox; songs of simple flow have exactly the frame
// count an independent reading of the module gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "player/wav_export.hpp"
#include "player_support.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;
namespace json = vl::automation::json;

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
// Slow builds export a few short songs of each kind under a short limit.
constexpr bool kFullCorpus = false;
constexpr uint32_t kLimitSeconds = 20;
#else
constexpr bool kFullCorpus = true;
// At 44,100 frames a second and 4 bytes a frame, 400 s allows 17,640,000 frames, about 70 MB for
// one exported file.
constexpr uint32_t kLimitSeconds = 400;
#endif

// Entries must match the "kind/filename" strings built by corpus_files exactly; one that matches
// no file on disk just selects nothing.
const char* const kShortList[] = {"mod/circuslinux-data__hiscreen.mod", "mod/freedroid-data__android-commando_hiscore.mod",
                                  "s3m/njam-data__ritam.s3m", "xm/clanlib-doc__clanbeat.xm", "xm/vodovod__walk.xm"};

// Runs while the tests are being registered, before any test body. Passing the error code makes a
// folder that cannot be opened give an empty range instead of throwing there.
std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    const fs::path root = corpus_dir() / "modules";
    std::error_code ec;
    for (const char* kind : {"mod", "s3m", "xm"})
        for (const auto& e : fs::directory_iterator(root / kind, ec))
            files.push_back(std::string(kind) + "/" + e.path().filename().string());
    // Directory iteration has no specified order, so sorting keeps the order of the tests stable
    // between runs.
    std::sort(files.begin(), files.end());
    if (!kFullCorpus)
        std::erase_if(files, [](const std::string& f) {
            return std::find(std::begin(kShortList), std::end(kShortList), f) == std::end(kShortList);
        });
    return files;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and names must be
// unique. "xm/vodovod__walk.xm" becomes "xm_vodovod__walk_xm"; two files that differ only in
// punctuation would collide.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class WavCorpus : public testing::TestWithParam<std::string> {};

using json::Value;

// Bad JSON is recorded as a non-fatal failure and the caller still gets a value, so later lookups
// in it may report failures of their own.
Value parse_json(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) ADD_FAILURE() << error << ": " << text;
    return v;
}

// A missing or non-numeric key fails the test here, so the -1 only lets the remaining comparisons
// run. The callers are compiled out on Windows, hence the attribute.
[[maybe_unused]] double num(const Value& object, const std::string& key) {
    const auto it = object.members().find(key);
    if (it == object.members().end() || it->second.kind != Value::number_kind) {
        ADD_FAILURE() << "no number " << key;
        return -1;
    }
    return it->second.number;
}

// Little-endian read; the caller must make sure that o + 3 is inside the vector. The top byte is
// widened to unsigned first, so a value of 0x80 or more does not shift into the sign bit of an
// int.
uint32_t u32(const std::vector<uint8_t>& b, std::size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t{b[o + 3]} << 24;
}

TEST_P(WavCorpus, ExportsToTheEnd) {
    const std::string name = GetParam();
    std::shared_ptr<VlSong> song;
    try {
        song = corpus_song(corpus_dir() / "modules" / name);
    } catch (const CoreError& e) {
        GTEST_SKIP() << "the importer refuses this file: " << e.what();
    }
    // The index 0 is a filler, since test_name reads only the parameter. Each module so renders
    // into a folder of its own.
    const fs::path dir = temp_dir("wav_corpus_" + test_name({name, 0}));
    const fs::path dest = dir / "song.wav";
    WavExportOptions options;
    options.maximum_seconds = kLimitSeconds;
    // Without ring-out the frame count depends on the song's own length plus the frames drained
    // from the limiter, which makes it comparable with a stored number.
    options.tail_seconds = 0;
    options.output_protection = true;
    uint64_t last = 0;
    WavExportResult result;
    std::string failure;
    try {
        result = export_wav(song, dest, [&](const WavExportProgress& p) {
            last = p.frames;
            return true;
        }, options);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        // Only a song that never ends may stop, and exactly at the limit.
        ASSERT_EQ(failure, "Song did not finish within the export time limit (possible infinite loop)");
        // The last progress call must report the limit itself: 20 s gives 882,000 frames.
        EXPECT_EQ(last, uint64_t{kLimitSeconds} * 44100);
        EXPECT_TRUE(fs::is_empty(dir));
        std::printf("%s: loops, stopped at the %u s limit\n", name.c_str(), kLimitSeconds);
        return;
    }
    const std::vector<uint8_t> bytes = read_file(dest);
    ASSERT_GE(bytes.size(), 44u);
    const uint64_t frames = (bytes.size() - 44) / 4;
    EXPECT_EQ(frames, result.frames);
    // The RIFF size leaves out its own first 8 bytes, so of the 44-byte header 36 are counted.
    EXPECT_EQ(u32(bytes, 4), 36 + 4 * frames);
    EXPECT_EQ(u32(bytes, 40), 4 * frames);
    EXPECT_GT(frames, 44100u);
    int peak = 0;
    // Steps through both channels, as left and right samples alternate. Widening to int before abs
    // keeps -32768 representable.
    for (std::size_t o = 44; o + 1 < bytes.size(); o += 2)
        peak = std::max(peak, std::abs(int{static_cast<int16_t>(bytes[o] | bytes[o + 1] << 8)}));
    EXPECT_GT(peak, 1000) << "silent";
    EXPECT_LE(peak, 29205) << "above the limiter's ceiling";

    std::printf("%s: %llu frames to its end\n", name.c_str(), static_cast<unsigned long long>(frames));
    const fs::path expected_file = data_dir() / "player" / "corpus_expected.json";
    // The file and the entry for a module are both optional; without them the exact length goes
    // unchecked.
    if (fs::exists(expected_file)) {
        const Value expected = parse_json(read_text(expected_file));
        const auto it = expected.members().find(name);
        if (it != expected.members().end() && it->second.kind == Value::number_kind) {
            EXPECT_EQ(frames, static_cast<uint64_t>(it->second.number)) << "tick timing";
        }
    }

#ifndef _WIN32
    // Read back by Python's wave module and by sox.
    const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "player" / "wav_check.py").string() +
                                "' '" + dest.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // The pipe has been read to its end by now, so the script could not block on a full pipe. A
    // non-zero exit status shows its output.
    ASSERT_EQ(::pclose(pipe), 0) << text;
    const Value r = parse_json(text);
    EXPECT_EQ(num(r, "channels"), 2);
    EXPECT_EQ(num(r, "rate"), 44100);
    EXPECT_EQ(num(r, "width"), 2);
    EXPECT_EQ(num(r, "frames"), static_cast<double>(frames));
    EXPECT_EQ(num(r, "riff_size"), num(r, "file_size") - 8);
    EXPECT_EQ(num(r, "data_size"), num(r, "file_size") - 44);
    EXPECT_EQ(num(r, "peak"), peak);
    EXPECT_GT(num(r, "rms"), 10.0);
    EXPECT_EQ(num(r, "soxi_channels"), 2);
    EXPECT_EQ(num(r, "soxi_rate"), 44100);
    EXPECT_EQ(num(r, "soxi_bits"), 16);
    EXPECT_EQ(num(r, "soxi_samples"), static_cast<double>(frames));
    // sox scales by 1/32768 and prints six digits: the ceiling's 16-bit value is 29205.
    EXPECT_LE(num(r, "sox_max"), 29205.0 / 32768 + 1e-6);
    // The tolerance covers rounding: 29205 / 32768 is 0.89126587, which prints as 0.891266,
    // slightly above the exact value.
    EXPECT_GE(num(r, "sox_min"), -29205.0 / 32768 - 1e-6);
    EXPECT_GT(num(r, "sox_rms"), 0.0003);
#endif
    // A fatal check returns before this, so the exported file then stays on disk.
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Modules, WavCorpus, testing::ValuesIn(corpus_files()), test_name);

}  // namespace
}  // namespace vl::test
