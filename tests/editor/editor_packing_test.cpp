// The pattern buffer and the packed pattern stream: the editor's routines
// against an independent packer and unpacker (fixtures/packing_reference.py),
// the hand-known vectors, the length count, and the refusal of streams whose
// row count or length the buffer cannot hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;

struct Case {
    std::string name;
    uint32_t rows;
    std::vector<uint8_t> cells;   // rows x 64 x 5
    std::vector<uint8_t> packed;  // the reference stream
};

std::vector<Case> reference_cases() {
    const auto dir = vl::test::data_dir() / "editor" / "packing";
    std::ifstream listing(dir / "cases.txt");
    std::vector<Case> cases;
    std::string name;
    uint32_t rows = 0;
    while (listing >> name >> rows)
        cases.push_back({name, rows, vl::test::read_file(dir / (name + ".cells")), vl::test::read_file(dir / (name + ".packed"))});
    return cases;
}

void load_cells(PatternEditor& e, uint32_t rows, const std::vector<uint8_t>& cells) {
    for (uint32_t i = 0; i < cells.size(); ++i) e.core.write(8, 0x9000, i, cells[i]);
    e.set(272, rows - 1, 16);
}

std::vector<uint8_t> packed_buffer(PatternEditor& e, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(e.core.read(8, 0x8000, i));
    return out;
}

// getpatternlength then encodepattern, as the store does; the stream bytes.
std::vector<uint8_t> encode(PatternEditor& e) {
    e.core.ds = 0x2000;
    e.call("getpatternlength");
    const uint16_t length = e.core.dx;
    e.core.es = 0x8000;
    e.core.di = 0;
    e.core.dx = length;
    e.call("encodepattern");
    EXPECT_EQ(e.core.di, length + 8u);
    return packed_buffer(e, length + 8u);
}

void decode(PatternEditor& e, const std::vector<uint8_t>& stream) {
    for (uint32_t i = 0; i < stream.size(); ++i) e.core.write(8, 0x8000, i, stream[i]);
    e.call("ClearEncodingInfo");
    e.core.ds = 0x8000;
    e.core.si = 0;
    e.call("DecodePattern");
}

std::vector<uint8_t> buffer_cells(PatternEditor& e, uint32_t rows) {
    std::vector<uint8_t> out(rows * 320);
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(e.core.read(8, 0x9000, i));
    return out;
}

TEST(EditorPacking, MatchesTheReferencePackerAndUnpacker) {
    const auto cases = reference_cases();
    ASSERT_GE(cases.size(), 20u) << "fixture cases missing";
    PatternEditor e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_cells(e, c.rows, c.cells);
        e.core.ds = 0x2000;
        e.call("getpatternlength");
        EXPECT_EQ(e.core.dx, c.packed.size() - 8);
        EXPECT_EQ(encode(e), c.packed);
        // Decoding the reference stream gives the cells back, over a buffer
        // that held something else.
        load_cells(e, 200, std::vector<uint8_t>(200 * 320, 7));
        const uint32_t eax = e.core.eax, ecx = e.core.ecx, ds = e.core.ds;
        decode(e, c.packed);
        EXPECT_EQ(e.get(272, 16), c.rows - 1);
        EXPECT_EQ(e.get(2514, 16), c.packed.size() - 8);
        EXPECT_EQ(e.get(2516, 16), 8u);
        EXPECT_EQ(buffer_cells(e, c.rows), c.cells);
        EXPECT_EQ(e.core.eax, eax);
        EXPECT_EQ(e.core.ecx, ecx);
        EXPECT_EQ(e.core.ds, 0x8000u) << ds;
        // Rows past the pattern are cleared.
        if (c.rows < 200) {
            EXPECT_EQ(e.core.read(8, 0x9000, c.rows * 320), 253u);
        }
    }
}

TEST(EditorPacking, HandKnownVectors) {
    PatternEditor e;
    std::vector<uint8_t> cells(64 * 320);
    for (uint32_t i = 0; i < cells.size(); ++i) cells[i] = std::array<uint8_t, 5>{253, 0, 255, 0, 0}[i % 5];
    const auto put = [&](uint32_t r, uint32_t c, std::array<uint8_t, 5> v) {
        for (uint32_t i = 0; i < 5; ++i) cells[r * 320 + c * 5 + i] = v[i];
    };
    // 64 empty rows: one end mark per row.
    load_cells(e, 64, cells);
    const auto empty = encode(e);
    ASSERT_EQ(empty.size(), 72u);
    EXPECT_EQ(empty, vl::empty_packed_pattern());
    // The same note three times: mask and note, then repeat with a mask byte,
    // then the channel byte alone.
    for (uint32_t r = 0; r < 3; ++r) put(r, 0, {60, 0, 255, 0, 0});
    // Note 253 with an instrument: the instrument alone.
    put(5, 7, {253, 12, 255, 0, 0});
    // A parameter without a command is no empty cell.
    put(9, 63, {253, 0, 255, 0, 0x33});
    load_cells(e, 64, cells);
    const auto s = encode(e);
    const std::vector<uint8_t> rows0to2 = {0x81, 1, 60, 0, 0x81, 16, 0, 1, 0};
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 8, s.begin() + 17), rows0to2);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 17, s.begin() + 22), (std::vector<uint8_t>{0, 0, 0x88, 2, 12}));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 25, s.begin() + 30), (std::vector<uint8_t>{0, 0xC0, 8, 0, 0x33}));
    // The cursor cell of row 199, channel 63.
    e.set(270, 199, 16);
    e.set(276, 63, 16);
    e.call("GetPatternOffset");
    EXPECT_EQ(e.core.di, 63995);
    EXPECT_EQ(e.core.es, 0x9000);
    e.call("PE_GetCurrentPattern");
    EXPECT_EQ(e.core.ax, 0);
    EXPECT_EQ(e.core.bx, 64);
    EXPECT_EQ(e.core.ds, 0x9000);
}

// A repeat before any value takes the cleared packing memory: the empty note.
TEST(EditorPacking, RepeatBeforeAValueTakesTheClearedMemory) {
    PatternEditor e;
    // One row: channel 0 with a mask of note and volume repeats, then the row end.
    const std::vector<uint8_t> stream = {3, 0, 1, 0, 0, 0, 0, 0, 0x81, 0x50, 0};
    decode(e, stream);
    EXPECT_EQ(e.get(272, 16), 0u);
    EXPECT_EQ(e.cell(0, 0), (std::array<uint8_t, 5>{253, 0, 255, 0, 0}));
}

// Too long: every field of every cell changes, so the row data would pass 65,535 bytes.
std::vector<uint8_t> too_long_cells() {
    std::vector<uint8_t> cells(200 * 320);
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const uint8_t v[5] = {static_cast<uint8_t>((r + c) % 120), static_cast<uint8_t>(1 + r % 2),
                                  static_cast<uint8_t>(r % 2 ? 10 : 20), static_cast<uint8_t>(1 + r % 2),
                                  static_cast<uint8_t>(r)};
            for (uint32_t i = 0; i < 5; ++i) cells[r * 320 + c * 5 + i] = v[i];
        }
    return cells;
}

TEST(EditorPacking, OverLongPatternAsksForTheDialog) {
    PatternEditor e;
    load_cells(e, 200, too_long_cells());
    EXPECT_EQ(failure_of([&] { e.call("getpatternlength"); }), "Original editor dialog required: 24583");
    std::vector<unsigned> asked;
    e.dialog_handler = [&](unsigned id) {
        asked.push_back(id);
        return true;
    };
    const uint16_t sp = e.core.sp;
    e.core.ax = 0x55;
    e.call("getpatternlength");
    EXPECT_EQ(asked, std::vector<unsigned>{0x6007});
    EXPECT_EQ(e.core.ax, 1);
    EXPECT_EQ(e.core.sp, sp);
    // The store is abandoned: the song keeps an empty pattern.
    e.call("PEFunction_StoreCurrentPattern");
    EXPECT_EQ(e.core.ax, 1);
    EXPECT_EQ(e.store_index, 0xFFFFFFFFu);
    EXPECT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern());
}

TEST(EditorPacking, SizeMismatchAsksForItsDialog) {
    PatternEditor e;
    auto stream = vl::empty_packed_pattern();
    stream[0] = 70;  // says 70 bytes of row data, holds 64
    stream.resize(78, 0);
    EXPECT_EQ(failure_of([&] { decode(e, stream); }), "Original editor dialog required: 24582");
    std::vector<unsigned> asked;
    e.dialog_handler = [&](unsigned id) {
        asked.push_back(id);
        return true;
    };
    decode(e, stream);
    EXPECT_EQ(asked, std::vector<unsigned>{0x6006});
    EXPECT_EQ(e.get(272, 16), 63u);
}

// A row count of 0 or above 200, or a length past the data: the native reader
// refuses the stream, and so do the decoder, attach and the pattern service,
// before anything changes.
TEST(EditorPacking, StreamsTheBufferCannotHoldAreRefused) {
    struct Bad {
        const char* what;
        uint16_t length;
        uint16_t rows;
        std::size_t bytes;
    };
    const std::vector<Bad> bad = {{"rows 0", 0, 0, 8}, {"rows 201", 201, 201, 8 + 201}, {"length past data", 64, 64, 8 + 60}};
    const std::string limits = "Pattern exceeds DOS VL limits (200 rows / 64 KB)";
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> stream(b.bytes, 0);
        stream[0] = static_cast<uint8_t>(b.length), stream[1] = static_cast<uint8_t>(b.length >> 8);
        stream[2] = static_cast<uint8_t>(b.rows), stream[3] = static_cast<uint8_t>(b.rows >> 8);
        const std::string reader = failure_of([&] { (void)vl::unpack_vl_pattern(stream, 0); });
        ASSERT_NE(reader, "(no failure)");

        PatternEditor e;
        e.set(1000, 0xAB, 8);
        auto song = std::make_shared<vl::VlSong>(*e.song);
        song->patterns.push_back(vl::empty_pattern());
        song->patterns[0].packed = stream;
        song->patterns[1].packed = stream;
        song->patterns[0].rows = 64;
        const auto before = e.song;
        EXPECT_EQ(failure_of([&] { e.attach(song); }), reader);
        EXPECT_EQ(e.song, before);

        // The pattern service of the editor's own song.
        e.song->patterns.push_back(vl::empty_pattern());
        e.song->patterns[1].packed = stream;
        e.core.ax = 1;
        EXPECT_EQ(failure_of([&] { e.call("Music_GetPattern"); }), reader);
        EXPECT_EQ(e.core.read(16, 0x8000, 2), 64u) << "packed buffer untouched";
        EXPECT_EQ(e.get(272, 16), 63u);
        if (b.rows == 0 || b.rows > 200) {
            EXPECT_EQ(failure_of([&] { decode(e, stream); }), limits);
            EXPECT_EQ(e.get(272, 16), 63u);
            EXPECT_EQ(e.get(2514, 16), 64u);
        }
    }
}

}  // namespace
