// Natively there is no sound device: the backends exist only on Windows.
#include "devices/audio_backends.hpp"

#include <stdexcept>

namespace vl {

AudioOutputPtr create_wave_output() { throw std::runtime_error("waveOut output is only available on Windows"); }

AudioOutputPtr create_wasapi_output(std::string, uint32_t) {
    throw std::runtime_error("WASAPI output is only available on Windows");
}

}  // namespace vl
