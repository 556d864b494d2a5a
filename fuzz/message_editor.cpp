// Any message and any key packets through the message editor: no fault and no
// exception, the text never grows past the 8,000-byte buffer and the cursor
// stays below 7,999. Input: a 16-bit little-endian message length (limited to
// the bytes present), the message, then up to 256 4-byte keys (packet word,
// character word); every eighth key also redraws the page.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "song/vl_song.hpp"
#include "ui/dialogs/message_editor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::size_t length = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (length > size) length = size;
    vl::VlSong song;
    song.message.assign(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;

    static vl::MessageEditor editor;  // one machine, as in the program; reloads between inputs
    editor.load(nullptr);
    unsigned answers = 0;
    editor.ask = [&](bool) { return (++answers & 1) != 0; };
    editor.load(&song);
    std::array<uint16_t, 4000> cells{};
    // A typed character can move the whole text behind the cursor through the
    // machine, up to 8,000 bytes, so thousands of keys take seconds on this
    // instrumented build without reaching any state a few hundred do not:
    // keys past the 256th are left out.
    size = std::min<std::size_t>(size, 4 * 256);
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t packet = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
        const uint32_t character = uint32_t(data[i + 2]) | uint32_t(data[i + 3]) << 8;
        editor.key_packet(packet, character);
        if (editor.busy) std::abort();
        if (editor.text().size() > 8000) std::abort();
        if (editor.position() >= 7999) std::abort();
        if ((i / 4) % 8 == 7) editor.draw(cells);
    }
    editor.draw(cells);
    return 0;
}
