#pragma once
#include <cstddef>

namespace vl::addons {

// A hint, before a large buffer is first written, that it will be filled whole: where the
// system can back it with large pages, a 64 MiB copy takes hundreds of page faults instead of
// tens of thousands. Does nothing where there is no such hint.
void advise_bulk_buffer(void* data, std::size_t size);

}  // namespace vl::addons
