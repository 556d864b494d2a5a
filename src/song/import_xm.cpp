// XM modules: instrument mode, patterns of more than 200 rows split in two,
// instruments through the XI conversion, instruments above 99 moved into free
// slots, key-offs on instruments without a volume envelope made note cuts.
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <set>

#include "core/error.hpp"
#include "song/instrument_file.hpp"
#include "song/song_import.hpp"

namespace vl::song_import {
namespace {

// The second half of a long pattern, kept aside until all file patterns are in the list. Its
// number native_number lies above theirs, so storing it at once would put it in the wrong place.
struct Split {
    uint32_t xm_pattern = 0;
    uint32_t native_number = 0;
    VlPattern second;
};

// Remaps instrument numbers above 99 into unused empty slots.
void remap_instruments(VlSong& song) {
    // Indexed directly by instrument number, 0 to 128; cell values above that are left alone here
    // and in the rewrite below.
    std::array<bool, 129> used{};
    for (const VlPattern& p : song.patterns)
        for (const PatternCell& cell : p.cells)
            if (cell[1] <= 128) used[cell[1]] = true;
    std::array<uint8_t, 129> map{};
    for (unsigned n = 0; n <= 128; ++n) map[n] = static_cast<uint8_t>(n);

    const InstrumentRecord blank = default_instrument_record();
    auto& records = song.instruments;
    for (std::size_t k = 100; k <= records.size(); ++k) {
        // A blank record that some cell still names is not dropped: it gets a slot too, so its
        // notes go on naming an empty instrument.
        if (records[k - 1] == blank && !used[k]) continue;  // dropped
        std::size_t slot = 0;
        for (std::size_t l = 1; l <= 99; ++l) {
            // A slot must be blank and also unnamed by any cell, or notes that were silent would
            // start to play the moved instrument.
            if (records[l - 1] == blank && !used[l]) {
                slot = l;
                break;
            }
        }
        if (slot == 0) throw CoreError("XM uses more than 99 instruments; cannot fit original VL engine");
        records[slot - 1] = records[k - 1];
        map[k] = static_cast<uint8_t>(slot);
        // Keeps the slot from being given out twice, which the blank test alone would not do when
        // the moved record is itself blank.
        used[slot] = true;
    }
    // Only after the loop may the tail go, since the records above 99 are read from it.
    records.resize(99);

    for (VlPattern& p : song.patterns) {
        bool changed = false;
        for (PatternCell& cell : p.cells) {
            if (cell[1] <= 128 && map[cell[1]] != cell[1]) {
                // Each cell is mapped once. If 105 moved to slot 7, a cell naming 105 becomes 7,
                // and numbers up to 99 map to themselves.
                cell[1] = map[cell[1]];
                changed = true;
            }
        }
        // The packed form must say the same as the cells, so a changed pattern is packed again.
        if (changed) p.packed = pack_pattern(p.cells, p.rows);
    }
}

// An XM key-off silences a note whose instrument has no volume envelope at
// once, where the engine's note off would only start its fade-out (and never
// end it for fade-out 0). Such key-offs become note cuts: the song then holds
// what it plays, and a saved .vl plays the same. A key-off is cut only when
// every instrument that can be sounding on its channel there, following the
// order list, has samples and no volume envelope; the rest stay note offs. A
// visit where the channel has played nothing yet sounds nothing to keep, so
// it stands in no cut's way (a pattern first reached before the channel's
// first note still cuts the key-offs of its later visits).
void cut_key_offs(VlSong& song, const std::vector<bool>& without_envelope) {
    // Instrument 0 and numbers past the end of the list give false, so a key-off that may meet one
    // of the latter stays a note off.
    auto silenced_by_key_off = [&](uint8_t instrument) {
        return instrument != 0 && instrument <= without_envelope.size() && without_envelope[instrument - 1];
    };
    // Key-off cell (pattern, cell index) -> the instruments sounding there.
    std::map<std::pair<std::size_t, std::size_t>, std::set<uint8_t>> key_offs;
    // A cell with an instrument number but no note changes only current; sounding follows at the
    // next note that starts.
    std::array<uint8_t, 64> current{};  // the channel's last instrument number
    std::array<uint8_t, 64> sounding{}; // the instrument of its last note
    for (const uint8_t order : song.orders) {
        // Skips orders without a pattern, such as 255. Channel state is kept from one order to the
        // next, so a pattern visited twice may collect two instruments for the same key-off.
        if (order >= song.patterns.size()) continue;
        const VlPattern& p = song.patterns[order];
        for (std::size_t i = 0; i < p.cells.size(); ++i) {
            const PatternCell& cell = p.cells[i];
            const std::size_t c = i % 64;
            if (cell[1] != 0) current[c] = cell[1];
            // Tone portamento, from the command or the volume column, slides the note already
            // playing. A note of instrument 5 with portamento over instrument 3 therefore leaves 3
            // sounding, unless the channel had nothing yet.
            const bool porta = cell[3] == 7 || cell[3] == 12 || (cell[2] >= 193 && cell[2] <= 202);
            if (cell[0] <= 119 && (!porta || sounding[c] == 0)) sounding[c] = current[c];
            if (cell[0] == 255) key_offs[{order, i}].insert(sounding[c]);
        }
    }
    std::set<std::size_t> touched;
    for (auto& [where, instruments] : key_offs) {
        instruments.erase(0);
        // With {0, 3} collected, only 3 has to pass. A key-off that met just 0, or one in a
        // pattern the order list does not reach, is left as it is.
        if (instruments.empty() || !std::all_of(instruments.begin(), instruments.end(), silenced_by_key_off))
            continue;
        // In the first byte of a cell 255 is a note off and 254 a note cut. The collecting pass is
        // finished by now, so the change cannot affect what it saw.
        song.patterns[where.first].cells[where.second][0] = 254;
        touched.insert(where.first);
    }
    for (const std::size_t n : touched) {
        VlPattern& p = song.patterns[n];
        p.packed = pack_pattern(p.cells, p.rows);
    }
}

}  // namespace

// The steps depend on each other: patterns are read first, then the split halves are stored and
// put into the order list, then instruments and samples are read from where the patterns ended.
// Instruments are renumbered before the key-offs are judged, because that looks them up by their
// final numbers.
VlSong xm(const Reader& reader) {
    reader.need(0, 80);
    const std::vector<uint8_t>& bytes = reader.bytes();
    if (std::memcmp(bytes.data(), "Extended Module: ", 17) != 0) throw CoreError("Expected XM song");

    const uint64_t header_size = reader.u32(60);
    const unsigned song_length = reader.u16(64);
    const unsigned channels = reader.u16(68);
    const unsigned pattern_count = reader.u16(70);
    const unsigned instrument_count = reader.u16(72);
    // The check for 80 bytes above keeps reader.size() - 60 from wrapping.
    if (header_size < 20 || header_size > reader.size() - 60 || song_length < 1 || song_length > 256 ||
        channels < 1 || channels > 64 || pattern_count > 200 || instrument_count > 128)
        throw CoreError("XM counts exceed original VL limits");
    reader.need(0, 80ull + song_length);

    VlSong song = base(reader, 0);
    for (unsigned i = 0; i < 20 && bytes[17 + i] != 0; ++i) song.title.push_back(static_cast<char>(bytes[17 + i]));

    song.header[52] = 128;
    song.header[44] = static_cast<uint8_t>(0x35 | ((reader.u16(74) & 1) ? 0x08 : 0));
    const uint8_t speed = reader.u8(76);
    song.header[50] = speed == 0 ? 6 : speed;
    song.header[51] = reader.u8(78);
    for (unsigned c = 0; c < channels; ++c) song.header[64 + c] = 32;

    unsigned native_count = pattern_count;
    for (unsigned i = 0; i < song_length; ++i) {
        const uint8_t o = reader.u8(80 + i);
        song.orders[i] = o > 199 ? 255 : o;
        // An order may name a pattern the file does not hold. With 10 patterns and an order of 12,
        // native_count becomes 13, patterns 10 to 12 are filled in blank, and split halves are
        // numbered from 13.
        if (o <= 199) native_count = std::max(native_count, o + 1u);
    }

    std::vector<Split> splits;
    uint64_t k = 60 + header_size;
    for (unsigned p = 0; p < pattern_count; ++p) {
        reader.need(k, 9);
        const uint64_t header_length = reader.u32(k);
        const unsigned rows = reader.u16(k + 5);
        const uint64_t packed_size = reader.u16(k + 7);
        if (header_length < 9 || header_length > reader.size() - k) throw CoreError("Invalid XM pattern header");
        if (rows < 1 || rows > 400 || packed_size > reader.size() - k - header_length)
            throw CoreError("Invalid XM pattern extent");
        // Up to 200 rows stay whole. 257 rows become 128 and 129, and the limit of 400 gives 200
        // and 200, so neither half goes over 200.
        const unsigned first_rows = rows <= 200 ? rows : rows / 2;
        const unsigned second_rows = rows - first_rows;

        VlPattern second;
        if (packed_size == 0) {
            song.patterns.push_back(blank_pattern(first_rows));
            if (second_rows) second = blank_pattern(second_rows);
        } else {
            const uint64_t data = k + header_length;
            uint64_t pos = 0;
            uint64_t split_at = 0;
            for (unsigned r = 0; r < rows; ++r) {
                // Notes the byte where the second half starts. Events have varying lengths, so
                // this is known only by walking the rows; the cut falls between events and both
                // slices can be converted on their own.
                if (r == first_rows) split_at = pos;
                for (unsigned c = 0; c < channels; ++c) {
                    if (pos >= packed_size) throw CoreError("Truncated XM event");
                    const uint8_t b = reader.u8(data + pos);
                    // With bit 7 set, each of the low five bits announces one more byte, so 0x83
                    // starts an event of 3 bytes. Without it the event is 5 plain bytes, this one
                    // included.
                    const uint64_t length = (b & 0x80) ? 1u + std::popcount(static_cast<unsigned>(b & 0x1F)) : 5u;
                    if (length > packed_size - pos) throw CoreError("Truncated XM event");
                    pos += length;
                }
            }
            if (pos != packed_size) throw CoreError("XM pattern data length differs from row count");
            // An unsplit pattern never reaches row first_rows in the loop, so its slice is set to
            // run to the end.
            if (!second_rows) split_at = pos;
            song.patterns.push_back(convert(reader.slice(data, split_at), PatternFormat::xm, channels, first_rows, 6,
                                            instrument_count));
            if (second_rows)
                second = convert(reader.slice(data + split_at, pos - split_at), PatternFormat::xm, channels,
                                 second_rows, 6, instrument_count);
        }
        if (second_rows) {
            // Tested before the number is given out, which keeps native numbers at 199 or below.
            if (native_count >= 200) throw CoreError("XM pattern split exceeds VL limit");
            splits.push_back(Split{p, native_count, std::move(second)});
            ++native_count;
        }
        k += header_length + packed_size;
    }

    while (song.patterns.size() < native_count) song.patterns.push_back(blank_pattern(64));
    // The list was padded to native_count just before, so each number is a valid index and the
    // half replaces a blank pattern.
    for (Split& s : splits) song.patterns[s.native_number] = std::move(s.second);

    unsigned used_orders = song_length;
    for (const Split& s : splits) {
        // Puts the second half after each use of the first. If pattern 3 continues in 12, the
        // orders 3, 5, 3 become 3, 12, 5, 3, 12. The resize drops the entry pushed past 256, which
        // is unused because a full list has already thrown.
        for (unsigned i = 0; i < used_orders; ++i) {
            if (song.orders[i] != s.xm_pattern) continue;
            if (used_orders == 256) throw CoreError("XM pattern split exceeds order limit");
            song.orders.insert(song.orders.begin() + i + 1, static_cast<uint8_t>(s.native_number));
            song.orders.resize(256);
            ++used_orders;
            ++i;  // continue after the inserted entry
        }
    }

    for (unsigned i = 0; i < instrument_count; ++i) {
        if (k >= reader.size()) throw CoreError("Truncated module");
        reader.need(k, 4);
        reader.need(k + 27, 2);
        const uint64_t n = reader.u32(k);
        const unsigned sample_count = reader.u16(k + 27);
        // At least 29 bytes cover the name and the sample count; the upper limit keeps k + n
        // inside the file.
        if (n < 29 || n > reader.size() - k) throw CoreError("Invalid XM instrument header");
        if (sample_count > 99 || sample_count > 99 - song.samples.size()) throw CoreError("XM samples exceed VL limit");

        InstrumentRecord record = default_instrument_record();
        for (int j = 0; j < 22; ++j) record[32 + j] = bytes[k + 4 + j];
        if (sample_count > 0) {
            if (n < 243) throw CoreError("Invalid XM instrument");
            std::vector<uint8_t> xi(298, 0);
            // Builds an XI header in memory for xi_convert. The XM instrument block without its
            // 4-byte size goes to offset 37, capped at 261 bytes to fill the 298 exactly, and the
            // name is repeated at 21. The offset k + n passed along is where the sample headers
            // start.
            const std::size_t copy = static_cast<std::size_t>(std::min<uint64_t>(n - 4, 261));
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k + 4), copy, xi.begin() + 37);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k + 4), 22, xi.begin() + 21);
            InstrumentFile converted =
                InstrumentFile::xi_convert(bytes, xi, static_cast<unsigned>(k + n), sample_count);
            record = converted.instrument;
            const auto before = static_cast<uint8_t>(song.samples.size());
            for (int note = 0; note < 120; ++note) {
                uint8_t& s = record[65 + 2 * note];
                // The note table numbers samples within the instrument, from 1, while the song has
                // a single list. With 12 samples already stored, 1 becomes 13; 0 means no sample
                // and stays.
                if (s != 0) s = static_cast<uint8_t>(s + before);
            }
            for (VlSample& s : converted.samples) song.samples.push_back(std::move(s));
        }
        song.instruments.push_back(record);

        uint64_t next = k + n;
        const uint64_t headers = next;
        next += 40ull * sample_count;
        // The first four bytes of each 40-byte sample header are its data length. All headers come
        // before the data, so the next instrument follows the sum of both.
        for (unsigned s = 0; s < sample_count; ++s) next += reader.u32(headers + 40ull * s);
        if (next > reader.size()) throw CoreError("Truncated module");
        k = next;
    }

    if (song.instruments.size() > 99) remap_instruments(song);
    if (song.patterns.empty()) song.patterns.push_back(blank_pattern(64));
    std::vector<bool> without_envelope;
    // Built after any renumbering, so that entry i describes instrument i + 1 as the cells now
    // name it.
    for (const InstrumentRecord& r : song.instruments) {
        bool has_samples = false;
        for (int note = 0; note < 120; ++note) has_samples = has_samples || r[65 + 2 * note] != 0;
        // Bit 0 of byte 304 turns the volume envelope on. An instrument whose note table names no
        // sample does not qualify, so its key-offs are not made cuts.
        without_envelope.push_back(has_samples && (r[304] & 1) == 0);
    }
    cut_key_offs(song, without_envelope);
    return song;
}

}  // namespace vl::song_import
