// Value editors: the sample name, New Song, the number prompts, the length
// field and the pattern editor's dialogs, whose values are read back from the
// editor's data segment.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.hpp"
#include "dialog_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

// Fills the 26-byte name field the dialog takes. Shorter text is padded with zeros, and text past
// 26 characters is cut. A 26-character name leaves no terminating zero, which the full-name case
// below relies on.
std::array<uint8_t, 26> name_bytes(const std::string& s) {
    std::array<uint8_t, 26> a{};
    for (std::size_t i = 0; i < s.size() && i < 26; ++i) a[i] = uint8_t(s[i]);
    return a;
}

TEST(DialogValues, SampleName) {
    PatternEditor& e = shared_editor();
    std::array<uint8_t, 26> raw = name_bytes("ab");
    raw[3] = 'c';  // a zero inside the name becomes a space
    EditorDialog d(raw, e);
    EXPECT_STREQ(d.name, "ab c");
    EXPECT_TRUE(d.name_edit);
    // A name made of nothing but spaces comes out empty instead of as three blanks.
    EXPECT_STREQ(EditorDialog(name_bytes("   "), e).name, "");

    EditorDialog empty(name_bytes(""), e);
    play(empty, {K(BKSP, 8)});
    EXPECT_STREQ(empty.name, "");
    // K takes scan code, character, shift, ctrl, alt, in that order. Of these six inputs three
    // reach the name: 'x', the character 255 and the plain 'a'. Control character 31, the Alt+A
    // and the key with scan code 0 are dropped.
    play(empty, {T('x'), T(31), T(255), K(30, 'a'), K(30, 'a', false, false, true), K(0, 'q')});
    // The literal is split because a hex escape would otherwise take the following 'a' as one more
    // hex digit.
    EXPECT_STREQ(empty.name, "x\xff" "a");
    play(empty, {K(BKSP, 8)});
    EXPECT_STREQ(empty.name, "x\xff");
    // Character 127 wipes the whole name, where Backspace just above took off one character.
    // Ctrl+Backspace does the same further down.
    play(empty, {T(127)});
    EXPECT_STREQ(empty.name, "");

    EditorDialog full(name_bytes(std::string(26, 'z')), e);
    play(full, {T('y')});
    EXPECT_EQ(std::string(full.name), std::string(26, 'z'));
    // A loaded name may fill all 26 bytes, but typing stops at 25. From 26, two Backspaces leave
    // 24, '1' makes 25, and '2' is refused.
    play(full, {K(BKSP, 8), K(BKSP, 8), T('1'), T('2')});
    EXPECT_EQ(std::string(full.name), std::string(24, 'z') + "1");
    play(full, {K(BKSP, 8, false, true)});
    EXPECT_STREQ(full.name, "");
    // With Shift held, neither Esc nor Enter closes the dialog; the plain Enter that follows does.
    play(full, {K(ESC, 27, true), K(ENTER, 13, true)});
    EXPECT_TRUE(full.open);
    play(full, {K(ENTER, 13)});
    EXPECT_TRUE(full.accepted);

    EditorDialog shown(name_bytes("Hi"), e);
    ui::Canvas c;
    shown.draw(c);
    // row_text takes the row before the column, while attr_at takes the column before the row.
    // Both lines look at row 29: the name starts in column 27, and the cell right after its two
    // letters, column 29, carries the cursor attribute 48.
    EXPECT_EQ(row_text(c, 29, 27, 2), "Hi");
    EXPECT_EQ(attr_at(c, 27, 29), 2u);
    EXPECT_EQ(attr_at(c, 29, 29), 48u);
    EXPECT_EQ(row_text(c, 26, 32, 16), "Edit Sample Name");
}

// Focus 0 to 7 runs over four rows, with Keep on the even and Clear on the odd numbers, so row r
// owns 2r and 2r + 1 and stores its choice in clear[r]. Focus 8 is OK and 9 is Cancel.
TEST(DialogValues, NewSong) {
    auto make = [] { return EditorDialog(EditorDialog::NewSong{1, 1, 0, 1}, shared_editor()); };
    EditorDialog d = make();
    EXPECT_EQ(d.focus, 8u);
    EXPECT_EQ(d.clear[2], 0u);
    // Up from either button lands on 6, the Keep side of the last row, even when it starts from
    // Cancel. Down from 7 keeps to the right-hand side and reaches 9, and Up at the top row stays
    // put. The focus is set anew for every move, so no case depends on the one before.
    const struct {
        uint32_t from, scan, to;
    } moves[] = {{6, DOWN, 8}, {9, UP, 6}, {8, UP, 6}, {0, UP, 0}, {7, DOWN, 9}, {3, LEFT, 2}, {8, TAB, 9}};
    for (auto m : moves) {
        d.focus = m.from;
        d.key(m.scan, 0, false, false, false);
        EXPECT_EQ(d.focus, m.to) << m.from << " " << m.scan;
    }
    d.focus = 3;  // Clear of the samples row
    play(d, {K(ENTER, 13)});
    EXPECT_EQ(d.clear[1], 1u);
    d.focus = 2;  // Keep of the samples row... row 1 is focus 2, 3
    play(d, {K(ENTER, 13)});
    EXPECT_EQ(d.clear[1], 0u);
    // A click both moves the focus and makes the choice, so focus 5 and clear[2] change together
    // while the dialog stays open.
    play(d, {C(50, 30)});  // Clear of instruments
    EXPECT_EQ(d.clear[2], 1u);
    EXPECT_EQ(d.focus, 5u);
    EXPECT_TRUE(d.open);
    play(d, {C(30, 36)});
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.focus, 8u);
    EditorDialog cancel = make();
    play(cancel, {K(TAB, 9), K(ENTER, 13)});
    EXPECT_FALSE(cancel.open);
    EXPECT_FALSE(cancel.accepted);

    ui::Canvas c;
    make().draw(c);
    EXPECT_EQ(row_text(c, 36, 28, 6), "    OK");
    EXPECT_EQ(attr_at(c, 32, 36), 35u);
    // Reference boxes in styles 9 and 8, so the checks need no hard-coded border attributes. The
    // patterns box sits at row 23, yet it can be compared with the corner at row 29 because the
    // style alone decides the attribute.
    ui::Canvas keep9, keep8;
    keep9.box(34, 29, 43, 31, 9);
    keep8.box(34, 29, 43, 31, 8);
    EXPECT_EQ(char_at(c, 34, 29), char_at(keep9, 34, 29));  // instruments kept
    EXPECT_EQ(attr_at(c, 34, 29), attr_at(keep9, 34, 29));
    EXPECT_EQ(attr_at(c, 34, 23), attr_at(keep8, 34, 29));  // patterns cleared
}

// One prompt run: the starting value and its limits, the input to play, and the state expected
// afterwards. result and input are kept apart because the text in the field can change while the
// dialog's value stays as it was until an accepted Enter.
struct NumberCase {
    const char* what;
    const char* prompt;
    uint32_t value, minimum, maximum;
    std::vector<Input> script;
    bool open, accepted;
    uint32_t result;
    std::string input;
};

TEST(DialogValues, NumberPrompts) {
    // Some cases worked through: Left on 150 with a maximum of 99 first limits to 99, then steps
    // to 98. Of ten typed ones the tenth is dropped, leaving 111111111. A bar cell is worth 8, so
    // 5 cells in gives 40 and 2 cells in gives 16. Without Enter, that 16 shows in input while
    // value is still 10.
    const std::vector<NumberCase> cases = {
        {"digit replaces the shown value", "Rows", 50, 1, 99, {K(8, '7')}, true, false, 50, "7"},
        {"digit then Enter", "Rows", 50, 1, 99, {K(8, '7'), K(ENTER, 13)}, false, true, 7, "7"},
        {"out of range stays open", "Rows", 50, 1, 99, {K(2, '1'), K(3, '2'), K(4, '3'), K(ENTER, 13)}, true, false,
         50, "123"},
        {"Left from empty gives the minimum", "Rows", 50, 1, 99, {K(BKSP), K(BKSP), K(LEFT)}, true, false, 50, "1"},
        {"Right stops at the maximum", "Rows", 99, 1, 99, {K(RIGHT)}, true, false, 99, "99"},
        {"Left limits first", "Rows", 150, 1, 99, {K(LEFT)}, true, false, 150, "98"},
        {"nine digits at most", "Big", 0, 0, 4000000000u,
         {K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'), K(2, '1'),
          K(2, '1'), K(ENTER, 13)},
         false, true, 111111111, "111111111"},
        {"empty Enter does nothing", "Rows", 5, 0, 9, {K(BKSP), K(ENTER, 13)}, true, false, 5, ""},
        {"bar click", "Sample amplification (%)", 100, 0, 200, {C(13 + 5, 30), K(ENTER, 13)}, false, true, 40, "40"},
        {"bar click limited", "Scale all sample global volumes (%)", 10, 0, 20, {C(26 + 2, 30)}, true, false, 10,
         "16"},
        {"sample number Esc", "Swap sample with", 3, 1, 99, {K(ESC)}, false, false, 3, "3"},
        {"general click OK", "Rows", 5, 0, 9, {C(30, 29)}, false, true, 5, "5"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditorDialog d(shared_editor(), c.prompt, c.value, c.minimum, c.maximum);
        play(d, c.script);
        EXPECT_EQ(d.open, c.open);
        EXPECT_EQ(d.accepted, c.accepted);
        EXPECT_EQ(d.value, c.result);
        EXPECT_EQ(d.input, c.input);
    }

    EditorDialog general(shared_editor(), "Rows", 50, 1, 99);
    ui::Canvas c;
    general.draw(c);
    // The prompt is padded with blanks to 37 cells, here 4 letters and 33 spaces, so nothing of
    // the frame shows through behind a short prompt.
    EXPECT_EQ(row_text(c, 23, 21, 37), "Rows" + std::string(33, ' '));
    EXPECT_EQ(row_text(c, 25, 22, 12), "Range: 1..99");
    EXPECT_EQ(row_text(c, 27, 34, 10), "50        ");
    EXPECT_EQ(attr_at(c, 34, 27), 48u);
    EXPECT_EQ(row_text(c, 29, 29, 8), "   OK   ");
}

// Unlike the prompts in the table above, this one updates value as the bar moves. A typed number
// is pending until Enter, and that first Enter commits it without closing the dialog.
TEST(DialogValues, PercentBar) {
    auto make = [](uint32_t v) {
        return EditorDialog(shared_editor(), "Scale all instrument global volumes (%)", v, 0, 200);
    };
    EditorDialog d = make(100);
    // Shift+Right steps by 4 and Ctrl+Right by 2, so 100 becomes 104 and then 106. End jumps to
    // the maximum, and a further step stays there.
    play(d, {K(RIGHT, 0, true)});
    EXPECT_EQ(d.value, 104u);
    play(d, {K(RIGHT, 0, false, true)});
    EXPECT_EQ(d.value, 106u);
    play(d, {K(LEFT), K(END)});
    EXPECT_EQ(d.value, 200u);
    play(d, {K(RIGHT, 0, true)});
    EXPECT_EQ(d.value, 200u);
    // 250 lies above the limit of 200, so Enter ends the typing and leaves the old value in place.
    play(d, {K(3, '2'), K(6, '5'), K(11, '0'), K(ENTER, 13)});
    EXPECT_FALSE(d.typing);
    EXPECT_EQ(d.value, 200u);
    play(d, {K(4, '3'), K(ENTER, 13)});
    EXPECT_EQ(d.value, 3u);
    EXPECT_TRUE(d.open);
    play(d, {K(HOME), K(LEFT)});
    EXPECT_EQ(d.value, 0u);
    // Focus 2 is Cancel, where Enter closes without accepting.
    play(d, {K(TAB), K(TAB)});
    EXPECT_EQ(d.focus, 2u);
    play(d, {K(ENTER, 13)});
    EXPECT_FALSE(d.open);
    EXPECT_FALSE(d.accepted);

    EditorDialog alt = make(50);
    play(alt, {K(36, 0, false, false, true)});
    EXPECT_TRUE(alt.accepted);
    EditorDialog clicked = make(50);
    // The bar starts at column 26 and a cell counts 8, so column 30 gives (30 - 26) * 8 = 32.
    play(clicked, {C(30, 30)});
    EXPECT_EQ(clicked.value, 32u);
    play(clicked, {C(45, 33)});
    EXPECT_FALSE(clicked.accepted);
    EXPECT_EQ(clicked.focus, 2u);

    EditorDialog typing = make(7);
    // While typing, the number beside the bar still shows the value, 007, and the entry field
    // shows 45 with the cursor in the cell after it.
    play(typing, {K(5, '4'), K(6, '5')});
    ui::Canvas c;
    typing.draw(c);
    EXPECT_EQ(row_text(c, 30, 53, 3), "007");
    EXPECT_EQ(row_text(c, 26, 44, 4), "45  ");
    EXPECT_EQ(attr_at(c, 44, 26), 2u);
    EXPECT_EQ(attr_at(c, 46, 26), 48u);
}

// These prompts start with an empty field, where the sample prompts show the current value. An
// unusable entry closes the dialog instead of keeping it open, so entered tells an Enter in the
// field apart from a cancel, and accepted tells whether the number was usable.
TEST(DialogValues, InstrumentPrompts) {
    auto make = [] { return EditorDialog(shared_editor(), "Swap instrument with", 7, 1, 99); };
    EditorDialog a = make();
    EXPECT_EQ(a.input, "");
    play(a, {K(4, '3'), K(ENTER, 13)});
    EXPECT_TRUE(a.accepted);
    EXPECT_TRUE(a.entered);
    EXPECT_EQ(a.value, 3u);

    EditorDialog zero = make();
    // 0 is below the minimum of 1: the dialog closes unaccepted with entered set, and value keeps
    // its original 7.
    play(zero, {K(11, '0'), K(ENTER, 13)});
    EXPECT_FALSE(zero.open);
    EXPECT_FALSE(zero.accepted);
    EXPECT_TRUE(zero.entered);
    EXPECT_EQ(zero.value, 7u);

    EditorDialog letters = make();
    // The field takes letters too but holds two characters, so 'c' is refused; "ab" is no number
    // and is not accepted.
    play(letters, {K(30, 'a'), K(48, 'b'), K(46, 'c')});
    EXPECT_EQ(letters.input, "ab");
    play(letters, {K(ENTER, 13)});
    EXPECT_FALSE(letters.open);
    EXPECT_FALSE(letters.accepted);

    EditorDialog cancel = make();
    // With the focus on Cancel, digits are ignored; Up returns to the field and typing works
    // again.
    play(cancel, {K(DOWN), K(4, '3')});
    EXPECT_EQ(cancel.focus, 1u);
    EXPECT_EQ(cancel.input, "");
    play(cancel, {K(UP), K(4, '4'), K(TAB, 9), K(ENTER, 13)});
    EXPECT_FALSE(cancel.accepted);
    EXPECT_FALSE(cancel.entered);
    EXPECT_EQ(cancel.input, "4");
}

// The field is seven fixed digits edited by overwriting. The position is reached through
// digit_cursor, which points at the dialog's own cursor unless a caller redirects it.
TEST(DialogValues, LengthField) {
    EditorDialog d(shared_editor(), "New sample length", 1234567, 0, 9999999);
    EXPECT_EQ(d.digit_cursor, &d.cursor);
    *d.digit_cursor = 2;
    // Position 2 holds the 3 of 1234567; overwriting it gives 1294567 and moves on to position 3.
    play(d, {K(10, '9')});
    EXPECT_EQ(d.value, 1294567u);
    EXPECT_EQ(d.cursor, 3u);
    play(d, {K(RIGHT), K(RIGHT), K(RIGHT), K(RIGHT), K(RIGHT)});
    EXPECT_EQ(d.cursor, 6u);
    play(d, {K(LEFT, 0, false, true)});  // with ctrl the position stays
    EXPECT_EQ(d.cursor, 6u);
    // Backspace moves one position left and deletes nothing.
    play(d, {K(BKSP, 8)});
    EXPECT_EQ(d.cursor, 5u);
    // Plus and minus change the whole number by 1 wherever the cursor stands. On the digits a
    // right click adds 1 and a left click subtracts 1, whichever column is hit.
    play(d, {K(13, '+'), K(12, '-'), K(12, '-')});
    EXPECT_EQ(d.value, 1294566u);
    play(d, {R(45, 27)});
    EXPECT_EQ(d.value, 1294567u);
    EXPECT_FALSE(d.right_click(45, 28));
    play(d, {C(42, 27)});
    EXPECT_EQ(d.value, 1294566u);

    uint32_t shell_position = 9;
    EditorDialog z(shared_editor(), "New sample length", 0, 0, 0);
    z.digit_cursor = &shell_position;
    // Minus at 0 stays at 0. If it wrapped round, the digits before the typed 9 would not be zero.
    play(z, {K(12, '-'), K(10, '9')});
    EXPECT_EQ(z.value, 9u);
    EXPECT_EQ(shell_position, 6u);  // limited to 6, then no further
    EXPECT_EQ(z.cursor, 0u);
    play(z, {K(TAB, 9), K(10, '9'), K(ENTER, 13)});
    EXPECT_FALSE(z.open);
    EXPECT_FALSE(z.accepted);
    EXPECT_EQ(z.value, 9u);

    // An eight-digit value is drawn by its low seven digits, so 12345678 shows as 2345678.
    EditorDialog shown(shared_editor(), "New sample length", 12345678, 0, 0);
    *shown.digit_cursor = 1;
    ui::Canvas c;
    shown.draw(c);
    EXPECT_EQ(row_text(c, 27, 42, 7), "2345678");
    EXPECT_EQ(attr_at(c, 42, 27), 2u);
    EXPECT_EQ(attr_at(c, 43, 27), 48u);
    play(shown, {K(ENTER, 13)});
    EXPECT_TRUE(shown.accepted);  // the caller checks the range
}

TEST(DialogValues, SetPatternLengthWritesTheEditor) {
    // A private editor rather than the shared one, because these dialogs write straight into its
    // data segment. get and set take a byte offset and a width in bits; the three bars live in the
    // words at 1340, 1342 and 1344.
    PatternEditor e;
    EditorDialog d(0x6009, e);
    ASSERT_EQ(d.thumbs.size(), 3u);
    e.set(1340, 200, 16);
    play(d, {K(RIGHT)});
    EXPECT_EQ(e.get(1340, 16), 200u);
    play(d, {K(HOME)});
    EXPECT_EQ(e.get(1340, 16), 32u);
    // Home went to this bar's minimum of 32; Shift adds 4 and Ctrl adds 2, giving 38.
    play(d, {K(RIGHT, 0, true), K(RIGHT, 0, false, true)});
    EXPECT_EQ(e.get(1340, 16), 38u);
    play(d, {C(34, 27)});  // the second bar's first cell
    EXPECT_EQ(d.focus, 1u);
    EXPECT_EQ(e.get(1342, 16), 0u);
    // Third bar: (40 - 34) * 8 = 48, written at once without Enter.
    play(d, {C(40, 28)});
    EXPECT_EQ(e.get(1344, 16), 48u);
    play(d, {K(5, '4'), K(11, '0'), K(ENTER, 13)});  // "Enter Value" on bar 2
    EXPECT_EQ(e.get(1344, 16), 40u);
    play(d, {K(2, '9'), K(2, '9'), K(2, '9'), K(ENTER, 13)});  // 999 is out of range
    EXPECT_EQ(e.get(1344, 16), 40u);
    play(d, {K(TAB, 9)});
    EXPECT_EQ(d.focus, 3u);
    play(d, {K(TAB, 9)});
    EXPECT_EQ(d.focus, 0u);
    play(d, {K(36, 0, false, false, true)});  // Alt+J is not for this kind
    EXPECT_TRUE(d.open);
    // With no number pending, Enter on a bar accepts the dialog; after digits it would just commit
    // them, as above.
    play(d, {K(ENTER, 13)});
    EXPECT_TRUE(d.accepted);

    EditorDialog amp(0x6000, e);
    e.set(818, 100, 16);
    play(amp, {K(LEFT, 0, true), K(TAB, 9), K(TAB, 9)});
    EXPECT_EQ(e.get(818, 16), 96u);
    EXPECT_EQ(amp.focus, 2u);
    ui::Canvas c;
    amp.draw(c);
    EXPECT_EQ(row_text(c, 33, 41, 8), " Cancel ");
    EXPECT_EQ(attr_at(c, 41, 33), 48u);
    // The value is drawn one column past the bar: 26 + 26 + 1 = 53, since 215 / 8 rounds down to
    // 26.
    EXPECT_EQ(row_text(c, 30, 26 + 215 / 8 + 1, 4), "96  ");
    play(amp, {K(SPACE, 32)});
    EXPECT_FALSE(amp.open);
    EXPECT_FALSE(amp.accepted);
}

// Focus 0 to 63 are the channels in four columns of 16, and 64 is the button. Tab moves one column
// right, 50 + 16 = 66, which wraps to 2; Shift+Tab goes back. Each channel's on/off byte sits at
// 286 plus its zero-based number.
TEST(DialogValues, MultichannelTogglesLive) {
    PatternEditor e;
    e.channel = 50;
    EditorDialog d(0x6008, e);
    EXPECT_EQ(d.focus, 50u);
    play(d, {K(TAB, 9)});
    EXPECT_EQ(d.focus, 2u);
    play(d, {K(TAB, 9, true)});
    EXPECT_EQ(d.focus, 50u);
    const uint32_t before = e.get(286 + 50, 8);
    play(d, {K(SPACE, 32)});
    EXPECT_EQ(e.get(286 + 50, 8), before ^ 1);
    // Up from the top of a column goes to the button, and Up from there goes to 15, the foot of
    // the first column. Down from the button starts again at channel 0.
    d.focus = 16;
    play(d, {K(UP)});
    EXPECT_EQ(d.focus, 64u);
    play(d, {K(UP)});
    EXPECT_EQ(d.focus, 15u);
    play(d, {K(DOWN)});
    EXPECT_EQ(d.focus, 64u);
    play(d, {K(DOWN)});
    EXPECT_EQ(d.focus, 0u);
    play(d, {K(LEFT)});
    EXPECT_EQ(d.focus, 48u);
    const uint32_t c17 = e.get(286 + 17, 8);
    play(d, {C(37, 23)});  // second column, row 1: channel 17
    EXPECT_EQ(d.focus, 17u);
    EXPECT_EQ(e.get(286 + 17, 8), c17 ^ 1);

    ui::Canvas c;
    d.draw(c);
    EXPECT_EQ(row_text(c, 23, 25, 10), "Channel 18");
    EXPECT_EQ(row_text(c, 22, 9, 10), "Channel 01");
    EXPECT_EQ(row_text(c, 23, 36, 3), e.get(286 + 17, 8) ? "On " : "Off");
    EXPECT_EQ(attr_at(c, 36, 23), 48u);
    EXPECT_EQ(attr_at(c, 20, 23), 2u);
    play(d, {C(40, 40)});
    EXPECT_TRUE(d.accepted);
}

TEST(DialogValues, UndoListInsideTheAskingRoutine) {
    PatternEditor e;
    bool ran = false;
    // An editor routine that asks for the undo list, as the key router does.
    e.bind("PE_ClearUndoBuffer", [&](Core&) {
        EditorDialog d(0x600C, e);
        EXPECT_EQ(d.focus, e.get(866, 16));
        // Space does not accept in this list, so the dialog is still open on entry 2 until Enter.
        play(d, {K(DOWN), K(DOWN), K(SPACE, 32)});
        EXPECT_TRUE(d.open);
        EXPECT_EQ(d.focus, 2u);
        play(d, {K(ENTER, 13)});
        EXPECT_TRUE(d.accepted);
        ran = true;
    });
    e.set(866, 0, 16);
    ASSERT_NO_THROW(e.call("PE_ClearUndoBuffer"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(e.get(866, 16), 2u);

    // The routine's limits on the selection word.
    e.bind("PE_ClearUndoBuffer", [&](Core&) {
        EditorDialog d(0x600C, e);
        play(d, {K(UP)});
        EXPECT_EQ(e.get(866, 16), 0u);
        // Twelve Downs from 0 stop at 9, the last of the ten entries.
        for (int i = 0; i < 12; ++i) play(d, {K(DOWN)});
        EXPECT_EQ(e.get(866, 16), 9u);
        // Entry 0 is on row 24, so row 27 is entry 3.
        play(d, {C(30, 27)});
        EXPECT_EQ(d.focus, 3u);
        EXPECT_EQ(e.get(866, 16), 3u);
        play(d, {C(45, 34)});
        EXPECT_FALSE(d.accepted);
        EXPECT_FALSE(d.open);
    });
    e.set(866, 0, 16);
    ASSERT_NO_THROW(e.call("PE_ClearUndoBuffer"));

    // Undo entries are four bytes apart from 828, which makes this entry 1, drawn on row 25. The
    // high byte of the word is the pattern number, hence "Pattern 5".
    e.set(828 + 4, 22 | (5 << 8), 16);
    EditorDialog shown(0x600C, e);
    shown.focus = 1;
    ui::Canvas c;
    shown.draw(c);
    EXPECT_EQ(row_text(c, 25, 21, 9), "Pattern 5");
    EXPECT_EQ(attr_at(c, 20, 25), 48u);
    EXPECT_EQ(attr_at(c, 20, 26), 32u);
}

// The cells a prompt adds over its catalogue frame.
// The editor's own undo key (Ctrl+Backspace) asks for the list from inside
// its routine: Down, Down, Enter there must leave the editor exactly as a
// direct undo(2) does.
TEST(DialogValues, UndoListChosenInsideTheKeyEqualsDirectUndo) {
    // A note typed on rows 0..3 of channel 1, then transposed up, down and up
    // again (a repeated key would share one entry): undo entry 2 holds the
    // pattern as typed.
    const auto edit = [](PatternEditor& e) {
        e.channel = 1;
        for (int r = 0; r < 4; ++r) {
            e.row = r, e.column = 0;
            e.input('q', 0, false);
        }
        // Read before the transpositions, so it is the note as typed.
        const uint8_t note = e.cell(3, 1)[0];
        e.mark(0, 1, 3, 1);
        // The editor's key() takes ctrl, alt, shift after the character, a different order from
        // the K helper's shift, ctrl, alt.
        e.key(0x10, 0, false, true, false);  // Alt-Q
        e.key(0x1E, 0, false, true, false);  // Alt-A
        e.key(0x10, 0, false, true, false);
        return note;
    };
    // Everything the two editors must agree on: the cells, the undo words from 826 up to 864, and
    // the packed pattern after a flush. The selection word at 866 is left out and compared on its
    // own, since the list moves it even when nothing is restored.
    const auto state = [](PatternEditor& e) {
        std::vector<uint32_t> s;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint8_t b : e.cell(r, 1)) s.push_back(b);
        for (uint32_t off = 826; off < 866; off += 2) s.push_back(e.get(off, 16));
        e.flush();
        for (uint8_t b : e.song->patterns[0].packed) s.push_back(b);
        return s;
    };

    PatternEditor direct;
    const uint8_t typed = edit(direct);
    // An empty cell would make the comparisons below say little, so the typed note must be
    // nonzero.
    ASSERT_NE(typed, 0);
    ASSERT_EQ(direct.get(828, 16), 2u);  // newest entry: the second transposition up
    ASSERT_EQ(direct.get(832, 16), 3u);
    ASSERT_EQ(direct.get(836, 16), 2u);  // entry 2: the first transposition up
    ASSERT_EQ(direct.cell(0, 1)[0], typed + 1);
    // Up, down and up leave the note one above the typed one; entry 2 goes back to before all
    // three.
    direct.undo(2);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(direct.cell(r, 1)[0], typed);
    EXPECT_EQ(direct.get(828, 16), 21u);

    PatternEditor keyed;
    edit(keyed);
    // The page behind the dialog, painted from inside the asking routine,
    // shows the editor as it was before the key.
    keyed.set(pe::ds::view_list_width, 20, 16);  // track views: the editor draws them
    keyed.set(pe::ds::division, 0, 8);
    ui::State screen;
    screen.page = ui::page_pattern;
    ui::Canvas painted;
    // The reference picture has to be taken before the key, since the handler compares its own
    // rendering with it pixel by pixel.
    painted.render(screen, keyed, keyed.song.get());
    int asked = 0;
    // The handler runs while the editor's routine is still waiting, and its return value is the
    // answer: true goes on with the entry chosen in the word at 866, false abandons the undo.
    keyed.dialog_handler = [&](unsigned id) {
        ++asked;
        EditorDialog d(id, keyed);
        EXPECT_EQ(d.focus, 0u);
        play(d, {K(DOWN), K(DOWN)});
        ui::Canvas behind;
        EXPECT_NO_THROW(behind.render(screen, keyed, keyed.song.get()));
        EXPECT_EQ(behind.pixels, painted.pixels);
        // A playback update while the routine waits (the shell's timers run
        // in the dialog's loop) leaves the cursor to the routine.
        const uint32_t tracing = keyed.get(pe::ds::tracing, 8);
        const int row_before = keyed.row;
        keyed.set(pe::ds::tracing, 1, 8);
        keyed.follow_playback(1, 0, 0, 10);
        EXPECT_EQ(keyed.row, row_before);
        // Tracing goes back to its old setting before Enter lets the routine continue, so the
        // later comparison with the direct undo is not disturbed.
        keyed.set(pe::ds::tracing, tracing, 8);
        play(d, {K(ENTER, 13)});
        EXPECT_EQ(d.focus, 2u);
        return d.accepted;
    };
    ASSERT_NO_THROW(keyed.key(14, 0x7F, true, false, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(state(keyed), state(direct));
    EXPECT_EQ(keyed.get(866, 16), direct.get(866, 16));
    EXPECT_TRUE(keyed.modified);
    // Once the routine has returned, the next update moves the cursor again.
    keyed.set(pe::ds::tracing, 1, 8);
    keyed.follow_playback(1, 0, 0, 10);
    EXPECT_EQ(keyed.row, 10);
    keyed.set(pe::ds::tracing, 0, 8);

    // Esc in the list restores nothing.
    keyed.dialog_handler = [&](unsigned id) {
        EditorDialog d(id, keyed);
        play(d, {K(DOWN), K(ESC)});
        return d.accepted;
    };
    const std::vector<uint32_t> before = state(keyed);
    ASSERT_NO_THROW(keyed.key(14, 0x7F, true, false, false));
    // Down had already written 1 to the selection word and Esc does not take it back; the pattern
    // and the undo entries are what must be unchanged.
    EXPECT_EQ(keyed.get(866, 16), 1u);
    EXPECT_EQ(state(keyed), before);
}

// Each case lists the cells the dialog draws over its bare frame. Attribute 48 marks the cursor or
// active cells and 2 the rest of a field; once the focus is on Cancel, the field loses its 48 and
// the button is drawn with 35.
TEST(DialogValues, PromptFieldsDrawnOverTheirFrames) {
    struct DrawCase {
        const char* what;
        const char* prompt;
        uint32_t value;
        std::vector<Input> script;
        std::vector<CellDiff> added;
    };
    auto join = [](std::vector<CellDiff> a, const std::vector<CellDiff>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<DrawCase> cases = {
        {"sample number", "Swap sample with", 12, {}, cells(42, 27, "12 ", 48)},
        {"sample number typed", "Replace sample with", 12, {K(5, '4'), K(6, '5'), K(7, '6'), K(8, '7')},
         cells(42, 27, "456", 48)},
        {"instrument field empty", "Swap instrument with", 9, {},
         join(cells(42, 27, " ", 48), cells(43, 27, "  ", 2))},
        {"instrument field typed", "Copy instrument from", 9, {K(6, '5')},
         join(join(cells(42, 27, "5", 2), cells(43, 27, " ", 48)), cells(44, 27, " ", 2))},
        {"instrument on Cancel", "Exchange instrument with", 9, {K(6, '5'), K(DOWN)},
         join(cells(42, 27, "5  ", 2), cells(36, 30, " Cancel", 35))},
        {"length field", "New sample length", 1234567, {K(RIGHT), K(RIGHT)},
         join(join(cells(42, 27, "12", 2), cells(44, 27, "3", 48)), cells(45, 27, "4567", 2))},
        {"length on Cancel", "New sample length", 89, {K(TAB, 9)},
         join(cells(42, 27, "0000089", 2), cells(36, 30, " Cancel", 35))},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The limits 1 to 99 are passed for the length field too; its 1234567 is still drawn in
        // full, as creating the dialog does not limit the value.
        EditorDialog d(shared_editor(), c.prompt, c.value, 1, 99);
        play(d, c.script);
        ui::Canvas frame, drawn;
        frame.layout(int(d.sub_kind));
        d.draw(drawn);
        // diff() reports changed cells, so a listed cell that already looks the same in the frame
        // is left out here. Sorting by row, then column, puts the rest in the order diff() gives,
        // which the vector comparison needs.
        std::vector<CellDiff> expected;
        for (const CellDiff& e : c.added)
            if (char_at(frame, e.col, e.row) != e.ch || attr_at(frame, e.col, e.row) != e.attr) expected.push_back(e);
        std::sort(expected.begin(), expected.end(),
                  [](const CellDiff& a, const CellDiff& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        EXPECT_EQ(diff(frame, drawn), expected);
    }
}

// With no editor routine waiting, the dialog does not move the selection itself: it passes Up and
// Down to the bound routine and takes its focus from the word at 866.
TEST(DialogValues, UndoListOutsideACallRunsTheEditorRoutine) {
    PatternEditor e;
    std::vector<uint32_t> packets;
    // A stand-in for the editor's own list routine: it reads the key from CX.
    e.bind("PEFunction_PostUndo", [&](Core& c) {
        packets.push_back(c.ecx);
        const uint32_t w = e.get(866, 16);
        e.set(866, (c.cx & 0xFF) == DOWN ? w + 1 : w - 1, 16);
    });
    // A pattern in the upper half of ECX shows that the dialog replaces CX alone.
    e.core.ecx = 0xABCD0000;
    e.set(866, 4, 16);
    EditorDialog d(0x600C, e);
    EXPECT_EQ(d.focus, 4u);
    // Three of the six keys reach the routine, each as 01 in CH and the key in CL, D0 for Down and
    // C8 for Up. Space, Home and Alt+Down send nothing. The selection runs 4, 5, 4, 3.
    play(d, {K(DOWN), K(UP), K(UP), K(SPACE, 32), K(HOME), K(DOWN, 0, false, false, true)});
    EXPECT_EQ(packets, (std::vector<uint32_t>{0xABCD01D0, 0xABCD01C8, 0xABCD01C8}));
    EXPECT_EQ(d.focus, 3u);
    EXPECT_TRUE(d.open);
    play(d, {K(ESC)});
    EXPECT_FALSE(d.open);
    EXPECT_FALSE(d.accepted);
}

}  // namespace
}  // namespace vl::test
