/*
 * Picks the audio backend by name and, for WASAPI and ASIO, pairs it with waveOut in a
 * FallbackOutput. open() tries the primary and, when that throws, the fallback; the one that
 * opened becomes `active` and receives the later calls. The reason for a switch is kept in a
 * process-wide note, guarded by a mutex and read through audio_fallback_note(). close() destroys
 * both backends, so a closed object cannot be opened again.
 */
#include "devices/audio_backends.hpp"

#include <mutex>
#include <stdexcept>

namespace vl {

namespace {
std::mutex fallback_mutex;
std::string fallback_note;

void set_note(std::string text) {
    std::lock_guard<std::mutex> lock(fallback_mutex);
    fallback_note = std::move(text);
}
}  // namespace

std::string audio_fallback_note() {
    std::lock_guard<std::mutex> lock(fallback_mutex);
    return fallback_note;
}

FallbackOutput::FallbackOutput(AudioOutputPtr primary_output, AudioOutputPtr fallback_output)
    : primary(std::move(primary_output)), fallback(std::move(fallback_output)) {}

FallbackOutput::~FallbackOutput() { close(); }

// Gate for calls that need an open stream: it throws before a successful open() and after close().
// Methods that test `active` themselves return a neutral value instead, such as 0 or -1.
AudioOutput& FallbackOutput::current() const {
    if (!active) throw std::runtime_error("Audio backend is not open");
    return *active;
}

const char* FallbackOutput::backend_name() const { return active ? active->backend_name() : "audio"; }

// A std::exception from the primary's enumeration is swallowed and the fallback's list is
// returned. After close() both pointers are null and the list is empty.
std::vector<AudioOutput::Device> FallbackOutput::enumerate() {
    try {
        if (primary) return primary->enumerate();
    } catch (const std::exception&) {
    }
    if (!fallback) return {};
    return fallback->enumerate();
}

AudioOutput::Format FallbackOutput::open(const std::string& device, Format format, uint64_t callback_handle,
                                         uint32_t callback_flags) {
    set_note({});
    if (!primary || !fallback) throw std::runtime_error("Audio backend cannot be opened twice");
    try {
        Format opened = primary->open(device, format, callback_handle, callback_flags);
        active = primary.get();
        return opened;
    } catch (const std::exception& e) {
        set_note(std::string(primary->backend_name()) + " failed: " + e.what());
    }
    // The failed open may have got partway, so the primary gives up what it acquired before the
    // fallback is opened.
    primary->close();
    // The device id was meant for the primary, and the waveOut backend throws on a non-empty one.
    // If this call throws as well, `active` is not set and the exception reaches the caller.
    Format opened = fallback->open("", format, callback_handle, callback_flags);
    active = fallback.get();
    return opened;
}

void FallbackOutput::pause() { current().pause(); }
void FallbackOutput::restart() { current().restart(); }
void FallbackOutput::reset() { current().reset(); }

void FallbackOutput::close() {
    // `active` points into primary or fallback without owning it, so it is closed and cleared
    // before the owners are destroyed.
    if (active) active->close();
    active = nullptr;
    primary.reset();
    fallback.reset();
}

uint32_t FallbackOutput::block_count() const { return current().block_count(); }
uint32_t FallbackOutput::block_frames() const { return current().block_frames(); }
int16_t* FallbackOutput::block_pcm(uint32_t i) { return current().block_pcm(i); }
void FallbackOutput::prepare_block(uint32_t i) { current().prepare_block(i); }
void FallbackOutput::submit_block(uint32_t i) { current().submit_block(i); }
void FallbackOutput::complete_block(uint32_t i) { current().complete_block(i); }
bool FallbackOutput::block_done(uint32_t i) { return current().block_done(i); }
int32_t FallbackOutput::block_index(uintptr_t token) const { return active ? active->block_index(token) : -1; }
uintptr_t FallbackOutput::token(uint32_t i) const { return current().token(i); }
uintptr_t FallbackOutput::handle() const { return active ? active->handle() : 0; }
uint64_t FallbackOutput::played_frames() { return active ? active->played_frames() : 0; }
std::string FallbackOutput::describe() const { return active ? active->describe() : "audio backend not opened"; }
void FallbackOutput::set_draining(bool draining) {
    if (active) active->set_draining(draining);
}

OutputCreators system_output_creators() {
    OutputCreators c;
    c.wave = [] { return create_wave_output(); };
    c.wasapi = [](const std::string& device, uint32_t frames) { return create_wasapi_output(device, frames); };
    c.asio = [](const std::string& driver, uint32_t frames) { return create_asio_output(driver, frames); };
    return c;
}

// Both backends are constructed here, before any open(). An exception from a creator therefore
// reaches the caller directly; the switch to waveOut covers failures in open() and enumerate(),
// not in construction.
AudioOutputPtr create_preferred_output(const std::string& backend, const std::string& device,
                                       uint32_t requested_frames, const OutputCreators& creators) {
    if (backend == "waveout") return creators.wave();
    if (backend == "wasapi")
        return std::make_unique<FallbackOutput>(creators.wasapi(device, requested_frames), creators.wave());
    if (backend == "asio")
        return std::make_unique<FallbackOutput>(creators.asio(device, requested_frames), creators.wave());
    throw std::runtime_error("Unknown audio backend: " + backend);
}

AudioOutputPtr create_preferred_output(const std::string& backend, const std::string& device,
                                       uint32_t requested_frames) {
    return create_preferred_output(backend, device, requested_frames, system_output_creators());
}

}  // namespace vl
