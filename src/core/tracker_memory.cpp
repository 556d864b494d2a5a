/*
 * Manages a 128 KB pool of linked blocks in expanded memory and hands out whole EMS handles beside
 * it. A block starts with a 16-byte header holding size, previous, next and a used flag, and its
 * reference is the header's paragraph number. Headers are reached through the page frame, so
 * reading or writing one remaps slots from 0 upward, and frame addresses obtained earlier may then
 * show other pages. Allocating or releasing a block first checks the whole chain, then rewrites
 * the affected headers.
 */
#include "core/ems.hpp"

#include <algorithm>

namespace vl {

namespace {
constexpr uint16_t kTrackerFrame = 0xD000;
constexpr uint32_t kHeaderBytes = 16;
// The last paragraph of the pool: 131072 / 16 - 1.
constexpr uint32_t kMaxBlockRef = 8191;
// 255 pages of 16 KB.
constexpr uint32_t kMaxEmsBytes = 0x3FC000;

[[noreturn]] void corrupt() { throw_memory_error(Fault::pool_block, "Corrupt VL block linked list"); }
}  // namespace

TrackerMemory::TrackerMemory(uint16_t total_pages, uint16_t total_handles)
    : EmsMemory(total_pages, total_handles, kTrackerFrame) {
    const auto handle = allocate(kPoolPages);
    if (!handle) throw std::runtime_error("VL EMS initialization needs 8 pages and one handle");
    pool_handle_ = *handle;
    map_page(pool_handle_, 0, 0);
    const FarAddress first(frame_segment(), 0);
    // One free block spans the pool: 131072 - 16 = 131056 bytes, with both links 0.
    write32(first, kPoolBytes - kHeaderBytes);
    write16(advance(first, 4), 0);
    write16(advance(first, 6), 0);
    write8(advance(first, 8), 0);
}

// Maps the pool pages from the header's page onward (at most four, never past
// page 7) into slots 0 upward and returns the header's frame address.
FarAddress TrackerMemory::header_address(BlockRef ref) {
    if (ref > kMaxBlockRef) throw_memory_error(Fault::address, "Block reference outside VL pool");
    // Ref 7000 lies on page 6, so pages 6 and 7 go to slots 0 and 1, slots 2 and 3 keep their
    // mapping, and the header is at offset 856 * 16 = 13696.
    const uint32_t first = ref / 1024;
    for (uint32_t page = first, slot = 0; page < kPoolPages && slot < 4; ++page, ++slot)
        map_page(pool_handle_, page, slot);
    return FarAddress(frame_segment(), static_cast<uint16_t>((ref % 1024) * 16));
}

BlockInfo TrackerMemory::block(BlockRef ref) {
    const FarAddress at = header_address(ref);
    BlockInfo info;
    info.ref = ref;
    info.size = read32(at);
    info.previous = read16(advance(at, 4));
    info.next = read16(advance(at, 6));
    const uint8_t used = read8(advance(at, 8));
    if (used > 1) throw_memory_error(Fault::pool_block, "Invalid block allocation flag");
    info.used = used == 1;
    return info;
}

void TrackerMemory::write_block(const BlockInfo& info) {
    const FarAddress at = header_address(info.ref);
    write32(at, info.size);
    write16(advance(at, 4), info.previous);
    write16(advance(at, 6), info.next);
    write8(advance(at, 8), info.used ? 1 : 0);
}

std::vector<BlockInfo> TrackerMemory::blocks() {
    std::vector<BlockInfo> list;
    BlockRef ref = 0;
    BlockRef before = 0;
    for (;;) {
        const BlockInfo info = block(ref);
        if (info.previous != before || info.size % 16 != 0) corrupt();
        const uint64_t end = uint64_t{ref} * 16 + kHeaderBytes + info.size;
        if (end > kPoolBytes) corrupt();
        // A link of 0 ends the chain, which must then fill the pool exactly. Any other link must
        // name the paragraph right after this block, so block 0 with 32 bytes needs next 3. Links
        // that only grow also guarantee that the walk ends.
        if (info.next == 0) {
            if (end != kPoolBytes) corrupt();
        } else if (uint64_t{info.next} * 16 != end || info.next <= ref || end >= kPoolBytes) {
            corrupt();
        }
        list.push_back(info);
        if (info.next == 0) return list;
        before = ref;
        ref = info.next;
    }
}

std::optional<BlockRef> TrackerMemory::allocate_block(uint32_t size) {
    if (size < 1 || size > 65520) return std::nullopt;
    const uint32_t rounded = (size + 15) & ~15u;
    for (BlockInfo info : blocks()) {
        // First fit. The last test keeps header and data inside the 64 KB frame: at ref 1023 the
        // header is at 16368, so at most 49152 bytes fit.
        if (info.used || info.size < rounded || rounded + (info.ref % 1024) * 16 >= 0x10000) continue;
        // Sizes are multiples of 16, so a surplus has room for a header. Asking a fresh pool for
        // 20 bytes takes 32 and leaves block 3 with 131056 - 32 - 16 = 131008 bytes.
        if (info.size > rounded) {
            BlockInfo rest;
            rest.ref = static_cast<BlockRef>(info.ref + 1 + rounded / 16);
            rest.size = info.size - rounded - kHeaderBytes;
            rest.previous = info.ref;
            rest.next = info.next;
            rest.used = false;
            if (info.next != 0) {
                BlockInfo after = block(info.next);
                after.previous = rest.ref;
                write_block(after);
            }
            write_block(rest);
            info.size = rounded;
            info.next = rest.ref;
        }
        info.used = true;
        // Written last, so the frame is left showing the block that is returned.
        write_block(info);
        return info.ref;
    }
    return std::nullopt;
}

void TrackerMemory::release_block(BlockRef ref) {
    if (ref > kMaxBlockRef) throw_memory_error(Fault::address, "Block reference outside VL pool");
    const std::vector<BlockInfo> list = blocks();
    // Matching against the list refuses a reference into the middle of a block.
    const auto it = std::find_if(list.begin(), list.end(), [ref](const BlockInfo& b) { return b.ref == ref; });
    if (it == list.end() || !it->used) throw_memory_error(Fault::pool_block, "Invalid or already free VL block");
    BlockInfo info = *it;
    info.used = false;
    if (info.next != 0) {
        const BlockInfo next = block(info.next);
        if (!next.used) {
            info.size += kHeaderBytes + next.size;
            info.next = next.next;
            if (info.next != 0) {
                BlockInfo after = block(info.next);
                after.previous = info.ref;
                write_block(after);
            }
        }
    }
    // Block 0 also stores previous 0, so the list position tells whether a predecessor exists. A
    // free one absorbs this block together with whatever was merged above.
    if (it != list.begin()) {
        BlockInfo prev = block(info.previous);
        if (!prev.used) {
            prev.size += kHeaderBytes + info.size;
            prev.next = info.next;
            if (prev.next != 0) {
                BlockInfo after = block(prev.next);
                after.previous = prev.ref;
                write_block(after);
            }
            write_block(prev);
            return;
        }
    }
    write_block(info);
}

std::optional<uint16_t> TrackerMemory::allocate_ems(uint32_t bytes, bool force) {
    // Without force, at least 10 handles must be free, so at least nine remain afterwards.
    if (!(force || free_handles() > 9) || bytes < 1 || bytes > kMaxEmsBytes) return std::nullopt;
    return allocate((bytes + kPageSize - 1) / kPageSize);
}

void TrackerMemory::release_ems(uint16_t handle) {
    if (handle == pool_handle_)
        throw_memory_error(Fault::handle, "Internal VL pool cannot be released as a sample handle");
    release(handle);
}

void TrackerMemory::map_ems(uint16_t handle, uint32_t count, uint32_t first) {
    // count is the end of the page range, not a length from first: count 6 with first 4 maps pages
    // 4 and 5.
    if (pages(handle) < count) throw_memory_error(Fault::page, "Page count exceeds EMS allocation");
    for (uint32_t page = first, slot = 0; page < count && slot < 4; ++page, ++slot) map_page(handle, page, slot);
}

void TrackerMemory::map_available(uint16_t handle) {
    const uint32_t n = std::min<uint32_t>(pages(handle), 4);
    for (uint32_t page = 0; page < n; ++page) map_page(handle, page, page);
}

}  // namespace vl
