// Every library reader on arbitrary bytes, whatever the file really is: each
// listing either fails with a vl::CoreError or vl::MemoryError or gives a
// "Directory" row and at most 619 sample rows that carry the library's name
// and date. No crash, no hang, no read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ems.hpp"
#include "core/error.hpp"
#include "song/sample_library.hpp"
#include "song/sample_row.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (uint8_t type = 32; type <= 42; ++type) {
        std::array<uint8_t, 96> row = vl::sample_row::listed("LIBRARY.BIN", static_cast<uint32_t>(size), 0x1111, 0x2222);
        row[vl::sample_row::type] = type;
        row[vl::sample_row::channels] = static_cast<uint8_t>(size > 0 ? data[size - 1] : 4);
        std::vector<std::array<uint8_t, 96>> rows;
        try {
            rows = vl::SampleLibrary::inspect(bytes, row);
        } catch (const vl::CoreError&) {
            continue;
        } catch (const vl::MemoryError&) {
            continue;
        }
        if (rows.empty() || rows.size() > 620 || rows[0][vl::sample_row::type] != 1) std::abort();
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (std::memcmp(rows[i].data(), "VORSLIBRARY.BIN", 15) != 0) std::abort();
            if (vl::sample_row::get16(rows[i], vl::sample_row::dos_date) != 0x1111) std::abort();
        }
    }
    return 0;
}
