// vl::load_song: recognises a module by its bytes, runs the importer of its
// kind and normalises the result through the native writer and reader.
#include "song/song_import.hpp"

#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "song/sample_import.hpp"
#include "song/vl_file.hpp"

namespace vl {
namespace song_import {

namespace {
// Turns the bytes of a module file into a song. load_song caps the size, lets detect choose the
// kind from signatures, and sends a native file straight to load_vl; for the other kinds it wraps
// the bytes in a Reader and calls the matching importer. base and sample are building blocks for
// importers: the first gives a song with valid header defaults, the second turns one browser row
// into a sample. Reads through Reader end in truncated() when they leave the data. The imported
// song then goes through detail::normalise, which consumes it.
[[noreturn]] void truncated() { throw CoreError("Truncated module"); }

// A text that would run past the end counts as no match instead of an error, so detect can probe
// short input.
bool bytes_are(const std::vector<uint8_t>& bytes, std::size_t at, std::string_view text) {
    if (bytes.size() < at + text.size()) return false;
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
}  // namespace

// Compares by subtraction because offset + count could wrap: with 10 bytes, offset 8 and count 3
// fail since 10 - 8 is less than 3. Offset 10 with count 0 passes.
void Reader::need(uint64_t offset, uint64_t count) const {
    const uint64_t size = bytes_.size();
    if (offset > size || size - offset < count) truncated();
}
uint8_t Reader::u8(uint64_t offset) const {
    need(offset, 1);
    return bytes_[offset];
}
uint16_t Reader::u16(uint64_t offset) const {
    need(offset, 2);
    return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}
uint32_t Reader::u32(uint64_t offset) const {
    need(offset, 4);
    return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8 | uint32_t{bytes_[offset + 2]} << 16 |
           uint32_t{bytes_[offset + 3]} << 24;
}
uint16_t Reader::be16(uint64_t offset) const {
    need(offset, 2);
    return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
}
std::vector<uint8_t> Reader::slice(uint64_t offset, uint64_t count) const {
    need(offset, count);
    return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes_.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

Detection detect(const std::vector<uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    // The first match wins, so the signatures near the start of the file go before the tags at
    // 1080.
    if (bytes_are(bytes, 0, "VORM")) return {ModuleKind::native, 0};
    if (n >= 48 && bytes_are(bytes, 44, "SCRM")) return {ModuleKind::s3m, 0};
    if (n >= 17 && bytes_are(bytes, 0, "Extended Module: ")) return {ModuleKind::xm, 0};
    if (n >= 3 && bytes_are(bytes, 0, "MTM")) return {ModuleKind::mtm, 0};
    if (n >= 2 && (bytes_are(bytes, 0, "if") || bytes_are(bytes, 0, "JN"))) return {ModuleKind::six_six_nine, 0};
    if (n >= 1084) {
        static constexpr std::pair<std::string_view, unsigned> tags[] = {
            {"M.K.", 4}, {"M!K!", 4}, {"4CHN", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}};
        for (const auto& [tag, channels] : tags)
            if (bytes_are(bytes, 1080, tag)) return {ModuleKind::mod31, channels};
        // Two digits give the channel count: "12CH" is 1 x 10 + 2 = 12. "00CH" and counts above 64
        // fall through to the test below.
        if (bytes[1082] == 'C' && bytes[1083] == 'H' && is_digit(bytes[1080]) && is_digit(bytes[1081])) {
            const unsigned channels = (bytes[1080] - '0') * 10u + (bytes[1081] - '0');
            if (channels >= 1 && channels <= 64) return {ModuleKind::mod31, channels};
        }
    }
    // A single byte is thin evidence, so this test comes last.
    if (n >= 600 && bytes[471] == 0x78) return {ModuleKind::mod15, 4};
    return {ModuleKind::unknown, 0};
}

VlSong base(const Reader& reader, unsigned title_length) {
    VlSong song;
    const std::vector<uint8_t>& bytes = reader.bytes();
    for (unsigned i = 0; i < title_length && i < bytes.size() && bytes[i] != 0; ++i)
        song.title.push_back(static_cast<char>(bytes[i]));
    song.message.clear();
    song.header.fill(0);
    std::memcpy(song.header.data(), "VORM", 4);
    song.header[30] = 4;
    song.header[31] = 16;
    song.header[44] = 0x31;
    // These playback bytes must pass read_vl when the song is normalised: 48, 49 and 52 at most
    // 128, 50 not zero, 51 at least 32.
    song.header[48] = 128;
    song.header[49] = 48;
    song.header[50] = 6;
    song.header[51] = 125;
    song.header[52] = 64;
    for (int c = 0; c < 64; ++c) {
        // 160 has its top bit set, which valid_channel_pan accepts; 64 is the highest value
        // read_vl takes in the second table.
        song.header[64 + c] = 160;
        song.header[128 + c] = 64;
    }
    song.orders.assign(256, 255);
    song.midi.fill(0);
    return song;
}

VlSample sample(const Reader& reader, const std::array<uint8_t, 96>& row) {
    // Bit 0 of the flags marks a row with data. The copy is typed native_sample whatever the row
    // held, as its first 80 bytes already have the native header layout.
    if (row[18] & 1) {
        std::array<uint8_t, 96> copy = row;
        copy[88] = 2;
        return SampleImport::load(reader.bytes(), copy, SampleImport::Channel::first);
    }
    VlSample s;
    // A row without data gives its 80 header bytes, not the 16 browser bytes, and a zero length to
    // match the empty PCM.
    std::copy(row.begin(), row.begin() + 80, s.header.begin());
    s.header[18] &= 2;
    std::fill(s.header.begin() + 48, s.header.begin() + 52, 0);
    s.sixteen_bit = false;
    return s;
}

}  // namespace song_import

std::shared_ptr<VlSong> load_song(const std::vector<uint8_t>& bytes, const VlStereoCallback& stereo) {
    using namespace song_import;
    if (bytes.size() > max_input_bytes) throw CoreError("Module exceeds 64 MB limit");
    const Detection found = detect(bytes);
    if (found.kind == ModuleKind::native) return load_vl(bytes, stereo);

    const Reader reader(bytes);
    VlSong song;
    switch (found.kind) {
    case ModuleKind::s3m: song = s3m(reader); break;
    case ModuleKind::xm: song = xm(reader); break;
    case ModuleKind::mtm: song = mtm(reader); break;
    case ModuleKind::six_six_nine: song = six_six_nine(reader); break;
    case ModuleKind::mod31: song = mod(reader, found.channels, false); break;
    case ModuleKind::mod15: song = mod(reader, 4, true); break;
    default: throw CoreError("Unsupported song format (VL, S3M, MOD, XM, MTM, 669 supported)");
    }
    // The native reader turns title control bytes into blanks but keeps the
    // header's title field as the file holds it; writing the blanks already
    // makes the file the reader's fixed point, so that saving the loaded song
    // and reading it again gives the same song.
    for (char& c : song.title)
        if (static_cast<uint8_t>(c) < 32) c = ' ';
    // Written and read back as save_vl would prove the file, with the same errors.
    return detail::normalise(std::move(song));
}

}  // namespace vl
