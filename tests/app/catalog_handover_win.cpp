// The catalog's hand-over on the window system: results posted from the
// worker's thread reach a hidden window, and closing the catalog while a
// download trickles returns at once and applies nothing afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/window/catalog_shell_win.hpp"
#include "online/online_catalog_worker.hpp"
#include "support/test_support.hpp"

namespace {

namespace oc = vl::online_catalog;
using namespace std::chrono_literals;

// Exercises the path of a catalog result from a worker thread to the thread that owns a window.
// The worker side queues the result in the shared `Receiver` and messages the window; `pump_until`
// dispatches on the test's own thread, and `receiver_proc` drains the queue into `applied`.
// Nothing is applied unless the test pumps, so each test controls when results land. The message
// number has to match the one the hand-over posts, or the pumps run into their time limit.
constexpr UINT wm_catalog = WM_APP + 0x36;

// `results` is shared between threads under `mutex`, and `window` is atomic because a worker reads
// it while closing sets it to null. `applied` and `messages` need no lock: the window procedure
// changes them on the thread that pumps and reads them.
struct Receiver {
    vl::CatalogResults results;
    std::mutex mutex;
    std::atomic<HWND> window{nullptr};
    std::vector<oc::WorkerResult> applied;
    int messages = 0;
};

// Gives the window procedure, a plain function, its way to the running fixture; while it is null,
// catalog messages fall through to `DefWindowProcW`.
Receiver* receiver = nullptr;

LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == wm_catalog && receiver) {
        ++receiver->messages;
        vl::drain_catalog_results(receiver->results, receiver->mutex,
                                  [](oc::WorkerResult r) { receiver->applied.push_back(std::move(r)); });
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND hidden_window() {
    // A class name can be registered only once per process, and the fixture makes a window for
    // each test, so the static keeps the first outcome.
    static const bool registered = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = receiver_proc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"VlCatalogHandoverTest";
        return RegisterClassW(&c) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"VlCatalogHandoverTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Runs the window's messages until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (done()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The wait is capped at 20 ms because a condition such as `entered` can turn true without
        // any message waking this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<long long>(left.count(), 20)), QS_ALLINPUT);
    }
    return true;
}

class CatalogHandoverWin : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = &r;
        window = hidden_window();
        ASSERT_NE(window, nullptr);
        r.window = window;
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        receiver = nullptr;
    }
    Receiver r;
    // Kept apart from `r.window`, which closing the catalog sets to null, so `TearDown` can still
    // destroy the window.
    HWND window = nullptr;
};

TEST_F(CatalogHandoverWin, ResultsFromAnotherThreadReachAHiddenWindowInOrder) {
    ASSERT_FALSE(IsWindowVisible(window));
    std::thread worker([this] {
        for (std::uint32_t id : {4u, 5u, 6u}) {
            oc::WorkerResult result;
            result.id = id;
            vl::hand_over_catalog_result(r.results, r.mutex, r.window, std::move(result));
        }
    });
    // Joining before any pumping means a hand-over that waited for the window to answer would
    // deadlock here.
    worker.join();
    // The first message already drains all three results; the other two find an empty queue but
    // still count.
    ASSERT_TRUE(pump_until([&] { return r.messages == 3; }, 10s));
    ASSERT_EQ(r.applied.size(), 3u);
    EXPECT_EQ(r.applied[0].id, 4u);
    EXPECT_EQ(r.applied[1].id, 5u);
    EXPECT_EQ(r.applied[2].id, 6u);
}

// A download that sends nothing until it is cancelled, as a slow server does
// between its chunks; the key check answers at once.
class Trickling : public oc::Transport {
public:
    std::atomic<bool> entered{false};
    oc::TransportResponse get(const oc::TransportRequest& request) override {
        oc::TransportResponse response;
        if (request.url.find("/auth_test/") != std::string::npos) {
            response.status = 200;
            response.body = R"({"message": "Authenticated OK!"})";
            return response;
        }
        // Set before the wait, so the test closes the catalog only once the download is really
        // under way.
        entered = true;
        while (!(request.cancel && request.cancel->load())) Sleep(5);  // one chunk's wait
        response.error = "cancelled";
        return response;
    }
};

TEST_F(CatalogHandoverWin, ClosingDuringATricklingDownloadReturnsAtOnceAndAppliesNothing) {
    const auto root = vl::test::temp_dir("catalog-handover");
    auto transport = std::make_unique<Trickling>();
    // Valid only while the worker lives, so it is not used after `close_catalog`.
    Trickling* trickling = transport.get();
    auto worker = std::make_unique<oc::CatalogWorker>(
        std::move(transport),
        [this](oc::WorkerResult result) {
            vl::hand_over_catalog_result(r.results, r.mutex, r.window, std::move(result));
        },
        oc::WorkerStorage{root / "cache", root / "downloads"},
        [](std::string& key, std::string&) {
            key = "TestKey";
            return true;
        });
    worker->load({"demozoo", "Demozoo", "demozoo", "https://demozoo.org/api/v1/", true, {}});
    ASSERT_TRUE(pump_until([&] { return r.applied.size() == 1; }, 10s));
    ASSERT_TRUE(r.applied[0].ok) << r.applied[0].error;

    oc::Entry release;
    release.id = "42";
    release.links = {{"BaseUrl", "https://example.com/slow.mod"}};
    release.url = "https://example.com/slow.mod";
    worker->download(release);
    ASSERT_TRUE(pump_until([&] { return trickling->entered.load(); }, 10s));

    const auto before = std::chrono::steady_clock::now();
    vl::close_catalog(r.window, worker, r.results, r.mutex);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(r.window.load(), nullptr);
    EXPECT_TRUE(r.results.empty());
    MSG m;
    // Nothing has pumped since the close, so a message posted meanwhile would still be in the
    // queue.
    EXPECT_FALSE(PeekMessageW(&m, window, wm_catalog, wm_catalog, PM_NOREMOVE));  // nothing was posted
    EXPECT_EQ(r.applied.size(), 1u);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
