// The editor's data segment as a new editor holds it: every variable that has
// a starting value and every message text at its offset, typed here from the
// editor's documented data contract rather than taken from the image code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"

namespace {

// The width is in bits and goes unchanged to get; the value is the whole number those bytes form,
// low byte first.
struct Value {
    uint32_t offset;
    uint32_t width;
    uint32_t value;
};

// Variables with a starting value (offset, width in bits, value).
const std::vector<Value> kValues = {
    {256, 16, 0x9000}, {258, 16, 0}, {260, 16, 0},   {262, 16, 0},   {264, 16, 0},     {266, 16, 0},
    {268, 16, 0},      {270, 16, 0}, {272, 16, 63},  {274, 16, 0},   {276, 16, 0},     {278, 16, 0},
    {280, 16, 0},      {282, 16, 4}, {284, 16, 1},   {350, 16, 0},   {352, 16, 0},     {354, 16, 0},
    {356, 16, 0},      {358, 16, 0}, {360, 16, 0},   {362, 16, 0},   {364, 16, 0},     {366, 16, 0},
    {368, 32, 0},      {372, 32, 0}, {376, 32, 0},   {818, 16, 100}, {820, 16, 0},     {822, 16, 0},
    {824, 8, 0},       {866, 16, 0}, {868, 8, 0},    {869, 8, 0},    {870, 8, 0},      {871, 8, 0},
    {872, 8, 255},     {873, 8, 0},  {874, 8, 0},    {875, 8, 0},    {876, 8, 0},      {877, 8, 0},
    {878, 8, 0},       {1340, 16, 64}, {1342, 16, 0}, {1344, 16, 0}, {1783, 16, 5},    {1785, 16, 5},
    {1787, 8, 4},      {1788, 8, 16}, {1789, 8, 3},  {1790, 8, 1},   {1791, 16, 0},    {1993, 8, 0},
    {1994, 8, 0},      {1995, 8, 0xE8}, {1996, 8, 100}, {1997, 8, 60}, {1998, 16, 67}, {2000, 8, 0},
    {2003, 16, 13},    {2005, 16, 0}, {2007, 16, 10}, {2009, 16, 0},  {2011, 16, 7},    {2013, 16, 0},
    {2015, 16, 3},     {2017, 16, 0}, {2019, 16, 2},  {2021, 8, 253}, {2022, 8, 0},     {2023, 8, 255},
    {2024, 8, 0},      {2025, 8, 0}, {2507, 8, 1},   {2508, 8, 60},  {2509, 8, 1},     {2510, 8, 255},
    {2511, 8, 0},      {2512, 8, 0}, {2513, 8, 0},   {2514, 16, 0},
};

// The text is held without its closing zero. Since text_at reads up to that zero, a missing
// terminator fails the comparison too.
struct Text {
    uint32_t offset;
    std::string text;
};

// Neighbouring offsets leave room for the terminator: "No MIDI Trigger" has 15 characters at 879,
// its zero is at 894 and the next text starts at 895. A longer text would run into its neighbour.
const std::vector<Text> kTexts = {
    {879, "No MIDI Trigger"},
    {895, "Pattern MIDI Trigger"},
    {916, "Song MIDI Trigger"},
    {1720, " Channel xx "},
    {1733, "Channel xx"},
    {1744, " xx"},
    {1748, "xx"},
    {1751, "Chnl xx"},
    {2029, "View-Channel cursor tracking enabled"},
    {2066, "View-Channel cursor tracking disabled"},
    {2104, "Centralise cursor enabled"},
    {2130, "Centralise cursor disabled"},
    {2157, "Playback tracing enabled"},
    {2182, "Playback tracing disabled"},
    {2208, "Panning control set"},
    {2228, "Volume control set"},
    {2247, "Row hilight disabled"},
    {2268, "Row hilight enabled"},
    {2288, "Alt-I / Alt-J fast volume changes disabled"},
    {2331, "Alt-I / Alt-J fast volume changes enabled"},
    {2373, "Alt-I / Alt-J fast volume changes not enabled"},
    {2419, "Default volumes enabled"},
    {2443, "Default volumes disabled"},
    {2468, "MIDI Input Disabled"},
    {2488, "MIDI Input Enabled"},
};

// Collects bytes until the first zero. There is no length limit here: without a zero the scan goes
// on until get refuses an offset past the segment end.
std::string text_at(const vl::PatternEditor& e, uint32_t offset) {
    std::string s;
    for (uint32_t at = offset; e.get(at, 8) != 0; ++at) s.push_back(static_cast<char>(e.get(at, 8)));
    return s;
}

// Builds a little-endian number straight from the image, whose first byte belongs at segment
// offset 0x100. For offset 256 and width 16 it reads image[0] = 0x00 and image[1] = 0x90, giving
// 0x9000. An offset below 0x100 would wrap around and index outside the image.
uint32_t image_value(uint32_t offset, uint32_t width) {
    const auto image = vl::pe::pattern_initial();
    uint32_t v = 0;
    for (uint32_t i = 0; i < width / 8; ++i) v |= uint32_t{image[offset - 0x100 + i]} << (8 * i);
    return v;
}

TEST(EditorInitial, VariablesAndTextsAtTheirOffsets) {
    vl::PatternEditor e;
    for (const Value& v : kValues) {
        // Checking the image apart from the live editor tells a wrong starting byte from a change
        // made while the editor was being constructed.
        EXPECT_EQ(image_value(v.offset, v.width), v.value) << "image offset " << v.offset;
        // A new editor has decoded its empty pattern 0, which leaves its length behind.
        const uint32_t expected = v.offset == 2514 ? 64 : v.value;
        EXPECT_EQ(e.get(v.offset, v.width), expected) << "offset " << v.offset;
    }
    for (const Text& t : kTexts) EXPECT_EQ(text_at(e, t.offset), t.text) << "offset " << t.offset;
    // "Cursor step set to " runs on into the number format bytes 0xFD 0x44.
    EXPECT_EQ(text_at(e, 934), std::string("Cursor step set to \xFD\x44"));
    std::string names;
    // The twelve two-character note names have no zero between or after them, so exactly 24 bytes
    // are read. They end at 1782, and text_at would run on into the variable at 1783.
    for (uint32_t i = 0; i < 24; ++i) names.push_back(static_cast<char>(e.get(1759 + i, 8)));
    EXPECT_EQ(names, "C-C#D-D#E-F-F#G-G#A-A#B-");
}

TEST(EditorInitial, TablesOfTheImage) {
    vl::PatternEditor e;
    const uint8_t empty[5] = {253, 0, 255, 0, 0};
    // One empty row is 64 cells of 5 bytes, filling 380 to 699. The assert stops at the first
    // wrong byte instead of reporting up to 320 failures.
    for (uint32_t i = 0; i < 320; ++i) ASSERT_EQ(e.get(380 + i, 8), empty[i % 5]) << "empty row byte " << i;
    const uint8_t scans[29] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F, 0x22, 0x30, 0x23, 0x31, 0x24, 0x32, 0x10, 0x03, 0x11,
                               0x04, 0x12, 0x13, 0x06, 0x14, 0x07, 0x15, 0x08, 0x16, 0x17, 0x0A, 0x18, 0x0B, 0x19};
    for (uint32_t i = 0; i < 29; ++i) {
        // Each entry is two words, the key and then the note number. Entry 1 has 0x11F at 704 and
        // 1 at 706; after 29 entries the 0xFFFF end mark falls at 700 + 116 = 816.
        EXPECT_EQ(e.get(700 + 4 * i, 16), 0x100u + scans[i]) << "note key " << i;
        EXPECT_EQ(e.get(702 + 4 * i, 16), i) << "note key " << i;
    }
    EXPECT_EQ(e.get(816, 16), 0xFFFFu);
    const uint8_t fields[45] = {0,    2, 4, 5, 7, 8, 10, 11, 12, 0,    2, 3, 4, 5, 6, 7, 8, 9, 0, 2, 3, 3, 4,
                                4,    5, 6, 6, 0x20, 2, 1, 2, 1, 2, 0, 1, 2, 0x10, 1, 0, 1, 0, 1, 0, 1, 1};
    for (uint32_t i = 0; i < 45; ++i) EXPECT_EQ(e.get(1666 + i, 8), fields[i]) << "field offset " << i;
    const uint8_t masks[9] = {0, 0, 1, 1, 2, 2, 4, 4, 4};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(e.get(1711 + i, 8), masks[i]);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(e.get(1793 + 2 * i, 16), 0xFFFFu) << "view list " << i;
    for (uint32_t u = 0; u < 10; ++u) EXPECT_EQ(e.get(826 + 4 * u, 32), 0u) << "undo entry " << u;
    for (uint32_t c = 0; c < 64; ++c) EXPECT_EQ(e.get(286 + c, 8), 0u) << "multichannel " << c;
}

// Open bytes take the values the image chose: the volume-column mode starts at
// volume, the packing memory starts cleared, the roll buffer and order digits zero.
TEST(EditorInitial, OpenBytesAsChosen) {
    const auto image = vl::pe::pattern_initial();
    // The image ends at offset 0x100 + 2262 - 1 = 2517, the last one read below. The size is
    // asserted first because the lambda does no bounds check.
    ASSERT_EQ(image.size(), 2262u);
    const auto at = [&](uint32_t offset) { return image[offset - 0x100]; };
    EXPECT_EQ(at(0x100), 0);
    EXPECT_EQ(at(825), 0);
    const uint8_t cleared[6] = {0, 253, 0, 255, 0, 0};
    // The 384 bytes are 64 groups of six, a leading zero followed by the five bytes of an empty
    // cell.
    for (uint32_t i = 0; i < 384; ++i) EXPECT_EQ(at(956 + i), cleared[i % 6]);
    for (uint32_t i = 1346; i < 1666; ++i) EXPECT_EQ(at(i), 0);
    for (uint32_t i = 2026; i < 2029; ++i) EXPECT_EQ(at(i), 0);
    EXPECT_EQ(at(2516), 0);
    EXPECT_EQ(at(2517), 0);
}

}  // namespace
