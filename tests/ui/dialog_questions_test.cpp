// Question dialogs: scripted keys and clicks against the documented answers,
// and the cells each dialog adds over its catalogue frame.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "dialog_support.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl::test {
namespace {

// Drives EditorDialog's questions with scripted keys and clicks and checks the answer each one
// leaves, then the cells it draws. For the answer tables, run_cases builds a new dialog per case,
// plays the script and compares four public fields; other tests look up pattern dialog ids and
// prompt texts, or compare a drawn dialog with its bare frame. All dialogs use the one editor from
// shared_editor. The stereo question's focus is static and outlives a dialog, so the tests that
// use it set it to 0 before and after.
struct Case {
    const char* what;
    // A factory rather than a dialog, so that each case starts from the state the constructor
    // sets.
    std::function<EditorDialog()> make;
    std::vector<Input> script;
    // Closing and accepting are separate results: Enter on Cancel in the save question closes it
    // with value 3 but not accepted, while Esc closes it with value 0.
    bool open, accepted;
    uint32_t value, focus;
};

// The starting value can choose the first button: "Create host instrument?" starts on No with 0
// and on OK with 1.
EditorDialog prompt(const char* text, uint32_t value = 0) {
    return EditorDialog(shared_editor(), text, value, 0, 1);
}
EditorDialog save() { return EditorDialog(EditorDialog::SaveChanges{}, shared_editor()); }

// Uses EXPECT throughout, so one wrong field hides neither the other fields nor the later cases;
// the trace adds the case's name to each failure.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorDialog d = c.make();
        // play does not stop when the dialog closes, so an input that closes it has to be the last
        // in its script.
        play(d, c.script);
        EXPECT_EQ(d.open, c.open);
        EXPECT_EQ(d.accepted, c.accepted);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.focus, c.focus);
    }
}

// A letter answers without moving the focus, but a click moves it to the button hit. Cancelling by
// C or Esc leaves value 0, while pressing or clicking the Cancel button leaves 3; neither is
// accepted. Ctrl blocks the letters but not Esc.
TEST(DialogQuestions, SaveChangesAnswers) {
    run_cases({
        {"S saves", save, {K(31, 'S')}, false, true, 1, 0},
        {"lower s saves", save, {K(31, 's')}, false, true, 1, 0},
        {"y saves", save, {K(21, 'y')}, false, true, 1, 0},
        {"d discards", save, {K(32, 'd')}, false, true, 2, 0},
        {"N discards", save, {K(49, 'N')}, false, true, 2, 0},
        {"c cancels", save, {K(46, 'c')}, false, false, 0, 0},
        {"Esc cancels with ctrl", save, {K(ESC, 27, false, true)}, false, false, 0, 0},
        {"ctrl letter ignored", save, {K(31, 's', false, true)}, true, false, 0, 0},
        {"Shift+Tab to Cancel", save, {K(TAB, 9, true)}, true, false, 0, 2},
        {"Tab, Right", save, {K(TAB, 9), K(RIGHT)}, true, false, 0, 2},
        {"Left wraps", save, {K(LEFT)}, true, false, 0, 2},
        {"Enter on Cancel", save, {K(LEFT), K(ENTER, 13)}, false, false, 3, 2},
        {"Space on Don't save", save, {K(RIGHT), K(SPACE, 32)}, false, true, 2, 1},
        {"click Don't save", save, {C(40, 30)}, false, true, 2, 1},
        {"click Cancel", save, {C(50, 29)}, false, false, 3, 2},
        {"click outside", save, {C(32, 30)}, true, false, 0, 0},
    });
}

// "No" closes both questions with value 2, but only the convert question counts it as accepted, so
// a caller has to look at accepted as well as value. Here the letters do move the focus: N ends on
// button 1, and Y pressed from No ends on 0.
TEST(DialogQuestions, YesNoFamily) {
    auto convert = [] { return prompt("Convert sample?"); };
    auto del = [] { return prompt("Delete sample?"); };
    auto file = [] { return prompt("Delete file?"); };  // starts on the second button
    run_cases({
        {"Convert: No accepted", convert, {K(49, 'n')}, false, true, 2, 1},
        {"Convert: Yes", convert, {K(ENTER, 13)}, false, true, 1, 0},
        {"Delete: No not accepted", del, {K(49, 'n')}, false, false, 2, 1},
        {"Delete: Left toggles to No", del, {K(LEFT)}, true, false, 0, 1},
        {"Delete: Y from No", del, {K(TAB, 9), K(21, 'y')}, false, true, 1, 0},
        {"Delete: Space on No", del, {K(RIGHT), K(SPACE, 32)}, false, false, 2, 1},
        {"Delete: Esc", del, {K(ESC)}, false, false, 0, 0},
        {"Delete file: Enter on Cancel", file, {K(ENTER, 13)}, false, false, 2, 1},
        {"Delete file: click OK", file, {C(29, 30)}, false, true, 1, 0},
        {"Delete file: click second", file, {C(50, 31)}, false, false, 2, 1},
        {"Delete file: other key", file, {K(30, 'a')}, true, false, 0, 1},
    });
}

// Cancelling gives value 0 here, not 2, and N leaves the focus where it was. Shift or Ctrl makes
// Esc do nothing, yet Ctrl+Enter still presses the focused button. In the last case the value 1 is
// the one passed in, not an answer, as the dialog is still open.
TEST(DialogQuestions, OkCancelFamily) {
    auto exit = [] { return prompt("Exit Vorlune Dirurez?"); };
    auto discard = [] { return prompt("Discard sample changes?"); };
    auto host0 = [] { return prompt("Create host instrument?", 0); };
    auto host1 = [] { return prompt("Create host instrument?", 1); };
    run_cases({
        {"Exit: Enter", exit, {K(ENTER, 13)}, false, true, 1, 0},
        {"Exit: Shift+Esc nothing", exit, {K(ESC, 27, true)}, true, false, 0, 0},
        {"Exit: Ctrl+Esc nothing", exit, {K(ESC, 27, false, true)}, true, false, 0, 0},
        {"Exit: Esc", exit, {K(ESC, 27)}, false, false, 0, 0},
        {"Exit: Ctrl+Enter on Cancel", exit, {K(TAB, 9), K(ENTER, 13, false, true)}, false, false, 0, 1},
        {"Exit: Shift+Right nothing", exit, {K(RIGHT, 0, true)}, true, false, 0, 0},
        {"Exit: o", exit, {K(24, 'o')}, false, true, 1, 0},
        {"Exit: n", exit, {K(49, 'n')}, false, false, 0, 0},
        {"Discard starts on Cancel", discard, {K(ENTER, 13)}, false, false, 0, 1},
        {"Discard: click OK", discard, {C(30, 29)}, false, true, 1, 0},
        {"Host 0 starts on No", host0, {}, true, false, 0, 1},
        {"Host 1 starts on OK", host1, {}, true, false, 1, 0},
    });
}

// The two kinds of message close differently: the sample slots one is never accepted in these
// cases, while the pattern one is accepted by Enter or a click and refused by Esc. The value stays
// 0 in both.
TEST(DialogQuestions, MessagesCloseWithoutAnswer) {
    auto slots = [] { return prompt("Not enough free sample slots"); };
    auto overlap = [] { return EditorDialog(0x6005, shared_editor()); };
    run_cases({
        {"slots: Space", slots, {K(SPACE, 32)}, false, false, 0, 0},
        {"slots: click", slots, {C(40, 30)}, false, false, 0, 0},
        {"slots: other key", slots, {K(30, 'a')}, true, false, 0, 0},
        {"pattern message: Enter accepts", overlap, {K(ENTER, 13)}, false, true, 0, 0},
        {"pattern message: alt ignored", overlap, {K(ENTER, 13, false, false, true)}, true, false, 0, 0},
        {"pattern message: Esc", overlap, {K(ESC)}, false, false, 0, 0},
        {"pattern message: click", overlap, {C(35, 32)}, false, true, 0, 0},
    });
}

TEST(DialogQuestions, StereoRemembersTheChannelMovedTo) {
    EditorDialog::stereo_focus_ = 0;
    auto stereo = [] { return prompt("Loading Stereo Sample"); };
    {
        EditorDialog d = stereo();
        // Neither form of Esc closes this question.
        play(d, {K(ESC), K(ESC, 27, true)});
        EXPECT_TRUE(d.open);
        EXPECT_EQ(d.focus, 0u);
        play(d, {K(TAB, 9)});
        // The move is remembered at once, before any answer is given.
        EXPECT_EQ(EditorDialog::stereo_focus_, 1u);
        play(d, {K(ENTER, 13)});
        EXPECT_FALSE(d.open);
        EXPECT_TRUE(d.accepted);
        // Right answers 192 and Left 64, whether by button or by letter.
        EXPECT_EQ(d.value, 192u);
    }
    {
        // Starts on Right; the letter L answers without moving the remembered focus.
        EditorDialog d = stereo();
        EXPECT_EQ(d.focus, 1u);
        play(d, {K(38, 'l')});
        EXPECT_EQ(d.value, 64u);
        EXPECT_TRUE(d.accepted);
        EXPECT_EQ(EditorDialog::stereo_focus_, 1u);
    }
    {
        EditorDialog d = stereo();
        play(d, {C(35, 27)});  // click Left: remembered and answered
        EXPECT_EQ(d.value, 64u);
        EXPECT_EQ(EditorDialog::stereo_focus_, 0u);
    }
    {
        EditorDialog d = stereo();
        // The answer is Right but the remembered focus stays on Left, so the next dialog starts on
        // Left again.
        play(d, {K(19, 'R')});
        EXPECT_EQ(d.value, 192u);
        EXPECT_EQ(EditorDialog::stereo_focus_, 0u);
        EditorDialog next = stereo();
        EXPECT_EQ(next.focus, 0u);
        play(next, {K(RIGHT, 0, true)});  // Shift+Right does not move
        EXPECT_EQ(next.focus, 0u);
        // With two buttons, Left from the first wraps round to the second.
        play(next, {K(LEFT)});
        EXPECT_EQ(EditorDialog::stereo_focus_, 1u);
    }
    // The static would otherwise carry over to stereo dialogs built later in the same process.
    EditorDialog::stereo_focus_ = 0;
}

TEST(DialogQuestions, PatternDialogNumbers) {
    // The kinds do not follow the order of the ids: 0x6008 gives 103 and 0x6009 gives 100, so the
    // kind cannot be computed as an offset from the id.
    const std::pair<uint32_t, uint32_t> kinds[] = {{0x6000, 101}, {0x6001, 102}, {0x6002, 106}, {0x6003, 107},
                                                   {0x6004, 108}, {0x6005, 109}, {0x6006, 110}, {0x6007, 111},
                                                   {0x6008, 103}, {0x6009, 100}, {0x600A, 112}, {0x600B, 113},
                                                   {0x600C, 104}};
    for (auto [id, kind] : kinds) EXPECT_EQ(EditorDialog(id, shared_editor()).kind, kind) << std::hex << id;
    // 0x5FFF and 0x600D are the neighbours just outside the known range, 0x6000 to 0x600C.
    for (uint32_t id : {0x5FFFu, 0x600Du, 0x6010u}) {
        try {
            EditorDialog d(id, shared_editor());
            // Reached only if the constructor did not throw, which without this line would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << std::hex << id;
        } catch (const CoreError& e) {
            EXPECT_STREQ(e.what(), "Unknown pattern dialog");
        }
    }
}

TEST(DialogQuestions, PromptTextsMatchExactly) {
    // The match is exact in case and punctuation: "Center sample?" gives 122, but a small c gives
    // 0, as does a missing question mark. An unknown text gives sub_kind 0, whereas an unknown
    // pattern id throws.
    const std::pair<const char*, uint32_t> texts[] = {
        {"New sample length", 114}, {"Scale all instrument global volumes (%)", 119},
        {"Center sample?", 122},    {"Signed/unsigned conversion?", 123},
        {"Delete sample file?", 144}, {"Exit Vorlune Dirurez?", 146},
        {"center sample?", 0},      {"Delete sample file", 0},
        {"", 0},
    };
    for (auto [text, sub] : texts) EXPECT_EQ(prompt(text).sub_kind, sub) << text;
    // These two prompts differ in one word, and only the instrument one has the percent bar.
    EXPECT_TRUE(prompt("Scale all instrument global volumes (%)").percent_bar);
    EXPECT_FALSE(prompt("Scale all sample global volumes (%)").percent_bar);
}

// What each question adds over its frame, and what the frame shows.
struct DrawCase {
    const char* prompt;
    std::vector<Input> script;
    std::vector<CellDiff> added;
    const char* shown;  // text the frame shows on some row
};

TEST(DialogQuestions, DrawnOverTheirFrames) {
    const std::vector<DrawCase> cases = {
        {"Convert sample?", {}, cells(31, 30, "  Yes  ", 48), "Convert sample?"},
        {"Convert sample?", {K(TAB)}, cells(42, 30, "  No   ", 48), "Convert sample?"},
        {"Center sample?", {}, cells(31, 30, "  Yes  ", 48), "Centralise sample?"},
        {"Signed/unsigned conversion?", {K(TAB)}, cells(42, 30, "Cancel ", 48), "Convert sample?"},
        {"Delete sample?", {}, cells(31, 30, "  OK   ", 48), "Delete sample?"},
        {"Initialise instruments?", {K(TAB)}, cells(42, 30, "   No", 35), "Initialise instruments?"},
        {"Delete sample file?", {}, cells(42, 30, " Cancel", 35), "Delete file?"},
        {"Discard sample changes?", {K(TAB)}, cells(31, 30, "   OK", 35), "Discard changes?"},
        {"Create host instrument?", {}, cells(42, 30, "   No", 35), "Create host instrument?"},
        {"Not enough free sample slots", {}, cells(36, 30, "   OK", 35), "Too many samples!"},
        {"Loading Stereo Sample", {K(TAB)}, cells(41, 27, "  Right  ", 35), "Loading Stereo Sample"},
    };
    // The stereo case relies on this: from Left, its Tab lands on Right, the button expected to be
    // highlighted.
    EditorDialog::stereo_focus_ = 0;
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.prompt);
        EditorDialog d = prompt(c.prompt);
        play(d, c.script);
        ui::Canvas frame, drawn;
        // The bare frame, chosen by sub_kind, is the baseline, so the difference holds just what
        // the dialog itself put down.
        frame.layout(int(d.sub_kind));
        d.draw(drawn);
        auto added = diff(frame, drawn);
        // Cells equal to the frame's own are not differences.
        std::vector<CellDiff> expected;
        // A label's cell that already has the same character and attribute in the frame, such as a
        // space in the same colours, never shows up in diff, so it is dropped from the expected
        // list too. Both lists run left to right along one row, which lets them be compared in
        // order.
        for (const CellDiff& e : c.added)
            if (char_at(frame, e.col, e.row) != e.ch || attr_at(frame, e.col, e.row) != e.attr) expected.push_back(e);
        EXPECT_EQ(added, expected);
        bool found = false;
        // The shown text can differ from the prompt that selects the dialog: "Center sample?"
        // shows "Centralise sample?".
        for (int r = 0; r < 50; ++r) found = found || row_text(drawn, r).find(c.shown) != std::string::npos;
        EXPECT_TRUE(found) << c.shown;
    }
    EditorDialog::stereo_focus_ = 0;
}

TEST(DialogQuestions, SaveChangesDrawsItsOwnBox) {
    EditorDialog d = save();
    // Moves from Save to Don't save, so the middle button should have the focus colour 35 and the
    // other two 32.
    play(d, {K(RIGHT)});
    ui::Canvas c;
    d.draw(c);
    // row_text takes the row before the column, while attr_at and char_at take the column first.
    EXPECT_EQ(row_text(c, 27, 27, 21), "Save changes to song?");
    EXPECT_EQ(row_text(c, 30, 24, 4), "Save");
    EXPECT_EQ(attr_at(c, 24, 30), 32u);
    EXPECT_EQ(row_text(c, 30, 35, 10), "Don't save");
    EXPECT_EQ(attr_at(c, 35, 30), 35u);
    EXPECT_EQ(row_text(c, 30, 51, 6), "Cancel");
    EXPECT_EQ(attr_at(c, 51, 30), 32u);
    // The frame of the window and the three buttons: corners differ from the inside.
    ui::Canvas box;
    // Draws the same rectangle on an empty canvas as a reference, so the corner characters need
    // not be written out here; two opposite corners are compared.
    box.box(18, 25, 61, 32, 3);
    EXPECT_EQ(char_at(c, 18, 25), char_at(box, 18, 25));
    EXPECT_EQ(char_at(c, 61, 32), char_at(box, 61, 32));
}

}  // namespace
}  // namespace vl::test
