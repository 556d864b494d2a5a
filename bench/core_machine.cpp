// Emulated instructions per second on vl::Core: the loop shape of the engine's
// per-tick routines (tick, 16-bit read and write through a segment, ALU with
// flags, near calls of bound routines), with as many bindings as the engine
// installs.
#include <benchmark/benchmark.h>

#include "core/module.hpp"

namespace {

using vl::Alu;
using vl::Core;
using vl::FarAddress;

constexpr uint16_t kSeg = 0x2000;

struct Bench {
    vl::Machine m{256, 256};
    Core& c = m.core;
    Bench() {
        c.cs = c.ds = c.es = kSeg;
        c.ss = 0x7000;
        c.sp = 0xFF00;
        // Roughly the engine's number of bound routines and labels.
        for (uint16_t i = 0; i < 400; ++i) c.bind(FarAddress(kSeg, static_cast<uint16_t>(0xB000 + i)), [](Core& k) { k.tick(); });
    }
};

// Per channel: load a 16-bit field, add the slide with flags, clamp on carry,
// store it back, count down and branch.
void channel_pass(Core& c, unsigned channels) {
    c.tick();
    c.cx = static_cast<uint16_t>(channels);
    c.tick();
    c.si = 0x1000;
    do {
        c.tick();
        c.ax = static_cast<uint16_t>(c.read(16, c.ds, uint32_t{c.si} + 8));  // MOV AX, [SI+8]
        c.tick();
        c.ax = static_cast<uint16_t>(c.alu(Alu::add, c.ax, c.read(16, c.ds, uint32_t{c.si} + 10), 16));  // ADD AX, [SI+10]
        c.tick();
        if (c.is_set(Core::CF)) {  // JNC
            c.tick();
            c.ax = 0xFFFF;
        }
        c.tick();
        c.write(16, c.ds, uint32_t{c.si} + 8, c.ax);  // MOV [SI+8], AX
        c.tick();
        c.alu(Alu::and_, c.read(8, c.ds, c.si), 0x80, 8);  // TEST BYTE [SI], 80h
        c.tick();
        c.si = static_cast<uint16_t>(c.alu(Alu::add, c.si, 80, 16));  // ADD SI, 80
        c.tick();
        c.cx = static_cast<uint16_t>(c.decrement(c.cx, 16));  // DEC CX
        c.tick();                                               // JNZ
    } while (!c.is_set(Core::ZF));
}

void BM_SimpleMix(benchmark::State& state) {
    Bench b;
    Core& c = b.c;
    uint64_t instructions = 0;
    for (auto _ : state) {
        c.reset_budget(1'000'000);
        channel_pass(c, 64);
        instructions += c.budget_used();
    }
    benchmark::DoNotOptimize(c.ax);
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimpleMix);

// The same pass, with a near call of a small bound routine per channel (the
// engine calls a helper for most channel steps) inside a routine called by the owner.
void BM_MixWithNearCalls(benchmark::State& state) {
    Bench b;
    Core& c = b.c;
    c.bind(FarAddress(kSeg, 0x8100), [](Core& k) {
        k.tick();
        k.bx = static_cast<uint16_t>(k.read(16, k.ds, uint32_t{k.si} + 2));  // MOV BX, [SI+2]
        k.tick();
        k.bx = static_cast<uint16_t>(k.alu(Alu::and_, k.bx, 0x0FFF, 16));  // AND BX, 0FFFh
        k.tick();
        k.write(16, k.ds, uint32_t{k.si} + 4, k.bx);  // MOV [SI+4], BX
        k.tick();                                       // RET
    });
    c.bind(FarAddress(kSeg, 0x8000), [](Core& k) {
        k.tick();
        k.cx = 64;
        k.tick();
        k.si = 0x1000;
        do {
            k.tick();
            k.ax = static_cast<uint16_t>(k.read(16, k.ds, uint32_t{k.si} + 8));
            k.tick();
            k.ax = static_cast<uint16_t>(k.alu(Alu::add, k.ax, 3, 16));
            k.tick();
            k.write(16, k.ds, uint32_t{k.si} + 8, k.ax);
            k.call_near(0x8100);
            k.tick();
            k.si = static_cast<uint16_t>(k.alu(Alu::add, k.si, 80, 16));
            k.tick();
            k.cx = static_cast<uint16_t>(k.decrement(k.cx, 16));
            k.tick();
        } while (!k.is_set(Core::ZF));
        k.tick();
    });
    uint64_t instructions = 0;
    for (auto _ : state) {
        c.reset_budget(1'000'000);
        c.call_near(0x8000);
        instructions += c.budget_used();
    }
    benchmark::DoNotOptimize(c.ax);
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixWithNearCalls);

// Calls alone: CALL, one instruction, RET, through the binding map.
void BM_NearCall(benchmark::State& state) {
    Bench b;
    Core& c = b.c;
    c.bind(FarAddress(kSeg, 0x8100), [](Core& k) { k.tick(); });
    for (auto _ : state) {
        c.reset_budget(1'000'000);
        for (int i = 0; i < 1000; ++i) c.call_near(0x8100);
    }
    state.counters["calls"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearCall);

// Accesses through the EMS page frame take the checked byte-by-byte path.
void BM_FrameAccess(benchmark::State& state) {
    Bench b;
    Core& c = b.c;
    const uint16_t h = *c.memory().allocate(4);
    for (uint32_t s = 0; s < 4; ++s) c.memory().map_page(h, s, s);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t off = 0; off < 0x1000; off += 2) {
            c.write(16, 0xD000, off, off);
            sum += c.read(16, 0xD000, off);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["accesses"] = benchmark::Counter(4096.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAccess);

}  // namespace

BENCHMARK_MAIN();
