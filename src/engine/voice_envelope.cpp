// Instrument voices: the per-tick pass of instrument mode with its three
// envelopes and the fade-out, the envelope stepper, the filter messages, the
// random generator and the per-note random variation.
#include <cstdlib>

#include "engine/audio.hpp"
#include "engine/record_scan.hpp"
#include "engine/voice.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio {

using namespace voice_detail;

namespace {

// Envelope state fields (16 bytes at voice +80, +96, +112).
namespace es {
// Moves instrument voices on by one tick and holds the helpers for filter messages and random
// variation. update_instruments visits the playing voices, steps the envelopes that run, applies
// the fade-out, and then turns the results into final volume and pan. It keeps the voice's flags
// in a local copy, which has to be written back before a called routine works on the voice.
// update_envelope takes its state, envelope and release flag in SI, DI and BP and reports the end
// of an envelope through carry. Filter changes pass as four single bytes through midi_send_filter.
constexpr uint16_t value = 0;     // D 16.16
constexpr uint16_t step = 4;      // D signed 16.16 per tick
constexpr uint16_t tick = 8;      // W
constexpr uint16_t node = 10;     // B node at the end of the segment
constexpr uint16_t end_tick = 12; // W
}  // namespace es

// Envelope fields (82 bytes in the instrument record).
namespace en {
// Bit 0 switches the envelope on, bit 1 the loop, bit 2 the sustain loop and bit 3 the carry. In
// the pitch envelope bit 7 makes it drive the filter instead.
constexpr uint16_t flags = 0;
constexpr uint16_t nodes = 1;
constexpr uint16_t loop_start = 2;
constexpr uint16_t loop_end = 3;
constexpr uint16_t sustain_start = 4;
constexpr uint16_t sustain_end = 5;
// Each node takes three bytes: the value, then its tick as a word.
constexpr uint16_t first_node = 6;
}  // namespace en

// Runs update_envelope through its binding and reports whether it ended.
bool step_envelope(Core& core, uint16_t state, uint16_t envelope, uint16_t released) {
    // SI, DI and BP are borrowed for the arguments and put back, so the caller's voice and record
    // registers survive.
    const uint16_t si = core.si, di = core.di, bp = core.bp;
    core.si = state;
    core.di = envelope;
    core.bp = released;
    near_call(core, ro::update_envelope);
    const bool ended = core.is_set(Cpu::CF);
    core.si = si;
    core.di = di;
    core.bp = bp;
    return ended;
}

}  // namespace

namespace voice_detail {

void instrument_volume_and_pan(Core& core, const Seg& ms, const Seg& song, uint16_t v, uint16_t& flags) {
    (void)core;
    if (flags & vr::recalc_volume) {
        // The request is swapped for a note that the volume changed, so the product is worked out
        // only when something asked for it.
        flags = static_cast<uint16_t>((flags & ~vr::recalc_volume) | vr::volume_changed);
        // The low byte names the solo sample and the high byte the solo instrument; 0xFF in either
        // one means no restriction from it.
        const uint16_t solo = ms.rw(mv::solo);
        const uint8_t solo_sample = solo & 0xFF, solo_instrument = solo >> 8;
        if ((solo_sample != 0xFF && solo_sample != ms.rb(v + vr::sample)) ||
            (solo_instrument != 0xFF && solo_instrument != ms.rb(v + vr::instrument))) {
            flags |= vr::muted;
        }
        // With tick and channel volume 64, fade 1024, voice and song volume 128 and envelope 64,
        // the product goes from 4096 to 32768 and stays there, so the final byte is 128. Each
        // stage is cut to 16 bits.
        uint32_t w = uint32_t{ms.rb(v + vr::tick_volume)} * ms.rb(v + vr::channel_volume);
        w = ((w * ms.rw(v + vr::fade)) >> 7) & 0xFFFF;
        w = ((w * ms.rb(v + vr::global_volume)) >> 7) & 0xFFFF;
        // The word at +1 of the 16.16 value is the envelope as 8.8.
        w = ((w * ms.rw(v + vx::volume_envelope + 1)) >> 14) & 0xFFFF;
        w = ((w * ms.rb(mv::global_volume)) >> 7) & 0xFFFF;
        ms.ww(v + vr::final_volume_word, w);
        ms.wb(v + vr::final_volume, w >> 8);
    }
    if (flags & vr::recalc_pan) {
        flags = static_cast<uint16_t>((flags & ~vr::recalc_pan) | vx::pan_changed);
        const uint8_t p = ms.rb(v + vr::pan);
        if (p == 100) {
            ms.wb(v + vr::shown_pan, 100);
            ms.wb(v + vr::final_pan, 100);
        } else {
            // The pan envelope swings the pan towards the nearer edge only as
            // far as that edge allows.
            const int d = 32 - std::abs(32 - s8(p));
            // For pan 48 the distance d is 16, so an envelope value of 32 adds 16 and reaches the
            // edge at 64, and -32 goes back to 32. At pan 0 or 64 d is 0 and the envelope has no
            // effect.
            const int q = s8(p + ((d * ms.rsb(v + vx::pan_envelope + 2)) >> 5));
            ms.wb(v + vr::shown_pan, q);
            // The offset from the centre is scaled by the separation: with 128 a pan of 64 stays
            // at 64, with 64 it becomes 48.
            int f = (s8(q - 32) * s8(song.rb(ss::pan_separation) >> 1)) >> 6;
            if (ms.rb(mv::reverse_stereo) != 0) f = -f;
            ms.wb(v + vr::final_pan, f + 32);
        }
    }
}

}  // namespace voice_detail

void update_instruments(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    ms.wb(mv::midi_voice_updated, 0);
    for (unsigned n = next_playing_voice(core, ms.segment(), 0, vr::count); n < vr::count;
         n = next_playing_voice(core, ms.segment(), n + 1, vr::count)) {
        const uint16_t v = vr::record(n);
        uint16_t flags = ms.rw(v + vr::flags);
        if ((flags & vr::playing) == 0) continue;
        core.si = v;
        const uint16_t rec = ms.rw(v + vr::instrument_record);
        core.di = rec;

        // A voice with instrument 255 gets no envelopes and no fade-out, only the volume, pan and
        // vibrato steps.
        if (ms.rb(v + vr::instrument) != 255) {
            const uint16_t released = flags & vr::released;

            // Pitch or filter envelope.
            if (flags & vx::pitch_env_runs) {
                if (step_envelope(core, v + vx::pitch_envelope, rec + ir::pitch_envelope, released))
                    flags &= static_cast<uint16_t>(~vx::pitch_env_runs);
            }
            // Read even when the envelope no longer runs, so the value it ended on keeps acting.
            const int value88 = s16(ms.rw(v + vx::pitch_envelope + 1));
            if ((song.rb(rec + ir::pitch_envelope) & 0x80) == 0) {
                // In 8.8 a value of 1 is 256, which gives a slide of 32.
                const int amount = value88 >> 3;
                if (amount != 0) {
                    // The slide writes the voice's flags itself; keep what it
                    // set (a stop on overflow) in the copy held here.
                    ms.ww(v + vr::flags, flags);
                    core.bx = static_cast<uint16_t>(amount);
                    core.di = ms.rw(v + vr::host_channel);
                    near_call(core, ro::pitch_slide_linear);
                    core.si = v;
                    core.di = rec;
                    flags = static_cast<uint16_t>(flags | (ms.rw(v + vr::flags) & vr::stop) | vr::rate_changed);
                }
            } else if (ms.rb(v + vr::sample) != kMidiVoiceSample) {
                // Envelope values -32, 0 and 32 give 0, 128 and 256; the last doesn't fit in a
                // byte and becomes 255.
                int factor = (value88 >> 6) + 128;
                if (factor == 256) factor = 255;
                ms.wb(v + vx::filter_factor, factor);
                flags |= vr::volume_changed;
            }

            // Pan envelope.
            if (flags & vx::pan_env_runs) {
                flags |= vr::recalc_pan;
                if (step_envelope(core, v + vx::pan_envelope, rec + ir::pan_envelope, released))
                    flags &= static_cast<uint16_t>(~vx::pan_env_runs);
            }

            // Volume envelope and fade-out.
            bool fade = false, end = false;
            if (flags & vx::volume_env_runs) {
                flags |= vr::recalc_volume;
                if (step_envelope(core, v + vx::volume_envelope, rec + ir::volume_envelope, released)) {
                    flags &= static_cast<uint16_t>(~vx::volume_env_runs);
                    // An envelope that ends on 0 ends the note. One that ends on any other value
                    // would sound on for good, so it starts the fade-out.
                    if (ms.rb(v + vx::volume_envelope + 2) == 0) {
                        end = true;
                    } else {
                        flags |= vr::fading;
                        fade = true;
                    }
                } else if (flags & vr::fading) {
                    fade = true;
                } else if (released && (song.rb(rec + ir::volume_envelope) & 2)) {
                    // With the loop bit set the envelope would go round without end after the
                    // release, so the fade-out starts alongside it.
                    flags |= vr::fading;
                    fade = true;
                }
            } else if (flags & vr::fading) {
                fade = true;
            } else if (flags & vr::released) {
                // With no volume envelope running, a release leads directly into the fade-out.
                flags |= vr::fading;
                fade = true;
            }
            if (fade) {
                // In full width: a fade-out larger than what is left ends the
                // note instead of wrapping to a large fade value.
                const int left = int{ms.rw(v + vr::fade)} - int{song.rw(rec + ir::fadeout)};
                // With a fade of 1024 and a fade-out of 256 the values are 768, 512 and 256, and
                // the fourth tick ends the note.
                if (left <= 0) {
                    ms.ww(v + vr::fade, 0);
                    end = true;
                } else {
                    ms.ww(v + vr::fade, left);
                    flags |= vr::recalc_volume;
                }
            }
            if (end) {
                const uint8_t owner = ms.rb(v + vr::channel_number);
                // A voice still in the foreground is detached from its channel before it stops, so
                // that the channel doesn't go on using a record that may get another note.
                if ((owner & 0x80) == 0) {
                    ms.wb(v + vr::channel_number, owner | 0x80);
                    ms.andb(ms.rw(v + vr::host_channel) + hc::flags, static_cast<uint8_t>(~hc::has_voice));
                }
                flags |= vr::stop | vr::recalc_volume;
            }
        }

        instrument_volume_and_pan(core, ms, song, v, flags);
        // Stored before the vibrato call and not written again this tick, so changes that routine
        // makes to the flags in memory are kept.
        ms.ww(v + vr::flags, flags);
        core.si = v;
        near_call(core, ro::update_vibrato);
        if (ms.rb(v + vr::sample) == kMidiVoiceSample) ms.wb(mv::midi_voice_updated, 1);
    }
    // The hook runs once after the pass, however many MIDI voices were updated.
    if (ms.rb(mv::midi_voice_updated) != 0) near_call(core, ro::midi_update_hook);
}

void update_envelope(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t s = core.si, e = core.di;

    const uint16_t tick = ms.rw(s + es::tick);
    // Within a segment a call just adds the step; nodes and loops matter only once the end tick is
    // reached.
    if (tick < ms.rw(s + es::end_tick)) {
        ms.ww(s + es::tick, tick + 1);
        ms.wd(s + es::value, ms.rd(s + es::value) + ms.rd(s + es::step));
        set_carry(core, false);
        return;
    }
    auto node_value = [&](unsigned k) { return song.rb(e + en::first_node + 3u * k); };
    auto node_tick = [&](unsigned k) { return song.rw(e + en::first_node + 3u * k + 1); };

    const unsigned n = ms.rb(s + es::node);
    // Loading the exact node value discards the rounding error the steps have built up. A negative
    // value byte keeps its sign for readers of the byte at +2 or the word at +1; the top byte
    // stays 0.
    ms.wd(s + es::value, uint32_t{node_value(n)} << 16);

    const uint8_t flags = song.rb(e + en::flags);
    bool loop = false;
    uint8_t loop_start = 0, loop_end = 0;
    if (flags & 6) {
        loop = true;
        loop_start = song.rb(e + en::loop_start);
        loop_end = song.rb(e + en::loop_end);
        if (flags & 4) {
            // Until the release the sustain loop takes the place of the normal loop. Afterwards
            // the normal loop applies if it is on, and otherwise the envelope runs through to its
            // end.
            if (core.bp == 0) {
                loop_start = song.rb(e + en::sustain_start);
                loop_end = song.rb(e + en::sustain_end);
            } else if ((flags & 2) == 0) {
                loop = false;
            }
        }
    }
    if (loop && n + 1 > loop_end) {
        ms.wb(s + es::node, loop_start);
        const uint16_t t = node_tick(loop_start);
        // With both ticks equal, the next call loads the loop's first node at once. If loop start
        // and end are the same node, it is reloaded on every tick, which holds the value.
        ms.ww(s + es::tick, t);
        ms.ww(s + es::end_tick, t);
        set_carry(core, false);
        return;
    }
    // The last node was loaded above, so the envelope ends with exactly that value in its state.
    if (n + 1 >= song.rb(e + en::nodes)) {
        set_carry(core, true);
        return;
    }
    const uint16_t t0 = node_tick(n), t1 = node_tick(n + 1);
    ms.wb(s + es::node, n + 1);
    ms.ww(s + es::end_tick, t1);
    // This call has already used the tick of node n. From tick 0 to 4 the next three calls add a
    // step and the fourth loads the next node.
    ms.ww(s + es::tick, t0 + 1);
    uint16_t length = static_cast<uint16_t>(t1 - t0);
    // Two nodes on the same tick would otherwise divide by zero.
    if (length == 0) length = 1;
    const int d = s8(node_value(n + 1) - node_value(n));
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(d));
    // Builds the 16.16 quotient from whole part and remainder: 64 over 10 ticks gives 6 and 4 *
    // 65536 / 10 = 26214, about 6.4 a tick. The sign is applied afterwards, so both directions
    // round towards zero.
    uint32_t step = ((magnitude / length) << 16) | (((magnitude % length) << 16) / length);
    if (d < 0) step = 0u - step;
    ms.wd(s + es::step, step);
    set_carry(core, false);
}

namespace {

// Sends 0xF0, 0xF0, the kind and the value from BL, one byte per call in AL. SI must hold a voice
// whose host channel is set, since DI points to that channel during the calls.
void send_filter(Core& core, uint8_t kind) {
    const Seg ms(core, core.ds);
    const uint16_t di = core.di, bx = core.bx;
    core.di = ms.rw(core.si + vr::host_channel);
    for (const uint8_t byte : {uint8_t{0xF0}, uint8_t{0xF0}, kind, static_cast<uint8_t>(bx)}) {
        core.al = byte;
        near_call(core, kMidiSendFilter);
    }
    core.bx = bx;
    core.di = di;
}

}  // namespace

void set_filter_cutoff(Core& core) { send_filter(core, 0x00); }
void set_filter_resonance(Core& core) { send_filter(core, 0x01); }

void midi_send_filter(Core& core) {
    const Seg ms(core, core.cs);
    // With output bit 0 off the byte is dropped before the stored status changes, so the status
    // reflects only bytes that were passed on.
    if ((ms.rw(mv::output_flags) & 1) == 0) return;
    const uint8_t byte = core.al;
    // Data bytes and bytes from 0xF0 up go through without touching the stored status, so filter
    // messages leave it as it was.
    if (byte >= 0x80 && byte <= 0xEF) {
        // Running status: a repeated channel status byte is not sent again.
        if (byte == ms.rb(mv::midi_status)) return;
        ms.wb(mv::midi_status, byte);
    }
    core.tick();
    core.call_far(core.pointer(core.cs, mv::midi_byte_hook));
}

// Updates both seeds and returns the new first seed in AX; apply_random_values uses only its low
// byte, as a signed number.
void random(Core& core) {
    const Seg ms(core, core.ds);
    const uint16_t s1 = ms.rw(mv::random_seed1), s2 = ms.rw(mv::random_seed2);
    core.tick();
    uint16_t a = static_cast<uint16_t>(s1 + s2);
    const unsigned r = s2 & 31;
    // A 16-bit rotation repeats after 16 places, so counts from 16 to 31 are reduced by 16.
    a = static_cast<uint16_t>(std::rotl(a, static_cast<int>(r >= 16 ? r - 16 : r)));
    a ^= s2;
    const uint16_t b = static_cast<uint16_t>(s2 + static_cast<uint16_t>((s2 << 8) | (s2 >> 8)));
    const uint16_t d = static_cast<uint16_t>(s2 + b);
    const uint16_t n1 = static_cast<uint16_t>(a - d - (b & 1));
    ms.ww(mv::random_seed1, n1);
    ms.ww(mv::random_seed2, d);
    core.ax = n1;
}

void apply_random_values(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t di = core.di;
    const uint16_t v = ms.rw(di + hc::voice);
    const uint16_t rec = ms.rw(v + vr::instrument_record);
    core.si = v;
    core.bx = rec;
    // init_play_instrument set this bit for the new note; clearing it keeps the variation from
    // being applied twice.
    ms.andb(di + hc::flags, static_cast<uint8_t>(~hc::random_pending));

    // Both random calls are made even when a swing is 0, so each run of this routine advances the
    // seeds by the same two steps.
    near_call(core, kRandom);
    int r = s8(core.al);
    const int volume_swing = song.rsb(rec + ir::random_volume);
    if (volume_swing != 0) {
        int g = ms.rb(v + vr::global_volume);
        // With a swing of 100, a random value of 127 gives 199 and doubles the volume, while -128
        // gives -199 and brings it to 0. The result is limited to 0 to 128.
        const int x = ((r * volume_swing) >> 6) + 1;
        g = g + (g * x) / 199;
        ms.wb(v + vr::global_volume, g < 0 ? 0 : g > 128 ? 128 : g);
    }
    near_call(core, kRandom);
    r = s8(core.al);
    const int pan_swing = song.rsb(rec + ir::random_pan);
    const uint8_t pan = ms.rb(v + vr::pan);
    // Pan 100 isn't a position between left and right, so it is not varied.
    if (pan_swing != 0 && pan != 100) {
        // A swing of 32 moves the pan by -32 to 31 before the limits apply.
        int p = pan + ((r * pan_swing) >> 7);
        p = p < 0 ? 0 : p > 64 ? 64 : p;
        ms.wb(v + vr::pan, p);
        // The base pan follows, so both fields agree on the varied position.
        ms.wb(v + vx::base_pan, p);
    }
    core.si = v;
    core.bx = rec;
    core.di = di;
}

}  // namespace vl::audio
