// KEYBOARD.CFG reader on arbitrary bytes: only its own failures; the rules
// it accepts hold conditions 0..10 and translate every key without harm.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/config/keyboard_translation.hpp"
#include "core/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<vl::KeyboardRule> rules;
    try {
        rules = vl::parse_keyboard_config(std::vector<uint8_t>(data, data + size));
    } catch (const vl::CoreError&) {
        return 0;
    }
    for (const auto& r : rules) {
        if (r.condition > 10 || r.scan_code > 254 || r.value > 0xFFFF) std::abort();
    }
    vl::KeyboardTranslation t;
    for (uint32_t flags = 0; flags < 0x80; flags += 3) {
        for (uint32_t scan = 0; scan < 256; scan += 7) {
            const uint64_t r = t.translate(scan | (flags << 8), flags & 2, flags & 4, rules.data(), rules.size());
            if ((r >> 32) > 0xFFFF) std::abort();
        }
    }
    return 0;
}
