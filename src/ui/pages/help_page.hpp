#pragma once
// The help page's texts: one line list per help context of the editor's own
// help, and the program's Windows help.
#include <array>
#include <cstdint>
#include <string>

namespace vl::ui {

// A help line: the column it starts at (above 79: not drawn) and its text in
// the screen encoding (0xFF n c runs, 0xFE a attribute, 0 ends).
struct HelpLine {
    uint64_t column;
    const unsigned char* text;
};

// Line lists of the 15 help contexts; entry 15 is null.
extern const std::array<const HelpLine*, 16> original_help_contexts;
extern const std::array<uint32_t, 16> original_help_lengths;
// The Windows help: plain ASCII lines.
extern const std::array<const char*, 94> port_help_lines;
extern const std::string port_help_version;
extern const std::string port_help_hint;
extern const std::string port_help_credit;

}  // namespace vl::ui
