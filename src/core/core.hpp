#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

#include "core/cpu.hpp"
#include "core/ems.hpp"
#include "core/error.hpp"

namespace vl {

class Core;

// Handle to a bound routine. Copying it bumps a plain counter and never
// allocates, so a call can keep the routine alive while that routine rebinds
// its own address. The count is not atomic: a routine handle belongs to the
// one thread that uses its Core.
class Routine {
public:
    Routine() = default;
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Routine> &&
                 std::is_constructible_v<std::function<void(Core&)>, F>)
    Routine(F&& fn) : box_(new Box{std::function<void(Core&)>(std::forward<F>(fn)), 1}) {}
    Routine(const Routine& other) : box_(other.box_) {
        if (box_) ++box_->refs;
    }
    Routine(Routine&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    Routine& operator=(Routine other) noexcept {
        std::swap(box_, other.box_);
        return *this;
    }
    ~Routine() {
        if (box_ && --box_->refs == 0) delete box_;
    }

    // Empty when no function is held (or the function held is empty).
    explicit operator bool() const { return box_ && box_->fn; }
    // Runs the function; an empty one throws std::bad_function_call.
    void operator()(Core& core) const {
        if (!box_) throw std::bad_function_call();
        box_->fn(core);
    }

private:
    struct Box {
        std::function<void(Core&)> fn;
        uint32_t refs;
    };
    Box* box_ = nullptr;
};

// The emulated 16-bit x86 machine: register file and flag arithmetic (Cpu),
// segment:offset memory over an EmsMemory, stack, string instructions, an
// instruction budget, routines bound at far addresses with checked calls,
// near tail transfers and software-interrupt hooks.
class Core : public Cpu {
public:
    struct Binding {
        Routine routine;
        uint16_t return_bytes = 0;  // the n of RET n, always even
    };

    static constexpr uint64_t kDefaultBudget = 1'000'000;
    static constexpr uint32_t kMaxDepth = 128;

    explicit Core(EmsMemory& memory);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    EmsMemory& memory() { return *memory_; }
    const EmsMemory& memory() const { return *memory_; }

    // ---- budget ---------------------------------------------------------
    // One emulated instruction: one compare, one increment.
    void tick() {
        if (budget_used_ == budget_limit_) throw_budget_exhausted();
        ++budget_used_;
    }
    // n instructions at once, for a host loop whose per-instruction work cannot
    // fault: the same total as n calls of tick(). When fewer than n remain the
    // budget is spent and the run fails as tick() would (before the loop's
    // work rather than inside it).
    void spend(uint64_t n) {
        if (budget_limit_ - budget_used_ < n) {
            budget_used_ = budget_limit_;
            throw_budget_exhausted();
        }
        budget_used_ += n;
    }
    void reset_budget(uint64_t limit);
    uint64_t budget_limit() const { return budget_limit_; }
    uint64_t budget_used() const { return budget_used_; }
    uint32_t depth() const { return depth_; }

    // ---- memory ---------------------------------------------------------
    // Little-endian value of width 8, 16 or 32 at segment:offset, zero-extended.
    uint32_t read(uint32_t width, uint16_t segment, uint32_t offset) {
        const uint32_t n = check_access(width, offset);
        const uint32_t lin = (uint32_t{segment} << 4) + offset;
        if (is_plain(lin, n)) {
            const uint8_t* p = conventional_ + lin;
            if (n == 1) return *p;
            if (n == 2) {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        return memory_->read(FarAddress(segment, static_cast<uint16_t>(offset)), n);
    }
    // Stores the low width bits of value; every byte is written or none.
    void write(uint32_t width, uint16_t segment, uint32_t offset, uint32_t value) {
        const uint32_t n = check_access(width, offset);
        const uint32_t lin = (uint32_t{segment} << 4) + offset;
        if (is_plain(lin, n)) {
            uint8_t* p = conventional_ + lin;
            if (n == 1) {
                *p = static_cast<uint8_t>(value);
            } else if (n == 2) {
                const uint16_t v = static_cast<uint16_t>(value);
                std::memcpy(p, &v, 2);
            } else {
                std::memcpy(p, &value, 4);
            }
            return;
        }
        memory_->write(FarAddress(segment, static_cast<uint16_t>(offset)), value, n);
    }
    // Direct bytes of segment:offset .. +n-1 when the whole range lies in plain
    // conventional memory (no segment wrap, outside the page frame), else
    // null. For bulk reads and copies that would give the same bytes as one
    // read or write per byte.
    uint8_t* plain_bytes(uint16_t segment, uint32_t offset, uint32_t n) {
        if (n == 0 || offset > 0x10000u - n || n > 0x10000u) return nullptr;
        const uint32_t lin = (uint32_t{segment} << 4) + offset;
        return is_plain(lin, n) ? conventional_ + lin : nullptr;
    }
    // The far pointer stored at segment:offset (offset word first, then segment word).
    FarAddress pointer(uint16_t segment, uint32_t offset) {
        const uint32_t raw = read(32, segment, offset);
        return FarAddress(static_cast<uint16_t>(raw >> 16), static_cast<uint16_t>(raw));
    }

    // ---- stack (SS:SP, SP wraps in 16 bits) ------------------------------
    void push(uint16_t value) {
        const uint16_t nsp = static_cast<uint16_t>(sp - 2);
        write(16, ss, nsp, value);
        sp = nsp;
    }
    uint16_t pop() {
        const uint16_t v = static_cast<uint16_t>(read(16, ss, sp));
        sp = static_cast<uint16_t>(sp + 2);
        return v;
    }
    void push32(uint32_t value) {
        const uint16_t nsp = static_cast<uint16_t>(sp - 4);
        write(32, ss, nsp, value);
        sp = nsp;
    }
    uint32_t pop32() {
        const uint32_t v = read(32, ss, sp);
        sp = static_cast<uint16_t>(sp + 4);
        return v;
    }

    // ---- string instructions -------------------------------------------
    // LODS: AL, AX or EAX from DS:SI; SI moves by the width (down while DF is set).
    void lods(uint32_t width) {
        const uint32_t v = read(width, ds, si);
        if (width == 8) al = static_cast<uint8_t>(v);
        else if (width == 16) ax = static_cast<uint16_t>(v);
        else eax = v;
        const uint16_t step = static_cast<uint16_t>(width / 8);
        si = static_cast<uint16_t>((flags & DF) ? si - step : si + step);
    }
    // REP MOVS (movs true) or REP STOS, CX times; one tick per element.
    void repeat_string(bool movs, uint32_t width);

    // ---- routines ---------------------------------------------------------
    void bind(FarAddress address, Routine routine, uint16_t return_bytes = 0);
    void bind_interrupt(uint8_t number, Routine handler);
    void call(FarAddress target, bool far);
    void call_far(FarAddress target) { call(target, true); }
    void call_near(uint16_t offset) { call(FarAddress(cs, offset), false); }
    void tail_near(uint16_t offset);
    void interrupt(uint8_t number);

    // The binding at an address, or nullptr.
    const Binding* binding(FarAddress address) const {
        const auto it = bindings_.find(address.key());
        return it == bindings_.end() ? nullptr : &it->second;
    }
    const std::map<uint32_t, Binding>& bindings() const { return bindings_; }

private:
    EmsMemory* memory_;
    std::map<uint32_t, Binding> bindings_;
    // Recent lookups of bindings_ by address, one per slot of a hash of the
    // address. A map node never moves and no binding is ever erased (bind
    // rebinds in place), so a binding found once stays the address's binding.
    struct CachedBinding {
        uint32_t key = 0;
        Binding* binding = nullptr;
    };
    static constexpr unsigned kCacheBits = 7;
    std::array<CachedBinding, 1u << kCacheBits> binding_cache_{};
    // The binding at `key`, or nullptr.
    Binding* find_binding(uint32_t key) {
        CachedBinding& slot = binding_cache_[(key * 0x9E3779B1u) >> (32 - kCacheBits)];
        if (slot.binding && slot.key == key) return slot.binding;
        const auto it = bindings_.find(key);
        if (it == bindings_.end()) return nullptr;
        slot = CachedBinding{key, &it->second};
        return &it->second;
    }
    std::map<uint8_t, Routine> interrupt_handlers_;
    uint64_t budget_limit_ = kDefaultBudget;
    uint64_t budget_used_ = 0;
    uint32_t depth_ = 0;
    // Copied from the memory, whose frame never moves, to keep the fast path short.
    uint8_t* conventional_;
    uint32_t frame_begin_;
    uint32_t frame_end_;

    [[noreturn]] static void throw_budget_exhausted();
    [[noreturn]] static void throw_segment_limit();

    static uint32_t check_access(uint32_t width, uint32_t offset) {
        if (width != 8 && width != 16 && width != 32) throw_unsupported_width();
        const uint32_t n = width >> 3;
        if (offset > 0x10000u - n) throw_segment_limit();
        return n;
    }
    // True when the whole access lies in conventional memory outside the frame.
    bool is_plain(uint32_t lin, uint32_t n) const {
        const uint32_t end = lin + n;
        return end <= frame_begin_ || (lin >= frame_end_ && end <= EmsMemory::kMemorySize);
    }
};

}  // namespace vl
