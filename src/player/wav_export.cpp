/*
 * Renders a song block by block and puts the WAV at its destination only when it is complete. The
 * header goes out first with zero sizes, then the song, an optional faded ring-out and the frames
 * the player still holds; the sizes are patched last and the closed file is moved. Samples pass
 * through one reused buffer into TemporaryFolder, which batches the writes. Errors throw and
 * cancellation returns early, and either way the folder's destructor deletes the partial file.
 */
#include "player/wav_export.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "song/vl_file.hpp"

namespace vl {

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 1024;

// Shared by the whole process, so two exports that read the same clock tick still get different
// folder names.
std::atomic<uint32_t> serial{0};

void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Both size fields stay zero because the length is unknown until rendering ends; export_wav
// patches offsets 4 and 40. The zeroed array also supplies the high bytes of the 16-bit fields.
std::array<uint8_t, 44> wav_header() {
    std::array<uint8_t, 44> h{};
    const char* tags = "RIFF\0\0\0\0WAVEfmt ";
    std::copy_n(tags, 16, h.begin());
    put32(&h[16], 16);
    h[20] = 1;  // PCM
    h[22] = 2;  // channels
    put32(&h[24], kRate);
    put32(&h[28], kRate * 4);
    h[32] = 4;
    h[34] = 16;
    std::copy_n("data", 4, h.begin() + 36);
    return h;
}

// The temporary folder and the file in it; removed with its contents however
// the export ends.
struct TemporaryFolder {
    std::filesystem::path path;
    std::ofstream file;
    // Blocks gather here and reach the file 16 at a time (each page of the
    // buffer costs a fault on first use, so it stays small). The stream's own
    // buffer cannot do this: a write of a whole block bypasses it and costs
    // one system call per block.
    std::vector<char> pending = std::vector<char>(64 * 1024);
    std::size_t used = 0;

    // Room is made before copying, so used never exceeds the buffer. A piece as large as the
    // buffer is written directly, after the flush that keeps the bytes in order.
    void append(const char* data, std::size_t n) {
        if (used + n > pending.size()) flush();
        if (n >= pending.size()) {
            put(data, n);
            return;
        }
        std::copy_n(data, n, pending.data() + used);
        used += n;
    }
    void flush() {
        if (used == 0) return;
        put(pending.data(), used);
        used = 0;
    }
    void put(const char* data, std::size_t n) {
        file.write(data, static_cast<std::streamsize>(n));
        if (!file) throw CoreError("WAV write failed (check free disk space)");
    }
    // Closed first because Windows normally refuses to delete an open file. The path is still
    // empty if creating the folder failed.
    ~TemporaryFolder() {
        if (file.is_open()) file.close();
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// Placing the folder beside the destination normally keeps the final move on one filesystem, where
// a rename is enough. If the name exists, create_directory returns false and the next attempt uses
// a new one; other errors throw at once.
std::filesystem::path make_temporary_folder(const std::filesystem::path& destination) {
    const std::filesystem::path parent = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 32; ++attempt) {
        const long long ticks =
            static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint32_t n = serial.fetch_add(1);
        const std::filesystem::path candidate = parent / (".vl-wav-" + std::to_string(ticks) + "-" + std::to_string(n));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
    throw CoreError("Cannot create temporary WAV directory");
}

void write_frames(TemporaryFolder& out, std::vector<uint8_t>& bytes, const int16_t* frames, uint32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(frames), 4 * std::size_t{n});
    } else {
        bytes.resize(4 * std::size_t{n});
        for (std::size_t k = 0; k < 2 * std::size_t{n}; ++k) {
            const uint16_t v = static_cast<uint16_t>(frames[k]);
            bytes[2 * k] = static_cast<uint8_t>(v);
            bytes[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

}  // namespace

WavExportResult export_wav(std::shared_ptr<const VlSong> song, const std::filesystem::path& destination,
                           const std::function<bool(const WavExportProgress&)>& progress,
                           const WavExportOptions& options) {
    if (options.maximum_seconds < 1 || options.maximum_seconds > 3600 || options.tail_seconds > 60 || !song ||
        destination.empty())
        throw CoreError("Invalid WAV export options");

    TemporaryFolder temp;
    temp.path = make_temporary_folder(destination);
    const std::filesystem::path wav = temp.path / "audio.wav";
    temp.file.open(wav, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!temp.file) throw CoreError("Cannot create WAV file");
    const auto header = wav_header();
    temp.append(reinterpret_cast<const char*>(header.data()), header.size());

    SongPlayer player;
    player.output_protection = options.output_protection;
    player.boundary_declick = options.boundary_declick;
    player.interpolation = options.interpolation;
    player.scope_capture = false;
    player.song_unchanging = true;  // the export's snapshot
    player.start(song, {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, false);
    player.preserve_voices_at_end(true);

    WavExportResult result;
    std::vector<int16_t> frames(2 * std::size_t{kBlock + 128 + 64});
    std::vector<uint8_t> bytes;
    const auto ask = [&](bool in_tail) {
        return !progress || progress(WavExportProgress{result.frames, player.position(), in_tail});
    };
    const auto cancel = [&] {
        result.cancelled = true;
        return result;
    };

    // At the largest settings, 3660 seconds make 161,406,000 frames or 645,624,000 bytes, which
    // fits the header's 32-bit sizes.
    const uint64_t limit = uint64_t{options.maximum_seconds} * kRate;
    while (player.playing()) {
        if (!ask(false)) return cancel();
        // Reached only while the song still plays, so one that ends exactly on the limit passes.
        // It also keeps want at 1 or more.
        if (result.frames >= limit)
            throw CoreError("Song did not finish within the export time limit (possible infinite loop)");
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(limit - result.frames, kBlock));
        player.render(frames.data(), want);
        const uint32_t n = player.rendered_frames();
        write_frames(temp, bytes, frames.data(), n);
        result.frames += n;
    }

    player.begin_tail();
    const uint64_t total_tail = uint64_t{options.tail_seconds} * kRate;
    // 2205 frames are 50 ms. A zero tail makes fade zero too, but the check below then skips the
    // division by it.
    const uint64_t fade = std::min<uint64_t>(total_tail, 2205);
    uint64_t written = 0;
    if (total_tail != 0) {
        while (written < total_tail) {
            if (player.display().audible == 0) break;
            if (!ask(true)) return cancel();
            const uint64_t remaining = total_tail - written;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlock));
            player.render(frames.data(), n);
            for (uint32_t k = 0; k < n; ++k) {
                // Frames left, counting this one. In a one-second tail the block starting at 40960
                // has 3140 remaining, so k = 935 is the first faded frame with left = 2205: a
                // sample of 10000 becomes 10000 * 2204 / 2205 = 9995. The last frame has left = 1
                // and becomes 0.
                const uint64_t left = remaining - k;
                if (left > fade) continue;
                for (int side = 0; side < 2; ++side) {
                    int16_t& s = frames[2 * std::size_t{k} + side];
                    s = static_cast<int16_t>(int64_t{s} * static_cast<int64_t>(left - 1) / static_cast<int64_t>(fade));
                }
            }
            write_frames(temp, bytes, frames.data(), n);
            result.frames += n;
            written += n;
        }
    }

    // The limiter still holds the last 64 frames. They are dropped only after
    // a ring-out that ran its full length, whose faded end they would follow;
    // after a song end without ring-out they are the song's own last frames.
    const uint32_t drained = player.flush_output(frames.data());
    // A tail cut short by silence, or silent when its time runs out, does not count as full and
    // still gets the drained frames.
    const bool full_ring_out = total_tail != 0 && written >= total_tail && player.display().audible != 0;
    if (!full_ring_out && drained != 0) {
        write_frames(temp, bytes, frames.data(), drained);
        result.frames += drained;
    }

    // Last chance to cancel before the destination is touched; in_tail is true here even without a
    // ring-out.
    if (!ask(true)) return cancel();
    std::array<uint8_t, 4> size{};
    bool ok = true;
    // Must come before the seeks: in a short export the header itself is still in pending, and a
    // later flush would write it at the wrong offset.
    temp.flush();
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36: 44100 frames give
    // 176436 here and 176400 at offset 40.
    put32(size.data(), static_cast<uint32_t>(36 + 4 * result.frames));
    temp.file.seekp(4);
    temp.file.write(reinterpret_cast<const char*>(size.data()), 4);
    put32(size.data(), static_cast<uint32_t>(4 * result.frames));
    temp.file.seekp(40);
    temp.file.write(reinterpret_cast<const char*>(size.data()), 4);
    ok = static_cast<bool>(temp.file);
    // Closing can fail while the stream writes out its own buffer, so the state is tested again
    // afterwards. Windows also normally needs the file closed before it can be moved.
    temp.file.close();
    if (!ok || temp.file.fail()) throw CoreError("Cannot finish WAV header");
    player.stop();
    if (!options.replace_existing) {
        if (detail::move_file_no_replace(wav, destination) != 0) {
            std::error_code ignored;
            const auto type = std::filesystem::symlink_status(destination, ignored).type();
            if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none)
                throw CoreError(destination_exists_message);
            throw CoreError("Cannot replace destination WAV (file may be in use)");
        }
    } else if (!detail::replace_wav_file(wav, destination)) {
        throw CoreError("Cannot replace destination WAV (file may be in use)");
    }
    return result;
}

}  // namespace vl
