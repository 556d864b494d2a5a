// Sample file reader on arbitrary bytes: refusals are vl::CoreError with a
// known message, and an accepted sample with data survives being written in
// each of the three formats and read again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/error.hpp"
#include "song/sample_file.hpp"
#include "song_native_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    static const std::set<std::string> own = {
        "Sample file exceeds memory limit", "Truncated sample file", "Invalid VLS data pointer",
        "Invalid WAV extent", "Truncated WAV chunk", "WAV must be mono PCM", "WAV must be 8 or 16 bit",
        "Invalid WAV alignment", "Missing/invalid WAV data", "Packed/stereo S3I is not supported",
        "Invalid S3I length", "Invalid S3I data pointer", "Invalid sample data",
        "Expected VLS, mono PCM WAV or S3I"};
    (void)vl::WavScan::read(bytes, false);
    (void)vl::WavScan::read(bytes, true);
    vl::VlSample sample;
    try {
        sample = vl::SampleFile::load(bytes);
    } catch (const vl::CoreError& e) {
        vl::fuzz::require_known(e.what(), own);
        return 0;
    }
    if (sample.pcm.empty()) return 0;
    for (auto format : {vl::SampleFile::Format::native, vl::SampleFile::Format::wav, vl::SampleFile::Format::s3i}) {
        try {
            if (vl::SampleFile::load(vl::SampleFile::save(sample, format)).pcm != sample.pcm) std::abort();
        } catch (const vl::CoreError&) {
            std::abort();
        }
    }
    return 0;
}
