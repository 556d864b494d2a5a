/*
 * Tests reading samples from WAV, S3I and native VLS files, the WAV scanner beneath them, and
 * writing all three formats. A text list gives the expected scan results, values or error messages
 * for many fixture and corpus files; small builders make native and S3I images whose single fields
 * are then spoiled to reach one refusal each. Saved files are read back by the loader itself and,
 * outside Windows, by a Python script and sox, so that an error shared by reader and writer would
 * still show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "native_test_util.hpp"
#include "native_vl_builder.hpp"
#include "song/sample_file.hpp"
#include "song/vl_file.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::core_error_of;
using vl::test::get32;
using vl::test::put16;
using vl::test::put32;

// One line of the expectation list. What words holds depends on kind: a scan's text, or for a load
// a leading "error", "values" or other word followed by its details.
struct Line {
    std::string group, file, kind;
    std::vector<std::string> words;
};

// A list that cannot be opened gives an empty vector and no error here; the caller's check on the
// number of lines catches it.
std::vector<Line> expectations() {
    std::ifstream in(vl::test::data_dir() / "song" / "native_samples" / "expect.txt");
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream s(text);
        Line l;
        s >> l.group >> l.file >> l.kind;
        std::string w;
        while (s >> w) l.words.push_back(w);
        lines.push_back(std::move(l));
    }
    return lines;
}

fs::path file_of(const Line& l) {
    return l.group == "corpus" ? vl::test::corpus_dir() / "samples" / "wav" / l.file
                               : vl::test::data_dir() / "song" / "native_samples" / l.file;
}

// Flattens a scan result into the exact spelling of the expectation list, so one string comparison
// covers every field, with "none" for a file that was not accepted.
std::string scan_text(const std::optional<vl::WavScan::Info>& info) {
    if (!info) return "none";
    std::ostringstream s;
    // The int cast makes the flag print as a number even if it is stored in a character-sized
    // type.
    s << info->type << ' ' << info->channels << ' ' << info->bits << ' ' << int(info->extensible) << ' '
      << info->data_offset << ' ' << info->frames << ' ';
    for (uint8_t b : info->header) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        s << hex;
    }
    return s.str();
}

std::string joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

TEST(NativeSampleFile, FixtureAndCorpusExpectations) {
    const std::vector<Line> lines = expectations();
    ASSERT_GT(lines.size(), 400u) << "fixture script output missing";
    std::map<std::string, int> checked;
    for (const Line& l : lines) {
        SCOPED_TRACE(l.group + " " + l.file + " " + l.kind);
        const std::vector<uint8_t> bytes = vl::test::read_file(file_of(l));
        const std::string expected = joined(l.words);
        if (l.kind == "scan" || l.kind == "scan_truncated") {
            const bool allow = l.kind == "scan_truncated";
            EXPECT_EQ(scan_text(vl::WavScan::read(bytes, allow)), expected);
            // The scanner is given the same file again as a stream, since it has one overload for
            // bytes in memory and one for streams, and both must agree.
            std::ifstream stream(file_of(l), std::ios::binary);
            EXPECT_EQ(scan_text(vl::WavScan::read(stream, allow)), expected) << "over a file stream";
        } else if (l.words.at(0) == "error") {
            EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(bytes); }), joined(l.words, 1));
        } else {
            vl::VlSample s;
            ASSERT_NO_THROW(s = vl::SampleFile::load(bytes));
            // After the leading word come the rate and then the 16-bit flag; the remaining words
            // start at index 3.
            EXPECT_EQ(std::to_string(get32(s.header, 60)), l.words.at(1)) << "C5 speed = rate";
            EXPECT_EQ(s.sixteen_bit ? "1" : "0", l.words.at(2));
            // The frame count in the header must match the decoded values, whichever format they
            // came from.
            EXPECT_EQ(get32(s.header, 48), s.pcm.size());
            if (l.words[0] == "values") {
                std::vector<std::string> got;
                for (int16_t v : s.pcm) got.push_back(std::to_string(v));
                EXPECT_EQ(joined(got), joined(l.words, 3));
            } else {
                // Long samples are compared by count, sum, sum of squares and their first eight
                // values. The totals need 64 bits: two squares of -32768 already make 2^31.
                int64_t sum = 0, squares = 0;
                for (int16_t v : s.pcm) {
                    sum += v;
                    squares += int64_t(v) * v;
                }
                EXPECT_EQ(std::to_string(s.pcm.size()), l.words.at(3));
                EXPECT_EQ(std::to_string(sum), l.words.at(4));
                EXPECT_EQ(std::to_string(squares), l.words.at(5));
                std::vector<std::string> head;
                for (std::size_t i = 0; i < std::min<std::size_t>(8, s.pcm.size()); ++i) head.push_back(std::to_string(s.pcm[i]));
                EXPECT_EQ(joined(head), joined(l.words, 6));
            }
        }
        // Load lines are counted by their first word as well, giving keys such as "loaderror", so
        // the minimums below can prove that each sort was really present.
        ++checked[l.kind + (l.kind == "load" ? l.words[0] : "")];
    }
    EXPECT_GT(checked["loadstats"], 100);
    EXPECT_GT(checked["loaderror"], 10);
}

// An 80-byte header followed at once by data bytes 0, 3, 6 and so on. Conversion bit 0x20 means
// two channels, which doubles the bytes but not the frame count.
std::vector<uint8_t> native_sample(uint32_t frames, uint8_t conversion = 1) {
    std::vector<uint8_t> f = vl::test::sample_header(frames, false, conversion);
    put32(f, 72, 80);
    for (uint32_t i = 0; i < frames * ((conversion & 0x20) ? 2 : 1); ++i) f.push_back(static_cast<uint8_t>(i * 3));
    return f;
}

std::vector<uint8_t> s3i_file(uint32_t length, uint8_t flags, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(80 + data.size(), 0);
    std::copy(data.begin(), data.end(), f.begin() + 80);
    f[0] = 1;
    std::memcpy(&f[1], "DOSNAME.SMP", 11);
    // The data pointer counts 16-byte units: 5 * 16 = 80, the first byte after the header.
    put16(f, 14, 5);
    put32(f, 16, length);
    // The loop end equals the length and the loop start stays 0, so setting the loop flag loops
    // the whole sample.
    put32(f, 24, length);
    f[28] = 70;
    f[31] = flags;
    put32(f, 32, 16000);
    std::memcpy(&f[48], "A sample name of 28 chars..", 27);
    std::memcpy(&f[76], "SCRS", 4);
    return f;
}

TEST(NativeSampleFile, RefusalsAndNativeFiles) {
    EXPECT_EQ(core_error_of([] { vl::SampleFile::load({'V', 'O', 'R'}); }), "Expected VLS, mono PCM WAV or S3I");
    EXPECT_EQ(core_error_of([] { vl::SampleFile::load(std::vector<uint8_t>(300, 0)); }),
              "Expected VLS, mono PCM WAV or S3I");
    std::vector<uint8_t> short_native(60, 0);
    std::memcpy(short_native.data(), "VORS", 4);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(short_native); }), "Truncated sample file");
    auto low = native_sample(4);
    // The file is 80 + 4 = 84 bytes long. 79 points into the header and 85, used next, lies past
    // the end of the file.
    put32(low, 72, 79);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(low); }), "Invalid VLS data pointer");
    auto beyond = native_sample(4);
    put32(beyond, 72, 85);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(beyond); }), "Invalid VLS data pointer");
    auto past = native_sample(4);
    // Four bytes from 82 would end at 86.
    put32(past, 72, 82);  // inside the file, but the data runs past its end
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(past); }), "Truncated VL file or invalid offset");
    auto loud = native_sample(4);
    // Volume runs up to 64, so 65 is the first value refused.
    loud[19] = 65;
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(loud); }), "Invalid VL sample settings");
    std::vector<uint8_t> huge(0x4000001, 0);
    std::memcpy(huge.data(), "VORS", 4);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(huge); }), "Sample file exceeds memory limit");

    // The six bytes are 0, 3, 6, 9, 12, 15 with the channels alternating, so every second one is
    // kept.
    EXPECT_EQ(vl::SampleFile::load(native_sample(3, 0x21)).pcm, (std::vector<int16_t>{0, 6, 12}))
        << "two-channel data keeps the first channel";
    const vl::VlSample plain = vl::SampleFile::load(native_sample(4));
    EXPECT_EQ(plain.pcm, (std::vector<int16_t>{0, 3, 6, 9}));
    EXPECT_EQ(vl::SampleFile::save(plain, vl::SampleFile::Format::native), native_sample(4));
}

TEST(NativeSampleFile, WavValuesAndWhatSaveWrites) {
    const auto wave8 = vl::test::read_file(vl::test::data_dir() / "song" / "native_samples" / "wave8.wav");
    const vl::VlSample s = vl::SampleFile::load(wave8);
    ASSERT_EQ(s.pcm.size(), 256u);
    EXPECT_EQ(s.pcm.front(), -128);
    EXPECT_EQ(s.pcm.back(), 127);
    EXPECT_EQ(vl::SampleFile::save(s, vl::SampleFile::Format::wav), wave8) << "Python's wave writes the same bytes";

    vl::VlSample three;
    three.header = vl::default_sample_header();
    three.pcm = {-128, 0, 127};
    const auto wav = vl::SampleFile::save(three, vl::SampleFile::Format::wav);
    // 44 header bytes, 3 data bytes and 1 padding byte, because RIFF chunks are padded to an even
    // length. The RIFF size is 48 - 8 = 40, while the data size stays 3 and leaves the padding
    // out.
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(get32(wav, 4), 40u);
    EXPECT_EQ(get32(wav, 40), 3u);
    // 8-bit WAV data is unsigned, so 128 is added to each value: -128, 0, 127 become 0, 128, 255.
    // The final 0 is the padding.
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), (std::vector<uint8_t>{0, 128, 255, 0}));
    EXPECT_EQ(vl::SampleFile::load(wav).pcm, three.pcm);
}

TEST(NativeSampleFile, S3iFiles) {
    const vl::VlSample s = vl::SampleFile::load(s3i_file(4, 1, {0, 128, 255, 1}));
    // S3I data is unsigned too: 128 is taken off each byte, so 1 becomes -127.
    EXPECT_EQ(s.pcm, (std::vector<int16_t>{-128, 0, 127, -127}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.header[4]), 11), "DOSNAME.SMP");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.header[20]), 25), "A sample name of 28 chars");
    // The name field has 26 bytes, 20 to 45, and keeps a closing zero, so the 27 characters given
    // are cut to 25.
    EXPECT_EQ(s.header[45], 0);
    EXPECT_EQ(s.header[19], 64) << "volume 70 is held at 64";
    // 0x10 marks the loop and 0x01 says that the sample has data.
    EXPECT_EQ(s.header[18], 0x11) << "loop flag";
    EXPECT_EQ(get32(s.header, 60), 16000u);

    // Flag 4 selects 16-bit data, which is unsigned as well: 0x0000 becomes -32768 and 0xFFFF
    // becomes 32767.
    auto s16 = s3i_file(2, 4, {0x00, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(vl::SampleFile::load(s16).pcm, (std::vector<int16_t>{-32768, 32767}));

    auto looped = s3i_file(4, 1, {1, 2, 3, 4});
    // A loop end of 5 lies beyond the 4 frames.
    put32(looped, 24, 5);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(looped); }), "Invalid sample loop bounds");
    auto packed = s3i_file(4, 0, {1, 2, 3, 4});
    packed[30] = 1;
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(packed); }), "Packed/stereo S3I is not supported");
    EXPECT_EQ(core_error_of([] { vl::SampleFile::load(s3i_file(4, 2, {1, 2, 3, 4})); }),
              "Packed/stereo S3I is not supported");
    // 43 frames of 16 bits need 86 bytes, more than the whole 84-byte file. The 10 frames tried
    // further down would fit in 84 bytes but not in the 4 after the header, and that gives a
    // different message.
    EXPECT_EQ(core_error_of([] { vl::SampleFile::load(s3i_file(43, 4, {1, 2, 3, 4})); }), "Invalid S3I length");
    auto pointer = s3i_file(4, 0, {1, 2, 3, 4});
    // 4 * 16 = 64 points into the header.
    put16(pointer, 14, 4);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(pointer); }), "Invalid S3I data pointer");
    EXPECT_EQ(core_error_of([] { vl::SampleFile::load(s3i_file(10, 0, {1, 2, 3, 4})); }), "Invalid sample data");
    auto rate0 = s3i_file(4, 0, {1, 2, 3, 4});
    put32(rate0, 32, 0);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::load(rate0); }), "Invalid sample data");

    // save as S3I and read again
    vl::VlSample back = vl::SampleFile::load(vl::SampleFile::save(s, vl::SampleFile::Format::s3i));
    // Equality of the whole header holds because the first load already cut the name and limited
    // the volume, so nothing is left for the second to change.
    EXPECT_EQ(back.pcm, s.pcm);
    EXPECT_EQ(back.header, s.header);
}

TEST(NativeSampleFile, ReadFields) {
    const std::vector<uint8_t> b{1, 2, 3, 4, 5};
    // Bytes 2, 3, 4, 5 from offset 1 are put together with the lowest byte first.
    EXPECT_EQ(vl::SampleFile::read(b, 1, 4), 0x05040302u);
    EXPECT_EQ(vl::SampleFile::read(b, 4, 1), 5u);
    // A width of zero reads nothing and gives 0, even at an offset past the end.
    EXPECT_EQ(vl::SampleFile::read(b, 9, 0), 0u);
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::read(b, 2, 4); }), "Truncated sample file");
    // The offset plus 2 wraps round to 1 in 64 bits, so a bounds check that simply added the two
    // would let this through.
    EXPECT_EQ(core_error_of([&] { vl::SampleFile::read(b, UINT64_MAX, 2); }), "Truncated sample file");
}

TEST(NativeSampleFile, MemoryStreamSeeksLikeAFile) {
    // A scan that fails half-way must not leave later scans of the same
    // stream in a failed state; a stream positioned elsewhere is rewound.
    const auto wav = vl::test::read_file(vl::test::data_dir() / "song" / "native_samples" / "wave16.wav");
    std::string text(wav.begin(), wav.end());
    std::istringstream stream(text);
    // Starts away from the beginning and then reads to the end, which leaves both the end and fail
    // flags set. The scan has to clear them before it can seek back.
    stream.seekg(30);
    char c;
    while (stream.get(c)) {}
    ASSERT_TRUE(stream.fail());
    const auto info = vl::WavScan::read(stream, false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 7u);
    EXPECT_EQ(scan_text(vl::WavScan::read(wav, false)), scan_text(info));
    // Shorter than its RIFF size: only with truncation allowed.
    const std::vector<uint8_t> cut(wav.begin(), wav.end() - 2);
    EXPECT_FALSE(vl::WavScan::read(cut, false));
    EXPECT_TRUE(vl::WavScan::read(cut, true));
}

#ifndef _WIN32
// What `save` writes, read back by sox and by an independent Python reader.
std::string run(const std::string& command) {
    // Only standard output is collected. A failing command adds its status to the text, so it
    // cannot pass for the expected output; trailing newlines are dropped because the tools end
    // their lines with one.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "<popen failed>";
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    if (status != 0) out += "<exit " + std::to_string(status) + ">";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Rate, 16-bit flag and then the values, separated by spaces: the line the Python reader must
// print for a correct file.
std::string expected_line(const vl::VlSample& s) {
    std::string line = std::to_string(get32(s.header, 60)) + (s.sixteen_bit ? " 1" : " 0");
    for (int16_t v : s.pcm) line += " " + std::to_string(v);
    return line;
}

TEST(NativeSampleFile, SavedFilesReadBackByOtherTools) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path dir = vl::test::temp_dir("native_sample_save_" + std::to_string(vl::detail::temporary_process_id()));
    const fs::path reader = vl::test::source_dir() / "tests" / "song" / "native_read_back.py";
    for (const char* input : {"wave8.wav", "wave16.wav", "sox16.wav", "sox8.wav"}) {
        SCOPED_TRACE(input);
        const vl::VlSample s =
            vl::SampleFile::load(vl::test::read_file(vl::test::data_dir() / "song" / "native_samples" / input));
        const std::string expected = expected_line(s);
        struct Target {
            vl::SampleFile::Format format;
            const char* kind;
        };
        for (const Target t : {Target{vl::SampleFile::Format::wav, "wav"}, Target{vl::SampleFile::Format::s3i, "s3i"},
                               Target{vl::SampleFile::Format::native, "vls"}}) {
            SCOPED_TRACE(t.kind);
            const fs::path file = dir / (std::string("out.") + t.kind);
            vl::save_binary_file(file, vl::SampleFile::save(s, t.format), true);
            EXPECT_EQ(run("/usr/bin/python3 '" + reader.string() + "' " + t.kind + " '" + file.string() + "'"), expected);
            EXPECT_EQ(vl::SampleFile::load(vl::test::read_file(file)).pcm, s.pcm);
        }
        // sox decodes the WAV to raw signed 16-bit values.
        const fs::path wav = dir / "out.wav";
        // The WAV from the format loop above is still in place for this input, since each format
        // writes to its own file name.
        const fs::path raw = dir / "out.raw";
        ASSERT_EQ(run("sox '" + wav.string() + "' -t raw -e signed-integer -b 16 '" + raw.string() + "'"), "");
        const auto bytes = vl::test::read_file(raw);
        ASSERT_EQ(bytes.size(), 2 * s.pcm.size());
        for (std::size_t i = 0; i < s.pcm.size(); ++i) {
            const int16_t v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            // sox widens 8-bit values to 16 bits, so they are multiplied by 256 before comparing:
            // -128 must come out as -32768.
            ASSERT_EQ(v, s.sixteen_bit ? s.pcm[i] : s.pcm[i] * 256) << i;
        }
        EXPECT_EQ(run("sox --i -r '" + wav.string() + "'"), std::to_string(get32(s.header, 60)));
    }
    fs::remove_all(dir);
}
#endif

}  // namespace
