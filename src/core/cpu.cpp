/*
 * Throws CoreError on behalf of the header's inline register arithmetic.
 */
#include "core/cpu.hpp"

namespace vl {

void throw_unsupported_width() { throw CoreError("Unsupported operand width"); }

void throw_core_error(const char* message) { throw CoreError(message); }

}  // namespace vl
