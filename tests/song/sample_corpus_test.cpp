// Identification, library listings and sample decoding of real files (the
// shared corpus) and of files made by sox and by the fixture script, checked
// against what an independent Python script read from the files' own headers
// and decoded from their data (tests/song/fixtures/sample_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_import.hpp"
#include "song/sample_library.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"
#include "support/test_support.hpp"

namespace {

namespace row_field = vl::sample_row;
using Row = std::array<uint8_t, 96>;

std::filesystem::path fixture_dir() { return vl::test::data_dir() / "song" / "sample"; }

// Searching backwards from position 0 can only match at the start, so this is a prefix test. The 7
// characters of the prefix are cut off: "corpus/a/b.mod" becomes a/b.mod below the corpus
// directory, and other paths are taken below the fixture directory.
std::filesystem::path resolve(const std::string& rel) {
    if (rel.rfind("corpus/", 0) == 0) return vl::test::corpus_dir() / rel.substr(7);
    return fixture_dir() / rel;
}

// Splits each line at tabs. Empty fields in the middle are kept, but a tab at the very end of a
// line adds no empty last field, and an empty line gives a record without fields. Callers index
// the fields by position, so a fixture column must not be left empty at the end.
std::vector<std::vector<std::string>> records(const std::string& name) {
    std::istringstream in(vl::test::read_text(fixture_dir() / name));
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string f;
        std::istringstream ls(line);
        while (std::getline(ls, f, '\t')) fields.push_back(f);
        out.push_back(fields);
    }
    return out;
}

// Gives two lowercase digits per byte, the form the fixture files use for names. The range is not
// checked, so at + n must stay within the 96 bytes of a row.
std::string hex(const Row& row, std::size_t at, std::size_t n) {
    std::string s;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", row[at + i]);
        s += buf;
    }
    return s;
}

// Gives exactly 5536 bytes whatever the file size: a longer file is cut, and one of 100 bytes is
// followed by 5436 zeros.
std::vector<uint8_t> head_of(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                                 file.size(), 5536)));
    head.resize(5536, 0);
    return head;
}

// Does what a directory listing followed by identification would do: a row is made from name,
// size, date and time, then inspected together with the file's head. The fixed date and time are
// the ones the identification test expects to find unchanged.
Row identify(vl::SampleMetadata& meta, const std::string& dosname, const std::vector<uint8_t>& file,
             unsigned index) {
    const Row listed =
        row_field::listed(dosname, static_cast<uint32_t>(file.size()), 0x5A21, 0x6B3C);
    return meta.inspect(listed, head_of(file), index);
}

// Compares a field given as text; "-1" means the expectation leaves it open.
void expect_field(const std::string& what, const std::string& want, uint64_t have, const std::string& file) {
    // This has to come before the conversion: std::stoull accepts "-1" and wraps it to the largest
    // 64-bit value, so the comparison would fail.
    if (want == "-1") return;
    EXPECT_EQ(std::stoull(want), have) << what << " of " << file;
}

TEST(SampleCorpus, IdentificationRowsMatchTheFilesOwnHeaders) {
    const auto recs = records("identify.txt");
    // Keeps a missing or shortened fixture list from passing with hardly anything compared.
    ASSERT_GT(recs.size(), 300u);
    vl::SampleMetadata meta;
    unsigned index = 0;
    std::map<unsigned, int> seen;
    for (const auto& r : recs) {
        ASSERT_EQ(r.size(), 12u);
        const auto file = vl::test::read_file(resolve(r[0]));
        // One SampleMetadata serves all files, with the index running from 0 to 619 and then
        // starting over, so more than 620 records would reuse indexes.
        const Row out = identify(meta, r[1], file, index++ % 620);
        const std::string& name = r[0];
        ++seen[out[row_field::type]];
        EXPECT_EQ(std::stoul(r[2]), out[row_field::type]) << name;
        EXPECT_EQ(std::stoul(r[3]), out[row_field::sort_class]) << name;
        expect_field("channels", r[4], out[row_field::channels], name);
        expect_field("flags", r[5], out[row_field::flags], name);
        if (r[6] != "-1") {
            EXPECT_EQ(r[6], hex(out, row_field::name, 26)) << "name of " << name;
        }
        expect_field("length", r[7], row_field::get32(out, row_field::length), name);
        expect_field("loop begin", r[8], row_field::get32(out, row_field::loop_begin), name);
        expect_field("loop end", r[9], row_field::get32(out, row_field::loop_end), name);
        expect_field("rate", r[10], row_field::get32(out, row_field::c5_speed), name);
        expect_field("data offset", r[11], row_field::get32(out, row_field::data_offset), name);
        // The listing's name, date and time stay.
        EXPECT_EQ(0, std::memcmp(out.data() + 4, r[1].data(), r[1].size())) << name;
        EXPECT_EQ(0x5A21, row_field::get16(out, row_field::dos_date)) << name;
        EXPECT_EQ(0x6B3C, row_field::get16(out, row_field::dos_time)) << name;
        if (out[row_field::sort_class] == row_field::sort_library) {
            // Nine 0x9A bytes and the 7 letters of "Library" fill the 16 bytes from 20 to 35. The
            // last escape ends before the L because L is not a hexadecimal digit.
            EXPECT_EQ(std::string("\x9A\x9A\x9A\x9A\x9A\x9A\x9A\x9A\x9ALibrary"),
                      std::string(out.begin() + 20, out.begin() + 36))
                << name;
        }
    }
    // Every kind the corpus and the fixtures hold was met.
    for (const unsigned t : {4u, 5u, 7u, 13u, 16u, 17u, 18u, 19u, 20u, 32u, 34u, 36u, 37u, 39u, 42u})
        EXPECT_GT(seen[t], 0) << "type " << t;
}

// Each library is listed whole and with its last byte cut: the readers never
// look at the count a read delivers, so a file cut short lists the same rows
// (a cut there only ever takes bytes no row is built from: sample data, or the
// unused tail of a last header).
TEST(SampleCorpus, LibraryListingsMatchTheSampleTables) {
    const auto recs = records("library.txt");
    std::size_t libraries = 0;
    // The list is a run of groups: an "L" record whose field 4 gives the number of samples, then
    // one record per sample. A count of 31 therefore moves i on by 32, to the next "L" record.
    for (std::size_t i = 0; i < recs.size(); i += std::stoul(recs[i][4]) + 1) {
        const auto& l = recs[i];
        // Catches a wrong count in the fixture, which would leave i on a sample record.
        ASSERT_EQ("L", l[0]);
        const std::size_t count = std::stoul(l[4]);
        auto file = vl::test::read_file(resolve(l[1]));
        Row lib = row_field::listed("LIBRARY.MOD", static_cast<uint32_t>(file.size()), 0x1234, 0x5678);
        // Type and channel count come from the fixture and not from identification, so a fault
        // there cannot make the listing fail.
        lib[row_field::type] = static_cast<uint8_t>(std::stoul(l[2]));
        lib[row_field::channels] = static_cast<uint8_t>(std::stoul(l[3]));
        // The uncut pass must come first because the cut changes file itself. The library row was
        // made before that, so it still carries the full size in the second pass.
        for (const bool cut : {false, true}) {
            if (cut) file.pop_back();
            const std::string which = l[1] + (cut ? " cut by its last byte" : "");
            std::vector<Row> rows;
            try {
                rows = vl::SampleLibrary::inspect(file, lib);
            } catch (const std::exception& e) {
                ADD_FAILURE() << which << ": " << e.what();
                // Reports the failure and goes on with the next pass, so one unreadable library
                // does not hide the results of the others.
                continue;
            }
            ++libraries;
            // Row 0 does not stand for a sample, hence the extra one; sample k is row k and
            // matches record i + k.
            ASSERT_EQ(count + 1, rows.size()) << which;
            EXPECT_EQ(1, rows[0][row_field::type]);
            EXPECT_EQ(0x5678, row_field::get16(rows[0], row_field::dos_time));
            for (std::size_t k = 1; k <= count; ++k) {
                const auto& e = recs[i + k];
                const Row& r = rows[k];
                const std::string where = which + " row " + std::to_string(k);
                // Four leading characters, the 11 of the library's file name and a zero byte make
                // 16, so the terminator is compared too.
                EXPECT_EQ(0, std::memcmp(r.data(), "VORSLIBRARY.MOD\0", 16)) << where;
                EXPECT_EQ(64, r[17]) << where;
                EXPECT_EQ(std::stoul(e[1]), r[row_field::type]) << where;
                EXPECT_EQ(std::stoul(e[2]), r[row_field::flags]) << where;
                EXPECT_EQ(std::stoul(e[3]), r[row_field::default_volume]) << where;
                EXPECT_EQ(e[4], hex(r, row_field::name, 26)) << where;
                EXPECT_EQ(std::stoul(e[5]), r[row_field::conversion]) << where;
                EXPECT_EQ(std::stoul(e[6]), r[row_field::default_pan]) << where;
                EXPECT_EQ(std::stoul(e[7]), row_field::get32(r, row_field::length)) << where;
                EXPECT_EQ(std::stoul(e[8]), row_field::get32(r, row_field::loop_begin)) << where;
                EXPECT_EQ(std::stoul(e[9]), row_field::get32(r, row_field::loop_end)) << where;
                EXPECT_EQ(std::stoul(e[10]), row_field::get32(r, row_field::c5_speed)) << where;
                EXPECT_EQ(std::stoul(e[11]), row_field::get32(r, row_field::data_offset)) << where;
                EXPECT_EQ(std::stoul(e[12]), row_field::get32(r, row_field::size)) << where;
                EXPECT_EQ(0x1234, row_field::get16(r, row_field::dos_date)) << where;
            }
        }
    }
    // Both passes count, so this asks for more than 90 library files that could be listed.
    EXPECT_GT(libraries, 180u);
}

// Decoding through the sample import equals the independent decode, value for
// value, for every source format: WAV 8/16/24/32-bit and float (both channels
// of stereo files), 8SVX and TX16W (decoded by sox), GUS patches, and the
// samples of MOD, S3M, XM, MTM and 669 libraries.
TEST(SampleCorpus, ImportedPcmEqualsIndependentDecode) {
    const auto recs = records("pcm.txt");
    ASSERT_GT(recs.size(), 40u);
    vl::SampleMetadata meta;
    std::map<std::string, std::vector<Row>> listings;
    std::map<unsigned, int> kinds;
    for (const auto& p : recs) {
        const auto file = vl::test::read_file(resolve(p[0]));
        Row row;
        if (p[1] == "identify") {
            row = identify(meta, "SAMPLE.BIN", file, 0);
        } else {
            // Several records can name the same library, so its rows are kept by path and an empty
            // entry means it has not been listed yet.
            auto& rows = listings[p[0]];
            if (rows.empty()) {
                Row lib = identify(meta, "SAMPLE.BIN", file, 0);
                rows = vl::SampleLibrary::inspect(file, lib);
            }
            // Guards the lookup below. Since row 0 is not a sample, the samples of a library are
            // numbered from 1.
            ASSERT_LT(std::stoul(p[2]), rows.size()) << p[0];
            row = rows[std::stoul(p[2])];
        }
        ++kinds[row[row_field::type]];
        row[row_field::flags] &= 0x0F;  // the loops are not what is compared here
        const auto channel = p[3] == "1" ? vl::SampleImport::Channel::second : vl::SampleImport::Channel::first;
        vl::VlSample sample;
        try {
            sample = vl::SampleImport::load(file, row, channel);
        } catch (const std::exception& e) {
            ADD_FAILURE() << p[0] << " row " << p[2] << ": " << e.what();
            continue;
        }
        const auto raw = vl::test::read_file(fixture_dir() / "pcm" / p[4]);
        // The reference holds 16-bit values with the low byte first: the bytes 00 80 give 0x8000,
        // which the cast turns into -32768.
        std::vector<int16_t> want(raw.size() / 2);
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        // Checks the reference file against the length noted in the record, so a damaged fixture
        // is not mistaken for a decoding error.
        ASSERT_EQ(std::stoul(p[5]), want.size());
        EXPECT_EQ(want.size(), sample.pcm.size()) << p[0] << " row " << p[2];
        // With both ends given, the comparison stops at the shorter sequence. If the import is too
        // short, the check below fails at the first value it lacks; if it is too long, only the
        // size check above notices.
        const auto mismatch = std::mismatch(want.begin(), want.end(), sample.pcm.begin(), sample.pcm.end());
        EXPECT_TRUE(mismatch.first == want.end())
            << p[0] << " row " << p[2] << " channel " << p[3] << ": first difference at value "
            << (mismatch.first - want.begin());
    }
    // Fails when a source format drops out of the record list, which the comparisons themselves
    // would not show.
    for (const unsigned t : {5u, 7u, 8u, 3u, 10u, 11u, 13u, 14u, 16u, 17u, 18u, 19u, 20u})
        EXPECT_GT(kinds[t], 0) << "type " << t;
}

}  // namespace
