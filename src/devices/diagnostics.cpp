/*
 * Holds the parts of the log that call no operating-system function: the shared handle, the line
 * layout, the path rule and the version texts.
 */
#include "devices/diagnostics.hpp"

#include <cstdio>

#ifndef VL_VERSION
#error "VL_VERSION is set by the build (the project's version)"
#endif

namespace vl::diagnostics {

void* log_file = invalid_handle;

std::size_t format_line(char (&buffer)[line_buffer_size], uint64_t tick, unsigned long thread,
                        const char* tag, const char* text) {
    const int n = std::snprintf(buffer, sizeof buffer, "%llu thread=%lu %s %s\r\n",
                                static_cast<unsigned long long>(tick), thread, tag ? tag : "",
                                text ? text : "");
    if (n <= 0) return 0;
    // snprintf returns the length the whole line would have had, so a 3,000-byte line comes back
    // as 2,047: the bytes really in the buffer, without the terminating null. A negative result,
    // an encoding error, has already become 0 above.
    return static_cast<std::size_t>(n) < line_buffer_size ? static_cast<std::size_t>(n) : line_buffer_size - 1;
}

std::wstring log_path_for(const std::wstring& executable) {
    const size_t slash = executable.find_last_of(L'\\');
    if (executable.empty() || executable.size() > 32699 || slash == std::wstring::npos) return {};
    return executable.substr(0, slash + 1) + L"vorlune-tracker.log";
}

const char* program_version() { return VL_VERSION; }

const char* build_text() { return "Ferrow Vodi " VL_VERSION " " __DATE__ " " __TIME__; }

}  // namespace vl::diagnostics
