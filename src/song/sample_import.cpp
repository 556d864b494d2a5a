/*
 * Turns the sample described by a 96-byte browser row, together with the file it came from, into a
 * loaded VlSample. The row's type and flags choose one of three paths: reduction of 24-bit, 32-bit
 * and float WAV data, the native reader for compressed data, or page by page conversion of other
 * PCM. Each path ends in a native file image, made of the row's first 80 bytes as header and the
 * converted frames, which SampleFile::load_prefixed then loads. A failed check throws CoreError,
 * so no partly converted sample comes back.
 */
#include "song/sample_import.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error.hpp"
#include "song/sample_file.hpp"
#include "song/pcm_runs.hpp"
#include "song/sample_pcm.hpp"
#include "song/sample_row.hpp"

namespace vl {

namespace {

namespace field = sample_row;

constexpr uint32_t kMaxFile = 0x4000000;

// Starts the native sample file of the row's header (frames to follow) at
// offset SampleFile::kPrefix of a new image.
std::vector<uint8_t> native_image_header(const SampleRow& row, bool wide, std::size_t data_bytes) {
    std::vector<uint8_t> image;
    image.reserve(SampleFile::kPrefix + 80 + data_bytes);
    // The prefix bytes stay zero here and header offsets count from data() + kPrefix.
    // finish_native_image has to fetch that pointer anew, because appended frames may move the
    // storage.
    image.resize(SampleFile::kPrefix);
    image.insert(image.end(), row.begin(), row.begin() + 80);
    uint8_t* h = image.data() + SampleFile::kPrefix;
    std::memcpy(h, "VORS", 4);
    // The high nibble passes through while the low one is rebuilt, which drops the bits 4 and 8
    // that described the source. A wide sample with flags 0x1B, compressed and looped, becomes
    // 0x13.
    h[field::flags] = static_cast<uint8_t>((row[field::flags] & 0xF0u) | 1u | (wide ? 2u : 0u));
    h[field::conversion] = 1;
    return image;
}

// Completes the file begun by native_image_header once its frames follow the
// header: their count and where they start.
void finish_native_image(std::vector<uint8_t>& image, bool wide) {
    uint8_t* h = image.data() + SampleFile::kPrefix;
    // The count comes from the bytes really appended, not from the row, so header and frames
    // agree; 200 data bytes make 100 wide frames or 200 narrow ones.
    const std::size_t count = (image.size() - SampleFile::kPrefix - 80) / (wide ? 2 : 1);
    const auto put = [h](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(field::length, static_cast<uint32_t>(count));
    put(field::data_offset, 80);
}

// The row's header as a native sample file holding `values`, loaded.
VlSample load_values(const SampleRow& row, const std::vector<int16_t>& values, bool wide) {
    std::vector<uint8_t> image = native_image_header(row, wide, values.size() * (wide ? 2 : 1));
    const std::size_t at = image.size();
    image.resize(at + values.size() * (wide ? 2 : 1));
    if (wide) pcm_runs::store16(values.data(), image.data() + at, values.size());
    else pcm_runs::narrow8(values.data(), image.data() + at, values.size());
    finish_native_image(image, wide);
    return SampleFile::load_prefixed(std::move(image));
}

// 24-bit, 32-bit and float WAV data, reduced to 16 bits.
std::vector<int16_t> high_resolution(const std::vector<uint8_t>& file, const SampleRow& row, uint32_t frames,
                                     uint32_t offset, SampleImport::Channel channel) {
    const auto scan = WavScan::read(file, false);
    if (!scan || scan->type != row[field::type] || scan->data_offset != offset || scan->frames != frames)
        throw CoreError("WAV metadata changed or invalid audio extent");
    const uint32_t b = scan->bits / 8;
    const uint32_t k = scan->channels;
    const uint64_t frame_bytes = uint64_t{k} * b;
    // The 64-bit product keeps a large frame count from wrapping, so this test shows that the last
    // frame ends inside the file before the loop below indexes it unchecked.
    if (b < 3 || b > 4 || k < 1 || k > 2 || offset + frame_bytes * frames > file.size())
        throw CoreError("WAV metadata changed or invalid audio extent");
    // Mono data has no second channel, so a request for it falls back to offset 0.
    const uint32_t pick = (channel == SampleImport::Channel::second && k == 2) ? b : 0;
    std::vector<int16_t> out;
    out.reserve(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* p = file.data() + offset + frame_bytes * i + pick;
        uint32_t v = 0;
        for (uint32_t j = 0; j < b; ++j) v |= uint32_t{p[j]} << (8 * j);
        if (row[field::type] != field::wav_float) {
            // The top 16 bits are kept and the rest cut off without rounding: the 24-bit value
            // 0x7FABCD shifts right by 8 to 0x7FAB.
            out.push_back(static_cast<int16_t>(static_cast<uint16_t>(v >> (scan->bits - 16))));
            continue;
        }
        float x;
        std::memcpy(&x, &v, 4);
        if (!std::isfinite(x)) throw CoreError("WAV contains non-finite floating-point samples");
        long value;
        // Exactly 1.0 passes both tests and scales to 32768, which the clamp lowers to 32767; 0.5
        // gives 16384.
        if (x < -1.0f) value = -32768;
        else if (x > 1.0f) value = 32767;
        else value = std::clamp(std::lround(static_cast<double>(x) * 32768.0), -32768L, 32767L);
        out.push_back(static_cast<int16_t>(value));
    }
    return out;
}

}  // namespace

VlSample SampleImport::load(const std::vector<uint8_t>& file, const std::array<uint8_t, 96>& row, Channel channel) {
    if (file.size() > kMaxFile) throw CoreError("Sample file exceeds memory limit");
    const uint8_t type = row[field::type];
    // The directory row that SampleLibrary::Reading::run builds has type 1 and is refused here.
    if (type < 2 || type > 31) throw CoreError("Expected a recognised sample or raw PCM file");

    const uint32_t n = field::get32(row, field::length);
    const uint8_t flags = row[field::flags];
    const uint32_t offset = field::get32(row, field::data_offset);
    const bool wide = flags & 2;
    if (n == 0 || !(flags & 1)) throw CoreError("Sample has no PCM data");
    if (n > (wide ? 0x2000000u : 0x4000000u) || offset > file.size()) throw CoreError("Invalid sample extent");

    std::vector<int16_t> values;
    bool result_wide = wide;
    if (type == field::wav24 || type == field::wav32 || type == field::wav_float) {
        values = high_resolution(file, row, n, offset, channel);
        result_wide = true;
    } else if (flags & 8) {
        // Compressed native data: the native reader decodes it.
        if (type != field::native_sample || (flags & 4)) throw CoreError("Unsupported compressed sample format");
        std::vector<uint8_t> image(row.begin(), row.begin() + 80);
        // The rebuilt image has its data right behind the 80-byte header, so the data offset,
        // which pointed into the source file, has to become 80.
        for (int i = 0; i < 4; ++i) image[field::data_offset + i] = static_cast<uint8_t>(80u >> (8 * i));
        image.insert(image.end(), file.begin() + offset, file.end());
        VlSample decoded = SampleFile::load(image);
        if (decoded.pcm.size() != n) throw CoreError("Cached VLS length differs from compressed data");
        values = std::move(decoded.pcm);
        result_wide = decoded.sixteen_bit;
    } else {
        const uint8_t c = row[field::conversion];
        const bool two = c & 0x20;
        const bool tx = c & 0x10;
        uint64_t decoded = uint64_t{n} * (wide ? 2 : 1);
        uint64_t stored = decoded;
        if (two) {
            if (tx) throw CoreError("Invalid TX12 sample layout");
            decoded *= 2;
            stored = decoded;
        } else if (tx) {
            if (!wide) throw CoreError("Invalid TX12 sample layout");
            // Three stored bytes expand to four decoded ones, rounded up for an odd frame count: 5
            // frames are 10 decoded bytes and (30 + 3) / 4 = 8 stored ones.
            stored = (3 * decoded + 3) / 4;
        }
        if (type == field::wav8 || type == field::wav16) {
            // The file is taken as the sample file reader takes it: the frames
            // lie whole in one of its data chunks.
            bool inside = false;
            for (const WavScan::Chunk& chunk : WavScan::chunks(file))
                inside = inside || (chunk.is("data") && chunk.position + 8 == offset && stored <= chunk.size);
            if (!inside) throw CoreError("WAV metadata changed or invalid audio extent");
        }
        if (stored > file.size() - offset) throw CoreError("Truncated sample data");

        unsigned word = unsigned{c} * 2 + (wide ? 1u : 0u);
        if (channel == Channel::second) word |= SamplePcm::second_channel;
        // The converted bytes are the native file's frames as they are (signed
        // 8-bit values, or 16-bit values low byte first): each page's result
        // goes straight into the file image.
        SamplePcm pcm;
        // One carry serves all pages, so the conversion can continue across a page border instead
        // of starting afresh.
        uint16_t carry = 0;
        uint64_t at = offset;
        uint64_t remaining = decoded;
        std::vector<uint8_t> image =
            native_image_header(row, wide, static_cast<std::size_t>(two ? decoded / 2 : decoded));
        while (remaining > 0) {
            const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(remaining, SamplePcm::kMaxPage));
            // Pages are measured in decoded bytes. For packed data m has to be a multiple of 4 on
            // all pages but the last, otherwise the rounding would push the read position too far.
            const uint32_t page_bytes = tx ? (3 * m + 3) / 4 : m;
            const std::size_t had = image.size();
            pcm.convert(file.data() + at, page_bytes, word, two ? m / 2 : m, carry, image);
            if (wide && (image.size() - had) % 2 != 0) image.pop_back();
            at += page_bytes;
            remaining -= m;
        }
        finish_native_image(image, wide);
        return SampleFile::load_prefixed(std::move(image));
    }
    return load_values(row, values, result_wide);
}

}  // namespace vl
