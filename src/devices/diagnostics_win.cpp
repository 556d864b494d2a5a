#include "devices/diagnostics.hpp"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace vl::diagnostics {
namespace {

// Appends are not atomic on every file system (Wine's, for one, tears lines
// written at once by several threads), so the writes take turns. A crashing or
// terminating thread waits only briefly: the thread that holds the turn may be
// the one that died.
std::atomic_flag write_turn = ATOMIC_FLAG_INIT;

class WriteTurn {
public:
    explicit WriteTurn(bool patient) {
        for (int spins = 0; write_turn.test_and_set(std::memory_order_acquire); ++spins) {
            if (!patient && spins >= 200) return;
            if (spins < 64)
                SwitchToThread();
            else
                Sleep(1);
        }
        held = true;
    }
    ~WriteTurn() {
        if (held) write_turn.clear(std::memory_order_release);
    }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    bool held = false;
};

void write_line(const char* tag, const char* text, bool patient = true) {
    HANDLE file = static_cast<HANDLE>(log_file);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[line_buffer_size];
    const std::size_t n = format_line(line, GetTickCount(), GetCurrentThreadId(), tag, text);
    DWORD written = 0;
    WriteTurn turn(patient);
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
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.AllocationBase);
    if (base != 0) {
        const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(base), name, sizeof name);
        if (n == 0 || n >= sizeof name) name[0] = 0;
    }
    return base;
}

std::wstring opened_path;

LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers) { return crash(pointers); }

void terminate_handler() { terminate(); }

}  // namespace

void record(const char* tag, const char* text) { write_line(tag, text); }

std::string log_location() {
    if (opened_path.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, opened_path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, opened_path.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

void initialize() {
    static const bool initialized = [] {
        std::wstring path(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        path.resize(length < path.size() ? length : path.size());
        const std::wstring log_path = log_path_for(path);
        if (!log_path.empty()) {
            const std::wstring previous = log_path + L".previous";
            MoveFileExW(log_path.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
            log_file = CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (log_file != INVALID_HANDLE_VALUE) opened_path = log_path;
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
    if (record.NumberParameters >= 1) access = record.ExceptionInformation[0];
    if (record.NumberParameters >= 2) target = record.ExceptionInformation[1];
    char text[768];
    std::snprintf(text, sizeof text, "code=0x%08lx address=%p module=%s offset=0x%llx access=%llu target=0x%llx",
                  static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress, module,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress) - base),
                  access, target);
    if (log_file != INVALID_HANDLE_VALUE) {
        write_line("CRASH", text, false);
        flush();
    }
    return 0;  // EXCEPTION_CONTINUE_SEARCH
}

void terminate() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            write_line("TERMINATE", e.what(), false);
        } catch (...) {
            write_line("TERMINATE", "unknown C++ exception", false);
        }
    }
    void* frames[24];
    const USHORT count = RtlCaptureStackBackTrace(0, 24, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        char module[260];
        const uintptr_t base = module_of(frames[i], module);
        char text[512];
        std::snprintf(text, sizeof text, "%s +0x%llx", module,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i]) - base));
        write_line("STACK", text, false);
    }
    if (log_file != INVALID_HANDLE_VALUE) {
        write_line("TERMINATE", "unhandled failure; process exiting", false);
        flush();
    }
    TerminateProcess(GetCurrentProcess(), 0xE0000001u);
    for (;;) Sleep(INFINITE);
}

}  // namespace vl::diagnostics
