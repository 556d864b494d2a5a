#pragma once
// Whole-sample edits and slot renumbering of the sample list page. Portable:
// the window procedure asks its questions first and calls these with the
// answers; every failure is a vl::CoreError raised before anything changes.
#include <cstdint>
#include <functional>

#include "editor/pattern_editor.hpp"

namespace vl {

class SampleOperations {
public:
    enum Op : uint32_t {
        reverse = 0,
        centre = 1,
        invert = 2,
        toggle_sign = 3,
        convert_width = 4,
        amplify = 5,
        resize_interpolated = 6,
        resize_plain = 7,
        reinterpret_width = 8,
        cut_before_loop = 9,
        cut_after_loop = 10,
        clear = 11,
    };

    // Largest frame counts a resize may ask for.
    static constexpr uint32_t max_frames_8 = 4177920;
    static constexpr uint32_t max_frames_16 = 2088960;

    // Transforms the frames of slot `sample` (nothing past the song's list).
    // The frames change in place, so the slot's revision goes up.
    static void apply(PatternEditor& editor, unsigned sample, Op op, unsigned value);
    // Opens a blank slot at `sample` (0..97); the list then holds 99 slots.
    static void insert(PatternEditor& editor, unsigned sample);
    // Closes the empty slot `sample`; references to it become 0 (no sample).
    static void remove(PatternEditor& editor, unsigned sample);
    static void exchange(PatternEditor& editor, unsigned a, unsigned b, bool references);
    // Points every reference to `from` at `to`.
    static void replace(PatternEditor& editor, unsigned from, unsigned to);
    // Renumbers the sample references: pattern cells in sample mode, the
    // instruments' note maps in instrument mode.
    static void references(PatternEditor& editor, const std::function<unsigned(unsigned)>& map);

    // Copies the song's sample headers and instrument records into the
    // editor's machine, which the pages and the player read.
    static void mirror(PatternEditor& editor);

    // The value "Sample amplification (%)" suggests: as loud as the data allows.
    static unsigned suggested_amplification(const VlSample& sample);
};

}  // namespace vl
