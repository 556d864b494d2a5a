// The registry, COM and driver-interface calls of the ASIO output.
#include "devices/asio_output.hpp"

#include <objbase.h>

#include "devices/asio_output_abi.hpp"

namespace vl {
namespace {

using namespace asio_abi;

// Converts in two passes, the first only measuring the UTF-8 size. The explicit length keeps a
// terminator out of the result. Zero length returns early because the Windows call treats it as an
// error; a failed conversion also gives an empty string.
std::string narrow_text(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The reverse of narrow_text, also measured first, since byte and character counts differ: a
// four-byte UTF-8 sequence becomes two wchar_t.
std::wstring widen_text(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The text of a fixed-size character buffer up to its first NUL.
template <typename Char>
std::basic_string<Char> driver_string(const Char* buffer, std::size_t size) {
    // The size limit ends the scan when the buffer holds no NUL.
    std::size_t n = 0;
    while (n < size && buffer[n] != 0) ++n;
    return std::basic_string<Char>(buffer, n);
}

// A REG_SZ value of at most `bytes` bytes; false when absent or of another type.
bool read_text_value(HKEY key, const wchar_t* name, std::size_t bytes, std::wstring& text) {
    // The limit is in bytes, so 128 gives 64 wide characters. A longer value makes the query fail
    // and counts as absent.
    std::wstring buffer(bytes / sizeof(wchar_t), L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The query has set size to the bytes actually stored. Registry strings may lack their
    // terminator, so the text ends at the first NUL or at the stored length, whichever comes
    // first.
    text = driver_string(buffer.data(), std::min<std::size_t>(buffer.size(), size / sizeof(wchar_t)));
    return true;
}

// These free functions match the driver's callback signatures and only convert types before
// forwarding to AsioOutput's static functions.
void buffer_switch(long half, AsioBool direct) { AsioOutput::static_buffer_switch(half, direct != 0); }
void sample_rate_changed(AsioSampleRate rate) { AsioOutput::static_sample_rate_changed(rate); }
long asio_message(long selector, long value, void* message, double* opt) {
    return AsioOutput::static_asio_message(selector, value, message, opt);
}
AsioTime* buffer_switch_time_info(AsioTime* time, long half, AsioBool direct) {
    return static_cast<AsioTime*>(AsioOutput::static_buffer_switch_time_info(time, int32_t(half), direct != 0));
}

// Initialised by position, so the order must follow the fields of AsioCallbacks. Static storage
// keeps the table valid for as long as a driver holds its address.
AsioCallbacks callbacks{buffer_switch, sample_rate_changed, asio_message, buffer_switch_time_info};

// Adapts the COM interface to AsioDriver. Results pass through long locals because long and
// int32_t are distinct types on Windows. The outputs are assigned even when a call fails, so
// callers must check the returned code before using them.
class ComDriver final : public AsioDriver {
public:
    // Takes over the caller's reference without AddRef; the pointer must not be null.
    explicit ComDriver(IAsio* d) : driver(d) {}
    // Gives back that one reference. This must happen while the thread is still in its COM
    // apartment, so the Apartment object has to outlive the driver.
    ~ComDriver() override { driver->Release(); }

    bool init() override { return driver->init(GetDesktopWindow()) != 0; }
    std::string error_message() override {
        // Zero filling yields an empty message if the driver writes nothing.
        char text[512] = {};
        driver->get_error_message(text);
        return driver_string(text, sizeof text - 1);
    }
    int32_t start() override { return driver->start(); }
    int32_t stop() override { return driver->stop(); }
    int32_t get_channels(int32_t& inputs, int32_t& outputs) override {
        long in = 0, out = 0;
        const long r = driver->get_channels(&in, &out);
        inputs = in;
        outputs = out;
        return r;
    }
    int32_t get_latencies(int32_t& input, int32_t& output) override {
        long in = 0, out = 0;
        const long r = driver->get_latencies(&in, &out);
        input = in;
        output = out;
        return r;
    }
    int32_t get_buffer_size(AsioBufferRange& range) override {
        long mn = 0, mx = 0, pref = 0, gran = 0;
        const long r = driver->get_buffer_size(&mn, &mx, &pref, &gran);
        range = AsioBufferRange{mn, mx, pref, gran};
        return r;
    }
    int32_t can_sample_rate(double rate) override { return driver->can_sample_rate(rate); }
    int32_t get_sample_rate(double& rate) override { return driver->get_sample_rate(&rate); }
    int32_t set_sample_rate(double rate) override { return driver->set_sample_rate(rate); }
    int32_t get_output_type(int32_t channel, int32_t& type) override {
        // If the driver leaves the record untouched, type comes back as 0, which is none of the
        // supported sample types.
        AsioChannelInfo info{};
        info.channel = channel;
        info.is_input = 0;
        const long r = driver->get_channel_info(&info);
        type = info.type;
        return r;
    }
    int32_t create_buffers(int32_t frames, std::array<std::array<void*, 2>, 2>& buffers) override {
        // Requests output channels 0 and 1; the driver replaces the null pointers.
        AsioBufferInfo infos[2] = {{0, 0, {nullptr, nullptr}}, {0, 1, {nullptr, nullptr}}};
        const long r = driver->create_buffers(infos, 2, frames, &callbacks);
        // Swaps the index order from channel first to half first: infos[1].buffers[0], the right
        // channel of the first half, lands in buffers[0][1]. After a failure all four pointers are
        // null.
        for (int half = 0; half < 2; ++half) {
            for (int ch = 0; ch < 2; ++ch) buffers[half][ch] = r == ase_ok ? infos[ch].buffers[half] : nullptr;
        }
        return r;
    }
    int32_t dispose_buffers() override { return driver->dispose_buffers(); }
    int32_t control_panel() override { return driver->control_panel(); }
    int32_t output_ready() override { return driver->output_ready(); }

private:
    IAsio* driver;
};

class ComApartment final : public AsioSystem::Apartment {
public:
    explicit ComApartment(bool joined) : joined(joined) {}
    ~ComApartment() override {
        // Each successful CoInitializeEx, including one on a thread already in such an apartment,
        // needs one CoUninitialize on the same thread. A refused join must not be balanced, or it
        // would undo somebody else's.
        if (joined) CoUninitialize();
    }

private:
    bool joined;
};

class WindowsAsioSystem final : public AsioSystem {
public:
    std::vector<AsioDriverEntry> drivers() override {
        std::vector<AsioDriverEntry> list;
        HKEY root = nullptr;
        // A missing key simply means an empty list. Windows redirects this path by process
        // bitness, so a 32-bit build sees the 32-bit registrations, the ones it can load
        // in-process.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
        for (DWORD index = 0;; ++index) {
            wchar_t name[256] = {};
            // Capacity on entry, length without the terminator on return, so it must be reset for
            // every key.
            DWORD name_length = 256;
            const LONG r = RegEnumKeyExW(root, index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) continue;
            HKEY sub = nullptr;
            if (RegOpenKeyExW(root, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
            std::wstring class_id, description;
            // An entry without a readable class id is dropped because it could not be loaded,
            // while a missing description is tolerated.
            const bool valid = read_text_value(sub, L"CLSID", 128, class_id);
            if (!read_text_value(sub, L"Description", 256, description)) description.clear();
            // Closed before the validity test so that skipped entries do not leak the handle.
            RegCloseKey(sub);
            if (!valid) continue;
            while (!class_id.empty() && (class_id.back() == L' ' || class_id.back() == L'\0')) class_id.pop_back();
            AsioDriverEntry e;
            e.key_name = narrow_text(name, static_cast<int>(name_length));
            e.class_id = narrow_text(class_id.data(), static_cast<int>(class_id.size()));
            e.description = narrow_text(description.data(), static_cast<int>(description.size()));
            if (e.description.empty()) e.description = e.key_name;
            list.push_back(std::move(e));
        }
        RegCloseKey(root);
        return list;
    }

    std::unique_ptr<Apartment> enter_apartment() override {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // RPC_E_CHANGED_MODE means the thread already belongs to a multithreaded apartment. COM is
        // usable there, so the result is an object that will not uninitialise anything.
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return nullptr;
        return std::make_unique<ComApartment>(SUCCEEDED(hr));
    }

    std::unique_ptr<AsioDriver> load(const std::string& class_id, LoadResult& result) override {
        std::wstring wide = widen_text(class_id);
        CLSID clsid{};
        // Text that does not parse as a class id is reported apart from a driver that parses but
        // cannot be created.
        if (FAILED(CLSIDFromString(wide.c_str(), &clsid))) {
            result = LoadResult::invalid_class_id;
            return nullptr;
        }
        void* object = nullptr;
        // An ASIO driver's class id is also the id of its interface.
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &object)) || !object) {
            result = LoadResult::cannot_load;
            return nullptr;
        }
        result = LoadResult::loaded;
        // The cast relies on the object having been requested by its own interface id. ComDriver
        // now owns the reference that CoCreateInstance returned.
        return std::make_unique<ComDriver>(static_cast<IAsio*>(object));
    }

    // CreateEventW returns null on failure, which converts to the 0 the interface promises.
    uintptr_t create_event() override { return reinterpret_cast<uintptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }
    void close_event(uintptr_t event) override { CloseHandle(reinterpret_cast<HANDLE>(event)); }
    // Signals do not add up: several before a wait release only one wait.
    void signal_event(uintptr_t event) override { SetEvent(reinterpret_cast<HANDLE>(event)); }
};

}  // namespace

std::shared_ptr<AsioSystem> system_asio() { return std::make_shared<WindowsAsioSystem>(); }

}  // namespace vl
