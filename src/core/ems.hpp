#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {

// A real-mode address as one 32-bit word: segment in the low 16 bits, offset in
// the high 16 bits (2000:F001 is 0xF0012000). Also names bound routines.
struct FarAddress {
    uint32_t value = 0;

    constexpr FarAddress() = default;
    constexpr FarAddress(uint16_t segment, uint16_t offset)
        : value(uint32_t{segment} | (uint32_t{offset} << 16)) {}

    constexpr uint16_t segment() const { return static_cast<uint16_t>(value); }
    constexpr uint16_t offset() const { return static_cast<uint16_t>(value >> 16); }
    // Key under which a routine at this address is bound: segment << 16 | offset.
    constexpr uint32_t key() const { return (uint32_t{segment()} << 16) | offset(); }

    friend constexpr bool operator==(FarAddress a, FarAddress b) { return a.value == b.value; }
};

// What went wrong in a memory or page-frame access.
enum class Fault : uint8_t {
    address = 0,        // beyond 1 MB, address overflow, frame too high, block ref outside the pool
    handle = 1,         // unknown handle; releasing the pool's own handle
    page = 2,           // frame slot above 3, page beyond a handle, page count beyond an allocation
    unmapped_slot = 3,  // access through a frame slot that shows nothing
    saved_mapping = 4,  // save_map / restore_map
    pool_block = 5,     // block pool of TrackerMemory
};

class MemoryError : public std::runtime_error {
public:
    MemoryError(Fault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
    Fault fault() const { return fault_; }

private:
    Fault fault_;
};

[[noreturn]] void throw_memory_error(Fault fault, const char* message);

// 1 MB of real-mode memory plus LIM-style expanded memory: numbered handles
// owning 16 KB pages, up to four of which show through a 64 KB page frame.
class EmsMemory {
public:
    static constexpr uint32_t kMemorySize = 0x100000;
    static constexpr uint32_t kPageSize = 0x4000;

    struct Mapping {
        uint16_t handle = 0;
        uint16_t page = 0;
        uint64_t serial = 0;
    };
    using Slots = std::array<std::optional<Mapping>, 4>;
    struct Allocation {
        std::vector<uint8_t> bytes;
        uint64_t serial = 0;
        std::optional<Slots> saved;
    };

    EmsMemory(uint16_t total_pages, uint16_t total_handles, uint16_t frame_segment);
    EmsMemory(const EmsMemory&) = delete;
    EmsMemory& operator=(const EmsMemory&) = delete;
    virtual ~EmsMemory() = default;

    // ---- handles and pages ------------------------------------------------
    std::optional<uint16_t> allocate(uint32_t pages);
    void release(uint16_t handle);
    void map_page(uint16_t handle, uint32_t page, uint32_t slot);
    uint32_t pages(uint16_t handle) const;
    uint32_t free_pages() const { return total_pages_ - used_pages_; }
    uint32_t free_handles() const { return total_handles_ - static_cast<uint32_t>(allocations_.size()); }
    void save_map(uint16_t handle);
    void restore_map(uint16_t handle);

    // ---- byte access --------------------------------------------------------
    // One byte of the address space; every fault is a MemoryError.
    uint8_t& byte(uint32_t linear);
    uint32_t read(FarAddress address, uint32_t length);
    void write(FarAddress address, uint32_t value, uint32_t length);
    uint8_t read8(FarAddress a) { return static_cast<uint8_t>(read(a, 1)); }
    uint16_t read16(FarAddress a) { return static_cast<uint16_t>(read(a, 2)); }
    uint32_t read32(FarAddress a) { return read(a, 4); }
    void write8(FarAddress a, uint32_t v) { write(a, v, 1); }
    void write16(FarAddress a, uint32_t v) { write(a, v, 2); }
    void write32(FarAddress a, uint32_t v) { write(a, v, 4); }

    // ---- address helpers -----------------------------------------------------
    static uint32_t linear(FarAddress address);
    static FarAddress address_at(uint32_t linear);
    static FarAddress advance(FarAddress address, uint32_t count);

    // ---- state ----------------------------------------------------------------
    uint16_t total_pages() const { return total_pages_; }
    uint16_t total_handles() const { return total_handles_; }
    uint16_t frame_segment() const { return frame_segment_; }
    uint32_t used_pages() const { return used_pages_; }
    uint64_t last_serial() const { return last_serial_; }
    const std::map<uint16_t, Allocation>& allocations() const { return allocations_; }
    const Slots& slots() const { return slots_; }

    // Fast path of the machine's read and write: the conventional bytes and the
    // linear range [frame_begin, frame_end) that belongs to the page frame.
    uint8_t* conventional() { return conventional_.get(); }
    const uint8_t* conventional() const { return conventional_.get(); }
    uint32_t frame_begin() const { return frame_begin_; }
    uint32_t frame_end() const { return frame_end_; }

private:
    uint16_t total_pages_;
    uint16_t total_handles_;
    uint16_t frame_segment_;
    uint32_t used_pages_ = 0;
    uint64_t last_serial_ = 0;
    uint32_t frame_begin_;
    uint32_t frame_end_;
    // Starts as zeros without clearing the whole megabyte: fresh pages are
    // zero, and a released megabyte handed on is cleared only where its
    // machine wrote (the importers make one machine per pattern and sample).
    struct FreeBytes {
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t[], FreeBytes> conventional_;
    std::map<uint16_t, Allocation> allocations_;
    Slots slots_{};

    Allocation& find(uint16_t handle);
    const Allocation& find(uint16_t handle) const;
};

// Paragraph index (16-byte units) of a block in TrackerMemory's pool.
using BlockRef = uint16_t;

struct BlockInfo {
    BlockRef ref = 0;
    uint32_t size = 0;
    uint16_t previous = 0;
    uint16_t next = 0;
    bool used = false;
};

// EmsMemory whose first allocation (8 pages, 128 KB) is an internal pool of
// linked blocks, reached through the page frame.
class TrackerMemory : public EmsMemory {
public:
    static constexpr uint32_t kPoolPages = 8;
    static constexpr uint32_t kPoolBytes = kPoolPages * kPageSize;

    TrackerMemory(uint16_t total_pages, uint16_t total_handles);

    uint16_t pool_handle() const { return pool_handle_; }
    std::vector<BlockInfo> blocks();
    std::optional<BlockRef> allocate_block(uint32_t size);
    void release_block(BlockRef ref);
    BlockInfo block(BlockRef ref);

    std::optional<uint16_t> allocate_ems(uint32_t bytes, bool force);
    void release_ems(uint16_t handle);
    void map_ems(uint16_t handle, uint32_t count, uint32_t first);
    void map_available(uint16_t handle);

private:
    uint16_t pool_handle_ = 0;

    FarAddress header_address(BlockRef ref);
    void write_block(const BlockInfo& info);
};

}  // namespace vl
