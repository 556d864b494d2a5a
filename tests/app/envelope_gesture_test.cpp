// The hi-res envelope gestures: the graph's edges, the first nodes of an
// empty envelope, node 0's tick, the curve's node counts and values against
// numpy, undo and restore, Esc, and the keys held back during a drag.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "app/pages/envelope_mouse.hpp"
#include "app/shell/shell_documents.hpp"
#include "pages_test_util.hpp"
#include "shell_road_rig.hpp"
#include "support/test_support.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace {

using Record = vl::HiResEnvelopeGesture::Record;
// Byte offset of the volume envelope in the record. As the helpers below use it, byte +0 holds the
// flags (bit 0 = on), +1 the node count, and node n takes three bytes from +6 + 3n: value, tick
// low, tick high.
constexpr unsigned volume = 304;

// The shift binds tighter than the OR, so this is low byte plus high byte times 256: bytes 0x2C
// and 0x01 give tick 300.
unsigned tick_of(const Record& r, unsigned base, unsigned n) { return r[base + 7 + 3 * n] | r[base + 8 + 3 * n] << 8; }

// A volume envelope with nodes (tick, value).
Record with_nodes(const std::vector<std::pair<unsigned, int>>& nodes, unsigned base = volume) {
    // Only the count and the listed nodes are written; the flags and all other bytes stay as the
    // default record has them.
    Record r = vl::InstrumentEditor::default_record();
    r[base + 1] = uint8_t(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A negative panning value is stored as two's complement, -20 as 0xEC, so readers must
        // cast through int8_t to get the sign back.
        r[base + 6 + 3 * i] = uint8_t(nodes[i].second);
        r[base + 7 + 3 * i] = uint8_t(nodes[i].first);
        r[base + 8 + 3 * i] = uint8_t(nodes[i].first >> 8);
    }
    return r;
}

TEST(HiResEnvelope, PressesOnTheGraphAndItsEdges) {
    struct Case {
        int x, y;
        bool on;
    };
    // The graph takes x 256 to 511 and y 144 to 207. Each edge has a press on its last pixel
    // inside or its first pixel outside.
    for (const Case c : {Case{256, 144, true}, Case{255, 144, false}, Case{256, 208, false}, Case{511, 207, true},
                         Case{512, 150, false}, Case{300, 143, false}}) {
        vl::HiResEnvelopeGesture g;
        vl::EnvelopeState state;
        Record r = with_nodes({{0, 64}, {100, 64}});
        const Record before = r;
        EXPECT_EQ(g.begin(r, 1, 0, state, c.x, c.y, true, false, 6, 6), c.on) << c.x << "," << c.y;
        // Only a miss promises an untouched record; after a hit the record is not compared.
        if (!c.on) {
            EXPECT_EQ(r, before);
        }
    }
}

TEST(HiResEnvelope, AnEmptyEnvelopeStartsWithTwoFullNodes) {
    vl::HiResEnvelopeGesture g;
    vl::EnvelopeState state;
    Record r = with_nodes({});
    // Tick 0 is drawn at x 259 and value 64 at y 145, so this press lands where node 0 appears
    // once the envelope has been filled in.
    ASSERT_TRUE(g.begin(r, 1, 0, state, 259, 145, false, false, 6, 6));  // on node 0 itself
    ASSERT_GE(r[volume + 1], 2);
    EXPECT_EQ(tick_of(r, volume, 0), 0u);
    EXPECT_EQ(r[volume + 6], 64);
    // The last node is found through the count, since the press is only required to leave at least
    // two nodes.
    EXPECT_EQ(tick_of(r, volume, r[volume + 1] - 1), 50u);
    EXPECT_EQ(r[volume + 6 + 3 * (r[volume + 1] - 1)], 64);
    EXPECT_TRUE(g.active);
    EXPECT_TRUE(state.dragging);
}

TEST(HiResEnvelope, NodeZeroKeepsTickZeroAndOthersStayBetweenNeighbours) {
    vl::HiResEnvelopeGesture g;
    vl::EnvelopeState state;
    Record r = with_nodes({{0, 32}, {50, 32}, {100, 32}});
    // Node 0 at (259, 175); dragged right and up.
    ASSERT_TRUE(g.begin(r, 1, 0, state, 259, 175, false, false, 6, 6));
    EXPECT_EQ(state.node, 0u);
    // The 141 pixels to the right would be about 85 ticks on this graph, yet the tick must stay 0
    // while the height still follows.
    g.drag(r, state, 400, 114);
    EXPECT_EQ(tick_of(r, volume, 0), 0u);
    EXPECT_EQ(r[volume + 6], 64);  // 32 + round(61 * 64 / 61), limited to 64
    EXPECT_EQ(r[volume] & 1, 1);   // switched on
    // Node 1 (tick 50 at x 342 on a 150-tick graph) runs into node 2's tick - 1.
    ASSERT_TRUE(g.begin(r, 1, 0, state, 342, 175, false, false, 6, 6));
    EXPECT_EQ(state.node, 1u);
    // 169 pixels are round(169 * 150 / 250) = 101 ticks, which would put the node at 151, past
    // node 2 at 100; it stops at 99.
    g.drag(r, state, 511, 175);
    EXPECT_EQ(tick_of(r, volume, 1), 99u);
    // Movement counts from the press at x 342, not from the last position: 50 + 1 = 51. Adding up
    // steps from the clamped 99 would end elsewhere.
    g.drag(r, state, 343, 175);  // one pixel: round(150 / 250) = 1 tick
    EXPECT_EQ(tick_of(r, volume, 1), 51u);
}

#ifndef _WIN32  // numpy runs natively
// The inserted nodes as numpy computes them.
std::string numpy_curve(int E, int F, int y0, int y, unsigned span, unsigned m, unsigned t0, unsigned bias) {
    // Runs the script with the curve's integers as arguments and returns its output without
    // trailing newlines, as "tick:value" pairs parted by spaces. The path is quoted because the
    // shell would split it at a space.
    std::ostringstream command;
    command << "/usr/bin/python3 '" << (vl::test::source_dir() / "tests/app/envelope_curve.py").string() << "' " << E
            << ' ' << F << ' ' << y0 << ' ' << y << ' ' << span << ' ' << m << ' ' << t0 << ' ' << bias;
    std::string out;
    FILE* pipe = popen(command.str().c_str(), "r");
    // Without a pipe the result is empty, which cannot equal the text of an inserted run, so the
    // comparison fails.
    if (!pipe) return out;
    char buffer[512];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The status is 0 only if the script ran and exited normally, so a missing interpreter or a
    // Python error shows up here too.
    EXPECT_EQ(pclose(pipe), 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(HiResEnvelope, AltCurvesInsertTheRunNumpyComputes) {
    struct Case {
        std::vector<std::pair<unsigned, int>> nodes;
        unsigned type;  // 1 volume, 2 panning (bias 32)
        int x, y0, y;
        unsigned points;   // inserted
        const char* label;  // a refused curve
    };
    std::vector<std::pair<unsigned, int>> many;
    // With 22 of the 25 possible nodes used, only three are free, which is why this case expects 3
    // inserted points where the others get 6.
    for (unsigned i = 0; i < 22; ++i) many.push_back({i * 10, 32});
    const Case cases[] = {
        {{{0, 10}, {100, 50}}, 1, 300, 180, 150, 6, ""},
        {{{0, 10}, {100, 50}}, 1, 300, 180, 207, 6, ""},
        {{{0, -20}, {100, 20}}, 2, 300, 160, 190, 6, ""},
        {many, 1, 300, 170, 140, 3, ""},
        {{{0, 0}, {10, 64}, {11, 0}}, 1, 259 + 11 * 250 / 50, 170, 150, 0,
         "Curve needs at least two ticks between the endpoints."},
        {{{0, 0}}, 1, 300, 170, 150, 0, "Curve needs a segment and a free VL envelope point (25 maximum)."},
    };
    for (const Case& c : cases) {
        const unsigned base = c.type == 2 ? 386 : volume;
        Record r = with_nodes(c.nodes, base);
        const Record before = r;
        vl::HiResEnvelopeGesture g;
        vl::EnvelopeState state;
        // A refused curve also returns true, because the press was on the graph; the refusal shows
        // only in the label and in the inactive gesture.
        ASSERT_TRUE(g.begin(r, c.type, 0, state, c.x, c.y0, false, true, 6, 6));
        EXPECT_STREQ(g.label, c.label);
        if (*c.label) {
            EXPECT_EQ(r, before);
            EXPECT_FALSE(g.active);
            continue;
        }
        ASSERT_EQ(g.points, c.points);
        // The segment is the index of the node on its left, so its ends are nodes k and k + 1. The
        // bias lifts signed panning to the 0 to 64 scale: -20 becomes 12 and 20 becomes 52.
        const unsigned k = g.segment, count = unsigned(c.nodes.size()), bias = c.type == 2 ? 32 : 0;
        // Whole records are compared, so the inserted nodes must vanish and the moved ones return
        // to their old bytes.
        g.drag(r, state, c.x, c.y0);  // back at the press height: as it was
        EXPECT_EQ(r, before);
        g.drag(r, state, c.x, c.y);
        ASSERT_EQ(r[base + 1], count + c.points);
        std::ostringstream got;
        for (unsigned j = 1; j <= c.points; ++j)
            got << (j > 1 ? " " : "") << tick_of(r, base, k + j) << ':' << int(int8_t(r[base + 6 + 3 * (k + j)]));
        // The ends come from the record before the press, because in r node k + 1 is already the
        // first inserted one.
        const unsigned t0 = tick_of(before, base, k), span = tick_of(before, base, k + 1) - t0;
        const int E = int(int8_t(before[base + 6 + 3 * k])) + int(bias), F = int(int8_t(before[base + 9 + 3 * k])) + int(bias);
        EXPECT_EQ(got.str(), numpy_curve(E, F, c.y0, c.y, span, c.points, t0, bias));
        // The rest moved up intact; the selected node sits in the middle of the run.
        for (unsigned i = k + 1; i < count; ++i)
            EXPECT_EQ(tick_of(r, base, i + c.points), tick_of(before, base, i));
        // Six points select k + 3, three points k + 2.
        EXPECT_EQ(state.node, k + (c.points + 1) / 2);
    }
}

#endif

// ---------------------------------------------------------------------------
// Through the input roads in the hi-res skin

struct EnvelopeRoad : ::testing::Test {
    shellrig::ShellRoad t;
    void SetUp() override {
        // A test for the plain layout switches this off again in its own body, as this runs before
        // each test.
        t.hi_res = true;
        t.view().page = vl::ui::page_instrument_volume;
        t.view().instrument = 0;
        vl::InstrumentEditor::commit(t.rig.editor, 0, with_nodes({{0, 32}, {100, 32}}));
    }
    // Returns a copy, so a record taken before a gesture stays as it was while the song changes.
    Record record() { return t.rig.editor.song->instruments.at(0); }
    // Sends one mouse message in window coordinates; keys is 1 while the left button is down and 0
    // on its release.
    void at(uint32_t message, int x, int y, uint64_t keys = 0) {
        intptr_t result = 0;
        t.roads->mouse_message(message, keys, vl::mouse::point(x, y), result);
    }
    // 0x8000 is the "down" bit of a Windows key state, set for the general and the left key. The
    // message carries repeat count 1 and the scan code from bit 16, so Z gives 0x002C0001. The
    // held keys are cleared afterwards, or the next key would still count as Ctrl or Shift.
    void key_down(uint64_t vk, uint32_t scan, bool ctrl = false, bool shift = false) {
        if (ctrl) t.held[vl::keys::vk_control] = t.held[vl::keys::vk_lcontrol] = int16_t(0x8000);
        if (shift) t.held[vl::keys::vk_shift] = t.held[vl::keys::vk_lshift] = int16_t(0x8000);
        t.roads->key_message(vl::keys::wm_keydown, vk, int64_t(1 | (uint64_t(scan) << 16)));
        t.held.clear();
    }
};

TEST_F(EnvelopeRoad, ADragUndoesAndRestores) {
    const Record start = record();
    // Node 1 sits at (384, 175) on the 150-tick graph; dragged 30 pixels up.
    at(vl::mouse::wm_lbuttondown, 384, 175, 1);
    EXPECT_TRUE(t.capture);
    at(vl::mouse::wm_mousemove, 384, 145, 1);
    at(vl::mouse::wm_lbuttonup, 384, 145);
    EXPECT_FALSE(t.capture);
    const Record dragged = record();
    // Offset +9 is node 1's value: 6 + 3 * 1.
    EXPECT_EQ(dragged[volume + 9], 32 + 31);  // round(30 * 64 / 61)
    EXPECT_EQ(t.view().instrument_state.focus, 10u);
    key_down('Z', 0x2C, true);
    EXPECT_EQ(record(), start);
    EXPECT_EQ(t.rig.status, "Envelope edit undone.");
    // A second undo must neither change the record nor lose the step that Ctrl+Y restores next.
    key_down('Z', 0x2C, true);  // nothing left to undo
    EXPECT_EQ(record(), start);
    key_down('Y', 0x15, true);
    EXPECT_EQ(record(), dragged);
    EXPECT_EQ(t.rig.status, "Envelope edit restored.");
}

TEST_F(EnvelopeRoad, ThePlainLayoutsDragIsRememberedToo) {
    t.hi_res = false;
    const Record start = record();
    at(vl::mouse::wm_lbuttondown, 384, 175, 1);
    ASSERT_TRUE(t.roads->drag_active());
    // The size of this drag is not checked, only that it changed something; otherwise the undo
    // below would prove nothing.
    at(vl::mouse::wm_mousemove, 384, 150, 1);
    at(vl::mouse::wm_lbuttonup, 384, 150);
    const Record dragged = record();
    ASSERT_NE(dragged, start);
    key_down('Z', 0x2C, true);
    EXPECT_EQ(record(), start);
    key_down('Z', 0x2C, true, true);  // Ctrl+Shift+Z restores
    EXPECT_EQ(record(), dragged);
}

TEST_F(EnvelopeRoad, EscRestoresAndKeysTypedDuringADragWaitForTheRelease) {
    const Record start = record();
    std::vector<int> replays;
    // A key typed during a drag is held and replayed after the button is up.
    at(vl::mouse::wm_lbuttondown, 384, 175, 1);
    at(vl::mouse::wm_mousemove, 384, 150, 1);
    // Sent directly and without modifiers; the key goes into envelope_keys and moves to
    // replay_keys on the release.
    t.roads->key_message(vl::keys::wm_keydown, 'N', int64_t(1 | (uint64_t(0x31) << 16)));
    EXPECT_EQ(t.roads->keys().envelope_keys.size(), 1u);
    at(vl::mouse::wm_lbuttonup, 384, 150);
    EXPECT_TRUE(t.roads->keys().envelope_keys.empty());
    EXPECT_EQ(t.roads->keys().replay_keys.size(), 1u);
    // Emptied by hand, so that the later check for no replays speaks of the cancelled drag alone.
    t.roads->keys().replay_keys.clear();

    // Esc cancels: the envelope as at the press, the held key dropped.
    vl::InstrumentEditor::commit(t.rig.editor, 0, start);
    at(vl::mouse::wm_lbuttondown, 384, 175, 1);
    at(vl::mouse::wm_mousemove, 384, 150, 1);
    t.roads->key_message(vl::keys::wm_keydown, 'N', int64_t(1 | (uint64_t(0x31) << 16)));
    // The drag must have changed the envelope already, or Esc would have nothing to restore.
    EXPECT_NE(record(), start);
    // Esc acts at once during the drag, unlike the N before it, which is held back.
    key_down(vl::keys::vk_escape, 0x01);
    EXPECT_EQ(record(), start);
    EXPECT_EQ(t.rig.status, "Envelope drag cancelled.");
    EXPECT_FALSE(t.view().instrument_state.envelope.dragging);
    EXPECT_TRUE(t.roads->keys().envelope_keys.empty());
    EXPECT_TRUE(t.roads->keys().replay_keys.empty());

    // A lost capture and a focus loss end the drag and drop what it held.
    for (const bool focus : {false, true}) {
        at(vl::mouse::wm_lbuttondown, 384, 175, 1);
        t.roads->key_message(vl::keys::wm_keydown, 'N', int64_t(1 | (uint64_t(0x31) << 16)));
        // One key must be waiting first, since an empty queue afterwards would otherwise say
        // nothing.
        ASSERT_EQ(t.roads->keys().envelope_keys.size(), 1u);
        if (focus)
            t.roads->focus_lost();
        else
            t.roads->capture_changed(false);
        EXPECT_FALSE(t.roads->drag_active());
        EXPECT_TRUE(t.roads->keys().envelope_keys.empty());
        EXPECT_TRUE(t.roads->keys().replay_keys.empty());
        EXPECT_FALSE(t.rig.memory.hi_res_envelope.active);
    }
}

// A node dragged, the song saved and opened again (the module browser's
// document road, which connects the new editor as the program does): the
// gesture was the old document's, and Ctrl+Z in the reopened one undoes
// nothing, in either skin.
TEST(EnvelopeDocument, AReopenedSongHasNoGestureToUndo) {
    for (const bool hi_res : {true, false}) {
        SCOPED_TRACE(hi_res ? "hi-res skin" : "plain skin");
        shellrig::ShellRoad t;
        auto editor = std::make_unique<vl::PatternEditor>();
        std::shared_ptr<vl::VlSong> loaded = editor->song;
        // The road gets the address of the owning pointer, so it still reaches the current editor
        // after opening a file has replaced it.
        t.document = &editor;
        t.hi_res = hi_res;
        vl::ShellDocumentParts parts{nullptr, t.view(), editor, loaded, t.rig.status};
        parts.run_dialog = [](vl::EditorDialog&) { return false; };
        parts.dialog_open = [] { return false; };
        parts.stop_audio = [](bool) {};
        // Connecting the new document is the step that has to forget the old gesture. The lambda
        // refers to t, which is declared before the browser and so outlives it.
        parts.connect_editor = [&t] { vl::connect_document(t.rig.memory, t.view()); };
        const auto browser = vl::make_module_browser(std::move(parts), vl::DocumentWindow{});

        t.view().page = vl::ui::page_instrument_volume;
        t.view().instrument = 0;
        vl::InstrumentEditor::commit(*editor, 0, with_nodes({{0, 32}, {100, 32}}));
        intptr_t result = 0;
        t.roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(384, 175), result);
        t.roads->mouse_message(vl::mouse::wm_mousemove, 1, vl::mouse::point(384, 145), result);
        t.roads->mouse_message(vl::mouse::wm_lbuttonup, 0, vl::mouse::point(384, 145), result);
        const Record dragged = editor->song->instruments.at(0);
        ASSERT_EQ(t.view().instrument_state.focus, 10u);

        const std::filesystem::path song = vl::test::temp_dir("envelope_reopen") / "song.vl";
        browser->filename = song;
        ASSERT_TRUE(browser->save(false));
        // Kept only to compare addresses: opening must put a new editor in place, not refill the
        // old one.
        const vl::PatternEditor* before = editor.get();
        browser->open_path(song, nullptr, nullptr);
        ASSERT_NE(editor.get(), before);
        // The drag survived saving and loading, so a leftover undo would visibly change this
        // record.
        ASSERT_EQ(editor->song->instruments.at(0), dragged);

        t.view().page = vl::ui::page_instrument_volume;  // back to the envelope
        // Cleared so that the message checked below can come only from the Ctrl+Z that follows.
        t.rig.status.clear();
        t.held[vl::keys::vk_control] = t.held[vl::keys::vk_lcontrol] = int16_t(0x8000);
        t.roads->key_message(vl::keys::wm_keydown, 'Z', int64_t(1 | (uint64_t(0x2C) << 16)));
        t.held.clear();
        EXPECT_EQ(editor->song->instruments.at(0), dragged);
        EXPECT_NE(t.rig.status, "Envelope edit undone.");
        vl::test::remove_tree(song.parent_path());
    }
}

}  // namespace
