#pragma once
// The player: one running music engine on a private emulated machine, its
// mixer and output peak protection, turning a song snapshot into 44,100 Hz
// interleaved stereo frames.
//
// No locks inside: the owner serialises every call (the playback host under
// its state mutex, a WAV export on its own thread with a private player).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/core.hpp"
#include "player/channel_scope.hpp"
#include "player/midi_output.hpp"
#include "player/mixer.hpp"
#include "song/vl_song.hpp"

namespace vl {

struct SongPosition {
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    bool operator==(const SongPosition&) const = default;
};

class SongPlayer {
public:
    enum class Mode : uint32_t { song = 0, pattern = 1, idle = 2 };

    // Inputs of a voice's volume and pan captured at its note start, so that
    // later sample header edits can be re-applied to the sounding voice.
    struct VoiceCapture {
        bool active = false;
        uint32_t sample = 0;
        uint32_t instrument_volume = 128;
        int32_t random_volume = 0;
        int32_t pan_base = 32;
        int32_t pitch_pan = 0;
        int32_t random_pan = 0;
    };

    // What the screen draws from, condensed from the 256 voices.
    struct Display {
        struct Channel {
            uint8_t present = 0;
            uint32_t frequency = 0;
            uint32_t position = 0;
            uint32_t sample = 0;  // sample number + 1
            uint32_t final_volume = 0;
            uint32_t note_volume = 0;
            uint32_t channel_volume = 0;
            uint32_t sample_volume = 0;  // sample global volume / 2
            uint32_t volume_envelope = 0;
            uint32_t fade = 0;  // fade / 2
            uint32_t pan = 0;
            uint32_t pan_envelope = 0;  // value + 32
            uint32_t new_note_action = 0;
            uint32_t voice_count = 0;
        };
        struct Voice {
            uint32_t flags = 0;
            uint32_t instrument = 0;
            uint32_t volume_envelope_tick = 0;
            uint32_t pan_envelope_tick = 0;
            uint32_t pitch_envelope_tick = 0;
        };

        std::array<uint32_t, 64> level{};
        std::array<uint32_t, 64> sample{};
        std::array<uint32_t, 64> instrument{};
        std::array<uint32_t, 64> volume{};
        std::array<uint32_t, 64> amplitude{};
        std::array<uint8_t, 64> muted{};
        std::array<Channel, 64> channels{};
        std::array<std::array<uint16_t, 73>, 64> notes{};
        std::array<Voice, 256> voices{};
        uint32_t audible = 0;
        uint32_t speed = 0;
        uint32_t tempo = 0;
        uint32_t global_volume = 0;
        uint32_t tick = 0;
    };

    // One running engine: its machine, the song segment image, the mixer,
    // the render buffers and the output peak protection.
    class State {
    public:
        State(std::shared_ptr<const VlSong> song, std::function<uint32_t()> editor_pattern, Mode mode,
              SongPosition position, bool loop, bool unchanging = false);
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        std::shared_ptr<const VlSong> song;
        std::function<uint32_t()> editor_pattern;
        uint32_t editor_index = 0xFFFFFFFF;
        uint32_t editor_rows = 0;
        uint64_t playback_revision = ~uint64_t{0};
        EmsMemory memory{256, 256, 0xD000};
        Core core{memory};
        audio::Mixer mixer{44100};
        uint32_t tempo = 125;
        uint32_t playback_index = 0xFFFFFFFF;
        uint32_t pending_frames = 0;
        uint32_t read_offset = 0;
        uint32_t frames_left = 0;
        double tick_carry = 0;
        bool ended = false;
        bool preserve_voices = false;
        uint32_t rendered = 0;
        std::vector<int16_t> output_pcm;
        std::vector<float> output_float;

        // Output peak protection: a look-ahead limiter with a 64-frame delay,
        // run over pieces of at most kLimiterPiece frames. Its lines hold, in
        // order, the last 64 frames in and each one's peak gain (the threshold
        // over its larger magnitude, at most 1.0), and the last 65 envelopes,
        // from the line's start on, then room for sixteen pieces (moved down
        // when full: the longer the line, the rarer the move).
        static constexpr uint32_t kLimiterPiece = 128;
        static constexpr uint32_t kLimiterLine = 64 + 16 * kLimiterPiece;
        std::array<float, 2 * kLimiterLine> delay{};
        std::array<double, kLimiterLine> delay_gain{};
        std::array<double, 1 + kLimiterLine> smoothing;
        double envelope = 1.0;
        double smoothing_sum = 65.0;
        double release = 0.9997165934552059;
        // The widest vectors the limiter may use where the processor has
        // them: 2 = AVX2 (with fused multiply-add), 1 = fused multiply-add
        // alone (for the envelope), 0 = SSE2. Every width gives the same
        // values; tests narrow it to compare them.
        uint32_t limiter_vectors = 2;
        bool output_protection = false;
        bool primed = false;
        uint32_t tail_frames = 0;

        std::vector<InstrumentRecord> instruments;
        // The song stays as it is while this engine runs (see SongPlayer).
        bool song_unchanging = false;
        bool instruments_synced = false;
        // With the song unchanging: its sample headers end to end as the song
        // segment holds them, to find them all unchanged in one comparison.
        std::vector<uint8_t> sample_header_image;
        std::array<VoiceCapture, 256> captures{};
        int32_t capture_voice = -1;
        bool capturing = false;
        uint32_t random_calls = 0;

        MidiStreamAssembler midi_stream;
        std::function<void(const MidiMessage&)> midi_receiver;
        std::array<uint8_t, 16> midi_programs;
        std::array<uint16_t, 16> midi_banks;
        std::array<uint8_t, 16> midi_pans;
        std::array<uint16_t, 16> midi_pitch;
        uint16_t midi_rpn_sent = 0;
        uint64_t midi_origin = 0;
        uint64_t midi_time = 0;

        // Live header synchronisation before every tick.
        void sync_sample_headers();
        void sync_instrument_headers();
        // The MIDI instrument voices (bound at 0xA140 and 0xC050).
        void midi_translate(Core& core, unsigned voice, unsigned channel, unsigned macro);
        void update_midi(Core& core);
        // When frames of the current tick remain, recomputes volume and pan of
        // the sounding voices of `channel` (every channel when negative) now,
        // because the mixer clears their recalculate flags while it mixes the
        // rest of the tick.
        void refresh_voices(int channel);

        // Runs the limiter over `frames` stereo frames in place; with `pcm`,
        // also writes them there as 16-bit values (see limiter_samples).
        void limit(float* frames_lr, uint32_t frames, int16_t* pcm = nullptr);

    private:
        // Where the lines' last frames start.
        uint32_t line_start_ = 0;
        // The most recent frames in, up to 64, at or under the threshold
        // (their peak gains may be left unwritten).
        uint32_t quiet_frames_ = 64;
        // Known to hold every smoothing entry equal to the envelope (false: not known).
        bool settled_ = false;
        void limit_piece(float* frames_lr, uint32_t frames, int16_t* pcm);

        void bind_hooks();
        void fill_song_segment();
        void allocate_channel_hook(Core& c);
        void apply_random_values_hook(Core& c);
        void random_hook(Core& c);
        void music_get_pattern(Core& c);
        void current_editor_pattern(Core& c);
        void music_stop(Core& c);
        void midi_byte_hook(Core& c);
        void deliver_midi();
    };

    SongPlayer() = default;
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;
    ~SongPlayer();

    std::shared_ptr<State> engine;
    std::function<void(const MidiMessage&)> midi_receiver;
    bool order_update_lock = false;
    bool output_protection = false;
    bool boundary_declick = true;
    bool scope_capture = false;
    audio::Interpolation interpolation = audio::Interpolation::Linear;
    // Mix no frame beyond what a render call asks for: a preview given between
    // two calls then sounds from the next call's first frame instead of after
    // the rest of an already mixed piece. The playback host sets it for live
    // notes; an export leaves it off and keeps its pieces from each tick's start.
    bool mix_to_request = false;
    // The caller's promise that the song snapshot given to `start` never
    // changes while it plays (an export's): the engine then compares the
    // instrument records with its copy at the first tick only, not before
    // every tick as it must while an editor may change them.
    bool song_unchanging = false;

    void start(std::shared_ptr<const VlSong> song, std::function<uint32_t()> editor_pattern, Mode mode,
               SongPosition position, bool loop);
    void stop();

    SongPosition render(int16_t* out, uint32_t frames);
    SongPosition render_float(float* out, uint32_t frames);
    SongPosition render_output(int16_t* out, float* out_float, uint32_t frames);
    // One engine tick; render_output's own step.
    void tick();
    // Drains the limiter into `out`, which holds the pending frames plus 64.
    uint32_t flush_output(int16_t* out);
    void begin_tail();
    void preserve_voices_at_end(bool on);
    uint32_t rendered_frames() const;
    bool playing() const;
    bool has_voices() const;
    SongPosition position() const;
    uint32_t output_latency() const;

    void set_midi_receiver(std::function<void(const MidiMessage&)> receiver);
    void set_midi_time_origin(uint64_t t);
    void set_midi_time(uint64_t t);

    // Live control used by the tick itself.
    void set_global_volume(uint32_t volume);

    // Live control, previews and live edits of a running engine
    // (song_player_live.cpp). Argument checks fail before any state changes.
    void set_initial_channel(uint32_t channel, bool volume, uint32_t value);
    bool set_next_order(uint32_t order);
    bool step_order(bool back);
    bool toggle_order_update();
    bool toggle_sample_solo(uint32_t sample);
    void set_speed(uint32_t speed);
    void preview(uint32_t channel, const PatternCell& cell, bool flag_a, bool flag_b);
    void preview_sample(uint32_t channel, uint32_t sample, uint32_t note);
    void preview_browser_sample(const VlSample& sample, uint32_t note);
    // Reloads the PCM of one song sample (0-based) from the running engine's
    // song, with its header, after its owner replaced the data in place; the
    // engine otherwise loads sample data only when it starts. Nothing without
    // an engine or for an index beyond the song's samples.
    void refresh_sample(uint32_t sample);

    Display display() const;
    void set_scope_capture(bool on);
    const audio::ChannelScopeFrame* channel_scopes() const;
};

// 16-bit conversion of the limiter's float output: floor(f x 32768), saturated.
int16_t limiter_sample(float f);
// The same over n values.
void limiter_samples(const float* in, int16_t* out, std::size_t n);

}  // namespace vl
