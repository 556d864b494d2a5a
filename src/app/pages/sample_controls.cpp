/*
 * Limits and stores sample header values, and turns key presses into audition notes. A control
 * change is made on a copy of the header, which write_header compares with the slot and then puts
 * into the song and, for slots the song segment has room for, into the editor core's memory as
 * well. Both copies must stay equal, so header edits should go through it. The audition keeps just
 * the held key and the last note, which the caller may own.
 */
#include "app/pages/sample_controls.hpp"

#include <algorithm>

namespace vl {
namespace {

uint32_t read32(const SampleHeader& h, unsigned offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}

void write32(SampleHeader& h, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) h[offset + i] = uint8_t(value >> (8 * i));
}

const VlSample& blank() {
    // One shared object lives as long as the program, so references handed out for missing slots
    // stay valid.
    static const VlSample empty = [] {
        VlSample s;
        s.header = default_sample_header();
        return s;
    }();
    return empty;
}

}  // namespace

const VlSample& SampleControls::sample(const PatternEditor& editor, unsigned slot) {
    if (editor.song && slot < editor.song->samples.size()) return editor.song->samples[slot];
    return blank();
}

bool SampleControls::set(PatternEditor& editor, unsigned slot, unsigned control, unsigned value) {
    if (slot > 98 || control < 2 || control > 16) return false;
    switch (control) {
    case 11:
    case 14: value = std::min(value, 2u); break;
    case 6: value = std::max(std::min(value, 99999999u), 1u); break;
    case 12:
    case 13:
    case 15:
    case 16: value = std::min(value, 99999999u); break;
    case 8: value = std::min(value, 32u); break;
    case 9: value = std::min(value, 255u); break;
    case 10: value = std::min(value, 3u); break;
    case 4: value = std::min(value, 1u); break;
    default: value = std::min(value, 64u); break;
    }
    const SampleHeader before = sample(editor, slot).header;
    SampleHeader h = before;
    const unsigned at = offsets[control];
    switch (control) {
    case 11:
    case 14: {
        // The ping-pong bit lies two places above the loop bit: 16 and 64 for control 11, 32 and
        // 128 for control 14. Value 0 clears both, 1 sets the loop bit and 2 sets both.
        const uint8_t on = control == 11 ? 16 : 32, pingpong = uint8_t(on * 4);
        h[18] &= uint8_t(~(on | pingpong));
        if (value >= 1) h[18] |= on;
        if (value == 2) h[18] |= pingpong;
        break;
    }
    // Controls 4 and 5 share this byte, bit 7 for one and the low seven bits for the other, so
    // each keeps the other's part.
    case 4: h[47] = uint8_t((h[47] & 0x7F) | (value << 7)); break;
    case 5: h[47] = uint8_t((h[47] & 0x80) | value); break;
    case 6:
    case 12:
    case 13:
    case 15:
    case 16: write32(h, at, value); break;
    default: h[at] = uint8_t(value); break;
    }
    // With a length of 1000, a begin of 1500 becomes 999 and an end of 1200 becomes 1000. A loop
    // that would begin at or after its end is switched off, except in an empty sample, where both
    // ends become 0 and the flag stays.
    if (control >= 11) {
        const uint32_t length = read32(h, 48);
        const unsigned b = control <= 13 ? 52 : 64;
        const uint8_t on = control <= 13 ? 16 : 32;
        write32(h, b, length ? std::min(read32(h, b), length - 1) : 0);
        write32(h, b + 4, std::min(read32(h, b + 4), length));
        if (length && read32(h, b) >= read32(h, b + 4)) h[18] &= uint8_t(~on);
    }
    if (h == before) return false;
    return write_header(editor, slot, h);
}

bool SampleControls::write_header(PatternEditor& editor, unsigned slot, const SampleHeader& h) {
    if (slot > 98 || !editor.song || h == sample(editor, slot).header) return false;
    auto& samples = editor.song->samples;
    // Growing the list may move its samples, so a reference from sample() must not be kept across
    // this call.
    if (samples.size() <= slot) samples.resize(slot + 1, blank());
    samples[slot].header = h;
    if (slot < song_segment::sample_slots)
        for (uint32_t i = 0; i < sample_header_size; ++i)
            editor.core.write(8, song_segment::segment, song_segment::samples + 80 * slot + i, h[i]);
    editor.modified = true;
    return true;
}

uint32_t SampleControls::retune(uint32_t c5, bool up) {
    // 2^(-1/12) and 2^(1/12) - 1 as 32-bit binary fractions.
    const uint64_t c = c5;
    // The products need 64 bits. 8363 goes up to 8860 and down to 7893, fractions dropped; for
    // speeds up to 16 the upward step rounds to nothing.
    const uint64_t value = up ? c + ((c * 0x0F38F92Dull) >> 32) : (c * 0xF1A1BF3Aull) >> 32;
    return uint32_t(std::clamp<uint64_t>(value, 1, 99999999));
}

bool SampleAudition::plays(unsigned scan, unsigned octave) {
    uint32_t held = 0, last = 60;
    return key(held, last, scan, true, octave, false).event;
}

SampleAudition::Result SampleAudition::key(uint32_t& held, uint32_t& last_note, unsigned scan, bool pressed,
                                           unsigned octave, bool hold) {
    // A repeat of the held key is ignored, while another key takes over at once. Rejected keys
    // return before the state changes.
    if (pressed && !hold && scan != held) {
        uint32_t note = last_note;
        if (scan != space) {
            const auto* at = std::find(std::begin(keys), std::end(keys), scan);
            if (at == std::end(keys)) return {};
            note = uint32_t(at - std::begin(keys)) + 12 * octave;
            if (note > 119) return {};
        }
        last_note = note;
        held = scan;
        return {true, false, note};
    }
    // Letting go of a key that another has since replaced does not end the newer note.
    if (!pressed && scan == held && held != 0) {
        held = 0;
        return {true, true, 255};
    }
    return {};
}

}  // namespace vl
