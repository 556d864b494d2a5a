// The ASIO output over a driver double: buffer size choice, sample types,
// open failures, the block cycle with the heard position, underruns, driver
// notices, the one running stream and the control panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <functional>

#include "asio_driver_double.hpp"
#include "devices/asio_output.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using test::AsioSystemDouble;
using test::failure_of;

TEST(AsioBufferSize, FitsTheRequestToTheDriversRange) {
    struct Case {
        AsioBufferRange range;
        uint32_t requested;
        int32_t size;
    };
    const Case cases[] = {
        {{64, 2048, 256, -1}, 0, 256},     // the driver's preferred size
        {{64, 2048, 256, -1}, 300, 512},   // next power of two
        {{64, 1000, 256, -1}, 1000, 512},  // largest power of two not above 1,000
        {{48, 960, 480, 48}, 100, 144},    // 48 + 48 x ceil(52 / 48)
        {{64, 2048, 256, -1}, 16, 64},     // below the minimum
        {{64, 2048, 256, -1}, 9000, 2048}, // above the maximum
        {{48, 1000, 480, 48}, 990, 960},   // rounded up past the maximum: rounded down instead
        {{100, 700, 300, 0}, 333, 333},    // any size
        {{100, 700, 300, -7}, 333, 333},
        {{100, 700, 300, 1000000000}, 150, 100},  // a huge step leaves only the minimum
        {{1, 1, 1, -1}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.minimum << ".." << c.range.maximum << " g" << c.range.granularity
                                        << " req " << c.requested);
        EXPECT_EQ(choose_asio_buffer_size(c.range, c.requested), c.size);
    }
    const AsioBufferRange invalid[] = {{0, 64, 64, -1}, {128, 64, 64, -1}, {64, 65537, 64, -1}, {-5, 10, 8, 1}};
    for (const auto& r : invalid) {
        EXPECT_EQ(failure_of([&] { choose_asio_buffer_size(r, 0); }), "Invalid ASIO buffer range");
    }
    // Powers of two between 100 and 127 do not exist.
    EXPECT_EQ(failure_of([&] { choose_asio_buffer_size({100, 127, 100, -1}, 0); }), "No usable ASIO buffer size");
}

// The four sample types at the extremes, against buffers written with Python's struct.
TEST(AsioSampleTypes, MatchTheDriverFormats) {
    const auto dir = test::data_dir() / "devices";
    const auto in_bytes = test::read_file(dir / "asio_samples_in.bin");
    std::vector<int16_t> in(in_bytes.size() / 2);
    std::memcpy(in.data(), in_bytes.data(), in_bytes.size());
    const uint32_t frames = static_cast<uint32_t>(in.size() / 2);
    ASSERT_EQ(frames, 10u);
    for (uint32_t type : {asio_int16_lsb, asio_int24_lsb, asio_int32_lsb, asio_float32_lsb}) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(testing::Message() << "type " << type << " channel " << ch);
            const auto expected = test::read_file(dir / ("asio_samples_" + std::to_string(type) + "_" +
                                                         std::to_string(ch) + ".bin"));
            std::vector<uint8_t> out(frames * asio_sample_bytes(type) + 4, 0xCD);
            convert_asio_channel(in.data(), ch, frames, type, out.data());
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 4), expected);
            EXPECT_EQ(out.back(), 0xCD);  // nothing past the buffer
        }
    }
}

struct AsioFixture : ::testing::Test {
    std::shared_ptr<AsioSystemDouble> system = std::make_shared<AsioSystemDouble>();
    std::unique_ptr<AsioOutput> output;

    void SetUp() override { output = std::make_unique<AsioOutput>(system, "", 0); }
    void TearDown() override {
        output.reset();
        EXPECT_EQ(system->live_drivers, 0);
        EXPECT_EQ(AsioOutput::running_output(), nullptr);
    }
    void open(uint64_t event = 0x7777) { output->open("", {44100, 2}, event, AudioOutput::callback_event); }
    // Fills block i with a ramp that tells blocks and channels apart, and submits it.
    void submit(uint32_t i) {
        int16_t* pcm = output->block_pcm(i);
        for (uint32_t f = 0; f < output->block_frames(); ++f) {
            pcm[f * 2] = static_cast<int16_t>(1000 * (i + 1) + f);
            pcm[f * 2 + 1] = static_cast<int16_t>(-1000 * (i + 1) - static_cast<int>(f));
        }
        output->submit_block(i);
    }
};

TEST_F(AsioFixture, OpensWithBlocksCoveringTheLatency) {
    EXPECT_EQ(output->describe(), "ASIO (not opened)");
    EXPECT_FALSE(output->has_control_panel());
    open();
    EXPECT_EQ(output->block_frames(), 256u);
    EXPECT_EQ(output->block_count(), 6u);  // ceil(700 / 256) + 3
    EXPECT_EQ(output->describe(),
              "ASIO: Test ASIO, 44100 Hz, buffer 256 frames, driver latency 700 frames, queued blocks 6, underruns 0");
    EXPECT_TRUE(output->has_control_panel());
    output->open_control_panel();
    EXPECT_EQ(system->panels, 1);
    EXPECT_EQ(system->loads, 1);  // the loaded driver's own panel, no second instance
    for (const auto& buffer : system->last->storage) {
        EXPECT_EQ(buffer[0], 0);  // cleared to silence
        EXPECT_EQ(buffer[511], 0);
    }
    EXPECT_EQ(output->token(0), 1u);
    EXPECT_EQ(output->block_index(output->token(5)), 5);
    EXPECT_EQ(output->block_index(0), -1);
    EXPECT_EQ(output->block_index(7), -1);
    EXPECT_EQ(output->handle(), reinterpret_cast<uintptr_t>(output.get()));
    output->close();
    EXPECT_EQ(output->describe(), "ASIO (not opened)");
    EXPECT_EQ(system->live_drivers, 0);
    output->close();  // twice is fine
}

TEST_F(AsioFixture, OpenFailuresNameTheStepAndReleaseTheDriver) {
    struct Case {
        const char* name;
        std::function<void(AsioSystemDouble&)> setup;
        std::string failure;
        std::string device = "";
    };
    const Case cases[] = {
        {"no apartment", [](auto& s) { s.apartment_ok = false; }, "ASIO: COM is not initialized on this thread"},
        {"no drivers", [](auto& s) { s.entries.clear(); }, "No ASIO drivers are installed"},
        {"unknown key", [](auto&) {}, "ASIO driver not found: Other", "Other"},
        {"class id", [](auto& s) { s.load_result = AsioSystem::LoadResult::invalid_class_id; },
         "ASIO driver has an invalid class id: Test Driver"},
        {"load", [](auto& s) { s.load_result = AsioSystem::LoadResult::cannot_load; },
         "Cannot load the ASIO driver: Test ASIO"},
        {"init", [](auto& s) { s.config.init_ok = false; }, "ASIO driver did not initialize: driver says no"},
        {"mono", [](auto& s) { s.config.outputs = 1; }, "ASIO driver has no stereo output: Test ASIO"},
        {"channels", [](auto& s) { s.config.failures["get_channels"] = -1000; },
         "ASIO driver has no stereo output: Test ASIO"},
        {"rate", [](auto& s) { s.config.rate = 48000, s.config.can_rate = false; },
         "ASIO driver does not support 44100 Hz: Test ASIO"},
        {"set rate", [](auto& s) { s.config.rate = 48000, s.config.failures["set_sample_rate"] = -1000; },
         "ASIO driver rejected the sample rate: Test ASIO"},
        {"sizes", [](auto& s) { s.config.failures["get_buffer_size"] = -1000; },
         "ASIO driver did not report buffer sizes: Test ASIO"},
        {"range", [](auto& s) { s.config.range = {512, 256, 256, -1}; }, "Invalid ASIO buffer range"},
        {"no size", [](auto& s) { s.config.range = {100, 127, 100, -1}; }, "No usable ASIO buffer size"},
        {"type", [](auto& s) { s.config.type = 20; }, "ASIO driver uses an unsupported PCM type: Test ASIO"},
        {"mixed types", [](auto& s) { s.config.type1 = asio_int32_lsb; },
         "ASIO driver uses an unsupported PCM type: Test ASIO"},
        {"channel info", [](auto& s) { s.config.failures["get_channel_info"] = -1000; },
         "ASIO driver uses an unsupported PCM type: Test ASIO"},
        {"buffers", [](auto& s) { s.config.failures["create_buffers"] = -994; },
         "ASIO driver rejected the buffers: driver says no"},
        {"latency", [](auto& s) { s.config.latency = 60 * 256 + 1; }, "ASIO driver did not report a usable output latency"},
        {"negative latency", [](auto& s) { s.config.latency = -1; }, "ASIO driver did not report a usable output latency"},
        {"latencies", [](auto& s) { s.config.failures["get_latencies"] = -1000; },
         "ASIO driver did not report a usable output latency"},
        {"null buffer", [](auto& s) { s.config.null_buffer = true; }, "ASIO driver returned a null buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sys = std::make_shared<AsioSystemDouble>();
        c.setup(*sys);
        AsioOutput out(sys, "", 0);
        EXPECT_EQ(failure_of([&] { out.open(c.device, {44100, 2}, 0, 0); }), c.failure);
        out.close();
        EXPECT_EQ(sys->live_drivers, 0);
        EXPECT_EQ(out.describe(), "ASIO (not opened)");
    }
}

TEST_F(AsioFixture, ChoosesTheDriverAndRateAsked) {
    system->entries.push_back({"Second", "{22222222-2222-3333-4444-555555555555}", "Second ASIO"});
    system->config.rate = 48000;
    AsioOutput out(system, "Second", 128);
    auto format = out.open("", {44100, 2}, 0, AudioOutput::callback_window);
    EXPECT_EQ(format.sample_rate, 44100u);
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(system->rate_set, 44100.0);
    EXPECT_EQ(out.block_frames(), 128u);
    EXPECT_EQ(out.block_count(), 9u);  // ceil(700 / 128) + 3
    EXPECT_EQ(out.describe().substr(0, 18), "ASIO: Second ASIO,");
    EXPECT_EQ(system->events_created, 1);  // no event given: one of its own
    out.close();
    EXPECT_EQ(system->events_closed, 1);
    const auto list = out.enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "Second");
    EXPECT_EQ(list[1].name, "Second ASIO");
    EXPECT_FALSE(list[0].is_default);
}

// Blocks play in index order, one per driver buffer; a block is heard (done)
// once the driver has taken enough further buffers to cover its latency:
// 256 + 700 frames after its buffer began, i.e. at the fifth callback.
TEST_F(AsioFixture, BlocksPlayInOrderAndAreDoneOnceHeard) {
    open();
    output->pause();
    for (uint32_t i = 0; i < 6; ++i) submit(i);
    output->restart();
    auto* driver = system->last;
    driver->run(4);
    EXPECT_EQ(output->played_frames(), 0u);
    EXPECT_FALSE(output->block_done(0));
    driver->run(1);
    EXPECT_EQ(output->played_frames(), 256u);
    EXPECT_TRUE(output->block_done(0));
    EXPECT_FALSE(output->block_done(1));
    EXPECT_EQ(system->signals.load(), 5);
    EXPECT_EQ(system->last_signalled, 0x7777u);
    EXPECT_EQ(driver->ready_calls.load(), 5);
    // What reached the driver: block k in callback k, channel 0 left, channel 1 right.
    for (int k = 0; k < 5; ++k) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto& buf = driver->recorded[ch][static_cast<std::size_t>(k)];
            int16_t first, last;
            std::memcpy(&first, buf.data(), 2);
            std::memcpy(&last, buf.data() + 255 * 2, 2);
            const int sign = ch == 0 ? 1 : -1;
            EXPECT_EQ(first, sign * 1000 * (k + 1)) << k << "/" << ch;
            EXPECT_EQ(last, sign * (1000 * (k + 1) + 255)) << k << "/" << ch;
        }
    }
    EXPECT_EQ(failure_of([&] { output->submit_block(0); }), "ASIO block is not free");
    output->complete_block(0);
    submit(0);
    driver->run(2);  // block 5, then block 0 again
    int16_t again;
    std::memcpy(&again, driver->recorded[0][6].data(), 2);
    EXPECT_EQ(again, 1000);
    EXPECT_EQ(output->underrun_count(), 0u);
    EXPECT_EQ(output->played_frames(), 3u * 256u);
}

// The host follows its calling order while the driver thread runs: every
// buffer holds one whole block or silence, and blocks arrive in the order
// they were filled, none twice and none lost (run under ThreadSanitizer too).
// The host waits for the driver's signal as it does for the device's event;
// the driver starts a buffer only once the host has handled the signal of
// three buffers before, so that a refill may or may not be in time.
TEST_F(AsioFixture, HostAndDriverThreadsShareBlocksWithoutLocks) {
    open();
    output->pause();
    int16_t sequence = 0;
    auto fill = [&](uint32_t i) {
        ++sequence;
        int16_t* pcm = output->block_pcm(i);
        for (uint32_t s = 0; s < output->block_frames() * 2; ++s) pcm[s] = sequence;
        output->submit_block(i);
    };
    for (uint32_t i = 0; i < output->block_count(); ++i) fill(i);
    output->restart();
    auto* driver = system->last;
    constexpr int buffers = 1000;
    std::thread callbacks = driver->spawn_paced(buffers, 3);
    // As the host does: blocks are taken back in the order in which they were filled.
    std::deque<uint32_t> render_order;
    for (uint32_t i = 0; i < output->block_count(); ++i) render_order.push_back(i);
    bool host_gave_up = false;
    {
        std::unique_lock lock(system->pace_mutex);
        for (int seen = 0;;) {
            host_gave_up = !system->pace_changed.wait_for(
                lock, std::chrono::minutes(2), [&] { return system->signals.load() > seen || system->driver_finished; });
            if (host_gave_up || system->signals.load() == seen) break;
            seen = system->signals.load();
            lock.unlock();
            while (output->block_done(render_order.front())) {
                const uint32_t i = render_order.front();
                render_order.pop_front();
                output->complete_block(i);
                fill(i);
                render_order.push_back(i);
            }
            lock.lock();
            system->host_handled = seen;
            system->pace_changed.notify_all();
        }
    }
    callbacks.join();
    ASSERT_FALSE(host_gave_up) << "no signal from the driver for two minutes";
    ASSERT_FALSE(system->driver_gave_up) << "the host handled no signal for two minutes";
    ASSERT_EQ(driver->recorded[0].size(), static_cast<std::size_t>(buffers));
    int16_t expected = 1;
    std::size_t silent = 0;
    int blocks_in_a_row = 0;
    for (const auto& buffer : driver->recorded[0]) {
        std::vector<int16_t> samples(buffer.size() / 2);
        std::memcpy(samples.data(), buffer.data(), buffer.size());
        const int16_t first = samples[0];
        ASSERT_EQ(std::count(samples.begin(), samples.end(), first), static_cast<long>(samples.size()));
        if (first == 0) {
            // The queue was empty: every block played in the buffers just before, since a block
            // heard by the buffer three before (four after its own) had been refilled.
            ASSERT_GE(blocks_in_a_row, static_cast<int>(output->block_count())) << "silence at " << expected;
            ++silent;
            blocks_in_a_row = 0;
            continue;
        }
        ASSERT_EQ(first, expected);
        ++expected;
        ++blocks_in_a_row;
    }
    EXPECT_EQ(silent, output->underrun_count());
    // Filled and not played: only blocks still queued.
    EXPECT_LE(sequence - (expected - 1), static_cast<int>(output->block_count()));
    EXPECT_EQ(output->played_frames() % 256, 0u);
}

TEST_F(AsioFixture, EmptyCallbacksWriteSilenceAndCountUnderrunsUnlessDraining) {
    open();
    output->restart();
    auto* driver = system->last;
    std::memset(driver->storage[0].data(), 0x55, driver->storage[0].size());
    driver->run(3);
    EXPECT_EQ(output->underrun_count(), 3u);
    EXPECT_EQ(driver->recorded[0][0], std::vector<uint8_t>(512, 0));
    output->set_draining(true);
    driver->run(2);
    EXPECT_EQ(output->underrun_count(), 3u);
    EXPECT_EQ(AsioOutput::static_asio_message(15, 0, nullptr, nullptr), 1);  // overload
    EXPECT_EQ(output->underrun_count(), 4u);
    EXPECT_NE(output->describe().find(", underruns 4"), std::string::npos);
    EXPECT_EQ(output->played_frames(), 0u);  // silence is never counted as heard song
}

TEST_F(AsioFixture, DriverNoticesMakeTheNextBlockDoneThrowOnce) {
    open();
    output->restart();
    struct Message {
        int32_t selector, value, answer;
    };
    const Message answers[] = {{1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {1, 15, 1}, {1, 2, 0},
                               {1, 8, 0}, {2, 0, 2}, {7, 0, 1},  {8, 0, 0},  {99, 0, 0}};
    for (const auto& m : answers) {
        EXPECT_EQ(AsioOutput::static_asio_message(m.selector, m.value, nullptr, nullptr), m.answer)
            << m.selector << "/" << m.value;
    }
    EXPECT_TRUE(!output->block_done(0));
    for (int32_t selector : {3, 4, 5, 6}) {
        const int before = system->signals.load();
        EXPECT_EQ(AsioOutput::static_asio_message(selector, 0, nullptr, nullptr), 1);
        EXPECT_EQ(system->signals.load(), before + 1);  // the host wakes up at once
        EXPECT_EQ(failure_of([&] { output->block_done(0); }),
                  "ASIO device needs restart (reset or rate change): Test ASIO") << selector;
        EXPECT_EQ(failure_of([&] { output->block_done(0); }), "(no failure)");
    }
    AsioOutput::static_sample_rate_changed(48000);
    EXPECT_EQ(failure_of([&] { output->block_done(0); }), "ASIO device needs restart (reset or rate change): Test ASIO");
}

TEST_F(AsioFixture, OnlyOneOutputRunsAtATime) {
    auto second_system = std::make_shared<AsioSystemDouble>();
    AsioOutput second(second_system, "", 0);
    second.open("", {44100, 2}, 0x1, AudioOutput::callback_event);
    open();
    output->restart();
    EXPECT_EQ(AsioOutput::running_output(), output.get());
    EXPECT_EQ(failure_of([&] { second.restart(); }), "Another ASIO stream is already active");
    output->pause();  // a paused output keeps its claim and may start again
    EXPECT_EQ(failure_of([&] { second.restart(); }), "Another ASIO stream is already active");
    output->restart();
    // Callbacks reach only the running output.
    second_system->last->run(2);
    EXPECT_EQ(second.underrun_count(), 0u);
    EXPECT_EQ(output->underrun_count(), 2u);
    output->close();
    second.restart();
    EXPECT_EQ(AsioOutput::running_output(), &second);
    second.close();
}

TEST_F(AsioFixture, FailedStartGivesUpTheClaim) {
    system->config.failures["start"] = -999;
    open();
    EXPECT_EQ(failure_of([&] { output->restart(); }), "ASIO driver did not start: Test ASIO");
    EXPECT_EQ(AsioOutput::running_output(), nullptr);
}

TEST_F(AsioFixture, ControlPanelIsRefusedWhileAnOutputRuns) {
    EXPECT_TRUE(show_asio_control_panel(*system, ""));
    EXPECT_EQ(system->panels, 1);
    EXPECT_EQ(system->live_drivers, 0);  // the panel's instance is released again
    open();
    output->restart();
    const int loads = system->loads;
    EXPECT_FALSE(show_asio_control_panel(*system, "Test Driver"));
    EXPECT_EQ(system->loads, loads);  // nothing created
    EXPECT_EQ(system->live_drivers, 1);
    output->close();
    EXPECT_TRUE(show_asio_control_panel(*system, "Test Driver"));
    EXPECT_FALSE(show_asio_control_panel(*system, "Missing"));
    system->config.failures["control_panel"] = -1000;
    EXPECT_FALSE(show_asio_control_panel(*system, ""));
    system->config.init_ok = false;
    EXPECT_FALSE(show_asio_control_panel(*system, ""));
    EXPECT_EQ(system->live_drivers, 0);
}

}  // namespace
}  // namespace vl
