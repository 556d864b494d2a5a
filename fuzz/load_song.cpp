// Module loading on arbitrary bytes: no crash, no hang, no read out of
// bounds; every refusal is a vl::CoreError with one of the loaders' messages,
// and an accepted song is already in its normal form.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "song/song_import.hpp"

namespace {

const std::set<std::string>& known_messages() {
    static const std::set<std::string> messages = {
        // Module loading and the importers.
        "Module exceeds 64 MB limit", "Unsupported song format (VL, S3M, MOD, XM, MTM, 669 supported)",
        "Truncated module", "S3M counts exceed original VL limits",
        "S3M AdLib instruments cannot be played by the PCM mixer",
        "Packed/stereo S3M samples are not supported by the original song loader", "Invalid S3M pattern length",
        "Truncated S3M pattern row", "Truncated S3M event", "Expected XM song", "XM counts exceed original VL limits",
        "Invalid XM pattern header", "Invalid XM pattern extent", "Truncated XM event",
        "XM pattern data length differs from row count", "XM pattern split exceeds VL limit",
        "XM pattern split exceeds order limit", "Invalid XM instrument header", "XM samples exceed VL limit",
        "Invalid XM instrument", "XM uses more than 99 instruments; cannot fit original VL engine",
        "Invalid MOD order count", "MOD pattern count exceeds VL limit", "Expected MTM song",
        "MTM counts or row count exceed original VL limits", "MTM order references an unavailable pattern",
        "MTM sequence references an unavailable track", "669 counts exceed original VL limits",
        "669 order references an unavailable pattern", "669 pattern row exceeds 64",
        "Module sample table differs from original library decoder",
        "Module sample table contains unexpected records", "Decoded samples exceed 256 MB limit",
        // Pattern conversion and its machine.
        "Module pattern exceeds source segment", "Missing song converter service",
        "Song pattern converter did not return correctly", "Dispatcher instruction budget exhausted",
        "Call depth limit exceeded", "Operand crosses the USE16 segment limit", "Unbound DOS service interrupt",
        // Sample import, sample conversion, sample library and XI conversion.
        "Sample file exceeds memory limit", "Expected a recognised sample or raw PCM file", "Sample has no PCM data",
        "Invalid sample extent", "Unsupported compressed sample format",
        "Cached VLS length differs from compressed data", "Invalid TX12 sample layout", "Truncated sample data",
        "Invalid TX12 conversion flags", "Invalid sample conversion page", "Short sample conversion page",
        "Unbalanced sample conversion stack", "Invalid sample data", "Invalid library seek",
        "Library header exceeds scratch segment", "Too many library samples", "Invalid XI sample table",
        "XI sample map exceeds embedded sample count", "Truncated XI sample data",
        "XI relative note exceeds original pitch table", "Truncated sample file", "Expected VLS, mono PCM WAV or S3I",
        "Invalid VLS data pointer", "Invalid VLI sample header count", "Invalid VLI sample data offset",
        "VLI note map exceeds embedded sample count", "Expected an VLI instrument",
        // Native reader and writer (normalisation).
        "VL file exceeds the 64 MB input limit", "Truncated VL file or invalid offset", "Invalid VL signature: VORM",
        "Invalid VL signature: VORI", "Invalid VL signature: VORS",
        "Song exceeds DOS VL limits: 256 orders, 99 instruments/samples, 200 patterns",
        "Unsupported VL compatible-version: exceeds original limit 0x217", "Unsupported extended VL song flags",
        "Invalid VL playback settings", "Invalid VL channel settings", "Order references missing pattern",
        "Invalid VL instrument MIDI settings", "Invalid VL instrument settings", "Invalid instrument note/sample map",
        "Invalid VL envelope node count", "Invalid envelope loop", "Invalid envelope sustain",
        "Invalid VL envelope point", "Unsupported VL sample conversion flags", "Invalid VL sample settings",
        "Invalid sample loop bounds", "Invalid sample C5 frequency",
        "Unsupported conversion flags for compressed VL sample", "Invalid compressed sample bit width",
        "Truncated compressed sample block", "Pattern exceeds DOS VL limits (200 rows / 64 KB)",
        "Truncated VL pattern", "Invalid VL pattern channel", "Pattern instrument/sample index out of range",
        "Unsupported volume column command", "Unsupported pattern effect", "Trailing data in VL pattern",
        "Unterminated VL MIDI macro", "Song exceeds DOS VL save limits", "VL title or message exceeds its field size",
        "Invalid VL edit history", "Invalid packed pattern size", "Pattern has unflushed edits",
        "Sample exceeds VL save limit", "8-bit sample contains an out-of-range value",
        "Saved VL file exceeds 64 MB limit",
    };
    return messages;
}

bool known(const std::string& message) {
    return known_messages().count(message) != 0 || message.rfind("Unbound call: ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::shared_ptr<vl::VlSong> song;
    try {
        song = vl::load_song(bytes, {});
    } catch (const vl::CoreError& e) {
        if (!known(e.what())) std::abort();
        return 0;
    } catch (...) {
        std::abort();  // a refusal that is not a CoreError
    }
    // Whatever loads is in normal form: writing and reading it changes nothing.
    const auto again = vl::load_vl(vl::save_vl(*song), {});
    if (!(*again == *song)) std::abort();
    return 0;
}
