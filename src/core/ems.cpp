/*
 * Gives the emulated machine a 1 MB address space with an expanded-memory page frame laid over 64
 * KB of it. An access goes from a far address through linear() to byte(), which picks either
 * conventional memory or the page mapped in a frame slot. Handles own zeroed blocks of pages, and
 * slots and saved maps refer to them by handle, page and serial number. A page must be allocated
 * and mapped before its part of the frame is used. Faults are thrown, while allocate() returns an
 * empty value when it cannot serve a request.
 */
#include "core/ems.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vl {

void throw_memory_error(Fault fault, const char* message) { throw MemoryError(fault, message); }

namespace {
constexpr uint32_t kLastLinear = EmsMemory::kMemorySize - 1;

#ifndef _WIN32
// A released megabyte, cleared again, for the next machine. The importers
// make and drop a machine for every pattern and sample, and each fresh page
// costs a fault on first touch, far more than clearing a page that is
// already there: handing the same pages on keeps the faults to the pages
// any machine ever touched.
std::atomic<uint8_t*> spare{nullptr};

// Clears the pages a machine touched: those the system holds for it. The
// others were never written, or went to swap; the system drops the latter,
// so that they read as zero again.
void clear_touched(uint8_t* p) {
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr uint32_t kMaxPages = EmsMemory::kMemorySize / 4096;
    unsigned char resident[kMaxPages];
    // Falls back to clearing everything when the page size does not fit, sysconf's -1 included, or
    // residency cannot be read. Pages of at least 4096 bytes keep the count within the 256 entries
    // of resident.
    if (page < 4096 || EmsMemory::kMemorySize % page != 0 ||
        ::mincore(p, EmsMemory::kMemorySize, resident) != 0) {
        std::memset(p, 0, EmsMemory::kMemorySize);
        return;
    }
    const uint32_t size = static_cast<uint32_t>(page);
    const uint32_t count = EmsMemory::kMemorySize / size;
    // Works on runs of pages in the same state to save system calls: states 1, 1, 0, 1 are handled
    // as pages 0 to 1, then 2, then 3.
    for (uint32_t k = 0; k < count;) {
        const bool held = (resident[k] & 1) != 0;
        uint32_t end = k + 1;
        while (end < count && ((resident[end] & 1) != 0) == held) ++end;
        uint8_t* first = p + std::size_t{k} * size;
        const std::size_t bytes = std::size_t{end - k} * size;
        if (held)
            std::memset(first, 0, bytes);
        else if (::madvise(first, bytes, MADV_DONTNEED) != 0)
            std::memset(first, 0, bytes);
        k = end;
    }
}
#endif

uint8_t* zeroed_megabyte() {
#ifdef _WIN32
    return static_cast<uint8_t*>(std::calloc(EmsMemory::kMemorySize, 1));
#else
    // The exchange hands the spare block to one caller only, and acquire pairs with the release in
    // FreeBytes so that the cleared bytes are visible here.
    if (uint8_t* p = spare.exchange(nullptr, std::memory_order_acquire)) return p;
    void* p = ::mmap(nullptr, EmsMemory::kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
#endif
}

}  // namespace

EmsMemory::EmsMemory(uint16_t total_pages, uint16_t total_handles, uint16_t frame_segment)
    : total_pages_(total_pages),
      total_handles_(total_handles),
      frame_segment_(frame_segment),
      frame_begin_(uint32_t{frame_segment} << 4),
      frame_end_((uint32_t{frame_segment} << 4) + 0x10000) {
    // 0xF000 is the last segment that fits: 0xF0000 + 0x10000 ends exactly at 1 MB.
    if (frame_segment > 0xF000)
        throw_memory_error(Fault::address, "EMS frame extends past the 1-MB address space");
    conventional_.reset(zeroed_megabyte());
    if (!conventional_) throw std::bad_alloc();
}

void EmsMemory::FreeBytes::operator()(uint8_t* p) const noexcept {
#ifdef _WIN32
    std::free(p);
#else
    if (p == nullptr) return;
    clear_touched(p);
    uint8_t* empty = nullptr;
    // Just one block is kept; if the spare place is taken, this one is unmapped. Clearing has to
    // come first, as another thread may take the block at once.
    if (!spare.compare_exchange_strong(empty, p, std::memory_order_release)) ::munmap(p, kMemorySize);
#endif
}

EmsMemory::Allocation& EmsMemory::find(uint16_t handle) {
    const auto it = allocations_.find(handle);
    if (it == allocations_.end()) throw_memory_error(Fault::handle, "Unknown EMS handle");
    return it->second;
}

const EmsMemory::Allocation& EmsMemory::find(uint16_t handle) const {
    return const_cast<EmsMemory*>(this)->find(handle);
}

std::optional<uint16_t> EmsMemory::allocate(uint32_t pages) {
    if (pages == 0 || pages > free_pages() || allocations_.size() >= total_handles_) return std::nullopt;
    // Takes the lowest free handle from 1 up, so a released number is given out again and the
    // serial tells the two allocations apart. The counters change only after the insertion, so a
    // failed allocation leaves them as they were.
    uint32_t handle = 1;
    while (allocations_.count(static_cast<uint16_t>(handle)) != 0) ++handle;
    if (handle > 0xFFFF) return std::nullopt;
    try {
        Allocation a;
        a.bytes.assign(std::size_t{pages} * kPageSize, 0);
        a.serial = last_serial_ + 1;
        allocations_.emplace(static_cast<uint16_t>(handle), std::move(a));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    ++last_serial_;
    used_pages_ += pages;
    return static_cast<uint16_t>(handle);
}

void EmsMemory::release(uint16_t handle) {
    const auto it = allocations_.find(handle);
    if (it == allocations_.end()) throw_memory_error(Fault::handle, "Unknown EMS handle");
    // Slots are emptied before the block goes, which byte() relies on. Saved maps keep their
    // entries, and restore_map() detects the stale ones by handle and serial.
    for (auto& slot : slots_)
        if (slot && slot->handle == handle) slot.reset();
    used_pages_ -= static_cast<uint32_t>(it->second.bytes.size() / kPageSize);
    allocations_.erase(it);
}

void EmsMemory::map_page(uint16_t handle, uint32_t page, uint32_t slot) {
    const Allocation& a = find(handle);
    if (slot > 3 || page >= a.bytes.size() / kPageSize) throw_memory_error(Fault::page, "Invalid EMS page");
    slots_[slot] = Mapping{handle, static_cast<uint16_t>(page), a.serial};
}

uint32_t EmsMemory::pages(uint16_t handle) const {
    return static_cast<uint32_t>(find(handle).bytes.size() / kPageSize);
}

void EmsMemory::save_map(uint16_t handle) {
    Allocation& a = find(handle);
    if (a.saved) throw_memory_error(Fault::saved_mapping, "EMS handle already has a saved mapping");
    a.saved = slots_;
}

void EmsMemory::restore_map(uint16_t handle) {
    Allocation& a = find(handle);
    if (!a.saved) throw_memory_error(Fault::saved_mapping, "No saved EMS mapping");
    // The whole saved map is checked before it is applied, so a failure changes neither the slots
    // nor the saved copy.
    for (const auto& slot : *a.saved) {
        if (!slot) continue;
        const auto it = allocations_.find(slot->handle);
        if (it == allocations_.end() || it->second.serial != slot->serial ||
            slot->page >= it->second.bytes.size() / kPageSize)
            throw_memory_error(Fault::saved_mapping, "Saved EMS mapping references a released allocation");
    }
    slots_ = *a.saved;
    a.saved.reset();
}

uint8_t& EmsMemory::byte(uint32_t linear) {
    if (linear > kLastLinear) throw_memory_error(Fault::address, "Access exceeds 1 MB");
    // Inside the frame the mapped page hides the conventional bytes. With the 16 KB pages of EMS,
    // frame offset 0x9010 is slot 2, byte 0x1010 of its page.
    if (linear >= frame_begin_ && linear < frame_end_) {
        const uint32_t in_frame = linear - frame_begin_;
        const auto& slot = slots_[in_frame / kPageSize];
        if (!slot) throw_memory_error(Fault::unmapped_slot, "Unmapped EMS frame slot");
        // A slot only ever shows a live handle (release unmaps it).
        Allocation& a = allocations_.find(slot->handle)->second;
        return a.bytes[std::size_t{slot->page} * kPageSize + in_frame % kPageSize];
    }
    return conventional_[linear];
}

uint32_t EmsMemory::read(FarAddress address, uint32_t length) {
    const uint32_t start = linear(address);
    uint32_t value = 0;
    // Builds the value with the low byte first. Each byte is looked up by itself, because a value
    // may cross from one slot into the next.
    for (uint32_t i = 0; i < length && i < 4; ++i) value |= uint32_t{byte(start + i)} << (8 * i);
    return value;
}

void EmsMemory::write(FarAddress address, uint32_t value, uint32_t length) {
    const uint32_t start = linear(address);
    if (length > 4) length = 4;
    uint8_t* targets[4];
    // All targets are resolved before the first store, so a fault leaves memory unchanged.
    for (uint32_t i = 0; i < length; ++i) targets[i] = &byte(start + i);
    for (uint32_t i = 0; i < length; ++i) *targets[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t EmsMemory::linear(FarAddress address) {
    const uint32_t l = (uint32_t{address.segment()} << 4) + address.offset();
    if (l > kLastLinear) throw_memory_error(Fault::address, "Address exceeds 1 MB (no A20 wrapping)");
    return l;
}

FarAddress EmsMemory::address_at(uint32_t linear) {
    if (linear > kLastLinear) throw_memory_error(Fault::address, "Linear address exceeds 1 MB");
    return FarAddress(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15));
}

FarAddress EmsMemory::advance(FarAddress address, uint32_t count) {
    // The 64-bit sum cannot wrap for a large count. The result has an offset of 0 to 15, so
    // 1000:FFFF advanced by 1 gives 2000:0000.
    const uint64_t l = uint64_t{linear(address)} + count;
    if (l > kLastLinear) throw_memory_error(Fault::address, "Address overflow");
    return address_at(static_cast<uint32_t>(l));
}

}  // namespace vl
