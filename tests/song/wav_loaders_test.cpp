// The two WAV readers of the program agree: the sample loader
// (SampleFile::load) and the browser's import (identification, then
// SampleImport::load) read the same frames from every mono 8 and 16-bit PCM
// WAV file of the corpus and from the odd files of fixtures/wav_loaders.py
// (a RIFF size 4 bytes short, odd data without its pad byte), equal to the
// data chunk as Python reads it; and both refuse a file whose data chunk
// runs past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_file.hpp"
#include "song/sample_import.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"
#include "support/test_support.hpp"

namespace {

std::filesystem::path wav_loader_dir() { return vl::test::data_dir() / "song" / "wav_loaders"; }

// What the browser does with a file of its list: identify it from its first
// 5,536 bytes, then import the sample the row describes.
vl::VlSample browser_import(vl::SampleMetadata& meta, const std::vector<uint8_t>& file) {
    std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 5536)));
    head.resize(5536, 0);
    const auto row = meta.inspect(vl::sample_row::listed("SAMPLE.WAV", static_cast<uint32_t>(file.size())), head, 0);
    return vl::SampleImport::load(file, row, vl::SampleImport::Channel::first);
}

std::string first_difference(const std::vector<int16_t>& want, const std::vector<int16_t>& have) {
    if (want.size() != have.size())
        return std::to_string(have.size()) + " frames, want " + std::to_string(want.size());
    const auto m = std::mismatch(want.begin(), want.end(), have.begin());
    if (m.first == want.end()) return "";
    return "first difference at frame " + std::to_string(m.first - want.begin());
}

TEST(WavLoaders, SampleLoaderAndBrowserImportReadTheSameFrames) {
    std::istringstream list(vl::test::read_text(wav_loader_dir() / "list.txt"));
    vl::SampleMetadata meta;
    std::string line;
    unsigned read = 0, refused = 0, past_riff_size = 0;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string path, kind;
        words >> path >> kind;
        SCOPED_TRACE(path);
        const auto file = vl::test::read_file(path.rfind("corpus/", 0) == 0
                                                  ? vl::test::corpus_dir() / path.substr(7)
                                                  : wav_loader_dir() / path);
        if (kind == "cut") {
            std::string message;
            std::getline(words >> std::ws, message);
            try {
                vl::SampleFile::load(file);
                ADD_FAILURE() << "the sample loader reads a cut file";
            } catch (const vl::CoreError& e) {
                if (message != "-") {
                    EXPECT_EQ(message, e.what());
                }
            }
            EXPECT_THROW(browser_import(meta, file), vl::CoreError) << "the browser imports a cut file";
            ++refused;
            continue;
        }
        std::size_t frames = 0, by_wave = 0;
        std::string pcm_name;
        words >> frames >> by_wave >> pcm_name;
        const auto raw = vl::test::read_file(wav_loader_dir() / "pcm" / pcm_name);
        std::vector<int16_t> want(raw.size() / 2);
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        ASSERT_EQ(frames, want.size());
        if (by_wave < frames) ++past_riff_size;

        try {
            EXPECT_EQ("", first_difference(want, vl::SampleFile::load(file).pcm)) << "sample loader";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "sample loader: " << e.what();
        }
        try {
            EXPECT_EQ("", first_difference(want, browser_import(meta, file).pcm)) << "browser import";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "browser import: " << e.what();
        }
        ++read;
    }
    std::printf("%u files read by both, %u of them with data past the RIFF size; %u cut files refused by both\n", read,
                past_riff_size, refused);
    EXPECT_GT(read, 150u) << "fixture wav_loaders.py has not run";
    EXPECT_GE(past_riff_size, 2u);
    EXPECT_GE(refused, 2u);
}

}  // namespace
