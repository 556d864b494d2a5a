// Real instruments: the corpus's XM modules, imported and played tick by tick
// through the rig. Every row that should start a note must leave the channel
// with a voice of that note.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> xm_files() {
    std::vector<fs::path> files;
    const fs::path dir = corpus_dir() / "modules" / "xm";
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".xm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// Whether the cell on `channel` must start a note on this row: a note with a
// playable sample, not taken over by a portamento or delayed.
bool starts_note(const VlSong& song, const PatternCell& c, uint8_t instrument) {
    const uint8_t note = c[0], volume = c[2], command = c[3], parameter = c[4];
    if (note >= 120 || instrument == 0) return false;
    if (command == 7 || command == 12) return false;                  // G, L
    if (command == 19 && (parameter >> 4) == 0xD) return false;      // SDx
    if ((volume >= 193 && volume <= 202) || (volume >= 125 && volume <= 127)) return false;
    unsigned sample = instrument;
    if (song.header[44] & 0x04) {
        if (instrument > song.instruments.size()) return false;
        const InstrumentRecord& r = song.instruments[instrument - 1];
        if (r[60] != 0) return false;  // MIDI instrument
        sample = r[65 + 2 * note];
    }
    if (sample == 0 || sample > song.samples.size()) return false;
    const SampleHeader& h = song.samples[sample - 1].header;
    return (h[18] & 1) && le32(h.data() + 48) != 0;
}

TEST(CorpusInstruments, XmModulesPlayWithVoicesWhereNotesAre) {
    const auto files = xm_files();
    if (files.empty()) GTEST_SKIP() << "no XM modules in the corpus";
    unsigned played = 0, instrument_songs = 0, total_envelopes = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::shared_ptr<VlSong> song;
        try {
            song = load_song(read_file(path));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "import failed: " << e.what();
            continue;
        }
        if (song->header[44] & 0x04) ++instrument_songs;
        auto rig = make_rig(song);
        unsigned notes_checked = 0, envelopes_started = 0;
        int last_order = -1, last_row = -1, last_pattern = -1;
        for (int t = 0; t < 4000 && !rig->ended; ++t) {
            try {
                rig->tick();
            } catch (const std::exception& e) {
                FAIL() << "tick " << t << ": " << e.what();
            }
            if (rig->ended) break;
            if (rig->w(mv::ticks_left) != rig->w(mv::speed)) continue;
            const int order = rig->w(mv::order), row = rig->w(mv::row), pattern = rig->w(mv::pattern) & 0xFF;
            if (order == last_order && row == last_row && pattern == last_pattern) continue;  // a repeated row
            last_order = order;
            last_row = row;
            last_pattern = pattern;
            const VlPattern& p = song->patterns.at(pattern);
            for (unsigned ch = 0; ch < 64; ++ch) {
                const PatternCell& c = p.cells.at(std::size_t(row) * 64 + ch);
                if (!starts_note(*song, c, static_cast<uint8_t>(rig->ch_b(ch, hc::instrument)))) continue;
                SCOPED_TRACE(testing::Message() << "order " << order << " row " << row << " channel " << ch);
                ASSERT_TRUE(rig->ch_b(ch, hc::flags) & hc::has_voice);
                VoiceView v{*rig, static_cast<uint16_t>(rig->ch_w(ch, hc::voice))};
                EXPECT_EQ(v.b(vr::note), c[0]);
                EXPECT_EQ(v.b(vr::channel_number), ch);
                EXPECT_TRUE(v.flags() & vr::playing);
                if (song->header[44] & 0x04) {
                    // A volume envelope of two or more nodes runs after the
                    // note's first tick; one of fewer nodes has ended already.
                    const InstrumentRecord& r = song->instruments.at(rig->ch_b(ch, hc::instrument) - 1);
                    const bool runs = (r[304] & 1) && r[305] >= 2;
                    EXPECT_EQ((v.flags() & 0x1000) != 0, runs);
                    if (runs) ++envelopes_started;
                }
                ++notes_checked;
            }
        }
        EXPECT_GT(notes_checked, 0u);
        total_envelopes += envelopes_started;
        ++played;
    }
    EXPECT_GT(total_envelopes, 0u) << "some of the notes have volume envelopes";
    EXPECT_EQ(played, files.size());
    EXPECT_GT(instrument_songs, 0u) << "XM modules import in instrument mode";
}

}  // namespace
}  // namespace vl::test::voice
