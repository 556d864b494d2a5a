// The edit and transport commands over the real pattern editor: the order of
// the checks, that a refused batch changes nothing at all, the merge of
// present fields, the pattern switch, one undo for a batch, and the play
// requests handed to the shell.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/commands.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "support/pattern_grid.hpp"

namespace {

using vl::PatternCell;
using vl::PatternEditor;
using vl::automation::ApplyEditsRequest;
using vl::automation::CellEdit;
using vl::automation::DocumentSession;

// The five values differ from one another, so a field written to the wrong place shows up in a
// comparison. Their order is note, instrument, volume, effect, parameter, as the checks on stored
// cells below read them.
constexpr PatternCell kSeed{60, 3, 20, 1, 2};

// Three 64-row patterns, pattern 0 current; every cell of pattern 1 holds kSeed.
struct Document {
    // The editor starts with a song of one pattern, so the two that the constructor adds become
    // indices 1 (seeded) and 2 (blank).
    PatternEditor editor;
    DocumentSession session;
    Document() {
        vl::VlPattern seeded = vl::blank_pattern(64);
        for (PatternCell& c : seeded.cells) c = kSeed;
        // A pattern carries its cells in packed form too, so that form is rebuilt after the cells
        // are overwritten; otherwise the two would describe different contents.
        seeded.packed = vl::test::pack_cells(64, seeded.cells);
        editor.song->patterns.push_back(seeded);
        editor.song->patterns.push_back(vl::blank_pattern(64));
        // Observed last, so that the finished song is what revision 1 stands for. The tests count
        // their expected revisions from there.
        session.observe(editor);
    }
    // Takes the session's revision at the moment of the call. A request built before a change
    // therefore goes stale, which the revision tests use on purpose.
    ApplyEditsRequest request(const std::string& id, uint32_t pattern, std::vector<CellEdit> cells) const {
        return {id, session.revision, pattern, std::move(cells)};
    }
};

// Sets the note alone. The optional fields left absent mean "keep what the cell has", not zero.
CellEdit note_at(uint32_t row, uint32_t channel, uint8_t note) {
    CellEdit e;
    e.row = row;
    e.channel = channel;
    e.note = note;
    return e;
}

// The request is made by a function because it needs the revision of the document created for that
// one case.
struct Refusal {
    const char* name;
    std::function<ApplyEditsRequest(Document&)> make;
    uint32_t status;
    std::string message;
};

// Where a case has several faults, the expected status tells which check comes first. The key is
// judged before the pattern, the revision before the pattern, the pattern before the batch size,
// and the size before the cells. Within the cells, faults are reported in list order.
TEST(EditCommands, RefusedBatchesChangeNothing) {
    const auto many = [](std::size_t n) {
        std::vector<CellEdit> cells;
        // Fills row by row, 64 channels to a row. With n = 4097 the last index, 4096, wraps to row
        // 0, channel 0 and repeats the first cell; the case still expects status 10, so the size
        // is checked before duplicates.
        for (std::size_t i = 0; i < n; ++i) cells.push_back(note_at(uint32_t(i / 64 % 64), uint32_t(i % 64), 48));
        return cells;
    };
    const std::vector<Refusal> refusals = {
        {"a 3rd edit at row 200",
         [](Document& d) { return d.request("r", 1, {note_at(0, 0, 1), note_at(1, 0, 2), note_at(200, 0, 3)}); }, 5,
         "Row 200 is outside the pattern"},
        {"row 64 of the current pattern", [](Document& d) { return d.request("r", 0, {note_at(64, 0, 1)}); }, 5,
         "Row 64 is outside the pattern"},
        {"the same cell twice",
         [](Document& d) { return d.request("r", 1, {note_at(5, 5, 1), note_at(5, 6, 1), note_at(5, 5, 2)}); }, 1,
         "A batch cannot write the same cell twice"},
        {"the same cell twice before a bad row",
         [](Document& d) { return d.request("r", 1, {note_at(5, 5, 1), note_at(5, 5, 1), note_at(300, 0, 2)}); }, 1,
         "A batch cannot write the same cell twice"},
        {"channel 64", [](Document& d) { return d.request("r", 1, {note_at(0, 64, 1)}); }, 6,
         "Channel 64 is outside 0..63"},
        {"note 120", [](Document& d) { return d.request("r", 1, {note_at(0, 0, 120)}); }, 7,
         "Note must be 0..119, or 253/254/255 for empty/off/cut"},
        {"note 252", [](Document& d) { return d.request("r", 1, {note_at(0, 0, 119), note_at(0, 1, 252)}); }, 7,
         "Note must be 0..119, or 253/254/255 for empty/off/cut"},
        {"instrument 100",
         [](Document& d) {
             // The note stays absent here, so the instrument's range has to be checked without
             // relying on a note being present.
             CellEdit e;
             e.instrument = 100;
             return d.request("r", 1, {e});
         },
         8, "Instrument must be 0..99"},
        {"a batch of 4097", [many](Document& d) { return d.request("r", 1, many(4097)); }, 10,
         "A batch must contain 1..4096 cells"},
        {"an empty batch", [](Document& d) { return d.request("r", 1, {}); }, 10, "A batch must contain 1..4096 cells"},
        {"pattern 3 of 3", [](Document& d) { return d.request("r", 3, {}); }, 4, "Pattern index out of range"},
        {"a 65-byte key", [](Document& d) { return d.request(std::string(65, 'k'), 9, {}); }, 1,
         "request_id must contain 1..64 characters"},
        {"an empty key", [](Document& d) { return d.request("", 9, {}); }, 1,
         "request_id must contain 1..64 characters"},
        {"a stale revision before a bad pattern",
         [](Document& d) {
             // Three faults at once: revision 2 against 1, pattern 9 of 3, and no cells. The stale
             // revision is the one reported.
             auto r = d.request("r", 9, {});
             r.expected_revision = 2;
             return r;
         },
         2, "Expected revision 2 but the document is at revision 1"},
    };
    for (const Refusal& t : refusals) {
        SCOPED_TRACE(t.name);
        Document d;
        // Moved off row 0 so that a refused batch which still reset the cursor would be noticed.
        d.editor.row = 7;
        // A copy of the whole song, not of one pattern, so the comparison also catches a write
        // that landed in the wrong pattern or in the header.
        const vl::VlSong before = *d.editor.song;
        const auto request = t.make(d);
        const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, request);
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.message, t.message);
        EXPECT_EQ(r.value.applied, 0u);
        EXPECT_TRUE(*d.editor.song == before) << "nothing written";
        EXPECT_FALSE(d.editor.modified);
        EXPECT_EQ(d.editor.get(vl::pe::ds::current_pattern, 16), 0u) << "the current pattern kept";
        EXPECT_EQ(d.editor.row, 7);
        EXPECT_EQ(d.session.revision, 1u);
        // A recorded id is answered with status 3, so recording a refused one would block a
        // corrected batch sent under the same id.
        EXPECT_FALSE(d.session.request_seen(request.request_id));
    }
}

// The accepted side of the limits: the highest note, the three special notes, instrument 99 and
// the largest batch. The edits go to blank pattern 2, so a field that was not sent must read as
// the empty cell's.
TEST(EditCommands, AcceptedBatches) {
    struct Accepted {
        const char* name;
        std::vector<CellEdit> cells;
    };
    std::vector<CellEdit> full;
    // Writes the 64 by 64 pattern exactly once per cell: i = 4095 is row 63, channel 63, with note
    // 4095 % 120 = 15. The remainder keeps the notes within 0..119.
    for (uint32_t i = 0; i < 4096; ++i) full.push_back(note_at(i / 64, i % 64, uint8_t(i % 120)));
    const std::vector<Accepted> accepted = {
        {"notes 119, 253, 254 and 255",
         {note_at(0, 0, 119), note_at(1, 0, 253), note_at(2, 0, 254), note_at(3, 0, 255)}},
        {"one row in two channels", {note_at(9, 0, 1), note_at(9, 1, 1)}},
        {"instrument 99 and any volume, effect and parameter",
         {[] {
             CellEdit e;
             e.row = 63;
             e.channel = 63;
             // Volume, effect and parameter take the full byte range, unlike the instrument, which
             // stops at 99. Row 63, channel 63 is also the last cell, at index 63 * 64 + 63 =
             // 4095.
             e.instrument = 99, e.volume = 255, e.effect = 255, e.param = 255;
             return e;
         }()}},
        {"a batch of 4096", full},
    };
    for (const Accepted& t : accepted) {
        SCOPED_TRACE(t.name);
        Document d;
        const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, d.request("k", 2, t.cells));
        ASSERT_EQ(r.status, 0u) << r.message;
        EXPECT_EQ(r.value.applied, t.cells.size());
        // A batch is one change whatever its size: one edit and 4096 edits both move the revision
        // from 1 to 2.
        EXPECT_EQ(r.value.revision, 2u);
        EXPECT_EQ(d.session.revision, 2u);
        EXPECT_TRUE(d.session.request_seen("k"));
        EXPECT_TRUE(d.editor.modified);
        const auto& stored = d.editor.song->patterns[2].cells;
        for (const CellEdit& e : t.cells) {
            const PatternCell& c = stored[e.row * 64 + e.channel];
            const PatternCell& empty = vl::empty_cell;
            EXPECT_EQ(c[0], e.note.value_or(empty[0]));
            EXPECT_EQ(c[1], e.instrument.value_or(empty[1]));
            EXPECT_EQ(c[2], e.volume.value_or(empty[2]));
            EXPECT_EQ(c[3], e.effect.value_or(empty[3]));
            EXPECT_EQ(c[4], e.param.value_or(empty[4]));
        }
    }
}

// Pattern 1 is used because its cells hold kSeed: a field that was cleared instead of kept would
// differ from the seed.
TEST(EditCommands, PresentFieldsMergeIntoTheCell) {
    Document d;
    CellEdit volume;
    volume.row = 4;
    volume.channel = 2;
    volume.volume = 40;
    CellEdit effect;
    effect.row = 5;
    effect.channel = 2;
    effect.effect = 7;
    effect.param = 0x33;
    const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, d.request("m", 1, {volume, effect}));
    ASSERT_EQ(r.status, 0u) << r.message;
    const auto& cells = d.editor.song->patterns[1].cells;
    // Only the third value moves, from 20 to 40.
    EXPECT_EQ(cells[4 * 64 + 2], (PatternCell{60, 3, 40, 1, 2}));
    EXPECT_EQ(cells[5 * 64 + 2], (PatternCell{60, 3, 20, 7, 0x33}));
    // The row below the two edits keeps its seed, so the merge did not spill into a neighbour.
    EXPECT_EQ(cells[6 * 64 + 2], kSeed);
}

// An edit of another pattern goes there with the cursor on row 0; an edit of
// the pattern being edited leaves the user's cursor where it is.
TEST(EditCommands, TheEditedPatternBecomesCurrentAndTheCursorFollowsOnlyThere) {
    // Each pair is the pattern to edit and the cursor row expected afterwards. Pattern 0 is
    // current at the start, so 2 causes a switch and 0 does not.
    for (const auto& [pattern, row] : {std::pair<uint32_t, int>{2, 0}, std::pair<uint32_t, int>{0, 30}}) {
        SCOPED_TRACE(pattern);
        Document d;
        d.editor.move(30, 9 * 9);  // the cursor on row 30, channel 9
        ASSERT_EQ(d.editor.row, 30);
        const auto r =
            vl::automation::apply_pattern_edits(d.editor, d.session, d.request("p", pattern, {note_at(40, 3, 50)}));
        ASSERT_EQ(r.status, 0u) << r.message;
        EXPECT_EQ(d.editor.get(vl::pe::ds::current_pattern, 16), pattern);
        EXPECT_EQ(d.editor.row, row);
        // The channel survives in both cases; a switch resets the row alone.
        EXPECT_EQ(d.editor.channel, 9);
        // Read once through the editor, which looks at the current pattern, and once from the
        // song, so that the two views are known to agree after a switch.
        EXPECT_EQ(d.editor.cell(40, 3)[0], 50);
        EXPECT_EQ(d.editor.song->patterns[pattern].cells[40 * 64 + 3][0], 50);
    }
}

// The revision goes from 1 to 2 with the first batch, stays there for the repeated one, reaches 3
// with the 64-byte key and 7 after four observed header changes.
TEST(EditCommands, RequestIdsAndRevisions) {
    Document d;
    const auto first = d.request("same", 1, {note_at(0, 0, 10)});
    EXPECT_EQ(vl::automation::apply_pattern_edits(d.editor, d.session, first).status, 0u);
    // The same request again: already applied, though its revision is stale too.
    const auto again = vl::automation::apply_pattern_edits(d.editor, d.session, first);
    EXPECT_EQ(again.status, 3u);
    EXPECT_EQ(again.message, "Request id was already applied to this document");
    // A 64-byte key is fine.
    EXPECT_EQ(vl::automation::apply_pattern_edits(d.editor, d.session,
                                                  d.request(std::string(64, 'x'), 1, {note_at(0, 1, 10)}))
                  .status,
              0u);
    // Changes made outside automation are observed as well: revision 7.
    for (uint8_t v = 1; v <= 4; ++v) {
        // A new value each time round, observed each time. Four changes followed by a single
        // observation would not show that they are counted one by one.
        d.editor.song->header[48] = v;
        d.session.observe(d.editor);
    }
    ASSERT_EQ(d.session.revision, 7u);
    auto stale = d.request("late", 1, {note_at(0, 2, 10)});
    stale.expected_revision = 5;
    const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, stale);
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.message, "Expected revision 5 but the document is at revision 7");
    // The revision check sees a change made since the last observation.
    auto current = d.request("now", 1, {note_at(0, 2, 10)});
    // Changed after the request was built and without observing, so the command must observe the
    // editor itself before it compares revisions: 7 was expected, 8 is found.
    d.editor.song->header[48] = 99;
    const auto unseen = vl::automation::apply_pattern_edits(d.editor, d.session, current);
    EXPECT_EQ(unseen.status, 2u);
    EXPECT_EQ(unseen.message, "Expected revision 7 but the document is at revision 8");
}

TEST(EditCommands, OneUndoRestoresTheWholeBatch) {
    Document d;
    const vl::VlPattern before = d.editor.song->patterns[0];
    const auto r = vl::automation::apply_pattern_edits(
        d.editor, d.session, d.request("u", 0, {note_at(0, 0, 1), note_at(10, 20, 2), note_at(63, 63, 3)}));
    ASSERT_EQ(r.status, 0u) << r.message;
    // Without this check the test would also pass if the batch had written nothing and the undo
    // had nothing to restore.
    ASSERT_NE(d.editor.song->patterns[0].cells, before.cells);
    const auto undone = vl::automation::history_undo(d.editor, d.session);
    ASSERT_EQ(undone.status, 0u) << undone.message;
    EXPECT_EQ(d.editor.song->patterns[0].cells, before.cells);
    EXPECT_EQ(d.editor.cell(10, 20), vl::empty_cell);
    // An undo is a new change, not a return to an earlier number: 1, then 2 for the batch, then 3.
    // A request built at revision 1 stays stale although the cells match again.
    EXPECT_EQ(undone.value, 3u);
    EXPECT_EQ(d.session.revision, 3u);
}

TEST(EditCommands, AnEditorFailureIsReportedWithItsText) {
    Document d;
    // A song may hold more patterns than the editor can go to.
    d.editor.song->patterns.resize(201, vl::blank_pattern(64));
    // The session has to take in the enlarged song before the request reads its revision; a stale
    // revision would be refused with status 2 before the editor is asked to switch.
    d.session.reset();
    d.session.observe(d.editor);
    const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, d.request("f", 200, {note_at(0, 0, 1)}));
    EXPECT_EQ(r.status, 12u);
    EXPECT_EQ(r.message, "Pattern number exceeds 199");
    EXPECT_FALSE(d.session.request_seen("f"));
}

TEST(EditCommands, WithoutASong) {
    Document d;
    // The request can still be built, since it reads only the session. Play needs a song and is
    // refused, while stop succeeds without one.
    d.editor.song.reset();
    const auto r = vl::automation::apply_pattern_edits(d.editor, d.session, d.request("n", 0, {note_at(0, 0, 1)}));
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.message, "No document is open");
    const auto play = vl::automation::transport_play(d.editor, d.session, {false, 0, 0});
    EXPECT_EQ(play.status, 1u);
    EXPECT_EQ(play.message, "No document is open");
    EXPECT_EQ(vl::automation::transport_stop(d.editor, d.session).status, 0u);
}

TEST(TransportCommands, PlayChecksThePositionAndQueues) {
    struct Case {
        const char* name;
        vl::automation::TransportRequest request;
        uint32_t status;
        const char* message;
    };
    // The three request values are pattern mode, index and row. In song mode the index is an order
    // position, so index 1 leads to pattern 2; in pattern mode it is the pattern itself. Order 4
    // names pattern 7, which does not exist among three.
    const std::vector<Case> cases = {
        {"song from order 1", {false, 1, 10}, 0, ""},
        {"song from the last row of order 0", {false, 0, 63}, 0, ""},
        {"song from an order holding 255", {false, 3, 0}, 5, "Start position is outside a playable pattern"},
        {"song from an order holding 254", {false, 2, 0}, 5, "Start position is outside a playable pattern"},
        {"song from an order naming a missing pattern", {false, 4, 0}, 5,
         "Start position is outside a playable pattern"},
        {"song past the end of the orders", {false, 5, 0}, 5, "Order index out of range"},
        {"song past the stored rows", {false, 1, 32}, 5, "Start position is outside a playable pattern"},
        {"pattern 2", {true, 2, 31}, 0, ""},
        {"pattern 3 of 3", {true, 3, 0}, 4, "Pattern index out of range"},
        {"the current pattern past its stored rows", {true, 0, 64}, 5, "Start position is outside a playable pattern"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Document d;
        d.editor.song->orders = {0, 2, 254, 255, 7};
        // Shortened to 32 rows so that the row limit must come from the pattern played: row 31 is
        // accepted and row 32 refused, though both would fit in 64.
        d.editor.song->patterns[2] = vl::blank_pattern(32);
        const auto r = vl::automation::transport_play(d.editor, d.session, t.request);
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.message, t.message);
        // An accepted play reports playing at once, although the command has only queued a request
        // in play_requests.
        EXPECT_EQ(r.value.playing, t.status == 0);
        if (t.status != 0) {
            EXPECT_TRUE(d.editor.play_requests.empty());
            continue;
        }
        EXPECT_EQ(r.value.revision, d.session.revision);
        ASSERT_EQ(d.editor.play_requests.size(), 1u);
        EXPECT_EQ(d.editor.play_requests[0].pattern, t.request.pattern);
        EXPECT_EQ(d.editor.play_requests[0].index, t.request.index) << "the order position, not its pattern";
        EXPECT_EQ(d.editor.play_requests[0].row, t.request.row);
    }
}

TEST(TransportCommands, StopDropsQueuedRequestsAndStopsTheOutput) {
    Document d;
    // Without a stop callback, and with nothing playing.
    EXPECT_EQ(vl::automation::transport_stop(d.editor, d.session).status, 0u);
    // Installed after the first stop, so that the call above has to cope with an empty callback.
    int stops = 0;
    d.editor.stop_playback = [&stops] { ++stops; };
    ASSERT_EQ(vl::automation::transport_play(d.editor, d.session, {true, 1, 0}).status, 0u);
    // Left unobserved, so the revision 2 reported by stop shows that stop observes the document
    // too.
    d.editor.song->header[48] = 5;
    const auto r = vl::automation::transport_stop(d.editor, d.session);
    EXPECT_EQ(r.status, 0u);
    EXPECT_FALSE(r.value.playing);
    EXPECT_EQ(r.value.revision, 2u);
    EXPECT_TRUE(d.editor.play_requests.empty());
    EXPECT_EQ(stops, 1);
}

}  // namespace
