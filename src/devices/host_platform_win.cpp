// The Windows platform of the playback host: a Win32 auto-reset event, the
// update message to the main window, the "Pro Audio" scheduling class, the
// performance counter and the window timer of the unthreaded mode.
#include <windows.h>
#include <avrt.h>

#include <stdexcept>

#include "devices/diagnostics.hpp"
#include "devices/host_platform.hpp"

namespace vl {
namespace {

// Owns its handle and closes it on destruction, so a device that was given handle() must have
// stopped signalling by then.
class Win32Event final : public HostEvent {
public:
    explicit Win32Event(HANDLE h) : handle_(h) {}
    ~Win32Event() override { CloseHandle(handle_); }
    void signal() override { SetEvent(handle_); }
    Wait wait(uint32_t milliseconds) override {
        switch (WaitForSingleObject(handle_, milliseconds)) {
        case WAIT_OBJECT_0: return Wait::signalled;
        case WAIT_TIMEOUT: return Wait::timeout;
        default: return Wait::failed;
        }
    }
    uint64_t handle() const override { return reinterpret_cast<uintptr_t>(handle_); }

private:
    HANDLE handle_;
};

class Win32Platform final : public HostPlatform {
public:
    std::unique_ptr<HostEvent> create_event() override {
        // The first FALSE asks for auto-reset: the wait that is released also clears the event.
        // Several signals before a wait count as one.
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!h) return nullptr;
        return std::make_unique<Win32Event>(h);
    }
    bool post_update(HostWindow window) override {
        // Posted, not sent, so the caller does not wait for the window's thread to handle it.
        return PostMessageW(static_cast<HWND>(window), WM_APP + 0x17, 0, 0) != FALSE;
    }
    int64_t now_ns() override {
        LARGE_INTEGER frequency, counter;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&counter);
        const int64_t f = frequency.QuadPart;
        const int64_t c = counter.QuadPart;
        // Whole seconds and the remainder are converted apart to stay within 64 bits. At 10 MHz a
        // counter of 25,000,000 gives 2 s plus 5,000,000 * 10^9 / 10^7 = 500,000,000 ns;
        // multiplying the whole counter by 10^9 would overflow after about 15 minutes.
        return (c / f) * 1'000'000'000 + (c % f) * 1'000'000'000 / f;
    }
    void initialize_log() override { diagnostics::initialize(); }
    void log(const char* tag, const std::string& text) override { diagnostics::record(tag, text.c_str()); }

    // The task handle and priority live per thread: one audio thread per host.
    void enter_audio_thread() override {
        // Read before the priority is changed, because leave_audio_thread() puts this value back
        // if the class could not be joined.
        thread_state().priority = GetThreadPriority(GetCurrentThread());
        DWORD index = 0;
        HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
        thread_state().task = task;
        if (task) AvSetMmThreadPriority(task, AVRT_PRIORITY_HIGH);
        else SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    }
    void leave_audio_thread() override {
        AudioThread& t = thread_state();
        // Undoes only what was done on entry. THREAD_PRIORITY_ERROR_RETURN means that no earlier
        // priority is known, and the thread is then left as it is.
        if (t.task) AvRevertMmThreadCharacteristics(t.task);
        else if (t.priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), t.priority);
        // Forgets the task, so that a second call does not revert it again.
        t = AudioThread{};
    }
    bool start_midi_timer(HostWindow window) override {
        // Without a callback the ticks arrive as WM_TIMER messages, so the window's thread must
        // keep its message loop running. The id must be the one stop_midi_timer() passes.
        return SetTimer(static_cast<HWND>(window), 0x8016, 5, nullptr) != 0;
    }
    void stop_midi_timer(HostWindow window) override { KillTimer(static_cast<HWND>(window), 0x8016); }
    AudioOutputPtr default_output() override { return create_wave_output(); }

private:
    struct AudioThread {
        HANDLE task = nullptr;
        int priority = THREAD_PRIORITY_ERROR_RETURN;
    };
    static AudioThread& thread_state() {
        // Leaving must happen on the thread that entered: another thread would find an empty
        // record here and change nothing.
        thread_local AudioThread state;
        return state;
    }
};

}  // namespace

std::shared_ptr<HostPlatform> system_host_platform() {
    // Made at the first call and shared by all callers.
    static const std::shared_ptr<HostPlatform> platform = std::make_shared<Win32Platform>();
    return platform;
}

}  // namespace vl
