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

}  // namespace vl::ui
