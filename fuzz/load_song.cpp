// Module loading on arbitrary bytes: no crash, no hang, no read out of
// bounds; every refusal is a vl::CoreError with one of the loaders' messages.
// What an accepted song must satisfy depends on its kind:
// - an imported module has been written and read once, so it is already the
//   native reader's fixed point: writing and reading it changes nothing;
// - a native file is the reader's result as it stands (title control bytes,
//   old instrument layouts and the like are read, not rewritten), so writing it
//   keeps what the writer promises to keep, and the song read back from that
//   is a fixed point.
#include <array>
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

namespace {

uint32_t le32(const std::array<uint8_t, 80>& h, std::size_t at) {
    return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
}

bool all_empty(const vl::VlPattern& p) {
    for (const auto& cell : p.cells)
        if (cell != vl::empty_cell) return false;
    return true;
}

// The order list as the writer stores it.
std::vector<uint8_t> trimmed(std::vector<uint8_t> orders) {
    while (!orders.empty() && orders.back() == vl::order_end) orders.pop_back();
    if (orders.size() < vl::max_orders) orders.push_back(vl::order_end);
    while (orders.size() < 2) orders.push_back(vl::order_end);
    return orders;
}

// What writing a native song keeps (everything but the fields the writer
// recomputes: counts, versions, special and message fields of the header,
// sample flags, conversion, length and data offset, and a blank 64-row
// pattern, which is written as no pattern at all).
void check_kept(const vl::VlSong& song, const vl::VlSong& back) {
    if (back.title != song.title || back.message != song.message || back.midi != song.midi ||
        back.history != song.history || back.instruments != song.instruments)
        std::abort();
    for (std::size_t i = 0; i < vl::module_header_size; ++i) {
        const bool settings = (i >= 30 && i < 32) || (i >= 48 && i < 54) || i >= 60;
        if (settings && back.header[i] != song.header[i]) std::abort();
    }
    if (back.header[44] != (song.header[44] | 0x80) || back.header[45] != song.header[45]) std::abort();
    if (back.orders != trimmed(song.orders)) std::abort();
    if (back.samples.size() != song.samples.size() || back.patterns.size() != song.patterns.size()) std::abort();
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const auto& a = song.samples[i];
        const auto& b = back.samples[i];
        if (a.pcm != b.pcm || a.sixteen_bit != b.sixteen_bit || le32(b.header, 48) != b.pcm.size()) std::abort();
        for (std::size_t k = 0; k < vl::sample_header_size; ++k) {
            const bool recomputed = k == 18 || k == 46 || (k >= 48 && k < 52) || (k >= 72 && k < 76);
            if (!recomputed && a.header[k] != b.header[k]) std::abort();
        }
    }
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        const auto& a = song.patterns[i];
        const auto& b = back.patterns[i];
        if (a.rows != b.rows || a.cells != b.cells) std::abort();
        if (!(a.rows == 64 && all_empty(a)) && a.packed != b.packed) std::abort();
    }
}

void check_native(const std::vector<uint8_t>& bytes, const vl::VlSong& song) {
    // load_song hands a native file to the native reader unchanged.
    if (!(*vl::load_vl(bytes, {}) == song)) std::abort();
    std::vector<uint8_t> saved;
    try {
        saved = vl::save_vl(song);
    } catch (const vl::CoreError& e) {
        if (!known(e.what())) std::abort();
        return;
    }
    const auto back = vl::load_vl(saved, {});  // the writer proved this file
    check_kept(song, *back);
    if (!(*vl::load_vl(vl::save_vl(*back), {}) == *back)) std::abort();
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
    if (vl::song_import::detect(bytes).kind == vl::song_import::ModuleKind::native) {
        check_native(bytes, *song);
        return 0;
    }
    // An import is in normal form: writing and reading it changes nothing.
    const auto again = vl::load_vl(vl::save_vl(*song), {});
    if (!(*again == *song)) std::abort();
    return 0;
}
