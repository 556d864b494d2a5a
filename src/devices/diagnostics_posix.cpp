// Natively the log lives beside the executable too; there is no crash filter.
#include "devices/diagnostics.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace vl::diagnostics {
namespace {

// Undoes the cast made in initialize(); -1 stands for a log that is not open.
int descriptor() {
    return log_file == invalid_handle ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(log_file));
}

void write_line(const char* tag, const char* text) {
    const int fd = descriptor();
    if (fd < 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,678,901 ns give 12,345 ms.
    const uint64_t tick = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    char line[line_buffer_size];
    // The tick is cut to 32 bits, so it starts again at 0 after about 49.7 days, as GetTickCount
    // does on Windows.
    const std::size_t n =
        format_line(line, tick & 0xFFFFFFFFu, static_cast<unsigned long>(syscall(SYS_gettid)), tag, text);
    // A failed or short write is neither retried nor reported.
    [[maybe_unused]] ssize_t w = ::write(fd, line, n);
}

void terminate_handler() { terminate(); }

}  // namespace

void record(const char* tag, const char* text) { write_line(tag, text); }

void initialize() {
    // The static's initializer runs the body once; a thread calling meanwhile waits until it has
    // finished.
    static const bool initialized = [] {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            // readlink adds no terminating null, so the string takes its length from n.
            std::string exe(path, static_cast<size_t>(n));
            const auto slash = exe.find_last_of('/');
            if (slash != std::string::npos) {
                const std::string log_path = exe.substr(0, slash + 1) + "vorlune-tracker.log";
                // Has to come before the open, whose O_TRUNC would empty the previous run's log. A
                // failed rename, as on a first start, is ignored.
                std::rename(log_path.c_str(), (log_path + ".previous").c_str());
                const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
                if (fd >= 0) log_file = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
            }
        }
        write_line("BUILD", build_text());
        std::set_terminate(terminate_handler);
        return true;
    }();
    (void)initialized;
}

long crash(_EXCEPTION_POINTERS*) { return 0; }

void terminate() {
    // Null when no exception is being handled; then only the closing line is written.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrown so that the catch clauses can sort it by type; the second takes whatever
            // the first does not.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            write_line("TERMINATE", e.what());
        } catch (...) {
            write_line("TERMINATE", "unknown C++ exception");
        }
    }
    write_line("TERMINATE", "unhandled failure; process exiting");
    if (descriptor() >= 0) fsync(descriptor());
    // _exit runs no atexit handlers or static destructors, hence the fsync before it.
    _exit(0xE1);
}

}  // namespace vl::diagnostics
