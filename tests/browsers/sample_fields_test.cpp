// The detail panel's value fields on a record: bars with keys, typed entries
// and the pointer, number fields with their caret and loop limits, loop
// toggles, and the focus moves of the control table.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "browsers/sample_fields.hpp"

namespace vl::test {
namespace {

// The modifiers below are ORed onto these packets, so Shift+Right is 0x3CD. With the pointer
// packet, the character argument carries the x position instead of a character.
constexpr unsigned up = 0x1C8, down = 0x1D0, left = 0x1CB, right = 0x1CD, home = 0x1C7, end_key = 0x1CF, tab = 0x10F,
                   enter = 0x11C, escape = 0x101, backspace = 0x10E, pointer = 0x8010;
constexpr unsigned shift = 0x200, ctrl = 0x800;
// Control numbers, not record offsets. In the record, volume is byte 19, depth 77 and rate 78; the
// C5 speed is the 32-bit value at 60, the loop points are at 52 and 56, and the sustain begin is
// at 64.
constexpr unsigned volume = 25, depth = 28, rate = 29, c5 = 18, loop = 19, loop_begin = 20, loop_end = 21,
                   sustain_begin = 23;

using Record = std::array<uint8_t, 96>;

// Copies the four bytes instead of casting the pointer, because a byte array gives no alignment
// guarantee for a uint32_t. The value is in the host's byte order, as set32 writes it.
uint32_t field32(const Record& r, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
void set32(Record& r, std::size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }

// A key packet with its character: a typed character is pressed as itself.
struct Press {
    unsigned packet, ch;
};
// Going through uint8_t keeps a char above 0x7F from being sign-extended into a huge character
// value.
Press typed(char c) { return {0x100u | 0x02, unsigned(uint8_t(c))}; }

// A plain arrow moves by 1, Ctrl by 2 and Shift by 4, and the result is held to 0 to 64:
// Ctrl+Right from 63 gives 64, not 65. The changed flag is not a plain comparison of values, as
// Shift+Right at 64 reports a change while plain Right does not.
TEST(SampleBrowserFields, BarKeys) {
    const struct {
        const char* what;
        uint8_t start;
        Press key;
        uint8_t value;
        bool changed;
    } cases[] = {
        {"Right at the top", 64, {right, 0}, 64, false},
        {"Shift+Right at the top", 64, {right | shift, 0}, 64, true},
        {"Left", 30, {left, 0}, 29, true},
        {"Left at the bottom", 0, {left, 0}, 0, false},
        {"Shift+Left", 30, {left | shift, 0}, 26, true},
        {"Ctrl+Right", 30, {right | ctrl, 0}, 32, true},
        {"Ctrl+Right near the top", 63, {right | ctrl, 0}, 64, true},
        {"Home", 30, {home, 0}, 0, true},
        {"End", 30, {end_key, 0}, 64, true},
        {"the pointer's report", 30, {0x8001, 0}, 30, false},
    };
    for (const auto& c : cases) {
        SampleBrowserThumb thumb;
        Record r{};
        r[19] = c.start;
        const auto res = thumb.key(r.data(), volume, c.key.packet, c.key.ch);
        EXPECT_EQ(res.handled, 1u) << c.what;
        EXPECT_EQ(res.changed, c.changed) << c.what;
        EXPECT_EQ(res.next, volume) << c.what;
        EXPECT_EQ(r[19], c.value) << c.what;
    }
}

// Typed characters collect in the thumb and reach the record only on Enter. The entry keeps three
// characters, so "0123" is read as 012 and gives 12. A letter is taken into the entry, but then
// Enter leaves the old 20, as it does for 70, which is above 64.
TEST(SampleBrowserFields, TypedBarValues) {
    const struct {
        const char* what;
        const char* keys;
        uint8_t value;
        bool changed;
    } cases[] = {
        {"70 is out of range", "70", 20, false},
        {"64", "64", 64, true},
        {"a letter", "6x", 20, false},
        {"a fourth character", "0123", 12, true},
        {"a backspace", "6\b4", 4, true},
    };
    for (const auto& c : cases) {
        // A new thumb for each case, since entering, target and the typed text live in it between
        // keys.
        SampleBrowserThumb thumb;
        Record r{};
        r[19] = 20;
        for (const char* k = c.keys; *k; ++k) {
            const Press p = *k == '\b' ? Press{backspace, 8} : typed(*k);
            const auto res = thumb.key(r.data(), volume, p.packet, p.ch);
            EXPECT_EQ(res.handled, 1u) << c.what;
            EXPECT_TRUE(thumb.entering) << c.what;
            EXPECT_EQ(thumb.target, volume) << c.what;
        }
        // Navigation waits while the entry is open.
        EXPECT_EQ(thumb.key(r.data(), volume, down, 0).handled, 0u) << c.what;
        const auto res = thumb.key(r.data(), volume, enter, 13);
        EXPECT_FALSE(thumb.entering);
        EXPECT_EQ(res.changed, c.changed) << c.what;
        EXPECT_EQ(r[19], c.value) << c.what;
    }
    // Escape closes the entry and drops the typed 5, leaving the record untouched.
    SampleBrowserThumb thumb;
    Record r{};
    r[19] = 20;
    thumb.key(r.data(), volume, typed('5').packet, '5');
    EXPECT_EQ(thumb.key(r.data(), volume, escape, 27).changed, false);
    EXPECT_FALSE(thumb.entering);
    EXPECT_EQ(r[19], 20);
}

// The bar runs 64 pixels from x 508, and positions outside are held to its ends. The value is (x -
// 508) * maximum / 64, rounded down: for depth, with maximum 32, x 541 gives 16.5 and so 16; for
// rate, with maximum 255, x 540 gives 127.5 and so 127.
TEST(SampleBrowserFields, PointerOnBars) {
    const struct {
        unsigned control;
        unsigned x;
        uint8_t value;
    } cases[] = {
        {depth, 400, 0}, {depth, 508, 0}, {depth, 540, 16}, {depth, 541, 16}, {depth, 542, 17},
        {depth, 572, 32}, {depth, 639, 32}, {rate, 540, 127}, {rate, 541, 131}, {volume, 508, 0}, {volume, 540, 32},
        {volume, 600, 64}, {volume, 500, 0},
    };
    for (const auto& c : cases) {
        SampleBrowserThumb thumb;
        Record r{};
        // 7 is none of the expected values, so every case is a real change.
        r[77] = r[78] = r[19] = 7;
        const auto res = thumb.key(r.data(), c.control, pointer, c.x);
        // Pointer input answers 2 here, where the key tests get 1, so callers can tell the two
        // apart.
        EXPECT_EQ(res.handled, 2u);
        EXPECT_TRUE(res.changed);
        const std::size_t at = c.control == depth ? 77 : c.control == rate ? 78 : 19;
        EXPECT_EQ(r[at], c.value) << "control " << c.control << " x " << c.x;
    }
}

// A number field is edited as seven digits with the caret at 0 to 6. The value 8363 reads 0008363,
// so a 5 typed at caret 0 gives 5008363 and moves the caret on; at 6 the digit is replaced and the
// caret stays.
TEST(SampleBrowserFields, NumberFields) {
    Record r{};
    set32(r, 60, 8363);
    int caret = 0;
    auto res = SampleBrowserNumber::key(caret, r.data(), c5, typed('5').packet, '5');
    EXPECT_TRUE(res.handled && res.changed);
    EXPECT_EQ(field32(r, 60), 5008363u);
    EXPECT_EQ(caret, 1);
    caret = 6;
    SampleBrowserNumber::key(caret, r.data(), c5, typed('9').packet, '9');
    EXPECT_EQ(field32(r, 60), 5008369u);
    EXPECT_EQ(caret, 6);
    SampleBrowserNumber::key(caret, r.data(), c5, right, 0);
    EXPECT_EQ(caret, 6);
    SampleBrowserNumber::key(caret, r.data(), c5, typed('+').packet, '+');
    EXPECT_EQ(field32(r, 60), 5008370u);
    set32(r, 60, 0);
    // Minus at zero is consumed without wrapping below it, while plus at 0xFFFFFFFF further down
    // does wrap to 0.
    res = SampleBrowserNumber::key(caret, r.data(), c5, typed('-').packet, '-');
    EXPECT_TRUE(res.handled);
    EXPECT_FALSE(res.changed);
    EXPECT_EQ(field32(r, 60), 0u);
    EXPECT_FALSE(SampleBrowserNumber::key(caret, r.data(), c5, typed('x').packet, 'x').handled);
    // A C5 speed past the sample's length is no loop point: not limited.
    set32(r, 60, 0xFFFFFFFF);
    SampleBrowserNumber::key(caret, r.data(), c5, typed('+').packet, '+');
    EXPECT_EQ(field32(r, 60), 0u);
}

// After an edit the point is held to the sample's length, and the loop's bit in byte 18 is cleared
// if begin is not below end. Bit 0x10 belongs to the loop and 0x20 to the sustain loop.
TEST(SampleBrowserFields, LoopPointsStayInsideTheSample) {
    Record r{};
    set32(r, 48, 1000);  // length
    set32(r, 52, 100);   // loop begin
    set32(r, 56, 900);   // loop end
    r[18] = 0x11;
    int caret = 6;
    // The end lowered below the begin turns the loop off.
    set32(r, 56, 95);
    auto res = SampleBrowserNumber::key(caret, r.data(), loop_end, typed('+').packet, '+');
    EXPECT_TRUE(res.changed);
    EXPECT_EQ(field32(r, 56), 96u);
    EXPECT_EQ(r[18], 0x01);
    // A begin raised beyond the length is held to it.
    r[18] = 0x11;
    set32(r, 56, 1000);
    caret = 0;
    // The digit turns 0000100 into 9000100, which is cut to the length of 1000. Begin then equals
    // end, and an empty loop is switched off as well.
    SampleBrowserNumber::key(caret, r.data(), loop_begin, typed('9').packet, '9');
    EXPECT_EQ(field32(r, 52), 1000u);
    EXPECT_EQ(r[18], 0x01);
    // The sustain loop has its own points and bit.
    r[18] = 0x31;
    set32(r, 64, 10);
    set32(r, 68, 5);
    caret = 6;
    // Begin becomes 11, past the end of 5, so only 0x20 goes. The loop bit stays although its own
    // points are both 1000, because an edit checks only the loop it belongs to.
    SampleBrowserNumber::key(caret, r.data(), sustain_begin, typed('+').packet, '+');
    EXPECT_EQ(r[18], 0x11);
}

// Each press steps from loop on, to on with 0x40, to off with 0x40 still set, and back to on with
// 0x40 cleared. Starting from 0, the first press already gives 0x10.
TEST(SampleBrowserFields, LoopToggleSteps) {
    Record r{};
    set32(r, 48, 500);
    set32(r, 52, 700);  // a begin past the length, and no end
    const uint8_t states[] = {0x10, 0x50, 0x40, 0x10};
    for (uint8_t expected : states) {
        const auto res = SampleBrowserToggle::key(r.data(), loop, typed(' ').packet, ' ');
        EXPECT_TRUE(res.handled);
        EXPECT_EQ(res.next, loop);
        EXPECT_EQ(r[18], expected);
    }
    // Switching on also repairs unusable points: the begin of 700 lies past the length of 500 and
    // becomes 0, and the missing end becomes the length.
    EXPECT_EQ(field32(r, 52), 0u);
    EXPECT_EQ(field32(r, 56), 500u);
}

// A focus move comes back in next and leaves the change of focus to the caller. A control with no
// target in a direction answers unhandled, as does a handler given a control of another kind.
TEST(SampleBrowserFields, FocusMoves) {
    Record r{};
    SampleBrowserThumb thumb;
    EXPECT_EQ(thumb.key(r.data(), volume, down, 0).next, 26u);
    EXPECT_EQ(thumb.key(r.data(), volume, tab, 9).next, 15u);
    EXPECT_EQ(thumb.key(r.data(), volume, 0x10F | shift, 0x0F00).next, 17u);
    EXPECT_EQ(thumb.key(r.data(), rate, down, 0).handled, 0u);
    EXPECT_EQ(thumb.key(r.data(), volume, 0x1C9, 0).handled, 0u);  // no PgUp target
    EXPECT_EQ(thumb.key(r.data(), c5, right, 0).handled, 0u);      // not a bar
    int caret = 0;
    EXPECT_EQ(SampleBrowserNumber::key(caret, r.data(), c5, up, 0).next, 17u);
    EXPECT_EQ(SampleBrowserNumber::key(caret, r.data(), c5, tab, 9).next, 25u);
    EXPECT_FALSE(SampleBrowserNumber::key(caret, r.data(), volume, up, 0).handled);
    EXPECT_EQ(SampleBrowserToggle::key(r.data(), loop, right, 0).next, 25u);
    EXPECT_EQ(SampleBrowserToggle::key(r.data(), loop, left, 0).next, 16u);
    EXPECT_EQ(SampleBrowserToggle::key(r.data(), loop, up, 0).next, 18u);
    // The space character alone is not enough: the toggle wants a key press packet, such as the
    // 0x102 that typed makes.
    EXPECT_FALSE(SampleBrowserToggle::key(r.data(), loop, 0x0000, ' ').handled);
}

}  // namespace
}  // namespace vl::test
