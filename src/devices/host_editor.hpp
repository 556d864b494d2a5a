#pragma once
// What the playback host reads from and writes to the pattern editor: the
// edited song, the current pattern, the queued auditions and speed / volume
// keys, and the speed and global volume being heard. The shell hands the host
// an adapter over its vl::PatternEditor; tests hand it a plain record.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "song/vl_song.hpp"

namespace vl {

struct HostPreview {
    uint32_t channel = 0;
    PatternCell cell = empty_cell;
    bool flag_a = false;
    bool flag_b = false;
};

struct HostPlaybackControl {
    uint8_t kind = 0;  // 1 speed, 0 global volume
    uint32_t value = 0;
};

class HostEditor {
public:
    virtual ~HostEditor() = default;
    // The edited song; its identity tells whether the editor shows the playing document.
    virtual std::shared_ptr<VlSong> song() const = 0;
    // The editor's current pattern (data-segment word 266).
    virtual uint32_t current_pattern() const = 0;
    // The editor's global volume (0..128), used when an idle engine starts.
    virtual uint32_t global_volume() const = 0;
    // The speed and global volume being heard, for the editor's keys to start from.
    virtual void set_heard(uint32_t speed, uint32_t global_volume) = 0;
    virtual bool has_previews() const = 0;
    // Takes the queued auditions and controls out of the editor (its queues are left empty).
    virtual std::vector<HostPreview> take_previews() = 0;
    virtual std::vector<HostPlaybackControl> take_playback_controls() = 0;
};

}  // namespace vl
