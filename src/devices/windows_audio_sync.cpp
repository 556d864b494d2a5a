// Edits made while a song plays reach the host's own copy of the song between
// blocks; what is heard goes back into the editor's speed and volume keys.
#include <utility>

#include "devices/windows_audio.hpp"

namespace vl {
namespace {

bool same_cells(const VlPattern& a, const VlPattern& b) { return a.cells == b.cells; }

// Holds plain values, so the comparison can go on after state_mutex is released.
struct SampleShape {
    std::size_t frames = 0;
    bool sixteen_bit = false;
};

}  // namespace

// Works in three steps: take the snapshot and sample shapes under the lock, compare and copy
// without it, then lock again to apply. The slow copying thus does not hold up other users of
// state_mutex. The editor's song is read with no lock, so it must not change during the call.
void WindowsAudio::sync_document(const HostEditor& editor) {
    const std::shared_ptr<VlSong> edited = editor.song();
    std::shared_ptr<VlSong> target;
    std::vector<SampleShape> shapes;
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex);
        if (!device || !snapshot || !edited || edited.get() != source_song) return;
        target = snapshot;
        // What the player holds of each sample: a sample whose length or width
        // changed needs its data pushed with its header, or the header would
        // describe PCM the player does not have.
        shapes.reserve(target->samples.size());
        for (const VlSample& s : target->samples) shapes.push_back({s.pcm.size(), s.sixteen_bit});
    }
    const VlSong& song = *edited;
    const uint32_t p = editor.current_pattern();
    // The cache describes one song. For another one it is emptied, which makes every pattern count
    // as changed.
    if (pattern_cache_song != edited.get()) {
        pattern_cache_song = edited.get();
        pattern_cache.clear();
    }
    std::vector<uint8_t> orders = song.orders;
    std::vector<InstrumentRecord> instruments = song.instruments;
    std::vector<std::pair<std::size_t, VlPattern>> changed;
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        const VlPattern& now = song.patterns[i];
        // Row count and revision decide for most patterns; the one open in the editor is also
        // compared cell by cell. With p = 1, a cell edit that leaves the revision alone is found
        // in pattern 1 but not in pattern 2.
        bool same = i < pattern_cache.size() && now.rows == pattern_cache[i].rows &&
                    now.revision == pattern_cache[i].revision;
        if (same && i == p) same = now.cells.size() == pattern_cache[i].cells.size() && same_cells(now, pattern_cache[i]);
        if (!same) changed.emplace_back(i, now);
    }
    std::vector<std::pair<std::size_t, VlSample>> data;
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const VlSample& s = song.samples[i];
        if (i >= shapes.size() || s.pcm.size() != shapes[i].frames || s.sixteen_bit != shapes[i].sixteen_bit)
            data.emplace_back(i, s);
    }
    pattern_cache.resize(song.patterns.size());
    // Copied into the cache now because the patterns in changed are moved into the snapshot at the
    // end.
    for (const auto& [i, pattern] : changed) pattern_cache[i] = pattern;
    std::vector<SampleHeader> headers;
    headers.reserve(song.samples.size());
    for (const VlSample& s : song.samples) headers.push_back(s.header);

    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // The run may have been stopped or replaced while the lock was free. target still owns the old
    // snapshot, so a new one cannot have the same address and pass for it.
    if (snapshot != target || !device) {
        // The cache already records changes that reached no snapshot. Forgetting its song makes
        // the next call send all patterns again.
        pattern_cache_song = nullptr;
        return;
    }
    editor_pattern = p;
    VlSong& snap = *snapshot;
    snap.header = song.header;
    snap.orders = std::move(orders);
    snap.instruments = std::move(instruments);
    snap.midi = song.midi;
    snap.samples.resize(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) snap.samples[i].header = headers[i];
    for (auto& [i, sample] : data) {
        snap.samples[i].sixteen_bit = sample.sixteen_bit;
        snap.samples[i].pcm = std::move(sample.pcm);
        // Told last, when header, width and data agree. A sample grown from 1000 to 1200 frames,
        // for instance, has all three in place by now.
        player.refresh_sample(static_cast<uint32_t>(i));
    }
    snap.patterns.resize(song.patterns.size());
    for (auto& [i, pattern] : changed) snap.patterns[i] = std::move(pattern);
}

void WindowsAudio::sync_controls(HostEditor& editor) const {
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    if (!device) return;
    // These come from the block being heard, not from the player, which has already rendered
    // further ahead.
    editor.set_heard(audible_display.speed, audible_display.global_volume);
}

// ---- meters and scopes ------------------------------------------------------------

void WindowsAudio::measure(const int16_t* pcm, const Buffer& block) {
    const uint32_t frames = block_frames;
    const std::array<float, 2> p = audio::block_peaks(pcm, frames);
    loudness.feed(pcm, frames);
    meters.loudness = loudness.loudness;
    meters.loudness_valid = loudness.valid();
    audio::advance_meters(meters, hold_timers, p, frames);
    // Each ring holds the latest 2048 frames. A block of 512 moves the old content down by 512 and
    // fills 1536 to 2047; a block of 4096 replaces everything with its last 2048 frames.
    const uint32_t n = std::min<uint32_t>(frames, 2048);
    for (auto& ring : scope_rings) {
        // The ranges overlap, which std::copy allows here because the target starts before the
        // source.
        if (n < 2048) std::copy(ring + n, ring + 2048, ring);
    }
    const int16_t* tail = pcm + 2 * uint64_t{frames - n};
    for (uint32_t i = 0; i < n; ++i) {
        // Widened to 32 bits so the sum for the mono ring cannot overflow: 32767 + 32767 is 65534,
        // halved to 32767.
        const int32_t l = tail[2 * i], r = tail[2 * i + 1];
        scope_rings[0][2048 - n + i] = static_cast<int16_t>((l + r) / 2);
        scope_rings[1][2048 - n + i] = static_cast<int16_t>(l);
        scope_rings[2][2048 - n + i] = static_cast<int16_t>(r);
    }
    meter_sequence += 1;
    std::lock_guard<std::mutex> view(view_mutex);
    if (scope_capture && block.scope_valid && block.scope) {
        if (!scope_frame) scope_frame = std::make_unique<audio::ChannelScopeFrame>();
        *scope_frame = *block.scope;
        scope_valid = true;
        // The first nonzero mark of a channel stays and later ones do not replace it; start_primed
        // clears them.
        for (uint32_t j = 0; j < 64; ++j)
            if (overload_marks[j] == 0) overload_marks[j] = block.scope->overload[j];
    } else {
        scope_valid = false;
    }
}

void WindowsAudio::set_scope_capture(bool on) {
    {
        // Every paint asks; only a change waits for the state lock.
        std::lock_guard<std::mutex> view(view_mutex);
        if (on == scope_capture) return;
    }
    // view_mutex was released first because stop() takes the two locks in the order state, then
    // view. Waiting here with view_mutex held could deadlock.
    std::lock_guard<std::recursive_mutex> lock(state_mutex);
    // Asked again, as another thread may have made the same change between the two locks.
    if (on == scope_capture) return;
    player.set_scope_capture(on);
    if (on)
        for (Buffer& b : blocks) {
            if (!b.scope) b.scope = std::make_shared<audio::ChannelScopeFrame>();
            // Blocks filled before capture was on carry no scope data, so they must not be shown
            // as if they did.
            b.scope_valid = false;
        }
    std::lock_guard<std::mutex> view(view_mutex);
    if (on && !scope_frame) scope_frame = std::make_unique<audio::ChannelScopeFrame>();
    scope_capture = on;
    scope_valid = false;
}

// Without a valid frame, peaks, holds, marks and sequence are zeroed and the other fields of frame
// stay as the caller left them. Held overload marks are written last, so they show even then.
void WindowsAudio::read_channel_scopes(audio::ChannelScopeFrame& frame) const {
    std::lock_guard<std::mutex> lock(view_mutex);
    if (scope_capture && scope_valid && scope_frame) {
        frame = *scope_frame;
    } else {
        for (uint32_t j = 0; j < 64; ++j) {
            frame.peak[j] = 0;
            frame.hold[j] = 0;
            frame.overload[j] = 0;
        }
        frame.sequence = 0;
    }
    if (hold_overload_marks)
        for (uint32_t j = 0; j < 64; ++j) frame.overload[j] = overload_marks[j];
}

}  // namespace vl
