// The Message page's routing over a stand-in message editor: copy-back and
// change marks after typing, Alt keys offered to the editor first, Esc, and
// the wheel that only scrolls.
#include <gtest/gtest.h>

#include "app/pages/message_page.hpp"
#include "app/shell/shell_frame.hpp"
#include "pages_test_util.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace {

using pagetest::Rig;

// A message editor reduced to what the page relies on: typing appends while
// editing, Up and Down scroll, Alt+F1 is used only when `takes_alt_f1`.
struct StandInEditor {
    bool changed = false;
    bool edit_mode = true;
    bool takes_alt_f1 = false;
    std::string buffer;
    const vl::VlSong* loaded = nullptr;
    int scrolled = 0;
    std::vector<std::pair<unsigned, unsigned>> packets;

    void load(const vl::VlSong* song) {
        if (song != loaded || (song && song->message != buffer)) buffer = song ? song->message : "";
        loaded = song;
    }
    bool key_packet(unsigned packet, unsigned ch) {
        packets.emplace_back(packet, ch);
        const unsigned scan = packet & 0xFF;
        if (scan == 0xC8 || scan == 0xD0) {
            scrolled += scan == 0xC8 ? -1 : 1;
            return true;
        }
        if (scan == 59 && (packet & 0x6000)) return takes_alt_f1;
        if (edit_mode && ch >= 32 && ch <= 255) {
            buffer.push_back(char(ch));
            changed = true;
            return true;
        }
        return false;
    }
    bool key(unsigned scan, unsigned ch, bool ctrl, bool alt, bool shift) {
        return key_packet(scan | 0x100 | (shift ? 0x200 : 0) | (ctrl ? 0x800 : 0) | (alt ? 0x2000 : 0), ch);
    }
    std::string text() const { return buffer; }
    bool editing() const { return edit_mode; }
};

TEST(MessagePage, TypingInEditingModeChangesTheSongMessage) {
    Rig rig;
    StandInEditor message;
    rig.editor.song->message = "Hi";
    rig.clear_marks();
    EXPECT_TRUE(vl::message_character(rig.editor, message, 0x11E, '!'));
    EXPECT_EQ(rig.editor.song->message, "Hi!");
    EXPECT_TRUE(rig.editor.modified);
    EXPECT_EQ(rig.changed(), 1u);
    EXPECT_FALSE(message.changed);

    message.edit_mode = false;  // outside editing mode characters take the ordinary road
    rig.clear_marks();
    EXPECT_FALSE(vl::message_character(rig.editor, message, 0x11E, 'a'));
    EXPECT_FALSE(vl::message_character(rig.editor, message, 0x101, 27));
    EXPECT_FALSE(rig.editor.modified);
}

TEST(MessagePage, AltKeysGoToTheEditorFirst) {
    Rig rig;
    StandInEditor message;
    rig.clear_marks();
    EXPECT_FALSE(vl::message_alt_key(rig.editor, message, std::nullopt, 59, 0, false, false));
    ASSERT_EQ(message.packets.size(), 1u);
    EXPECT_EQ(message.packets[0].first & 0x6000, 0x2000u);
    message.takes_alt_f1 = true;
    EXPECT_TRUE(vl::message_alt_key(rig.editor, message, std::make_pair(0x213Bu, 0u), 59, 0, false, false));
    EXPECT_EQ(message.packets.back(), std::make_pair(0x213Bu, 0u));  // the road's packet is used as it is
    EXPECT_FALSE(rig.editor.modified);
}

TEST(MessagePage, EscAndCharactersAfterTheGlobalKeys) {
    Rig rig;
    StandInEditor message;
    message.edit_mode = false;
    EXPECT_FALSE(vl::message_page_key(rig.editor, message, std::nullopt, 1, 27, false, false, false));
    EXPECT_TRUE(message.packets.empty());
    message.edit_mode = true;
    vl::message_page_key(rig.editor, message, std::nullopt, 1, 27, false, false, false);
    ASSERT_EQ(message.packets.size(), 1u);
    vl::message_page_key(rig.editor, message, std::nullopt, 30, 'a', false, false, false);
    EXPECT_EQ(message.packets.back().second, 0u);  // without Ctrl no character
    vl::message_page_key(rig.editor, message, std::nullopt, 30, 1, true, false, false);
    EXPECT_EQ(message.packets.back().second, 1u);
    EXPECT_EQ(rig.editor.song->message, "");
}

TEST(MessagePage, WheelScrollsWithoutCopyingBack) {
    Rig rig;
    StandInEditor message;
    rig.editor.song->message = "old";
    message.load(rig.editor.song.get());
    message.buffer = "edited but not stored";
    message.changed = true;
    rig.clear_marks();
    vl::message_wheel(message, -3);
    EXPECT_EQ(message.scrolled, -3);
    vl::message_wheel(message, 2);
    EXPECT_EQ(message.scrolled, -1);
    EXPECT_EQ(rig.editor.song->message, "old");
    EXPECT_FALSE(rig.editor.modified);
}

// The same routing over the window's own message editor: Enter starts
// editing, a typed character lands in the song's message and the caption
// gains its mark; Alt+F1 is left to the global keys.
TEST(MessagePage, RealMessageEditorStoresTypingAndDeclinesAltF1) {
    Rig rig;
    vl::MessageEditor message;
    rig.editor.song->message = "Hi";
    rig.clear_marks();
    const std::wstring clean = vl::shell::window_caption("SONG.VL", rig.editor.modified);
    EXPECT_NE(clean.substr(clean.size() - 2), L" *");

    EXPECT_FALSE(vl::message_character(rig.editor, message, 0x12D, 'x'));  // viewing: not taken
    EXPECT_TRUE(vl::message_page_key(rig.editor, message, std::make_pair(0x11Cu, 13u), 28, 13, false, false, false));
    EXPECT_TRUE(message.editing());
    EXPECT_FALSE(rig.editor.modified);
    EXPECT_TRUE(vl::message_character(rig.editor, message, 0x12D, 'x'));
    EXPECT_EQ(rig.editor.song->message, "xHi");
    EXPECT_TRUE(rig.editor.modified);
    EXPECT_EQ(rig.changed(), 1u);
    EXPECT_EQ(vl::shell::window_caption("SONG.VL", rig.editor.modified), clean + L" *");

    rig.clear_marks();
    EXPECT_FALSE(vl::message_alt_key(rig.editor, message, std::make_pair(0x213Bu, 0u), 59, 0, false, false));
    EXPECT_EQ(rig.editor.song->message, "xHi");
    EXPECT_FALSE(rig.editor.modified);
}

}  // namespace

namespace {

// Keys as the keyboard road hands them to page 16: a printable character is
// offered to `message_character` first and otherwise meets the page after the
// global keys; Enter (packet 0x11C, character 13) always takes the latter road.
void type_on_message_page(Rig& rig, vl::MessageEditor& message, const std::string& keys) {
    for (const char c : keys) {
        const unsigned ch = c == '\n' ? 13u : unsigned(uint8_t(c));
        const unsigned packet = c == '\n' ? 0x11Cu : 0x110u;  // the scan byte is not read for typed characters
        if (vl::message_character(rig.editor, message, packet, ch)) continue;
        vl::message_page_key(rig.editor, message, std::make_pair(packet, ch), packet & 0xFF, ch, false, false, false);
    }
}

// A new song's empty message, page 16 freshly opened: what is typed before
// Enter starts editing is not text (the viewing keys do not insert), and
// every line typed after it stays, the first one included, across the
// reloads that each key's `load` makes against the copied-back song.
TEST(MessagePage, EveryLineTypedAfterEnterStaysInTheSong) {
    Rig rig;
    vl::MessageEditor message;
    rig.editor.song->message.clear();
    rig.clear_marks();
    type_on_message_page(rig, message, "xy");
    EXPECT_EQ(rig.editor.song->message, "");
    EXPECT_FALSE(message.editing());
    type_on_message_page(rig, message, "\nfirst line\nsecond\nthird");
    EXPECT_TRUE(message.editing());
    EXPECT_EQ(rig.editor.song->message, "first line\rsecond\rthird");
    EXPECT_TRUE(rig.editor.modified);
}

}  // namespace
