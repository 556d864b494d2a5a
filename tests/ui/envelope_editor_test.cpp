// The envelope editor: the documented key, mouse and drawing cases as tables,
// the graph against text-art drawn by an independent script
// (make_envelope_golden.py), and corpus XM envelopes, garbled or not, under
// random keys and clicks that must stay inside the envelope and the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "canvas_support.hpp"
#include "song/song_import.hpp"
#include "ui/dialogs/envelope_editor.hpp"

namespace vl {
namespace {

using Record = EnvelopeEditor::Record;

struct Node {
    int value;
    unsigned tick;
};

Record with_envelope(unsigned type, uint8_t flags, std::initializer_list<Node> nodes, std::array<uint8_t, 4> loops = {}) {
    Record r{};
    const unsigned b = EnvelopeEditor::base(type);
    r[b] = flags;
    r[b + 1] = uint8_t(nodes.size());
    for (unsigned i = 0; i < 4; ++i) r[b + 2 + i] = loops[i];
    unsigned j = 0;
    for (const Node& n : nodes) {
        r[b + 6 + 3 * j] = uint8_t(n.value);
        r[b + 7 + 3 * j] = uint8_t(n.tick);
        r[b + 8 + 3 * j] = uint8_t(n.tick >> 8);
        ++j;
    }
    return r;
}

int value(const Record& r, unsigned type, unsigned j) { return int8_t(r[EnvelopeEditor::base(type) + 6 + 3 * j]); }

bool press(Record& r, unsigned type, EnvelopeState& s, unsigned scan_code, unsigned ch = 0, bool ctrl = false,
           bool alt = false, bool shift = false) {
    unsigned focus = 10;
    return EnvelopeEditor::key(r, type, s, focus, scan_code, ch, ctrl, alt, shift);
}

TEST(EnvelopeEditor, SpanAndNodePositions) {
    Record r = with_envelope(1, 1, {{64, 0}, {64, 100}});
    EXPECT_EQ(EnvelopeEditor::span(r, 1), 150u);
    EnvelopeState s;
    // Node 1 sits at x = 100 * 250 / 150 = 166 in the graph, canvas pixel 166 + 259.
    EXPECT_TRUE(EnvelopeEditor::mouse(r, 1, s, 166 + 259, 145, false, false, 0));
    EXPECT_TRUE(s.dragging);
    EXPECT_EQ(s.node, 1u);
    EXPECT_EQ(EnvelopeEditor::span(with_envelope(2, 0, {}), 2), 50u);
    EXPECT_EQ(EnvelopeEditor::span(with_envelope(1, 0, {{0, 0}, {0, 149}}), 1), 150u);
}

TEST(EnvelopeEditor, InsertAndDeleteNodes) {
    // Insert between ticks 10 and 11 is refused; 10 and 20 gives tick 15 with the mean value.
    Record r = with_envelope(1, 1, {{0, 0}, {10, 10}, {20, 11}});
    EnvelopeState s;
    s.node = 1;
    const Record before = r;
    EXPECT_TRUE(press(r, 1, s, scan::insert));
    EXPECT_EQ(r, before);
    r = with_envelope(1, 1, {{0, 0}, {10, 10}, {21, 20}}, {1, 2, 2, 2});
    EXPECT_TRUE(press(r, 1, s, scan::insert));
    EXPECT_EQ(r[305], 4);
    EXPECT_EQ(EnvelopeEditor::tick(r, 1, 2), 15u);
    EXPECT_EQ(value(r, 1, 2), 15);  // (10 + 21) / 2
    EXPECT_EQ(EnvelopeEditor::tick(r, 1, 3), 20u);
    EXPECT_EQ(value(r, 1, 3), 21);
    EXPECT_EQ(r[306], 1);  // loop begin at the selected node stays
    EXPECT_EQ(r[307], 3);
    EXPECT_EQ(s.node, 1u);
    // A panning envelope averages biased values: -32 and 32 meet at 0.
    r = with_envelope(2, 1, {{-32, 0}, {32, 40}});
    s.node = 0;
    press(r, 2, s, scan::insert);
    EXPECT_EQ(value(r, 2, 1), 0);

    // Delete node 3 of 6: loop 2..5 becomes 2..4, sustain 3..3 stays.
    r = with_envelope(1, 7, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}, {2, 5, 3, 3});
    s.node = 3;
    EXPECT_TRUE(press(r, 1, s, scan::del));
    EXPECT_EQ(r[305], 5);
    EXPECT_EQ((std::array<uint8_t, 4>{r[306], r[307], r[308], r[309]}), (std::array<uint8_t, 4>{2, 4, 3, 3}));
    EXPECT_EQ(value(r, 1, 3), 4);
    EXPECT_EQ(r[304 + 6 + 15], 0);  // the freed node
    EXPECT_EQ(r[304 + 7 + 15], 0);

    // Node 0 and two-node envelopes never lose a node.
    for (unsigned node : {0u, 1u}) {
        r = with_envelope(1, 1, {{0, 0}, {5, 10}});
        const Record kept = r;
        s.node = node;
        EXPECT_TRUE(press(r, 1, s, scan::del));
        EXPECT_EQ(r, kept);
    }
}

TEST(EnvelopeEditor, KeysMoveSelectionValuesAndTicks) {
    struct Case {
        const char* what;
        bool editing;
        unsigned node;
        unsigned scan_code;
        bool ctrl, alt, shift;
        unsigned want_node;
        int want_value;  // of the selected node (before the key)
        unsigned want_tick;
    } cases[] = {
        {"left outside editing", false, 2, scan::left, false, false, false, 1, 20, 50},
        {"right at the end", false, 3, scan::right, false, false, false, 3, 20, 50},
        {"ctrl+right in editing", true, 1, scan::right, true, false, false, 2, 20, 50},
        {"value up", true, 2, scan::up, false, false, false, 2, 21, 50},
        {"value alt+down", true, 2, scan::down, false, true, false, 2, 12, 50},
        {"value pgup", true, 2, scan::page_up, false, false, false, 2, 28, 50},
        {"tick right", true, 2, scan::right, false, false, false, 2, 20, 51},
        {"tick alt+left", true, 2, scan::left, false, true, false, 2, 20, 34},
        {"tick tab clamps", true, 2, scan::tab, false, false, false, 2, 20, 59},
        {"tick shift+tab", true, 2, scan::tab, false, false, true, 2, 20, 34},
        {"tick home", true, 2, scan::home, false, false, false, 2, 20, 11},
        {"tick end", true, 2, scan::end, false, false, false, 2, 20, 59},
        {"last node end", true, 3, scan::end, false, false, false, 3, 20, 9999},
    };
    for (const Case& k : cases) {
        // Panning: stored -32..32; node 2 holds 20 at tick 50 between ticks 10 and 60.
        Record r = with_envelope(2, 1, {{0, 0}, {20, 10}, {20, 50}, {20, 60}});
        const unsigned watched = k.node;
        EnvelopeState s;
        s.editing = k.editing;
        s.node = k.node;
        EXPECT_TRUE(press(r, 2, s, k.scan_code, 0, k.ctrl, k.alt, k.shift)) << k.what;
        EXPECT_EQ(s.node, k.want_node) << k.what;
        if (watched == 2) {
            EXPECT_EQ(value(r, 2, watched), k.want_value) << k.what;
            EXPECT_EQ(EnvelopeEditor::tick(r, 2, watched), k.want_tick) << k.what;
        } else if (std::string(k.what) == "last node end") {
            EXPECT_EQ(EnvelopeEditor::tick(r, 2, 3), k.want_tick);
        }
    }
    // Node 0's tick never moves by key.
    Record r = with_envelope(1, 1, {{10, 0}, {20, 10}});
    EnvelopeState s;
    s.editing = true;
    press(r, 1, s, scan::right);
    EXPECT_EQ(EnvelopeEditor::tick(r, 1, 0), 0u);
    // Focus keys outside editing.
    unsigned focus = 10;
    EnvelopeState plain;
    EXPECT_TRUE(EnvelopeEditor::key(r, 1, plain, focus, scan::tab, 9, false, false, true));
    EXPECT_EQ(focus, 4u);
    EXPECT_TRUE(EnvelopeEditor::key(r, 1, plain, focus, scan::up, 0, false, false, false));
    EXPECT_EQ(focus, 5u);
    EXPECT_TRUE(EnvelopeEditor::key(r, 1, plain, focus, scan::down, 0, false, false, false));
    EXPECT_EQ(focus, 17u);
    EXPECT_FALSE(EnvelopeEditor::key(r, 1, plain, focus, 30, 'a', false, false, false));
    // While dragging every key is swallowed.
    plain.dragging = true;
    const Record kept = r;
    EXPECT_TRUE(EnvelopeEditor::key(r, 1, plain, focus, scan::del, 0, false, false, false));
    EXPECT_EQ(r, kept);
}

TEST(EnvelopeEditor, EnterSwitchesOnAndPitchBecomesFilter) {
    Record r = with_envelope(3, 0, {{0, 0}, {0, 100}});
    EnvelopeState s;
    EXPECT_TRUE(press(r, 3, s, scan::enter));
    EXPECT_TRUE(s.editing);
    EXPECT_EQ(r[468], 0x81);
    EXPECT_TRUE(press(r, 3, s, scan::enter));
    EXPECT_FALSE(s.editing);
    Record v = with_envelope(1, 0, {{0, 0}, {0, 100}});
    press(v, 1, s, scan::enter);
    EXPECT_EQ(v[304], 0x01);
}

TEST(EnvelopeEditor, CopySlotsCarryShapesBetweenTypes) {
    // Alt+1 stores the volume shape 0..64; typing 1 on panning recalls it as -32..32.
    Record r = with_envelope(1, 0x83, {{0, 0}, {64, 20}, {32, 40}});  // bit 7: volume shown biased
    Record plain_volume = with_envelope(1, 0x03, {{0, 0}, {64, 20}, {32, 40}});
    EnvelopeState s;
    EXPECT_TRUE(press(plain_volume, 1, s, 2, 0, false, true, false));
    EXPECT_EQ(s.copies[1][0], 0x03);
    Record pan = with_envelope(2, 1, {{5, 0}, {5, 10}});
    EXPECT_TRUE(press(pan, 2, s, 2, '1'));
    EXPECT_EQ(pan[387], 3);
    EXPECT_EQ(value(pan, 2, 0), -32);
    EXPECT_EQ(value(pan, 2, 1), 32);
    EXPECT_EQ(value(pan, 2, 2), 0);
    EXPECT_EQ(EnvelopeEditor::tick(pan, 2, 2), 40u);
    // Alt+0 stores into slot 0; a biased source loses bit 7 and gains the bias.
    EXPECT_TRUE(press(r, 1, s, 11, 0, false, true, false));
    EXPECT_EQ(s.copies[0][0], 0x03);
    EXPECT_EQ(s.copies[0][6], 32);
    EXPECT_EQ(s.copies[0][9], 96);
    // Untouched slots hold the default two-node shape: the middle line.
    Record vol = with_envelope(1, 0, {});
    EXPECT_TRUE(press(vol, 1, s, 10, '9'));
    EXPECT_EQ(vol[305], 2);
    EXPECT_EQ(value(vol, 1, 1), 32);
    EXPECT_EQ(EnvelopeEditor::tick(vol, 1, 1), 100u);
}

TEST(EnvelopeEditor, MouseGrabDragInsertAndRemove) {
    // A click 3 pixels right of node 1's centre grabs it with grab_x 3; the drag keeps the offset.
    Record r = with_envelope(1, 1, {{64, 0}, {32, 100}, {0, 140}});
    const int cx = 100 * 250 / 150 + 259, cy = ((64 - 32) * 244 >> 8) + 145;
    EnvelopeState s;
    EXPECT_TRUE(EnvelopeEditor::mouse(r, 1, s, cx + 3, cy, false, false, 4));
    EXPECT_EQ(s.node, 1u);
    EXPECT_EQ(s.grab_x, 3);
    EXPECT_EQ(s.grab_y, 0);
    EXPECT_EQ(s.low_tick, 1u);
    EXPECT_EQ(s.high_tick, 139u);
    EXPECT_TRUE(EnvelopeEditor::mouse(r, 1, s, cx + 3 + 30, cy, false, true, 4));
    EXPECT_EQ(EnvelopeEditor::tick(r, 1, 1), unsigned(((cx + 30 - 259) * 150 + 125) / 250));
    // Press on nothing while a drag runs: used, nothing changes.
    const Record kept = r;
    EXPECT_TRUE(EnvelopeEditor::mouse(r, 1, s, 300, 150, false, false, 4));
    EXPECT_EQ(r, kept);

    // Dragging the last node to the right end raises the span and asks for a pointer move.
    EnvelopeState d;
    const int lx = 140 * 250 / 150 + 259, ly = (64 * 244 >> 8) + 145;
    ASSERT_TRUE(EnvelopeEditor::mouse(r, 1, d, lx, ly, false, false, 0));
    ASSERT_EQ(d.node, 2u);
    EXPECT_TRUE(EnvelopeEditor::mouse(r, 1, d, 511, ly, false, true, 0));
    const unsigned t = EnvelopeEditor::tick(r, 1, 2);
    EXPECT_EQ(t, unsigned(((511 - 259) * 150 + 125) / 250));
    EXPECT_TRUE(d.pointer_move);
    EXPECT_EQ(d.pointer_x, int(t * 250 / EnvelopeEditor::span(r, 1)) + 259);
    EXPECT_EQ(d.pointer_y, ly);

    // A click at x 256..259 on empty space inserts nothing while node 0 holds tick 0.
    Record v = with_envelope(1, 1, {{64, 0}, {64, 100}});
    EnvelopeState e;
    const Record before = v;
    EXPECT_TRUE(EnvelopeEditor::mouse(v, 1, e, 257, 200, false, false, 0));
    EXPECT_EQ(v, before);
    EXPECT_FALSE(e.dragging);
    // Elsewhere an insert lands before the first later node, loops follow it.
    v[306] = 1;
    v[307] = 1;
    EXPECT_TRUE(EnvelopeEditor::mouse(v, 1, e, 259 + 50, 144 + 61, false, false, 0));
    EXPECT_EQ(v[305], 3);
    EXPECT_EQ(EnvelopeEditor::tick(v, 1, 1), 30u);  // (50 * 150 + 125) / 250
    EXPECT_EQ(value(v, 1, 1), 0);
    EXPECT_EQ(v[306], 2);
    EXPECT_TRUE(e.dragging);
    EXPECT_EQ(e.node, 1u);
    // Outside the graph: not used.
    EnvelopeState f;
    EXPECT_FALSE(EnvelopeEditor::mouse(v, 1, f, 255, 150, false, false, 4));
    EXPECT_FALSE(EnvelopeEditor::mouse(v, 1, f, 300, 208, false, false, 4));
    EXPECT_FALSE(EnvelopeEditor::mouse(v, 1, f, 300, 150, false, true, 4));
    // Remove deletes the node under the pointer.
    const int nx = 30 * 250 / 150 + 259, ny = (64 * 244 >> 8) + 145;
    EXPECT_TRUE(EnvelopeEditor::mouse(v, 1, f, nx, ny, true, false, 4));
    EXPECT_EQ(v[305], 2);
    EXPECT_EQ(v[306], 1);
}

TEST(EnvelopeEditor, GraphMatchesTheGoldenTextArt) {
    std::ifstream in(test::source_dir() / "tests" / "ui" / "golden" / "envelope_graph.txt");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.rfind("case ", 0), 0u);
        std::istringstream head(line.substr(5));
        std::string name, hex;
        unsigned type = 0, selected = 0;
        head >> name >> type >> selected >> hex;
        Record r{};
        const auto bytes = test::hex_bytes(hex);
        ASSERT_EQ(bytes.size(), 81u);
        std::copy(bytes.begin(), bytes.end(), r.begin() + EnvelopeEditor::base(type));
        const auto map = EnvelopeEditor::graph(r, type, selected);
        for (int y = 0; y < 64; ++y) {
            std::getline(in, line);
            std::string got;
            for (int x = 0; x < 256; ++x) got += map[std::size_t(y) * 256 + std::size_t(x)] ? '#' : '.';
            EXPECT_EQ(got, line) << name << " row " << y;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

TEST(EnvelopeEditor, CorpusEnvelopesGarbledStayInsideRecordAndMap) {
    std::vector<Record> records;
    for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir() / "modules" / "xm")) {
        try {
            const auto song = load_song(test::read_file(entry.path()));
            for (const auto& ins : song->instruments) records.push_back(ins);
        } catch (const std::exception&) {
        }
    }
    ASSERT_GT(records.size(), 20u);
    std::mt19937 rng(24);
    const unsigned keys[] = {scan::left,  scan::right, scan::up,     scan::down,      scan::page_up, scan::page_down,
                             scan::tab,   scan::home,  scan::end,    scan::insert,    scan::del,     scan::enter,
                             2,           5,           11,           30};
    int ran = 0;
    // A spread of at most 60 instruments keeps the run short.
    const std::size_t stride = std::max<std::size_t>(1, records.size() / 60);
    for (std::size_t i = 0; i < records.size(); i += stride) {
        for (int garble = 0; garble < 2; ++garble) {
            Record r = records[i];
            for (unsigned type = 1; type <= 3; ++type) {
                const unsigned b = EnvelopeEditor::base(type);
                if (garble) {
                    r[b + 1] = uint8_t(rng());  // counts past 25
                    for (unsigned k = 2; k <= 5; ++k) r[b + k] = uint8_t(rng());
                    for (unsigned j = 0; j < 25; ++j)
                        if (rng() % 3 == 0) r[b + 7 + 3 * j + rng() % 2] = uint8_t(rng());
                }
                EnvelopeState s;
                unsigned focus = 10;
                for (int step = 0; step < 200; ++step) {
                    const Record before = r;
                    if (rng() % 3 == 0) {
                        const int x = 250 + int(rng() % 280), y = 138 + int(rng() % 80);
                        EnvelopeEditor::mouse(r, type, s, x, y, rng() % 5 == 0, s.dragging && rng() % 2, 4);
                        if (rng() % 4 == 0) s.dragging = false;
                    } else {
                        const unsigned k = keys[rng() % std::size(keys)];
                        EnvelopeEditor::key(r, type, s, focus, k, rng() % 2 ? '0' + rng() % 10 : 0, rng() % 6 == 0,
                                            rng() % 5 == 0, rng() % 5 == 0);
                    }
                    // One assertion per step, not per byte or pixel: tens of thousands of
                    // steps, and an assertion costs far more than the comparison it makes.
                    for (std::size_t at = 0; at < r.size(); ++at) {
                        if (at >= b && at <= b + 80) continue;
                        if (r[at] != before[at]) FAIL() << "byte " << at << " type " << type << " changed";
                    }
                    EXPECT_LE(s.node, 24u);
                    const auto map = EnvelopeEditor::graph(r, type, s.node);
                    const auto off_map = std::find_if(map.begin(), map.end(), [](uint8_t px) { return px > 1; });
                    ASSERT_TRUE(off_map == map.end()) << "pixel " << (off_map - map.begin()) << " is " << int(*off_map);
                    ++ran;
                }
            }
        }
    }
    EXPECT_GT(ran, 20000);
}

}  // namespace
}  // namespace vl
