#pragma once
// The waveOut device reports its position as a 32-bit sample count, which wraps
// after 2^32 frames (27 hours at 44,100 Hz). The clock extends it to 64 bits by
// adding the wrapped difference of each reading, so the played position keeps
// growing and MIDI output timed from it keeps draining.
#include <cstdint>

namespace vl {

class WavePositionClock {
public:
    uint64_t extend(uint32_t reading) {
        if (!started) {
            started = true;
            total = reading;
        } else {
            total += static_cast<uint32_t>(reading - last);
        }
        last = reading;
        return total;
    }
    void restart() { *this = WavePositionClock{}; }

private:
    uint64_t total = 0;
    uint32_t last = 0;
    bool started = false;
};

}  // namespace vl
