#pragma once
// Single sample files: native (.vls), mono PCM WAV and S3I; RIFF/WAVE scanning.
#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "song/vl_song.hpp"

namespace vl {

class SampleFile {
public:
    enum class Format : uint8_t { native = 0, wav = 1, s3i = 2 };

    // Reads a native, WAV or S3I sample; every refusal is a vl::CoreError.
    static VlSample load(const std::vector<uint8_t>& bytes);
    // Little-endian unsigned value of `width` (0..4) bytes at `offset`.
    static uint32_t read(const std::vector<uint8_t>& bytes, uint64_t offset, unsigned width);
    // The file bytes of `sample` in `format`.
    static std::vector<uint8_t> save(const VlSample& sample, Format format);
};

class WavScan {
public:
    struct Info {
        std::array<uint8_t, 44> header{};  // canonical 8/16-bit PCM header
        uint32_t data_offset = 0;
        uint32_t frames = 0;
        uint32_t type = 0;  // 5, 7, 18, 19 or 20
        uint32_t channels = 0;
        uint32_t bits = 0;
        bool extensible = false;
    };

    static std::optional<Info> read(std::istream& stream, bool allow_truncated);
    static std::optional<Info> read(const std::vector<uint8_t>& bytes, bool allow_truncated);
};

}  // namespace vl
