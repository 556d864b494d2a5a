// Instrument files. As with samples, nothing is decoded here: a native
// instrument file is wrapped in a module image and read by the module reader,
// and XI instruments are rewritten as native instrument files first.
#include "song/instrument_file.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/error.hpp"
#include "song/byte_io.hpp"
#include "song/pcm_runs.hpp"
#include "song/vl_file.hpp"

namespace vl {

// Turns native, XI and XM instrument data into an instrument record with its samples, and writes
// one from a song as a native file. load tells the formats apart by their first bytes; native data
// goes through check_native, while XI data and the XM entries listed by xm_entries end up in
// xi_convert, which builds native headers. Both ways meet in read_prefixed, which puts a
// one-instrument module header in front and lets the module reader do the rest. save reads its own
// output back through load.
const std::array<uint16_t, 16> xi_fine_tune{8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                            7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

namespace {

constexpr std::array<uint32_t, 132> make_pitch_table() {
    // 2048 x 2^(n/12), rounded: built from the exact semitone ratios of one
    // octave (doubling every 12 entries), each rounded once.
    constexpr double ratio[12] = {1.0,
                                  1.0594630943592953,
                                  1.122462048309373,
                                  1.189207115002721,
                                  1.2599210498948732,
                                  1.3348398541700344,
                                  1.4142135623730951,
                                  1.4983070768766815,
                                  1.5874010519681994,
                                  1.681792830507429,
                                  1.7817974362806785,
                                  1.8877486253633868};
    std::array<uint32_t, 132> t{};
    for (unsigned n = 0; n < 132; ++n) {
        // n / 12 picks the octave and n % 12 the semitone: entry 69 is 2048 x 32 x 1.68179, about
        // 110217.97, which rounds to 110218.
        const double v = 2048.0 * static_cast<double>(1u << (n / 12)) * ratio[n % 12];
        t[n] = static_cast<uint32_t>(v + 0.5);
    }
    return t;
}

constexpr const char* truncated_sample = "Truncated sample file";
constexpr uint32_t max_xi_bytes = 0x3FBFF6;

// Size of the module tables in front of the file: 192 header bytes, one byte at 192, the
// instrument's offset at 193 and a four-byte offset per sample from 197. For two samples that is
// 205.
uint32_t lead_of(uint32_t n) { return 197 + 4 * n; }

// Turns image, whose first lead_of(n) bytes are room and whose rest is a
// native instrument file with n sample headers, into a module image holding
// that file after its tables.
void fill_instrument_prefix(std::vector<uint8_t>& image, uint32_t n) {
    const uint32_t lead = lead_of(n);
    std::fill(image.begin(), image.begin() + lead, uint8_t{0});
    std::memcpy(image.data(), "VORM", 4);
    const uint32_t tracker = bytes::get16(&image[lead + 28]);
    bytes::put16(&image[32], 1);
    bytes::put16(&image[34], 1);
    bytes::put16(&image[36], n);
    bytes::put16(&image[38], 0);
    bytes::put16(&image[40], tracker);
    bytes::put16(&image[42], tracker);
    bytes::put16(&image[44], 5);
    image[48] = 128;
    image[49] = 64;
    image[50] = 6;
    image[51] = 125;
    image[52] = 128;
    std::fill(image.begin() + 64, image.begin() + 128, uint8_t{32});
    std::fill(image.begin() + 128, image.begin() + 192, uint8_t{64});
    image[192] = 255;
    bytes::put32(&image[193], lead);
    for (uint32_t k = 0; k < n; ++k) bytes::put32(&image[197 + 4 * k], lead + 554 + 80 * k);
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* h = &image[lead + 554 + 80 * k];
        const bool has_data = (h[18] & 1) != 0;
        // Data offsets in the file count from its own start and must now count from the start of
        // the image: with one sample the lead is 201, so offset 634 becomes 835. A header without
        // the data flag gets 0, whatever it held.
        bytes::put32(h + 72, has_data ? bytes::get32(h + 72) + lead : 0);
    }
}

// The checks of load on a native instrument file at file[0..size); its
// sample header count.
uint32_t check_native(const uint8_t* file, std::size_t size) {
    if (size < 4 || std::memcmp(file, "VORI", 4) != 0 || size < instrument_record_size)
        throw CoreError("Expected an VLI instrument");
    const uint32_t n = bytes::get16(file + 30);
    if (n > max_samples || size < instrument_record_size + 80ull * n) throw CoreError("Invalid VLI sample header count");
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t h = instrument_record_size + 80ull * k;
        const uint32_t offset = bytes::get32(file + h + 72);
        // The offset matters for samples flagged as holding data with a nonzero length, and may
        // not point into the record or headers. An offset equal to size passes, as this tests
        // where data begins, not where it ends. Nothing behind the headers is read, which
        // xi_convert relies on.
        if ((file[h + 18] & 1) && bytes::get32(file + h + 48) != 0 &&
            (offset < instrument_record_size + 80ull * n || offset > size))
            throw CoreError("Invalid VLI sample data offset");
    }
    return n;
}

// The module image made, read, and the instrument taken from it. With
// `frames`, the image holds all of a `size`-byte module but its sample
// frames, whose values frames.samples holds decoded.
InstrumentFile read_prefixed(std::vector<uint8_t>& image, uint32_t n, VlSong* frames = nullptr, uint64_t size = 0) {
    fill_instrument_prefix(image, n);
    std::shared_ptr<VlSong> song =
        frames != nullptr ? detail::load_vl_frames_apart(image, *frames, size) : load_vl(image, {});
    InstrumentFile result;
    result.instrument = song->instruments.front();
    result.samples = std::move(song->samples);
    // The odd bytes from 65 on are sample numbers counted from 1, so n itself is valid and 0 means
    // no sample.
    for (unsigned note = 0; note < 120; ++note) {
        if (result.instrument[65 + 2 * note] > n) throw CoreError("VLI note map exceeds embedded sample count");
    }
    return result;
}

// Writes one envelope at r[base]: flags, point count, loop begin and end, the sustain point twice,
// then three bytes per point. r must come in zeroed, as the flat envelope leaves its first tick
// unwritten.
void xi_envelope(InstrumentRecord& r, std::size_t base, const std::vector<uint8_t>& x, std::size_t points,
                 uint8_t count_raw, uint8_t sustain, uint8_t loop_begin, uint8_t loop_end, uint8_t type, bool panning) {
    // Bit 0 turns the envelope on; bits 1 and 2 trade places between the formats. Type 3 becomes 5
    // and type 5 becomes 3, and without bit 0 the flags are 0.
    r[base] = (type & 1) ? static_cast<uint8_t>(1 | ((type & 4) ? 2 : 0) | ((type & 2) ? 4 : 0)) : 0;
    r[base + 2] = loop_begin;
    r[base + 3] = loop_end;
    r[base + 4] = sustain;
    r[base + 5] = sustain;
    // Switched off or with fewer than two points, the envelope becomes a level line from tick 0 to
    // tick 100, at 64 for volume and 0 for panning.
    if (!(type & 1) || count_raw < 2) {
        const uint8_t value = panning ? 0 : 64;
        r[base + 1] = 2;
        r[base + 6] = value;
        r[base + 9] = value;
        bytes::put16(&r[base + 10], 100);
        return;
    }
    // The header has room for twelve points: those for volume start at 162, take 48 bytes and end
    // where the panning points begin, at 210.
    const unsigned count = std::min<unsigned>(count_raw, 12);
    r[base + 1] = static_cast<uint8_t>(count);
    for (unsigned k = 0; k < count; ++k) {
        const uint16_t tick = bytes::get16(&x[points + 4 * k]);
        const uint8_t low = x[points + 4 * k + 2];
        // Panning moves from 0..64 to -32..32, stored as a signed byte: 0 becomes 224 (-32), 32
        // becomes 0, and 64 or more gives 32. Volumes above 64 are held at 64.
        const uint8_t value = panning ? (low < 64 ? static_cast<uint8_t>(low - 32) : uint8_t{32})
                                      : std::min<uint8_t>(low, 64);
        r[base + 6 + 3 * k] = value;
        bytes::put16(&r[base + 7 + 3 * k], tick);
    }
}

}  // namespace

const std::array<uint32_t, 132> xi_pitch_table = make_pitch_table();

InstrumentFile InstrumentFile::load(const std::vector<uint8_t>& data) {
    if (data.size() > max_input_bytes) throw CoreError("Instrument exceeds 64 MB limit");
    static const char xi_magic[] = "Extended Instrument: ";
    if (data.size() >= 21 && std::memcmp(data.data(), xi_magic, 21) == 0) {
        if (data.size() < 298) throw CoreError("Expected an XI instrument");
        return xi_convert(data, data, 298, bytes::get16(&data[296]));
    }
    const uint32_t n = check_native(data.data(), data.size());
    // The room is filled in by read_prefixed; the file is copied in once, not
    // over zeros written first.
    std::vector<uint8_t> image;
    image.reserve(lead_of(n) + data.size());
    image.resize(lead_of(n));
    image.insert(image.end(), data.begin(), data.end());
    return read_prefixed(image, n);
}

InstrumentFile InstrumentFile::xi_convert(const std::vector<uint8_t>& file, const std::vector<uint8_t>& x,
                                          unsigned sample_offset, unsigned sample_count) {
    if (x.size() < 298 || sample_count > max_samples || file.size() > max_input_bytes ||
        sample_offset > file.size() || file.size() - sample_offset < 40ull * sample_count)
        throw CoreError("Invalid XI sample table");

    InstrumentRecord r{};
    std::memcpy(r.data(), "VORI", 4);
    // The fastest XI fades would wrap past 2,047 to 0 (never fading): hold
    // them at the largest fade instead.
    const uint32_t fade = (static_cast<uint32_t>(bytes::get16(&x[272])) + 15) >> 5;
    bytes::put16(&r[20], std::min<uint32_t>(fade, 256));
    r[23] = 60;
    r[24] = 128;
    r[25] = 0x20;
    // fill_instrument_prefix copies this word into the module header, so it must be set before the
    // image is read; the record handed back has it cleared to 0.
    bytes::put16(&r[28], 0x217);
    r[30] = static_cast<uint8_t>(sample_count);
    std::copy_n(&x[21], 22, &r[32]);
    for (unsigned n = 0; n < 120; ++n) {
        r[64 + 2 * n] = static_cast<uint8_t>(n);
        uint8_t s = 0;
        // XI maps 96 keys, which land on notes 12 to 107; the other notes get no sample. The key
        // bytes run from x[66] to x[161] and count samples from 0, so 1 is added: a 0 means sample
        // 1.
        if (n >= 12 && n < 108 && sample_count != 0) {
            s = static_cast<uint8_t>(x[66 + n - 12] + 1);
            if (s > sample_count) throw CoreError("XI sample map exceeds embedded sample count");
        }
        r[65 + 2 * n] = s;
    }
    xi_envelope(r, 304, x, 162, x[258], x[260], x[261], x[262], x[266], false);
    xi_envelope(r, 386, x, 210, x[259], x[263], x[264], x[265], x[267], true);
    r[469] = 2;
    bytes::put16(&r[478], 99);

    // The native file is written after room for the reader's tables, where
    // load would copy it. Its frames, the delta-coded values as the XI file
    // holds them, are decoded here straight from `file` and handed to the
    // reader apart from the image: copying them into it first would touch
    // as many fresh pages again as the samples fill, for a module with large
    // samples a good part of its loading time.
    const std::size_t lead = lead_of(sample_count);
    std::vector<uint8_t> image(lead + instrument_record_size + 80ull * sample_count, 0);
    std::copy(r.begin(), r.end(), image.begin() + lead);
    const bytes::View view(file, truncated_sample);
    uint64_t data_pos = sample_offset + 40ull * sample_count;
    uint64_t size = image.size() - lead;  // of the native file, frames included
    std::vector<uint64_t> frames_at(sample_count);
    for (unsigned k = 0; k < sample_count; ++k) {
        const uint64_t sh = sample_offset + 40ull * k;
        const uint32_t length = view.u32(sh);
        if (!view.has(data_pos, length)) throw CoreError("Truncated XI sample data");
        const int relative = static_cast<int8_t>(view.u8(sh + 16)) + 60;
        if (relative < 0 || relative > 131) throw CoreError("XI relative note exceeds original pitch table");
        const uint8_t type = view.u8(sh + 14);
        const uint32_t g = (type & 0x10) ? 2 : 1;
        const uint64_t loop_start = view.u32(sh + 4);
        const uint64_t loop_length = view.u32(sh + 8);
        const unsigned loop_type = type & 3;
        uint8_t flags = 0;
        // An empty sample keeps flags 0, so fill_instrument_prefix clears its offset and the
        // decoding loop passes it by. Loop type 1 adds 0x10 and type 2 adds 0x50; a loop of 0 or 1
        // bytes is dropped.
        if (length != 0) {
            flags = static_cast<uint8_t>(1 | (g == 2 ? 2 : 0));
            if (loop_type != 0 && loop_length > 1) flags = static_cast<uint8_t>(flags | 0x10 | ((loop_type - 1) * 64));
        }
        uint8_t* h = &image[lead + instrument_record_size + 80ull * k];
        std::memcpy(h, "VORS", 4);
        h[17] = 64;
        h[18] = flags;
        h[19] = view.u8(sh + 12);
        view.need(sh + 18, 22);
        std::copy_n(view.ptr(sh + 18), 22, h + 20);
        h[46] = 1;  // plain: the values reach the reader decoded
        const uint8_t pan = view.u8(sh + 15);
        // Scales 0..255 to 0..64, rounding to nearest, and sets the top bit: 0 gives 128, 128
        // gives 160 and 255 gives 192.
        h[47] = static_cast<uint8_t>(0x80 + (pan >> 2) + ((pan >> 1) & 1));
        const uint64_t cap = max_xi_bytes;
        // XI counts in bytes, the native header in frames: a 16-bit sample of 1000 bytes looping
        // from 200 for 400 bytes gets 500 frames and a loop from 100 to 300.
        bytes::put32(h + 48, static_cast<uint32_t>(std::min<uint64_t>(length, cap) / g));
        bytes::put32(h + 52, static_cast<uint32_t>(std::min(loop_start, cap) / g));
        bytes::put32(h + 56, static_cast<uint32_t>(std::min(loop_start + loop_length, cap) / g));
        // The high nibble of the signed finetune picks the base speed, so -128 picks entry 8,
        // 7895. With finetune 0 and relative note 0 the result is 8363 x 65536 >> 16 = 8363, and
        // twelve semitones up doubles it to 16726. The product can exceed 32 bits.
        const uint64_t c5 = (static_cast<uint64_t>(xi_fine_tune[view.u8(sh + 13) >> 4]) * xi_pitch_table[relative]) >> 16;
        bytes::put32(h + 60, static_cast<uint32_t>(c5));
        bytes::put32(h + 72, static_cast<uint32_t>(size));
        frames_at[k] = data_pos;
        // Two positions advance here: size by the bytes kept, data_pos by the bytes present, so
        // the sample after a cut one is still found.
        size += std::min<uint64_t>(length, cap);
        data_pos += length;
    }
    // load(file) of the file, checked and read in place.
    if (size > max_input_bytes) throw CoreError("Instrument exceeds 64 MB limit");
    // size counts frames that are not in the image. That works because check_native reads no
    // further than the sample headers.
    const uint32_t n = check_native(image.data() + lead, size);
    VlSong frames;
    frames.samples.resize(sample_count);
    for (unsigned k = 0; k < sample_count; ++k) {
        const uint8_t* h = &image[lead + instrument_record_size + 80ull * k];
        VlSample& sample = frames.samples[k];
        sample.sixteen_bit = (h[18] & 2) != 0;
        if (!(h[18] & 1)) continue;
        // The reader's decoding of delta-coded signed values, run by run.
        const uint32_t count = bytes::get32(h + 48);
        sample.pcm.resize(count);
        if (sample.sixteen_bit) pcm_runs::delta16(view.ptr(frames_at[k]), sample.pcm.data(), count, 0);
        else pcm_runs::delta8(view.ptr(frames_at[k]), sample.pcm.data(), count, 0);
    }
    InstrumentFile result = read_prefixed(image, n, &frames, lead + size);
    bytes::put16(&result.instrument[28], 0);
    return result;
}

InstrumentFile InstrumentFile::load_xm_entry(const std::vector<uint8_t>& bytes, const XmEntry& entry) {
    const std::size_t o = entry.offset;
    if (o + 29 > bytes.size()) throw CoreError("Invalid XM instrument");
    const uint32_t h = uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
                       uint32_t(bytes[o + 3]) << 24;
    const uint32_t c = uint32_t(bytes[o + 27]) | uint32_t(bytes[o + 28]) << 8;
    if (!(h > 242 && bytes.size() - o >= h && c > 0)) throw CoreError("Invalid XM instrument");
    // The XM header from its name on is the XI header from offset 37 on.
    std::vector<uint8_t> image(298, 0);
    // The fields move up by 33 bytes: the sample map at 33 lands at 66 and the fade at 239 lands
    // at 272, where xi_convert looks. At most 261 bytes fit between 37 and the end at 298.
    std::copy_n(bytes.begin() + std::ptrdiff_t(o + 4), std::min<uint32_t>(h - 4, 261), image.begin() + 37);
    std::copy_n(bytes.begin() + std::ptrdiff_t(o + 4), 22, image.begin() + 21);
    return xi_convert(bytes, image, unsigned(o + h), c);
}

std::vector<InstrumentFile::XmEntry> InstrumentFile::xm_entries(const std::vector<uint8_t>& data) {
    if (data.size() < 80 || data.size() > max_input_bytes || std::memcmp(data.data(), "Extended Module: ", 17) != 0)
        throw CoreError("Expected an XM instrument library");
    const bytes::View view(data, truncated_sample);
    const uint64_t header_size = view.u32(60);
    const uint32_t patterns = view.u16(70);
    const uint32_t instruments = view.u16(72);
    // The header size counts from offset 60. Once it is within bounds, pos cannot exceed the file
    // size, which the subtractions of pos in both loops depend on.
    if (header_size < 20 || header_size > data.size() - 60) throw CoreError("Invalid XM header size");
    uint64_t pos = 60 + header_size;
    for (uint32_t p = 0; p < patterns; ++p) {
        const uint64_t length = view.u32(pos);
        const uint64_t packed = view.u16(pos + 7);
        // A length above 8 covers the packed size at 7 and 8 and keeps pos moving forward.
        if (length <= 8 || length + packed > data.size() - pos) throw CoreError("Invalid XM pattern extent");
        pos += length + packed;
    }
    std::vector<XmEntry> entries;
    for (uint32_t i = 0; i < instruments; ++i) {
        const uint64_t size = view.u32(pos);
        const uint32_t count = view.u16(pos + 27);
        if (size < 29 || count > max_samples || size > data.size() - pos) throw CoreError("Invalid XM instrument header");
        if (count == 0) {
            pos += size;
            continue;
        }
        const uint64_t headers = pos + size;
        // The same lower limit as in load_xm_entry, so a listed entry passes the header checks
        // there when given the same bytes.
        if (size <= 242 || 40ull * count > data.size() - headers) throw CoreError("Truncated XM instrument");
        XmEntry entry;
        entry.offset = static_cast<uint32_t>(pos);
        entry.sample_count = count;
        const uint8_t* name = view.ptr(pos + 4);
        entry.name.assign(reinterpret_cast<const char*>(name),
                          static_cast<std::size_t>(std::find(name, name + 22, uint8_t{0}) - name));
        entries.push_back(std::move(entry));
        uint64_t total = 0;
        for (uint32_t k = 0; k < count; ++k) total += view.u32(headers + 40ull * k);
        const uint64_t data_start = headers + 40ull * count;
        if (total > data.size() - data_start) throw CoreError("Truncated XM sample data");
        pos = data_start + total;
    }
    return entries;
}

std::vector<uint8_t> InstrumentFile::save(const VlSong& song, unsigned slot) {
    if (slot > 98) throw CoreError("Instrument slot out of range");
    InstrumentRecord record = slot < song.instruments.size() ? song.instruments[slot] : default_instrument_record();
    // Being a set, it drops repeats and sorts: a map using samples 5, 2 and 9 renumbers 2 to 1, 5
    // to 2 and 9 to 3, so the file holds the used samples without gaps.
    std::set<unsigned> used;
    for (unsigned n = 0; n < 120; ++n) {
        const unsigned s = record[65 + 2 * n];
        if (s > 99) throw CoreError("Invalid instrument sample map");
        if (s != 0) used.insert(s);
    }
    std::array<uint8_t, 100> renumber{};
    unsigned next = 0;
    for (unsigned s : used) renumber[s] = static_cast<uint8_t>(++next);
    const unsigned n = next;
    record[30] = static_cast<uint8_t>(n);
    record[31] = 0;
    bytes::put16(&record[28], 0x217);
    for (unsigned note = 0; note < 120; ++note) record[65 + 2 * note] = renumber[record[65 + 2 * note]];

    // The record and headers get their room first; frames are appended behind them, and each
    // header takes the size of out at that moment as its data offset.
    std::vector<uint8_t> out(instrument_record_size + 80ull * n, 0);
    std::copy(record.begin(), record.end(), out.begin());
    for (unsigned s : used) {
        const unsigned m = renumber[s];
        VlSample sample;
        if (s <= song.samples.size()) sample = song.samples[s - 1];
        else sample.header = default_sample_header();
        SampleHeader h = sample.header;
        // The low four bits are set anew from the sample itself, bit 0 for data present and bit 1
        // for 16 bits; the upper four, the loop flags among them, are kept.
        h[18] = static_cast<uint8_t>((h[18] & 0xF0) | (sample.pcm.empty() ? 0 : 1) | (sample.sixteen_bit ? 2 : 0));
        h[46] = 1;
        bytes::put32(&h[48], static_cast<uint32_t>(sample.pcm.size()));
        bytes::put32(&h[72], static_cast<uint32_t>(out.size()));
        std::copy(h.begin(), h.end(), out.begin() + static_cast<std::ptrdiff_t>(instrument_record_size + 80ull * (m - 1)));
        for (int16_t v : sample.pcm) {
            const uint16_t u = static_cast<uint16_t>(v);
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            if (sample.sixteen_bit) out.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    (void)load(out);
    return out;
}

}  // namespace vl
