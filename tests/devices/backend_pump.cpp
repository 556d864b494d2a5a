#include "backend_pump.hpp"

#include <algorithm>
#include <cstring>

#include "player/song_player.hpp"

namespace vl::test {

struct BlockFeeder::Player {
    SongPlayer p;
};

BlockFeeder::BlockFeeder(std::shared_ptr<const VlSong> song, uint64_t limit)
    : player(std::make_unique<Player>()), max_frames(limit) {
    // The same settings as the WAV export, so the blocks equal the exported file.
    SongPlayer& p = player->p;
    p.output_protection = true;
    p.boundary_declick = true;
    p.scope_capture = false;
    p.start(std::move(song), {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, false);
    p.preserve_voices_at_end(true);
}

BlockFeeder::~BlockFeeder() = default;

uint32_t BlockFeeder::fill(int16_t* pcm, uint32_t frames) {
    std::memset(pcm, 0, size_t{frames} * 4);
    if (done) return 0;
    SongPlayer& p = player->p;
    uint32_t have = 0;
    while (have < frames && total + have < max_frames) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(frames - have, max_frames - total - have));
        // After the end, begin_tail makes the player ring out; the export (without
        // ring-out time) renders none of that.
        if (!ended && p.playing()) {
            p.render(pcm + 2 * size_t{have}, want);
            have += p.rendered_frames();
            continue;
        }
        if (!ended) {
            // As the export does: no ring-out, then the frames the limiter still holds.
            p.begin_tail();
            tail.assign(2 * (size_t{p.engine->pending_frames} + 64), 0);
            tail.resize(2 * size_t{p.flush_output(tail.data())});
            ended = true;
        }
        const size_t take = std::min<size_t>(want, tail.size() / 2 - tail_used);
        if (take == 0) break;
        std::memcpy(pcm + 2 * size_t{have}, tail.data() + 2 * tail_used, take * 4);
        tail_used += take;
        have += static_cast<uint32_t>(take);
    }
    total += have;
    done = total >= max_frames || (ended && tail_used * 2 >= tail.size());
    return have;
}

}  // namespace vl::test
