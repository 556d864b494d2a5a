// Native module reader on arbitrary bytes: every refusal is a vl::CoreError
// with one of the reader's messages, and whatever it accepts, the writer
// either refuses with its own messages or writes a file that reads back and
// writes again byte for byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/error.hpp"
#include "song/vl_song.hpp"
#include "song_native_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::shared_ptr<vl::VlSong> song;
    try {
        song = vl::load_vl(bytes, [](unsigned index, const std::array<uint8_t, 80>&) {
            return index & 1 ? vl::VlStereoChannel::right : vl::VlStereoChannel::left;
        });
    } catch (const vl::CoreError& e) {
        vl::fuzz::require_known(e.what());
        return 0;
    }
    std::vector<uint8_t> once;
    try {
        once = vl::save_vl(*song);
    } catch (const vl::CoreError& e) {
        vl::fuzz::require_known(e.what(), vl::fuzz::writer_messages());
        return 0;
    }
    try {
        const auto again = vl::load_vl(once, {});
        if (vl::save_vl(*again) != once) std::abort();
    } catch (const vl::CoreError&) {
        std::abort();
    }
    return 0;
}
