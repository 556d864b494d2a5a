// Stand-ins until the ASIO backend arrives; that backend's source replaces this file.
#include "devices/audio_backends.hpp"

#include <stdexcept>

namespace vl {

AudioOutputPtr create_asio_output(std::string, uint32_t) {
    throw std::runtime_error("ASIO backend: not built yet");
}

bool show_asio_control_panel(const std::string&) {
    throw std::runtime_error("ASIO control panel: not built yet");
}

}  // namespace vl
