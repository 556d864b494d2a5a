// The message routines through their host: key sequences against the text,
// cursor, top line, editing flag and attribute they must leave, the page
// cells, and the worst keys on a full text within the instruction budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/vl_song.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace vl::test {
namespace {

// Scan codes of the keys the page uses.
constexpr uint32_t ESC = 0x01, BKSP = 0x0E, TAB = 0x0F, ENTER = 0x1C, HOME = 0xC7, UP = 0xC8, PGUP = 0xC9,
                   LEFT = 0xCB, RIGHT = 0xCD, END = 0xCF, DOWN = 0xD0, PGDN = 0xD1, INS = 0xD2, DEL = 0xD3;

struct Press {
    uint32_t scan, ch;
    bool ctrl = false, alt = false, shift = false;
};
// P, Ctrl and Alt leave the other modifiers at false, so a table entry names just what matters to
// it.
Press P(uint32_t scan, uint32_t ch = 0) { return {scan, ch}; }
Press Ctrl(uint32_t scan, uint32_t ch) { return {scan, ch, true}; }
Press Alt(uint32_t scan) { return {scan, 0, false, true}; }
// Character 13 is sent with the Enter scan code and everything else with 0x1E, so letters are told
// apart by the character alone. Reading through unsigned char keeps 0xE9 as 233 instead of a
// sign-extended value.
std::vector<Press> typed(const std::string& s) {
    std::vector<Press> out;
    for (unsigned char c : s) out.push_back({c == 13 ? ENTER : 0x1E, c});
    return out;
}
std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
using Keys = std::vector<Press>;
std::vector<Press> times(int n, Press p) { return std::vector<Press>(std::size_t(n), p); }

// One table row: the starting message and the keys, then the state they must leave. The attribute
// defaults to 12, the value before any Ctrl-T, so only rows that toggle it need to give one.
struct Case {
    const char* what;
    std::string message;
    std::vector<Press> keys;
    std::string text;
    uint32_t cursor, top;
    bool editing;
    uint32_t attribute = 12;
};

// An editor loaded with its own song, whose owner records every question and gives the same answer
// until a test changes it. The callback captures this, so a fixture must not be copied or moved;
// song is declared before m and therefore outlives it.
struct Fixture {
    VlSong song;
    MessageEditor m;
    std::vector<bool> asked;
    bool answer = false;
    explicit Fixture(const std::string& message) {
        song.message = message;
        m.ask = [this](bool clear) {
            asked.push_back(clear);
            return answer;
        };
        m.load(&song);
    }
    // The result of each key is dropped here; tests that care whether a key was used call key
    // directly.
    void press(const std::vector<Press>& keys) {
        for (const Press& k : keys) m.key(k.scan, k.ch, k.ctrl, k.alt, k.shift);
    }
};

// Each row gets a fresh fixture, so no cursor, text or attribute carries over from one row to the
// next.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.message);
        f.press(c.keys);
        EXPECT_EQ(f.m.text(), c.text);
        EXPECT_EQ(f.m.position(), c.cursor);
        EXPECT_EQ(f.m.top(), c.top);
        EXPECT_EQ(f.m.editing(), c.editing);
        EXPECT_EQ(f.m.character_color(), c.attribute);
    }
}

const std::string a75(75, 'a');

// The first Enter only switches from viewing to editing, which is why typed text starts with "\r".
// A wrap has two forms: in 10 + 1 + 20 + 1 + 42 + 1 characters the space at column 31 is replaced
// by a 13 and the length stays 75, while 75 solid letters get a 13 added behind them and the
// cursor stays at 75, in front of it. Joining 50 letters with 20 more, a space and 29 others makes
// 100 characters, so the space at column 70 becomes the new break.
TEST(MessageRoutines, TypingAndWrapping) {
    run({
        {"new editor", "", {}, "", 0, 0, false},
        {"Enter starts editing", "abc", {P(ENTER, 13), P(RIGHT)}, "abc", 1, 0, true},
        {"Esc keeps the cursor", "abc", {P(ENTER, 13), P(RIGHT), P(RIGHT), P(ESC, 27)}, "abc", 2, 0, false},
        {"75 characters break after the 75th", "", typed("\r") + typed(a75), a75 + "\r", 75, 0, true},
        {"74 characters stay", "", typed("\r") + typed(std::string(74, 'a')), std::string(74, 'a'), 74, 0, true},
        {"rightmost space in 1..74 breaks", "",
         typed("\r") + typed(std::string(10, 'x') + " " + std::string(20, 'y') + " " + std::string(42, 'z') + "w"),
         std::string(10, 'x') + " " + std::string(20, 'y') + "\r" + std::string(42, 'z') + "w", 75, 0, true},
        {"a space at column 0 is no break", "", typed("\r") + typed(" " + std::string(74, 'y')),
         " " + std::string(74, 'y') + "\r", 75, 0, true},
        {"Enter splits the line", "hello world", Keys{P(ENTER, 13)} + times(5, P(RIGHT)) + typed("\r"),
         "hello\r world", 6, 0, true},
        {"Backspace joins to the previous line", "hello\r world", {P(ENTER, 13), P(DOWN), P(BKSP, 8)},
         "hello world", 5, 0, true},
        {"Delete on the 13 joins and re-wraps", std::string(50, 'a') + "\r" + std::string(20, 'b') + " " +
                                                     std::string(29, 'c'),
         {P(ENTER, 13), P(END), P(DEL)},
         std::string(50, 'a') + std::string(20, 'b') + "\r" + std::string(29, 'c'), 50, 0, true},
        {"Insert puts a space, cursor stays", "ab", {P(ENTER, 13), P(RIGHT), P(INS)}, "a b", 1, 0, true},
        {"Tab inserts 8 spaces", "ab", {P(ENTER, 13), P(RIGHT), P(TAB, 9)}, "a        b", 9, 0, true},
        {"Right stops on the terminating zero", "ab", {P(ENTER, 13), P(RIGHT), P(RIGHT), P(RIGHT)}, "ab", 2, 0,
         true},
        {"Left and Backspace at 0", "ab", {P(ENTER, 13), P(LEFT), P(BKSP, 8)}, "ab", 0, 0, true},
        {"Up to a shorter line lands on its 13", "ab\rcdefg", {P(ENTER, 13), P(DOWN), P(END), P(UP)}, "ab\rcdefg",
         2, 0, true},
        {"Down keeps the column", "abcd\refgh\rij", {P(ENTER, 13), P(RIGHT), P(RIGHT), P(RIGHT), P(DOWN), P(DOWN)},
         "abcd\refgh\rij", 12, 0, true},
        {"Down on the last line", "ab\rcd", {P(ENTER, 13), P(DOWN), P(DOWN)}, "ab\rcd", 3, 0, true},
        {"Home and End", "ab\rcdef", {P(ENTER, 13), P(DOWN), P(END)}, "ab\rcdef", 7, 0, true},
        {"Ctrl-Y on the last line", "ab\rcd", {P(ENTER, 13), P(DOWN), P(RIGHT), Ctrl(0x15, 'y')}, "ab\r", 3, 0, true},
        {"Ctrl-Y in the middle", "ab\rcd\ref", {P(ENTER, 13), P(DOWN), Ctrl(0x15, 'y')}, "ab\ref", 3, 0, true},
        {"below 32 refused, 127..255 inserted", "",
         {P(ENTER, 13), Ctrl(0x1E, 'a'), {0x1E, 0x7F}, {0x1E, 0xE9}, {0x1E, 0xFF}, {0x00, 'q'}}, "\x7f\xe9\xff", 3,
         0, true},
        {"Ctrl-T toggles, twice restores", "", {Ctrl(0x14, 't')}, "", 0, 0, false, 6},
        {"Ctrl-T twice while editing", "", {P(ENTER, 13), Ctrl(0x14, 't'), Ctrl(0x14, 't')}, "", 0, 0, true, 12},
    });
}

// While viewing, the arrows move the top line and not the cursor, so the cursor stays at 0 in
// every row. The top line may run past the end of the text but does not go below 0.
TEST(MessageRoutines, ViewingScroll) {
    run({
        {"Down scrolls past the text", "a", times(3, P(DOWN)), "a", 0, 3, false},
        {"Up stops at 0", "a", {P(DOWN), P(UP), P(UP)}, "a", 0, 0, false},
        {"Page Down by 35", "", {P(PGDN), P(PGDN)}, "", 0, 70, false},
        {"Page Up from 20 gives 0", "", times(20, P(DOWN)) + std::vector<Press>{P(PGUP)}, "", 0, 0, false},
        {"other keys unused while viewing", "ab", typed("x") + std::vector<Press>{P(DEL)}, "ab", 0, 0, false},
    });
    Fixture f("");
    // This word holds the top line, so writing it puts the view one step from its end without
    // thousands of key presses.
    f.m.core.write(16, 0x2000, 0x100, 7969);
    EXPECT_TRUE(f.m.key(DOWN, 0, false, false, false));
    EXPECT_EQ(f.m.top(), 7970u);
    // At the last top line, 7970, the key still counts as used although nothing moves.
    EXPECT_TRUE(f.m.key(DOWN, 0, false, false, false));
    EXPECT_EQ(f.m.top(), 7970u);
    // A page from here would reach 7950 + 35 = 7985, so the result shows that paging is held to
    // the same end as single steps.
    f.m.core.write(16, 0x2000, 0x100, 7950);
    f.m.key(PGDN, 0, false, false, false);
    EXPECT_EQ(f.m.top(), 7970u);
    EXPECT_FALSE(f.m.key(0x1E, 'a', false, false, false));
}

// A text of `length` characters in lines of 40 letters.
std::string filler(std::size_t length) {
    // Positions 40, 81, 122 and so on become line ends, because 41 characters make up a line with
    // its 13. The last character is then overwritten, so the text never ends in a line end; length
    // must be at least 1.
    std::string s;
    while (s.size() < length) s.push_back(s.size() % 41 == 40 ? '\r' : char('a' + s.size() % 26));
    s.back() = 'z';
    return s;
}

TEST(MessageRoutines, FullTextRefusesInsertion) {
    {
        // 7,998 characters is the most the text takes by insertion, so the next character has to
        // be refused.
        Fixture f(filler(7998));
        f.press({P(ENTER, 13)});
        // A refused character still counts as a used key; the refusal shows in the unchanged text
        // and in a question with the flag false, where clearing the message asks with true.
        EXPECT_TRUE(f.m.key(0x1E, 'x', false, false, false));
        EXPECT_EQ(f.m.text(), filler(7998));
        EXPECT_EQ(f.asked, std::vector<bool>{false});
        f.press({P(INS), P(TAB, 9), P(ENTER, 13)});
        EXPECT_EQ(f.m.text(), filler(7998));
        // The cursor must not move on a refused insertion, not even for the Tab, which would
        // otherwise have advanced it by eight.
        EXPECT_EQ(f.m.position(), 0u);
        EXPECT_EQ(f.asked.size(), 11u);  // x, Insert, each of the Tab's eight characters, Enter
    }
    {
        // The 75th character brings the text to 7,998: inserted, the break refused.
        const std::string first = std::string(74, 'a') + "\r";
        // The first line takes 75 characters with its 13 and the filler 7,922, which makes 7,997
        // and leaves room for exactly one more.
        const std::string message = first + filler(7997 - first.size());
        Fixture f(message);
        f.press({P(ENTER, 13), P(END)});
        EXPECT_TRUE(f.m.key(0x30, 'b', false, false, false));
        // The letter goes in at offset 74, before the line's own 13, so the rest of the message
        // follows from that 13 onward. Without room for a break, the line keeps its 75 characters.
        EXPECT_EQ(f.m.text(), std::string(74, 'a') + "b" + message.substr(74));
        EXPECT_EQ(f.asked, std::vector<bool>{false});
        EXPECT_EQ(f.m.text().size(), 7998u);
    }
}

// A declined question must leave both the text and the editing mode alone. An accepted one empties
// the text, returns to viewing and marks the message as changed.
TEST(MessageRoutines, ClearAsksTheOwner) {
    Fixture no("abc");
    no.press({P(ENTER, 13), Alt(0x2E)});
    EXPECT_EQ(no.asked, std::vector<bool>{true});
    EXPECT_EQ(no.m.text(), "abc");
    EXPECT_TRUE(no.m.editing());
    Fixture yes("abc");
    yes.answer = true;
    yes.press({P(ENTER, 13), P(DOWN), Alt(0x2E)});
    EXPECT_EQ(yes.m.text(), "");
    EXPECT_FALSE(yes.m.editing());
    EXPECT_TRUE(yes.m.changed);
}

// Cells are stored row by row for an 80 x 50 screen, with the character in the low byte and the
// attribute in the high byte.
uint16_t cell(const std::array<uint16_t, 4000>& cells, int col, int row) { return cells[std::size_t(row) * 80 + col]; }

TEST(MessageRoutines, PageCells) {
    Fixture f("a b\rc");
    std::array<uint16_t, 4000> cells;
    // 0xFFFF marks cells that draw does not touch, so the checks below can tell a blank that was
    // drawn from a cell left alone, such as those after the text end or left of column 2.
    cells.fill(0xFFFF);
    f.m.draw(cells);
    EXPECT_EQ(cell(cells, 2, 13), 'a' | 12 << 8);
    EXPECT_EQ(cell(cells, 3, 13), 0x0320);  // spaces always (32, 3)
    EXPECT_EQ(cell(cells, 5, 13), 0x0300);  // line end (0, 3)
    EXPECT_EQ(cell(cells, 2, 14), 'c' | 12 << 8);
    EXPECT_EQ(cell(cells, 3, 14), 0x0400);  // text end (0, 4)
    EXPECT_EQ(cell(cells, 4, 14), 0xFFFF);
    EXPECT_EQ(cell(cells, 2, 15), 0xFFFF);
    EXPECT_EQ(cell(cells, 1, 13), 0xFFFF);

    // This leaves the cursor on the space at offset 1 and switches the attribute from 12 to 6.
    // Line and text ends change their look as soon as editing is on.
    f.press({P(ENTER, 13), P(RIGHT), Ctrl(0x14, 't')});
    cells.fill(0xFFFF);
    f.m.draw(cells);
    EXPECT_EQ(cell(cells, 2, 13), 'a' | 6 << 8);
    EXPECT_EQ(cell(cells, 3, 13), 0x3020);  // the cursor on the space: background 3
    EXPECT_EQ(cell(cells, 5, 13), 0x0114);  // line end (0x14, 1)
    EXPECT_EQ(cell(cells, 3, 14), 0x0214);  // text end (0x14, 2)
    // With the cursor back on the letter and attribute 12 restored, the cell becomes (12 & 8) |
    // 0x30 = 0x38.
    f.press({Ctrl(0x14, 't'), P(LEFT)});
    cells.fill(0xFFFF);
    f.m.draw(cells);
    EXPECT_EQ(cell(cells, 2, 13), 'a' | 0x38 << 8);  // the font bit of attribute 12 stays
}

// Columns 2 to 77 show 76 of the 100 characters, and the other 24 are cut off. Cell (0, 14)
// directly follows (79, 13) in the array, so it would reveal text spilling into the next row.
TEST(MessageRoutines, LongLinesStopAtTheBoxEdge) {
    Fixture f(std::string(100, 'x') + "\ry");
    f.press({P(ENTER, 13), P(END)});
    std::array<uint16_t, 4000> cells;
    cells.fill(0xFFFF);
    f.m.draw(cells);
    for (int col = 2; col < 78; ++col) EXPECT_EQ(cell(cells, col, 13), 'x' | 12 << 8) << col;
    EXPECT_EQ(cell(cells, 78, 13), 0xFFFF);
    EXPECT_EQ(cell(cells, 79, 13), 0xFFFF);
    EXPECT_EQ(cell(cells, 0, 14), 0xFFFF);
    EXPECT_EQ(cell(cells, 2, 14), 'y' | 12 << 8);
    // The cursor goes to the real end of the line even though that column is outside the box.
    EXPECT_EQ(f.m.horizontal(), 100u);
    EXPECT_EQ(f.m.position(), 100u);
}

TEST(MessageRoutines, CursorLineKeptOnScreen) {
    std::string message;
    for (int i = 0; i < 60; ++i) {
        message.push_back('l');
        message.append(std::to_string(i));
        message.push_back('\r');
    }
    Fixture f(message);
    f.press({P(ENTER, 13), P(PGDN)});
    f.press({P(DOWN)});
    std::array<uint16_t, 4000> cells;
    cells.fill(0xFFFF);
    f.m.draw(cells);
    EXPECT_EQ(f.m.top(), 2u);  // cursor line 36 shown on the last of 35 rows
    EXPECT_EQ(cell(cells, 2, 13), 'l' | 12 << 8);
    EXPECT_EQ(cell(cells, 3, 13), '2' | 12 << 8);
    EXPECT_EQ(cell(cells, 2, 47) >> 8, 0x38);
    f.press({P(PGUP), P(PGUP)});
    EXPECT_EQ(f.m.position(), 0u);
}

// The slowest keys on the largest texts: one long line, many short lines.
TEST(MessageRoutines, WorstKeysWithinTheBudget) {
    // The sizes lie just below, at and above the 7,998 characters that insertion allows. The
    // short-line text has a line end at every second character, and the last one is a long run of
    // spaces that gives wrapping many possible breaks.
    const std::vector<std::string> texts = {
        std::string(7997, 'q'), std::string(7998, 'q'), std::string(8000, 'q'),
        [] {
            std::string s;
            while (s.size() < 7996) s += "q\r";
            return s;
        }(),
        std::string(7900, ' ') + "w",
    };
    // Alt with 0x2E comes last because it is answered with yes and empties the text; placed
    // earlier, it would leave the later keys with almost nothing to work on.
    const std::vector<Press> keys = {P(PGDN), P(PGUP), P(END), P(PGUP), P(TAB, 9), P(INS), P(DEL), P(BKSP, 8),
                                     P(ENTER, 13), P(HOME), P(PGDN), P(UP), P(DOWN), Ctrl(0x15, 'y'),
                                     P(END), P(0x1E, 'x'), Alt(0x2E)};
    for (std::size_t t = 0; t < texts.size(); ++t) {
        Fixture f(texts[t]);
        f.answer = true;
        f.press({P(ENTER, 13)});
        for (const Press& k : keys) {
            ASSERT_NO_THROW(f.m.key(k.scan, k.ch, k.ctrl, k.alt, k.shift)) << t << " " << k.scan;
            // Drawing after every key also puts each state in between through the page routine,
            // not just the final one.
            std::array<uint16_t, 4000> cells{};
            ASSERT_NO_THROW(f.m.draw(cells));
            EXPECT_LE(f.m.text().size(), 8000u);
            // The cursor may stand on the terminating zero of a full text, offset 7,998, but not
            // beyond it.
            EXPECT_LT(f.m.position(), 7999u);
        }
    }
}

}  // namespace
}  // namespace vl::test
