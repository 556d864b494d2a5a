// Identification of browsed files: the signature tests, the rows they fill,
// the host-side WAV handling, and the identifier's machine and budget.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/sample_identify.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"
#include "byte_fill.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Row = std::array<uint8_t, 96>;
namespace f = vl::sample_row;

using namespace vl::test::byte_fill;

// Builds small file images in memory, has SampleMetadata identify them and compares fields of the
// 96-byte row that comes back. Builder functions lay out the WAV, IFF and GF1 patch images; the
// other formats are written inside their tests. This helper lists the file under a name and size
// and uses a fresh SampleMetadata on each call, so nothing carries over between files. A size of
// 0xFFFFFFFF means the real length; another value lists a file as larger than the bytes passed.
// The row index and budget tests keep one SampleMetadata over several calls instead.
Row inspect(const Bytes& file, const char* dosname = "FILE.DAT", unsigned index = 0, uint32_t size = 0xFFFFFFFF) {
    vl::SampleMetadata meta;
    return meta.inspect(f::listed(dosname, size == 0xFFFFFFFF ? static_cast<uint32_t>(file.size()) : size), file,
                        index);
}

TEST(SampleMetadata, FormatNames) {
    EXPECT_EQ("24 Bit WAV (import as 16 Bit)", vl::SampleMetadata::format(18));
    EXPECT_EQ("Float WAV (import as 16 Bit)", vl::SampleMetadata::format(20));
    // Type 25 has an empty name, which is distinct from the "Unchecked" of 43 and 255.
    EXPECT_EQ("", vl::SampleMetadata::format(25));
    EXPECT_EQ("Unchecked", vl::SampleMetadata::format(43));
    EXPECT_EQ("Unchecked", vl::SampleMetadata::format(255));
    EXPECT_EQ(vl::SampleMetadata::format(6), vl::SampleMetadata::format(8));
    EXPECT_EQ("Fast Dirurez 2 Sample", vl::SampleMetadata::format(8));
    EXPECT_EQ("Gravis UltraSound Patch", vl::SampleMetadata::format(16));
    EXPECT_EQ("Gravis UltraSound Patch", vl::SampleMetadata::format(42));
    EXPECT_EQ("MOD Format", vl::SampleMetadata::format(39));
}

TEST(SampleRow, DosDateAndTime) {
    // A DOS date has seven bits for the years since 1980, so the year is held to 1980 through
    // 2107: 2115 is stored as 127, and 1975 below as 0.
    EXPECT_EQ((2107 - 1980) * 512 + 12 * 32 + 31, f::make_dos_date(2115, 12, 31));
    EXPECT_EQ(0 * 512 + 6 * 32 + 1, f::make_dos_date(1975, 6, 1));
    // 2026 is not a leap year, yet the day is packed as given: it is not checked against the
    // month.
    EXPECT_EQ(46 * 512 + 2 * 32 + 29, f::make_dos_date(2026, 2, 29));
    // DOS time counts seconds in steps of two, so 59 is stored as 29.
    EXPECT_EQ(23 * 2048 + 59 * 32 + 29, f::make_dos_time(23, 59, 59));
    const Row row = f::listed("LONGNAME.WAVX", 7, f::make_dos_date(2000, 1, 2), f::make_dos_time(3, 4, 6));
    EXPECT_EQ(0, std::memcmp(row.data() + 4, "LONGNAME.WAV\0", 13));  // 12 characters at most
    EXPECT_EQ(7u, f::get32(row, f::size));
    EXPECT_EQ(20 * 512 + 32 + 2, f::get16(row, f::dos_date));
    EXPECT_EQ(0, row[f::type]);
}

TEST(SampleMetadata, RowIndexRange) {
    vl::SampleMetadata meta;
    // 619 is the highest row index accepted; the same file at 620 throws.
    const Row row = meta.inspect(f::listed("A.RAW", 3), Bytes{1, 2, 3}, 619);
    EXPECT_EQ(4, row[f::type]);
    try {
        meta.inspect(f::listed("A.RAW", 3), Bytes{1, 2, 3}, 620);
        FAIL();
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ("Sample metadata row out of range", e.what());
    }
}

TEST(SampleMetadata, NativeSampleAndModule) {
    Bytes vls(100);
    for (std::size_t i = 0; i < vls.size(); ++i) vls[i] = static_cast<uint8_t>(i + 1);
    put(vls, 0, "VORS");
    const Row row = inspect(vls);
    EXPECT_EQ(2, row[f::type]);
    EXPECT_EQ(2, row[f::sort_class]);
    // Row bytes 16 to 79 are copied from the same offsets of the file. The contents count upwards,
    // so a copy shifted by one byte would not match.
    EXPECT_EQ(0, std::memcmp(row.data() + 16, vls.data() + 16, 64));
    EXPECT_EQ(0, std::memcmp(row.data() + 4, "FILE.DAT", 8));

    Bytes vl(300);
    put(vl, 0, "VORM");
    const Row lib = inspect(vl);
    EXPECT_EQ(33, lib[f::type]);
    EXPECT_EQ(1, lib[f::sort_class]);
    // Nine fill bytes, seven letters, nine fill bytes and a zero make the 26 bytes from 20 to 45.
    EXPECT_EQ(std::string(9, '\x9A') + "Library" + std::string(9, '\x9A') + std::string(1, '\0'),
              std::string(lib.begin() + 20, lib.begin() + 46));
}

TEST(SampleMetadata, UnknownFiles) {
    const Row empty = inspect(Bytes{}, "EMPTY.BIN");
    EXPECT_EQ(4, empty[f::type]);
    EXPECT_EQ(3, empty[f::sort_class]);
    EXPECT_EQ(0u, f::get32(empty, f::length));
    EXPECT_EQ(8363u, f::get32(empty, f::c5_speed));
    // With no title found in the file, its name takes the place at offset 20.
    EXPECT_EQ(0, std::memcmp(empty.data() + 20, "EMPTY.BIN\0\0", 11));

    const Row big = inspect(Bytes(5536, 0x11), "BIG.BIN", 0, 5'000'000);
    // The length follows the listed size, not the 5,536 bytes passed, and comes out at 4,177,910,
    // while the size field keeps the full 5,000,000.
    EXPECT_EQ(4177910u, f::get32(big, f::length));
    EXPECT_EQ(5'000'000u, f::get32(big, f::size));
}

TEST(SampleMetadata, ModTags) {
    const struct {
        const char* tag;
        uint8_t type;
        uint8_t channels;
    } cases[] = {{"M.K.", 39, 4}, {"FLT8", 39, 8}, {"6CHN", 39, 6}, {"12CH", 40, 12}, {"1xCH", 4, 0}};
    for (const auto& c : cases) {
        Bytes mod(2000);
        // The digits before CHN or CH give the channel count, so 12CH gives 12, under type 40. The
        // x in 1xCH is no digit, and that file stays unknown.
        put(mod, 1080, c.tag);
        const Row row = inspect(mod);
        EXPECT_EQ(c.type, row[f::type]) << c.tag;
        if (c.type != 4) {
            EXPECT_EQ(c.channels, row[f::channels]) << c.tag;
        }
    }
}

Bytes wav_header(uint16_t channels, uint16_t bits, uint32_t data_size, const Bytes& extra = {}) {
    Bytes b;
    put(b, 0, "RIFF");
    // 36 is the WAVE mark (4), the fmt chunk (24) and the data chunk's header (8), so 40,000 data
    // bytes without extra give 40,036.
    put32(b, 4, 36 + static_cast<uint32_t>(extra.size()) + data_size);
    put(b, 8, "WAVEfmt ");
    put32(b, 16, 16);
    put16(b, 20, 1);
    put16(b, 22, channels);
    put32(b, 24, 44100);
    put32(b, 28, 44100u * channels * bits / 8);
    put16(b, 32, static_cast<uint16_t>(channels * bits / 8));
    put16(b, 34, bits);
    b.insert(b.end(), extra.begin(), extra.end());
    const std::size_t at = b.size();
    put(b, at, "data");
    put32(b, at + 4, data_size);
    b.resize(b.size() + data_size);
    return b;
}

TEST(SampleMetadata, WavFiles) {
    // Canonical 16-bit stereo.
    const Row stereo = inspect(wav_header(2, 16, 40000), "ST.WAV");
    EXPECT_EQ(7, stereo[f::type]);
    // Length counts frames, not bytes: 40,000 bytes at 4 per stereo 16-bit frame are 10,000.
    EXPECT_EQ(10000u, f::get32(stereo, f::length));
    EXPECT_EQ(7, stereo[f::flags]);
    EXPECT_EQ(33, stereo[f::conversion]);
    EXPECT_EQ(44u, f::get32(stereo, f::data_offset));
    EXPECT_EQ(44100u, f::get32(stereo, f::c5_speed));
    EXPECT_EQ(0, std::memcmp(stereo.data() + 20, "ST.WAV\0", 7));

    // A further chunk between fmt and data: identified through a canonical header.
    Bytes list;
    put(list, 0, "LIST");
    // The chunk declares 9 bytes but takes 18: 8 of header, 9 of contents and the pad byte that
    // keeps RIFF chunks on even offsets. A reader that left out the pad would look for the data
    // chunk one byte early.
    put32(list, 4, 9);
    list.resize(18);
    const Row moved = inspect(wav_header(1, 16, 1000, list));
    EXPECT_EQ(7, moved[f::type]);
    EXPECT_EQ(500u, f::get32(moved, f::length));
    EXPECT_EQ(44u + 18u, f::get32(moved, f::data_offset));
    EXPECT_EQ(3, moved[f::flags]);

    const Row eight = inspect(wav_header(1, 8, 777));
    EXPECT_EQ(5, eight[f::type]);
    EXPECT_EQ(777u, f::get32(eight, f::length));
    EXPECT_EQ(0, eight[f::conversion]);

    const Row hi = inspect(wav_header(2, 24, 600));
    EXPECT_EQ(18, hi[f::type]);
    // Two channels of 3 bytes make a 6-byte frame, so 600 bytes are 100 frames.
    EXPECT_EQ(100u, f::get32(hi, f::length));
    EXPECT_EQ(44u, f::get32(hi, f::data_offset));
    EXPECT_EQ(7, hi[f::flags]);
}

// Numbers in IFF files are big-endian, hence be32. The 20-byte VHDR contents start at 34, which
// puts the rate at 46 and the sample data at 62.
Bytes iff(uint32_t one_shot, uint32_t repeat, bool sixteen) {
    Bytes b;
    put(b, 0, "FORM");
    put(b, 8, sixteen ? "16SV" : "8SVX");
    put(b, 12, "NAME");
    be32(b, 16, 6);
    put(b, 20, "chimes");
    put(b, 26, "VHDR");
    be32(b, 30, 20);
    be32(b, 34, one_shot);
    be32(b, 38, repeat);
    b.resize(54);
    b[46] = 0x3E;
    b[47] = 0x80;  // 16,000 samples per second
    put(b, 54, "BODY");
    be32(b, 58, 3000);
    b.resize(62 + 3000);
    return b;
}

TEST(SampleMetadata, IffFiles) {
    const Row looped = inspect(iff(1000, 500, false));
    EXPECT_EQ(17, looped[f::type]);
    EXPECT_EQ(1000u, f::get32(looped, f::loop_begin));
    // The loop follows the one-shot part: it begins at 1000 and ends at 1000 + 500. A repeat
    // length of 0 means no loop and clears 0x10 in the flags.
    EXPECT_EQ(1500u, f::get32(looped, f::loop_end));
    EXPECT_EQ(0x11, looped[f::flags]);
    EXPECT_EQ(3000u, f::get32(looped, f::length));
    EXPECT_EQ(16000u, f::get32(looped, f::c5_speed));
    EXPECT_EQ(62u, f::get32(looped, f::data_offset));
    EXPECT_EQ(0, std::memcmp(looped.data() + 20, "chimes\0", 7));
    EXPECT_EQ(1, looped[f::conversion]);

    const Row plain = inspect(iff(1000, 0, false));
    EXPECT_EQ(0x01, plain[f::flags]);

    const Row wide = inspect(iff(1000, 500, true));
    EXPECT_EQ(0x13, wide[f::flags]);
    // The header counts bytes here, so 16-bit samples halve each figure: 3000 to 1500, 1000 to 500
    // and 1500 to 750.
    EXPECT_EQ(1500u, f::get32(wide, f::length));
    EXPECT_EQ(500u, f::get32(wide, f::loop_begin));
    EXPECT_EQ(750u, f::get32(wide, f::loop_end));

    Bytes aiff = iff(0, 0, false);
    put(aiff, 8, "AIFF");
    EXPECT_EQ(4, inspect(aiff)[f::type]);
}

// The wave header fills the 96 bytes from 239 to 334, and the sample data follows at 335.
Bytes gus(uint8_t waves, uint32_t data, uint32_t loop_start, uint32_t loop_end, uint8_t modes) {
    Bytes b;
    // The length is passed because the text holds zero bytes, at which a plain C string would end.
    put(b, 0, "GF1PATCH110\0ID#000002\0", 22);
    put(b, 131, "Nylon");
    b.resize(239);
    b[198] = waves;
    put32(b, 239 + 8, data);
    put32(b, 239 + 12, loop_start);
    put32(b, 239 + 16, loop_end);
    put16(b, 239 + 20, 22050);
    b.resize(335);
    b[239 + 55] = modes;
    b.resize(335 + data);
    return b;
}

TEST(SampleMetadata, GusPatches) {
    EXPECT_EQ(42, inspect(gus(2, 100, 0, 0, 0))[f::type]);
    EXPECT_EQ(42, inspect(gus(0, 100, 0, 0, 0))[f::type]);

    // An unlooped 16-bit wave: its length is its whole data, not its loop end.
    const Row one = inspect(gus(1, 1000, 0, 0, 0x01));
    EXPECT_EQ(16, one[f::type]);
    EXPECT_EQ(500u, f::get32(one, f::length));
    // The row's size is now the wave's data alone, not the 1,335 bytes of the whole file.
    EXPECT_EQ(1000u, f::get32(one, f::size));
    EXPECT_EQ(3, one[f::flags]);
    EXPECT_EQ(1, one[f::conversion]);
    EXPECT_EQ(32, one[f::default_pan]);
    EXPECT_EQ(335u, f::get32(one, f::data_offset));
    EXPECT_EQ(22050u, f::get32(one, f::c5_speed));
    EXPECT_EQ(0, std::memcmp(one.data() + 20, "Nylon\0", 6));

    // In the modes byte 0x02 is unsigned, 0x04 looped and 0x08 back and forth; 0x01 is clear, so
    // 800 bytes stay 800 samples.
    const Row loop = inspect(gus(1, 800, 100, 700, 0x0E));
    EXPECT_EQ(0x51, loop[f::flags]);
    EXPECT_EQ(0, loop[f::conversion]);
    EXPECT_EQ(800u, f::get32(loop, f::length));
    EXPECT_EQ(100u, f::get32(loop, f::loop_begin));
    EXPECT_EQ(700u, f::get32(loop, f::loop_end));
}

TEST(SampleMetadata, TxWaveAndKrz) {
    Bytes tx;
    put(tx, 0, "LM8953");
    tx.resize(32 + 30);
    tx[22] = 0xC9;
    tx[23] = 2;
    put32(tx, 24, 0x00060000 | 10);
    // This write must come second: it starts on the top byte of the one before, which would
    // otherwise put a zero over the 6. The counts 10 and 6 add up to the length of 16, and the
    // loop begins at 10.
    put32(tx, 27, 0x00520000 | 6);
    const Row plain = inspect(tx, "T.TXW");
    EXPECT_EQ(13, plain[f::type]);
    EXPECT_EQ(3, plain[f::flags]);
    EXPECT_EQ(16u, f::get32(plain, f::length));
    EXPECT_EQ(10u, f::get32(plain, f::loop_begin));
    EXPECT_EQ(50000u, f::get32(plain, f::c5_speed));
    EXPECT_EQ(17, plain[f::conversion]);
    tx[22] = 0x49;
    EXPECT_EQ(0x13, inspect(tx, "T.TXW")[f::flags]);
    tx[22] = 0x48;
    EXPECT_EQ(4, inspect(tx, "T.TXW")[f::type]);

    Bytes krz;
    put(krz, 0, "PRAM");
    put16(krz, 32, 0xFFFF);
    // The same bytes are unknown under another extension, so this format needs its file name as
    // well.
    EXPECT_EQ(41, inspect(krz, "BANK.KRZ")[f::type]);
    EXPECT_EQ(4, inspect(krz, "BANK.DAT")[f::type]);
}

// Identification runs on its own machine: 1 EMS page, 256 handles, and each
// call with a budget of 100,000 instructions. A runaway routine ends with the
// budget message after exactly that many instructions, and the machine stays
// usable.
TEST(SampleMetadata, RunawayIdentificationEndsWithTheBudget) {
    vl::SampleMetadata meta;
    EXPECT_EQ(1, meta.memory().total_pages());
    EXPECT_EQ(256, meta.memory().total_handles());
    EXPECT_EQ(0xD000, meta.memory().frame_segment());

    uint64_t spins = 0;
    // Replaces the identification routine with an endless loop that only an exception from tick()
    // can leave.
    meta.core().bind(vl::FarAddress(0x2000, vl::sample_info_source::kIdentify), [&spins](vl::Core& c) {
        for (;;) {
            // The tick that runs out throws before the increment, so it is not counted in spins.
            c.tick();
            ++spins;
        }
    });
    try {
        meta.inspect(f::listed("LOOP.BIN", 4), Bytes{1, 2, 3, 4}, 0);
        FAIL() << "a runaway routine returned";
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ("Dispatcher instruction budget exhausted", e.what());
    }
    EXPECT_EQ(vl::SampleMetadata::kBudget - 1, spins);  // the CALL spent one
    EXPECT_EQ(100'000u, meta.core().budget_limit());
    EXPECT_EQ(0, meta.core().depth());
    EXPECT_EQ(0xFF00, meta.core().sp);

    // Puts the real routine back; without it the next call would spin again.
    vl::sample_info_source::install(meta.core(), 0x2000);
    EXPECT_EQ(4, meta.inspect(f::listed("A.BIN", 4), Bytes{1, 2, 3, 4}, 0)[f::type]);
}

}  // namespace
