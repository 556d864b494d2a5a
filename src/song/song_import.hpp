#pragma once
// Opening module files of every supported kind: the native format directly,
// S3M, XM, MOD (31 and 15 samples), MTM and 669 through their importers and
// the emulated pattern converters, normalised through the native writer and
// reader so that an imported song obeys every native rule.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/core.hpp"
#include "core/module.hpp"
#include "song/vl_song.hpp"

namespace vl {

// Recognises the module by its bytes (never by a name) and reads it. Every
// failure is an exception with the message of the check that failed; what the
// stereo callback throws passes through unchanged (it is consulted for native
// files only).
std::shared_ptr<VlSong> load_song(const std::vector<uint8_t>& bytes, const VlStereoCallback& stereo = {});

// Name table of the pattern-converter module: the converter routines and the
// host services they may reach, in the module's own (alphabetical) order.
namespace song_patterns {
extern const std::array<RoutineName, 97> entries;
}

namespace song_import {

// Bounds-checked view of the module bytes; every read outside them fails
// with "Truncated module".
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

    void need(uint64_t offset, uint64_t count) const;
    uint8_t u8(uint64_t offset) const;
    uint16_t u16(uint64_t offset) const;     // little-endian
    uint32_t u32(uint64_t offset) const;     // little-endian
    uint16_t be16(uint64_t offset) const;    // big-endian
    // count bytes at offset, after need(offset, count).
    std::vector<uint8_t> slice(uint64_t offset, uint64_t count) const;

private:
    const std::vector<uint8_t>& bytes_;
};

// The kinds load_song tells apart, in the order it tests them.
enum class ModuleKind : uint8_t { native, s3m, xm, mtm, six_six_nine, mod31, mod15, unknown };

struct Detection {
    ModuleKind kind = ModuleKind::unknown;
    unsigned channels = 0;  // MOD only
};

// The recognition table of load_song (content only; no size limit check).
Detection detect(const std::vector<uint8_t>& bytes);

// The song every importer starts from; title = the first title_length bytes
// cut at the first NUL (0: empty).
VlSong base(const Reader& reader, unsigned title_length);

// One sample of a module from a sample browser row whose data offset counts
// from the start of the module file.
VlSample sample(const Reader& reader, const std::array<uint8_t, 96>& row);

// Pattern converter selector; any value other than 1..4 runs the S3M routine.
enum class PatternFormat : uint8_t { s3m = 0, mod = 1, xm = 2, mtm = 3, six_six_nine = 4 };

// Runs one emulated pattern converter on a private machine and returns the
// converted pattern (cells and native packed form).
VlPattern convert(const std::vector<uint8_t>& source, PatternFormat format, unsigned channels, unsigned rows,
                  unsigned tempo, unsigned instruments);

// Offset of a name in song_patterns::entries (exact comparison).
uint16_t entry(std::string_view name);

// Binds the twelve converter routines at segment:0x8000..0x800B.
void pattern_bind(Core& core, uint16_t segment);

// The converter module's body, entered at routine k (0..11).
void pattern_execute(Core& core, unsigned routine);

// The converter module's initial data image (664 bytes for offset 0x0100).
const std::array<uint8_t, 664>& pattern_initial();

// Native packed form of a grid of rows x 64 cells: every non-empty cell is
// written with its own mask announcing only the fields it holds (note unless
// 253, instrument unless 0, volume unless 255, command and parameter unless
// both 0); no value is carried between rows.
std::vector<uint8_t> pack_pattern(const std::vector<PatternCell>& cells, uint32_t rows);

// The importers (each returns the song before normalisation).
VlSong s3m(const Reader& reader);
VlSong xm(const Reader& reader);
VlSong mod(const Reader& reader, unsigned channels, bool fifteen_samples);
VlSong mtm(const Reader& reader);
VlSong six_six_nine(const Reader& reader);

// Samples of an MTM (type 36) or 669 (type 37) module, taken from the
// sample-library listing and checked against the module's own table.
std::vector<VlSample> library_samples(const Reader& reader, unsigned type, unsigned count);

}  // namespace song_import
}  // namespace vl
