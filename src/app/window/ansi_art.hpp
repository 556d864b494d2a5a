#pragma once
// The NFO viewer's document: UTF-8 text with colour escapes read into rows of
// coloured cells (vl::AnsiArt of the screen's page states).
#include <memory>
#include <string>

#include "ui/state/page_states.hpp"

namespace vl {

// The colours a cell has before any escape and after "ESC [ 0 m".
inline constexpr uint32_t ansi_default_foreground = 0xD4C4A0;
inline constexpr uint32_t ansi_default_background = 0x000000;

// Parses the whole text; never fails. Every LF starts a new row (also at the
// end), other control bytes and unknown escapes vanish, and the document always
// has at least one row, `width` being the longest row's length.
AnsiArt parse_ansi_art(const std::string& utf8);

// The portrait of the NFO viewer (resource 202 of the program), parsed once;
// null when the program has no such resource. Defined in ansi_art_win.cpp.
std::shared_ptr<const AnsiArt> portrait_art();

}  // namespace vl
