// Instrument file reader on arbitrary bytes (native and XI): refusals are
// vl::CoreError with a known message; an accepted instrument can be written
// as a native instrument file, and that file writes again byte for byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/error.hpp"
#include "song/instrument_file.hpp"
#include "song_native_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // Shared by both readers below. require_known also accepts the texts in module_messages, so
    // this set needs just the refusals that are missing there.
    static const std::set<std::string> own = {
        "Instrument exceeds 64 MB limit", "Expected an XI instrument", "Expected an VLI instrument",
        "Invalid VLI sample header count", "Invalid VLI sample data offset",
        "VLI note map exceeds embedded sample count", "Truncated sample file", "Invalid XI sample table",
        "XI sample map exceeds embedded sample count", "Truncated XI sample data",
        "XI relative note exceeds original pitch table", "Expected an XM instrument library",
        "Invalid XM header size", "Invalid XM pattern extent", "Invalid XM instrument header",
        "Truncated XM instrument", "Truncated XM sample data"};
    // The listing's result is dropped and its refusal does not return, so load still gets the same
    // bytes afterwards.
    try {
        (void)vl::InstrumentFile::xm_entries(bytes);
    } catch (const vl::CoreError& e) {
        vl::fuzz::require_known(e.what(), own);
    }
    vl::InstrumentFile inst;
    try {
        inst = vl::InstrumentFile::load(bytes);
    } catch (const vl::CoreError& e) {
        vl::fuzz::require_known(e.what(), own);
        return 0;
    }
    // The song holds this one instrument and its samples, so index 0 names it in both saves.
    vl::VlSong song;
    song.instruments = {inst.instrument};
    song.samples = inst.samples;
    // Once load has accepted the input, a CoreError from saving or reloading aborts, whatever its
    // text.
    try {
        const auto once = vl::InstrumentFile::save(song, 0);
        const auto back = vl::InstrumentFile::load(once);
        vl::VlSong again;
        again.instruments = {back.instrument};
        again.samples = back.samples;
        // The second save is compared with the first, not with the input, since an accepted XI
        // file is not in the native layout that save writes.
        if (vl::InstrumentFile::save(again, 0) != once) std::abort();
    } catch (const vl::CoreError&) {
        std::abort();
    }
    return 0;
}
