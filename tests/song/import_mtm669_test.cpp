// MTM and 669 modules built by fixtures/import_mtm669.py from the formats'
// public layouts, with the songs they must give; refusals on patched copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import_expected.hpp"
#include "native_test_util.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

using namespace vl::test::import;
using vl::test::core_error_of;

std::vector<uint8_t> fixture(const char* name) { return vl::test::read_file(vl::test::data_dir() / "song" / name); }

TEST(ImportMtm669, FixturesMatchTheirLayout) {
    const auto expected = read_expected(vl::test::data_dir() / "song" / "import_fixtures.txt");
    ASSERT_EQ(expected.size(), 2u) << "fixture import_mtm669.py has not run";
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        std::shared_ptr<vl::VlSong> song;
        ASSERT_NO_THROW(song = vl::load_song(fixture(e.file.c_str())));
        compare(e, *song);
        EXPECT_TRUE(*song == *vl::load_vl(vl::save_vl(*song)));
    }
}

struct Patch {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string message;
};

void expect_refusals(const char* file, const std::vector<Patch>& patches) {
    for (const auto& p : patches) {
        auto bytes = fixture(file);
        p.change(bytes);
        EXPECT_EQ(core_error_of([&] { vl::load_song(bytes); }), p.message) << p.what;
    }
}

TEST(ImportMtm669, MtmRefusals) {
    // Layout of the fixture: 5 samples, 3 tracks, 2 patterns, an 80-byte comment.
    const std::size_t orders = 66 + 37 * 5, sequence = orders + 128 + 192 * 3;
    expect_refusals("import_fixture.mtm", {
        {"201 patterns", [](auto& b) { b[26] = 200; }, "MTM counts or row count exceed original VL limits"},
        {"129 orders", [](auto& b) { b[27] = 128; }, "MTM counts or row count exceed original VL limits"},
        {"100 samples", [](auto& b) { b[30] = 100; }, "MTM counts or row count exceed original VL limits"},
        {"32 rows", [](auto& b) { b[32] = 32; }, "MTM counts or row count exceed original VL limits"},
        {"signature", [](auto& b) { b.resize(65); }, "Truncated module"},
        {"comment past the end", [](auto& b) { b[28] = 0xFF; b[29] = 0xFF; }, "Truncated module"},
        {"order 2 of 2 patterns", [=](auto& b) { b[orders + 1] = 2; }, "MTM order references an unavailable pattern"},
        {"order 254", [=](auto& b) { b[orders + 1] = 254; }, "MTM order references an unavailable pattern"},
        {"track 4 of 3", [=](auto& b) { b[sequence + 2] = 4; }, "MTM sequence references an unavailable track"},
        // The sample data ends the file: a cut there is the sample import's to
        // judge, the library listing takes only the records before it.
        {"cut inside the last sample's data", [](auto& b) { b.resize(b.size() - 3); }, "Truncated sample data"},
    });
    // The last track number is the track count itself; the library reader
    // and the module table then still agree.
    auto bytes = fixture("import_fixture.mtm");
    bytes[sequence + 2] = 3;
    EXPECT_NO_THROW(vl::load_song(bytes));
    auto wrong = fixture("import_fixture.mtm");
    wrong[0] = 'X';
    EXPECT_EQ(core_error_of([&] { vl::song_import::mtm(vl::song_import::Reader(wrong)); }), "Expected MTM song");
}

// An MTM loop stays only when it is longer than 2 bytes, starts no later
// than it ends and ends within the sample; a removed loop leaves no loop
// points behind. The fixture's first sample is 100 bytes long (record at 66:
// loop start at +26, loop end at +30).
TEST(ImportMtm669, MtmLoopsOfTwoBytesOrFewerAreRemoved) {
    struct Case {
        uint32_t start, end;
        bool kept;
    };
    const Case cases[] = {
        {10, 13, true},  {10, 12, false}, {10, 11, false}, {10, 10, false}, {0, 3, true},
        {0, 2, false},   {97, 100, true}, {98, 100, false}, {20, 10, false}, {10, 101, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto bytes = fixture("import_fixture.mtm");
        for (int k = 0; k < 4; ++k) {
            bytes[66 + 26 + k] = uint8_t(c.start >> (8 * k));
            bytes[66 + 30 + k] = uint8_t(c.end >> (8 * k));
        }
        const auto song = vl::load_song(bytes);
        const auto& h = song->samples.at(0).header;
        EXPECT_EQ((h[18] & 0x10) != 0, c.kept);
        EXPECT_EQ(expected_u32(h, 52), c.kept ? c.start : 0u);
        EXPECT_EQ(expected_u32(h, 56), c.kept ? c.end : 0u);
    }
}

TEST(ImportMtm669, SixSixNineRefusals) {
    expect_refusals("import_fixture.669", {
        {"100 samples", [](auto& b) { b[110] = 100; }, "669 counts exceed original VL limits"},
        {"129 patterns", [](auto& b) { b[111] = 129; }, "669 counts exceed original VL limits"},
        {"order 2 of 2 patterns", [](auto& b) { b[113 + 1] = 2; }, "669 order references an unavailable pattern"},
        {"order 254", [](auto& b) { b[113 + 5] = 254; }, "669 order references an unavailable pattern"},
        {"break row 64", [](auto& b) { b[369 + 1] = 64; }, "669 pattern row exceeds 64"},
        {"patterns past the end", [](auto& b) { b.resize(497 + 25 * 4 + 1536 * 2 - 1); }, "Truncated module"},
        {"header cut", [](auto& b) { b.resize(496); }, "Truncated module"},
        {"cut inside the last sample's data", [](auto& b) { b.resize(b.size() - 3); }, "Truncated sample data"},
    });
}

}  // namespace
