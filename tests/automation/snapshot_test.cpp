// The read-only snapshots over the real pattern editor: pattern regions and
// their bounds, the editor's working copy, names, counts, the selection, and
// the refusal without a song.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "automation/snapshot.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"

namespace {

using vl::PatternCell;
using vl::PatternEditor;
using vl::automation::DocumentSession;

// Every cell of the pattern tells where it is: note = row, instrument =
// channel, volume = pattern, effect and parameter fixed.
vl::VlPattern numbered_pattern(uint32_t number, uint32_t rows) {
    // Rows and channels must fit in a byte for the cells to be unique. The largest used here are
    // row 199 and channel 63.
    vl::VlPattern p = vl::blank_pattern(rows);
    // Cells lie row by row with 64 channels to a row, so row 2, channel 3 is cell 2 * 64 + 3 =
    // 131.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            p.cells[r * 64 + c] = {static_cast<uint8_t>(r), static_cast<uint8_t>(c), static_cast<uint8_t>(number), 1, 2};
    return p;
}

// One request and its expected answer. The five request numbers stand in the order read_pattern
// takes them.
struct Region {
    const char* name;
    uint32_t pattern, row, rows, channel, channels;
    uint32_t status;
    // Rows actually delivered, which can be fewer than asked for when the pattern ends first; 0
    // for a refused request.
    uint32_t rows_returned;
};

TEST(SongSnapshots, PatternRegionsAndTheirBounds) {
    PatternEditor e;
    // The new editor's song already has pattern 0, so these become patterns 1 and 2, matching the
    // number written into their cells.
    e.song->patterns.push_back(numbered_pattern(1, 64));
    e.song->patterns.push_back(numbered_pattern(2, 200));
    DocumentSession session;
    // Rows and channels are bounded differently. A start row past the end is refused, but a row
    // count that overruns is cut: row 60 with 10 rows of 64 gives 4. Channels are not cut: channel
    // 60 with 5 would end at 65, past 64, and is refused whole. A bad pattern index is reported
    // before the other faults.
    const std::vector<Region> regions = {
        {"rows 0", 1, 0, 0, 0, 1, 11, 0},
        {"rows 201", 1, 0, 201, 0, 1, 11, 0},
        {"channels 0", 1, 0, 1, 0, 0, 6, 0},
        {"channels 65", 1, 0, 1, 0, 65, 6, 0},
        {"channel 64", 1, 0, 1, 64, 1, 6, 0},
        {"channel 60 with 5", 1, 0, 1, 60, 5, 6, 0},
        {"channel 63 with 1", 1, 0, 1, 63, 1, 0, 1},
        {"a bad pattern before every other fault", 3, 64, 0, 64, 0, 4, 0},
        {"a bad pattern before a bad row", 3, 99, 1, 0, 1, 4, 0},
        {"10 rows from row 60 of 64 give 4", 1, 60, 10, 0, 64, 0, 4},
        {"row 64 of 64", 1, 64, 1, 0, 1, 5, 0},
        {"rows 200 of a 200-row pattern", 2, 0, 200, 3, 2, 0, 200},
        {"the last row of 200", 2, 199, 200, 0, 64, 0, 1},
        {"row 200 of 200", 2, 200, 1, 0, 1, 5, 0},
        {"the current pattern's 64 rows", 0, 63, 2, 0, 1, 0, 1},
    };
    // The message expected for each refusal, by status, so that each refused row of the table
    // checks its text as well as its number.
    const std::map<uint32_t, std::string> texts = {
        {4, "Pattern index out of range"},
        {5, "Row range out of bounds"},
        {6, "Channel range out of bounds"},
        {11, "Row count must be 1..200"},
    };
    for (const Region& t : regions) {
        SCOPED_TRACE(t.name);
        const auto r = vl::automation::read_pattern(e, session, t.pattern, t.row, t.rows, t.channel, t.channels);
        ASSERT_EQ(r.status, t.status) << r.message;
        // A refused request must carry its message and no cells. The other fields of its value are
        // not checked.
        if (t.status != 0) {
            EXPECT_EQ(r.message, texts.at(t.status));
            EXPECT_TRUE(r.value.cells.empty());
            continue;
        }
        EXPECT_TRUE(r.message.empty());
        EXPECT_EQ(r.value.document_id, session.document_id);
        EXPECT_EQ(r.value.revision, session.revision);
        EXPECT_EQ(r.value.pattern, t.pattern);
        EXPECT_EQ(r.value.row, t.row);
        EXPECT_EQ(r.value.rows, t.rows_returned);
        EXPECT_EQ(r.value.channel, t.channel);
        EXPECT_EQ(r.value.channels, t.channels);
        ASSERT_EQ(r.value.cells.size(), std::size_t{t.rows_returned} * t.channels);
        // Pattern 0 is the editor's own blank one and holds no position numbers, so only its size
        // and echoed fields are checked.
        if (t.pattern == 0) continue;
        std::size_t k = 0;
        // The returned cells are packed to the requested width, not to 64 channels. With channels
        // 3 and 4, the cell k = 2 is row 1, channel 3.
        for (uint32_t y = t.row; y < t.row + t.rows_returned; ++y)
            for (uint32_t x = t.channel; x < t.channel + t.channels; ++x, ++k)
                ASSERT_EQ(r.value.cells[k], (PatternCell{static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                                                         static_cast<uint8_t>(t.pattern), 1, 2}))
                    << "row " << y << " channel " << x;
    }
}

TEST(SongSnapshots, TheCurrentPatternIsReadFromTheEditorsWorkingCopy) {
    PatternEditor e;
    e.set_option(0, 4);  // base octave 4: Q is C-5
    DocumentSession session;
    // The typed note lands in the editor's working copy at row 0, channel 0. The song's stored
    // pattern does not have it yet, so only a read of the working copy can find it.
    e.input('q', 0, false);
    ASSERT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern()) << "typed, not stored yet";
    // What the song's grid says about the current pattern is not consulted either.
    e.song->patterns[0].cells[0] = {1, 2, 3, 4, 5};
    const auto r = vl::automation::read_pattern(e, session, 0, 0, 1, 0, 2);
    ASSERT_EQ(r.status, 0u) << r.message;
    // C-5 is note 60, that is 5 octaves of 12. A read of the song's grid would give the 1 planted
    // above.
    EXPECT_EQ(r.value.cells[0][0], 60);
    EXPECT_EQ(r.value.cells[1], vl::empty_cell);
    // The length is the editor's too: a stored form of another length is not consulted.
    e.song->patterns[0] = vl::blank_pattern(32);
    // The editor still works with 64 rows, so row 40 leaves 64 - 40 = 24. By the stored 32 rows,
    // row 40 would already be out of range.
    EXPECT_EQ(vl::automation::read_pattern(e, session, 0, 40, 30, 0, 1).value.rows, 24u);
    // Row 64 is the first one past the editor's length, so it is refused rather than answered with
    // no rows.
    EXPECT_EQ(vl::automation::read_pattern(e, session, 0, 64, 1, 0, 1).status, 5u);
}

TEST(SongSnapshots, HeaderNames) {
    struct Case {
        const char* name;
        std::string bytes;  // the 26 name bytes at offset 20, and the byte after them
        std::string expected;
    };
    // Strings with a zero inside are built with an explicit length, since a plain literal would be
    // cut at its first zero. The first case has 27 bytes: the exclamation mark sits just past the
    // 26-byte field and must not appear in the name.
    const std::vector<Case> cases = {
        {"26 bytes without a zero", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ!"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"a zero after 3", std::string("KIC\0KDRUM", 9), "KIC"},
        {"trailing spaces kept", std::string("snare   \0", 9), "snare   "},
        {"bytes above 127 copied", std::string("\xE9t\xE9\x81\0", 5), "\xE9t\xE9\x81"},
        {"empty", std::string(1, '\0'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 80> header{};
        // The rest of the header is filled with a visible character, so a name read past its zero
        // or past its field would show it.
        header.fill('#');
        for (std::size_t i = 0; i < c.bytes.size(); ++i) header[20 + i] = static_cast<uint8_t>(c.bytes[i]);
        EXPECT_EQ(vl::automation::header_name(header.data(), 20, 26), c.expected);
    }
}

TEST(SongSnapshots, SummaryAndLists) {
    PatternEditor e;
    auto& song = *e.song;
    song.title = "Tune  ";
    // The expected order count is 3: the entry 254 is counted, the two 255 entries are not.
    song.orders = {0, 1, 254, 255, 255};
    // Header bytes 50 and 51 are what the summary reports as speed and tempo, here 4 and 150.
    song.header[50] = 4;
    song.header[51] = 150;
    song.patterns.push_back(vl::blank_pattern(32));
    // One more than the 100 instruments the list returns, so the test can tell the cut list from
    // the summary, which counts all 101.
    for (int i = 0; i < 101; ++i) {
        vl::InstrumentRecord record = vl::default_instrument_record();
        const std::string name = "inst" + std::to_string(i);
        // The name starts at byte 32 of the record. Only its own characters are overwritten, so
        // what ends it is the default record's content after it.
        std::copy(name.begin(), name.end(), record.begin() + 32);
        song.instruments.push_back(record);
    }
    vl::VlSample sample;
    sample.header = vl::default_sample_header();
    // All 26 name bytes are filled, leaving no zero to end the name. Only the field's length can
    // stop it before the byte set next.
    for (int i = 0; i < 26; ++i) sample.header[20 + i] = 'k';
    sample.header[46] = 'x';  // past the name
    sample.pcm.assign(1234, 5);
    sample.sixteen_bit = true;
    song.samples.push_back(sample);
    // A sample with nothing set must still be listed, with its own index, an empty name and 0
    // frames.
    song.samples.push_back(vl::VlSample{});
    // The session starts after the song is complete, so its first observation, made by the summary
    // below, only records and the revision stays at 1.
    DocumentSession session;

    const auto summary = vl::automation::song_summary(e, session);
    ASSERT_EQ(summary.status, 0u);
    EXPECT_EQ(summary.value.document_id, session.document_id);
    EXPECT_EQ(summary.value.revision, 1u);
    EXPECT_EQ(summary.value.title, "Tune  ");
    EXPECT_EQ(summary.value.orders, 3u);
    EXPECT_EQ(summary.value.speed, 4u);
    EXPECT_EQ(summary.value.tempo, 150u);
    EXPECT_EQ(summary.value.patterns, 2u);
    EXPECT_EQ(summary.value.instruments, 101u);
    EXPECT_EQ(summary.value.samples, 2u);

    const auto samples = vl::automation::list_samples(e, session);
    ASSERT_EQ(samples.status, 0u);
    ASSERT_EQ(samples.value.size(), 2u);
    EXPECT_EQ(samples.value[0].index, 0u);
    EXPECT_EQ(samples.value[0].name, std::string(26, 'k'));
    EXPECT_EQ(samples.value[0].frames, 1234u);
    EXPECT_TRUE(samples.value[0].sixteen_bit);
    EXPECT_EQ(samples.value[1].index, 1u);
    EXPECT_EQ(samples.value[1].name, "");
    EXPECT_EQ(samples.value[1].frames, 0u);
    EXPECT_FALSE(samples.value[1].sixteen_bit);

    const auto instruments = vl::automation::list_instruments(e, session);
    ASSERT_EQ(instruments.status, 0u);
    ASSERT_EQ(instruments.value.size(), 100u) << "at most the first 100";
    EXPECT_EQ(instruments.value[0].name, "inst0");
    EXPECT_EQ(instruments.value[99].index, 99u);
    EXPECT_EQ(instruments.value[99].name, "inst99");

    // Empty lists are a valid answer with status 0, not a refusal.
    song.samples.clear();
    song.instruments.clear();
    // This call is the first to see both lists cleared, which counts as one change. The calls
    // after it find nothing new, so the revision ends at 2.
    EXPECT_EQ(vl::automation::list_samples(e, session).status, 0u);
    EXPECT_TRUE(vl::automation::list_instruments(e, session).value.empty());
    // The edits above were seen: the lists observed the document.
    EXPECT_EQ(vl::automation::song_summary(e, session).value.revision, 2u);
}

TEST(SongSnapshots, SelectionReportsTheBlockOnlyWhenMarked) {
    PatternEditor e;
    DocumentSession session;
    // The block's corners are set while its marked flag is 0, as if left over from an earlier
    // block. The snapshot must not report them.
    e.set(vl::pe::ds::block_left, 3, 16);
    e.set(vl::pe::ds::block_top, 4, 16);
    e.set(vl::pe::ds::block_right, 5, 16);
    e.set(vl::pe::ds::block_bottom, 6, 16);
    e.set(vl::pe::ds::block_marked, 0, 16);
    e.row = -3;
    e.channel = 7;
    e.set(vl::pe::ds::order_cursor, 12, 16);
    // The sample and instrument numbers come from the caller and are handed back as given. The
    // rest is read from the editor.
    auto s = vl::automation::editor_selection(e, session, 4, 9);
    ASSERT_EQ(s.status, 0u);
    EXPECT_FALSE(s.value.has_block);
    // The fields are unsigned, so a sum of 0 shows that all four are 0. The corners set above
    // would add up to 3 + 4 + 5 + 6 = 18.
    EXPECT_EQ(s.value.block_top + s.value.block_left + s.value.block_bottom + s.value.block_right, 0u);
    EXPECT_EQ(s.value.row, 0u) << "a negative row is reported as 0";
    EXPECT_EQ(s.value.channel, 7u);
    EXPECT_EQ(s.value.order, 12u);
    EXPECT_EQ(s.value.pattern, 0u);
    EXPECT_EQ(s.value.sample, 4u);
    EXPECT_EQ(s.value.instrument, 9u);
    EXPECT_EQ(s.value.document_id, session.document_id);

    // Marking takes top, left, bottom and right in that order and sets the marked flag, so the
    // corners are now reported.
    e.mark(10, 2, 20, 9);
    // Going to another pattern does not clear the mark: the new pattern and the block are reported
    // together.
    e.goto_pattern(3, 0);
    s = vl::automation::editor_selection(e, session, 0, 0);
    EXPECT_EQ(s.value.pattern, 3u);
    EXPECT_TRUE(s.value.has_block);
    EXPECT_EQ(s.value.block_top, 10u);
    EXPECT_EQ(s.value.block_left, 2u);
    EXPECT_EQ(s.value.block_bottom, 20u);
    EXPECT_EQ(s.value.block_right, 9u);
}

// The song is removed before the session first observes. Calls that need a song must refuse with
// one status and message, while the selection still answers from the editor's own state.
TEST(SongSnapshots, WithoutASongOnlyTheSelectionAnswers) {
    PatternEditor e;
    e.song.reset();
    DocumentSession session;
    const std::string open = "No document is open";
    auto summary = vl::automation::song_summary(e, session);
    EXPECT_EQ(summary.status, 1u);
    EXPECT_EQ(summary.message, open);
    // Each argument but the row is wrong by itself: pattern 99 would give 4, 0 rows 11, and
    // channel 70 or 0 channels 6. The answer must still be 1, so the check for a song comes first.
    auto region = vl::automation::read_pattern(e, session, 99, 0, 0, 70, 0);
    EXPECT_EQ(region.status, 1u) << "before every other fault";
    EXPECT_EQ(region.message, open);
    auto samples = vl::automation::list_samples(e, session);
    EXPECT_EQ(samples.status, 1u);
    EXPECT_EQ(samples.message, open);
    auto instruments = vl::automation::list_instruments(e, session);
    EXPECT_EQ(instruments.status, 1u);
    EXPECT_EQ(instruments.message, open);
    auto selection = vl::automation::editor_selection(e, session, 0, 0);
    // The selection has no song to describe, yet it succeeds and carries the session's identity,
    // so a caller can still tell which session answered.
    EXPECT_EQ(selection.status, 0u);
    EXPECT_EQ(selection.value.document_id, session.document_id);
}

}  // namespace
