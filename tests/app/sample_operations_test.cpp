// Whole-sample edits against numpy's results, the Part's own worked cases,
// the failures, and the slot operations' renumbering on a real song.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/pages/sample_operations.hpp"
#include "core/error.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Ops = vl::SampleOperations;

// Header numbers are little-endian, lowest byte first. Each byte is widened to uint32_t before its
// shift, so a top byte of 0x80 or more does not overflow a signed int. Bytes 0xAB 0x20 0 0 read as
// 0x20AB = 8363.
uint32_t field(const vl::SampleHeader& h, unsigned offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}

// Inverse of field(): writes the four bytes lowest first and leaves the rest of the header alone.
// The cast to uint8_t keeps just the low byte of each shifted value.
void put(vl::SampleHeader& h, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) h[offset + i] = uint8_t(value >> (8 * i));
}

// Reads a fixture as signed 16-bit little-endian frames, whatever the width of the sample it
// stands for, so 8-bit cases use two bytes per frame here too. Bytes 0x9C 0xFF give 0xFF9C, which
// is -100. An odd last byte is dropped by the division.
std::vector<int16_t> frames_of(const fs::path& path) {
    const std::vector<uint8_t> bytes = vl::test::read_file(path);
    std::vector<int16_t> v(bytes.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return v;
}

// The state a cleared or freshly opened slot is expected to have: default header and no frames.
vl::VlSample blank() {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    return s;
}

// One sample with frames, loops (begin, end, sustain begin, sustain end), C5 speed and flags.
vl::VlSample make(std::vector<int16_t> pcm, bool sixteen, std::array<uint32_t, 4> loops, uint32_t c5,
                  uint8_t flags) {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    // The width is set apart from the 0x02 bit in flags; nothing here derives one from the other,
    // so a caller who needs them to agree must pass both.
    s.sixteen_bit = sixteen;
    // The length has to be taken before pcm is moved into the sample further down.
    put(s.header, 48, uint32_t(pcm.size()));
    put(s.header, 52, loops[0]);
    put(s.header, 56, loops[1]);
    put(s.header, 64, loops[2]);
    put(s.header, 68, loops[3]);
    put(s.header, 60, c5);
    s.header[18] = flags;
    // A marker that differs from the 1 an edit is expected to leave in this byte, so the numpy
    // test can tell that the edit really wrote it.
    s.header[46] = 7;
    s.pcm = std::move(pcm);
    return s;
}

// Fixture for edits on single samples. Tests put samples straight into the song through load(),
// run one operation, then look at the slot and at the editor's modified flag.
struct SampleOps : ::testing::Test {
    vl::PatternEditor editor;
    vl::VlSample& slot(unsigned i = 0) { return editor.song->samples.at(i); }
    // Grows the list when the slot lies past its end, and replaces whatever the slot held.
    // Clearing modified last means a later check on it reflects the operation alone, not this
    // setup.
    void load(vl::VlSample s, unsigned at = 0) {
        if (editor.song->samples.size() <= at) editor.song->samples.resize(at + 1);
        editor.song->samples[at] = std::move(s);
        editor.modified = false;
    }
};

// Each row of cases.txt names an input file, its width, the operation and value, the loops, C5
// speed and flags, followed by the output file and the expected header fields. The row becomes a
// sample in slot 0, goes through apply(), and is compared field by field.
TEST_F(SampleOps, EveryEditMatchesNumpyOnSmallAndRealSamples) {
    const fs::path dir = vl::test::data_dir() / "app" / "sample_ops";
    std::ifstream in(dir / "cases.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    unsigned cases = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, src, dst;
        // Flags and widths are read as unsigned because stream extraction into a uint8_t would
        // take a single character instead of a number.
        unsigned sixteen, op, value, begin, end, sbegin, send, c5, flags;
        unsigned o16, obegin, oend, osbegin, osend, oc5, oflags;
        row >> name >> src >> sixteen >> op >> value >> begin >> end >> sbegin >> send >> c5 >> flags >> dst >>
            o16 >> obegin >> oend >> osbegin >> osend >> oc5 >> oflags;
        // A short or malformed row sets the stream's fail bit and ends the test here, before
        // half-read values reach an operation.
        ASSERT_TRUE(row) << line;
        SCOPED_TRACE(line);
        load(make(frames_of(dir / src), sixteen != 0, {begin, end, sbegin, send}, c5, uint8_t(flags)));
        // A known starting revision, so that the 6 expected below proves one edit raises it by
        // exactly one.
        slot().revision = 5;
        Ops::apply(editor, 0, Ops::Op(op), value);
        const vl::VlSample& s = slot();
        const std::vector<int16_t> expected = frames_of(dir / dst);
        ASSERT_EQ(s.pcm.size(), expected.size());
        // Compared as a boolean so that a mismatch on a long sample does not print the frame
        // values.
        EXPECT_TRUE(s.pcm == expected);
        EXPECT_EQ(s.sixteen_bit, o16 != 0);
        EXPECT_EQ(field(s.header, 48), expected.size());
        EXPECT_EQ(field(s.header, 52), obegin);
        EXPECT_EQ(field(s.header, 56), oend);
        EXPECT_EQ(field(s.header, 64), osbegin);
        EXPECT_EQ(field(s.header, 68), osend);
        EXPECT_EQ(field(s.header, 60), oc5);
        EXPECT_EQ(s.header[18], oflags);
        EXPECT_EQ(s.header[46], 1);
        EXPECT_EQ(s.revision, 6u);
        EXPECT_TRUE(editor.modified);
        // The editor's machine sees the new header too.
        EXPECT_EQ(editor.core.read(8, vl::song_segment::segment, vl::song_segment::samples + 18), oflags);
        ++cases;
    }
    // Without this, an empty case list would run the loop zero times and pass.
    EXPECT_GT(cases, 0u);
}

TEST_F(SampleOps, WorkedCasesOfTheRules) {
    std::vector<int16_t> ten{10, -20, 30, -40, 50, -60, 70, -80, 90, -100};
    // Reversing mirrors the loop: 2..8 of 10 frames stays 2..8.
    load(make(ten, false, {2, 8, 0, 0}, 8363, 0x11));
    // With an exclusive end, the new begin is 10 - 8 = 2 and the new end is 10 - 2 = 8.
    Ops::apply(editor, 0, Ops::reverse, 100);
    EXPECT_EQ(field(slot().header, 52), 2u);
    EXPECT_EQ(field(slot().header, 56), 8u);
    EXPECT_EQ(slot().pcm.front(), -100);
    EXPECT_EQ(slot().header[18], 0x11);

    // 100 % leaves every value; 200 % of an 8-bit 100 is 127.
    load(make(ten, false, {0, 0, 0, 0}, 8363, 1));
    Ops::apply(editor, 0, Ops::amplify, 100);
    EXPECT_EQ(slot().pcm, ten);
    load(make({100, -100, 50}, false, {0, 0, 0, 0}, 8363, 1));
    // Doubling gives 200, -200 and 100; the first two are clamped to the 8-bit limits 127 and
    // -128, and the third fits.
    Ops::apply(editor, 0, Ops::amplify, 200);
    EXPECT_EQ(slot().pcm, (std::vector<int16_t>{127, -128, 100}));

    // Plain resize 10 -> 20 repeats each frame and doubles loops and C5 speed.
    load(make(ten, false, {2, 8, 1, 9}, 8363, 0x31));
    // For a resize, the value is the new frame count, not a percentage. Positions and speed scale
    // by 20 / 10, so loop 2..8 becomes 4..16, sustain 1..9 becomes 2..18, and 8363 becomes 16726.
    Ops::apply(editor, 0, Ops::resize_plain, 20);
    std::vector<int16_t> twice;
    for (int16_t v : ten) twice.insert(twice.end(), {v, v});
    EXPECT_EQ(slot().pcm, twice);
    EXPECT_EQ(field(slot().header, 52), 4u);
    EXPECT_EQ(field(slot().header, 56), 16u);
    EXPECT_EQ(field(slot().header, 64), 2u);
    EXPECT_EQ(field(slot().header, 68), 18u);
    EXPECT_EQ(field(slot().header, 60), 16726u);
    EXPECT_EQ(field(slot().header, 48), 20u);

    // A loop end past the new length switches the loop off.
    load(make(ten, false, {2, 8, 0, 0}, 8363, 0x11));
    Ops::apply(editor, 0, Ops::resize_plain, 5);  // loop 1..4 of 5 still fits
    EXPECT_EQ(slot().header[18] & 0x10, 0x10);
    load(make(ten, false, {2, 8, 0, 0}, 8363, 0x11));
    // Frames from the loop end onward go, leaving 8. The loop end now equals the length, which
    // still counts as inside the data, so the 0x10 loop bit stays.
    Ops::apply(editor, 0, Ops::cut_after_loop, 100);
    EXPECT_EQ(slot().pcm.size(), 8u);
    EXPECT_EQ(slot().header[18] & 0x10, 0x10);
    load(make(ten, false, {6, 9, 0, 0}, 8363, 0x11));
    // Ten one-byte frames become five two-byte ones. Loop positions are halved and rounded down, 6
    // to 3 and 9 to 4, and the flags gain the 16-bit bit: 0x11 | 0x02 = 0x13.
    Ops::apply(editor, 0, Ops::reinterpret_width, 100);  // 5 frames, loop 3..4
    EXPECT_EQ(slot().header[18], 0x13);
    load(make(ten, true, {2, 10, 0, 0}, 8363, 0x13));
    put(slot().header, 56, 11);  // end past the data
    // Inverting does not alter the length, yet the loop is still checked: end 11 exceeds 10
    // frames, so 0x10 is removed and 0x13 becomes 0x03.
    Ops::apply(editor, 0, Ops::invert, 100);
    EXPECT_EQ(slot().header[18], 0x03);

    // Clearing leaves a blank slot, whatever it held.
    load(make(ten, true, {2, 8, 0, 0}, 1234, 0x13));
    slot().revision = 9;
    Ops::apply(editor, 0, Ops::clear, 100);
    // This local hides the blank() helper for the rest of the test, so the header is filled in by
    // hand.
    vl::VlSample blank;
    blank.header = vl::default_sample_header();
    EXPECT_EQ(slot().header, blank.header);
    EXPECT_FALSE(slot().sixteen_bit);
    EXPECT_TRUE(slot().pcm.empty());
    // Clearing resets the contents but not the revision, which goes on counting from 9 to 10.
    EXPECT_EQ(slot().revision, 10u);
}

// Cases where apply() must return without an error and without marking the song modified. In the
// last table entry the loop end is 0, so cutting there would leave no frames; the sustain loop
// 2..6 is not used as a substitute.
TEST_F(SampleOps, NothingChangesWhereTheRulesSayNothing) {
    const std::vector<int16_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* what;
        vl::VlSample sample;
        Ops::Op op;
        unsigned value;
    };
    const Case cases[] = {
        {"empty sample, invert", make({}, false, {0, 0, 0, 0}, 8363, 0x10), Ops::invert, 100},
        {"empty sample, resize", make({}, true, {0, 0, 0, 0}, 8363, 0x02), Ops::resize_plain, 20},
        {"cut after a loop ending at 0, sustain set", make(ten, false, {0, 0, 2, 6}, 8363, 0x25),
         Ops::cut_after_loop, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.sample);
        const vl::VlSample before = slot();
        Ops::apply(editor, 0, c.op, c.value);
        EXPECT_EQ(slot(), before);
        EXPECT_FALSE(editor.modified);
    }
    // A slot past the list is left alone, and the list does not grow.
    load(make(ten, false, {0, 0, 0, 0}, 8363, 1));
    Ops::apply(editor, 3, Ops::invert, 100);
    EXPECT_EQ(editor.song->samples.size(), 1u);
    EXPECT_FALSE(editor.modified);
}

// Slot 0 is 8-bit and slot 1 is 16-bit because the size limit depends on the width: 4177920 frames
// against 2088960, both 4177920 bytes. Rejected sizes are zero and one past each limit.
TEST_F(SampleOps, FailuresComeBeforeAnyChange) {
    load(make({1, 2, 3}, false, {0, 0, 0, 0}, 8363, 1));
    load(make({1, 2, 3}, true, {0, 0, 0, 0}, 8363, 3), 1);
    // A full copy, not a reference, so that a partial change made before the failure would show up
    // in the comparison.
    const auto song = *editor.song;
    struct Case {
        unsigned slot;
        Ops::Op op;
        unsigned value;
        const char* text;
    };
    const Case cases[] = {
        {0, Ops::amplify, 401, "Amplification must be 0..400 percent"},
        {0, Ops::resize_interpolated, 0, "Invalid sample size"},
        {0, Ops::resize_plain, 4177921, "Invalid sample size"},
        {1, Ops::resize_plain, 2088961, "Invalid sample size"},
        {1, Ops::resize_interpolated, 2088961, "Invalid sample size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::test::failure_of([&] { Ops::apply(editor, c.slot, c.op, c.value); }), c.text);
        EXPECT_TRUE(*editor.song == song);
        EXPECT_FALSE(editor.modified);
    }
    // The largest sizes themselves are allowed.
    Ops::apply(editor, 0, Ops::resize_plain, 4177920);
    Ops::apply(editor, 1, Ops::resize_plain, 2088960);
    EXPECT_EQ(slot(0).pcm.size(), 4177920u);
    EXPECT_EQ(slot(1).pcm.size(), 2088960u);
}

// The suggestion is the largest percentage that brings the peak to full scale, rounded down and
// capped at 400. An 8-bit peak of 64 gives 128 * 100 / 64 = 200; a 16-bit peak of 20000 gives
// 32768 * 100 / 20000 = 163. Silence gives the cap, so a zero peak must not be divided by.
TEST_F(SampleOps, SuggestedAmplificationFillsTheRange) {
    struct Case {
        std::vector<int16_t> pcm;
        bool sixteen;
        unsigned expected;
    };
    const Case cases[] = {
        {{0, 0}, false, 400}, {{-128, 5}, false, 100}, {{64}, false, 200},  {{1}, false, 400},
        {{30, -3}, false, 400}, {{-32768}, true, 100}, {{10000, -20000}, true, 163},
    };
    for (const Case& c : cases) EXPECT_EQ(Ops::suggested_amplification(make(c.pcm, c.sixteen, {}, 8363, 1)), c.expected);
}


// ---------------------------------------------------------------------------
// Slot operations on a real song

using Map = std::function<unsigned(unsigned)>;

// Fixture for operations that move whole slots. A test copies the song, runs an operation, then
// passes that copy with a numbering rule to the expect_ helpers. Slots count from 0 but the
// numbers in cells and note maps count from 1, with 0 naming nothing, so slot 2 is number 3.
struct SlotOps : ::testing::Test {
    vl::PatternEditor editor;

    void open(const char* folder, const char* name) {
        const fs::path path = vl::test::corpus_dir() / "modules" / folder / name;
        if (!fs::exists(path)) GTEST_SKIP() << "corpus module missing";
        editor.attach(vl::load_song(vl::test::read_file(path)));
        editor.modified = false;
    }
    // Bit 4 of this header byte decides where sample numbers live: in the instruments' note maps
    // when set, directly in the pattern cells when clear.
    bool instrument_mode() const { return (editor.song->header[44] & 4) != 0; }
    // Every cell after an operation: the instrument byte renumbered, the rest as it was.
    void expect_cells(const vl::VlSong& before, const Map& map) {
        ASSERT_EQ(editor.song->patterns.size(), before.patterns.size());
        unsigned changed = 0;
        for (std::size_t p = 0; p < before.patterns.size(); ++p) {
            const auto& was = before.patterns[p].cells;
            const auto& now = editor.song->patterns[p].cells;
            ASSERT_EQ(now.size(), was.size());
            for (std::size_t i = 0; i < was.size(); ++i) {
                vl::PatternCell want = was[i];
                want[1] = uint8_t(map(want[1]));
                // Counts cells the rule really alters; if the song used none of the affected
                // numbers, the comparison would prove nothing about renumbering.
                changed += want[1] != was[i][1];
                ASSERT_EQ(now[i], want) << "pattern " << p << " cell " << i;
            }
        }
        EXPECT_GT(changed, 0u) << "the case renumbers no cell of this song";
    }
    // The note map is 120 byte pairs starting at offset 64, with the sample number second in each
    // pair: offset 65 for the first entry, 303 for the last. Comparing the whole record also shows
    // that the first bytes and the other fields are untouched.
    void expect_note_maps(const vl::VlSong& before, const Map& map) {
        ASSERT_EQ(editor.song->instruments.size(), before.instruments.size());
        unsigned changed = 0;
        for (std::size_t k = 0; k < before.instruments.size(); ++k) {
            vl::InstrumentRecord want = before.instruments[k];
            for (unsigned n = 0; n < 120; ++n) {
                want[65 + 2 * n] = uint8_t(map(want[65 + 2 * n]));
                changed += want[65 + 2 * n] != before.instruments[k][65 + 2 * n];
            }
            EXPECT_EQ(editor.song->instruments[k], want) << "instrument " << k;
        }
        EXPECT_GT(changed, 0u) << "the case renumbers no note map of this song";
    }
    static bool same_patterns(const vl::VlSong& a, const vl::VlSong& b) {
        for (std::size_t p = 0; p < a.patterns.size(); ++p)
            if (a.patterns[p].cells != b.patterns[p].cells) return false;
        return a.patterns.size() == b.patterns.size();
    }
};

TEST_F(SlotOps, SampleModeRenumbersCellsOnly) {
    open("mod", "rockdodger__magic.mod");
    ASSERT_FALSE(instrument_mode());
    // Done before the copy is taken, so anything flush changes in the song is already in the copy
    // and is not blamed on the operation.
    editor.flush();
    // This reference is used again after the operations, so the test relies on them editing the
    // same vector instead of putting a new song in its place.
    auto& samples = editor.song->samples;
    ASSERT_GE(samples.size(), 5u);
    samples.resize(40, samples[1]);  // a song of 40 samples
    const vl::VlSong before = *editor.song;

    // Insert at slot 2: numbers 3..98 move up one, the list holds 99.
    Ops::insert(editor, 2);
    EXPECT_EQ(samples.size(), 99u);
    EXPECT_TRUE(samples[2].pcm.empty());
    EXPECT_EQ(samples[2].header, vl::default_sample_header());
    EXPECT_EQ(samples[3], before.samples[2]);
    EXPECT_EQ(samples[40], before.samples[39]);
    // Number 99 is outside the rule because there is no number 100 for it to move to.
    expect_cells(before, [](unsigned n) { return n >= 3 && n <= 98 ? n + 1 : n; });
    EXPECT_EQ(editor.song->instruments, before.instruments);
    EXPECT_TRUE(editor.modified);

    // Removing that blank slot again gives the song back.
    Ops::remove(editor, 2);
    EXPECT_EQ(samples.size(), 99u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(samples[i], before.samples[i]) << i;
    EXPECT_TRUE(same_patterns(*editor.song, before));
}

TEST_F(SlotOps, RemovedSlotReferencesNameNoSample) {
    open("mod", "rockdodger__magic.mod");
    editor.flush();
    auto& samples = editor.song->samples;
    // Empty slot 2 (sample 3) and close it: cells naming 3 name nothing now,
    // 4 and above move down.
    samples[2] = blank();
    const vl::VlSong before = *editor.song;
    Ops::remove(editor, 2);
    expect_cells(before, [](unsigned n) { return n == 3 ? 0 : n > 3 ? n - 1 : n; });
    // The list keeps its length: later samples move down and a blank slot fills the end.
    EXPECT_EQ(samples.size(), before.samples.size());
    EXPECT_EQ(samples[2], before.samples[3]);
    EXPECT_EQ(samples.back().header, vl::default_sample_header());

    // Slot 0 still has its frames, so the removal must fail with this message.
    EXPECT_EQ(vl::test::failure_of([&] { Ops::remove(editor, 0); }),
              "Delete sample data first (Alt+D); only empty slots can be removed");
}

TEST_F(SlotOps, ExchangeAndReplaceInSampleMode) {
    open("mod", "rockdodger__magic.mod");
    editor.flush();
    const vl::VlSong before = *editor.song;
    auto& samples = editor.song->samples;

    // Swapping 3 and 5 with references: the song still sounds the same.
    Ops::exchange(editor, 2, 4, true);
    EXPECT_EQ(samples[2], before.samples[4]);
    EXPECT_EQ(samples[4], before.samples[2]);
    expect_cells(before, [](unsigned n) { return n == 3 ? 5 : n == 5 ? 3 : n; });
    EXPECT_EQ(editor.song->instruments, before.instruments);

    // Without references only the slots move; to itself nothing happens.
    const vl::VlSong swapped = *editor.song;
    // The second swap puts the samples back, while the cells keep the numbers from the first one;
    // that is why patterns are compared with swapped and not with before.
    Ops::exchange(editor, 2, 4, false);
    EXPECT_EQ(samples[2], before.samples[2]);
    EXPECT_TRUE(same_patterns(*editor.song, swapped));
    const vl::VlSong now = *editor.song;
    editor.modified = false;
    Ops::exchange(editor, 6, 6, false);
    EXPECT_TRUE(*editor.song == now);
    EXPECT_FALSE(editor.modified);

    // Exchanging past the list grows it with blank slots.
    Ops::exchange(editor, 0, 60, false);
    EXPECT_EQ(samples.size(), 61u);
    EXPECT_EQ(samples[60], before.samples[0]);
    EXPECT_EQ(samples[0].header, vl::default_sample_header());

    const vl::VlSong grown = *editor.song;
    // Replace redirects references only: cells naming 1 now name 8, and neither sample slot
    // changes.
    Ops::replace(editor, 0, 7);
    EXPECT_EQ(editor.song->samples, grown.samples);
    expect_cells(grown, [](unsigned n) { return n == 1 ? 8 : n; });

    // Slot 99 would be number 100, one past the end. It is tried on each side, so both arguments
    // have to be checked.
    for (auto [a, b] : {std::pair{99u, 0u}, std::pair{0u, 99u}}) {
        EXPECT_EQ(vl::test::failure_of([&] { Ops::exchange(editor, a, b, true); }), "Sample number must be 1..99");
        EXPECT_EQ(vl::test::failure_of([&] { Ops::replace(editor, a, b); }), "Sample number must be 1..99");
    }
}

TEST_F(SlotOps, InstrumentModeRenumbersNoteMapsOnly) {
    open("xm", "clanlib-doc__clanbeat.xm");
    ASSERT_TRUE(instrument_mode());
    editor.flush();
    const vl::VlSong before = *editor.song;
    const unsigned a = 0, b = 1;
    Ops::exchange(editor, a, b, true);
    expect_note_maps(before, [](unsigned n) { return n == 1 ? 2 : n == 2 ? 1 : n; });
    EXPECT_TRUE(same_patterns(*editor.song, before));

    // A fresh copy, since the next check expects the insert's renumbering on top of the swap. The
    // patterns can still be compared with the first copy because neither operation may touch them.
    const vl::VlSong swapped = *editor.song;
    Ops::insert(editor, 0);
    expect_note_maps(swapped, [](unsigned n) { return n >= 1 && n <= 98 ? n + 1 : n; });
    EXPECT_TRUE(same_patterns(*editor.song, before));
    // The editor's machine holds the renumbered records too.
    EXPECT_EQ(editor.core.read(8, vl::song_segment::segment, vl::song_segment::instruments + 65),
              editor.song->instruments[0][65]);
}

TEST_F(SlotOps, InsertNeedsTheLastSlotEmpty) {
    open("mod", "rockdodger__magic.mod");
    auto& samples = editor.song->samples;
    samples.resize(99, blank());
    // Data in the last slot is what blocks the insert: shifting everything up would push it off
    // the end of the 99 slots.
    samples[98] = samples[0];
    ASSERT_FALSE(samples[98].pcm.empty());
    const vl::VlSong before = *editor.song;
    EXPECT_EQ(vl::test::failure_of([&] { Ops::insert(editor, 3); }), "Sample 99 must be empty before inserting a slot");
    EXPECT_TRUE(*editor.song == before);
    // Slot 99 itself cannot be opened: nothing happens.
    Ops::insert(editor, 98);
    EXPECT_TRUE(*editor.song == before);
}

}  // namespace
