// The free sample and instrument slots of small songs, and the records new
// slots are filled with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/composition.hpp"
#include "support/test_support.hpp"

namespace {

using vl::VlSample;
using vl::VlSong;
using vl::automation::Composition;

// Carries both signs of use, the frames and the flag in header[18]. The cases further down set one
// at a time to show that either is enough to hold a slot.
VlSample holding(int frames) {
    VlSample s = vl::automation::empty_sample();
    s.pcm.assign(frames, 1);
    s.header[18] = 1;
    return s;
}

// The name goes to header bytes 20..45, so it may have at most 26 characters. One more would
// overwrite byte 46, which the empty sample sets to 1.
VlSample named(const std::string& name) {
    VlSample s = vl::automation::empty_sample();
    std::copy(name.begin(), name.end(), s.header.begin() + 20);
    return s;
}

// The default instrument record as its table gives it, byte by byte.
vl::InstrumentRecord table_record() {
    vl::InstrumentRecord r{};
    r[0] = 'V', r[1] = 'O', r[2] = 'R', r[3] = 'I';
    r[23] = 60, r[24] = 128, r[25] = 0xA0, r[61] = 255, r[62] = 0xFF, r[63] = 0xFF;
    // The note map is 120 pairs from byte 64: the note at 64 + 2n and its sample number at 65 +
    // 2n. Each note maps to itself, and the sample numbers stay 0, meaning no reference.
    for (int n = 0; n < 120; ++n) r[64 + 2 * n] = static_cast<uint8_t>(n);
    // These offsets repeat every 82 bytes, once for each of three blocks: 305, 387, 469 and 314,
    // 396, 478. Bytes 310 and 313 are set in the first block only.
    r[305] = r[387] = r[469] = 2;
    r[314] = r[396] = r[478] = 100;
    r[310] = r[313] = 64;
    return r;
}

// One cell of pattern 0 names `number` in the instrument column.
void reference_in_pattern(VlSong& song, uint8_t number) {
    // The cell is written to pattern 0, so the song must come without patterns for the pushed one
    // to be hit. Its index is row 10, channel 3, with 64 cells to a row.
    song.patterns.push_back(vl::blank_pattern(64));
    song.patterns[0].cells[64 * 10 + 3][1] = number;
}

VlSong in_mode(bool instrument_mode) {
    VlSong song;
    song.header[44] = instrument_mode ? 4 : 0;
    return song;
}

// Expected slots count from 0, while cells and note maps number samples and instruments from 1. A
// reference to 1 therefore holds slot 0 and moves the first free slot to 1.
struct SlotCase {
    const char* name;
    // A function rather than a song, so that each case builds its own and none sees another's
    // changes.
    std::function<VlSong()> song;
    int64_t sample_slot;      // -1: none free
    int64_t instrument_slot;  // -1: none free
};

TEST(CompositionSlots, FreeSlotsOfSmallSongs) {
    const std::vector<SlotCase> cases = {
        {"an empty song", [] { return in_mode(false); }, 0, 0},
        {"three samples holding data",
         [] {
             VlSong s = in_mode(false);
             s.samples = {holding(5), holding(5), holding(5)};
             return s;
         },
         3, 0},
        {"an empty sample with a name is not free",
         [] {
             VlSong s = in_mode(false);
             s.samples = {holding(5), holding(5), named("KICK")};
             return s;
         },
         3, 0},
        {"an empty sample with an all-space name is free",
         [] {
             // 26 blanks fill the whole name field, and a name of blanks only counts as no name.
             VlSong s = in_mode(false);
             s.samples = {holding(5), holding(5), named(std::string(26, ' '))};
             return s;
         },
         2, 0},
        {"the has-data flag alone holds the slot",
         [] {
             VlSong s = in_mode(false);
             s.samples = {vl::automation::empty_sample()};
             s.samples[0].header[18] = 1;
             return s;
         },
         1, 0},
        {"frames alone hold the slot",
         [] {
             VlSong s = in_mode(false);
             s.samples = {vl::automation::empty_sample()};
             // One silent frame is enough: the number of frames decides, not their values.
             s.samples[0].pcm = {0};
             return s;
         },
         1, 0},
        {"a pattern reference in sample mode",
         [] {
             VlSong s = in_mode(false);
             reference_in_pattern(s, 1);
             return s;
         },
         1, 0},
        {"a pattern reference in instrument mode",
         [] {
             // The same cell as in the case before, but the mode bit turns its number into an
             // instrument. Sample slot 0 is free again and instrument slot 0 is held.
             VlSong s = in_mode(true);
             reference_in_pattern(s, 1);
             return s;
         },
         0, 1},
        {"a note map reference in sample mode",
         [] {
             VlSong s = in_mode(false);
             s.instruments = {table_record()};
             // Note maps count even in sample mode, where cells name samples directly. The changed
             // byte also makes the record differ from the default, so instrument slot 0 is held as
             // well.
             s.instruments[0][65 + 2 * 60] = 1;
             return s;
         },
         1, 1},
        {"a note map reference in instrument mode",
         [] {
             VlSong s = in_mode(true);
             s.instruments = {table_record(), table_record()};
             // Note 119 is the last pair, at byte 65 + 238 = 303, so the search has to cover the
             // whole map. Instrument 0 is still an untouched default record and is the free one.
             s.instruments[1][65 + 2 * 119] = 1;
             return s;
         },
         1, 0},
        {"a default record is reused, a named one not",
         [] {
             VlSong s = in_mode(true);
             s.instruments = {table_record(), table_record(), table_record()};
             // Byte 32 starts the instrument's name. Records 0 and 2 are named, which leaves the
             // default record between them as the first free slot.
             s.instruments[0][32] = 'P';
             s.instruments[2][32] = 'Q';
             return s;
         },
         0, 1},
        {"a record differing in one envelope byte is not reused",
         [] {
             VlSong s = in_mode(true);
             s.instruments = {table_record()};
             // Reuse needs a record equal to the default in full. 99 instead of 100 at byte 478 is
             // enough to keep it.
             s.instruments[0][478] = 99;
             return s;
         },
         0, 1},
        {"99 samples holding data",
         [] {
             VlSong s = in_mode(false);
             // 99 is the highest slot count, so a full list has nowhere to append and the search
             // fails.
             s.samples.assign(99, holding(1));
             return s;
         },
         -1, 0},
        {"every instrument referenced in instrument mode",
         [] {
             VlSong s = in_mode(true);
             s.patterns.push_back(vl::blank_pattern(200));
             // The numbers 1..99 run over row 0 and into row 1. The references alone hold all the
             // slots, though the song's instrument list is empty, and in this mode they leave the
             // samples free.
             for (int i = 0; i < 99; ++i) s.patterns[0].cells[i][1] = static_cast<uint8_t>(i + 1);
             return s;
         },
         0, -1},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VlSong song = c.song();
        if (c.sample_slot < 0)
            EXPECT_EQ(vl::test::failure_of([&] { Composition::free_sample(song); }),
                      "No unused sample slot; existing samples and references preserved");
        else
            EXPECT_EQ(Composition::free_sample(song), uint64_t(c.sample_slot));
        if (c.instrument_slot < 0)
            EXPECT_EQ(vl::test::failure_of([&] { Composition::free_instrument(song); }), "No unused instrument slot");
        else
            EXPECT_EQ(Composition::free_instrument(song), uint64_t(c.instrument_slot));
    }
}

TEST(CompositionSlots, TheRecordsNewSlotsGet) {
    // Ties the library's default to the bytes written out above. The reuse cases rest on this
    // equality, so a change to the default has to be made in both places.
    EXPECT_TRUE(vl::default_instrument_record() == table_record());
    const VlSample s = vl::automation::empty_sample();
    EXPECT_TRUE(s.pcm.empty());
    EXPECT_FALSE(s.sixteen_bit);
    vl::SampleHeader h{};
    h[0] = 'V', h[1] = 'O', h[2] = 'R', h[3] = 'S';
    h[17] = 64, h[19] = 64, h[46] = 1;
    // 8363 is stored low byte first: 0xAB at byte 60 and 0x20 at byte 61.
    h[60] = 8363 & 0xFF, h[61] = 8363 >> 8;
    EXPECT_EQ(s.header, h);
}

}  // namespace
