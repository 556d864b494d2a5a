// The native platform: a portable event, the steady clock and the diagnostics
// log; there is no window to post to and no sound device.
#include <chrono>
#include <stdexcept>

#include "devices/diagnostics.hpp"
#include "devices/host_event.hpp"
#include "devices/host_platform.hpp"

namespace vl {
namespace {

class PosixPlatform final : public HostPlatform {
public:
    std::unique_ptr<HostEvent> create_event() override { return std::make_unique<PortableEvent>(); }
    bool post_update(HostWindow) override { return true; }
    int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void initialize_log() override { diagnostics::initialize(); }
    void log(const char* tag, const std::string& text) override { diagnostics::record(tag, text.c_str()); }
    bool start_midi_timer(HostWindow) override { return false; }
    void stop_midi_timer(HostWindow) override {}
    AudioOutputPtr default_output() override {
        throw std::runtime_error("No sound device on this platform; install an output factory");
    }
};

}  // namespace

std::shared_ptr<HostPlatform> system_host_platform() {
    static const std::shared_ptr<HostPlatform> platform = std::make_shared<PosixPlatform>();
    return platform;
}

}  // namespace vl
