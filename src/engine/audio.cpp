/*
 * Supplies the tables and native routines that the music code in the core works with. The command
 * tables hold 16-bit routine offsets, most of them resolved by name, and install_tick_tables
 * copies them into core memory with the pitch and speed tables. It then binds native functions to
 * the addresses of named routines, so a call to such an address reaches the C++ code.
 * install_voices does the same for a second group found by fixed offsets. The name lookups throw
 * on an unknown name rather than return a default.
 */
#include "engine/audio.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/effects.hpp"

namespace vl::audio {

namespace {

// A name table sorted by name for binary search; built once, never allocates
// on lookup.
template <std::size_t N>
struct SortedNames {
    // A sorted copy, so the source table keeps its own order; each offset travels with its name.
    std::array<RoutineName, N> by_name;
    explicit SortedNames(const std::array<RoutineName, N>& table) : by_name(table) {
        std::sort(by_name.begin(), by_name.end(),
                  [](const RoutineName& a, const RoutineName& b) { return a.name < b.name; });
    }
    const RoutineName* find(std::string_view name) const {
        const auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                                         [](const RoutineName& r, std::string_view n) { return r.name < n; });
        // lower_bound returns the first name not less than the one sought, which may be a
        // different name or the end, so both are checked before the entry is returned.
        return (it != by_name.end() && it->name == name) ? &*it : nullptr;
    }
};

constexpr uint16_t no_command = tick_offset("NoCommand");
constexpr uint16_t init_no_command = tick_offset("InitNoCommand");

}  // namespace

uint16_t tick_symbol(const std::string& name) {
    // Sorted on the first call and kept until the program ends. The 73 has to equal the size of
    // tick_routines, or the constructor call does not compile; the same holds for the 350 in
    // effect_symbol.
    static const SortedNames<73> names(tick_routines);
    if (const RoutineName* r = names.find(name)) return r->offset;
    throw CoreError("Unknown music symbol: " + name);
}

uint16_t effect_symbol(const std::string& name) {
    static const SortedNames<350> names(effect_labels);
    if (const RoutineName* r = names.find(name)) return r->offset;
    throw CoreError("Unknown effect name: " + name);
}

// Index = command number: 0 none, 1..26 the letters A..Z, 27..31 unnamed.
const std::array<uint16_t, 32> tick_command_table{
    no_command,              // -
    no_command,              // A
    no_command,              // B
    no_command,              // C
    tick_offset("CommandD"), tick_offset("CommandE"), tick_offset("CommandF"), tick_offset("CommandG"),
    tick_offset("CommandH"), tick_offset("CommandI"), tick_offset("CommandJ"), tick_offset("CommandK"),
    tick_offset("CommandL"),
    no_command,              // M
    tick_offset("CommandN"),
    no_command,              // O
    tick_offset("CommandP"), tick_offset("CommandQ"), tick_offset("CommandR"), tick_offset("CommandS"),
    tick_offset("CommandT"),
    tick_offset("CommandH"),  // U: fine vibrato ticks like H
    no_command,               // V
    tick_offset("CommandW"),
    no_command,               // X
    tick_offset("CommandY"),
    no_command,               // Z
    no_command, no_command, no_command, no_command, no_command,
};

// The row handlers for the letters lie 0x10 bytes apart, starting at InitCommandA, so one name is
// enough to find all 26. C is letter 2: it fills index 3 with InitCommandA + 0x20. Index 0 and
// indices 27 to 31 keep the handler that t.fill put there.
const std::array<uint16_t, 32> row_command_table = [] {
    std::array<uint16_t, 32> t{};
    t.fill(init_no_command);
    for (unsigned letter = 0; letter < 26; ++letter)
        t[1 + letter] = static_cast<uint16_t>(tick_offset("InitCommandA") + 0x10 * letter);
    return t;
}();

// Groups a..h of the volume column; a and b share the table's last two
// per-tick slots, h ticks like command H.
const std::array<uint16_t, 8> volume_command_table{
    no_command,
    no_command,
    tick_offset("VolumeCommandC"),
    tick_offset("VolumeCommandD"),
    tick_offset("VolumeCommandE"),
    tick_offset("VolumeCommandF"),
    tick_offset("VolumeCommandG"),
    tick_offset("CommandH"),
};

// Entry n is 2 to the power 11 + n/12, rounded, so twelve entries double the value: entry 0 is
// 2048, entry 60 is 65536 and entry 61 is 69433. From entry 60 on the values no longer fit in 16
// bits, hence the 32-bit elements.
const std::array<uint32_t, 132> note_pitch_table = [] {
    std::array<uint32_t, 132> t{};
    for (int n = 0; n < 132; ++n)
        t[static_cast<std::size_t>(n)] = static_cast<uint32_t>(std::llround(std::exp2(11.0 + n / 12.0)));
    return t;
}();

// Copied one byte per entry, so 255 is the largest speed the table can hold.
const std::array<uint8_t, 9> volume_porta_speeds{1, 4, 8, 16, 32, 64, 96, 128, 255};

// The tables and the bound routines go into the same segment, as the table entries are bare
// offsets without a segment of their own.
void install_tick_tables(Core& core, unsigned short segment) {
    const uint16_t seg = segment;
    // This loop also fills the first two volume-column slots, with entries 30 and 31. Giving
    // either entry another handler would therefore change volume groups a or b too, while entries
    // 0 and 1 of volume_command_table are not copied at all.
    for (unsigned n = 0; n < 32; ++n) core.write(16, seg, mt::tick_commands + 2 * n, tick_command_table[n]);
    // Slots 0 and 1 of the volume-column table are the per-tick table's 30 and 31.
    for (unsigned k = 2; k < 8; ++k) core.write(16, seg, mt::volume_commands + 2 * k, volume_command_table[k]);
    for (unsigned n = 0; n < 32; ++n) core.write(16, seg, mt::row_commands + 2 * n, row_command_table[n]);
    // Pitch entries are 4 bytes apart and the command offsets 2; each stride has to match the
    // width of its write.
    for (unsigned n = 0; n < 132; ++n) core.write(32, seg, mt::pitch + 4 * n, note_pitch_table[n]);
    for (unsigned k = 0; k < 9; ++k) core.write(8, seg, mt::porta_speeds + k, volume_porta_speeds[k]);

    // A misspelt name makes tick_symbol throw, which ends the installation there, with the tables
    // written and the earlier names already bound.
    const auto bind = [&](const char* name, void (*routine)(Core&)) {
        core.bind(FarAddress(seg, tick_symbol(name)), Routine(routine), 0);
    };
    bind("Random", &random);
    bind("ApplyRandomValues", &apply_random_values);
    bind("AllocateChannel", &allocate_channel);
    bind("I_TagSample", &tag_sample);
    bind("I_TagInstrument", &tag_instrument);
    bind("InitPlayInstrument", &init_play_instrument);
    bind("SetFilterCutoff", &set_filter_cutoff);
    bind("SetFilterResonance", &set_filter_resonance);
    bind("MIDISendFilter", &midi_send_filter);
    bind("GetLoopInformation", &get_loop_information);
    bind("UpdateNoteData", &update_note_data);
    bind("PreInitCommand", &pre_init_command);
    bind("UpdateGOTONote", &update_goto_note);

    install_effects(core, seg);
}

// Takes its offsets from constants, so no name lookup can fail here, and it writes no tables; it
// only binds functions in the segment it is given.
void install_voices(Core& core, unsigned short segment) {
    const uint16_t seg = segment;
    core.bind(FarAddress(seg, ro::update_samples), Routine(&update_samples), 0);
    core.bind(FarAddress(seg, ro::update_instruments), Routine(&update_instruments), 0);
    core.bind(FarAddress(seg, ro::update_vibrato), Routine(&update_vibrato), 0);
    core.bind(FarAddress(seg, ro::update_music), Routine(&update_music), 0);
    core.bind(FarAddress(seg, ro::update_data), Routine(&update_data), 0);
    core.bind(FarAddress(seg, ro::update_envelope), Routine(&update_envelope), 0);
    core.bind(FarAddress(seg, ro::pitch_slide_linear), Routine(&pitch_slide_linear), 0);
}

}  // namespace vl::audio
