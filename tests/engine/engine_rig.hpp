#pragma once
// A player's engine machine in miniature, for the engine's tests: builds the
// machine and fills its song segment as the player does, binds host hooks
// that record what the engine asks of them, and runs engine ticks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "engine/audio.hpp"
#include "song/vl_song.hpp"
#include "support/pattern_grid.hpp"

namespace vl::test {

// A packed pattern built from hand-written row bytes (each row's entries and
// its 0 byte); `cells` is left empty since the bytes are the point.
VlPattern raw_pattern(uint32_t rows, const std::vector<uint8_t>& row_bytes);

// A song in sample mode with the given patterns and orders, speed 6, tempo
// 125, global volume 128, centred channels at volume 64.
std::shared_ptr<VlSong> make_song(std::vector<VlPattern> patterns, std::vector<uint8_t> orders);

enum class RigMode { song, pattern, idle };

struct RigStart {
    RigMode mode = RigMode::song;
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    bool loop = true;  // false: song mode stops at the end of the order list
};

class EngineRig {
public:
    EngineRig(std::shared_ptr<const VlSong> song, RigStart start = {},
              std::function<uint32_t()> editor_pattern = {});

    EmsMemory memory{256, 256, 0xD000};
    Core core{memory};
    std::shared_ptr<const VlSong> song;
    std::function<uint32_t()> editor_pattern;

    // What the hooks saw.
    bool ended = false;
    int stop_calls = 0;
    int midi_translate_calls = 0;
    int midi_update_calls = 0;
    std::vector<uint16_t> tempos;
    std::vector<uint8_t> midi_bytes;
    std::vector<uint32_t> fetched_patterns;  // Music_GetPattern copies
    // Events of the recorders bound by record_commands(), in call order.
    std::vector<std::string> events;

    // One engine tick as the player runs it: refresh the editor's cells,
    // reset the budget, near call 0xC060.
    void tick();

    // Rebinds the command routines (row start, per tick, volume column and
    // InitNoCommand) and the voice passes at 0xC000/0xC010 with recorders
    // that log "row <channel>:<command>", "tick <channel>:<command>",
    // "vol <channel>:<group>" and do nothing else.
    void record_commands();

    // Binds a plain return at every entry label of the effect program that
    // has no routine bound, so that a module plays through the others;
    // returns how many were bound (none, when every command has its routine).
    unsigned stub_missing_commands();

    // Music segment access.
    uint32_t b(uint16_t offset) { return core.read(8, audio::music_segment, offset); }
    uint32_t w(uint16_t offset) { return core.read(16, audio::music_segment, offset); }
    uint32_t d(uint16_t offset) { return core.read(32, audio::music_segment, offset); }
    void set_b(uint16_t offset, uint32_t v) { core.write(8, audio::music_segment, offset, v); }
    void set_w(uint16_t offset, uint32_t v) { core.write(16, audio::music_segment, offset, v); }
    void set_d(uint16_t offset, uint32_t v) { core.write(32, audio::music_segment, offset, v); }
    // A host channel record's field.
    uint32_t ch_b(unsigned channel, uint16_t field) { return b(audio::hc::record(channel) + field); }
    uint32_t ch_w(unsigned channel, uint16_t field) { return w(audio::hc::record(channel) + field); }
    void set_ch_b(unsigned channel, uint16_t field, uint32_t v) { set_b(audio::hc::record(channel) + field, v); }
    void set_ch_w(unsigned channel, uint16_t field, uint32_t v) { set_w(audio::hc::record(channel) + field, v); }

private:
    uint32_t playback_index_ = 0xFFFFFFFF;
    uint64_t playback_revision_ = ~uint64_t{0};
    void bind_hooks();
};

}  // namespace vl::test
