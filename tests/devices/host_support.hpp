/*
 * Lets the playback host run without sound hardware, with time and block completion in the test's
 * hands. A HostRig builds a WindowsAudio on a FakePlatform and gives it a factory that makes
 * FakeOutput devices. The host submits blocks; the test calls finish, which marks them played and
 * signals the host's event; completing a block then frees it and adds its PCM to the
 * FakeDeviceLog, where the test reads it. That log's mutex also guards the block states inside
 * FakeOutput. A test puts a song, such as one from square_song, into the rig's editor before
 * start.
 */
#pragma once
// Doubles for the playback host's tests: a platform with a hand-moved clock
// that records posts and log lines, an output device that completes blocks
// only when told and keeps the PCM of every completed block, and a plain
// editor record.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devices/host_event.hpp"
#include "devices/host_platform.hpp"
#include "devices/windows_audio.hpp"
#include "song/vl_song.hpp"
#include "support/pattern_grid.hpp"
#include "support/test_support.hpp"

namespace vl::test {

class FakePlatform : public HostPlatform {
public:
    // Nanoseconds, starting at one second. Time stands still until a test stores a new value; it
    // is atomic because a threaded host may read it meanwhile.
    std::atomic<int64_t> clock{1'000'000'000};
    std::atomic<bool> post_ok{true};

    std::unique_ptr<HostEvent> create_event() override { return std::make_unique<PortableEvent>(); }
    bool post_update(HostWindow window) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the result is read, so a post refused through post_ok still appears in
        // post_list.
        posts.push_back({window, clock.load()});
        return post_ok.load();
    }
    int64_t now_ns() override { return clock.load(); }
    void initialize_log() override {}
    void log(const char* tag, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::string(tag) + " " + text);
    }
    std::atomic<bool> timer_ok{true};
    std::atomic<int> timers{0};  // running MIDI timers
    bool start_midi_timer(HostWindow) override {
        if (!timer_ok) return false;
        ++timers;
        return true;
    }
    void stop_midi_timer(HostWindow) override { --timers; }
    AudioOutputPtr default_output() override { throw std::runtime_error("no default output in tests"); }

    struct Post {
        HostWindow window;
        int64_t at;
    };
    std::vector<Post> post_list() {
        std::lock_guard<std::mutex> lock(mutex);
        return posts;
    }
    std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    // Matches the tag plus a space at the start of a line, so "AUDIO" finds "AUDIO START ..." but
    // not "AUDIOX ...". log_lines takes the mutex itself and hands back a copy, so the mutex must
    // not be held here.
    std::vector<std::string> lines_with(const std::string& tag) {
        std::vector<std::string> out;
        for (const std::string& l : log_lines())
            if (l.rfind(tag + " ", 0) == 0) out.push_back(l);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<Post> posts;
    std::vector<std::string> lines;
};

// Shared between a FakeOutput and the test, so that it outlives the device the host destroys.
struct FakeDeviceLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<uint32_t> submitted;   // block indices in submission order
    std::vector<uint32_t> completed;   // block indices in completion order
    std::vector<int16_t> heard;        // PCM of completed blocks, in completion order
    bool closed = false;
    bool opened = false;
    // Zero means finish has nothing to signal, and the test has to poll the host itself.
    uint64_t event_handle = 0;
    std::function<void(const std::string&)> fail;  // may throw for a call name
};

class FakeOutput : public AudioOutput {
public:
    FakeOutput(std::shared_ptr<FakeDeviceLog> log, uint32_t count = 3, uint32_t frames = 512)
        : log_(std::move(log)), count_(count), frames_(frames), pcm_(count, std::vector<int16_t>(2 * frames)),
          state_(count, 0) {}

    const char* backend_name() const override { return "fake"; }
    std::vector<Device> enumerate() override { return {}; }
    Format open(const std::string&, Format f, uint64_t handle, uint32_t flags) override {
        // note takes the log's non-recursive mutex, so it must come before the lock. If fail
        // throws here, opened stays false and no event is stored.
        note("open");
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->opened = true;
        // Only an event is signalled; a window would get a message the tests send themselves.
        log_->event_handle = flags == callback_event ? handle : 0;
        return f;
    }
    void pause() override { note("pause"); }
    void restart() override { note("restart"); }
    void reset() override { note("reset"); }
    void close() override {
        note("close");
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->closed = true;
    }
    uint32_t block_count() const override { return count_; }
    uint32_t block_frames() const override { return frames_; }
    // Points at 2 * frames_ interleaved samples and stays valid as long as the device, because
    // pcm_ is not resized after construction.
    int16_t* block_pcm(uint32_t i) override { return pcm_.at(i).data(); }
    void prepare_block(uint32_t) override {}
    void submit_block(uint32_t i) override {
        note("submit");
        std::lock_guard<std::mutex> lock(log_->mutex);
        state_.at(i) = 1;
        log_->submitted.push_back(i);
    }
    void complete_block(uint32_t i) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        state_.at(i) = 0;
        log_->completed.push_back(i);
        // Copied at completion, so heard holds what the buffer contains now, not what it held at
        // submission. A 512-frame block adds 1,024 samples.
        log_->heard.insert(log_->heard.end(), pcm_[i].begin(), pcm_[i].end());
    }
    bool block_done(uint32_t i) override {
        note("block_done");
        std::lock_guard<std::mutex> lock(log_->mutex);
        return state_.at(i) == 2;
    }
    // A token is the index plus one, so 0 is not a block. With three blocks, tokens 1 to 3 give 0
    // to 2, while 0 or 4 gives -1.
    int32_t block_index(uintptr_t token) const override {
        return token >= 1 && token <= count_ ? static_cast<int32_t>(token - 1) : -1;
    }
    uintptr_t token(uint32_t i) const override { return i + 1; }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(this); }
    uint64_t played_frames() override {
        note("played_frames");
        std::lock_guard<std::mutex> lock(log_->mutex);
        return played_;
    }
    std::string describe() const override { return "fake output, " + std::to_string(count_) + " blocks"; }

    // Marks the given submitted blocks as played, all at once, and wakes the host.
    void finish(const std::vector<uint32_t>& indices) {
        uint64_t event = 0;
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            event = log_->event_handle;
            for (uint32_t i : indices) {
                // Free and already played blocks are passed over, so finish_all can name every
                // index and a duplicate counts its frames once.
                if (state_.at(i) == 1) {
                    state_[i] = 2;
                    played_ += frames_;
                }
            }
        }
        // Signalled after the lock is released, so the woken host can take the mutex at once. This
        // happens even when no block changed state.
        if (event) host_event_from_handle(event)->signal();
    }
    void finish_all() {
        std::vector<uint32_t> all;
        for (uint32_t i = 0; i < count_; ++i) all.push_back(i);
        finish(all);
    }
    bool submitted(uint32_t i) {
        std::lock_guard<std::mutex> lock(log_->mutex);
        return state_.at(i) == 1;
    }

private:
    // Records the call first, then runs a copy of fail outside the mutex. A failing call therefore
    // still shows in calls, and the hook may lock the log itself or throw.
    void note(const std::string& call) const {
        std::function<void(const std::string&)> fail;
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            log_->calls.push_back(call);
            fail = log_->fail;
        }
        if (fail) fail(call);
    }

    std::shared_ptr<FakeDeviceLog> log_;
    uint32_t count_;
    uint32_t frames_;
    std::vector<std::vector<int16_t>> pcm_;
    std::vector<int> state_;  // 0 free, 1 submitted, 2 played
    uint64_t played_ = 0;
};

class FakeEditor : public HostEditor {
public:
    std::shared_ptr<VlSong> edited;
    uint32_t pattern = 0;
    uint32_t volume = 128;
    uint32_t heard_speed = 0;
    uint32_t heard_volume = 0;
    std::vector<HostPreview> previews;
    std::vector<HostPlaybackControl> controls;

    std::shared_ptr<VlSong> song() const override { return edited; }
    uint32_t current_pattern() const override { return pattern; }
    uint32_t global_volume() const override { return volume; }
    void set_heard(uint32_t speed, uint32_t gv) override {
        heard_speed = speed;
        heard_volume = gv;
    }
    bool has_previews() const override { return !previews.empty(); }
    // std::exchange leaves an empty list behind, so each preview is handed over once and
    // has_previews turns false.
    std::vector<HostPreview> take_previews() override { return std::exchange(previews, {}); }
    std::vector<HostPlaybackControl> take_playback_controls() override { return std::exchange(controls, {}); }
};

// One host on a fake platform whose every device is a FakeOutput of the given geometry.
struct HostRig {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<FakeDeviceLog> device_log = std::make_shared<FakeDeviceLog>();
    FakeOutput* output = nullptr;  // the device of the latest start (owned by the host)
    uint32_t blocks = 3;
    uint32_t frames = 512;
    std::unique_ptr<WindowsAudio> host;
    FakeEditor editor;
    HostWindow window = reinterpret_cast<HostWindow>(uintptr_t{0x1234});

    explicit HostRig(bool threaded = true, uint32_t block_count = 3, uint32_t block_frames = 512)
        : blocks(block_count), frames(block_frames) {
        host = std::make_unique<WindowsAudio>(threaded, platform);
        // The factory holds this, so the rig must stay where it was built. It reads blocks and
        // frames at each call, so a change to them takes effect with the next device.
        host->use_output_factory([this] {
            auto device = std::make_unique<FakeOutput>(device_log, blocks, frames);
            output = device.get();
            return device;
        });
    }
    void start(SongPlayer::Mode mode = SongPlayer::Mode::song, uint32_t order = 0, uint32_t row = 0) {
        host->start(window, editor, row, editor.edited, mode, order);
    }
    // Plays every outstanding block and waits until the host has submitted new ones (or stopped).
    size_t completed() {
        std::lock_guard<std::mutex> lock(device_log->mutex);
        return device_log->completed.size();
    }
    // Needs a threaded host, because nothing here polls. It waits on completions: with 6 blocks
    // completed before and 3 outstanding, until the count reaches 9.
    void play_all_and_wait() {
        // Read before finish_all, since the woken host thread may complete blocks before the next
        // statement runs.
        const size_t before = completed();
        size_t outstanding = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(host->state_mutex);
            // Without a device, output may point at one already destroyed. The lock ends with this
            // scope so that the wait below does not hold up the host thread.
            if (!host->device) return;
        }
        for (uint32_t i = 0; i < blocks; ++i) outstanding += output->submitted(i) ? 1 : 0;
        output->finish_all();
        eventually([&] { return completed() >= before + outstanding; });
    }
    std::vector<int16_t> heard() {
        std::lock_guard<std::mutex> lock(device_log->mutex);
        return device_log->heard;
    }
};

inline VlSample square_sample(uint32_t length, int16_t level);

// A sample-mode song: one looped square-wave sample (+-20000), stereo, tempo
// 125, the given speed, patterns and orders.
inline std::shared_ptr<VlSong> square_song(std::vector<VlPattern> patterns, std::vector<uint8_t> orders,
                                           uint8_t speed = 6) {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    h[0] = 'V';
    h[1] = 'O';
    h[2] = 'R';
    h[3] = 'M';
    h[44] = 1;
    h[48] = 128;
    h[49] = 48;
    h[50] = speed;
    h[51] = 125;
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    song->samples.push_back(square_sample(64, 20000));
    song->patterns = std::move(patterns);
    // Nothing is appended, so the caller ends the list with order_end itself.
    song->orders = std::move(orders);
    song->midi = default_midi_configuration();
    return song;
}

inline VlSample square_sample(uint32_t length, int16_t level) {
    VlSample s;
    s.header = default_sample_header();
    s.header[18] = 0x11;
    s.sixteen_bit = true;
    // Stores the length low byte first in two four-byte fields, at 48 and 56: a length of 300
    // gives 0x2C, 0x01, 0, 0 in both.
    for (int k = 0; k < 4; ++k) {
        s.header[48 + k] = static_cast<uint8_t>(length >> (8 * k));
        s.header[56 + k] = static_cast<uint8_t>(length >> (8 * k));
    }
    s.pcm.resize(length);
    // The first half is +level and the rest -level; an odd length of 5 gives two samples of +level
    // and three of -level. A level of -32768 would not change sign, since 32768 wraps back to it.
    for (uint32_t i = 0; i < length; ++i) s.pcm[i] = static_cast<int16_t>(i < length / 2 ? level : -level);
    return s;
}

// A C-5 of sample 1 at volume 64.
inline PlacedCell note_at(uint32_t row, uint32_t channel, uint8_t note = 60) {
    return {row, channel, PatternCell{note, 1, 64, 0, 0}};
}

#ifndef _WIN32
// Runs one check of host_pcm_check.py (numpy) and returns what it printed.
inline std::string run_check(const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "devices" / "host_pcm_check.py").string() + "'";
    // Single quotes let spaces through the shell, but an argument must not contain a single quote
    // itself.
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run python";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline void write_pcm(const std::filesystem::path& path, const std::vector<int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    // Raw samples in the machine's byte order, with no header: 1,024 samples make 2,048 bytes.
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}
#endif

}  // namespace vl::test
