// VLDESKTOP.CFG decoding on arbitrary text: never fails, keeps every value in
// its range, and what it gives survives its own encoding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config/config_desktop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vl::DesktopSettings s = vl::DesktopSettings::decode(text);
    if (s.interface_zoom < 0 || s.interface_zoom > 4) std::abort();
    if (s.interpolation < 0 || s.interpolation > 3) std::abort();
    if (s.crt_preset < 0 || s.crt_preset > 1) std::abort();
    if (s.buffer_frames > 65536) std::abort();
    if (s.audio_backend != "wasapi" && s.audio_backend != "waveout" && s.audio_backend != "asio") std::abort();
    if (!(vl::DesktopSettings::decode(s.encode()) == s)) std::abort();
    return 0;
}
