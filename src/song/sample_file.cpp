// Single sample files. Nothing is decoded here directly: every format is
// rewritten as a native sample file and read through the module reader, so
// all samples pass the same checks.
#include "song/sample_file.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <streambuf>

#include "core/error.hpp"
#include "song/byte_io.hpp"

namespace vl {

namespace {

// Shared by the range checks here and handed to each bytes::View, so short input is reported with
// one text.
constexpr const char* truncated_sample = "Truncated sample file";
// The room is 192 header bytes, one order byte at 192 and a four-byte sample pointer at 193..196,
// so the sample file starts at 197. It has to stay equal to SampleFile::kPrefix, because
// load_prefixed() measures with that constant and fill_prefix() writes with this one.
constexpr uint32_t image_size = 197;

// Turns image, whose first 197 bytes are room and whose rest is a native
// sample file, into a module image holding that file at offset 197.
void fill_prefix(std::vector<uint8_t>& image) {
    // Clear the room first: just the non-zero fields are set below, and load_prefixed() hands over
    // room with arbitrary contents.
    std::fill(image.begin(), image.begin() + image_size, uint8_t{0});
    std::memcpy(image.data(), "VORM", 4);
    bytes::put16(&image[32], 1);    // orders
    bytes::put16(&image[34], 0);    // instruments
    bytes::put16(&image[36], 1);    // samples
    bytes::put16(&image[38], 0);    // patterns
    bytes::put16(&image[40], 0x214);
    bytes::put16(&image[42], 0x214);
    bytes::put16(&image[44], 1);
    image[48] = 128;
    image[49] = 64;
    image[50] = 6;
    image[51] = 125;
    image[52] = 128;
    std::fill(image.begin() + 64, image.begin() + 128, uint8_t{32});
    std::fill(image.begin() + 128, image.begin() + 192, uint8_t{64});
    image[192] = 255;
    // The one sample pointer of the module leads to the sample header just behind the room.
    bytes::put32(&image[193], image_size);
    // The data pointer at byte 72 counts from the start of the sample file, but the module reader
    // counts from the start of the image. A pointer of 100 becomes 297. Running this twice on one
    // image would shift it twice, and check_native() must have passed before, since it proves that
    // these four bytes exist.
    bytes::put32(&image[image_size + 72], bytes::get32(&image[image_size + 72]) + image_size);
}

// Module image holding one native sample file at offset 197.
std::vector<uint8_t> wrap_sample(const std::vector<uint8_t>& file) {
    // The room is filled in by fill_prefix; the file is copied in once, not
    // over zeros written first.
    std::vector<uint8_t> image;
    // Reserving the full size up front keeps the insert from reallocating and copying again.
    image.reserve(image_size + file.size());
    image.resize(image_size);
    image.insert(image.end(), file.begin(), file.end());
    fill_prefix(image);
    return image;
}

// The checks of load_native on the file part of a prefixed image.
void check_native(const uint8_t* file, std::size_t size) {
    // This test comes first because the pointer read below needs bytes 72..75.
    if (size < sample_header_size) throw CoreError(truncated_sample);
    const uint32_t data_offset = bytes::get32(file + 72);
    // A pointer equal to size is accepted: it describes a file that ends right after its header,
    // as native_file() writes for an empty sample.
    if (data_offset < sample_header_size || data_offset > size) throw CoreError("Invalid VLS data pointer");
}

// Runs the whole module reader on a one-sample image and moves that sample out of the temporary
// song. The size limit is not tested here; load() does that before it calls.
VlSample load_native(const std::vector<uint8_t>& bytes) {
    check_native(bytes.data(), bytes.size());
    std::shared_ptr<VlSong> song = load_vl(wrap_sample(bytes), {});
    return std::move(song->samples.front());
}

// Builds header plus data for both load() and save(). Fields that describe the data are derived
// from pcm and sixteen, so stale values in the given header do not reach the file.
std::vector<uint8_t> native_file(const SampleHeader& header, bool sixteen, const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out(header.begin(), header.end());
    // The low four bits are rebuilt (1 = has data, 2 = 16-bit) and the high four are kept, among
    // them the loop bit 0x10 that the S3I branch sets. A looped, non-empty 16-bit sample with 0x10
    // becomes 0x13.
    out[18] = static_cast<uint8_t>((out[18] & 0xF0) | (pcm.empty() ? 0 : 1) | (sixteen ? 2 : 0));
    out[46] = 1;
    bytes::put32(&out[48], static_cast<uint32_t>(pcm.size()));
    bytes::put32(&out[72], sample_header_size);
    out.reserve(out.size() + pcm.size() * (sixteen ? 2 : 1));
    for (int16_t v : pcm) {
        const uint16_t u = static_cast<uint16_t>(v);
        // Low byte first. For 8-bit output this is the whole value, so -1 is stored as 0xFF; pcm
        // must then already lie in -128..127, or its upper bits are lost.
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        if (sixteen) out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// A read-only stream buffer over bytes in memory that supports seeking.
class ByteBuffer : public std::streambuf {
public:
    // Keeps pointers into the caller's vector without copying, so the vector must outlive the
    // buffer and must not be resized. The const_cast is there because setg() takes non-const
    // pointers; nothing in this class writes through them.
    explicit ByteBuffer(const std::vector<uint8_t>& bytes) {
        char* base = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(base, base, base + bytes.size());
    }

protected:
    // The base class refuses every seek, so without this override read_at() and the tellg() in
    // WavScan::read() would fail on memory input. Targets 0..size are accepted, the end included;
    // a refused seek leaves the read position where it was.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        off_type base = 0;
        if (dir == std::ios_base::cur) base = gptr() - eback();
        else if (dir == std::ios_base::end) base = size;
        const off_type target = base + off;
        if (target < 0 || target > size) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    // Absolute seeks arrive here instead of in seekoff(), so both go through the same range check.
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

bool read_at(std::istream& s, uint64_t offset, uint8_t* out, std::size_t count) {
    // A previous short read leaves failbit set, and seekg() does nothing on a failed stream, so
    // the state is cleared first.
    s.clear();
    s.seekg(static_cast<std::streamoff>(offset), std::ios_base::beg);
    if (!s) return false;
    s.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    // Succeeds only when all count bytes arrived. After a short read, out may be partly
    // overwritten.
    return static_cast<std::size_t>(s.gcount()) == count;
}

}  // namespace

uint32_t SampleFile::read(const std::vector<uint8_t>& bytes, uint64_t offset, unsigned width) {
    if (width > 4) throw std::invalid_argument("Sample field width above 4 bytes");
    if (width == 0) return 0;
    // Testing offset first keeps the subtraction from wrapping, and subtracting instead of adding
    // keeps a huge offset from wrapping past the check.
    if (offset > bytes.size() || width > bytes.size() - offset) throw CoreError(truncated_sample);
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return v;
}

// Recognises the format by signature, gathers a header, a data range and a width, then converts
// the frames to signed values and hands them to load_native() as a freshly built native file.
// Native input skips the conversion.
VlSample SampleFile::load(const std::vector<uint8_t>& data) {
    if (data.size() > max_input_bytes) throw CoreError("Sample file exceeds memory limit");
    if (data.size() >= 4 && std::memcmp(data.data(), "VORS", 4) == 0) return load_native(data);

    const bytes::View view(data, truncated_sample);
    SampleHeader header = default_sample_header();
    uint64_t data_offset = 0;
    uint64_t frames = 0;
    bool sixteen = false;
    bool s3i = false;

    if (data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(&data[8], "WAVE", 4) == 0) {
        bool have_fmt = false;
        bool have_data = false;
        uint32_t bits = 0;
        uint64_t data_size = 0;
        // A repeated chunk overrides the earlier one, so the last "fmt " and the last "data"
        // count, in either order. Positions are those of the 8-byte chunk header; the body starts
        // at pos + 8.
        for (const WavScan::Chunk& c : WavScan::chunks(data)) {
            const uint64_t pos = c.position;
            if (c.is("fmt ")) {
                if (c.size < 16 || view.u16(pos + 8) != 1 || view.u16(pos + 10) != 1)
                    throw CoreError("WAV must be mono PCM");
                bits = view.u16(pos + 22);
                if (bits != 8 && bits != 16) throw CoreError("WAV must be 8 or 16 bit");
                // With one channel, a frame is exactly one value wide: 1 byte for 8 bits, 2 for
                // 16.
                if (view.u16(pos + 20) != bits / 8) throw CoreError("Invalid WAV alignment");
                bytes::put32(&header[60], view.u32(pos + 12));
                have_fmt = true;
            } else if (c.is("data")) {
                data_offset = pos + 8;
                data_size = c.size;
                have_data = true;
            }
        }
        // have_fmt is tested first so that bits is 8 or 16 by the time it divides; without a fmt
        // chunk it would still be 0.
        if (!have_fmt || !have_data || data_size % (bits / 8) != 0) throw CoreError("Missing/invalid WAV data");
        sixteen = bits == 16;
        frames = data_size / (bits / 8);
    } else if (data.size() >= 80 && data[0] == 1 && std::memcmp(&data[76], "SCRS", 4) == 0) {
        const uint8_t flags = data[31];
        if (data[30] != 0 || (flags & 2)) throw CoreError("Packed/stereo S3I is not supported");
        sixteen = (flags & 4) != 0;
        frames = view.u32(16);
        // Bounds the length by the file's own size before it is used for the range check and the
        // reserve below.
        if (frames > (sixteen ? data.size() / 2 : data.size())) throw CoreError("Invalid S3I length");
        // The pointer counts units of 16 bytes, with its top byte at 13 and its low word at 14. A
        // top byte of 0 and a word of 5 give 80, the first byte after the header.
        data_offset = (static_cast<uint64_t>(data[13]) * 65536 + view.u16(14)) * 16;
        if (data_offset < 80) throw CoreError("Invalid S3I data pointer");
        std::copy_n(&data[1], 12, &header[4]);
        std::copy_n(&data[48], 25, &header[20]);
        // Volume is capped at 64.
        header[19] = std::min<uint8_t>(data[28], 64);
        if (flags & 1) header[18] |= 0x10;
        bytes::put32(&header[52], view.u32(20));
        bytes::put32(&header[56], view.u32(24));
        bytes::put32(&header[60], view.u32(32));
        s3i = true;
    } else {
        throw CoreError("Expected VLS, mono PCM WAV or S3I");
    }

    const uint64_t width = sixteen ? 2 : 1;
    // Common to WAV and S3I: the whole data range must lie in the file, and a sample rate of 0 is
    // refused.
    if (!view.has(data_offset, frames * width) || bytes::get32(&header[60]) == 0)
        throw CoreError("Invalid sample data");
    std::vector<int16_t> pcm;
    pcm.reserve(static_cast<std::size_t>(frames));
    const uint8_t* p = view.ptr(data_offset);
    for (uint64_t i = 0; i < frames; ++i) {
        if (!sixteen) {
            // Stored 8-bit values are unsigned in both formats: 0 becomes -128, 128 becomes 0 and
            // 255 becomes 127.
            pcm.push_back(static_cast<int16_t>(static_cast<int>(p[i]) - 128));
        } else {
            const uint16_t v = bytes::get16(p + 2 * i);
            // 16-bit S3I values are unsigned around 32768, while 16-bit WAV values are signed
            // already.
            pcm.push_back(s3i ? static_cast<int16_t>(static_cast<int>(v) - 32768) : static_cast<int16_t>(v));
        }
    }
    return load_native(native_file(header, sixteen, pcm));
}

// Works in the given buffer, which is modified. Misuse by the caller (no room, or no native file
// behind it) throws std::invalid_argument; a bad file throws CoreError as in load().
VlSample SampleFile::load_prefixed(std::vector<uint8_t>&& image) {
    if (image.size() < kPrefix) throw std::invalid_argument("Prefixed sample image without its prefix");
    const std::size_t size = image.size() - kPrefix;
    const uint8_t* file = image.data() + kPrefix;
    if (size > max_input_bytes) throw CoreError("Sample file exceeds memory limit");
    if (size < 4 || std::memcmp(file, "VORS", 4) != 0)
        throw std::invalid_argument("Prefixed sample image without a native sample file");
    // Has to run before fill_prefix(), which rewrites the data pointer that is checked here.
    check_native(file, size);
    fill_prefix(image);
    std::shared_ptr<VlSong> song = load_vl(image, {});
    return std::move(song->samples.front());
}

std::vector<uint8_t> SampleFile::save(const VlSample& sample, Format format) {
    const SampleHeader& h = sample.header;
    const bool sixteen = sample.sixteen_bit;
    const uint32_t width = sixteen ? 2 : 1;
    const uint32_t n = static_cast<uint32_t>(sample.pcm.size());
    const uint32_t c5 = bytes::get32(&h[60]);
    std::vector<uint8_t> out;
    // Flipping the top bit turns signed into unsigned: 16-bit 0 becomes 0x8000, and 8-bit -128
    // (low byte 0x80) becomes 0. S3I uses it for both widths, WAV for 8-bit only.
    auto append_unsigned = [&]() {
        for (int16_t v : sample.pcm) {
            const uint16_t u = static_cast<uint16_t>(v);
            if (sixteen) {
                bytes::append16(out, u ^ 0x8000u);
            } else {
                out.push_back(static_cast<uint8_t>((u & 0xFF) ^ 0x80));
            }
        }
    };
    switch (format) {
    case Format::wav: {
        const uint32_t data_size = n * width;
        out.reserve(44 + data_size + 1);
        bytes::append(out, "RIFF");
        // The RIFF size leaves out its own 8-byte header but counts the pad byte. Three 8-bit
        // frames give 36 + 3 + 1 = 40 in a 48-byte file, while the data chunk still says 3.
        bytes::append32(out, 36 + data_size + (data_size & 1));
        bytes::append(out, "WAVEfmt ");
        bytes::append32(out, 16);
        bytes::append16(out, 1);
        bytes::append16(out, 1);
        bytes::append32(out, c5);
        bytes::append32(out, c5 * width);
        bytes::append16(out, width);
        bytes::append16(out, width * 8);
        bytes::append(out, "data");
        bytes::append32(out, data_size);
        if (sixteen) {
            for (int16_t v : sample.pcm) bytes::append16(out, static_cast<uint16_t>(v));
        } else {
            append_unsigned();
        }
        if (data_size & 1) out.push_back(0);
        return out;
    }
    case Format::s3i: {
        out.assign(80, 0);
        out[0] = 1;
        std::copy_n(&h[4], 12, &out[1]);
        // 5 units of 16 bytes is 80, so the data appended below starts right behind the header.
        bytes::put16(&out[14], 5);
        bytes::put32(&out[16], n);
        bytes::put32(&out[20], bytes::get32(&h[52]));
        bytes::put32(&out[24], bytes::get32(&h[56]));
        out[28] = h[19];
        // Translates the loop bit 0x10 to 1 and the width to 4, the reverse of the S3I branch in
        // load().
        out[31] = static_cast<uint8_t>(((h[18] & 0x10) ? 1 : 0) | (sixteen ? 4 : 0));
        bytes::put32(&out[32], c5);
        std::copy_n(&h[20], 25, &out[48]);
        std::memcpy(&out[76], "SCRS", 4);
        append_unsigned();
        return out;
    }
    case Format::native:
    default:
        return native_file(h, sixteen, sample.pcm);
    }
}

// Compares exactly four bytes, so name needs its padding space, as in "fmt ".
bool WavScan::Chunk::is(const char* name) const { return std::memcmp(id.data(), name, 4) == 0; }

std::vector<WavScan::Chunk> WavScan::chunks(const std::vector<uint8_t>& data) {
    const bytes::View view(data, truncated_sample);
    if (view.u32(4) < 4) throw CoreError("Invalid WAV extent");
    if (data.size() < 20) throw CoreError(truncated_sample);
    std::vector<Chunk> out;
    for (uint64_t pos = 12; view.has(pos, 8);) {
        Chunk c;
        std::memcpy(c.id.data(), view.ptr(pos), 4);
        c.position = pos;
        c.size = view.u32(pos + 4);
        if (!view.has(pos + 8, c.size)) {
            if (c.is("fmt ") || c.is("data")) throw CoreError("Truncated WAV chunk");
            break;
        }
        out.push_back(c);
        // Chunks start on even offsets: a size of 3 moves on by 8 + 3 + 1 = 12. Each step is at
        // least 8, so the walk ends.
        pos += 8 + c.size + (c.size & 1);
    }
    return out;
}

// Unlike chunks(), this walk is bounded by the RIFF size, takes the first "fmt " and the first
// "data", and answers every refusal with nullopt. It also accepts stereo, 24- and 32-bit and float
// data.
std::optional<WavScan::Info> WavScan::read(std::istream& s, bool allow_truncated) {
    uint8_t head[12];
    if (!read_at(s, 0, head, 12)) return std::nullopt;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
    const uint64_t r = bytes::get32(head + 4);
    s.clear();
    s.seekg(0, std::ios_base::end);
    const std::streamoff length = s.tellg();
    if (!s || length < 0) return std::nullopt;
    if (!allow_truncated && static_cast<uint64_t>(length) < r + 8) return std::nullopt;
    if (r < 12 || r > 0x3FFFFF8) return std::nullopt;

    Info info;
    std::copy_n(head, 12, info.header.begin());
    bool have_fmt = false;
    bool have_data = false;
    uint32_t align = 0;
    uint64_t data_size = 0;
    uint64_t pos = 12;
    // The RIFF extent ends at r + 8, so a chunk header fits while pos <= r. That also keeps r -
    // pos below from wrapping. The count limit bounds the reads spent on a stream full of tiny
    // chunks.
    for (unsigned chunk = 0; chunk < 4096 && pos <= r; ++chunk) {
        uint8_t ch[8];
        if (!read_at(s, pos, ch, 8)) return std::nullopt;
        const uint64_t size = bytes::get32(ch + 4);
        if (size > r - pos) return std::nullopt;
        if (!have_fmt && std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) return std::nullopt;
            uint8_t f[16];
            if (!read_at(s, pos + 8, f, 16)) return std::nullopt;
            uint32_t tag = bytes::get16(f);
            const uint32_t channels = bytes::get16(f + 2);
            const uint32_t rate = bytes::get32(f + 4);
            const uint32_t block = bytes::get16(f + 12);
            const uint32_t bits = bytes::get16(f + 14);
            // An extensible header carries its real format tag in the first four bytes of the
            // sub-format at x + 8. The other twelve must match the fixed base. Integer data may
            // have fewer valid bits than its container, float data may not.
            if (tag == 0xFFFE) {
                if (size < 40) return std::nullopt;
                uint8_t x[24];
                if (!read_at(s, pos + 24, x, 24)) return std::nullopt;
                static const uint8_t base[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                const uint32_t valid = bytes::get16(x + 2);
                if (bytes::get16(x) < 22 || std::memcmp(x + 12, base, 12) != 0 || valid == 0 || valid > bits)
                    return std::nullopt;
                tag = bytes::get32(x + 8);
                if (tag == 3 && valid != bits) return std::nullopt;
                info.extensible = true;
            }
            if (channels != 1 && channels != 2) return std::nullopt;
            const bool pcm_ok = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool float_ok = tag == 3 && bits == 32;
            if (!pcm_ok && !float_ok) return std::nullopt;
            // A frame must be packed tightly: stereo 24-bit needs a block of 2 * 24 / 8 = 6 bytes.
            if (block != channels * bits / 8 || rate == 0) return std::nullopt;
            info.channels = channels;
            info.bits = bits;
            info.type = float_ok ? 20 : bits == 8 ? 5 : bits == 16 ? 7 : bits == 24 ? 18 : 19;
            align = block;
            // The header built here describes at most 16 bits per value, so 24-bit, 32-bit and
            // float sources appear in it as 16-bit PCM. info.bits and info.type keep the source
            // format.
            const uint32_t out_bits = std::min<uint32_t>(bits, 16);
            uint8_t* h = info.header.data();
            std::copy_n(ch, 4, h + 12);
            bytes::put32(h + 16, 16);
            std::copy_n(f, 16, h + 20);
            bytes::put16(h + 20, 1);
            bytes::put16(h + 32, channels * out_bits / 8);
            bytes::put16(h + 34, out_bits);
            have_fmt = true;
        } else if (!have_data && std::memcmp(ch, "data", 4) == 0) {
            data_size = size;
            info.data_offset = static_cast<uint32_t>(pos + 8);
            have_data = true;
        }
        // Evaluated after either chunk, because the data size cannot be checked until the frame
        // size is known, and "data" may come first.
        if (have_fmt && have_data) {
            if (data_size % align != 0) return std::nullopt;
            info.frames = static_cast<uint32_t>(data_size / align);
            std::memcpy(info.header.data() + 36, "data", 4);
            // Size after reduction to 16 bits: 600 bytes of stereo 24-bit data are 100 frames,
            // which gives 2 * 16 / 8 * 100 = 400.
            bytes::put32(info.header.data() + 40, info.channels * std::min<uint32_t>(info.bits, 16) / 8 * info.frames);
            return info;
        }
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The stream and its buffer live only for this call; the returned Info holds no pointer into
// bytes.
std::optional<WavScan::Info> WavScan::read(const std::vector<uint8_t>& bytes, bool allow_truncated) {
    ByteBuffer buffer(bytes);
    std::istream stream(&buffer);
    return read(stream, allow_truncated);
}

}  // namespace vl
