#pragma once
// The sample list page's Alt-key commands: slot insertion and removal,
// renumbering, whole-sample edits, retuning and the audition mode. Portable:
// the window supplies the number prompt, the audio stop and the export.
#include <functional>
#include <string>

#include "app/pages/page_context.hpp"

namespace vl {

struct SampleCommandHooks {
    // The modal number prompt: true when accepted, `value` then the answer.
    std::function<bool(const std::string& prompt, unsigned& value, unsigned minimum, unsigned maximum)> number;
    // Stops playback and every audition before an edit.
    std::function<void()> stop_audio;
    // Writes the current sample: 0 native sample file, 1 WAV, 2 S3I.
    std::function<void(unsigned format)> export_sample;
};

// One Alt key of the page (neither Ctrl nor Shift held), by scan code, on the
// slot the page shows (the screen record's current sample); false
// when declined, so the key goes on along the road. Failures of the edits are
// vl::CoreError, thrown after the audio stopped and before the song changed.
bool sample_alt_key(PageContext& context, const SampleCommandHooks& hooks, bool& multichannel, unsigned scan);

}  // namespace vl
