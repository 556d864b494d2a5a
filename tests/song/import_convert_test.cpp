// The emulated pattern converters and their runner: cell translation of
// every source format, result rows, packing, limits and machine faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_test_util.hpp"
#include "song/song_import.hpp"

namespace {

using vl::PatternCell;
using vl::song_import::convert;
using vl::song_import::PatternFormat;

// Command letters by their place in the alphabet. S3M sources use the same numbers as the
// converted cells, so the constants serve both as input and as expected output.
constexpr uint8_t cA = 1, cB = 2, cC = 3, cD = 4, cE = 5, cF = 6, cG = 7, cH = 8, cI = 9, cJ = 10, cK = 11, cL = 12,
                  cO = 15, cQ = 17, cR = 18, cS = 19, cT = 20, cV = 22, cW = 23, cX = 24;

// Converted rows are 64 cells wide whatever the channel count of the source, so row 2, channel 3
// is cell 131. A cell reads note, instrument, volume, command, parameter, and an empty one is
// {253, 0, 255, 0, 0}.
PatternCell cell_at(const vl::VlPattern& p, unsigned row, unsigned channel) { return p.cells[row * 64 + channel]; }

// One S3M entry in row 0 followed by 64 row ends.
PatternCell s3m_cell(std::vector<uint8_t> entry, unsigned channel) {
    // The first byte of an entry holds the channel in its low five bits and flags for what
    // follows: 0x20 note and instrument, 0x40 volume, 0x80 command and parameter. The first
    // appended zero closes row 0, and the other 63 leave the remaining rows empty.
    entry.insert(entry.end(), 64, 0);
    return cell_at(convert(entry, PatternFormat::s3m, 4, 64, 6, 99), 0, channel);
}

// One MOD cell in row 0 of a one-channel pattern.
PatternCell mod_cell(uint16_t period, uint8_t instrument, uint8_t effect, uint8_t parameter) {
    // 64 rows of one 4-byte cell. The instrument number is split over two bytes: period 428
    // (0x1AC) with instrument 31 (0x1F) and no effect becomes 11 AC F0 00. The period must fit in
    // 12 bits and the effect in 4.
    std::vector<uint8_t> src(256, 0);
    src[0] = static_cast<uint8_t>((instrument & 0xF0) | (period >> 8));
    src[1] = static_cast<uint8_t>(period);
    src[2] = static_cast<uint8_t>((instrument & 0x0F) << 4 | effect);
    src[3] = parameter;
    return cell_at(convert(src, PatternFormat::mod, 1, 64, 6, 99), 0, 0);
}

// One XM cell in row 0 of a one-channel 64-row pattern (the other rows empty).
PatternCell xm_cell(std::vector<uint8_t> first, unsigned instruments = 10) {
    // The first cell may be packed, with 0x80 plus bits 1 note, 2 instrument, 4 volume, 8 effect
    // and 0x10 parameter, or be five plain bytes. The instrument count matters because the
    // converter drops cells that name an instrument beyond its limit.
    first.insert(first.end(), 63, 0x80);
    return cell_at(convert(first, PatternFormat::xm, 1, 64, 6, instruments), 0, 0);
}

struct CellCase {
    const char* what;
    PatternCell got;
    PatternCell want;
};

// Uses a non-fatal expectation, so one wrong cell does not hide the cases after it; the text of
// the case identifies the failure.
void check(const std::vector<CellCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
}

// S3M notes hold the octave in the high nibble and the semitone in the low one, so 0x40 is 4 x 12
// + 0 + 12 = 60. Break rows are decimal digits: 0x25 is row 25. Doubled values stop at one byte: V
// 90 would be 0x120 and becomes 255. A volume slide with both nibbles set keeps the low one,
// unless a nibble is F, which marks a fine slide.
TEST(ImportConvert, S3mCells) {
    check({
        {"note 0x3C is 3 x 12 + 12 + 12", s3m_cell({0x20 | 2, 0x3C, 5}, 2), {60, 5, 255, 0, 0}},
        {"octave 15 leaves the note empty", s3m_cell({0x20, 0xF0, 1}, 0), {253, 1, 255, 0, 0}},
        {"note cut stays", s3m_cell({0x20, 254, 0}, 0), {254, 0, 255, 0, 0}},
        {"instrument above 99 becomes 0", s3m_cell({0x20, 0x40, 100}, 0), {60, 0, 255, 0, 0}},
        {"volume 65 becomes 64", s3m_cell({0x40 | 31, 65}, 31), {253, 0, 64, 0, 0}},
        {"volume 255 is kept", s3m_cell({0x40, 255}, 0), {253, 0, 255, 0, 0}},
        {"D 35 keeps the low nibble", s3m_cell({0x80, cD, 0x35}, 0), {253, 0, 255, cD, 0x05}},
        {"D F3 unchanged", s3m_cell({0x80, cD, 0xF3}, 0), {253, 0, 255, cD, 0xF3}},
        {"D 3F unchanged", s3m_cell({0x80, cD, 0x3F}, 0), {253, 0, 255, cD, 0x3F}},
        {"D 30 unchanged", s3m_cell({0x80, cD, 0x30}, 0), {253, 0, 255, cD, 0x30}},
        {"C 25 is row 25", s3m_cell({0x80, cC, 0x25}, 0), {253, 0, 255, cC, 25}},
        {"V 20 doubled", s3m_cell({0x80, cV, 0x20}, 0), {253, 0, 255, cV, 0x40}},
        {"V 90 saturates", s3m_cell({0x80, cV, 0x90}, 0), {253, 0, 255, cV, 255}},
        {"X A4 is surround", s3m_cell({0x80, cX, 0xA4}, 0), {253, 0, 255, cS, 0x91}},
        {"X 40 doubled", s3m_cell({0x80, cX, 0x40}, 0), {253, 0, 255, cX, 0x80}},
        {"other commands copied", s3m_cell({0x80, cQ, 0x13}, 0), {253, 0, 255, cQ, 0x13}},
    });
}

// A period between two table entries takes the higher note: 1700 is below 1712 (note 36) and gives
// 37. Halving a period adds an octave, as 1712, 856 and 428 give 36, 48 and 60. Effect C leaves
// the command column and fills the volume column, where 0x50 (80) is limited to 64. F 20 is still
// a speed here, whereas in XM the same value is a tempo.
TEST(ImportConvert, ModCells) {
    check({
        {"period 1700 lies between 1712 and 1616", mod_cell(1700, 1, 0, 0), {37, 1, 255, 0, 0}},
        {"period 1712", mod_cell(1712, 0, 0, 0), {36, 0, 255, 0, 0}},
        {"period 856", mod_cell(856, 0, 0, 0), {48, 0, 255, 0, 0}},
        {"period 428", mod_cell(428, 31, 0, 0), {60, 31, 255, 0, 0}},
        {"period 27 is no note", mod_cell(27, 2, 0, 0), {253, 2, 255, 0, 0}},
        {"F 20 is speed 32", mod_cell(0, 0, 0xF, 0x20), {253, 0, 255, cA, 0x20}},
        {"F 21 is tempo", mod_cell(0, 0, 0xF, 0x21), {253, 0, 255, cT, 0x21}},
        {"C 50 sets volume 64 without command", mod_cell(0, 0, 0xC, 0x50), {253, 0, 64, 0, 0}},
        {"E 00 has no command", mod_cell(0, 0, 0xE, 0x00), {253, 0, 255, 0, 0}},
        {"1 00 has no command", mod_cell(0, 0, 0x1, 0x00), {253, 0, 255, 0, 0}},
        {"0 37 arpeggio", mod_cell(0, 0, 0x0, 0x37), {253, 0, 255, cJ, 0x37}},
        {"5 00 is G 00", mod_cell(0, 0, 0x5, 0), {253, 0, 255, cG, 0}},
        {"6 00 is H 00", mod_cell(0, 0, 0x6, 0), {253, 0, 255, cH, 0}},
        {"A 35 keeps the up slide", mod_cell(0, 0, 0xA, 0x35), {253, 0, 255, cD, 0x30}},
        {"8 A4 is surround", mod_cell(0, 0, 0x8, 0xA4), {253, 0, 255, cS, 0x91}},
        {"D 15 is row 15", mod_cell(0, 0, 0xD, 0x15), {253, 0, 255, cC, 15}},
        {"E A5 fine slide up", mod_cell(0, 0, 0xE, 0xA5), {253, 0, 255, cD, 0x5F}},
        {"E B5 fine slide down", mod_cell(0, 0, 0xE, 0xB5), {253, 0, 255, cD, 0xF5}},
        {"E 5y is S 2y", mod_cell(0, 0, 0xE, 0x53), {253, 0, 255, cS, 0x23}},
        {"E 93 retrigger", mod_cell(0, 0, 0xE, 0x93), {253, 0, 255, cQ, 0x03}},
        {"E 12 fine porta up", mod_cell(0, 0, 0xE, 0x12), {253, 0, 255, cF, 0xF2}},
    });
}

// A result cell has one volume and one command column, so two XM effects in a cell have to share
// them. Volume 65 takes the command column and pushes 8 80 into the volume column as 128 + 0x80 /
// 4 = 160; volume F3 beside 1 05 goes the other way and becomes 199. Plain volumes start at 0x10,
// so 0x30 is 32. E BF ends as D FE because D FF would read as a slide up.
TEST(ImportConvert, XmCells) {
    check({
        {"note 1 is C-0 + 12", xm_cell({0x81, 1}), {12, 0, 255, 0, 0}},
        {"note 97 is note off", xm_cell({0x81, 97}), {255, 0, 255, 0, 0}},
        {"plain cell", xm_cell({49, 3, 0x30, 0x0F, 0x06}), {60, 3, 32, cA, 6}},
        {"volume C8 beside an effect", xm_cell({0x9C, 0xC8, 0, 0x37}), {253, 0, 168, cJ, 0x37}},
        {"volume CF beside an effect", xm_cell({0x9C, 0xCF, 0, 0x37}), {253, 0, 191, cJ, 0x37}},
        {"volume C8 alone moves to S 88", xm_cell({0x84, 0xC8}), {253, 0, 255, cS, 0x88}},
        {"volume 65 moves to the effect column", xm_cell({0x84, 0x65}), {253, 0, 255, cD, 0x05}},
        {"volume 65 with 3 00", xm_cell({0x8C, 0x65, 3}), {253, 0, 193, cD, 0x05}},
        {"volume 65 with 8 80", xm_cell({0x9C, 0x65, 8, 0x80}), {253, 0, 160, cD, 0x05}},
        {"K 00 with a note keeps it", xm_cell({0x89, 49, 0x14}), {60, 0, 255, 0, 0}},
        {"K 00 alone is note off", xm_cell({0x88, 0x14}), {255, 0, 255, 0, 0}},
        {"F 20 is tempo 32", xm_cell({0x98, 0x0F, 0x20}), {253, 0, 255, cT, 0x20}},
        {"F 1F is speed", xm_cell({0x98, 0x0F, 0x1F}), {253, 0, 255, cA, 0x1F}},
        {"E BF is D FE", xm_cell({0x98, 0x0E, 0xBF}), {253, 0, 255, cD, 0xFE}},
        {"G 40 caps at V 128", xm_cell({0x98, 0x10, 0x40}), {253, 0, 255, cV, 128}},
        {"G 20 doubled", xm_cell({0x98, 0x10, 0x20}), {253, 0, 255, cV, 0x40}},
        {"H 89 doubled and capped", xm_cell({0x98, 0x11, 0x89}), {253, 0, 255, cW, 0xFF}},
        {"C 50 without volume effect", xm_cell({0x98, 0x0C, 0x50}), {253, 0, 64, 0, 0}},
        {"T 00 tremor", xm_cell({0x88, 0x1D}), {253, 0, 255, cI, 0x01}},
        {"T 32 tremor", xm_cell({0x98, 0x1D, 0x32}), {253, 0, 255, cI, 0x32}},
        {"X 15 extra fine up", xm_cell({0x98, 0x21, 0x15}), {253, 0, 255, cF, 0xE5}},
        {"X 35 nothing", xm_cell({0x98, 0x21, 0x35}), {253, 0, 255, 0, 0}},
        {"4 x5 vibrato depth lowered", xm_cell({0x98, 0x04, 0x35}), {253, 0, 255, cH, 0x34}},
        {"R 12 multi retrigger", xm_cell({0x98, 0x1B, 0x12}), {253, 0, 255, cQ, 0x12}},
        {"instrument with note off", xm_cell({0x83, 97, 4}), {255, 0, 255, 0, 0}},
        {"instrument 120 of 10 drops the note", xm_cell({0x83, 49, 120}), {253, 0, 255, 0, 0}},
        {"instrument 120 of 128 is kept for the importer", xm_cell({0x83, 49, 120}, 128), {253, 120, 255, 0, 0}},
        {"instrument 129 of 128 is dropped", xm_cell({0x83, 49, 129}, 128), {253, 0, 255, 0, 0}},
        {"volume B7 vibrato", xm_cell({0x84, 0xB7}), {253, 0, 255, cH, 0x06}},
        {"volume F3 tone portamento", xm_cell({0x84, 0xF3}), {253, 0, 255, cG, 0x30}},
        {"volume F3 with 1 05", xm_cell({0x9C, 0xF3, 1, 5}), {253, 0, 199, cF, 5}},
    });
}

// MTM data is stored track by track, 64 rows of 3 bytes each, so the cell lies at channel x 192 +
// row x 3. Reading it row by row like the other formats would put it in the wrong place.
TEST(ImportConvert, MtmTracksRunDownTheirChannel) {
    std::vector<uint8_t> src(6144, 0);
    // Track of channel 2, row 1: note 12, instrument 0x13, effect A 0x40.
    const std::size_t at = 192 * 2 + 3 * 1;
    // The low two bits are the top of the instrument number: 1 here and the 3 in the next byte
    // make 0x13. Note 12 is expected as 48, 36 higher.
    src[at] = static_cast<uint8_t>(12 << 2 | 0x1);
    src[at + 1] = 0x3A;
    src[at + 2] = 0x40;
    const auto p = convert(src, PatternFormat::mtm, 4, 64, 6, 99);
    EXPECT_EQ(p.rows, 64u);
    EXPECT_EQ(cell_at(p, 1, 2), (PatternCell{48, 0x13, 255, cD, 0x40}));
    // The same channel one row earlier must stay empty, which pins down the row as well as the
    // track.
    EXPECT_EQ(cell_at(p, 0, 2), (PatternCell{253, 0, 255, 0, 0}));
}

// A 669 pattern carries its tempo and break row outside the cells, and its effects last until
// something replaces them. The source is 64 rows of 8 three-byte cells, filled with 0xFF so that
// untouched cells hold neither note nor effect.
TEST(ImportConvert, SixSixNinePatternBreakTempoAndEffectMemory) {
    std::vector<uint8_t> src(1536, 0xFF);
    auto put = [&](unsigned row, unsigned ch, uint8_t b0, uint8_t b1, uint8_t b2) {
        src[(row * 8 + ch) * 3] = b0;
        src[(row * 8 + ch) * 3 + 1] = b1;
        src[(row * 8 + ch) * 3 + 2] = b2;
    };
    put(0, 0, 4 << 2 | 1, 0x27, 0x43);  // note 4, instrument 0x12 (+1), volume 7, vibrato 3
    put(1, 0, 0xFE, 0x05, 0xFF);        // volume only, the vibrato remembered
    put(2, 0, 0xFF, 0x00, 0x21);        // tone portamento 1, remembered
    put(3, 0, 0xFF, 0x00, 0xFF);        // the tone portamento again
    put(4, 0, 8, 0x00, 0xFF);           // a new note clears the memory
    put(5, 0, 0xFF, 0x00, 0x52);        // set speed 2, which clears it too
    put(6, 0, 0xFF, 0x00, 0xFF);
    // Here the row argument is the break row plus one and the next argument the tempo: rows 0 to
    // 10 are played at speed 4.
    const auto p = convert(src, PatternFormat::six_six_nine, 8, 11, 4, 99);
    EXPECT_EQ(p.rows, 32u);
    // Tempo and break go into channel 8, the first one after the eight source channels, so they
    // cannot displace a song effect. The break sits in row 10, the last of the 11 rows.
    EXPECT_EQ(cell_at(p, 0, 8), (PatternCell{253, 0, 255, cA, 4}));
    EXPECT_EQ(cell_at(p, 10, 8), (PatternCell{253, 0, 255, cC, 0}));
    // Traced from 11 27 43: note 4 + 36 = 40, instrument 0x12 + 1 = 0x13, volume 7 x 4 = 28, and
    // effect 4 with value 3 as H 83.
    EXPECT_EQ(cell_at(p, 0, 0), (PatternCell{40, 0x13, 28, cH, 0x83}));
    EXPECT_EQ(cell_at(p, 1, 0), (PatternCell{253, 0, 20, cH, 0x83}));
    EXPECT_EQ(cell_at(p, 2, 0), (PatternCell{253, 0, 255, cG, 1}));
    EXPECT_EQ(cell_at(p, 3, 0), (PatternCell{253, 0, 255, cG, 1}));
    // Byte 8 is note 2, giving 38. The instrument bits are zero, which becomes 1, and volume 0 is
    // a real volume rather than an absent one.
    EXPECT_EQ(cell_at(p, 4, 0), (PatternCell{38, 1, 0, 0, 0}));
    EXPECT_EQ(cell_at(p, 5, 0), (PatternCell{253, 0, 255, cA, 2}));
    EXPECT_EQ(cell_at(p, 6, 0), (PatternCell{253, 0, 255, 0, 0}));
    EXPECT_EQ(cell_at(p, 11, 0), (PatternCell{253, 0, 255, 0, 0})) << "rows after the break are not converted";

    // Break row 63: 64 rows and no break command; break row 0: the tempo wins.
    EXPECT_EQ(convert(src, PatternFormat::six_six_nine, 8, 64, 6, 99).rows, 64u);
    EXPECT_EQ(cell_at(convert(src, PatternFormat::six_six_nine, 8, 1, 9, 99), 0, 8), (PatternCell{253, 0, 255, cA, 9}));
}

// A result has at least 32 rows. A shorter source is filled up and gets a break to row 0 in its
// last own row, so 16 source rows put C 00 in row 15 and playback never reaches the filler.
TEST(ImportConvert, ResultRows) {
    for (unsigned rows : {1u, 16u, 31u}) {
        const auto p = convert(std::vector<uint8_t>(rows, 0x80), PatternFormat::xm, 1, rows, 6, 10);
        EXPECT_EQ(p.rows, 32u) << rows;
        EXPECT_EQ(cell_at(p, rows - 1, 0), (PatternCell{253, 0, 255, cC, 0})) << rows;
    }
    // 32 is the first length that is kept as it is.
    EXPECT_EQ(convert(std::vector<uint8_t>(32, 0x80), PatternFormat::xm, 1, 32, 6, 10).rows, 32u);
    EXPECT_EQ(convert(std::vector<uint8_t>(200, 0x80), PatternFormat::xm, 1, 200, 6, 10).rows, 200u);
    // The break goes to the first free effect column of the last row.
    std::vector<uint8_t> busy = {0x98, 0x0F, 0x03, 0x80};
    const auto p = convert(busy, PatternFormat::xm, 2, 1, 6, 10);
    // The only row already has a speed command in channel 0, so the break must move to channel 1
    // and leave the speed intact.
    EXPECT_EQ(cell_at(p, 0, 0), (PatternCell{253, 0, 255, cA, 3}));
    EXPECT_EQ(cell_at(p, 0, 1), (PatternCell{253, 0, 255, cC, 0}));
}

TEST(ImportConvert, Packing) {
    const auto empty = convert(std::vector<uint8_t>(64, 0), PatternFormat::s3m, 4, 64, 6, 99);
    EXPECT_EQ(empty, vl::blank_pattern(64));
    // 8 header bytes plus one row end for each of the 64 rows.
    EXPECT_EQ(empty.packed.size(), 72u);

    // Only the fields a cell holds are written: no note 253, instrument 0 or
    // volume 255 stands in for an absent one.
    const auto cmd = convert({0x80 | 3, cQ, 0x11, 0, 0}, PatternFormat::s3m, 4, 64, 6, 99);
    // The data starts at offset 8. 0x84 is channel 3 counted from one, with 0x80 announcing a mask
    // byte; mask 8 means command and parameter, and the final 0 ends the row.
    EXPECT_EQ(std::vector<uint8_t>(cmd.packed.begin() + 8, cmd.packed.begin() + 13),
              (std::vector<uint8_t>{0x84, 8, cQ, 0x11, 0}));
    // The first word counts the data without the 8-byte header: 4 bytes for the cell and 64 row
    // ends.
    EXPECT_EQ(cmd.packed[0] + 256 * cmd.packed[1], 4 + 64);

    const auto with_volume = convert({0xC3, 40, cQ, 0x11, 0}, PatternFormat::s3m, 4, 64, 6, 99);
    // Mask 12 is 4 for the volume plus 8 for the command, and the volume comes first.
    EXPECT_EQ(std::vector<uint8_t>(with_volume.packed.begin() + 8, with_volume.packed.begin() + 14),
              (std::vector<uint8_t>{0x84, 12, 40, cQ, 0x11, 0}));
    const auto note_only = convert({0x20, 0x40, 0, 0}, PatternFormat::s3m, 4, 64, 6, 99);
    // Mask 1 is the note alone. The source entry also has an instrument byte, but its value 0
    // counts as absent and is not written.
    EXPECT_EQ(std::vector<uint8_t>(note_only.packed.begin() + 8, note_only.packed.begin() + 12),
              (std::vector<uint8_t>{0x81, 1, 60, 0}));
    const auto instrument_only = convert({0x20, 0xFF, 7, 0}, PatternFormat::s3m, 4, 64, 6, 99);
    // Source note 0xFF is no note, so mask 2 announces only the instrument.
    EXPECT_EQ(std::vector<uint8_t>(instrument_only.packed.begin() + 8, instrument_only.packed.begin() + 12),
              (std::vector<uint8_t>{0x81, 2, 7, 0}));
    // A parameter without a command is still written with both bytes.
    const auto parameter_only = convert({0x80, 0, 0x05, 0}, PatternFormat::s3m, 4, 64, 6, 99);
    EXPECT_EQ(std::vector<uint8_t>(parameter_only.packed.begin() + 8, parameter_only.packed.begin() + 13),
              (std::vector<uint8_t>{0x81, 8, 0, 0x05, 0}));
    // The packed form unpacks to the same cells.
    auto image = with_volume.packed;
    // Whole patterns are compared, so the packed bytes have to match as well as the cells.
    EXPECT_EQ(vl::unpack_vl_pattern(image, 0), with_volume);
}

TEST(ImportConvert, LimitsAndFaults) {
    // A source may fill a 64 KiB segment exactly; one byte more is refused.
    EXPECT_NO_THROW(convert(std::vector<uint8_t>(65536, 0), PatternFormat::s3m, 4, 64, 6, 99));
    EXPECT_EQ(vl::test::core_error_of([] { convert(std::vector<uint8_t>(65537, 0), PatternFormat::s3m, 4, 64, 6, 99); }),
              "Module pattern exceeds source segment");
    // Rows that never end: the converter runs into its instruction budget.
    EXPECT_EQ(vl::test::core_error_of([] { convert(std::vector<uint8_t>(65536, 0x20), PatternFormat::s3m, 4, 64, 6, 99); }),
              "Dispatcher instruction budget exhausted");
    // The XM instrument scan checks the source it walks.
    EXPECT_EQ(vl::test::core_error_of([] { convert({0x83, 49}, PatternFormat::xm, 1, 1, 6, 128); }), "Truncated module");
    // Unknown format numbers run the S3M routine.
    EXPECT_EQ(convert({0x20, 0x40, 1, 0}, static_cast<PatternFormat>(9), 4, 64, 6, 99).cells[0],
              (PatternCell{60, 1, 255, 0, 0}));
}

// Looks up routines and services by name. Names are matched in lower case only, and an unknown one
// raises an error instead of returning an offset.
TEST(ImportConvert, NameTable) {
    using vl::song_import::entry;
    EXPECT_EQ(vl::song_patterns::entries.size(), 97u);
    EXPECT_EQ(entry("e_allocateems"), 0xC00C);
    EXPECT_EQ(entry("pe_clearpatterndata"), 0xC052);
    EXPECT_EQ(entry("pefunction_storepattern"), 0xC054);
    EXPECT_EQ(entry("updatewaveform"), 0xC060);
    EXPECT_EQ(entry("pe_translatexmpattern"), 0x8006);
    EXPECT_EQ(entry("translatexmvolume"), 0x800B);
    EXPECT_EQ(vl::test::core_error_of([] { entry("PE_ClearPatternData"); }), "Missing song converter service");
    // Services take consecutive offsets in table order.
    uint16_t last = 0xC00B;
    for (const auto& e : vl::song_patterns::entries) {
        if (e.offset < 0xC000) continue;
        EXPECT_EQ(e.offset, last + 1) << e.name;
        last = e.offset;
    }
    // The initial data stands for offsets from 0x100 on, so offset 0x0132 is index 0x32. It must
    // hold the low byte of period 1712 (0x6B0), which is 0xB0.
    EXPECT_EQ(vl::song_import::pattern_initial()[0x0132 - 0x100], 1712 & 0xFF);
}

}  // namespace
