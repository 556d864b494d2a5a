#pragma once
// What every emulated routine of the editor module does to the machine:
// memory reads and writes that each cost one instruction, the data segment
// variables, far calls into the module and the host services, and the table
// that binds routine names to their bodies. Internal to the editor routines.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/core.hpp"
#include "core/module.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"

namespace vl::pe {

struct RoutineCore {
    Core& c;

    void step() { c.tick(); }
    uint32_t rd(uint32_t width, uint16_t segment, uint32_t offset) {
        c.tick();
        return c.read(width, segment, offset);
    }
    void wr(uint32_t width, uint16_t segment, uint32_t offset, uint32_t value) {
        c.tick();
        c.write(width, segment, offset, value);
    }
    // REP MOVS of `count` elements from from_segment:from to
    // to_segment:to, and REP STOS of the low `width` bits of `value`, upward,
    // through the machine's own string instruction (one instruction per
    // element); the caller's registers and flags are kept.
    void rep_movs(uint32_t width, uint16_t to_segment, uint16_t to, uint16_t from_segment, uint16_t from,
                  uint16_t count) {
        rep_string(true, width, to_segment, to, from_segment, from, 0, count);
    }
    void rep_stos(uint32_t width, uint16_t segment, uint16_t to, uint32_t value, uint16_t count) {
        rep_string(false, width, segment, to, c.ds, c.si, value, count);
    }
    // Variables of the module's data segment.
    uint16_t v16(uint16_t o) { return static_cast<uint16_t>(rd(16, seg::data, o)); }
    uint8_t v8(uint16_t o) { return static_cast<uint8_t>(rd(8, seg::data, o)); }
    void s16(uint16_t o, uint32_t v) { wr(16, seg::data, o, v & 0xFFFF); }
    void s8(uint16_t o, uint32_t v) { wr(8, seg::data, o, v & 0xFF); }
    // A far call to a routine of the module or a host service.
    void call(uint16_t offset) { c.call_far(FarAddress(seg::data, offset)); }
    // The result in AX: 1 when the routine took the key.
    void done(uint16_t ax = 1) { c.ax = ax; }
    // M_Object1List for dialog `number`: the answer in DX.
    unsigned dialog(unsigned number, uint16_t cx = 2) {
        static const uint16_t object_list = symbol("M_Object1List");
        c.tick();
        c.di = static_cast<uint16_t>(number);
        c.cx = cx;
        call(object_list);
        return c.dx;
    }
    // The cursor and the pattern length of the editor.
    uint16_t row() { return v16(ds::cursor_row); }
    uint16_t channel() { return v16(ds::cursor_channel); }
    uint16_t last() { return v16(ds::last_row); }
    void changed() { s16(ds::song_changed, 0x0101); }
    // SetInfoLine with DS:SI at `text`; DS and SI are kept.
    void info(uint16_t text) {
        static const uint16_t set_info_line = symbol("SetInfoLine");
        const uint16_t ds_ = c.ds, si = c.si;
        c.ds = seg::data;
        c.si = text;
        call(set_info_line);
        c.ds = ds_;
        c.si = si;
    }

private:
    void rep_string(bool movs, uint32_t width, uint16_t to_segment, uint16_t to, uint16_t from_segment,
                    uint16_t from, uint32_t value, uint16_t count) {
        const Cpu kept = c;
        c.es = to_segment;
        c.di = to;
        c.ds = from_segment;
        c.si = from;
        c.eax = value;
        c.cx = count;
        c.flags = static_cast<uint16_t>(c.flags & ~Cpu::DF);
        try {
            c.repeat_string(movs, width);
        } catch (...) {
            static_cast<Cpu&>(c) = kept;
            throw;
        }
        static_cast<Cpu&>(c) = kept;
    }
};

// A routine body by its name in the module.
template <class X>
struct NamedRoutine {
    const char* name;
    void (*body)(X&);
};

template <class X>
using RoutineTable = std::array<void (*)(X&), kRoutineCount>;

template <class X, std::size_t N>
RoutineTable<X> routine_table(const NamedRoutine<X> (&named)[N]) {
    RoutineTable<X> t{};
    for (const NamedRoutine<X>& r : named) t[symbol(r.name) - module::kEntryBase] = r.body;
    return t;
}

// Runs routine `entry` of `table` on `core`; false when the table has none.
template <class X>
bool run_routine(const RoutineTable<X>& table, Core& core, unsigned entry) {
    if (entry >= kRoutineCount) return false;
    const auto body = table[entry];
    if (!body) return false;
    X x{core};
    body(x);
    return true;
}

}  // namespace vl::pe
