#include "player/mixer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Cubic and Sinc8 four frames at a time where the processor has AVX2, eight
// where it has AVX-512. The Windows compiler does not align the stack for
// spilled 256- and 512-bit values; the player library is built there with
// every aligned vector move encoded as an unaligned one (CMakeLists.txt).
#if defined(__x86_64__) && defined(__GNUC__)
#define VL_RESAMPLE_AVX2 1
// GCC 12's AVX-512 intrinsics warn of their own undefined operands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/error.hpp"
#include "song/pcm_runs.hpp"

namespace vl::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kVoiceBase = 0x5000;

int16_t store_int16(float v) {
    // FIST with round-to-nearest-even; out of range stores the integer indefinite.
    const double r = std::nearbyint(static_cast<double>(v));
    if (!(r >= -32768.0 && r <= 32767.0)) return static_cast<int16_t>(-32768);
    return static_cast<int16_t>(r);
}

void divide32(Core& c, uint32_t divisor) {
    const uint64_t dividend = (uint64_t{c.edx} << 32) | c.eax;
    if (divisor == 0 || dividend / divisor > 0xFFFFFFFFull) throw CoreError("Mixer divide overflow");
    c.eax = static_cast<uint32_t>(dividend / divisor);
    c.edx = static_cast<uint32_t>(dividend % divisor);
}

bool less(const Cpu& c) { return ((c.flags & Cpu::SF) != 0) != ((c.flags & Cpu::OF) != 0); }

// EAX = integer advance (bits 16..47 of step x frames), BX = fractional advance.
void advance_product(Core& c) {
    c.tick();  // mov eax, [si+2]
    c.eax = c.read(32, c.ds, c.si + 2u);
    c.tick();  // mul dword cs:[344]
    c.multiply32(c.read(32, c.cs, 344));
    c.tick();  // mov bx, ax
    c.bx = c.ax;
    c.tick();  // shrd eax, edx, 16
    c.eax = c.shift_right_double32(c.eax, c.edx, 16);
}

// ECX = position + integer advance + carry of the fraction.
void advance_forward(Core& c) {
    c.tick();  // add [si+72], bx
    c.write(16, c.ds, c.si + 72u, c.alu(Alu::add, c.read(16, c.ds, c.si + 72u), c.bx, 16));
    c.tick();  // mov ecx, [si+76]
    c.ecx = c.read(32, c.ds, c.si + 76u);
    c.tick();  // adc ecx, eax
    c.ecx = c.add_carry(c.ecx, c.eax, 32);
}

void store_position(Core& c, uint32_t value) {
    c.tick();  // mov [si+76], reg
    c.write(32, c.ds, c.si + 76u, value);
    c.tick();  // ret
}

// EBP = L, EDX = (dividend) mod (2L - 1), from EAX = dividend. Turning at one
// end and then at the other moves a voice by 2L - 1 sample positions (each
// turn replays its end sample), so that is the period of several turns.
void mod_turn_period(Core& c, bool plus_one) {
    c.tick();  // xor edx, edx
    c.edx = c.alu(Alu::xor_, c.edx, c.edx, 32);
    c.tick();  // mov ebx, [si+68]
    c.ebx = c.read(32, c.ds, c.si + 68u);
    c.tick();  // sub ebx, [si+64]
    c.ebx = c.alu(Alu::sub, c.ebx, c.read(32, c.ds, c.si + 64u), 32);
    c.tick();  // mov ebp, ebx
    c.ebp = c.ebx;
    c.tick();  // add ebx, ebx
    c.ebx = c.alu(Alu::add, c.ebx, c.ebx, 32);
    c.tick();  // dec ebx
    c.ebx = c.decrement(c.ebx, 32);
    c.tick();  // div ebx
    divide32(c, c.ebx);
    if (plus_one) {
        c.tick();  // inc edx
        c.edx = c.increment(c.edx, 32);
    }
    c.tick();  // cmp edx, ebp
    c.alu(Alu::sub, c.edx, c.ebp, 32);
    c.tick();  // jae
}

void negate_fraction(Core& c) {
    c.tick();  // neg word [si+72]
    c.write(16, c.ds, c.si + 72u, c.alu(Alu::sub, 0, c.read(16, c.ds, c.si + 72u), 16));
}

// A voice record in plain memory: each field one load or store of its whole
// width (a copy of width / 8 bytes is a byte loop whose narrow stores the
// wide read back cannot take from the store buffer).
struct PlainRecord {
    uint8_t* p;
    [[gnu::always_inline]] uint32_t get(uint32_t width, uint32_t o) const {
        if (width == 8) return p[o];
        if (width == 16) {
            uint16_t x;
            std::memcpy(&x, p + o, 2);
            return x;
        }
        uint32_t x;
        std::memcpy(&x, p + o, 4);
        return x;
    }
    [[gnu::always_inline]] void put(uint32_t width, uint32_t o, uint32_t x) const {
        if (width == 8) {
            p[o] = static_cast<uint8_t>(x);
        } else if (width == 16) {
            const auto h = static_cast<uint16_t>(x);
            std::memcpy(p + o, &h, 2);
        } else {
            std::memcpy(p + o, &x, 4);
        }
    }
};

// A voice record elsewhere (the page frame, a segment's end): every field
// through the machine.
struct MachineRecord {
    Core& core;
    uint16_t segment;
    uint32_t base;
    uint32_t get(uint32_t width, uint32_t o) const { return core.read(width, segment, base + o); }
    void put(uint32_t width, uint32_t o, uint32_t x) const { core.write(width, segment, base + o, x); }
};

// update_no_loop or update_forward_loop (kind <= 8) on a plain record whose
// frames variable (CS:[344]) is `frames`: its stores into the record and the
// steps it takes, when it ends by storing the position. False, having
// changed nothing, where a voice without loop reaches its end (the routine
// then stops it and marks its channel).
bool advance_straight(uint8_t* voice, uint32_t kind, uint32_t frames, uint32_t& steps) {
    const PlainRecord r{voice};
    // EAX = bits 16..47 of step x frames, BX its low word; the fraction's
    // carry goes into the position.
    const uint64_t product = uint64_t{r.get(32, 2)} * frames;
    const uint32_t fraction = r.get(16, 72) + static_cast<uint16_t>(product);
    const uint32_t position = r.get(32, 76) + static_cast<uint32_t>(product >> 16) + (fraction >> 16);
    const uint32_t end = r.get(32, 68);
    uint32_t stored = position;
    steps = 11;
    if (static_cast<int32_t>(position) >= static_cast<int32_t>(end)) {
        if (kind <= 7) return false;
        const uint32_t length = end - r.get(32, 64);
        if (length == 0) {
            stored = 0;
            steps = 17;
        } else {
            stored = (position - end) % length + r.get(32, 64);
            steps = 19;
        }
    }
    r.put(16, 72, fraction);
    r.put(32, 76, stored);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Silent advance routines
// ---------------------------------------------------------------------------

void update_no_loop(Core& c) {
    advance_product(c);
    advance_forward(c);
    c.tick();  // cmp ecx, [si+68]
    c.alu(Alu::sub, c.ecx, c.read(32, c.ds, c.si + 68u), 32);
    c.tick();  // jge end
    if (less(c)) return store_position(c, c.ecx);
    c.tick();  // mov word [si], 0200h
    c.write(16, c.ds, c.si, 0x0200);
    c.tick();  // test byte [si+58], 80h
    c.alu(Alu::and_, c.read(8, c.ds, c.si + 58u), 0x80, 8);
    c.tick();  // jnz no_channel
    if (c.flags & Cpu::ZF) {
        c.tick();  // mov bx, [si+56]
        c.bx = static_cast<uint16_t>(c.read(16, c.ds, c.si + 56u));
        c.tick();  // and byte [bx], 0FBh
        c.write(8, c.ds, c.bx, c.alu(Alu::and_, c.read(8, c.ds, c.bx), 0xFB, 8));
        c.tick();  // ret
        return;
    }
    store_position(c, c.ecx);
}

void update_forward_loop(Core& c) {
    advance_product(c);
    advance_forward(c);
    c.tick();  // cmp ecx, [si+68]
    c.alu(Alu::sub, c.ecx, c.read(32, c.ds, c.si + 68u), 32);
    c.tick();  // jge wrap
    if (less(c)) return store_position(c, c.ecx);
    c.tick();  // mov eax, ecx
    c.eax = c.ecx;
    c.tick();  // sub eax, [si+68]
    c.eax = c.alu(Alu::sub, c.eax, c.read(32, c.ds, c.si + 68u), 32);
    c.tick();  // mov ebx, [si+68]
    c.ebx = c.read(32, c.ds, c.si + 68u);
    c.tick();  // sub ebx, [si+64]
    c.ebx = c.alu(Alu::sub, c.ebx, c.read(32, c.ds, c.si + 64u), 32);
    c.tick();  // jnz divide
    if (c.flags & Cpu::ZF) {
        c.tick();  // xor ecx, ecx
        c.ecx = c.alu(Alu::xor_, c.ecx, c.ecx, 32);
        return store_position(c, c.ecx);
    }
    c.tick();  // xor edx, edx
    c.edx = c.alu(Alu::xor_, c.edx, c.edx, 32);
    c.tick();  // div ebx
    divide32(c, c.ebx);
    c.tick();  // add edx, [si+64]
    c.edx = c.alu(Alu::add, c.edx, c.read(32, c.ds, c.si + 64u), 32);
    store_position(c, c.edx);
}

void update_ping_pong_loop(Core& c) {
    c.tick();  // cmp byte [si+11], 0
    c.alu(Alu::sub, c.read(8, c.ds, c.si + 11u), 0, 8);
    c.tick();  // jnz backward
    advance_product(c);
    if (c.read(8, c.ds, c.si + 11u) == 0) {
        advance_forward(c);
        c.tick();  // cmp ecx, [si+68]
        c.alu(Alu::sub, c.ecx, c.read(32, c.ds, c.si + 68u), 32);
        c.tick();  // jbe store
        if ((c.flags & (Cpu::CF | Cpu::ZF)) != 0) return store_position(c, c.ecx);
        c.tick();  // mov eax, ecx
        c.eax = c.ecx;
        c.tick();  // sub eax, [si+68]
        c.eax = c.alu(Alu::sub, c.eax, c.read(32, c.ds, c.si + 68u), 32);
        mod_turn_period(c, true);
        if (!(c.flags & Cpu::CF)) {
            // t + 1 >= L: turned at the end and again at the begin
            c.tick();  // sub edx, ebp
            c.edx = c.alu(Alu::sub, c.edx, c.ebp, 32);
            c.tick();  // add edx, [si+64]
            c.edx = c.alu(Alu::add, c.edx, c.read(32, c.ds, c.si + 64u), 32);
            c.tick();  // mov ecx, edx
            c.ecx = c.edx;
            return store_position(c, c.ecx);
        }
        c.tick();  // mov byte [si+11], 1
        c.write(8, c.ds, c.si + 11u, 1);
        c.tick();  // mov ecx, [si+68]
        c.ecx = c.read(32, c.ds, c.si + 68u);
        c.tick();  // sub ecx, edx (E - (t + 1))
        c.ecx = c.alu(Alu::sub, c.ecx, c.edx, 32);
        negate_fraction(c);
        c.tick();  // jmp store
        return store_position(c, c.ecx);
    }
    c.tick();  // sub [si+72], bx
    c.write(16, c.ds, c.si + 72u, c.alu(Alu::sub, c.read(16, c.ds, c.si + 72u), c.bx, 16));
    c.tick();  // mov ecx, [si+76]
    c.ecx = c.read(32, c.ds, c.si + 76u);
    c.tick();  // sbb ecx, eax
    c.ecx = c.subtract_borrow(c.ecx, c.eax, 32);
    c.tick();  // cmp ecx, [si+64]
    c.alu(Alu::sub, c.ecx, c.read(32, c.ds, c.si + 64u), 32);
    c.tick();  // jg store
    if (!(c.flags & Cpu::ZF) && !less(c)) return store_position(c, c.ecx);
    c.tick();  // mov eax, [si+64]
    c.eax = c.read(32, c.ds, c.si + 64u);
    c.tick();  // sub eax, ecx
    c.eax = c.alu(Alu::sub, c.eax, c.ecx, 32);
    mod_turn_period(c, false);
    if (!(c.flags & Cpu::CF)) {
        // t >= L: turned at the begin and again at the end
        c.tick();  // mov ecx, [si+68]
        c.ecx = c.read(32, c.ds, c.si + 68u);
        c.tick();  // add ecx, ebp
        c.ecx = c.alu(Alu::add, c.ecx, c.ebp, 32);
        c.tick();  // sub ecx, edx
        c.ecx = c.alu(Alu::sub, c.ecx, c.edx, 32);
        c.tick();  // dec ecx
        c.ecx = c.decrement(c.ecx, 32);
        return store_position(c, c.ecx);
    }
    c.tick();  // mov byte [si+11], 0
    c.write(8, c.ds, c.si + 11u, 0);
    c.tick();  // mov ecx, [si+64]
    c.ecx = c.read(32, c.ds, c.si + 64u);
    c.tick();  // add ecx, edx
    c.ecx = c.alu(Alu::add, c.ecx, c.edx, 32);
    negate_fraction(c);
    c.tick();  // jmp store
    store_position(c, c.ecx);
}

// ---------------------------------------------------------------------------
// Filter coefficients
// ---------------------------------------------------------------------------

float filter_quality(uint32_t resonance) {
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int r = 0; r < 128; ++r) t[r] = static_cast<float>(std::pow(10.0, -3.0 * r / 320.0));
        return t;
    }();
    return table[resonance & 127];
}

void vl_filter_x87(FilterRecord& rec) {
    // Every step is one single-precision operation rounded to nearest even,
    // which is what the x87 does under control word 0x007F.
    const float k1 = std::bit_cast<float>(0x3A9F7867u);
    const float k2 = std::bit_cast<float>(0xB92AAAAAu);
    const float t = static_cast<float>(rec.rate) * k1;
    const float x = static_cast<float>(rec.input) * k2;
    const float whole = std::nearbyint(x);
    const float fraction = x - whole;
    // 2^fraction - 1 is formed in extended precision; adding 1 rounds to single.
    const float power = static_cast<float>(std::exp2(static_cast<double>(fraction)));
    const float scaled = std::ldexp(power, static_cast<int>(whole));
    const float r = t * scaled;
    const float e = r * r;
    const float dr = rec.damping * r;
    const float q = dr + rec.damping;
    const float d = q - 1.0f;
    const float qe = q + e;
    const float g = 16384.0f / qe;
    const float e2 = e + e;
    const float de = d + e2;
    const float bg = de * g;
    const float eg = e * g;
    rec.a = store_int16(g);
    rec.b = store_int16(bg);
    rec.c = store_int16(-eg);
}

const char* interpolation_name(Interpolation mode) {
    switch (static_cast<uint32_t>(mode)) {
    case 0: return "Nearest";
    case 1: return "Linear";
    case 2: return "Cubic";
    default: return "Sinc8";
    }
}

// ---------------------------------------------------------------------------
// Mixer
// ---------------------------------------------------------------------------

namespace {

// The windowed-sinc taps, made by the first mixer of the process and shared
// by every later one: no mixer block ever computes them.
const Mixer::SincTable& shared_sinc_table() {
    alignas(64) static const Mixer::SincTable table = [] {
        Mixer::SincTable t{};
        auto s = [](double y) { return std::fabs(y) < 1e-12 ? 1.0 : std::sin(kPi * y) / (kPi * y); };
        for (int i = 0; i < 1024; ++i) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) {
                const double x = (k - 3) - i / 1024.0;
                t[i][k] = s(x) * s(x / 4);
                sum += t[i][k];
            }
            for (int k = 0; k < 8; ++k) t[i][k] /= sum;
        }
        return t;
    }();
    return table;
}

}  // namespace

Mixer::Mixer(uint32_t rate) : sinc_table(shared_sinc_table()), sample_rate(rate), constructed_rate_(rate) {
    cutoff.fill(127);
    // A run spans at most 15,000 sample values (983,040,000 / step frames of
    // `step`), so the mapped copy near a loop end never has to grow.
    kernel_scratch_.reserve(15008);
    if (rate < 4000 || rate > 192000) throw CoreError("Invalid mixer sample rate");
}

void Mixer::set_sample(uint32_t index, SamplePCM pcm) {
    if (index > 255 || uint64_t{pcm.pcm.size()} * 2 >= (uint64_t{1} << 32))
        throw CoreError("Sample size/index out of range");
    if (!pcm.sixteen_bit && !pcm_runs::fits8(pcm.pcm.data(), pcm.pcm.size()))
        throw CoreError("Invalid signed 8-bit sample");
    samples[index] = std::move(pcm);
}

void Mixer::set_filter(uint32_t channel, uint32_t cut, uint32_t res) {
    if (cut > 127 || res > 127 || channel > 63) throw CoreError("Filter parameter out of range");
    cutoff[channel] = static_cast<uint8_t>(cut);
    resonance[channel] = static_cast<uint8_t>(res);
    filter_changed[channel] = 1;
}

void Mixer::midi_byte(Core& core, uint16_t segment) {
    const uint8_t byte = core.al;
    switch (midi_state) {
    case 0:
    case 1:
        if (byte == 0xF0) {
            ++midi_state;
        } else if (byte == 0xFA || byte == 0xFC || byte == 0xFF) {
            midi_state = 0;
            cutoff.fill(127);
            resonance.fill(0);
            filter_changed.fill(1);
        } else {
            midi_state = 0;
        }
        return;
    case 2:
        if (byte == 0x00 || byte == 0x01) {
            midi_command = byte;
            midi_state = 3;
        } else {
            midi_state = 0;
        }
        return;
    default:
        midi_state = 0;
        if (byte >= 0x80) return;
        {
            const uint32_t channel = core.read(8, segment, uint32_t{core.di} + 32) & 63;
            if (midi_command == 0) set_filter(channel, byte, resonance[channel]);
            else set_filter(channel, cutoff[channel], byte);
            if (core.si != 0) core.write(8, segment, core.si, core.read(8, segment, core.si) | 0x40);
        }
        return;
    }
}

void Mixer::render(Core& core, uint16_t segment, int16_t* out, uint32_t frames) {
    if (mix_volume > 128) throw CoreError("Mixing volume out of range");
    while (frames > 0) {
        const uint32_t n = std::min(frames, kMaxBlock);
        block(core, segment, out, n, nullptr);
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::render_float(Core& core, uint16_t segment, float* out, uint32_t frames, int16_t* out16) {
    if (mix_volume > 128) throw CoreError("Mixing volume out of range");
    while (frames > 0) {
        const uint32_t n = std::min(frames, kMaxBlock);
        block(core, segment, out16, n, out);
        if (out) out += 2 * n;
        if (out16) out16 += 2 * n;
        frames -= n;
    }
}

uint32_t Mixer::read_window(uint32_t width, uint32_t offset) const {
    uint32_t value = 0;
    const uint32_t bytes = width / 8;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t o = offset + i;
        uint8_t byte;
        if (window_.kind == SampleWindow::resampled) {
            const uint32_t index = o / 2 - 0x4000;
            if (index > window_.count) throw CoreError("Resampled window bounds");
            byte = static_cast<uint8_t>(static_cast<uint16_t>(window_.data[index]) >> (8 * (o % 2)));
        } else {
            const uint32_t bps = window_.sixteen_bit ? 2 : 1;
            const int64_t g = int64_t{window_.position} + o / bps - 0x4000;
            const int64_t mapped = window_.map_direct(g);
            if (mapped < 0) throw CoreError("Mixer sample window bounds");
            const uint16_t v = static_cast<uint16_t>(window_.data[mapped]);
            byte = static_cast<uint8_t>(bps == 2 ? v >> (8 * (o % 2)) : v);
        }
        value |= uint32_t{byte} << (8 * i);
    }
    return value;
}

void Mixer::block(Core& core, uint16_t segment, int16_t* out16, uint32_t frames, float* out_float) {
    if (sample_rate != constructed_rate_) throw CoreError("Mixer sample rate changed after construction");
    if (frames > kMaxBlock && interpolation != Interpolation::Linear)
        throw CoreError("Mixer block longer than 4000 frames needs Linear interpolation");
    if (mix_volume > 128) throw CoreError("Mixing volume out of range");
    Kernel k(core);
    // The constants the kernels read, stored as the machine stores them
    // (little-endian): the doublewords 0xFFFF at 0 and 4, and the variables'
    // segment 1 in the word at 16.
    for (uint32_t o : {0u, 4u}) {
        k.constants[o] = k.constants[o + 1] = 0xFF;
        k.constants[o + 2] = k.constants[o + 3] = 0;
    }
    k.constants[16] = 1;
    k.constants[17] = 0;
    mix_buffer.assign(2 * size_t{frames}, 0);
    k.mix_buffer.swap(mix_buffer);
    kernel_stack.clear();
    k.stack.swap(kernel_stack);
    k.scratch.swap(kernel_scratch_);
    k.step_by_step = step_by_step_kernels;
    k.reader = [this](uint32_t width, uint32_t offset) { return read_window(width, offset); };
    k.window = &window_;
    auto give_back = [&] {
        mix_buffer.swap(k.mix_buffer);
        kernel_stack.swap(k.stack);
        kernel_stack.clear();
        kernel_scratch_.swap(k.scratch);
    };
    try {
        if (scope_capture) {
            if (!scope) throw CoreError("Mixer scope buffer missing");
            scope_begin(frames);
            k.scope = scope.get();
        }
        // With float output the 32-bit words gather voices only while their
        // sum cannot leave the 32-bit range (see `narrow_room`) and are then
        // folded into the wide accumulators, which start from the tail.
        narrow_ = out_float != nullptr;
        narrow_bound_ = 0;
        if (out_float && wide_buffer.size() < 2 * size_t{frames}) wide_buffer.resize(2 * size_t{frames});
        if (!boundary_declick) tail.fill(0);
        const uint32_t n = std::min<uint32_t>(frames, 32);
        wide_frames_ = 0;
        // Mostly no declick is under way: a tail of zeros adds nothing and
        // stays as it is (the words alone are the totals).
        bool zeros = true;
#if defined(__SSE2__)
        __m128i any = _mm_setzero_si128();
        for (size_t i = 0; i < tail.size(); i += 2)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail.data() + i)));
        zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
        for (const int64_t x : tail) zeros = zeros && x == 0;
#endif
        if (!zeros) {
            if (out_float) {
                std::copy(tail.begin(), tail.begin() + 2 * n, wide_buffer.begin());
                wide_frames_ = n;
            } else {
                for (uint32_t i = 0; i < 2 * n; ++i) k.mix_buffer[i] = static_cast<uint32_t>(tail[i]);
            }
            std::copy(tail.begin() + 2 * n, tail.end(), tail.begin());
            std::fill(tail.end() - 2 * n, tail.end(), 0);
        }
        mix_voices(k, core, segment, frames);
        // Float output alone adds the last words in while converting.
        if (narrow_ && out16) {
            fold(k);
            // The words as the low halves of the totals, for 16-bit output.
            for (size_t i = 0; i < k.mix_buffer.size(); ++i) k.mix_buffer[i] = static_cast<uint32_t>(wide_buffer[i]);
        }
        filter_changed.fill(0);
        if (scope_capture) scope_end(frames);
    } catch (...) {
        give_back();
        throw;
    }
    give_back();

    if (out_float && !out16) {
        narrow_ = false;
        return float_output(out_float, frames);
    }
    narrow_ = false;
    for (uint32_t i = 0; i < frames; ++i) {
        const int32_t l = static_cast<int32_t>(mix_buffer[2 * i]);
        const int32_t r = static_cast<int32_t>(mix_buffer[2 * i + 1]);
        if (out16) {
            if (stereo) {
                out16[2 * i] = static_cast<int16_t>(std::clamp(l >> 12, -32768, 32767));
                out16[2 * i + 1] = static_cast<int16_t>(std::clamp(r >> 12, -32768, 32767));
            } else {
                const int16_t m = static_cast<int16_t>(std::clamp(l >> 13, -32768, 32767));
                out16[2 * i] = m;
                out16[2 * i + 1] = m;
            }
        }
        if (out_float) {
            if (stereo) {
                out_float[2 * i] = static_cast<float>(static_cast<double>(wide_buffer[2 * i]) * 0x1p-27);
                out_float[2 * i + 1] = static_cast<float>(static_cast<double>(wide_buffer[2 * i + 1]) * 0x1p-27);
            } else {
                const float m = static_cast<float>(static_cast<double>(wide_buffer[2 * i]) * 0x1p-28);
                out_float[2 * i] = m;
                out_float[2 * i + 1] = m;
            }
        }
    }
}

#if defined(VL_RESAMPLE_AVX2)
namespace {

bool float_output_avx2_ready() {
    static const bool ready = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return ready;
}

// Four totals from `w` and `m` as floats; their bits above bit 51 of x + 2^51
// gathered in `outside` (see Mixer::float_output). (x + 1.5 x 2^52) x scale
// - 1.5 x 2^52 x scale is x x scale exactly before the one rounding.
__attribute__((target("avx2,fma"))) inline __m128 four_totals(const int64_t* w, const uint32_t* m, __m256d factor,
                                                               __m256d offset, __m256i& outside) {
    const __m256i x = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)),
                                       _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m))));
    outside = _mm256_or_si256(outside, _mm256_add_epi64(x, _mm256_set1_epi64x(int64_t{1} << 51)));
    const __m256d placed = _mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_set1_epi64x(0x4338000000000000)));
    return _mm256_cvtpd_ps(_mm256_fmadd_pd(placed, factor, offset));
}

// Mixer::float_output's stereo conversion four frames at a time: the frames
// done. `exact` turns false where a total lay outside the range the
// conversion is exact in.
__attribute__((target("avx2,fma"))) uint32_t float_output_avx2(const int64_t* w, const uint32_t* m, float* out,
                                                                uint32_t frames, double scale, bool& exact) {
    const __m256d factor = _mm256_set1_pd(scale);
    const __m256d offset = _mm256_set1_pd(-0x1.8p52 * scale);
    __m256i outside = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const std::size_t k = 2 * std::size_t{i};
        const __m128 low = four_totals(w + k, m + k, factor, offset, outside);
        const __m128 high = four_totals(w + k + 4, m + k + 4, factor, offset, outside);
        _mm256_storeu_ps(out + k, _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
    }
    if (!_mm256_testz_si256(outside, _mm256_set1_epi64x(~((int64_t{1} << 52) - 1)))) exact = false;
    return i;
}

// The same in mono: the left totals of four frames at a time, each value twice.
__attribute__((target("avx2,fma"))) uint32_t mono_output_avx2(const int64_t* w, const uint32_t* m, float* out,
                                                               uint32_t frames, double scale, bool& exact) {
    const __m256d factor = _mm256_set1_pd(scale);
    const __m256d offset = _mm256_set1_pd(-0x1.8p52 * scale);
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m256i outside = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const std::size_t k = 2 * std::size_t{i};
        // (w0, w4, w2, w6) in order, and the words 0, 2, 4 and 6.
        const __m256i wide = _mm256_permute4x64_epi64(
            _mm256_unpacklo_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 4))),
            _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i words = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + k)), evens);
        const __m256i x = _mm256_add_epi64(wide, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(words)));
        outside = _mm256_or_si256(outside, _mm256_add_epi64(x, _mm256_set1_epi64x(int64_t{1} << 51)));
        const __m256d placed = _mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_set1_epi64x(0x4338000000000000)));
        const __m128 v = _mm256_cvtpd_ps(_mm256_fmadd_pd(placed, factor, offset));
        _mm256_storeu_ps(out + k, _mm256_set_m128(_mm_unpackhi_ps(v, v), _mm_unpacklo_ps(v, v)));
    }
    if (!_mm256_testz_si256(outside, _mm256_set1_epi64x(~((int64_t{1} << 52) - 1)))) exact = false;
    return i;
}

}  // namespace
#endif

void Mixer::float_output(float* out, uint32_t frames) const {
    // Each total is its wide accumulator plus its word read as signed (the
    // last fold left the words within that range). Past the accumulators
    // written, the words alone.
    const uint32_t lead = std::min(frames, wide_frames_);
    totals_output(out, lead);
    words_output(mix_buffer.data() + 2 * std::size_t{lead}, out + 2 * std::size_t{lead}, frames - lead, stereo,
                 resample_vectors != 0);
}

void Mixer::totals_output(float* out, uint32_t frames) const {
    const int64_t* w = wide_buffer.data();
    const uint32_t* m = mix_buffer.data();
    const double scale = stereo ? 0x1p-27 : 0x1p-28;
    uint32_t i = 0;
    bool exact = true;
#if defined(VL_RESAMPLE_AVX2)
    if (resample_vectors != 0 && float_output_avx2_ready())
        i = (stereo ? float_output_avx2 : mono_output_avx2)(w, m, out, frames, scale, exact);
#endif
#if defined(__SSE2__)
    // Below 2^51 in magnitude a total converts exactly by placing it in the
    // mantissa of 1.5 x 2^52 and subtracting that again; scaling by a power of
    // two is exact, so only the final rounding to float remains, as in the
    // plain conversion.
    const __m128i bias = _mm_set1_epi64x(0x4338000000000000);
    const __m128i half_range = _mm_set1_epi64x(int64_t{1} << 51);
    const __m128d magic = _mm_set1_pd(0x1.8p52);
    const __m128d factor = _mm_set1_pd(scale);
    // Bits above bit 51 of x + 2^51 mark a total out of that range.
    __m128i outside = _mm_setzero_si128();
    auto two = [&](__m128i x) {
        outside = _mm_or_si128(outside, _mm_add_epi64(x, half_range));
        const __m128d d = _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(x, bias)), magic);
        return _mm_cvtpd_ps(_mm_mul_pd(d, factor));
    };
    if (stereo) {
        // Totals k to k + 3.
        for (; i + 2 <= frames; i += 2) {
            const std::size_t k = 2 * std::size_t{i};
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + k));
            const __m128i sign = _mm_srai_epi32(words, 31);
            const __m128i low = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)),
                                              _mm_unpacklo_epi32(words, sign));
            const __m128i high = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k + 2)),
                                               _mm_unpackhi_epi32(words, sign));
            _mm_storeu_ps(out + k, _mm_movelh_ps(two(low), two(high)));
        }
    } else {
        // Totals k and k + 1.
        auto total = [&](uint32_t k) {
            const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + k));
            const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
            return _mm_add_epi64(wide, _mm_unpacklo_epi32(words, _mm_srai_epi32(words, 31)));
        };
        for (; i + 2 <= frames; i += 2) {
            // The left totals of two frames, each value twice.
            const __m128 v = two(_mm_unpacklo_epi64(total(2 * i), total(2 * i + 2)));
            _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(v, v));
        }
    }
    outside = _mm_srli_epi64(outside, 52);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) != 0xFFFF) exact = false;
#endif
    if (!exact) i = 0;
    auto at = [&](uint32_t k) { return static_cast<double>(w[k] + static_cast<int32_t>(m[k])); };
    for (; i < frames; ++i) {
        if (stereo) {
            out[2 * i] = static_cast<float>(at(2 * i) * scale);
            out[2 * i + 1] = static_cast<float>(at(2 * i + 1) * scale);
        } else {
            const float v = static_cast<float>(at(2 * i) * scale);
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    }
}

#if defined(VL_RESAMPLE_AVX2)
namespace {

// Mixer::words_output four frames at a time (the same conversion and
// scaling). Returns the frames done.
__attribute__((target("avx2"))) uint32_t words_output_avx2(const uint32_t* m, float* out, uint32_t frames,
                                                            bool stereo) {
    const __m256 factor = _mm256_set1_ps(stereo ? 0x1p-27f : 0x1p-28f);
    const std::size_t n = 2 * std::size_t{frames / 4 * 4};
    if (stereo) {
        for (std::size_t k = 0; k < n; k += 8) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + k));
            _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_cvtepi32_ps(words), factor));
        }
    } else {
        for (std::size_t k = 0; k < n; k += 8) {
            // The left words of the four frames, each twice.
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + k));
            const __m256i lefts = _mm256_shuffle_epi32(words, _MM_SHUFFLE(2, 2, 0, 0));
            _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_cvtepi32_ps(lefts), factor));
        }
    }
    return frames / 4 * 4;
}

}  // namespace
#endif

void Mixer::words_output(const uint32_t* m, float* out, uint32_t frames, bool stereo, bool wide_vectors) {
    // A word converts to float as its double would (both round the same
    // value once, to nearest even), and scaling by a power of two is exact.
    const float scale = stereo ? 0x1p-27f : 0x1p-28f;
    uint32_t i = 0;
#if defined(VL_RESAMPLE_AVX2)
    if (wide_vectors && float_output_avx2_ready()) i = words_output_avx2(m, out, frames, stereo);
#else
    (void)wide_vectors;
#endif
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps(scale);
    if (stereo) {
        for (; i + 2 <= frames; i += 2) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 2 * std::size_t{i}));
            _mm_storeu_ps(out + 2 * std::size_t{i}, _mm_mul_ps(_mm_cvtepi32_ps(words), factor));
        }
    } else {
        for (; i + 2 <= frames; i += 2) {
            // The left words of two frames, each value twice.
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 2 * std::size_t{i}));
            const __m128i lefts = _mm_shuffle_epi32(words, _MM_SHUFFLE(2, 2, 0, 0));
            _mm_storeu_ps(out + 2 * std::size_t{i}, _mm_mul_ps(_mm_cvtepi32_ps(lefts), factor));
        }
    }
#endif
    for (; i < frames; ++i) {
        const std::size_t k = 2 * std::size_t{i};
        out[k] = static_cast<float>(static_cast<double>(static_cast<int32_t>(m[k])) * scale);
        out[k + 1] = stereo ? static_cast<float>(static_cast<double>(static_cast<int32_t>(m[k + 1])) * scale) : out[k];
    }
}

[[gnu::always_inline]] inline uint64_t Mixer::run_bound(const Kernel& k, bool filtered) {
    // A run adds to each word at most |value| x |volume lane|, the value
    // within 16 bits (32768 at most). A lane ramps from its volume toward its
    // target and stays between them unless their distance wraps in 16 bits;
    // either way its magnitude stays within 32768.
    const uint8_t* target = k.variables + (filtered ? 24 : 0);
#if defined(__SSE2__)
    // The four lanes at once. A distance wraps where the saturating and the
    // wrapping differences part.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&k.mmx[6]));
    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target));
    const __m128i kept = _mm_cmpeq_epi16(_mm_subs_epi16(t, v), _mm_sub_epi16(t, v));
    // Magnitudes as unsigned 16-bit values (32768 for -32768), less 32768 to
    // compare as signed ones: a wrapping lane's 32768 becomes 0.
    const __m128i bias = _mm_set1_epi16(-32768);
    auto magnitude = [&](__m128i x) {
        const __m128i sign = _mm_srai_epi16(x, 15);
        return _mm_xor_si128(_mm_sub_epi16(_mm_xor_si128(x, sign), sign), bias);
    };
    __m128i m = _mm_and_si128(kept, _mm_max_epi16(magnitude(v), magnitude(t)));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
    return uint64_t{32768} * static_cast<uint32_t>(_mm_extract_epi16(m, 0) ^ 0x8000);
#else
    const uint64_t lanes = k.mmx[6];
    uint32_t lane_bound = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t v = static_cast<int16_t>(lanes >> (16 * i));
        const int32_t t = static_cast<int16_t>(target[2 * i] | target[2 * i + 1] << 8);
        const bool wraps = static_cast<uint32_t>(t - v + 32768) > 65535;
        const uint32_t m = wraps ? 32768u : static_cast<uint32_t>(std::max(v < 0 ? -v : v, t < 0 ? -t : t));
        lane_bound = std::max(lane_bound, m);
    }
    return uint64_t{32768} * lane_bound;
#endif
}

[[gnu::always_inline]] inline void Mixer::narrow_room(Kernel& k, uint64_t bound) {
    if (!narrow_) return;
    // While the magnitudes added since the last fold stay below 2^31, every
    // word's true sum lies in the 32-bit range, so its wrapped value read as
    // signed is that sum.
    if (narrow_bound_ + bound >= fold_bound) fold(k);
    narrow_bound_ += bound;
}

void Mixer::fold(Kernel& k) {
    uint32_t* m = k.mix_buffer.data();
    int64_t* w = wide_buffer.data();
    const size_t n = std::min(k.mix_buffer.size(), wide_buffer.size());
    // The first fold of a block starts the accumulators past the tail's frames.
    const size_t written = std::min(n, 2 * size_t{wide_frames_});
    if (written < n) std::fill(w + written, w + n, 0);
    wide_frames_ = static_cast<uint32_t>(n / 2 + 1);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        __m128i* mp = reinterpret_cast<__m128i*>(m + i);
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        const __m128i words = _mm_loadu_si128(mp);
        const __m128i sign = _mm_srai_epi32(words, 31);
        _mm_storeu_si128(wp, _mm_add_epi64(_mm_loadu_si128(wp), _mm_unpacklo_epi32(words, sign)));
        _mm_storeu_si128(wp + 1, _mm_add_epi64(_mm_loadu_si128(wp + 1), _mm_unpackhi_epi32(words, sign)));
        _mm_storeu_si128(mp, zero);
    }
#endif
    for (; i < n; ++i) {
        w[i] += static_cast<int32_t>(m[i]);
        m[i] = 0;
    }
    narrow_bound_ = 0;
}

namespace {

// Bit i set where record i of the n (at most 64) from `records` has its
// playing bit (bit 0 of its flags).
uint64_t playing_bits(const uint8_t* records, uint32_t n) {
    // Plain loads (a vector gather was no faster where measured, and is slow
    // on processors that run gathers in microcode), eight flag bytes to a
    // word; one multiplication brings their low bits together in its top
    // byte, each byte's bit at its own place (no two partial products meet).
    uint64_t bits = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t* r = records + 128 * size_t{i};
        uint64_t x = 0;
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j) x |= uint64_t{r[128 * j]} << (8 * j);
        bits |= (((x & 0x0101010101010101u) * 0x0102040810204080u) >> 56) << i;
    }
    for (; i < n; ++i) bits |= uint64_t{records[128 * size_t{i}] & 1u} << i;
    return bits;
}

}  // namespace

void Mixer::mix_voices(Kernel& k, Core& core, uint16_t segment, uint32_t frames) {
    const uint32_t count = core.read(16, segment, 302);
    if (count < 1 || count > 256) throw CoreError("Invalid mixer voice count");
    uint8_t* records = core.plain_bytes(segment, kVoiceBase, 128 * count);
    const bool as_left = voices_as_left && mixed_valid_ && mixed_records_ == count;
    voices_as_left = false;
    mixed_valid_ = false;
    // A voice not mixed leaves its ramp invalid and its carry flushed; one
    // that never played since it last did so needs nothing.
    auto quiet = [&](uint32_t v) {
        ramp_volume_valid[v] = false;
        if ((carry[v].left | carry[v].right) != 0) flush(k, v, 0, frames);
        live_[v / 64] &= ~(uint64_t{1} << (v % 64));
    };
    if (records) {
        // The voices mixed are listed in order for the next block.
        uint32_t listed = 0;
        auto look = [&](uint32_t v) {
            uint8_t* p = records + 128 * size_t{v};
            if ((p[0] & 0x01) && p[54] != 100) {
                mixed_[listed++] = static_cast<uint8_t>(v);
                mix_record(k, core, segment, v, frames, PlainRecord{p});
                return;
            }
            quiet(v);
        };
        if (as_left) {
            // Only the mixer has written since its last block, and it never
            // starts a voice: every other record is still silent, its ramp
            // already invalid and its carry flushed, so a look at it would do
            // nothing. The voices listed are still marked live: only a look
            // finding them silent clears the mark. (Rewriting the list in
            // place is safe: an entry is read before any at or after it is
            // written.)
            const uint32_t before = mixed_count_;
            for (uint32_t i = 0; i < before; ++i) look(mixed_[i]);
        } else {
            // Most records are silent: their playing bits are gathered 64 at
            // a time, and only the voices playing or live get a look. (Mixing
            // a voice never sets another's playing bit: the stores into other
            // records only clear bit 2 of a byte.)
            for (uint32_t group = 0; group < count; group += 64) {
                // Every voice about to be mixed is marked live first.
                uint64_t todo = live_[group / 64] |=
                    playing_bits(records + 128 * size_t{group}, std::min(count - group, 64u));
                while (todo) {
                    look(group + static_cast<uint32_t>(std::countr_zero(todo)));
                    todo &= todo - 1;
                }
            }
        }
        mixed_count_ = listed;
        mixed_records_ = count;
        mixed_valid_ = true;
    } else {
        for (uint32_t v = 0; v < count; ++v) {
            // Most records are silent: one look at the flags and the sample number.
            if (uint8_t* p = core.plain_bytes(segment, kVoiceBase + 128 * v, 128)) {
                if (!(p[0] & 0x01) || p[54] == 100) {
                    quiet(v);
                } else {
                    live_[v / 64] |= uint64_t{1} << (v % 64);
                    mix_record(k, core, segment, v, frames, PlainRecord{p});
                }
            } else {
                mix_voice(k, core, segment, v, frames);
            }
        }
    }
    // Voices past the count flush their carries; their ramps stay as they are.
    for (uint32_t group = count / 64; group < 4; ++group) {
        uint64_t todo = live_[group];
        if (group == count / 64) todo &= ~uint64_t{0} << (count % 64);
        while (todo) {
            const uint32_t v = 64 * group + static_cast<uint32_t>(std::countr_zero(todo));
            todo &= todo - 1;
            if ((carry[v].left | carry[v].right) != 0) flush(k, v, 0, frames);
            if (!ramp_volume_valid[v]) live_[group] &= ~(uint64_t{1} << (v % 64));
        }
    }
}

void Mixer::flush(Kernel& k, uint32_t v, uint32_t from, uint32_t frames) {
    if (!boundary_declick) {
        carry[v] = {};
        return;
    }
    if (carry[v].left == 0 && carry[v].right == 0) return;
    const int64_t side_value[2] = {carry[v].left, carry[v].right};
    narrow_room(k, static_cast<uint64_t>(std::max(std::abs(side_value[0]), std::abs(side_value[1]))));
    for (uint32_t i = 0; i < 32; ++i) {
        const uint64_t g = uint64_t{from} + i;
        const int64_t m = 31 - static_cast<int64_t>(i);
        for (uint32_t side = 0; side < 2; ++side) {
            const int64_t d = m * side_value[side] / 32;
            if (scope_capture) scope->contribute(voice_channel[v], g, side, d);
            if (g < frames) {
                k.mix_buffer[2 * g + side] += static_cast<uint32_t>(d);
                if (k.wide) (*k.wide)[2 * g + side] += d;
            } else {
                tail[2 * (g - frames) + side] += d;
            }
        }
    }
    carry[v] = {};
}

void Mixer::end_voice(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t at, uint32_t frames) {
    flush(k, v, at, frames);
    const uint32_t base = kVoiceBase + 128 * v;
    core.write(16, segment, base, 0x0200);
    const uint32_t channel = core.read(8, segment, base + 58);
    if (!(channel & 0x80)) {
        const uint32_t record = core.read(16, segment, base + 56);
        core.write(8, segment, record, core.read(8, segment, record) & ~0x04u);
    }
}

void Mixer::voice_filter(Core& core, uint16_t segment, uint32_t base) {
    const uint32_t channel = core.read(8, segment, base + 58);
    uint32_t cut = core.read(8, segment, base + 91);
    uint32_t res = core.read(8, segment, base + 63);
    if (!(channel & 0x80)) {
        if (channel >= 64) throw CoreError("Invalid host channel in mixer");
        cut = cutoff[channel];
        res = resonance[channel];
        core.write(8, segment, base + 91, cut);
        core.write(8, segment, base + 63, res);
    }
    if (cut > 127 || res > 127) throw CoreError("Invalid voice filter parameter");
    const uint32_t input = cut * core.read(8, segment, base + 62);
    FilterRecord rec;
    if (!(input == 32385 && res == 0)) {
        rec.input = static_cast<int16_t>(input);
        rec.rate = static_cast<int32_t>(sample_rate);
        rec.damping = filter_quality(res);
        vl_filter_x87(rec);
    }
    core.write(16, segment, base + 94, static_cast<uint16_t>(rec.a));
    core.write(16, segment, base + 110, static_cast<uint16_t>(rec.b));
    core.write(16, segment, base + 126, static_cast<uint16_t>(rec.c));
}

#if defined(VL_RESAMPLE_AVX2)
namespace {

// The widest vectors the processor offers for resampling: 2 = AVX-512
// (with its 128- and 256-bit forms), 1 = AVX2, 0 = neither.
int resample_width() {
    static const int width = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return 2;
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }();
    return width;
}

// std::round of four values, saturated to 16 bits, stored at `out`. Adding
// the largest double below one half, with the value's sign, and truncating
// rounds half-way away from zero as std::round does, and exactly: below 2^52
// the sum rounds up to the next whole number only when the value is at or
// past the half (see the test). Every value here is well inside the 32-bit
// range, so the conversion is exact and packing saturates.
__attribute__((target("avx2"))) inline void store_rounded4(int16_t* out, __m256d y) {
    const __m256d sign = _mm256_and_pd(y, _mm256_set1_pd(-0.0));
    const __m256d nudge = _mm256_or_pd(sign, _mm256_set1_pd(0.49999999999999994));
    const __m128i r = _mm256_cvttpd_epi32(_mm256_add_pd(y, nudge));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(r, r));
}

// Two neighbouring doubles of frame n at `at` and of frame n + 2 at `then`
// in one vector: (at[0], at[1], then[0], then[1]).
__attribute__((target("avx2"))) inline __m256d two_rows(const double* at, const double* then) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at)), _mm_loadu_pd(then), 1);
}

// Fractions of four positions as doubles f / 65536 (exact): the fraction's
// bits placed in the mantissa of 1.0, less 1.0.
__attribute__((target("avx2"))) inline __m256d fractions(__m256i positions) {
    const __m256i f = _mm256_and_si256(positions, _mm256_set1_epi64x(0xFFFF));
    const __m256i one_plus = _mm256_or_si256(_mm256_slli_epi64(f, 36), _mm256_set1_epi64x(0x3FF0000000000000));
    return _mm256_sub_pd(_mm256_castsi256_pd(one_plus), _mm256_set1_pd(1.0));
}

// The frames of the piece in fours, each with the operations of the frame by
// frame code in the same order (no fused multiply-add): the same values.
// Returns the frames done.
__attribute__((target("avx2"))) uint32_t cubic_avx2(const double* tap, int64_t j, int64_t step, uint32_t frames,
                                                    int16_t* out) {
    const __m256d half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2.0), three = _mm256_set1_pd(3.0);
    const __m256d four = _mm256_set1_pd(4.0), five = _mm256_set1_pd(5.0);
    __m256i position = _mm256_setr_epi64x(j, j + step, j + 2 * step, j + 3 * step);
    const __m256i advance = _mm256_set1_epi64x(4 * step);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const int64_t j0 = j + int64_t{i} * step, j1 = j0 + step, j2 = j1 + step, j3 = j2 + step;
        const double* r0 = tap + (j0 >> 16) - 1;
        const double* r1 = tap + (j1 >> 16) - 1;
        const double* r2 = tap + (j2 >> 16) - 1;
        const double* r3 = tap + (j3 >> 16) - 1;
        // Taps (a, b) and (c, d) of frames 0 and 2, and of 1 and 3, then one
        // vector per tap.
        const __m256d ab02 = two_rows(r0, r2), ab13 = two_rows(r1, r3);
        const __m256d cd02 = two_rows(r0 + 2, r2 + 2), cd13 = two_rows(r1 + 2, r3 + 2);
        const __m256d a = _mm256_unpacklo_pd(ab02, ab13), b = _mm256_unpackhi_pd(ab02, ab13);
        const __m256d c = _mm256_unpacklo_pd(cd02, cd13), d = _mm256_unpackhi_pd(cd02, cd13);
        const __m256d t = fractions(position);
        position = _mm256_add_epi64(position, advance);
        const __m256d e2 = _mm256_sub_pd(
            _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(two, a), _mm256_mul_pd(five, b)), _mm256_mul_pd(four, c)), d);
        const __m256d e3 = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(three, _mm256_sub_pd(b, c)), d), a);
        const __m256d inner = _mm256_add_pd(e2, _mm256_mul_pd(t, e3));
        const __m256d mid = _mm256_add_pd(_mm256_sub_pd(c, a), _mm256_mul_pd(t, inner));
        store_rounded4(out + i, _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(half, t), mid)));
    }
    return i;
}

// Lanes k of r0..r3 into vector k.
__attribute__((target("avx2"))) inline void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3,
                                                       __m256d& c0, __m256d& c1, __m256d& c2, __m256d& c3) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // r0[0] r1[0] r0[2] r1[2]
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // r0[1] r1[1] r0[3] r1[3]
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    c0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    c2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// A frame's eight taps are two loads, their products with its weights two
// multiplies; the products of four frames turned around so that each lane
// adds its frame's eight in tap order, as the frame by frame sum does.
__attribute__((target("avx2"))) uint32_t sinc8_avx2(const double* tap, int64_t j, int64_t step, uint32_t frames,
                                                    const double* table, int16_t* out) {
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m256d low[4], high[4];
        // Unrolled, so that the products stay in registers.
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n) {
            const int64_t jn = j + int64_t{i + n} * step;
            const double* t = tap + (jn >> 16) - 3;
            const double* w = table + 8 * ((static_cast<uint32_t>(jn) & 0xFFFF) >> 6);
            low[n] = _mm256_mul_pd(_mm256_loadu_pd(t), _mm256_loadu_pd(w));
            high[n] = _mm256_mul_pd(_mm256_loadu_pd(t + 4), _mm256_loadu_pd(w + 4));
        }
        __m256d k0, k1, k2, k3, k4, k5, k6, k7;
        transpose4(low[0], low[1], low[2], low[3], k0, k1, k2, k3);
        transpose4(high[0], high[1], high[2], high[3], k4, k5, k6, k7);
        __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(k0, k1), k2), k3);
        y = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(y, k4), k5), k6), k7);
        store_rounded4(out + i, y);
    }
    return i;
}

#define VL_AVX512 __attribute__((target("avx512f,avx512vl")))

// Sample values as doubles times `scale`, eight at a time (all exact).
// Returns the values done.
__attribute__((target("avx2"))) int64_t widen_avx2(const int16_t* in, double* out, int64_t n, double scale) {
    const __m256d by = _mm256_set1_pd(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i wide = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(wide)), by));
        _mm256_storeu_pd(out + i + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1)), by));
    }
    return i;
}

// As store_rounded4, eight values.

VL_AVX512 inline void store_rounded8(int16_t* out, __m512d y) {
    const __m512i bits = _mm512_castpd_si512(y);
    const __m512i sign = _mm512_and_si512(bits, _mm512_set1_epi64(INT64_MIN));
    const __m512i below_half = _mm512_castpd_si512(_mm512_set1_pd(0.49999999999999994));
    const __m512d nudge = _mm512_castsi512_pd(_mm512_or_si512(sign, below_half));
    const __m256i r = _mm512_cvttpd_epi32(_mm512_add_pd(y, nudge));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtsepi32_epi16(r));
}

// As fractions, eight positions.
VL_AVX512 inline __m512d fractions8(__m512i positions) {
    const __m512i f = _mm512_and_si512(positions, _mm512_set1_epi64(0xFFFF));
    const __m512i one_plus = _mm512_or_si512(_mm512_slli_epi64(f, 36), _mm512_set1_epi64(0x3FF0000000000000));
    return _mm512_sub_pd(_mm512_castsi512_pd(one_plus), _mm512_set1_pd(1.0));
}

// As cubic_avx2, eight frames at a time.
VL_AVX512 uint32_t cubic_avx512(const double* tap, int64_t j, int64_t step, uint32_t frames, int16_t* out) {
    const __m512d half = _mm512_set1_pd(0.5), two = _mm512_set1_pd(2.0), three = _mm512_set1_pd(3.0);
    const __m512d four = _mm512_set1_pd(4.0), five = _mm512_set1_pd(5.0);
    __m512i position = _mm512_setr_epi64(j, j + step, j + 2 * step, j + 3 * step, j + 4 * step, j + 5 * step,
                                         j + 6 * step, j + 7 * step);
    const __m512i advance = _mm512_set1_epi64(8 * step);
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m512d z[4];
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n) {
            const int64_t jn = j + int64_t{i + n} * step, jm = jn + 4 * step;
            z[n] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(tap + (jn >> 16) - 1)),
                                      _mm256_loadu_pd(tap + (jm >> 16) - 1), 1);
        }
        // z[n] = (a b c d of frame n | of frame n + 4)
        const __m512d t0 = _mm512_unpacklo_pd(z[0], z[1]);  // a0 a1 c0 c1 | a4 a5 c4 c5
        const __m512d t1 = _mm512_unpackhi_pd(z[0], z[1]);  // b0 b1 d0 d1 | ...
        const __m512d t2 = _mm512_unpacklo_pd(z[2], z[3]);  // a2 a3 c2 c3 | a6 a7 c6 c7
        const __m512d t3 = _mm512_unpackhi_pd(z[2], z[3]);
        const __m512d a = _mm512_permutex2var_pd(t0, low, t2), c = _mm512_permutex2var_pd(t0, high, t2);
        const __m512d b = _mm512_permutex2var_pd(t1, low, t3), d = _mm512_permutex2var_pd(t1, high, t3);
        const __m512d t = fractions8(position);
        position = _mm512_add_epi64(position, advance);
        const __m512d e2 = _mm512_sub_pd(
            _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(two, a), _mm512_mul_pd(five, b)), _mm512_mul_pd(four, c)), d);
        const __m512d e3 = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(three, _mm512_sub_pd(b, c)), d), a);
        const __m512d inner = _mm512_add_pd(e2, _mm512_mul_pd(t, e3));
        const __m512d mid = _mm512_add_pd(_mm512_sub_pd(c, a), _mm512_mul_pd(t, inner));
        store_rounded8(out + i, _mm512_add_pd(b, _mm512_mul_pd(_mm512_mul_pd(half, t), mid)));
    }
    return i;
}

// As sinc8_avx2, eight frames at a time: each frame's eight products in one
// vector, the eight vectors turned around in three rounds of shuffles.
VL_AVX512 uint32_t sinc8_avx512(const double* tap, int64_t j, int64_t step, uint32_t frames, const double* table,
                                int16_t* out) {
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m512d r[8];
#pragma GCC unroll 8
        for (int n = 0; n < 8; ++n) {
            const int64_t jn = j + int64_t{i + n} * step;
            r[n] = _mm512_mul_pd(_mm512_loadu_pd(tap + (jn >> 16) - 3),
                                 _mm512_load_pd(table + 8 * ((static_cast<uint32_t>(jn) & 0xFFFF) >> 6)));
        }
        __m512d t[8], u[8];
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n) {
            t[2 * n] = _mm512_unpacklo_pd(r[2 * n], r[2 * n + 1]);
            t[2 * n + 1] = _mm512_unpackhi_pd(r[2 * n], r[2 * n + 1]);
        }
        // t[0] = r0[0] r1[0] | r0[2] r1[2] | r0[4] r1[4] | r0[6] r1[6]; t[1] the odd taps
        u[0] = _mm512_shuffle_f64x2(t[0], t[2], 0x88);  // taps 0 and 4 of frames 0-3
        u[2] = _mm512_shuffle_f64x2(t[0], t[2], 0xDD);  // taps 2 and 6
        u[1] = _mm512_shuffle_f64x2(t[1], t[3], 0x88);
        u[3] = _mm512_shuffle_f64x2(t[1], t[3], 0xDD);
        u[4] = _mm512_shuffle_f64x2(t[4], t[6], 0x88);
        u[6] = _mm512_shuffle_f64x2(t[4], t[6], 0xDD);
        u[5] = _mm512_shuffle_f64x2(t[5], t[7], 0x88);
        u[7] = _mm512_shuffle_f64x2(t[5], t[7], 0xDD);
        // u[0] = r0[0] r1[0] | r0[4] r1[4] | r2[0] r3[0] | r2[4] r3[4]
        __m512d c[8];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            c[k] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0x88);
            c[k + 4] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0xDD);
        }
        __m512d y = _mm512_add_pd(c[0], c[1]);
#pragma GCC unroll 6
        for (int k = 2; k < 8; ++k) y = _mm512_add_pd(y, c[k]);
        store_rounded8(out + i, y);
    }
    return i;
}

}  // namespace
#endif

void Mixer::resample(uint32_t v, const SamplePCM& s, uint32_t begin, uint32_t end, uint8_t kind, int64_t j,
                     int64_t step, uint32_t frames) {
    const uint32_t mode = std::min<uint32_t>(static_cast<uint32_t>(interpolation), 3);
    const int64_t before = mode == 3 ? 3 : mode == 2 ? 1 : 0;
    const int64_t after = mode == 3 ? 4 : mode == 2 ? 2 : 0;
    const int64_t j_last = j + int64_t{frames - 1} * step;
    const int64_t first = (std::min(j, j_last) >> 16) - before;
    const int64_t last = (std::max(j, j_last) >> 16) + after;
    // Every tap index of the piece, mapped into the loop and clamped, once.
    const double scale = s.sixteen_bit ? 1.0 : 256.0;
    const uint32_t length = end - begin;
    const int64_t period = kind == 8 ? length : 2 * int64_t{length};
    const bool wraps = kind >= 8;
    double* out_tap = taps_.data() - first;
    // Inside the sample (and past its loop begin only once it has looped)
    // an index reads itself: those taps convert straight.
    const int64_t plain_from = std::max<int64_t>(first, wraps && looped[v] ? begin : 0);
    const int64_t plain_to = std::min<int64_t>(last, int64_t{end} - 1);
    auto mapped = [&](int64_t i) {
        int64_t g = i;
        if (wraps && (g >= end || (g < begin && looped[v]))) {
            int64_t t = (g - begin) % period;
            if (t < 0) t += period;
            if (t >= length) t = period - 1 - t;
            g = begin + t;
        }
        g = std::clamp<int64_t>(g, 0, int64_t{end} - 1);
        out_tap[i] = s.pcm[static_cast<size_t>(g)] * scale;
    };
    if (plain_from <= plain_to) {
        for (int64_t i = first; i < plain_from; ++i) mapped(i);
        const int16_t* pcm = s.pcm.data();
        int64_t i = plain_from;
#if defined(VL_RESAMPLE_AVX2)
        if (std::min<int>(resample_width(), static_cast<int>(std::min<uint32_t>(resample_vectors, 2))) >= 1)
            i += widen_avx2(pcm + i, out_tap + i, plain_to + 1 - i, scale);
#endif
#if defined(__SSE2__)
        // Four at a time: each value widened to 32 bits, converted and scaled (all exact).
        const __m128d by = _mm_set1_pd(scale);
        for (; i + 4 <= plain_to + 1; i += 4) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pcm + i));
            const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            _mm_storeu_pd(out_tap + i, _mm_mul_pd(_mm_cvtepi32_pd(wide), by));
            _mm_storeu_pd(out_tap + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(wide, wide)), by));
        }
#endif
        for (; i <= plain_to; ++i) out_tap[i] = pcm[i] * scale;
        for (int64_t i = plain_to + 1; i <= last; ++i) mapped(i);
    } else {
        for (int64_t i = first; i <= last; ++i) mapped(i);
    }
    const double* tap = taps_.data() - first;
    uint32_t i = 0;
#if defined(VL_RESAMPLE_AVX2)
    const int width = std::min<int>(resample_width(), static_cast<int>(std::min<uint32_t>(resample_vectors, 2)));
    if (mode >= 2 && width >= 2) {
        i = mode == 2 ? cubic_avx512(tap, j, step, frames, resampled.data())
                      : sinc8_avx512(tap, j, step, frames, sinc_table[0].data(), resampled.data());
    }
    if (mode >= 2 && width >= 1 && frames - i >= 4) {
        const int64_t from = j + int64_t{i} * step;
        int16_t* out = resampled.data() + i;
        i += mode == 2 ? cubic_avx2(tap, from, step, frames - i, out)
                       : sinc8_avx2(tap, from, step, frames - i, sinc_table[0].data(), out);
    }
#endif
#if defined(__SSE2__)
    // Two frames at a time with the same operations in the same order, and
    // std::round's half-away-from-zero done exactly on the truncation.
    if (mode == 2 || mode == 3) {
        const __m128d low = _mm_set1_pd(-40000.0), high = _mm_set1_pd(40000.0), half = _mm_set1_pd(0.5);
        const __m128d minus_half = _mm_set1_pd(-0.5);
        auto store_rounded = [&](uint32_t at, __m128d y) {
            // Beyond the 16-bit range either way the result saturates, so
            // bounding first keeps the truncation in 32 bits.
            y = _mm_min_pd(_mm_max_pd(y, low), high);
            const __m128i t = _mm_cvttpd_epi32(y);
            const __m128d fraction = _mm_sub_pd(y, _mm_cvtepi32_pd(t));
            const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(fraction, half)), 0x08);
            const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmple_pd(fraction, minus_half)), 0x08);
            const __m128i r = _mm_add_epi32(_mm_sub_epi32(t, up), down);
            const int32_t two = _mm_cvtsi128_si32(_mm_packs_epi32(r, r));
            std::memcpy(&resampled[at], &two, 4);
        };
        for (; i + 2 <= frames; i += 2) {
            const int64_t j0 = j + int64_t{i} * step, j1 = j0 + step;
            const int64_t p0 = j0 >> 16, p1 = j1 >> 16;
            const uint32_t f0 = static_cast<uint32_t>(j0) & 0xFFFF, f1 = static_cast<uint32_t>(j1) & 0xFFFF;
            auto pair = [&](int64_t k) { return _mm_set_pd(tap[p1 + k], tap[p0 + k]); };
            __m128d y;
            if (mode == 2) {
                const __m128d t = _mm_set_pd(f1 / 65536.0, f0 / 65536.0);
                const __m128d a = pair(-1), b = pair(0), c = pair(1), d = pair(2);
                const __m128d two_a = _mm_mul_pd(_mm_set1_pd(2.0), a);
                const __m128d e2 = _mm_sub_pd(
                    _mm_add_pd(_mm_sub_pd(two_a, _mm_mul_pd(_mm_set1_pd(5.0), b)), _mm_mul_pd(_mm_set1_pd(4.0), c)), d);
                const __m128d e3 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(3.0), _mm_sub_pd(b, c)), d), a);
                const __m128d inner = _mm_add_pd(e2, _mm_mul_pd(t, e3));
                const __m128d mid = _mm_add_pd(_mm_sub_pd(c, a), _mm_mul_pd(t, inner));
                y = _mm_add_pd(b, _mm_mul_pd(_mm_mul_pd(half, t), mid));
            } else {
                const std::array<double, 8>& w0 = sinc_table[f0 >> 6];
                const std::array<double, 8>& w1 = sinc_table[f1 >> 6];
                y = _mm_setzero_pd();
                for (int k = 0; k < 8; ++k) y = _mm_add_pd(y, _mm_mul_pd(pair(k - 3), _mm_set_pd(w1[k], w0[k])));
            }
            store_rounded(i, y);
        }
    }
#endif
    for (; i < frames; ++i) {
        const int64_t ji = j + int64_t{i} * step;
        const int64_t p = ji >> 16;
        const uint32_t f = static_cast<uint32_t>(ji) & 0xFFFF;
        double y;
        if (mode == 0) {
            y = tap[p];
        } else if (mode == 2) {
            const double t = f / 65536.0;
            const double a = tap[p - 1], b = tap[p], c = tap[p + 1], d = tap[p + 2];
            y = b + 0.5 * t * ((c - a) + t * ((2 * a - 5 * b + 4 * c - d) + t * (3 * (b - c) + d - a)));
        } else {
            const std::array<double, 8>& w = sinc_table[f >> 6];
            y = 0;
            for (int k = 0; k < 8; ++k) y += tap[p + k - 3] * w[k];
        }
        const double r = std::round(y);
        resampled[i] = static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
    }
    resampled[frames] = resampled[frames - 1];
}

void Mixer::set_window(SampleWindow::Kind kind, const int16_t* data, uint32_t count, bool sixteen_bit,
                       uint32_t position, uint32_t begin, uint32_t end, uint8_t loop_kind) {
    // Every field in place: assigning a fresh record became string copies
    // that cost as much as a short kernel run.
    window_.kind = kind;
    window_.data = data;
    window_.count = count;
    window_.sixteen_bit = sixteen_bit;
    window_.position = position;
    window_.begin = begin;
    window_.end = end;
    window_.loop_kind = loop_kind;
}

void Mixer::mix_voice(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t frames) {
    const uint32_t base = kVoiceBase + 128 * v;
    live_[v / 64] |= uint64_t{1} << (v % 64);
    if (uint8_t* p = core.plain_bytes(segment, base, 128)) return mix_record(k, core, segment, v, frames, PlainRecord{p});
    mix_record(k, core, segment, v, frames, MachineRecord{core, segment, base});
}

template <class Record>
void Mixer::mix_record(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t frames, const Record record) {
    const uint32_t base = kVoiceBase + 128 * v;
    // (Inline: as calls they cost more than the loads and stores they make.)
    auto r8 = [&](uint32_t o) __attribute__((always_inline)) { return record.get(8, o); };
    auto r16 = [&](uint32_t o) __attribute__((always_inline)) { return record.get(16, o); };
    auto r32 = [&](uint32_t o) __attribute__((always_inline)) { return record.get(32, o); };
    auto w8 = [&](uint32_t o, uint32_t x) __attribute__((always_inline)) { record.put(8, o, x); };
    auto w16 = [&](uint32_t o, uint32_t x) __attribute__((always_inline)) { record.put(16, o, x); };
    auto w32 = [&](uint32_t o, uint32_t x) __attribute__((always_inline)) { record.put(32, o, x); };

    // 1-2: not playing; a new note
    uint32_t flags = r16(0);
    const uint32_t number = r8(54);
    if (!(flags & 0x0001) || number == 100) {
        flush(k, v, 0, frames);
        ramp_volume_valid[v] = false;
        return;
    }
    if (flags & 0x0100) {
        flush(k, v, 0, frames);
        looped[v] = false;
    }
    // 3: channel and its filter mark
    const uint32_t channel = r8(58);
    voice_channel[v] = channel & 63;
    if (channel < 64 && filter_changed[channel]) {
        flags |= 0x0040;
        w16(0, flags);
    }
    // 4
    const SamplePCM& s = samples[number];
    if (s.pcm.empty()) return end_voice(k, core, segment, v, 0, frames);
    // 5: keep the ramp's target across blocks. The volume pair (+12) is
    // followed here through every store below rather than read back.
    uint32_t volume = r32(12);
    if (volume_ramp && ramp_volume_valid[v] && !(flags & 0x8740)) w32(12, volume = ramp_volume[v]);
    if (flags & 0x0200) {
        // 6: stopped: ramp down to silence
        w16(0, flags & ~1u);
        w32(12, volume = 0);
    } else {
        // 7: step
        if (flags & 0x0020) {
            const uint64_t step = (uint64_t{r32(16)} * 65536) / sample_rate;
            if (step > 0xFFFFFFFFull) return end_voice(k, core, segment, v, 0, frames);
            w32(2, static_cast<uint32_t>(step));
            if (flags & 0x0100) {
                w16(60, 0);
                w16(110, 0);
                w32(28, 0);
                w16(6, 0);
                w16(94, 0);
                w16(126, 0);
            }
        }
        // 8: volume and filter
        if (flags & 0x8540) {
            if (flags & 0x0800) {
                w32(12, volume = 0);
                w32(28, 0);
                for (uint32_t o : {60u, 6u, 94u, 110u, 126u}) w16(o, 0);
            } else {
                voice_filter(core, segment, base);
                const uint32_t final_volume = r16(74);
                uint32_t left, right;
                if (!stereo) {
                    left = right = (final_volume * mix_volume) >> 9;
                } else {
                    const uint32_t pan = r8(55);
                    if (pan == 100) {
                        const uint32_t h = (final_volume * mix_volume) >> 10;
                        left = h;
                        right = 0u - h;
                    } else if (pan > 64) {
                        throw CoreError("Invalid voice pan");
                    } else {
                        left = ((64 - pan) * mix_volume * final_volume) >> 15;
                        right = (pan * mix_volume * final_volume) >> 15;
                    }
                }
                w16(12, left & 0xFFFF);
                w16(14, right & 0xFFFF);
                volume = (left & 0xFFFF) | (right << 16);
            }
        }
    }
    // 9
    ramp_volume[v] = volume;
    ramp_volume_valid[v] = true;
    // 10: loop sanity
    const uint32_t begin = r32(64);
    const uint32_t end = r32(68);
    const uint8_t kind = static_cast<uint8_t>(r8(10));
    const uint64_t count = s.pcm.size();
    if (!(end != 0 && end <= count && (kind <= 7 || begin < end))) return end_voice(k, core, segment, v, 0, frames);
    // 11
    const uint32_t step = r32(2);
    if (step == 0) return flush(k, v, 0, frames);
    // 12
    w32(44, r32(76));
    // 13: silent voices move without a kernel
    if (volume == 0 && r32(28) == 0) {
        flush(k, v, 0, frames);
        if constexpr (std::is_same_v<Record, PlainRecord>) {
            // The common ends of the routines computed straight (the machine
            // stays the reference the step-by-step mode runs).
            uint32_t steps = 0;
            if (kind <= 8 && !step_by_step_kernels) {
                if (uint8_t* variable = core.plain_bytes(segment, 344, 4)) {
                    // The frames variable and the budget as the machine path
                    // sets them first (which it repeats where this declines).
                    std::memcpy(variable, &frames, 4);
                    core.reset_budget(1'000'000);
                    if (advance_straight(record.p, kind, frames, steps)) {
                        core.spend(steps);
                        w16(0, r16(0) & 0x788D);
                        return;
                    }
                }
            }
        }
        const Cpu saved = core;
        core.si = static_cast<uint16_t>(base);
        core.ds = segment;
        core.cs = segment;
        try {
            core.write(32, segment, 344, frames);
            core.reset_budget(1'000'000);
            if (kind <= 7) update_no_loop(core);
            else if (kind == 8) update_forward_loop(core);
            else update_ping_pong_loop(core);
        } catch (...) {
            static_cast<Cpu&>(core) = saved;
            throw;
        }
        static_cast<Cpu&>(core) = saved;
        w16(0, r16(0) & 0x788D);
        return;
    }
    // 14
    const bool filtered = r16(110) != 0 || r16(126) != 0;
    if (filtered && volume_ramp && (flags & 0x8540)) {
        const uint32_t x = ramp_volume[v];
        ramp_volume[v] = ((x << 1) & 0xFFFEu) | (((x >> 16) << 17) & 0xFFFE0000u);
    }
    // 15: the volume ramp routine
    k.budget = Kernel::kVoiceBudget;
    k.scope_channel = voice_channel[v];
    k.cpu.ds = segment;
    k.cpu.si = static_cast<uint16_t>(base);
    k.cpu.es = 1;
    if (filtered) PreM32BitMFPanned(k);
    else PreM32BitMVPanned(k);
    // 16: pieces
    const bool linear = interpolation == Interpolation::Linear;
    const bool wide16 = s.sixteen_bit || !linear;
    void (*kernel)(Kernel&) = filtered ? (wide16 ? M32Bit16MFPanned : M32Bit8MFPanned)
                                       : (wide16 ? M32Bit16MVPanned : M32Bit8MVPanned);
    // The position, its fraction and the direction byte (nonzero: backward),
    // followed here through every store into the record; the loop kind and
    // bounds stay as read above while the voice plays.
    uint32_t position = r32(76);
    uint32_t fraction = r16(72);
    uint32_t direction = r8(11);
    const uint32_t length = end - begin;
    // Brings the position back into the sample as the loop kind has it; false
    // where a voice without loop has run past its end. A second call changes
    // nothing.
    auto wrap = [&]() __attribute__((always_inline)) {
        if (kind <= 7) return position < end;
        if (kind == 8) {
            if (position >= end) {
                position = begin + (position - end) % length;
                w32(76, position);
                looped[v] = true;
            }
            return true;
        }
        direction = direction != 0 ? 1 : 0;
        // Several turns at once: each pair of turns moves the voice by 2L - 1.
        const uint64_t period = 2 * uint64_t{length} - 1;
        if (direction == 0) {
            if (position >= end) {
                looped[v] = true;
                // Turned back onto the begin itself means turned there again: on forward.
                const uint64_t t = (position - end) % period;
                if (t + 1 < length) {
                    position = end - static_cast<uint32_t>(t) - 1;
                    fraction = (65536 - fraction) & 0xFFFF;
                    direction = 1;
                } else {
                    position = begin + static_cast<uint32_t>(t - length) + 1;
                }
            }
        } else if (static_cast<int32_t>(position) <= static_cast<int32_t>(begin)) {
            const uint64_t t = static_cast<uint32_t>(begin - position) % period;
            if (t < length) {
                position = begin + static_cast<uint32_t>(t);
                fraction = (65536 - fraction) & 0xFFFF;
                direction = 0;
            } else {
                position = end + length - static_cast<uint32_t>(t) - 1;
            }
        }
        w32(76, position);
        w16(72, fraction);
        w8(11, direction);
        return true;
    };
    // Where the run's last words are read from (the kernels leave both as they are).
    const bool follows_wide = k.mix_follows_wide && k.wide;
    uint32_t done = 0;
    if (frames > 0 && !wrap()) {
        end_voice(k, core, segment, v, 0, frames);
    } else {
        while (done < frames) {
            const uint32_t p = position;
            const uint32_t f = fraction;
            const bool backward = direction != 0;
            if (p >= count) {
                end_voice(k, core, segment, v, done, frames);
                break;
            }
            const int64_t J = (int64_t{p} << 16) + f;
            const int64_t room = backward ? J - ((int64_t{begin} << 16) + 65535) : (int64_t{end} << 16) - J;
            if (room <= 0) {
                end_voice(k, core, segment, v, done, frames);
                break;
            }
            // The rest of the block when neither the room nor the span cuts it
            // (checked by multiplying, which spares two divisions per voice).
            const uint64_t rest = frames - done;
            uint32_t K = static_cast<uint32_t>(rest);
            if (!(static_cast<uint64_t>(room) > (rest - 1) * step && rest * step <= 983'040'000u)) {
                const uint64_t by_room = (static_cast<uint64_t>(room) + step - 1) / step;
                const uint64_t by_span = std::max<uint32_t>(1, 983'040'000u / step);
                K = static_cast<uint32_t>(std::min<uint64_t>({by_room, rest, by_span}));
            }
            const int64_t signed_step = backward ? -int64_t{step} : int64_t{step};
            k.cpu.eax = K;
            if (linear) {
                set_window(SampleWindow::direct, s.pcm.data(), static_cast<uint32_t>(count), s.sixteen_bit, p, begin,
                           end, kind);
                const uint32_t st = static_cast<uint32_t>(signed_step);
                k.cpu.ecx = f;
                k.cpu.edx = st >> 16;
                k.cpu.ebp = st & 0xFFFF;
            } else {
                resample(v, s, begin, end, kind, J, signed_step, K);
                set_window(SampleWindow::resampled, resampled.data(), K, true, 0, 0, 0, 0);
                k.cpu.ecx = 0;
                k.cpu.edx = 1;
                k.cpu.ebp = 0;
            }
            k.cpu.ds = 1;
            k.cpu.si = static_cast<uint16_t>(128 + 8 * done);
            k.cpu.es = 2;
            k.cpu.edi = 0x4000;
            const size_t last = 2 * size_t{done + K - 1};
            auto word = [&](size_t i) {
                return follows_wide ? static_cast<uint32_t>((*k.wide)[i]) : k.mix_buffer[i];
            };
            narrow_room(k, run_bound(k, filtered));
            const uint32_t old_left = word(last);
            const uint32_t old_right = word(last + 1);
            kernel(k);
            carry[v].left = static_cast<int32_t>(word(last) - old_left);
            carry[v].right = static_cast<int32_t>(word(last + 1) - old_right);
            const int64_t J2 = J + int64_t{K} * signed_step;
            position = static_cast<uint32_t>(J2 >> 16);
            fraction = static_cast<uint32_t>(J2 & 0xFFFF);
            w32(76, position);
            w16(72, fraction);
            done += K;
            if (!wrap()) {
                end_voice(k, core, segment, v, done, frames);
                break;
            }
        }
    }
    // 17
    if (!k.stack.empty()) throw CoreError("Unbalanced mixer kernel stack");
    w16(0, r16(0) & 0x788D);
    const uint32_t pair = static_cast<uint32_t>(k.mmx[6]);
    w32(12, pair);
    w32(28, pair);
    if (filtered) {
        w16(60, k.read(16, 1, 16));
        w16(6, k.read(16, 1, 20));
    }
}

void Mixer::scope_begin(uint32_t n) {
    ScopeBuffer& S = *scope;
    S.block_frames = n;
    S.first_frame = n > 2048 ? n - 2048 : 0;
    const uint32_t wp = S.frame.write_position;
    for (uint32_t c = 0; c < 64; ++c) {
        for (uint32_t g = S.first_frame; g < n; ++g) {
            S.accumulator[c][(wp + g) & 2047][0] = 0;
            S.accumulator[c][(wp + g) & 2047][1] = 0;
        }
        int64_t* pend = &S.pending[c][0][0];
        S.touched[c] = 0;
        for (uint32_t j = 0; j < 64; ++j) {
            const uint32_t g = j / 2;
            if (g >= S.first_frame && g < n && pend[j] != 0) {
                S.accumulator[c][(wp + g) & 2047][j % 2] += pend[j];
                S.touched[c] = 1;
            }
        }
        for (uint32_t j = 0; j < 64; ++j) pend[j] = (uint64_t{j} + 2ull * n < 64) ? pend[j + 2 * n] : 0;
    }
}

void Mixer::scope_end(uint32_t n) {
    ScopeBuffer& S = *scope;
    ChannelScopeFrame& F = S.frame;
    const double scale = stereo ? 0x1p-27 : 0x1p-28;
    const float seconds = static_cast<float>(n) / static_cast<float>(sample_rate);
    const float decay = std::pow(10.0f, -seconds);
    const uint32_t wp = F.write_position;
    for (uint32_t c = 0; c < 64; ++c) {
        float block_peak = 0;
        if (!S.touched[c]) {
            // Nothing reached this channel: its captured frames are silence.
            for (uint32_t g = S.first_frame; g < n; ++g) {
                F.ring[c][(wp + g) & 2047][0] = 0;
                F.ring[c][(wp + g) & 2047][1] = 0;
            }
        }
        for (uint32_t g = S.first_frame; S.touched[c] && g < n; ++g) {
            const uint32_t i = (wp + g) & 2047;
            for (uint32_t side = 0; side < 2; ++side) {
                const double v = static_cast<double>(S.accumulator[c][i][stereo ? side : 0]) * scale;
                block_peak = std::max(block_peak, static_cast<float>(std::fabs(v)));
                const double x = std::trunc(v * 32768.0);
                F.ring[c][i][side] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
            }
        }
        F.peak[c] = std::max(F.peak[c] * decay, block_peak);
        if (block_peak >= F.hold[c]) {
            F.hold[c] = block_peak;
            S.hold_time[c] = 0.5f;
        } else if (S.hold_time[c] > 0) {
            S.hold_time[c] = std::max(0.0f, S.hold_time[c] - seconds);
        } else {
            F.hold[c] = std::max(F.hold[c] * decay, block_peak);
        }
        if (block_peak >= 1.0f) {
            S.overload_time[c] = 1.0f;
            F.overload[c] = 1;
        } else {
            const float t = S.overload_time[c] - seconds;
            if (t > 0) {
                S.overload_time[c] = t;
                F.overload[c] = 1;
            } else {
                S.overload_time[c] = 0;
                F.overload[c] = 0;
            }
        }
    }
    ++F.sequence;
    F.write_position = (wp + n) % 2048;
}

}  // namespace vl::audio
