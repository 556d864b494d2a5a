// VLMIDI.CFG and VLWIN.CFG readers on arbitrary bytes: only their own
// failures, and what they accept writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/config/config_midi.hpp"
#include "core/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    try {
        const vl::MidiConfiguration c = vl::MidiConfiguration::from_bytes(bytes);
        if (!std::equal(c.image.begin(), c.image.end(), bytes.begin())) std::abort();
        for (unsigned i = 0; i < vl::MidiConfiguration::record_count; ++i) {
            if (c.record(i).size() > 31) std::abort();
        }
    } catch (const vl::CoreError&) {
    }
    try {
        const vl::WindowsMidiSettings w = vl::WindowsMidiSettings::from_bytes(bytes);
        std::vector<uint8_t> again = w.encode();
        if (!std::equal(again.begin() + 8, again.end(), bytes.begin() + 8)) std::abort();
        if (!(vl::WindowsMidiSettings::from_bytes(again) == w)) std::abort();
    } catch (const vl::CoreError&) {
    }
    return 0;
}
