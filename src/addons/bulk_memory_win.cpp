#include "addons/bulk_memory.hpp"

namespace vl::addons {

// Large pages on Windows need a privilege an ordinary user lacks: no hint.
void advise_bulk_buffer(void*, std::size_t) {}

}  // namespace vl::addons
