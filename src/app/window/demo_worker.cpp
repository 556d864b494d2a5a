/*
 * Runs a renderer on its own thread, prepares its input and lays out its picture. demo_input
 * gathers playback state, hand_over leaves it in a one-slot mailbox, and run takes it, renders
 * without holding the lock and publishes the frame that draw_demo_mode can show. mutex_ guards the
 * mailbox, flags, counters, error text and retry time, while the frame travels through an atomic
 * pointer. thread_ is touched without the lock, so start and stop must not run at the same time as
 * each other.
 */
#include "app/window/demo_worker.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "devices/windows_audio.hpp"

namespace vl {

DemoWorker::~DemoWorker() { stop(); }

void DemoWorker::start() {
    {
        std::lock_guard lock(mutex_);
        // The clock hook is called with mutex_ held here, so it must not call back into a member
        // that locks.
        if (running_ || now() < retry_not_before_) return;
    }
    // Joined with the mutex free, because the ending thread still needs it to leave run. Assigning
    // over a joinable thread would terminate the program.
    if (thread_.joinable()) thread_.join();  // an earlier thread that ended by failing
    {
        std::lock_guard lock(mutex_);
        // Set before the thread exists, so a thread that fails at once clears it afterwards and is
        // not overwritten. ready_ is left alone: an input handed over while no thread ran is
        // rendered first.
        running_ = true;
        stop_ = false;
        error_.clear();
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        std::lock_guard lock(mutex_);
        running_ = false;
        retry_not_before_ = now() + std::chrono::seconds(1);
        throw;
    }
}

void DemoWorker::hand_over(const DemoRenderer::Input& input) {
    {
        std::lock_guard lock(mutex_);
        pending_ = input;
        ++input_count_;
        ready_ = true;
    }
    wake_.notify_one();
}

void DemoWorker::run() {
    std::string failure;
    try {
        auto renderer = std::make_unique<DemoRenderer>();
        const Clock::time_point started = now();
        for (;;) {
            DemoRenderer::Input input;
            {
                std::unique_lock lock(mutex_);
                // The predicate lets a notification sent before the wait still count and ignores
                // spurious wake-ups.
                wake_.wait(lock, [this] { return ready_ || stop_; });
                if (stop_) break;
                input = pending_;
                ready_ = false;
            }
            const double seconds = std::chrono::duration<double>(now() - started).count();
            Frame frame = render_hook ? render_hook(input, seconds) : renderer->render(input, seconds);
            // Stored before the count rises, so a caller that sees frames() grow finds that frame
            // or a newer one in latest() until stop drops it.
            latest_.store(std::move(frame));
            std::lock_guard lock(mutex_);
            ++frame_count_;
        }
    } catch (const std::exception& e) {
        failure = e.what();
        // An empty text would pass for a normal stop further down, and no error or retry delay
        // would be set.
        if (failure.empty()) failure = "Unknown renderer error";
    } catch (...) {
        failure = "Unknown renderer error";
    }
    std::lock_guard lock(mutex_);
    if (!failure.empty()) {
        error_ = failure;
        retry_not_before_ = now() + std::chrono::seconds(1);
    }
    running_ = false;
}

void DemoWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for a frame in progress to finish; the lock is released first because run needs it to
    // exit.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        retry_not_before_ = {};
    }
    // After the join the old thread can no longer store a frame, so the pointer stays null until a
    // restart.
    latest_.store(nullptr);
}

uint64_t DemoWorker::inputs() const {
    std::lock_guard lock(mutex_);
    return input_count_;
}

uint64_t DemoWorker::frames() const {
    std::lock_guard lock(mutex_);
    return frame_count_;
}

bool DemoWorker::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string DemoWorker::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void DemoMode::close() {
    active = false;
    worker.stop();
}

std::array<uint32_t, 8> demo_palette(const Palette& screen) {
    const Palette& camouflage = palette_presets[2].colours;
    const bool preset = std::equal(screen.begin(), screen.end(), camouflage.begin(), [](const auto& a, const auto& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    });
    if (preset) return demo_default_palette;
    const PaletteColour c = screen[2];
    const double mean = (double(c.r) + c.g + c.b) / 3;
    std::array<double, 3> base{};
    const std::array<uint8_t, 3> channel{c.r, c.g, c.b};
    // Stretches each channel's distance from the mean sixfold around 145: (100, 120, 140) has mean
    // 120 and becomes 25, 145, 265, clamped to 45, 145, 230.
    for (int k = 0; k < 3; ++k) base[k] = std::clamp((channel[k] - mean) * 6 + 145, 45.0, 230.0);
    std::array<uint32_t, 8> out{};
    for (int i = 0; i < 8; ++i) {
        const double t = i / 7.0;
        uint32_t rgb = 0;
        for (int k = 0; k < 3; ++k) {
            // Two straight pieces meet at base when t = 0.7. For base 145 the entries start at 7,
            // pass 119 at i = 4 and 149 at i = 5, and end at 240.
            const double v = t < 0.7 ? 7 + (base[k] - 7) * t / 0.7 : base[k] + (240 - base[k]) * (t - 0.7) / 0.3;
            rgb = rgb << 8 | uint32_t(std::clamp(int32_t(std::trunc(v)), 0, 255));
        }
        out[i] = rgb;
    }
    return out;
}

std::pair<float, float> demo_pitch(const SongPlayer::Display& d) {
    double weights = 0, weighted = 0;
    int32_t lowest = 73, highest = -1;
    for (std::size_t ch = 0; ch < 64; ++ch) {
        if (d.muted[ch]) continue;
        for (int32_t n = 0; n <= 72; ++n) {
            const uint16_t v = d.notes[ch][std::size_t(n)];
            // The weight is what the low byte has above 193, so 209 weighs 16 and 193 or less is
            // skipped; a high byte of 1 also excludes the note.
            const int32_t level = int32_t(v & 0xFF) - 193;
            if (level <= 0 || (v >> 8) == 1) continue;
            weights += level;
            weighted += double(n) * level;
            lowest = std::min(lowest, n);
            highest = std::max(highest, n);
        }
    }
    // Returns before a division by zero and before the starting bounds 73 and -1 could be used.
    // Note 24 at level 10 with note 48 at level 30 has mean 42, giving 0.583 and a spread of
    // 0.333.
    if (weights <= 0) return {-1.0f, 0.0f};
    return {float(weighted / weights / 72), float(highest - lowest) / 72.0f};
}

DemoRenderer::Input demo_input(WindowsAudio& host, const Palette& screen, int32_t scene, int32_t width,
                               int32_t height) {
    DemoRenderer::Input in;
    SongPlayer::Display display;
    SongPosition position;
    {
        std::lock_guard lock(host.state_mutex);
        if (host.has_voices()) {
            std::copy(std::begin(host.scope_rings[1]), std::end(host.scope_rings[1]), in.scope[0].begin());
            std::copy(std::begin(host.scope_rings[2]), std::end(host.scope_rings[2]), in.scope[1].begin());
        }
        in.animate = host.playing() || host.has_voices();
        display = host.audible_display;
        in.serial = host.meter_sequence;
    }
    {
        std::lock_guard lock(host.state_mutex);
        position = host.audible_position;
    }
    const auto [centre, spread] = demo_pitch(display);
    in.scene = scene;
    in.tempo = int32_t(display.tempo);
    in.width = std::max(width, 64);
    in.height = std::max(height, 64);
    in.pitch_centre = centre;
    in.pitch_spread = spread;
    // Integer division makes this change once per 16 steps of position.row: order 3 with row 35
    // gives 768 + 2 = 770.
    in.row_counter = int32_t(position.order) * 256 + int32_t(position.row) / 16;
    in.palette = demo_palette(screen);
    return in;
}

DemoKeyResult demo_key(uint32_t key, bool ctrl, bool shift, bool alt, int32_t scene, bool playing) {
    const int32_t current = scene < 0 ? 0 : scene;
    if (key == 0x1B) return {DemoKey::close};
    if (key == 'G' && ctrl && shift) return {DemoKey::skin_switch};
    if (key == 'A') return {DemoKey::choose_scene, -1};
    if (key >= '1' && key <= '4') return {DemoKey::choose_scene, int32_t(key - '1')};
    if (key == 0x27) return {DemoKey::choose_scene, (current + 1) % 4};
    if (key == 0x25) return {DemoKey::choose_scene, (current + 3) % 4};
    // F5 and F8 must be tested before the F1 to F12 range below, which would close the mode.
    if (key == 0x74) return {playing ? DemoKey::swallow : DemoKey::play};
    if (key == 0x77) return {DemoKey::stop};
    if (key >= 0x70 && key <= 0x7B) return {DemoKey::close_and_pass};
    return {alt ? DemoKey::pass : DemoKey::swallow};
}

int32_t demo_overlay_font(int32_t client_height) {
    if (client_height <= 587) return 14;
    if (client_height > 1049) return 24;
    // Meets both limits without a jump: 588 gives 14 and 1049 gives 24.
    return client_height / 42;
}

std::string demo_overlay_title(int32_t chosen_scene, int32_t shown_scene) {
    std::string s = "DEMO / ";
    if (chosen_scene < 0 || chosen_scene > 3) s += "AUTO / ";
    return s + DemoRenderer::name(shown_scene);
}

std::array<int32_t, 4> demo_picture(int32_t width, int32_t height) {
    // Whichever side is tighter decides: 1280 x 1024 gives 1280 x 720 with 152 black rows above,
    // while 1000 x 400 gives 711 x 399.
    const int32_t w = std::min(width, height * 16 / 9), h = w * 9 / 16;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

void draw_demo_mode(ui::skin::Surface& s, int32_t width, int32_t height, const DemoFrame* frame,
                    int32_t chosen_scene, bool overlay) {
    using ui::skin::Align;
    using ui::skin::Font;
    if (width < 1 || height < 1) return;
    s.fill({0, 0, width, height}, ui::skin::rgb(0, 0, 0));
    // Before the first frame (or with a malformed one) the window stays black.
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        frame->pixels.size() < std::size_t(frame->width) * std::size_t(frame->height))
        return;
    const auto [left, top, w, h] = demo_picture(width, height);
    s.bitmap({left, top, left + w, top + h}, frame->pixels.data(), frame->width, frame->height);
    if (!overlay) return;
    const int32_t font = demo_overlay_font(height), bottom = 2 * font + 16;
    s.text(Font::text, demo_overlay_colour, {20, 16, width - 20, bottom},
           ui::skin::utf16(demo_overlay_title(chosen_scene, frame->scene)), Align::left);
    s.text(Font::text, demo_overlay_colour, {width - 100, 16, width - 16, bottom}, u"[ Back ]", Align::right);
    s.text(Font::text, demo_overlay_colour, {20, height - 3 * font, width - 20, height - 12},
           ui::skin::utf16(demo_overlay_help), Align::centre);
}

bool demo_back_hit(int32_t x, int32_t y, int32_t client_width) { return x >= client_width - 119 && y <= 63; }

}  // namespace vl
