// The Freesound listing reader on arbitrary bodies: it either refuses with one
// of its two texts or gives hits that all carry an id and bounded sizes.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "freesound/freesound_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const vl::freesound::Results r = vl::freesound::Client::parse(body, 3);
        if (r.page != 3) std::abort();
        for (const vl::freesound::Sound& s : r.sounds)
            if (s.id == 0 || s.filesize >= 1000000000000ull || s.pack > 4294967295u) std::abort();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        if (text != "Invalid Freesound response" && text != "Freesound response has no sound list") std::abort();
    }
    return 0;
}
