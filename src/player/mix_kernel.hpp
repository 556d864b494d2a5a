#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/core.hpp"
#include "core/cpu.hpp"

namespace vl::audio {

struct ScopeBuffer;

// What the sample reader of a kernel run serves, described plainly so that the
// kernels can read the common cases straight from memory. The reader function
// stays the authority: whenever a run could touch anything the description
// does not cover plainly, the kernels take the step-by-step path through it.
struct SampleWindow {
    enum Kind : uint8_t { none = 0, direct = 1, resampled = 2 };
    Kind kind = none;
    const int16_t* data = nullptr;  // the sample's values, or the resampled piece
    uint32_t count = 0;             // values in `data` (direct), or the piece's frames K (resampled)
    bool sixteen_bit = true;        // direct only: width of the sample's values
    uint32_t position = 0;          // direct only: sample index at window value 0x4000
    uint32_t begin = 0;             // direct only: loop begin
    uint32_t end = 0;               // direct only: loop end (or length)
    uint8_t loop_kind = 0;          // direct only

    // The sample index that window value index g (relative to `position`)
    // reads, or -1 when the read faults ("Mixer sample window bounds").
    int64_t map_direct(int64_t g) const {
        if (g >= int64_t{end}) {
            if (loop_kind == 8) {
                const int64_t len = int64_t{end} - begin;
                if (len <= 0) return -1;
                g = int64_t{begin} + (g - end) % len;
            } else {
                g = int64_t{end} - 1;
            }
        }
        if (g < 0 || g >= int64_t{count}) return -1;
        return g;
    }
};

// The small register machine on which the mixing kernels run: x86 registers,
// eight 64-bit lane registers, the variables and the block's mix buffer
// (space 1), the sample window (space 2), the constants (space 3), a 16-bit
// stack and a step budget. Every other segment reaches the player's machine.
class Kernel {
public:
    static constexpr uint64_t kVoiceBudget = 1'000'000;

    // (Inline, as is `write` below: the mixer makes a machine every block.)
    explicit Kernel(Core& player) : core(player) {
        cpu.cs = 3;
        cpu.flags = 0x0202;
    }
    ~Kernel() = default;
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    Core& core;
    Cpu cpu;
    uint64_t mmx[8] = {};
    uint8_t variables[128] = {};
    uint8_t constants[128] = {};
    std::vector<uint32_t> mix_buffer;
    std::vector<int64_t>* wide = nullptr;
    ScopeBuffer* scope = nullptr;
    uint32_t scope_channel = 0;
    std::function<uint32_t(uint32_t, uint32_t)> reader;
    std::vector<uint16_t> stack;
    uint64_t budget = kVoiceBudget;

    // Plain description of what `reader` serves (may be null), and a switch
    // that makes the kernels run every run one step at a time.
    const SampleWindow* window = nullptr;
    bool step_by_step = false;
    // Set when every mix buffer word is the low half of its wide accumulator
    // (as the mixer keeps them): the bulk kernels then add to the wide
    // accumulators alone and `sync_mix` rewrites the words from them.
    bool mix_follows_wide = false;
    void sync_mix();
    // Reusable room for a run's mapped sample values near a loop end.
    std::vector<int16_t> scratch;

    void tick() {
        if (budget == 0) throw_budget();
        --budget;
    }
    uint32_t read(unsigned width, uint16_t segment, unsigned offset) const;
    void write(unsigned width, uint16_t segment, unsigned offset, uint32_t value) {
        // The variables and the constants, whole words at a time.
        if ((segment == 1 || segment == 3) && (width == 16 || width == 32) && offset + width / 8 <= 128) {
            uint8_t* p = (segment == 1 ? variables : constants) + offset;
            if (width == 16) {
                const auto h = static_cast<uint16_t>(value);
                std::memcpy(p, &h, 2);
            } else {
                std::memcpy(p, &value, 4);
            }
            return;
        }
        write_other(width, segment, offset, value);
    }
    uint64_t read64(uint16_t segment, unsigned offset) const;
    void write64(uint16_t segment, unsigned offset, uint64_t value);
    void push(uint16_t value) { stack.push_back(value); }
    uint16_t pop();

    // A change d of mix buffer word i, as every 32-bit store of the kernels
    // reports it to the wide accumulators and the scope.
    void account(uint32_t word, int64_t d);

    [[noreturn]] static void throw_budget();

private:
    void write_other(unsigned width, uint16_t segment, unsigned offset, uint32_t value);
    uint8_t read_byte(uint16_t segment, unsigned offset) const;
    void write_byte(uint16_t segment, unsigned offset, uint8_t value);
};

// Volume ramp routines and mixing kernels (free functions on the machine).
void PreM32BitMVPanned(Kernel& k);
void PreM32BitMFPanned(Kernel& k);
void M32Bit8MVPanned(Kernel& k);
void M32Bit16MVPanned(Kernel& k);
void M32Bit8MFPanned(Kernel& k);
void M32Bit16MFPanned(Kernel& k);

// Steps that one run of a mixing kernel spends for n frames.
uint64_t kernel_run_steps(bool filtered, bool sixteen_bit, uint32_t n);

}  // namespace vl::audio
