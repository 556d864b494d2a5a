#pragma once
// Single sample files: native (.vls), mono PCM WAV and S3I; RIFF/WAVE scanning.
#include <array>
#include <cstddef>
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
    // Room kept before a native sample file by load_prefixed.
    static constexpr std::size_t kPrefix = 197;
    // load() of a native sample file that lies at offset kPrefix of `image`,
    // with the same result and refusals; the reader's image is made in that
    // room instead of in a copy of the file. Writers that build a file only
    // to load it write it there.
    static VlSample load_prefixed(std::vector<uint8_t>&& image);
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

    // One chunk of a RIFF/WAVE file: its id, where its 8-byte header lies and
    // the size it gives.
    struct Chunk {
        std::array<char, 4> id{};
        uint64_t position = 0;
        uint64_t size = 0;
        bool is(const char* name) const;
    };
    // The chunks of a PCM WAV file in file order, as both sample loaders (the
    // sample file reader and the browser's import) take them, so that the two
    // load the same files. Writers get the RIFF size wrong both ways (a last
    // chunk left out of it, a pad byte or more counted that is not there), so
    // it does not bound the walk: the chunks are read as they lie in the file,
    // up to the first whose header does not fit. A "fmt " or "data" chunk that
    // runs past the end of the file fails with "Truncated WAV chunk" (its
    // frames are not all there); any other such chunk ends the walk. A RIFF
    // size below 4 is "Invalid WAV extent", a file of fewer than 20 bytes
    // "Truncated sample file". The bytes begin with "RIFF" and "WAVE".
    static std::vector<Chunk> chunks(const std::vector<uint8_t>& bytes);
};

}  // namespace vl
