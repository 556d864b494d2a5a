// One engine tick and the sequencer that decides when a row starts, which
// row and order come next and when the song ends.
#include <string>

#include "engine/audio.hpp"
#include "engine/record_scan.hpp"

namespace vl::audio {

namespace {

constexpr uint16_t music_stop = tick_offset("Music_Stop");
constexpr uint16_t update_note_data_offset = tick_offset("UpdateNoteData");

// Memory of the music segment through CS, one instruction each.
struct Music {
    Core& c;
    uint32_t b(uint32_t off) { c.tick(); return c.read(8, c.cs, off); }
    uint32_t w(uint32_t off) { c.tick(); return c.read(16, c.cs, off); }
    uint32_t d(uint32_t off) { c.tick(); return c.read(32, c.cs, off); }
    void b(uint32_t off, uint32_t v) { c.tick(); c.write(8, c.cs, off, v); }
    void w(uint32_t off, uint32_t v) { c.tick(); c.write(16, c.cs, off, v); }
    void d(uint32_t off, uint32_t v) { c.tick(); c.write(32, c.cs, off, v); }
};

// Near call with CX kept on the emulated stack, as the loops keep their counter.
void call_keeping_cx(Core& core, uint16_t target) {
    core.tick();
    core.push(core.cx);
    core.call_near(target);
    core.tick();
    core.cx = core.pop();
}

// The per-tick work of one channel: its volume-column effect, then its command.
void channel_tick(Core& core, Music& m, unsigned channel) {
    const uint16_t di = hc::record(channel);
    core.di = di;
    uint32_t flags = m.w(di + hc::flags);
    if ((flags & (hc::has_voice | hc::volume_tick)) == (hc::has_voice | hc::volume_tick)) {
        core.bx = static_cast<uint16_t>(m.w(di + hc::volume_group) & 7);
        call_keeping_cx(core, static_cast<uint16_t>(m.w(mt::volume_commands + 2u * core.bx)));
        core.di = di;
        flags = (flags & 0xFF00) | m.b(di + hc::flags);
    }
    if ((flags & hc::tick_always) ||
        (flags & (hc::tick_with_voice | hc::has_voice)) == (hc::tick_with_voice | hc::has_voice)) {
        core.bx = static_cast<uint16_t>(m.w(di + hc::command) & 31);
        call_keeping_cx(core, static_cast<uint16_t>(m.w(mt::tick_commands + 2u * core.bx)));
    }
}

// Whether channel_tick calls anything for a channel with these flags.
constexpr bool channel_ticks(uint32_t flags) {
    return (flags & hc::tick_always) != 0 ||
           ((flags & hc::has_voice) != 0 && (flags & (hc::volume_tick | hc::tick_with_voice)) != 0);
}

// The first channel from `c` whose flags make channel_tick call a routine, or
// hc::count; the channels passed are charged their flag read (see
// record_scan.hpp).
unsigned next_ticking_channel(Core& core, unsigned c) {
    const uint8_t* p = core.plain_bytes(core.cs, hc::base, hc::count * hc::size);
    if (!p) return c;
    static_assert(hc::flags == 0 && hc::tick_always == 2 && hc::has_voice == 4,
                  "a channel with neither bit in its first byte does not tick");
    unsigned k = c;
    while (k < hc::count) {
        const uint8_t* q = p + std::size_t{k} * hc::size;
        if (k + 8 <= hc::count && (first_bytes_of_eight(q, hc::size) & (hc::tick_always | hc::has_voice)) == 0) {
            k += 8;
            continue;
        }
        // Somewhere in these eight a channel may tick: one by one.
        for (const unsigned stop = std::min(k + 8, hc::count); k < stop; ++k, q += hc::size)
            if (channel_ticks(uint32_t{q[0]} | uint32_t{q[1]} << 8)) return spend_passed_records(core, c, k);
    }
    return spend_passed_records(core, c, k);
}

void per_tick_pass(Core& core, Music& m) {
    unsigned c = 0;
    while (c < hc::count) {
        const unsigned next = next_ticking_channel(core, c);
        if (next != c) {
            // What the last passed channel's pass leaves in CX and DI.
            core.cx = static_cast<uint16_t>(hc::count - (next - 1));
            core.di = hc::record(next - 1);
            c = next;
            if (c == hc::count) break;
        }
        core.cx = static_cast<uint16_t>(hc::count - c);
        channel_tick(core, m, c);
        ++c;
    }
}

// A row delay repeats the row-start routines of the commands, never the notes.
void row_repeat_pass(Core& core, Music& m) {
    for (unsigned c = 0; c < hc::count; ++c) {
        const uint16_t di = hc::record(c);
        core.cx = static_cast<uint16_t>(hc::count - c);
        if (!(m.w(di + hc::flags) & hc::row_started)) continue;
        const uint32_t mask = m.b(di + hc::mask);
        if (!(mask & 0x88)) continue;
        m.b(di + hc::mask, mask & 0x88);
        const uint32_t command = m.w(di + hc::command) & 31;
        core.bx = static_cast<uint16_t>(2 * command);
        core.di = di;
        call_keeping_cx(core, static_cast<uint16_t>(m.w(mt::row_commands + 2 * command)));
        m.b(di + hc::mask, mask);
    }
}

// Play mode 0: only channels with a running preview countdown tick.
void preview_pass(Core& core, Music& m) {
    for (unsigned c = 0; c < hc::count; ++c) {
        const uint16_t di = hc::record(c);
        core.cx = static_cast<uint16_t>(hc::count - c);
        uint32_t left = m.b(di + hc::preview_countdown);
        if (left == 0) continue;
        left -= 1;
        m.b(di + hc::preview_countdown, left);
        if (left == 0) m.w(di + hc::flags, m.w(di + hc::flags) & 0xFCFC);
        channel_tick(core, m, c);
    }
}

void stop_song(Core& core) {
    core.call_far(FarAddress(core.cs, music_stop));
}

// Finds the order after the last one taken, skipping 254 entries and wrapping
// once past an end marker. Returns false when the song stopped.
bool next_order(Core& core, Music& m) {
    uint32_t n = (m.w(mv::order_position) + 1) & 0xFFFF;
    bool wrapped = false;
    for (;;) {
        while (n < 256) {
            core.tick();
            const uint32_t p = core.read(8, core.es, 256 + n);
            if (p < 200) {
                m.w(mv::order_position, n);
                m.w(mv::order, n);
                m.b(mv::pattern, p);
                return true;
            }
            n += 1;
            if (p == 254) continue;
            m.b(mv::song_looped, 1);
            if (m.w(mv::stop_at_end) != 0) {
                stop_song(core);
                return false;
            }
            break;
        }
        if (wrapped) {
            stop_song(core);
            return false;
        }
        wrapped = true;
        n = 0;
    }
}

}  // namespace

void update_data(Core& core) {
    Music m{core};
    const uint32_t mode = m.w(mv::play_mode);
    if (mode == 0) {
        preview_pass(core, m);
        return;
    }
    m.w(mv::tick_counter, m.w(mv::tick_counter) - 1);
    const uint32_t left = (m.w(mv::ticks_left) - 1) & 0xFFFF;
    m.w(mv::ticks_left, left);
    if (left != 0) {
        per_tick_pass(core, m);
        return;
    }
    const uint32_t speed = m.w(mv::speed);
    m.w(mv::ticks_left, speed);
    m.w(mv::tick_counter, speed);
    const uint32_t repeat = (m.b(mv::row_repeat) - 1) & 0xFF;
    m.b(mv::row_repeat, repeat);
    if (repeat != 0) {
        row_repeat_pass(core, m);
        return;
    }
    m.w(mv::row_repeat, 1);
    uint32_t next = (m.w(mv::previous_row) + 1) & 0xFFFF;
    if (next >= m.w(mv::rows)) {
        if (mode == 1) {
            if (m.w(mv::stop_at_end) != 0) {
                stop_song(core);
                return;
            }
        } else if (!(m.b(mv::order_lock) & 1)) {
            if (!next_order(core, m)) return;
        }
        next = m.w(mv::break_row);
        m.w(mv::break_row, 0);
    }
    m.w(mv::previous_row, next);
    m.w(mv::row, next);
    core.call_near(update_note_data_offset);
}

void update_music(Core& core) {
    core.tick();
    core.ds = core.cs;
    Music m{core};
    core.cx = 256;
    core.si = vr::base;
    core.di = static_cast<uint16_t>(m.w(vr::base + vr::host_channel));
    core.bx = 64;
    core.call_near(effect_offset("MIDITranslate"));
    core.tick();
    core.es = static_cast<uint16_t>(m.w(mv::song_segment));
    for (unsigned v = next_playing_voice(core, core.cs, 0, vr::count); v < vr::count;
         v = next_playing_voice(core, core.cs, v + 1, vr::count)) {
        const uint16_t si = vr::record(v);
        core.si = si;
        const uint32_t flags = m.w(si + vr::flags);
        if (!(flags & vr::playing)) continue;
        const uint32_t volume = m.b(si + vr::note_volume);
        if (volume != m.b(si + vr::tick_volume)) {
            m.b(si + vr::tick_volume, volume);
            m.b(si + vr::flags, m.b(si + vr::flags) | vr::recalc_volume);
        }
        const uint32_t rate = m.d(si + vr::base_rate);
        if (rate != m.d(si + vr::rate)) {
            m.d(si + vr::rate, rate);
            m.b(si + vr::flags, m.b(si + vr::flags) | vr::rate_changed);
        }
    }
    // Every record's pass sets SI; the last one's stays.
    core.si = vr::record(vr::count - 1);
    core.call_near(ro::update_data);
    core.tick();
    const bool instrument_mode = (core.read(8, core.es, ss::flags) & ss::instrument_mode) != 0;
    core.call_near(instrument_mode ? ro::update_instruments : ro::update_samples);
    core.cx = static_cast<uint16_t>(m.w(mv::voice_count));
    core.si = vr::base;
    core.ax = static_cast<uint16_t>(m.w(mv::play_mode));
}

}  // namespace vl::audio
