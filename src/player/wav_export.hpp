#pragma once
// Offline rendering of a song into a 16-bit stereo 44,100 Hz WAV file, written
// in a temporary folder beside the destination and moved over it at the end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "player/mixer.hpp"
#include "player/song_player.hpp"
#include "song/vl_song.hpp"

namespace vl {

struct WavExportOptions {
    uint32_t maximum_seconds = 600;  // 1..3600: time limit of the song part
    uint32_t tail_seconds = 0;       // 0..60: longest ring-out after the song end
    bool output_protection = true;
    bool boundary_declick = true;
    audio::Interpolation interpolation = audio::Interpolation::Linear;
    // False: a file that appeared at the destination while rendering is kept
    // and the export fails with `destination_exists_message` instead.
    bool replace_existing = true;
};

inline constexpr const char* destination_exists_message = "Destination already exists; choose a new WAV filename";

struct WavExportProgress {
    uint64_t frames = 0;
    SongPosition position;
    bool in_tail = false;
};

struct WavExportResult {
    bool cancelled = false;
    uint64_t frames = 0;
};

// Renders `song` from its first order to its end. Blocks; run it on a thread
// of its own. Returning false from `progress` cancels (destination untouched).
WavExportResult export_wav(std::shared_ptr<const VlSong> song, const std::filesystem::path& destination,
                           const std::function<bool(const WavExportProgress&)>& progress,
                           const WavExportOptions& options);

namespace detail {
// Moves `from` over `to` in one replacing rename; false on failure.
bool replace_wav_file(const std::filesystem::path& from, const std::filesystem::path& to);
}  // namespace detail

}  // namespace vl
