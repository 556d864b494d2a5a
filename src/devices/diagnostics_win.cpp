/*
 * Writes log lines through a Win32 handle and turns a crash or an uncaught failure into such
 * lines. initialize() moves the old log aside, opens the new one and then installs the two
 * handlers, which later enter through crash() and terminate(). Both describe a code address as
 * module plus offset, found by module_of(), and flush the log before they finish. The writers
 * share log_file, which initialize() sets.
 */
#include "devices/diagnostics.hpp"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

namespace vl::diagnostics {
namespace {

void write_line(const char* tag, const char* text) {
    HANDLE file = static_cast<HANDLE>(log_file);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[line_buffer_size];
    const std::size_t n = format_line(line, GetTickCount(), GetCurrentThreadId(), tag, text);
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
}

void flush() {
    if (log_file != INVALID_HANDLE_VALUE) FlushFileBuffers(static_cast<HANDLE>(log_file));
}

// Module base and file name of the module holding `address` (empty name when unknown).
uintptr_t module_of(const void* address, char (&name)[260]) {
    name[0] = 0;
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0) return 0;
    // For an address inside a loaded module the allocation base is the module's load address,
    // which is also its HMODULE.
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.AllocationBase);
    if (base != 0) {
        const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(base), name, sizeof name);
        // A result equal to the buffer size means the name was cut, so an empty name is given
        // instead; the base is still returned.
        if (n == 0 || n >= sizeof name) name[0] = 0;
    }
    return base;
}

LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers) { return crash(pointers); }

void terminate_handler() { terminate(); }

}  // namespace

void record(const char* tag, const char* text) { write_line(tag, text); }

void initialize() {
    static const bool initialized = [] {
        std::wstring path(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // The call gives 0 on failure and the buffer size, 32,768, when the path was cut; both
        // fail the length test below, and no log is opened.
        path.resize(length <= path.size() ? length : 0);
        const auto slash = path.find_last_of(L'\\');
        if (length >= 1 && length <= 32699 && slash != std::wstring::npos) {
            const std::wstring log_path = path.substr(0, slash + 1) + L"vorlune-tracker.log";
            const std::wstring previous = log_path + L".previous";
            // Has to come before CREATE_ALWAYS, which would empty the old log. Replacing drops the
            // log of the run before the previous one.
            MoveFileExW(log_path.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
            // With append access alone each write lands at the end of the file, and the share
            // flags let others read the log while the program runs.
            HANDLE file = CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            // A failed open yields INVALID_HANDLE_VALUE, the same all-ones value as
            // invalid_handle, so it needs no test of its own.
            log_file = file;
        }
        if (log_file != INVALID_HANDLE_VALUE) write_line("BUILD", build_text());
        SetUnhandledExceptionFilter(crash_filter);
        std::set_terminate(terminate_handler);
        return true;
    }();
    (void)initialized;
}

long crash(_EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord) return 0;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    char module[260];
    const uintptr_t base = module_of(record.ExceptionAddress, module);
    unsigned long long access = 0, target = 0;
    // For an access violation the first parameter is 0 for a read, 1 for a write or 8 for
    // execution, and the second is the address touched. Codes with fewer parameters log 0.
    if (record.NumberParameters >= 1) access = record.ExceptionInformation[0];
    if (record.NumberParameters >= 2) target = record.ExceptionInformation[1];
    char text[768];
    // The offset does not depend on where the module was loaded: address 0x7FF612345678 with base
    // 0x7FF612340000 gives 0x5678. With an unknown module the base is 0 and the offset is the
    // whole address.
    std::snprintf(text, sizeof text, "code=0x%08lx address=%p module=%s offset=0x%llx access=%llu target=0x%llx",
                  static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress, module,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress) - base),
                  access, target);
    if (log_file != INVALID_HANDLE_VALUE) {
        write_line("CRASH", text);
        flush();
    }
    return 0;  // EXCEPTION_CONTINUE_SEARCH
}

void terminate() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            write_line("TERMINATE", e.what());
        } catch (...) {
            write_line("TERMINATE", "unknown C++ exception");
        }
    }
    void* frames[24];
    // Skips no frames, so the trace starts in this function, and ends after 24 at the latest.
    const USHORT count = RtlCaptureStackBackTrace(0, 24, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        char module[260];
        const uintptr_t base = module_of(frames[i], module);
        char text[512];
        std::snprintf(text, sizeof text, "%s +0x%llx", module,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i]) - base));
        write_line("STACK", text);
    }
    if (log_file != INVALID_HANDLE_VALUE) {
        write_line("TERMINATE", "unhandled failure; process exiting");
        flush();
    }
    TerminateProcess(GetCurrentProcess(), 0xE0000001u);
    // Keeps the [[noreturn]] promise should control get past the call above.
    for (;;) Sleep(INFINITE);
}

}  // namespace vl::diagnostics
