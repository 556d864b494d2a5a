// The message editor's host: loading, the too-long message, key packets, the
// register-preserving draw and the busy guard around the key routine.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/error.hpp"
#include "song/vl_song.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace vl::test {
namespace {

// Drives a MessageEditor through load, key, key_packet and draw, and checks the text, cursor,
// scroll position and flags it keeps between calls. The editor works on the machine in m.core, so
// some tests set or read its registers and memory directly. Enter has to switch editing on before
// typed characters go into the text. Questions go out through the ask callback while the key
// routine is still running, which is why the busy flag matters.
constexpr uint32_t ENTER = 0x1C, DOWN = 0xD0, UP = 0xC8, RIGHT = 0xCD;

// Counts the runs of the initialise entry by watching a marker byte it clears.
bool initialised_since_marked(MessageEditor& m) { return m.core.read(8, 0x2000, 0x0104 + 7999) == 0; }
// Has to be called before the load under test. The texts loaded around it are only a few
// characters long, so they end far before this byte.
void mark(MessageEditor& m) { m.core.write(8, 0x2000, 0x0104 + 7999, 0x55); }

TEST(MessageHost, LoadRunsTheInitialisationOnlyForNewContent) {
    VlSong song, other;
    song.message = "abc";
    // The texts are equal on purpose, so that only the song's address differs.
    other.message = "abc";
    MessageEditor m;
    EXPECT_EQ(m.text(), "");
    EXPECT_EQ(m.character_color(), 12u);
    m.load(&song);
    EXPECT_EQ(m.text(), "abc");
    // Editing mode and a cursor at 1 give the second load of the same song something to lose if it
    // ran the initialisation needlessly.
    m.key(ENTER, 13, false, false, false);
    m.key(RIGHT, 0, false, false, false);
    mark(m);
    m.load(&song);
    EXPECT_FALSE(initialised_since_marked(m));
    EXPECT_TRUE(m.editing());
    EXPECT_EQ(m.position(), 1u);

    m.load(&other);  // same text, another song
    EXPECT_TRUE(initialised_since_marked(m));
    EXPECT_FALSE(m.editing());
    EXPECT_EQ(m.position(), 1u);  // the cursor is reset only when editing starts

    mark(m);
    // Now the song stays the same and only its text changes, which must be enough to load again.
    other.message = "abd";
    m.load(&other);
    EXPECT_TRUE(initialised_since_marked(m));
    EXPECT_EQ(m.text(), "abd");

    // A null song counts as empty text. Loading null a second time is no new content, so the
    // marker survives.
    m.load(nullptr);
    EXPECT_EQ(m.text(), "");
    mark(m);
    m.load(nullptr);
    EXPECT_FALSE(initialised_since_marked(m));
    m.load(&other);
    EXPECT_EQ(m.text(), "abd");
}

TEST(MessageHost, EditedTextBecomesTheLoadedText) {
    VlSong song;
    song.message = "ab";
    MessageEditor m;
    m.load(&song);
    m.key(ENTER, 13, false, false, false);
    EXPECT_FALSE(m.changed);
    EXPECT_TRUE(m.key(0x2D, 'x', false, false, false));
    EXPECT_TRUE(m.changed);
    // loaded_text follows each edit. If it stayed at "ab", the copied-back "xab" would look like
    // new content and the next load would end editing.
    EXPECT_EQ(m.loaded_text, "xab");
    song.message = m.text();  // the shell copies it back
    m.key(RIGHT, 0, false, false, false);
    // The flag tells only whether the latest key changed the text, so a cursor move clears it
    // again.
    EXPECT_FALSE(m.changed);
    mark(m);
    m.load(&song);
    EXPECT_FALSE(initialised_since_marked(m));
    EXPECT_TRUE(m.editing());
}

TEST(MessageHost, MessagesOf8000AndMore) {
    VlSong exact;
    // A text of exactly 8000 characters still fits: it is kept whole, and Enter starts editing
    // without a question.
    exact.message = std::string(8000, 'e');
    MessageEditor m;
    m.load(&exact);
    EXPECT_EQ(m.text(), exact.message);
    m.key(ENTER, 13, false, false, false);
    EXPECT_TRUE(m.editing());

    VlSong big;
    big.message.assign(9000, 'b');
    // A carriage return after every 40 characters gives the text enough lines to scroll.
    for (std::size_t i = 40; i < big.message.size(); i += 41) big.message[i] = '\r';
    std::vector<bool> asked;
    MessageEditor n;
    // The argument is false for the too-long message and true for the question before clearing.
    n.ask = [&](bool clear) {
        asked.push_back(clear);
        return true;
    };
    n.load(&big);
    EXPECT_EQ(n.text(), big.message.substr(0, 8000));
    // The packet is the key code plus 0x100, so 0x11C is Enter. Even with the answer true the
    // shortened text cannot be edited.
    EXPECT_TRUE(n.key_packet(0x11C, 13));
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_FALSE(n.editing());
    EXPECT_TRUE(n.key_packet(0x1D0, 0));
    EXPECT_TRUE(n.key(DOWN, 0, false, false, false));
    EXPECT_EQ(n.top(), 2u);
    EXPECT_TRUE(n.key(UP, 0, false, false, false));
    EXPECT_EQ(n.top(), 1u);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(n.text(), big.message.substr(0, 8000));
}

TEST(MessageHost, KeyPacketsFromKeys) {
    VlSong song;
    song.message = "abc";
    MessageEditor m;
    int asked = 0;
    // Answering false refuses the clearing, so the text must still be "abc" at the end.
    m.ask = [&](bool clear) {
        EXPECT_TRUE(clear);
        ++asked;
        return false;
    };
    m.load(&song);
    // The last three arguments are ctrl, alt and shift, in that order.
    m.key(ENTER, 13, false, false, false);
    // Alt-C: packet 0x212E with the character word 0x2E00 is the clear key.
    EXPECT_TRUE(m.key(0x2E, 'c', false, true, false));
    EXPECT_EQ(asked, 1);
    // Ctrl-T, with or without shift: character 20.
    EXPECT_TRUE(m.key(0x14, 't', true, false, false));
    EXPECT_EQ(m.character_color(), 6u);
    EXPECT_TRUE(m.key(0x14, 'T', true, false, true));
    EXPECT_EQ(m.character_color(), 12u);
    // Ctrl-A is character 1: not used.
    EXPECT_FALSE(m.key(0x1E, 'a', true, false, false));
    EXPECT_EQ(m.text(), "abc");
}

TEST(MessageHost, DrawLeavesTheMachineAsFound) {
    VlSong song;
    song.message = "hello\rworld";
    MessageEditor m;
    m.load(&song);
    m.key(ENTER, 13, false, false, false);
    Cpu& cpu = m.core;
    // Each register gets its own value, so one that is left changed or swapped with another shows
    // up in the comparison.
    cpu.eax = 0x11112222;
    cpu.ecx = 0x33334444;
    cpu.edx = 0x55556666;
    cpu.ebx = 0x77778888;
    cpu.ebp = 0x9999AAAA;
    cpu.esi = 0xBBBBCCCC;
    cpu.edi = 0xDDDDEEEE;
    cpu.es = 0x1234;
    cpu.ds = 0x4321;
    cpu.fs = 0x5678;
    cpu.flags = 0x0ED7;
    const Cpu before = cpu;
    std::array<uint16_t, 4000> cells;
    cells.fill(0xFFFF);
    m.draw(cells);
    // Each cell holds the character in its low byte and the attribute in its high byte; the index
    // is row 13, column 2 of an 80-column screen.
    EXPECT_EQ(cells[13 * 80 + 2], 'h' | 0x38 << 8);
    const Cpu after = cpu;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(Cpu)), 0);
}

TEST(MessageHost, BusyGuardDuringTheQuestion) {
    VlSong song, other;
    song.message = "keep me";
    other.message = "another";
    MessageEditor m;
    m.load(&song);
    m.key(ENTER, 13, false, false, false);
    std::array<uint16_t, 4000> before;
    // 0xFFFF marks the cells that draw does not write, which the comparison at the end relies on.
    before.fill(0xFFFF);
    m.draw(before);
    // Starts as true so that a false afterwards proves the callback ran and the nested key was
    // refused.
    bool nested_key = true;
    std::array<uint16_t, 4000> repaint;
    m.ask = [&](bool) {
        EXPECT_TRUE(m.busy);
        repaint.fill(0x0101);
        m.draw(repaint);  // the nested loop repaints
        // A load during the question must be ignored; otherwise the text would be replaced under
        // the key routine that is still waiting for the answer.
        m.load(&other);
        nested_key = m.key(0x2D, 'x', false, false, false);
        return false;
    };
    EXPECT_TRUE(m.key(0x2E, 0, false, true, false));
    EXPECT_FALSE(nested_key);
    EXPECT_FALSE(m.busy);
    EXPECT_EQ(m.text(), "keep me");
    EXPECT_FALSE(m.changed);
    EXPECT_EQ(m.loaded_song, &song);
    // Cells written by the first draw must be the same in the nested one, and the others must keep
    // their 0x0101 fill.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(repaint[i], before[i] == 0xFFFF ? 0x0101 : before[i]) << i;

    // The exception passes out through key, which must still release busy, or the later key would
    // be refused like the nested one.
    m.ask = [&](bool) -> bool { throw std::runtime_error("dialog failed"); };
    EXPECT_THROW(m.key(0x2E, 0, false, true, false), std::runtime_error);
    EXPECT_FALSE(m.busy);
    m.ask = nullptr;
    EXPECT_TRUE(m.key(0x2D, 'x', false, false, false));
    EXPECT_EQ(m.text(), "xkeep me");
}

TEST(MessageHost, UnknownKeyTargetIsRefused) {
    MessageEditor m;
    // Puts a value that is no known key routine into the table, so the lookup for Up has to end in
    // an error.
    m.core.write(16, 0x2000, 0x204D + 3, 0x9000);  // the Up entry's target
    try {
        m.key(UP, 0, false, false, false);
        ADD_FAILURE() << "no error";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Invalid message key target");
    }
    // The guard must be released on this error path as well.
    EXPECT_FALSE(m.busy);
}

}  // namespace
}  // namespace vl::test
