// Imported notes written without their instrument number sound with the
// channel's instrument: small MOD, S3M and XM files built by
// fixtures/import_notes.py are rendered and every note's pitch and level
// measured; every corpus module is rendered one channel at a time and must
// be audible within a few ticks of every note the import tests' independent
// reader finds, unless the module itself keeps that note quiet (volume 0, a
// volume slide to 0 at once, global volume 0, no sample for the note, a
// sample offset past the sample's last sound, a tone portamento on a silent
// channel). Each module prints how many notes it heard and why it skipped
// the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/music_layout.hpp"
#include "player_support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRowFrames = 6 * 882;  // speed 6, tempo 125

struct Measure {
    double level = 0;      // RMS over both sides
    double frequency = 0;  // from the rising zero crossings of L + R
};

Measure measure(const std::vector<int16_t>& lr, std::size_t from, std::size_t to) {
    Measure m;
    double energy = 0;
    double first = -1, last = -1;
    int crossings = 0;
    double previous = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double l = lr[2 * f], r = lr[2 * f + 1];
        energy += l * l + r * r;
        const double v = l + r;
        if (f > from && previous < 0 && v >= 0) {
            const double t = static_cast<double>(f) - v / (v - previous);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
        previous = v;
    }
    m.level = std::sqrt(energy / (2.0 * static_cast<double>(to - from)));
    if (crossings >= 3) m.frequency = (crossings - 1) * 44100.0 / (last - first);
    return m;
}

struct NoteExpectation {
    uint32_t row;
    double frequency, level;
};

std::vector<NoteExpectation> note_expectations() {
    std::vector<NoteExpectation> out;
    std::ifstream in(data_dir() / "player" / "notes_expected.txt");
    NoteExpectation e;
    while (in >> e.row >> e.frequency >> e.level) out.push_back(e);
    return out;
}

TEST(ImportedNotes, NotesWithoutInstrumentNumberSoundWithTheChannelsInstrument) {
    const auto expected = note_expectations();
    ASSERT_EQ(expected.size(), 9u) << "fixture import_notes.py has not run";
    for (const char* name : {"notes.mod", "notes.s3m", "notes.xm"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<VlSong> song;
        ASSERT_NO_THROW(song = load_song(read_file(data_dir() / "player" / name)));
        SongPlayer player;
        player.start(song, {}, SongPlayer::Mode::song, {}, false);
        const uint32_t frames = (expected.back().row + 2) * kRowFrames;
        std::vector<int16_t> out(2 * std::size_t{frames});
        player.render(out.data(), frames);
        ASSERT_EQ(player.rendered_frames(), frames);

        // Sample 1 at full volume (row 2) is the reference level.
        const Measure reference = measure(out, 2 * kRowFrames + 1500, 2 * kRowFrames + 9500);
        ASSERT_GT(reference.level, 500.0);
        for (const auto& e : expected) {
            SCOPED_TRACE(testing::Message() << "row " << e.row);
            const Measure m = measure(out, e.row * kRowFrames + 1500, e.row * kRowFrames + 9500);
            const double ratio = m.level / reference.level;
            if (e.level == 0) {
                EXPECT_LT(ratio, 0.01) << "silent after the cut";
                continue;
            }
            EXPECT_NEAR(ratio, e.level, 0.05 * e.level) << "level";
            EXPECT_NEAR(m.frequency, e.frequency, 0.004 * e.frequency) << "pitch";
        }
#ifndef _WIN32
        // The same rendering measured again by numpy.
        const fs::path raw = temp_dir("imported_notes") / "render.raw";
        std::vector<uint8_t> bytes(out.size() * 2);
        for (std::size_t k = 0; k < out.size(); ++k) {
            bytes[2 * k] = static_cast<uint8_t>(out[k] & 0xFF);
            bytes[2 * k + 1] = static_cast<uint8_t>((out[k] >> 8) & 0xFF);
        }
        write_file(raw, bytes);
        const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "player" / "notes_check.py").string() +
                                    "' '" + raw.string() + "' '" + (data_dir() / "player" / "notes_expected.txt").string() +
                                    "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[1024];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << text;
        EXPECT_EQ(text, "ok\n");
        fs::remove_all(raw.parent_path());
#endif
    }
}

// ---------------------------------------------------------------- corpus

struct CorpusCell {
    uint8_t note, instrument, volume, command, parameter;
};

struct CorpusModule {
    std::string file, kind;
    struct Sample {
        long length, volume, audible;  // audible: frames up to the last non-zero one
    };
    std::vector<Sample> samples;
    std::vector<std::vector<int>> keymaps;       // XM: per instrument, 96 sample numbers
    std::vector<std::map<uint32_t, CorpusCell>> patterns;  // row * 64 + channel -> cell
};

const std::vector<CorpusModule>& corpus_modules() {
    static const std::vector<CorpusModule> modules = [] {
        std::vector<CorpusModule> out;
        std::ifstream in(data_dir() / "player" / "import_notes_corpus.txt");
        std::string line;
        CorpusModule m;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string key;
            s >> key;
            if (key == "file") {
                m = CorpusModule();
                s >> m.file;
            } else if (key == "kind") {
                s >> m.kind;
            } else if (key == "sample") {
                CorpusModule::Sample x{};
                s >> x.length >> x.volume >> x.audible;
                m.samples.push_back(x);
            } else if (key == "keymap") {
                std::vector<int> map(96);
                for (int& v : map) s >> v;
                m.keymaps.push_back(map);
            } else if (key == "pattern") {
                m.patterns.emplace_back();
            } else if (key == "cell") {
                uint32_t row, channel;
                int v[5];
                s >> row >> channel >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
                m.patterns.back()[row * 64 + channel] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                                         static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3]),
                                                         static_cast<uint8_t>(v[4])};
            } else if (key == "end") {
                out.push_back(m);
            }
        }
        return out;
    }();
    return modules;
}

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
// Slow builds check a few short modules of each kind: every channel of every
// module costs a whole rendering of the song.
constexpr bool kFullCorpus = false;
#else
constexpr bool kFullCorpus = true;
#endif
// Short songs, three of them with notes written without an instrument number.
const char* const kShortList[] = {"mod/tecnoballz-data__termigator_reg-zbb.mod", "mod/tuxmath-data__game2.mod",
                                  "s3m/njam-data__ritam.s3m", "xm/clanlib-doc__clanbeat.xm", "xm/solarwolf__aster2_sw.xm"};

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    const fs::path root = corpus_dir() / "modules";
    std::error_code ec;
    for (const char* kind : {"mod", "s3m", "xm"})
        for (const auto& e : fs::directory_iterator(root / kind, ec))
            files.push_back(std::string(kind) + "/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!kFullCorpus)
        std::erase_if(files, [](const std::string& f) {
            return std::find(std::begin(kShortList), std::end(kShortList), f) == std::end(kShortList);
        });
    return files;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// One row as it was played: where its first frame lies, and the speed,
// tempo and global volume then.
struct Visit {
    SongPosition position;
    std::size_t block;
    uint32_t speed, tempo, global_volume;
};

constexpr uint32_t kBlock = 128;
constexpr uint64_t kLimitFrames = 44100ull * 400;

// Renders the song with only `channel` unmuted, until it ends or jumps back
// to an earlier order: the peak of every block and the rows as they start.
void render_alone(const VlSong& original, unsigned channel, std::vector<int>& peaks, std::vector<Visit>& visits) {
    auto song = std::make_shared<VlSong>(original);
    for (unsigned c = 0; c < 64; ++c)
        if (c != channel) song->header[64 + c] |= 0x80;
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> buffer(2 * kBlock);
    SongPosition last{~0u, ~0u, ~0u};
    while (player.playing() && uint64_t{peaks.size()} * kBlock < kLimitFrames) {
        const SongPosition at = player.render(buffer.data(), kBlock);
        if (player.rendered_frames() == 0) break;
        if (!(at == last)) {
            if (last.order != ~0u && at.order < last.order) break;  // the song starts over
            Core& core = player.engine->core;
            visits.push_back({at, peaks.size(), core.read(16, audio::music_segment, audio::mv::speed),
                              player.engine->tempo, core.read(8, audio::music_segment, audio::mv::global_volume)});
            last = at;
        }
        int peak = 0;
        for (uint32_t k = 0; k < 2 * player.rendered_frames(); ++k) peak = std::max(peak, std::abs(int{buffer[k]}));
        peaks.push_back(peak);
    }
}

constexpr uint8_t kD = 4, kG = 7, kL = 12, kO = 15, kS = 19;

// What the module's cells do to a channel's volume, followed row by row in
// the order the rows were played (volume slides as the formats define them).
struct ChannelVolume {
    long volume = 64;
    uint8_t slide_memory = 0;

    // Change per tick (normal slides, ticks 1..speed-1) and once (fine
    // slides) of the cell's volume slide, from the command or the volume column.
    void slides(const CorpusCell& cell, long& per_tick, long& once) {
        per_tick = once = 0;
        if (cell.command == kD) {
            if (cell.parameter != 0) slide_memory = cell.parameter;
            const int x = slide_memory >> 4, y = slide_memory & 15;
            if (x == 0 && y != 0) per_tick = -y;
            else if (y == 0 && x != 0) per_tick = x;
            else if (y == 15 && x != 0) once = x;
            else if (x == 15 && y != 0) once = -y;
        }
        const int v = cell.volume;
        if (v >= 65 && v <= 74) once += v - 65;
        else if (v >= 75 && v <= 84) once -= v - 75;
        else if (v >= 85 && v <= 94) per_tick += v - 85;
        else if (v >= 95 && v <= 104) per_tick -= v - 95;
    }
};

class ImportedChannels : public testing::TestWithParam<std::string> {};

TEST_P(ImportedChannels, EveryNoteIsHeardOnItsChannelAlone) {
    const std::string name = GetParam();
    const auto& modules = corpus_modules();
    ASSERT_GE(modules.size(), 80u) << "fixture import_notes.py has not run";
    const auto it = std::find_if(modules.begin(), modules.end(), [&](const CorpusModule& m) { return m.file == name; });
    if (it == modules.end()) GTEST_SKIP() << "the importer refuses this file";
    const CorpusModule& m = *it;
    const auto song = corpus_song(corpus_dir() / "modules" / name);
    ASSERT_EQ(song->patterns.size(), m.patterns.size());

    std::set<unsigned> channels;
    for (const auto& p : m.patterns)
        for (const auto& [at, cell] : p)
            if (cell.note < 120) channels.insert(at % 64);

    std::map<std::string, int> exceptions;
    std::size_t checked = 0;
    for (unsigned channel : channels) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        if (song->header[64 + channel] & 0x80) {
            ++exceptions["channel disabled in the module"];
            continue;
        }
        std::vector<int> peaks;
        std::vector<Visit> visits;
        render_alone(*song, channel, peaks, visits);
        unsigned instrument = 0;
        ChannelVolume state;
        uint8_t offset_memory = 0;
        int failures = 0;
        for (const Visit& v : visits) {
            const auto& cells = m.patterns.at(v.position.pattern);
            const auto found = cells.find(v.position.row * 64 + channel);
            if (found == cells.end()) continue;
            const CorpusCell& cell = found->second;
            long sample = 0;
            if (cell.instrument != 0) instrument = cell.instrument;
            if (instrument != 0) {
                if (m.kind == "xm") {
                    if (instrument <= m.keymaps.size() && cell.note >= 12 && cell.note < 108)
                        sample = m.keymaps[instrument - 1][cell.note - 12];
                } else {
                    sample = instrument;
                }
            }
            const bool has_sample = sample >= 1 && sample <= static_cast<long>(m.samples.size()) &&
                                    m.samples[static_cast<std::size_t>(sample - 1)].length > 0;
            const long audible = has_sample ? m.samples[static_cast<std::size_t>(sample - 1)].audible : 0;
            if (cell.instrument != 0 && has_sample) state.volume = m.samples[static_cast<std::size_t>(sample - 1)].volume;
            if (cell.volume <= 64) state.volume = cell.volume;
            long per_tick = 0, once = 0;
            state.slides(cell, per_tick, once);
            const long start = state.volume;
            state.volume = std::clamp(state.volume + once + per_tick * (static_cast<long>(v.speed) - 1), 0L, 64L);
            if (cell.command == kO && cell.parameter != 0) offset_memory = cell.parameter;
            if (cell.note >= 120) continue;

            const char* reason = nullptr;
            if (instrument == 0) reason = "no instrument yet on the channel";
            else if (!has_sample) reason = "the instrument has no sample data for the note";
            else if (start == 0) reason = "volume 0";
            else if (start + once <= 0 || start <= -per_tick) reason = "a volume slide takes the note's volume to 0 at once";
            else if (v.global_volume == 0) reason = "global volume 0";
            else if (cell.command == kO && long{offset_memory} * 256 >= audible)
                reason = "sample offset past the sample's last sound";
            else if ((cell.command == kG || cell.command == kL) && v.block > 0 && peaks[v.block - 1] == 0)
                reason = "tone portamento on a silent channel starts no note";
            if (reason) {
                ++exceptions[reason];
                continue;
            }
            // A note delay starts the note that many ticks later.
            uint32_t ticks = 4;
            if (cell.command == kS && (cell.parameter >> 4) == 0xD) ticks += cell.parameter & 15;
            const std::size_t frames = static_cast<std::size_t>(ticks * 110250.0 / v.tempo);
            const std::size_t end = std::min(peaks.size(), v.block + (frames + kBlock - 1) / kBlock);
            const int peak = *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(v.block),
                                               peaks.begin() + static_cast<std::ptrdiff_t>(std::max(end, v.block + 1)));
            ++checked;
            if (peak == 0 && ++failures <= 5)
                ADD_FAILURE() << "silent after the note " << int{cell.note} << " instrument " << int{cell.instrument}
                              << " volume " << int{cell.volume} << " command " << int{cell.command} << " "
                              << int{cell.parameter} << " of order " << v.position.order << " pattern "
                              << v.position.pattern << " row " << v.position.row;
        }
        EXPECT_EQ(failures, 0);
    }
    std::printf("%s: %zu notes heard", name.c_str(), checked);
    for (const auto& [reason, count] : exceptions) std::printf("; %d not checked: %s", count, reason.c_str());
    std::printf("\n");
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, ImportedChannels, testing::ValuesIn(corpus_files()), test_name);

}  // namespace
}  // namespace vl::test
