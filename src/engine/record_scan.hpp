#pragma once
// Passing over idle records in the per-tick loops. Those loops read each
// record's flags word (one emulated instruction) and go on when the record
// has nothing to do, which for most of the 256 voices and 64 channels is
// every tick. These helpers find the next record with work by reading the
// flags straight from memory, several records at a time, and spend the
// instructions of the passed records in one step. Where the budget would run
// out among the passed records they stop at the record whose read exhausts
// it, so the loop's own read fails there, with the registers the loop set
// for that record, exactly as reading one record at a time would.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/core.hpp"
#include "engine/music_layout.hpp"

namespace vl::audio {

// The first bytes of the eight records of `size` bytes from `q`, or'd
// together: a bit clear there is clear in all eight.
inline unsigned first_bytes_of_eight(const uint8_t* q, std::size_t size) {
    return q[0] | q[size] | q[2 * size] | q[3 * size] | q[4 * size] | q[5 * size] | q[6 * size] | q[7 * size];
}

// Charges the flag reads of the idle records from `from` up to `found` and
// returns where the loop goes on: `found`, or the record whose read finds the
// budget spent.
inline unsigned spend_passed_records(Core& core, unsigned from, unsigned found) {
    const uint64_t left = core.budget_limit() - core.budget_used();
    const unsigned passed = static_cast<unsigned>(std::min<uint64_t>(found - from, left));
    core.spend(passed);
    return from + passed;
}

// The first voice from `n` below `end` (at most vr::count) whose flags in
// `segment` have the playing bit, or `end`; the records passed are charged
// one instruction each. Without plain memory under the records it returns `n`
// and the caller reads them one by one.
inline unsigned next_playing_voice(Core& core, uint16_t segment, unsigned n, unsigned end) {
    if (n >= end) return n;
    const uint8_t* p = core.plain_bytes(segment, vr::base, vr::count * vr::size);
    if (!p) return n;
    static_assert(vr::flags == 0 && vr::playing == 1, "the playing bit is bit 0 of the record's first byte");
    unsigned k = n;
    while (k + 8 <= end) {
        if (first_bytes_of_eight(p + std::size_t{k} * vr::size, vr::size) & vr::playing) break;
        k += 8;
    }
    while (k < end && (p[std::size_t{k} * vr::size] & vr::playing) == 0) ++k;
    return spend_passed_records(core, n, k);
}

}  // namespace vl::audio
