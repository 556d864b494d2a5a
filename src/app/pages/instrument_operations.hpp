#pragma once
// Whole-instrument edits of the instrument list pages: records swapped,
// copied, inserted, removed, cleared and rescaled, with the pattern cells
// that name them renumbered. Portable; every failure is a vl::CoreError
// raised before anything changes.
#include <array>
#include <cstdint>

#include "editor/pattern_editor.hpp"

namespace vl {

// The blank instrument record every emptied or new slot gets (the song
// model's default record; there is one).
std::array<uint8_t, 554> empty_instrument();

class InstrumentOperations {
public:
    enum Operation : uint32_t {
        swap = 0,           // value: the other slot; records and, in instrument mode, cells
        exchange = 1,       // the records only
        replace = 2,        // instrument mode: cells naming this slot name the other
        copy = 3,           // value: the source slot
        insert = 4,         // a blank slot opens here
        remove = 5,         // this slot closes
        delete_instrument = 6,  // the record blanked with the samples only it uses
        claim_notes = 7,    // cells playing this instrument's samples play it
        scale_volumes = 8,  // value: percent 0..200, every instrument's global volume
    };

    // `instrument` is the current slot 0..98.
    static void apply(PatternEditor& editor, unsigned instrument, Operation op, unsigned value);
};

}  // namespace vl
