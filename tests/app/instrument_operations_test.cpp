// Whole-instrument operations on a real XM song, read back by the independent
// native reader after each one; the blank record against its byte table
// built with Python's struct; the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "app/pages/instrument_operations.hpp"
#include "core/error.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"
#include "ui/dialogs/instrument_editor.hpp"

#ifndef _WIN32  // the reference reader runs natively
namespace {

namespace fs = std::filesystem;
using Ops = vl::InstrumentOperations;

// Two lower-case digits per byte, high half first, so byte 50 gives "32" and n bytes give 2n
// characters. Offsets into a record's text are therefore twice the byte offset.
std::string hex(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Runs the Python script through the shell and returns everything it writes to standard output.
// The script path is quoted here, but the arguments go in as they are, so a caller quotes its own
// file names. If the pipe can't be opened the result is empty and no failure is recorded; a test
// then fails on its own checks of the data.
std::string python(const std::string& arguments) {
    const std::string command =
        "/usr/bin/python3 '" + (vl::test::source_dir() / "tests/app/instrument_ops.py").string() + "' " + arguments;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A non-zero exit status fails the running test with the command line, but the output read so
    // far is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The song as the independent reader sees it after a save.
struct ReadBack {
    std::vector<std::string> records;                 // hex
    // The cells of a pattern are one flat list, without row or channel boundaries.
    std::vector<std::vector<std::array<int, 2>>> cells;  // per pattern: (note, instrument)
};

// Text that ends in the separator yields no empty last part, so the final newline of the script's
// output does not look like one more pattern. Empty text yields no parts at all.
std::vector<std::string> split(const std::string& s, char at) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, at);) parts.push_back(part);
    return parts;
}

struct InstrumentOps : ::testing::Test {
    vl::PatternEditor editor;
    fs::path dir = vl::test::temp_dir("instrument_ops");

    void SetUp() override {
        const fs::path path =
            vl::test::corpus_dir() / "modules" / "xm" / "bomberclone-data__cerror-bomberclone_numero_2.xm";
        // The skip leaves SetUp before a song is attached and keeps the test body from running, so
        // song() is never reached with a null pointer. TearDown still runs and removes the
        // directory.
        if (!fs::exists(path)) GTEST_SKIP() << "corpus module missing";
        editor.attach(vl::load_song(vl::test::read_file(path)));
        // Cleared so that a later true value comes from what the test itself does.
        editor.modified = false;
    }
    void TearDown() override { fs::remove_all(dir); }
    vl::VlSong& song() { return *editor.song; }
    void set_mode(bool instruments) {
        // Value 4 of header byte 44 selects instrument mode; the other bits of the byte are kept.
        song().header[44] = uint8_t(instruments ? song().header[44] | 4 : song().header[44] & ~4);
    }

    ReadBack read() {
        editor.flush();
        const fs::path file = dir / "song.vl";
        vl::save_vl_file(file, song());
        const std::vector<std::string> lines = split(python("read '" + file.string() + "'"), '\n');
        ReadBack r;
        // With no output both lists stay empty. Tests that index records check the size with
        // ASSERT first.
        if (lines.empty()) return r;
        r.records = split(lines[0], ',');
        for (std::size_t l = 1; l < lines.size(); ++l) {
            std::vector<std::array<int, 2>> cells;
            // Four hex digits make one cell: "3c04" is note 60, instrument 4. An incomplete group
            // at the end of a line is dropped.
            for (std::size_t i = 0; i + 4 <= lines[l].size(); i += 4)
                cells.push_back({std::stoi(lines[l].substr(i, 2), nullptr, 16),
                                 std::stoi(lines[l].substr(i + 2, 2), nullptr, 16)});
            r.cells.push_back(cells);
        }
        return r;
    }
    // After an operation the cells are the earlier ones with the instrument
    // byte mapped; true when the mapping changed at least one cell.
    static bool cells_mapped(const ReadBack& before, const ReadBack& after, const std::function<int(int)>& map) {
        bool changed = false;
        EXPECT_EQ(after.cells.size(), before.cells.size());
        // Both sizes bound the loops because the size checks don't stop the function; a shorter
        // list is reported and not read past its end.
        for (std::size_t p = 0; p < before.cells.size() && p < after.cells.size(); ++p) {
            EXPECT_EQ(after.cells[p].size(), before.cells[p].size());
            for (std::size_t i = 0; i < before.cells[p].size() && i < after.cells[p].size(); ++i) {
                const std::array<int, 2> want{before.cells[p][i][0], map(before.cells[p][i][1])};
                // Compares the wanted byte with the earlier one, not with the result. A mapping
                // that touches no cell of the song returns false, so a caller that expects true
                // can't pass without having tested a renumbering.
                changed |= want[1] != before.cells[p][i][1];
                if (after.cells[p][i] != want) {
                    ADD_FAILURE() << "pattern " << p << " cell " << i;
                    // One report is enough: a wrong mapping would otherwise add a failure for each
                    // remaining cell.
                    return changed;
                }
            }
        }
        return changed;
    }
};

TEST(EmptyInstrument, IsThePublishedRecordAndTheEditorsDefault) {
    const auto record = vl::empty_instrument();
    std::string expected = python("blank");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(hex(record.data(), record.size()), expected);
    EXPECT_EQ(record, vl::InstrumentEditor::default_record());
}

TEST_F(InstrumentOps, SwapRenumbersCellsOnlyInInstrumentMode) {
    ASSERT_TRUE(song().header[44] & 4) << "an XM imports in instrument mode";
    const ReadBack before = read();
    ASSERT_GE(before.records.size(), 5u);
    // Slots and the swap value count from 0, while cells name instruments from 1. Slot 1 and value
    // 4 are thus instruments 2 and 5, the numbers in the mapping below.
    Ops::apply(editor, 1, Ops::swap, 4);
    ReadBack after = read();
    EXPECT_EQ(after.records[1], before.records[4]);
    EXPECT_EQ(after.records[4], before.records[1]);
    EXPECT_TRUE(cells_mapped(before, after, [](int n) { return n == 2 ? 5 : n == 5 ? 2 : n; }))
        << "no cell of this song plays instrument 2 or 5";
    EXPECT_TRUE(editor.modified);

    // In sample mode the records move back and the cells stay.
    set_mode(false);
    Ops::apply(editor, 1, Ops::swap, 4);
    const ReadBack again = read();
    EXPECT_EQ(again.records[1], before.records[1]);
    EXPECT_EQ(again.records[4], before.records[4]);
    // Compared with the cells after the first swap, which still have 2 and 5 exchanged.
    EXPECT_EQ(again.cells, after.cells);
}

TEST_F(InstrumentOps, ReplaceInSampleModeChangesNothing) {
    set_mode(false);
    const ReadBack before = read();
    // Reset after read(), which flushes the editor, so the next check covers only the replace.
    editor.modified = false;
    Ops::apply(editor, 1, Ops::replace, 4);
    EXPECT_FALSE(editor.modified);
    const ReadBack after = read();
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.cells, before.cells);

    set_mode(true);
    const ReadBack modal = read();
    Ops::apply(editor, 1, Ops::replace, 4);
    // Replace goes one way: 2 becomes 5, and cells that already named 5 keep it.
    EXPECT_TRUE(cells_mapped(modal, read(), [](int n) { return n == 2 ? 5 : n; }));
}

TEST_F(InstrumentOps, InsertAndRemoveRenumberAroundTheSlot) {
    const ReadBack before = read();
    ASSERT_EQ(before.records.size(), 10u);
    const std::string blank = hex(vl::empty_instrument().data(), 554);
    Ops::apply(editor, 0, Ops::insert, 0);
    const ReadBack inserted = read();
    // Insert extends the list to all 99 slots, whatever its length before.
    ASSERT_EQ(inserted.records.size(), 99u);
    EXPECT_EQ(inserted.records[0], blank);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(inserted.records[i + 1], before.records[i]) << i;
    // Byte 0 names no instrument and stays 0. Numbers 1 to 98 move up by one; 99 has nowhere to
    // go, which is why insert demands that it be empty.
    EXPECT_TRUE(cells_mapped(before, inserted, [](int n) { return n >= 1 && n <= 98 ? n + 1 : n; }));

    // Closing slot 2 (instrument 2, the old instrument 1): its cells name no
    // instrument, the ones above move down.
    Ops::apply(editor, 1, Ops::remove, 0);
    const ReadBack removed = read();
    ASSERT_EQ(removed.records.size(), 99u);
    // After the insert, slot 1 held old record 0 and slot 2 old record 1. Removing slot 1 brings
    // old record 1 down into it, and a blank fills slot 98, so the count stays 99.
    EXPECT_EQ(removed.records[1], before.records[1]);
    EXPECT_EQ(removed.records[98], blank);
    EXPECT_TRUE(cells_mapped(inserted, removed, [](int n) { return n == 2 ? 0 : n > 2 ? n - 1 : n; }));
}

TEST_F(InstrumentOps, InsertRefusesWhileInstrument99HoldsSomething) {
    song().instruments.resize(99, vl::empty_instrument());
    // One byte that differs from the blank record is enough to make the slot count as used.
    song().instruments[98][24] = 7;
    const vl::VlSong before = song();
    try {
        Ops::apply(editor, 0, Ops::insert, 0);
        ADD_FAILURE() << "no error";
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ(e.what(), "Instrument 99 must be empty before inserting a slot");
    }
    EXPECT_EQ(song().instruments, before.instruments);
    // A blank record named by a cell counts as used too.
    song().instruments[98] = vl::empty_instrument();
    Ops::apply(editor, 3, Ops::swap, 98);  // instrument 4's cells now name 99
    EXPECT_THROW(Ops::apply(editor, 0, Ops::insert, 0), vl::CoreError);
    // At slot 99 itself insert does nothing.
    editor.modified = false;
    // The last slot has nothing above it to shift, so this returns without the exception that slot
    // 0 met just before.
    Ops::apply(editor, 98, Ops::insert, 0);
    EXPECT_FALSE(editor.modified);
}

TEST_F(InstrumentOps, ClaimNotesTakesOverMatchingCells) {
    // Instrument 4's key 60 plays note 60 of sample 7; three cells of pattern 0.
    auto s = std::make_shared<vl::VlSong>(song());
    // The key map holds two bytes per key from offset 64, the note and then the sample. Key 60
    // uses bytes 184 and 185.
    s->instruments[3][64 + 2 * 60] = 60;
    s->instruments[3][65 + 2 * 60] = 7;
    auto& cells = s->patterns.at(0).cells;
    // Three cases: note and sample both match, the sample differs, and the note is 254, which is
    // none of the 120 keys. Only the first may change, from sample 7 to instrument 4.
    cells[0][0] = 60, cells[0][1] = 7;
    cells[1][0] = 60, cells[1][1] = 8;
    cells[2][0] = 254, cells[2][1] = 7;
    // The packed form is rebuilt from the edited cells so that the two agree before the song is
    // attached.
    s->patterns[0].packed = vl::song_import::pack_pattern(cells, s->patterns[0].rows);
    editor.attach(s);
    const ReadBack before = read();
    Ops::apply(editor, 3, Ops::claim_notes, 0);
    const ReadBack after = read();
    EXPECT_EQ(after.cells[0][0], (std::array<int, 2>{60, 4}));
    EXPECT_EQ(after.cells[0][1], (std::array<int, 2>{60, 8}));
    EXPECT_EQ(after.cells[0][2], (std::array<int, 2>{254, 7}));
    EXPECT_EQ(after.records, before.records);
    EXPECT_TRUE(editor.modified);
}

TEST_F(InstrumentOps, DeleteBlanksOnlySamplesNoOtherInstrumentPlays) {
    auto& list = song().instruments;
    auto& samples = song().samples;
    ASSERT_GE(samples.size(), 3u);
    const unsigned count = unsigned(samples.size());
    // Instrument 1 plays samples 1, 2 and one past the list; instrument 2 plays sample 2 too.
    for (unsigned k = 0; k < 120; ++k) list[0][65 + 2 * k] = 0, list[1][65 + 2 * k] = 0;
    list[0][65] = 1;
    list[0][67] = 2;
    list[0][69] = uint8_t(count + 1);
    list[1][65] = 2;
    const vl::VlSample kept = samples[1];
    // With an empty sample, the later comparison could not tell a kept one from a blanked one.
    ASSERT_FALSE(kept.pcm.empty());
    Ops::apply(editor, 0, Ops::delete_instrument, 0);
    EXPECT_TRUE(samples[0].pcm.empty());
    EXPECT_EQ(samples[0].header, vl::default_sample_header());
    EXPECT_EQ(samples[1], kept);
    // Samples are blanked in place and not erased, so the numbers of later samples still hold. The
    // number one past the list must not make it grow either.
    EXPECT_EQ(samples.size(), count);
    EXPECT_EQ(list[0], vl::empty_instrument());
}

TEST_F(InstrumentOps, ScaleVolumesAndFailures) {
    auto& list = song().instruments;
    list[0][24] = 64;
    list[1][24] = 100;
    list[2][24] = 101;
    Ops::apply(editor, 0, Ops::scale_volumes, 200);
    ASSERT_EQ(list.size(), 99u);
    // 64 at 200 percent is 128. The next record's 100 would give 200 and is held at 128.
    EXPECT_EQ(list[0][24], 128);
    EXPECT_EQ(list[1][24], 128);
    // Set again because the first scaling changed this byte too.
    list[2][24] = 101;
    Ops::apply(editor, 0, Ops::scale_volumes, 50);
    // 101 at 50 percent is 50.5, and the fraction is dropped.
    EXPECT_EQ(list[2][24], 50);
    const ReadBack r = read();
    // Byte 24 stands at characters 48 and 49 of the hex text; 50 is 32 in hex.
    EXPECT_EQ(r.records[2].substr(48, 2), "32");

    struct Case {
        unsigned slot;
        Ops::Operation op;
        unsigned value;
        const char* text;
    };
    // Each case is one step past its limit. Value 99 counts from 0 and so means instrument 100.
    const Case cases[] = {
        {99, Ops::claim_notes, 0, "Instrument slot out of range"},
        {0, Ops::swap, 99, "Instrument number must be 1..99"},
        {0, Ops::copy, 99, "Instrument number must be 1..99"},
        {0, Ops::scale_volumes, 201, "Instrument amplification must be 0..200 percent"},
    };
    for (const Case& c : cases) {
        const vl::VlSong before = song();
        try {
            Ops::apply(editor, c.slot, c.op, c.value);
            ADD_FAILURE() << c.text;
        } catch (const vl::CoreError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // A refused operation must leave the records as they were, so the limits have to be
        // checked before anything is written.
        EXPECT_EQ(song().instruments, before.instruments);
    }
}

}  // namespace
#endif
