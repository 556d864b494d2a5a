/*
 * Keeps the macro table as one flat byte image and reads or writes single records at index * 32.
 * Text is checked before it is stored, and a whole image is checked before from_bytes hands it
 * out, so record() can stop at the NUL.
 */
#include "ui/state/midi_configuration.hpp"

#include <algorithm>

#include "core/error.hpp"

namespace vl {

void MidiConfiguration::record(unsigned index, std::string_view dos_text) {
    if (index >= record_count) throw CoreError("MIDI macro index is outside VLMIDI.CFG");
    // The limit of 31 leaves the last byte of the cleared record as its NUL; an embedded NUL would
    // cut the text short when read back.
    if (dos_text.size() > record_size - 1 || dos_text.find('\0') != std::string_view::npos) {
        throw CoreError("MIDI macro must fit 31 DOS characters");
    }
    uint8_t* r = image.data() + index * record_size;
    std::fill(r, r + record_size, uint8_t(0));
    std::copy(dos_text.begin(), dos_text.end(), r);
}

std::string MidiConfiguration::record(unsigned index) const {
    if (index >= record_count) throw CoreError("MIDI macro index is outside VLMIDI.CFG");
    const uint8_t* r = image.data() + index * record_size;
    const uint8_t* end = std::find(r, r + record_size, uint8_t(0));
    return std::string(reinterpret_cast<const char*>(r), size_t(end - r));
}

void MidiConfiguration::validate() const {
    for (unsigned i = 0; i < record_count; ++i) {
        const uint8_t* r = image.data() + i * record_size;
        if (std::find(r, r + record_size, uint8_t(0)) == r + record_size) {
            throw CoreError("Unterminated VLMIDI.CFG macro");
        }
    }
}

MidiConfiguration MidiConfiguration::from_bytes(std::span<const uint8_t> bytes) {
    // The length is checked first because the copy writes into a fixed array.
    if (bytes.size() != size) throw CoreError("Invalid VLMIDI.CFG length (expected 4896 bytes)");
    MidiConfiguration c;
    std::copy(bytes.begin(), bytes.end(), c.image.begin());
    c.validate();
    return c;
}

}  // namespace vl
