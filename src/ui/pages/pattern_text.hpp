#pragma once
// Text of pattern cells as the pattern page shows them.
#include <array>
#include <cstdint>
#include <string>

namespace vl::ui {

// Three characters: "C-5", "^^^" (note cut), "===" (note off) or "...".
std::string note_text(uint8_t note);

// Thirteen characters "NNN II VV CPP": note, instrument, volume column, command
// and parameter. The dots of the first nine characters are glyph 173 (a
// centred dot); the command's own '.' stays a full stop.
std::string cell_text(const std::array<uint8_t, 5>& cell);

// Text offset of cursor field 0..8 within a channel, per format (0 full,
// 1 compressed, 2 tiny).
extern const std::array<std::array<uint8_t, 9>, 3> field_columns;

}  // namespace vl::ui
