// The document-changing compositions with the real editor: "song.new",
// "sample.import" of corpus and fixture files, "instrument.create",
// "song.arrange" and "song.save", each refusal leaving the song as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "automation/composition.hpp"
#include "composition_disk.hpp"
#include "editor/pattern_editor.hpp"
#include "song/sample_file.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::PatternEditor;
using vl::automation::Composition;
using vl::automation::json::Value;
using vl::automation::json::text_value;

// A params object from JSON text, with `path_key` (when given) set to a host path.
Value song_params(const std::string& json, const char* path_key = nullptr, const std::string& path = "") {
    Value p;
    std::string error;
    if (!Value::parse(json, p, error)) throw std::runtime_error("bad test JSON: " + error);
    // Set after parsing, so a path full of backslashes needs no JSON escaping. It replaces a key
    // of the same name in the text.
    if (path_key) p.object[path_key] = text_value(path);
    return p;
}

// The tests reach the compositions through this one call, by method name, with the same disk for
// their files.
Value compose(PatternEditor& e, const std::string& method, const Value& params) {
    return Composition::run(e, method, params, vl::test::files_disk());
}

std::string corpus_wav(const char* name) {
    return vl::test::host_text(vl::test::corpus_dir() / "samples" / "wav" / name);
}

// The song as it stands after the flush every composition begins with.
vl::VlSong flushed(PatternEditor& e) {
    // The copy is taken after the flush and by value. Without the flush, an edit still waiting in
    // the editor would be stored by the composition itself and show up as a difference even when
    // it refuses.
    e.flush();
    return *e.song;
}

// Equal in every byte the song holds; the change counters a store raises do not count.
bool same_content(const vl::VlSong& a, const vl::VlSong& b) {
    // Works on copies, so the songs under test keep their counters.
    vl::VlSong x = a, y = b;
    for (vl::VlSong* s : {&x, &y}) {
        for (vl::VlPattern& p : s->patterns) p.revision = 0;
        for (vl::VlSample& m : s->samples) m.revision = 0;
        s->frame_edits = 0;
    }
    return x == y;
}

void make_instrument_mode(PatternEditor& e) {
    // Sets the mode bit and keeps the other bits of the byte. The header is written directly here,
    // hence the copy_song_headers call after it.
    e.song->header[44] |= 4;
    e.copy_song_headers();
}

// Each case starts from an editor that already has a title, a sample, a cell and the mode bit. A
// refusal must leave all of it, and a success must replace all of it.
TEST(CompositionSongNew, Table) {
    struct Case {
        const char* name;
        bool modified;
        const char* params;
        const char* failure;  // null: succeeds
    };
    const std::string t26(26, 'T');
    // A title of 27 bytes is refused, not cut. With unsaved edits only the boolean true lets the
    // call go on: the number 1 counts the same as a missing key. In the same way instrument_mode
    // given as the text "true" raises no error and leaves the song in sample mode.
    const std::vector<Case> cases = {
        {"27-byte title", false, R"({"title":"ABCDEFGHIJKLMNOPQRSTUVWXYZ!"})", "VL title must fit 26 bytes"},
        {"26-byte title", false, R"({"title":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})", nullptr},
        {"no title", false, R"({"speed":3})", "title is required"},
        {"defaults", false, R"({"title":"t"})", nullptr},
        {"tempo 31", false, R"({"title":"t","tempo":31})", "tempo out of range"},
        {"speed 0", false, R"({"title":"t","speed":0})", "speed out of range"},
        {"speed 255 tempo 32", false, R"({"title":"t","speed":255,"tempo":32})", nullptr},
        {"modified, discard_current false", true, R"({"title":"t","discard_current":false})",
         "Save current edits first or explicitly set discard_current"},
        {"modified, discard_current missing", true, R"({"title":"t"})",
         "Save current edits first or explicitly set discard_current"},
        {"modified, discard_current 1", true, R"({"title":"t","discard_current":1})",
         "Save current edits first or explicitly set discard_current"},
        {"modified, discard_current true", true, R"({"title":"t","discard_current":true})", nullptr},
        {"unmodified, discard_current false", false, R"({"title":"t","discard_current":false})", nullptr},
        {"instrument_mode as a text", false, R"({"title":"t","instrument_mode":"true"})", nullptr},
        {"instrument_mode true", false, R"({"title":"t","instrument_mode":true})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.song->title = "old";
        e.song->samples.push_back(vl::automation::empty_sample());
        e.song->samples[0].pcm = {1, 2, 3};
        e.song->header[44] |= 4;  // instrument mode before: a new song decides it afresh
        e.write_cells({{5, 5, {60, 1, 255, 0, 0}}});
        // Set after the other preparations, so the case's value stands whatever writing cells did
        // to the flag.
        e.modified = c.modified;
        const Value params = song_params(c.params);
        if (c.failure) {
            const vl::VlSong before = flushed(e);
            EXPECT_EQ(vl::test::failure_of([&] { compose(e, "song.new", params); }), c.failure);
            EXPECT_TRUE(same_content(*e.song, before)) << "nothing cleared";
            continue;
        }
        const Value r = compose(e, "song.new", params);
        EXPECT_EQ(Value::dump(r), R"({"created":true})");
        const vl::VlSong& s = *e.song;
        const std::string title = params.object.at("title").string;
        EXPECT_EQ(s.title, title);
        // The title lies in header bytes 4..29 and the rest is zero. The 26-byte title fills the
        // field completely, with no closing zero.
        for (std::size_t i = 0; i < 26; ++i)
            EXPECT_EQ(s.header[4 + i], i < title.size() ? uint8_t(title[i]) : 0) << "header byte " << 4 + i;
        // Speed is in header byte 50 and tempo in byte 51. A call that names neither gets 6 and
        // 125.
        EXPECT_EQ(s.header[50], params.object.count("speed") ? params.object.at("speed").number : 6);
        EXPECT_EQ(s.header[51], params.object.count("tempo") ? params.object.at("tempo").number : 125);
        // Looks for the bare true in the case's JSON. The quoted "true" does not match, so that
        // case expects sample mode.
        const bool instrument_mode = std::string(c.params).find("\"instrument_mode\":true") != std::string::npos;
        EXPECT_EQ((s.header[44] & 4) != 0, instrument_mode);
        ASSERT_FALSE(s.orders.empty());
        EXPECT_EQ(s.orders[0], 0);
        EXPECT_TRUE(s.samples.empty() || s.samples[0].pcm.empty()) << "samples cleared";
        // The cell written before the call at row 5, channel 5, with 64 cells to a row.
        EXPECT_EQ(s.patterns[0].cells[5 * 64 + 5], vl::empty_cell) << "patterns cleared";
        EXPECT_TRUE(e.modified);
        EXPECT_EQ(e.get(875, 8), 1u);
        // The editor keeps its own speed and global volume, and they have to follow the new
        // header. Otherwise it would go on with the old song's values.
        EXPECT_EQ(e.speed, s.header[50]);
        EXPECT_EQ(e.global_volume, s.header[48]);
    }
}

TEST(CompositionSampleImport, CorpusFilesAndSizes) {
    const fs::path dir = vl::test::temp_dir("composition_import");
    // Makes a file of an exact size without writing its content: resize_file fills the added
    // length with zeros.
    const auto write_sized = [&dir](const char* name, uint64_t size) {
        const fs::path p = dir / name;
        vl::test::write_file(p, {});
        fs::resize_file(p, size);
        return vl::test::host_text(p);
    };
    // Written afresh: a copy would keep the corpus file's read-only mode.
    vl::test::write_file(dir / "KICK.WAV",
                         vl::test::read_file(vl::test::corpus_dir() / "samples" / "wav" / "flobopuyo__pop.wav"));
    // The expected text is taken from the loader itself. The test then asks only that the
    // composition passes the loader's message on unchanged, and a new wording there needs no edit
    // here.
    const std::string loader_refusal = [] {
        return vl::test::failure_of([] {
            vl::SampleFile::load(vl::test::read_file(vl::test::corpus_dir() / "samples" / "wav" / "flobopuyo__pastaga.wav"));
        });
    }();
    const std::string adpcm_refusal = vl::test::failure_of([] {
        vl::SampleFile::load(vl::test::read_file(vl::test::corpus_dir() / "samples" / "wav" / "gambas3-examples__eat.wav"));
    });
    // 64 zero bytes fail in the loader with the same message as a zero-filled file of 64 MiB.
    // Getting that message for the large file shows that it passed the size check and was handed
    // to the loader.
    const std::string zeros_refusal =
        vl::test::failure_of([] { vl::SampleFile::load(std::vector<uint8_t>(64, 0)); });
    // failure_of returns this text when nothing was thrown. Without the check, a loader that began
    // to accept stereo would leave a meaningless expected message.
    ASSERT_NE(loader_refusal, "(no failure)");
    struct Case {
        const char* name;
        std::string path;
        // Follows a first member in the params text, so it has to begin with a comma or be empty.
        const char* extra;
        std::string failure;  // empty: succeeds
        uint32_t frames;      // frame counts as Python's wave module reads the files
        bool sixteen;
        std::string sample_name;
    };
    // Fills the fields that only a successful import compares, so that refused rows stay short.
    const auto refused = [](const char* name, std::string path, const char* extra, std::string failure) {
        return Case{name, std::move(path), extra, std::move(failure), 0, false, ""};
    };
    // Without a name the file name less its type is used. A given name of 30 bytes is cut to 26,
    // while an empty one is refused and does not fall back to the file name. notes.txt is never
    // created, so its refusal shows that the type is checked before the file is opened.
    const std::vector<Case> cases = {
        {"mono 8-bit", corpus_wav("flobopuyo__pop.wav"), "", "", 4443, false, "flobopuyo__pop"},
        {"mono 16-bit", corpus_wav("flobopuyo__bim1.wav"), "", "", 1581, true, "flobopuyo__bim1"},
        {"KICK.WAV without a name", vl::test::host_text(dir / "KICK.WAV"), "", "", 4443, false, "KICK"},
        {"a 30-byte name", corpus_wav("flobopuyo__pop.wav"), R"(,"name":"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234")", "", 4443,
         false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        refused("an empty name", corpus_wav("flobopuyo__pop.wav"), R"(,"name":"")", "name is required"),
        refused("stereo", corpus_wav("flobopuyo__pastaga.wav"), "", loader_refusal),
        refused("ADPCM", corpus_wav("gambas3-examples__eat.wav"), "", adpcm_refusal),
        refused("0 bytes", write_sized("empty.wav", 0), "", "Sample file must be 1..64 MiB"),
        refused("64 MiB + 1", write_sized("huge.wav", 64ull * 1024 * 1024 + 1), "", "Sample file must be 1..64 MiB"),
        refused("64 MiB passes the size check", write_sized("big.s3i", 64ull * 1024 * 1024), "", zeros_refusal),
        refused("another type", vl::test::host_text(dir / "notes.txt"), "", "Use WAV, VLS, S3I or VLI"),
        refused("a relative path", "KICK.WAV", "",
                "path: use an absolute host path (Windows drive or UNC share on Windows): KICK.WAV"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        // Slot 1 is held by a frame and slot 2 is empty. The import has to reuse the second slot
        // rather than append a third, so the result says sample 2, which is index 1 in the list.
        e.song->samples = {vl::automation::empty_sample(), vl::automation::empty_sample()};
        e.song->samples[0].pcm = {7};
        const Value params = song_params(std::string("{\"x\":0") + c.extra + "}", "path", c.path);
        if (!c.failure.empty()) {
            const vl::VlSong before = flushed(e);
            EXPECT_EQ(vl::test::failure_of([&] { compose(e, "sample.import", params); }), c.failure);
            EXPECT_TRUE(same_content(*e.song, before));
            continue;
        }
        const Value r = compose(e, "sample.import", params);
        EXPECT_EQ(Value::dump(r), "{\"frames\":" + std::to_string(c.frames) + ",\"sample\":2}");
        const vl::VlSample& s = e.song->samples.at(1);
        EXPECT_EQ(s.pcm.size(), c.frames);
        EXPECT_EQ(s.sixteen_bit, c.sixteen);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.header.data()) + 20, c.sample_name.size()),
                  c.sample_name);
        // The rest of the field up to byte 45 must be zero, so nothing of an earlier name remains.
        // A 26-byte name leaves nothing to check.
        for (std::size_t i = 20 + c.sample_name.size(); i < 46; ++i) EXPECT_EQ(s.header[i], 0) << i;
        EXPECT_TRUE(e.modified);
    }
    // A file that is not there: the file system's error.
    PatternEditor e;
    EXPECT_THROW(compose(e, "sample.import", song_params("{}", "path", vl::test::host_text(dir / "gone.wav"))),
                 fs::filesystem_error);
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::error_code cleanup;
    fs::remove_all(dir, cleanup);
}

TEST(CompositionSampleImport, InstrumentFiles) {
    const std::string vli = vl::test::host_text(vl::test::data_dir() / "automation" / "imports" / "two_samples.vli");
    const fs::path dir = vl::test::temp_dir("composition_vli");
    // The copy has its type in capitals, so the refusal below also shows that a .VLI is recognised
    // in any letter case.
    vl::test::write_file(dir / "TWO.VLI",
                         vl::test::read_file(vl::test::data_dir() / "automation" / "imports" / "two_samples.vli"));
    {
        SCOPED_TRACE("a .VLI into a sample-mode song");
        PatternEditor e;
        const vl::VlSong before = flushed(e);
        EXPECT_EQ(vl::test::failure_of([&] {
                      compose(e, "sample.import", song_params("{}", "path", vl::test::host_text(dir / "TWO.VLI")));
                  }),
                  "VLI import requires instrument mode; use an instrument-mode module to preserve note maps and "
                  "envelopes.");
        EXPECT_TRUE(same_content(*e.song, before));
    }
    {
        SCOPED_TRACE("two samples into free slots 5 and 9");
        PatternEditor e;
        make_instrument_mode(e);
        // Eight samples, all but the fifth holding a frame. The first imported sample takes the
        // gap at 5. The next free slot lies past the end of the list, so the second is appended as
        // number 9.
        for (int i = 0; i < 8; ++i) {
            e.song->samples.push_back(vl::automation::empty_sample());
            if (i != 4) e.song->samples.back().pcm = {1};
        }
        e.song->instruments = {vl::default_instrument_record()};
        // One name byte makes the record differ from the default, so it is not reused and the new
        // instrument becomes number 2.
        e.song->instruments[0][32] = 'x';
        const Value r = compose(e, "sample.import", song_params("{}", "path", vli));
        EXPECT_EQ(Value::dump(r), R"({"format":"VLI","instrument":2,"samples":[5,9]})");
        const vl::VlSong& s = *e.song;
        ASSERT_EQ(s.samples.size(), 9u);
        EXPECT_EQ(s.samples[4].pcm.size(), 100u);
        EXPECT_FALSE(s.samples[4].sixteen_bit);
        EXPECT_EQ(s.samples[4].pcm[1], 3);
        EXPECT_EQ(s.samples[8].pcm.size(), 50u);
        EXPECT_TRUE(s.samples[8].sixteen_bit);
        EXPECT_EQ(s.samples[8].pcm[0], -15000);
        ASSERT_EQ(s.instruments.size(), 2u);
        // The note map must hold the slots the samples received in this song: notes 0..59 play
        // sample 5 and notes 60..119 play sample 9. Storing the samples without rewriting the map
        // would leave notes pointing at the wrong slots.
        for (int n = 0; n < 120; ++n) EXPECT_EQ(s.instruments[1][65 + 2 * n], n < 60 ? 5 : 9) << "note " << n;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.instruments[1].data()) + 32, 11), "Two samples");
    }
    {
        SCOPED_TRACE("one free sample slot for two samples");
        PatternEditor e;
        make_instrument_mode(e);
        // 98 held slots leave room for one sample, and the file has two. The import must fail as a
        // whole, with no first sample left behind.
        for (int i = 0; i < 98; ++i) {
            e.song->samples.push_back(vl::automation::empty_sample());
            e.song->samples.back().pcm = {int16_t(i)};
        }
        e.flush();
        // The saved bytes are compared here, so the check covers whatever a saved file would
        // contain. The flush before it stores pending edits, which the composition would otherwise
        // store between the two saves.
        const std::vector<uint8_t> before = vl::save_vl(*e.song);
        EXPECT_EQ(vl::test::failure_of([&] { compose(e, "sample.import", song_params("{}", "path", vli)); }),
                  "No unused sample slot; existing samples and references preserved");
        EXPECT_EQ(vl::save_vl(*e.song), before);
    }
    std::error_code cleanup;
    fs::remove_all(dir, cleanup);
}

TEST(CompositionInstrumentCreate, Table) {
    struct Case {
        const char* name;
        bool instrument_mode;
        const char* params;
        const char* failure;
    };
    // Sample numbers run from 1. A missing number is refused as out of range, so there is no
    // default sample. Number 4 lies past the three-sample list and number 2 has no frames, and
    // both count as empty.
    const std::vector<Case> cases = {
        {"sample 0", true, R"({"sample":0})", "sample out of range"},
        {"sample 100", true, R"({"sample":100})", "sample out of range"},
        {"no sample", true, R"({})", "sample out of range"},
        {"past the list", true, R"({"sample":4})", "Sample is empty"},
        {"a sample without frames", true, R"({"sample":2})", "Sample is empty"},
        {"sample mode", false, R"({"sample":3})", "Song uses sample mode; create an instrument-mode song first"},
        {"sample 3", true, R"({"sample":3})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        if (c.instrument_mode) make_instrument_mode(e);
        e.song->samples.assign(3, vl::automation::empty_sample());
        e.song->samples[0].pcm = {1};
        e.song->samples[2].pcm = {1, 2};
        // A name that fills all 26 bytes, so a copy that stopped one short or kept room for a
        // closing zero would show.
        for (int i = 0; i < 26; ++i) e.song->samples[2].header[20 + i] = static_cast<uint8_t>('a' + i);
        e.song->instruments = {vl::default_instrument_record()};
        // Byte 40 lies inside the name, so the record counts as used and the new instrument goes
        // to slot 2 instead of replacing it.
        e.song->instruments[0][40] = 'n';
        const Value params = song_params(c.params);
        if (c.failure) {
            const vl::VlSong before = flushed(e);
            EXPECT_EQ(vl::test::failure_of([&] { compose(e, "instrument.create", params); }), c.failure);
            EXPECT_TRUE(same_content(*e.song, before));
            continue;
        }
        EXPECT_EQ(Value::dump(compose(e, "instrument.create", params)), R"({"instrument":2})");
        ASSERT_EQ(e.song->instruments.size(), 2u);
        // The default record's bytes, the sample's 26 name bytes, and sample 3 on every note.
        vl::InstrumentRecord expected{};
        // Written out rather than taken from default_instrument_record, so a change to that
        // function fails here as well.
        expected[0] = 'V', expected[1] = 'O', expected[2] = 'R', expected[3] = 'I';
        expected[23] = 60, expected[24] = 128, expected[25] = 0xA0;
        expected[61] = expected[62] = expected[63] = 0xFF;
        for (int n = 0; n < 120; ++n) expected[64 + 2 * n] = static_cast<uint8_t>(n), expected[65 + 2 * n] = 3;
        expected[305] = expected[387] = expected[469] = 2;
        expected[314] = expected[396] = expected[478] = 100;
        expected[310] = expected[313] = 64;
        for (int i = 0; i < 26; ++i) expected[32 + i] = static_cast<uint8_t>('a' + i);
        EXPECT_TRUE(e.song->instruments[1] == expected);
        EXPECT_TRUE(e.modified);
    }
}

TEST(CompositionSongArrange, Table) {
    // 256 entries, one more than allowed. The stored list has 256 places, and the limit of 255
    // leaves room for at least one closing 255.
    const std::string full = [] {
        std::string s = "[0";
        for (int i = 1; i < 256; ++i) s += ",0";
        return s + "]";
    }();
    struct Case {
        const char* name;
        std::string orders;
        const char* failure;
    };
    // Indices must be whole numbers from 0 to 199. The text "1" is not converted and 0.5 is not
    // rounded.
    const std::vector<Case> cases = {
        {"empty", "[]", "orders must contain 1..255 pattern indices"},
        {"256 elements", full, "orders must contain 1..255 pattern indices"},
        {"not an array", "3", "orders must contain 1..255 pattern indices"},
        {"[0, 200]", "[0,200]", "Pattern index must be 0..199"},
        {"a text", "[0,\"1\"]", "Pattern index must be 0..199"},
        {"a fraction", "[0.5]", "Pattern index must be 0..199"},
        {"[3, 1]", "[3,1]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.set_order(0, 0);
        e.set_order(1, 0);
        // Cleared after the orders are set, so that the flag afterwards shows only what the
        // composition did: still false after a refusal, true after a success.
        e.modified = false;
        const Value params = song_params("{\"orders\":" + c.orders + "}");
        if (c.failure) {
            const vl::VlSong before = flushed(e);
            EXPECT_EQ(vl::test::failure_of([&] { compose(e, "song.arrange", params); }), c.failure);
            EXPECT_TRUE(same_content(*e.song, before));
            EXPECT_FALSE(e.modified);
            continue;
        }
        // The result counts the orders that were given, not the length of the stored list.
        EXPECT_EQ(Value::dump(compose(e, "song.arrange", params)), R"({"orders":2})");
        const auto& orders = e.song->orders;
        // The list always has 256 entries. Here 3 and 1 come first and the other 254 are 255, so
        // nothing of an earlier, longer arrangement can remain behind the new one.
        ASSERT_EQ(orders.size(), 256u);
        EXPECT_EQ(orders[0], 3);
        EXPECT_EQ(orders[1], 1);
        for (std::size_t i = 2; i < 256; ++i) EXPECT_EQ(orders[i], 255) << i;
        // Pattern 3 needs a list of at least four, so arranging an index that does not exist yet
        // has to extend the patterns.
        EXPECT_GE(e.song->patterns.size(), 4u) << "patterns 1 and 3 made";
        EXPECT_TRUE(e.modified);
    }
}

#ifndef _WIN32
// Reads the saved file with a separate Python script, so an error shared by the program's own
// writer and loader cannot hide. It returns what the script prints, without the closing line
// breaks.
std::string read_back(const fs::path& file) {
    const fs::path reader = vl::test::source_dir() / "tests" / "song" / "native_read_back.py";
    FILE* p = popen(("/usr/bin/python3 '" + reader.string() + "' vl '" + file.string() + "'").c_str(), "r");
    if (!p) return "<popen failed>";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    // The mark is added to whatever was printed, so a script that fails after correct output still
    // does not match.
    if (pclose(p) != 0) out += "<failed>";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
#endif

// A refused save must leave both the song and the file already on disk untouched. A successful one
// must not change the song either.
TEST(CompositionSongSave, Table) {
    const fs::path dir = vl::test::temp_dir("composition_save");
    const std::vector<uint8_t> existing = {'k', 'e', 'e', 'p'};
    vl::test::write_file(dir / "there.vl", existing);
    struct Case {
        const char* name;
        std::string destination;
        const char* failure;  // null: saved; "": the writer's own refusal
    };
    // Asks the writer directly for its message by saving over the existing file with the last
    // argument false. The composition has to pass on the same refusal and must not overwrite.
    const std::string writer_refusal =
        vl::test::failure_of([&] { vl::save_binary_file(dir / "there.vl", {1, 2}, false); });
    ASSERT_NE(writer_refusal, "(no failure)");
    const std::string folder = vl::test::host_text(dir);
    // The type is matched in any letter case, but something must stand before it: a file named
    // only .vl is refused. The folder must already exist, as the save does not create it.
    const std::vector<Case> cases = {
        {".vl2", folder + "\\a.vl2", "Destination must end in .vl"},
        {"only .vl", folder + "\\.vl", "Destination must end in .vl"},
        {"a missing folder", folder + "\\missing\\a.vl", "Destination folder does not exist"},
        {"an existing file", folder + "\\there.vl", ""},
        {".VL", folder + "\\SONG.VL", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.song->title = "Saved";
        e.song->header[50] = 5;
        e.song->samples = {vl::automation::empty_sample()};
        e.song->samples[0].pcm = {1, 2, 3};
        // Copies the three letters without the closing zero. The empty sample's name field is zero
        // already.
        std::copy_n("hat", 3, e.song->samples[0].header.begin() + 20);
        e.set_order(0, 0);
        e.set_order(1, 2);
        e.write_cells({{0, 0, {60, 1, 255, 0, 0}}});
        const vl::VlSong before = flushed(e);
        const Value params = song_params("{}", "destination", c.destination);
        if (c.failure) {
            const std::string message = vl::test::failure_of([&] { compose(e, "song.save", params); });
            // An empty text in the table marks the existing-file case, whose message was taken
            // from the writer above.
            EXPECT_EQ(message, *c.failure ? std::string(c.failure) : writer_refusal);
            EXPECT_TRUE(same_content(*e.song, before));
            EXPECT_EQ(vl::test::read_file(dir / "there.vl"), existing) << "left byte for byte";
            continue;
        }
        const Value r = compose(e, "song.save", params);
        EXPECT_EQ(r.object.at("destination").string, c.destination);
        EXPECT_TRUE(r.object.at("saved").boolean);
        EXPECT_TRUE(same_content(*e.song, before)) << "saving changes nothing";
        std::error_code ec;
        // Either spelling of the name on disk is accepted, because the host may store it in
        // capitals or in small letters.
        const fs::path saved = fs::exists(dir / "SONG.VL") ? dir / "SONG.VL" : dir / "song.vl";
        ASSERT_TRUE(fs::exists(saved, ec));
#ifndef _WIN32
        // The editor was given orders 0 and 2, so the file has three patterns, pattern 1 being
        // there only to make index 2 valid. The order list reads back with its closing 255. Speed
        // 5 was set in the header above, and tempo 125 is what a new editor starts with.
        EXPECT_EQ(read_back(saved),
                  R"({"instrument_mode":false,"instruments":[],"orders":[0,2,255],"patterns":3,)"
                  R"("samples":[{"frames":3,"name":"hat","sixteen":false}],"speed":5,"tempo":125,"title":"Saved"})");
#endif
    }
    std::error_code cleanup;
    fs::remove_all(dir, cleanup);
}

// The flush comes before the method name is looked at, so even a call that is refused can change
// the stored patterns. This is why the other tests flush before they take their snapshot.
TEST(CompositionRun, AnUnknownMethodFlushesFirst) {
    PatternEditor e;
    e.set_option(0, 4);
    e.input('q', 0, false);
    // Confirms the starting point: the key press is still waiting in the editor and the stored
    // pattern is empty. If the edit were stored at once, the last check would prove nothing.
    ASSERT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern());
    EXPECT_EQ(vl::test::failure_of([&] { compose(e, "song.delete", song_params("{}")); }),
              "Unknown composition method");
    EXPECT_NE(e.song->patterns[0].packed, vl::empty_packed_pattern());
}

}  // namespace
