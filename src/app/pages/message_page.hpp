#pragma once
// The Message page: keys reach the song message through the window's
// message editor, whose text flows back into the song when a key changed it.
// Written over any editor with the message editor's interface (load,
// key_packet, key, text, editing and the `changed` flag), so that the page's
// routing does not wait for the editor itself.
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/pages/page_context.hpp"

namespace vl {

// The key packet being handled and its character word, when the keyboard road made one.
using InputPacket = std::optional<std::pair<unsigned, unsigned>>;

namespace pages {
// Copies a changed message into the song and sets the change marks.
template <class Editor>
void message_copy_back(PatternEditor& editor, Editor& message) {
    if (!message.changed) return;
    message.changed = false;
    editor.song->message = message.text();
    mark_changed(editor);
}
}  // namespace pages

// One key through the message editor; true when it used the key.
template <class Editor>
bool message_key(PatternEditor& editor, Editor& message, const InputPacket& packet, unsigned scan, unsigned ch,
                 bool ctrl, bool alt, bool shift) {
    message.load(editor.song.get());
    const bool handled = packet ? message.key_packet(packet->first, packet->second)
                                : message.key(scan, ch, ctrl, alt, shift);
    pages::message_copy_back(editor, message);
    return handled;
}

// A printable character while the editor is in editing mode goes straight
// to it, before the global keys. True when it was taken.
template <class Editor>
bool message_character(PatternEditor& editor, Editor& message, unsigned packet, unsigned ch) {
    if (ch < 32 || ch > 255 || !message.editing()) return false;
    message.load(editor.song.get());
    message.key_packet(packet, ch);
    pages::message_copy_back(editor, message);
    return true;
}

// A key with Alt goes to the editor first; false leaves it to the global
// keys (Alt+F1..F8 mute channels, for example).
template <class Editor>
bool message_alt_key(PatternEditor& editor, Editor& message, const InputPacket& packet, unsigned scan, unsigned ch,
                     bool ctrl, bool shift) {
    return message_key(editor, message, packet, scan, ch, ctrl, true, shift);
}

// After the global keys: Esc goes to the editor only in editing mode (false:
// the shell's own Esc handling); every other key goes to the editor with its
// character only while Ctrl is held.
template <class Editor>
bool message_page_key(PatternEditor& editor, Editor& message, const InputPacket& packet, unsigned scan, unsigned ch,
                      bool ctrl, bool alt, bool shift) {
    if (scan == pages::key_esc && !message.editing()) return false;
    return message_key(editor, message, packet, scan, ctrl ? ch : 0, ctrl, alt, shift);
}

// The wheel scrolls the text by |notches| Up or Down keys; nothing is copied back.
template <class Editor>
void message_wheel(Editor& message, int notches) {
    for (int i = 0; i < std::abs(notches); ++i) message.key(notches < 0 ? 0xC8 : 0xD0, 0, false, false, false);
}

}  // namespace vl
