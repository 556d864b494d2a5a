// The packed form of imported patterns: every real module of the corpus and
// the MTM and 669 fixtures pack exactly as the rule says (an entry per
// non-empty cell with a fresh mask naming only the fields the cell holds),
// the packed rows read back to the cells, and a saved song loads unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The rule, written out independently of the runner: note unless 253,
// instrument unless 0, volume unless 255, command and parameter unless both
// are 0; a cell holding none of them is left out; every row ends with 0.
std::vector<uint8_t> rule_packed(const vl::VlPattern& p) {
    std::vector<uint8_t> out(8, 0);
    for (uint32_t r = 0; r < p.rows; ++r) {
        for (uint32_t c = 0; c < 64; ++c) {
            const auto& x = p.cells[r * 64 + c];
            const bool note = x[0] != 253, instrument = x[1] != 0, volume = x[2] != 255, command = x[3] || x[4];
            if (!note && !instrument && !volume && !command) continue;
            out.push_back(static_cast<uint8_t>(0x80 | (c + 1)));
            out.push_back(static_cast<uint8_t>(note * 1 + instrument * 2 + volume * 4 + command * 8));
            if (note) out.push_back(x[0]);
            if (instrument) out.push_back(x[1]);
            if (volume) out.push_back(x[2]);
            if (command) {
                out.push_back(x[3]);
                out.push_back(x[4]);
            }
        }
        out.push_back(0);
    }
    const std::size_t length = out.size() - 8;
    out[0] = static_cast<uint8_t>(length & 0xFF);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(p.rows & 0xFF);
    out[3] = static_cast<uint8_t>(p.rows >> 8);
    return out;
}

struct Counts {
    std::size_t patterns = 0, without_instrument = 0;
};

void check_song(const std::string& what, const std::vector<uint8_t>& bytes, Counts& counts) {
    SCOPED_TRACE(what);
    std::shared_ptr<vl::VlSong> song;
    try {
        song = vl::load_song(bytes);
    } catch (const vl::CoreError&) {
        return;  // refusals are the corpus test's business
    }
    for (std::size_t i = 0; i < song->patterns.size(); ++i) {
        const auto& p = song->patterns[i];
        ASSERT_EQ(p.packed, rule_packed(p)) << "pattern " << i;
        ++counts.patterns;
        counts.without_instrument += static_cast<std::size_t>(std::count_if(
            p.cells.begin(), p.cells.end(), [](const vl::PatternCell& x) { return x[0] < 120 && x[1] == 0; }));
    }
    // Load, save, load: the same song, and the same bytes when saved again.
    const auto saved = vl::save_vl(*song);
    const auto again = vl::load_song(saved);
    EXPECT_TRUE(*song == *again);
    EXPECT_EQ(vl::save_vl(*again), saved);
}

TEST(ImportPacking, CorpusPatternsPackOnlyTheFieldsTheirCellsHold) {
    Counts counts;
    std::size_t files = 0;
    for (const char* kind : {"mod", "s3m", "xm"}) {
        for (const auto& e : fs::directory_iterator(vl::test::corpus_dir() / "modules" / kind)) {
            check_song(e.path().filename().string(), vl::test::read_file(e.path()), counts);
            ++files;
        }
    }
    for (const char* name : {"import_fixture.mtm", "import_fixture.669"}) {
        check_song(name, vl::test::read_file(vl::test::data_dir() / "song" / name), counts);
        ++files;
    }
    EXPECT_GE(files, 90u);
    EXPECT_GE(counts.patterns, 1000u);
    // The corpus is full of notes written without their instrument number.
    EXPECT_GT(counts.without_instrument, 1000u);
}

TEST(ImportPacking, EveryFieldAloneAndTogether) {
    // One cell per row of channel 5 in an S3M pattern: each combination of
    // the four fields present or absent.
    std::vector<uint8_t> src;
    for (unsigned k = 0; k < 16; ++k) {
        uint8_t what = 5;
        std::vector<uint8_t> items;
        if (k & 3) {
            what |= 0x20;
            items.push_back((k & 1) ? 0x52 : 0xFF);  // note or none
            items.push_back((k & 2) ? 9 : 0);          // instrument or none
        }
        if (k & 4) what |= 0x40, items.push_back(33);
        if (k & 8) what |= 0x80, items.push_back(17), items.push_back(0x21);
        if (what != 5) {
            src.push_back(what);
            src.insert(src.end(), items.begin(), items.end());
        }
        src.push_back(0);
    }
    src.insert(src.end(), 48, 0);
    const auto p = vl::song_import::convert(src, vl::song_import::PatternFormat::s3m, 4, 64, 6, 99);
    EXPECT_EQ(p.packed, rule_packed(p));
    // The row reader of native files gives back the same cells.
    EXPECT_EQ(vl::unpack_vl_pattern(p.packed, 0), p);
    // Spot checks of the entries themselves.
    const std::vector<uint8_t> row_data(p.packed.begin() + 8, p.packed.end());
    const std::vector<uint8_t> head = {0,                          // row 0: empty cell, not written
                                       0x86, 1, 74, 0,             // note
                                       0x86, 2, 9, 0,              // instrument
                                       0x86, 3, 74, 9, 0,          // both
                                       0x86, 4, 33, 0};            // volume
    EXPECT_TRUE(std::equal(head.begin(), head.end(), row_data.begin()));
    const std::vector<uint8_t> full = {0x86, 15, 74, 9, 33, 17, 0x21, 0};  // row 15: every field
    std::size_t at = 0;
    for (unsigned r = 0; r < 15; ++r) at = static_cast<std::size_t>(std::find(row_data.begin() + at, row_data.end(), 0) - row_data.begin()) + 1;
    EXPECT_TRUE(std::equal(full.begin(), full.end(), row_data.begin() + static_cast<std::ptrdiff_t>(at)));
}

}  // namespace
