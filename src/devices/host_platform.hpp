#pragma once
// What the playback host needs of the operating system, behind one small
// interface so that the host itself stays portable: the completion event, the
// update message to the main window, the audio thread's scheduling class, the
// monotonic clock, the diagnostics log, the unthreaded mode's MIDI timer and
// the default output device. Windows has the real one (host_platform_win.cpp);
// natively there is a plain one (host_platform_posix.cpp) and tests bring
// their own with a clock they move by hand.
#include <cstdint>
#include <memory>
#include <string>

#include "devices/audio_backends.hpp"

namespace vl {

// A window handle (HWND on Windows) as the portable code sees it.
using HostWindow = void*;

// Auto-reset event, initially unsignalled.
class HostEvent {
public:
    enum class Wait { signalled, timeout, failed };
    virtual ~HostEvent() = default;
    virtual void signal() = 0;
    virtual Wait wait(uint32_t milliseconds) = 0;
    // What the device is given to signal (a Win32 event handle on Windows).
    virtual uint64_t handle() const = 0;
};

class HostPlatform {
public:
    virtual ~HostPlatform() = default;
    // Null when no event can be made.
    virtual std::unique_ptr<HostEvent> create_event() = 0;
    // Posts the update message (WM_APP + 0x17, no parameters); false when the post failed.
    virtual bool post_update(HostWindow window) = 0;
    // Monotonic clock in nanoseconds.
    virtual int64_t now_ns() = 0;
    // Opens the diagnostics log once per process.
    virtual void initialize_log() = 0;
    virtual void log(const char* tag, const std::string& text) = 0;
    // Called on the audio thread when it begins and before it ends: joins and
    // leaves the "Pro Audio" scheduling class (or raises the priority).
    virtual void enter_audio_thread() {}
    virtual void leave_audio_thread() {}
    // Unthreaded mode's 5 ms MIDI timer (id 0x8016) of a window.
    virtual bool start_midi_timer(HostWindow window) = 0;
    virtual void stop_midi_timer(HostWindow window) = 0;
    // The output used when no factory is installed.
    virtual AudioOutputPtr default_output() = 0;
};

// The platform of the program itself.
std::shared_ptr<HostPlatform> system_host_platform();

}  // namespace vl
