// Name lookups, installed tables, waveforms and bindings of the engine frame.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/audio.hpp"
#include "engine/effects.hpp"
#include "engine_rig.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

using namespace vl::audio;

// Turns a CoreError into its text so that a test can compare it. A normal return gives a text no
// expected message equals; other exception types pass through and fail the test.
std::string message_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CoreError& e) {
        return e.what();
    }
    return "(no error)";
}

// A bare core with the same register setup as EngineRig but no song, tables or hooks, so each test
// decides what is installed and into which segment. memory is declared before core because core is
// built on it.
struct Machine {
    EmsMemory memory{256, 256, 0xD000};
    Core core{memory};
    Machine() {
        core.cs = music_segment;
        core.ds = music_segment;
        core.es = song_segment_default;
        core.ss = 0x7000;
        core.sp = 0xFF00;
    }
};

// Both lookups are exact, including case and trailing spaces, and each knows only its own table.
// Offset 0xA070 shows this: it is InitCommandG11 for the tick table and InitcommandG11 for the
// effect table, and each spelling throws in the other.
TEST(FrameSymbols, LookupsByExactName) {
    struct Case {
        bool tick;
        const char* name;
        int offset;  // -1: throws
    };
    const Case cases[] = {
        {true, "InitCommandG11", 0xA070},   {false, "InitcommandG11", 0xA070},
        {true, "InitcommandG11", -1},       {false, "InitCommandG11", -1},
        {false, "UpdateNoteData", -1},      {true, "CommandD1", -1},
        {true, "", -1},                     {true, "commandd", -1},
        {false, "Music_GetTempo", 0xB226},  {false, "RecalculateAllVolumes1", 0xB22A},
        {false, "MIDITranslateParameterised", 0xB22E}, {false, "MIDITranslate", 0xA140},
        {false, "InitVolumeEffectNoEffect", 0xB000},  {false, "VolumeCommandC1", 0xB022},
        {false, "CommandY5", 0xB222},       {false, "MIDITranslateEnd", 0xB24A},
        {false, "InitCommandD7", 0xB05C},   {false, "InitcommandGNoteFade", 0xB09A},
        {true, "InitCommandZ", 0x92A0},     {true, "Music_Stop", 0x8100},
        {true, "InitCommandM2", 0xA090},    {true, "VolumeCommandG", 0x9310},
        {true, "UpdateNoteData ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        if (c.offset >= 0) {
            EXPECT_EQ(c.tick ? tick_symbol(name) : effect_symbol(name), c.offset);
        } else {
            // The message repeats the requested name unchanged, even when it is empty.
            EXPECT_EQ(message_of([&] { c.tick ? tick_symbol(name) : effect_symbol(name); }),
                      (c.tick ? "Unknown music symbol: " : "Unknown effect name: ") + name);
        }
    }
}

// Offsets serve as binding keys, so a duplicate within a table would let one routine replace
// another.
TEST(FrameSymbols, TablesAreConsistent) {
    std::set<uint16_t> offsets;
    std::set<std::string_view> names;
    int internal = 0;
    for (const RoutineName& r : effect_labels) {
        EXPECT_TRUE(offsets.insert(r.offset).second) << r.name;
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        if (r.offset >= 0xB000) ++internal;
        // These three offsets are gaps in the internal numbering and must not belong to a label.
        EXPECT_NE(r.offset, 0xB224);
        EXPECT_NE(r.offset, 0xB228);
        EXPECT_NE(r.offset, 0xB22C);
    }
    // From 0xB000 to 0xB24A in steps of 2 there are 294 offsets; less the three gaps that leaves
    // 291.
    EXPECT_EQ(internal, 291);
    // Internal labels run 0xB000, 0xB002, ... in list order.
    uint16_t last = 0xAFFE;
    for (const RoutineName& r : effect_labels) {
        if (r.offset < 0xB000) continue;
        // Tests for greater and not for exactly 2 more, because of the gaps.
        EXPECT_GT(r.offset, last) << r.name;
        last = r.offset;
    }
    std::set<uint16_t> tick_offsets;
    int shared = 0;
    // A name missing from the effect table makes effect_symbol throw; that is expected, and such a
    // name is just not counted as shared.
    for (const RoutineName& r : tick_routines) {
        EXPECT_TRUE(tick_offsets.insert(r.offset).second) << r.name;
        const std::string name(r.name);
        // A name both tables know has one offset.
        try {
            EXPECT_EQ(effect_symbol(name), r.offset) << name;
            ++shared;
        } catch (const CoreError&) {
        }
    }
    EXPECT_EQ(shared, 55);  // 50 command routines and five entries
}

// Command tables hold one word per letter with A at index 1: the per-tick table starts at 0x4000
// and the row-start table at 0x4080. D is thus at 0x4008 and Z's row start at 0x4080 + 2 * 26 =
// 0x40B4.
TEST(FrameInstall, TablesAfterInstallation) {
    Machine m;
    install_tick_tables(m.core, music_segment);
    auto w = [&](uint32_t off) { return m.core.read(16, music_segment, off); };
    EXPECT_EQ(w(0x4000 + 2 * 21), 0x9040u);  // U ticks like H
    EXPECT_EQ(w(0x404A), 0x9040u);           // volume-column h
    EXPECT_EQ(w(0x403C), 0x92C0u);
    EXPECT_EQ(w(0x403E), 0x92C0u);
    EXPECT_EQ(w(0x4000), 0x92C0u);
    EXPECT_EQ(w(0x4000 + 2 * 4), 0x9000u);   // D
    EXPECT_EQ(w(0x4000 + 2 * 25), 0x9100u);  // Y
    EXPECT_EQ(w(0x4040), 0x92D0u);
    EXPECT_EQ(w(0x4048), 0x9310u);
    EXPECT_EQ(w(0x4080), 0x92B0u);
    EXPECT_EQ(w(0x4082), 0x9110u);           // A
    EXPECT_EQ(w(0x40B4), 0x92A0u);           // Z
    // Indexes 27 to 31 lie past Z and still need a valid target.
    for (uint32_t off = 0x40B6; off <= 0x40BE; off += 2) EXPECT_EQ(w(off), 0x92B0u);
    // Pitch entries are 32-bit factors with 65536 as 1.0, reached at note 60 (0x4200 + 4 * 60).
    // Note 0 is five octaves lower: 65536 / 32 = 2048.
    EXPECT_EQ(m.core.read(32, music_segment, 0x42F0), 65536u);
    EXPECT_EQ(m.core.read(32, music_segment, 0x4200), 2048u);
    EXPECT_EQ(m.core.read(32, music_segment, 0x440C), 3958896u);
    EXPECT_EQ(m.core.read(8, music_segment, 0x4488), 255u);
    EXPECT_EQ(m.core.read(8, music_segment, 0x4480), 1u);
    EXPECT_EQ(m.core.read(8, music_segment, 0x4489), 0u);
    EXPECT_EQ(w(0x404C), 0u);
    // Sub-dispatch tables.
    EXPECT_EQ(w(0x4500), 0x92B0u);
    // Each sub-dispatch table has 16 words, one per nibble value, so 0x4506 is entry 3 of the
    // first and 0x4520 starts the second.
    EXPECT_EQ(w(0x4506), 0xB10Cu);
    EXPECT_EQ(w(0x451E), 0xB15Au);
    // Entries 3 to 6 of the second table share one handler.
    for (uint32_t off = 0x4526; off <= 0x452C; off += 2) EXPECT_EQ(w(off), 0xB12Eu);
    for (uint32_t off = 0x453A; off <= 0x453E; off += 2) EXPECT_EQ(w(off), 0x92B0u);
    // The third table's handlers are consecutive labels, ending with entry 15 at 0xB1EC.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(w(0x4540 + 2 * k), 0xB1CEu + 2 * k);
    // Waveform bytes named in the layout.
    auto b = [&](uint32_t off) { return m.core.read(8, music_segment, off); };
    // Waveforms are signed bytes, 256 per table. The sine peaks at step 64 with 64 and bottoms at
    // step 192 with -64, read here as 192. The ramp crosses zero around its middle, and the square
    // drops from 64 to 0 at step 128.
    EXPECT_EQ(b(0x540), 64u);
    EXPECT_EQ(b(0x5C0), 192u);
    EXPECT_EQ(b(0x67F), 0u);
    EXPECT_EQ(b(0x680), 0u);
    EXPECT_EQ(b(0x681), 255u);
    EXPECT_EQ(b(0x77F), 64u);
    EXPECT_EQ(b(0x780), 0u);
}

// Checks each entry against values from a data file, so a slip in the formula that fills the
// tables cannot also hide in the expectation.
TEST(FrameInstall, TablesMatchIndependentComputation) {
    const std::string json = read_text(data_dir() / "engine" / "frame_tables.json");
    // A tiny reader for {"key": [ints], ...}.
    auto list = [&](const std::string& key) {
        std::vector<long long> v;
        const auto at = json.find("\"" + key + "\"");
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // With the key missing, the search restarts at the opening brace, no number parses and the
        // list stays empty, which the size checks below catch.
        EXPECT_NE(at, std::string::npos) << key;
        std::istringstream in(json.substr(json.find('[', at) + 1));
        long long x;
        char sep;
        while (in >> x) {
            v.push_back(x);
            in >> sep;
            // Stopping at the bracket keeps the numbers of the next key out of this list.
            if (sep == ']') break;
        }
        return v;
    };
    Machine m;
    install_tick_tables(m.core, music_segment);
    const auto pitch = list("pitch");
    ASSERT_EQ(pitch.size(), 132u);
    for (uint32_t n = 0; n < 132; ++n)
        EXPECT_EQ(m.core.read(32, music_segment, 0x4200 + 4 * n), static_cast<uint32_t>(pitch[n])) << n;
    const std::pair<const char*, uint32_t> waves[] = {{"sine", 0x500}, {"ramp", 0x600}, {"square", 0x700}};
    for (const auto& [key, base] : waves) {
        const auto expected = list(key);
        // The size is confirmed first, as the loop indexes expected without a bounds check.
        ASSERT_EQ(expected.size(), 256u) << key;
        for (uint32_t n = 0; n < 256; ++n)
            EXPECT_EQ(static_cast<int8_t>(m.core.read(8, music_segment, base + n)), expected[n]) << key << " " << n;
    }
}

// Installs at 0x3000 rather than the usual segment, which would expose a hard-coded 0x2000 in
// either the tables or the bindings.
TEST(FrameInstall, BindsExactlyTheEngineOffsets) {
    Machine m;
    install_tick_tables(m.core, 0x3000);
    std::set<uint16_t> bound;
    for (const auto& [key, binding] : m.core.bindings()) {
        // A binding key holds the segment in its upper 16 bits and the offset in the lower.
        EXPECT_EQ(key >> 16, 0x3000u);
        EXPECT_EQ(binding.return_bytes, 0);
        bound.insert(static_cast<uint16_t>(key));
    }
    // The exact count catches extra bindings, which the membership checks that follow could not
    // reveal.
    EXPECT_EQ(bound.size(), 365u);
    for (const RoutineName& r : effect_labels) EXPECT_TRUE(bound.count(r.offset)) << r.name;
    for (const char* name : {"UpdateNoteData", "PreInitCommand", "UpdateGOTONote", "AllocateChannel", "Random",
                             "ApplyRandomValues", "I_TagSample", "I_TagInstrument", "InitPlayInstrument",
                             "SetFilterCutoff", "SetFilterResonance", "MIDISendFilter", "GetLoopInformation"})
        EXPECT_TRUE(bound.count(tick_symbol(name))) << name;
    EXPECT_TRUE(bound.count(0xA100));
    EXPECT_TRUE(bound.count(0xA110));
    EXPECT_FALSE(bound.count(0xB224));
    // Music_Stop is left for the host to bind, as EngineRig does.
    EXPECT_FALSE(bound.count(0x8100));
    // Tables went to the given segment; 0x2000 stays untouched.
    EXPECT_EQ(m.core.read(16, 0x3000, 0x4080), 0x92B0u);
    EXPECT_EQ(m.core.read(16, 0x2000, 0x4080), 0u);
    EXPECT_EQ(m.core.read(8, 0x2000, 0x540), 0u);

    install_voices(m.core, 0x3000);
    // The voices add the seven routines listed below: 365 + 7 = 372. A clash with an offset
    // already bound would make the total smaller.
    EXPECT_EQ(m.core.bindings().size(), 372u);
    for (uint16_t off : {0x6000, 0xC000, 0xC010, 0xC020, 0xC030, 0xC040, 0xC060})
        EXPECT_NE(m.core.binding(FarAddress(0x3000, off)), nullptr) << off;
    EXPECT_EQ(m.core.binding(FarAddress(0x3000, 0xC050)), nullptr);
}

TEST(FrameInstall, UnboundHooksAndEntryPoints) {
    Machine m;
    install_tick_tables(m.core, music_segment);
    // The error gives segment and offset in decimal: 8192 is 0x2000 and 33024 is 0x8100.
    EXPECT_EQ(message_of([&] { m.core.call_near(0x8100); }), "Unbound call: 8192:33024");
    EXPECT_EQ(message_of([&] { m.core.call_near(0xB224); }), "Unbound call: 8192:45604");
    // A call that fails for lack of a binding must leave no call level behind.
    EXPECT_EQ(m.core.depth(), 0u);
    // NoCommand returns at once through the machine.
    m.core.reset_budget(100);
    m.core.call_far(FarAddress(music_segment, 0x92C0));
    // The far call has to restore the stack pointer fully. Since it is never reset in this test, a
    // word left behind by the failed calls would show here too.
    EXPECT_EQ(m.core.sp, 0xFF00);
}

TEST(FrameEffects, ProgramEntryAndJumpTables) {
    Machine m;
    install_tick_tables(m.core, music_segment);
    EXPECT_EQ(message_of([&] { effect_program(m.core, 0x9999); }), "Unknown effect entry");
    // A gap in the numbering is refused just like an offset far from any label.
    EXPECT_EQ(message_of([&] { effect_program(m.core, 0xB224); }), "Unknown effect entry");
    // The sub-dispatch accepts only the labels its table is written with.
    m.core.reset_budget(1000);
    // Arguments are the table's base and the entry index: entry 3 of 0x4500 is the word at 0x4506.
    EXPECT_EQ(effect_table_target(m.core, 0x4500, 3), 0xB10C);
    EXPECT_EQ(effect_table_target(m.core, 0x4500, 0), 0x92B0);
    EXPECT_EQ(effect_table_target(m.core, 0x4520, 14), 0x92B0);
    EXPECT_EQ(effect_table_target(m.core, 0x4540, 15), 0xB1EC);
    // Tables live in machine memory and can be overwritten, so the target is checked when it is
    // read and not only at installation.
    m.core.write(16, music_segment, 0x4500 + 2 * 3, 0x1234);
    EXPECT_EQ(message_of([&] { effect_table_target(m.core, 0x4500, 3); }), "Invalid effect jump table entry");
    // A valid label of another table is still not an entry of this one.
    m.core.write(16, music_segment, 0x4520, 0xB1CE);
    EXPECT_EQ(message_of([&] { effect_table_target(m.core, 0x4520, 0); }), "Invalid effect jump table entry");
    // Program order and fall-through.
    EXPECT_EQ(effect_fallthrough(effect_offset("InitVolumeEffect")), 0xB000);
    // Fall-through follows program order and not offsets: the next offset in use after CommandY5's
    // 0xB222 is 0xB226, which belongs to Music_GetTempo.
    EXPECT_EQ(effect_fallthrough(effect_offset("CommandY5")), effect_offset("Music_InitTempo"));
    // Nothing follows the last label, so running off its end means returning.
    EXPECT_EQ(effect_fallthrough(effect_offset("MIDITranslateEnd")), effect_return);
    EXPECT_EQ(effect_label_name(0xB05C), "InitCommandD7");
}

// Continuations run the next label's code directly, not what the machine has bound there.
uint16_t first_of_chain(Core& core) {
    core.ax = static_cast<uint16_t>(core.ax + 1);
    return effect_fallthrough(effect_offset("CommandQHiqualSamples"));  // falls into ...Instruments
}
uint16_t returns_at_once(Core&) { return effect_return; }
uint16_t second_of_chain(Core& core) {
    core.ax = static_cast<uint16_t>(core.ax * 10);
    return effect_return;
}

// The two steps do not commute, so the result proves the order: (4 + 1) * 10 = 50, whereas the
// reverse would give 41. The labels are defined after installation and still take effect, so the
// bound routines look up the definition when called.
TEST(FrameEffects, ContinuationBypassesTheBindingMap) {
    Machine m;
    install_tick_tables(m.core, music_segment);
    const uint16_t a = effect_offset("CommandQHiqualSamples");
    const uint16_t b = effect_offset("CommandQHiqualInstruments");
    define_effect_label(a, &first_of_chain);
    define_effect_label(b, &second_of_chain);
    // Any continuation that went through the machine's bindings would hit this and throw.
    m.core.bind(FarAddress(music_segment, b), Routine([](Core&) { throw CoreError("rebound"); }), 0);
    m.core.ax = 4;
    m.core.reset_budget(100);
    m.core.call_near(a);
    EXPECT_EQ(m.core.ax, 50);
    // Calling b from outside does use the binding, which confirms that the rebinding was in force
    // during the chain.
    EXPECT_EQ(message_of([&] { m.core.call_near(b); }), "rebound");
    // Definitions are made without naming a machine and so outlast m; both labels are left as
    // plain returns instead of the chain's arithmetic.
    define_effect_label(a, &returns_at_once);
    define_effect_label(b, &returns_at_once);
}

}  // namespace
}  // namespace vl::test
