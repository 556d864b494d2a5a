/*
 * Asks Linux to back the whole 2 MiB blocks inside a buffer with huge pages, and does nothing on
 * other systems.
 */
#include "addons/bulk_memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vl::addons {

void advise_bulk_buffer(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    // Rounding inward keeps the hint inside the buffer: one spanning 3 to 9 MiB gives 4 to 8 MiB.
    const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (start + size) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace vl::addons
