// Live control of a running engine: transport changes, solo, speed, previews
// of pattern cells and samples, and the per-voice refresh that lets the rest
// of the current tick already mix a previewed note.
//
// Every operation checks its arguments before it touches any state. Calls into
// the machine save all registers and restore them afterwards, also when the
// call fails, because the engine's next tick relies on the registers it left.
#include <algorithm>

#include "engine/audio.hpp"
#include "engine/music_layout.hpp"
#include "engine/voice.hpp"
#include "player/player_machine.hpp"
#include "player/song_player.hpp"

namespace vl {

using namespace vl::audio;

namespace {

using player_machine::kSong;
constexpr uint16_t kPreviewCell = 0x2000;      // in the MIDI macro segment
constexpr uint16_t kBrowserSlot = 63832;       // sample slot 99
constexpr uint32_t kBudget = 1'000'000;
using player_machine::kMidiSample;
constexpr unsigned kNoteOffMacro = 128;

// Runs `body` with all registers saved, restoring them afterwards.
template <typename Body>
void with_saved_registers(Core& core, Body&& body) {
    // Copies the Cpu part of the core only: what the body writes to machine memory stays, also
    // after a failure.
    const Cpu saved = core;
    try {
        body();
    } catch (...) {
        static_cast<Cpu&>(core) = saved;
        throw;
    }
    static_cast<Cpu&>(core) = saved;
}

// Copies the same nine header bytes as tick does, so that a preview between two ticks already
// follows edits to them. It must run before refresh_voices, which reads byte 44 from the machine's
// copy.
void copy_live_header(SongPlayer::State& s) {
    for (uint32_t k = 44; k <= 52; ++k) s.core.write(8, kSong, k, s.song->header[k]);
}

// Call it inside with_saved_registers with the entry's arguments already in the registers, since
// neither this function nor the call puts them back.
void call_preview_entry(Core& core, uint16_t entry) {
    core.reset_budget(kBudget);
    core.call_far(FarAddress(music_segment, entry));
}

}  // namespace

void SongPlayer::State::refresh_voices(int channel) {
    // With no frames left, the next piece to be mixed starts with a full tick anyway.
    if (frames_left == 0) return;
    with_saved_registers(core, [&] {
        core.ds = music_segment;
        core.es = kSong;
        const bool instrument_mode = (core.read(8, kSong, 44) & 0x04) != 0;
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            if ((core.read(16, music_segment, r) & vr::playing) == 0) continue;
            // The mask drops bits 0x40 and 0x80, so voices carrying either are refreshed with
            // their channel too.
            if (channel >= 0 && (core.read(8, music_segment, r + vr::channel_number) & 0x3F) != uint32_t(channel))
                continue;
            core.si = r;
            // Each voice gets a fresh budget, so a long list of voices cannot use up a shared one.
            core.reset_budget(kBudget);
            if (instrument_mode) refresh_instrument_voice(core);
            else refresh_sample_voice(core);
        }
    });
}

// Changes the machine's copy of the channel settings only, not the song's header. Bad arguments
// throw even without an engine; good ones then do nothing.
void SongPlayer::set_initial_channel(uint32_t channel, bool volume, uint32_t value) {
    if (channel > 63 || value > 255 || (volume && value > 64)) throw CoreError("Invalid initial channel value");
    if (!engine) return;
    Core& core = engine->core;
    if (volume) {
        core.write(8, kSong, 128 + channel, value);
        return;
    }
    // The song's own byte, not the given value, decides whether the mute state changes here, by
    // the same comparison as in tick. The given value is written last, over the byte stored in
    // this branch.
    const uint32_t own = engine->song->header[64 + channel];
    if (((own ^ core.read(8, kSong, 64 + channel)) & 0x80) != 0) {
        core.write(8, kSong, 64 + channel, own);
        const bool muted = (own & 0x80) != 0;
        // Unmuting a channel also ends a sample solo: 0xFFFF is the value toggle_sample_solo uses
        // for none.
        if (!muted) core.write(16, music_segment, mv::solo, 0xFFFF);
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            uint32_t f = core.read(16, music_segment, r);
            if ((f & vr::playing) == 0 || (core.read(8, music_segment, r + vr::channel_number) & 0x7F) != channel)
                continue;
            if (muted) f |= 0x0840;
            else f = (f & ~0x0840u) | vr::volume_changed;
            core.write(16, music_segment, r, f);
        }
    }
    core.write(8, kSong, 64 + channel, value);
}

bool SongPlayer::set_next_order(uint32_t order) {
    if (order > 255 || !engine) return false;
    Core& core = engine->core;
    if (core.read(16, music_segment, mv::play_mode) != 2) return false;
    // Stored one lower than asked, so order 5 is written as 4 and order 0 wraps to 0xFFFF.
    // Sounding voices and the current row are left alone.
    core.write(16, music_segment, mv::order_position, (order - 1) & 0xFFFF);
    return true;
}

bool SongPlayer::step_order(bool back) {
    if (!engine) return false;
    State& s = *engine;
    Core& core = s.core;
    if (core.read(16, music_segment, mv::play_mode) != 2) return false;
    const uint32_t a = core.read(16, music_segment, mv::order_position);
    // Refused before anything changes: at position 0 the subtraction wraps to 65535. Position 1
    // gives 0 and passes.
    if (back && ((a - 1) & 0xFFFF) > 32766) return false;

    core.write(16, music_segment, mv::play_mode, 0);
    for (unsigned c = 0; c < hc::count; ++c) {
        core.write(16, music_segment, hc::record(c), 0);
        core.write(16, music_segment, hc::record(c) + 38, 0);
    }
    for (unsigned v = 0; v < vr::count; ++v) {
        const uint16_t r = vr::record(v);
        const uint32_t f = core.read(16, music_segment, r);
        // The note-off must go out while the record still shows a playing MIDI voice; the write
        // below replaces all its flags with stop.
        if ((f & vr::playing) != 0 && core.read(8, music_segment, r + vr::sample) == kMidiSample)
            s.midi_translate(core, r, core.read(16, music_segment, r + vr::host_channel), kNoteOffMacro);
        core.write(16, music_segment, r, vr::stop);
    }
    // Stepping back from 5 stores 3, one below order 4, as set_next_order would. A forward step
    // keeps the position as it is.
    if (back) core.write(16, music_segment, mv::order_position, (a - 2) & 0xFFFF);
    core.write(16, music_segment, mv::previous_row, 0xFFFE);
    core.write(16, music_segment, mv::ticks_left, 1);
    core.write(16, music_segment, mv::row_repeat, 1);
    core.write(16, music_segment, mv::play_mode, 2);
    return true;
}

// The flag flips without an engine too, but start and stop both clear it, so a choice made
// beforehand does not carry into a new engine.
bool SongPlayer::toggle_order_update() {
    order_update_lock = !order_update_lock;
    if (engine) engine->core.write(8, music_segment, mv::order_lock, order_update_lock ? 1 : 0);
    return order_update_lock;
}

bool SongPlayer::toggle_sample_solo(uint32_t sample) {
    if (sample > 98 || !engine) return false;
    Core& core = engine->core;
    const uint32_t current = core.read(16, music_segment, mv::solo) & 0xFF;
    // Sample 5 is stored as 0xFF05, and a second call with 5 goes back to 0xFFFF and returns
    // false. The low byte of 0xFFFF is 255, which no accepted sample number equals.
    const uint32_t solo = current == sample ? 0xFFFF : 0xFF00 + sample;
    core.write(16, music_segment, mv::solo, solo);
    for (unsigned v = 0; v < vr::count; ++v) {
        const uint16_t r = vr::record(v);
        uint32_t f = core.read(16, music_segment, r);
        const uint32_t channel = core.read(8, music_segment, r + vr::channel_number) & 0x3F;
        // Voices of a muted channel keep their muted flag; the others lose it here. Both get
        // 0x0012, in idle records as well.
        if (core.read(8, kSong, 64 + channel) & 0x80) f |= 0x0012;
        else f = (f & ~uint32_t{vr::muted}) | 0x0012;
        core.write(16, music_segment, r, f);
    }
    // Writes the volume back unchanged for its side effect: all volumes are recalculated and
    // sounding voices refreshed, so the solo takes hold within the current tick.
    set_global_volume(core.read(8, music_segment, mv::global_volume));
    return solo != 0xFFFF;
}

void SongPlayer::set_speed(uint32_t speed) {
    if (speed < 1 || speed > 255) throw CoreError("Invalid playback speed");
    if (!engine) return;
    engine->core.write(16, music_segment, mv::speed, speed);
    engine->core.write(8, kSong, 50, speed);
}

// Brings the machine's header, samples and instruments up to date first, so the note uses edits
// made since the last tick. Unlike the transport calls, it throws when there is no engine.
void SongPlayer::preview(uint32_t channel, const PatternCell& cell, bool flag_a, bool flag_b) {
    if (channel > 63 || !engine) throw CoreError("Preview requires an active song engine");
    State& s = *engine;
    Core& core = s.core;
    copy_live_header(s);
    s.sync_sample_headers();
    s.sync_instrument_headers();
    // The entry gets the cell by its machine address in DS:SI, so its five bytes must be in
    // machine memory before the call.
    for (uint32_t k = 0; k < 5; ++k) core.write(8, midi_config_segment_default, kPreviewCell + k, cell[k]);
    with_saved_registers(core, [&] {
        core.ds = midi_config_segment_default;
        core.si = kPreviewCell;
        core.ax = static_cast<uint16_t>(channel);
        core.dx = static_cast<uint16_t>((flag_a ? 0x2000 : 0) + (flag_b ? 0x8000 : 0));
        call_preview_entry(core, ro::play_note);
    });
    // Comes after the registers are restored, and saves them again itself. Without it the frames
    // left in this tick would be mixed before the note's volume and pan are worked out.
    s.refresh_voices(static_cast<int>(channel));
}

void SongPlayer::preview_sample(uint32_t channel, uint32_t sample, uint32_t note) {
    if (!engine || channel > 63 || note > 119) throw CoreError("Invalid sample preview");
    State& s = *engine;
    if (sample >= s.song->samples.size()) return;
    Core& core = s.core;
    copy_live_header(s);
    s.sync_sample_headers();
    with_saved_registers(core, [&] {
        // The note goes in the low byte and the 1-based sample number in the high one: sample 4 at
        // note 60 gives 1280 + 60 = 1340, or 0x053C.
        core.ax = static_cast<uint16_t>(note + 256 * (sample + 1));
        core.cx = static_cast<uint16_t>(channel);
        call_preview_entry(core, ro::play_sample);
    });
    s.refresh_voices(static_cast<int>(channel));
}

void SongPlayer::refresh_sample(uint32_t sample) {
    if (!engine) return;
    State& s = *engine;
    // The limit of 99 keeps a song's sample from replacing the PCM in slot 99, which browser
    // previews use.
    if (sample >= std::min<std::size_t>(s.song->samples.size(), 99)) return;
    const VlSample& source = s.song->samples[sample];
    s.mixer.set_sample(sample, SamplePCM{source.sixteen_bit, source.pcm});
    s.sync_sample_headers();
}

void SongPlayer::preview_browser_sample(const VlSample& sample, uint32_t note) {
    if (note > 119 || !engine) throw CoreError("Invalid browser sample preview");
    State& s = *engine;
    Core& core = s.core;
    copy_live_header(s);
    s.sync_sample_headers();
    // The header goes to the machine and the PCM to the mixer under the same slot, 99; both must
    // be in place before the play call.
    for (uint32_t k = 0; k < 80; ++k) core.write(8, kSong, kBrowserSlot + k, sample.header[k]);
    s.mixer.set_sample(99, SamplePCM{sample.sixteen_bit, sample.pcm});
    with_saved_registers(core, [&] {
        core.cx = 0;
        // The high byte 0x64 is 100, the 1-based number of slot 99, so note 60 gives 0x643C. The
        // preview sounds on channel 0, hence the refresh of that channel below.
        core.ax = static_cast<uint16_t>(note + 0x6400);
        call_preview_entry(core, ro::play_sample);
    });
    s.refresh_voices(0);
}

}  // namespace vl
