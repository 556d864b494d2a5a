// load_song's recognition table and the S3M, XM and MOD importers on small
// files written from the formats' layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "import_builders.hpp"
#include "native_test_util.hpp"
#include "song/song_import.hpp"

// Designated initialisers name only the fields a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace vl::test::import;
using vl::song_import::ModuleKind;
using vl::test::core_error_of;

// Wraps load_song so that a refusal can be compared by its text in one line; the loaded song
// itself is dropped.
std::string load_error(const std::vector<uint8_t>& bytes) {
    return core_error_of([&] { vl::load_song(bytes); });
}

// Reads a little-endian value from a sample header: bytes AB 20 00 00 give 0x20AB = 8363. The
// tests use offset 52 for the loop begin, 56 for its end and 60 for the rate.
uint32_t u32(const std::array<uint8_t, 80>& h, std::size_t at) {
    return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
}

// Builds a zero-filled file with text at one offset. A text that does not fit whole is silently
// left out, which is why the cases for cut files pass a shortened tag such as "SCR" at 44 in 47
// bytes. byte471 is written after the text and ignored when the file has 471 bytes or fewer.
std::vector<uint8_t> with(std::size_t size, std::size_t at, const std::string& text, uint8_t byte471 = 0) {
    std::vector<uint8_t> b(size, 0);
    if (at + text.size() <= size) std::memcpy(b.data() + at, text.data(), text.size());
    if (size > 471) b[471] = byte471;
    return b;
}

// ---------------------------------------------------------------------------
TEST(ImportDetect, RecognitionTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ModuleKind kind;
        unsigned channels;
    };
    // Carries two signatures at once to pin down their order. 1084 bytes is the smallest size that
    // holds the four tag bytes at 1080 to 1083.
    auto both = with(1084, 1080, "M.K.");
    std::memcpy(both.data() + 44, "SCRM", 4);
    // Signatures stand next to near misses, mostly at the smallest size that can hold them. A
    // two-digit tag counts for 1 to 64 channels; one outside that range is no tag at all, and the
    // file then still has to pass the test for 15 samples, which needs at least 600 bytes and 0x78
    // at 471.
    const std::vector<Case> cases = {
        {"native", with(4, 0, "VORM"), ModuleKind::native, 0},
        {"SCRM wins over M.K.", both, ModuleKind::s3m, 0},
        {"SCRM needs 48 bytes", with(47, 44, "SCR"), ModuleKind::unknown, 0},
        {"XM", with(17, 0, "Extended Module: "), ModuleKind::xm, 0},
        {"XM needs the blank", with(17, 0, "Extended Module:x"), ModuleKind::unknown, 0},
        {"MTM", with(3, 0, "MTM"), ModuleKind::mtm, 0},
        {"MTX is nothing", with(3, 0, "MTX"), ModuleKind::unknown, 0},
        {"if", with(2, 0, "if"), ModuleKind::six_six_nine, 0},
        {"JN", with(2, 0, "JN"), ModuleKind::six_six_nine, 0},
        {"M.K.", with(1084, 1080, "M.K."), ModuleKind::mod31, 4},
        {"M!K!", with(1084, 1080, "M!K!"), ModuleKind::mod31, 4},
        {"4CHN", with(1084, 1080, "4CHN"), ModuleKind::mod31, 4},
        {"FLT4", with(1084, 1080, "FLT4"), ModuleKind::mod31, 4},
        {"6CHN", with(1084, 1080, "6CHN"), ModuleKind::mod31, 6},
        {"8CHN", with(1084, 1080, "8CHN"), ModuleKind::mod31, 8},
        {"FLT8", with(1084, 1080, "FLT8"), ModuleKind::mod31, 8},
        {"01CH", with(1084, 1080, "01CH"), ModuleKind::mod31, 1},
        {"64CH", with(1084, 1080, "64CH"), ModuleKind::mod31, 64},
        {"00CH", with(1084, 1080, "00CH"), ModuleKind::unknown, 0},
        {"65CH", with(1084, 1080, "65CH"), ModuleKind::unknown, 0},
        {"9xCH", with(1084, 1080, "9xCH"), ModuleKind::unknown, 0},
        {"a1CH", with(1084, 1080, "a1CH"), ModuleKind::unknown, 0},
        {"00CH falls to the 15-sample test", with(1084, 1080, "00CH", 0x78), ModuleKind::mod15, 4},
        {"1083 bytes are not tested for a tag", with(1083, 1080, "M.K"), ModuleKind::unknown, 0},
        {"1083 bytes with 0x78 at 471", with(1083, 1080, "M.K", 0x78), ModuleKind::mod15, 4},
        {"15 samples in 600 bytes", with(600, 0, "", 0x78), ModuleKind::mod15, 4},
        {"599 bytes are too few", with(599, 0, "", 0x78), ModuleKind::unknown, 0},
        // Byte 471 must be 0x78 itself: one more, one less, another bit set or cleared is no module.
        {"0x79 at 471", with(600, 0, "", 0x79), ModuleKind::unknown, 0},
        {"0x77 at 471", with(600, 0, "", 0x77), ModuleKind::unknown, 0},
        {"0xF8 at 471", with(600, 0, "", 0xF8), ModuleKind::unknown, 0},
        {"0x7C at 471", with(600, 0, "", 0x7C), ModuleKind::unknown, 0},
        {"0x70 at 471", with(1084, 1080, "00CH", 0x70), ModuleKind::unknown, 0},
        {"0x38 at 471", with(1083, 0, "", 0x38), ModuleKind::unknown, 0},
        {"empty", {}, ModuleKind::unknown, 0},
    };
    for (const auto& c : cases) {
        const auto d = vl::song_import::detect(c.bytes);
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_EQ(d.channels, c.channels) << c.what;
    }
}

// Separates two kinds of failure: a file that no signature matches is "unsupported", while one
// that is recognised but too short is "truncated". A single 'i' falls in the first group, "if"
// with nothing behind it in the second.
TEST(ImportDetect, LoadSongMessages) {
    const std::string unsupported = "Unsupported song format (VL, S3M, MOD, XM, MTM, 669 supported)";
    EXPECT_EQ(load_error({}), unsupported);
    EXPECT_EQ(load_error({'i'}), unsupported);
    EXPECT_EQ(load_error({'M', 'T'}), unsupported);
    EXPECT_EQ(load_error({'M', 'T', 'X'}), unsupported);
    EXPECT_EQ(load_error({'M', 'T', 'M'}), "Truncated module");
    EXPECT_EQ(load_error({'i', 'f'}), "Truncated module");
    EXPECT_EQ(load_error(with(496, 0, "JN")), "Truncated module");
    EXPECT_EQ(load_error(with(599, 0, "", 0x78)), unsupported);
    // With 100 bytes the S3M header can be read, and its zero order count is refused; with 60
    // bytes the file ends inside the header first.
    EXPECT_EQ(load_error(with(100, 44, "SCRM")), "S3M counts exceed original VL limits");
    EXPECT_EQ(load_error(with(60, 44, "SCRM")), "Truncated module");

    // The size limit comes before the native reader.
    auto big = with(0x4000001, 0, "VORM");
    // 0x4000001 is 64 * 1024 * 1024 + 1, one byte above the limit. Everything behind the signature
    // is zero, so a native reader that ran first would have found something else to complain
    // about.
    EXPECT_EQ(load_error(big), "Module exceeds 64 MB limit");
    big.resize(0x4000001);
    std::memcpy(big.data() + 44, "SCRM", 4);
    EXPECT_EQ(load_error(big), "Module exceeds 64 MB limit");
}

// Gets its native file by importing a small S3M and saving it, then patches bytes of the saved
// file to reach the callback. load_song has to agree with load_vl on such a file.
TEST(ImportDetect, NativeFilesGoStraightToTheNativeReader) {
    S3m s;
    s.instruments.push_back({.name = "beep", .data = std::vector<uint8_t>(100, 0x90)});
    const auto song = vl::load_song(s.build());
    const auto native = vl::save_vl(*song);
    EXPECT_TRUE(*vl::load_song(native) == *vl::load_vl(native));
    // An imported song carries no MIDI macros, a native file without them gets the defaults.
    for (uint8_t b : song->midi) ASSERT_EQ(b, 0);

    // Make the sample two-channel: the caller's callback chooses the channel,
    // and what it throws passes through load_song unchanged.
    auto stereo = native;
    std::size_t header = 0;
    // Looks for the signature of the sample header. There is no break, so the last match wins, and
    // as the scan starts at 192, a result of 0 can mean nothing but "not found".
    for (std::size_t i = 192; i + 4 <= stereo.size(); ++i)
        if (std::memcmp(stereo.data() + i, "VORS", 4) == 0) header = i;
    ASSERT_NE(header, 0u);
    stereo[header + 46] = 0x21;
    // The length drops from 100 to 50, because each frame now takes a value for both channels and
    // the stored data stays the same size.
    stereo[header + 48] = 50;
    unsigned asked = 0;
    const auto right = vl::load_song(stereo, [&](unsigned index, const std::array<uint8_t, 80>&) {
        ++asked;
        EXPECT_EQ(index, 0u);
        return vl::VlStereoChannel::right;
    });
    // One two-channel sample leads to exactly one question, and the index passed with it counts
    // from 0.
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(right->samples[0].pcm.size(), 50u);
    // A local type derived from nothing: a handler for std::exception would not catch it, so it
    // arrives here only if load_song lets foreign exceptions through.
    struct Cancelled {};
    EXPECT_THROW(vl::load_song(stereo, [](unsigned, const std::array<uint8_t, 80>&) -> vl::VlStereoChannel {
                     throw Cancelled{};
                 }),
                 Cancelled);
}

// ---------------------------------------------------------------------------
TEST(ImportS3m, Settings) {
    // The four channel settings cover the cases of the pan rule: 0 gives pan 0, 8 gives 64, 16
    // gives 32, and 0x80 gives 160, which is 32 with bit 7 set for a muted channel.
    S3m s;
    s.flags = 8;
    s.channels[0] = 0;
    s.channels[1] = 8;
    s.channels[2] = 16;
    s.channels[3] = 0x80;
    const auto song = vl::load_song(s.build());
    EXPECT_EQ(song->title, "S3M song");
    EXPECT_EQ(song->header[44] & 0x7F, 0x13);
    EXPECT_EQ(song->header[48], 128);
    EXPECT_EQ(song->header[49], 0x30);
    EXPECT_EQ(song->header[50], 6);
    EXPECT_EQ(song->header[51], 125);
    EXPECT_EQ(song->header[52], 128);
    EXPECT_EQ((std::vector<int>{song->header[64], song->header[65], song->header[66], song->header[67]}),
              (std::vector<int>{0, 64, 32, 160}));
    // S3M describes 32 channels, so the upper half of the 64 has no setting and must come out
    // muted.
    for (int c = 32; c < 64; ++c) EXPECT_EQ(song->header[64 + c], 160);
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{0, 255}));
    EXPECT_TRUE(song->instruments.empty());

    // Clears bit 7 of the master volume, the stereo bit of S3M, along with the song flag set
    // above. Both show in the flags byte, which goes from 0x13 to 0x10.
    s.master = 0x30;
    s.flags = 0;
    EXPECT_EQ(vl::load_song(s.build())->header[44] & 0x7F, 0x10) << "mono song";

    // The value 252 says that a pan table is present. An entry counts when its bit 5 is set, and
    // its low four bits give the pan: 0x2F yields 15 * 4 + 2 = 62, and 0x23 yields 3 * 4 + 2 = 14.
    s.pan_marker = 252;
    s.pan_table[0] = 0x2F;
    s.pan_table[1] = 0x0F;
    s.pan_table[3] = 0x23;
    const auto panned = vl::load_song(s.build());
    EXPECT_EQ(panned->header[64], 62);
    EXPECT_EQ(panned->header[65], 64) << "no bit 5: the channel setting's pan stays";
    EXPECT_EQ(panned->header[67], 0x80 | 14) << "a muted channel stays muted";
}

// Doubling makes 64 the last accepted value, as 64 * 2 = 128 and 65 * 2 = 130 is already too much.
// The inputs from 128 up matter most: in 8 bits 128 would wrap to 0 and 130 to 4, both within the
// range, so the check has to see the result before it is narrowed.
TEST(ImportS3m, GlobalVolumeIsDoubledWithoutWrapping) {
    struct Case {
        uint8_t volume;
        int want;  // -1: refused
    };
    for (const Case c : {Case{0, 0}, Case{64, 128}, Case{65, -1}, Case{100, -1}, Case{127, -1}, Case{128, -1},
                         Case{130, -1}, Case{255, -1}}) {
        S3m s;
        s.global_volume = c.volume;
        if (c.want < 0) {
            // 130 would wrap to 4 in 8 bits: an almost silent song instead of a refusal.
            EXPECT_EQ(load_error(s.build()), "Invalid VL playback settings") << int(c.volume);
        } else {
            EXPECT_EQ(vl::load_song(s.build())->header[48], c.want) << int(c.volume);
        }
    }
}

// Each case changes one thing in a file that otherwise loads, so the message can be traced to that
// change. The end of the test loads a file with the largest accepted counts.
TEST(ImportS3m, Refusals) {
    struct Case {
        const char* what;
        S3m file;
        std::string message;
    };
    std::vector<Case> cases;
    // Takes the change as a lambda, applies it to a fresh S3m and stores a copy; the bytes are
    // built later, in the loop over the cases.
    auto add = [&](const char* what, auto change, const std::string& message) {
        S3m s;
        change(s);
        cases.push_back({what, s, message});
    };
    add("AdLib instrument, unused", [](S3m& s) { s.instruments.push_back({.type = 2}); },
        "S3M AdLib instruments cannot be played by the PCM mixer");
    add("stereo sample", [](S3m& s) { s.instruments.push_back({.flags = 2, .data = std::vector<uint8_t>(8, 0)}); },
        "Packed/stereo S3M samples are not supported by the original song loader");
    add("packed sample", [](S3m& s) { s.instruments.push_back({.packing = 1, .data = std::vector<uint8_t>(8, 0)}); },
        "Packed/stereo S3M samples are not supported by the original song loader");
    add("no orders", [](S3m& s) { s.order_count = 0; }, "S3M counts exceed original VL limits");
    add("257 orders", [](S3m& s) { s.order_count = 257; }, "S3M counts exceed original VL limits");
    add("100 instruments", [](S3m& s) { s.instrument_count = 100; }, "S3M counts exceed original VL limits");
    add("102 patterns", [](S3m& s) { s.pattern_count = 102; }, "S3M counts exceed original VL limits");
    add("pattern length 0", [](S3m& s) { s.pattern_length = 0; }, "Invalid S3M pattern length");
    // A zero byte ends a row, so 63 of them leave the last of the 64 rows without data.
    add("63 rows", [](S3m& s) { s.patterns[0] = std::vector<uint8_t>(63, 0); }, "Truncated S3M pattern row");
    // Bit 7 of the event byte announces two more bytes, a command and its value, and just one
    // follows.
    add("cut event", [](S3m& s) { s.patterns[0] = std::vector<uint8_t>{0x80, 1}; }, "Truncated S3M event");
    add("length word too small, file cut inside the rows",
        [](S3m& s) {
            // 62 finished rows, then an event that the end of the file cuts. A length word of 4
            // would end the pattern long before that, yet the refusal still comes: the word does
            // not excuse rows that run out of file.
            s.patterns[0] = std::vector<uint8_t>(62, 0);
            s.patterns[0]->insert(s.patterns[0]->end(), {0x80, 1});
            s.pattern_length = 4;
        },
        "Truncated S3M event");
    add("order beyond the patterns", [](S3m& s) { s.orders = {0, 1}; }, "Order references missing pattern");
    add("loop beyond the sample",
        [](S3m& s) {
            // The loop end of 20 lies beyond the 8 frames of data.
            s.instruments.push_back({.flags = 1, .loop_begin = 2, .loop_end = 20, .data = std::vector<uint8_t>(8, 0)});
        },
        "Invalid sample loop bounds");
    add("sample data past the end",
        [](S3m& s) { s.instruments.push_back({.data = std::vector<uint8_t>(8, 0), .length = 100000}); },
        "Truncated sample data");
    for (const auto& c : cases) EXPECT_EQ(load_error(c.file.build()), c.message) << c.what;

    // The largest accepted counts, one below the refused 102, 100 and 257. Order 100 names the
    // last of 101 patterns, since they count from 0, and 255 fills the other entries as the end
    // mark.
    S3m limits;
    limits.pattern_count = 101;
    limits.instrument_count = 99;
    limits.order_count = 256;
    limits.orders.assign(256, 255);
    limits.orders[0] = 100;
    const auto song = vl::load_song(limits.build());
    EXPECT_EQ(song->patterns.size(), 101u);
    EXPECT_EQ(song->samples.size(), 99u);
}

// Four instruments and two patterns in one file cover absent, name-only, 16-bit and 8-bit samples,
// and a missing pattern next to a packed one. Two smaller files then try length words that are too
// short and a song without patterns.
TEST(ImportS3m, SamplesAndPatterns) {
    S3m s;
    // An instrument without a record still takes its place, so later sample numbers do not shift.
    // It comes out empty, with volume 64 and rate 8363.
    s.instruments.push_back({.null_pointer = true});
    s.instruments.push_back({.type = 0, .name = "only a name", .volume = 33});
    // 16-bit unsigned data: 0x8000 is silence.
    s.instruments.push_back({.name = "sixteen", .flags = 4 | 1, .loop_begin = 1, .loop_end = 3,
                             .data = {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x34, 0x92}});
    s.instruments.push_back({.name = "eight", .volume = 40, .c2 = 22050, .data = {0x80, 0x00, 0xFF}});
    // The first pattern has no data and must come out blank. In the second, 0x21 means channel 1
    // with note and instrument; note byte 0x30 is octave 3, note 0, so 3 * 12 + 0 + 12 = 48. The
    // closing 0 ends the row, and the 63 zeros added next are the remaining rows.
    s.patterns = {std::nullopt, std::vector<uint8_t>{0x21, 0x30, 3, 0}};
    s.patterns[1]->insert(s.patterns[1]->end(), 63, 0);
    s.pattern_length = 0xFFF0;  // larger than the file: read to the end
    s.orders = {0, 1, 255};
    const auto song = vl::load_song(s.build());

    ASSERT_EQ(song->samples.size(), 4u);
    const auto& empty = song->samples[0];
    EXPECT_TRUE(empty.pcm.empty());
    EXPECT_EQ(empty.header[19], 64);
    EXPECT_EQ(u32(empty.header, 60), 8363u);
    const auto& named = song->samples[1];
    EXPECT_TRUE(named.pcm.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.header.data() + 20)), "only a name");
    EXPECT_EQ(named.header[19], 33);
    const auto& sixteen = song->samples[2];
    EXPECT_TRUE(sixteen.sixteen_bit);
    // Each little-endian word minus 0x8000: 0xFFFF becomes 0x7FFF, 0 becomes -0x8000 and 0x9234
    // becomes 0x1234.
    EXPECT_EQ(sixteen.pcm, (std::vector<int16_t>{0, 0x7FFF, -0x8000, 0x1234}));
    EXPECT_EQ(sixteen.header[18] & 0x10, 0x10);
    EXPECT_EQ(u32(sixteen.header, 52), 1u);
    EXPECT_EQ(u32(sixteen.header, 56), 3u);
    const auto& eight = song->samples[3];
    EXPECT_FALSE(eight.sixteen_bit);
    // 8-bit data is shifted to signed by subtracting 0x80 but not scaled up to 16 bits, so 0xFF
    // gives 127.
    EXPECT_EQ(eight.pcm, (std::vector<int16_t>{0, -128, 127}));
    EXPECT_EQ(u32(eight.header, 60), 22050u);
    EXPECT_EQ(eight.header[19], 40);

    ASSERT_EQ(song->patterns.size(), 2u);
    EXPECT_EQ(song->patterns[0], vl::blank_pattern(64));
    EXPECT_EQ(song->patterns[1].cells[1], (vl::PatternCell{48, 3, 255, 0, 0}));

    // A length word smaller than the rows, whose rows end inside the file:
    // the rows the length holds are kept; an event it cuts, and every row
    // after it, stay empty. The word counts its own two bytes.
    const vl::PatternCell c4{48, 3, 255, 0, 0}, c5{60, 2, 255, 0, 0};
    // The second event of the pattern below takes bytes 5 to 7 of the packed data. Six bytes lose
    // its instrument, so the event is dropped whole; seven keep it, although the zero that ends
    // its row is already outside.
    const struct {
        const char* what;
        uint16_t length;
        bool second_kept;
    } short_words[] = {
        {"the word cuts the second event", 2 + 6, false},
        {"the second event ends exactly at the word", 2 + 7, true},
    };
    for (const auto& w : short_words) {
        SCOPED_TRACE(w.what);
        S3m short_word;
        short_word.patterns = {std::vector<uint8_t>{0x21, 0x30, 3, 0, 0x22, 0x40, 2, 0}};
        short_word.patterns[0]->insert(short_word.patterns[0]->end(), 62, 0);
        short_word.pattern_length = w.length;
        const auto kept = vl::load_song(short_word.build());
        auto expected = vl::blank_pattern(64).cells;
        expected[1] = c4;  // row 0, channel 1
        if (w.second_kept) expected[vl::pattern_channels + 2] = c5;  // row 1, channel 2
        ASSERT_EQ(kept->patterns.size(), 1u);
        EXPECT_EQ(kept->patterns[0].cells, expected);
    }

    // A song must not end up without patterns: with none in the file, a single blank one of 64
    // rows is supplied.
    S3m none;
    none.patterns.clear();
    none.orders = {255};
    const auto blank = vl::load_song(none.build());
    ASSERT_EQ(blank->patterns.size(), 1u);
    EXPECT_EQ(blank->patterns[0], vl::blank_pattern(64));
}

// ---------------------------------------------------------------------------
XmPattern xm_rows(uint16_t rows, unsigned channels, bool data = true) {
    // With data = false the pattern states its row count but has no packed bytes, which the
    // importer treats differently from rows packed as empty cells.
    return XmPattern{rows, data ? xm_empty_rows(rows, channels) : std::vector<uint8_t>{}};
}

// A pattern too long for the target is cut at half its rows, rounded down: 201 rows become 100 and
// 101. The second half goes behind the file's own patterns, so their numbers stay valid, and each
// order naming the first half is followed by the number of the second.
TEST(ImportXm, LongPatternsAreSplit) {
    Xm x;
    x.channels = 1;
    x.orders = {0, 1, 0};
    auto first = xm_rows(201, 1);
    first.data[100] = 0x81;  // row 100 plays note 1 in the second half
    // An empty row of a single channel is one packed byte, so index 100 is row 100. 0x81 says that
    // only a note follows, and that note has to be inserted to keep the rows behind it intact.
    first.data.insert(first.data.begin() + 101, 1);
    x.patterns = {first, xm_rows(64, 1)};
    const auto song = vl::load_song(x.build());
    ASSERT_EQ(song->patterns.size(), 3u);
    EXPECT_EQ(song->patterns[0].rows, 100u);
    EXPECT_EQ(song->patterns[1].rows, 64u);
    EXPECT_EQ(song->patterns[2].rows, 101u);
    EXPECT_EQ(song->patterns[2].cells[0][0], 12) << "the second half starts at row 100";
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{0, 2, 1, 0, 2, 255}));

    // Two long patterns show how the halves are numbered. They are appended in pattern order, not
    // in order of play: pattern 0 gets 4 and pattern 1 gets 5, so orders 3, 2, 1, 0 become 3, 2,
    // 1, 5, 0, 4.
    x.patterns = {xm_rows(400, 1), xm_rows(300, 1, false), xm_rows(16, 1, false), xm_rows(16, 1)};
    x.orders = {3, 2, 1, 0};
    const auto more = vl::load_song(x.build());
    ASSERT_EQ(more->patterns.size(), 6u);
    EXPECT_EQ(more->patterns[0].rows, 200u);
    EXPECT_EQ(more->patterns[1].rows, 150u);
    EXPECT_EQ(more->patterns[2].rows, 16u) << "an empty short pattern keeps its rows";
    EXPECT_EQ(more->patterns[3].rows, 32u) << "a short pattern with data gets 32";
    EXPECT_EQ(more->patterns[4].rows, 200u);
    EXPECT_EQ(more->patterns[5].rows, 150u);
    EXPECT_EQ(more->patterns[5], vl::blank_pattern(150));
    EXPECT_EQ(more->orders, (std::vector<uint8_t>{3, 2, 1, 5, 0, 4, 255}));
}

// Splitting adds both patterns and orders, so each list can outgrow its limit although the file
// itself is within it. Here 200 patterns leave no room for one more half.
TEST(ImportXm, SplitLimits) {
    Xm x;
    x.channels = 1;
    x.patterns.assign(200, xm_rows(1, 1));
    x.patterns[7] = xm_rows(201, 1);
    EXPECT_EQ(load_error(x.build()), "XM pattern split exceeds VL limit");

    Xm full;
    full.channels = 1;
    full.orders.assign(256, 0);
    full.patterns = {xm_rows(300, 1)};
    EXPECT_EQ(load_error(full.build()), "XM pattern split exceeds order limit");
    // 128 orders double to exactly 256, which fills the list, so no closing 255 is added.
    full.orders.assign(128, 0);
    const auto song = vl::load_song(full.build());
    EXPECT_EQ(song->orders.size(), 256u) << "128 entries, each followed by the second half";
}

TEST(ImportXm, OversizedPackedPatternIsRefusedByTheWriter) {
    // 64 channels x 150 rows of full cells pack to more than 64 KB.
    Xm x;
    x.channels = 64;
    XmPattern full{150, {}};
    // 9600 cells of 6 bytes make 57600 bytes, which still fits the 16-bit size field of the XM
    // pattern. The input is therefore readable, and the refusal comes from packing the result
    // again.
    for (int i = 0; i < 64 * 150; ++i) {
        const std::vector<uint8_t> cell{0x9F, 49, 1, 0x30, 0x0F, 0x06};
        full.data.insert(full.data.end(), cell.begin(), cell.end());
    }
    x.patterns = {full};
    EXPECT_EQ(load_error(x.build()), "Invalid packed pattern size");
}

// An order of 200 or more cannot name a pattern and becomes 255. Order 50 is kept although the
// file has ten patterns, so the list is filled up with blank ones to index 50, which makes 51.
TEST(ImportXm, OrdersAndSettings) {
    Xm x;
    x.orders = {0, 200, 254, 255, 50};
    x.patterns.assign(10, xm_rows(64, 2));
    // In XM this field is the number of ticks per row. Zero is replaced by 6, checked below in the
    // speed byte.
    x.tempo = 0;
    x.flags = 0;
    const auto song = vl::load_song(x.build());
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{0, 255, 255, 255, 50, 255}));
    ASSERT_EQ(song->patterns.size(), 51u);
    EXPECT_EQ(song->patterns[50], vl::blank_pattern(64));
    EXPECT_EQ(song->header[50], 6);
    EXPECT_EQ(song->header[51], 125);
    EXPECT_EQ(song->header[44] & 0x7F, 0x35);
    EXPECT_EQ(song->header[52], 128);
    EXPECT_EQ(song->header[64], 32);
    EXPECT_EQ(song->header[65], 32);
    // The file has two channels, so the third is the first unused one: pan 32 with the mute bit,
    // 160.
    EXPECT_EQ(song->header[66], 160);
    // Bit 0 of the XM flags selects the linear frequency table and adds 8 to the flags byte: 0x35
    // becomes 0x3D.
    x.flags = 1;
    EXPECT_EQ(vl::load_song(x.build())->header[44] & 0x7F, 0x3D);
}

// XM stores each sample value as the difference from the one before, so 1, 2, 3 decode to 1, 3, 6,
// and 4 followed by 0xFF, which is -1, to 4, 3. The samples of the instruments are joined into one
// list for the song.
TEST(ImportXm, InstrumentsAndSampleNumbers) {
    Xm x;
    x.patterns = {xm_rows(64, 2)};
    x.instruments = {{.name = "two", .samples = {{1, 2, 3}, {4, 0xFF}}},
                     {.name = "just a name"},
                     {.name = "one", .samples = {{9, 9}}}};
    const auto song = vl::load_song(x.build());
    ASSERT_EQ(song->instruments.size(), 3u);
    ASSERT_EQ(song->samples.size(), 3u);
    EXPECT_EQ(song->samples[0].pcm, (std::vector<int16_t>{1, 3, 6}));
    EXPECT_EQ(song->samples[1].pcm, (std::vector<int16_t>{4, 3}));
    EXPECT_EQ(song->samples[2].pcm, (std::vector<int16_t>{9, 18}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(song->instruments[1].data() + 32)), "just a name");
    // An instrument without samples keeps its slot, and apart from the name its record must equal
    // the default byte for byte.
    auto blank = vl::default_instrument_record();
    std::memcpy(blank.data() + 32, "just a name", 11);
    EXPECT_EQ(song->instruments[1], blank);
    // Note maps continue the song's sample numbering.
    EXPECT_EQ(song->instruments[0][65 + 2 * 60], 1);
    // The first instrument took samples 1 and 2 and the second none, so the third starts at 3. The
    // map holds two bytes per note with the sample number in the second, hence 65 + 2 * 60 for
    // note 60.
    EXPECT_EQ(song->instruments[2][65 + 2 * 60], 3);
}

// A pattern is stored once however often it is played, so one cell has to suit every visit. A
// visit at which nothing sounds does not count against the cut, whereas a key-off reached by no
// note at all stays a key-off.
TEST(ImportXm, KeyOffsSilencingEveryNoteSoundingThereBecomeCuts) {
    // One channel. Pattern 0 holds a key-off on its first row; pattern 1
    // plays instrument 1. The first visit of pattern 0 comes before any note,
    // so nothing sounds there then.
    const std::vector<uint8_t> key_off = {0x81, 97, 0x80};
    // 0x83 announces a note and an instrument, and XM note 49 becomes 60 in the song. 97 in the
    // other pattern is XM's key-off, and the 0x80 closing both is an empty second row.
    const std::vector<uint8_t> note = {0x83, 49, 1, 0x80};
    // expected is the note byte of the key-off's cell after the import: 254 for a note cut, 255
    // for a key-off left as it was.
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        bool volume_envelope;
        uint8_t expected;
    };
    const std::vector<Case> cases = {
        {"silent at the first visit, no envelope", {0, 1, 0}, false, 254},
        {"no envelope after the note only", {1, 0}, false, 254},
        {"with a volume envelope the key-off fades", {0, 1, 0}, true, 255},
        {"no note ever before it", {0, 1}, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xm x;
        x.channels = 1;
        x.orders = c.orders;
        x.patterns = {{.rows = 2, .data = key_off}, {.rows = 2, .data = note}};
        // The envelope switch is what the cases vary; the song shows it as bit 0 of byte 304 in
        // the instrument record.
        x.instruments = {{.name = "plain", .samples = {{0, 40, 0, 0xD8}}, .volume_envelope = c.volume_envelope}};
        const auto song = vl::load_song(x.build());
        ASSERT_EQ(song->instruments.size(), 1u);
        EXPECT_EQ(song->instruments[0][304] & 1, c.volume_envelope ? 1 : 0);
        EXPECT_EQ(song->patterns[1].cells[0][0], 60) << "the note plays";
        EXPECT_EQ(song->patterns[0].cells[0][0], c.expected);
    }
}

// Goes through three outcomes for files with more than 99 instruments: the surplus is dropped when
// it is empty and unused, moved into a free slot when a cell plays it, and refused when no slot is
// free.
TEST(ImportXm, InstrumentsAboveNinetyNine) {
    // 128 instruments, 100..128 unnamed, empty and unused: 99 stay, no cell changes.
    Xm x;
    x.channels = 1;
    x.patterns = {XmPattern{64, {0x83, 49, 5}}};
    x.patterns[0].data.insert(x.patterns[0].data.end(), 63, 0x80);
    x.instruments.resize(128);
    for (int i = 0; i < 99; ++i) x.instruments[i].name = "instrument " + std::to_string(i + 1);
    const auto kept = vl::load_song(x.build());
    EXPECT_EQ(kept->instruments.size(), 99u);
    EXPECT_EQ(kept->patterns[0].cells[0], (vl::PatternCell{60, 5, 255, 0, 0}));

    // Instrument 120 has samples and is used: it moves to the lowest free slot.
    x.instruments[40].name.clear();
    // Slots count from 1, so indexes 40 and 60 are instruments 41 and 61. Both are now unnamed and
    // without samples, but a slot also has to be unplayed to be free.
    x.instruments[60].name.clear();
    x.instruments[119] = {.name = "mover", .samples = {{10, 10}}};
    // Row 0 plays instrument 120 and row 1 plays instrument 41, which keeps the lower empty slot
    // occupied.
    x.patterns[0].data = {0x83, 49, 120, 0x83, 50, 41};
    x.patterns[0].data.insert(x.patterns[0].data.end(), 62, 0x80);
    const auto moved = vl::load_song(x.build());
    ASSERT_EQ(moved->instruments.size(), 99u);
    EXPECT_EQ(moved->patterns[0].cells[0], (vl::PatternCell{253, 61, 255, 0, 0}))
        << "slot 41 is used by a cell, slot 61 is the first free one";
    EXPECT_EQ(moved->patterns[0].cells[64], (vl::PatternCell{61, 41, 255, 0, 0}));
    // The record moves along with the number, so the name is found at index 60, slot 61.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved->instruments[60].data() + 32)), "mover");

    // No free slot: every slot below 100 holds something.
    for (auto& ins : x.instruments) ins.name = "busy";
    EXPECT_EQ(load_error(x.build()), "XM uses more than 99 instruments; cannot fit original VL engine");
}

// Each change is applied to a valid file with one pattern of 64 rows and 2 channels, which keeps
// the cause of a refusal to that one change.
TEST(ImportXm, Refusals) {
    struct Case {
        const char* what;
        std::function<void(Xm&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"header size 19", [](Xm& x) { x.header_size = 19; }, "XM counts exceed original VL limits"},
        {"no channels", [](Xm& x) { x.channels = 0; }, "XM counts exceed original VL limits"},
        {"65 channels", [](Xm& x) { x.channels = 65; }, "XM counts exceed original VL limits"},
        {"201 patterns", [](Xm& x) { x.pattern_count = 201; }, "XM counts exceed original VL limits"},
        {"129 instruments", [](Xm& x) { x.instrument_count = 129; }, "XM counts exceed original VL limits"},
        {"song length 0", [](Xm& x) { x.song_length = 0; }, "XM counts exceed original VL limits"},
        {"song length 257", [](Xm& x) { x.song_length = 257; }, "XM counts exceed original VL limits"},
        {"rows 0", [](Xm& x) { x.patterns[0].rows = 0; }, "Invalid XM pattern extent"},
        {"rows 401", [](Xm& x) { x.patterns[0].rows = 401; }, "Invalid XM pattern extent"},
        {"short data", [](Xm& x) { x.patterns[0].data.pop_back(); }, "Truncated XM event"},
        {"cut event", [](Xm& x) { x.patterns[0].data.back() = 0x9F; }, "Truncated XM event"},
        {"long data", [](Xm& x) { x.patterns[0].data.push_back(0x80); },
         "XM pattern data length differs from row count"},
        {"instrument header 28",
         [](Xm& x) {
             // The two-byte sample count starts at offset 27, so a header of 28 bytes cuts it in
             // half. The second instrument makes the file go on behind the short header.
             x.instruments.push_back({.name = "x", .header_size = 28});
             x.instruments.push_back({.name = "y"});
         },
         "Invalid XM instrument header"},
        {"short instrument with samples",
         [](Xm& x) { x.instruments.push_back({.name = "x", .samples = {{1}}, .header_size = 242}); },
         "Invalid XM instrument"},
        {"missing instrument", [](Xm& x) { x.instrument_count = 1; }, "Truncated module"},
    };
    for (const auto& c : cases) {
        Xm x;
        x.patterns = {xm_rows(64, 2)};
        c.change(x);
        EXPECT_EQ(load_error(x.build()), c.message) << c.what;
    }
    // Pattern header length below 9.
    Xm x;
    x.patterns = {xm_rows(64, 2)};
    auto bytes = x.build();
    // The header size field stands at byte 60 and covers 276 bytes from there, so index 336 is the
    // low byte of the first pattern's header length.
    bytes[60 + 276] = 8;
    EXPECT_EQ(load_error(bytes), "Invalid XM pattern header");
    // 100 samples in one instrument.
    Xm many;
    many.instruments = {{.name = "many"}};
    auto b = many.build();
    // An instrument without samples is written as 29 bytes at the end of the file, and its sample
    // count is at offset 27. The patch depends on that size and on the instrument being last.
    b[b.size() - 29 + 27] = 100;
    EXPECT_EQ(load_error(b), "XM samples exceed VL limit");
    // The importer itself checks the signature.
    std::vector<uint8_t> wrong(100, 0);
    // Calls the importer directly, because load_song would turn these bytes away as unsupported
    // before reaching it.
    EXPECT_EQ(core_error_of([&] { vl::song_import::xm(vl::song_import::Reader(wrong)); }), "Expected XM song");
}

// ---------------------------------------------------------------------------
TEST(ImportMod, OrdersPatternsAndPans) {
    // Order 100 lies behind the part of the table that is played, yet it decides how many patterns
    // the file holds: the highest entry of the table plus one, here 5 + 1 = 6. Leaving it out
    // would misplace the sample data, which follows the patterns.
    Mod m;
    m.orders[0] = 0;
    m.orders[100] = 5;
    const auto song = vl::load_song(m.build());
    EXPECT_EQ(song->patterns.size(), 6u);
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(song->header[44] & 0x7F, 0x31);
    EXPECT_EQ((std::vector<int>{song->header[64], song->header[65], song->header[66], song->header[67],
                                song->header[68]}),
              (std::vector<int>{0, 64, 64, 0, 160}));

    // 199 is the highest number that fits, as it means 200 patterns; 200 would need one more.
    m.orders[100] = 199;
    EXPECT_EQ(vl::load_song(m.build())->patterns.size(), 200u);
    m.orders[100] = 200;
    EXPECT_EQ(load_error(m.build()), "MOD pattern count exceeds VL limit");
    m.orders[100] = 0;
    // The table has 128 entries, so a count of 0 and one of 129 are the nearest values outside the
    // range.
    m.order_count = 0;
    EXPECT_EQ(load_error(m.build()), "Invalid MOD order count");
    m.order_count = 129;
    EXPECT_EQ(load_error(m.build()), "Invalid MOD order count");

    Mod eight;
    eight.tag = "8CHN";
    eight.channels = 8;
    const auto e = vl::load_song(eight.build());
    // The left, right, right, left pattern of four channels repeats for the second four. With ten
    // channels, below, each one is centred at 32 instead.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(e->header[64 + j], (j % 4 == 1 || j % 4 == 2) ? 64 : 0);
    Mod ten;
    ten.tag = "10CH";
    ten.channels = 10;
    const auto t = vl::load_song(ten.build());
    for (int j = 0; j < 10; ++j) EXPECT_EQ(t->header[64 + j], 32);
    EXPECT_EQ(t->header[74], 160);

    auto cut = Mod().build();
    // A pattern of 4 channels takes 64 * 4 * 4 = 1024 bytes, so the file ends one byte short of
    // its only pattern.
    cut.resize(1084 + 1023);
    EXPECT_EQ(load_error(cut), "Truncated module");
}

// MOD gives lengths and loops in words, so they double on import: a loop from word 100 over 10
// words runs from 200 to 220. The records cover the edges of the loop and fine-tune rules.
TEST(ImportMod, Samples) {
    Mod m;
    m.samples = {
        {.name = "fine 0", .length_words = 500, .loop_start = 100, .loop_length = 1},
        {.name = "fine 8", .length_words = 500, .fine_tune = 8, .loop_start = 100, .loop_length = 10},
        {.name = "fine F", .length_words = 20, .fine_tune = 0x1F, .loop_start = 30, .loop_length = 4},
        {.name = "cut loop", .length_words = 20, .loop_start = 10, .loop_length = 40},
        {.name = "two bytes", .length_words = 1, .volume = 12},
        {.name = "after", .length_words = 2},
        {.name = "loop at the end", .length_words = 20, .loop_start = 20, .loop_length = 1},
    };
    const auto song = vl::load_song(m.build());
    ASSERT_EQ(song->samples.size(), 31u);
    const auto& s = song->samples;
    EXPECT_EQ(u32(s[0].header, 60), 8363u);
    EXPECT_EQ(s[0].header[18] & 0x10, 0) << "loop length word 1 is no loop";
    EXPECT_EQ(u32(s[1].header, 60), 7895u);
    EXPECT_EQ(s[1].header[18] & 0x10, 0x10);
    EXPECT_EQ(u32(s[1].header, 52), 200u);
    EXPECT_EQ(u32(s[1].header, 56), 220u);
    // Just the low four bits of the fine tune count: 0x1F acts as 0xF, one step below normal, and
    // gives 8280 instead of 8363.
    EXPECT_EQ(u32(s[2].header, 60), 8280u);
    EXPECT_EQ(u32(s[2].header, 52), 0u) << "a loop start beyond the length starts at 0";
    // Word 30 is byte 60, beyond the 40 bytes of the sample. With the start set to 0, the length
    // of 4 words ends the loop at 8.
    EXPECT_EQ(u32(s[2].header, 56), 8u);
    EXPECT_EQ(u32(s[3].header, 52), 20u);
    // 20 + 80 would end at 100, but the sample has 40 bytes.
    EXPECT_EQ(u32(s[3].header, 56), 40u) << "cut at the length";
    // A sample of one word counts as empty, while its name and volume are still taken over.
    EXPECT_TRUE(s[4].pcm.empty());
    EXPECT_EQ(s[4].header[19], 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s[4].header.data() + 20)), "two bytes");
    // Sample data follows in record order; the 2-byte sample still takes its place.
    const int16_t first_of_after = static_cast<int8_t>(static_cast<uint8_t>(1000 + 1000 + 40 + 40 + 2));
    ASSERT_EQ(s[5].pcm.size(), 4u);
    // The built files hold counting bytes as sample data, so a value tells its position. The
    // samples before this one take 2082 bytes, and 2082 modulo 256 is 34; a skipped two-byte
    // sample would show as 32.
    EXPECT_EQ(s[5].pcm[0], first_of_after);
    EXPECT_EQ(s[0].pcm[1], 1);
    // Byte 200 reads as -56, since MOD data is signed 8-bit and keeps that scale.
    EXPECT_EQ(s[0].pcm[200], static_cast<int8_t>(200));
    // Start 40 equals the length and is not beyond it, so it is not reset to 0. The end is cut to
    // 40 as well, which leaves an empty loop.
    EXPECT_EQ(u32(s[6].header, 52), 40u) << "a loop start at the length is kept";
    EXPECT_EQ(u32(s[6].header, 56), 40u);
}

// Covers the older layout with 15 records and files whose sample data ends early.
TEST(ImportMod, FifteenSamplesAndShortFiles) {
    Mod m;
    m.fifteen = true;
    m.samples = {{.name = "bytes", .length_words = 200, .loop_start = 100, .loop_length = 50}};
    const auto song = vl::load_song(m.build());
    ASSERT_EQ(song->samples.size(), 15u);
    // Here the loop is expected in bytes, not words: 100 stays 100 and the end is 100 + 50 = 150,
    // where the 31-sample layout would double both.
    EXPECT_EQ(u32(song->samples[0].header, 52), 100u);
    EXPECT_EQ(u32(song->samples[0].header, 56), 150u);

    Mod shortfile;
    shortfile.samples = {{.length_words = 10}};  // data bytes 0, 1, .. 19
    // Up to four missing bytes are tolerated. With 3 cut, index 16 still holds 16 and index 17,
    // which would hold 17, reads 0; the length stays at 20.
    for (const int cut : {3, 4}) {
        shortfile.cut = cut;
        const auto padded = vl::load_song(shortfile.build());
        ASSERT_EQ(padded->samples[0].pcm.size(), 20u) << cut;
        EXPECT_EQ(padded->samples[0].pcm[19 - cut], 19 - cut) << cut;
        EXPECT_EQ(padded->samples[0].pcm[20 - cut], 0) << cut << ": missing bytes read as 0";
    }
    // One byte more than the tolerated four, and the file is refused.
    shortfile.cut = 5;
    EXPECT_EQ(load_error(shortfile.build()), "Truncated sample data");
}

}  // namespace
