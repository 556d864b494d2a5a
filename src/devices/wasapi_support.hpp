#pragma once
// Decisions of the WASAPI backend that need no system call: error texts, the
// low-latency engine period and the device description.
#include <cstdint>
#include <optional>
#include <string>

namespace vl::wasapi {

// Text of an HRESULT for messages ("WASAPI error 0x%08lx" for unknown codes).
std::string hresult_text(uint32_t hr);

// Engine period (frames) for a low-latency stream, or nothing when the plain
// shared-mode initialisation must be used (requested above the maximum).
std::optional<uint32_t> engine_period(uint32_t requested, uint32_t default_period, uint32_t fundamental,
                                      uint32_t minimum, uint32_t maximum);

// 100-ns buffer duration for a requested frame count (0 lets Windows choose).
int64_t buffer_duration(uint32_t requested, uint32_t sample_rate);

std::string description(const std::string& friendly_name, uint32_t buffer_frames, uint32_t song_rate,
                        double period_ms, bool low_latency, uint32_t requested, uint32_t empty_events);

}  // namespace vl::wasapi
