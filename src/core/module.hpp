#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/core.hpp"
#include "core/ems.hpp"

namespace vl {

// Conventions shared by every emulated module and its owner.
namespace module {
constexpr uint16_t kCodeSegment = 0x2000;    // code segment of every module
constexpr uint16_t kEntryBase = 0x8000;      // editor and file modules bind routine i at 0x8000 + i
constexpr uint16_t kHostHookBase = 0xC000;   // editors' host hooks from here upward
constexpr uint16_t kFrameSegment = 0xD000;   // EMS page frame of every owner
constexpr uint16_t kStackPointer = 0xFF00;   // SP of owners that check a balanced stack
}  // namespace module

// One entry of a module's name table.
struct RoutineName {
    std::string_view name;
    uint16_t offset;
};

// A module body: the whole module as one function entered at entry k.
using ModuleBody = void (*)(Core& core, unsigned entry);

// An owner's machine: its memory and a Core over it, in the state every owner
// starts from (frame at 0xD000, all registers 0, FLAGS 0x0202, default budget).
// The memory is declared first so that it outlives the Core.
class Machine {
public:
    Machine(uint16_t ems_pages, uint16_t ems_handles);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    EmsMemory memory;
    Core core;
};

// Copies bytes to segment:offset as one Core::write of each byte in turn
// would: a range that lies whole in plain memory is copied at once, any other
// byte by byte, failing where such a write fails.
void write_bytes(Core& core, uint16_t segment, uint32_t offset, std::span<const uint8_t> bytes);

// Copies a module's initial data image to segment:offset (write_bytes).
void install_image(Core& core, uint16_t segment, uint16_t offset, std::span<const uint8_t> image);

// Binds entries 0 .. count-1 of a module body at segment:first_offset + k, each
// a forwarding routine that enters the body at its own entry number.
void bind_entries(Core& core, uint16_t segment, uint16_t first_offset, unsigned count, ModuleBody body,
                  uint16_t return_bytes = 0);

// Looks a routine up in a name table; lower_case folds the name asked for to
// lower case first (for tables that hold lower-case names). The caller throws
// its module's own message for an unknown name.
std::optional<uint16_t> find_routine(std::span<const RoutineName> table, std::string_view name,
                                     bool lower_case = false);

// A run: reset the budget, then call the entry routine. Any exception ends the
// run; the Core has then restored CS, IP, SS, SP and the call depth.
void run_near(Core& core, uint16_t offset, uint64_t budget);
void run_far(Core& core, FarAddress entry, uint64_t budget);

// For owners that depend on a balanced stack: CoreError(message) unless SP is
// back at the expected value.
void expect_stack(const Core& core, uint16_t expected_sp, const char* message);

}  // namespace vl
