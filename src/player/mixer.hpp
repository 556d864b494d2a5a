#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/core.hpp"
#include "player/channel_scope.hpp"
#include "player/mix_kernel.hpp"

namespace vl::audio {

// One sample's mono data as the player hands it to the mixer. 8-bit samples
// are widened, one value -128..127 per element.
// The values are either the mixer's own or shared with the song that holds
// them, which `owner` keeps alive; they are never written through here.
struct SamplePCM {
    SamplePCM() = default;
    SamplePCM(bool sixteen, std::vector<int16_t> values)
        : SamplePCM(sixteen, std::make_shared<const std::vector<int16_t>>(std::move(values))) {}
    SamplePCM(bool sixteen, std::shared_ptr<const std::vector<int16_t>> values)
        : sixteen_bit(sixteen), pcm(values ? std::span<const int16_t>(*values) : std::span<const int16_t>()),
          owner(std::move(values)) {}

    bool sixteen_bit = true;
    std::span<const int16_t> pcm;
    std::shared_ptr<const void> owner;
};

// Resampling mode. Values above 3 resample as Sinc8.
enum class Interpolation : uint32_t { Nearest = 0, Linear = 1, Cubic = 2, Sinc8 = 3 };
const char* interpolation_name(Interpolation mode);

// The record exchanged with the resonant filter's coefficient routine.
struct FilterRecord {
    int16_t input = 0;    // cutoff x envelope multiplier, 0..32385
    int32_t rate = 0;     // mixing rate in Hz
    float damping = 0;    // filter_quality(resonance)
    int16_t a = 0, b = 0, c = 0;
};

// Coefficients a, b, c (1.14 fixed point) for the input, y1 and y2, computed
// in single precision with round-to-nearest-even at every operation.
void vl_filter_x87(FilterRecord& record);
// Damping of resonance r (0..127): 10^(-3r/320) as a float.
float filter_quality(uint32_t resonance);

// Silent advance of a voice by the frames in music variable 344 (emulated on
// the player's machine, CS = DS = music segment, SI = voice record).
void update_no_loop(Core& core);
void update_forward_loop(Core& core);
void update_ping_pong_loop(Core& core);

// The software mixer: turns the engine's voice records into stereo output
// through the mixing kernels.
class Mixer {
public:
    static constexpr uint32_t kMaxBlock = 4000;

    explicit Mixer(uint32_t sample_rate);

    uint32_t mix_volume = 32;
    bool stereo = true;
    bool volume_ramp = false;
    bool boundary_declick = true;
    Interpolation interpolation = Interpolation::Linear;
    std::unique_ptr<ScopeBuffer> scope;  // allocate value-initialised to capture
    bool scope_capture = false;
    std::array<uint32_t, 256> voice_channel{};
    // Windowed-sinc taps [phase][tap], each phase's eight on one 64-byte
    // line; computed once per process and shared by every mixer.
    using SincTable = std::array<std::array<double, 8>, 1024>;
    const SincTable& sinc_table;
    std::array<int16_t, kMaxBlock + 1> resampled{};
    std::array<bool, 256> looped{};
    struct Carry {
        int32_t left = 0;
        int32_t right = 0;
    };
    std::array<Carry, 256> carry{};
    std::array<int64_t, 64> tail{};
    std::array<uint32_t, 256> ramp_volume{};
    std::array<bool, 256> ramp_volume_valid{};
    std::vector<uint32_t> mix_buffer;
    std::vector<int64_t> wide_buffer;
    std::vector<uint16_t> kernel_stack;
    // Fixed at construction: the steps and filter coefficients depend on it.
    uint32_t sample_rate;
    std::array<SamplePCM, 256> samples;
    std::array<uint8_t, 64> cutoff{};
    std::array<uint8_t, 64> resonance{};
    std::array<uint8_t, 64> filter_changed{};
    uint32_t midi_state = 0;
    uint32_t midi_command = 0;

    // Runs every kernel run one step at a time (the reference the bulk
    // kernels are checked against).
    bool step_by_step_kernels = false;
    // The widest vectors Cubic and Sinc8 may resample with, and the float
    // output may convert with, where the processor has them: 2 = AVX-512,
    // 1 = AVX2, 0 = SSE2. Every width gives the same values; tests narrow it
    // to compare them.
    uint32_t resample_vectors = 2;
    // Set by the caller before a block when nothing but this mixer has
    // written to the machine since its last block (no engine tick, no edit):
    // the block then looks only at the voices the last one mixed. Every block
    // clears it.
    bool voices_as_left = false;
    // Float output folds the 32-bit words into the wide accumulators before
    // the magnitudes added since the last fold could reach this bound. Only
    // 2^31 or less keeps every sum exact; tests lower it to fold before
    // every run, or raise it to see the wrapping a missing fold would cause.
    uint64_t fold_bound = uint64_t{1} << 31;

    void set_sample(uint32_t index, SamplePCM pcm);
    void set_filter(uint32_t channel, uint32_t cutoff, uint32_t resonance);
    void midi_byte(Core& core, uint16_t segment);

    void render(Core& core, uint16_t segment, int16_t* out, uint32_t frames);
    void render_float(Core& core, uint16_t segment, float* out, uint32_t frames, int16_t* out16);
    // One block of at most kMaxBlock frames unless Linear (the resampled
    // piece holds kMaxBlock frames).
    void block(Core& core, uint16_t segment, int16_t* out16, uint32_t frames, float* out_float);

private:
    uint32_t constructed_rate_;
    SampleWindow window_;
    std::vector<int16_t> kernel_scratch_;
    // The mapped tap values of one resampled piece: 15,000 source samples at
    // most, as for a run, plus the interpolators' reach (3 before, 4 after).
    // Held in the mixer itself, so that no block allocates them.
    std::array<double, 15008> taps_;
    // The voices the last block mixed, in order, and the voice count then.
    std::array<uint8_t, 256> mixed_{};
    uint32_t mixed_count_ = 0;
    uint32_t mixed_records_ = 0;
    bool mixed_valid_ = false;
    // Bit v set for every voice whose ramp may be valid or whose carry may be
    // nonzero (set before it is mixed, cleared when it is found silent): the
    // silent voices without it need no look.
    std::array<uint64_t, 4> live_{};

    // Float output: the words of the mix buffer hold the voices since the
    // last fold, whose magnitudes add up to `narrow_bound_` at most.
    bool narrow_ = false;
    uint64_t narrow_bound_ = 0;
    // Leading frames of the block whose wide accumulators are written (the
    // tail's; all of them after a fold). The rest are not even zeroed: their
    // totals are the words alone.
    uint32_t wide_frames_ = 0;
    static uint64_t run_bound(const Kernel& k, bool filtered);
    void narrow_room(Kernel& k, uint64_t bound);
    void fold(Kernel& k);
    // The wide accumulators of a block as float output.
    void float_output(float* out, uint32_t frames) const;
    void totals_output(float* out, uint32_t frames) const;
    // `wide_vectors`: AVX2 where the processor has it.
    static void words_output(const uint32_t* m, float* out, uint32_t frames, bool stereo, bool wide_vectors);
    void mix_voices(Kernel& k, Core& core, uint16_t segment, uint32_t frames);
    void mix_voice(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t frames);
    // mix_voice on a record reached through `Record` (its fields' loads and stores).
    template <class Record>
    void mix_record(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t frames, Record record);
    void flush(Kernel& k, uint32_t v, uint32_t from, uint32_t frames);
    void end_voice(Kernel& k, Core& core, uint16_t segment, uint32_t v, uint32_t at, uint32_t frames);
    void voice_filter(Core& core, uint16_t segment, uint32_t base);
    void resample(uint32_t v, const SamplePCM& s, uint32_t begin, uint32_t end, uint8_t kind, int64_t j,
                  int64_t step, uint32_t frames);
    uint32_t read_window(uint32_t width, uint32_t offset) const;
    void set_window(SampleWindow::Kind kind, const int16_t* data, uint32_t count, bool sixteen_bit, uint32_t position,
                    uint32_t begin, uint32_t end, uint8_t loop_kind);
    void scope_begin(uint32_t frames);
    void scope_end(uint32_t frames);
};

}  // namespace vl::audio
