/*
 * Edits the song's sample list in place, keeping slots, references to them and the editor core's
 * copy in step. Slots count from 0, while references count from 1 with 0 for no sample, hence the
 * + 1 in the renumbering lambdas. An edit of one slot ends in mirror(); an edit that moves slots
 * changes the list first, then lets references() rewrite the numbers and mirror the result.
 * Requests are checked before the first change, so a CoreError thrown here leaves the song as it
 * was.
 */
#include "app/pages/sample_operations.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/error.hpp"

namespace vl {
namespace {

uint32_t read32(const SampleHeader& h, unsigned offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}

void write32(SampleHeader& h, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) h[offset + i] = uint8_t(value >> (8 * i));
}

VlSample blank_sample() {
    VlSample s;
    s.header = default_sample_header();
    return s;
}

// Bit 0 of header byte 18 alone makes a slot occupied, even with no frames, and so blocks insert()
// and remove().
bool has_data(const VlSample& s) { return !s.pcm.empty() || (s.header[18] & 1) != 0; }

// Loop fields as (begin, end) offsets: the loop, then the sustain loop.
constexpr unsigned loop_fields[4] = {52, 56, 64, 68};

void check_slot(unsigned slot) {
    if (slot > 98) throw CoreError("Sample number must be 1..99");
}

}  // namespace

// Both lists are copied whole, whatever the edit touched. The min() calls keep a longer list from
// writing past the core's fixed tables; record k starts 80 * k or 554 * k bytes into its table.
void SampleOperations::mirror(PatternEditor& editor) {
    const VlSong& s = *editor.song;
    const uint16_t S = song_segment::segment;
    const std::size_t samples = std::min<std::size_t>(s.samples.size(), song_segment::sample_slots);
    for (std::size_t k = 0; k < samples; ++k)
        for (uint32_t i = 0; i < sample_header_size; ++i)
            editor.core.write(8, S, song_segment::samples + 80 * uint32_t(k) + i, s.samples[k].header[i]);
    const std::size_t instruments = std::min<std::size_t>(s.instruments.size(), song_segment::instrument_slots);
    for (std::size_t k = 0; k < instruments; ++k)
        for (uint32_t i = 0; i < instrument_record_size; ++i)
            editor.core.write(8, S, song_segment::instruments + 554 * uint32_t(k) + i, s.instruments[k][i]);
}

// Rounds down, so the peak is not pushed beyond full scale: a 16-bit peak of 16384 gives 200, an
// 8-bit peak of 100 gives 128. Silence returns the cap, which also avoids dividing by zero; 400 is
// the most apply() accepts.
unsigned SampleOperations::suggested_amplification(const VlSample& sample) {
    int64_t peak = 0;
    for (int16_t v : sample.pcm) peak = std::max<int64_t>(peak, v < 0 ? -int64_t(v) : int64_t(v));
    if (peak == 0) return 400;
    const int64_t full = sample.sixteen_bit ? 32768 : 128;
    return unsigned(std::min<int64_t>(400, full * 100 / peak));
}

// Runs in three stages: refuse the request, transform the frames by `op`, then rebuild the header
// fields that depend on them. An empty slot accepts only clear. `value` matters only to amplify
// (percent) and the resizes (new frame count).
void SampleOperations::apply(PatternEditor& editor, unsigned sample, Op op, unsigned value) {
    auto& samples = editor.song->samples;
    if (sample >= samples.size()) return;
    const VlSample& slot = samples[sample];
    const std::size_t m = slot.pcm.size();
    if (m == 0 && op != clear) return;
    const uint32_t most = slot.sixteen_bit ? max_frames_16 : max_frames_8;
    if (op == amplify && value > 400) throw CoreError("Amplification must be 0..400 percent");
    if ((op == resize_interpolated || op == resize_plain) && (value == 0 || value > most))
        throw CoreError("Invalid sample size");
    // With a loop end of 0 there is no point to cut at; going on with both ends 0 would erase
    // every frame.
    if (op == cut_after_loop && read32(slot.header, 56) == 0) return;

    // Nothing below fails for want of a valid request, so the slot is edited
    // in place: a copy of a long sample would cost more than the edit itself.
    VlSample& s = samples[sample];
    SampleHeader& h = s.header;
    std::vector<int16_t>& v = s.pcm;
    const int32_t W = s.sixteen_bit ? 0x8000 : 0x80;
    const int32_t M = s.sixteen_bit ? 0xFFFF : 0xFF;
    // Keeps the sample's low bits and extends their sign, so results wrap at the sample's own
    // width: in 8 bits 200 becomes -56.
    const auto wrap = [W, M](int32_t x) { return int16_t(((x & M) ^ W) - W); };

    switch (op) {
    case reverse:
        std::reverse(v.begin(), v.end());
        // Begin and end trade places, measured from the other end: in 1000 frames a loop 200..300
        // becomes 700..800. Both are read before either is written, and the min() keeps the
        // unsigned subtraction from wrapping.
        for (unsigned pair = 0; pair < 4; pair += 2) {
            const uint32_t begin = read32(h, loop_fields[pair]), end = read32(h, loop_fields[pair + 1]);
            write32(h, loop_fields[pair], uint32_t(m - std::min<uint64_t>(end, m)));
            write32(h, loop_fields[pair + 1], uint32_t(m - std::min<uint64_t>(begin, m)));
        }
        break;
    case centre: {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        // Extremes of -100 and 50 give a shift of 25 and a new range of -75..75.
        const int32_t d = (-(int32_t(*lo) + int32_t(*hi))) >> 1;  // floor of the half
        for (int16_t& x : v) x = wrap(x + d);
        break;
    }
    case invert:
        // The lowest value has no positive partner and wraps to itself: -128 stays -128.
        for (int16_t& x : v) x = wrap(-int32_t(x));
        break;
    case toggle_sign:
        // Flipping the top bit moves values by half the range, so 5 becomes -123 in 8 bits; a
        // second run restores them.
        for (int16_t& x : v) x = wrap(int32_t(x) ^ W);
        break;
    case convert_width:
        // Narrowing drops the low byte, so only widening can be undone exactly. The frame count
        // stays, so the loop offsets still hold; bit 1 of byte 18 must flip along with
        // sixteen_bit.
        if (s.sixteen_bit)
            for (int16_t& x : v) x = int16_t(x >> 8);
        else
            for (int16_t& x : v) x = int16_t(x * 256);
        s.sixteen_bit = !s.sixteen_bit;
        h[18] ^= 2;
        break;
    case amplify: {
        // The factor is 16.16 fixed point: 150 percent gives 98304, or 1.5 * 65536. Adding 32768
        // rounds, and the clamp flattens peaks that wrap() would turn over.
        const int64_t f = int64_t(value) * 16384 / 25;
        for (int16_t& x : v) {
            const int64_t r = (f * x + 32768) >> 16;
            x = int16_t(std::clamp<int64_t>(r, -W, W - 1));
        }
        break;
    }
    case resize_interpolated:
    case resize_plain: {
        const uint64_t n = value;
        // Source frames per output frame in 16.16 fixed point. From 3 frames to 4 the step is
        // 49152, so the plain resize takes frames 0, 0, 1, 2.
        const uint64_t step = uint64_t(m) * 65536 / n;
        std::vector<int16_t> out(n);
        uint64_t p = 0;
        const std::size_t last = m - 1;
        if (op == resize_plain) {
            for (uint64_t k = 0; k < n; ++k, p += step) out[k] = v[std::min<uint64_t>(last, p >> 16)];
        } else {
            for (uint64_t k = 0; k < n; ++k, p += step) {
                const std::size_t i = std::min<uint64_t>(last, p >> 16);
                // The top 8 fraction bits weigh the next frame: at position 0.75, f is 192, and
                // frames 0 and 100 mix to 75. The last frame is its own neighbour.
                const int32_t f = int32_t((p >> 8) & 0xFF);
                const int32_t mix = int32_t(v[i]) * (256 - f) + int32_t(v[std::min(i + 1, last)]) * f + 128;
                out[k] = int16_t(mix >> 8);
            }
        }
        v = std::move(out);
        // Offset 60 is the C5 speed; scaling it with the length keeps the pitch, so twice the
        // frames play at twice the speed. It may not fall to 0. `m` is still the old length here.
        for (unsigned offset : {52u, 56u, 60u, 64u, 68u}) {
            uint64_t x = std::min<uint64_t>(n * read32(h, offset) / m, 9999999);
            if (offset == 60 && x == 0) x = 1;
            write32(h, offset, uint32_t(x));
        }
        break;
    }
    case reinterpret_width: {
        std::vector<int16_t> out;
        // Bytes go low first: 0x1234 splits into 0x34 and 0x12, and pairs join the same way,
        // dropping an odd last byte. Loop offsets double or halve to stay on the same data.
        if (s.sixteen_bit) {
            out.reserve(2 * m);
            for (int16_t x : v) {
                out.push_back(int16_t(int8_t(uint16_t(x) & 0xFF)));
                out.push_back(int16_t(int8_t(uint16_t(x) >> 8)));
            }
            for (unsigned offset : loop_fields) write32(h, offset, read32(h, offset) * 2);
        } else {
            out.reserve(m / 2);
            for (std::size_t k = 0; k + 1 < m; k += 2)
                out.push_back(int16_t(uint16_t(uint16_t(v[k + 1]) << 8 | (uint16_t(v[k]) & 0xFF))));
            for (unsigned offset : loop_fields) write32(h, offset, read32(h, offset) / 2);
        }
        v = std::move(out);
        s.sixteen_bit = !s.sixteen_bit;
        h[18] ^= 2;
        break;
    }
    case cut_before_loop: {
        uint64_t k = std::min<uint64_t>(m, read32(h, 52));
        // An enabled sustain loop that starts earlier moves the cut back so that it survives: loop
        // 500 and sustain 200 cut 200 frames, and the loop then starts at 300.
        if (h[18] & 0x20) k = std::min<uint64_t>(k, read32(h, 64));
        v.erase(v.begin(), v.begin() + std::ptrdiff_t(k));
        for (unsigned offset : loop_fields) {
            const uint32_t old = read32(h, offset);
            write32(h, offset, old <= k ? 0 : uint32_t(old - k));
        }
        break;
    }
    case cut_after_loop:
        // Keeps up to the later of the two ends; the min() stops resize() from adding frames.
        v.resize(std::min<uint64_t>(m, std::max(read32(h, 56), read32(h, 68))));
        break;
    case clear: {
        // The revision outlives the blanking, so the increment below still yields a higher number
        // than before.
        const uint64_t revision = s.revision;
        s = blank_sample();
        s.revision = revision;
        break;
    }
    default:
        return;
    }

    // Length and flags are derived again from the frames. The mask keeps the width and the loop
    // bits, and bit 0 tells whether frames remain.
    const uint32_t length = uint32_t(s.pcm.size());
    write32(h, 48, length);
    h[46] = 1;
    h[18] = uint8_t((h[18] & 0xF2) | (length ? 1 : 0));
    for (unsigned pair = 0; pair < 2; ++pair) {
        const uint32_t begin = read32(h, loop_fields[2 * pair]), end = read32(h, loop_fields[2 * pair + 1]);
        // A loop that is empty or runs past the end loses its flag (0x10 for the loop, 0x20 for
        // the sustain loop); its offsets stay.
        if (begin >= end || end > length) h[18] &= uint8_t(~(0x10u << pair));
    }
    ++s.revision;
    ++editor.song->frame_edits;
    editor.modified = true;
    mirror(editor);
}

void SampleOperations::insert(PatternEditor& editor, unsigned sample) {
    if (sample > 97) return;
    auto& samples = editor.song->samples;
    if (samples.size() >= 99 && has_data(samples[98]))
        throw CoreError("Sample 99 must be empty before inserting a slot");
    // Growing to 99 and dropping the last slot, checked empty above, leaves 99 after the
    // insertion. Inserting at slot 4 turns reference 5 into 6; 0 stays 0.
    samples.resize(99, blank_sample());
    samples.pop_back();
    samples.insert(samples.begin() + sample, blank_sample());
    ++editor.song->frame_edits;
    references(editor, [sample](unsigned n) { return n >= sample + 1 && n <= 98 ? n + 1 : n; });
    editor.modified = true;
}

void SampleOperations::remove(PatternEditor& editor, unsigned sample) {
    auto& samples = editor.song->samples;
    if (sample >= samples.size()) return;
    if (has_data(samples[sample]))
        throw CoreError("Delete sample data first (Alt+D); only empty slots can be removed");
    // The blank added at the end keeps the list's length. Closing slot 4 turns reference 6 into 5.
    samples.erase(samples.begin() + sample);
    samples.push_back(blank_sample());
    ++editor.song->frame_edits;
    // A reference to the closed slot names nothing now, rather than the
    // sample that moved down into its number.
    references(editor, [sample](unsigned n) { return n == sample + 1 ? 0 : n > sample + 1 ? n - 1 : n; });
    editor.modified = true;
}

void SampleOperations::exchange(PatternEditor& editor, unsigned a, unsigned b, bool with_references) {
    check_slot(a);
    check_slot(b);
    if (a == b) return;
    auto& samples = editor.song->samples;
    // Both slots must exist before the swap, so a 5-slot list grows to 11 to reach slot 10.
    if (samples.size() < std::max(a, b) + 1u) samples.resize(std::max(a, b) + 1u, blank_sample());
    std::swap(samples[a], samples[b]);
    ++editor.song->frame_edits;
    // With references renumbered the song sounds the same; without, its notes now play the other
    // sample. references() mirrors by itself.
    if (with_references)
        references(editor, [a, b](unsigned n) { return n == a + 1 ? b + 1 : n == b + 1 ? a + 1 : n; });
    else
        mirror(editor);
    editor.modified = true;
}

void SampleOperations::replace(PatternEditor& editor, unsigned from, unsigned to) {
    check_slot(from);
    check_slot(to);
    // Only the numbers change; both samples stay in their slots.
    references(editor, [from, to](unsigned n) { return n == from + 1 ? to + 1 : n; });
    editor.modified = true;
}

void SampleOperations::references(PatternEditor& editor, const std::function<unsigned(unsigned)>& map) {
    editor.flush();
    VlSong& song = *editor.song;
    // Bit 2 of header byte 44 selects the instruments' note maps: 120 pairs whose second byte, at
    // 65 + 2 * k, is the sample number. Otherwise the number is byte 1 of each cell. `map` also
    // receives 0 and must return it unchanged to keep empty references empty.
    if (song.header[44] & 4) {
        for (InstrumentRecord& r : song.instruments)
            for (unsigned k = 0; k < 120; ++k) r[65 + 2 * k] = uint8_t(map(r[65 + 2 * k]));
    } else {
        editor.transform_notes([&map](std::array<uint8_t, 5>& cell) { cell[1] = uint8_t(map(cell[1])); });
    }
    mirror(editor);
    editor.modified = true;
}

}  // namespace vl
