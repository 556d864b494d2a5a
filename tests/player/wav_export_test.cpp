// WAV export: options, file layout, the song end with and without ring-out,
// the time limit, cancelling and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "player/wav_export.hpp"
#include "player_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vl::test {
namespace {

namespace fs = std::filesystem;

struct Wav {
    std::vector<uint8_t> bytes;
    uint32_t u32(std::size_t o) const { return bytes[o] | bytes[o + 1] << 8 | bytes[o + 2] << 16 | uint32_t{bytes[o + 3]} << 24; }
    uint16_t u16(std::size_t o) const { return static_cast<uint16_t>(bytes[o] | bytes[o + 1] << 8); }
    uint64_t frames() const { return (bytes.size() - 44) / 4; }
    int16_t sample(uint64_t frame, int side) const { return static_cast<int16_t>(u16(44 + 4 * frame + 2 * side)); }
};

Wav read_wav(const fs::path& p) {
    Wav w{read_file(p)};
    EXPECT_GE(w.bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(w.bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(w.bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(w.u32(16), 16u);
    EXPECT_EQ(w.u16(20), 1u);
    EXPECT_EQ(w.u16(22), 2u);
    EXPECT_EQ(w.u32(24), 44100u);
    EXPECT_EQ(w.u32(28), 176400u);
    EXPECT_EQ(w.u16(32), 4u);
    EXPECT_EQ(w.u16(34), 16u);
    EXPECT_EQ(std::memcmp(w.bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(w.u32(4), 36 + 4 * w.frames());
    EXPECT_EQ(w.u32(40), 4 * w.frames());
    EXPECT_EQ((w.bytes.size() - 44) % 4, 0u);
    return w;
}

// Names in the folder, to see that nothing is left behind.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path fresh_dir(const std::string& name) {
    const fs::path d = temp_dir(name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::string failure_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A held note: 16 rows of speed 6 at tempo 125 after a note on row 0.
std::shared_ptr<VlSong> held_note_song() { return built_song({make_pattern(16, {note_at(0, 0)})}, {0}); }

TEST(WavExport, InvalidOptionsCreateNothing) {
    const fs::path dir = fresh_dir("wav_options");
    auto song = held_note_song();
    struct Case {
        uint32_t maximum, tail;
        bool song;
        const char* name;
    };
    for (const Case& c : {Case{0, 0, true, "a.wav"}, Case{3601, 0, true, "a.wav"}, Case{10, 61, true, "a.wav"},
                          Case{10, 0, false, "a.wav"}, Case{10, 0, true, ""}}) {
        SCOPED_TRACE(testing::Message() << c.maximum << " " << c.tail << " " << c.song << " '" << c.name << "'");
        WavExportOptions o;
        o.maximum_seconds = c.maximum;
        o.tail_seconds = c.tail;
        const fs::path dest = std::string(c.name).empty() ? fs::path() : dir / c.name;
        EXPECT_EQ(failure_of([&] { export_wav(c.song ? song : nullptr, dest, {}, o); }), "Invalid WAV export options");
    }
    EXPECT_TRUE(listing(dir).empty());
    WavExportOptions edge;
    edge.maximum_seconds = 3600;
    edge.tail_seconds = 60;
    EXPECT_NO_THROW(export_wav(song, dir / "edge.wav", {}, edge));
}

// Without ring-out the export holds the whole song: with the limiter its last
// 64 frames are drained into the file after the song end.
TEST(WavExport, SongEndWithoutRingOutKeepsTheLimitersFrames) {
    const fs::path dir = fresh_dir("wav_end");
    auto song = held_note_song();
    const uint64_t song_frames = tick_frames(16 * 6, 125);
    for (bool protection : {false, true}) {
        SCOPED_TRACE(protection);
        WavExportOptions o;
        o.output_protection = protection;
        o.tail_seconds = 0;
        const fs::path dest = dir / (protection ? "limited.wav" : "plain.wav");
        std::vector<WavExportProgress> seen;
        const WavExportResult r = export_wav(song, dest, [&](const WavExportProgress& p) {
            seen.push_back(p);
            return true;
        }, o);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.frames, song_frames + (protection ? 64 : 0));
        const Wav w = read_wav(dest);
        EXPECT_EQ(w.frames(), r.frames);
        // Progress: every block from 0 in steps of 1024 during the song, then the final step.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front().frames, 0u);
        EXPECT_FALSE(seen.front().in_tail);
        EXPECT_EQ(seen[1].frames, 1024u);
        EXPECT_TRUE(seen.back().in_tail);
        EXPECT_EQ(seen.back().frames, r.frames);
        // The held note sounds up to the very last frame.
        for (uint64_t k = w.frames() - 64; k < w.frames(); ++k) ASSERT_NE(w.sample(k, 0), 0) << k;
        if (protection) {
            for (uint64_t k = 0; k < 64; ++k) ASSERT_EQ(w.sample(k, 0), 0) << k;
            int peak = 0;
            for (uint64_t k = 0; k < w.frames(); ++k) peak = std::max(peak, std::abs(int{w.sample(k, 0)}));
            EXPECT_LE(peak, 29205);
        }
    }
    // The same frames, shifted by the limiter's delay.
    const Wav plain = read_wav(dir / "plain.wav");
    const Wav limited = read_wav(dir / "limited.wav");
    EXPECT_EQ(limited.frames(), plain.frames() + 64);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"limited.wav", "plain.wav"}));
}

TEST(WavExport, RingOutFadesOrEndsWhenSilent) {
    const fs::path dir = fresh_dir("wav_tail");
    // A looped sample keeps sounding after key-off: the ring-out runs to its
    // full length and fades over its last 2,205 frames to silence.
    auto held = held_note_song();
    const uint64_t song_frames = tick_frames(16 * 6, 125);
    WavExportOptions o;
    o.tail_seconds = 1;
    std::vector<WavExportProgress> seen;
    const WavExportResult r = export_wav(held, dir / "held.wav", [&](const WavExportProgress& p) {
        seen.push_back(p);
        return true;
    }, o);
    EXPECT_EQ(r.frames, song_frames + 44100);
    const Wav w = read_wav(dir / "held.wav");
    EXPECT_EQ(w.sample(w.frames() - 1, 0), 0);
    EXPECT_EQ(w.sample(w.frames() - 1, 1), 0);
    // Before the fade the wave is at full level; inside it the level falls.
    int before = 0, late = 0;
    for (uint64_t k = w.frames() - 2205 - 300; k < w.frames() - 2205; ++k) before = std::max(before, std::abs(int{w.sample(k, 0)}));
    for (uint64_t k = w.frames() - 300; k < w.frames(); ++k) late = std::max(late, std::abs(int{w.sample(k, 0)}));
    EXPECT_GT(before, 0);
    EXPECT_LT(late, before / 5);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const WavExportProgress& p) { return p.in_tail && p.frames > 0; }));

    // A one-shot sample that ends before the song does: no voice is audible
    // after the end, so the ring-out stops at once and the drained frames are written.
    auto shot = held_note_song();
    shot->samples[0] = square_sample(2000, 0.5, false);
    const WavExportResult s = export_wav(shot, dir / "shot.wav", {}, o);
    EXPECT_EQ(s.frames, song_frames + 64);
    EXPECT_EQ(read_wav(dir / "shot.wav").frames(), s.frames);
}

TEST(WavExport, TimeLimitOfASongThatLoopsForever) {
    const fs::path dir = fresh_dir("wav_limit");
    // B00 on the last row jumps back to order 0.
    auto song = built_song({make_pattern(4, {note_at(0, 0), {3, 1, PatternCell{253, 0, 255, 2, 0}}})}, {0});
    WavExportOptions o;
    o.maximum_seconds = 1;
    uint64_t last = 0;
    const std::string message = failure_of([&] {
        export_wav(song, dir / "loop.wav", [&](const WavExportProgress& p) {
            last = p.frames;
            return true;
        }, o);
    });
    EXPECT_EQ(message, "Song did not finish within the export time limit (possible infinite loop)");
    EXPECT_EQ(last, 44100u);
    EXPECT_TRUE(listing(dir).empty());
}

TEST(WavExport, CancelAndFailuresLeaveTheDestinationUntouched) {
    const fs::path dir = fresh_dir("wav_fail");
    auto song = held_note_song();
    const fs::path dest = dir / "keep.wav";
    write_file(dest, {1, 2, 3});
    // Cancel during the song, in the ring-out and at the final step.
    for (int stop_at : {0, 3, 1000}) {
        SCOPED_TRACE(stop_at);
        int calls = 0;
        WavExportOptions o;
        o.tail_seconds = 1;
        const WavExportResult r = export_wav(song, dest, [&](const WavExportProgress& p) {
            if (stop_at == 1000) return !(p.in_tail && p.frames >= tick_frames(96, 125) + 44100);
            return calls++ < stop_at;
        }, o);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(read_file(dest), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(listing(dir), std::vector<std::string>{"keep.wav"});
    }
    // A destination that cannot be replaced: a folder with something in it.
    const fs::path busy = dir / "busy.wav";
    fs::create_directories(busy / "inside");
    EXPECT_EQ(failure_of([&] { export_wav(song, busy, {}, WavExportOptions{}); }),
              "Cannot replace destination WAV (file may be in use)");
    EXPECT_TRUE(fs::is_directory(busy / "inside"));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"busy.wav", "keep.wav"}));
    // A missing folder: the file-system error comes through, nothing is made.
    EXPECT_THROW(export_wav(song, dir / "no" / "such.wav", {}, WavExportOptions{}), fs::filesystem_error);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"busy.wav", "keep.wav"}));
    // An existing file is replaced.
    export_wav(song, dest, {}, WavExportOptions{});
    EXPECT_EQ(read_wav(dest).frames(), tick_frames(96, 125) + 64);
}

// Without replacing, a file or folder that appeared at the destination while
// rendering stays as it was and the export fails; a free destination is
// written as usual.
TEST(WavExport, WithoutReplacingAnythingFoundThereIsKept) {
    const fs::path dir = fresh_dir("wav_no_replace");
    WavExportOptions o;
    o.replace_existing = false;
    write_file(dir / "taken.wav", {7, 7, 7});
    fs::create_directories(dir / "folder.wav");
    for (const char* name : {"taken.wav", "folder.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure_of([&] { export_wav(held_note_song(), dir / name, {}, o); }),
                  "Destination already exists; choose a new WAV filename");
    }
    EXPECT_EQ(read_file(dir / "taken.wav"), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
    export_wav(held_note_song(), dir / "free.wav", {}, o);
    EXPECT_EQ(read_wav(dir / "free.wav").frames(), tick_frames(96, 125) + 64);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"folder.wav", "free.wav", "taken.wav"}));
}

#ifdef _WIN32
TEST(WavExport, DestinationOpenElsewhereIsNotReplaced) {
    const fs::path dir = fresh_dir("wav_open");
    const fs::path dest = dir / "open.wav";
    write_file(dest, {9, 9});
    HANDLE h = ::CreateFileW(dest.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(failure_of([&] { export_wav(held_note_song(), dest, {}, WavExportOptions{}); }),
              "Cannot replace destination WAV (file may be in use)");
    ::CloseHandle(h);
    EXPECT_EQ(read_file(dest), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"open.wav"});
}
#endif

TEST(WavExport, BareFileNameUsesTheCurrentFolder) {
    const fs::path dir = fresh_dir("wav_bare");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    std::string error;
    try {
        export_wav(held_note_song(), "bare.wav", {}, WavExportOptions{});
    } catch (const std::exception& e) {
        error = e.what();
    }
    fs::current_path(before);
    EXPECT_EQ(error, "");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"bare.wav"});
    EXPECT_EQ(read_wav(dir / "bare.wav").frames(), tick_frames(96, 125) + 64);
}

}  // namespace
}  // namespace vl::test
