/*
 * Feeds small module images, built byte by byte, to vl::load_vl and checks either the exact error
 * text or the loaded song. Most rejection cases live in one table, where each entry makes its own
 * image from a valid one with a chosen part changed. The remaining tests cover accepted limits,
 * normalisation of stored values, pattern unpacking, sample decoding, conversion of the older
 * instrument layout, the two-channel callback, and the independence of loaded and copied songs.
 * Byte positions in the tests refer to the file layout that ModuleImage writes, so the two must
 * change together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native_test_util.hpp"
#include "native_vl_builder.hpp"
#include "song/vl_file.hpp"
#include "song/vl_song.hpp"

namespace {

using vl::test::core_error_of;
using vl::test::ModuleImage;
using vl::test::put16;
using vl::test::put32;

// The valid starting point for patched(). Its layout is fixed: offset tables at 194, instrument at
// 206, sample header at 760, pattern at 840 and four bytes of sample data at 849, which end the
// file.
ModuleImage one_instrument_one_sample() {
    ModuleImage m;
    m.instruments.push_back(vl::test::instrument_record());
    m.samples.push_back({vl::test::sample_header(4), {1, 2, 3, 4}});
    m.patterns.push_back(vl::test::pattern_record(1, {0}));
    m.orders = {0, 255};
    return m;
}

// Offsets of the first instrument record and sample header in a built image.
std::size_t instrument_at(const std::vector<uint8_t>& b) { return vl::test::get32(b, 192 + vl::test::get16(b, 32)); }
// The sample table follows the instrument table, so the instrument count is skipped at 4 bytes
// each. In the one-instrument image the entry is read at 192 + 2 + 4 = 198. The image must contain
// at least one sample.
std::size_t sample_at(const std::vector<uint8_t>& b) {
    return vl::test::get32(b, 192 + vl::test::get16(b, 32) + 4 * vl::test::get16(b, 34));
}

// Returns the position of the first sample's data, read from byte 72 of its header, not a value
// taken from the data itself.
std::size_t get32_at_sample_data(const std::vector<uint8_t>& b) { return vl::test::get32(b, sample_at(b) + 72); }

// The image is made by a function rather than stored, so large ones exist only while their case
// runs. The message must match the thrown text in full.
struct ErrorCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* message;
};

// Changes the parts before build(), so counts and offsets follow the change. The image is taken by
// value, which leaves the caller's copy alone.
std::vector<uint8_t> with(ModuleImage m, const std::function<void(ModuleImage&)>& change) {
    change(m);
    return m.build();
}
// Changes bytes after build(), so counts, offsets and sizes are not recomputed and can contradict
// the content, which is what many of the cases need.
std::vector<uint8_t> patched(const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> b = one_instrument_one_sample().build();
    change(b);
    return b;
}
// The position is relative to the instrument record, so the same numbers apply as in
// instrument_record().
std::vector<uint8_t> instrument_patch(std::size_t at, uint8_t value) {
    return patched([=](std::vector<uint8_t>& b) { b[instrument_at(b) + at] = value; });
}
std::vector<uint8_t> sample_patch(std::size_t at, uint32_t value, unsigned width = 1) {
    return patched([=](std::vector<uint8_t>& b) {
        // A width of 1 writes one byte; every other width writes four. Fields such as the length
        // at 48 or the C5 frequency at 60 need the wide form.
        if (width == 1) b[sample_at(b) + at] = static_cast<uint8_t>(value);
        else put32(b, sample_at(b) + at, value);
    });
}
// There are no samples, so the pattern record ends the file. With the one-byte body {0} the record
// is 8 + 1 bytes long, which is why cases find its size field at b.size() - 9.
std::vector<uint8_t> pattern_body(uint32_t rows, const std::vector<uint8_t>& body) {
    ModuleImage m;
    m.orders = {0};
    m.patterns.push_back(vl::test::pattern_record(rows, body));
    return m.build();
}

// Where one image could break several rules, the expected text also fixes which check comes first.
// Patching a count to 100 instruments or 201 patterns leaves no tables behind it, yet the limit
// message is expected, so limits are tested before the tables' extent. A count of 3 is within the
// limits and gives the truncation message instead.
const std::vector<ErrorCase>& error_cases() {
    static const std::vector<ErrorCase> cases = {
        {"size_limit", [] { std::vector<uint8_t> b = ModuleImage().build(); b.resize(0x4000001); return b; },
         "VL file exceeds the 64 MB input limit"},
        {"three_bytes", [] { return std::vector<uint8_t>{'V', 'O', 'R'}; }, "Truncated VL file or invalid offset"},
        {"short_header", [] { std::vector<uint8_t> b = ModuleImage().build(); b.resize(191); return b; },
         "Truncated VL file or invalid offset"},
        {"bad_magic", [] { auto b = ModuleImage().build(); b[3] = 'X'; return b; }, "Invalid VL signature: VORM"},
        {"tables_outside", [] { auto b = ModuleImage().build(); put16(b, 38, 3); return b; },
         "Truncated VL file or invalid offset"},
        {"instrument_offset_outside", [] { return patched([](auto& b) { put32(b, 192 + 2, 0x7FFFFFF0); }); },
         "Truncated VL file or invalid offset"},
        {"sample_data_outside", [] { return patched([](auto& b) { put32(b, sample_at(b) + 48, 5); }); },
         "Truncated VL file or invalid offset"},
        {"instrument_magic", [] { return instrument_patch(0, 'X'); }, "Invalid VL signature: VORI"},
        {"sample_magic", [] { return sample_patch(3, 'X'); }, "Invalid VL signature: VORS"},
        {"no_orders", [] { return with(ModuleImage(), [](auto& m) { m.orders.clear(); }); },
         "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns"},
        {"orders_257", [] { return with(ModuleImage(), [](auto& m) { m.orders.assign(257, 255); }); },
         "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns"},
        {"instruments_100", [] { auto b = ModuleImage().build(); put16(b, 34, 100); return b; },
         "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns"},
        {"samples_100", [] { auto b = ModuleImage().build(); put16(b, 36, 100); return b; },
         "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns"},
        {"patterns_201", [] { auto b = ModuleImage().build(); put16(b, 38, 201); return b; },
         "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns"},
        {"compatible_0x218", [] { auto b = ModuleImage().build(); put16(b, 42, 0x218); return b; },
         "Unsupported VL compatible-version: exceeds original limit 0x217"},
        {"flags_256", [] { auto b = ModuleImage().build(); put16(b, 44, 256); return b; },
         "Unsupported extended VL song flags"},
        {"global_volume", [] { auto b = ModuleImage().build(); b[48] = 129; return b; }, "Invalid VL playback settings"},
        {"mix_volume", [] { auto b = ModuleImage().build(); b[49] = 129; return b; }, "Invalid VL playback settings"},
        {"speed_0", [] { auto b = ModuleImage().build(); b[50] = 0; return b; }, "Invalid VL playback settings"},
        {"tempo_31", [] { auto b = ModuleImage().build(); b[51] = 31; return b; }, "Invalid VL playback settings"},
        {"separation", [] { auto b = ModuleImage().build(); b[52] = 129; return b; }, "Invalid VL playback settings"},
        {"pan_65", [] { auto b = ModuleImage().build(); b[64 + 7] = 65; return b; }, "Invalid VL channel settings"},
        {"volume_65", [] { auto b = ModuleImage().build(); b[128 + 63] = 65; return b; },
         "Invalid VL channel settings"},
        {"order_equals_np", [] { return with(ModuleImage(), [](auto& m) {
             // One table entry makes index 0 valid and index 1 the first one past the end. The
             // missing pattern itself is no error, as its offset of 0 stands for a blank one.
             m.patterns.push_back(std::nullopt);
             m.orders = {0, 1};
         }); }, "Order references missing pattern"},
        {"midi_channel", [] { return instrument_patch(60, 18); }, "Invalid VL instrument MIDI settings"},
        {"midi_program", [] { return instrument_patch(61, 128); }, "Invalid VL instrument MIDI settings"},
        {"midi_bank", [] { return instrument_patch(63, 254); }, "Invalid VL instrument MIDI settings"},
        {"new_note_action", [] { return instrument_patch(17, 4); }, "Invalid VL instrument settings"},
        {"duplicate_type", [] { return instrument_patch(18, 4); }, "Invalid VL instrument settings"},
        {"duplicate_action", [] { return instrument_patch(19, 3); }, "Invalid VL instrument settings"},
        {"instrument_volume", [] { return instrument_patch(24, 129); }, "Invalid VL instrument settings"},
        {"instrument_pan", [] { return instrument_patch(25, 0xC1); }, "Invalid VL instrument settings"},
        {"random_volume", [] { return instrument_patch(26, 101); }, "Invalid VL instrument settings"},
        {"random_pan", [] { return instrument_patch(27, 65); }, "Invalid VL instrument settings"},
        {"map_note", [] { return instrument_patch(64 + 2 * 50, 120); }, "Invalid instrument note/sample map"},
        {"map_sample", [] { return instrument_patch(65 + 2 * 119, 100); }, "Invalid instrument note/sample map"},
        {"node_count_26", [] { return instrument_patch(386 + 1, 26); }, "Invalid VL envelope node count"},
        {"node_count_0_on", [] { return patched([](auto& b) {
             // Turns on the third envelope, at 304 + 2 * 82 = 468, and leaves it without nodes.
             b[instrument_at(b) + 468] = 1;
             b[instrument_at(b) + 469] = 0;
         }); }, "Invalid VL envelope node count"},
        {"loop_reversed", [] { return patched([](auto& b) {
             // Flag value 2 is the loop bit without the on bit, so loop bounds are checked even
             // for an envelope that is switched off. Start 1 lies after end 0.
             const std::size_t e = instrument_at(b) + 304;
             b[e] = 2;
             b[e + 2] = 1;
             b[e + 3] = 0;
         }); }, "Invalid envelope loop"},
        {"loop_end_at_count", [] { return patched([](auto& b) {
             // Loop ends are node indexes. With two nodes the last index is 1, so 2 is the first
             // value out of range.
             const std::size_t e = instrument_at(b) + 304;
             b[e] = 2;
             b[e + 3] = 2;
         }); }, "Invalid envelope loop"},
        {"sustain_end_at_count", [] { return patched([](auto& b) {
             // Uses the second envelope, where flag value 4 selects the sustain loop and byte 5
             // holds its end node.
             const std::size_t e = instrument_at(b) + 386;
             b[e] = 4;
             b[e + 5] = 2;
         }); }, "Invalid envelope sustain"},
        {"tick_decreases", [] { return patched([](auto& b) {
             const std::size_t e = instrument_at(b) + 304;
             put16(b, e + 7, 101);  // node 0 after node 1 (tick 100)
         }); }, "Invalid VL envelope point"},
        {"volume_point_65", [] { return instrument_patch(304 + 9, 65); }, "Invalid VL envelope point"},
        {"pan_point_33", [] { return instrument_patch(386 + 6, 33); }, "Invalid VL envelope point"},
        {"pitch_point_223", [] { return instrument_patch(468 + 9, 223); }, "Invalid VL envelope point"},
        {"conversion_bit4", [] { return sample_patch(46, 0x11); }, "Unsupported VL sample conversion flags"},
        {"conversion_bit6", [] { return sample_patch(46, 0x41); }, "Unsupported VL sample conversion flags"},
        {"conversion_bit7", [] { return sample_patch(46, 0x81); }, "Unsupported VL sample conversion flags"},
        {"sample_global_volume", [] { return sample_patch(17, 65); }, "Invalid VL sample settings"},
        {"sample_volume", [] { return sample_patch(19, 65); }, "Invalid VL sample settings"},
        {"sample_pan", [] { return sample_patch(47, 0xC1); }, "Invalid VL sample settings"},
        {"vibrato_type", [] { return sample_patch(79, 4); }, "Invalid VL sample settings"},
        {"decoded_limit", [] { return sample_patch(48, 0x8000001, 4); }, "Decoded samples exceed 256 MB limit"},
        {"decoded_limit_two_channel", [] { return patched([](auto& b) {
             // The limit counts both channels as 16-bit output: 0x4000001 frames * 2 channels * 2
             // bytes is 256 MB plus 4 bytes. The file holds four bytes of data, so the limit has
             // to be tested before the data's extent to give this message.
             b[sample_at(b) + 46] = 0x21;
             put32(b, sample_at(b) + 48, 0x4000001);
         }); }, "Decoded samples exceed 256 MB limit"},
        {"loop_begin_equals_end", [] { return patched([](auto& b) {
             // Flag 0x10 enables the normal loop, whose bounds are at 52 and 56. Equal bounds make
             // an empty loop, which is refused.
             b[sample_at(b) + 18] |= 0x10;
             put32(b, sample_at(b) + 52, 2);
             put32(b, sample_at(b) + 56, 2);
         }); }, "Invalid sample loop bounds"},
        {"loop_end_beyond", [] { return patched([](auto& b) {
             // The loop begins at 0 and its end, 5, lies beyond the four frames of the sample.
             b[sample_at(b) + 18] |= 0x10;
             put32(b, sample_at(b) + 56, 5);
         }); }, "Invalid sample loop bounds"},
        {"sustain_loop", [] { return patched([](auto& b) {
             // Flag 0x20 enables the sustain loop, with separate bounds at 64 and 68; here it
             // starts at 3 and ends at 1.
             b[sample_at(b) + 18] |= 0x20;
             put32(b, sample_at(b) + 64, 3);
             put32(b, sample_at(b) + 68, 1);
         }); }, "Invalid sample loop bounds"},
        {"c5_zero", [] { return sample_patch(60, 0, 4); }, "Invalid sample C5 frequency"},
        {"compressed_conversion", [] { return patched([](auto& b) {
             // Conversion 3 is signed plus big-endian. Plain 16-bit data may use it, as the
             // 16_big_endian case shows, but compressed data may not.
             b[sample_at(b) + 18] |= 8;
             b[sample_at(b) + 46] = 3;
         }); }, "Unsupported conversion flags for compressed VL sample"},
        {"compressed_empty_block", [] { return patched([](auto& b) {
             // A compressed block starts with a 16-bit byte count. A count of 0 lies within the
             // file but leaves no bits to decode, so the message is about the block and not the
             // file.
             b[sample_at(b) + 18] |= 8;
             put16(b, get32_at_sample_data(b), 0);
         }); }, "Truncated compressed sample block"},
        {"compressed_bad_width", [] { return patched([](auto& b) {
             b[sample_at(b) + 18] |= 8;
             // Bits are taken from the lowest upwards, so the bytes 0xFF 0x01 supply the nine set
             // bits of the first field.
             const std::size_t d = get32_at_sample_data(b);
             put16(b, d, 2);  // width 9, field 0x1FF: width (0x200) & 0xFF = 0
             b[d + 2] = 0xFF;
             b[d + 3] = 0x01;
         }); }, "Invalid compressed sample bit width"},
        {"compressed_block_outside", [] { return patched([](auto& b) {
             // The data has four bytes, of which the count takes two. A block of 3 bytes then runs
             // one byte past the end of the file.
             b[sample_at(b) + 18] |= 8;
             put16(b, get32_at_sample_data(b), 3);
         }); }, "Truncated VL file or invalid offset"},
        {"rows_0", [] { return pattern_body(0, {}); }, "Pattern exceeds DOS VL limits (200 rows / 64 KB)"},
        {"rows_201", [] { return pattern_body(201, std::vector<uint8_t>(201, 0)); },
         "Pattern exceeds DOS VL limits (200 rows / 64 KB)"},
        {"packed_65529", [] { auto b = pattern_body(1, {0}); put16(b, b.size() - 9, 65529); return b; },
         "Pattern exceeds DOS VL limits (200 rows / 64 KB)"},
        {"packed_outside", [] { auto b = pattern_body(1, {0}); put16(b, b.size() - 9, 2); return b; },
         "Truncated VL file or invalid offset"},
        {"pattern_truncated_rows", [] { return pattern_body(2, {0}); }, "Truncated VL pattern"},
        {"pattern_truncated_mask", [] { return pattern_body(1, {0x81}); }, "Truncated VL pattern"},
        {"pattern_truncated_effect", [] { return pattern_body(1, {0x81, 0x08, 1}); }, "Truncated VL pattern"},
        {"pattern_channel_65", [] { return pattern_body(1, {0x41, 0}); }, "Invalid VL pattern channel"},
        {"pattern_channel_0", [] { return pattern_body(1, {0x80, 0x01, 60, 0}); }, "Invalid VL pattern channel"},
        {"pattern_instrument", [] { return pattern_body(1, {0x81, 0x02, 100, 0}); },
         "Pattern instrument/sample index out of range"},
        {"pattern_volume_125", [] { return pattern_body(1, {0x81, 0x04, 125, 0}); },
         "Unsupported volume column command"},
        {"pattern_volume_213", [] { return pattern_body(1, {0x81, 0x04, 213, 0}); },
         "Unsupported volume column command"},
        {"pattern_effect_27", [] { return pattern_body(1, {0x81, 0x08, 27, 0, 0}); }, "Unsupported pattern effect"},
        {"pattern_trailing", [] { return pattern_body(1, {0, 0}); }, "Trailing data in VL pattern"},
        {"midi_unterminated", [] { return with(ModuleImage(), [](auto& m) {
             // The block is 153 slots of 32 bytes. Filling from 32 * 152 to the end leaves the
             // last slot without a NUL, while the earlier slots stay valid empty strings.
             m.midi = std::vector<uint8_t>(4896, 0);
             std::fill(m.midi->begin() + 32 * 152, m.midi->end(), 'A');
         }); }, "Unterminated VL MIDI macro"},
        {"history_outside", [] { auto b = ModuleImage().build(); b[46] |= 2; return b; },
         "Truncated VL file or invalid offset"},
        {"midi_outside", [] { auto b = ModuleImage().build(); b[46] |= 8; return b; },
         "Truncated VL file or invalid offset"},
    };
    return cases;
}

TEST(NativeVlReader, EveryMessageFromASmallCase) {
    for (const ErrorCase& c : error_cases()) {
        // Names the failing case in the output, as all cases share one expectation. If a check
        // disappears and the image loads, core_error_of returns its marker text, which matches no
        // message.
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.make();
        EXPECT_EQ(core_error_of([&] { vl::load_vl(bytes, {}); }), c.message);
    }
}

TEST(NativeVlReader, MessageOffsetOutsideTheFile) {
    ModuleImage m;
    m.message = "hello";
    auto b = m.build();
    // The stored length is 6, five letters and the NUL, but only 3 bytes remain from this offset.
    put32(b, 56, static_cast<uint32_t>(b.size() - 3));
    EXPECT_EQ(core_error_of([&] { vl::load_vl(b, {}); }), "Truncated VL file or invalid offset");
}

// The accepting side of the limits in the error table: compatible version 0x217 and tempo 32 load,
// where 0x218 and 31 are refused. Channel pans 64, 100, 128 and 255 also load, although 65 does
// not.
TEST(NativeVlReader, AcceptedBoundaryValues) {
    ModuleImage m;
    put16(m.header, 42, 0x217);
    m.header[64] = 100;
    m.header[65] = 128;
    m.header[66] = 255;
    m.header[67] = 64;
    m.header[48] = 128;
    m.header[51] = 32;
    // The values 254 and 255 do not count as pattern references, so they need no pattern, and the
    // list does not have to end in 255.
    m.orders = {254, 255, 254};  // markers with no patterns at all
    auto song = vl::load_vl(m.build(), {});
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{254, 255, 254}));
    // A pattern count of 0 still yields one blank pattern in the loaded song.
    ASSERT_EQ(song->patterns.size(), 1u);
    EXPECT_EQ(song->patterns[0], vl::blank_pattern());
    EXPECT_EQ(song->header[66], 255);
}

TEST(NativeVlReader, TitleMessageHistoryAndHeaderImage) {
    ModuleImage m;
    // The literal is split because "\x1Fc" would be read as one longer hex escape. The explicit
    // length covers both control characters, which come back as spaces in the title.
    m.set_title(std::string("Ab\x01\x1F" "c", 5));
    m.header[30] = 4;
    m.header[31] = 16;
    // The length of 16 includes the inner NUL and the text after it. The reader stops at that NUL,
    // while the carriage return is kept.
    m.message = std::string("line1\rline2\0tail", 16);
    m.history = std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto bytes = m.build();
    auto song = vl::load_vl(bytes, {});
    EXPECT_EQ(song->title, "Ab  c");
    EXPECT_EQ(song->message, "line1\rline2");
    EXPECT_EQ(song->history, *m.history);
    // The header stays as stored, including the counts and offsets from build(). The control
    // characters replaced in the title are therefore still present here.
    EXPECT_TRUE(std::equal(song->header.begin(), song->header.end(), bytes.begin()));
}

TEST(NativeVlReader, BlankPatternsForCountZeroAndOffsetZero) {
    const vl::VlPattern blank = vl::blank_pattern();
    EXPECT_EQ(blank.rows, 64u);
    // 72 bytes are the 8-byte record header plus one zero byte, the end-of-row mark, for each of
    // the 64 rows. The size field therefore also reads 64.
    ASSERT_EQ(blank.packed.size(), 72u);
    EXPECT_EQ(std::vector<uint8_t>(blank.packed.begin(), blank.packed.begin() + 8),
              (std::vector<uint8_t>{64, 0, 64, 0, 0, 0, 0, 0}));
    EXPECT_EQ(vl::unpack_vl_pattern(blank.packed, 0), blank);
    ASSERT_EQ(blank.cells.size(), 4096u);
    // A cell is note, instrument, volume, effect and effect parameter. In an empty cell the note
    // is 253 and the volume 255, since 0 is a usable value for both.
    for (const auto& cell : blank.cells) ASSERT_EQ(cell, (vl::PatternCell{253, 0, 255, 0, 0}));

    ModuleImage m;
    // The second pattern has 2 rows, so the blank one can be told from it, and the pattern with
    // offset 0 keeps its index instead of being dropped.
    m.patterns = {std::nullopt, vl::test::pattern_record(2, {0, 0})};
    m.orders = {1, 0};
    auto song = vl::load_vl(m.build(), {});
    ASSERT_EQ(song->patterns.size(), 2u);
    EXPECT_EQ(song->patterns[0], blank);
    EXPECT_EQ(song->patterns[1].rows, 2u);
}

TEST(NativeVlReader, PackedRowsWithMasksAndReuse) {
    // Row 0: channel 1 mask 0x0F (all four parts), channel 3 reuse bits before
    // any value (gives zeros). Row 1: channel 1 reuses its remembered mask
    // (0x0F) with new values; channel 64 note only. Row 2: channel 1 mask 0xF0.
    const std::vector<uint8_t> body = {
        0x81, 0x0F, 60, 5, 64, 1, 0x10,  //
        0x83, 0xF0,                      //
        0x00,                            //
        0x01, 61, 6, 212, 26, 0xFF,      //
        0xC0, 0x01, 119,                 //
        0x00,                            //
        0x81, 0xF0,                      //
        0x00};
    const auto record = vl::test::pattern_record(3, body);
    // A channel byte with bit 7 set is followed by a new mask; without it the channel's last mask
    // applies. Mask bits 0 to 3 read note, instrument, volume, and effect with its parameter,
    // while bits 4 to 7 repeat the channel's last values. Cells are stored at row * 64 + channel -
    // 1.
    const vl::VlPattern p = vl::unpack_vl_pattern(record, 0);
    ASSERT_EQ(p.rows, 3u);
    EXPECT_EQ(p.packed, record);
    EXPECT_EQ(p.cells[0 * 64 + 0], (vl::PatternCell{60, 5, 64, 1, 0x10}));
    // Reused parts start out as zeros, not as the empty values, so this cell differs from the
    // untouched channel 2 checked next.
    EXPECT_EQ(p.cells[0 * 64 + 2], (vl::PatternCell{0, 0, 0, 0, 0}));
    EXPECT_EQ(p.cells[0 * 64 + 1], vl::empty_cell);
    EXPECT_EQ(p.cells[1 * 64 + 0], (vl::PatternCell{61, 6, 212, 26, 0xFF}));
    // 0xC0 is bit 7 plus channel 64. Mask 1 supplies just the note, so the other parts keep their
    // empty values, with 255 for the volume.
    EXPECT_EQ(p.cells[1 * 64 + 63], (vl::PatternCell{119, 0, 255, 0, 0}));
    // The repeated values are the latest ones, from row 1, not those of row 0.
    EXPECT_EQ(p.cells[2 * 64 + 0], (vl::PatternCell{61, 6, 212, 26, 0xFF}));
    EXPECT_EQ(p.cells[2 * 64 + 63], vl::empty_cell);
}

// Builds a record in the older layout and checks where each field ends up: settings move to new
// positions, fields without an old counterpart get defaults, and the list of envelope points is
// rewritten in the current node form.
TEST(NativeVlReader, OldInstrumentLayoutIsConverted) {
    std::vector<uint8_t> old(554, 0);
    std::memcpy(old.data(), "VORI", 4);
    std::memcpy(old.data() + 4, "OLDFILE.INS", 11);
    old[17] = 3;  // envelope on + loop
    old[18] = 0;
    old[19] = 1;
    old[20] = 1;
    old[21] = 1;
    put16(old, 24, 20);  // fadeout
    old[26] = 2;         // new note action
    old[27] = 1;         // duplicate check
    put16(old, 28, 0x1FF);
    old[30] = 1;
    std::memcpy(old.data() + 32, "Old one", 7);
    for (int n = 0; n < 120; ++n) old[64 + 2 * n] = static_cast<uint8_t>(n);
    // Maps note 60 to sample 1 although the module has no samples. The map is checked for range,
    // not for whether the sample exists.
    old[65 + 2 * 60] = 1;
    std::fill(old.begin() + 304, old.begin() + 504, 0x77);  // per-tick table, ignored
    // Old points are pairs of tick and value, closed by 255: (0, 64) and (10, 32) here. The
    // conversion swaps each pair and widens the tick to 16 bits, so node 1 becomes 32 at byte 313
    // and 10 at 314.
    old[504] = 0;
    old[505] = 64;
    old[506] = 10;
    old[507] = 32;
    old[508] = 255;
    old[509] = 255;
    old[510] = 0x55;  // beyond the end marker: cleared

    ModuleImage m;
    // A compatible version below 0x200 selects the older layout; 0x1FF is the last such value.
    put16(m.header, 42, 0x1FF);
    m.instruments.push_back(old);
    auto song = vl::load_vl(m.build(), {});
    const auto& r = song->instruments.at(0);
    EXPECT_EQ(r[17], 2);
    EXPECT_EQ(r[18], 1);
    EXPECT_EQ(r[19], 0);
    // The fadeout is doubled in the conversion, from 20 to 40.
    EXPECT_EQ(vl::test::get16(r, 20), 40u);
    EXPECT_EQ(r[23], 60);
    EXPECT_EQ(r[24], 128);
    EXPECT_EQ(r[25], 0xA0);
    EXPECT_EQ(r[304], 3);
    EXPECT_EQ(r[305], 2);
    EXPECT_EQ(r[307], 1);
    EXPECT_EQ(r[310], 64);
    EXPECT_EQ(vl::test::get16(r, 311), 0u);
    EXPECT_EQ(r[313], 32);
    EXPECT_EQ(vl::test::get16(r, 314), 10u);
    // The two volume nodes end at byte 315. Beyond them everything must be zero except the four
    // bytes checked below, so neither the 0x77 table nor the byte after the end marker may leak
    // into the result.
    for (std::size_t i = 316; i < 554; ++i) {
        if (i == 387 || i == 396 || i == 469 || i == 478) continue;
        ASSERT_EQ(r[i], 0) << "byte " << i;
    }
    // The other two envelopes get two nodes each, with the second at tick 99. This differs from
    // the default instrument record, where it is at 100, so the two cannot share one template
    // unchanged.
    EXPECT_EQ(r[387], 2);
    EXPECT_EQ(r[396], 99);
    EXPECT_EQ(r[469], 2);
    EXPECT_EQ(r[478], 99);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4, r.begin() + 17), std::vector<uint8_t>(old.begin() + 4, old.begin() + 17));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 28, r.begin() + 64), std::vector<uint8_t>(old.begin() + 28, old.begin() + 64))
        << "name, tracker version and sample count are kept";
    for (int n = 0; n < 120; ++n) ASSERT_EQ(r[64 + 2 * n], n);
    EXPECT_EQ(r[65 + 120], 1);

    // The same record read as current layout is taken as it stands (and here
    // fails the check, since bytes 304.. hold the per-tick table).
    put16(m.header, 42, 0x200);
    // In the current layout byte 305 is the node count and reads 0x77, or 119, far over 25. Byte
    // 17 (3) and byte 24 (20) are also valid as current settings, which keeps the settings check
    // from failing in place of this one.
    EXPECT_EQ(core_error_of([&] { vl::load_vl(m.build(), {}); }), "Invalid VL envelope node count");
}

TEST(NativeVlReader, SampleWithoutDataIsNormalised) {
    ModuleImage m;
    auto h = vl::test::sample_header(0);
    // Bit 0 is clear, so the sample has no data and the other fields may hold values that would
    // otherwise be refused: loop start 900 after end 10, and a C5 frequency of 0.
    h[18] = 0x12 | 0x20 | 0x40 | 0x08 | 0x04;  // 16-bit, loops, compressed and stereo bits, no data
    put32(h, 48, 1000);
    put32(h, 52, 900);
    put32(h, 56, 10);
    put32(h, 60, 0);
    h[46] = 0x21;
    m.samples.push_back({h, {}});
    auto song = vl::load_vl(m.build(), {});
    const auto& s = song->samples.at(0);
    // Just the 16-bit flag survives. Length goes to 0 and conversion to 1, so the header agrees
    // with the empty pcm.
    EXPECT_EQ(s.header[18], 0x02);
    EXPECT_EQ(vl::test::get32(s.header, 48), 0u);
    EXPECT_EQ(s.header[46], 1);
    EXPECT_TRUE(s.sixteen_bit);
    EXPECT_TRUE(s.pcm.empty());
}

TEST(NativeVlReader, PlainSampleConversions) {
    // 8-bit samples keep their own range of -128 to 127 in the 16-bit pcm and are not scaled up.
    struct Case {
        const char* name;
        bool sixteen;
        uint8_t conversion;
        std::vector<uint8_t> data;
        std::vector<int16_t> expected;
    };
    // Conversion bit 0 means signed, bit 1 big-endian, bit 2 delta and bit 3 byte delta. Deltas
    // add up with wraparound: 10, then 10 + 250 = 260, which is 4, then 7, then 7 + 128 = 135,
    // which is -121 as a signed byte. For unsigned data the offset is removed after summing: 0x80,
    // 0x81, 0x80 give 0, 1, 0.
    const std::vector<Case> cases = {
        {"8_signed", false, 1, {0x00, 0x7F, 0x80, 0xFF}, {0, 127, -128, -1}},
        {"8_unsigned", false, 0, {0x00, 0x7F, 0x80, 0xFF}, {-128, -1, 0, 127}},
        {"8_delta", false, 5, {10, 250, 3, 0x80}, {10, 4, 7, -121}},
        {"8_byte_delta", false, 9, {10, 250, 3, 0x80}, {10, 4, 7, -121}},
        {"8_delta_unsigned", false, 4, {0x80, 1, 0xFF}, {0, 1, 0}},
        {"16_signed", true, 1, {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
        {"16_big_endian", true, 3, {0x12, 0x34, 0x80, 0x00}, {0x1234, -32768}},
        {"16_unsigned", true, 0, {0x00, 0x00, 0xFF, 0xFF}, {-32768, 32767}},
        {"16_delta", true, 5, {0xFF, 0x7F, 0x02, 0x00}, {32767, -32767}},
        // byte delta over 16-bit: low = carry + lo; carry = hi + low.
        {"16_byte_delta", true, 9, {0x10, 0x20, 0x01, 0x02}, {static_cast<int16_t>(0x3010), static_cast<int16_t>(0x3331)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleImage m;
        // The length is the number of decoded frames, so four data bytes make two frames in the
        // 16-bit cases.
        const uint32_t n = static_cast<uint32_t>(c.expected.size());
        m.samples.push_back({vl::test::sample_header(n, c.sixteen, c.conversion), c.data});
        auto song = vl::load_vl(m.build(), {});
        EXPECT_EQ(song->samples.at(0).pcm, c.expected);
        EXPECT_EQ(song->samples.at(0).sixteen_bit, c.sixteen);
        // The header is rewritten to plain signed, since it now describes the decoded pcm and not
        // the stored bytes.
        EXPECT_EQ(song->samples.at(0).header[46], 1);
    }
}

TEST(NativeVlReader, FramesHandedOverApartReadAsTheWholeFile) {
    ModuleImage m = one_instrument_one_sample();
    m.samples.push_back({vl::test::sample_header(0), {}});
    m.samples.push_back({vl::test::sample_header(2, true), {0x34, 0x12, 0x00, 0x80}});
    const std::vector<uint8_t> whole = m.build();
    // The split relies on build() placing sample data last. Four 8-bit frames and two 16-bit
    // frames take 4 bytes each, and the sample without data adds nothing.
    const std::size_t frames_start = whole.size() - 4 - 4;
    const std::vector<uint8_t> head(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(frames_start));
    // A function, so that each load below starts from freshly filled frames. Entries line up with
    // the module's samples by index, and the one without data stays empty.
    auto decoded = [] {
        vl::VlSong frames;
        frames.samples.resize(3);
        frames.samples[0].pcm = {1, 2, 3, 4};
        frames.samples[2].sixteen_bit = true;
        frames.samples[2].pcm = {0x1234, -32768};
        return frames;
    };
    vl::VlSong frames = decoded();
    // The head still carries offsets that point past its own end; the total size passed along
    // makes them valid.
    EXPECT_EQ(*vl::detail::load_vl_frames_apart(head, frames, whole.size()), *vl::load_vl(whole, {}));
    // The frames' extent is checked against the size given, as against a file's.
    std::vector<uint8_t> cut = whole;
    // Removes the last byte of the 16-bit sample, so its four bytes no longer fit.
    cut.pop_back();
    frames = decoded();
    EXPECT_EQ(core_error_of([&] { vl::detail::load_vl_frames_apart(head, frames, cut.size()); }),
              core_error_of([&] { vl::load_vl(cut, {}); }));
    // Pins the text itself. The comparison above would also hold if both calls loaded without an
    // error.
    EXPECT_EQ(core_error_of([&] { vl::load_vl(cut, {}); }), "Truncated VL file or invalid offset");
}

TEST(NativeVlReader, TwoChannelSamplesAskTheCallback) {
    ModuleImage m;
    // Conversion 0x21 adds the two-channel bit to signed. Channels are interleaved frame by frame,
    // and the length counts frames, so 3 frames need six bytes.
    m.samples.push_back({vl::test::sample_header(3, false, 0x21), {1, 2, 3, 4, 5, 6}});
    m.samples.push_back({vl::test::sample_header(0, false, 0x21), {}});  // no data: not asked
    m.samples.push_back({vl::test::sample_header(2, true, 0x21), {1, 0, 2, 0, 3, 0, 4, 0}});
    const auto bytes = m.build();

    // Without a callback the first channel of each frame is kept.
    auto left = vl::load_vl(bytes, {});
    EXPECT_EQ(left->samples[0].pcm, (std::vector<int16_t>{1, 3, 5}));
    EXPECT_EQ(left->samples[2].pcm, (std::vector<int16_t>{1, 3}));

    std::vector<unsigned> asked;
    auto right = vl::load_vl(bytes, [&](unsigned index, const std::array<uint8_t, 80>& header) {
        asked.push_back(index);
        EXPECT_EQ(header[46], 0x21) << "the header as stored";
        return vl::VlStereoChannel::right;
    });
    // The index passed is the position among all samples, so the empty one leaves a gap: 0, then
    // 2.
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 2}));
    EXPECT_EQ(right->samples[0].pcm, (std::vector<int16_t>{2, 4, 6}));
    EXPECT_EQ(right->samples[2].pcm, (std::vector<int16_t>{2, 4}));
    EXPECT_EQ(right->samples[0].header[46], 1);

    auto other = vl::load_vl(bytes, [](unsigned, const std::array<uint8_t, 80>&) {
        return static_cast<vl::VlStereoChannel>(7);
    });
    EXPECT_EQ(other->samples[0].pcm, (std::vector<int16_t>{1, 3, 5})) << "anything but right keeps the first";
}

// Not derived from std::exception, so the test would notice if the reader caught the callback's
// exception and reported it as an error of its own.
struct Cancelled {};

TEST(NativeVlReader, CallbackExceptionsPassThroughAndNothingIsHandedOut) {
    ModuleImage m;
    m.samples.push_back({vl::test::sample_header(1, false, 0x21), {1, 2}});
    const auto bytes = m.build();
    std::shared_ptr<vl::VlSong> kept = vl::load_vl(ModuleImage().build(), {});
    // A copy of the content, since comparing the pointer alone would miss changes made to the song
    // it points at.
    const vl::VlSong before = *kept;
    EXPECT_THROW(kept = vl::load_vl(bytes, [](unsigned, const std::array<uint8_t, 80>&) -> vl::VlStereoChannel {
                     throw Cancelled{};
                 }),
                 Cancelled);
    EXPECT_EQ(*kept, before);

    // A failure after the first sample was decoded hands out nothing either,
    // and every successful read builds a new object.
    ModuleImage bad = m;
    bad.samples.push_back({vl::test::sample_header(1), {9}});
    // Byte 79 is the vibrato type, where 4 is already refused. The fault sits in the second sample
    // so that the first one has valid data.
    bad.samples.back().header[79] = 9;
    EXPECT_EQ(core_error_of([&] { kept = vl::load_vl(bad.build(), {}); }), "Invalid VL sample settings");
    EXPECT_EQ(*kept, before);
    auto a = vl::load_vl(bytes, {});
    auto b = vl::load_vl(bytes, {});
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(*a, *b);
}

TEST(NativeVlReader, MidiConfigurationDefaultAndEmbedded) {
    auto song = vl::load_vl(ModuleImage().build(), {});
    // Reads one 32-byte slot up to its NUL; an unterminated slot would run on into the next.
    auto slot = [&](const vl::VlSong& s, int n) { return std::string(reinterpret_cast<const char*>(&s.midi[32 * n])); };
    EXPECT_EQ(slot(*song, 9), "F0F000z");
    // Slots 25 to 40 hold sixteen macros whose last byte rises in steps of 8: 00 at slot 25, 08 at
    // 26 and 15 * 8 = 0x78 at 40.
    EXPECT_EQ(slot(*song, 25), "F0F00100");
    EXPECT_EQ(slot(*song, 26), "F0F00108");
    EXPECT_EQ(slot(*song, 40), "F0F00178");
    EXPECT_EQ(slot(*song, 41), "");
    EXPECT_EQ(slot(*song, 0), "");
    EXPECT_EQ(song->midi, vl::default_midi_configuration());

    ModuleImage m;
    m.midi = std::vector<uint8_t>(4896, 0);
    std::fill(m.midi->begin() + 32 * 3, m.midi->begin() + 32 * 3 + 31, 'Q');  // 31 characters + NUL
    m.history = std::vector<uint8_t>(8, 0xAB);                                 // history comes first
    auto embedded = vl::load_vl(m.build(), {});
    // The history takes 2 + 8 bytes in front of the MIDI block. A reader that missed either part
    // would see the macros shifted.
    EXPECT_TRUE(std::equal(embedded->midi.begin(), embedded->midi.end(), m.midi->begin()));
    EXPECT_EQ(embedded->history, std::vector<uint8_t>(8, 0xAB));
}

TEST(NativeVlReader, DefaultInstrumentRecordMatchesTheLayout) {
    const auto expected = vl::test::instrument_record();
    const auto actual = vl::default_instrument_record();
    // Compares the library's default with the record written separately for the tests, over the
    // length of the library's record, so a change to either default shows up here.
    EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin()));
    EXPECT_NO_THROW(vl::validate_instrument(actual));
}

// Edits the copy in three separately stored parts, sample data, pattern cells and instrument
// bytes, and expects the loaded song to keep its own values: frame 1, the empty note 253 and
// volume 128.
TEST(NativeVlReader, SongCopyIsDeepAndEqual) {
    ModuleImage m = one_instrument_one_sample();
    m.message = "msg";
    auto song = vl::load_vl(m.build(), {});
    song->patterns[0].revision = 7;
    vl::VlSong copy(*song);
    EXPECT_EQ(copy, *song);
    copy.samples[0].pcm[0] = 99;
    copy.patterns[0].cells[0][0] = 1;
    copy.instruments[0][24] = 1;
    EXPECT_EQ(song->samples[0].pcm[0], 1);
    EXPECT_EQ(song->patterns[0].cells[0][0], 253);
    EXPECT_EQ(song->instruments[0][24], 128);
    EXPECT_EQ(song->patterns[0].revision, 7u);
}

}  // namespace
