// Pitch slide arithmetic: the x87 routine that moves a frequency by slide
// units in single precision, and the engine routines built on it.
#include <cstring>

#include "engine/audio.hpp"

namespace {

// Constants as the single-precision values the calculation uses.
float float_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const float k_per_unit = float_bits(0x3AAAAAABu);  // nearest float to 1/768
const float k_period = float_bits(0x4B5A7790u);    // 14317456 = 1712 * 8363

// All exceptions masked, 24-bit precision, round to nearest even.
const uint16_t k_control = 0x007F;

}  // namespace

extern "C" void vl_pitch_x87(VlPitchRecord* record) {
    // fnsave stores (and then resets) the whole x87 state; frstor brings the
    // caller's state back, control word included.
    alignas(16) unsigned char saved[108];
    int16_t amount = record->amount;
    int32_t frequency = record->frequency;
    int32_t result = 0;
    if (record->linear != 0) {
        // x = v * k; n = round(x); f = x - n; u = 1 + (2^f - 1); s = u * 2^n; result = round(s * F)
        __asm__ volatile(
            "fnsave %[saved]\n\t"
            "fldcw %[cw]\n\t"
            "filds %[v]\n\t"
            "fmuls %[k]\n\t"
            "fld %%st(0)\n\t"
            "frndint\n\t"
            "fxch %%st(1)\n\t"
            "fsub %%st(1), %%st\n\t"
            "f2xm1\n\t"
            "fld1\n\t"
            "faddp\n\t"
            "fscale\n\t"
            "fstp %%st(1)\n\t"
            "fimull %[f]\n\t"
            "fistpl %[r]\n\t"
            "frstor %[saved]\n\t"
            : [saved] "+m"(saved), [r] "=m"(result)
            : [cw] "m"(k_control), [v] "m"(amount), [k] "m"(k_per_unit), [f] "m"(frequency)
            : "memory");
    } else {
        // a = v * F; d = C - a; m = F * C; result = round(m / d)
        float d = 0;
        __asm__ volatile(
            "fnsave %[saved]\n\t"
            "fldcw %[cw]\n\t"
            "filds %[v]\n\t"
            "fimull %[f]\n\t"
            "fsubrs %[c]\n\t"
            "fstps %[d]\n\t"
            "fildl %[f]\n\t"
            "fmuls %[c]\n\t"
            "fdivs %[d]\n\t"
            "fistpl %[r]\n\t"
            "frstor %[saved]\n\t"
            : [saved] "+m"(saved), [r] "=m"(result), [d] "+m"(d)
            : [cw] "m"(k_control), [v] "m"(amount), [c] "m"(k_period), [f] "m"(frequency)
            : "memory");
    }
    record->result = result;
}

namespace vl::audio {

void pitch_impl(Core& core, bool linear) {
    core.tick();
    core.write(16, core.ds, mv::last_slide, core.bx);
    VlPitchRecord record{};
    record.amount = static_cast<int16_t>(core.bx);
    core.tick();
    record.frequency = static_cast<int32_t>(core.read(32, core.ds, core.si + vr::rate));
    core.tick();
    record.linear = linear ? 1 : static_cast<int32_t>(core.read(8, core.es, ss::flags) & ss::linear_slides);
    core.tick();
    vl_pitch_x87(&record);
    const uint32_t result = static_cast<uint32_t>(record.result);
    core.tick();
    core.write(32, core.ds, core.si + vr::rate, result);
    core.tick();
    core.write(8, core.ds, core.si + vr::flags, core.read(8, core.ds, core.si + vr::flags) | vr::rate_changed);
    core.tick();
    if (result >= 0x7FFFFFFFu) {
        // Out of range: the voice stops and the channel lets it go.
        core.tick();
        core.write(16, core.ds, core.si + vr::flags, core.read(16, core.ds, core.si + vr::flags) | vr::stop);
        core.tick();
        core.write(8, core.ds, core.di + hc::flags, core.read(8, core.ds, core.di + hc::flags) & ~hc::has_voice & 0xFF);
    }
}

void pitch_up(Core& core) { pitch_impl(core, false); }

void pitch_down(Core& core) {
    core.tick();
    core.bx = static_cast<uint16_t>(0u - core.bx);
    pitch_impl(core, false);
}

void pitch_slide_linear(Core& core) { pitch_impl(core, true); }

}  // namespace vl::audio
