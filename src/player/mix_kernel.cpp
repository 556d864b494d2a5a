#include "player/mix_kernel.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Unfiltered runs eight frames a round where the processor has AVX2 (the
// player library is built for Windows with aligned vector moves encoded as
// unaligned ones, see its CMakeLists.txt).
#if defined(__x86_64__) && defined(__GNUC__)
#define VL_KERNEL_AVX2 1
// GCC 12's AVX-512 intrinsics (in the same header) warn of their own undefined operands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "core/error.hpp"
#include "player/channel_scope.hpp"

namespace vl::audio {

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

void Kernel::throw_budget() { throw CoreError("Mixer kernel budget exceeded"); }

uint16_t Kernel::pop() {
    if (stack.empty()) throw CoreError("Mixer stack underflow");
    const uint16_t v = stack.back();
    stack.pop_back();
    return v;
}

uint8_t Kernel::read_byte(uint16_t segment, unsigned offset) const {
    if (segment == 3) {
        if (offset >= 128) throw CoreError("Mixer constants bounds");
        return constants[offset];
    }
    // segment 1
    if (offset < 128) return variables[offset];
    const uint64_t i = (uint64_t{offset} - 128) / 4;
    if (i >= mix_buffer.size()) throw CoreError("Mixer output bounds");
    return static_cast<uint8_t>(mix_buffer[i] >> (8 * ((offset - 128) % 4)));
}

void Kernel::write_byte(uint16_t segment, unsigned offset, uint8_t value) {
    if (segment == 3) {
        if (offset >= 128) throw CoreError("Mixer constants bounds");
        constants[offset] = value;
        return;
    }
    if (offset < 128) {
        variables[offset] = value;
        return;
    }
    const uint64_t i = (uint64_t{offset} - 128) / 4;
    if (i >= mix_buffer.size()) throw CoreError("Mixer output bounds");
    const unsigned shift = 8 * ((offset - 128) % 4);
    mix_buffer[i] = (mix_buffer[i] & ~(0xFFu << shift)) | (uint32_t{value} << shift);
}

uint32_t Kernel::read(unsigned width, uint16_t segment, unsigned offset) const {
    if (segment == 2) return reader(width, offset);
    // The variables and the constants: the same bytes as one read per byte.
    if ((segment == 1 || segment == 3) && (width == 16 || width == 32) && offset + width / 8 <= 128) {
        const uint8_t* p = (segment == 1 ? variables : constants) + offset;
        if (width == 16) return uint32_t{p[0]} | uint32_t{p[1]} << 8;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    if (segment != 1 && segment != 3) return core.read(width, segment, offset);
    if (segment == 1 && width == 32 && offset >= 128 && (offset % 4) == 0) {
        const uint64_t i = (uint64_t{offset} - 128) / 4;
        if (i >= mix_buffer.size()) throw CoreError("Mixer output bounds");
        return mix_buffer[i];
    }
    uint32_t v = 0;
    for (unsigned j = 0; j < width / 8; ++j) v |= uint32_t{read_byte(segment, offset + j)} << (8 * j);
    return v;
}

void Kernel::sync_mix() {
    if (!mix_follows_wide || !wide) return;
    const size_t n = std::min(mix_buffer.size(), wide->size());
    uint32_t* out = mix_buffer.data();
    const int64_t* in = wide->data();
    size_t i = 0;
#if defined(__SSE2__)
    // Four low halves at a time.
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_castps_si128(_mm_shuffle_ps(a, b, 0x88)));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<uint32_t>(in[i]);
}

void Kernel::account(uint32_t word, int64_t d) {
    if (wide) (*wide)[word] += d;
    if (scope) scope->contribute(scope_channel, word / 2, word % 2, d);
}

// Every store `write` does not make inline.
void Kernel::write_other(unsigned width, uint16_t segment, unsigned offset, uint32_t value) {
    if (segment != 1 && segment != 3) {
        core.write(width, segment, offset, value);
        return;
    }
    if (segment == 1 && width == 32 && offset >= 128 && (offset % 4) == 0) {
        const uint64_t i = (uint64_t{offset} - 128) / 4;
        if (i >= mix_buffer.size()) throw CoreError("Mixer output bounds");
        const int64_t d = static_cast<int32_t>(value - mix_buffer[i]);
        account(static_cast<uint32_t>(i), d);
        mix_buffer[i] = value;
        return;
    }
    for (unsigned j = 0; j < width / 8; ++j) write_byte(segment, offset + j, static_cast<uint8_t>(value >> (8 * j)));
}

uint64_t Kernel::read64(uint16_t segment, unsigned offset) const {
    const uint64_t lo = read(32, segment, offset);
    const uint64_t hi = read(32, segment, offset + 4);
    return lo | (hi << 32);
}

void Kernel::write64(uint16_t segment, unsigned offset, uint64_t value) {
    write(32, segment, offset, static_cast<uint32_t>(value));
    write(32, segment, offset + 4, static_cast<uint32_t>(value >> 32));
}

// ---------------------------------------------------------------------------
// Lane arithmetic
// ---------------------------------------------------------------------------

namespace {

int16_t lane(uint64_t r, int i) { return static_cast<int16_t>(r >> (16 * i)); }
int32_t dword(uint64_t r, int i) { return static_cast<int32_t>(r >> (32 * i)); }

uint64_t words(int32_t a, int32_t b, int32_t c, int32_t d) {
    return uint64_t{static_cast<uint16_t>(a)} | (uint64_t{static_cast<uint16_t>(b)} << 16) |
           (uint64_t{static_cast<uint16_t>(c)} << 32) | (uint64_t{static_cast<uint16_t>(d)} << 48);
}
uint64_t dwords(int64_t a, int64_t b) {
    return uint64_t{static_cast<uint32_t>(a)} | (uint64_t{static_cast<uint32_t>(b)} << 32);
}

template <class F>
uint64_t map16(uint64_t a, uint64_t b, F f) {
    return words(f(lane(a, 0), lane(b, 0)), f(lane(a, 1), lane(b, 1)), f(lane(a, 2), lane(b, 2)),
                 f(lane(a, 3), lane(b, 3)));
}

uint64_t paddw(uint64_t a, uint64_t b) { return map16(a, b, [](int x, int y) { return x + y; }); }
uint64_t psubw(uint64_t a, uint64_t b) { return map16(a, b, [](int x, int y) { return x - y; }); }
uint64_t psraw(uint64_t a, int n) { return map16(a, 0, [n](int x, int) { return x >> n; }); }
uint64_t psrlw(uint64_t a, int n) {
    return map16(a, 0, [n](int x, int) { return static_cast<uint16_t>(x) >> n; });
}
uint64_t pmullw(uint64_t a, uint64_t b) { return map16(a, b, [](int x, int y) { return x * y; }); }
uint64_t pmulhw(uint64_t a, uint64_t b) { return map16(a, b, [](int x, int y) { return (x * y) >> 16; }); }
uint64_t pmaddwd(uint64_t a, uint64_t b) {
    const int64_t d0 = int64_t{lane(a, 0)} * lane(b, 0) + int64_t{lane(a, 1)} * lane(b, 1);
    const int64_t d1 = int64_t{lane(a, 2)} * lane(b, 2) + int64_t{lane(a, 3)} * lane(b, 3);
    return dwords(d0, d1);
}
uint64_t psrad(uint64_t a, int n) { return dwords(dword(a, 0) >> n, dword(a, 1) >> n); }
uint64_t paddd(uint64_t a, uint64_t b) {
    return dwords(static_cast<uint32_t>(a) + static_cast<uint32_t>(b),
                  static_cast<uint32_t>(a >> 32) + static_cast<uint32_t>(b >> 32));
}
int32_t sat16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }
uint64_t packssdw(uint64_t a, uint64_t b) {
    return words(sat16(dword(a, 0)), sat16(dword(a, 1)), sat16(dword(b, 0)), sat16(dword(b, 1)));
}
uint64_t punpcklwd(uint64_t a, uint64_t b) { return words(lane(a, 0), lane(b, 0), lane(a, 1), lane(b, 1)); }
uint64_t punpckhwd(uint64_t a, uint64_t b) { return words(lane(a, 2), lane(b, 2), lane(a, 3), lane(b, 3)); }
uint64_t punpcklbw(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i) {
        r |= ((a >> (8 * i)) & 0xFF) << (16 * i);
        r |= ((b >> (8 * i)) & 0xFF) << (16 * i + 8);
    }
    return r;
}

constexpr uint16_t ZF = Cpu::ZF;

// ---------------------------------------------------------------------------
// Volume ramp routines (a few dozen steps)
// ---------------------------------------------------------------------------

void volume_ramp(Kernel& k, bool filtered) {
    Cpu& c = k.cpu;
    const unsigned base = filtered ? 24 : 0;
    k.tick();  // mov es, cs:[16]
    c.es = static_cast<uint16_t>(k.read(16, 3, 16));
    k.tick();  // mov ax, [si+12]
    c.ax = static_cast<uint16_t>(k.read(16, c.ds, c.si + 12u));
    k.tick();  // mov bx, [si+28]
    c.bx = static_cast<uint16_t>(k.read(16, c.ds, c.si + 28u));
    k.tick();  // mov cx, [si+14]
    c.cx = static_cast<uint16_t>(k.read(16, c.ds, c.si + 14u));
    k.tick();  // mov dx, [si+30]
    c.dx = static_cast<uint16_t>(k.read(16, c.ds, c.si + 30u));
    if (filtered) {
        k.tick();  // test word [si], 8540h
        c.alu(Alu::and_, k.read(16, c.ds, c.si), 0x8540, 16);
        k.tick();  // jz
        if (!(c.flags & ZF)) {
            k.tick();  // add ax, ax
            c.ax = static_cast<uint16_t>(c.alu(Alu::add, c.ax, c.ax, 16));
            k.tick();  // add cx, cx
            c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, c.cx, 16));
        }
    }
    auto less = [&c]() { return ((c.flags & Cpu::SF) != 0) != ((c.flags & Cpu::OF) != 0); };
    k.tick();  // cmp ax, bx
    c.alu(Alu::sub, c.ax, c.bx, 16);
    k.tick();  // jl
    if (!less()) {
        k.tick();  // add ax, 63
        c.ax = static_cast<uint16_t>(c.alu(Alu::add, c.ax, 63, 16));
    }
    k.tick();  // cmp cx, dx
    c.alu(Alu::sub, c.cx, c.dx, 16);
    k.tick();  // jl
    if (!less()) {
        k.tick();  // add cx, 63
        c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, 63, 16));
    }
    for (unsigned i = 0; i < 4; ++i) {
        k.tick();  // mov es:[base + 2i], ax / cx
        k.write(16, c.es, base + 2 * i, (i % 2) ? c.cx : c.ax);
    }
    k.tick();  // mov cs:[32], bx
    k.write(16, 3, 32, c.bx);
    k.tick();  // mov cs:[34], dx
    k.write(16, 3, 34, c.dx);
    k.tick();  // sub ax, bx
    c.ax = static_cast<uint16_t>(c.alu(Alu::sub, c.ax, c.bx, 16));
    k.tick();  // sar ax, 7
    c.ax = static_cast<uint16_t>(c.shift_arithmetic_right(c.ax, 7, 16));
    k.tick();  // add ax, bx
    c.ax = static_cast<uint16_t>(c.alu(Alu::add, c.ax, c.bx, 16));
    k.tick();  // mov cs:[36], ax
    k.write(16, 3, 36, c.ax);
    k.tick();  // sub cx, dx
    c.cx = static_cast<uint16_t>(c.alu(Alu::sub, c.cx, c.dx, 16));
    k.tick();  // sar cx, 7
    c.cx = static_cast<uint16_t>(c.shift_arithmetic_right(c.cx, 7, 16));
    k.tick();  // add cx, dx
    c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, c.dx, 16));
    k.tick();  // mov cs:[38], cx
    k.write(16, 3, 38, c.cx);
    k.tick();  // movq mm6, cs:[32]
    k.mmx[6] = k.read64(3, 32);
    if (filtered) {
        k.tick();  // mov ax, [si+94]
        c.ax = static_cast<uint16_t>(k.read(16, c.ds, c.si + 94u));
        k.tick();  // test ax, ax
        c.alu(Alu::and_, c.ax, c.ax, 16);
        k.tick();  // jnz
        if (c.flags & ZF) {
            k.tick();  // mov ax, 1
            c.ax = 1;
        }
        k.tick();  // movzx eax, ax
        c.eax = c.ax;
        k.tick();  // mov es:[0], eax
        k.write(32, c.es, 0, c.eax);
        k.tick();  // mov es:[4], eax
        k.write(32, c.es, 4, c.eax);
        static constexpr unsigned from[4] = {110, 126, 60, 6};
        for (unsigned i = 0; i < 4; ++i) {
            k.tick();  // movzx eax, word [si+...]
            c.eax = k.read(16, c.ds, c.si + from[i]);
            k.tick();  // mov es:[8 + 4i], eax
            k.write(32, c.es, 8 + 4 * i, c.eax);
        }
    }
    k.tick();  // ret
}


// The same routine computed straight, for a plain voice record with ES = 1
// and the budget holding every step: the registers, the variables and
// constants it stores, the lane register, the steps and the flags of its last
// flag-setting instruction come out as above.
// (Whole-width copies, as the voice record's accessors make them: the
// machine's memory is little-endian like the processors this runs on.)
uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
#if !defined(__SSE2__)
void store16(uint8_t* p, uint32_t v) {
    const auto h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}
int16_t ramp_start(uint16_t target, uint16_t current) {
    return static_cast<int16_t>(((static_cast<int16_t>(target - current) >> 7) + current));
}
#endif

// The flags a 16-bit add of b to a leaves, as Cpu::alu sets them.
inline __attribute__((always_inline)) void add16_flags(Cpu& c, uint16_t a, uint16_t b) {
    constexpr uint32_t kArithmetic = Cpu::CF | Cpu::PF | Cpu::AF | Cpu::ZF | Cpu::SF | Cpu::OF;
#if defined(__x86_64__) && defined(__GNUC__)
    // The host's own add sets the same six flags: SF, ZF, AF, PF and CF at
    // their places in AH, OF apart. (Not through the stack, whose red zone
    // may hold the compiler's values.)
    uint32_t high;
    uint8_t overflow;
    __asm__("addw %w[b], %w[a]\n\tlahf\n\tseto %[o]" : [a] "+r"(a), "=a"(high), [o] "=q"(overflow) : [b] "r"(b) : "cc");
    const uint32_t host = ((high >> 8) & (kArithmetic & 0xFF)) | (uint32_t{overflow} << 11);
    c.flags = static_cast<uint16_t>((c.flags & ~kArithmetic) | host);
#else
    const uint32_t sum = uint32_t{a} + b;
    const uint32_t r = sum & 0xFFFF;
    uint32_t f = c.flags & ~kArithmetic;
    f |= sum >> 16;                            // CF
    f |= ((a ^ r) & (b ^ r) & 0x8000) >> 4;    // OF
    f |= (a ^ b ^ r) & Cpu::AF;
    f |= r == 0 ? Cpu::ZF : 0;
    f |= (r >> 8) & Cpu::SF;
    f |= (~static_cast<uint32_t>(__builtin_parity(r & 0xFF)) & 1) << 2;  // PF: an even count of ones
    c.flags = static_cast<uint16_t>(f);
#endif
}

template <bool filtered>
void volume_ramp_straight(Kernel& k, const uint8_t* voice) {
    Cpu& c = k.cpu;
    uint64_t steps = 5 + 4 + 4 + 2 + 8 + 1 + 1;  // and ret
#if defined(__SSE2__)
    // Both sides at once: the targets (AX, CX) and the currents (BX, DX) as 16-bit lanes.
    uint32_t raw_targets, raw_currents;
    std::memcpy(&raw_targets, voice + 12, 4);
    std::memcpy(&raw_currents, voice + 28, 4);
    __m128i targets = _mm_cvtsi32_si128(static_cast<int32_t>(raw_targets));
    const __m128i currents = _mm_cvtsi32_si128(static_cast<int32_t>(raw_currents));
    if (filtered) {
        steps += 2;
        if (load16(voice) & 0x8540) targets = _mm_add_epi16(targets, targets), steps += 2;
    }
    // A target not below its current gains 63 (one step more each).
    const __m128i below = _mm_cmplt_epi16(targets, currents);
    targets = _mm_add_epi16(targets, _mm_andnot_si128(below, _mm_set1_epi16(63)));
    const unsigned below_mask = static_cast<unsigned>(_mm_movemask_epi8(below));
    steps += 2 - (below_mask & 1) - ((below_mask >> 2) & 1);
    const __m128i start = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(targets, currents), 7), currents);
    // (AX, CX, AX, CX) to the variables; (BX, DX, left, right) to the constants and MM6.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(k.variables + (filtered ? 24 : 0)),
                     _mm_unpacklo_epi32(targets, targets));
    const __m128i lanes = _mm_unpacklo_epi32(currents, start);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(k.constants + 32), lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&k.mmx[6]), lanes);
    const uint64_t l = k.mmx[6];
    const uint16_t bx = static_cast<uint16_t>(l), dx = static_cast<uint16_t>(l >> 16);
    const uint16_t right = static_cast<uint16_t>(l >> 48);
    const uint16_t cx = static_cast<uint16_t>(_mm_extract_epi16(targets, 1));
    c.ax = static_cast<uint16_t>(l >> 32);
#else
    uint16_t ax = load16(voice + 12), cx = load16(voice + 14);
    const uint16_t bx = load16(voice + 28), dx = load16(voice + 30);
    if (filtered) {
        steps += 2;
        if (load16(voice) & 0x8540) {
            ax = static_cast<uint16_t>(ax + ax);
            cx = static_cast<uint16_t>(cx + cx);
            steps += 2;
        }
    }
    steps += 2;
    if (static_cast<int16_t>(ax) >= static_cast<int16_t>(bx)) ax = static_cast<uint16_t>(ax + 63);
    else --steps;
    if (static_cast<int16_t>(cx) >= static_cast<int16_t>(dx)) cx = static_cast<uint16_t>(cx + 63);
    else --steps;
    const unsigned base = filtered ? 24 : 0;
    for (unsigned i = 0; i < 4; ++i) store16(k.variables + base + 2 * i, (i % 2) ? cx : ax);
    const uint16_t right = static_cast<uint16_t>(ramp_start(cx, dx));
    store16(k.constants + 32, bx);
    store16(k.constants + 34, dx);
    store16(k.constants + 36, static_cast<uint16_t>(ramp_start(ax, bx)));
    store16(k.constants + 38, right);
    std::memcpy(&k.mmx[6], k.constants + 32, 8);
    c.ax = static_cast<uint16_t>(ramp_start(ax, bx));
#endif
    c.es = 1;
    c.bx = bx;
    c.dx = dx;
    c.cx = right;
    // add cx, dx: the last flags of the unfiltered routine, and AF of the filtered one
    add16_flags(c, static_cast<uint16_t>(static_cast<int16_t>(static_cast<uint16_t>(cx - dx)) >> 7), dx);
    if (filtered) {
        const uint16_t a = load16(voice + 94);
        c.alu(Alu::and_, a, a, 16);  // test ax, ax
        steps += 3 + (a == 0 ? 1 : 0) + 1 + 2 + 8;
        store32(k.variables + 0, a == 0 ? 1 : a);
        store32(k.variables + 4, a == 0 ? 1 : a);
        static constexpr unsigned from[4] = {110, 126, 60, 6};
        for (unsigned i = 0; i < 4; ++i) store32(k.variables + 8 + 4 * i, load16(voice + from[i]));
        c.eax = load16(voice + 6);
    }
    k.budget -= steps;
}

// Straight when nothing the routine touches can fault: ES comes out as 1 (the
// variables), the voice record is plain player memory and the budget holds
// every step it can take.
template <bool filtered>
void volume_ramp_entry(Kernel& k) {
    constexpr uint64_t kMostSteps = 64;
    const Cpu& c = k.cpu;
    if (!k.step_by_step && k.budget >= kMostSteps && load16(k.constants + 16) == 1 && (c.ds < 1 || c.ds > 3)) {
        if (const uint8_t* voice = k.core.plain_bytes(c.ds, c.si, 128)) return volume_ramp_straight<filtered>(k, voice);
    }
    volume_ramp(k, filtered);
}

// ---------------------------------------------------------------------------
// Mixing kernels, one step at a time
// ---------------------------------------------------------------------------

// Sample pair and fraction of the current position into slot j.
template <bool Eight>
void fetch_slot(Kernel& k, unsigned j) {
    Cpu& c = k.cpu;
    k.tick();  // mov bx, di
    c.bx = c.di;
    if constexpr (Eight) {
        k.tick();  // mov bx, es:[bx]
        c.bx = static_cast<uint16_t>(k.read(16, c.es, c.bx));
        k.tick();  // mov [8+2j], bx
        k.write(16, c.ds, 8 + 2 * j, c.bx);
    } else {
        k.tick();  // add bx, bx
        c.bx = static_cast<uint16_t>(c.alu(Alu::add, c.bx, c.bx, 16));
        k.tick();  // mov ax, es:[bx]
        c.ax = static_cast<uint16_t>(k.read(16, c.es, c.bx));
        k.tick();  // mov [8+4j], ax
        k.write(16, c.ds, 8 + 4 * j, c.ax);
        k.tick();  // mov ax, es:[bx+2]
        c.ax = static_cast<uint16_t>(k.read(16, c.es, static_cast<uint16_t>(c.bx + 2)));
        k.tick();  // mov [10+4j], ax
        k.write(16, c.ds, 10 + 4 * j, c.ax);
    }
    k.tick();  // mov [24+2j], cx
    k.write(16, c.ds, 24 + 2 * j, c.cx);
    k.tick();  // add cx, bp
    c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, c.bp, 16));
    k.tick();  // adc di, dx
    c.di = static_cast<uint16_t>(c.add_carry(c.di, c.dx, 16));
}

// Weights of the fractions in mm1 and the samples of slot(s) at j into mm0,
// multiplied and summed: mm0 = (s_j, s_j+1).
template <bool Eight>
void interpolate_slots(Kernel& k, unsigned j, bool pair) {
    Cpu& c = k.cpu;
    k.tick();  // movd mm1, [24+2j]
    k.mmx[1] = k.read(32, c.ds, 24 + 2 * j);
    k.tick();  // punpcklwd mm1, mm1
    k.mmx[1] = punpcklwd(k.mmx[1], k.mmx[1]);
    k.tick();  // pxor mm1, cs:[0]
    k.mmx[1] ^= k.read64(3, 0);
    k.tick();  // psrlw mm1, 1
    k.mmx[1] = psrlw(k.mmx[1], 1);
    if constexpr (Eight) {
        k.tick();  // movd mm0, [8+2j]
        k.mmx[0] = k.read(32, c.ds, 8 + 2 * j);
        k.tick();  // punpcklbw mm0, mm0
        k.mmx[0] = punpcklbw(k.mmx[0], k.mmx[0]);
    } else {
        k.tick();  // movq mm0, [8+4j] (a lone frame: movd)
        k.mmx[0] = pair ? k.read64(c.ds, 8 + 4 * j) : uint64_t{k.read(32, c.ds, 8 + 4 * j)};
    }
    k.tick();  // pmaddwd mm0, mm1
    k.mmx[0] = pmaddwd(k.mmx[0], k.mmx[1]);
    k.tick();  // psrad mm0, 15
    k.mmx[0] = psrad(k.mmx[0], 15);
    k.tick();  // packssdw mm0, mm0
    k.mmx[0] = packssdw(k.mmx[0], k.mmx[0]);
    k.tick();  // punpcklwd mm0, mm0
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[0]);
}

// mm0 = (x, x, ...) times the volume pair in mm1's low lanes, added to [si].
void mix_into(Kernel& k, uint64_t& reg, unsigned displacement) {
    Cpu& c = k.cpu;
    k.tick();  // paddd mmN, [si+d]
    reg = paddd(reg, k.read64(c.ds, c.si + displacement));
    k.tick();  // movq [si+d], mmN
    k.write64(c.ds, c.si + displacement, reg);
}

void ramp_step(Kernel& k, int shift) {
    k.tick();  // movq mm3, mm5
    k.mmx[3] = k.mmx[5];
    k.tick();  // psubw mm3, mm6
    k.mmx[3] = psubw(k.mmx[3], k.mmx[6]);
    k.tick();  // psraw mm3, shift
    k.mmx[3] = psraw(k.mmx[3], shift);
    k.tick();  // paddw mm6, mm3
    k.mmx[6] = paddw(k.mmx[6], k.mmx[3]);
}

void add_si(Kernel& k, unsigned amount) {
    k.tick();  // add si, amount
    k.cpu.si = static_cast<uint16_t>(k.cpu.alu(Alu::add, k.cpu.si, amount, 16));
}

template <bool Eight>
void unfiltered_one(Kernel& k) {
    interpolate_slots<Eight>(k, 0, false);
    k.tick();  // movq mm2, mm0
    k.mmx[2] = k.mmx[0];
    k.tick();  // pmullw mm0, mm6
    k.mmx[0] = pmullw(k.mmx[0], k.mmx[6]);
    k.tick();  // pmulhw mm2, mm6
    k.mmx[2] = pmulhw(k.mmx[2], k.mmx[6]);
    k.tick();  // punpcklwd mm0, mm2
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[2]);
    mix_into(k, k.mmx[0], 0);
    add_si(k, 8);
}

template <bool Eight>
void unfiltered_pair(Kernel& k, unsigned j) {
    interpolate_slots<Eight>(k, j, true);
    k.tick();  // movq mm2, mm0
    k.mmx[2] = k.mmx[0];
    k.tick();  // pmullw mm0, mm6
    k.mmx[0] = pmullw(k.mmx[0], k.mmx[6]);
    k.tick();  // pmulhw mm2, mm6
    k.mmx[2] = pmulhw(k.mmx[2], k.mmx[6]);
    k.tick();  // movq mm3, mm0
    k.mmx[3] = k.mmx[0];
    k.tick();  // punpcklwd mm0, mm2
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[2]);
    k.tick();  // punpckhwd mm3, mm2
    k.mmx[3] = punpckhwd(k.mmx[3], k.mmx[2]);
    mix_into(k, k.mmx[0], 0);
    mix_into(k, k.mmx[3], 8);
    add_si(k, 16);
}

template <bool Eight>
void unfiltered_reference(Kernel& k) {
    Cpu& c = k.cpu;
    k.tick();  // test ax, ax
    c.alu(Alu::and_, c.ax, c.ax, 16);
    k.tick();  // jz done
    if (c.flags & ZF) {
        k.tick();  // ret
        return;
    }
    k.tick();  // pxor mm7, mm7
    k.mmx[7] = 0;
    k.tick();  // movq mm5, [0]
    k.mmx[5] = k.read64(c.ds, 0);
    k.tick();  // test al, 1
    c.alu(Alu::and_, c.al, 1, 8);
    k.tick();  // jz
    if (!(c.flags & ZF)) {
        if constexpr (!Eight) {
            k.tick();  // push ax
            k.push(c.ax);
        }
        fetch_slot<Eight>(k, 0);
        unfiltered_one<Eight>(k);
        ramp_step(k, 7);
        if constexpr (!Eight) {
            k.tick();  // pop ax
            c.ax = k.pop();
        }
    }
    k.tick();  // test al, 2
    c.alu(Alu::and_, c.al, 2, 8);
    k.tick();  // jz
    if (!(c.flags & ZF)) {
        if constexpr (!Eight) {
            k.tick();  // push ax
            k.push(c.ax);
        }
        fetch_slot<Eight>(k, 0);
        fetch_slot<Eight>(k, 1);
        unfiltered_pair<Eight>(k, 0);
        ramp_step(k, 6);
        if constexpr (!Eight) {
            k.tick();  // pop ax
            c.ax = k.pop();
        }
    }
    k.tick();  // shr ax, 2
    c.ax = static_cast<uint16_t>(c.shift_right(c.ax, 2, 16));
    k.tick();  // jz done
    if (!(c.flags & ZF)) {
        if constexpr (!Eight) {
            k.tick();  // mov [40], ax
            k.write(16, c.ds, 40, c.ax);
        }
        for (unsigned j = 0; j < 4; ++j) fetch_slot<Eight>(k, j);
        for (;;) {
            unfiltered_pair<Eight>(k, 0);
            ramp_step(k, 6);
            unfiltered_pair<Eight>(k, 2);
            ramp_step(k, 6);
            k.tick();  // dec ax / dec word [40]
            if constexpr (Eight) {
                c.ax = static_cast<uint16_t>(c.decrement(c.ax, 16));
            } else {
                k.write(16, c.ds, 40, c.decrement(k.read(16, c.ds, 40), 16));
            }
            k.tick();  // jz done
            if (c.flags & ZF) break;
            for (unsigned j = 0; j < 4; ++j) fetch_slot<Eight>(k, j);
            k.tick();  // jmp loop
        }
    }
    k.tick();  // ret
}

// One frame through the filter, mixed with the volume pair in MM6's low lanes
// (high = false) or its high lanes.
template <bool Eight>
void filtered_frame(Kernel& k, bool high) {
    Cpu& c = k.cpu;
    k.tick();  // mov bx, di
    c.bx = c.di;
    if constexpr (Eight) {
        k.tick();  // movzx ebx, word es:[bx]
        c.ebx = k.read(16, c.es, c.bx);
        k.tick();  // movd mm0, ebx
        k.mmx[0] = c.ebx;
        k.tick();  // punpcklbw mm0, mm0
        k.mmx[0] = punpcklbw(k.mmx[0], k.mmx[0]);
    } else {
        k.tick();  // add bx, bx
        c.bx = static_cast<uint16_t>(c.alu(Alu::add, c.bx, c.bx, 16));
        k.tick();  // movd mm0, es:[bx]
        k.mmx[0] = k.read(32, c.es, c.bx);
    }
    k.tick();  // movd mm1, ecx
    k.mmx[1] = c.ecx;
    k.tick();  // add cx, bp
    c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, c.bp, 16));
    k.tick();  // adc di, dx
    c.di = static_cast<uint16_t>(c.add_carry(c.di, c.dx, 16));
    k.tick();  // punpcklwd mm1, mm1
    k.mmx[1] = punpcklwd(k.mmx[1], k.mmx[1]);
    k.tick();  // pxor mm1, cs:[0]
    k.mmx[1] ^= k.read64(3, 0);
    k.tick();  // psrlw mm1, 1
    k.mmx[1] = psrlw(k.mmx[1], 1);
    k.tick();  // pmaddwd mm0, mm1
    k.mmx[0] = pmaddwd(k.mmx[0], k.mmx[1]);
    k.tick();  // psrad mm0, 16
    k.mmx[0] = psrad(k.mmx[0], 16);
    // the filter: (u, y1, y2, .) . (a, b, c, 0)
    k.tick();  // pand mm0, cs:[0]
    k.mmx[0] &= k.read64(3, 0);
    k.tick();  // movq mm3, mm4
    k.mmx[3] = k.mmx[4];
    k.tick();  // psllq mm3, 16
    k.mmx[3] <<= 16;
    k.tick();  // por mm0, mm3
    k.mmx[0] |= k.mmx[3];
    k.tick();  // pmaddwd mm0, [56]
    k.mmx[0] = pmaddwd(k.mmx[0], k.read64(c.ds, 56));
    k.tick();  // movq mm3, mm0
    k.mmx[3] = k.mmx[0];
    k.tick();  // psrlq mm3, 32
    k.mmx[3] >>= 32;
    k.tick();  // paddd mm0, mm3
    k.mmx[0] = paddd(k.mmx[0], k.mmx[3]);
    k.tick();  // psrad mm0, 14
    k.mmx[0] = psrad(k.mmx[0], 14);
    k.tick();  // packssdw mm0, mm0
    k.mmx[0] = packssdw(k.mmx[0], k.mmx[0]);
    k.tick();  // punpcklwd mm0, mm4
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[4]);
    k.tick();  // movq mm4, mm0
    k.mmx[4] = k.mmx[0];
    // the volume
    k.tick();  // punpcklwd mm0, mm0
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[0]);
    k.tick();  // movq mm1, mm6
    k.mmx[1] = k.mmx[6];
    if (high) {
        k.tick();  // psrlq mm1, 32
        k.mmx[1] >>= 32;
    }
    k.tick();  // movq mm2, mm0
    k.mmx[2] = k.mmx[0];
    k.tick();  // pmullw mm0, mm1
    k.mmx[0] = pmullw(k.mmx[0], k.mmx[1]);
    k.tick();  // pmulhw mm2, mm1
    k.mmx[2] = pmulhw(k.mmx[2], k.mmx[1]);
    k.tick();  // punpcklwd mm0, mm2
    k.mmx[0] = punpcklwd(k.mmx[0], k.mmx[2]);
    mix_into(k, k.mmx[0], 0);
    add_si(k, 8);
}

template <bool Eight>
void filtered_reference(Kernel& k) {
    Cpu& c = k.cpu;
    k.tick();  // test ax, ax
    c.alu(Alu::and_, c.ax, c.ax, 16);
    k.tick();  // jz
    if (c.flags & ZF) {
        k.tick();  // ret
        return;
    }
    k.tick();  // movq mm5, [24]
    k.mmx[5] = k.read64(c.ds, 24);
    static constexpr unsigned coefficient[3] = {0, 8, 12};
    for (unsigned i = 0; i < 3; ++i) {
        k.tick();  // mov bx, [a/b/c]
        c.bx = static_cast<uint16_t>(k.read(16, c.ds, coefficient[i]));
        k.tick();  // mov [56+2i], bx
        k.write(16, c.ds, 56 + 2 * i, c.bx);
    }
    k.tick();  // mov word [62], 0
    k.write(16, c.ds, 62, 0);
    k.tick();  // movd mm4, [16]
    k.mmx[4] = k.read(32, c.ds, 16);
    k.tick();  // movd mm3, [20]
    k.mmx[3] = k.read(32, c.ds, 20);
    k.tick();  // punpcklwd mm4, mm3
    k.mmx[4] = punpcklwd(k.mmx[4], k.mmx[3]);
    k.tick();  // test al, 1
    c.alu(Alu::and_, c.al, 1, 8);
    k.tick();  // jz
    if (!(c.flags & ZF)) {
        k.tick();  // push ax
        k.push(c.ax);
        filtered_frame<Eight>(k, false);
        ramp_step(k, 7);
        k.tick();  // pop ax
        c.ax = k.pop();
    }
    k.tick();  // shr ax, 1
    c.ax = static_cast<uint16_t>(c.shift_right(c.ax, 1, 16));
    k.tick();  // jz end
    if (!(c.flags & ZF)) {
        k.tick();  // mov [32], ax
        k.write(16, c.ds, 32, c.ax);
        for (;;) {
            filtered_frame<Eight>(k, true);
            filtered_frame<Eight>(k, false);
            ramp_step(k, 6);
            k.tick();  // dec word [32]
            k.write(16, c.ds, 32, c.decrement(k.read(16, c.ds, 32), 16));
            k.tick();  // jnz loop
            if (c.flags & ZF) break;
        }
    }
    k.tick();  // movd ebx, mm4
    c.ebx = static_cast<uint32_t>(k.mmx[4]);
    k.tick();  // mov [16], bx
    k.write(16, c.ds, 16, c.bx);
    k.tick();  // mov word [18], 0
    k.write(16, c.ds, 18, 0);
    k.tick();  // shr ebx, 16
    c.ebx = c.shift_right(c.ebx, 16, 32);
    k.tick();  // mov [20], ebx
    k.write(32, c.ds, 20, c.ebx);
    k.tick();  // ret
}

// ---------------------------------------------------------------------------
// The same kernels in bulk: when a run is sure to finish (budget, mix buffer,
// sample window and 16-bit registers all within reach) it is computed
// directly with the same arithmetic; otherwise it runs step by step above.
// ---------------------------------------------------------------------------

constexpr uint64_t kFetch16 = 9, kFetch8 = 6;

struct Volumes {
    int16_t v[4];
    int16_t t[4];
    void step(int shift) {
        for (int i = 0; i < 4; ++i) v[i] = static_cast<int16_t>(v[i] + (static_cast<int16_t>(t[i] - v[i]) >> shift));
    }
};

// Values S(P) of the run's window for P in [first, last + 1].
struct Source {
    int64_t bias = 0;  // index into `data` = P + bias
    const int16_t* data = nullptr;
    int64_t size = 0;  // elements of `data` that may be read
    int16_t at(int64_t p) const { return data[p + bias]; }
};

int16_t expand8(int16_t b) {
    return static_cast<int16_t>((static_cast<uint16_t>(b) << 8) | (static_cast<uint16_t>(b) & 0xFF));
}

#if defined(__SSE2__)
// Unfiltered pairs two at a time: four frames' sample pairs and weights go
// through one multiply-add, the volume lanes ramp in one register. Every
// value is the 16-bit one of the step-by-step kernel, so each product and sum
// is exact and the same as frame by frame.
template <bool Eight, bool Wide, bool Mix, bool Unit>
void mix_quads(const Source& src, uint32_t quads, int64_t& J, int64_t step, int32_t (&v)[4], const int32_t (&t)[4],
               uint32_t* mix, int64_t* wide, size_t& word) {
    const __m128i zero = _mm_setzero_si128();
    __m128i volume = _mm_setr_epi16(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                                    static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]), 0, 0, 0, 0);
    const __m128i target = _mm_setr_epi16(static_cast<int16_t>(t[0]), static_cast<int16_t>(t[1]),
                                          static_cast<int16_t>(t[2]), static_cast<int16_t>(t[3]), 0, 0, 0, 0);
    const auto f0 = static_cast<uint16_t>(J), s = static_cast<uint16_t>(step);
    auto f = [&](int i) { return static_cast<int16_t>(static_cast<uint16_t>(f0 + i * s)); };
    // Fractions of the four frames, each twice: the weights of the sample pair.
    __m128i fraction = _mm_setr_epi16(f(0), f(0), f(1), f(1), f(2), f(2), f(3), f(3));
    const __m128i advance = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(4 * s)));
    const __m128i flip = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    auto ramp = [&] { volume = _mm_add_epi16(volume, _mm_srai_epi16(_mm_sub_epi16(target, volume), 6)); };
    auto add = [&](__m128i product) {
        if constexpr (Mix) {
            __m128i* m = reinterpret_cast<__m128i*>(mix + word);
            _mm_storeu_si128(m, _mm_add_epi32(_mm_loadu_si128(m), product));
        }
        if constexpr (Wide) {
            const __m128i sign = _mm_srai_epi32(product, 31);
            __m128i* w = reinterpret_cast<__m128i*>(wide + word);
            _mm_storeu_si128(w, _mm_add_epi64(_mm_loadu_si128(w), _mm_unpacklo_epi32(product, sign)));
            _mm_storeu_si128(w + 1, _mm_add_epi64(_mm_loadu_si128(w + 1), _mm_unpackhi_epi32(product, sign)));
        }
        word += 4;
    };
    // The position with the source's bias in its whole part: its top bits
    // index the values, its low 16 bits are the fraction as before.
    int64_t position = J + src.bias * 65536;
    auto rounds = [&]<bool Steady>() {
        const __m128i steady_volume = _mm_unpacklo_epi16(volume, zero);
        for (; quads > 0; --quads) {
            // Each frame's two neighbouring values in one 32-bit read, kept in
            // registers (a detour through memory would stall the wide load).
            auto pair = [&](int i) {
                int32_t value;
                std::memcpy(&value, src.data + ((position + i * step) >> 16), 4);
                return _mm_cvtsi32_si128(value);
            };
            __m128i samples;
            if constexpr (Unit) {
                // A step of one value: the four pairs are five values in a row.
                const int16_t* at = src.data + (position >> 16);
                samples = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 1)));
            } else {
                samples =
                    _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)), _mm_unpacklo_epi32(pair(2), pair(3)));
            }
            position += 4 * step;
            if constexpr (Eight) samples = _mm_or_si128(_mm_slli_epi16(samples, 8), _mm_and_si128(samples, low_byte));
            const __m128i weights = _mm_srli_epi16(_mm_xor_si128(fraction, flip), 1);
            if constexpr (!Unit) fraction = _mm_add_epi16(fraction, advance);
            const __m128i x = _mm_srai_epi32(_mm_madd_epi16(samples, weights), 15);
            // (x, x) of each frame times its volume pair; x and the lanes fit 16 bits.
            if constexpr (Steady) {
                add(_mm_madd_epi16(_mm_unpacklo_epi32(x, x), steady_volume));
                add(_mm_madd_epi16(_mm_unpackhi_epi32(x, x), steady_volume));
            } else {
                add(_mm_madd_epi16(_mm_unpacklo_epi32(x, x), _mm_unpacklo_epi16(volume, zero)));
                ramp();
                add(_mm_madd_epi16(_mm_unpackhi_epi32(x, x), _mm_unpacklo_epi16(volume, zero)));
                ramp();
            }
        }
    };
    // A lane within 0..63 below its target no longer moves (the step shifts
    // to zero), so with all four there the volumes hold for the whole run.
    bool steady = true;
    for (int i = 0; i < 4; ++i) {
        const int16_t d = static_cast<int16_t>(t[i] - v[i]);
        steady = steady && d >= 0 && d < 64;
    }
    if (steady) rounds.template operator()<true>();
    else rounds.template operator()<false>();
    J = position - src.bias * 65536;
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), volume);
    for (int i = 0; i < 4; ++i) v[i] = lanes[i];
}
#endif

#if defined(VL_KERNEL_AVX2)
// (The lambdas of an AVX2 function take its target only when told.)
#define VL_AVX2_INLINE __attribute__((target("avx2"), always_inline))

// Whether the processor has AVX2, asked once at start-up.
const bool kAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The largest step (either way) for which the eight frames of a round fit
// the two 16-byte loads below: frame k of a half reads values d and d + 1
// past its half's lowest frame, with d <= 5 x |step| rounded up <= 6.
constexpr int64_t kOctetStep = 78643;
// Larger steps, up to this, load each frame's pair of values on its own
// (sixteen values a frame: eight steps stay far inside 32 bits).
constexpr int64_t kFarStep = 16 * 65536;

// A whole unfiltered run into the mix buffer alone (no wide accumulators, no
// scope) for steps within kFarStep, the volume lanes kept in one register
// throughout. Every value is the 16-bit one of the step-by-step kernel, so
// each product and sum is exact and the same as frame by frame.
//
// Pairs go four at a time: the frames pass through the vector halves in the
// order (0, 1, 4, 5 | 2, 3, 6, 7), so that interleaving each x with itself
// leaves frames 0-3 in the low words and 4-7 in the high ones, in place for
// the mix buffer. Each half reads its sample values from one 16-byte load at
// its lowest frame, picked apart with one byte shuffle (an 8-bit value's byte
// taken twice is its widened value). The rounds whose loads stay within the
// source are counted beforehand; the others, and the pairs of a last partial
// round whose loads would leave it, go pair by pair. `pos` is the position
// with the source's bias in its whole part: its top bits index `data` (of
// `size` values), its low 16 bits are the fraction.
//
// Far: for steps past kOctetStep, each frame's pair of values comes from a
// load of its own (every pair the run reads lies within the source, so every
// round may load).
template <bool Eight, bool Backward, bool Far = false>
__attribute__((target("avx2"))) void plain_run(const int16_t* const data, const int64_t size, int64_t pos,
                                               uint32_t n, int64_t step, uint64_t& lanes, const uint8_t* targets,
                                               uint32_t* out) {
    __m128i volume = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lanes));
    const __m128i target = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(targets));
    const __m128i zero = _mm_setzero_si128();
    // One frame's value, zero-extended from its 16 bits (a multiply-add with
    // a zero-extended volume lane then gives the 32-bit product).
    auto value = [data](int64_t p) VL_AVX2_INLINE -> int32_t {
        const int16_t* at = data + (p >> 16);
        const int32_t f = static_cast<int32_t>(p & 0xFFFF);
        const int32_t s0 = Eight ? expand8(at[0]) : at[0];
        const int32_t s1 = Eight ? expand8(at[1]) : at[1];
        return ((s0 * ((65535 - f) >> 1) + s1 * (f >> 1)) >> 15) & 0xFFFF;
    };
    if (n & 1) {
        const __m128i product = _mm_madd_epi16(_mm_set1_epi32(value(pos)), _mm_unpacklo_epi16(volume, zero));
        __m128i* m = reinterpret_cast<__m128i*>(out);
        _mm_storel_epi64(m, _mm_add_epi32(_mm_loadl_epi64(m), product));
        out += 2;
        pos += step;
        volume = _mm_add_epi16(volume, _mm_srai_epi16(_mm_sub_epi16(target, volume), 7));
    }
    const uint32_t pairs = n / 2;
    auto body = [&]<bool Steady>() VL_AVX2_INLINE {
        // Steady: every lane within 0..63 below its target, where the ramp
        // step shifts to zero, so the volumes hold for the whole run.
        const __m128i held = _mm_unpacklo_epi16(volume, zero);
        auto ramp = [&](__m128i r) VL_AVX2_INLINE {
            return Steady ? r : _mm_add_epi16(r, _mm_srai_epi16(_mm_sub_epi16(target, r), 6));
        };
        auto pair = [&]() VL_AVX2_INLINE {
            const int32_t x0 = value(pos), x1 = value(pos + step);
            pos += 2 * step;
            const __m128i product =
                _mm_madd_epi16(_mm_setr_epi32(x0, x0, x1, x1), Steady ? held : _mm_unpacklo_epi16(volume, zero));
            __m128i* m = reinterpret_cast<__m128i*>(out);
            _mm_storeu_si128(m, _mm_add_epi32(_mm_loadu_si128(m), product));
            out += 4;
            volume = ramp(volume);
        };
        uint32_t rounds = pairs / 4, rest = pairs % 4;
        if constexpr (!Far) {
            // Round r loads eight values from index (a + 8 r step) >> 16, a the
            // position of its highest lowest-frame (frame 2 forward, 5
            // backward); they stay within the source while that is below
            // (size - 7) << 16.
            const int64_t limit = (size - 7) * 65536;
            if constexpr (Backward) {
                // The first rounds load the highest: those past the end go pair by pair.
                const int64_t over = pos + 5 * step - limit + 1;
                if (over > 0 && rounds > 0) {
                    const int64_t back = -8 * step;
                    const uint32_t lead = static_cast<uint32_t>(std::min<int64_t>(rounds, (over + back - 1) / back));
                    rounds -= lead;
                    for (uint32_t i = 0; i < 4 * lead; ++i) pair();
                }
            } else {
                // The last rounds load the highest: those past the end go pair by pair.
                const int64_t room = limit - (pos + 2 * step);
                if (rounds > 0 && !(8 * step * int64_t{rounds - 1} < room)) {
                    const uint32_t safe = room <= 0 ? 0 : static_cast<uint32_t>((room - 1) / (8 * step) + 1);
                    rest += 4 * (rounds - safe);
                    rounds = safe;
                }
            }
        }
        if (rounds > 0 || (!Far && rest > 0 && rest < 4)) {
            const int32_t s = static_cast<int32_t>(step);
            // Positions as 32 bits: only their fractions and the differences of
            // their whole parts within a half count.
            __m256i positions =
                _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pos))),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(s), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)));
            const __m256i advance = _mm256_set1_epi32(8 * s);
            // The low byte of each position's whole part four times, and that
            // of the half's lowest frame everywhere: their difference is the
            // frame's offset (mod 256) from the half's lowest value.
            const __m256i whole = _mm256_setr_epi8(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14, 2, 2, 2, 2,
                                                   6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
            const __m256i lowest_whole = _mm256_set1_epi8(Backward ? 14 : 2);
            // Added to twice the offset: the bytes of the value pair.
            const __m256i pair_bytes = Eight ? _mm256_set1_epi32(0x02020000) : _mm256_set1_epi32(0x03020100);
            // Each position's fraction twice, the first flipped (the weights
            // of the pair before halving), stepped along with the positions.
            const __m256i twice = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5,
                                                   4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
            __m256i fractions =
                _mm256_xor_si256(_mm256_shuffle_epi8(positions, twice), _mm256_set1_epi32(0x0000FFFF));
            const uint16_t d = static_cast<uint16_t>(8 * s);
            const __m256i fractions_advance =
                _mm256_set1_epi32(static_cast<int32_t>((uint32_t{d} << 16) | static_cast<uint16_t>(-d)));
            const __m256i held2 = _mm256_broadcastsi128_si256(held);
            // Index into the source of each half's lowest frame: frames 0 and 2
            // forward, 5 and 7 backward.
            int64_t low = pos + (Backward ? 5 * step : 0);
            // The eight frames' values x (as dwords) of the round at `low`.
            auto values = [&]() VL_AVX2_INLINE {
                if constexpr (Far) {
                    // Each frame's pair in its dword, in the lanes' frame order.
                    const int64_t p0 = low - (Backward ? 5 * step : 0);
                    auto pair_at = [&](int64_t frame) VL_AVX2_INLINE {
                        int32_t d;
                        std::memcpy(&d, data + ((p0 + frame * step) >> 16), sizeof d);
                        return d;
                    };
                    __m256i raw = _mm256_setr_epi32(pair_at(0), pair_at(1), pair_at(4), pair_at(5), pair_at(2),
                                                    pair_at(3), pair_at(6), pair_at(7));
                    // An 8-bit value's byte taken twice is its widened value.
                    if constexpr (Eight)
                        raw = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12,
                                                                        14, 14, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10,
                                                                        10, 12, 12, 14, 14));
                    const __m256i weights = _mm256_srli_epi16(fractions, 1);
                    return _mm256_srai_epi32(_mm256_madd_epi16(raw, weights), 15);
                }
                const int64_t i0 = low >> 16, i1 = (low + 2 * step) >> 16;
                const __m256i raw = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i0))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i1)), 1);
                const __m256i offset = _mm256_sub_epi8(_mm256_shuffle_epi8(positions, whole),
                                                       _mm256_shuffle_epi8(positions, lowest_whole));
                const __m256i samples =
                    _mm256_shuffle_epi8(raw, _mm256_add_epi8(_mm256_add_epi8(offset, offset), pair_bytes));
                const __m256i weights = _mm256_srli_epi16(fractions, 1);
                return _mm256_srai_epi32(_mm256_madd_epi16(samples, weights), 15);
            };
            // The volume lanes of frames 0-3 and of 4-7, ramping the register past them.
            auto volumes = [&](__m256i& first, __m256i& second, __m128i (&r)[4]) VL_AVX2_INLINE {
                if constexpr (Steady) {
                    first = second = held2;
                } else {
                    r[0] = volume;
                    r[1] = ramp(r[0]);
                    r[2] = ramp(r[1]);
                    r[3] = ramp(r[2]);
                    first = _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(r[0], r[1]));
                    second = _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(r[2], r[3]));
                }
            };
            // (Two rounds a turn, which spares half the loop's own steps.)
#pragma GCC unroll 2
            for (uint32_t r = rounds; r > 0; --r) {
                const __m256i x = values();
                low += 8 * step;
                positions = _mm256_add_epi32(positions, advance);
                fractions = _mm256_add_epi16(fractions, fractions_advance);
                __m256i first, second;
                __m128i lane_sets[4];
                volumes(first, second, lane_sets);
                if constexpr (!Steady) volume = ramp(lane_sets[3]);
                __m256i* m = reinterpret_cast<__m256i*>(out);
                _mm256_storeu_si256(m, _mm256_add_epi32(_mm256_loadu_si256(m),
                                                        _mm256_madd_epi16(_mm256_unpacklo_epi32(x, x), first)));
                _mm256_storeu_si256(m + 1, _mm256_add_epi32(_mm256_loadu_si256(m + 1),
                                                            _mm256_madd_epi16(_mm256_unpackhi_epi32(x, x), second)));
                out += 16;
            }
            pos = low - (Backward ? 5 * step : 0);
            if (!Far && rest > 0 && rest < 4) {
                // A last partial round, its loads permitting: frames past the
                // run compute values that go nowhere.
                const int64_t i0 = low >> 16, i1 = (low + 2 * step) >> 16;
                if (std::min(i0, i1) >= 0 && std::max(i0, i1) + 8 <= size) {
                    const __m256i x = values();
                    __m256i first, second;
                    __m128i lane_sets[4];
                    volumes(first, second, lane_sets);
                    const __m256i p0 = _mm256_madd_epi16(_mm256_unpacklo_epi32(x, x), first);
                    if (rest == 1) {
                        __m128i* m = reinterpret_cast<__m128i*>(out);
                        _mm_storeu_si128(m, _mm_add_epi32(_mm_loadu_si128(m), _mm256_castsi256_si128(p0)));
                    } else {
                        __m256i* m = reinterpret_cast<__m256i*>(out);
                        _mm256_storeu_si256(m, _mm256_add_epi32(_mm256_loadu_si256(m), p0));
                        if (rest == 3) {
                            const __m256i p1 = _mm256_madd_epi16(_mm256_unpackhi_epi32(x, x), second);
                            __m128i* m1 = reinterpret_cast<__m128i*>(out + 8);
                            _mm_storeu_si128(m1, _mm_add_epi32(_mm_loadu_si128(m1), _mm256_castsi256_si128(p1)));
                        }
                    }
                    if constexpr (!Steady) volume = lane_sets[rest];
                    rest = 0;
                }
            }
        }
        for (; rest > 0; --rest) pair();
    };
    if (pairs > 0) {
        const __m128i settled = _mm_srai_epi16(_mm_sub_epi16(target, volume), 6);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(settled, zero)) == 0xFFFF) body.template operator()<true>();
        else body.template operator()<false>();
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lanes), volume);
}

// plain_run for its direction and for near or far steps.
template <bool Eight>
inline void plain_run_any(const int16_t* data, int64_t size, int64_t pos, uint32_t n, int64_t step, uint64_t& lanes,
                          const uint8_t* targets, uint32_t* out) {
    const bool far = step < -kOctetStep || step > kOctetStep;
    if (step < 0) {
        if (far) plain_run<Eight, true, true>(data, size, pos, n, step, lanes, targets, out);
        else plain_run<Eight, true>(data, size, pos, n, step, lanes, targets, out);
    } else {
        if (far) plain_run<Eight, false, true>(data, size, pos, n, step, lanes, targets, out);
        else plain_run<Eight, false>(data, size, pos, n, step, lanes, targets, out);
    }
}
#endif

template <bool Filtered, bool Eight, bool Wide, bool Scope>
void compute_run(Kernel& k, const Source& src, uint32_t n, int64_t J, int64_t step, Volumes& vol, size_t word,
                 int16_t a, int16_t b, int16_t cc, int16_t& y1, int16_t& y2) {
    uint32_t* mix = k.mix_buffer.data();
    int64_t* wide = Wide ? k.wide->data() : nullptr;
    // With the wide accumulators kept, the mix buffer may be left to follow them.
    const bool keep_mix = !(Wide && k.mix_follows_wide);
    int64_t(*ring)[2] = nullptr;
    uint32_t write_position = 0, first_frame = 0;
    if constexpr (Scope) {
        ring = k.scope->accumulator[k.scope_channel];
        write_position = k.scope->frame.write_position;
        first_frame = k.scope->first_frame;
        k.scope->touched[k.scope_channel] = 1;
    }
    auto sample = [&](int64_t p) -> int32_t {
        const int16_t v = src.at(p);
        return Eight ? expand8(v) : v;
    };
    auto value = [&](int64_t j) -> int32_t {
        const int64_t p = j >> 16;
        const uint32_t f = static_cast<uint32_t>(j) & 0xFFFF;
        const int32_t w1 = static_cast<int32_t>(f >> 1);
        const int32_t w0 = static_cast<int32_t>((65535 - f) >> 1);
        const int32_t s = sample(p) * w0 + sample(p + 1) * w1;
        if constexpr (!Filtered) {
            return s >> 15;
        } else {
            const int32_t u = s >> 16;
            const uint32_t t = static_cast<uint32_t>(u * a) + static_cast<uint32_t>(y1 * b) +
                               static_cast<uint32_t>(y2 * cc);
            const int32_t y = sat16(static_cast<int32_t>(t) >> 14);
            y2 = y1;
            y1 = static_cast<int16_t>(y);
            return y;
        }
    };
    auto emit = [&](int32_t x, int16_t vl, int16_t vr) {
        const int32_t l = x * vl;
        const int32_t r = x * vr;
        if (keep_mix) {
            mix[word] += static_cast<uint32_t>(l);
            mix[word + 1] += static_cast<uint32_t>(r);
        }
        if constexpr (Wide) {
            wide[word] += l;
            wide[word + 1] += r;
        }
        if constexpr (Scope) {
            const uint32_t g = static_cast<uint32_t>(word / 2);
            if (g >= first_frame) {
                int64_t* e = ring[(write_position + g) & 2047];
                e[0] += l;
                e[1] += r;
            }
        }
        word += 2;
    };
    // The four volume lanes live in registers for the run.
    int32_t v0 = vol.v[0], v1 = vol.v[1], v2 = vol.v[2], v3 = vol.v[3];
    const int32_t t0 = vol.t[0], t1 = vol.t[1], t2 = vol.t[2], t3 = vol.t[3];
    auto ramp = [&](int shift) {
        v0 = static_cast<int16_t>(v0 + (static_cast<int16_t>(t0 - v0) >> shift));
        v1 = static_cast<int16_t>(v1 + (static_cast<int16_t>(t1 - v1) >> shift));
        v2 = static_cast<int16_t>(v2 + (static_cast<int16_t>(t2 - v2) >> shift));
        v3 = static_cast<int16_t>(v3 + (static_cast<int16_t>(t3 - v3) >> shift));
    };
    if (n & 1) {
        const int32_t x = value(J);
        J += step;
        emit(x, static_cast<int16_t>(v0), static_cast<int16_t>(v1));
        ramp(7);
    }
    uint32_t pairs = n / 2;
#if defined(__SSE2__)
    if constexpr (!Filtered && !Scope) {
        if (pairs >= 2) {
            int32_t v[4] = {v0, v1, v2, v3};
            const int32_t t[4] = {t0, t1, t2, t3};
            uint32_t quads = pairs / 2;
            // (The resampled pieces of Cubic and Sinc8 step one value a frame.)
            if (quads > 0 && step == 0x10000) {
                if (keep_mix) mix_quads<Eight, Wide, true, true>(src, quads, J, step, v, t, mix, wide, word);
                else mix_quads<Eight, Wide, false, true>(src, quads, J, step, v, t, mix, wide, word);
            } else if (quads > 0) {
                if (keep_mix) mix_quads<Eight, Wide, true, false>(src, quads, J, step, v, t, mix, wide, word);
                else mix_quads<Eight, Wide, false, false>(src, quads, J, step, v, t, mix, wide, word);
            }
            v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
            pairs %= 2;
        }
    }
#endif
    for (uint32_t p = pairs; p > 0; --p) {
        if constexpr (!Filtered) {
            const int32_t x0 = value(J);
            const int32_t x1 = value(J + step);
            J += 2 * step;
#if defined(__SSE2__)
            if constexpr (Wide && !Scope) {
                // Both frames of the pair in one go: the values and volumes
                // fit in 16 bits, so each 32-bit product is exact, as above.
                const __m128i x = _mm_set_epi32(x1, x1, x0, x0);
                const __m128i v = _mm_and_si128(_mm_set_epi32(v3, v2, v1, v0), _mm_set1_epi32(0xFFFF));
                const __m128i product = _mm_madd_epi16(x, v);
                if (keep_mix) {
                    __m128i* m = reinterpret_cast<__m128i*>(mix + word);
                    _mm_storeu_si128(m, _mm_add_epi32(_mm_loadu_si128(m), product));
                }
                const __m128i sign = _mm_srai_epi32(product, 31);
                __m128i* w = reinterpret_cast<__m128i*>(wide + word);
                _mm_storeu_si128(w, _mm_add_epi64(_mm_loadu_si128(w), _mm_unpacklo_epi32(product, sign)));
                _mm_storeu_si128(w + 1, _mm_add_epi64(_mm_loadu_si128(w + 1), _mm_unpackhi_epi32(product, sign)));
                word += 4;
            } else
#endif
            {
                emit(x0, static_cast<int16_t>(v0), static_cast<int16_t>(v1));
                emit(x1, static_cast<int16_t>(v2), static_cast<int16_t>(v3));
            }
        } else {
            const int32_t x0 = value(J);
            emit(x0, static_cast<int16_t>(v2), static_cast<int16_t>(v3));
            const int32_t x1 = value(J + step);
            emit(x1, static_cast<int16_t>(v0), static_cast<int16_t>(v1));
            J += 2 * step;
        }
        ramp(6);
    }
    vol.v[0] = static_cast<int16_t>(v0);
    vol.v[1] = static_cast<int16_t>(v1);
    vol.v[2] = static_cast<int16_t>(v2);
    vol.v[3] = static_cast<int16_t>(v3);
}

// Steps of one kernel run of n frames (see `kernel_run_steps`), inline for the bulk path.
template <bool filtered, bool sixteen_bit>
inline uint64_t run_steps(uint32_t n) {
    n &= 0xFFFF;
    if (n == 0) return 3;
    if constexpr (filtered) {
        const uint64_t frame_low = sixteen_bit ? 32 : 33;  // a frame mixed with the low lanes
        uint64_t s = 2 + 1 + 7 + 3 + 2;
        if (n & 1) s += 1 + frame_low + 4 + 1;
        s += 2;
        const uint64_t pairs = n / 2;
        if (pairs) s += 1 + pairs * (2 * frame_low + 1 + 4 + 2);
        return s + 5 + 1;
    }
    const uint64_t fetch = sixteen_bit ? kFetch16 : kFetch8;
    const uint64_t one = sixteen_bit ? 16 : 17;
    const uint64_t pair = sixteen_bit ? 20 : 21;
    const uint64_t save = sixteen_bit ? 2 : 0;  // push ax / pop ax
    uint64_t s = 2 + 2 + 2;
    if (n & 1) s += save + fetch + one + 4;
    s += 2;
    if (n & 2) s += save + 2 * fetch + pair + 4;
    s += 2;
    const uint64_t groups = n / 4;
    if (groups) {
        s += (sixteen_bit ? 1 : 0) + 4 * fetch;
        s += groups * (2 * (pair + 4) + 2);
        s += (groups - 1) * (4 * fetch + 1);
    }
    return s + 1;
}

template <bool Filtered, bool Eight>
bool run_bulk(Kernel& k) {
    if (k.step_by_step || k.window == nullptr || k.window->kind == SampleWindow::none) return false;
    const SampleWindow& w = *k.window;
    Cpu& c = k.cpu;
    const uint32_t n = c.ax;
    if (n == 0 || c.ds != 1 || c.es != 2 || c.cs != 3) return false;
    const uint64_t steps = run_steps<Filtered, !Eight>(n);
    if (k.budget < steps) return false;
    if (c.si < 128 || (c.si - 128u) % 8 != 0 || uint32_t{c.si} + 8ull * n > 0x10000) return false;
    const size_t word = (c.si - 128u) / 4;
    if (word + 2ull * n > k.mix_buffer.size()) return false;
    if (k.wide && k.wide->size() < k.mix_buffer.size()) return false;
    if (k.scope && (k.scope_channel >= 64 || word / 2 + n > k.scope->block_frames)) return false;
    const int64_t step = static_cast<int32_t>((uint32_t{c.dx} << 16) | c.bp);
    const int64_t J0 = (int64_t{c.di} << 16) | c.cx;
    const int64_t J1 = J0 + step * (n - 1);
    const int64_t first = std::min(J0, J1) >> 16;
    const int64_t last = std::max(J0, J1) >> 16;
    // No 16-bit wrap of DI or of the byte offsets the kernel forms from it.
    if (first < 0 || last > (Eight ? 0xFFFE : 0x7FFE)) return false;
    // Reaching the final registers must not wrap either.
    const int64_t Jend = J0 + step * n;
    if (Jend < 0 || Jend > 0xFFFFFFFFll) return false;

    Source src;
    if (w.kind == SampleWindow::resampled) {
        if (Eight) return false;
        if (first < 0x4000 || last + 1 - 0x4000 > int64_t{w.count}) return false;
        src.data = w.data;
        src.bias = -0x4000;
        src.size = int64_t{w.count} + 1;
    } else {
        if (w.sixteen_bit == Eight) return false;
        const int64_t g0 = first - 0x4000 + w.position;
        const int64_t g1 = last + 1 - 0x4000 + w.position;
        if (g0 >= 0 && g1 < std::min<int64_t>(w.end, w.count)) {
            src.data = w.data;
            src.bias = int64_t{w.position} - 0x4000;
            src.size = w.count;
        } else {
            // Near the loop end (or the clamp): map every index once.
            std::vector<int16_t>& tmp = k.scratch;
            // (Eight more that no frame reads let the wide kernel load whole vectors.)
            tmp.resize(static_cast<size_t>(last + 2 - first) + 8);
            const int64_t inside = std::min<int64_t>(w.end, w.count);
            for (int64_t p = first; p <= last + 1;) {
                const int64_t g = p - 0x4000 + w.position;
                if (g >= 0 && g < inside) {
                    // The values before the loop end (or the clamp) as they are, in one go.
                    const int64_t span = std::min(last + 2 - p, inside - g);
                    std::memcpy(tmp.data() + (p - first), w.data + g, static_cast<size_t>(span) * sizeof(int16_t));
                    p += span;
                    continue;
                }
                const int64_t mapped = w.map_direct(g);
                if (mapped < 0) return false;
                tmp[static_cast<size_t>(p - first)] = w.data[mapped];
                ++p;
            }
            src.data = tmp.data();
            src.bias = -first;
            src.size = static_cast<int64_t>(tmp.size());
        }
    }

    auto finish = [&]() __attribute__((always_inline)) {
        k.budget -= steps;
        c.cx = static_cast<uint16_t>(Jend);
        c.di = static_cast<uint16_t>(Jend >> 16);
        c.si = static_cast<uint16_t>(c.si + 8 * n);
        return true;
    };
#if defined(VL_KERNEL_AVX2)
    if constexpr (!Filtered) {
        if (k.wide == nullptr && k.scope == nullptr && step >= -kFarStep && step <= kFarStep && kAvx2) {
            uint32_t* out = k.mix_buffer.data() + word;
            const int64_t pos = J0 + src.bias * 65536;
            plain_run_any<Eight>(src.data, src.size, pos, n, step, k.mmx[6], k.variables, out);
            return finish();
        }
    }
#endif
    Volumes vol;
    for (int i = 0; i < 4; ++i) {
        vol.v[i] = lane(k.mmx[6], i);
        vol.t[i] = static_cast<int16_t>(load16(k.variables + (Filtered ? 24 : 0) + 2 * i));
    }
    int16_t a = 0, b = 0, cc = 0, y1 = 0, y2 = 0;
    if constexpr (Filtered) {
        a = static_cast<int16_t>(load16(k.variables + 0));
        b = static_cast<int16_t>(load16(k.variables + 8));
        cc = static_cast<int16_t>(load16(k.variables + 12));
        y1 = static_cast<int16_t>(load16(k.variables + 16));
        y2 = static_cast<int16_t>(load16(k.variables + 20));
    }
    const bool wide = k.wide != nullptr;
    const bool scope = k.scope != nullptr;
    if (wide && scope) compute_run<Filtered, Eight, true, true>(k, src, n, J0, step, vol, word, a, b, cc, y1, y2);
    else if (wide) compute_run<Filtered, Eight, true, false>(k, src, n, J0, step, vol, word, a, b, cc, y1, y2);
    else if (scope) compute_run<Filtered, Eight, false, true>(k, src, n, J0, step, vol, word, a, b, cc, y1, y2);
    else compute_run<Filtered, Eight, false, false>(k, src, n, J0, step, vol, word, a, b, cc, y1, y2);

    k.mmx[6] = words(vol.v[0], vol.v[1], vol.v[2], vol.v[3]);
    if constexpr (Filtered) {
        store32(k.variables + 16, static_cast<uint16_t>(y1));
        store32(k.variables + 20, static_cast<uint16_t>(y2));
    }
    return finish();
}

// The common run on its own: unfiltered, into the mix buffer alone, from a
// direct window wholly inside the sample, with AVX2. The same checks as
// `run_bulk` in the fewest steps; a run they decline goes there.
template <bool Eight>
inline bool run_plain(Kernel& k) {
#if defined(VL_KERNEL_AVX2)
    const SampleWindow* const w = k.window;
    if (k.step_by_step || !kAvx2 || w == nullptr || w->kind != SampleWindow::direct || w->sixteen_bit == Eight ||
        k.wide != nullptr || k.scope != nullptr)
        return false;
    Cpu& c = k.cpu;
    const uint32_t n = c.ax;
    if (n == 0 || c.ds != 1 || c.es != 2 || c.cs != 3) return false;
    const uint64_t steps = run_steps<false, !Eight>(n);
    const uint32_t si = c.si;
    if (k.budget < steps || si < 128 || si % 8 != 0 || si + 8 * n > 0x10000) return false;
    const size_t word = (si - 128) / 4;
    if (word + 2 * size_t{n} > k.mix_buffer.size()) return false;
    const int64_t step = static_cast<int32_t>((uint32_t{c.dx} << 16) | c.bp);
    if (step < -kFarStep || step > kFarStep) return false;
    const int64_t J0 = (int64_t{c.di} << 16) | c.cx;
    const int64_t J1 = J0 + step * (n - 1);
    const int64_t first = std::min(J0, J1) >> 16;
    const int64_t last = std::max(J0, J1) >> 16;
    const int64_t Jend = J1 + step;
    if (first < 0 || last > (Eight ? 0xFFFE : 0x7FFE) || Jend < 0 || Jend > 0xFFFFFFFFll) return false;
    const int64_t bias = int64_t{w->position} - 0x4000;
    if (first + bias < 0 || last + 1 + bias >= std::min<int64_t>(w->end, w->count)) return false;
    uint32_t* const out = k.mix_buffer.data() + word;
    plain_run_any<Eight>(w->data, w->count, J0 + bias * 65536, n, step, k.mmx[6], k.variables, out);
    k.budget -= steps;
    c.cx = static_cast<uint16_t>(Jend);
    c.di = static_cast<uint16_t>(Jend >> 16);
    c.si = static_cast<uint16_t>(si + 8 * n);
    return true;
#else
    (void)k;
    return false;
#endif
}

// Every other run: in bulk when it can, else step by step. A run the bulk
// path declines reads the mix buffer through the machine: it is brought up
// to date first.
template <bool Filtered, bool Eight>
__attribute__((noinline)) void run_other(Kernel& k) {
    if (run_bulk<Filtered, Eight>(k)) return;
    k.sync_mix();
    if constexpr (Filtered) filtered_reference<Eight>(k);
    else unfiltered_reference<Eight>(k);
}

}  // namespace

uint64_t kernel_run_steps(bool filtered, bool sixteen_bit, uint32_t n) {
    if (filtered) return sixteen_bit ? run_steps<true, true>(n) : run_steps<true, false>(n);
    return sixteen_bit ? run_steps<false, true>(n) : run_steps<false, false>(n);
}

void PreM32BitMVPanned(Kernel& k) { volume_ramp_entry<false>(k); }
void PreM32BitMFPanned(Kernel& k) { volume_ramp_entry<true>(k); }

void M32Bit8MVPanned(Kernel& k) {
    if (!run_plain<true>(k)) run_other<false, true>(k);
}
void M32Bit16MVPanned(Kernel& k) {
    if (!run_plain<false>(k)) run_other<false, false>(k);
}
void M32Bit8MFPanned(Kernel& k) { run_other<true, true>(k); }
void M32Bit16MFPanned(Kernel& k) { run_other<true, false>(k); }

}  // namespace vl::audio
