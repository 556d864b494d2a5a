/*
 * Runs the effect program as a loop over labels: a label's code does its work and hands back the
 * offset of the next label, or zero to leave. A dense index turns offsets into positions in
 * effect_labels, and those positions select code in one shared registry that the family registrars
 * fill on first use. install_effects binds the labels into a segment and writes the jump tables
 * and waveforms there. effect_table_target later reads the jump words back from machine memory, so
 * installation has to come before a sub-dispatch.
 */
#include "engine/effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "engine/audio.hpp"
#include "engine/music_layout.hpp"

namespace vl::audio {

const std::array<uint16_t, 16> s_command_table{
    effect_offset("InitNoCommand"),  effect_offset("InitNoCommand"),  effect_offset("InitNoCommand"),
    effect_offset("InitCommandS3x"), effect_offset("InitCommandS4x"), effect_offset("InitCommandS5x"),
    effect_offset("InitCommandS6x"), effect_offset("InitCommandS7x"), effect_offset("InitCommandS8x"),
    effect_offset("InitCommandS9x"), effect_offset("InitCommandSAx"), effect_offset("InitCommandSBx"),
    effect_offset("InitCommandSCx"), effect_offset("InitCommandSDx"), effect_offset("InitCommandSEx"),
    effect_offset("InitCommandSFx"),
};

const std::array<uint16_t, 16> s7_command_table{
    effect_offset("InitCommandS70"), effect_offset("InitCommandS71"), effect_offset("InitCommandS72"),
    effect_offset("InitCommandS73"), effect_offset("InitCommandS73"), effect_offset("InitCommandS73"),
    effect_offset("InitCommandS73"), effect_offset("InitCommandS77"), effect_offset("InitCommandS78"),
    effect_offset("InitCommandS79"), effect_offset("InitCommandS7A"), effect_offset("InitCommandS7B"),
    effect_offset("InitCommandS7C"), effect_offset("InitNoCommand"),  effect_offset("InitNoCommand"),
    effect_offset("InitNoCommand"),
};

// The sixteen entries are spaced two bytes apart from CommandQ_0, so entry 3 is that offset plus
// 6. The label list must keep this spacing, or a continuation through the table ends in "Unknown
// effect entry".
const std::array<uint16_t, 16> q_command_table = [] {
    std::array<uint16_t, 16> t{};
    for (unsigned k = 0; k < 16; ++k) t[k] = static_cast<uint16_t>(effect_offset("CommandQ_0") + 2 * k);
    return t;
}();

namespace {

// Label offsets are sparse in one stretch of the segment; one slot per
// offset in that stretch keeps the per-continuation lookup to a single load,
// and a table no larger than the stretch keeps the pages touched at start-up
// few.
constexpr auto label_bounds = [] {
    uint16_t first = 0xFFFF, last = 0;
    for (const auto& r : effect_labels) {
        first = std::min(first, r.offset);
        last = std::max(last, r.offset);
    }
    return std::pair<uint16_t, uint16_t>{first, last};
}();

struct LabelIndex {
    // Both bounds are labels themselves, hence the + 1 in the size. Offsets inside the stretch
    // that carry no label keep -1 from the fill.
    std::array<int16_t, label_bounds.second - label_bounds.first + 1> slot{};
    LabelIndex() {
        slot.fill(-1);
        for (std::size_t i = 0; i < effect_labels.size(); ++i)
            slot[effect_labels[i].offset - label_bounds.first] = static_cast<int16_t>(i);
    }
};

const LabelIndex& label_index() {
    static const LabelIndex index;
    return index;
}

int index_of(uint16_t label) {
    // The subtraction is unsigned, so a label below the first bound wraps to a huge number (one
    // below gives 0xFFFFFFFF) and the single size comparison rejects offsets on both sides.
    const uint32_t at = uint32_t{label} - label_bounds.first;
    return at < label_index().slot.size() ? label_index().slot[at] : -1;
}

[[noreturn]] void unknown_entry() { throw CoreError("Unknown effect entry"); }

// Code of a label no family has defined yet: fails loudly with its name.
template <std::size_t I>
uint16_t missing_label(Core&) {
    throw CoreError("Effect routine not available: " + std::string(effect_labels[I].name));
}

template <std::size_t... I>
constexpr std::array<EffectCode, sizeof...(I)> missing_table(std::index_sequence<I...>) {
    return {&missing_label<I>...};
}

// The size has to match effect_labels, because a position from index_of is used unchecked here and
// in Registry::code. A separate function per position lets the error name the label and lets
// effect_label_defined recognise an untouched slot.
constexpr std::array<EffectCode, 350> missing_code = missing_table(std::make_index_sequence<350>{});

struct Registry {
    std::array<EffectCode, 350> code = missing_code;
};

Registry& registry_storage() {
    static Registry r;
    return r;
}

std::once_flag families_once;
// Set while this thread is inside the registrars. They call define_effect_label, which calls
// registry() again, and re-entering call_once on the same flag would deadlock. Being thread-local,
// it does not let other threads skip the wait for registration to finish.
thread_local bool registering = false;

// Runs the family registrars once, before the first label runs or is redefined.
const Registry& registry() {
    if (!registering) {
        std::call_once(families_once, [] {
            registering = true;
            try {
                register_effect_families();
            } catch (...) {
                // A throwing registrar leaves the once flag unset, so the next call tries again.
                // The marker must be cleared first, or this thread would skip registration from
                // then on.
                registering = false;
                throw;
            }
            registering = false;
        });
    }
    return registry_storage();
}

uint16_t plain_return(Core&) { return effect_return; }

std::array<int8_t, 256> make_sine() {
    std::array<int8_t, 256> t{};
    const double pi = std::acos(-1.0);
    // One full period scaled to 64: entry 0 is 0, entry 64 is 64 and entry 192 is -64, which all
    // fit in a signed byte.
    for (int n = 0; n < 256; ++n)
        t[static_cast<std::size_t>(n)] = static_cast<int8_t>(std::lround(64.0 * std::sin(2.0 * pi * n / 256.0)));
    return t;
}

}  // namespace

const std::array<int8_t, 256>& sine_wave() {
    static const std::array<int8_t, 256> t = make_sine();
    return t;
}

const std::array<int8_t, 256>& ramp_wave() {
    static const std::array<int8_t, 256> t = [] {
        std::array<int8_t, 256> r{};
        // Falls by one every two entries: entry 0 is 64, entries 1 and 2 are 63, and entry 255 is
        // 64 - 128 = -64.
        for (int n = 0; n < 256; ++n) r[static_cast<std::size_t>(n)] = static_cast<int8_t>(64 - ((n + 1) >> 1));
        return r;
    }();
    return t;
}

const std::array<int8_t, 256>& square_wave() {
    static const std::array<int8_t, 256> t = [] {
        std::array<int8_t, 256> r{};
        // The second half is 0, not -64, so this wave moves to one side of the centre only.
        for (int n = 0; n < 256; ++n) r[static_cast<std::size_t>(n)] = static_cast<int8_t>(n < 128 ? 64 : 0);
        return r;
    }();
    return t;
}

std::string_view effect_label_name(uint16_t label) {
    const int i = index_of(label);
    return i < 0 ? std::string_view{} : effect_labels[static_cast<std::size_t>(i)].name;
}

void define_effect_label(uint16_t label, EffectCode code) {
    const int i = index_of(label);
    if (i < 0 || code == nullptr) unknown_entry();
    // Forces the registrars to run before the store. Otherwise a definition made early would be
    // overwritten when they ran later.
    registry();
    registry_storage().code[static_cast<std::size_t>(i)] = code;
}

bool effect_label_defined(uint16_t label) {
    const int i = index_of(label);
    if (i < 0) return false;
    const EffectCode code = registry().code[static_cast<std::size_t>(i)];
    return code != missing_code[static_cast<std::size_t>(i)];
}

void effect_program(Core& core, uint16_t label) {
    const Registry& r = registry();
    int i = index_of(label);
    if (i < 0) unknown_entry();
    // Continuations loop here instead of calling each other, so a long chain of labels does not
    // deepen the stack. The return value is tested before the lookup, since zero means leave and
    // is not looked up as a label.
    for (;;) {
        const uint16_t next = r.code[static_cast<std::size_t>(i)](core);
        if (next == effect_return) return;
        i = index_of(next);
        if (i < 0) unknown_entry();
    }
}

uint16_t effect_table_target(Core& core, uint16_t table, unsigned index) {
    const std::array<uint16_t, 16>* written = nullptr;
    switch (table) {
    case mt::s_commands: written = &s_command_table; break;
    case mt::s7_commands: written = &s7_command_table; break;
    case mt::q_commands: written = &q_command_table; break;
    default: throw CoreError("Invalid effect jump table entry");
    }
    core.tick();
    // The word comes from machine memory, not from the arrays above, so CS must be the segment
    // that install_effects filled. The index wraps at 16: table 0x4520 with index 0x17 reads entry
    // 7 at 0x452E.
    const uint16_t word = static_cast<uint16_t>(core.read(16, core.cs, table + 2u * (index & 15u)));
    // A word is accepted if it occurs anywhere in the table, not just in its own slot; other
    // values are refused before they can be used as a continuation.
    for (uint16_t w : *written)
        if (w == word) return word;
    throw CoreError("Invalid effect jump table entry");
}

void register_frame_labels() {
    define_effect_label(effect_offset("NoCommand"), &plain_return);
    // Retrigger variants of an output mode that nothing switches on.
    define_effect_label(effect_offset("CommandQHiqualSamples"), &plain_return);
    define_effect_label(effect_offset("CommandQHiqualInstruments"), &plain_return);
    define_effect_label(effect_offset("CommandQFindChannel"), &plain_return);
    define_effect_label(effect_offset("CommandQHiqualCopy"), &plain_return);
    define_effect_label(effect_offset("CommandQHiqualEnd"), &plain_return);
}

void install_effects(Core& core, uint16_t segment) {
    // Labels first, in program order; each entry runs the program from its own offset.
    for (const RoutineName& label : effect_labels) {
        // Copied into the lambda by value, because the bound routine outlives this loop. Binding
        // does not run the registrars; that waits until a label is first entered, defined or
        // queried.
        const uint16_t offset = label.offset;
        core.bind(FarAddress(segment, offset), Routine([offset](Core& c) { effect_program(c, offset); }), 0);
    }
    for (unsigned k = 0; k < 16; ++k) core.write(16, segment, mt::s_commands + 2 * k, s_command_table[k]);
    for (unsigned k = 0; k < 16; ++k) core.write(16, segment, mt::s7_commands + 2 * k, s7_command_table[k]);
    for (unsigned k = 0; k < 16; ++k) core.write(16, segment, mt::q_commands + 2 * k, q_command_table[k]);
    const auto& sine = sine_wave();
    const auto& ramp = ramp_wave();
    const auto& square = square_wave();
    // The cast keeps negative samples as single two's-complement bytes, so -64 is written as 0xC0.
    for (unsigned n = 0; n < 256; ++n) core.write(8, segment, mt::sine + n, static_cast<uint8_t>(sine[n]));
    for (unsigned n = 0; n < 256; ++n) core.write(8, segment, mt::ramp + n, static_cast<uint8_t>(ramp[n]));
    for (unsigned n = 0; n < 256; ++n) core.write(8, segment, mt::square + n, static_cast<uint8_t>(square[n]));
    // These two are ordinary routines with their own addresses, not labels, so they do not pass
    // through effect_program.
    core.bind(FarAddress(segment, ro::pitch_up), Routine(&pitch_up), 0);
    core.bind(FarAddress(segment, ro::pitch_down), Routine(&pitch_down), 0);
}

}  // namespace vl::audio
