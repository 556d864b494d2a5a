#include "backend_pump.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>


namespace vl::test {

PumpResult pump_song(AudioOutput& output, std::shared_ptr<const VlSong> song, uint64_t max_frames) {
    PumpResult result;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) throw std::runtime_error("cannot create the completion event");
    struct EventCloser {
        HANDLE h;
        ~EventCloser() { CloseHandle(h); }
    } closer{event};

    BlockFeeder feeder(std::move(song), max_frames);

    output.open("", AudioOutput::Format{44100, 2}, reinterpret_cast<uint64_t>(event), AudioOutput::callback_event);
    output.pause();
    result.opened_description = output.describe();
    result.backend = output.backend_name();
    const uint32_t count = output.block_count();
    const uint32_t frames = output.block_frames();
    if (count < 1 || count > 64 || frames < 1 || frames > 65536) throw std::runtime_error("bad block geometry");

    // Renders the next block and hands it over; false when there is nothing more to play.
    auto fill = [&](uint32_t i) {
        if (feeder.finished()) return false;
        const uint32_t have = feeder.fill(output.block_pcm(i), frames);
        result.rendered_frames = feeder.rendered();
        result.song_ended = feeder.song_ended();
        if (have == 0) return false;
        output.set_draining(feeder.finished());
        output.submit_block(i);
        return true;
    };

    std::deque<uint32_t> queued;
    for (uint32_t i = 0; i < count; ++i) {
        output.prepare_block(i);
        if (fill(i)) queued.push_back(i);
    }
    output.restart();

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(max_frames * 1000 / 44100 + 20000);
    while (!queued.empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the device stopped playing");
        WaitForSingleObject(event, 5);
        output.played_frames();
        const size_t walk = queued.size();
        for (size_t k = 0; k < walk && !queued.empty(); ++k) {
            const uint32_t i = queued.front();
            if (!output.block_done(i)) break;
            const uintptr_t token = output.token(i);
            if (output.handle() == 0) throw std::runtime_error("the output lost its handle");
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
