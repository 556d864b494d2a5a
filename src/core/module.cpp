/*
 * Prepares an emulated machine and starts calls into it. An owner constructs Machine, copies data
 * images into its memory, binds a body's entries to far addresses and then runs code under a fresh
 * budget.
 */
#include "core/module.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace vl {

Machine::Machine(uint16_t ems_pages, uint16_t ems_handles)
    : memory(ems_pages, ems_handles, module::kFrameSegment), core(memory) {}

void write_bytes(Core& core, uint16_t segment, uint32_t offset, std::span<const uint8_t> bytes) {
    // The cap keeps a huge size from truncating to a small 32-bit count. The memcpy uses the full
    // size, so it depends on plain_bytes returning null for 0x10001 bytes.
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), 0x10001));
    if (uint8_t* p = core.plain_bytes(segment, offset, n)) {
        std::memcpy(p, bytes.data(), bytes.size());
        return;
    }
    uint32_t at = offset;
    for (const uint8_t b : bytes) core.write(8, segment, at++, b);
}

void install_image(Core& core, uint16_t segment, uint16_t offset, std::span<const uint8_t> image) {
    write_bytes(core, segment, offset, image);
}

void bind_entries(Core& core, uint16_t segment, uint16_t first_offset, unsigned count, ModuleBody body,
                  uint16_t return_bytes) {
    if (body == nullptr) throw CoreError("Invalid far-call binding");
    for (unsigned k = 0; k < count; ++k) {
        // Entries bound before the failure stay bound: first_offset 0xFFFE with count 3 binds
        // 0xFFFE and 0xFFFF, then throws at k = 2.
        if (uint32_t{first_offset} + k > 0xFFFF) throw CoreError("Module entry offsets exceed the segment");
        core.bind(FarAddress(segment, static_cast<uint16_t>(first_offset + k)),
                  [body, k](Core& c) { body(c, k); }, return_bytes);
    }
}

std::optional<uint16_t> find_routine(std::span<const RoutineName> table, std::string_view name, bool lower_case) {
    // Declared outside the if because name becomes a view into it and is still read by the loop
    // below.
    std::string folded;
    if (lower_case) {
        folded.assign(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        name = folded;
    }
    for (const RoutineName& r : table)
        if (r.name == name) return r.offset;
    return std::nullopt;
}

void run_near(Core& core, uint16_t offset, uint64_t budget) {
    core.reset_budget(budget);
    core.call_near(offset);
}

void run_far(Core& core, FarAddress entry, uint64_t budget) {
    core.reset_budget(budget);
    core.call_far(entry);
}

void expect_stack(const Core& core, uint16_t expected_sp, const char* message) {
    if (core.sp != expected_sp) throw CoreError(message);
}

}  // namespace vl
