/*
 * Decides whether the text of a caught refusal is an expected one, and aborts the process when it
 * is not, which the fuzzer reports as a crash. The reader's texts are accepted on every check,
 * while the writer's count only where a caller passes them as the extra set. A target can thus
 * allow writer texts around a save and still abort when a load gives one.
 */
#pragma once
// The refusals the native readers may give; anything else is a defect.
#include <cstdlib>
#include <set>
#include <string>

namespace vl::fuzz {

// Texts are matched whole, so a refusal reworded in the reader must be reworded here too, or the
// targets abort on it. The set is built on the first call and then shared by reference.
inline const std::set<std::string>& module_messages() {
    static const std::set<std::string> messages = {
        "VL file exceeds the 64 MB input limit",
        "Truncated VL file or invalid offset",
        "Invalid VL signature: VORM",
        "Invalid VL signature: VORI",
        "Invalid VL signature: VORS",
        "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns",
        "Unsupported VL compatible-version: exceeds original limit 0x217",
        "Unsupported extended VL song flags",
        "Invalid VL playback settings",
        "Invalid VL channel settings",
        "Order references missing pattern",
        "Invalid VL instrument MIDI settings",
        "Invalid VL instrument settings",
        "Invalid instrument note/sample map",
        "Invalid VL envelope node count",
        "Invalid envelope loop",
        "Invalid envelope sustain",
        "Invalid VL envelope point",
        "Unsupported VL sample conversion flags",
        "Invalid VL sample settings",
        "Decoded samples exceed 256 MB limit",
        "Invalid sample loop bounds",
        "Invalid sample C5 frequency",
        "Unsupported conversion flags for compressed VL sample",
        "Invalid compressed sample bit width",
        "Truncated compressed sample block",
        "Pattern exceeds DOS VL limits (200 rows / 64 KB)",
        "Truncated VL pattern",
        "Invalid VL pattern channel",
        "Pattern instrument/sample index out of range",
        "Unsupported volume column command",
        "Unsupported pattern effect",
        "Trailing data in VL pattern",
        "Unterminated VL MIDI macro",
    };
    return messages;
}

inline const std::set<std::string>& writer_messages() {
    static const std::set<std::string> messages = {
        "Song exceeds DOS VL save limits",     "VL title or message exceeds its field size",
        "Invalid VL edit history",             "Invalid packed pattern size",
        "Pattern has unflushed edits",         "Sample exceeds VL save limit",
        "8-bit sample contains an out-of-range value", "Saved VL file exceeds 64 MB limit",
    };
    return messages;
}

// For example, "Truncated VL pattern" passes with no extra set, but "Truncated sample file" aborts
// unless the caller's set lists it.
inline void require_known(const std::string& message, const std::set<std::string>& extra = {}) {
    if (module_messages().count(message) || extra.count(message)) return;
    std::abort();
}

}  // namespace vl::fuzz
