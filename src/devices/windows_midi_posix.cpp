// Natively there are no MIDI devices: every list is empty, so each open fails
// with its "unavailable" or "No MIDI output device" message before any call.
#include "devices/windows_midi.hpp"

namespace vl {
namespace {

class NoMidiPort final : public MidiPort {
public:
    static constexpr uint32_t no_device = 2;  // the WinMM code for a bad device id

    uint32_t input_count() override { return 0; }
    uint32_t input_name(uint32_t, std::string&) override { return no_device; }
    uint32_t open_input(uint32_t, WindowsMidi&) override { return no_device; }
    uint32_t start_input() override { return no_device; }
    uint32_t stop_input() override { return 0; }
    uint32_t reset_input() override { return 0; }
    uint32_t close_input() override { return 0; }
    uint32_t output_count() override { return 0; }
    uint32_t output_name(uint32_t, std::string&) override { return no_device; }
    uint32_t open_output(uint32_t) override { return no_device; }
    uint32_t reset_output() override { return 0; }
    uint32_t close_output() override { return 0; }
    uint32_t send_short(uint32_t) override { return no_device; }
    uint32_t prepare_sysex(std::vector<uint8_t>&, std::unique_ptr<SysExBuffer>&) override { return no_device; }
    uint32_t unprepare_sysex(SysExBuffer&) override { return 0; }
    uint32_t send_sysex(SysExBuffer&) override { return no_device; }
    std::string error_text(uint32_t, bool) override { return {}; }
    void notify(uintptr_t) override {}
};

}  // namespace

std::unique_ptr<MidiPort> system_midi_port() { return std::make_unique<NoMidiPort>(); }

}  // namespace vl
