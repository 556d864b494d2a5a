/*
 * Tests reading instruments from XI files, XM module entries and the native VLI format, and
 * writing them back as VLI. The first test is driven by a text list of expected bytes and values;
 * the others build small byte images in memory, load them, and compare single bytes, sample values
 * or the exact error message. Offsets into the 554-byte instrument record and the 80-byte sample
 * headers are written as plain numbers, and the sample number for note n sits at byte 65 + 2 * n.
 * Save tests lean on a load afterwards, so they check both directions together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "native_test_util.hpp"
#include "native_vl_builder.hpp"
#include "song/instrument_file.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::core_error_of;
using vl::test::get16;
using vl::test::get32;
using vl::test::put16;
using vl::test::put32;

fs::path fixture(const std::string& name) { return vl::test::data_dir() / "song" / "native_xi" / name; }

// Two lower-case digits per byte with no separator, the form the expectation list uses; the third
// char in the buffer is for the terminator.
template <std::size_t N>
std::string hex(const std::array<uint8_t, N>& bytes) {
    std::string out;
    char h[3];
    for (uint8_t b : bytes) {
        std::snprintf(h, sizeof h, "%02x", b);
        out += h;
    }
    return out;
}

std::string text_of(const std::vector<int16_t>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(values[i]);
    }
    return out;
}

// XI files, and XM modules whose instruments hold the same bytes and so load
// to the same records and samples.
TEST(NativeInstrumentFile, XiFilesBuiltFromThePublicLayout) {
    std::ifstream in(fixture("expect.txt"));
    std::string line;
    // Caches each parsed instrument under its file name, because several record and sample lines
    // refer to the same file and it need be loaded only once.
    std::map<std::string, vl::InstrumentFile> loaded;
    int records = 0, samples = 0, errors = 0, lists = 0, xm_lines = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string file, kind;
        s >> file >> kind;
        SCOPED_TRACE(file + " " + kind);
        if (kind == "entries") {
            // rfind with position 0 is a prefix test, and substr(7) drops the seven characters of
            // "corpus:" to leave the module's file name.
            const fs::path path = file.rfind("corpus:", 0) == 0
                                      ? vl::test::corpus_dir() / "modules" / "xm" / file.substr(7)
                                      : fixture(file);
            std::string expected, token;
            while (s >> token) expected += (expected.empty() ? "" : " ") + token;
            std::string got;
            for (const auto& e : vl::InstrumentFile::xm_entries(vl::test::read_file(path))) {
                // hex takes a fixed-size array, so the name is copied into 22 zeroed bytes and the
                // text is then cut back to two digits per real character. A name longer than 22
                // bytes would overrun the copy.
                std::array<uint8_t, 22> name{};
                std::copy(e.name.begin(), e.name.end(), name.begin());
                std::string h = hex(name).substr(0, 2 * e.name.size());
                if (!got.empty()) got += ' ';
                got += std::to_string(e.offset);
                got += ':';
                got += std::to_string(e.sample_count);
                got += ':';
                got += h;
            }
            EXPECT_EQ(got, expected);
            ++lists;
            continue;
        }
        const auto bytes = vl::test::read_file(fixture(file));
        // Such a line has the form "file xm k kind ...". Reading kind a second time lets the
        // record and sample branches below handle it like a line for an XI file.
        if (kind == "xm") {  // entry k of a module, through the XM entry loader
            unsigned k = 0;
            s >> k >> kind;
            // The entry number becomes part of the cache key; without it, entries of one module
            // would all resolve to the first one loaded.
            file += " xm " + std::to_string(k);
            if (!loaded.count(file)) {
                const auto entries = vl::InstrumentFile::xm_entries(bytes);
                ASSERT_LT(k, entries.size());
                loaded.emplace(file, vl::InstrumentFile::load_xm_entry(bytes, entries[k]));
            }
            ++xm_lines;
        } else if (kind == "error") {
            std::string message;
            std::getline(s >> std::ws, message);
            EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(bytes); }), message);
            ++errors;
            // A refused file has no loaded instrument, so going on to loaded.at below would throw.
            continue;
        } else if (!loaded.count(file)) {
            loaded.emplace(file, vl::InstrumentFile::load(bytes));
        }
        const vl::InstrumentFile& inst = loaded.at(file);
        if (kind == "record") {
            std::string expected;
            s >> expected;
            EXPECT_EQ(hex(inst.instrument), expected);
            ++records;
        } else if (kind == "sample") {
            unsigned k;
            std::string header, rest;
            s >> k >> header;
            std::getline(s >> std::ws, rest);
            ASSERT_LT(k, inst.samples.size());
            EXPECT_EQ(hex(inst.samples[k].header), header);
            // Only samples under 100 values are compared value by value; for longer ones the
            // header comparison above is the whole check.
            if (inst.samples[k].pcm.size() < 100) {
                EXPECT_EQ(text_of(inst.samples[k].pcm), rest);
            }
            ++samples;
        }
    }
    // If the list cannot be opened, the loop never runs and nothing fails, so these minimum counts
    // are what turns a missing or shortened list into a failure.
    EXPECT_GE(records, 15);
    EXPECT_GE(samples, 20);
    EXPECT_GE(errors, 8);
    EXPECT_GE(lists, 30);
    EXPECT_GE(xm_lines, 20);
}

// Builds the smallest XI image the loader takes here: 298 bytes, the 21-byte signature, no
// samples, and the fade value at byte 272. The converted value is read from byte 20 of the record.
uint16_t fadeout_of(uint16_t xi_fadeout) {
    std::vector<uint8_t> xi(298, 0);
    std::memcpy(xi.data(), "Extended Instrument: ", 21);
    put16(xi, 272, xi_fadeout);
    return static_cast<uint16_t>(get16(vl::InstrumentFile::load(xi).instrument, 20));
}

TEST(NativeInstrumentFile, XiFadeoutConversionHoldsTheFastestFades) {
    // The pairs agree with (x + 15) / 32 held at 256: 17 gives 32 / 32 = 1, 8176 gives 8191 / 32 =
    // 255, and 8177 gives 8192 / 32 = 256. From 65521 on, x + 15 reaches 65536 and no longer fits
    // in 16 bits.
    const std::vector<std::pair<uint16_t, uint16_t>> table = {
        {0, 0}, {1, 0}, {17, 1}, {8176, 255}, {8177, 256}, {20000, 256}, {65520, 256},
        // These wrapped to 0 (a note that never fades); they are the fastest fades.
        {65521, 256}, {65535, 256}};
    for (auto [xi, native] : table) EXPECT_EQ(fadeout_of(xi), native) << xi;
}

TEST(NativeInstrumentFile, TuningTables) {
    EXPECT_EQ(vl::xi_fine_tune[0], 8363);
    EXPECT_EQ(vl::xi_fine_tune[8], 7895);
    EXPECT_EQ(vl::xi_fine_tune[15], 8280);
    // Each step is one semitone, a factor of 2^(1/12), starting from 2048. Entry 60 is five
    // octaves up, 2048 * 32 = 65536, and entry 120 is ten, 2048 * 1024 = 2097152.
    for (unsigned n = 0; n < 132; ++n)
        EXPECT_EQ(vl::xi_pitch_table[n], static_cast<uint32_t>(std::llround(2048.0 * std::pow(2.0, n / 12.0)))) << n;
    EXPECT_EQ(vl::xi_pitch_table[60], 65536u);
    EXPECT_EQ(vl::xi_pitch_table[120], 2097152u);
    EXPECT_EQ(vl::xi_pitch_table[129], 3526975u);
    EXPECT_EQ(vl::xi_pitch_table[131], 3958896u);
}

TEST(NativeInstrumentFile, XiConvertFromAnXmHeader) {
    // An XM instrument handed over in XI layout with its samples elsewhere.
    std::vector<uint8_t> header(298, 0);
    std::memcpy(&header[21], "from xm", 7);
    // Ten filler bytes put the sample table at offset 10, which shows that the offset argument is
    // honoured and that the file need not start with the table.
    std::vector<uint8_t> file(10, 0xAA);
    std::vector<uint8_t> sh(40, 0);
    // The length is in bytes, and the 0x10 set below marks 16-bit data, so 6 bytes make 3 frames.
    put32(sh, 0, 6);
    sh[14] = 0x10;
    sh[12] = 20;
    file.insert(file.end(), sh.begin(), sh.end());
    // The data holds differences as little-endian words: 1, 1, 1 add up to the values 1, 2, 3
    // expected below.
    for (uint8_t b : {1, 0, 1, 0, 1, 0}) file.push_back(b);
    const auto inst = vl::InstrumentFile::xi_convert(file, header, 10, 1);
    ASSERT_EQ(inst.samples.size(), 1u);
    EXPECT_EQ(inst.samples[0].pcm, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(get32(inst.samples[0].header, 60), 8363u);
    EXPECT_EQ(inst.samples[0].header[19], 20);
    EXPECT_EQ(get16(inst.instrument, 28), 0u);
    // The zero map bytes of the XI header become sample 1, and the 96 keys land on notes 12 to
    // 107. Notes 11 and 108, just outside that range, stay 0.
    EXPECT_EQ(inst.instrument[65 + 2 * 12], 1);
    EXPECT_EQ(inst.instrument[65 + 2 * 11], 0);
    EXPECT_EQ(inst.instrument[65 + 2 * 108], 0);
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::xi_convert(file, header, 10, 100); }), "Invalid XI sample table");
    // The file is 10 + 40 + 6 = 56 bytes long, so a table at 57 starts past its end. The next
    // check passes a header one byte short of 298.
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::xi_convert(file, header, 57, 1); }), "Invalid XI sample table");
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::xi_convert(file, {header.begin(), header.end() - 1}, 10, 1); }),
              "Invalid XI sample table");
}

// A song with five samples (8-bit, 16-bit, empty) and an instrument using 5 and 2.
vl::VlSong song_with_instrument() {
    vl::test::ModuleImage m;
    auto rec = vl::test::instrument_record();
    std::memcpy(&rec[32], "kept name", 9);
    // Sample 5 is met before sample 2 when walking the notes upwards, so the renumbering test can
    // tell ascending sample order from order of first use. Sample 5 is also used twice and must
    // still be stored once.
    rec[65 + 2 * 40] = 5;
    rec[65 + 2 * 41] = 2;
    rec[65 + 2 * 42] = 5;
    rec[304] = 1;
    m.instruments = {vl::test::instrument_record(), rec};
    for (int k = 0; k < 5; ++k) {
        auto h = vl::test::sample_header(k == 2 ? 0 : 3, k == 4, 1, 8000 + k);
        h[20] = static_cast<uint8_t>('a' + k);
        std::vector<uint8_t> data = k == 2 ? std::vector<uint8_t>{} : std::vector<uint8_t>{uint8_t(k), 2, 3};
        // Three little-endian 16-bit values: 1, -1 and -32768.
        if (k == 4) data = {1, 0, 0xFF, 0xFF, 0, 0x80};
        m.samples.push_back({h, data});
    }
    return *vl::load_vl(m.build(), {});
}

TEST(NativeInstrumentFile, SaveRenumbersSamplesAndLoadsBack) {
    const vl::VlSong song = song_with_instrument();
    const auto bytes = vl::InstrumentFile::save(song, 1);
    const vl::InstrumentFile inst = vl::InstrumentFile::load(bytes);
    ASSERT_EQ(inst.samples.size(), 2u);
    EXPECT_EQ(inst.samples[0].pcm, song.samples[1].pcm) << "song sample 2 becomes 1";
    EXPECT_EQ(inst.samples[1].pcm, song.samples[4].pcm) << "song sample 5 becomes 2";
    EXPECT_TRUE(inst.samples[1].sixteen_bit);
    EXPECT_EQ(inst.samples[0].header[20], 'b');
    EXPECT_EQ(inst.instrument[65 + 2 * 40], 2);
    EXPECT_EQ(inst.instrument[65 + 2 * 41], 1);
    EXPECT_EQ(inst.instrument[65 + 2 * 42], 2);
    EXPECT_EQ(inst.instrument[30], 2);
    EXPECT_EQ(get16(inst.instrument, 28), 0x217u);
    auto expected = song.instruments[1];
    // These bytes may differ from the song: 28 and 29 hold the tracker version, 30 and 31 the
    // sample count, and the last three are the map entries of notes 40, 41 and 42.
    for (std::size_t i : {28, 29, 30, 31, 65 + 80, 65 + 82, 65 + 84}) expected[i] = inst.instrument[i];
    EXPECT_EQ(inst.instrument, expected) << "everything else as the song holds it";

    // The file: the record, two headers, then the data right after them.
    EXPECT_EQ(bytes.size(), 554u + 160u + 3u + 6u);
    // Data starts after the record and two headers, 554 + 160 = 714. The first sample has 3 bytes,
    // so the second starts at 717.
    EXPECT_EQ(get32(bytes, 554 + 72), 714u);
    EXPECT_EQ(get32(bytes, 634 + 72), 717u);

    // Saving the loaded instrument again writes the same bytes.
    vl::VlSong again;
    // The loaded map already uses 1 and 2 without gaps, so renumbering changes nothing and the
    // bytes can be compared whole.
    again.instruments = {inst.instrument};
    again.samples = inst.samples;
    EXPECT_EQ(vl::InstrumentFile::save(again, 0), bytes);
}

TEST(NativeInstrumentFile, SaveEdgeCases) {
    vl::VlSong song = song_with_instrument();
    // Slot 50 lies beyond the song's two instruments but is still a valid slot, so it saves as a
    // default record; 99 is refused below.
    const auto empty = vl::InstrumentFile::load(vl::InstrumentFile::save(song, 50));
    auto expected = vl::default_instrument_record();
    expected[28] = 0x17;  // the writer stamps its tracker version
    expected[29] = 0x02;
    EXPECT_EQ(empty.instrument, expected);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::save(song, 99); }), "Instrument slot out of range");
    song.instruments[1][65 + 2 * 7] = 100;
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::save(song, 1); }), "Invalid instrument sample map");
    // A map naming a sample the song does not have gets a default, data-less header.
    song.instruments[1][65 + 2 * 7] = 9;
    // The map now uses samples 2, 5 and 9, which become 1, 2 and 3, so note 7 ends up at 3.
    const auto missing = vl::InstrumentFile::load(vl::InstrumentFile::save(song, 1));
    ASSERT_EQ(missing.samples.size(), 3u);
    EXPECT_TRUE(missing.samples[2].pcm.empty());
    EXPECT_EQ(get32(missing.samples[2].header, 60), 8363u);
    EXPECT_EQ(missing.instrument[65 + 2 * 7], 3);
}

// Builds a native file by hand: record, all headers, then two data bytes (k, 7) per sample. With
// two samples the data pointers are 714 and 716.
std::vector<uint8_t> vli(unsigned samples, uint16_t tracker = 0x217) {
    std::vector<uint8_t> f = vl::test::instrument_record();
    put16(f, 28, tracker);
    f[30] = static_cast<uint8_t>(samples);
    for (unsigned k = 0; k < samples; ++k) {
        auto h = vl::test::sample_header(2);
        put32(h, 72, 554 + 80 * samples + 2 * k);
        f.insert(f.end(), h.begin(), h.end());
    }
    for (unsigned k = 0; k < samples; ++k) {
        f.push_back(static_cast<uint8_t>(k));
        f.push_back(7);
    }
    return f;
}

TEST(NativeInstrumentFile, AFramelessSampleFlaggedWithDataSavesTheSameAfterALoad) {
    // A header that says it holds data, with an unused high flag bit, but no frames: the first
    // save kept the high bit, the next load dropped it, so the second save differed.
    std::vector<uint8_t> f = vli(1);
    f[65 + 2 * 60] = 1;  // C-5 plays the sample, so the save keeps it
    f[554 + 18] = 0x49;
    put32(f, 554 + 48, 0);
    // One load and save through a song holding only this instrument, so the output of one pass can
    // be fed to the next.
    const auto resave = [](const std::vector<uint8_t>& bytes) {
        const vl::InstrumentFile inst = vl::InstrumentFile::load(bytes);
        vl::VlSong song;
        song.instruments = {inst.instrument};
        song.samples = inst.samples;
        return vl::InstrumentFile::save(song, 0);
    };
    const auto once = resave(f);
    ASSERT_EQ(once.size(), 554u + 80u);
    EXPECT_EQ(once[554 + 18], 0) << "no frames: no data, loop or other flags";
    EXPECT_EQ(resave(once), once);
}

TEST(NativeInstrumentFile, NativeFileRefusals) {
    EXPECT_EQ(vl::InstrumentFile::load(vli(2)).samples.at(1).pcm, (std::vector<int16_t>{1, 7}));
    EXPECT_EQ(core_error_of([] { vl::InstrumentFile::load({'V', 'O', 'R'}); }), "Expected an VLI instrument");
    // The length is right for a record but the signature is missing, while the case after it has
    // the signature and is one byte short.
    EXPECT_EQ(core_error_of([] { vl::InstrumentFile::load(std::vector<uint8_t>(554, 0)); }), "Expected an VLI instrument");
    auto short_record = vli(0);
    short_record.pop_back();
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(short_record); }), "Expected an VLI instrument");
    auto count = vli(0);
    count[31] = 1;  // count and reserved byte are read together: 256
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(count); }), "Invalid VLI sample header count");
    auto headers = vli(2);
    // 654 bytes leave room for one whole 80-byte header and 20 bytes of the second.
    headers.resize(554 + 100);
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(headers); }), "Invalid VLI sample header count");
    auto low = vli(2);
    // The headers end at 714, so 700 points back into the header table.
    put32(low, 554 + 80 + 72, 700);
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(low); }), "Invalid VLI sample data offset");
    auto high = vli(2);
    put32(high, 554 + 72, static_cast<uint32_t>(high.size() + 1));
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(high); }), "Invalid VLI sample data offset");
    auto map = vli(1);
    map[65 + 2 * 30] = 2;
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(map); }), "VLI note map exceeds embedded sample count");
    auto magic = vli(1);
    magic[554 + 3] = 'X';
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(magic); }), "Invalid VL signature: VORS");
    EXPECT_EQ(core_error_of([] { vl::InstrumentFile::load(vli(0, 0x218)); }),
              "Unsupported VL compatible-version: exceeds original limit 0x217");
    // One byte over 64 MB, all zero. The size message appears instead of the signature one, so the
    // size is checked first.
    std::vector<uint8_t> huge(0x4000001, 0);
    EXPECT_EQ(core_error_of([&] { vl::InstrumentFile::load(huge); }), "Instrument exceeds 64 MB limit");

    // A data-less sample's offset is not looked at.
    auto dataless = vli(1);
    dataless[554 + 18] = 0;
    put32(dataless, 554 + 72, 0xFFFFFFF0);
    EXPECT_TRUE(vl::InstrumentFile::load(dataless).samples.at(0).pcm.empty());
}

TEST(NativeInstrumentFile, OldTrackerVersionReadsTheOldLayout) {
    std::vector<uint8_t> old(554, 0);
    std::memcpy(old.data(), "VORI", 4);
    put16(old, 24, 100);
    for (int n = 0; n < 120; ++n) old[64 + 2 * n] = static_cast<uint8_t>(n);
    old[504] = 0;
    old[505] = 64;
    old[506] = 255;
    old[507] = 255;
    // The pair 255, 255 ends the list after the single pair 0, 64, and byte 305 of the loaded
    // record then reads 1.
    put16(old, 28, 0x100);
    const auto inst = vl::InstrumentFile::load(old);
    // The old layout keeps the fade at byte 24 in steps twice as large, so 100 becomes 200.
    EXPECT_EQ(get16(inst.instrument, 20), 200u);
    EXPECT_EQ(inst.instrument[305], 1);
    EXPECT_EQ(inst.instrument[387], 2);
}

}  // namespace
