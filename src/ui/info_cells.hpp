#pragma once
// The Info page's pattern views and the cell texts they show.
#include <array>
#include <cstdint>
#include <string>

namespace vl {
struct VlSong;
}

namespace vl::ui {

class Canvas;
struct State;

// "C-5", "^^^" (cut), "===" (off) or "..." for any other note byte.
std::string info_note_text(uint8_t note);
// The pattern page's 13-character cell "NNN II VV CPP"; the dots of the first
// nine characters are glyph 173, the command's own '.' stays a full stop.
std::string info_cell_text(const std::array<uint8_t, 5>& cell);

// A window of type 1..7 placed at rows top..last with `height` rows: frame,
// channel header and, while a song plays, the rows around the playing one.
void info_pattern_view(Canvas& canvas, const State& state, const VlSong* song, int window, int type, int top,
                       int last, int height);

}  // namespace vl::ui
