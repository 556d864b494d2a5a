// Transport and rendering: engine ticks at the song's tempo, pieces of at most
// 128 mixed frames, the look-ahead limiter and its tail.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio.hpp"
#include "engine/music_layout.hpp"
#include "player/player_machine.hpp"
#include "player/song_player.hpp"

namespace vl {

using namespace vl::audio;

namespace {

using player_machine::kSong;
constexpr uint32_t kPiece = 128;
constexpr float kThreshold = 0.8912509f;
constexpr double kThresholdDivisor = 0.8912509083747864;

}  // namespace

int16_t limiter_sample(float f) {
    const double v = static_cast<double>(f) * 32768.0;  // exact
    if (v != v) return 0;
    // Saturating first gives the same result as flooring first, and the floor
    // of a value in range is its truncation, less one below a negative fraction.
    const double c = std::min(std::max(v, -32768.0), 32767.0);
    int32_t t = static_cast<int32_t>(c);
    t -= static_cast<double>(t) > c ? 1 : 0;
    return static_cast<int16_t>(t);
}

// limiter_sample over n values. Scaling by 32768 is exact in single
// precision too (an overflow to infinity saturates the same way), so four
// values go at a time.
void limiter_samples(const float* in, int16_t* out, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    auto four = [&](const float* p) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(p), scale);
        const __m128 c = _mm_min_ps(_mm_max_ps(v, low), high);
        const __m128i t = _mm_cvttps_epi32(c);
        // Truncation less one where it rounded a negative fraction up; NaN gives 0.
        const __m128i floor = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), c)));
        return _mm_and_si128(floor, _mm_castps_si128(_mm_cmpord_ps(v, v)));
    };
    for (; k + 8 <= n; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(four(in + k), four(in + k + 4)));
#endif
    for (; k < n; ++k) out[k] = limiter_sample(in[k]);
}

namespace {

// The first frame at or after `i` whose larger magnitude exceeds the
// threshold (`frames` if none). Each side is compared on its own, which
// flags no frame the single comparison of the larger magnitude passes.
uint32_t quiet_end(const float* lr, uint32_t i, uint32_t frames) {
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 threshold = _mm_set1_ps(kThreshold);
    for (; i + 2 <= frames; i += 2) {
        const __m128 v = _mm_and_ps(_mm_loadu_ps(lr + 2 * i), magnitude);
        if (_mm_movemask_ps(_mm_cmpgt_ps(v, threshold)) != 0) break;
    }
#endif
    for (; i < frames; ++i)
        if (std::max(std::fabs(lr[2 * i]), std::fabs(lr[2 * i + 1])) > kThreshold) break;
    return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VL_RECOVERY_FMA 1
bool has_fma() {
    static const bool fma = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return fma;
}

// n frames of the recovering envelope, env' = 1 - (1 - env) x rel, for an
// envelope from one half up, with the smoothing sum and each frame's gain
// as the frame loop keeps them.
// There 1 - env is exact and a whole number D of 2^-53; env' = 1 - t rounded
// is 1 - D' 2^-53 with D' = t 2^53 rounded to a whole number, halves to even
// (an even D' is an even significand of env'), t = (D 2^-53 x rel) rounded.
// With M = D + 2^52, D' is M' - 2^52 for M' = (M x rel - 2^52 x rel) + 2^52,
// the product and difference exact before the one rounding of the fused
// multiply-add (2^52 x rel is exact) and the sum rounded to the whole number
// as M' lies in [2^52, 2^53): two steps in the chain from frame to frame
// where the formula takes three. env itself follows off that chain, exactly.
__attribute__((target("fma"))) void recover_fma(double& env, double rel, double* smoothing, uint32_t& gi,
                                                 double& sum, double* gains, uint32_t n) {
    constexpr double kWhole = 0x1p52;
    double m = (1.0 - env) * 0x1p53 + kWhole;
    const double c = -kWhole * rel;
    // In registers: stored through `gains` they would be read back every frame.
    double total = sum;
    uint32_t slot = gi;
    for (uint32_t k = 0; k < n; ++k) {
        m = __builtin_fma(m, rel, c) + kWhole;
        const double e = 1.0 - (m - kWhole) * 0x1p-53;
        // A change of +0.0 leaves the sum as it is (it is never -0.0).
        total += e - smoothing[slot];
        smoothing[slot] = e;
        gains[k] = std::clamp(total / 65.0, 0.0, 1.0);
        slot = slot == 64 ? 0 : slot + 1;
    }
    env = 1.0 - (m - kWhole) * 0x1p-53;
    sum = total;
    gi = slot;
}
#endif

}  // namespace

void SongPlayer::State::delay_frames(float* lr, const double* gains, uint32_t n) {
    uint32_t k = 0;
#if defined(__SSE2__)
    // Two frames at a time where their delay slots are side by side.
    if (delay_index % 2 != 0 && n != 0) {
        const float dl = delay[delay_index][0];
        const float dr = delay[delay_index][1];
        delay[delay_index] = {lr[0], lr[1]};
        delay_index = (delay_index + 1) & 63;
        lr[0] = static_cast<float>(dl * gains[0]);
        lr[1] = static_cast<float>(dr * gains[0]);
        k = 1;
    }
    for (; k + 2 <= n; k += 2) {
        float* slot = delay[delay_index].data();
        const __m128 delayed = _mm_loadu_ps(slot);
        _mm_storeu_ps(slot, _mm_loadu_ps(lr + 2 * k));
        delay_index = (delay_index + 2) & 63;
        const __m128d g0 = _mm_set1_pd(gains[k]);
        const __m128d g1 = _mm_set1_pd(gains[k + 1]);
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(delayed), g0));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(delayed, delayed)), g1));
        _mm_storeu_ps(lr + 2 * k, _mm_movelh_ps(low, high));
    }
#endif
    for (; k < n; ++k) {
        const float dl = delay[delay_index][0];
        const float dr = delay[delay_index][1];
        delay[delay_index] = {lr[2 * k], lr[2 * k + 1]};
        delay_index = (delay_index + 1) & 63;
        lr[2 * k] = static_cast<float>(dl * gains[k]);
        lr[2 * k + 1] = static_cast<float>(dr * gains[k]);
    }
}

bool SongPlayer::State::settled(double value) const {
    bool all = true;
    for (double g : smoothing) all = all && g == value;
    return all;
}

void SongPlayer::State::limit(float* lr, uint32_t frames) {
    // The envelope and the smoothing sum stay in registers; the smoothed gain
    // is divided out again only when the sum moves.
    double env = envelope;
    double sum = smoothing_sum;
    double a = std::clamp(sum / 65.0, 0.0, 1.0);
    const double rel = release;
    for (uint32_t i = 0; i < frames; ++i) {
        if (min_size_ == 0) {
            // Quiet frames: no gain below 1.0 among the last 64 frames (none
            // queued) and the frame itself at or under the threshold. Then m
            // is 1.0, so the envelope only recovers, 1 - (1 - env) x release
            // (never above 1.0, and 1.0 stays 1.0); and the delayed frame,
            // which entered at most 64 frames ago, was under the threshold too
            // (or it would still be queued), so its gain is `a`. Most frames
            // of most songs are such frames.
            const uint32_t first = i;
            i = quiet_end(lr, i, std::min(frames, first + 128));
            // The gains in order (the envelope and the sum are sequential) ...
            alignas(16) double gains[128];
            uint32_t gi = gain_index;
            if (1.0 - (1.0 - env) * rel == env && settled(env)) {
                // ... unless the recovery step leaves the envelope as it is
                // and every smoothing entry holds it: then each frame writes
                // the envelope over itself and leaves the sum, so the gain
                // stays `a`. So it is at 1.0 through most of most songs, and
                // after a peak once 1 - env, a whole number of 2^-53, is small
                // enough (below 0.5 / (1 - release), about 1,764 of them) that
                // times release it rounds back to itself: the envelope stops
                // short of 1.0 there for good.
                std::fill(gains, gains + (i - first), a);
                gi = (gi + (i - first)) % 65;
            } else {
                uint32_t k = first;
#if defined(VL_RECOVERY_FMA)
                // From one half up, by the shorter chain where the processor has it.
                if (env >= 0.5 && has_fma()) {
                    recover_fma(env, rel, smoothing.data(), gi, sum, gains, i - first);
                    a = std::clamp(sum / 65.0, 0.0, 1.0);
                    k = i;
                }
#endif
                for (; k < i; ++k) {
                    env = 1.0 - (1.0 - env) * rel;
                    const double change = env - smoothing[gi];
                    if (change != 0.0) {
                        sum += change;
                        a = std::clamp(sum / 65.0, 0.0, 1.0);
                    }
                    smoothing[gi] = env;
                    gains[k - first] = a;
                    gi = gi == 64 ? 0 : gi + 1;
                }
            }
            // ... then the delay line and the output, frame by frame as before.
            delay_frames(lr + 2 * first, gains, i - first);
            limited_frames_ += i - first;
            gain_index = gi;
            if (i == frames) break;
        }
        const float l = lr[2 * i];
        const float r = lr[2 * i + 1];
        const float p = std::max(std::fabs(l), std::fabs(r));
        const double g = p > kThreshold ? kThresholdDivisor / p : 1.0;
        // m = min(1.0, the 65 gains): gains of 1.0 never lower it, so only
        // smaller ones enter the queue; entries older than 65 frames leave it.
        const uint64_t frame = limited_frames_++;
        while (min_size_ != 0 && frame - min_frame_[min_head_] >= 65) {
            min_head_ = min_head_ == 64 ? 0 : min_head_ + 1;
            --min_size_;
        }
        if (g < 1.0) {
            auto back = [&] {
                const uint32_t k = min_head_ + min_size_ - 1;
                return k >= 65 ? k - 65 : k;
            };
            while (min_size_ != 0 && min_value_[back()] >= g) --min_size_;
            const uint32_t k = min_head_ + min_size_;
            const uint32_t slot = k >= 65 ? k - 65 : k;
            min_value_[slot] = g;
            min_frame_[slot] = frame;
            ++min_size_;
        }
        const double m = min_size_ != 0 ? min_value_[min_head_] : 1.0;
        // At full gain the release step gives exactly 1.0 again: 1 - 0 x release.
        env = env == 1.0 ? std::min(1.0, m) : std::min(1.0 - (1.0 - env) * rel, m);
        // Adding +0.0 leaves the sum as it is (it is never -0.0).
        const double change = env - smoothing[gain_index];
        if (change != 0.0) {
            sum += change;
            a = std::clamp(sum / 65.0, 0.0, 1.0);
        }
        smoothing[gain_index] = env;
        const float dl = delay[delay_index][0];
        const float dr = delay[delay_index][1];
        delay[delay_index] = {l, r};
        delay_index = (delay_index + 1) & 63;
        const float q = std::max(std::fabs(dl), std::fabs(dr));
        const double gain = q > kThreshold ? std::min(kThresholdDivisor / q, a) : a;
        lr[2 * i] = static_cast<float>(dl * gain);
        lr[2 * i + 1] = static_cast<float>(dr * gain);
        gain_index = gain_index == 64 ? 0 : gain_index + 1;
    }
    envelope = env;
    smoothing_sum = sum;
}

SongPlayer::~SongPlayer() {
    midi_receiver = nullptr;
    engine.reset();
}

void SongPlayer::start(std::shared_ptr<const VlSong> song, std::function<uint32_t()> editor_pattern, Mode mode,
                       SongPosition position, bool loop) {
    auto state = std::make_shared<State>(std::move(song), std::move(editor_pattern), mode, position, loop);
    state->midi_receiver = midi_receiver;
    state->output_protection = output_protection;
    state->song_unchanging = song_unchanging;
    if (scope_capture && !state->mixer.scope) state->mixer.scope = std::make_unique<audio::ScopeBuffer>();
    state->mixer.scope_capture = scope_capture;
    state->mixer.boundary_declick = boundary_declick;
    state->mixer.interpolation = interpolation;
    std::shared_ptr<State> old = std::exchange(engine, std::move(state));
    old.reset();
    order_update_lock = false;
}

void SongPlayer::stop() {
    order_update_lock = false;
    engine.reset();
}

SongPosition SongPlayer::render(int16_t* out, uint32_t frames) { return render_output(out, nullptr, frames); }

SongPosition SongPlayer::render_float(float* out, uint32_t frames) { return render_output(nullptr, out, frames); }

void SongPlayer::tick() {
    if (!engine) return;
    State& s = *engine;
    Core& core = s.core;
    const VlSong& song = *s.song;
    const auto& h = song.header;
    for (uint32_t k = 44; k <= 52; ++k) core.write(8, kSong, k, h[k]);
    s.sync_sample_headers();
    s.sync_instrument_headers();

    const bool stereo = (h[44] & 1) != 0;
    if (s.mixer.mix_volume != h[49]) {
        s.mixer.mix_volume = h[49];
        s.mixer.stereo = stereo;
        set_global_volume(core.read(8, music_segment, mv::global_volume));
    } else if (s.mixer.stereo != stereo) {
        s.mixer.stereo = stereo;
        set_global_volume(core.read(8, music_segment, mv::global_volume));
    }

    for (unsigned c = 0; c < 64; ++c) {
        const uint32_t pan = h[64 + c];
        if (((pan ^ core.read(8, kSong, 64 + c)) & 0x80) == 0) continue;
        core.write(8, kSong, 64 + c, pan);
        const bool muted = (pan & 0x80) != 0;
        if (!muted) core.write(16, music_segment, mv::solo, 0xFFFF);
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            uint32_t f = core.read(16, music_segment, r);
            if ((f & vr::playing) == 0 || (core.read(8, music_segment, r + vr::channel_number) & 0x7F) != c) continue;
            if (muted) f |= 0x0840;
            else f = (f & ~0x0840u) | 0x0040;
            core.write(16, music_segment, r, f);
        }
    }

    if (s.editor_pattern) {
        const uint32_t i = s.editor_pattern();
        const VlPattern& p = song.patterns.at(i);
        if (p.cells.size() != std::size_t{p.rows} * 64) throw CoreError("Invalid editor array");
        for (std::size_t k = 0; k < p.cells.size(); ++k)
            for (unsigned b = 0; b < 5; ++b)
                core.write(8, editor_cells_segment, static_cast<uint32_t>(k * 5 + b), p.cells[k][b]);
        const bool stale = s.playback_index < song.patterns.size() &&
                           song.patterns[s.playback_index].revision != s.playback_revision;
        if (i != s.editor_index || p.rows != s.editor_rows || stale) {
            core.write(16, music_segment, mv::read_pattern, 0xFFFE);
            core.write(16, music_segment, mv::read_row, 0xFFFE);
            s.editor_index = i;
            s.editor_rows = p.rows;
        }
        for (unsigned k = 0; k < 256; ++k)
            core.write(8, kSong, 256 + k, k < song.orders.size() ? song.orders[k] : 255);
    }

    core.reset_budget(1'000'000);
    core.call_near(ro::update_music);

    if (!s.ended) {
        const double x = 110250.0 / s.tempo + s.tick_carry;
        s.frames_left = static_cast<uint32_t>(x);
        s.tick_carry = x - s.frames_left;
    }
}

SongPosition SongPlayer::render_output(int16_t* out, float* out_float, uint32_t frames) {
    const std::size_t values = 2 * std::size_t{frames};
    // Frames not delivered are silence; the delivered ones are written once.
    uint32_t delivered = 0;
    const auto zero = [&] {
        const std::size_t from = 2 * std::size_t{delivered};
        if (out) std::fill(out + from, out + values, int16_t{0});
        if (out_float) std::fill(out_float + from, out_float + values, 0.0f);
    };
    const auto rest = [&](SongPosition r) {
        zero();
        return r;
    };
    SongPosition result = position();
    if (!engine) return rest(result);
    engine->rendered = 0;
    if (frames == 0) return rest(result);
    try {
        // Whether the last piece of this call was mixed with no tick since:
        // then nothing but the mixer has written to the machine in between.
        bool as_left = false;
        while (engine) {
            State& s = *engine;
            bool tail = false;
            if (s.ended) {
                if (s.pending_frames == 0) {
                    if (s.tail_frames == 0) return rest(result);
                    s.midi_time = s.midi_origin + delivered;
                    tail = true;
                }
            } else if (s.pending_frames == 0) {
                s.midi_time = s.midi_origin + delivered;
                if (s.frames_left == 0) {
                    as_left = false;
                    tick();
                    if (!engine) return rest(result);
                    if (s.ended) tail = true;
                }
                if (!tail) {
                    uint32_t n = std::min(s.frames_left, kPiece);
                    if (mix_to_request) n = std::min(n, frames - delivered);
                    s.frames_left -= n;
                    s.pending_frames = n;
                    s.read_offset = 0;
                    s.output_float.resize(2 * std::size_t{n});
                    s.output_pcm.resize(2 * std::size_t{n});
                    // With protection on, the 16-bit values come from the limiter instead.
                    s.mixer.voices_as_left = as_left;
                    s.mixer.render_float(s.core, music_segment, s.output_float.data(), n,
                                         s.output_protection ? nullptr : s.output_pcm.data());
                    as_left = true;
                    s.primed = s.output_protection;
                    if (s.output_protection) {
                        s.limit(s.output_float.data(), n);
                        limiter_samples(s.output_float.data(), s.output_pcm.data(), 2 * std::size_t{n});
                    }
                }
            }
            if (tail) {
                if (s.tail_frames == 0 && s.pending_frames == 0) return rest(result);
                s.read_offset = 0;
                const uint32_t n = std::min(s.tail_frames, kPiece);
                s.tail_frames -= n;
                s.pending_frames = n;
                s.output_float.assign(2 * std::size_t{n}, 0.0f);
                s.output_pcm.resize(2 * std::size_t{n});
                s.primed = false;
                if (s.output_protection) {
                    s.limit(s.output_float.data(), n);
                    limiter_samples(s.output_float.data(), s.output_pcm.data(), 2 * std::size_t{n});
                }
            }
            if (s.pending_frames == 0) return rest(result);
            if (delivered == 0) result = position();
            const uint32_t n = std::min(frames - delivered, s.pending_frames);
            const std::size_t from = 2 * std::size_t{s.read_offset};
            const std::size_t to = 2 * std::size_t{delivered};
            if (out) std::copy_n(s.output_pcm.data() + from, 2 * std::size_t{n}, out + to);
            if (out_float) std::copy_n(s.output_float.data() + from, 2 * std::size_t{n}, out_float + to);
            s.read_offset += n;
            s.pending_frames -= n;
            delivered += n;
            s.rendered = delivered;
            if (delivered == frames) return rest(result);
        }
        return rest(result);
    } catch (...) {
        order_update_lock = false;
        engine.reset();
        delivered = 0;
        zero();
        throw;
    }
}

uint32_t SongPlayer::flush_output(int16_t* out) {
    if (!engine || !engine->output_protection || !engine->primed) return 0;
    State& s = *engine;
    const uint32_t pending = s.pending_frames;
    std::copy_n(s.output_pcm.data() + 2 * std::size_t{s.read_offset}, 2 * std::size_t{pending}, out);
    s.pending_frames = 0;
    std::array<float, 128> silence{};
    s.limit(silence.data(), 64);
    for (std::size_t k = 0; k < 128; ++k) out[2 * std::size_t{pending} + k] = limiter_sample(silence[k]);
    s.primed = false;
    return pending + 64;
}

void SongPlayer::begin_tail() {
    if (!engine || !engine->ended || !engine->preserve_voices) return;
    State& s = *engine;
    Core& core = s.core;
    s.ended = false;
    s.tail_frames = 0;
    core.write(16, music_segment, mv::play_mode, 0);
    s.pending_frames = 0;
    s.frames_left = 0;
    for (unsigned c = 0; c < hc::count; ++c) core.write(16, music_segment, hc::record(c), 0);
    const Cpu saved = core;
    try {
        core.ds = music_segment;
        core.es = kSong;
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            const uint32_t f = core.read(16, music_segment, r);
            if ((f & vr::playing) == 0) continue;
            if (core.read(8, music_segment, r + vr::sample) == 100) {
                core.write(16, music_segment, r, 0);
                continue;
            }
            core.write(16, music_segment, r, f | 0x001C);
            core.si = r;
            core.reset_budget(1'000'000);
            get_loop_information(core);
        }
    } catch (...) {
        // A failing loop refresh leaves the voice as it is; the tail goes on.
    }
    static_cast<Cpu&>(core) = saved;
}

void SongPlayer::preserve_voices_at_end(bool on) {
    if (engine) engine->preserve_voices = on;
}

uint32_t SongPlayer::rendered_frames() const { return engine ? engine->rendered : 0; }

bool SongPlayer::playing() const {
    return engine && (!engine->ended || engine->pending_frames != 0 || engine->tail_frames != 0);
}

bool SongPlayer::has_voices() const {
    if (!engine) return false;
    for (unsigned v = 0; v < vr::count; ++v) {
        const uint32_t f = engine->core.read(16, music_segment, vr::record(v));
        if ((f & vr::playing) && !(f & vr::stop)) return true;
    }
    return false;
}

SongPosition SongPlayer::position() const {
    if (!engine) return {};
    Core& core = engine->core;
    return {core.read(16, music_segment, mv::order), core.read(16, music_segment, mv::pattern),
            core.read(16, music_segment, mv::row)};
}

uint32_t SongPlayer::output_latency() const { return engine && engine->output_protection ? 64 : 0; }

void SongPlayer::set_midi_receiver(std::function<void(const MidiMessage&)> receiver) {
    midi_receiver = std::move(receiver);
    if (engine) engine->midi_receiver = midi_receiver;
}

void SongPlayer::set_midi_time_origin(uint64_t t) {
    if (!engine) return;
    engine->midi_origin = t;
    engine->midi_time = t;
}

void SongPlayer::set_midi_time(uint64_t t) {
    if (engine) engine->midi_time = t;
}

void SongPlayer::set_global_volume(uint32_t volume) {
    if (volume > 128) throw CoreError("Invalid playback global volume");
    if (!engine) return;
    Core& core = engine->core;
    core.write(8, music_segment, mv::global_volume, volume);
    const Cpu saved = core;
    try {
        core.cs = music_segment;
        core.ds = music_segment;
        core.reset_budget(1'000'000);
        core.call_near(effect_symbol("RecalculateAllVolumes"));
    } catch (...) {
        static_cast<Cpu&>(core) = saved;
        throw;
    }
    static_cast<Cpu&>(core) = saved;
    // Notes already sounding take the new volume for the rest of this tick.
    engine->refresh_voices(-1);
}

}  // namespace vl
