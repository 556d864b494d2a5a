/*
 * Copies a dialog choice into the desktop settings and words the outcome for the status line. The
 * flag returned by the first step selects the text in the second.
 */
#include "app/window/audio_settings.hpp"

#include <algorithm>

namespace vl {

bool apply_audio_settings(DesktopSettings& settings, const AudioSettingsChoice& choice) {
    // Limiting while still unsigned turns 7 into 3 and keeps huge values from becoming negative.
    const int32_t interpolation = int32_t(std::min<uint32_t>(choice.interpolation, 3));
    // Must be worked out before the assignments, after which nothing would differ.
    const bool changed = settings.audio_backend != choice.backend || settings.audio_device != choice.device ||
                         settings.buffer_frames != choice.frames ||
                         settings.boundary_declick != choice.boundary_declick ||
                         settings.output_protection != choice.peak_protection ||
                         settings.interpolation != interpolation;
    settings.audio_backend = choice.backend;
    settings.audio_device = choice.device;
    settings.buffer_frames = choice.frames;
    settings.boundary_declick = choice.boundary_declick;
    settings.output_protection = choice.peak_protection;
    settings.interpolation = interpolation;
    return changed;
}

const char* audio_settings_status(bool changed) {
    return changed ? "Audio settings saved; device reopens on playback." : "Audio settings kept.";
}

}  // namespace vl
