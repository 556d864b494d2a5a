/*
 * Fills a browser row for a file by running an emulated identification routine over the file's
 * head. Two kinds of WAV take a detour in inspect: the high resolution or extensible ones found by
 * WavScan, and PCM ones with an unusual chunk layout. For these a plain header is passed back
 * through inspect, then fields that depend on the real file are overwritten in the returned row.
 * All other input goes straight to run_module, which reloads the machine's list segment and
 * registers on each call. The machine is shared between calls, so one object can't serve two calls
 * at once.
 */
#include "song/sample_metadata.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/error.hpp"
#include "song/sample_file.hpp"
#include "song/sample_identify.hpp"
#include "song/sample_row.hpp"

namespace vl {

namespace {

// Does no bounds check: the caller must know that at + 3 lies inside the buffer. tag, in contrast,
// returns false near the end.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
bool tag(const std::vector<uint8_t>& b, std::size_t at, const char* text) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, text, 4) == 0;
}

}  // namespace

SampleMetadata::SampleMetadata() : machine_(1, 256) {
    sample_info_source::install(machine_.core, module::kCodeSegment);
    // Stores the segment of the row list in the module's code segment; run_module fills that same
    // segment.
    machine_.core.write(16, module::kCodeSegment, 0x0100, kListSegment);
}

std::array<uint8_t, 96> SampleMetadata::inspect(const std::array<uint8_t, 96>& row, const std::vector<uint8_t>& bytes,
                                                unsigned index) {
    // Row 619 ends at byte 96 * 620 = 59,520, still inside the 64 KB list segment.
    if (index > kMaxIndex) throw CoreError("Sample metadata row out of range");

    // WAV files the module cannot read itself: high resolution or extensible.
    if (!bytes.empty()) {
        if (const auto scan = WavScan::read(bytes, true); scan && (scan->type > 17 || scan->extensible)) {
            std::array<uint8_t, 96> out =
                inspect(row, std::vector<uint8_t>(scan->header.begin(), scan->header.end()), index);
            // The module saw only the substitute header, so type, data offset and length come from
            // the scan of the real file.
            out[sample_row::type] = static_cast<uint8_t>(scan->type);
            sample_row::put32(out, sample_row::data_offset, scan->data_offset);
            sample_row::put32(out, sample_row::length, scan->frames);
            return out;
        }
    }

    // PCM WAV files whose chunks are not where the module looks for them.
    if (bytes.size() > 11 && tag(bytes, 0, "RIFF") && tag(bytes, 8, "WAVE") && le32(bytes, 4) >= 12 &&
        bytes.size() >= 20) {
        // 64-bit positions keep at + size from wrapping when a chunk claims a huge size.
        const uint64_t riff = le32(bytes, 4);
        uint64_t at = 12;
        std::optional<uint64_t> fmt;
        std::optional<uint64_t> data;
        uint32_t data_size = 0;
        for (;;) {
            const uint32_t size = le32(bytes, at + 4);
            // The RIFF size leaves out its own 8-byte header, as at + size leaves out the chunk's,
            // so the two compare directly. With 100 data bytes at 36, the RIFF size is 136 and 36
            // + 100 just fits.
            if (at + size > riff) break;
            if (tag(bytes, at, "fmt ") && size >= 16 && at + 24 <= bytes.size()) fmt = at;
            if (tag(bytes, at, "data")) {
                data = at;
                data_size = size;
                break;
            }
            // Chunks are padded to even length: one of 5 bytes at 12 is followed by the next at 12
            // + 8 + 5 + 1 = 26. The test below keeps the next chunk header inside the buffer for
            // le32.
            const uint64_t next = at + 8 + size + (size & 1);
            if (next + 8 > bytes.size() || next + 8 > riff) break;
            at = next;
        }
        // Offsets 12 and 36 are the plain layout (12 + 8 + 16 = 36). The header rebuilt below has
        // exactly this layout, so the nested inspect call skips this branch and the recursion
        // ends.
        if (fmt && data && !(*fmt == 12 && *data == 36)) {
            const uint16_t format = le16(bytes, *fmt + 8);
            const uint16_t channels = le16(bytes, *fmt + 10);
            const uint16_t bits = le16(bytes, *fmt + 22);
            if (format == 1 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16)) {
                std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 12);
                header.insert(header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*fmt),
                              bytes.begin() + static_cast<std::ptrdiff_t>(*fmt + 24));
                // Only 16 bytes of the format body were copied, so a longer chunk, say 18 bytes,
                // must have its size reset or the data chunk would not be found at 36.
                header[16] = 16;
                header[17] = header[18] = header[19] = 0;
                header.insert(header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*data),
                              bytes.begin() + static_cast<std::ptrdiff_t>(*data + 8));
                std::array<uint8_t, 96> out = inspect(row, header, index);
                // Length counts frames: 400 data bytes of 16-bit stereo give 400 / (2 * 2) = 100.
                // The offset is that of the original file, not of the 44-byte header.
                sample_row::put32(out, sample_row::length, data_size / ((bits / 8u) * channels));
                sample_row::put32(out, sample_row::data_offset, static_cast<uint32_t>(*data + 8));
                return out;
            }
        }
    }
    return run_module(row, bytes, index);
}

std::array<uint8_t, 96> SampleMetadata::run_module(const std::array<uint8_t, 96>& row,
                                                   const std::vector<uint8_t>& bytes, unsigned index) {
    Core& c = machine_.core;
    uint8_t* list = machine_.memory.conventional() + uint32_t{kListSegment} * 16;
    // Clearing the whole segment removes the previous file's row and head, and leaves zeros after
    // a head shorter than kHeadSize.
    std::memset(list, 0, 0x10000);
    std::memcpy(list + 96 * index, row.data(), 96);
    if (!bytes.empty())
        std::memcpy(list + sample_info_source::kHeadOffset, bytes.data(),
                    std::min<std::size_t>(bytes.size(), sample_info_source::kHeadSize));

    c.eax = c.ecx = c.edx = c.ebx = c.esp = c.ebp = c.esi = c.edi = 0;
    c.cs = c.ds = module::kCodeSegment;
    c.es = c.fs = 0;
    c.ss = 0x7000;
    c.sp = module::kStackPointer;
    // BX tells the routine which row to work on; it must match the slot used for the copies in and
    // out.
    c.bx = static_cast<uint16_t>(index);
    c.flags = 0x0202;
    run_near(c, sample_info_source::kIdentify, kBudget);

    std::array<uint8_t, 96> out;
    std::memcpy(out.data(), list + 96 * index, 96);
    return out;
}

std::string SampleMetadata::format(unsigned code) {
    // Indexed by type code: 18 to 20 are the WAV kinds imported as 16 bit, 21 to 31 have empty
    // names, and 32 to 42 are libraries.
    static const char* const names[43] = {
        "Unchecked",
        "Directory",
        "Vorlune Dirurez Sample",
        "Scream Dirurez Sample",
        "Unknown sample format",
        "8 Bit WAV Format",
        "Fast Dirurez 2 Sample",
        "16 Bit WAV Format",
        "Fast Dirurez 2 Sample",
        "Poly Dirurez Sample",
        "Multi Dirurez Sample",
        "Composer 669 Sample",
        "Farandole Sample",
        "TX Wave Sample",
        "MOD Sample",
        "KRZ Sample",
        "Gravis UltraSound Patch",
        "AIFF Sample",
        "24 Bit WAV (import as 16 Bit)",
        "32 Bit WAV (import as 16 Bit)",
        "Float WAV (import as 16 Bit)",
        "", "", "", "", "", "", "", "", "", "", "",
        "Scream Dirurez 3 Module",
        "Vorlune Dirurez Module",
        "Fast Dirurez 2 Module",
        "Poly Dirurez Module",
        "Multi Dirurez Module",
        "Composer 669 Module",
        "Farandole Module",
        "MOD Format",
        "Fast Dirurez 2 Module",
        "Kurzweil Synth File",
        "Gravis UltraSound Patch",
    };
    return code < 43 ? names[code] : "Unchecked";
}

}  // namespace vl
