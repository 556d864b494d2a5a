/*
 * Names the atomic writer's temporary files and supplies the millisecond count in those names,
 * from the installed source if there is one, else from the system clock.
 */
#include <atomic>
#include <string>

#include "song/vl_file.hpp"

namespace vl::detail {

namespace {
std::atomic<uint64_t (*)()> tick_source{nullptr};
}

std::filesystem::path temporary_name(const std::filesystem::path& target, uint64_t process_id, uint64_t ms,
                                     unsigned attempt) {
    std::filesystem::path name = target;
    // path's += adds no separator, so the file stays in the target's own directory.
    name += ".tmp-" + std::to_string(process_id) + "-" + std::to_string(ms) + "-" + std::to_string(attempt);
    return name;
}

uint64_t temporary_tick_ms() {
    if (auto source = tick_source.load()) return source();
    return system_tick_ms();
}

void set_temporary_tick_source(uint64_t (*source)()) { tick_source.store(source); }

}  // namespace vl::detail
