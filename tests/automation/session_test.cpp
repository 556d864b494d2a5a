// The document session over the real pattern editor: what moves the revision
// on and what does not, the first observation after a reset, the remembered
// request ids, and identities checked against an independent FNV-1a.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "automation/session.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::automation::DocumentSession;

// A song with something in every part observe hashes.
void furnish(PatternEditor& e) {
    // The title and message are picked for the case that moves the title's last byte: "ABC" with
    // "DEF" and "AB" with "CDEF" join to the same six bytes, so the two only hash apart if the
    // boundary between the fields counts.
    e.song->title = "ABC";
    e.song->message = "DEF";
    e.song->instruments.push_back(vl::default_instrument_record());
    vl::VlSample sample;
    sample.header = vl::default_sample_header();
    sample.header[18] = 1;
    // Eight frames, so index 7, which the frame case overwrites, is the last one. A hash that
    // stopped one frame short would miss that edit.
    sample.pcm = {0, 100, -100, 2000, -2000, 7, 8, 9};
    // The same sample goes in twice because the frame-move case needs a neighbour to take the
    // frame from.
    e.song->samples.push_back(sample);
    e.song->samples.push_back(sample);
    e.copy_song_headers();
}

struct Change {
    const char* name;
    std::function<void(PatternEditor&)> change;
    // How far the revision must rise at the next observation. It is 1 for a changed document
    // however many edits were made, and 0 when the hashed content is the same as before.
    uint32_t added;
};

TEST(DocumentSession, WhatMovesTheRevision) {
    const std::vector<Change> changes = {
        {"nothing", [](PatternEditor&) {}, 0},
        {"a cell written by the editor",
         [](PatternEditor& e) { e.write_cells({{3, 5, {48, 1, 64, 0, 0}}}); }, 1},
        {"an order set by the editor", [](PatternEditor& e) { e.set_order(0, 0); }, 1},
        {"an instrument record byte", [](PatternEditor& e) { e.song->instruments[0][40] = 'x'; }, 1},
        {"a header byte", [](PatternEditor& e) { e.song->header[48] = 100; }, 1},
        {"the last byte of the MIDI block", [](PatternEditor& e) { e.song->midi[4895] ^= 1; }, 1},
        // Frames are written with the song's frame counter raised, as every
        // writing path does; the counter stands for them.
        {"a frame under an unchanged header",
         [](PatternEditor& e) {
             // Only the last frame changes, from 9 to 10. The sample's header and length stay as
             // they were, so neither can give the edit away.
             e.song->samples[1].pcm[7] = 10;
             ++e.song->frame_edits;
         },
         1},
        {"the 16-bit flag alone", [](PatternEditor& e) { e.song->samples[1].sixteen_bit = true; }, 1},
        {"a frame moved from one sample to the next",
         [](PatternEditor& e) {
             // The frame is copied before the next line erases it. Sample 0 grows to nine frames
             // and sample 1 shrinks to seven, yet the sixteen frames read end to end are the same,
             // so only the split between the samples differs.
             e.song->samples[0].pcm.push_back(e.song->samples[1].pcm.front());
             e.song->samples[1].pcm.erase(e.song->samples[1].pcm.begin());
             ++e.song->frame_edits;
         },
         1},
        {"the title's last byte moved to the message",
         [](PatternEditor& e) {
             // Read one after the other, title and message still spell ABCDEF.
             e.song->title = "AB";
             e.song->message = "CDEF";
         },
         1},
        {"two edits between observations",
         [](PatternEditor& e) {
             // Two header bytes change but the expected rise is 1: an observation compares states
             // and does not count edits.
             e.song->header[50] = 3;
             e.song->header[51] = 140;
         },
         1},
        {"an edit undone before the next observation",
         [](PatternEditor& e) {
             // The cell is written and taken back before anyone observes, so the next observation
             // finds the content it already knew and the revision stays.
             e.write_cells({{0, 0, {60, 1, 255, 0, 0}}});
             e.undo(0);
         },
         0},
        {"only the edit history", [](PatternEditor& e) { e.song->history.assign(8, 0x55); }, 0},
        {"only the packed bytes", [](PatternEditor& e) { e.song->patterns[0].packed.push_back(0); }, 0},
        {"only the change counters",
         [](PatternEditor& e) {
             // These counters are raised with no change in content. Unlike the song's frame
             // counter, they must not reach the hash.
             ++e.song->patterns[0].revision;
             ++e.song->samples[0].revision;
         },
         0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A new editor and session for each case keep one change from leaking into the next, so
        // each case can count from revision 1.
        PatternEditor e;
        furnish(e);
        DocumentSession session;
        session.observe(e);
        // The first observation only records a baseline. The second shows that a furnished song
        // left alone does not raise the revision by itself.
        session.observe(e);
        ASSERT_EQ(session.revision, 1u);
        c.change(e);
        session.observe(e);
        EXPECT_EQ(session.revision, 1u + c.added);
        // Observing again without a change proves that the new state was stored as the baseline.
        // If it were not, the revision would rise with each call.
        session.observe(e);
        EXPECT_EQ(session.revision, 1u + c.added) << "observed twice";
    }
}

// Follows one session through record, change, reset, record and change. The revision reads 1, 2,
// 1, 1, 2 along the way.
TEST(DocumentSession, FirstObservationAfterResetOnlyRecords) {
    PatternEditor e;
    DocumentSession session;
    EXPECT_EQ(session.revision, 1u);
    EXPECT_FALSE(session.hash_observed);
    session.observe(e);
    EXPECT_EQ(session.revision, 1u);
    e.song->header[48] = 7;
    session.observe(e);
    EXPECT_EQ(session.revision, 2u);
    const uint64_t before = session.document_id;
    session.reset();
    EXPECT_NE(session.document_id, before);
    EXPECT_EQ(session.revision, 1u);
    e.song->header[48] = 9;  // differs from the last observation, but that was before the reset
    session.observe(e);
    EXPECT_EQ(session.revision, 1u);
    // Now there is a baseline from after the reset, holding 9, so the step to 10 counts and the
    // revision becomes 2.
    e.song->header[48] = 10;
    session.observe(e);
    EXPECT_EQ(session.revision, 2u);
    // Without a song nothing is observed at all.
    e.song.reset();
    session.observe(e);
    EXPECT_EQ(session.revision, 2u);
}

// The ids are kept twice, in order of arrival and in an index for lookup. The test fills the
// memory to its limit of 64, then checks which id leaves and that both containers stay in step.
TEST(DocumentSession, RemembersTheLast64RequestIds) {
    DocumentSession session;
    // An empty id is refused and not stored, so it takes none of the 64 places filled below.
    EXPECT_FALSE(session.remember_request(""));
    EXPECT_FALSE(session.request_seen(""));
    // An assertion rather than an expectation, because the evictions checked below depend on
    // exactly key0 to key63 being held in this order.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(session.remember_request("key" + std::to_string(i)));
    EXPECT_TRUE(session.request_seen("key0"));
    EXPECT_FALSE(session.request_seen("KEY0")) << "ids compare bytewise";
    // A held id is refused and keeps its place: it is still the oldest.
    EXPECT_FALSE(session.remember_request("key0"));
    // This is the 65th id, so the oldest must go. Had the refused repeat moved key0 to the back,
    // key1 would be lost here instead.
    EXPECT_TRUE(session.remember_request("key64"));
    EXPECT_FALSE(session.request_seen("key0"));
    EXPECT_TRUE(session.request_seen("key1"));
    // Both sizes are checked because an evicted id has to leave the index as well as the order.
    // One left in the index would still be reported as seen.
    EXPECT_EQ(session.request_order.size(), 64u);
    EXPECT_EQ(session.request_index.size(), 64u);
    // The forgotten id is accepted again, and pushes out the next oldest.
    EXPECT_TRUE(session.remember_request("key0"));
    EXPECT_FALSE(session.request_seen("key1"));
    // Held now are key2 to key64, which is 63 ids, and key0 at the back, 64 in all.
    EXPECT_EQ(session.request_order.front(), "key2");
    EXPECT_EQ(session.request_order.back(), "key0");
    // A reset forgets every id.
    session.reset();
    EXPECT_FALSE(session.request_seen("key5"));
    EXPECT_TRUE(session.request_order.empty());
    EXPECT_TRUE(session.request_index.empty());
    EXPECT_TRUE(session.remember_request("key5"));
}

// A clock that stands still leaves the reset counter as the only difference between identities.
// The negative time also checks that the sign is carried into the hash.
int64_t negative_clock() { return -1234567890123456789; }
int64_t zero_clock() { return 0; }

// Restores the steady clock however the test ends.
struct FixedClock {
    explicit FixedClock(vl::automation::SessionClock clock) { vl::automation::set_session_clock(clock); }
    ~FixedClock() { vl::automation::set_session_clock(nullptr); }
};

TEST(DocumentSession, ResetsOnOneClockTickDifferByTheCounter) {
    // Reference identities, looked up by the pair of clock time and reset counter.
    std::map<std::pair<int64_t, uint64_t>, uint64_t> expected;
    std::ifstream in(vl::test::data_dir() / "automation" / "session_ids.txt");
    ASSERT_TRUE(in) << "the fixture script writes the reference identities";
    long long t = 0;
    unsigned long long c = 0, id = 0;
    while (in >> t >> c >> id) expected[{t, c}] = id;
    // A file that opens but yields no complete record would leave the table empty, so this stops
    // the test before the lookups.
    ASSERT_FALSE(expected.empty());

    for (auto [clock, t_value] : {std::pair{&negative_clock, negative_clock()}, std::pair{&zero_clock, int64_t{0}}}) {
        SCOPED_TRACE(t_value);
        // This has to come before the sessions below, because a session already takes its identity
        // from the clock when it is constructed.
        FixedClock fixed(clock);
        DocumentSession a;
        // Constructing a session counts as a reset, so the counter read here is the one that went
        // into a's identity. Constructing b and resetting it add two more, which gives c3 = c1 +
        // 2.
        const uint64_t c1 = vl::automation::session_resets();
        DocumentSession b;
        b.reset();
        const uint64_t c3 = vl::automation::session_resets();
        ASSERT_EQ(c3, c1 + 2);
        // The counter also includes sessions made earlier in the same process, so its value
        // depends on which tests ran before. The reference table must reach that far.
        ASSERT_TRUE(expected.count({t_value, c3})) << "reference table too short for counter " << c3;
        EXPECT_EQ(a.document_id, expected.at({t_value, c1}));
        EXPECT_EQ(b.document_id, expected.at({t_value, c3}));
        EXPECT_NE(a.document_id, b.document_id);
    }
    // The steady clock moves on by itself: two sessions differ as well.
    DocumentSession x, y;
    EXPECT_NE(x.document_id, y.document_id);
}

}  // namespace
