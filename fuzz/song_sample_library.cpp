// The library readers on arbitrary bytes: the reader identification picks for
// them, and one more chosen by the last byte, whatever the file really is.
// Each listing either fails with a vl::CoreError or vl::MemoryError or gives a
// "Directory" row and at most 619 sample rows that carry the library's name
// and date. No crash, no hang, no read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ems.hpp"
#include "core/error.hpp"
#include "song/sample_library.hpp"
#include "song/sample_metadata.hpp"
#include "song/sample_row.hpp"

namespace {

void list(const std::vector<uint8_t>& bytes, uint8_t type, uint8_t channels) {
    std::array<uint8_t, 96> row =
        vl::sample_row::listed("LIBRARY.BIN", static_cast<uint32_t>(bytes.size()), 0x1111, 0x2222);
    row[vl::sample_row::type] = type;
    row[vl::sample_row::channels] = channels;
    std::vector<std::array<uint8_t, 96>> rows;
    try {
        rows = vl::SampleLibrary::inspect(bytes, row);
    } catch (const vl::CoreError&) {
        return;
    } catch (const vl::MemoryError&) {
        return;
    }
    if (rows.empty() || rows.size() > 620 || rows[0][vl::sample_row::type] != 1) std::abort();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (std::memcmp(rows[i].data(), "VORSLIBRARY.BIN", 15) != 0) std::abort();
        if (vl::sample_row::get16(rows[i], vl::sample_row::dos_date) != 0x1111) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vl::SampleMetadata meta;
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size < 5536 ? size : 5536));
    head.resize(5536, 0);
    const auto row = meta.inspect(vl::sample_row::listed("LIBRARY.KRZ", static_cast<uint32_t>(size)), head, 0);
    const uint8_t identified = row[vl::sample_row::type];
    if (identified >= 32 && identified <= 42) list(bytes, identified, row[vl::sample_row::channels]);
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    list(bytes, static_cast<uint8_t>(32 + last % 11), static_cast<uint8_t>(last >> 2));
    return 0;
}
