/*
 * Runs host functions as routines of an emulated 16-bit program. A routine is first bound at an
 * address; call then pushes a return address on the emulated stack, runs the function and checks
 * that stack and code segment came back balanced, while tail_near hands over to another routine
 * without a new return address. Calls, tail transfers, interrupts and repeated string elements
 * draw on one shared budget.
 */
#include "core/core.hpp"

#include <string>

namespace vl {

Core::Core(EmsMemory& memory)
    : memory_(&memory),
      conventional_(memory.conventional()),
      frame_begin_(memory.frame_begin()),
      frame_end_(memory.frame_end()) {}

void Core::throw_budget_exhausted() { throw CoreError("Dispatcher instruction budget exhausted"); }

void Core::throw_segment_limit() { throw CoreError("Operand crosses the USE16 segment limit"); }

void Core::reset_budget(uint64_t limit) {
    if (depth_ != 0) throw CoreError("Cannot reset instruction budget inside a far call");
    budget_limit_ = limit;
    budget_used_ = 0;
}

void Core::repeat_string(bool movs, uint32_t width) {
    if (width != 8 && width != 16 && width != 32) throw CoreError("Unsupported repeated string width");
    const uint16_t step = static_cast<uint16_t>(width / 8);
    const uint32_t mask = width_mask(width);
    while (cx != 0) {
        // Registers move only after an element is stored, so a throw here or in the access leaves
        // CX, SI and DI at the first element not done.
        tick();
        const bool down = (flags & DF) != 0;
        if (movs) {
            const uint32_t v = read(width, ds, si);
            write(width, es, di, v);
            si = static_cast<uint16_t>(down ? si - step : si + step);
        } else {
            write(width, es, di, eax & mask);
        }
        di = static_cast<uint16_t>(down ? di - step : di + step);
        cx = static_cast<uint16_t>(cx - 1);
    }
}

void Core::bind(FarAddress address, Routine routine, uint16_t return_bytes) {
    if (!routine || (return_bytes & 1) != 0) throw CoreError("Invalid far-call binding");
    // Rebinding overwrites the same map node, which keeps pointers held by the lookup cache valid.
    Binding& b = bindings_[address.key()];
    b.routine = std::move(routine);
    b.return_bytes = return_bytes;
}

void Core::bind_interrupt(uint8_t number, Routine handler) { interrupt_handlers_[number] = std::move(handler); }

void Core::call(FarAddress target, bool far) {
    tick();
    const Binding* binding = find_binding(target.key());
    if (!binding)
        throw CoreError("Unbound call: " + std::to_string(target.segment()) + ":" + std::to_string(target.offset()));
    if (depth_ >= kMaxDepth) throw CoreError("Call depth limit exceeded");
    // The routine may rebind its own address while it runs; the copied handle
    // keeps the running function alive.
    const Routine routine = binding->routine;
    // Copied too, since a rebind during the run would change it in place.
    const uint16_t return_bytes = binding->return_bytes;
    const uint16_t saved_cs = cs, saved_ip = ip, saved_ss = ss, saved_sp = sp;
    try {
        if (far) push(cs);
        push(ip);
    } catch (...) {
        // A far call's first push may have succeeded before the second failed.
        sp = saved_sp;
        throw;
    }
    ++depth_;
    cs = target.segment();
    ip = target.offset();
    try {
        routine(*this);
        // The routine does not pop its return address: with SP 0x100 before a far call, it must
        // end at 0xFC.
        if (ss != saved_ss || cs != target.segment() || sp != static_cast<uint16_t>(saved_sp - (far ? 4 : 2)))
            throw CoreError("Unbalanced stack or code segment at return");
        const uint16_t popped_ip = pop();
        // A near call takes the current CS, so the check below also rejects a near target in
        // another segment.
        const uint16_t popped_cs = far ? pop() : cs;
        if (popped_ip != saved_ip || popped_cs != saved_cs)
            throw CoreError("Modified return address is unsupported");
        cs = popped_cs;
        ip = popped_ip;
    } catch (...) {
        // Only CS, IP, SS, SP and the depth are undone; other registers, memory and spent budget
        // stay changed.
        cs = saved_cs;
        ip = saved_ip;
        ss = saved_ss;
        sp = saved_sp;
        --depth_;
        throw;
    }
    --depth_;
    // Drops the caller's arguments as RET n does: SP 0x100 with n = 4 becomes 0x104.
    sp = static_cast<uint16_t>(sp + return_bytes);
}

void Core::tail_near(uint16_t offset) {
    tick();
    const Binding* target = find_binding(FarAddress(cs, offset).key());
    if (!target) throw CoreError("Unbound near tail transfer");
    // CS:IP still names the running routine because call set it on entry.
    const Binding* current = find_binding(FarAddress(cs, ip).key());
    if (!current || depth_ == 0 || current->return_bytes != 0 || target->return_bytes != 0)
        throw CoreError("Tail transfer requires an active RET-without-cleanup binding");
    if (depth_ >= kMaxDepth) throw CoreError("Call depth limit exceeded");
    const Routine routine = target->routine;
    ++depth_;
    const uint16_t saved_ip = ip, saved_cs = cs, saved_ss = ss, saved_sp = sp;
    ip = offset;
    try {
        // Runs on the same stack, with the original return address left for the outer call to pop.
        routine(*this);
        if (cs != saved_cs || ss != saved_ss || sp != saved_sp)
            throw CoreError("Unbalanced stack or code segment at tail return");
    } catch (...) {
        --depth_;
        cs = saved_cs;
        ip = saved_ip;
        ss = saved_ss;
        sp = saved_sp;
        throw;
    }
    --depth_;
    ip = saved_ip;
}

void Core::interrupt(uint8_t number) {
    tick();
    const auto it = interrupt_handlers_.find(number);
    if (it == interrupt_handlers_.end()) throw CoreError("Unbound DOS service interrupt");
    // The copy keeps the handler alive if it rebinds its own number; no return frame is pushed.
    const Routine handler = it->second;
    handler(*this);
}

}  // namespace vl
