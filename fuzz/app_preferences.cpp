// VL.CFG reader on arbitrary bytes: only its own failures, and whatever it
// accepts keeps its image and yields windows that tile the Info page.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/config/config_preferences.hpp"
#include "core/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Short inputs stand for the start of an image over a valid background,
    // so that the checks past the first rules are reached too.
    std::vector<uint8_t> bytes(data, data + size);
    if (size < vl::Preferences::size && size > 0 && data[0] == 'P') {
        vl::Preferences base;
        base.set_word(311, 5);
        base.image[319] = 255;
        base.set_word(524, 1);
        std::vector<uint8_t> image(base.image.begin(), base.image.end());
        const size_t n = std::min(size - 1, image.size() - 211);
        std::copy(data + 1, data + 1 + n, image.begin() + 211);
        bytes = image;
    }
    try {
        const vl::Preferences p = vl::Preferences::from_bytes(bytes);
        if (!std::equal(p.image.begin(), p.image.end(), bytes.begin())) std::abort();
        if (auto layout = p.info_windows()) {
            int row = 12;
            for (uint32_t i = 0; i < layout->count; ++i) {
                if (static_cast<int>(layout->windows[i].top) != row || layout->windows[i].height == 0) std::abort();
                row += layout->windows[i].height;
            }
            if (row != 50) std::abort();
        }
        for (unsigned i = 0; i < 3; ++i) {
            if (p.directory(i).size() >= 70) std::abort();
        }
    } catch (const vl::CoreError&) {
    }
    return 0;
}
