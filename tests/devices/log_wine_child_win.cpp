// Child processes for the log checks of log_wine_check.py: each mode opens the
// log beside a copy of this program and then writes lines, crashes or
// terminates. Without the script's VL_LOG_CHILD the test stays out.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devices/diagnostics.hpp"

namespace vl::test {
namespace {

void fail() { throw std::runtime_error("child failure in the audio path"); }
// An exception leaving a noexcept function ends in std::terminate.
void call_noexcept(void (*f)()) noexcept { f(); }

TEST(LogChild, Run) {
    const char* mode_env = std::getenv("VL_LOG_CHILD");
    if (!mode_env) GTEST_SKIP() << "run by log_wine_check.py";
    const std::string mode = mode_env;
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    diagnostics::initialize();
    diagnostics::initialize();  // a second start neither recreates the log nor writes BUILD again
    ASSERT_NE(diagnostics::log_file, diagnostics::invalid_handle);
    diagnostics::record("AUDIO START", "device running");

    if (mode == "lines") {
        std::vector<std::thread> workers;
        for (int k = 0; k < 8; ++k)
            workers.emplace_back([k] {
                const std::string filler(40 + 13 * k, static_cast<char>('a' + k));
                for (int n = 0; n < 500; ++n) {
                    const std::string text = "worker=" + std::to_string(k) + " line=" + std::to_string(n) + " " + filler;
                    diagnostics::record("WORKER", text.c_str());
                }
            });
        for (auto& w : workers) w.join();
        const std::string long_text(3000, 'L');
        diagnostics::record("AUDIO ERROR", long_text.c_str());  // last: cut at 2,047 bytes
    } else if (mode == "access-violation") {
        volatile uintptr_t address = 0x10;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (mode == "one-parameter") {
        const ULONG_PTR parameter = 77;
        RaiseException(0xE0001234u, 0, 1, &parameter);
    } else if (mode == "no-parameter") {
        RaiseException(0xE0005678u, 0, 0, nullptr);
    } else if (mode == "terminate") {
        call_noexcept(fail);
    }
}

}  // namespace
}  // namespace vl::test
