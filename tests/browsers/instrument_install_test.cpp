// Installing an instrument with its samples into a real editor's song: the
// slots chosen, what is freed and kept, the failures that change nothing, and
// the saved module as an independent reader sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "browsers/instrument_install.hpp"
#include "core/error.hpp"
#include "support/test_support.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

// A sample holding `frames` frames of value `mark`, named after it.
VlSample marked_sample(int16_t mark, std::size_t frames = 4) {
    // Bit 0 of byte 18 says the sample has data. The name goes in twice, at 4 and at 20, because
    // freeing a slot keeps the first and clears the second. Byte 48 takes only the low byte of the
    // length, so frames must stay below 256.
    VlSample s{default_sample_header(), false, {}, 0};
    s.header[18] |= 1;
    const std::string name = "S" + std::to_string(mark);
    std::copy(name.begin(), name.end(), s.header.begin() + 20);
    std::copy(name.begin(), name.end(), s.header.begin() + 4);  // its file name too
    s.header[48] = uint8_t(frames);
    s.pcm.assign(frames, mark);
    return s;
}

// An instrument whose notes name the sample numbers of `map`, cycled over the 120 notes.
InstrumentRecord mapped_instrument(const std::vector<uint8_t>& map) {
    // Byte 65 + 2k is the sample number of note k. With the map {4, 5}, note 0 names 4, note 1
    // names 5 and note 2 names 4 again. The empty map is handled apart, as the remainder would
    // divide by zero.
    InstrumentRecord r = default_instrument_record();
    for (std::size_t k = 0; k < 120; ++k) r[65 + 2 * k] = map.empty() ? 0 : map[k % map.size()];
    return r;
}

// A file of `count` samples (marks 100 + j) whose note map names 0, 1, .., count.
InstrumentFile file_of(std::size_t count) {
    // The 0 in the map stands for a note without a sample and must stay 0 after installing. Marks
    // and lengths differ per sample, 4 frames of 101 and then 5 of 102, so two swapped samples
    // cannot pass unseen.
    InstrumentFile f;
    std::vector<uint8_t> map;
    for (std::size_t j = 0; j <= count; ++j) map.push_back(uint8_t(j));
    f.instrument = mapped_instrument(map);
    std::copy_n("Installed", 9, f.instrument.begin() + 32);
    for (std::size_t j = 1; j <= count; ++j) f.samples.push_back(marked_sample(int16_t(100 + j), 3 + j));
    return f;
}

// One starting song, one file and the expected result. Sample numbers count from 1, with number n
// at index n - 1, while the instrument slot counts from 0.
struct InstallCase {
    const char* what;
    std::function<void(VlSong&)> song;  // what the song holds before
    InstrumentFile file;
    unsigned slot;
    std::string failure;                  // empty: installs
    std::vector<uint8_t> chosen;          // sample numbers of file samples 1, 2, ..
    std::size_t sample_count = 0;         // the song's sample vector afterwards
    std::vector<int16_t> kept_marks = {}; // numbers 1.. whose own data stays (0: freed or new)
};

// Sample i holds four frames of value i, so the data found in a slot later tells which sample it
// is.
void fill(VlSong& s, std::size_t used) {
    s.samples.clear();
    for (std::size_t i = 1; i <= used; ++i) s.samples.push_back(marked_sample(int16_t(i)));
}

std::vector<InstallCase> install_cases() {
    std::vector<InstallCase> cases;
    cases.push_back({"three samples into an empty song", [](VlSong&) {}, file_of(3), 0, "", {1, 2, 3}, 3, {}});
    // Slot 0 alone uses 4 and 5, so replacing it frees both and the file's samples take them
    // instead of new numbers 6 and 7.
    cases.push_back({"samples 4 and 5 of the replaced instrument reused",
                     [](VlSong& s) {
                         fill(s, 5);
                         s.instruments = {mapped_instrument({4, 5}), mapped_instrument({1, 2, 3})};
                     },
                     file_of(2), 0, "", {4, 5}, 5, {1, 2, 3, 0, 0}});
    // Sample 3 is also named by the third instrument, so only 2 is freed. The file's first sample
    // goes there and the second needs a new number, 4.
    cases.push_back({"a shared sample kept",
                     [](VlSong& s) {
                         fill(s, 3);
                         s.instruments = {mapped_instrument({1}), mapped_instrument({2, 3}), mapped_instrument({3})};
                     },
                     file_of(2), 1, "", {2, 4}, 4, {1, 0, 3, 0}});
    // 2 and 3 are both freed but one sample arrives. It takes the lower number, and the vector
    // keeps its length of 3.
    cases.push_back({"sample 3 of the replaced instrument freed and left empty",
                     [](VlSong& s) {
                         fill(s, 3);
                         s.instruments = {mapped_instrument({1}), mapped_instrument({2, 3})};
                     },
                     file_of(1), 1, "", {2}, 3, {1, 0, 0}});
    // No instrument names these 98 samples, yet they count as in use, so the arriving one gets 99.
    cases.push_back({"98 samples in use", [](VlSong& s) { fill(s, 98); }, file_of(1), 0, "", {99}, 99, {}});
    // Sample 7 belongs to the replaced instrument alone, yet with all 99 numbers taken it does not
    // count as room for the new sample, and the call fails.
    cases.push_back({"99 samples in use, the replaced instrument's among them",
                     [](VlSong& s) {
                         fill(s, 99);
                         s.instruments = {mapped_instrument({7})};
                     },
                     file_of(1), 0, "Not enough free sample slots", {}, 0, {}});
    // Index 3 is number 4, an empty sample between used ones. It is filled before the vector
    // grows, so the second sample becomes 11.
    cases.push_back({"a hole at index 3 of ten",
                     [](VlSong& s) {
                         fill(s, 10);
                         s.samples[3] = VlSample{default_sample_header(), false, {}, 0};
                         s.instruments = {mapped_instrument({1, 2, 3, 5, 6, 7, 8, 9, 10})};
                     },
                     file_of(2), 1, "", {4, 11}, 11, {1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 0}});
    InstrumentFile beyond = file_of(2);
    // Note 50 names sample 3 of a file with two.
    beyond.instrument[65 + 2 * 50] = 3;
    cases.push_back({"a note map naming one sample more than the file has", [](VlSong&) {}, beyond, 0,
                     "Invalid VLI note map", {}, 0, {}});
    cases.push_back({"slot 99", [](VlSong&) {}, file_of(1), 99, "Instrument slot out of range", {}, 0, {}});
    // The bad map belongs to the third instrument while slot 0 is replaced, so the check has to
    // reach beyond the slot being filled; the next case covers the slot itself.
    cases.push_back({"an instrument of the song naming sample 100",
                     [](VlSong& s) {
                         fill(s, 2);
                         s.instruments = {mapped_instrument({1}), mapped_instrument({2}), mapped_instrument({100})};
                     },
                     file_of(1), 0, "Invalid existing instrument map", {}, 0, {}});
    cases.push_back({"the replaced instrument naming sample 100",
                     [](VlSong& s) { s.instruments = {mapped_instrument({100})}; }, file_of(1), 0,
                     "Invalid existing instrument map", {}, 0, {}});
    return cases;
}

#ifndef _WIN32
std::string hex_bytes(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}
#endif

TEST(InstrumentInstall, ChoosesSlotsOrChangesNothing) {
    const auto dir = temp_dir("instrument_install");
    for (auto& c : install_cases()) {
        SCOPED_TRACE(c.what);
        PatternEditor editor;
        c.song(*editor.song);
        // Cleared after the song is built, so that the flag seen later comes from the install
        // alone.
        editor.modified = false;
        // A song whose note map names sample 100 cannot be saved: it is compared whole.
        const VlSong song_before = *editor.song;
        std::vector<uint8_t> before;
        // failure_of gives "(no failure)" if the call did not throw. If saving threw, before holds
        // no result to compare with.
        const bool savable = failure_of([&] { before = save_vl(*editor.song); }) == "(no failure)";
        const InstrumentFile original = c.file;

        if (!c.failure.empty()) {
            EXPECT_EQ(failure_of([&] { install_instrument(c.file, editor, c.slot); }), c.failure);
            if (savable) {
                EXPECT_EQ(save_vl(*editor.song), before);
            }
            EXPECT_EQ(*editor.song, song_before);
            EXPECT_FALSE(editor.modified);
            continue;
        }
        ASSERT_EQ(failure_of([&] { install_instrument(c.file, editor, c.slot); }), "(no failure)");
        EXPECT_TRUE(editor.modified);
        // The note map is rewritten in the song's copy; the caller's file keeps its own numbers.
        EXPECT_EQ(c.file.instrument, original.instrument);
        const VlSong& song = *editor.song;
        ASSERT_EQ(song.samples.size(), c.sample_count);
        for (std::size_t j = 0; j < c.chosen.size(); ++j) {
            const VlSample& s = song.samples[c.chosen[j] - 1];
            EXPECT_EQ(s.pcm, c.file.samples[j].pcm) << "file sample " << j + 1;
            EXPECT_EQ(s.header[20], 'S');
        }
        // A zero mark covers two cases: the number went to an arriving sample, checked above, or
        // it was freed, checked below. With chosen {2} and marks {1, 0, 0}, number 2 is the first
        // case and number 3 the second.
        for (std::size_t i = 0; i < c.kept_marks.size(); ++i) {
            const VlSample& s = song.samples[i];
            if (c.kept_marks[i]) {
                EXPECT_EQ(s.pcm, std::vector<int16_t>(4, c.kept_marks[i])) << "sample " << i + 1;
            } else if (std::find(c.chosen.begin(), c.chosen.end(), i + 1) == c.chosen.end()) {
                // Freed: no data, the name and later fields cleared; the magic,
                // file name, volumes and loop switches of bytes 0..19 kept.
                const SampleHeader& was = song_before.samples.at(i).header;
                EXPECT_TRUE(s.pcm.empty()) << i + 1;
                EXPECT_EQ(s.header[18], was[18] & 0xFE) << i + 1;
                EXPECT_TRUE(std::equal(s.header.begin(), s.header.begin() + 18, was.begin())) << i + 1;
                EXPECT_EQ(s.header[19], was[19]) << i + 1;
                EXPECT_TRUE(std::all_of(s.header.begin() + 20, s.header.end(), [](uint8_t b) { return b == 0; }))
                    << i + 1;
            }
        }
        const InstrumentRecord& record = song.instruments.at(c.slot);
        for (std::size_t k = 0; k < 120; ++k) {
            const uint8_t e = original.instrument[65 + 2 * k];
            // A file number e becomes the number chosen for it: with {2, 4}, 1 turns into 2 and 2
            // into 4, while 0 stays.
            EXPECT_EQ(record[65 + 2 * k], e ? c.chosen[e - 1] : 0) << "note " << k;
        }

        // The saved module read by the independent reader: samples at the chosen
        // slots, the remapped note map.
        const auto file = dir / "installed.vl";
        save_vl_file(file, song);
#ifndef _WIN32
        const auto json_file = dir / "installed.json";
        const std::string command = "/usr/bin/python3 '" +
                                    (source_dir() / "tests" / "browsers" / "vl_native.py").string() + "' '" +
                                    file.string() + "' > '" + json_file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        automation::json::Value v;
        std::string error;
        ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
        const auto& m = v.members();
        EXPECT_EQ(m.at("instruments").items().at(c.slot).as_string(), hex_bytes(record.data(), 554));
        const auto& samples = m.at("samples").items();
        ASSERT_EQ(samples.size(), c.sample_count);
        for (std::size_t j = 0; j < c.chosen.size(); ++j) {
            const auto& pcm = samples[c.chosen[j] - 1].members().at("pcm").items();
            // Asserted before the loop, which indexes both lists up to this length.
            ASSERT_EQ(pcm.size(), c.file.samples[j].pcm.size()) << j;
            for (std::size_t f = 0; f < pcm.size(); ++f) EXPECT_EQ(pcm[f].number, c.file.samples[j].pcm[f]);
        }
#endif
    }
    std::filesystem::remove_all(dir);
}

TEST(InstrumentInstall, ArrivingSamplesLoseOffsetAndPan) {
    PatternEditor editor;
    InstrumentFile f = file_of(2);
    // Only the signed bit is to survive the install: 0x21 becomes 1.
    f.samples[0].header[46] = 0x21;  // stereo, signed
    f.samples[0].header[47] = 0xA0;  // default pan set
    // Bytes 72 and 75 are the two ends of the four-byte offset, so clearing only part of the field
    // would not pass.
    f.samples[1].header[72] = 0x34;  // an offset in the file
    f.samples[1].header[75] = 0x12;
    f.samples[1].sixteen_bit = true;
    install_instrument(f, editor, 4);
    const VlSong& song = *editor.song;
    ASSERT_EQ(song.samples.size(), 2u);
    for (const VlSample& s : song.samples) {
        EXPECT_EQ(s.header[46], 1);
        EXPECT_EQ(s.header[47], 0);
        // The OR is 0 only if all four bytes are.
        EXPECT_EQ(s.header[72] | s.header[73] | s.header[74] | s.header[75], 0);
    }
    EXPECT_TRUE(song.samples[1].sixteen_bit);
    // The slot came into being with default records before it.
    ASSERT_EQ(song.instruments.size(), 5u);
    EXPECT_EQ(song.instruments[0], InstrumentEditor::default_record());
    EXPECT_EQ(std::string(song.instruments[4].begin() + 32, song.instruments[4].begin() + 41), "Installed");
}

}  // namespace
}  // namespace vl::test
