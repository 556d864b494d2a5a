#pragma once
// The one interface through which the playback host drives a sound device, the
// backends' creation functions and the selection with its retreat to waveOut.
//
// The host renders 44,100 Hz stereo signed 16-bit audio into a fixed ring of
// equal blocks owned by the backend. Calling order every backend supports:
//  1. a new output per start, opened once, closed once, then destroyed;
//  2. open("", {44100, 2}, completion event, 0x50000);
//  3. pause(), describe(), block_count(), block_frames();
//  4. for each block from 0 up: prepare_block(i); while the player produces audio,
//     fill block_pcm(i), set_draining(...), submit_block(i);
//  5. restart();
//  6. on every completion event (or 5 ms timeout), in render order, for each block
//     with block_done(i): token(i)/handle() checks, block_index, block_done again,
//     complete_block(i), read block_pcm(i), refill and submit_block(i);
//  7. played_frames() on every wake-up;
//  8. at the stop: played_frames(), describe(), close(), destruction.
// All calls come from the audio thread; enumerate() may also run on the UI thread
// on an unopened object of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class AudioOutput {
public:
    struct Format {
        uint32_t sample_rate = 44100;
        uint32_t channels = 2;
    };

    struct Device {
        std::string id;    // what open() and the creation functions accept
        std::string name;  // shown to the user
        bool is_default = false;
    };

    // WinMM callback kinds accepted as `callback_flags` of open().
    static constexpr uint32_t callback_event = 0x50000;
    static constexpr uint32_t callback_window = 0x10000;

    virtual ~AudioOutput() = default;

    virtual const char* backend_name() const = 0;
    virtual std::vector<Device> enumerate() = 0;
    virtual Format open(const std::string& device, Format format, uint64_t callback_handle,
                        uint32_t callback_flags) = 0;
    virtual void pause() = 0;
    virtual void restart() = 0;
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual uint32_t block_count() const = 0;
    virtual uint32_t block_frames() const = 0;
    virtual int16_t* block_pcm(uint32_t i) = 0;
    virtual void prepare_block(uint32_t i) = 0;
    virtual void submit_block(uint32_t i) = 0;
    virtual void complete_block(uint32_t i) = 0;
    virtual bool block_done(uint32_t i) = 0;
    virtual int32_t block_index(uintptr_t token) const = 0;
    virtual uintptr_t token(uint32_t i) const = 0;
    virtual uintptr_t handle() const = 0;
    virtual uint64_t played_frames() = 0;
    virtual std::string describe() const = 0;
    virtual void set_draining(bool) {}
    virtual bool has_control_panel() const { return false; }
    virtual void open_control_panel() {}
};

using AudioOutputPtr = std::unique_ptr<AudioOutput>;

// Runs the preferred backend and retreats to waveOut when it cannot be opened,
// leaving the note "<backend> failed: <reason>" for audio_fallback_note().
class FallbackOutput final : public AudioOutput {
public:
    FallbackOutput(AudioOutputPtr primary, AudioOutputPtr fallback);
    ~FallbackOutput() override;

    const char* backend_name() const override;
    std::vector<Device> enumerate() override;
    Format open(const std::string& device, Format format, uint64_t callback_handle,
                uint32_t callback_flags) override;
    void pause() override;
    void restart() override;
    void reset() override;
    void close() override;
    uint32_t block_count() const override;
    uint32_t block_frames() const override;
    int16_t* block_pcm(uint32_t i) override;
    void prepare_block(uint32_t i) override;
    void submit_block(uint32_t i) override;
    void complete_block(uint32_t i) override;
    bool block_done(uint32_t i) override;
    int32_t block_index(uintptr_t token) const override;
    uintptr_t token(uint32_t i) const override;
    uintptr_t handle() const override;
    uint64_t played_frames() override;
    std::string describe() const override;
    void set_draining(bool draining) override;

private:
    AudioOutput& current() const;

    AudioOutputPtr primary;
    AudioOutputPtr fallback;
    AudioOutput* active = nullptr;
};

// Constructors of the backends, unopened. waveOut plays on the default device only;
// `device` of WASAPI is an endpoint id in UTF-8 (empty: the default endpoint), of
// ASIO a driver's registry key name (empty: the first registered driver).
// `requested_frames` 0 lets the device choose.
AudioOutputPtr create_wave_output();
AudioOutputPtr create_wasapi_output(std::string device, uint32_t requested_frames);
AudioOutputPtr create_asio_output(std::string driver, uint32_t requested_frames);

// create_asio_output and show_asio_control_panel live with the ASIO backend.

// Opens an ASIO driver's own settings window; false when that is not possible
// (for instance while an ASIO output holds the driver).
bool show_asio_control_panel(const std::string& driver_key);

// The creation functions create_preferred_output uses; tests replace them.
struct OutputCreators {
    std::function<AudioOutputPtr()> wave;
    std::function<AudioOutputPtr(const std::string&, uint32_t)> wasapi;
    std::function<AudioOutputPtr(const std::string&, uint32_t)> asio;
};
// The system's backends (create_wave_output, create_wasapi_output, create_asio_output).
OutputCreators system_output_creators();

// "waveout", "wasapi" or "asio" (exactly, lower case); anything else throws
// "Unknown audio backend: <text>". WASAPI and ASIO come wrapped in a FallbackOutput.
AudioOutputPtr create_preferred_output(const std::string& backend, const std::string& device,
                                       uint32_t requested_frames);
AudioOutputPtr create_preferred_output(const std::string& backend, const std::string& device,
                                       uint32_t requested_frames, const OutputCreators& creators);

// The note left by the most recent FallbackOutput::open: empty when the preferred
// backend opened, else "<backend> failed: <reason>".
std::string audio_fallback_note();

}  // namespace vl
