// The message page's cells. The message editor draws its page as 80 x 50
// screen words (character | attribute << 8); the attribute's bit 3 chooses
// the message font, whose upper half holds the code page's letters, where the
// screen font has frame pieces and symbols.
#include <array>
#include <cstdint>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

void message_cell(Canvas& canvas, int col, int row, unsigned ch, unsigned attr, bool store_character) {
    const int64_t c = int64_t(col) + canvas.origin_col, r = int64_t(row) + canvas.origin_row;
    if (c < 0 || r < 0 || c >= canvas.columns() || r >= canvas.rows()) return;
    const std::size_t cell = std::size_t(r * canvas.columns() + c);
    canvas.attributes[cell] = uint16_t(attr & 0xFF);
    if (store_character) canvas.characters[cell] = ch & 0xFF;
    const auto& font = (attr & 8) ? message_font : vga_font;
    const uint8_t* bits = &font[std::size_t(ch & 0xFF) * 8];
    const uint32_t fg = canvas.color(attr & 15), bg = canvas.color((attr >> 4) & 15);
    for (int y = 0; y < 8; ++y) {
        uint32_t* p = &canvas.pixels[std::size_t((r * 8 + y) * canvas.width + c * 8)];
        for (int b = 0; b < 8; ++b) p[b] = (bits[y] & (0x80 >> b)) ? fg : bg;
    }
}

void message_page(Canvas& canvas, const State& state, const VlSong* song) {
    if (!state.message) return;  // a state without the window's message editor: no text to show
    constexpr uint16_t untouched = 0xFFFF;
    std::array<uint16_t, 4000> words;
    words.fill(untouched);
    MessageEditor& editor = *state.message;
    editor.load(song);
    editor.draw(words);
    // The character array keeps the cleared blanks: only attributes and pixels change.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] != untouched) message_cell(canvas, int(i % 80), int(i / 80), words[i] & 0xFF, words[i] >> 8, false);
}

}  // namespace vl::ui
