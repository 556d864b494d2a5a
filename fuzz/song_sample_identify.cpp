// Identification of arbitrary bytes as the sample browser does it, then what
// the row leads to: the sample import of a single sample, or the listing of a
// library and the import of each of its samples. Refusals are vl::CoreError
// or vl::MemoryError; anything else (a crash, a hang, a read out of bounds,
// another exception) is a defect.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ems.hpp"
#include "core/error.hpp"
#include "song/sample_import.hpp"
#include "song/sample_library.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"

namespace {

void import(const std::vector<uint8_t>& bytes, const std::array<uint8_t, 96>& row) {
    for (const auto channel : {vl::SampleImport::Channel::first, vl::SampleImport::Channel::second}) {
        try {
            const vl::VlSample sample = vl::SampleImport::load(bytes, row, channel);
            const uint32_t length = uint32_t{sample.header[48]} | uint32_t{sample.header[49]} << 8 |
                                    uint32_t{sample.header[50]} << 16 | uint32_t{sample.header[51]} << 24;
            if (sample.pcm.size() != length) std::abort();
        } catch (const vl::CoreError&) {
        } catch (const vl::MemoryError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vl::SampleMetadata meta;
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size < 5536 ? size : 5536));
    head.resize(5536, 0);
    const char* name = size > 0 && (data[0] & 1) ? "SOUND.KRZ" : "SOUND.SMP";
    std::array<uint8_t, 96> row{};
    try {
        row = meta.inspect(vl::sample_row::listed(name, static_cast<uint32_t>(size)), head, size % 620);
    } catch (const vl::CoreError&) {
        std::abort();  // identification of any head must succeed
    }
    const uint8_t type = row[vl::sample_row::type];
    if (type >= 2 && type <= 31) {
        import(bytes, row);
    } else if (type >= 32 && type <= 42) {
        std::vector<std::array<uint8_t, 96>> rows;
        try {
            rows = vl::SampleLibrary::inspect(bytes, row);
        } catch (const vl::CoreError&) {
            return 0;
        } catch (const vl::MemoryError&) {
            return 0;
        }
        if (rows.empty() || rows.size() > 620 || rows[0][vl::sample_row::type] != 1) std::abort();
        for (std::size_t i = 1; i < rows.size() && i < 40; ++i) import(bytes, rows[i]);
    } else {
        std::abort();  // identification always decides
    }
    return 0;
}
