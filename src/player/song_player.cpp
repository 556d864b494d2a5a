/*
 * Prepares an emulated machine to play a song and supplies the host routines bound to addresses in
 * its music segment. The constructor lays out registers, tables and song data, then binds the
 * hooks, which take arguments and return results in CPU registers. The allocation and random hooks
 * record in `captures`, per voice, the inputs behind its volume and pan. Header synchronisation
 * reads those records back to recompute voices that are already playing when a sample header
 * changes.
 */
#include "player/song_player.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "engine/audio.hpp"
#include "engine/engine_start.hpp"
#include "engine/music_layout.hpp"
#include "player/player_machine.hpp"

namespace vl {

using namespace vl::audio;

namespace {

using player_machine::kSong;
constexpr uint16_t kStackSegment = 0x7000;
constexpr uint16_t kStackTop = 0xFF00;

// Accepts the 256 record addresses 0x5000, 0x5080 ... 0xCF80. Callers test a pointer here before
// turning it into an index into `captures`.
bool valid_voice_pointer(uint32_t p) { return p >= 0x5000 && p <= 0xCFFF && (p - 0x5000) % 128 == 0; }

// Rounds toward minus infinity, where C++ division truncates toward zero: -9 / 8 gives -2 here
// instead of -1. `b` must not be zero.
int32_t floor_div(int32_t a, int32_t b) {
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

SongPlayer::State::State(std::shared_ptr<const VlSong> s, std::function<uint32_t()> editor, Mode mode,
                         SongPosition position, bool loop, bool unchanging)
    : song(std::move(s)), editor_pattern(std::move(editor)), song_unchanging(unchanging) {
    smoothing.fill(1.0);
    midi_programs.fill(0xFF);
    midi_banks.fill(0xFFFF);
    midi_pans.fill(0xFF);
    midi_pitch.fill(0x2000);
    midi_stream.reset();
    // Has to come before fill_song_segment and the header reads below, which dereference the song
    // unconditionally.
    if (!song) throw CoreError("No song loaded");

    core.cs = music_segment;
    core.ds = music_segment;
    core.es = kSong;
    core.ss = kStackSegment;
    core.sp = kStackTop;

    install_tick_tables(core, music_segment);
    install_voices(core, music_segment);

    const auto at = [](uint16_t offset) { return FarAddress(music_segment, offset); };
    // The bound lambdas hold `this`, so the State must stay at one address for as long as the core
    // can call them.
    core.bind(at(tick_symbol("AllocateChannel")), Routine([this](Core& c) { allocate_channel_hook(c); }), 0);
    core.bind(at(tick_symbol("ApplyRandomValues")), Routine([this](Core& c) { apply_random_values_hook(c); }), 0);
    core.bind(at(tick_symbol("Random")), Routine([this](Core& c) { random_hook(c); }), 0);

    fill_song_segment();

    const auto& h = song->header;
    mixer.mix_volume = h[49];
    mixer.volume_ramp = true;
    tempo = h[51];
    mixer.stereo = (h[44] & 1) != 0;

    // The mode becomes 2 for a song, 1 for a pattern and 0 otherwise; the last flag is set only
    // for a song that is not to loop.
    write_start_variables(core, *song,
                          EngineStart{mode == Mode::song ? 2u : mode == Mode::pattern ? 1u : 0u, position.order,
                                      position.pattern, position.row, mode == Mode::song && !loop});

    core.bind(at(ro::play_note), Routine(&play_note), 0);
    core.bind(at(ro::play_sample), Routine(&play_sample), 0);
    core.bind(at(ro::reget_loop_information), Routine(&reget_loop_information), 0);

    bind_hooks();
}

void SongPlayer::State::fill_song_segment() {
    const VlSong& s = *song;
    write_song_segment(core, s);
    // This copy is the baseline that sync_instrument_headers compares the song against, so it must
    // match what was just written to memory.
    instruments = s.instruments;
    const std::size_t sample_count = std::min<std::size_t>(s.samples.size(), 99);
    // The lent pointer shares ownership of the whole song while pointing at one sample's values,
    // so the song lives at least as long as the mixer holds the sample.
    for (unsigned j = 0; j < sample_count; ++j) {
        // A song that never changes while it plays lends its values: no copy
        // of every sample at each start. One an editor may change in place
        // is copied, so that the mixer never reads values being replaced.
        if (song_unchanging)
            mixer.set_sample(j, SamplePCM{s.samples[j].sixteen_bit,
                                          std::shared_ptr<const std::vector<int16_t>>(song, &s.samples[j].pcm)});
        else
            mixer.set_sample(j, SamplePCM{s.samples[j].sixteen_bit, s.samples[j].pcm});
    }
}

void SongPlayer::State::bind_hooks() {
    const auto at = [](uint16_t offset) { return FarAddress(music_segment, offset); };
    core.bind(at(ro::tempo_hook), Routine([this](Core& c) {
        // Both ends are allowed: 32 and 255 pass, 31 and 256 throw before `tempo` is touched.
        if (c.bx < 32 || c.bx > 255) throw CoreError("Invalid song tempo");
        tempo = c.bx;
    }), 0);
    core.bind(at(ro::midi_byte_hook), Routine([this](Core& c) { midi_byte_hook(c); }), 0);
    core.bind(at(effect_symbol("MIDITranslate")), Routine([this](Core& c) {
        midi_translate(c, c.si, c.di, c.bx);
    }), 0);
    core.bind(at(ro::midi_update_hook), Routine([this](Core& c) { update_midi(c); }), 0);
    core.bind(at(tick_symbol("Music_GetPattern")), Routine([this](Core& c) { music_get_pattern(c); }), 0);
    core.bind(at(tick_symbol("PE_GetCurrentPattern")), Routine([this](Core& c) { current_editor_pattern(c); }), 0);
    core.bind(at(tick_symbol("Network_UpdatePatternIfIdle")), Routine([](Core&) {}), 0);
    core.bind(at(tick_symbol("Music_Stop")), Routine([this](Core& c) { music_stop(c); }), 0);
}

// Wraps allocate_channel to record what the new voice's volume and pan were derived from. The
// channel's pan and old voice are read before the call, since allocation may replace them.
void SongPlayer::State::allocate_channel_hook(Core& c) {
    const bool instrument_mode = (c.read(8, kSong, ss::flags) & ss::instrument_mode) != 0;
    const uint16_t channel = c.di;
    int32_t pan_base = static_cast<int32_t>(c.read(8, music_segment, channel + hc::pan));
    if (!instrument_mode) {
        const uint32_t current = c.read(16, music_segment, channel + hc::voice);
        // Without instruments, the channel's pan may be one a sample imposed rather than the
        // channel's own. If its current voice plays a sample with pan bit 0x80 and both pans still
        // agree, the base captured earlier is carried over. With a base of 20 and a sample pan of
        // 50, the channel reads 50 but 20 is kept.
        if (valid_voice_pointer(current) && c.read(16, music_segment, current + vr::host_channel) == channel) {
            const VoiceCapture& cap = captures[(current - vr::base) / vr::size];
            if (cap.active && cap.sample < song->samples.size() &&
                (song->samples[cap.sample].header[47] & 0x80) != 0 &&
                c.read(8, music_segment, current + vr::pan) == c.read(8, music_segment, channel + hc::pan))
                pan_base = cap.pan_base;
        }
    }
    allocate_channel(c);
    const uint32_t voice = c.si;
    if (!valid_voice_pointer(voice)) return;
    VoiceCapture& cap = captures[(voice - vr::base) / vr::size];
    // Clears what the slot's previous voice left, random offsets included. When carry is set the
    // capture stays inactive, so later header changes will not use it.
    cap = VoiceCapture{};
    if (c.is_set(Cpu::CF)) return;
    cap.active = true;
    cap.sample = c.read(8, music_segment, voice + vr::sample);
    const uint32_t record = c.read(16, music_segment, voice + vr::instrument_record);
    cap.instrument_volume = instrument_mode ? c.read(8, kSong, record + 24) : 128;
    cap.pan_base = pan_base;
    if (instrument_mode) {
        const uint32_t default_pan = c.read(8, kSong, record + 25);
        // An instrument pan with bit 0x80 clear replaces the channel's pan as the base; with the
        // bit set the channel's pan stands.
        if ((default_pan & 0x80) == 0) cap.pan_base = static_cast<int32_t>(default_pan);
        // The note difference wraps to a signed byte before scaling. Note 72 against 60 with a
        // separation of 8 gives 12 * 8 / 8 = 12; a difference of -3 with 3 gives -9 / 8, floored
        // to -2.
        const int32_t d = static_cast<int8_t>(static_cast<uint8_t>(c.read(8, music_segment, voice + vr::note) -
                                                                   c.read(8, kSong, record + 23)));
        const int32_t sep = static_cast<int8_t>(c.read(8, kSong, record + 22));
        cap.pitch_pan = floor_div(d * sep, 8);
    }
}

void SongPlayer::State::apply_random_values_hook(Core& c) {
    const uint32_t pointer = c.read(16, music_segment, c.di + hc::voice);
    // The subtraction wraps at 16 bits, so a pointer below 0x5000 lands at 0x8000 or above and
    // selects no voice: 0x4F80 becomes 0xFF80.
    const uint32_t diff = (pointer - 0x5000u) & 0xFFFF;
    capture_voice = diff < 0x8000 ? static_cast<int32_t>(diff / 128) : -1;
    if (capture_voice > 255) capture_voice = -1;
    capturing = true;
    random_calls = 0;
    // `capturing` must be dropped on failure too, or later calls of Random would overwrite this
    // voice's offsets.
    try {
        apply_random_values(c);
    } catch (...) {
        capturing = false;
        capture_voice = -1;
        throw;
    }
    capturing = false;
    capture_voice = -1;
}

// Runs the generator first, then, inside apply_random_values_hook only, derives the offset from
// the result in AL. The first call counts as volume, the second as pan, and further ones are
// ignored, so the meaning depends on call order.
void SongPlayer::State::random_hook(Core& c) {
    random(c);
    if (!capturing || capture_voice < 0) return;
    const uint32_t k = random_calls++;
    if (k > 1) return;
    const int32_t b = static_cast<int32_t>(c.read(8, c.es, (c.bx + 26u + k) & 0xFFFF));
    const int32_t p = static_cast<int8_t>(c.al) * b;
    VoiceCapture& cap = captures[static_cast<std::size_t>(capture_voice)];
    // With a range byte of 20, AL = -128 gives -2560 / 64 + 1 = -39 and AL = 127 gives 39 + 1 =
    // 40. A zero range must give 0, not the added 1.
    if (k == 0) cap.random_volume = b == 0 ? 0 : floor_div(p, 64) + 1;
    else cap.random_pan = floor_div(p, 128);
}

// Takes the pattern index in AX and returns DS:SI at the start of its packed data.
void SongPlayer::State::music_get_pattern(Core& c) {
    const uint32_t index = c.ax;
    if (index >= song->patterns.size()) throw CoreError("Playback references missing pattern");
    const VlPattern& p = song->patterns[index];
    // The copy is repeated only for another index or revision, so an edit to a pattern must change
    // its revision to be heard.
    if (playback_index != index || playback_revision != p.revision) {
        // Limits the copy to the 65536 bytes one segment can address.
        const std::size_t n = std::min<std::size_t>(p.packed.size(), 0x10000);
        for (std::size_t k = 0; k < n; ++k) c.write(8, pattern_data_segment, static_cast<uint32_t>(k), p.packed[k]);
        playback_index = index;
        playback_revision = p.revision;
    }
    c.ds = pattern_data_segment;
    c.si = 0;
}

void SongPlayer::State::current_editor_pattern(Core& c) {
    if (!editor_pattern) {
        // With no editor attached, 0xFFFF stands for no pattern, and BX and DS are left as they
        // were.
        c.ax = 0xFFFF;
        return;
    }
    const uint32_t index = editor_pattern();
    if (index >= song->patterns.size()) throw CoreError("Editor pattern missing");
    c.ax = static_cast<uint16_t>(index);
    c.bx = static_cast<uint16_t>(song->patterns[index].rows);
    c.ds = editor_cells_segment;
}

void SongPlayer::State::music_stop(Core& c) {
    ended = true;
    c.write(16, music_segment, mv::play_mode, 0);
    // A tail is left only when output is protected, the voices are not preserved and the player is
    // primed. Preserving voices returns early in both branches, before the records below are
    // cleared.
    if (!output_protection) {
        tail_frames = 0;
        if (preserve_voices) return;
    } else if (preserve_voices) {
        tail_frames = 0;
        return;
    } else {
        tail_frames = primed ? 64 : 0;
    }
    // Zeroing the first word of a voice record clears its flags, among them `playing`; the rest of
    // the record is left alone.
    for (unsigned v = 0; v < vr::count; ++v) c.write(16, music_segment, vr::record(v), 0);
    for (unsigned ch = 0; ch < hc::count; ++ch) c.write(16, music_segment, hc::record(ch), 0);
}

// ---- live header synchronisation ----------------------------------------------

void SongPlayer::State::sync_sample_headers() {
    // Works in two passes: the first finds changes by comparing memory with the song and adjusts
    // playing voices, the second copies the headers. Reversing them would hide the changes from
    // the first.
    const VlSong& s = *song;
    const std::size_t count = std::min<std::size_t>(s.samples.size(), 99);
    const auto slot = [](std::size_t j) { return static_cast<uint32_t>(55912 + 80 * j); };
    if (song_unchanging) {
        // Every header in memory as the song has it: nothing below would act.
        if (sample_header_image.size() != 80 * count) {
            // The image's size doubles as the mark that it has been built, which is enough because
            // the song does not change. If memory differs from it, the full passes below still
            // run.
            sample_header_image.resize(80 * count);
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(sample_header_image.data() + 80 * i, s.samples[i].header.data(), 80);
        }
        if (count == 0) return;
        const uint8_t* p = core.plain_bytes(kSong, slot(0), static_cast<uint32_t>(80 * count));
        if (p && std::memcmp(p, sample_header_image.data(), 80 * count) == 0) return;
    }
    const bool instrument_mode = (core.read(8, kSong, ss::flags) & ss::instrument_mode) != 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SampleHeader& nh = s.samples[i].header;
        const uint32_t base = slot(i);
        if (const uint8_t* p = core.plain_bytes(kSong, base, 80)) {
            // Only bytes 17, 19 and 47 affect voices already playing; other differences wait for
            // the second pass.
            if (p[17] == nh[17] && p[19] == nh[19] && p[47] == nh[47]) continue;
        }
        const uint32_t old_global = core.read(8, kSong, base + 17);
        const uint32_t old_volume = core.read(8, kSong, base + 19);
        const uint32_t old_pan = core.read(8, kSong, base + 47);
        const bool global_changed = old_global != nh[17];
        const bool volume_changed = old_volume != nh[19];
        // A pan change matters only if bit 0x80 is set before or after: 0x20 to 0x30 is ignored,
        // 0x20 to 0xA0 is not.
        const bool pan_changed = old_pan != nh[47] && ((old_pan | nh[47]) & 0x80) != 0;
        if (!global_changed && !volume_changed && !pan_changed) continue;
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            const uint32_t flags = core.read(16, music_segment, r);
            if ((flags & vr::playing) == 0 || core.read(8, music_segment, r + vr::sample) != i) continue;
            const VoiceCapture& cap = captures[v];
            // The captured inputs apply only while they describe this sample; otherwise the global
            // volume and pan are left alone.
            const bool owns = cap.active && cap.sample == i;
            const uint32_t host = core.read(16, music_segment, r + vr::host_channel);
            const bool host_valid = host >= 0x1000 && host <= 0x23FF && (host - 0x1000) % 80 == 0;
            // The channel must still point back at this voice. One that has moved on to another
            // voice must not have its volume or pan changed.
            const bool current = host_valid && core.read(16, music_segment, host + hc::voice) == r;
            if (global_changed && owns) {
                // An instrument volume of 128 and a sample global volume of 48 give 96; a random
                // offset of 10 adds 960 / 199 = 4, making 100.
                int32_t m = static_cast<int32_t>(cap.instrument_volume * nh[17] / 64);
                m = m + (cap.random_volume * m) / 199;
                core.write(8, music_segment, r + vr::global_volume, static_cast<uint32_t>(std::clamp(m, 0, 128)));
            }
            if (volume_changed) {
                const uint32_t vol = std::min<uint32_t>(nh[19], 64);
                // Multiplying by 257 puts the same byte in both halves of the word: 40 becomes
                // 0x2828, setting two adjacent fields at once.
                core.write(16, music_segment, r + vr::tick_volume, vol * 257);
                if (current) core.write(8, music_segment, host + 34, vol);
            }
            if (pan_changed && owns) {
                int32_t t;
                uint32_t u;
                bool surround = false;
                if (nh[47] & 0x80) {
                    // Bit 0x40 forces 64, so 0xA0 gives 32 while 0xC0 and above give 64.
                    t = (nh[47] & 0x40) ? 64 : (nh[47] & 0x7F);
                } else {
                    t = cap.pan_base;
                    // A base of 100 marks surround, not a position, so it skips the offsets and
                    // the clamp to 64.
                    surround = t == 100;
                }
                if (surround) {
                    u = 0x6464;
                    t = 100;
                } else {
                    // Clamping after each step affects the result: 60 + 10 stops at 64, and a
                    // random -8 then gives 56 rather than 62.
                    t = std::clamp(t + cap.pitch_pan, 0, 64);
                    t = std::clamp(t + cap.random_pan, 0, 64);
                    u = static_cast<uint32_t>(t) * 257;
                }
                core.write(16, music_segment, r + vr::pan, u);
                core.write(16, music_segment, r, core.read(16, music_segment, r) | vr::recalc_pan);
                if (!instrument_mode && current) core.write(8, music_segment, host + hc::pan, static_cast<uint32_t>(t));
            }
            core.write(16, music_segment, r, core.read(16, music_segment, r) | vr::recalc_volume);
        }
    }
    bool loop_changed = false;
    for (std::size_t j = 0; j < count; ++j) {
        const SampleHeader& nh = s.samples[j].header;
        const uint32_t base = slot(j);
        // Headers that did not change are passed over in one comparison.
        if (const uint8_t* p = core.plain_bytes(kSong, base, 80); p && std::memcmp(p, nh.data(), 80) == 0) continue;
        for (unsigned k = 0; k < 80; ++k) {
            const uint32_t old = core.read(8, kSong, base + k);
            if (old == nh[k]) continue;
            // Byte 18 counts only when its upper four bits change: 0x11 to 0x31 does, 0x11 to 0x13
            // does not.
            if ((k == 18 && ((old ^ nh[k]) & 0xF0) != 0) || (k >= 52 && k <= 59) || (k >= 64 && k <= 71))
                loop_changed = true;
            core.write(8, kSong, base + k, nh[k]);
        }
    }
    // Runs once, after all headers are copied, so that the routine sees the new loop data.
    if (loop_changed) {
        core.reset_budget(1'000'000);
        core.call_far(FarAddress(music_segment, ro::reget_loop_information));
    }
}

// Writes the instrument records that differ from `instruments`, the copy of what memory last
// received, then updates that copy. For an unchanging song, one completed pass is enough.
void SongPlayer::State::sync_instrument_headers() {
    if (song_unchanging && instruments_synced) return;
    const VlSong& s = *song;
    // Taking the larger count covers removed instruments: if the copy has 5 and the song 3, slots
    // 3 and 4 are overwritten with the blank record. The limit of 100 keeps writes below 512 + 554
    // * 100 = 55912, where the sample headers begin.
    const std::size_t n = std::min<std::size_t>(std::max(s.instruments.size(), instruments.size()), 100);
    static const InstrumentRecord blank = default_instrument_record();
    // Equal counts and every record found equal: the copy is the song's already.
    bool same = instruments.size() == s.instruments.size() && n == s.instruments.size();
    for (std::size_t i = 0; i < n; ++i) {
        const InstrumentRecord& record = i < s.instruments.size() ? s.instruments[i] : blank;
        if (i < instruments.size() && record == instruments[i]) continue;
        same = false;
        for (unsigned k = 0; k < 554; ++k)
            core.write(8, kSong, static_cast<uint32_t>(512 + 554 * i + k), record[k]);
    }
    if (!same && instruments != s.instruments) instruments = s.instruments;
    instruments_synced = true;
}

}  // namespace vl
