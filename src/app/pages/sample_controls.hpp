#pragma once
// The sample list page's header controls and its computer-keyboard audition.
// Portable; the window turns its keys into these calls.
#include <cstdint>

#include "editor/pattern_editor.hpp"

namespace vl {

struct SampleControls {
    // Header byte of each control number (0 name, 1 file name, 2..16 below).
    static constexpr unsigned offsets[17] = {20, 4, 19, 17, 47, 47, 60, 76, 77, 78, 79, 18, 52, 56, 18, 64, 68};

    static unsigned offset(unsigned control) { return control < 17 ? offsets[control] : 0; }
    // The song's sample at `slot`, or a blank one past the song's list.
    static const VlSample& sample(const PatternEditor& editor, unsigned slot);
    // Writes control 2..16 of `slot` (0..98), the value limited to the
    // control's range and the loop pairs to the sample's length; true when
    // the header changed. A slot past the list grows it when it changes.
    static bool set(PatternEditor& editor, unsigned slot, unsigned control, unsigned value);
    // Stores the 80 header bytes of `slot` (0..98) when they differ from the
    // slot's, growing the list with blank samples; true when they differed.
    static bool write_header(PatternEditor& editor, unsigned slot, const SampleHeader& header);
    // A C5 speed one semitone down or up (Ctrl with keypad - or +), 1..99,999,999.
    static uint32_t retune(uint32_t c5, bool up);
};

class SampleAudition {
public:
    struct Result {
        bool event = false;    // a note starts or the held key was released
        bool release = false;
        uint32_t note = 0;     // 255 for a release
    };
    // Scan codes of the audition keys in note order from the octave's C.
    static constexpr uint8_t keys[29] = {44, 31, 45, 32, 46, 47, 34, 48, 35, 49, 36, 50, 16, 3, 17,
                                         4,  18, 19, 6,  20, 7,  21, 8,  22, 23, 10, 24, 11, 25};
    static constexpr unsigned space = 57;

    Result key(unsigned scan, bool pressed, unsigned octave, bool hold) {
        return key(held, last_note, scan, pressed, octave, hold);
    }
    // The same over a held key and last note kept elsewhere (the shell's).
    static Result key(uint32_t& held, uint32_t& last_note, unsigned scan, bool pressed, unsigned octave, bool hold);
    // Whether a press of `scan` would start a note (Space, or a key of the
    // table whose note stays within 119), without touching any state.
    static bool plays(unsigned scan, unsigned octave);

    uint32_t held = 0;        // scan code of the sounding key, 0 = none
    uint32_t last_note = 60;  // what Space plays again
};

}  // namespace vl
