// Native module file: reader and writer.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/error.hpp"
#include "song/byte_io.hpp"
#include "song/cell_runs.hpp"
#include "song/compressed_sample.hpp"
#include "song/pcm_runs.hpp"
#include "song/vl_file.hpp"
#include "song/vl_song.hpp"

namespace vl {

namespace {

// Reads and writes the native module file. read_vl checks the header, then follows the offset
// tables to instruments, samples and patterns, decoding sample frames to 16-bit values and
// unpacking patterns into cells; pack_image lays out the same parts in the opposite direction,
// with the frames last. save_vl packs a song and loads the result to prove it. normalise packs
// without the frames and lets the reader move them, and unchanged patterns, out of the given song,
// so packing must be finished before reading starts. A broken rule in the data ends in a
// CoreError.
constexpr const char* truncated_file = "Truncated VL file or invalid offset";

// Accepts 0..64, 100, and any value with the top bit set, such as 160; 65..99 and 101..127 are
// refused.
bool valid_channel_pan(uint8_t pan) { return pan <= 64 || pan == 100 || (pan & 0x80); }

// One loop per width and delta kind, writing straight into the grown vector:
// samples are the bulk of a file, and a test of every flag and a capacity
// check per value made this loop the costliest part of a load.
template <bool Sixteen, unsigned Delta>
void decode_plain_run(const uint8_t* p, uint64_t count, bool swap, uint32_t flip, bool two_channel, unsigned keep,
                      std::vector<int16_t>& pcm) {
    // Running state of the delta kinds. value() changes it, so it must be called once for each
    // index, in rising order, even for values that are then dropped.
    uint32_t carry = 0;
    uint32_t sum = 0;
    auto value = [&](uint64_t i) -> int16_t {
        uint32_t v;
        if constexpr (Sixteen) {
            v = bytes::get16(p + 2 * i);
            if (swap) v = ((v & 0xFF) << 8) | (v >> 8);
            if constexpr (Delta == 8) {
                // Byte delta keeps one running byte sum through low and high bytes alike. From
                // carry 0, the bytes 01 02 give low 1 and high 3, so 0x0301; the next pair 01 01
                // goes on from 3 and gives 0x0504.
                const uint32_t low = (carry + (v & 0xFF)) & 0xFF;
                carry = ((v >> 8) + low) & 0xFF;
                v = carry * 256 + low;
            } else if constexpr (Delta == 4) {
                v = (v + sum) & 0xFFFF;
                sum = v;
            }
            // The flip comes after the delta, so the running sum stays in the stored form. For
            // unsigned data it moves the midpoint to zero: 0x8000 becomes 0 and 0 becomes -32768.
            return static_cast<int16_t>(static_cast<uint16_t>(v ^ flip));
        } else {
            v = p[i];
            if constexpr (Delta == 8) {
                v = (v + carry) & 0xFF;
                carry = v;
            } else if constexpr (Delta == 4) {
                v = (v + sum) & 0xFF;
                sum = v;
            }
            // The step through int8_t extends the sign, which keeps 8-bit samples within -128..127
            // in the 16-bit vector: an unsigned 0x00 flips to 0x80 and becomes -128.
            return static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(v ^ flip)));
        }
    };
    const std::size_t at = pcm.size();
    if (!two_channel) {
        pcm.resize(at + count);
        int16_t* out = pcm.data() + at;
        for (uint64_t i = 0; i < count; ++i) out[i] = value(i);
        return;
    }
    // Both channels' values run through the delta; only one channel is kept.
    pcm.resize(at + count / 2 + (count % 2 > keep ? 1 : 0));
    // The size above covers an odd count: 5 values give 3 for keep 0 (indexes 0, 2, 4) and 2 for
    // keep 1 (indexes 1, 3), the same slots that i >> 1 fills below.
    int16_t* out = pcm.data() + at;
    for (uint64_t i = 0; i < count; ++i) {
        const int16_t v = value(i);
        if ((i & 1) == keep) out[i >> 1] = v;
    }
}

// Appends to pcm the values stored at offset. count is the number of stored values, both channels
// included, and keep picks the channel that stays when two_channel is set. The range is checked
// before any byte is touched.
void decode_plain(const bytes::View& view, uint64_t offset, uint64_t count, bool sixteen, uint8_t conversion,
                  bool two_channel, unsigned keep, std::vector<int16_t>& pcm) {
    view.need(offset, count * (sixteen ? 2 : 1));
    const uint8_t* p = view.ptr(offset);
    const bool swap = (conversion & 2) != 0;
    // Bit 0 of the conversion byte means signed data, which needs no flip.
    const uint32_t flip = (conversion & 1) ? 0u : (sixteen ? 0x8000u : 0x80u);
    // Byte delta (8) wins over plain delta (4) when both bits are set.
    const unsigned delta = (conversion & 8) ? 8 : (conversion & 4) ? 4 : 0;
    // The fast routines cover one channel without byte delta. For 16 bits they also need unswapped
    // bytes, and load16 takes no flip, so plain unsigned 16-bit data must go to the general loop;
    // delta16 does take one. Byte order means nothing for 8 bits, so swap is not tested there.
    if (delta != 8 && !two_channel && (!sixteen || (!swap && (flip == 0 || delta == 4)))) {
        // Plain or delta-coded values of one channel, as written files hold
        // them: one pass over the run.
        const std::size_t at = pcm.size();
        pcm.resize(at + count);
        int16_t* out = pcm.data() + at;
        if (delta == 4) {
            if (sixteen) pcm_runs::delta16(p, out, count, static_cast<uint16_t>(flip));
            else pcm_runs::delta8(p, out, count, static_cast<uint8_t>(flip));
        } else {
            if (sixteen) pcm_runs::load16(p, out, count);
            else pcm_runs::widen8(p, out, count, static_cast<uint8_t>(flip));
        }
        return;
    }
    // The flags known at run time select one instance of the template, so width and delta kind are
    // not tested again for each value.
    if (sixteen) {
        if (delta == 8) decode_plain_run<true, 8>(p, count, swap, flip, two_channel, keep, pcm);
        else if (delta == 4) decode_plain_run<true, 4>(p, count, swap, flip, two_channel, keep, pcm);
        else decode_plain_run<true, 0>(p, count, swap, flip, two_channel, keep, pcm);
    } else {
        if (delta == 8) decode_plain_run<false, 8>(p, count, swap, flip, two_channel, keep, pcm);
        else if (delta == 4) decode_plain_run<false, 4>(p, count, swap, flip, two_channel, keep, pcm);
        else decode_plain_run<false, 0>(p, count, swap, flip, two_channel, keep, pcm);
    }
}

// Checks the 82-byte envelope at base: flags, node count, loop begin and end, sustain begin and
// end, then 25 nodes of three bytes, a value and a 16-bit tick. volume selects the value range.
void validate_envelope(const InstrumentRecord& r, std::size_t base, bool volume) {
    const uint8_t flags = r[base];
    const uint8_t count = r[base + 1];
    // An envelope with no nodes is accepted as long as bit 0 of its flags is clear.
    if (count > 25 || (count == 0 && (flags & 1))) throw CoreError("Invalid VL envelope node count");
    // Loop and sustain ends are node indexes and inclusive, so with 3 nodes the highest end is 2;
    // begin may equal end.
    if ((flags & 2) && (r[base + 2] > r[base + 3] || r[base + 3] >= count)) throw CoreError("Invalid envelope loop");
    if ((flags & 4) && (r[base + 4] > r[base + 5] || r[base + 5] >= count))
        throw CoreError("Invalid envelope sustain");
    uint32_t previous = 0;
    for (unsigned k = 0; k < count; ++k) {
        const uint8_t value = r[base + 6 + 3 * k];
        const uint32_t tick = bytes::get16(&r[base + 7 + 3 * k]);
        // Values other than volume are signed bytes in -32..32, stored as 0..32 and 224..255.
        const bool bad_value = volume ? value > 64 : (value >= 33 && value <= 223);
        // Ticks may repeat but not go back: 0, 10, 10 passes and 0, 10, 9 fails.
        if (tick < previous || bad_value) throw CoreError("Invalid VL envelope point");
        previous = tick;
    }
}

// Tells whether pack_image may leave the pattern out and store offset 0 for it. Other row counts
// must be written even when empty, since the row count would be lost.
bool empty_64_row_pattern(const VlPattern& p) {
    return p.rows == 64 && p.cells.size() == 64 * pattern_channels && cell_runs::all_empty(p.cells);
}

}  // namespace

// Rearranges a record of the old layout into the current one. All reads come from old and all
// writes go to the copy r, so fields whose places overlap cannot overwrite one another. The result
// is not checked here; read_vl passes it to validate_instrument.
InstrumentRecord convert_old_instrument(const InstrumentRecord& old) {
    InstrumentRecord r = old;
    r[17] = old[26];
    r[18] = old[27];
    r[19] = 0;
    // The old word is doubled and cut to 16 bits: 300 becomes 600.
    bytes::put16(&r[20], (bytes::get16(&old[24]) * 2u) & 0xFFFF);
    r[22] = 0;
    r[23] = 60;
    r[24] = 128;
    r[25] = 0xA0;
    r[26] = 0;
    r[27] = 0;
    r[304] = old[17];
    r[306] = old[18];
    r[307] = old[19];
    r[308] = old[20];
    r[309] = old[21];
    // Old nodes are byte pairs of tick and value, ended by the pair 255 255 or after 25 nodes.
    unsigned count = 0;
    while (count < 25 && !(old[504 + 2 * count] == 255 && old[505 + 2 * count] == 255)) ++count;
    r[305] = static_cast<uint8_t>(count);
    for (unsigned k = 0; k < count; ++k) {
        // The order turns round and the tick grows to two bytes: the old pair 10, 64 becomes 64,
        // 10, 0.
        r[310 + 3 * k] = old[505 + 2 * k];
        r[311 + 3 * k] = old[504 + 2 * k];
        r[312 + 3 * k] = 0;
    }
    // Clears what the copy still holds of the old layout behind the last node, up to the end of
    // the record. The four lines below write into this region, so they must stay after it.
    std::fill(r.begin() + 310 + 3 * count, r.end(), uint8_t{0});
    // The other two envelopes get two nodes each with bit 0 of the flags clear: value 0 at tick 0
    // and value 0 at tick 99. For the one at 386 the second node starts at 395, which puts its
    // tick at 396.
    r[387] = 2;
    r[396] = 99;
    r[469] = 2;
    r[478] = 99;
    return r;
}

// Expects the current layout, so old records must be converted first. Throws at the first setting
// out of range and changes nothing.
void validate_instrument(const InstrumentRecord& r) {
    // 0..127 and 255 pass.
    auto midi_byte_bad = [](uint8_t v) { return v >= 128 && v <= 254; };
    if (r[60] > 17 || midi_byte_bad(r[61]) || midi_byte_bad(r[62]) || midi_byte_bad(r[63]))
        throw CoreError("Invalid VL instrument MIDI settings");
    if (r[17] > 3 || r[18] > 3 || r[19] > 2 || r[24] > 128 || (r[25] & 0x7F) > 64 || r[26] > 100 || r[27] > 64)
        throw CoreError("Invalid VL instrument settings");
    // The map is 120 pairs of note and sample number at 64..303, right before the first envelope
    // at 304.
    for (unsigned n = 0; n < 120; ++n) {
        if (r[64 + 2 * n] > 119 || r[65 + 2 * n] > 99) throw CoreError("Invalid instrument note/sample map");
    }
    validate_envelope(r, 304, true);
    validate_envelope(r, 386, false);
    validate_envelope(r, 468, false);
}

// Unpacks the pattern at p: a 16-bit length, a 16-bit row count, four bytes that are not looked
// at, then length bytes of packed rows. The caller gets both the cells and the packed bytes,
// header included, which pack_image later stores as they are.
VlPattern unpack_vl_pattern(const std::vector<uint8_t>& data, std::size_t p) {
    const bytes::View view(data, truncated_file);
    // Makes the two 16-bit fields readable; the full extent can be checked only after length is
    // known.
    view.need(p, 4);
    const uint32_t length = view.u16(p);
    const uint32_t rows = view.u16(p + 2);
    if (rows < 1 || rows > max_pattern_rows || length > max_packed_length)
        throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
    view.need(p, 8 + static_cast<uint64_t>(length));

    VlPattern pattern;
    pattern.rows = rows;
    pattern.revision = 0;
    pattern.packed.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                          data.begin() + static_cast<std::ptrdiff_t>(p + 8 + length));
    pattern.cells = cell_runs::empty(static_cast<std::size_t>(rows) * pattern_channels);

    const uint8_t* s = view.ptr(p + 8);
    std::size_t pos = 0;
    auto next = [&]() -> uint8_t {
        // The limit is the pattern's own length, not the end of data, so a short pattern cannot
        // take bytes from whatever follows it.
        if (pos >= length) throw CoreError("Truncated VL pattern");
        return s[pos++];
    };
    // Masks and last values live through the whole pattern, not one row: a channel may reuse what
    // it had many rows earlier. They start at zero, so a repeat before any value yields 0.
    std::array<uint8_t, pattern_channels> masks{};
    std::array<PatternCell, pattern_channels> last{};
    uint32_t row = 0;
    while (row < rows) {
        const uint8_t b = next();
        // A zero byte ends a row; the loop stops after the last row's zero.
        if (b == 0) {
            ++row;
            continue;
        }
        // The low seven bits hold the channel from 1 and the top bit says that a new mask follows:
        // 0x83 is channel index 2 with a mask byte, 0x03 the same channel with its previous mask.
        // 0x80 gives -1 and is refused.
        const int channel = (b & 127) - 1;
        if (channel < 0 || channel >= static_cast<int>(pattern_channels)) throw CoreError("Invalid VL pattern channel");
        if (b & 0x80) masks[channel] = next();
        const uint8_t mask = masks[channel];
        PatternCell& mem = last[channel];
        // The low four mask bits read new values into the channel's memory. Values are checked
        // here, once, so repeating them later needs no check.
        if (mask & 1) mem[0] = next();
        if (mask & 2) {
            mem[1] = next();
            if (mem[1] > 99) throw CoreError("Pattern instrument/sample index out of range");
        }
        if (mask & 4) {
            mem[2] = next();
            // Passes 0..124 and 128..212.
            if ((mem[2] >= 125 && mem[2] <= 127) || mem[2] > 212) throw CoreError("Unsupported volume column command");
        }
        if (mask & 8) {
            mem[3] = next();
            if (mem[3] > 26) throw CoreError("Unsupported pattern effect");
            mem[4] = next();
        }
        PatternCell& cell = pattern.cells[static_cast<std::size_t>(row) * pattern_channels + channel];
        // A field is set when its low bit brought a new value or its high bit repeats the last
        // one. Mask 0x21 reads a new first field and repeats the second; the other fields of the
        // cell stay empty.
        if (mask & 0x11) cell[0] = mem[0];
        if (mask & 0x22) cell[1] = mem[1];
        if (mask & 0x44) cell[2] = mem[2];
        if (mask & 0x88) {
            cell[3] = mem[3];
            cell[4] = mem[4];
        }
    }
    // The rows must use up the stated length exactly.
    if (pos != length) throw CoreError("Trailing data in VL pattern");
    return pattern;
}

namespace {

// Declared early because detail::normalise and detail::pack_vl call it before its definition.
std::vector<uint8_t> pack_image(const VlSong& song, bool frames, uint64_t& size);

// The reader. `written`, when given, is the song the writer has just made
// `data` of: what the file holds of it unchanged is moved from there instead
// of being decoded, which gives the same values. The writer may then have left
// the sample frames, the last part of its file, out of `data`: `size` is the
// size of the whole file, against which the reader checks the frames' extent.
std::shared_ptr<VlSong> read_vl(const std::vector<uint8_t>& data, const VlStereoCallback& stereo, VlSong* written,
                                uint64_t size) {
    // Tests the size of the whole file, which is larger than data when the frames were left out.
    if (size > max_input_bytes) throw CoreError("VL file exceeds the 64 MB input limit");
    const bytes::View view(data, truncated_file);
    if (!view.signature(0, "VORM")) throw CoreError("Invalid VL signature: VORM");
    view.need(0, module_header_size);

    auto song = std::make_shared<VlSong>();
    std::copy_n(data.begin(), module_header_size, song->header.begin());
    const uint32_t no = view.u16(32);
    const uint32_t ni = view.u16(34);
    const uint32_t ns = view.u16(36);
    const uint32_t np = view.u16(38);
    const uint32_t compatible = view.u16(42);
    const uint32_t flags = view.u16(44);
    const uint32_t special = view.u16(46);

    if (no < 1 || no > max_orders || ni > max_instruments || ns > max_samples || np > max_patterns)
        throw CoreError("Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns");
    if (compatible > max_compatible_version)
        throw CoreError("Unsupported VL compatible-version: exceeds original limit 0x217");
    if (flags >= 256) throw CoreError("Unsupported extended VL song flags");

    // Bytes 50 and 51 have lower limits, 1 and 32; the others here have upper limits.
    if (data[48] > 128 || data[49] > 128 || data[50] == 0 || data[51] < 32 || data[52] > 128)
        throw CoreError("Invalid VL playback settings");
    for (std::size_t c = 0; c < pattern_channels; ++c) {
        if (!valid_channel_pan(data[64 + c]) || data[128 + c] > 64) throw CoreError("Invalid VL channel settings");
    }

    for (std::size_t i = 0; i < max_title_length && data[4 + i] != 0; ++i) {
        const uint8_t b = data[4 + i];
        song->title.push_back(static_cast<char>(b < 32 ? ' ' : b));
    }

    // The order list starts at 192 and takes no bytes. After it come the offset tables, four bytes
    // an entry: instruments, samples, patterns. With 6 orders they start at 198.
    const uint64_t tables = 192 + no;
    view.need(192, no + 4ull * (ni + ns + np));
    song->orders.assign(data.begin() + 192, data.begin() + 192 + no);
    for (uint8_t order : song->orders) {
        // Values from order_skip up are markers, not patterns. With 3 patterns stored, order 2
        // passes and order 3 fails.
        if (order < order_skip && order >= np) throw CoreError("Order references missing pattern");
    }

    if (special & 1) {
        const uint32_t length = view.u16(54);
        const uint32_t offset = view.u32(56);
        view.need(offset, length);
        const uint8_t* m = view.ptr(offset);
        // The message ends at its first zero byte, or after length bytes if it has none.
        const uint8_t* end = std::find(m, m + length, uint8_t{0});
        song->message.assign(reinterpret_cast<const char*>(m), static_cast<std::size_t>(end - m));
    }

    song->instruments.reserve(ni);
    for (uint32_t i = 0; i < ni; ++i) {
        const uint32_t o = view.u32(tables + 4ull * i);
        if (!view.signature(o, "VORI")) throw CoreError("Invalid VL signature: VORI");
        view.need(o, instrument_record_size);
        InstrumentRecord record;
        std::copy_n(view.ptr(o), instrument_record_size, record.begin());
        // Conversion must come before the check, which reads the current layout.
        if (compatible < 0x200) record = convert_old_instrument(record);
        validate_instrument(record);
        song->instruments.push_back(record);
    }

    // Sum of the decoded size over all samples, at two bytes a value, checked before each decode
    // so that a false length cannot lead to a huge allocation. Two-channel samples count both
    // channels: 1000 frames add 4000.
    uint64_t total = 0;
    song->samples.reserve(ns);
    for (uint32_t i = 0; i < ns; ++i) {
        const uint32_t o = view.u32(tables + 4ull * (ni + i));
        if (!view.signature(o, "VORS")) throw CoreError("Invalid VL signature: VORS");
        view.need(o, sample_header_size);
        VlSample sample;
        std::copy_n(view.ptr(o), sample_header_size, sample.header.begin());
        SampleHeader& h = sample.header;
        const uint8_t sflags = h[18];
        const uint8_t conversion = h[46];
        sample.sixteen_bit = (sflags & 2) != 0;
        // Leaves the bits 0x01, 0x02, 0x04, 0x08 and 0x20, which are signed, swapped, delta, byte
        // delta and two channels.
        if (conversion & 0xD0) throw CoreError("Unsupported VL sample conversion flags");
        if (h[17] > 64 || h[19] > 64 || (h[47] & 0x7F) > 64 || h[79] > 3) throw CoreError("Invalid VL sample settings");
        const bool two_channel = (conversion & 0x20) != 0;
        uint64_t n = 0;
        if (sflags & 1) {
            n = bytes::get32(&h[48]);
            total += n * (two_channel ? 4 : 2);
            if (total > max_decoded_sample_bytes) throw CoreError("Decoded samples exceed 256 MB limit");
            // Bounds are in frames and the end is exclusive: with 100 frames, 0 to 100 passes, 100
            // to 100 fails.
            auto loop_ok = [&](std::size_t at) {
                const uint32_t begin = bytes::get32(&h[at]);
                const uint32_t end = bytes::get32(&h[at + 4]);
                return begin < end && end <= n;
            };
            if (((sflags & 0x10) && !loop_ok(52)) || ((sflags & 0x20) && !loop_ok(64)))
                throw CoreError("Invalid sample loop bounds");
        } else {
            // Bit 0 is clear in this branch, so just the width bit remains and the loop flags go,
            // as there are no frames to loop over.
            h[18] = sflags & 3;
            bytes::put32(&h[48], 0);
        }
        if (n != 0) {
            // A zero frequency is tolerated in a sample without frames.
            if (bytes::get32(&h[60]) == 0) throw CoreError("Invalid sample C5 frequency");
            // The first channel is kept unless the callback asks for the right one. It is asked
            // just for two-channel samples that have frames, and sees the header before its
            // conversion fields are reset below.
            unsigned keep = 0;
            if (two_channel && stereo) {
                const std::array<uint8_t, 80>& stored = h;
                keep = stereo(i, stored) == VlStereoChannel::right ? 1 : 0;
            }
            // n counts frames while count counts stored values, twice as many with two channels.
            const uint64_t count = two_channel ? 2 * n : n;
            const uint32_t offset = bytes::get32(&h[72]);
            if (sflags & 8) {
                std::vector<int16_t> values = decode_compressed_sample(data, offset, count, sample.sixteen_bit, conversion);
                if (two_channel) {
                    sample.pcm.reserve(n);
                    // The values alternate between the channels: frame 3 with keep 1 is values[7].
                    for (uint64_t j = 0; j < n; ++j) sample.pcm.push_back(values[2 * j + keep]);
                } else {
                    sample.pcm = std::move(values);
                }
            } else {
                const uint64_t stored = count * (sample.sixteen_bit ? 2 : 1);
                // Checked against size, since the frames may lie beyond the end of data. Testing
                // offset first keeps the subtraction from wrapping.
                if (offset > size || stored > size - offset) throw CoreError(truncated_file);
                // The writer stores every sample as plain signed values, 8-bit
                // ones checked to fit: read back they are the written values.
                VlSample* from = written != nullptr && i < written->samples.size() ? &written->samples[i] : nullptr;
                // A conversion byte of 1 means plain signed little-endian values, the form
                // pack_image writes. Width and length must agree too before the frames are taken
                // over.
                if (from != nullptr && conversion == 1 && !two_channel && from->sixteen_bit == sample.sixteen_bit &&
                    from->pcm.size() == n) {
                    sample.pcm = std::move(from->pcm);
                } else {
                    // Decoding needs the frames in data. Reaching this with an image that lacks
                    // them is an error in the calling code, so it is not a CoreError about the
                    // file.
                    if (size != data.size()) throw std::logic_error("Sample frames left out of a file they differ in");
                    view.need(offset, stored);
                    sample.pcm.reserve(n);
                    decode_plain(view, offset, count, sample.sixteen_bit, conversion, two_channel, keep, sample.pcm);
                }
            }
        }
        // A sample without frames keeps only its width bits, whether it was stored as one with
        // data or without: otherwise a save and a load would not give back the same bytes.
        if (n == 0) h[18] = sflags & 3;
        // The frames are now plain 16-bit values of one channel, so the compressed flag goes, and
        // the conversion byte becomes 1 to describe the data as pack_image will store it.
        h[18] &= static_cast<uint8_t>(~0x0C);
        h[46] = 1;
        song->samples.push_back(std::move(sample));
    }

    const uint64_t pattern_table = tables + 4ull * (ni + ns);
    // A song holds at least one pattern, because pack_image refuses an empty list.
    if (np == 0) {
        song->patterns.push_back(blank_pattern());
    } else {
        song->patterns.reserve(np);
        for (uint32_t i = 0; i < np; ++i) {
            const uint32_t o = view.u32(pattern_table + 4ull * i);
            // The writer has unpacked every pattern it stores and found its
            // rows and cells: where the file holds its packed bytes unchanged,
            // reading them gives that pattern.
            VlPattern* from = written != nullptr && i < written->patterns.size() ? &written->patterns[i] : nullptr;
            // The order of the tests matters: offset 0 means a blank pattern and not a place in
            // the file, o must lie within data before it is subtracted, and packed needs 8 bytes
            // before its length field is read.
            const bool unchanged = o != 0 && from != nullptr && o <= data.size() &&
                                   from->packed.size() <= data.size() - o && from->packed.size() >= 8 &&
                                   from->packed.size() == bytes::get16(from->packed.data()) + 8u &&
                                   std::memcmp(data.data() + o, from->packed.data(), from->packed.size()) == 0;
            if (unchanged) {
                VlPattern pattern = std::move(*from);
                // unpack_vl_pattern also gives revision 0, so a moved pattern matches a decoded
                // one.
                pattern.revision = 0;
                song->patterns.push_back(std::move(pattern));
                continue;
            }
            song->patterns.push_back(o == 0 ? blank_pattern() : unpack_vl_pattern(data, o));
        }
    }

    // Stays in force when the file brings no MIDI block of its own.
    song->midi = default_midi_configuration();
    // The optional blocks follow the pattern table without offsets, history first and MIDI second,
    // so q has to move past the history before the MIDI block is read.
    uint64_t q = pattern_table + 4ull * np;
    if (special & 2) {
        const uint32_t entries = view.u16(q);
        view.need(q + 2, history_entry_size * entries);
        song->history.assign(data.begin() + static_cast<std::ptrdiff_t>(q + 2),
                             data.begin() + static_cast<std::ptrdiff_t>(q + 2 + history_entry_size * entries));
        q += 2 + history_entry_size * entries;
    }
    if (special & 8) {
        view.need(q, midi_config_size);
        std::copy_n(view.ptr(q), midi_config_size, song->midi.begin());
        for (std::size_t slot = 0; slot < midi_slot_count; ++slot) {
            const auto first = song->midi.begin() + static_cast<std::ptrdiff_t>(slot * midi_slot_size);
            // Each slot must hold a zero byte within its own size.
            if (std::find(first, first + midi_slot_size, uint8_t{0}) == first + midi_slot_size)
                throw CoreError("Unterminated VL MIDI macro");
        }
    }
    return song;
}

}  // namespace

std::shared_ptr<VlSong> load_vl(const std::vector<uint8_t>& data, const VlStereoCallback& stereo) {
    return read_vl(data, stereo, nullptr, data.size());
}

// Takes its frames from the song in `frames`, which is left without the parts that were moved.
// data must be the image made from that song, and size the size of the complete file.
std::shared_ptr<VlSong> detail::load_vl_frames_apart(const std::vector<uint8_t>& data, VlSong& frames,
                                                     uint64_t size) {
    return read_vl(data, {}, &frames, size);
}

// Gives the song that saving and loading would give, without copying the sample frames. The
// argument is used up.
std::shared_ptr<VlSong> detail::normalise(VlSong&& song) {
    uint64_t size = 0;
    const std::vector<uint8_t> image = pack_image(song, false, size);
    return read_vl(image, {}, &song, size);
}

// Loads the packed bytes back and drops the result: a song whose file could not be opened again
// fails here with the reader's own error.
std::vector<uint8_t> save_vl(const VlSong& song) {
    std::vector<uint8_t> out = detail::pack_vl(song);
    (void)load_vl(out, {});
    return out;
}

std::vector<uint8_t> detail::pack_vl(const VlSong& song) {
    uint64_t size = 0;
    return pack_image(song, true, size);
}

namespace {

// The writer. Without `frames` the sample frames, the file's last part, are
// left out, everything before them as in the whole file; `size` receives the
// size of the whole file.
std::vector<uint8_t> pack_image(const VlSong& song, bool frames, uint64_t& size) {
    if (song.orders.size() > max_orders || song.instruments.size() > max_instruments ||
        song.samples.size() > max_samples || song.patterns.empty() || song.patterns.size() > max_patterns)
        throw CoreError("Song exceeds DOS VL save limits");
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (song.title.size() > max_title_length || has_nul(song.title) || song.message.size() > max_message_length ||
        has_nul(song.message))
        throw CoreError("VL title or message exceeds its field size");
    // The file stores a count of entries, so a part of an entry could not be represented.
    if (song.history.size() % history_entry_size != 0 || song.history.size() > 0x7FFFF)
        throw CoreError("Invalid VL edit history");

    // Trailing end marks are dropped and one is put back if there is room: 5 orders followed by
    // 251 marks become 6 bytes. A full list of 256 goes without a mark, and an empty one is
    // written as two marks.
    std::vector<uint8_t> orders = song.orders;
    while (!orders.empty() && orders.back() == order_end) orders.pop_back();
    if (orders.size() < max_orders) orders.push_back(order_end);
    while (orders.size() < 2) orders.push_back(order_end);

    const std::size_t ni = song.instruments.size();
    const std::size_t ns = song.samples.size();
    const std::size_t np = song.patterns.size();
    // Summed before anything is built, so that an oversized song is refused early and the buffer
    // can be reserved in one go.
    uint64_t estimate = 5091 + song.history.size() + song.message.size() + 554ull * ni + 80ull * ns +
                        4ull * (ni + ns + np) + orders.size();

    for (const VlPattern& pattern : song.patterns) {
        // This name hides the output parameter size, which is set at the very end.
        const std::size_t size = pattern.packed.size();
        if (size < 8 || size > 65536 || size != bytes::get16(pattern.packed.data()) + 8u)
            throw CoreError("Invalid packed pattern size");
        // The file gets the packed bytes, not the cells. Unpacking them proves that they describe
        // the current cells, so edits not yet packed cannot be lost silently.
        const VlPattern check = unpack_vl_pattern(pattern.packed, 0);
        if (check.rows != pattern.rows || !cell_runs::equal(check.cells, pattern.cells))
            throw CoreError("Pattern has unflushed edits");
        estimate += size;
    }
    for (const VlSample& sample : song.samples) {
        if (sample.pcm.size() > 0x8000000) throw CoreError("Sample exceeds VL save limit");
        if (sample.sixteen_bit) {
            estimate += 2ull * sample.pcm.size();
        } else {
            estimate += sample.pcm.size();
            // narrow8 stores one byte a value, so anything outside a signed byte would not survive
            // the save.
            if (!pcm_runs::fits8(sample.pcm.data(), sample.pcm.size()))
                throw CoreError("8-bit sample contains an out-of-range value");
        }
    }
    if (estimate > max_input_bytes) throw CoreError("Saved VL file exceeds 64 MB limit");

    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(estimate));
    // Starts from the song's own header, so playback and channel settings carry over; counts,
    // title and offsets are then written afresh from the song's content.
    out.assign(song.header.begin(), song.header.end());
    std::memcpy(out.data(), "VORM", 4);
    std::fill(out.begin() + 4, out.begin() + 30, uint8_t{0});
    std::copy(song.title.begin(), song.title.end(), out.begin() + 4);
    bytes::put16(&out[32], static_cast<uint32_t>(orders.size()));
    bytes::put16(&out[34], static_cast<uint32_t>(ni));
    bytes::put16(&out[36], static_cast<uint32_t>(ns));
    bytes::put16(&out[38], static_cast<uint32_t>(np));
    bytes::put16(&out[40], 0x217);
    // At least 0x214, which also keeps read_vl from treating the records as old ones: it converts
    // below 0x200, and those in memory already have the current layout.
    uint32_t compatible = std::max<uint32_t>(bytes::get16(&out[42]), 0x214);
    for (const InstrumentRecord& record : song.instruments) {
        if (record[468] & 0x80) compatible = std::max<uint32_t>(compatible, 0x216);
    }
    bytes::put16(&out[42], compatible);
    bytes::put16(&out[44], bytes::get16(&out[44]) | 0x80u);
    // 14 is 2 + 4 + 8: the history and MIDI blocks are written even when the history is empty,
    // with a count of 0. Bit 0 is added when there is a message.
    bytes::put16(&out[46], song.message.empty() ? 14 : 15);
    bytes::put16(&out[54], 0);
    bytes::put32(&out[56], 0);

    out.insert(out.end(), orders.begin(), orders.end());
    // The tables are zeroed now and filled in as each part is placed. They are addressed by index
    // because the vector may move its storage as it grows.
    const std::size_t tables = out.size();
    out.resize(out.size() + 4 * (ni + ns + np), 0);
    bytes::append16(out, static_cast<uint32_t>(song.history.size() / history_entry_size));
    out.insert(out.end(), song.history.begin(), song.history.end());
    out.insert(out.end(), song.midi.begin(), song.midi.end());

    if (!song.message.empty()) {
        // The stored length includes the closing zero.
        bytes::put16(&out[54], static_cast<uint32_t>(song.message.size() + 1));
        bytes::put32(&out[56], static_cast<uint32_t>(out.size()));
        out.insert(out.end(), song.message.begin(), song.message.end());
        out.push_back(0);
    }
    for (std::size_t i = 0; i < ni; ++i) {
        bytes::put32(&out[tables + 4 * i], static_cast<uint32_t>(out.size()));
        out.insert(out.end(), song.instruments[i].begin(), song.instruments[i].end());
    }
    // Remembers where each sample header went, since its data offset is known only after the
    // patterns have been placed.
    std::vector<std::size_t> header_at(ns);
    for (std::size_t i = 0; i < ns; ++i) {
        const VlSample& sample = song.samples[i];
        header_at[i] = out.size();
        bytes::put32(&out[tables + 4 * (ni + i)], static_cast<uint32_t>(out.size()));
        SampleHeader h = sample.header;
        // Bits 0 to 3 are rebuilt: frames present and width from the sample, the other two cleared
        // because the data is written plain. 0x1F with 16-bit frames becomes 0x13.
        h[18] = static_cast<uint8_t>((h[18] & 0xF0) | (sample.pcm.empty() ? 0 : 1) | (sample.sixteen_bit ? 2 : 0));
        h[46] = 1;
        bytes::put32(&h[48], static_cast<uint32_t>(sample.pcm.size()));
        bytes::put32(&h[72], 0);
        out.insert(out.end(), h.begin(), h.end());
    }
    for (std::size_t i = 0; i < np; ++i) {
        const VlPattern& pattern = song.patterns[i];
        if (empty_64_row_pattern(pattern)) continue;  // table entry stays 0: the blank pattern
        bytes::put32(&out[tables + 4 * (ni + ns + i)], static_cast<uint32_t>(out.size()));
        out.insert(out.end(), pattern.packed.begin(), pattern.packed.end());
    }
    // Follows the size of the complete file, whether the frames are written or not. 100 frames of
    // 16 bits at 5000 put the next sample at 5200.
    uint64_t end = out.size();
    for (std::size_t i = 0; i < ns; ++i) {
        const VlSample& sample = song.samples[i];
        if (sample.pcm.empty()) continue;
        bytes::put32(&out[header_at[i] + 72], static_cast<uint32_t>(end));
        const std::size_t stored = sample.pcm.size() * (sample.sixteen_bit ? 2 : 1);
        end += stored;
        // Offset and end are already updated here, so the image without frames has the same
        // headers as the whole file.
        if (!frames) continue;
        const std::size_t at = out.size();
        out.resize(at + stored);
        uint8_t* d = out.data() + at;
        if (sample.sixteen_bit) pcm_runs::store16(sample.pcm.data(), d, sample.pcm.size());
        else pcm_runs::narrow8(sample.pcm.data(), d, sample.pcm.size());
    }
    size = end;
    return out;
}

}  // namespace

// The song is packed and proved before the path is used, so one that fails leaves an existing file
// alone.
void save_vl_file(const std::filesystem::path& path, const VlSong& song) {
    const std::vector<uint8_t> bytes = save_vl(song);
    save_binary_file(path, bytes, true);
}

}  // namespace vl
