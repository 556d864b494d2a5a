#pragma once
// The ASIO output backend. The driver runs its double buffer on its own thread
// and calls back twice per cycle; each callback copies the next queued host
// block into the driver's two output buffers (converted to the driver's sample
// type) or writes silence and counts an underrun. A ring of due marks turns the
// driver's output latency into the heard position.
//
// Everything that decides lives here and is portable; the registry, COM and
// the driver's interface are reached through AsioSystem and AsioDriver (the
// Windows implementation sits in asio_output_win.cpp).
//
// ASIO callbacks carry no context, so they reach the running output through
// one module-wide pointer: at most one AsioOutput runs at a time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/audio_backends.hpp"

namespace vl {

// The driver sample types the output can write.
inline constexpr uint32_t asio_int16_lsb = 16;
inline constexpr uint32_t asio_int24_lsb = 17;
inline constexpr uint32_t asio_int32_lsb = 18;
inline constexpr uint32_t asio_float32_lsb = 19;

// Bytes per sample of a supported type (0 for any other).
uint32_t asio_sample_bytes(uint32_t type);

// Writes `frames` samples of one channel (0 or 1) of interleaved stereo
// signed 16-bit PCM to `dest` in the driver's sample type.
void convert_asio_channel(const int16_t* interleaved, uint32_t channel, uint32_t frames, uint32_t type,
                          void* dest);

// The driver's buffer sizes as getBufferSize reports them.
struct AsioBufferRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t preferred = 0;
    int32_t granularity = 0;  // -1: powers of two
};

// The buffer size to ask for: `requested` (0 = the driver's preferred size)
// fitted to the range. Throws "Invalid ASIO buffer range" or "No usable ASIO
// buffer size".
int32_t choose_asio_buffer_size(const AsioBufferRange& range, uint32_t requested);

// One driver registered under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO.
struct AsioDriverEntry {
    std::string key_name;     // the subkey name (the device id)
    std::string class_id;     // the "CLSID" value, trailing blanks removed
    std::string description;  // "Description", or key_name when that is empty
};

// One loaded driver instance. Results are ASIO error codes (0 = success);
// destroying the object releases the driver.
class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    virtual bool init() = 0;  // with the desktop window
    virtual std::string error_message() = 0;
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual int32_t get_channels(int32_t& inputs, int32_t& outputs) = 0;
    virtual int32_t get_latencies(int32_t& input, int32_t& output) = 0;
    virtual int32_t get_buffer_size(AsioBufferRange& range) = 0;
    virtual int32_t can_sample_rate(double rate) = 0;
    virtual int32_t get_sample_rate(double& rate) = 0;
    virtual int32_t set_sample_rate(double rate) = 0;
    // getChannelInfo of an output channel: its sample type.
    virtual int32_t get_output_type(int32_t channel, int32_t& type) = 0;
    // createBuffers for output channels 0 and 1 with AsioOutput's static
    // callbacks; buffers[half][channel].
    virtual int32_t create_buffers(int32_t frames, std::array<std::array<void*, 2>, 2>& buffers) = 0;
    virtual int32_t dispose_buffers() = 0;
    virtual int32_t control_panel() = 0;
    virtual int32_t output_ready() = 0;
};

// The system around the drivers: the registry, COM and events.
class AsioSystem {
public:
    // This thread's membership of a single-threaded apartment, left on destruction.
    struct Apartment {
        virtual ~Apartment() = default;
    };
    enum class LoadResult { loaded, invalid_class_id, cannot_load };

    virtual ~AsioSystem() = default;
    virtual std::vector<AsioDriverEntry> drivers() = 0;
    // Null when the thread cannot join one (an apartment of the other kind is fine).
    virtual std::unique_ptr<Apartment> enter_apartment() = 0;
    virtual std::unique_ptr<AsioDriver> load(const std::string& class_id, LoadResult& result) = 0;
    virtual uintptr_t create_event() = 0;  // auto-reset, unsignalled; 0 on failure
    virtual void close_event(uintptr_t event) = 0;
    virtual void signal_event(uintptr_t event) = 0;
};

// The system's drivers: the registry and COM on Windows; natively none.
std::shared_ptr<AsioSystem> system_asio();

class AsioOutput final : public AudioOutput {
public:
    AsioOutput(std::shared_ptr<AsioSystem> system, std::string driver_key, uint32_t requested_frames);
    ~AsioOutput() override;
    AsioOutput(const AsioOutput&) = delete;
    AsioOutput& operator=(const AsioOutput&) = delete;

    const char* backend_name() const override { return "ASIO"; }
    std::vector<Device> enumerate() override;
    Format open(const std::string& device, Format format, uint64_t callback_handle,
                uint32_t callback_flags) override;
    void pause() override;
    void restart() override;
    void reset() override;
    void close() override;
    uint32_t block_count() const override { return block_total; }
    uint32_t block_frames() const override { return asio_frames; }
    int16_t* block_pcm(uint32_t i) override;
    void prepare_block(uint32_t) override {}
    void submit_block(uint32_t i) override;
    void complete_block(uint32_t i) override;
    bool block_done(uint32_t i) override;
    int32_t block_index(uintptr_t token) const override;
    uintptr_t token(uint32_t i) const override { return uintptr_t{i} + 1; }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(this); }
    uint64_t played_frames() override { return heard_frames.load(std::memory_order_acquire); }
    std::string describe() const override;
    void set_draining(bool d) override { draining.store(d, std::memory_order_release); }
    bool has_control_panel() const override { return driver != nullptr; }
    void open_control_panel() override;

    uint32_t underrun_count() const { return underruns.load(); }
    uint32_t driver_sample_type() const { return sample_type; }
    uint32_t driver_latency() const { return output_latency; }

    // The driver's callbacks (the Windows layer hands them to createBuffers).
    static void static_buffer_switch(int32_t half, bool direct_process);
    static void* static_buffer_switch_time_info(void* time, int32_t half, bool direct_process);
    static void static_sample_rate_changed(double rate);
    static int32_t static_asio_message(int32_t selector, int32_t value, void* message, double* opt);

    // The output that runs now, or null.
    static AsioOutput* running_output();

private:
    struct Block {
        std::vector<int16_t> pcm;
        std::atomic<uint32_t> state{0};  // 0 free, 1 submitted, 2 played into a driver buffer
        uint64_t end = 0;                // consumed_frames after the driver took it; written before state 2
    };
    struct TimelineEntry {
        uint64_t due = 0;
        uint64_t consumed = 0;
    };
    static constexpr uint32_t free_block = 0, submitted_block = 1, played_block = 2;

    void buffer_switch(int32_t half);
    void request_restart();
    void release();
    Block& block(uint32_t i);

    std::shared_ptr<AsioSystem> system;
    std::string driver_key;
    uint32_t requested = 0;
    std::unique_ptr<AsioSystem::Apartment> com_apartment;
    std::unique_ptr<AsioDriver> driver;
    std::array<std::array<void*, 2>, 2> channel_buffers{};
    uint32_t asio_frames = 0;
    uint32_t output_latency = 0;
    uint32_t sample_type = asio_int16_lsb;
    std::atomic<bool> started{false};
    bool buffers_created = false;
    std::string driver_name;
    std::unique_ptr<Block[]> blocks;
    uint32_t block_total = 0;
    uint32_t next_block = 0;
    uint32_t sample_rate = 44100;
    uint64_t consumed_frames = 0;
    uint64_t output_frames = 0;
    std::atomic<uint64_t> heard_frames{0};
    std::array<TimelineEntry, 64> timeline{};
    uint32_t timeline_head = 0;
    uint32_t timeline_count = 0;
    uintptr_t notify_event = 0;
    uintptr_t own_event = 0;
    std::atomic<bool> restart_needed{false};
    std::atomic<uint32_t> underruns{0};
    std::atomic<bool> draining{false};
};

// Opens a driver's settings window through `system`; false when the driver
// cannot be loaded or its panel fails, and while an ASIO output runs (a second
// instance of a playing driver is never created).
bool show_asio_control_panel(AsioSystem& system, const std::string& driver_key);

}  // namespace vl
