// Sample voices: the per-tick pass of sample mode, the auto-vibrato shared
// with instrument mode, the choice of a voice's active loop and the unused
// one-sample mixing step.
#include <algorithm>

#include "engine/audio.hpp"
#include "engine/record_scan.hpp"
#include "engine/voice.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio {

using namespace voice_detail;

namespace voice_detail {

// Turns the recalculation marks into final volume and pan and leaves a changed mark for each. The
// flags are altered in the caller's variable, so the caller has to store them.
void sample_volume_and_pan(Core& core, const Seg& ms, const Seg& song, uint16_t v, uint16_t& flags) {
    (void)core;
    if (flags & vr::recalc_volume) {
        flags = static_cast<uint16_t>((flags & ~vr::recalc_volume) | vr::volume_changed);
        // A low byte of 0xFF means no solo. Otherwise voices playing another sample are muted; the
        // flag is only set here, not cleared.
        const uint8_t solo_sample = ms.rw(mv::solo) & 0xFF;
        if (solo_sample != 0xFF && solo_sample != ms.rb(v + vr::sample)) flags |= vr::muted;
        // Four volumes are multiplied in 16-bit steps. With 64, 64, 128 and 128 the product is
        // 524288, which the first shift makes 32768; the second step keeps that, and its high byte
        // gives a final volume of 128.
        uint32_t w = uint32_t{ms.rb(v + vr::tick_volume)} * ms.rb(v + vr::channel_volume);
        w = ((w * ms.rb(v + vr::global_volume)) >> 4) & 0xFFFF;
        w = ((w * ms.rb(mv::global_volume)) >> 7) & 0xFFFF;
        ms.ww(v + vr::final_volume_word, w);
        ms.wb(v + vr::final_volume, w >> 8);
    }
    if (flags & vr::recalc_pan) {
        flags = static_cast<uint16_t>((flags & ~vr::recalc_pan) | vx::pan_changed);
        int p = ms.rb(v + vr::pan);
        ms.wb(v + vr::shown_pan, p);
        // Pan 100 is not a position and passes through unscaled. Other values are scaled by their
        // distance from the centre, 32: pan 48 with separation 64 gives 16 * 32 >> 6 = 8, so 40,
        // or 24 with stereo reversed.
        if (p != 100) {
            int f = (s8(p - 32) * s8(song.rb(ss::pan_separation) >> 1)) >> 6;
            if (ms.rb(mv::reverse_stereo) != 0) f = -f;
            p = f + 32;
        }
        ms.wb(v + vr::final_pan, p);
    }
}

}  // namespace voice_detail

void update_samples(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const unsigned voices = std::min<unsigned>(ms.rw(mv::voice_count), vr::count);
    for (unsigned n = next_playing_voice(core, ms.segment(), 0, voices); n < voices;
         n = next_playing_voice(core, ms.segment(), n + 1, voices)) {
        const uint16_t v = vr::record(n);
        uint16_t flags = ms.rw(v + vr::flags);
        if ((flags & vr::playing) == 0) continue;
        sample_volume_and_pan(core, ms, song, v, flags);
        // Stored before the vibrato call, so that a flag changed in the record during that call is
        // not overwritten by this older copy.
        ms.ww(v + vr::flags, flags);
        core.si = v;
        near_call(core, ro::update_vibrato);
    }
}

// Moves the pitch of the voice in si by one tick of its sample's vibrato: the ramp gives the
// present depth, the waveform gives a signed value, and their product becomes a pitch slide.
void update_vibrato(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t v = core.si;
    const uint16_t h = ms.rw(v + vr::sample_header);
    const uint8_t depth = song.rb(h + sh::vibrato_depth);
    if (depth == 0) return;

    // The depth ramps up from 0 at rate/256 per tick.
    uint16_t ramp = ms.rw(v + vx::auto_vibrato_ramp);
    // The ramp is a fixed-point number with the depth in its high byte. At rate 100 it goes 100,
    // 200, 300, so the depth first reaches 1 on the third tick. The high byte stops at the
    // sample's depth.
    const unsigned low = (ramp & 0xFF) + song.rb(h + sh::vibrato_rate);
    unsigned high = (ramp >> 8) + (low >> 8);
    if ((high & 0xFF) > depth) high = depth;
    ramp = static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
    ms.ww(v + vx::auto_vibrato_ramp, ramp);

    const uint8_t speed = song.rb(h + sh::vibrato_speed);
    // The ramp has already moved on by now, even though speed 0 gives no pitch change.
    if (speed == 0) return;

    uint8_t waveform = song.rb(h + sh::vibrato_waveform);
    int r;
    if (waveform == 3) {
        near_call(core, kRandom);
        // Gives -64 to 63 and leaves the waveform position where it is.
        r = (core.al & 127) - 64;
    } else {
        // Only 0 to 3 name a waveform; anything else would read past the
        // three tables, so it plays the sine.
        if (waveform > 3) waveform = 0;
        // The position wraps at 256, which is the length of one table, so the index stays inside
        // the chosen waveform.
        const uint8_t position = static_cast<uint8_t>(ms.rb(v + vx::auto_vibrato_position) + speed);
        ms.wb(v + vx::auto_vibrato_position, position);
        r = ms.rsb(mt::sine + 256u * waveform + position);
    }
    const uint8_t current = static_cast<uint8_t>(ramp >> 8);
    // The slide is the signed high byte of this product. Value 64 at depth 32 gives 8192 and a
    // slide of 32; -64 gives -32. The shift rounds down, so a product of -4 still slides by -1
    // while +4 slides by 0.
    const int16_t x = static_cast<int16_t>(static_cast<uint16_t>(r * s8(current) * 4));
    if (x != 0) {
        const uint16_t di = core.di;
        core.bx = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(static_cast<uint16_t>(x) >> 8)));
        // The slide routine wants the voice's host channel in di, so the caller's di is put back
        // after the call.
        core.di = ms.rw(v + vr::host_channel);
        core.si = v;
        near_call(core, ro::pitch_slide_linear);
        core.di = di;
    }
    core.si = v;
}

// Chooses between sustain loop, normal loop and no loop for the voice in si, and leaves the sample
// header in bx on both ways out. In the sample flags 0x10 is the normal loop and 0x20 the sustain
// loop, with 0x40 and 0x80 as their ping-pong bits.
void get_loop_information(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t v = core.si;
    const uint16_t h = ms.rw(v + vr::sample_header);
    const uint8_t f = song.rb(h + sh::flags);
    uint32_t start = 0, end = 0;
    uint8_t kind = 0;
    bool looped = false;
    if (f & 0x30) {
        looped = true;
        start = song.rd(h + sh::loop_start);
        end = song.rd(h + sh::loop_end);
        bool pingpong = (f & 0x40) != 0;
        if (f & 0x20) {
            if ((ms.rw(v + vr::flags) & vr::released) == 0) {
                // Until the note is released the sustain loop plays.
                start = song.rd(h + sh::sustain_start);
                end = song.rd(h + sh::sustain_end);
                pingpong = (f & 0x80) != 0;
            } else if ((f & 0x10) == 0) {
                // Once released, a sample with only a sustain loop plays on to its end. If it also
                // has a normal loop, the values read above stay in force.
                looped = false;
            }
        }
        kind = pingpong ? 24 : 8;
    }
    // Without a loop the range is the whole sample.
    if (!looped) {
        start = 0;
        end = song.rd(h + sh::length);
        kind = 0;
    }
    core.bx = h;
    // An unchanged loop must not raise loop_changed, so calling this again for the same state has
    // no effect on the voice.
    if (ms.rb(v + vr::loop_kind) == kind && ms.rd(v + vr::loop_start) == start && ms.rd(v + vr::loop_end) == end)
        return;
    ms.wb(v + vr::loop_kind, kind);
    ms.wd(v + vr::loop_start, start);
    ms.wd(v + vr::loop_end, end);
    ms.orw(v + vr::flags, vr::loop_changed);
}

uint16_t mix_step(Core& core, uint16_t segment, bool sixteen_bit, MixMode mode, MixStep& step, int32_t& left,
                  int32_t& right) {
    int32_t value;
    if (sixteen_bit) {
        value = static_cast<int16_t>(core.read(16, segment, uint32_t{step.position} * 2));
    } else {
        value = static_cast<int8_t>(core.read(8, segment, step.position)) * 256;
    }
    auto sub = [](int32_t& acc, int32_t a, int32_t b) {
        acc = static_cast<int32_t>(static_cast<uint32_t>(acc) - static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    sub(left, value, step.left_volume);
    switch (mode) {
    case MixMode::both_subtract: sub(right, value, step.left_volume); break;
    case MixMode::both_add_right:
        right = static_cast<int32_t>(static_cast<uint32_t>(right) +
                                     static_cast<uint32_t>(value) * static_cast<uint32_t>(step.left_volume));
        break;
    case MixMode::separate: sub(right, value, step.right_volume); break;
    case MixMode::left_only:
    default: break;
    }
    const uint32_t fraction = uint32_t{step.fraction} + step.fraction_step;
    step.fraction = static_cast<uint16_t>(fraction);
    step.position = static_cast<uint16_t>(step.position + step.step + (fraction >> 16));
    return step.position;
}

}  // namespace vl::audio
