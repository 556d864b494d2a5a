// Previewing and loading the sample of a browsed entry: when the file is
// read, what the record looks like afterwards, the failures, and the right
// channel of a real stereo file against Python's de-interleaved frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browsers/module_browser.hpp"
#include "browsers/sample_directory.hpp"
#include "browsers/sample_preview.hpp"
#include "core/error.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;
using Row = std::array<uint8_t, 96>;

// GoogleTest builds a new fixture object for each test, so the counters start at zero and nothing
// carries over. The two callbacks that load() hands to the preview raise reads and prepares, which
// lets a test tell a kept sample from a real file access.
struct SampleLoading : ::testing::Test {
    fs::path dir;
    int reads = 0, prepares = 0;

    void SetUp() override {
        // The running test's name goes into the folder name, because several tests here use the
        // same file names, such as BIM.WAV and CLAP.WAV.
        dir = temp_dir(std::string("sample_loading_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure through ec and does not throw out of
        // the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The row the folder scan identifies for a corpus WAV copied in as `name`.
    Row listed_row(const std::string& corpus_name, const std::string& name) {
        fs::copy_file(corpus_dir() / "samples" / "wav" / corpus_name, dir / name);
        // Copies of read-only files stay read-only, which Windows will not delete.
        fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
        auto r = SampleDirectory::begin(dir, [](const fs::path& p) { return utf8_of(p); }, false);
        for (unsigned n = 0; n < r.entries.size(); ++n) {
            if (r.entries[n].name != name) continue;
            // The header is read before it is inspected, and the row is copied out only after
            // both, since r and its entries end with this function.
            EXPECT_TRUE(SampleDirectory::read_header(r, n));
            SampleDirectory::inspect_header(r, n);
            return r.entries[n].row;
        }
        // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
        // test then goes on with a row of zeros.
        ADD_FAILURE() << name << " not listed";
        return {};
    }
    // The record is passed by reference because a successful load may rewrite it, while listed
    // stays as the folder scan gave it. Without further arguments there is no prompt callback and
    // the left channel is asked for.
    std::optional<VlSample> load(SamplePreview& p, const std::string& name, unsigned slot, unsigned index, Row& record,
                                 const Row& listed, std::function<SampleImport::Channel()> ask = {},
                                 SampleImport::Channel channel = SampleImport::Channel::left) {
        return p.load(dir / name, slot, index, record, listed, channel, [this] { ++reads; }, [this] { ++prepares; },
                      ask);
    }
};

// The loop (bit 4) or sustain loop (bit 5) switched on over the whole sample.
void switch_loop(Row& r, uint8_t bit) {
    r[18] |= bit;
    // The four bytes at 48 are the sample length. Bit 0x10 copies them to 56 and bit 0x20 to 68,
    // so the chosen loop ends exactly where the sample does.
    std::memcpy(r.data() + (bit == 0x10 ? 56 : 68), r.data() + 48, 4);
}

// These are the bytes a successful load can change in the caller's record, so a failed load must
// leave them alone.
bool same_kept_bytes(const Row& a, const Row& b) { return a[18] == b[18] && a[46] == b[46] && a[47] == b[47]; }

TEST_F(SampleLoading, SameEntryTwiceReadsTheFileOnce) {
    const Row listed = listed_row("flobopuyo__bim1.wav", "BIM.WAV");
    SamplePreview p;
    Row record = listed;
    const auto first = load(p, "BIM.WAV", 99, 7, record, listed);
    ASSERT_TRUE(first) << p.message;
    EXPECT_EQ(p.index, 7u);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(first->pcm.empty());
    // With the file gone, the second load can succeed only from the sample the first one kept.
    fs::remove(dir / "BIM.WAV");
    // An edit of the record shows without a read: name and volume, not the offset.
    std::memcpy(record.data() + 20, "Edited", 6);
    record[19] = 33;
    // Flipping bits of the data offset must have no effect: the returned header keeps the offset
    // from the first load, while the edited name and volume come through.
    record[72] ^= 0x55;
    const auto second = load(p, "BIM.WAV", 99, 7, record, listed);
    ASSERT_TRUE(second) << p.message;
    EXPECT_EQ(reads, 1);
    // The prepare callback runs for both loads, even though only the first one read the file.
    EXPECT_EQ(prepares, 2);
    EXPECT_EQ(second->pcm, first->pcm);
    EXPECT_EQ(std::string(second->header.begin() + 20, second->header.begin() + 26), "Edited");
    EXPECT_EQ(second->header[19], 33);
    EXPECT_EQ(second->header[72], first->header[72]);
    EXPECT_EQ(p.sample, *second);
    // Another entry of the same (now missing) file must read it.
    EXPECT_FALSE(load(p, "BIM.WAV", 99, 8, record, listed));
    EXPECT_EQ(p.message, "Cannot open sample file");
}

TEST_F(SampleLoading, RecordAfterPreviewAndAfterALoad) {
    const Row listed = listed_row("hydrogen-data__HandClap.wav", "CLAP.WAV");
    ASSERT_NE(listed[18] & 0x04, 0);  // two channels as listed
    // Slot 99 is the preview and slot 3 an ordinary load. The returned sample is the same kind in
    // both, but the caller's record and the kept entry differ.
    for (unsigned slot : {99u, 3u}) {
        SCOPED_TRACE(slot);
        SamplePreview p;
        Row record = listed;
        switch_loop(record, 0x10);  // the loop switched on in the panel
        record[47] = 0xA0;   // and a pan
        const auto s = load(p, "CLAP.WAV", slot, 2, record, listed);
        ASSERT_TRUE(s) << p.message;
        EXPECT_EQ(s->header[18] & 0x0C, 0);
        EXPECT_EQ(s->header[46], 1);
        EXPECT_NE(s->header[18] & 0x10, 0);
        if (slot == 99) {
            // A preview takes the low four flag bits from the listing and keeps the loop switched
            // on in the panel. A listed 0x07 gives 0x17 here, and after a load into slot 3 it
            // gives 0x13, without the two-channel bit.
            EXPECT_EQ(record[18], uint8_t((listed[18] & 0x0F) | 0x10));
            EXPECT_EQ(record[46], listed[46]);
            // The pan set to 0xA0 above is put back to the listed byte by a preview, whereas the
            // real load below keeps it.
            EXPECT_EQ(record[47], listed[47]);
            EXPECT_EQ(p.index, 2u);
        } else {
            EXPECT_EQ(record[18], uint8_t((listed[18] & ~0x0C) | 0x10));
            EXPECT_EQ(record[46], 1);
            EXPECT_EQ(record[47], 0xA0);
            // Loading into an ordinary slot keeps nothing for reuse, so neither an index nor
            // sample data remains in the preview.
            EXPECT_EQ(p.index, SamplePreview::none);
            EXPECT_TRUE(p.sample.pcm.empty());
        }
    }
}

TEST_F(SampleLoading, FailuresLeaveTheRecordAsItWas) {
    const Row listed = listed_row("flobopuyo__bim1.wav", "BIM.WAV");
    // A WAV file padded to the limit, and one byte past it; sparse.
    fs::copy_file(dir / "BIM.WAV", dir / "AT.WAV");
    fs::copy_file(dir / "BIM.WAV", dir / "PAST.WAV");
    fs::resize_file(dir / "AT.WAV", 67108864);
    fs::resize_file(dir / "PAST.WAV", 67108865);
    Row broken = listed;
    // Read with the lowest byte first, these four bytes give an offset of 0x00FFFFFF, which is
    // 16,777,215.
    broken[72] = 0xFF;  // data beyond the file's end
    broken[73] = 0xFF;
    broken[74] = 0xFF;
    broken[75] = 0x00;
    Row empty = listed;
    std::memset(empty.data() + 48, 0, 4);
    Row unflagged = listed;  // a length, but flags that say no data
    unflagged[18] &= uint8_t(~1);

    // The prompt cancels by throwing. The load must catch that, put the text into p.message and
    // return no sample.
    const auto cancel = []() -> SampleImport::Channel { throw CoreError("Sample loading cancelled"); };
    const struct {
        const char* what;
        const char* file;
        unsigned slot;
        Row row;
        std::function<SampleImport::Channel()> ask;
        // An empty text means the load must succeed, and "?" accepts any message as long as there
        // is one.
        std::string message;
        // The count separates refusals made before the file is touched (0) from those made after
        // the read callback ran (1). A file that cannot be opened still counts as 1, so the
        // callback comes before the open.
        int reads;
    } cases[] = {
        {"64 MiB", "AT.WAV", 99, listed, {}, "", 1},
        {"64 MiB and a byte", "PAST.WAV", 99, listed, {}, "Sample file exceeds memory limit", 1},
        {"a cancelled prompt", "BIM.WAV", 4, listed, cancel, "Sample loading cancelled", 1},
        {"data past the end", "BIM.WAV", 4, broken, {}, "?", 1},
        {"no data", "MISSING.WAV", 99, empty, {}, "Sample has no PCM data", 0},
        {"flags without data", "BIM.WAV", 4, unflagged, {}, "Sample has no PCM data", 0},
        {"no file", "MISSING.WAV", 99, listed, {}, "Cannot open sample file", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reads = 0;
        SamplePreview p;
        // A planted index, different from the 5 being loaded, shows whether a failure clears the
        // kept entry or leaves it.
        p.index = 12;
        Row record = c.row;
        switch_loop(record, 0x20);
        record[47] = 0x33;
        const Row before = record;
        const auto s = load(p, c.file, c.slot, 5, record, listed, c.ask);
        EXPECT_EQ(reads, c.reads);
        if (c.message.empty()) {
            EXPECT_TRUE(s) << p.message;
            // The checks below are for failures only. A successful preview may rewrite the record,
            // for example its pan byte.
            continue;
        }
        EXPECT_FALSE(s);
        if (c.message != "?") {
            EXPECT_EQ(p.message, c.message);
        }
        EXPECT_FALSE(p.message.empty());
        EXPECT_TRUE(same_kept_bytes(record, before));
        EXPECT_EQ(record, before);
        // A failed decode drops the preview's entry; a refusal before reading keeps it.
        EXPECT_EQ(p.index, c.reads && c.message != "Cannot open sample file" ? SamplePreview::none : 12u);
    }
}

#ifndef _WIN32
TEST_F(SampleLoading, RightChannelEqualsPythonsFrames) {
    const Row listed = listed_row("hydrogen-data__HandClap.wav", "CLAP.WAV");
    SamplePreview p;
    Row record = listed;
    record[46] |= 0x20;  // asks which channel
    int asked = 0;
    const auto s = load(p, "CLAP.WAV", 5, 1, record, listed, [&] {
        // The count proves that the question is put once per load, not once per block or channel.
        ++asked;
        return SampleImport::Channel::right;
    });
    ASSERT_TRUE(s) << p.message;
    EXPECT_EQ(asked, 1);
    const auto json_file = dir / "right.json";
    // The frames are interleaved as left, right, left, right, so v[1::2] picks the right channel.
    // A failed assert in the script gives a non-zero exit status, which stops the test at the
    // system call.
    const std::string script =
        "import json, struct, sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "assert w.getsampwidth() == 2 and w.getnchannels() == 2\n"
        "f = w.readframes(w.getnframes())\n"
        "v = struct.unpack('<%dh' % (len(f) // 2), f)\n"
        "json.dump(list(v[1::2]), open(sys.argv[2], 'w'))\n";
    const auto script_file = dir / "right.py";
    write_file(script_file, std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script_file.string() + "' '" + (dir / "CLAP.WAV").string() + "' '" +
                           json_file.string() + "'").c_str()),
              0);
    automation::json::Value v;
    std::string error;
    ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
    ASSERT_EQ(s->pcm.size(), v.items().size());
    // Differences are counted so that a wrong channel gives one number and not a failure for every
    // sample.
    std::size_t differences = 0;
    for (std::size_t i = 0; i < s->pcm.size(); ++i) differences += s->pcm[i] != int(v.items()[i].number);
    EXPECT_EQ(differences, 0u);
    EXPECT_TRUE(s->sixteen_bit);
}
#endif

}  // namespace
}  // namespace vl::test
