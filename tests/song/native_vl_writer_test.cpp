/*
 * Builds small module images in memory, loads them into songs, saves those songs and checks the
 * result both as raw bytes and by loading it again. rich_image supplies one song that covers many
 * features and is shared by the round-trip, layout, refusal and file tests, while the narrower
 * tests start from a default ModuleImage. Because songs come from load_vl, comparisons are between
 * what was loaded before and after a save, not against the hand-built image. Offsets are worked
 * out from the counts in the saved header, so a change to the file layout shows up in the layout
 * test first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native_test_util.hpp"
#include "native_vl_builder.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"

namespace {

using vl::test::core_error_of;
using vl::test::get16;
using vl::test::get32;
using vl::test::ModuleImage;

// A song that exercises every part of the file: message, history, embedded
// MIDI macros, instruments (one with a filter envelope), 8/16-bit, two-channel
// and data-less samples, written, blank and short patterns.
std::vector<uint8_t> rich_image() {
    ModuleImage m;
    m.set_title("Round trip");
    // The round trip checks bytes 30, 31 and 53 one by one and 64, 65 and 129 through the range
    // from 64 to the end of the header, so a writer that dropped one of them would be caught.
    m.header[30] = 4;
    m.header[31] = 16;
    m.header[53] = 2;
    m.header[64] = 100;
    m.header[65] = 0xA0;
    m.header[129] = 17;
    m.message = "first line\rsecond line";
    // The size must be a multiple of 8: these 24 bytes make 3 entries, the count the layout test
    // reads in front of them. The fill i * 7 reaches 161 at most, so no two bytes are equal and a
    // shifted copy would be noticed.
    m.history = std::vector<uint8_t>(24);
    for (std::size_t i = 0; i < m.history->size(); ++i) (*m.history)[i] = static_cast<uint8_t>(i * 7);
    m.midi = std::vector<uint8_t>(4896, 0);
    std::memcpy(m.midi->data(), "FF", 2);
    std::memcpy(m.midi->data() + 32 * 30, "F0F00190", 8);

    auto i1 = vl::test::instrument_record();
    i1[32] = 'P';
    // The table has two-byte entries, so index 60 lands on byte 65 + 120 = 185 and index 61 on
    // byte 187.
    i1[65 + 2 * 60] = 1;
    i1[65 + 2 * 61] = 3;
    auto i2 = vl::test::instrument_record();
    i2[468] = 0x81;  // pitch envelope used as filter envelope
    m.instruments = {i1, i2};

    auto s1 = vl::test::sample_header(5);
    std::memcpy(s1.data() + 20, "eight", 5);
    // The bit is or-ed in to keep the flags sample_header has set. The loop from 1 to 4 lies
    // inside the 5 values; the readback_sample_loop refusal moves its end to 9, past the data.
    s1[18] |= 0x10;
    vl::test::put32(s1, 52, 1);
    vl::test::put32(s1, 56, 4);
    s1[76] = 3;
    auto s2 = vl::test::sample_header(3, true, 1, 22050);
    auto s3 = vl::test::sample_header(2, false, 0x21);  // two-channel
    auto s4 = vl::test::sample_header(0);
    std::memcpy(s4.data() + 20, "empty", 5);
    // The byte counts matter to the layout test: 5 for the first sample, 6 for three 16-bit
    // values, and 4 for the two-channel one, of which only 2 are written back. 0x7F and 0x80 are
    // the two ends of the signed 8-bit range.
    m.samples = {{s1, {0, 1, 0x7F, 0x80, 0xFF}}, {s2, {1, 2, 3, 4, 0, 0x80}}, {s3, {1, 2, 3, 4}}, {s4, {}}};

    // In the first pattern 0x81 selects channel 1 and announces a mask; 0x0F then brings note 60,
    // instrument 1, volume 64 and effect 1 with parameter 5, and 0 ends the row. In the second row
    // 0x01 has no mask bit, so the mask 0x0F is reused for 61, 2, 32, 4 and 6. In the third
    // pattern 0xC0 selects channel 64, whose mask 0x03 brings only a note and an instrument.
    m.patterns = {vl::test::pattern_record(2, {0x81, 0x0F, 60, 1, 64, 1, 5, 0, 0x01, 61, 2, 32, 4, 6, 0}),
                  std::nullopt,
                  vl::test::pattern_record(1, {0xC0, 0x03, 10, 2, 0}),
                  vl::test::pattern_record(64, std::vector<uint8_t>(64, 0))};
    // Four patterns exist, so 3 is the highest valid reference. The second 255 at the end is there
    // to be trimmed: six entries remain after saving.
    m.orders = {0, 1, 2, 254, 3, 255, 255};
    return m.build();
}

TEST(NativeVlWriter, RoundTripKeepsTheSongAndIsIdempotent) {
    const auto first = vl::load_vl(rich_image(), {});
    const std::vector<uint8_t> saved = vl::save_vl(*first);
    const auto second = vl::load_vl(saved, {});

    EXPECT_EQ(second->title, first->title);
    EXPECT_EQ(second->message, first->message);
    // Compared with a literal because saving shortens the list given in rich_image, leaving a
    // single 255 at its end.
    EXPECT_EQ(second->orders, (std::vector<uint8_t>{0, 1, 2, 254, 3, 255}));
    EXPECT_EQ(second->instruments, first->instruments);
    EXPECT_EQ(second->midi, first->midi);
    EXPECT_EQ(second->history, first->history);
    EXPECT_EQ(second->patterns, first->patterns);
    // Must stop the test on a mismatch, since the loop below indexes both sample lists by the size
    // of the first.
    ASSERT_EQ(second->samples.size(), first->samples.size());
    for (std::size_t i = 0; i < first->samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second->samples[i].pcm, first->samples[i].pcm);
        EXPECT_EQ(second->samples[i].sixteen_bit, first->samples[i].sixteen_bit);
        auto a = first->samples[i].header;
        auto b = second->samples[i].header;
        for (auto* h : {&a, &b}) std::fill(h->begin() + 72, h->begin() + 76, 0);  // data offset moves
        EXPECT_EQ(a, b);
    }
    // Bytes 32 to 47 are left out because the writer fills in counts, versions and flags there,
    // and 54 to 59 because they describe where the message lies and how long it is.
    for (std::size_t at : {30, 31, 48, 49, 50, 51, 52, 53}) EXPECT_EQ(second->header[at], first->header[at]) << at;
    EXPECT_TRUE(std::equal(first->header.begin() + 64, first->header.end(), second->header.begin() + 64));

    // Header fields the writer sets.
    EXPECT_EQ(get16(saved, 40), 0x217u);
    EXPECT_EQ(get16(saved, 42), 0x216u) << "raised for the filter envelope";
    EXPECT_EQ(get16(saved, 44), 0x81u);
    // Bit 0 goes with the message: the value is 15 here and 14 in the layout test, which clears
    // the message.
    EXPECT_EQ(get16(saved, 46), 15u);

    // Idempotent: what the writer writes, it writes again byte for byte.
    EXPECT_EQ(vl::save_vl(*second), saved);
    // Compares whole songs, so it also covers fields that are not listed one by one above.
    EXPECT_EQ(*vl::load_vl(vl::save_vl(*second), {}), *second);
}

// The expected order is header, orders, offset tables, history, MIDI block, instruments, sample
// headers, patterns and sample data. With 6 orders, 2 instruments, 4 samples and 4 patterns the
// tables start at 192 + 6 = 198, history at 198 + 40 = 238, MIDI data at 264, instruments at 5160,
// sample headers at 6268 and the first pattern at 6588.
TEST(NativeVlWriter, LayoutOfAWrittenFile) {
    vl::VlSong song = *vl::load_vl(rich_image(), {});
    song.message.clear();
    const auto bytes = vl::save_vl(song);
    const uint32_t no = get16(bytes, 32), ni = get16(bytes, 34), ns = get16(bytes, 36), np = get16(bytes, 38);
    // Every later offset builds on this count, so a wrong value ends the test here.
    ASSERT_EQ(no, 6u);
    EXPECT_EQ(get16(bytes, 46), 14u);
    EXPECT_EQ(get16(bytes, 54), 0u);
    EXPECT_EQ(get32(bytes, 56), 0u);
    const std::size_t tables = 192 + no;
    const std::size_t history = tables + 4 * (ni + ns + np);
    EXPECT_EQ(get16(bytes, history), 3u);
    const std::size_t midi = history + 2 + 24;
    const std::size_t first_instrument = midi + 4896;
    EXPECT_EQ(get32(bytes, tables), first_instrument);
    EXPECT_EQ(get32(bytes, tables + 4), first_instrument + 554);
    const std::size_t first_sample = first_instrument + 2 * 554;
    for (uint32_t s = 0; s < ns; ++s) EXPECT_EQ(get32(bytes, tables + 4 * (ni + s)), first_sample + 80 * s);
    const std::size_t p = tables + 4 * (ni + ns);
    EXPECT_EQ(get32(bytes, p), first_sample + 80 * ns);
    EXPECT_EQ(get32(bytes, p + 4), 0u) << "blank pattern";
    EXPECT_NE(get32(bytes, p + 8), 0u);
    EXPECT_EQ(get32(bytes, p + 12), 0u) << "64 empty rows become offset 0";
    // The data-less sample: flags bit 0 clear, length 0, data offset 0.
    const std::size_t empty = first_sample + 80 * 3;
    EXPECT_EQ(bytes[empty + 18] & 1, 0);
    EXPECT_EQ(get32(bytes, empty + 48), 0u);
    EXPECT_EQ(get32(bytes, empty + 72), 0u);
    // Sample data last, in order: 5 bytes, 6 bytes, 2 bytes.
    const std::size_t d0 = get32(bytes, first_sample + 72);
    EXPECT_EQ(get32(bytes, first_sample + 80 + 72), d0 + 5);
    EXPECT_EQ(get32(bytes, first_sample + 160 + 72), d0 + 11);
    // Nothing may follow the last sample: 5 + 6 + 2 = 13 bytes, the data-less sample adding none.
    EXPECT_EQ(bytes.size(), d0 + 13);
    EXPECT_EQ(bytes[first_sample + 160 + 46], 1) << "written as plain signed data";
}

TEST(NativeVlWriter, OrderListTrimming) {
    struct Case {
        std::vector<uint8_t> orders;
        std::vector<uint8_t> written;
    };
    // The rule under test: trailing 255s are dropped, one is added if there is room, and the list
    // is never shorter than two entries. A list of 256 without a 255 is full and stays as it is.
    // With a 255 in last place, that entry is dropped and added again, so the result equals the
    // input.
    std::vector<uint8_t> full(256, 0);
    std::vector<uint8_t> full_end = full;
    full_end.back() = 255;
    std::vector<uint8_t> full_end_written(full.begin(), full.end() - 1);
    full_end_written.push_back(255);
    const std::vector<Case> cases = {
        {{255, 255, 255}, {255, 255}},
        {{}, {255, 255}},
        {{0, 1, 255, 255}, {0, 1, 255}},
        {{0}, {0, 255}},
        {{254}, {254, 255}},
        {full, full},
        {full_end, full_end_written},
    };
    for (const Case& c : cases) {
        vl::VlSong song = *vl::load_vl(ModuleImage().build(), {});
        // The orders used in the cases refer to patterns 0 and 1, and a reference to a missing
        // pattern is refused on saving, so both must exist.
        song.patterns.push_back(vl::blank_pattern());
        song.patterns.push_back(vl::blank_pattern());
        song.orders = c.orders;
        const auto bytes = vl::save_vl(song);
        const uint32_t no = get16(bytes, 32);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 192, bytes.begin() + 192 + no), c.written);
    }
}

TEST(NativeVlWriter, EmptyPatternsOfOtherLengthsAreWritten) {
    for (uint32_t rows : {63u, 65u, 64u}) {
        SCOPED_TRACE(rows);
        vl::VlSong song = *vl::load_vl(ModuleImage().build(), {});
        song.patterns = {vl::blank_pattern(rows)};
        const auto bytes = vl::save_vl(song);
        // The pattern table comes after the instrument and sample tables, so reading its first
        // entry directly behind the orders depends on the default image having neither.
        const uint32_t offset = get32(bytes, 192 + get16(bytes, 32));
        EXPECT_EQ(offset == 0, rows == 64);
        EXPECT_EQ(vl::load_vl(bytes, {})->patterns.at(0), vl::blank_pattern(rows));
    }
}

TEST(NativeVlWriter, Refusals) {
    const vl::VlSong base = *vl::load_vl(rich_image(), {});
    struct Case {
        const char* name;
        std::function<void(vl::VlSong&)> change;
        const char* message;
    };
    // Several values sit just past a limit. A history of 0x80000 bytes would be 65536 entries, one
    // more than its 16-bit count can hold. Byte 13 of packed is data byte 5 behind an 8-byte head,
    // which is the effect of the first cell, and 27 is out of range for it. The bytes 0x18 and
    // 0x02 make 0x218, one above the highest accepted version.
    const std::vector<Case> cases = {
        {"orders_257", [](auto& s) { s.orders.assign(257, 0); }, "Song exceeds DOS VL save limits"},
        {"instruments_100", [](auto& s) { s.instruments.resize(100, s.instruments[0]); }, "Song exceeds DOS VL save limits"},
        {"samples_100", [](auto& s) { s.samples.resize(100); }, "Song exceeds DOS VL save limits"},
        {"no_pattern", [](auto& s) { s.patterns.clear(); }, "Song exceeds DOS VL save limits"},
        {"patterns_201", [](auto& s) { s.patterns.resize(201, vl::blank_pattern()); }, "Song exceeds DOS VL save limits"},
        {"title_27", [](auto& s) { s.title = std::string(27, 'a'); }, "VL title or message exceeds its field size"},
        {"title_nul", [](auto& s) { s.title = std::string("a\0b", 3); }, "VL title or message exceeds its field size"},
        {"message_65535", [](auto& s) { s.message = std::string(65535, 'm'); },
         "VL title or message exceeds its field size"},
        {"message_nul", [](auto& s) { s.message.push_back('\0'); }, "VL title or message exceeds its field size"},
        {"history_7", [](auto& s) { s.history.resize(7); }, "Invalid VL edit history"},
        {"history_big", [](auto& s) { s.history.resize(0x80000); }, "Invalid VL edit history"},
        {"packed_short", [](auto& s) { s.patterns[0].packed.resize(7); }, "Invalid packed pattern size"},
        {"packed_length_mismatch", [](auto& s) { s.patterns[0].packed.push_back(0); }, "Invalid packed pattern size"},
        {"packed_too_big", [](auto& s) { s.patterns[0].packed.resize(65537); }, "Invalid packed pattern size"},
        {"unflushed_cell", [](auto& s) { s.patterns[0].cells[5][0] = 1; }, "Pattern has unflushed edits"},
        {"unflushed_rows", [](auto& s) {
             // The cells grow to 3 * 64 = 192 along with the row count, so the two agree with each
             // other and only the packed data is out of step.
             s.patterns[0].rows = 3;
             s.patterns[0].cells.resize(192, vl::empty_cell);
         }, "Pattern has unflushed edits"},
        {"packed_bad_effect", [](auto& s) { s.patterns[0].packed[13] = 27; }, "Unsupported pattern effect"},
        {"sample_8bit_128", [](auto& s) { s.samples[0].pcm[2] = 128; }, "8-bit sample contains an out-of-range value"},
        {"sample_8bit_minus_129", [](auto& s) { s.samples[0].pcm[2] = -129; },
         "8-bit sample contains an out-of-range value"},
        {"estimate", [](auto& s) {
             // This is the 16-bit sample: 0x2000000 values of 2 bytes are exactly 64 MB, so the
             // headers alone push the file over the limit.
             s.samples[1].pcm.assign(0x2000000, 0);
         }, "Saved VL file exceeds 64 MB limit"},
        {"sample_limit", [](auto& s) { s.samples[1].pcm.assign(0x8000001, 0); }, "Sample exceeds VL save limit"},
        {"readback_speed", [](auto& s) { s.header[50] = 0; }, "Invalid VL playback settings"},
        {"readback_channel", [](auto& s) { s.header[128] = 65; }, "Invalid VL channel settings"},
        {"readback_order", [](auto& s) { s.orders[0] = 9; }, "Order references missing pattern"},
        {"readback_instrument", [](auto& s) { s.instruments[0][24] = 200; }, "Invalid VL instrument settings"},
        {"readback_sample_loop", [](auto& s) { vl::test::put32_array(s.samples[0].header, 56, 9); },
         "Invalid sample loop bounds"},
        {"readback_compatible", [](auto& s) { s.header[42] = 0x18; s.header[43] = 0x02; },
         "Unsupported VL compatible-version: exceeds original limit 0x217"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so no change leaks into the next one.
        vl::VlSong song = base;
        c.change(song);
        EXPECT_EQ(core_error_of([&] { vl::save_vl(song); }), c.message);
    }
    // The range check depends on the sample width: 128 is refused in an 8-bit sample but must
    // survive in a 16-bit one.
    vl::VlSong sixteen = base;
    sixteen.samples[1].pcm[0] = 128;
    EXPECT_EQ(vl::load_vl(vl::save_vl(sixteen), {})->samples[1].pcm[0], 128);
}

TEST(NativeVlWriter, CompatibleVersionIsRaisedNotLowered) {
    vl::VlSong song = *vl::load_vl(ModuleImage().build(), {});
    // The field ends up as the larger of its old value and what the song needs. This plain song
    // needs 0x214, so 0x100 is raised while 0x215 and 0x217 stay. The filter envelope in
    // rich_image raises the need to 0x216.
    for (auto [image, expected] : {std::pair<uint32_t, uint32_t>{0x100, 0x214}, {0x215, 0x215}, {0x217, 0x217}}) {
        song.header[42] = static_cast<uint8_t>(image);
        song.header[43] = static_cast<uint8_t>(image >> 8);
        EXPECT_EQ(get16(vl::save_vl(song), 42), expected);
    }
}

TEST(NativeVlWriter, SaveFileReplacesTheTarget) {
    const auto dir = vl::test::temp_dir("native_save_vl_file");
    const auto target = dir / "song.vl";
    // The target exists beforehand, so the test covers replacing a file and not just creating one.
    vl::test::write_file(target, {1, 2, 3});
    const auto song = vl::load_vl(rich_image(), {});
    vl::save_vl_file(target, *song);
    EXPECT_EQ(vl::test::read_file(target), vl::save_vl(*song));
    vl::VlSong bad = *song;
    bad.header[50] = 0;
    EXPECT_EQ(core_error_of([&] { vl::save_vl_file(target, bad); }), "Invalid VL playback settings");
    EXPECT_EQ(vl::test::read_file(target), vl::save_vl(*song)) << "the old file stays";
    // One entry means that neither the successful nor the refused save left a temporary file
    // beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
