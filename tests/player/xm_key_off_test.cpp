// XM key-offs as the player plays them: the small modules of
// fixtures/xm_key_off.py are imported and rendered, and each tick's level is
// held against what the format makes of a key-off (silence at once for an
// instrument without volume envelope, whatever its fade-out; the envelope's
// release and then the fade-out for one with an envelope). Every corpus XM
// whose import holds such key-offs plays the same once saved as .vl and read
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "player_support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTickFrames = 882;  // tempo 125 at 44,100 Hz

struct KeyOffExpectation {
    std::string kind;  // "level" or "silent"
    uint32_t first = 0, last = 0;  // ticks (last: one past, for "silent")
    double ratio = 0;
};

std::map<std::string, std::vector<KeyOffExpectation>> key_off_expectations() {
    std::map<std::string, std::vector<KeyOffExpectation>> out;
    std::ifstream in(data_dir() / "player" / "key_off_expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        KeyOffExpectation e;
        std::string file;
        words >> e.kind >> file;
        if (e.kind == "silent") words >> e.first >> e.last;
        else words >> e.first >> e.ratio;
        out[file].push_back(e);
    }
    return out;
}

std::vector<int16_t> render_frames(const std::shared_ptr<VlSong>& song, uint32_t frames) {
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * std::size_t{frames});
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(1000, frames - done);
        player.render(out.data() + 2 * std::size_t{done}, n);
        done += n;
    }
    return out;
}

// RMS of both sides over the settled part of a tick (past the volume ramp).
double tick_level(const std::vector<int16_t>& lr, uint32_t tick) {
    const std::size_t from = std::size_t{tick} * kTickFrames + 250, to = std::size_t{tick} * kTickFrames + 838;
    double energy = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double l = lr[2 * f], r = lr[2 * f + 1];
        energy += l * l + r * r;
    }
    return std::sqrt(energy / (2.0 * static_cast<double>(to - from)));
}

TEST(XmKeyOff, SilencesNotesWithoutVolumeEnvelopeAndReleasesThoseWithOne) {
    const auto expected = key_off_expectations();
    ASSERT_EQ(expected.size(), 4u) << "fixture xm_key_off.py has not run";
    for (const auto& [file, expectations] : expected) {
        SCOPED_TRACE(file);
        std::shared_ptr<VlSong> song;
        ASSERT_NO_THROW(song = load_song(read_file(data_dir() / "player" / file)));
        uint32_t ticks = 0;
        for (const auto& e : expectations) ticks = std::max(ticks, std::max(e.first, e.last) + 1);
        const std::vector<int16_t> out = render_frames(song, ticks * kTickFrames);

        double held = 0;
        for (uint32_t t = 2; t < 6; ++t) held += tick_level(out, t) / 4;
        ASSERT_GT(held, 1000.0);
        for (const auto& e : expectations) {
            if (e.kind == "silent") {
                // Below -90 dBFS: no 16-bit value beyond 1.
                int peak = 0;
                for (std::size_t i = 2 * std::size_t{e.first} * kTickFrames; i < 2 * std::size_t{e.last} * kTickFrames; ++i)
                    peak = std::max(peak, std::abs(int{out[i]}));
                EXPECT_LE(peak, 1) << "ticks " << e.first << " to " << e.last - 1 << " after the key-off";
            } else {
                EXPECT_NEAR(tick_level(out, e.first) / held, e.ratio, 0.03) << "tick " << e.first;
            }
        }

        // The song holds what it plays: saved as .vl and read back, it renders the same.
        const auto again = load_vl(save_vl(*song));
        EXPECT_TRUE(render_frames(again, ticks * kTickFrames) == out) << "after save_vl and load_vl";
    }
}

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kRoundTripSeconds = 5;
#else
constexpr uint32_t kRoundTripSeconds = 60;
#endif

// The corpus XMs whose import turned key-offs into note cuts (an XM pattern
// converts to no note cut otherwise): each plays the same after save_vl and
// load_vl.
TEST(XmKeyOff, CorpusImportsWithCutKeyOffsPlayTheSameFromVl) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus_dir() / "modules" / "xm", ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    unsigned changed = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::shared_ptr<VlSong> song;
        try {
            song = corpus_song(path);
        } catch (const CoreError&) {
            continue;
        }
        unsigned cuts = 0, offs = 0;
        for (const VlPattern& p : song->patterns) {
            cuts += static_cast<unsigned>(std::count_if(p.cells.begin(), p.cells.end(), [](const PatternCell& c) { return c[0] == 254; }));
            offs += static_cast<unsigned>(std::count_if(p.cells.begin(), p.cells.end(), [](const PatternCell& c) { return c[0] == 255; }));
        }
        if (cuts == 0) continue;
        ++changed;
        std::printf("%s: %u key-offs cut, %u left as note offs\n", path.filename().string().c_str(), cuts, offs);
        const uint32_t frames = kRoundTripSeconds * 44100;
        const auto again = load_vl(save_vl(*song));
        EXPECT_TRUE(render_frames(again, frames) == render_frames(song, frames));
    }
    EXPECT_GT(changed, 0u);
}

}  // namespace
}  // namespace vl::test
