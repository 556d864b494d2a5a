// An ASIO driver for the tests: an in-process COM class with configurable
// answers whose own thread calls the host's buffer callbacks on request and
// records what the host wrote into each buffer.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/asio_output_abi.hpp"
#include "test_asio_driver.hpp"

using namespace vl::asio_abi;

namespace {

// {5A0C1E27-6B7D-4D43-9E51-2F08B3C4D6A1}
const CLSID clsid_test_asio = {0x5a0c1e27, 0x6b7d, 0x4d43, {0x9e, 0x51, 0x2f, 0x08, 0xb3, 0xc4, 0xd6, 0xa1}};

// Guards config, recorded and running. The worker thread takes it to record a buffer, so it must
// not be held while waiting for that thread.
std::mutex state_mutex;
// The defaults give buffers of 64 to 2048 frames with 256 preferred, latency 700, sample type 16,
// two outputs and 44100 Hz.
VlTestAsioConfig config{64, 2048, 256, -1, 700, 16, 2, 44100.0};
std::atomic<int> instances{0};
// vl_test_asio_clear leaves this count and time_info_errors alone, so callers compare against an
// earlier reading or expect zero throughout.
std::atomic<int> panels{0};
std::atomic<int> time_info_errors{0};
std::atomic<long> module_references{0};
// One byte stream per channel, with both buffer halves appended in callback order.
std::vector<unsigned char> recorded[2];
class TestDriver;
// Set by start and cleared by stop; it holds no COM reference.
TestDriver* running = nullptr;  // under state_mutex

// Type 17 needs 3 bytes, so 256 frames of it fill 768 bytes per channel.
long sample_bytes(long type) { return type == 16 ? 2 : type == 17 ? 3 : 4; }

// The host drives this object through IAsio, while the exported control functions reach it through
// running. Callbacks come from one worker thread, which exists between start and stop.
// create_buffers has to succeed before start, because it supplies the callbacks.
class TestDriver final : public IAsio {
public:
    // Copies the configuration, so a later configure call does not change a driver that already
    // exists.
    TestDriver() {
        std::lock_guard lock(state_mutex);
        cfg = config;
        ++instances;
    }
    // The worker uses the members and a joinable std::thread must not be destroyed, so it is
    // stopped first.
    ~TestDriver() {
        stop();
        --instances;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The driver's class id doubles as its interface id, as ASIO hosts request it.
        if (riid == IID_IUnknown || riid == clsid_test_asio) {
            AddRef();
            *out = static_cast<IAsio*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    AsioBool init(void*) override { return 1; }
    void get_driver_name(char* name) override { std::strcpy(name, "VL Test"); }
    long get_driver_version() override { return 1; }
    void get_error_message(char* text) override { std::strcpy(text, "test driver error"); }
    AsioError start() override {
        if (!callbacks || started) return ase_invalid_mode;
        started = true;
        // quit is still true after an earlier stop; unless it is cleared before the thread starts,
        // the new worker would leave at once.
        quit = false;
        thread = std::thread([this] { run_thread(); });
        std::lock_guard lock(state_mutex);
        running = this;
        return ase_ok;
    }
    AsioError stop() override {
        if (!started) return ase_ok;
        {
            // Setting quit under run_mutex keeps the worker from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard lock(run_mutex);
            quit = true;
        }
        wake.notify_all();
        // Joined before state_mutex is taken: the worker may still need that mutex to record its
        // last buffer, and holding it here would deadlock.
        thread.join();
        started = false;
        std::lock_guard lock(state_mutex);
        // Another driver may have started since, and its registration must survive.
        if (running == this) running = nullptr;
        return ase_ok;
    }
    AsioError get_channels(long* inputs, long* outputs) override {
        *inputs = 2;
        *outputs = cfg.outputs;
        return ase_ok;
    }
    AsioError get_latencies(long* input, long* output) override {
        *input = cfg.latency;
        *output = cfg.latency;
        return ase_ok;
    }
    AsioError get_buffer_size(long* mn, long* mx, long* pref, long* gran) override {
        *mn = cfg.minimum;
        *mx = cfg.maximum;
        *pref = cfg.preferred;
        *gran = cfg.granularity;
        return ase_ok;
    }
    AsioError can_sample_rate(AsioSampleRate rate) override { return rate == 44100.0 || rate == 48000.0 ? ase_ok : ase_no_clock; }
    AsioError get_sample_rate(AsioSampleRate* rate) override {
        *rate = cfg.rate;
        return ase_ok;
    }
    AsioError set_sample_rate(AsioSampleRate rate) override {
        if (can_sample_rate(rate) != ase_ok) return ase_no_clock;
        // Changes this driver's copy only; the next driver starts from config again.
        cfg.rate = rate;
        return ase_ok;
    }
    AsioError get_clock_sources(AsioClockSource*, long* count) override {
        *count = 0;
        return ase_ok;
    }
    AsioError set_clock_source(long) override { return ase_ok; }
    AsioError get_sample_position(AsioSamples* position, AsioTimeStamp* stamp) override {
        *position = {};
        *stamp = {};
        return ase_ok;
    }
    AsioError get_channel_info(AsioChannelInfo* info) override {
        if (info->channel < 0 || info->channel >= (info->is_input ? 2 : cfg.outputs)) return ase_invalid_parameter;
        info->type = cfg.sample_type;
        info->is_active = 0;
        info->channel_group = 0;
        std::strcpy(info->name, "Out");
        return ase_ok;
    }
    AsioError create_buffers(AsioBufferInfo* infos, long channels, long frames, AsioCallbacks* cb) override {
        // The frame count is checked against the limits but not against the granularity.
        if (channels != 2 || frames < cfg.minimum || frames > cfg.maximum || !cb) return ase_invalid_mode;
        buffer_frames = frames;
        const std::size_t bytes = static_cast<std::size_t>(frames * sample_bytes(cfg.sample_type));
        for (int i = 0; i < 2; ++i) {
            if (infos[i].is_input || infos[i].channel_num != i) return ase_invalid_parameter;
            for (int half = 0; half < 2; ++half) {
                // The 0xAB fill makes a buffer the host never wrote distinguishable from silence.
                storage[half][i].assign(bytes, 0xAB);
                infos[i].buffers[half] = storage[half][i].data();
            }
        }
        // Stored last, so a first call that fails leaves start refusing. The pointer is kept, not
        // the structure, so the host must keep it alive until dispose_buffers.
        callbacks = cb;
        return ase_ok;
    }
    AsioError dispose_buffers() override {
        // The worker calls through callbacks, so it must have ended before the pointer is cleared.
        stop();
        callbacks = nullptr;
        return ase_ok;
    }
    AsioError control_panel() override {
        ++panels;
        return ase_ok;
    }
    AsioError future(long, void*) override { return ase_invalid_parameter; }
    AsioError output_ready() override { return ase_ok; }

    // Hands count callbacks to the worker and blocks until none are pending or the driver stops.
    // Recording precedes the decrement of pending, so the data is complete when the count reaches
    // zero.
    int run(int count) {
        std::unique_lock lock(run_mutex);
        pending += count;
        wake.notify_all();
        done.wait(lock, [&] { return pending == 0 || quit; });
        return count;
    }
    // Runs the host's callback on the calling thread, not on the worker.
    long message(long selector, long value) { return callbacks ? callbacks->asio_message(selector, value, nullptr, nullptr) : 0; }

private:
    void run_thread() {
        alignas(16) static unsigned char time_info[256];
        std::unique_lock lock(run_mutex);
        while (true) {
            wake.wait(lock, [&] { return pending > 0 || quit; });
            if (quit) break;
            // Unlocked during the callback and the recording, so that run and stop can take
            // run_mutex meanwhile.
            lock.unlock();
            // Alternates the host's two entry points. half and count start at 0 and advance
            // together, so half 0 goes through buffer_switch and half 1 through
            // buffer_switch_time_info.
            if (count % 2 == 0) {
                callbacks->buffer_switch(half, 0);
            } else {
                auto* t = reinterpret_cast<AsioTime*>(time_info);
                if (callbacks->buffer_switch_time_info(t, half, 0) != t) ++time_info_errors;
            }
            {
                // Whole buffers are copied after the callback returns and before half flips: 256
                // frames of type 16 add 512 bytes per channel.
                std::lock_guard state(state_mutex);
                for (int ch = 0; ch < 2; ++ch)
                    recorded[ch].insert(recorded[ch].end(), storage[half][ch].begin(), storage[half][ch].end());
            }
            half ^= 1;
            ++count;
            lock.lock();
            if (--pending == 0) done.notify_all();
        }
        // Drops requests left over at a stop, so that a restarted driver does not run them, and
        // releases a waiting run.
        pending = 0;
        done.notify_all();
    }

    // The creator holds the first reference; CreateInstance gives it back.
    std::atomic<ULONG> references{1};
    VlTestAsioConfig cfg;
    AsioCallbacks* callbacks = nullptr;
    // Indexed by half, then channel. The host holds raw pointers into these vectors, so they must
    // not be resized while buffers are in use.
    std::vector<unsigned char> storage[2][2];
    long buffer_frames = 0;
    bool started = false;
    std::thread thread;
    std::mutex run_mutex;
    std::condition_variable wake, done;
    int pending = 0;
    bool quit = false;
    int half = 0;
    long count = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so its reference counts are constants.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* driver = new TestDriver();
        const HRESULT hr = driver->QueryInterface(riid, out);
        // A successful QueryInterface raised the count from 1 to 2, and this leaves the caller's
        // one. After a failure it drops to 0 and deletes the driver.
        driver->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        module_references += lock ? 1 : -1;
        return S_OK;
    }
};

Factory factory;

// The lock ends on return, which lets the worker record while the caller waits in run. The caller
// must keep the driver started until it has finished with the pointer.
TestDriver* running_driver() {
    std::lock_guard lock(state_mutex);
    return running;
}

}  // namespace

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** out) {
    if (rclsid != clsid_test_asio) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(riid, out);
}

// Both live drivers and LockServer locks keep the DLL loaded.
HRESULT WINAPI DllCanUnloadNow() { return instances == 0 && module_references == 0 ? S_OK : S_FALSE; }

void vl_test_asio_configure(const VlTestAsioConfig* c) {
    std::lock_guard lock(state_mutex);
    config = *c;
}
int vl_test_asio_instances() { return instances; }
int vl_test_asio_panels() { return panels; }
int vl_test_asio_run(int count) {
    TestDriver* d = running_driver();
    return d ? d->run(count) : 0;
}
long vl_test_asio_message(long selector, long value) {
    TestDriver* d = running_driver();
    return d ? d->message(selector, value) : 0;
}
int vl_test_asio_recorded(int channel, void* out, int capacity) {
    std::lock_guard lock(state_mutex);
    const auto& r = recorded[channel & 1];
    // Copies no more than capacity but returns the full size, so a first call with capacity 0 asks
    // how much to allocate.
    std::memcpy(out, r.data(), std::min<std::size_t>(r.size(), static_cast<std::size_t>(capacity)));
    return static_cast<int>(r.size());
}
void vl_test_asio_clear() {
    std::lock_guard lock(state_mutex);
    recorded[0].clear();
    recorded[1].clear();
}
int vl_test_asio_time_info_errors() { return time_info_errors; }
}
