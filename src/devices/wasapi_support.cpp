/*
 * Pure calculations and texts for the WASAPI backend, without state. While opening a stream the
 * backend asks engine_period() first, and buffer_duration() when the low-latency path is not
 * taken.
 */
#include "devices/wasapi_support.hpp"

#include <algorithm>
#include <cstdio>

namespace vl::wasapi {

std::string hresult_text(uint32_t hr) {
    switch (hr) {
    case 0x80004003u: return "invalid audio device pointer";
    case 0x80040154u: return "WASAPI is not registered on this system";
    case 0x8007000Eu: return "out of memory";
    case 0x88890001u: return "the audio client is not initialized";
    case 0x88890004u: return "the audio device was removed or changed";
    case 0x88890006u: return "the requested buffer is too large";
    case 0x88890008u: return "the device rejected the audio format";
    case 0x8889000Au: return "the device is in exclusive use by another program";
    case 0x88890010u: return "the Windows audio service is not running";
    case 0x88890014u: return "the audio event was not registered";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "WASAPI error 0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

std::optional<uint32_t> engine_period(uint32_t requested, uint32_t default_period, uint32_t fundamental,
                                      uint32_t minimum, uint32_t maximum) {
    if (fundamental == 0) return std::nullopt;
    // A request above the maximum is refused rather than reduced, so the caller can honour it with
    // an ordinary shared buffer.
    if (requested != 0 && requested > maximum) return std::nullopt;
    uint32_t target = requested != 0 ? requested : default_period;
    // std::clamp needs its lower bound not to exceed the upper one, hence the inner max.
    target = std::clamp(target, minimum, std::max(minimum, maximum));
    // Rounds up to a multiple of the fundamental period: 200 frames with a fundamental of 32
    // become 224. The 64-bit sum cannot overflow, and the result is capped at the maximum below.
    uint64_t rounded = (uint64_t{target} + fundamental - 1) / fundamental * fundamental;
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, maximum));
}

int64_t buffer_duration(uint32_t requested, uint32_t sample_rate) {
    if (requested == 0 || sample_rate == 0) return 0;
    // Rounded up so the duration is not shorter than the request: 512 frames at 44,100 Hz give
    // 116,100 units, about 11.61 ms.
    return static_cast<int64_t>((uint64_t{requested} * 10000000u + sample_rate - 1) / sample_rate);
}

std::string description(const std::string& friendly_name, uint32_t buffer_frames, uint32_t song_rate,
                        double period_ms, bool low_latency, uint32_t requested, uint32_t empty_events) {
    char buffering[128];
    // The device name stays out of this fixed buffer, so its length cannot truncate the numbers.
    std::snprintf(buffering, sizeof buffering, "%u frames (%.2f ms), period %.2f ms", buffer_frames,
                  song_rate ? buffer_frames * 1000.0 / song_rate : 0.0, period_ms);
    return "WASAPI: " + friendly_name + ", 44100 Hz stereo PCM, buffer " + buffering + ", " +
           (low_latency ? "IAudioClient3" : "shared / Windows SRC") + ", requested " +
           (requested ? std::to_string(requested) : std::string("Auto")) + ", empty-buffer events " +
           std::to_string(empty_events);
}

}  // namespace vl::wasapi
