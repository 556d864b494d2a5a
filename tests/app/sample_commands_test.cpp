// The sample list page's header controls, its keyboard audition and its
// Alt-key commands on a real editor, with a scripted number prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/pages/sample_commands.hpp"
#include "app/pages/sample_controls.hpp"
#include "app/pages/sample_operations.hpp"
#include "pages_test_util.hpp"
#include "support/test_support.hpp"

namespace {

// Builds the value from four bytes, lowest first, with no bounds check, so offset + 3 must lie
// inside the header. A speed of 8363 (0x20AB) is stored as AB 20 00 00.
uint32_t field(const vl::SampleHeader& h, unsigned offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}

// The inverse of field(), in the same byte order. It writes to the given header alone, so unlike
// SampleControls::set it brings no change mark and no update of the editor core's copy.
void put(vl::SampleHeader& h, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) h[offset + i] = uint8_t(value >> (8 * i));
}

vl::VlSample with_frames(std::vector<int16_t> pcm) {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    // The frame count has to be taken before the vector is moved from below.
    put(s.header, 48, uint32_t(pcm.size()));
    // Assigns the whole flag byte, so the loop bits the tests look at (0x10, 0x20, 0x40, 0x80)
    // start out clear.
    s.header[18] = 1;
    s.pcm = std::move(pcm);
    return s;
}

TEST(SampleAudition, NotesHoldsAndReleases) {
    // One object carries the held key and the last note through all the checks, so their order
    // matters.
    vl::SampleAudition a;
    using R = vl::SampleAudition::Result;
    auto same = [](R r, bool event, bool release, uint32_t note) {
        return r.event == event && r.release == release && r.note == note;
    };
    // The expected notes are octave * 12 plus the key's step: Z is step 0, M 11, Q 12 and P 28. Q
    // at octave 4 is 48 + 12 = 60, and P at octave 2 is 24 + 28 = 52.
    EXPECT_TRUE(same(a.key(16, true, 4, false), true, false, 60));  // Q at octave 4: middle C
    EXPECT_TRUE(same(a.key(16, true, 4, false), false, false, 0));  // auto-repeat
    EXPECT_TRUE(same(a.key(17, false, 4, false), false, false, 0)); // W was not held
    EXPECT_TRUE(same(a.key(16, false, 4, false), true, true, 255));
    EXPECT_TRUE(same(a.key(44, true, 2, false), true, false, 24));  // Z
    EXPECT_TRUE(same(a.key(25, true, 2, false), true, false, 52));  // P, a new key while one is held
    EXPECT_TRUE(same(a.key(44, false, 2, false), false, false, 0)); // Z is no longer the held key
    EXPECT_TRUE(same(a.key(25, false, 2, false), true, true, 255));
    // The octave passed here is 7, yet the note is still 52: Space repeats the note itself, not
    // the key at the new octave.
    EXPECT_TRUE(same(a.key(57, true, 7, false), true, false, 52));  // Space: the last note again
    a.key(57, false, 7, false);
    EXPECT_TRUE(same(a.key(30, true, 4, false), false, false, 0));  // A is no audition key
    // 9 * 12 + 28 = 136 is refused rather than lowered to 119.
    EXPECT_TRUE(same(a.key(25, true, 9, false), false, false, 0));  // P at octave 9 is past note 119
    EXPECT_TRUE(same(a.key(50, true, 9, false), true, false, 119));  // M at octave 9 is note 119
    // With the last argument true even a newly pressed key gives no event; the same call with
    // false gave note 60 above.
    EXPECT_TRUE(same(a.key(16, true, 4, true), false, false, 0));   // hold
}

struct Controls : ::testing::Test {
    vl::PatternEditor editor;
    Controls() {
        // The 100 frames are what the loop limits in the tests below derive from: an end of at
        // most 100 and a begin of at most 99.
        editor.song->samples.assign(1, with_frames(std::vector<int16_t>(100, 3)));
        editor.modified = false;
    }
    // Looked up anew on each call, because a set on a slot past the list grows the vector and can
    // leave an older reference dangling.
    vl::SampleHeader& h() { return editor.song->samples[0].header; }
};

TEST_F(Controls, ValuesAreLimitedToTheirRanges) {
    struct Case {
        unsigned control, value, offset, width;
        uint32_t stored;
    };
    // Columns are control, value given, header offset, width in bytes and value stored. As set
    // returns true only for a change, each row must store something other than what the header
    // already holds, which also makes the order of rows for one control matter.
    const Case cases[] = {
        {2, 5, 19, 1, 5},  {2, 200, 19, 1, 64},       {3, 10, 17, 1, 10},          {6, 0, 60, 4, 1},
        {6, 100000000, 60, 4, 99999999}, {7, 65, 76, 1, 64},   {8, 40, 77, 1, 32},
        {9, 300, 78, 1, 255},      {10, 7, 79, 1, 3},          {5, 99, 47, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_TRUE(vl::SampleControls::set(editor, 0, c.control, c.value));
        EXPECT_EQ(c.width == 4 ? field(h(), c.offset) : h()[c.offset], c.stored);
        // The editor core's memory must follow the song's header. For the four-byte speed this
        // compares the lowest byte only.
        EXPECT_EQ(editor.core.read(8, vl::song_segment::segment, vl::song_segment::samples + c.offset),
                  h()[c.offset]);
    }
    // The pan-in-use bit and the pan share a byte.
    EXPECT_TRUE(vl::SampleControls::set(editor, 0, 4, 5));
    // The table's last row left the pan at 64. Switching the bit on must keep it, giving 0xC0.
    EXPECT_EQ(h()[47], 0x80 | 64);
    EXPECT_TRUE(vl::SampleControls::set(editor, 0, 5, 12));
    EXPECT_EQ(h()[47], 0x80 | 12);
    // Unchanged: false, and no change mark.
    editor.modified = false;
    EXPECT_FALSE(vl::SampleControls::set(editor, 0, 5, 12));
    EXPECT_FALSE(editor.modified);
    // Slot 99 is refused outright, whereas slot 5 below extends the list; the size of 6 checked
    // there also shows that this call added nothing.
    EXPECT_FALSE(vl::SampleControls::set(editor, 99, 2, 1));
    EXPECT_FALSE(vl::SampleControls::set(editor, 0, 1, 1));
    // A slot past the list grows it with blank slots.
    EXPECT_TRUE(vl::SampleControls::set(editor, 5, 2, 10));
    ASSERT_EQ(editor.song->samples.size(), 6u);
    EXPECT_EQ(editor.song->samples[5].header[19], 10);
    EXPECT_EQ(editor.song->samples[3].header, vl::default_sample_header());
    EXPECT_EQ(vl::SampleControls::sample(editor, 40).header, vl::default_sample_header());
}

TEST_F(Controls, LoopModesAndPointsFollowTheLength) {
    put(h(), 56, 80);
    put(h(), 52, 10);
    // The first pair is spelled out so that the list's element type can be deduced. Mode 1 sets
    // 0x10 alone, mode 2 adds 0x40, and 0 clears both; the last entry leaves the loop on for the
    // checks further down.
    for (auto [mode, bits] : {std::pair{1u, 0x10}, {2u, 0x50}, {0u, 0x00}, {2u, 0x50}}) {
        vl::SampleControls::set(editor, 0, 11, mode);
        EXPECT_EQ(h()[18] & 0x50, bits) << mode;
    }
    put(h(), 68, 50);
    // The sustain loop uses its own bits, 0x20 and 0x80, and a mode past 2 counts as 2.
    for (auto [mode, bits] : {std::pair{1u, 0x20}, {2u, 0xA0}, {9u, 0xA0}}) {
        vl::SampleControls::set(editor, 0, 14, mode);
        EXPECT_EQ(h()[18] & 0xA0, bits) << mode;
    }
    // A loop end of 0 switches the loop off; points past the data are pulled in.
    vl::SampleControls::set(editor, 0, 13, 0);
    EXPECT_EQ(h()[18] & 0x10, 0);
    vl::SampleControls::set(editor, 0, 11, 1);  // begin 10 >= end 0: stays off
    EXPECT_EQ(h()[18] & 0x10, 0);
    vl::SampleControls::set(editor, 0, 13, 5000);
    vl::SampleControls::set(editor, 0, 11, 1);
    EXPECT_EQ(field(h(), 56), 100u);
    vl::SampleControls::set(editor, 0, 12, 5000);
    // The begin stops one frame short of the end at 100, so the loop keeps at least one frame and
    // stays on.
    EXPECT_EQ(field(h(), 52), 99u);
    EXPECT_EQ(h()[18] & 0x10, 0x10);
    vl::SampleControls::set(editor, 0, 16, 40);
    vl::SampleControls::set(editor, 0, 15, 40);  // begin = end: the sustain loop is off
    EXPECT_EQ(h()[18] & 0x20, 0);
}

TEST(SampleRetune, SemitonesMatchPythonsIntegerArithmetic) {
    // One semitone up is a factor of 2^(1/12): 8363 * 1.05946 = 8860.29, cut to 8860.
    EXPECT_EQ(vl::SampleControls::retune(8363, true), 8860u);
    std::ifstream in(vl::test::data_dir() / "app" / "sample_ops" / "retune.txt");
    ASSERT_TRUE(in) << "fixture missing";
    uint64_t c, down, up;
    unsigned rows = 0;
    while (in >> c >> down >> up) {
        EXPECT_EQ(vl::SampleControls::retune(uint32_t(c), false), down) << c;
        EXPECT_EQ(vl::SampleControls::retune(uint32_t(c), true), up) << c;
        ++rows;
    }
    // A row that can't be parsed ends the loop silently, so the count guards against a cut or
    // damaged fixture passing.
    EXPECT_GT(rows, 200u);
}

// The Alt keys with a prompt that answers from a script and records the questions.
struct AltKeys : ::testing::Test {
    pagetest::Rig rig;
    vl::SampleCommandHooks hooks;
    bool multichannel = false;
    std::vector<std::string> asked;
    std::vector<std::string> events;
    std::optional<unsigned> answer;  // nullopt: the prompt is cancelled

    AltKeys() {
        // The question is recorded before the answer is looked at, so cancelled prompts are listed
        // too. The scripted answer is handed back without being limited to lo..hi; a test has to
        // choose one that fits.
        hooks.number = [this](const std::string& prompt, unsigned& value, unsigned lo, unsigned hi) {
            asked.push_back(prompt + " " + std::to_string(value) + " " + std::to_string(lo) + ".." + std::to_string(hi));
            if (!answer) return false;
            value = *answer;
            return true;
        };
        hooks.stop_audio = [this] { events.push_back("stop"); };
    }
    vl::VlSong& song() { return *rig.editor.song; }
    void current(unsigned slot) { rig.view.sample = slot; }  // the slot the page shows
    // True means the key was taken, even if its prompt was then cancelled; false means it was
    // declined.
    bool alt(unsigned scan) { return vl::sample_alt_key(rig.context, hooks, multichannel, scan); }
};

TEST_F(AltKeys, MultichannelAndTheFixedAnswers) {
    EXPECT_TRUE(alt(0x31));
    EXPECT_TRUE(multichannel);
    EXPECT_EQ(rig.status, "Multichannel audition enabled");
    EXPECT_TRUE(alt(0x31));
    EXPECT_EQ(rig.status, "Multichannel audition disabled");
    EXPECT_TRUE(alt(0x15));
    EXPECT_EQ(rig.status, "C5 calculation is also a stub in the original VL source.");
    std::vector<unsigned> formats;
    hooks.export_sample = [&](unsigned f) { formats.push_back(f); };
    // The comma operator runs the three calls from left to right, which fixes the order of the
    // recorded formats.
    alt(0x18), alt(0x14), alt(0x11);
    EXPECT_EQ(formats, (std::vector<unsigned>{0, 2, 1}));
}

TEST_F(AltKeys, KeypadHalvesAndDoublesTheC5Speed) {
    song().samples.assign(1, with_frames({1, 2, 3}));
    current(0);
    vl::SampleHeader& h = song().samples[0].header;
    struct Case {
        uint32_t before;
        unsigned scan;
        uint32_t after;
    };
    // Halving rounds down (8363 to 4181) but never below 1. Doubling 5000000 would give 10000000,
    // so the speed is left alone, though the key still counts as taken.
    for (const Case& c : {Case{8363, 0x4E, 16726}, {8363, 0x4A, 4181}, {1, 0x4A, 1}, {3, 0x4A, 1},
                          {4999999, 0x4E, 9999998}, {5000000, 0x4E, 5000000}}) {
        put(h, 60, c.before);
        EXPECT_TRUE(alt(c.scan));
        EXPECT_EQ(field(h, 60), c.after) << c.before;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(AltKeys, PromptsTheirValuesAndRanges) {
    song().samples.assign(3, with_frames({100, -50, 20, 10}));
    song().samples[2].sixteen_bit = true;
    current(0);
    answer = 200;
    EXPECT_TRUE(alt(0x32));  // Alt+M: peak 100 of 128 suggests 128 %
    // At 200 % the 100 becomes 200 and is limited to 127, while -50, 20 and 10 simply double.
    EXPECT_EQ(song().samples[0].pcm, (std::vector<int16_t>{127, -100, 40, 20}));
    EXPECT_EQ(rig.status, "Sample operation complete.");
    answer = 8;
    EXPECT_TRUE(alt(0x21));  // Alt+F
    EXPECT_EQ(song().samples[0].pcm.size(), 8u);
    current(2);
    answer = 2;
    EXPECT_TRUE(alt(0x10));  // Alt+Q, answer 2: regrouped bytes
    // Four 16-bit frames are eight bytes, each of which becomes a frame of its own.
    EXPECT_EQ(song().samples[2].pcm.size(), 8u);
    EXPECT_FALSE(song().samples[2].sixteen_bit);
    answer = std::nullopt;
    EXPECT_TRUE(alt(0x12));  // Alt+E on 16-bit... now 8-bit data
    EXPECT_TRUE(alt(0x13));  // Alt+R
    EXPECT_TRUE(alt(0x24));  // Alt+J
    // Alt+R suggests 3 because the prompt counts slots from 1 and slot index 2 is current.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Sample amplification (%) 128 0..400", "New sample length 4 1..4177920",
                         "Convert sample? 1 1..2", "New sample length 8 1..4177920", "Replace sample with 3 1..99",
                         "Scale all sample global volumes (%) 100 0..200"}));
    // A cancelled prompt stops nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "stop", "stop"}));
}

TEST_F(AltKeys, SlotsPastTheListAndFailures) {
    song().samples.assign(2, with_frames({1, 2}));
    current(5);
    EXPECT_FALSE(alt(0x17));  // Alt+I past the list: declined
    EXPECT_FALSE(alt(0x4E));
    answer = std::nullopt;
    EXPECT_TRUE(alt(0x13));  // Alt+R still asks
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(alt(0x25));  // K is no command

    current(0);
    const vl::VlSong before = song();
    EXPECT_EQ(vl::test::failure_of([&] { alt(0xD3); }),
              "Delete sample data first (Alt+D); only empty slots can be removed");
    // The audio is stopped before the removal is refused, so the stop is recorded although the
    // song stays as it was.
    EXPECT_EQ(events, (std::vector<std::string>{"stop"}));
    EXPECT_TRUE(song() == before);

    answer = 1;
    EXPECT_TRUE(alt(0x20));  // Alt+D empties it
    EXPECT_TRUE(alt(0xD3));  // now it can go
    EXPECT_EQ(rig.status, "Sample slots updated.");
    EXPECT_EQ(song().samples.size(), 2u);
    // The second slot has moved down into the first, while the list keeps its length of two.
    EXPECT_EQ(song().samples[0].pcm, before.samples[1].pcm);
    EXPECT_TRUE(alt(0xD2));
    EXPECT_EQ(song().samples.size(), 99u);
    EXPECT_TRUE(song().samples[0].pcm.empty());
}

TEST_F(AltKeys, VolumesScaleAndTheNameClears) {
    song().samples.assign(4, with_frames({1}));
    const unsigned volumes[] = {64, 30, 33, 0};
    for (unsigned i = 0; i < 4; ++i) song().samples[i].header[17] = uint8_t(volumes[i]);
    answer = 150;
    rig.editor.modified = false;
    alt(0x24);
    EXPECT_TRUE(rig.editor.modified);
    // 64 * 1.5 = 96 is limited to 64, and 33 * 1.5 = 49.5 is cut to 49.
    const unsigned scaled[] = {64, 45, 49, 0};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(song().samples[i].header[17], scaled[i]) << i;
    answer = 43;
    alt(0x24);
    // Scaled from the volumes just stored, not the first ones: 45 * 0.43 = 19.35 gives 19 and 49 *
    // 0.43 = 21.07 gives 21.
    const unsigned again[] = {27, 19, 21, 0};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(song().samples[i].header[17], again[i]) << i;

    vl::SampleHeader& h = song().samples[1].header;
    std::memcpy(&h[4], "KICK.WAV", 8);
    std::memcpy(&h[20], "Big kick drum", 13);
    // Byte 16 lies past the eight letters of the file name, so this shows that clearing covers the
    // field up to the volume at 17.
    h[16] = 'x';
    current(1);
    rig.view.text_cursor = 7;
    EXPECT_TRUE(alt(0x2E));
    for (unsigned i = 4; i < 46; ++i)
        if (i < 17 || i >= 20) {
            EXPECT_EQ(h[i], 0) << i;
        }
    // 19 is what the two scalings above left in slot 1: 30, then 45, then 19.
    EXPECT_EQ(h[17], 19);  // the volume between the two names stays
    EXPECT_EQ(rig.view.text_cursor, 0u);
}

}  // namespace
