#pragma once
// An ASIO system and driver without a device: configurable answers, real
// double buffers, a driver thread that runs the buffer callbacks on request,
// and a recording of every buffer the output wrote.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/asio_output.hpp"

namespace vl::test {

struct AsioDriverConfig {
    int32_t outputs = 2;
    AsioBufferRange range{64, 2048, 256, -1};
    int32_t latency = 700;
    int32_t type = asio_int16_lsb;
    int32_t type1 = -1;  // channel 1's type when it differs
    double rate = 44100;
    bool can_rate = true;
    bool init_ok = true;
    bool null_buffer = false;
    std::string message = "driver says no";
    std::map<std::string, int32_t> failures;  // call name -> ASIO error code
};

class AsioSystemDouble;

class AsioDriverDouble final : public AsioDriver {
public:
    explicit AsioDriverDouble(AsioSystemDouble& system);
    ~AsioDriverDouble() override;

    int32_t result(const char* call) const;
    bool init() override { return cfg().init_ok; }
    std::string error_message() override { return cfg().message; }
    int32_t start() override { return result("start"); }
    int32_t stop() override { return 0; }
    int32_t get_channels(int32_t& in, int32_t& out) override {
        in = 0;
        out = cfg().outputs;
        return result("get_channels");
    }
    int32_t get_latencies(int32_t& in, int32_t& out) override {
        in = 0;
        out = cfg().latency;
        return result("get_latencies");
    }
    int32_t get_buffer_size(AsioBufferRange& r) override {
        r = cfg().range;
        return result("get_buffer_size");
    }
    int32_t can_sample_rate(double) override { return cfg().can_rate ? 0 : -995; }
    int32_t get_sample_rate(double& r) override {
        r = cfg().rate;
        return result("get_sample_rate");
    }
    int32_t set_sample_rate(double r) override;
    int32_t get_output_type(int32_t channel, int32_t& type) override {
        type = channel == 1 && cfg().type1 >= 0 ? cfg().type1 : cfg().type;
        return result("get_channel_info");
    }
    int32_t create_buffers(int32_t frames, std::array<std::array<void*, 2>, 2>& buffers) override;
    int32_t dispose_buffers() override {
        storage.clear();
        return 0;
    }
    int32_t control_panel() override;
    int32_t output_ready() override {
        ++ready_calls;
        return 0;
    }

    // Runs `count` buffer callbacks on a thread of the driver's own, halves
    // alternating, and records what the output wrote into each buffer.
    void run(int count);
    // The same, without waiting: the caller joins the thread.
    std::thread spawn(int count);
    // The same, as a device clock beside a host that keeps up: buffer n starts only once the
    // host has handled the signal of buffer n - lead (AsioSystemDouble::host_handled), so the
    // driver never runs away while the host waits for the processor. The driver looks at the
    // host's count only when it must, so the buffers between those looks meet the host's work
    // with no ordering but the output's own. Gives up after two minutes without the host
    // (driver_gave_up); marks driver_finished at the end either way.
    std::thread spawn_paced(int count, int lead);

    AsioSystemDouble& sys;
    std::vector<std::vector<uint8_t>> storage;  // [half * 2 + channel]
    int32_t frames = 0;
    int half = 0;
    std::atomic<int> ready_calls{0};
    std::vector<std::vector<uint8_t>> recorded[2];  // per channel, one entry per callback

private:
    const AsioDriverConfig& cfg() const;
};

class AsioSystemDouble final : public AsioSystem {
public:
    std::vector<AsioDriverEntry> entries{{"Test Driver", "{11111111-2222-3333-4444-555555555555}", "Test ASIO"}};
    AsioDriverConfig config;
    bool apartment_ok = true;
    LoadResult load_result = LoadResult::loaded;
    int loads = 0;
    int live_drivers = 0;
    int panels = 0;
    double rate_set = 0;
    AsioDriverDouble* last = nullptr;
    std::atomic<int> signals{0};
    uintptr_t last_signalled = 0;
    // Signals, what the host has handled of them and the paced driver's end, all under pace_mutex.
    std::mutex pace_mutex;
    std::condition_variable pace_changed;
    int host_handled = 0;
    bool driver_finished = false;
    bool driver_gave_up = false;
    int events_created = 0;
    int events_closed = 0;

    std::vector<AsioDriverEntry> drivers() override { return entries; }
    std::unique_ptr<Apartment> enter_apartment() override {
        return apartment_ok ? std::make_unique<Apartment>() : nullptr;
    }
    std::unique_ptr<AsioDriver> load(const std::string&, LoadResult& result) override {
        result = load_result;
        if (load_result != LoadResult::loaded) return nullptr;
        ++loads;
        auto d = std::make_unique<AsioDriverDouble>(*this);
        last = d.get();
        return d;
    }
    uintptr_t create_event() override {
        ++events_created;
        return 0xE0E0;
    }
    void close_event(uintptr_t) override { ++events_closed; }
    void signal_event(uintptr_t e) override {
        {
            std::lock_guard lock(pace_mutex);
            last_signalled = e;
            ++signals;
        }
        pace_changed.notify_all();
    }
};

inline AsioDriverDouble::AsioDriverDouble(AsioSystemDouble& system) : sys(system) { ++sys.live_drivers; }
inline AsioDriverDouble::~AsioDriverDouble() {
    --sys.live_drivers;
    if (sys.last == this) sys.last = nullptr;
}
inline const AsioDriverConfig& AsioDriverDouble::cfg() const { return sys.config; }
inline int32_t AsioDriverDouble::result(const char* call) const {
    auto it = cfg().failures.find(call);
    return it == cfg().failures.end() ? 0 : it->second;
}
inline int32_t AsioDriverDouble::set_sample_rate(double r) {
    sys.rate_set = r;
    return result("set_sample_rate");
}
inline int32_t AsioDriverDouble::control_panel() {
    ++sys.panels;
    return result("control_panel");
}
inline int32_t AsioDriverDouble::create_buffers(int32_t n, std::array<std::array<void*, 2>, 2>& buffers) {
    if (int32_t r = result("create_buffers")) return r;
    frames = n;
    storage.assign(4, std::vector<uint8_t>(static_cast<std::size_t>(n) * 4, 0xAB));  // garbage until cleared
    for (int h = 0; h < 2; ++h) {
        for (int c = 0; c < 2; ++c) buffers[h][c] = storage[h * 2 + c].data();
    }
    if (cfg().null_buffer) buffers[1][1] = nullptr;
    return 0;
}
inline void AsioDriverDouble::run(int count) { spawn(count).join(); }
inline std::thread AsioDriverDouble::spawn(int count) {
    return std::thread([this, count] {
        const std::size_t bytes = static_cast<std::size_t>(frames) * asio_sample_bytes(static_cast<uint32_t>(cfg().type));
        for (int i = 0; i < count; ++i) {
            AsioOutput::static_buffer_switch(half, false);
            for (int c = 0; c < 2; ++c) {
                const uint8_t* p = storage[half * 2 + c].data();
                recorded[c].emplace_back(p, p + bytes);
            }
            half ^= 1;
        }
    });
}
inline std::thread AsioDriverDouble::spawn_paced(int count, int lead) {
    return std::thread([this, count, lead] {
        const std::size_t bytes = static_cast<std::size_t>(frames) * asio_sample_bytes(static_cast<uint32_t>(cfg().type));
        int handled = 0;  // the host's count when last looked at
        bool gave_up = false;
        for (int n = 1; n <= count && !gave_up; ++n) {
            if (handled < n - lead) {
                std::unique_lock lock(sys.pace_mutex);
                gave_up = !sys.pace_changed.wait_for(lock, std::chrono::minutes(2),
                                                     [&] { return sys.host_handled >= n - lead; });
                handled = sys.host_handled;
                if (gave_up) break;
            }
            AsioOutput::static_buffer_switch(half, false);
            for (int c = 0; c < 2; ++c) {
                const uint8_t* p = storage[half * 2 + c].data();
                recorded[c].emplace_back(p, p + bytes);
            }
            half ^= 1;
        }
        {
            std::lock_guard lock(sys.pace_mutex);
            sys.driver_finished = true;
            sys.driver_gave_up = gave_up;
        }
        sys.pace_changed.notify_all();
    });
}

}  // namespace vl::test
