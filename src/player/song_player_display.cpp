// The display snapshot and the channel scopes the screen draws from.
#include <algorithm>

#include "engine/music_layout.hpp"
#include "player/song_player.hpp"

namespace vl {

using namespace vl::audio;

namespace {

// Measures how far the sample data swings between the voice's positions at r + 44 and r + 76,
// scales it by the final volume and halves it, which gives 0 to 127. A swing of 200 at final
// volume 128 gives 200 * 128 / 256 = 100, then (100 + 1) / 2 = 50.
uint32_t amplitude_of(Core& core, const VlSong& song, uint16_t r, uint32_t final_volume, uint32_t sample,
                      uint32_t meter) {
    if (sample == 100) return meter;
    if (sample >= song.samples.size()) return 0;
    const VlSample& s = song.samples[sample];
    int64_t a = static_cast<int32_t>(core.read(32, music_segment, r + 44));
    int64_t b = static_cast<int32_t>(core.read(32, music_segment, r + 76));
    a = std::max<int64_t>(0, a);
    b = std::max<int64_t>(0, b);
    const uint32_t kind = core.read(8, music_segment, r + vr::loop_kind);
    // With a = 900, b = 100 and a loop end of 1000, kind 8 scans 900 to 999 and leaves out the
    // part after the wrap, while a higher kind scans 100 to 899. Kinds up to 7 keep the reversed
    // range and end at the return of 0 below.
    if (b < a && kind > 7) {
        if (kind == 8) b = static_cast<int32_t>(core.read(32, music_segment, r + vr::loop_end));
        else std::swap(a, b);
    }
    // The positions come from machine memory, so both are held within the PCM before they index
    // it.
    const int64_t n = static_cast<int64_t>(s.pcm.size());
    a = std::clamp<int64_t>(a, 0, n);
    b = std::clamp<int64_t>(b, 0, n);
    if (b <= a) return 0;
    int32_t hi = -128;
    int32_t lo = 127;
    for (int64_t k = a; k < b; ++k) {
        int32_t v = s.pcm[static_cast<std::size_t>(k)];
        // Brings 16-bit data to the 8-bit range, so that both formats share one scale.
        if (s.sixteen_bit) v >>= 8;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    const uint32_t d = static_cast<uint32_t>(std::clamp(hi - lo, 0, 255));
    return ((d * final_volume) / 256 + 1) / 2;
}

}  // namespace

// Condenses the voices in one pass: each channel's detail fields come from its loudest voice
// without the stop flag. With no engine, only the defaults set first are returned.
SongPlayer::Display SongPlayer::display() const {
    Display d;
    d.speed = 6;
    d.tempo = 125;
    d.global_volume = 128;
    d.tick = 1;
    if (!engine) return d;
    Core& core = engine->core;
    const VlSong& song = *engine->song;
    d.speed = core.read(16, music_segment, mv::speed);
    d.tempo = engine->tempo;
    d.global_volume = core.read(8, music_segment, mv::global_volume);
    d.tick = core.read(16, music_segment, mv::tick_counter);
    for (unsigned v = 0; v < vr::count; ++v) {
        const uint16_t r = vr::record(v);
        const uint32_t f = core.read(16, music_segment, r);
        if ((f & vr::playing) == 0) continue;
        const uint32_t h = core.read(8, music_segment, r + vr::channel_number);
        const uint32_t c = h & 0x3F;
        // Counted before the stop test, so voice_count can exceed the voices that add to audible.
        ++d.channels[c].voice_count;
        d.voices[v] = {f, core.read(8, music_segment, r + vr::instrument), core.read(16, music_segment, r + 88),
                       core.read(16, music_segment, r + 104), core.read(16, music_segment, r + 120)};
        const uint32_t note = core.read(8, music_segment, r + vr::note);
        const uint32_t final_volume = core.read(8, music_segment, r + vr::final_volume);
        const uint32_t sample = core.read(8, music_segment, r + vr::sample);
        // Notes 30 to 102 fill the 73 columns of the grid; voices with bit 0x40 set stay out of
        // it.
        if ((h & 0x40) == 0 && note >= 30 && note <= 102) {
            const uint32_t g = (final_volume + 15) / 16;
            // Volume 0 gives 193, 1 to 16 give 194, and 49 or more stays at 197.
            const uint32_t character = g < 4 ? 193 + g : 197;
            uint32_t colour;
            if (f & vr::muted) colour = 1;
            else colour = ((sample == 100 ? core.read(8, music_segment, r + vr::instrument) : sample) & 3) + 2;
            uint16_t& cell = d.notes[h & 0x3F][note - 30];
            // A voice with bit 0x80 clear takes the cell unconditionally; one with it set must
            // have a character at least as high as the one there.
            if ((h & 0x80) == 0 || character >= (cell & 0xFFu)) cell = static_cast<uint16_t>(colour * 256 + character);
        }
        if (f & vr::stop) continue;
        ++d.audible;
        const uint32_t level = core.read(16, music_segment, r + vr::final_volume_word);
        // The later voice wins a tie, and a voice at level 0 can still mark its channel present.
        if (level < d.level[c]) continue;
        d.level[c] = level;
        d.sample[c] = sample;
        d.instrument[c] = core.read(8, music_segment, r + vr::instrument);
        Display::Channel& ch = d.channels[c];
        ch.present = 1;
        ch.frequency = core.read(32, music_segment, r + vr::rate);
        ch.position = core.read(32, music_segment, r + 76);
        ch.sample = sample + 1;
        ch.final_volume = final_volume;
        ch.note_volume = core.read(8, music_segment, r + 33);
        ch.channel_volume = core.read(8, music_segment, r + 35);
        ch.sample_volume = core.read(8, music_segment, r + 36) >> 1;
        ch.volume_envelope = core.read(8, music_segment, r + 82);
        ch.fade = core.read(16, music_segment, r + 38) >> 1;
        ch.pan = core.read(8, music_segment, r + 37);
        // The byte is a signed value, so the mask is needed: -32 is stored as 224, and 224 + 32
        // wraps to 0.
        ch.pan_envelope = (core.read(8, music_segment, r + 98) + 32) & 0xFF;
        ch.new_note_action = core.read(8, music_segment, r + 59) & 3;
        d.muted[c] = (f & vr::muted) ? 1 : 0;
        d.volume[c] = ((final_volume * 255) / 256 + 1) / 2;
        // Needs the volume set just above, which serves as the amplitude for sample 100.
        d.amplitude[c] = amplitude_of(core, song, r, final_volume, sample, d.volume[c]);
    }
    return d;
}

// The wish is kept in the player too, so that start can pass it on to a later engine. Turning
// capture off keeps the buffer.
void SongPlayer::set_scope_capture(bool on) {
    scope_capture = on;
    if (!engine) return;
    if (on && !engine->mixer.scope) engine->mixer.scope = std::make_unique<audio::ScopeBuffer>();
    engine->mixer.scope_capture = on;
}

// The frame belongs to the engine's mixer, so the pointer must not be used once start or stop has
// released that engine.
const audio::ChannelScopeFrame* SongPlayer::channel_scopes() const {
    if (!engine || !engine->mixer.scope_capture || !engine->mixer.scope) return nullptr;
    return &engine->mixer.scope->frame;
}

}  // namespace vl
