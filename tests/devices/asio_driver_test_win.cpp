// The ASIO output against the tests' driver DLL, registered in the prefix's
// registry like an installed driver; MIDI against the system's WinMM.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>

#include "asio_driver/test_asio_driver.hpp"
#include "devices/asio_output.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::failure_of;

// Drivers are listed under this key, one subkey each; COM finds the DLL through class_key.
const wchar_t* const asio_key = L"SOFTWARE\\ASIO";
const wchar_t* const driver_key = L"SOFTWARE\\ASIO\\VL Test Driver";
const wchar_t* const class_key = L"SOFTWARE\\Classes\\CLSID\\" TEXT(VL_TEST_ASIO_CLSID_TEXT);

// The driver DLL is expected in the same directory as the test program.
std::filesystem::path driver_path() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(exe).parent_path() / "vl_test_asio_driver.dll";
}

// A null name sets the key's default value. The size is in bytes and includes the terminator:
// "Apartment" takes (9 + 1) * 2 = 20. A failed ASSERT here returns from this helper only, not from
// its caller.
void set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Removes the whole ASIO key with every driver listed in it, not just the test's own. The result
// is ignored, so a missing key is no failure.
void remove_asio_key() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, asio_key); }

void unregister_driver() {
    remove_asio_key();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, class_key);
}

// Writes both halves of an installation: the COM class with its DLL path, then the ASIO entry
// whose CLSID value points to that class.
void register_driver() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, class_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(class_key) + L"\\InprocServer32").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    set_text(key, nullptr, driver_path().wstring());
    set_text(key, L"ThreadingModel", L"Apartment");
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, driver_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    set_text(key, L"CLSID", TEXT(VL_TEST_ASIO_CLSID_TEXT) L"  ");  // trailing blanks are tolerated
    set_text(key, L"Description", L"VL Test ASIO");
    RegCloseKey(key);
}

// Loads the DLL from the path that is registered for COM, so both share one module and these
// functions act on the very globals the host's driver uses. The library is not freed, so its
// counters and configuration carry over from test to test.
struct DriverDll {
    HMODULE module = nullptr;
    VlTestAsioConfigure configure = nullptr;
    VlTestAsioInstances instances = nullptr;
    VlTestAsioPanels panels = nullptr;
    VlTestAsioRun run = nullptr;
    VlTestAsioMessage message = nullptr;
    VlTestAsioRecorded recorded = nullptr;
    VlTestAsioClear clear = nullptr;
    VlTestAsioTimeInfoErrors time_info_errors = nullptr;

    template <typename F>
    F proc(const char* name) const {
        // Going through void* avoids compiler warnings about casting between unrelated function
        // types.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    DriverDll() {
        module = LoadLibraryW(driver_path().c_str());
        // The pointers stay null when loading fails, which complete() reports.
        if (!module) return;
        configure = proc<VlTestAsioConfigure>("vl_test_asio_configure");
        instances = proc<VlTestAsioInstances>("vl_test_asio_instances");
        panels = proc<VlTestAsioPanels>("vl_test_asio_panels");
        run = proc<VlTestAsioRun>("vl_test_asio_run");
        message = proc<VlTestAsioMessage>("vl_test_asio_message");
        recorded = proc<VlTestAsioRecorded>("vl_test_asio_recorded");
        clear = proc<VlTestAsioClear>("vl_test_asio_clear");
        time_info_errors =
            proc<VlTestAsioTimeInfoErrors>("vl_test_asio_time_info_errors");
    }
    bool complete() const {
        return module && configure && instances && panels && run && message && recorded && clear && time_info_errors;
    }
    // Asks for the size first, then fetches the bytes. No callback may run between the two calls,
    // which holds once run has returned.
    std::vector<uint8_t> channel(int ch) const {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(recorded(ch, nullptr, 0)));
        recorded(ch, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
};

struct AsioDriverTest : ::testing::Test {
    DriverDll dll;
    HANDLE event = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dll.complete()) << driver_path().string();
        // Clears other entries first, so that enumeration finds exactly one driver.
        remove_asio_key();
        register_driver();
        // Set afresh for each test, because the DLL keeps the configuration an earlier test left.
        VlTestAsioConfig config{64, 2048, 256, -1, 700, asio_int16_lsb, 2, 44100.0};
        dll.configure(&config);
        dll.clear();
        // An auto-reset event, initially unsignalled: a successful wait consumes the signal.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        unregister_driver();  // the prefix is left as it was found
        CloseHandle(event);
        // The test body's locals are destroyed by now, so a driver still counted here means a
        // reference was not released.
        EXPECT_EQ(dll.instances(), 0);
        EXPECT_EQ(AsioOutput::running_output(), nullptr);
    }
    std::unique_ptr<AsioOutput> open_output() {
        auto out = std::make_unique<AsioOutput>(system_asio(), "", 0);
        out->open("", {44100, 2}, reinterpret_cast<uint64_t>(event), AudioOutput::callback_event);
        return out;
    }
};

TEST_F(AsioDriverTest, NoAsioKeyMeansNoDrivers) {
    // Undoes the listing made by SetUp; the COM class stays registered, so it is the missing ASIO
    // key that is tested.
    remove_asio_key();
    auto out = create_asio_output("", 0);
    EXPECT_TRUE(out->enumerate().empty());
    EXPECT_EQ(failure_of([&] { out->open("", {44100, 2}, 0, 0); }), "No ASIO drivers are installed");
    EXPECT_EQ(failure_of([&] { out->open("VL Test Driver", {44100, 2}, 0, 0); }),
              "ASIO driver not found: VL Test Driver");
    EXPECT_FALSE(show_asio_control_panel(""));
}

TEST_F(AsioDriverTest, ListsTheRegisteredDriver) {
    auto list = create_asio_output("", 0)->enumerate();
    ASSERT_EQ(list.size(), 1u);
    // The id is the name of the registry subkey, while the display name comes from its Description
    // value.
    EXPECT_EQ(list[0].id, "VL Test Driver");
    EXPECT_EQ(list[0].name, "VL Test ASIO");
    EXPECT_FALSE(list[0].is_default);
}

// Each sample type: the driver's recording of the first ten frames of every
// block equals what Python's struct made of the same samples.
TEST_F(AsioDriverTest, DriverReceivesEachSampleType) {
    const auto dir = test::data_dir() / "devices";
    const auto in_bytes = test::read_file(dir / "asio_samples_in.bin");
    // Ten stereo frames of 16-bit samples: 10 * 2 * 2 = 40 bytes.
    ASSERT_EQ(in_bytes.size(), 40u);
    for (long type : {asio_int16_lsb, asio_int24_lsb, asio_int32_lsb, asio_float32_lsb}) {
        SCOPED_TRACE(type);
        VlTestAsioConfig config{64, 2048, 256, -1, 700, type, 2, 48000.0};  // the rate must be switched
        // Must precede open_output, since a driver copies the configuration when it is created.
        dll.configure(&config);
        dll.clear();
        auto out = open_output();
        EXPECT_EQ(out->block_frames(), 256u);
        EXPECT_EQ(out->block_count(), 6u);
        EXPECT_EQ(out->driver_sample_type(), static_cast<uint32_t>(type));
        out->pause();
        for (uint32_t i = 0; i < out->block_count(); ++i) {
            // The rest of the block is zeroed, so everything after the ten frames must reach the
            // driver as silence.
            std::memset(out->block_pcm(i), 0, 256 * 4);
            std::memcpy(out->block_pcm(i), in_bytes.data(), in_bytes.size());
            out->submit_block(i);
        }
        out->restart();
        // Drops any signal left from before, so the wait below can succeed only through the
        // callbacks that follow.
        ResetEvent(event);
        EXPECT_EQ(dll.run(4), 4);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // each buffer wakes the host
        // The fourth buffer begins at frame 768, short of the 956 that block 0 needs; the fifth
        // begins at 1024 and is past it.
        EXPECT_FALSE(out->block_done(0));
        dll.run(1);
        EXPECT_TRUE(out->block_done(0));  // 256 + 700 frames after its buffer began
        EXPECT_EQ(out->played_frames(), 256u);
        const std::size_t buffer_bytes = 256 * asio_sample_bytes(static_cast<uint32_t>(type));
        for (int ch = 0; ch < 2; ++ch) {
            const auto expected = test::read_file(dir / ("asio_samples_" + std::to_string(type) + "_" +
                                                         std::to_string(ch) + ".bin"));
            const auto got = dll.channel(ch);
            // Five callbacks were recorded, for example 5 * 512 = 2560 bytes for 16-bit samples
            // and 5 * 768 = 3840 for 24-bit ones.
            ASSERT_EQ(got.size(), 5 * buffer_bytes);
            for (int k = 0; k < 5; ++k) {
                const auto* start = got.data() + k * buffer_bytes;
                EXPECT_EQ(std::vector<uint8_t>(start, start + expected.size()), expected) << "buffer " << k;
                // For 16-bit samples the ten frames take 20 bytes, and the other 492 must be zero
                // rather than the driver's 0xAB fill.
                EXPECT_EQ(std::vector<uint8_t>(start + expected.size(), start + buffer_bytes),
                          std::vector<uint8_t>(buffer_bytes - expected.size(), 0));
            }
        }
        // Six blocks were queued and five consumed, so no callback found the queue empty.
        EXPECT_EQ(out->underrun_count(), 0u);
        out->close();
        EXPECT_EQ(dll.instances(), 0);
    }
    // Every second callback passes a time structure, and the host has to return that same pointer.
    EXPECT_EQ(dll.time_info_errors(), 0);
}

TEST_F(AsioDriverTest, EmptyCallbacksCountUnderrunsUnlessDraining) {
    auto out = std::make_unique<AsioOutput>(system_asio(), "VL Test Driver", 0);
    out->open("", {44100, 2}, 0, 0);  // no event given: the output makes its own
    out->restart();
    dll.run(3);
    // Nothing was submitted, so each of the three callbacks counts once.
    EXPECT_EQ(out->underrun_count(), 3u);
    EXPECT_EQ(dll.channel(0), std::vector<uint8_t>(3 * 512, 0));  // silence, not the driver's fill
    out->set_draining(true);
    dll.run(2);
    // The two callbacks while draining leave the count at 3.
    EXPECT_EQ(out->underrun_count(), 3u);
    // This message adds one underrun even while draining, which is why the description below ends
    // with 4.
    EXPECT_EQ(dll.message(15, 0), 1);
    EXPECT_EQ(out->describe(),
              "ASIO: VL Test ASIO, 44100 Hz, buffer 256 frames, driver latency 700 frames, queued blocks 6, underruns 4");
}

TEST_F(AsioDriverTest, ResetRequestMakesTheNextBlockDoneThrowOnce) {
    auto out = open_output();
    // Messages reach the host only through a started driver; before this, dll.message would return
    // 0.
    out->restart();
    EXPECT_EQ(dll.message(1, 3), 1);
    // The callback merely answers 1; the failure surfaces at the next block_done.
    EXPECT_EQ(dll.message(3, 0), 1);
    EXPECT_EQ(failure_of([&] { out->block_done(0); }),
              "ASIO device needs restart (reset or rate change): VL Test ASIO");
    // The first throw used up the request, so the stream can be polled again.
    EXPECT_EQ(failure_of([&] { out->block_done(0); }), "(no failure)");
}

TEST_F(AsioDriverTest, SecondStreamAndControlPanelWaitForTheRunningOne) {
    auto first = open_output();
    auto second = open_output();
    // Opening creates a driver for each output; the conflict arises only when the second one
    // starts.
    EXPECT_EQ(dll.instances(), 2);
    first->restart();
    EXPECT_EQ(failure_of([&] { second->restart(); }), "Another ASIO stream is already active");
    // The count covers the DLL's whole lifetime, so the test compares against this reading.
    const int panels = dll.panels();
    EXPECT_FALSE(show_asio_control_panel("VL Test Driver"));
    EXPECT_EQ(dll.instances(), 2);  // no third instance was made
    EXPECT_EQ(dll.panels(), panels);
    first->close();
    // close releases the driver at once, without waiting for the output object to be destroyed.
    EXPECT_EQ(dll.instances(), 1);
    second.reset();
    first.reset();
    EXPECT_TRUE(show_asio_control_panel("VL Test Driver"));
    EXPECT_EQ(dll.panels(), panels + 1);
    // The instance made to show the panel is released again before the call returns.
    EXPECT_EQ(dll.instances(), 0);
}

}  // namespace
}  // namespace vl
