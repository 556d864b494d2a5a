// HOTKEYS.CFG reader on arbitrary text: a profile or its one error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/config/hotkeys_profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        vl::read_hotkey_profile(in);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "HOTKEYS.CFG: expected profile=original or profile=modern") != 0) std::abort();
    }
    return 0;
}
