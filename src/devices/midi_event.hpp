#pragma once
// One incoming MIDI channel message, made by the MIDI input and completed by the
// playback host's live-MIDI receiver (which routes and stamps it).
#include <cstdint>

namespace vl {

struct MidiEvent {
    uint8_t status = 0;  // 0x80..0xEF
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t spare = 0;
    uint32_t time = 0;       // milliseconds since input started; 0 for made-up note-offs
    bool routed = false;     // set by the receiver when it takes the event
    uint32_t channel = 255;  // tracker channel, 255 = none
    uint32_t mode = 0;       // play mode and audible position, stamped by the receiver
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t tick = 1;
    uint32_t speed = 6;
};

}  // namespace vl
