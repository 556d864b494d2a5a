#pragma once
// Shared pieces that pages and dialogs draw on the canvas: the top panel's
// static texts, the song variables control table and the WAV export box.
#include <array>
#include <cstdint>

#include "ui/canvas/canvas.hpp"

namespace vl::ui {

// Static panel texts in the encoding of Canvas::header_text, each ending in 0.
extern const unsigned char header1[];  // banner and song name, at 2,1 with offset -10
extern const unsigned char header2[];  // " Instrument" label, at 38,3
extern const unsigned char header3[];  // "Sample" label, at 38,3
extern const unsigned char header4[];  // rows 4..8, at 2,4

// The export's progress over the finished page, centred on the canvas.
void draw_wav_export(Canvas& canvas, unsigned seconds, unsigned order, unsigned row, bool finishing,
                     bool midi_not_recorded, bool cancelling);

}  // namespace vl::ui

namespace vl {

// One control of the Song Variables page; the drawer and the shell's input
// code share the table.
struct VariableControl {
    int32_t id;
    int32_t kind;  // 16 text field, 14 number bar, 9 thumb bar, 17 on/off toggle, 2 button
    int32_t x1, y1, x2, y2;
    int32_t min, max;  // for the paired buttons, max is the value the button stands for
    int32_t offset;    // song header byte, or directory index 0..2 for the directory fields
    int32_t mask;      // bit of header byte 44
    int32_t up, down, left, right;  // neighbour ids, -1 none
    const char* label;
};

inline constexpr int variable_text_field = 16;
inline constexpr int variable_number_bar = 14;
inline constexpr int variable_thumb_bar = 9;
inline constexpr int variable_toggle = 17;
inline constexpr int variable_button = 2;

extern const std::array<VariableControl, 18> variable_controls;

}  // namespace vl
