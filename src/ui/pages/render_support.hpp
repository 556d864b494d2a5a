#pragma once
// Shared by the render pass and its page bodies.
#include <string>

namespace vl {
struct VlSong;
}

namespace vl::ui {

class Canvas;
struct State;

// `s` cut or filled with spaces to `width` characters (none when `width` is negative).
std::string padded(std::string s, int width);
// `v` in decimal with leading zeros to at least `width` digits.
std::string zero_padded(unsigned v, int width);

// One cell of the message page: the glyph from the message font when bit 3 of
// the attribute is set, else from the screen font, in the attribute's
// colours. `store_character` also records the glyph in the character array.
void message_cell(Canvas& canvas, int col, int row, unsigned ch, unsigned attr, bool store_character);

// Page 16 on the 80 x 50 screen: the message editor of the state draws the
// page into screen words, loaded with the song's message first.
void message_page(Canvas& canvas, const State& state, const VlSong* song);

}  // namespace vl::ui
