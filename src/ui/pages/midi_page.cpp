// The MIDI page: the MIDI screen with the last input message, the input and
// output options and the device choice, and the output configuration screen
// with the macro texts.
#include <cstdio>
#include <string>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// The width is a minimum: hex(5, 2) gives "05", while a larger value prints all its digits. A
// 32-bit value needs at most eight, so the buffer has room to spare.
std::string hex(unsigned v, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

const char* const main_labels[9] = {" MIDI Start", " MIDI Stop",   " MIDI Tick",    " Note On",       " Note Off",
                                    " Change Volume", " Change Pan", "   Bank Select", "Program Change"};

// A macro slot as exactly 32 cells.
std::string slot_text(const MidiConfiguration& m, std::size_t slot) {
    // A slot may fill all 32 bytes without a terminating zero, so the loop is bounded by the slot
    // size as well as by the first zero byte. Padding to the full width lets a short macro
    // overwrite everything a longer one left on the row.
    std::string s;
    for (std::size_t i = 0; i < 32; ++i) {
        const uint8_t b = m.image[slot * 32 + i];
        if (b == 0) break;
        s += char(b);
    }
    s.resize(32, ' ');
    return s;
}

}  // namespace

// Draws one of two screens and returns early for the output configuration. Each screen has its own
// focus numbering: output_focus counts macro rows, focus counts the options of the input screen,
// so the same number means different fields on the two.
void Canvas::midi(const State& state, PatternEditor& editor, const VlSong* /*song*/) {
    const MidiState& m = state.midi;
    box(0, 0, 79, 49, 4);
    if (m.output_page) {
        caption(reinterpret_cast<const unsigned char*>("MIDI Output Configuration"), 25);
        box(16, 12, 60, 22, 27);
        box(16, 23, 60, 40, 27);
        box(16, 41, 60, 49, 27);
        // The macro image is drawn in three runs. Slots 0 to 8 are the named messages, with focus
        // 9 to 17; slots 9 to 24 are SF0 to SFF, with focus 18 to 33; the seven Zxx rows take
        // focus 34 to 40.
        for (int k = 0; k < 9; ++k) {
            text(2, 13 + k, main_labels[k], 32);
            text(17, 13 + k, slot_text(state.midi_macros, std::size_t(k)), m.output_focus == 9 + k ? 48 : 2);
        }
        for (int k = 0; k < 16; ++k) {
            text(13, 24 + k, "SF" + hex(unsigned(k), 1), 32);
            text(17, 24 + k, slot_text(state.midi_macros, std::size_t(9 + k)), m.output_focus == 18 + k ? 48 : 2);
        }
        for (int k = 0; k < 7; ++k) {
            text(13, 42 + k, "Zxx", 32);
            // The range keeps the seven visible rows inside the slots that follow SFF. With
            // zxx_top at 128 the first row reads slot 25; at 249 the last row reads 249 - 103 + 6
            // = 152. A value outside the range would index other macros or run past them, so it
            // throws before the slot is read.
            if (m.zxx_top < 128 || m.zxx_top > 249) throw CoreError("Invalid MIDI Zxx view position");
            text(17, 42 + k, slot_text(state.midi_macros, std::size_t(m.zxx_top - 103 + k)),
                 m.output_focus == 34 + k ? 48 : 2);
        }
        text(62, 42, "Zxx top: " + hex(unsigned(m.zxx_top), 2), 2);
        return;
    }

    caption(reinterpret_cast<const unsigned char*>("MIDI Screen (Shift-F1)"), 22);
    text(2, 13, "MIDI Input: " + hex(m.input_status, 2) + " " + hex(m.input_data1, 2) + " " + hex(m.input_data2, 2), 2);
    box(24, 14, 30, 21, 27);
    box(24, 22, 51, 25, 27);
    box(24, 26, 51, 29, 27);
    box(24, 30, 51, 32, 27);

    const unsigned settings = editor.get(pe::ds::editor_flags, 8);
    const unsigned flags = editor.get(pe::ds::midi_flags, 8);
    struct Toggle {
        int row;
        const char* label;
        bool on;
        int focus;
    };
    // Each entry ties a screen row to one bit of the two flag bytes and to its focus number. Focus
    // numbers don't follow the rows throughout: row 20 has focus 17, so a new entry needs its
    // number chosen explicitly.
    const Toggle toggles[] = {
        {15, " Tick quantize", (settings & 0x08) != 0, 7},   {16, "   Base Program 1", (settings & 0x10) != 0, 8},
        {17, "  Record Note-Off", (settings & 0x20) != 0, 9}, {18, "  Record Velocity", (settings & 0x40) != 0, 10},
        {19, "Record Aftertouch", (settings & 0x80) != 0, 11}, {20, " Cut note off", (flags & 0x02) != 0, 17},
        {27, "Output MIDI pitch", (flags & 0x40) != 0, 19},   {31, "  Embed MIDI data", (flags & 0x80) != 0, 22},
    };
    for (const Toggle& t : toggles) {
        text(7, t.row, t.label, 32);
        // "On " carries a trailing blank so that both states cover the same three cells.
        text(25, t.row, t.on ? "On " : "Off", m.focus == t.focus ? 3 : 2);
    }
    // The depth comes from the editor's own song, not from the song parameter, which is unused
    // here. Without a song the slider shows 0.
    const unsigned depth = editor.song ? editor.song->header[53] : 0;
    struct Slider {
        int row;
        const char* label;
        unsigned value, max;
        int width, focus;
    };
    const Slider sliders[] = {
        {23, " Amplification", editor.get(pe::ds::midi_amplification, 8), 200, -1, 13},
        {24, "   C-5 Note-value", editor.get(pe::ds::c5_note, 8), 127, 25, 14},
        {28, "Pitch wheel depth", depth, 32, 25, 20},
    };
    for (const Slider& s : sliders) {
        text(7, s.row, s.label, 32);
        thumb(25, s.row, s.value, s.max, s.width, m.focus == s.focus ? 3 : 2);
    }

    box(2, 34, 32, 36, m.focus == 15 ? 9 : 8);
    text(3, 35, "  MIDI Output Configuration", m.focus == 15 ? 35 : 32);
    box(2, 37, 32, 39, m.focus == 16 ? 9 : 8);
    text(3, 38, "  Save Output Configuration", m.focus == 16 ? 35 : 32);

    box(54, 12, 78, 18, 27);
    text(55, 13, "Windows MIDI Input", 32);
    text(55, 15, "Windows MIDI Output", 32);
    // Shows the selected name in exactly 23 cells, columns 55 to 77, so it stays between the
    // frame's sides at 54 and 78. An empty list gives "No devices"; an index past the end gives
    // "None" instead of reading beyond the vector. A name of 20 or more characters keeps its first
    // 16 and gains three dots, which makes 19.
    auto device = [&](int row, const std::vector<std::string>& names, uint32_t selected, int focus) {
        std::string name = names.empty() ? "No devices" : selected < names.size() ? names[selected] : "None";
        if (name.size() > 19) name = name.substr(0, 16) + "...";
        name.resize(19, ' ');
        text(55, row, "< " + name + " >", m.focus == focus ? 48 : 2);
    };
    device(14, m.input_names, m.input_selected, 24);
    device(16, m.output_names, m.output_selected, 25);
    text(55, 19, "Select with < or >", 32);
    box(55, 21, 77, 23, 28);
    text(56, 22, "  Refresh devices", m.focus == 26 ? 35 : 32);
    // This line reports on the input list only; a missing output shows up just in its own device
    // field.
    text(55, 25, m.input_names.empty() ? "No MIDI input found." : "Input ready to select.", 32);
}

}  // namespace vl::ui
