#include "devices/diagnostics.hpp"

#include <cstdio>

#ifndef VL_VERSION
#define VL_VERSION "0.1"
#endif

namespace vl::diagnostics {

void* log_file = invalid_handle;

std::size_t format_line(char (&buffer)[line_buffer_size], uint64_t tick, unsigned long thread,
                        const char* tag, const char* text) {
    const int n = std::snprintf(buffer, sizeof buffer, "%llu thread=%lu %s %s\r\n",
                                static_cast<unsigned long long>(tick), thread, tag ? tag : "",
                                text ? text : "");
    if (n <= 0) return 0;
    return static_cast<std::size_t>(n) < line_buffer_size ? static_cast<std::size_t>(n) : line_buffer_size - 1;
}

const char* build_text() { return "Ferrow Vodi " VL_VERSION " " __DATE__ " " __TIME__; }

}  // namespace vl::diagnostics
