// WASAPI backend: shared mode, event driven, always the song's format (44,100 Hz,
// 16-bit stereo). IAudioClient3 with a small engine period where the device
// offers it; otherwise Windows converts to the device's mix format. The block
// bookkeeping is WasapiStreamModel's.
#include "devices/audio_backends.hpp"
#include "devices/wasapi_stream_model.hpp"
#include "devices/wasapi_support.hpp"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {
namespace {

constexpr CLSID clsid_device_enumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID iid_device_enumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID iid_audio_client = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr IID low_latency_iid = {0x7ED4EE07, 0x8E67, 0x4CD4, {0x8C, 0x1A, 0x2B, 0x7A, 0x59, 0x87, 0xAD, 0x42}};
constexpr IID iid_render_client = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
constexpr PROPERTYKEY friendly_name_key = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Owns one COM reference and releases it on destruction. Copying is deleted because two holders of
// one reference would release it twice.
template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { release(); }
    void release() {
        if (p) p->Release();
        p = nullptr;
    }
    // Output-parameter access: the old reference is dropped first, since the callee overwrites the
    // pointer without releasing it.
    T** put() {
        release();
        return &p;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Negative HRESULTs are failures; success codes such as S_FALSE pass.
void check(HRESULT hr, const char* what) {
    if (hr < 0) throw std::runtime_error(std::string(what) + ": " + wasapi::hresult_text(static_cast<uint32_t>(hr)));
}

std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    // With length -1 the returned size includes the terminator: "abc" gives n = 4, and the last
    // resize cuts the string to 3. A result of 0 means failure and 1 an empty text, so both return
    // an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Mirror of narrow(): UTF-8 to UTF-16, with the same terminator handling.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string device_name(IMMDevice* device) {
    ComRef<IPropertyStore> store;
    check(device->OpenPropertyStore(STGM_READ, store.put()), "Cannot open device properties");
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name = "WASAPI device";
    // A missing or non-string property keeps the generic name; only a property store that does not
    // open throws.
    if (SUCCEEDED(store->GetValue(friendly_name_key, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
        name = narrow(value.pwszVal);
    // Frees the string held by the variant, so it has to follow the copy made by narrow().
    PropVariantClear(&value);
    return name;
}

std::string endpoint_id(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id) return {};
    std::string out = narrow(id);
    // GetId allocates the id with the COM task allocator and the caller must free it; the UTF-8
    // copy is taken first.
    CoTaskMemFree(id);
    return out;
}

// The result of one CoInitializeEx, balanced when released.
class ComApartment {
public:
    ComApartment() {
        result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE means that the thread already belongs to another kind of apartment.
        // COM is usable then, so this is accepted.
        if (FAILED(result) && result != RPC_E_CHANGED_MODE)
            throw std::runtime_error("WASAPI: COM is not initialized on this thread");
    }
    ~ComApartment() {
        // S_FALSE (already initialized) also adds a reference that must be balanced.
        // RPC_E_CHANGED_MODE added none, and uninitializing after it would take away the reference
        // of whoever initialized the thread.
        if (result == S_OK || result == S_FALSE) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result;
};

// The host fills block_pcm(i) and calls submit_block(i), which stages the block in the model and
// copies what fits into the device buffer. block_done() and played_frames() are then answered from
// the device's padding, the frames queued but not yet played. `model` exists from the end of a
// successful open() until close(), and methods that read the padding test it first, because
// padding() dereferences audio_client unchecked.
class WasapiOutput final : public AudioOutput {
public:
    WasapiOutput(std::string id, uint32_t requested_frames) : endpoint(std::move(id)), requested(requested_frames) {}
    ~WasapiOutput() override { close(); }

    const char* backend_name() const override { return "WASAPI"; }

    std::vector<Device> enumerate() override {
        // Declared before the COM references so that it is destroyed after them; interfaces must
        // be released before CoUninitialize.
        ComApartment apartment;
        ComRef<IMMDeviceEnumerator> devices;
        check(CoCreateInstance(clsid_device_enumerator, nullptr, CLSCTX_ALL, iid_device_enumerator, devices.put_void()),
              "Cannot create the WASAPI device list");
        std::string default_id;
        {
            ComRef<IMMDevice> def;
            // Having no default endpoint is not an error here: default_id stays empty and no
            // device is marked as default.
            if (SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, def.put())) && def)
                default_id = endpoint_id(def.p);
        }
        ComRef<IMMDeviceCollection> collection;
        check(devices->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, collection.put()),
              "Cannot enumerate the audio devices");
        UINT count = 0;
        check(collection->GetCount(&count), "Cannot count the audio devices");
        std::vector<Device> list;
        for (UINT i = 0; i < count; ++i) {
            ComRef<IMMDevice> item;
            if (FAILED(collection->Item(i, item.put())) || !item) continue;
            std::string id = endpoint_id(item.p);
            // A device without an id could not be selected later, so it is left out.
            if (id.empty()) continue;
            Device d;
            d.name = device_name(item.p);
            // The comparison has to come before `id` is moved into the entry.
            d.is_default = !default_id.empty() && id == default_id;
            d.id = std::move(id);
            list.push_back(std::move(d));
        }
        // An empty list is an error only when there is no default endpoint either. Under a
        // FallbackOutput this exception leads to the fallback's device list.
        if (list.empty() && default_id.empty()) throw std::runtime_error("No active WASAPI output devices");
        return list;
    }

    Format open(const std::string& device, Format format, uint64_t callback_handle,
                uint32_t callback_flags) override {
        // The old apartment goes before the new one is created, so initialization and release stay
        // paired. CoUninitialize acts on the calling thread, so open() and close() belong on the
        // same thread.
        apartment.reset();
        apartment = std::make_unique<ComApartment>();
        if (!enumerator)
            check(CoCreateInstance(clsid_device_enumerator, nullptr, CLSCTX_ALL, iid_device_enumerator,
                                   enumerator.put_void()),
                  "Cannot create the WASAPI device list");
        ComRef<IMMDevice> endpoint_device;
        // The device passed to open() wins over the one given to the constructor; if both are
        // empty, the default endpoint is used.
        const std::string& chosen = !device.empty() ? device : endpoint;
        if (chosen.empty()) {
            check(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint_device.put()),
                  "Cannot open the default audio device");
        } else {
            const std::wstring wide = widen(chosen);
            check(enumerator->GetDevice(wide.c_str(), endpoint_device.put()), "Cannot open the selected audio device");
        }
        friendly_name = device_name(endpoint_device.p);
        check(endpoint_device->Activate(iid_audio_client, CLSCTX_ALL, nullptr, audio_client.put_void()),
              "Cannot activate the audio device");

        WAVEFORMATEX wf{};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = 2;
        wf.nSamplesPerSec = format.sample_rate;
        wf.wBitsPerSample = 16;
        // Two channels of 16 bits make 4 bytes per frame, so 44,100 Hz gives 176,400 bytes per
        // second.
        wf.nBlockAlign = 4;
        wf.nAvgBytesPerSec = format.sample_rate * 4;
        wf.cbSize = 0;

        // The low-latency path initializes the client itself. When it reports false, the same
        // client is initialized the ordinary way below.
        low_latency = try_low_latency(wf);
        if (!low_latency) {
            check(audio_client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0x88040000u,
                                           wasapi::buffer_duration(requested, format.sample_rate), 0, &wf, nullptr),
                  "Cannot initialize the audio stream");
            REFERENCE_TIME default_period = 0;
            check(audio_client->GetDevicePeriod(&default_period, nullptr), "Cannot read the audio engine period");
            // Periods come in 100-ns units: 100,000 becomes 10 ms.
            period_ms = static_cast<double>(default_period) / 10000.0;
        }
        UINT32 buffer_frames = 0;
        check(audio_client->GetBufferSize(&buffer_frames), "Cannot read the audio buffer size");

        if (callback_flags == callback_event && callback_handle != 0) {
            check(audio_client->SetEventHandle(reinterpret_cast<HANDLE>(callback_handle)),
                  "Cannot register the audio completion event");
        } else {
            // An event-driven stream cannot be started without an event handle, so an auto-reset
            // event is made when the caller supplies none. close() destroys this one but not the
            // caller's handle.
            own_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!own_event) throw std::runtime_error("Cannot create the WASAPI audio event");
            check(audio_client->SetEventHandle(own_event), "Cannot register the audio event");
        }
        check(audio_client->GetService(iid_render_client, render_client.put_void()), "Cannot open the render service");

        // Equal rates, two channels and 16-bit samples mean that the model's conversion keeps the
        // sample values unchanged.
        geometry = WasapiStreamModel::choose(format.sample_rate, format.sample_rate, buffer_frames, 2, false);
        model = std::make_unique<WasapiStreamModel>(geometry);
        // Host-side buffers, separate from the model's staging bytes: two samples per frame, so
        // 128 frames take 256 values.
        pcm_blocks.assign(geometry.block_count, std::vector<int16_t>(size_t{geometry.block_frames} * 2, 0));
        return Format{format.sample_rate, 2};
    }

    void restart() override {
        if (!audio_client || started) return;
        check(audio_client->Start(), "Cannot start the audio stream");
        started = true;
    }
    void pause() override {
        if (!audio_client || !started) return;
        check(audio_client->Stop(), "Cannot pause the audio stream");
        started = false;
    }
    // Unlike pause(), a failing Stop() is ignored and the stream counts as stopped.
    void reset() override {
        if (!audio_client || !started) return;
        audio_client->Stop();
        started = false;
    }

    // Can be called repeatedly and after an open() that failed halfway, since each step copes with
    // a null member. The interfaces go before the apartment, which must outlive them. `geometry`
    // keeps its last values.
    void close() override {
        if (audio_client && started) audio_client->Stop();
        started = false;
        render_client.release();
        audio_client.release();
        enumerator.release();
        if (own_event) CloseHandle(own_event);
        own_event = nullptr;
        model.reset();
        apartment.reset();
    }

    uint32_t block_count() const override { return geometry.block_count; }
    uint32_t block_frames() const override { return model ? model->song_block_frames() : geometry.block_frames; }
    int16_t* block_pcm(uint32_t i) override { return pcm_blocks.at(i).data(); }
    void prepare_block(uint32_t) override {}

    void submit_block(uint32_t i) override {
        if (!model) throw std::runtime_error("WASAPI output is not open");
        // Throws unless the block is free, so complete_block(i) must come before the same block is
        // submitted again.
        model->stage(i, pcm_blocks.at(i).data());
        if (!render_client) return;
        for (;;) {
            // The padding is read anew on each round because the last copy raised it and playback
            // lowers it. A staged block that does not fit waits for a later submit_block() call.
            const uint32_t next = model->next_pumpable(padding());
            if (next == WasapiStreamModel::none) break;
            BYTE* data = nullptr;
            check(render_client->GetBuffer(geometry.block_frames, &data), "Cannot lock the audio buffer");
            std::memcpy(data, model->staged_pcm(next), model->staged_bytes());
            check(render_client->ReleaseBuffer(geometry.block_frames, 0), "Cannot submit audio to the device");
            // Recorded only after ReleaseBuffer succeeded, so the model's written count covers
            // frames the device accepted.
            model->mark_pumped(next);
        }
    }

    void complete_block(uint32_t i) override {
        if (model) model->complete_block(i);
    }
    bool block_done(uint32_t i) override {
        if (!model) return false;
        return model->block_done(i, padding());
    }
    int32_t block_index(uintptr_t token) const override {
        // Tokens are the block index plus one, which keeps 0 free as an invalid value: with four
        // blocks, 1 to 4 map to 0 to 3 and anything else gives -1.
        return token >= 1 && token <= geometry.block_count ? static_cast<int32_t>(token - 1) : -1;
    }
    uintptr_t token(uint32_t i) const override { return uintptr_t{i} + 1; }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(this); }
    uint64_t played_frames() override {
        if (!model) return 0;
        return model->played_song_frames(padding());
    }
    void set_draining(bool value) override { draining = value; }

    std::string describe() const override {
        if (!model) return "WASAPI (not opened)";
        return wasapi::description(friendly_name, geometry.buffer_frames, geometry.song_rate, period_ms, low_latency,
                                   requested, model->empty_events);
    }

private:
    // Returns false instead of throwing when a step is refused, so that open() can go on with
    // plain shared mode. period_ms is set only on success.
    bool try_low_latency(const WAVEFORMATEX& wf) {
        ComRef<IAudioClient3> client3;
        if (FAILED(audio_client->QueryInterface(low_latency_iid, client3.put_void())) || !client3) return false;
        UINT32 default_period = 0, fundamental = 0, minimum = 0, maximum = 0;
        if (FAILED(client3->GetSharedModeEnginePeriod(&wf, &default_period, &fundamental, &minimum, &maximum)) ||
            fundamental == 0)
            return false;
        const auto period = wasapi::engine_period(requested, default_period, fundamental, minimum, maximum);
        if (!period) return false;
        if (FAILED(client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, *period, &wf, nullptr)))
            return false;
        // For example, 441 frames at 44,100 Hz are 10 ms.
        period_ms = 1000.0 * *period / wf.nSamplesPerSec;
        return true;
    }

    // Each reading also feeds the empty-buffer statistics, so even a query such as block_done() or
    // played_frames() can raise empty_events.
    uint32_t padding() {
        UINT32 value = 0;
        check(audio_client->GetCurrentPadding(&value), "Cannot read the audio buffer state");
        if (model) model->note_padding(value, started, draining);
        return value;
    }

    std::string endpoint;
    uint32_t requested;
    std::unique_ptr<ComApartment> apartment;
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IAudioClient> audio_client;
    ComRef<IAudioRenderClient> render_client;
    HANDLE own_event = nullptr;
    bool started = false;
    bool draining = false;
    bool low_latency = false;
    std::string friendly_name;
    double period_ms = 0.0;
    // Values reported before the first open(): four blocks of 128 frames tile a buffer of 512.
    WasapiStreamModel::Geometry geometry{44100, 44100, 512, 128, 4, 2, false};
    std::unique_ptr<WasapiStreamModel> model;
    std::vector<std::vector<int16_t>> pcm_blocks;
};

}  // namespace

AudioOutputPtr create_wasapi_output(std::string device, uint32_t requested_frames) {
    return std::make_unique<WasapiOutput>(std::move(device), requested_frames);
}

}  // namespace vl
