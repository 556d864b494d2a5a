// The automation revision over the paths that write sample frames: the page
// edits, the slot moves, the instrument deletion and install, the
// automation's imports and a new song. Each writes frames under headers and
// frame counts left as they were wherever it can, so only the song's frame
// counter can tell the change; a frame written past every path is not seen,
// since the frames themselves are never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/instrument_operations.hpp"
#include "app/pages/sample_operations.hpp"
#include "automation/composition.hpp"
#include "automation/composition_disk.hpp"
#include "automation/session.hpp"
#include "browsers/instrument_install.hpp"
#include "song/instrument_file.hpp"
#include "song/sample_file.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Ops = vl::SampleOperations;
using vl::automation::json::Value;

void put(vl::SampleHeader& h, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) h[offset + i] = uint8_t(value >> (8 * i));
}

// Eight 16-bit frames with a loop 2..6, named "twin": two of them differ only
// in their frames.
vl::VlSample twin(int16_t base) {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    s.sixteen_bit = true;
    s.header[18] = 1 | 2 | 16;
    put(s.header, 48, 8);
    put(s.header, 52, 2);
    put(s.header, 56, 6);
    std::copy_n("twin", 4, s.header.begin() + 20);
    for (int i = 0; i < 8; ++i) s.pcm.push_back(int16_t(base + (i % 2 ? 300 * i : -200 * i)));
    return s;
}

// Slots 1 and 2 hold twins; instrument 1 plays slot 1, instrument 2 slot 2.
void furnish(vl::PatternEditor& e) {
    e.song->samples = {twin(0), twin(1000), twin(0)};
    e.song->samples[2].pcm.clear();
    e.song->samples[2].header[18] = 0;
    put(e.song->samples[2].header, 48, 0);
    e.song->header[44] |= 4;  // instrument mode
    e.song->instruments.assign(2, vl::default_instrument_record());
    for (unsigned n = 0; n < 120; ++n) {
        e.song->instruments[0][65 + 2 * n] = 1;
        e.song->instruments[1][65 + 2 * n] = 2;
    }
    e.copy_song_headers();
}

Value params(const std::string& path) {
    Value p;
    p.kind = Value::object_kind;
    p.object["path"].kind = Value::string_kind;
    p.object["path"].string = path;
    p.object["name"].kind = Value::string_kind;
    p.object["name"].string = "twin";
    return p;
}

TEST(SampleWritesRevision, EveryPathThatWritesFramesMovesTheRevision) {
    const fs::path dir = vl::test::temp_dir("sample_writes_revision");
    // A native sample file and an instrument file holding the first twin.
    vl::test::write_file(dir / "TWIN.VLS", vl::SampleFile::save(twin(7), vl::SampleFile::Format::native));
    vl::PatternEditor source;
    furnish(source);
    const std::vector<uint8_t> vli = vl::InstrumentFile::save(*source.song, 0);
    vl::test::write_file(dir / "TWIN.VLI", vli);

    struct Path {
        const char* name;
        std::function<void(vl::PatternEditor&)> write;
        std::function<void(vl::PatternEditor&)> before = nullptr;  // before the first observation
    };
    const std::vector<Path> paths = {
        {"invert", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::invert, 0); }},
        {"centre", [](vl::PatternEditor& e) { Ops::apply(e, 1, Ops::centre, 0); }},
        {"toggle sign", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::toggle_sign, 0); }},
        {"amplify", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::amplify, 50); }},
        {"reverse", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::reverse, 0); }},
        {"resize plain", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::resize_plain, 4); }},
        {"resize interpolated", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::resize_interpolated, 16); }},
        {"convert width", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::convert_width, 0); }},
        {"reinterpret width", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::reinterpret_width, 0); }},
        {"cut before the loop", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::cut_before_loop, 0); }},
        {"cut after the loop", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::cut_after_loop, 0); }},
        {"clear", [](vl::PatternEditor& e) { Ops::apply(e, 0, Ops::clear, 0); }},
        {"exchange twins", [](vl::PatternEditor& e) { Ops::exchange(e, 0, 1, false); }},
        {"swap twins with references", [](vl::PatternEditor& e) { Ops::exchange(e, 0, 1, true); }},
        {"insert a slot", [](vl::PatternEditor& e) { Ops::insert(e, 0); }},
        {"remove an empty slot below the twins", [](vl::PatternEditor& e) { Ops::remove(e, 0); },
         [](vl::PatternEditor& e) { Ops::insert(e, 0); }},
        {"delete an instrument with its sample",
         [](vl::PatternEditor& e) {
             vl::InstrumentOperations::apply(e, 0, vl::InstrumentOperations::delete_instrument, 0);
         }},
        {"install an instrument over the one playing slot 1",
         [&vli](vl::PatternEditor& e) { vl::install_instrument(vl::InstrumentFile::load(vli), e, 0); }},
        {"automation sample import",
         [&dir](vl::PatternEditor& e) {
             vl::automation::Composition::run(e, "sample.import", params(vl::test::host_text(dir / "TWIN.VLS")),
                                              vl::test::files_disk());
         }},
        {"automation instrument import",
         [&dir](vl::PatternEditor& e) {
             vl::automation::Composition::run(e, "sample.import", params(vl::test::host_text(dir / "TWIN.VLI")),
                                              vl::test::files_disk());
         }},
        {"new song keeping nothing", [](vl::PatternEditor& e) { e.new_song({true, true, true, true}); }},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        vl::PatternEditor e;
        furnish(e);
        if (p.before) p.before(e);
        vl::automation::DocumentSession session;
        session.observe(e);
        p.write(e);
        session.observe(e);
        EXPECT_EQ(session.revision, 2u);
        session.observe(e);
        EXPECT_EQ(session.revision, 2u) << "observed twice";
    }

    // Past every path: frames changed in place with nothing told. Not seen,
    // which shows the frames are not read on each request.
    vl::PatternEditor e;
    furnish(e);
    vl::automation::DocumentSession session;
    session.observe(e);
    e.song->samples[0].pcm[7] = 1;
    session.observe(e);
    EXPECT_EQ(session.revision, 1u);
}

}  // namespace
