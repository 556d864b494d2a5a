/*
 * Plays a song through an open audio output block by block, as an event-driven host would, and
 * reports what was rendered, completed and played. Rendering happens in the fill lambda: it takes
 * frames from the player, then the limiter's tail, and submits the block. The main loop waits on
 * the event, retires finished blocks in submission order and refills each one at once. Playback
 * ends when the queue runs empty.
 */
#include "backend_pump.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "player/song_player.hpp"

namespace vl::test {

// With max_frames of 0 no block is submitted and the frame counts of the fill loop stay at zero.
// Throws when the event, the block geometry, the tokens or the timing are not as expected.
PumpResult pump_song(AudioOutput& output, std::shared_ptr<const VlSong> song, uint64_t max_frames) {
    PumpResult result;
    // Auto-reset and initially unsignalled: one successful wait consumes the signal.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) throw std::runtime_error("cannot create the completion event");
    struct EventCloser {
        HANDLE h;
        ~EventCloser() { CloseHandle(h); }
    } closer{event};

    // The same settings as the WAV export, so the blocks equal the exported file.
    SongPlayer player;
    player.output_protection = true;
    player.boundary_declick = true;
    player.scope_capture = false;
    player.start(song, {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, false);
    player.preserve_voices_at_end(true);

    output.open("", AudioOutput::Format{44100, 2}, reinterpret_cast<uint64_t>(event), AudioOutput::callback_event);
    output.pause();
    result.opened_description = output.describe();
    result.backend = output.backend_name();
    const uint32_t count = output.block_count();
    const uint32_t frames = output.block_frames();
    if (count < 1 || count > 64 || frames < 1 || frames > 65536) throw std::runtime_error("bad block geometry");

    bool finished = false;        // nothing more will be rendered
    std::vector<int16_t> tail;    // the limiter's last frames after the song's end
    size_t tail_used = 0;
    // Renders the next block; false when there is nothing more to play.
    auto fill = [&](uint32_t i) {
        if (finished) return false;
        int16_t* pcm = output.block_pcm(i);
        // Four bytes a frame, two 16-bit channels. Clearing first leaves silence behind the last
        // frame of a partly filled block.
        std::memset(pcm, 0, size_t{frames} * 4);
        uint32_t have = 0;
        while (have < frames && result.rendered_frames + have < max_frames) {
            // Bounded by the block and by the limit: with 512-frame blocks and max_frames 1000,
            // the second block asks for 488 frames and its last 24 stay silent.
            const uint32_t want = static_cast<uint32_t>(
                std::min<uint64_t>(frames - have, max_frames - result.rendered_frames - have));
            if (player.playing()) {
                player.render(pcm + 2 * size_t{have}, want);
                have += player.rendered_frames();
                continue;
            }
            if (!result.song_ended) {
                // As the export does: no ring-out, then the frames the limiter still holds.
                player.begin_tail();
                tail.assign(2 * size_t{frames + 128 + 64}, 0);
                tail.resize(2 * size_t{player.flush_output(tail.data())});
                result.song_ended = true;
            }
            const size_t take = std::min<size_t>(want, tail.size() / 2 - tail_used);
            if (take == 0) break;
            std::memcpy(pcm + 2 * size_t{have}, tail.data() + 2 * tail_used, take * 4);
            tail_used += take;
            have += static_cast<uint32_t>(take);
        }
        result.rendered_frames += have;
        finished = result.rendered_frames >= max_frames || (result.song_ended && tail_used * 2 >= tail.size());
        if (have == 0) return false;
        // Set before the submit, so the output knows that this block is the last when it receives
        // it.
        output.set_draining(finished);
        output.submit_block(i);
        return true;
    };

    std::deque<uint32_t> queued;
    // A short song may leave later blocks unfilled; those never enter the queue.
    for (uint32_t i = 0; i < count; ++i) {
        output.prepare_block(i);
        if (fill(i)) queued.push_back(i);
    }
    output.restart();

    // The length of the frames at 44100 Hz plus 20 seconds: 441000 frames give 10000 + 20000 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(max_frames * 1000 / 44100 + 20000);
    while (!queued.empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the device stopped playing");
        // Several completions can merge into one signal, so the result is ignored and the blocks
        // themselves are asked. The 5 ms limit also keeps the deadline check running.
        WaitForSingleObject(event, 5);
        output.played_frames();
        // Taken before refilling, so blocks pushed back during this pass wait for the next one.
        const size_t walk = queued.size();
        for (size_t k = 0; k < walk && !queued.empty(); ++k) {
            const uint32_t i = queued.front();
            if (!output.block_done(i)) break;
            const uintptr_t token = output.token(i);
            if (output.handle() == 0) throw std::runtime_error("the output lost its handle");
            // The token must lead back to the block it came from, as a host that receives only the
            // token relies on it.
            const int32_t index = output.block_index(token);
            if (index != static_cast<int32_t>(i) || !output.block_done(i)) throw std::runtime_error("token mismatch");
            output.complete_block(i);
            ++result.completed_blocks;
            queued.pop_front();
            if (fill(i)) queued.push_back(i);
        }
    }
    result.played_frames = output.played_frames();
    result.final_description = output.describe();
    output.close();
    return result;
}

}  // namespace vl::test
