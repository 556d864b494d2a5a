#pragma once
// The program's diagnostics log, "vorlune-tracker.log" beside the executable,
// recreated at every start (the previous run's log kept as ".previous"), and the
// crash and terminate handlers that leave the reason and a stack in it.
//
// Line format: "%llu thread=%lu %s %s\r\n" (tick count in ms, thread id, tag,
// text), formatted into 2,048 bytes and written with one write of at most 2,047
// bytes, so an overlong line is cut and loses its line end.
#include <cstddef>
#include <cstdint>
#include <string>

struct _EXCEPTION_POINTERS;

namespace vl::diagnostics {

// The open log's file handle (a Win32 HANDLE, or a descriptor cast to a pointer
// natively); invalid_handle when no log could be opened. Never closed explicitly.
inline void* const invalid_handle = reinterpret_cast<void*>(~uintptr_t{0});
extern void* log_file;

inline constexpr std::size_t line_buffer_size = 2048;

// Opens the log and installs the handlers; runs once per process, later calls do
// nothing. Never throws; every failure just leaves the program without a log.
void initialize();

// Path of the open log in UTF-8; empty when no log is open.
std::string log_location();

// Writes one line; nothing when the log is not open.
void record(const char* tag, const char* text);

// Formats one line into `buffer` and returns the number of bytes to write
// (at most line_buffer_size - 1).
std::size_t format_line(char (&buffer)[line_buffer_size], uint64_t tick, unsigned long thread,
                        const char* tag, const char* text);

// The log's path for an executable path (Windows separators): the executable's
// folder plus "vorlune-tracker.log"; empty when the path is empty, has 32,700 or
// more units, or has no backslash (the program then runs without a log).
std::wstring log_path_for(const std::wstring& executable);

// The program's version ("0.9"), the one every screen and the log show.
const char* program_version();

// The "BUILD" text: edition, version and the build's date and time.
const char* build_text();

// Unhandled-exception filter (Windows): logs CRASH and returns 0, so the
// system's own handling goes on. Declared with the platform's types.
long crash(_EXCEPTION_POINTERS* pointers);

// Terminate handler: logs TERMINATE and STACK lines, then ends the process with
// exit code 0xE0000001.
[[noreturn]] void terminate();

}  // namespace vl::diagnostics
