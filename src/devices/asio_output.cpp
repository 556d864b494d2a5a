/*
 * Plays 16-bit stereo blocks through an ASIO driver. open loads the driver, agrees on rate, buffer
 * size and sample type, and builds a ring of blocks; restart then lets the driver call back. The
 * host fills a block and submits it, buffer_switch copies blocks out in ring order and signals an
 * event, and the host polls block_done before handing the block back with complete_block. Block
 * states and the heard position are atomics shared between host and driver callbacks, which find
 * their stream through one process-wide pointer.
 */
#include "devices/asio_output.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace vl {
namespace {

// The driver's callbacks carry no stream argument, so they look here. restart claims the pointer
// and release clears it, which limits the process to one active stream.
std::atomic<AsioOutput*> active_instance{nullptr};

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

}  // namespace

// ------------------------------------------------------------ portable pieces

uint32_t asio_sample_bytes(uint32_t type) {
    // A size of 0 marks a type that cannot be converted; open refuses such a driver.
    switch (type) {
    case asio_int16_lsb: return 2;
    case asio_int24_lsb: return 3;
    case asio_int32_lsb:
    case asio_float32_lsb: return 4;
    default: return 0;
    }
}

void convert_asio_channel(const int16_t* interleaved, uint32_t channel, uint32_t frames, uint32_t type,
                          void* dest) {
    auto* out = static_cast<uint8_t*>(dest);
    // Samples of the two channels alternate, so a channel starts at its own index and advances by
    // 2.
    const int16_t* in = interleaved + channel;
    for (uint32_t f = 0; f < frames; ++f, in += 2) {
        const int16_t s = *in;
        switch (type) {
        case asio_int16_lsb:
            std::memcpy(out + f * 2, &s, 2);
            break;
        case asio_int24_lsb: {
            const uint16_t u = static_cast<uint16_t>(s);
            // The sample fills the upper 16 of 24 bits, low byte first: 0x1234 becomes 00 34 12.
            out[f * 3] = 0;
            out[f * 3 + 1] = static_cast<uint8_t>(u);
            out[f * 3 + 2] = static_cast<uint8_t>(u >> 8);
            break;
        }
        case asio_int32_lsb: {
            // Multiplying avoids shifting a negative value, and the extreme -32768 * 65536 =
            // -2147483648 still fits.
            const int32_t v = int32_t{s} * 65536;
            std::memcpy(out + f * 4, &v, 4);
            break;
        }
        case asio_float32_lsb: {
            // Maps to -1.0 up to just below 1.0, since 32767 / 32768 is about 0.99997.
            const float v = static_cast<float>(s) * (1.0f / 32768.0f);
            std::memcpy(out + f * 4, &v, 4);
            break;
        }
        default:
            return;
        }
    }
}

int32_t choose_asio_buffer_size(const AsioBufferRange& r, uint32_t requested) {
    if (r.minimum < 1 || r.minimum > r.maximum || r.maximum > 65536) fail("Invalid ASIO buffer range");
    // 64-bit arithmetic: a driver's granularity or preferred size may be any 32-bit value.
    int64_t target = requested != 0 ? int64_t{requested} : int64_t{r.preferred};
    if (target < r.minimum) {
        target = r.minimum;
    } else if (target >= r.maximum) {
        target = r.maximum;
    }
    int64_t size;
    // Granularity -1 means powers of two. Doubling stops at the first size that reaches the target
    // or cannot double within the maximum: target 300 with maximum 1024 gives 512, and target 900
    // with maximum 1000 also gives 512.
    if (r.granularity == -1) {
        size = 1;
        if (!(target < 2 || r.maximum < 2)) {
            do {
                size *= 2;
            } while (!(size >= target || size > r.maximum / 2));
        }
    } else if (r.granularity >= 1) {
        const int64_t g = r.granularity;
        // Rounds up to the next step counted from the minimum: minimum 64, step 48 and target 200
        // give 64 + 3 * 48 = 208. If the maximum is 200, the next line falls back to the last step
        // within it, 160.
        size = r.minimum + g * ((target - r.minimum + g - 1) / g);
        if (size > r.maximum) size = r.minimum + g * ((r.maximum - r.minimum) / g);
    } else {
        size = target;
    }
    // A power of two can still miss the range: minimum 600 with maximum 1000 ends at 512 and fails
    // here.
    if (size < r.minimum || size > r.maximum) fail("No usable ASIO buffer size");
    return static_cast<int32_t>(size);
}

// ------------------------------------------------------------------- output

AsioOutput::AsioOutput(std::shared_ptr<AsioSystem> s, std::string key, uint32_t frames)
    : system(std::move(s)), driver_key(std::move(key)), requested(frames) {}

AsioOutput::~AsioOutput() { release(); }

// A paused stream is still returned, because pause keeps the claim on the pointer.
AsioOutput* AsioOutput::running_output() { return active_instance.load(std::memory_order_acquire); }

std::vector<AudioOutput::Device> AsioOutput::enumerate() {
    std::vector<Device> list;
    for (const AsioDriverEntry& e : system->drivers()) list.push_back(Device{e.key_name, e.description, false});
    return list;
}

AudioOutput::Format AsioOutput::open(const std::string& device, Format format, uint64_t callback_handle,
                                     uint32_t callback_flags) {
    com_apartment.reset();
    // Kept in a member because the driver needs COM for as long as it is loaded; release drops it
    // after the driver.
    com_apartment = system->enter_apartment();
    if (!com_apartment) fail("ASIO: COM is not initialized on this thread");

    // The device argument takes precedence over the key given at construction; if both are empty,
    // the first listed driver is used.
    const std::string wanted = device.empty() ? driver_key : device;
    const std::vector<AsioDriverEntry> entries = system->drivers();
    const AsioDriverEntry* entry = nullptr;
    for (const AsioDriverEntry& e : entries) {
        if (wanted.empty() || e.key_name == wanted) {
            entry = &e;
            break;
        }
    }
    if (!entry) fail(wanted.empty() ? std::string("No ASIO drivers are installed") : "ASIO driver not found: " + wanted);
    driver_name = entry->description;

    AsioSystem::LoadResult loaded = AsioSystem::LoadResult::cannot_load;
    // Held locally until the buffers exist, so every failure up to there releases the driver.
    std::unique_ptr<AsioDriver> d = system->load(entry->class_id, loaded);
    if (loaded == AsioSystem::LoadResult::invalid_class_id) fail("ASIO driver has an invalid class id: " + entry->key_name);
    if (!d || loaded != AsioSystem::LoadResult::loaded) fail("Cannot load the ASIO driver: " + driver_name);

    if (!d->init()) {
        // The message has to be fetched before the driver is destroyed.
        std::string message = d->error_message();
        d.reset();
        fail("ASIO driver did not initialize: " + message);
    }
    int32_t inputs = 0, outputs = 0;
    if (d->get_channels(inputs, outputs) != 0 || outputs < 2) fail("ASIO driver has no stereo output: " + driver_name);

    const double rate = format.sample_rate;
    double current = 0;
    // The rate is set only when the driver cannot report it or reports a different one.
    if (d->get_sample_rate(current) != 0 || current != rate) {
        if (d->can_sample_rate(rate) != 0)
            fail("ASIO driver does not support " + std::to_string(format.sample_rate) + " Hz: " + driver_name);
        if (d->set_sample_rate(rate) != 0) fail("ASIO driver rejected the sample rate: " + driver_name);
    }

    AsioBufferRange range;
    if (d->get_buffer_size(range) != 0) fail("ASIO driver did not report buffer sizes: " + driver_name);
    const int32_t size = choose_asio_buffer_size(range, requested);

    int32_t types[2] = {0, 0};
    // Both channels must share one type, because sample_type is stored once and used for both.
    const bool typed = d->get_output_type(0, types[0]) == 0 && d->get_output_type(1, types[1]) == 0;
    if (!typed || types[0] != types[1] || asio_sample_bytes(static_cast<uint32_t>(types[0])) == 0)
        fail("ASIO driver uses an unsupported PCM type: " + driver_name);
    sample_type = static_cast<uint32_t>(types[0]);

    // Indexed by buffer half first, then by channel.
    std::array<std::array<void*, 2>, 2> buffers{};
    if (d->create_buffers(size, buffers) != 0) {
        std::string message = d->error_message();
        d.reset();
        fail("ASIO driver rejected the buffers: " + message);
    }
    // From here on a failure leaves the driver in the member, and release has to dispose of the
    // buffers and unload it.
    driver = std::move(d);
    buffers_created = true;
    asio_frames = static_cast<uint32_t>(size);
    channel_buffers = buffers;

    int32_t in_latency = 0, out_latency = 0;
    // The limit of 60 buffers bounds both the ring size below and the number of pending timeline
    // entries.
    if (driver->get_latencies(in_latency, out_latency) != 0 || out_latency < 0 ||
        int64_t{out_latency} > int64_t{60} * asio_frames)
        fail("ASIO driver did not report a usable output latency");
    output_latency = static_cast<uint32_t>(out_latency);

    // Latency rounded up to whole buffers, plus three: 1000 frames of latency with 512-frame
    // buffers give 2 + 3 = 5 blocks.
    block_total = (output_latency + asio_frames - 1) / asio_frames + 3;  // at most 63
    blocks = std::make_unique<Block[]>(block_total);
    for (uint32_t i = 0; i < block_total; ++i) blocks[i].pcm.assign(std::size_t{asio_frames} * 2, 0);
    sample_rate = format.sample_rate;

    const std::size_t bytes = std::size_t{asio_frames} * asio_sample_bytes(sample_type);
    for (auto& half : channel_buffers) {
        for (void* b : half) {
            if (!b) fail("ASIO driver returned a null buffer");
            // Both halves start silent, so nothing left in the driver's memory is played before
            // the first switch.
            std::memset(b, 0, bytes);
        }
    }

    // A caller's event is only signalled. One created here is also kept in own_event, so that
    // release closes it and never the caller's.
    if (callback_flags == callback_event && callback_handle != 0) {
        notify_event = static_cast<uintptr_t>(callback_handle);
    } else {
        own_event = system->create_event();
        if (!own_event) fail("Cannot create the ASIO audio event");
        notify_event = own_event;
    }
    return Format{format.sample_rate, 2};
}

void AsioOutput::restart() {
    if (!driver || started.load()) return;
    AsioOutput* expected = nullptr;
    // A failed exchange puts the current holder in expected. Finding this stream there is the
    // normal case when resuming after pause.
    if (!active_instance.compare_exchange_strong(expected, this) && expected != this)
        fail("Another ASIO stream is already active");
    // Set before the driver starts, because static_buffer_switch ignores calls while it is false
    // and the driver may call back from within start.
    started.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (driver->start() != 0) {
        started.store(false);
        // The failed exchange may have changed expected, so it is set again before the claim is
        // given up.
        expected = this;
        active_instance.compare_exchange_strong(expected, nullptr);
        fail("ASIO driver did not start: " + driver_name);
    }
}

// Stops the callbacks but keeps the buffers, the block states, the frame counters and the claim on
// active_instance, so restart continues where playback stopped.
void AsioOutput::pause() {
    if (driver && started.load()) {
        driver->stop();
        started.store(false);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

void AsioOutput::reset() { pause(); }

void AsioOutput::close() { release(); }

// Undoes open and restart, and may be called repeatedly or after a partly failed open. The order
// matters: stop the driver, withdraw the instance from the callbacks, dispose of the buffers,
// unload the driver, and only then free the blocks and leave COM.
void AsioOutput::release() {
    if (driver && started.load()) {
        driver->stop();
        started.store(false);
    }
    AsioOutput* expected = this;
    // An exchange rather than a plain store, so that another stream's claim is left alone.
    active_instance.compare_exchange_strong(expected, nullptr);
    if (driver) {
        if (buffers_created) {
            driver->dispose_buffers();
            buffers_created = false;
        }
        driver.reset();
    }
    channel_buffers = {};
    if (own_event) {
        system->close_event(own_event);
        own_event = 0;
    }
    notify_event = 0;
    blocks.reset();
    block_total = 0;
    com_apartment.reset();
}

AsioOutput::Block& AsioOutput::block(uint32_t i) {
    if (i >= block_total) throw std::out_of_range("ASIO block index out of range");
    return blocks[i];
}

// Unlike block(), an index out of range yields null instead of an exception.
int16_t* AsioOutput::block_pcm(uint32_t i) { return i < block_total ? blocks[i].pcm.data() : nullptr; }

// A block goes from free to submitted here, to played in buffer_switch and back to free in
// complete_block. The release store makes the PCM written beforehand visible to the callback that
// sees the new state.
void AsioOutput::submit_block(uint32_t i) {
    Block& b = block(i);
    if (b.state.load(std::memory_order_acquire) != free_block) fail("ASIO block is not free");
    b.state.store(submitted_block, std::memory_order_release);
}

void AsioOutput::complete_block(uint32_t i) { block(i).state.store(free_block, std::memory_order_release); }

bool AsioOutput::block_done(uint32_t i) {
    // The exchange clears the flag, so one request, or several that arrive together, is reported
    // by a single exception.
    if (restart_needed.exchange(false)) fail("ASIO device needs restart (reset or rate change): " + driver_name);
    Block& b = block(i);
    // Played only means copied into the driver's buffer; the block is done once the heard position
    // reaches its end. The state is tested first because its acquire load makes b.end valid to
    // read.
    return b.state.load(std::memory_order_acquire) == played_block &&
           heard_frames.load(std::memory_order_acquire) >= b.end;
}

int32_t AsioOutput::block_index(uintptr_t t) const {
    // Tokens count from 1, so 0 and values above block_total give -1.
    return t >= 1 && t <= block_total ? static_cast<int32_t>(t - 1) : -1;
}

std::string AsioOutput::describe() const {
    // Blocks exist from a successful open until release, so they tell whether there is anything to
    // describe.
    if (!blocks) return "ASIO (not opened)";
    return "ASIO: " + driver_name + ", " + std::to_string(sample_rate) + " Hz, buffer " + std::to_string(asio_frames) +
           " frames, driver latency " + std::to_string(output_latency) + " frames, queued blocks " +
           std::to_string(block_total) + ", underruns " + std::to_string(underruns.load());
}

void AsioOutput::open_control_panel() {
    if (driver) driver->control_panel();
}

// ------------------------------------------------------------------ callbacks

void AsioOutput::buffer_switch(int32_t half) {
    // Heard position: every buffer whose latency has passed.
    while (timeline_count > 0 && timeline[timeline_head].due <= output_frames) {
        // With 512-frame buffers and a latency of 1000, the first block is due at 0 + 512 + 1000 =
        // 1512. Later calls start at 512, 1024 and 1536, so the fourth call reports its 512 frames
        // as heard.
        heard_frames.store(timeline[timeline_head].consumed, std::memory_order_release);
        timeline_head = (timeline_head + 1) % timeline.size();
        --timeline_count;
    }
    void* const* dest = channel_buffers[static_cast<std::size_t>(half)].data();
    // Only this block is considered, so a block submitted out of ring order waits until its turn
    // comes.
    Block& b = blocks[next_block];
    if (b.state.load(std::memory_order_acquire) == submitted_block) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            if (dest[ch]) convert_asio_channel(b.pcm.data(), ch, asio_frames, sample_type, dest[ch]);
        }
        consumed_frames += asio_frames;
        // Stored before the state, whose release store publishes it to block_done.
        b.end = consumed_frames;
        b.state.store(played_block, std::memory_order_release);
        next_block = (next_block + 1) % block_total;
    } else {
        // The host is late: silence, never stale data.
        const std::size_t bytes = std::size_t{asio_frames} * asio_sample_bytes(sample_type);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            if (dest[ch]) std::memset(dest[ch], 0, bytes);
        }
        // Silence while draining is expected and is not counted as an underrun.
        if (!draining.load(std::memory_order_acquire)) underruns.fetch_add(1);
    }
    const uint32_t slot = (timeline_head + timeline_count) % timeline.size();
    // Silent buffers are recorded too, with consumed_frames unchanged, so the heard position does
    // not move on for frames that were never supplied.
    timeline[slot] = TimelineEntry{output_frames + asio_frames + output_latency, consumed_frames};
    output_frames += asio_frames;
    if (timeline_count < timeline.size()) {
        ++timeline_count;
    } else {
        timeline_head = (timeline_head + 1) % timeline.size();  // cannot happen within 60 buffers of latency
    }
    // Signalled for silent buffers as well, so a late host is woken to catch up.
    if (notify_event) system->signal_event(notify_event);
    driver->output_ready();
}

void AsioOutput::static_buffer_switch(int32_t half, bool) {
    AsioOutput* self = active_instance.load(std::memory_order_acquire);
    // Late or early calls, and halves other than 0 and 1, are dropped before they can index the
    // buffers.
    if (!self || !self->started.load(std::memory_order_acquire) || !self->blocks || (half != 0 && half != 1)) return;
    self->buffer_switch(half);
}

void* AsioOutput::static_buffer_switch_time_info(void* time, int32_t half, bool direct_process) {
    static_buffer_switch(half, direct_process);
    // The time information is not used and goes back unchanged.
    return time;
}

void AsioOutput::request_restart() {
    // The callback only sets a flag and wakes the host; the failure surfaces in the host's next
    // call to block_done.
    restart_needed.store(true);
    if (notify_event) system->signal_event(notify_event);
}

void AsioOutput::static_sample_rate_changed(double) {
    if (AsioOutput* self = active_instance.load(std::memory_order_acquire)) self->request_restart();
}

int32_t AsioOutput::static_asio_message(int32_t selector, int32_t value, void*, double*) {
    AsioOutput* self = active_instance.load(std::memory_order_acquire);
    switch (selector) {
    case 1:  // is this selector supported?
        // Names the selectors from 3 upward that are handled below, so a new case must be added
        // here too.
        return value == 3 || value == 4 || value == 5 || value == 6 || value == 7 || value == 15 ? 1 : 0;
    case 2:  // host engine version
        return 2;
    case 3:  // reset request
    case 4:  // buffer size change
    case 5:  // resync request
    case 6:  // latencies changed
        // The request is acknowledged even when no stream is active to act on it.
        if (self) self->request_restart();
        return 1;
    case 7:  // supports time info
        return 1;
    case 15:  // overload
        // An overload reported by the driver shares the counter with late blocks.
        if (self) self->underruns.fetch_add(1);
        return 1;
    default:
        return 0;
    }
}

// -------------------------------------------------------------- control panel

bool show_asio_control_panel(AsioSystem& system, const std::string& driver_key) {
    // A second instance of a driver that may be playing is never loaded.
    if (active_instance.load(std::memory_order_acquire)) return false;
    // Declared before the driver, so it is destroyed after it and COM outlasts the driver.
    auto apartment = system.enter_apartment();
    if (!apartment) return false;
    const std::vector<AsioDriverEntry> entries = system.drivers();
    const AsioDriverEntry* entry = nullptr;
    for (const AsioDriverEntry& e : entries) {
        if (driver_key.empty() || e.key_name == driver_key) {
            entry = &e;
            break;
        }
    }
    if (!entry) return false;
    AsioSystem::LoadResult loaded = AsioSystem::LoadResult::cannot_load;
    std::unique_ptr<AsioDriver> d = system.load(entry->class_id, loaded);
    if (!d || loaded != AsioSystem::LoadResult::loaded) return false;
    // The driver has to be initialized before its panel can open; no buffers are created and
    // playback is not started.
    if (!d->init()) return false;
    return d->control_panel() == 0;
}

bool show_asio_control_panel(const std::string& driver_key) {
    return show_asio_control_panel(*system_asio(), driver_key);
}

// The driver is not loaded until open is called; a requested size of 0 selects the driver's
// preferred one.
AudioOutputPtr create_asio_output(std::string driver, uint32_t requested_frames) {
    return std::make_unique<AsioOutput>(system_asio(), std::move(driver), requested_frames);
}

}  // namespace vl
